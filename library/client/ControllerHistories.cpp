#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/include/cellar/CellarLibraryMaintenance.h"
#include "library/client/CellarAccess.h"
#include "library/client/DBController.h"
#include "library/client/DeviceDatabase.h"
#include "library/client/Histories.h"
#include "library/client/ListChanges.h"
#include "library/model/Comparators.h"

#include <algorithm>

namespace db
{
namespace
{
constexpr int KIND_PLAYLIST = 2;
constexpr int KIND_HOT_CUE_BANK_LIST = 4;
constexpr int KIND_HISTORY = 5;
const juce::String LINK_HISTORY_PREFIX = "LINK HISTORY ";

void sortOldestFirst (HistoryRowArray& lists)
{
    std::stable_sort (lists.begin(), lists.end(),
                      [] (const ListDataPlaylist* a, const ListDataPlaylist* b) { return compareListsByCreationTime (*a, *b) < 0; });
}

juce::Time localTimeOf (int64_t milliseconds) { return juce::Time (milliseconds); }
}

// ---- the remaining list structure ---------------------------------------------------------------

int32_t tunevaultDBController::renameList (int kind, int32_t listId, const juce::String& name)
{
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
    if (kind != KIND_PLAYLIST && kind != KIND_HOT_CUE_BANK_LIST)
        return -1;
    changed = true;
    ScopedDeviceDatabase scope (mode, databasePath);
    return dsqlRenumberListOrder (mode, kind == KIND_PLAYLIST ? TABLE_PLAYLIST : TABLE_HOT_CUE_BANKLIST, parentId, orderedIds);
}

int32_t tunevaultDBController::renumberListChildren (int kind, const juce::Array<int32_t>& given, int32_t parentId)
{
    if (kind != KIND_PLAYLIST && kind != KIND_HOT_CUE_BANK_LIST)
        return -1;
    ScopedDeviceDatabase scope (mode, databasePath);
    const int table = kind == KIND_PLAYLIST ? TABLE_PLAYLIST : TABLE_HOT_CUE_BANKLIST;
    juce::Array<int32_t> children;
    if (const int32_t r = dsqlGetListChildren (mode, table, parentId, &children); r != 0)
        return r;
    if (given.size() > children.size())
        return 0;
    juce::Array<int32_t> order;
    if (given.size() == children.size())
        order = given;
    else
    {
        for (int32_t id : given)
            if (children.contains (id) && ! order.contains (id))
                order.add (id);
        for (int32_t id : children)
            if (! order.contains (id))
                order.add (id);
        if (order.size() != children.size())
            return 0;
    }
    changed = true;
    return dsqlRenumberListOrder (mode, table, parentId, order);
}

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
    while (! rows->isEmpty())
        out.add (rows->removeAndReturn (0));
    return 0;
}

ListRowArray* tunevaultDBController::getHotCueBankListItems (int32_t parentId)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    auto out = std::make_unique<ListRowArray>();
    if (dsqlGetHCBListItem (mode, parentId, out.get()) != 0)
        return nullptr;
    for (auto* row : *out)
    {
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
    if (yearFolderId <= 0 || monthFolderId <= 0)
        return -1;
    changed = true;
    return 0;
}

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

int32_t tunevaultDBController::addLinkHistoryTrack (int32_t contentId, int action, bool& playCountsChanged)
{
    playCountsChanged = false;
    if (mode != MODE_LIBRARY)
        return 0;
    changed = true;
    HistoryRowArray memory;
    if (const int r = dsqlGetHistoryItem (MODE_LIBRARY, 0, memory); r != 0)
        return r;

    auto raisePlayCount = [&] {
        juce::Array<int32_t> changedIds;
        addPlayCounts ({ contentId }, changedIds);
        playCountsChanged = ! changedIds.isEmpty();
        setStatusBit3 (contentId, true);
    };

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
    if (linkHistoryId == 0 && action == 1)
    {
        // "LINK HISTORY yyyy-mm-dd": the list's own day, in case the player ran past midnight.
        const juce::String name = list.getName();
        const juce::String date = name.startsWith (LINK_HISTORY_PREFIX) ? name.substring (LINK_HISTORY_PREFIX.length()) : juce::String();
        const int year = date.substring (0, 4).getIntValue(), month = date.substring (5, 7).getIntValue(),
                  day = date.substring (8, 10).getIntValue();
        juce::Time when = juce::Time::getCurrentTime();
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
        const int r = extAddTrackToHistory (linkHistoryId, { contentId });
        raisePlayCount();
        limitHistoryCount();
        return r;
    }
    if (action == 1)
    {
        const int r = extAddTrackToHistory (linkHistoryId, { contentId });
        raisePlayCount();
        return r;
    }
    juce::Array<int> tracksNow;
    if (const int r = dsqlGetHistoryTrack (MODE_LIBRARY, list.id, tracksNow); r != 0)
        return r;
    const int r = linkHistoryId != 0 ? extUpdateHistoryTrack (linkHistoryId, tracksNow) : 0;
    setStatusBit3 (contentId, false);
    return r;
}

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

int32_t tunevaultDBController::getAllHistoryItems()
{
    if (mode != MODE_LIBRARY)
        return 0;
    HistoryRowArray all;
    return extGetAllHistoryItem (all, true) == 0 ? all.size() : -1;
}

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
