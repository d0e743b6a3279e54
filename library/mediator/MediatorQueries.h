#pragma once
#include "library/client/DBController.h"
#include "library/client/MyTags.h"
#include "library/mediator/DatabaseMediator.h"

#include <cstdint>

/*  MediatorQueries.h: the read side of the mediator. Every query names its source (1 the
    collection, 2 a device by handle, 3 the iTunes library, 4 the imported DJ_PLAYLISTS
    library), waits until that source can be read where it has to, and answers from the one
    object that holds the data: the library controller without a mediator lock, a device
    controller under the device lock for the whole call. Arrays handed out are new copies the
    caller owns, except getAllTracks, which hands out the library controller's own cache.

    The group also drives the list-view cache of the mediator: one cached view per list key
    (a refresh with another search replaces the key's view), and one delayed "list contents
    changed" notification on the mediator's timer, so a burst of refreshes (typing a search)
    ends in one notification. The pending key and the timer are guarded by the list-view
    lock. */
namespace db
{
/** The mediator's library queries and track-list filters. */
class MediatorQueries
{
public:
    explicit MediatorQueries (DatabaseMediator& mediator);
    ~MediatorQueries();

    // ---- tracks -------------------------------------------------------------------------------
    /** The library controller's own array (the caller must not delete it), or null. */
    TrackRowArray* getAllTracks();
    /** New copies of every collection track, or null. */
    TrackRowArray* getAllTracksCopy();
    /** New copies of every track of a device, or null (no device, or the collection not ready). */
    TrackRowArray* getAllTracksOfDevice (int32_t deviceHandle);
    /** New rows of the tag list, or null. */
    TrackRowArray* getTagListTracks();
    /** A copy of one track of the collection (1) or a device (2); false otherwise. No wait. */
    bool getTrack (int32_t contentId, RowDataTrack& out, int32_t sourceKind, int32_t deviceHandle);
    bool getTrackByFilePath (const juce::String& path, RowDataTrack& out);
    /** Whether the collection holds a track with that path. */
    bool containsFilePath (const juce::String& path);
    /** Whether the stored path of the track is readable and not empty; for a device it must
        also equal path with "\" turned into "/". */
    bool checkTrackFilePath (int32_t sourceKind, int32_t deviceHandle, int32_t contentId, const juce::String& path);
    /** The cue with that id of the track (the last one when several share it): 0, else -1. */
    int getCue (int32_t contentId, uint32_t cueId, analyzer::CueRecord& out, int32_t sourceKind, int32_t deviceHandle);
    int32_t getMyTagsOfTrack (const juce::Array<int>& contentIds, juce::Array<int>& tagIds);
    int32_t getMyTagItem (int32_t parentId, TagRowArray& rows);
    bool getLikeTracks (const RowDataTrack& track, TrackRowArray& out);
    bool getHistoryTracksOfTrack (const RowDataTrack& track, TrackRowArray& out);
    /** The collection's tracks related to subject by the criteria, closest first. */
    bool selectTracksByFilter (const RowDataTrack& subject, const RelatedTrackCriteria& criteria, TrackRowArray& out);

    /** The collection's names, sorted by the name collator (equal names keep the controller's
        order); names is replaced and returned. */
    juce::StringArray& getAllAlbumNames (juce::StringArray& names);
    juce::StringArray& getAllArtistNames (juce::StringArray& names);
    juce::StringArray& getAllGenreNames (juce::StringArray& names);
    /** Appends the analysis paths of the source (1 or 2): the controller's code, -1 when not
        ready, another source or no device. */
    int32_t getAllAnalysisFilePaths (int32_t sourceKind, int32_t deviceHandle, juce::StringArray& paths);

    // ---- counts and summaries -----------------------------------------------------------------
    /** The number of smart playlists of the collection. */
    int32_t getPlaylistCount();
    void getDatabaseSummary (int32_t& databaseId, int32_t& trackCount, int32_t& listCount);
    /** The number of history lists of the collection, -1 on error. */
    int32_t getHistoryListCount();
    /** The histories that hold the track, each with the folders above it: the client's code,
        -1 when the collection is not ready. */
    int32_t getHistoryItemInfo (const RowDataTrack& track, juce::OwnedArray<ListRowArray>& paths);
    /** The playlists that hold a collection track, each as its path from the root, after a
        first path holding only the "Collection" row. 0 with nothing for a track of another
        source; the client's code; -1 when the collection is not ready. */
    int32_t getPlaylistsContainingTrack (const RowDataTrack& track, juce::OwnedArray<ListRowArray>& paths);
    /** Marks the collection tracks whose file is gone (status bit 5) and clears the mark of
        those that are back; out receives the missing tracks, from the last of the collection to
        the first, marked. Notifies the collection's list change when a mark changed. 0, or -1
        when the collection is not ready. */
    int32_t findMissingTracks (TrackRowArray& out, LoadProgressSink* progress);
    /** Track and public-track counts of a device; both 0 without the device. */
    void getDevicePublicCounts (int32_t deviceHandle, int32_t& trackCount, int32_t& publicCount);
    /** The device histories (all, or only historyId when not 0) that hold at least one track
        exported from this collection and still in it. 0 for handle 0, -1 when not ready. */
    int32_t countImportableDeviceHistories (int32_t deviceHandle, int32_t historyId);
    /** Looks a list name up under a parent: the client's answer (the list id, 0 when none);
        0 for an empty name, a list type other than 2 or 4, another source or a missing device. */
    int32_t existsListName (bool& exists, int32_t& listId, const juce::String& name, int32_t listType, int32_t parentId,
                            int32_t sourceKind, int32_t deviceHandle);

    // ---- lists --------------------------------------------------------------------------------
    /** New list rows of the children of parentId (list types 2, 4, 5), or null. */
    ListRowArray* getListItems (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t parentId);
    /** The children of parentId into out: the client's code, -1. On a device histories only
        under the root. */
    int32_t getListChildren (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t parentId, ListRowArray& out);
    /** Every list below parentId into out: the client's code, -1. */
    int32_t getListDescendants (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t parentId, ListRowArray& out);
    int32_t getListRow (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t listId, ListDataPlaylist& out);
    int32_t getPlaylistRow (ListDataPlaylist& out, int32_t listId, int32_t sourceKind, int32_t deviceHandle);
    /** The number of tracks of a playlist row (its origin names the source); 0 on failure. */
    int32_t getListTrackCount (const ListDataPlaylist& list);
    /** New track rows of a list, or null. subKind 0 a playlist, 4 a smart playlist; list type 3
        is the tag list whatever the source. */
    TrackRowArray* getTracksOfList (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t listId, int32_t subKind);

    // ---- the list-view cache ------------------------------------------------------------------
    /** New copies of the rows a list shows under a search, read through the cache (smart
        playlists are computed each time), or null when the source is not ready. */
    TrackRowArray* getListViewTracks (const ListKey& key, const MediatorListView::Filter& filter);
    /** Registers or updates the key's view. delayMs 0 notifies at once (changed or not); -1
        notifies nothing; another delay notifies once after it when the view changed, and any
        refresh of an existing view cancels a pending notification. */
    void refreshListView (const ListKey& key, const MediatorListView::Filter& filter, int delayMs);
    /** New copies of the cached rows of (key, filter), reading them first when stale; null when
        the cache has no such view. */
    TrackRowArray* getCachedListViewRows (const ListKey& key, const MediatorListView::Filter& filter);
    /** Posts (1, 14, source kind, device handle, 0). */
    void notifyListViewChanged (const ListKey& key);
    /** Appends the rows of the key's source and list type to rows. No wait. */
    void collectListRows (const ListKey& key, TrackRowArray& rows);
    /** Reads the rows of a list key under a filter into rows (emptied first). */
    void fillListViewRows (const ListKey& key, const MediatorListView::Filter& filter, TrackRowArray& rows);
    /** The mediator's timer: the delayed list-view change notification. */
    void onTimer();
    /** The key whose delayed notification waits for the timer. */
    ListKey getPendingKey() const;

    /** iTunes rows: each row the collection holds (by path hash and path) is replaced by a copy
        of the collection's row; with numberByPosition its order becomes its position + 1. */
    void adoptCollectionRows (TrackRowArray& rows, bool numberByPosition);

private:
    /** Names read by read, sorted in the library's collation, into names. */
    juce::StringArray& sortedNames (juce::StringArray& names, const std::function<void (juce::StringArray&)>& read);
    /** The direct children (or, with wholeTree, every descendant) of a list of a tree. */
    int32_t readListTree (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t parentId, bool wholeTree,
                          ListRowArray& out);
    bool collectionReady();

    DatabaseMediator& mediator;
    ListKey pendingKey { 1, 0, LIST_COLLECTION, 0, 0 };
    JUCE_DECLARE_NON_COPYABLE (MediatorQueries)
};
}
