/*
 * Implements list operations for tunevaultDBController: creating, moving, filling, emptying and
 * deleting playlists, hot cue bank lists, the tag list and histories, and reading playlist
 * contents back as rows. Each method chooses library (Mst/mst) or device (Dev) functions by `mode`
 * and opens the database with a ScopedDeviceDatabase for the length of the call. Successful writes
 * set `changed`. Rows handed back are copies of track-cache rows from cachedRow, or rows read from
 * the database, stamped with an origin (item kind, source, device handle). On device, image paths
 * get driveRoot prefixed. Returned heap arrays belong to the caller.
 */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDevice.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "cellar/include/cellar/CellarLibraryMaintenance.h"
#include "library/client/CellarAccess.h"
#include "library/client/DBController.h"
#include "library/client/DeviceDatabase.h"
#include "library/client/Histories.h"
#include "library/client/ListChanges.h"

namespace db
{
namespace
{
// Kind codes for the `kind` parameter. addList and moveList accept only playlists and hot cue bank
// lists, and deleteList rejects the tag list kind.
constexpr int KIND_PLAYLIST = 2;
constexpr int KIND_TAG_LIST = 3;
constexpr int KIND_HOT_CUE_BANK_LIST = 4;
constexpr int KIND_HISTORY = 5;
}

// Returns the new list's id, or 0 on any failure. The new list goes one past the highest sequence
// among the parent's children, or 0 when the parent is empty. It is moved to `position` only when
// that would not leave it at the end. For example, with children at seq 1..3, seq becomes 4.
// Position 2 moves it to 2, while position -1 or 6 leaves it at 4.
int32_t tunevaultDBController::addList (int kind, uint8_t attribute, const juce::String& name, int32_t parentId,
                                        int32_t position)
{
    if (kind != KIND_PLAYLIST && kind != KIND_HOT_CUE_BANK_LIST)
        return 0;
    ScopedDeviceDatabase scope (mode, databasePath);
    const bool lib = mode == MODE_LIBRARY;
    const int children = dsql_count_child_lists (mode, kind, parentId);
    // A negative count means the lookup failed, so the method stops before anything is written.
    if (children < 0)
        return 0;
    int32_t seq = 0;
    if (children > 0)
        seq = (kind == KIND_PLAYLIST ? (lib ? MstGetPlaylistFolderSeqMax_ : DevGetPlaylistFolderSeqMax_)
                                     : (lib ? MstGetHotCueBanklistFolderSeqMax_ : DevGetHotCueBanklistFolderSeqMax_)) (parentId)
              + 1;
    const auto text = toDatabaseText (name);
    int32_t id = 0;
    if (kind == KIND_PLAYLIST)
        id = (lib ? MstAddPlaylist_ : DevAddPlaylist_) (seq, text.c_str(), 0, attribute, parentId);
    else
        id = (lib ? MstAddHotCueBanklist_ : DevAddHotCueBanklist_) (text.c_str(), parentId, attribute, seq, 0);
    // A non-positive id means the insert failed, and `changed` stays false.
    if (id <= 0)
        return 0;
    changed = true;
    if (position != -1 && seq >= position)
        (kind == KIND_PLAYLIST ? (lib ? MstMovePlaylist_ : DevMovePlaylist_) : (lib ? MstMoveHotCueBanklist_ : DevMoveHotCueBanklist_)) (
            id, parentId, position);
    return id;
}

// Position -1 appends the playlist after its siblings.
int32_t tunevaultDBController::addPlaylist (int32_t parentId, uint8_t attribute, const juce::String& name)
{
    return addList (KIND_PLAYLIST, attribute, name, parentId, -1);
}

// Returns 0 on success and -1 otherwise. Position -1 means "put at the end": the end is computed
// here from the target parent's highest sequence.
int32_t tunevaultDBController::moveList (int kind, int32_t listId, int32_t newParentId, int32_t position)
{
    if (kind != KIND_PLAYLIST && kind != KIND_HOT_CUE_BANK_LIST)
        return -1;
    ScopedDeviceDatabase scope (mode, databasePath);
    const bool lib = mode == MODE_LIBRARY, playlists = kind == KIND_PLAYLIST;
    const int children = dsql_count_child_lists (mode, kind, newParentId);
    if (children < 0)
        return -1;
    if (position == -1)
    {
        const int32_t parent = (playlists ? (lib ? MstGetPlaylistParentID_ : DevGetPlaylistParentID_)
                                          : (lib ? MstGetHotCueBanklistParentID_ : DevGetHotCueBanklistParentID_)) (listId);
        auto seqMax = playlists ? (lib ? MstGetPlaylistFolderSeqMax_ : DevGetPlaylistFolderSeqMax_)
                                : (lib ? MstGetHotCueBanklistFolderSeqMax_ : DevGetHotCueBanklistFolderSeqMax_);
        // Within the same parent, the list already holds one slot, so the last place is the
        // current maximum. For example, with siblings at 1..5 it moves to 5.
        position = children > 0 ? seqMax (newParentId) : 0;
        // Under a new parent it goes one past that parent's maximum, so with children at 1..5 it
        // lands at 6. An empty parent gives 0.
        if (parent != newParentId)
            position = children == 0 ? 0 : seqMax (newParentId) + 1;
    }
    changed = true;
    const int32_t r = (playlists ? (lib ? MstMovePlaylist_ : DevMovePlaylist_) : (lib ? MstMoveHotCueBanklist_ : DevMoveHotCueBanklist_)) (
        listId, newParentId, position);
    return r == 0 ? 0 : -1;
}

// Appends content ids to a playlist in either mode, or to the tag list in library mode only. Every
// other combination returns -1.
int32_t tunevaultDBController::addTracksToList (int kind, const juce::Array<int32_t>& contentIds, int32_t listId,
                                                bool& truncated)
{
    // Reset first so every path that does not cap the input reports false.
    truncated = false;
    if (kind == KIND_PLAYLIST)
    {
        ScopedDeviceDatabase scope (mode, databasePath);
        const int32_t count = (mode == MODE_LIBRARY ? MstGetSongPlaylistCount_ : DevGetSongPlaylistCount_) (listId);
        if (count < 0)
            return -1;
        int toAdd = contentIds.size();
        // Device playlists are capped. With count = DEVICE_PLAYLIST_LIMIT - 2 and five ids, only
        // the first two are added and `truncated` is set. A full playlist gives toAdd 0, so the
        // method returns -1 with `truncated` true.
        if (mode == MODE_DEVICE && count + toAdd > DEVICE_PLAYLIST_LIMIT)
        {
            toAdd = juce::jmax (0, DEVICE_PLAYLIST_LIMIT - count);
            truncated = true;
        }
        if (toAdd <= 0)
            return -1;
        changed = true;
        // New entries are numbered from count + 1, after the existing ones.
        return dsqlAddMultiTracksToPlaylist (mode, listId, contentIds, toAdd, count + 1);
    }
    if (kind == KIND_TAG_LIST && mode == MODE_LIBRARY)
    {
        juce::Array<int32_t> current;
        // The current tag-list contents are read first; a non-zero result is passed back
        // unchanged.
        if (const int32_t r = mstGetTaglistTrack (&current, 2); r != 0)
            return r;
        juce::Array<int32_t> fresh;
        // Ids already in the tag list, and repeats within the input, are dropped while input order
        // is kept.
        for (int32_t id : contentIds)
            if (! current.contains (id) && ! fresh.contains (id))
                fresh.add (id);
        // Room is TAG_LIST_LIMIT minus the current size, floored at 0. Excess ids are trimmed from
        // the end.
        const int room = juce::jmax (0, TAG_LIST_LIMIT - current.size());
        if (fresh.size() > room)
            fresh.resize (room);
        if (fresh.isEmpty())
            return -1;
        changed = true;
        const int32_t r = mstAddMultiTracksToTagList (fresh, fresh.size(), int16_t (current.size() + 1));
        // On success, cached rows get bit 0x04. This is the bit getTagListTracks checks with
        // getStatusBit2 and sets on copies when it is missing.
        if (r == 0)
            for (int32_t id : fresh)
                if (auto* row = cachedRow (id))
                    row->status |= 0x04;
        return r;
    }
    return -1;
}

// `positions` are entry positions within the list, not content ids. `changed` is set even when
// nothing is deleted. `removed` is cleared first and filled only by the playlist and
// device-history path.
int32_t tunevaultDBController::deleteTracksFromList (int kind, const juce::Array<int32_t>& positions,
                                                     juce::Array<int32_t>& removed, int32_t listId)
{
    changed = true;
    removed.clear();
    if (positions.isEmpty())
        return -1;
    // Playlists in both modes and device histories share the SQL path. Library histories go
    // through the ext history functions below.
    if (kind == KIND_PLAYLIST || (kind == KIND_HISTORY && mode == MODE_DEVICE))
    {
        ScopedDeviceDatabase scope (mode, databasePath);
        return dsqlDeleteTracksFromList (mode, kind, listId, positions, &removed);
    }
    if (kind == KIND_HISTORY)
    {
        // A zero linkHistoryId never matches, so list 0 is never treated as the link history.
        const bool isLink = listId == linkHistoryId && linkHistoryId != 0;
        const int32_t r = extDeleteTracksFromHistory (listId, positions, isLink);
        if (r == 0 && isLink)
            refreshLinkHistoryBits();
        return r;
    }
    return -1;
}

// Deletes a playlist, hot cue bank list or history and reports the deleted rows (copied for the
// caller) and the removed content ids. Kinds without a row kind, including the tag list, return -1
// before `changed` is set.
int32_t tunevaultDBController::deleteList (int kind, int32_t listId, ListRowArray* deletedRows,
                                           juce::Array<int32_t>* removedContentIds)
{
    const int32_t rowKind = kind == KIND_PLAYLIST ? ITEM_PLAYLIST : kind == KIND_HOT_CUE_BANK_LIST ? ITEM_HOT_CUE_BANK_LIST
                            : kind == KIND_HISTORY ? ITEM_HISTORY : 0;
    if (rowKind == 0)
        return -1;
    changed = true;
    if (kind == KIND_HISTORY && mode == MODE_LIBRARY)
    {
        HistoryRowArray deleted;
        const bool isLink = listId == linkHistoryId && linkHistoryId != 0;
        const int32_t r = extDeleteHistory (listId, deleted, isLink);
        // Deleting the link history forgets its id and clears status bit 3 on all rows.
        if (r == 0 && isLink)
        {
            linkHistoryId = 0;
            clearStatusBit3OfAll();
        }
        if (deletedRows != nullptr)
            for (auto* d : deleted)
                deletedRows->add (new ListDataPlaylist (*d));
        return r;
    }
    ScopedDeviceDatabase scope (mode, databasePath);
    ListDataPlaylist row;
    // Id 0 is not looked up; it is treated as a folder.
    if (listId == 0)
        row.attribute = ATTRIBUTE_FOLDER;
    else if (const int32_t r = dsqlGetListDataLite (mode, kind, listId, &row); r != 0)
        return r;
    row.setOrigin (rowKind, mode == MODE_DEVICE ? SOURCE_DEVICE : SOURCE_LIBRARY, mode == MODE_DEVICE ? deviceHandle : 0,
                   row.attribute);
    ListRowArray deleted;
    juce::Array<int32_t> contentIds, cueIds;
    int32_t r = dsqlDeleteList (mode, row, &deleted, &contentIds, &cueIds);
    // Cues collected from a hot cue bank list are deleted one by one. On device, `r` takes each
    // DevDeleteCue_ result, so when cues exist the method returns the last one's result. The cue
    // id is released only after a successful delete.
    if (kind == KIND_HOT_CUE_BANK_LIST)
        for (int32_t cueId : cueIds)
        {
            if (mode == MODE_LIBRARY)
                MstDeleteCue_ (cueId);
            else if ((r = DevDeleteCue_ (cueId)) == 0)
                releaseCueId ((uint32_t) cueId);
        }
    // Image paths are prefixed with driveRoot, which matches the form getPlaylistItems returns.
    if (mode == MODE_DEVICE)
        for (auto* d : deleted)
            if (d->imagePath.isNotEmpty())
                d->imagePath = driveRoot + d->imagePath;
    if (deletedRows != nullptr)
        for (auto* d : deleted)
            deletedRows->add (new ListDataPlaylist (*d));
    if (removedContentIds != nullptr)
        removedContentIds->addArray (contentIds);
    return r;
}

int32_t tunevaultDBController::getPlaylistTracks (int32_t playlistId, juce::Array<int32_t>& contentIds)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    int32_t count = 0;
    // The entry count the call fills is not passed on.
    return dsqlGetPlaylistTrack (mode, playlistId, &count, &contentIds);
}

// Returns nullptr when the ids cannot be read. Ids missing from the cache are skipped, and `order`
// counts only kept rows, so it runs 1..n without gaps.
TrackRowArray* tunevaultDBController::getPlaylistTrackRows (int32_t playlistId)
{
    juce::Array<int32_t> ids;
    if (getPlaylistTracks (playlistId, ids) != 0)
        return nullptr;
    auto* out = new TrackRowArray();
    int order = 0;
    for (int32_t id : ids)
        if (const auto* row = cachedRow (id))
        {
            auto* copy = out->add (new RowDataTrack (*row));
            copy->order = ++order;
            copy->setOrigin (ITEM_LIST_ENTRY, mode == MODE_DEVICE ? SOURCE_DEVICE : SOURCE_LIBRARY,
                             mode == MODE_DEVICE ? deviceHandle : 0, 0);
            copy->setParentListId (playlistId);
        }
    return out;
}

// Library only. When a cached row lacks the status bit that addTracksToList sets, a debug line is
// written and the bit is set on the returned copy only, not on the cache.
TrackRowArray* tunevaultDBController::getTagListTracks()
{
    if (mode != MODE_LIBRARY)
        return nullptr;
    juce::Array<int32_t> ids;
    if (mstGetTaglistTrack (&ids, 2) != 0)
        return nullptr;
    auto* out = new TrackRowArray();
    int order = 0;
    for (int32_t id : ids)
        if (const auto* row = cachedRow (id))
        {
            auto* copy = out->add (new RowDataTrack (*row));
            copy->order = ++order;
            if (! copy->getStatusBit2())
            {
                writeDebugLine ("ERROR cache data is not up to date");
                copy->status |= 0x04;
            }
        }
    return out;
}

ListRowArray* tunevaultDBController::getPlaylistItems (int32_t parentId)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    // The unique_ptr frees the array when the read fails; release hands ownership to the caller on
    // success.
    auto out = std::make_unique<ListRowArray>();
    if (dsqlGetPlaylistItem (mode, parentId, out.get()) != 0)
        return nullptr;
    for (auto* row : *out)
    {
        if (mode == MODE_DEVICE && row->imagePath.isNotEmpty())
            row->imagePath = driveRoot + row->imagePath;
        row->setOrigin (ITEM_PLAYLIST, mode == MODE_DEVICE ? SOURCE_DEVICE : SOURCE_LIBRARY,
                        mode == MODE_DEVICE ? deviceHandle : 0, row->attribute);
    }
    return out.release();
}
}
