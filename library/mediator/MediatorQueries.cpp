/*
 * Answers queries about tracks, lists, tags, cues and counts for the collection and for devices,
 * and keeps a cache of list-view rows. Most methods first wait until the source is ready, then
 * reach its controller through SourceAccess, which holds the device lock for as long as it lives
 * when the source is a device. Sources other than the collection and devices get empty answers.
 * The list-view part keeps one cached view per list key under the mediator's list-view write lock.
 * refreshListView can defer its change notice through the mediator's timer by storing the key in
 * pendingKey, which onTimer later announces.
 */
#include "library/mediator/MediatorQueries.h"

#include "library/model/DbSearchEngine.h"
#include "library/model/MovableItemData.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace db
{
namespace
{
// List kinds as passed in listType; kind 3, the tag list, is read only from the collection, as
// getTracksOfList and collectListRows show.
constexpr int KIND_PLAYLIST = 2;
constexpr int KIND_TAG_LIST = 3;
constexpr int KIND_HOT_CUE_BANK = 4;
constexpr int KIND_HISTORY = 5;

/** The controller that answers for a source, with the device lock held while it lives when
    the source is a device. Sources 3 and 4 have no controller here. */
class SourceAccess
{
public:
    // A source other than the collection or a device leaves controller null, so the bool test
    // fails and callers return their empty answer.
    SourceAccess (DatabaseMediator& mediator, int32_t sourceKind, int32_t deviceHandle)
    {
        if (sourceKind == SOURCE_LIBRARY)
            controller = &mediator.getLibraryController();
        else if (sourceKind == SOURCE_DEVICE)
        {
            // The lock is taken before the controller is looked up, so the lookup and every later
            // call through this object are covered until it is destroyed; getCue scopes it in a
            // block for that reason.
            lock = std::make_unique<juce::ScopedLock> (mediator.getDeviceLock());
            // May be null for an unknown handle; the lock is still held until destruction.
            controller = mediator.getDeviceController (deviceHandle);
        }
    }

    tunevaultDBController* get() const noexcept { return controller; }
    tunevaultDBController* operator->() const noexcept { return controller; }
    explicit operator bool() const noexcept { return controller != nullptr; }

private:
    // Null for the collection, which takes no lock.
    std::unique_ptr<juce::ScopedLock> lock;
    tunevaultDBController* controller = nullptr;
};

/** Moves every row of from (owned) to the end of to; from is deleted. */
template <typename Row>
void appendRows (juce::OwnedArray<Row>* from, TrackRowArray& to)
{
    if (from == nullptr)
        return;
    to.ensureStorageAllocated (to.size() + from->size());
    for (auto* row : *from)
        to.add (row);
    // clear(false) empties from without deleting its rows, so their ownership passes to to; the
    // delete then frees only the array.
    from->clear (false);
    delete from;
}

// Null in, null out; otherwise the caller owns the new array, and the entries array is consumed
// and deleted by appendRows.
TrackRowArray* toTrackRows (juce::OwnedArray<HotCueBankTrack>* entries)
{
    if (entries == nullptr)
        return nullptr;
    auto* rows = new TrackRowArray();
    appendRows (entries, *rows);
    return rows;
}

// Deep copy: each non-null row is copied into a new row and null entries are skipped, so the
// result can be shorter than rows; the caller owns it.
TrackRowArray* copyRows (const TrackRowArray& rows)
{
    auto* out = new TrackRowArray();
    out->ensureStorageAllocated (rows.size());
    for (const auto* row : rows)
        if (row != nullptr)
            out->add (new RowDataTrack (*row));
    return out;
}

/** The names in collation order; a stable sort keeps equal names in the order they came. */
void sortNames (const DatabaseMediator& mediator, juce::StringArray& names)
{
    // A negative compareNames counts as less; for instance, if it rates "b" and "B" equal, {"b",
    // "a", "B"} becomes {"a", "b", "B"}, the two equal names keeping their order.
    std::vector<juce::String> sorted (names.begin(), names.end());
    std::stable_sort (sorted.begin(), sorted.end(),
                      [&mediator] (const juce::String& a, const juce::String& b) { return mediator.compareNames (a, b) < 0; });
    names.clearQuick();
    names.ensureStorageAllocated ((int) sorted.size());
    for (auto& name : sorted)
        names.add (std::move (name));
}

// History counts as a tree kind here while tag lists do not, so readListTree refuses kind 3.
bool isListKindOfTree (int32_t listType)
{
    return listType == KIND_PLAYLIST || listType == KIND_HOT_CUE_BANK || listType == KIND_HISTORY;
}
}

MediatorQueries::MediatorQueries (DatabaseMediator& m) : mediator (m) {}
MediatorQueries::~MediatorQueries() = default;

// Waits for the collection with device handle 0; false means its controller must not be queried
// yet.
bool MediatorQueries::collectionReady()
{
    return mediator.waitUntilReady (SOURCE_LIBRARY, 0);
}

// ---- tracks -------------------------------------------------------------------------------------

TrackRowArray* MediatorQueries::getAllTracks()
{
    if (! collectionReady())
        return nullptr;
    return mediator.getLibraryController().getAllTracks();
}

TrackRowArray* MediatorQueries::getAllTracksCopy()
{
    if (! collectionReady())
        return nullptr;
    return mediator.getLibraryController().newAllTracksCopy();
}

// Waits for the collection, not for the device, then copies the device's tracks under the device
// lock; a missing device controller yields null.
TrackRowArray* MediatorQueries::getAllTracksOfDevice (int32_t deviceHandle)
{
    if (! collectionReady())
        return nullptr;
    SourceAccess device (mediator, SOURCE_DEVICE, deviceHandle);
    return device ? device->newAllTracksCopy() : nullptr;
}

TrackRowArray* MediatorQueries::getTagListTracks()
{
    if (! collectionReady())
        return nullptr;
    return mediator.getLibraryController().getTagListTracks();
}

// No readiness wait here, unlike getAllTracks; only the collection and devices are answered.
bool MediatorQueries::getTrack (int32_t contentId, RowDataTrack& out, int32_t sourceKind, int32_t deviceHandle)
{
    if (sourceKind != SOURCE_LIBRARY && sourceKind != SOURCE_DEVICE)
        return false;
    SourceAccess source (mediator, sourceKind, deviceHandle);
    return source && source->getTrackCopy (contentId, out);
}

bool MediatorQueries::getTrackByFilePath (const juce::String& path, RowDataTrack& out)
{
    return collectionReady() && mediator.getLibraryController().getTrackByFilePath (path, out);
}

bool MediatorQueries::containsFilePath (const juce::String& path)
{
    if (! collectionReady())
        return false;
    int32_t contentId = 0;
    // Only the boolean is used; the content id the controller writes is discarded.
    return mediator.getLibraryController().getFilePathOfTrack (path, contentId);
}

bool MediatorQueries::checkTrackFilePath (int32_t sourceKind, int32_t deviceHandle, int32_t contentId, const juce::String& path)
{
    if (sourceKind != SOURCE_LIBRARY && sourceKind != SOURCE_DEVICE)
        return false;
    SourceAccess source (mediator, sourceKind, deviceHandle);
    if (! source)
        return false;
    juce::String stored;
    // A non-zero return from getFilePath is a failure, and an empty stored path also answers
    // false.
    if (source->getFilePath (contentId, stored) != 0 || stored.isEmpty())
        return false;
    // For the collection any stored path passes without comparison; for a device the stored path
    // must equal the given one with backslashes turned to slashes, so "Music\\a.mp3" matches a
    // stored "Music/a.mp3".
    return sourceKind != SOURCE_DEVICE || stored == path.replaceCharacter ('\\', '/');
}

int MediatorQueries::getCue (int32_t contentId, uint32_t cueId, analyzer::CueRecord& out, int32_t sourceKind, int32_t deviceHandle)
{
    if (sourceKind != SOURCE_LIBRARY && sourceKind != SOURCE_DEVICE)
        return -1;
    // The cues are copied out inside the inner block so the device lock is released before the
    // search.
    juce::Array<analyzer::CueRecord> cues;
    {
        SourceAccess source (mediator, sourceKind, deviceHandle);
        if (! source)
            return -1;
        source->getCues (contentId, cues);
    }
    bool found = false;
    // The loop does not stop at the first match, so with duplicate ids the last matching cue is
    // the one written to out.
    for (const auto& cue : cues)
        if (cue.id == cueId)
        {
            out = cue;
            found = true;
        }
    return found ? 0 : -1;
}

int32_t MediatorQueries::getMyTagsOfTrack (const juce::Array<int>& contentIds, juce::Array<int>& tagIds)
{
    return mediator.getLibraryController().getMyTagsOfTrack (contentIds, tagIds);
}

int32_t MediatorQueries::getMyTagItem (int32_t parentId, TagRowArray& rows)
{
    return mediator.getLibraryController().getMyTagItem (parentId, rows);
}

bool MediatorQueries::getLikeTracks (const RowDataTrack& track, TrackRowArray& out)
{
    return mediator.getLibraryController().getLikeTracks (track.id, out);
}

bool MediatorQueries::getHistoryTracksOfTrack (const RowDataTrack& track, TrackRowArray& out)
{
    return mediator.getLibraryController().getHistoryTracksAsRows (track.id, out);
}

bool MediatorQueries::selectTracksByFilter (const RowDataTrack& subject, const RelatedTrackCriteria& criteria, TrackRowArray& out)
{
    return mediator.getLibraryController().selectTracksByFilter (subject, criteria, out);
}

juce::StringArray& MediatorQueries::sortedNames (juce::StringArray& names, const std::function<void (juce::StringArray&)>& read)
{
    // The reader fills a fresh array, which is sorted and swapped into names; the old content of
    // names goes into found and is destroyed with it. names is returned so calls can be chained.
    juce::StringArray found;
    read (found);
    sortNames (mediator, found);
    names.swapWith (found);
    return names;
}

juce::StringArray& MediatorQueries::getAllAlbumNames (juce::StringArray& names)
{
    return sortedNames (names, [this] (juce::StringArray& found) { mediator.getLibraryController().getAllAlbumNames (found); });
}

juce::StringArray& MediatorQueries::getAllArtistNames (juce::StringArray& names)
{
    return sortedNames (names, [this] (juce::StringArray& found) { mediator.getLibraryController().getAllArtistNames (found); });
}

juce::StringArray& MediatorQueries::getAllGenreNames (juce::StringArray& names)
{
    return sortedNames (names, [this] (juce::StringArray& found) { mediator.getLibraryController().getAllGenreNames (found); });
}

int32_t MediatorQueries::getAllAnalysisFilePaths (int32_t sourceKind, int32_t deviceHandle, juce::StringArray& paths)
{
    // Waits for the collection, not for the device, before reading a device's analysis paths.
    if (! collectionReady() || (sourceKind != SOURCE_LIBRARY && sourceKind != SOURCE_DEVICE))
        return -1;
    SourceAccess source (mediator, sourceKind, deviceHandle);
    return source ? source->getAllAnalysisFilePaths (paths) : -1;
}

// ---- counts and summaries -----------------------------------------------------------------------

int32_t MediatorQueries::getPlaylistCount()
{
    // The count given is the controller's smart playlist count.
    return mediator.getLibraryController().getSmartPlaylistCount();
}

void MediatorQueries::getDatabaseSummary (int32_t& databaseId, int32_t& trackCount, int32_t& listCount)
{
    mediator.getLibraryController().getDatabaseSummary (databaseId, trackCount, listCount);
}

int32_t MediatorQueries::getHistoryListCount()
{
    // The count is whatever the controller's getAllHistoryItems returns.
    return mediator.getLibraryController().getAllHistoryItems();
}

int32_t MediatorQueries::getHistoryItemInfo (const RowDataTrack& track, juce::OwnedArray<ListRowArray>& paths)
{
    if (! collectionReady())
        return -1;
    return mediator.getLibraryController().getHistoryItemInfo (track.id, paths);
}

int32_t MediatorQueries::getPlaylistsContainingTrack (const RowDataTrack& track, juce::OwnedArray<ListRowArray>& paths)
{
    if (! collectionReady())
        return -1;
    // Tracks that are not collection items answer 0 with paths untouched.
    if (! track.isLibraryItem())
        return 0;
    // A non-zero controller result is passed on without the extra collection entry.
    if (const int32_t r = mediator.getLibraryController().getPlaylistsContainingTrack (track.id, paths); r != 0)
        return r;
    // On success a one-element path holding a list named Collection, with id 0 and the collection
    // as origin, is inserted first, so callers see the collection ahead of the playlist paths.
    auto collection = std::make_unique<ListDataPlaylist> (0, TRANS ("Collection"));
    collection->setOrigin (ITEM_NONE, SOURCE_LIBRARY, 0, 0);
    auto path = std::make_unique<ListRowArray>();
    path->add (collection.release());
    paths.insert (0, path.release());
    return 0;
}

int32_t MediatorQueries::findMissingTracks (TrackRowArray& out, LoadProgressSink* progress)
{
    if (! collectionReady())
        return -1;
    auto& library = mediator.getLibraryController();
    // Works on a private copy, so rows moved into out belong to the caller and the collection's
    // own rows are not handed out.
    std::unique_ptr<TrackRowArray> all (library.newAllTracksCopy());
    if (all == nullptr)
        return 0;
    const int n = all->size();
    bool changed = false;
    // Walks backwards so removeAndReturn(i) never shifts indexes still to be visited; k counts
    // visited rows, so with n = 4 the progress reports 0, 0.25, 0.5 and 0.75.
    for (int i = n, k = 0; --i >= 0; ++k)
    {
        auto* row = all->getUnchecked (i);
        if (row != nullptr)
        {
            // A track counts as present only with a non-empty absolute path naming an existing
            // file; a relative path counts as missing.
            const bool present = row->filePath.isNotEmpty() && juce::File::isAbsolutePath (row->filePath)
                                 && juce::File (row->filePath).existsAsFile();
            if (present)
            {
                // Status bit 5 is set for missing tracks and cleared for present ones, and the
                // collection is written only when the stored bit differs.
                if (row->getStatusBit5())
                {
                    library.setTrackStatusBit5 (row->id, false);
                    changed = true;
                }
            }
            else
            {
                if (! row->getStatusBit5())
                {
                    library.setTrackStatusBit5 (row->id, true);
                    changed = true;
                }
                // The row carries the mark the collection now holds.
                row->setStatusBit5 (true);
                // Missing rows leave the copy for out; present rows stay behind and are freed with
                // the copy.
                out.add (all->removeAndReturn (i));
            }
        }
        if (progress != nullptr)
            progress->setProgress (n > 0 ? (double) k / (double) n : 0.0);
    }
    all.reset();
    // At most one collection-changed notice is sent, and only when some bit was written.
    if (changed)
        mediator.notifyListChanged (ListKey (SOURCE_LIBRARY, 0, LIST_COLLECTION, 0, 0), false);
    return 0;
}

void MediatorQueries::getDevicePublicCounts (int32_t deviceHandle, int32_t& trackCount, int32_t& publicCount)
{
    // Both counts are zeroed first, so a missing device answers 0 and 0; the controller takes the
    // public count as its first argument.
    trackCount = publicCount = 0;
    SourceAccess device (mediator, SOURCE_DEVICE, deviceHandle);
    if (device)
        device->getDeviceCounts (publicCount, trackCount);
}

// Counts device histories holding at least one track whose master database id is the collection's
// and whose master content id the collection still links. historyId 0 counts all histories,
// otherwise only that one. Handle 0 gives 0; a device that is not ready or has no controller gives
// -1.
int32_t MediatorQueries::countImportableDeviceHistories (int32_t deviceHandle, int32_t historyId)
{
    if (deviceHandle == 0)
        return 0;
    if (! mediator.waitUntilReady (SOURCE_DEVICE, deviceHandle))
        return -1;
    SourceAccess device (mediator, SOURCE_DEVICE, deviceHandle);
    if (! device)
        return -1;
    auto& library = mediator.getLibraryController();
    const int32_t libraryDbId = mediator.getLibraryDatabaseId();
    std::unique_ptr<ListRowArray> histories (device->getHistoryItems (0));
    if (histories == nullptr)
        return 0;
    int32_t count = 0;
    for (const auto* history : *histories)
    {
        if (history == nullptr || (historyId != 0 && history->id != historyId))
            continue;
        std::unique_ptr<TrackRowArray> tracks (device->getHistoryTracks (history->id));
        if (tracks == nullptr)
            continue;
        for (const auto* track : *tracks)
            if (track != nullptr && track->masterDatabaseId == libraryDbId && library.getContentLink (track->masterContentId))
            {
                ++count;
                // One matching track is enough for a history; the break moves on to the next
                // history.
                break;
            }
    }
    return count;
}

int32_t MediatorQueries::existsListName (bool& exists, int32_t& listId, const juce::String& name, int32_t listType,
                                         int32_t parentId, int32_t sourceKind, int32_t deviceHandle)
{
    exists = false;
    listId = 0;
    // Empty names, kinds other than playlist and hot cue bank, and other sources answer 0 with
    // exists false.
    if (name.isEmpty() || (listType != KIND_PLAYLIST && listType != KIND_HOT_CUE_BANK)
        || (sourceKind != SOURCE_LIBRARY && sourceKind != SOURCE_DEVICE))
        return 0;
    SourceAccess source (mediator, sourceKind, deviceHandle);
    if (! source)
        return 0;
    uint8_t attribute = 0;
    int32_t seq = 0;
    // A positive result is the found list's id; attribute and seq are filled but not passed on.
    // found is returned as it is, so a negative controller result comes back with exists false and
    // listId 0.
    const int32_t found = source->existsListName (listType, parentId, name, attribute, seq);
    exists = found > 0;
    listId = found > 0 ? found : 0;
    return found;
}

// ---- lists --------------------------------------------------------------------------------------

ListRowArray* MediatorQueries::getListItems (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t parentId)
{
    // Readiness is awaited for the named source before the source check, so even imported sources
    // are waited for before the null answer.
    if (! mediator.waitUntilReady (sourceKind, deviceHandle))
        return nullptr;
    if (sourceKind != SOURCE_LIBRARY && sourceKind != SOURCE_DEVICE)
        return nullptr;   // imported libraries: answered by the import group once it offers them
    SourceAccess source (mediator, sourceKind, deviceHandle);
    if (! source)
        return nullptr;
    switch (listType)
    {
        case KIND_PLAYLIST: return source->getPlaylistItems (parentId);
        case KIND_HOT_CUE_BANK: return source->getHotCueBankListItems (parentId);
        case KIND_HISTORY: return source->getHistoryItems (parentId);
        default: return nullptr;
    }
}

int32_t MediatorQueries::readListTree (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t parentId,
                                       bool wholeTree, ListRowArray& out)
{
    if (! mediator.waitUntilReady (sourceKind, deviceHandle))
        return -1;
    if ((sourceKind != SOURCE_LIBRARY && sourceKind != SOURCE_DEVICE) || ! isListKindOfTree (listType))
        return -1;
    // For device histories only parent 0 is accepted; any other parent answers -1.
    if (sourceKind == SOURCE_DEVICE && listType == KIND_HISTORY && parentId != 0)
        return -1;
    SourceAccess source (mediator, sourceKind, deviceHandle);
    if (! source)
        return -1;
    // wholeTree selects the controller's getListChildren, otherwise getListItems;
    // getListDescendants passes true and getListChildren passes false.
    return wholeTree ? source->getListChildren (listType, parentId, out) : source->getListItems (listType, parentId, out);
}

int32_t MediatorQueries::getListChildren (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t parentId,
                                          ListRowArray& out)
{
    return readListTree (sourceKind, deviceHandle, listType, parentId, false, out);
}

int32_t MediatorQueries::getListDescendants (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t parentId,
                                             ListRowArray& out)
{
    return readListTree (sourceKind, deviceHandle, listType, parentId, true, out);
}

int32_t MediatorQueries::getListRow (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t listId,
                                     ListDataPlaylist& out)
{
    if (! mediator.waitUntilReady (sourceKind, deviceHandle))
        return -1;
    if (sourceKind != SOURCE_LIBRARY && sourceKind != SOURCE_DEVICE)
        return -1;
    SourceAccess source (mediator, sourceKind, deviceHandle);
    return source ? source->getListData (listType, listId, out) : -1;
}

int32_t MediatorQueries::getPlaylistRow (ListDataPlaylist& out, int32_t listId, int32_t sourceKind, int32_t deviceHandle)
{
    if (! mediator.waitUntilReady (sourceKind, deviceHandle))
        return -1;
    if (sourceKind != SOURCE_LIBRARY && sourceKind != SOURCE_DEVICE)
        return -1;
    SourceAccess source (mediator, sourceKind, deviceHandle);
    return source ? source->getPlaylistData (listId, out) : -1;
}

int32_t MediatorQueries::getListTrackCount (const ListDataPlaylist& list)
{
    if (! mediator.waitUntilReady (list.sourceKind, list.deviceHandle))
        return 0;
    if (list.sourceKind != SOURCE_LIBRARY && list.sourceKind != SOURCE_DEVICE)
        return 0;
    SourceAccess source (mediator, list.sourceKind, list.deviceHandle);
    if (! source)
        return 0;
    juce::Array<int32_t> ids;
    // Counts the ids getPlaylistTracks returns whatever the list's kind; any failure or missing
    // source gives 0, so 0 does not tell an empty list from an error.
    return source->getPlaylistTracks (list.id, ids) == 0 ? ids.size() : 0;
}

TrackRowArray* MediatorQueries::getTracksOfList (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t listId,
                                                 int32_t subKind)
{
    // Tag lists are answered from the collection before any wait, whatever sourceKind and
    // deviceHandle say.
    if (listType == KIND_TAG_LIST)
        return getTagListTracks();
    if (! mediator.waitUntilReady (sourceKind, deviceHandle))
        return nullptr;
    // List id 0 is refused, and only plain lists (subKind 0) and smart playlists are answered.
    if (listId == 0 || (subKind != 0 && subKind != ATTRIBUTE_SMART_PLAYLIST))
        return nullptr;
    if (sourceKind != SOURCE_LIBRARY && sourceKind != SOURCE_DEVICE)
        return nullptr;   // imported libraries: answered by the import group once it offers them

    SourceAccess source (mediator, sourceKind, deviceHandle);
    if (! source)
        return nullptr;
    switch (listType)
    {
        case KIND_PLAYLIST:
            // Smart playlists are evaluated only in the collection; a device list with the smart
            // attribute reads its stored tracks.
            if (sourceKind == SOURCE_LIBRARY && subKind == ATTRIBUTE_SMART_PLAYLIST)
                return source->getSmartPlaylistRows (listId);
            return source->getPlaylistTrackRows (listId);
        // Hot cue bank entries are moved into a new track-row array that the caller receives.
        case KIND_HOT_CUE_BANK: return toTrackRows (source->getHotCueBankListCues (listId));
        case KIND_HISTORY: return source->getHistoryTracks (listId);
        default: return nullptr;
    }
}

// Each row whose path hash and path the collection knows is replaced by a copy of the collection's
// row, set(..., true) deleting the old row; unknown and null rows stay. With numberByPosition an
// adopted row's order is its 1-based position, so index 2 gets order 3; rows left in place keep
// their order.
void MediatorQueries::adoptCollectionRows (TrackRowArray& rows, bool numberByPosition)
{
    auto& library = mediator.getLibraryController();
    for (int i = 0; i < rows.size(); ++i)
    {
        auto* row = rows.getUnchecked (i);
        if (row == nullptr)
            continue;
        RowDataTrack collectionRow;
        if (! library.getTrackByHash (row->filePathHash, row->filePath, collectionRow))
            continue;
        auto adopted = std::make_unique<RowDataTrack> (collectionRow);
        if (numberByPosition)
            adopted->order = i + 1;
        rows.set (i, adopted.release(), true);
    }
}

// ---- the list-view cache ------------------------------------------------------------------------

void MediatorQueries::collectListRows (const ListKey& key, TrackRowArray& rows)
{
    // List type 0 stands for the whole collection, which for a device key reads all of that
    // device's tracks.
    const int32_t listType = key.listType == 0 ? LIST_COLLECTION : key.listType;
    if (key.sourceKind != SOURCE_LIBRARY && key.sourceKind != SOURCE_DEVICE)
        return;   // imported libraries: answered by the import group once it offers them

    SourceAccess source (mediator, key.sourceKind, key.deviceHandle);
    if (! source)
        return;
    const bool library = key.sourceKind == SOURCE_LIBRARY;
    TrackRowArray* fetched = nullptr;
    switch (listType)
    {
        case LIST_COLLECTION: fetched = source->newAllTracksCopy(); break;
        case KIND_PLAYLIST:
            // List id 0 names no list, so nothing is fetched.
            if (key.listId == 0)
                break;
            fetched = library && key.attribute == ATTRIBUTE_SMART_PLAYLIST ? source->getSmartPlaylistRows (key.listId)
                                                                             : source->getPlaylistTrackRows (key.listId);
            break;
        case KIND_TAG_LIST:
            // Tag lists are read only for the collection; a device key fetches nothing.
            if (library)
                fetched = source->getTagListTracks();
            break;
        case KIND_HISTORY:
            if (key.listId != 0)
                fetched = source->getHistoryTracks (key.listId);
            break;
        default: break;
    }
    // Rows are appended after whatever rows holds; a null fetch appends nothing.
    appendRows (fetched, rows);
}

void MediatorQueries::fillListViewRows (const ListKey& key, const MediatorListView::Filter& filter, TrackRowArray& rows)
{
    // Cleared first because collectListRows appends.
    rows.clear();
    collectListRows (key, rows);
    // Search filtering runs only with a non-zero mode and at least one text; otherwise the rows
    // are kept unfiltered.
    if (filter.mode == 0 || filter.texts.isEmpty())
        return;
    SearchQuery query;
    query.mode = filter.mode;
    query.keywords = filter.texts;
    DbSearchEngine().selectByKeyword (query, rows);
}

TrackRowArray* MediatorQueries::getListViewTracks (const ListKey& key, const MediatorListView::Filter& filter)
{
    if (! mediator.waitUntilReady (key.sourceKind, key.deviceHandle))
        return nullptr;
    // Smart playlist keys bypass the cache: their rows are built fresh on each call and owned by
    // the caller.
    if (key.isSmartPlaylistKey())
    {
        auto rows = std::make_unique<TrackRowArray>();
        fillListViewRows (key, filter, *rows);
        return rows.release();
    }
    // After a refresh with delay -1 the view for this key and search exists, so the lookup below
    // returns a copy rather than null, and no notice is sent.
    refreshListView (key, filter, -1);
    return getCachedListViewRows (key, filter);
}

void MediatorQueries::refreshListView (const ListKey& key, const MediatorListView::Filter& filter, int delayMs)
{
    const juce::ScopedWriteLock sl (mediator.getListViewLock());
    const int before = mediator.getNumListViews();
    mediator.getListView (key, filter);
    // Whether getListView created a view is judged by the count growing, so 3 views before and 4
    // after means it was new.
    const bool changed = mediator.getNumListViews() > before;
    if (changed)
    {
        // One view per list: the key's views under other searches are replaced by this one.
        mediator.dropListViews (key);
        mediator.getListView (key, filter);
    }
    // -1 and 0 act at once; any other value is a delay in milliseconds.
    const bool delayed = delayMs != 0 && delayMs != -1;
    // The timer stops when nothing new was cached, or before a delay rearms it, which drops a
    // notice still pending for an earlier key.
    if (! changed || delayed)
        mediator.stopTimer();
    // Only a newly cached view with a delay arms the timer; onTimer then announces pendingKey.
    if (changed && delayed)
    {
        pendingKey = key;
        mediator.startTimer (delayMs);
    }
    // Delay 0 notifies at once even when the view was already cached; -1 never notifies.
    if (delayMs == 0)
        notifyListViewChanged (key);
}

TrackRowArray* MediatorQueries::getCachedListViewRows (const ListKey& key, const MediatorListView::Filter& filter)
{
    const juce::ScopedWriteLock sl (mediator.getListViewLock());
    const int before = mediator.getNumListViews();
    auto& view = mediator.getListView (key, filter);
    if (mediator.getNumListViews() > before)
    {
        // Not cached under this search. The lookup leaves no view behind; views are only
        // caches, so the key's view under another search goes too and is read again on the
        // next refresh.
        mediator.dropListViews (key);
        return nullptr;
    }
    // A deep copy, so the caller's rows stay valid apart from the cache after the lock is
    // released.
    return copyRows (view.getRows());
}

void MediatorQueries::notifyListViewChanged (const ListKey& key)
{
    // The notice names only the key's source and device, not the list.
    mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_CONTENTS, key.sourceKind, key.deviceHandle, 0 });
}

void MediatorQueries::onTimer()
{
    // Stopping the timer first makes each delay send one notice; pendingKey is read under the same
    // write lock refreshListView holds when it sets the key.
    mediator.stopTimer();
    const juce::ScopedWriteLock sl (mediator.getListViewLock());
    notifyListViewChanged (pendingKey);
}

ListKey MediatorQueries::getPendingKey() const
{
    // A read lock suffices to copy the key out.
    const juce::ScopedReadLock sl (mediator.getListViewLock());
    return pendingKey;
}
}
