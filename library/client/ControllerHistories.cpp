/*
 * Handles list structure for playlists, hot cue bank lists and histories: renaming, reordering,
 * reading children, items and single lists, and finding the list paths that contain a track. Each
 * call runs under a ScopedDeviceDatabase scope and picks library (Mst/mst/ext) or device
 * (Dev/dsql) procedures by mode. History writing is for library mode only: histories sit in year
 * and month folders made by addHistoryList. A link history, held in linkHistoryId, mirrors the
 * first root history list read back from the database. That ID is shared by addLinkHistoryTrack
 * and limitHistoryCount, which reset it and clear status bit 3 of all tracks when they delete that
 * history.
 */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/include/cellar/CellarLibraryMaintenance.h"
#include "library/client/CellarAccess.h"
#include "library/client/DBController.h"
#include "library/client/DeviceDatabase.h"
#include "library/client/Histories.h"
#include "library/client/ListChanges.h"
#include "library/client/ListRows.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "library/model/Comparators.h"

#include <algorithm>

namespace db
{
namespace
{
// Kind numbers callers pass as the kind argument. Kind 3 is handled only by renumberListTracks,
// where it selects the tag list.
constexpr int KIND_PLAYLIST = 2;
constexpr int KIND_HOT_CUE_BANK_LIST = 4;
constexpr int KIND_HISTORY = 5;
// Link history names begin with this prefix, and addLinkHistoryTrack reads the rest as
// year-month-day.
const juce::String LINK_HISTORY_PREFIX = "LINK HISTORY ";

void sortOldestFirst (HistoryRowArray& lists)
{
    // The stable sort keeps lists with equal creation times in the order they were read.
    std::stable_sort (lists.begin(), lists.end(),
                      [] (const ListDataPlaylist* a, const ListDataPlaylist* b) { return compareListsByCreationTime (*a, *b) < 0; });
}

// Milliseconds since the epoch; getYear and getMonth on the result give local-time fields.
juce::Time localTimeOf (int64_t milliseconds) { return juce::Time (milliseconds); }
}

// ---- the remaining list structure ---------------------------------------------------------------

int32_t tunevaultDBController::renameList (int kind, int32_t listId, const juce::String& name)
{
    // Only playlists and hot cue bank lists can be renamed, and other kinds return -1. The
    // procedure is chosen by both kind and mode, and the name goes through toDatabaseText first.
    if (kind != KIND_PLAYLIST && kind != KIND_HOT_CUE_BANK_LIST)
        return -1;
    changed = true;
    ScopedDeviceDatabase scope (mode, databasePath);
    const bool lib = mode == MODE_LIBRARY;
    const auto text = toDatabaseText (name);
    return (kind == KIND_PLAYLIST ? (lib ? MstModifyPlaylistName_ : DevModifyPlaylistName_)
                                  : (lib ? MstModifyHotCueBanklistName_ : DevModifyHotCueBanklistName_)) (listId, text.c_str());
}

int32_t tunevaultDBController::renumberListOrder (int kind, const juce::Array<int32_t>& orderedIds, int32_t parentId)
{
    // The given order is passed on unchecked; renumberListChildren is the variant that reconciles
    // it with the actual children.
    if (kind != KIND_PLAYLIST && kind != KIND_HOT_CUE_BANK_LIST)
        return -1;
    changed = true;
    ScopedDeviceDatabase scope (mode, databasePath);
    return dsqlRenumberListOrder (mode, kind == KIND_PLAYLIST ? TABLE_PLAYLIST : TABLE_HOT_CUE_BANKLIST, parentId, orderedIds);
}

// Renumbers the children of parentId, using given as a preferred order that is checked against the
// real children.
int32_t tunevaultDBController::renumberListChildren (int kind, const juce::Array<int32_t>& given, int32_t parentId)
{
    if (kind != KIND_PLAYLIST && kind != KIND_HOT_CUE_BANK_LIST)
        return -1;
    ScopedDeviceDatabase scope (mode, databasePath);
    const int table = kind == KIND_PLAYLIST ? TABLE_PLAYLIST : TABLE_HOT_CUE_BANKLIST;
    juce::Array<int32_t> children;
    if (const int32_t r = dsqlGetListChildren (mode, table, parentId, &children); r != 0)
        return r;
    // More IDs than children means the given order cannot fit, and 0 is returned with nothing
    // renumbered.
    if (given.size() > children.size())
        return 0;
    juce::Array<int32_t> order;
    // With equal counts the given order is used as is, without checking its contents.
    if (given.size() == children.size())
        order = given;
    else
    {
        // Known children from given come first, without repeats, and the rest follow in stored
        // order. With children [5, 7, 9] and given [9, 5] the order is [9, 5, 7]; given [9, 42]
        // drops 42 and gives [9, 5, 7].
        for (int32_t id : given)
            if (children.contains (id) && ! order.contains (id))
                order.add (id);
        for (int32_t id : children)
            if (! order.contains (id))
                order.add (id);
        // The sizes differ only when the stored children contain a repeated ID, and then nothing
        // is renumbered.
        if (order.size() != children.size())
            return 0;
    }
    // Set only once a renumbering actually happens.
    changed = true;
    return dsqlRenumberListOrder (mode, table, parentId, order);
}

// Kinds other than playlist, hot cue bank list and history, or a failed read, give -1 with out
// left empty.
int32_t tunevaultDBController::getListItems (int kind, int32_t parentId, ListRowArray& out)
{
    out.clear();
    std::unique_ptr<ListRowArray> rows;
    if (kind == KIND_PLAYLIST)
        rows.reset (getPlaylistItems (parentId));
    else if (kind == KIND_HOT_CUE_BANK_LIST)
        rows.reset (getHotCueBankListItems (parentId));
    else if (kind == KIND_HISTORY)
        rows.reset (getHistoryItems (parentId));
    else
        return -1;
    if (rows == nullptr)
        return -1;
    // Rows are moved out one at a time, so the temporary array deleted on return no longer owns
    // them.
    while (! rows->isEmpty())
        out.add (rows->removeAndReturn (0));
    return 0;
}

// The caller owns the result, and nullptr means the read failed.
ListRowArray* tunevaultDBController::getHotCueBankListItems (int32_t parentId)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    auto out = std::make_unique<ListRowArray>();
    if (dsqlGetHCBListItem (mode, parentId, out.get()) != 0)
        return nullptr;
    for (auto* row : *out)
    {
        // Device image paths are stored relative to the drive, so they are prefixed with
        // driveRoot.
        if (mode == MODE_DEVICE && row->imagePath.isNotEmpty())
            row->imagePath = driveRoot + row->imagePath;
        row->setOrigin (ITEM_HOT_CUE_BANK_LIST, mode == MODE_DEVICE ? SOURCE_DEVICE : SOURCE_LIBRARY,
                        mode == MODE_DEVICE ? deviceHandle : 0, row->attribute);
    }
    return out.release();
}

ListRowArray* tunevaultDBController::getHistoryItems (int32_t parentId)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    HistoryRowArray rows;
    // Device histories come from the device database and library histories from the ext store, and
    // both are moved into the returned array.
    const int r = mode == MODE_DEVICE ? dsqlGetHistoryItem (mode, parentId, rows) : extGetHistoryItem (parentId, rows);
    if (r != 0)
        return nullptr;
    auto* out = new ListRowArray();
    while (! rows.isEmpty())
    {
        auto* row = out->add (rows.removeAndReturn (0));
        row->setOrigin (ITEM_HISTORY, mode == MODE_DEVICE ? SOURCE_DEVICE : SOURCE_LIBRARY,
                        mode == MODE_DEVICE ? deviceHandle : 0, row->attribute);
    }
    return out;
}

// ---- histories ----------------------------------------------------------------------------------

int32_t tunevaultDBController::addHistoryList (juce::Time date, int32_t& yearFolderId, int32_t& monthFolderId)
{
    // Looks up the year folder among the root histories by the year of its creation time, then the
    // month folder inside it by month. Any folder that is missing is created, with date's own time
    // as its creation time.
    yearFolderId = monthFolderId = 0;
    if (mode != MODE_LIBRARY)
        return -1;
    HistoryRowArray roots;
    if (extGetHistoryItem (0, roots) == 0)
        for (const auto* row : roots)
            if (row->attribute == ATTRIBUTE_FOLDER && localTimeOf (row->creationTime).getYear() == date.getYear())
            {
                yearFolderId = row->id;
                break;
            }
    if (yearFolderId != 0)
    {
        HistoryRowArray months;
        if (extGetHistoryItem (yearFolderId, months) == 0)
            for (const auto* row : months)
                if (row->attribute == ATTRIBUTE_FOLDER && localTimeOf (row->creationTime).getMonth() == date.getMonth())
                {
                    monthFolderId = row->id;
                    break;
                }
    }
    // New folders carry the date they stand for, so that the next lookup by year and month
    // finds them whatever day they were made on.
    if (yearFolderId == 0)
        yearFolderId = extAddNewHistory (juce::String (date.getYear()), 1, 0, date.toMilliseconds());
    if (yearFolderId > 0 && monthFolderId == 0)
        monthFolderId = extAddNewHistory (juce::String (date.getMonth() + 1), 1, yearFolderId, date.toMilliseconds());
    // On failure -1 is returned, but a year folder created before the month folder failed stays
    // and its ID is kept in yearFolderId.
    if (yearFolderId <= 0 || monthFolderId <= 0)
        return -1;
    changed = true;
    return 0;
}

// Returns the new history's ID, or 0 outside library mode. Folders are created with attribute 1
// and the link history with 0.
int32_t tunevaultDBController::addNewHistory (const juce::String& name, int8_t attribute, int32_t parentId, int64_t time)
{
    if (mode != MODE_LIBRARY)
        return 0;
    changed = true;
    return extAddNewHistory (name, attribute, parentId, time);
}

int32_t tunevaultDBController::addTrackToHistory (int32_t historyId, const juce::Array<int>& contentIds)
{
    if (mode != MODE_LIBRARY)
        return 0;
    changed = true;
    return extAddTrackToHistory (historyId, contentIds);
}

// Mirrors the player's history into the library's link history. playCountsChanged is raised only
// when addPlayCounts reported a change.
int32_t tunevaultDBController::addLinkHistoryTrack (int32_t contentId, int action, bool& playCountsChanged)
{
    playCountsChanged = false;
    if (mode != MODE_LIBRARY)
        return 0;
    changed = true;
    HistoryRowArray memory;
    // Root history lists of the library database; the first one is the list being mirrored.
    if (const int r = dsqlGetHistoryItem (MODE_LIBRARY, 0, memory); r != 0)
        return r;

    auto raisePlayCount = [&] {
        juce::Array<int32_t> changedIds;
        addPlayCounts ({ contentId }, changedIds);
        playCountsChanged = ! changedIds.isEmpty();
        setStatusBit3 (contentId, true);
    };

    // When there is no list to mirror, the link history is deleted and the ID is reset, along with
    // all status 3 bits, only if deletion succeeds.
    if (memory.isEmpty())
    {
        if (linkHistoryId != 0)
        {
            HistoryRowArray removed;
            if (extDeleteHistory (linkHistoryId, removed, false) == 0)
            {
                linkHistoryId = 0;
                clearStatusBit3OfAll();
            }
        }
        return 0;
    }

    const ListDataPlaylist& list = *memory.getFirst();
    // Action 1 adds the track. The first time, it creates the link history under year and month
    // folders for the list's day.
    if (linkHistoryId == 0 && action == 1)
    {
        // "LINK HISTORY yyyy-mm-dd": the list's own day, in case the player ran past midnight.
        const juce::String name = list.getName();
        // The date part is read at fixed places: characters 0 to 3 the year, 5 and 6 the month, 8
        // and 9 the day. A name without the prefix gives an empty date, and the current time is
        // used.
        const juce::String date = name.startsWith (LINK_HISTORY_PREFIX) ? name.substring (LINK_HISTORY_PREFIX.length()) : juce::String();
        const int year = date.substring (0, 4).getIntValue(), month = date.substring (5, 7).getIntValue(),
                  day = date.substring (8, 10).getIntValue();
        juce::Time when = juce::Time::getCurrentTime();
        // When the named day is not today, the time is set to 23:59:59 local time on that day, so
        // a list that ran past midnight lands in the folders of the day it started. juce::Time
        // counts months from 0, hence month - 1.
        if (year > 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31
            && (when.getYear() != year || when.getMonth() + 1 != month || when.getDayOfMonth() != day))
            when = juce::Time (year, month - 1, day, 23, 59, 59, 0, true);
        int32_t yearFolder = 0, monthFolder = 0;
        if (addHistoryList (when, yearFolder, monthFolder) != 0)
            return -1;
        linkHistoryId = extAddNewHistory (name, 0, monthFolder, juce::Time::currentTimeMillis());
        if (linkHistoryId <= 0)
        {
            linkHistoryId = 0;
            return -1;
        }
        // The play count is raised even if adding the track failed, and the add's result is
        // returned.
        const int r = extAddTrackToHistory (linkHistoryId, { contentId });
        raisePlayCount();
        // The history count is trimmed only after a new link history was created.
        limitHistoryCount();
        return r;
    }
    if (action == 1)
    {
        const int r = extAddTrackToHistory (linkHistoryId, { contentId });
        raisePlayCount();
        return r;
    }
    // Any other action replaces the link history's tracks with the list's current ones and clears
    // the track's bit 3. With no link history nothing is updated and 0 is returned.
    juce::Array<int> tracksNow;
    if (const int r = dsqlGetHistoryTrack (MODE_LIBRARY, list.id, tracksNow); r != 0)
        return r;
    const int r = linkHistoryId != 0 ? extUpdateHistoryTrack (linkHistoryId, tracksNow) : 0;
    setStatusBit3 (contentId, false);
    return r;
}

// Deletes the oldest histories until at most HISTORY_LIMIT remain. The first failed deletion stops
// the loop and its code is returned, with the earlier deletions kept.
int32_t tunevaultDBController::limitHistoryCount()
{
    if (mode != MODE_LIBRARY)
        return 0;
    HistoryRowArray all;
    if (const int r = extGetAllHistoryItem (all, true); r != 0)
        return r;
    if (all.size() <= HISTORY_LIMIT)
        return 0;
    sortOldestFirst (all);
    const int excess = all.size() - HISTORY_LIMIT;
    for (int i = 0; i < excess; ++i)
    {
        const int32_t id = all[i]->id;
        HistoryRowArray removed;
        // Deleting the link history itself passes true and resets linkHistoryId and all bit 3
        // marks, so the next action 1 starts a new one.
        const bool isLink = id == linkHistoryId;
        if (const int r = extDeleteHistory (id, removed, isLink); r != 0)
            return r;
        changed = true;
        if (isLink)
        {
            linkHistoryId = 0;
            clearStatusBit3OfAll();
        }
    }
    return 0;
}

// Returns the number of history items, not the items: -1 on failure and 0 outside library mode.
int32_t tunevaultDBController::getAllHistoryItems()
{
    if (mode != MODE_LIBRARY)
        return 0;
    HistoryRowArray all;
    return extGetAllHistoryItem (all, true) == 0 ? all.size() : -1;
}

// The caller owns the result. Track IDs whose rows are not cached are skipped, but order keeps
// each track's 1-based place in the history, so for IDs [4, 8, 6] with 8 missing the orders are 1
// and 3.
TrackRowArray* tunevaultDBController::getHistoryTracks (int32_t historyId)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    juce::Array<int> ids;
    const int r = mode == MODE_DEVICE ? dsqlGetHistoryTrack (mode, historyId, ids) : extGetHistoryTrack (historyId, ids);
    if (r != 0)
        return nullptr;
    auto* out = new TrackRowArray();
    for (int i = 0; i < ids.size(); ++i)
        if (const auto* row = cachedRow (ids[i]))
        {
            auto* copy = out->add (new RowDataTrack (*row));
            copy->order = i + 1;
            copy->setOrigin (ITEM_LIST_ENTRY, mode == MODE_DEVICE ? SOURCE_DEVICE : SOURCE_LIBRARY,
                             mode == MODE_DEVICE ? deviceHandle : 0, 0);
            copy->setParentListId (historyId);
        }
    return out;
}
}

namespace db
{
// ---- reading and small changes of lists ---------------------------------------------------------

int32_t tunevaultDBController::getListChildren (int kind, int32_t listId, ListRowArray& out)
{
    // Kinds other than playlist, hot cue bank list and history return -1 before touching out.
    const int32_t rowKind = kind == KIND_PLAYLIST ? ITEM_PLAYLIST : kind == KIND_HOT_CUE_BANK_LIST ? ITEM_HOT_CUE_BANK_LIST
                            : kind == KIND_HISTORY ? ITEM_HISTORY : 0;
    if (rowKind == 0)
        return -1;
    ScopedDeviceDatabase scope (mode, databasePath);
    // Rows already in out are kept, and only those appended by this call get their origin set,
    // even when the call returns an error.
    const int first = out.size();
    const int32_t r = collectDescendantListsWithImages (mode, kind, listId, &out);
    for (int i = first; i < out.size(); ++i)
        out[i]->setOrigin (rowKind, mode == MODE_DEVICE ? SOURCE_DEVICE : SOURCE_LIBRARY, mode == MODE_DEVICE ? deviceHandle : 0,
                           out[i]->attribute);
    return r;
}

int32_t tunevaultDBController::getListData (int kind, int32_t listId, ListDataPlaylist& row)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    const int32_t r = dsqlGetListData (mode, kind, listId, &row);
    // Any kind other than hot cue bank list or history is tagged as a playlist. The origin is set
    // even when the read failed.
    const int32_t rowKind = kind == KIND_HOT_CUE_BANK_LIST ? ITEM_HOT_CUE_BANK_LIST : kind == KIND_HISTORY ? ITEM_HISTORY : ITEM_PLAYLIST;
    row.setOrigin (rowKind, mode == MODE_DEVICE ? SOURCE_DEVICE : SOURCE_LIBRARY, mode == MODE_DEVICE ? deviceHandle : 0, row.attribute);
    return r;
}

int32_t tunevaultDBController::getPlaylistData (int32_t playlistId, ListDataPlaylist& row)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    const int32_t r = dsqlGetPlaylistData (mode, playlistId, &row);
    row.setOrigin (ITEM_PLAYLIST, mode == MODE_DEVICE ? SOURCE_DEVICE : SOURCE_LIBRARY, mode == MODE_DEVICE ? deviceHandle : 0, row.attribute);
    return r;
}

int32_t tunevaultDBController::existsListName (int kind, int32_t parentId, const juce::String& name, uint8_t& attribute,
                                               int32_t& seq)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    return dsqlExistsListName (mode, kind, parentId, name, &attribute, &seq);
}

bool tunevaultDBController::existsInAnyOfLists (int32_t contentId)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    return dsqlExistsInAnyOfLists (mode, contentId);
}

int32_t tunevaultDBController::getBelongPlaylists (int32_t contentId, juce::Array<int32_t>& playlistIds)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    return dsqlGetBelongPlaylist (mode, { contentId }, &playlistIds);
}

int32_t tunevaultDBController::getTableRowCount (int kind)
{
    if (kind != KIND_PLAYLIST && kind != KIND_HOT_CUE_BANK_LIST)
        return 0;
    ScopedDeviceDatabase scope (mode, databasePath);
    return dsqlGetNumOfTableRow (mode, kind == KIND_PLAYLIST ? TABLE_PLAYLIST : TABLE_HOT_CUE_BANKLIST);
}

int32_t tunevaultDBController::getSmartPlaylistCount()
{
    // Smart playlists exist only in library mode, and device mode gives 0.
    return mode == MODE_LIBRARY ? mstGetPlaylistCount ({ ATTRIBUTE_SMART_PLAYLIST }) : 0;
}

void tunevaultDBController::getDatabaseSummary (int32_t& dbId, int32_t& trackCount, int32_t& listCount)
{
    dbId = databaseId;
    trackCount = getTrackCount();
    // The list count covers ordinary and smart playlists in library mode and is 0 on a device.
    listCount = mode == MODE_LIBRARY ? mstGetPlaylistCount ({ ATTRIBUTE_PLAYLIST, ATTRIBUTE_SMART_PLAYLIST }) : 0;
}

int32_t tunevaultDBController::renewModifiedPlaylistIds (int32_t playlistId)
{
    // Device mode only; playlist IDs below 16385 are left alone and give 0.
    if (mode != MODE_DEVICE || playlistId < 16385)
        return 0;
    ScopedDeviceDatabase scope (mode, databasePath);
    changed = true;
    return devRenewModifiedPlaylistID (playlistId);
}

int32_t tunevaultDBController::deleteAllTracksFromPlaylist (const juce::Array<int32_t>& playlistIds, juce::Array<int32_t>& removed)
{
    changed = true;
    ScopedDeviceDatabase scope (mode, databasePath);
    return dsqlDeleteAllTracksFromPlaylist (mode, playlistIds, &removed);
}

int32_t tunevaultDBController::renumberListTracks (int kind, const juce::Array<int32_t>& orderedIds, int32_t listId)
{
    if (kind == KIND_PLAYLIST)
    {
        changed = true;
        ScopedDeviceDatabase scope (mode, databasePath);
        return dsqlRenumberPlaylistTrack (mode, listId, orderedIds);
    }
    // Kind 3 renumbers the tag list, in library mode only, and that call takes only the order.
    // Other combinations return -1.
    if (kind == 3 && mode == MODE_LIBRARY)
    {
        changed = true;
        return mstRenumberTaglistTrack (orderedIds);
    }
    return -1;
}

int32_t tunevaultDBController::removeTracksFromTagList (const juce::Array<int32_t>& contentIds)
{
    // Set before the mode check, so device mode also marks the controller changed.
    changed = true;
    if (mode != MODE_LIBRARY)
        return 0;
    // The tag-list bit 0x04 of each cached row is cleared after its tracks are removed. The first
    // failure stops the loop, and the tracks already handled stay changed.
    for (int32_t id : contentIds)
    {
        if (const int32_t r = MstDeleteTrackReferencesFromSongTagList_ (id); r != 0)
            return r;
        if (auto* row = cachedRow (id))
            row->status &= ~0x04u;
    }
    return 0;
}

int32_t tunevaultDBController::getHotCueBankListTracks (int32_t listId, juce::Array<int32_t>& contentIds,
                                                       juce::Array<int32_t>& cueIds, juce::Array<int32_t>& trackNumbers)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    return dsqlGetHCBListTrack (mode, listId, &contentIds, &cueIds, &trackNumbers);
}

// For each playlist containing the track, adds its path from the root down to the playlist. A
// playlist whose first row cannot be read still adds an empty path.
int32_t tunevaultDBController::getPlaylistsContainingTrack (int32_t contentId, juce::OwnedArray<ListRowArray>& paths)
{
    if (mode != MODE_LIBRARY)
        return -1;
    juce::Array<int32_t> playlists;
    if (const int32_t r = mstGetBelongPlaylist (contentId, &playlists); r != 0)
        return r;
    for (int32_t id : playlists)
    {
        auto path = std::make_unique<ListRowArray>();
        // Up from the playlist to the root; a broken parent chain (or a loop) stops the walk.
        for (int32_t level = id, steps = 0; level != 0 && steps < 64; ++steps)
        {
            auto row = std::make_unique<ListDataPlaylist>();
            if (dsqlGetPlaylistDataLite (MODE_LIBRARY, level, row.get()) != 0 || row->id == 0)
                break;
            row->setOrigin (ITEM_PLAYLIST, SOURCE_LIBRARY, 0, row->attribute);
            level = row->parentId;
            path->insert (0, row.release());
        }
        paths.add (path.release());
    }
    return 0;
}

// Like getPlaylistsContainingTrack but for histories, oldest first, with each history added once
// and at most three levels per path.
int32_t tunevaultDBController::getHistoryItemInfo (int32_t contentId, juce::OwnedArray<ListRowArray>& paths)
{
    if (mode != MODE_LIBRARY)
        return -1;
    HistoryRowArray lists;
    if (const int r = extGetHistoryItemIncludeTrack (contentId, lists); r != 0)
        return r;
    sortOldestFirst (lists);
    juce::Array<int32_t> seen;
    for (const auto* list : lists)
    {
        if (seen.contains (list->id))
            continue;
        seen.add (list->id);
        auto path = std::make_unique<ListRowArray>();
        int32_t level = list->id;
        for (int depth = 0; depth < 3 && level != 0; ++depth)
        {
            auto row = std::make_unique<ListDataPlaylist>();
            if (extGetHistoryItemInfo (level, row.get()) != 0)
                break;
            // The row's id is set from level because the info read is keyed by that ID.
            row->id = level;
            row->setOrigin (ITEM_HISTORY, SOURCE_LIBRARY, 0, row->attribute);
            level = row->parentId;
            path->insert (0, row.release());
        }
        paths.add (path.release());
    }
    return 0;
}

void tunevaultDBController::emptyDeviceHistory()
{
    // Device mode only, and library mode does nothing.
    if (mode != MODE_DEVICE)
        return;
    ScopedDeviceDatabase scope (mode, databasePath);
    devEmptySongHistory();
}
}
