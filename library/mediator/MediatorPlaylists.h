#pragma once
#include "library/client/ListRows.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/model/RowDataPlaylist.h"

#include <functional>

/*  MediatorPlaylists.h: lists that live outside the collection made into collection lists
    (playlist files, lists of the imported libraries and of devices, device histories), and the
    playlist synchronisation with devices.

    Audio files always enter the collection through the import group; this group adds the
    list steps after it. Paths read from playlist files, device lists and histories are outside
    input: a path with a NUL or a ".." component is refused, and a device track's path must lie
    below the device root. Device controllers are used under the device lock only; messages to
    the user go through showMessage.

    Device limits: at most 1000 lists and folders in a device's list table and 1000 tracks in
    one device playlist. The synchronisation empties and refills a same-named device playlist,
    but never deletes a device list: a same-named device folder is left alone and its list is
    not synchronised. */
namespace db
{
class MediatorPlaylists
{
public:
    static constexpr int DEVICE_LIST_LIMIT = 1000;
    static constexpr int PLAYLIST_TRACK_LIMIT = 1000;

    /** Results of a synchronisation run. */
    enum SyncResult : int
    {
        syncDone = 0,
        syncError = 1,         ///< nothing, or only part, done
        syncListsTooLong = 2,  ///< done, but lists of more than 1000 tracks were skipped
        syncListTableFull = 3  ///< lists not created: the device holds 1000 lists and folders
    };

    explicit MediatorPlaylists (DatabaseMediator& mediator);
    ~MediatorPlaylists();

    // ---- imports ------------------------------------------------------------------------------
    /** Playlist files (m3u, m3u8, pls) into new collection playlists at the root, their tracks
        imported first. 0, or -1 when the library is not ready or a file's playlist was not
        added (no track of it in the collection, or the database refused the list). */
    int importFiles (const juce::StringArray& paths);
    /** Copies a list of another source (list id 0: all its top-level lists) with everything
        below it under parentId, importing its tracks first. */
    int importList (int32_t sourceKind, int32_t listId, int32_t parentId, int32_t order);
    /** Imports the tracks of a list of the iTunes or imported XML library and adds them to the
        collection playlist targetListId. */
    int importPlaylistFromFile (int32_t sourceKind, int32_t listId, int32_t targetListId);
    /** Imports the tracks of a list of a non-device source and exports them into the device
        list deviceListId (0: no list). */
    int importDeviceListTracks (int32_t sourceKind, int32_t listId, int32_t deviceHandle, int32_t deviceListId);
    /** Copies a collection playlist (list kind 2) or hot cue bank list (4) to a device. */
    int importListFromDevice (int32_t listKind, int32_t listId, int32_t deviceHandle, int32_t parentId, int32_t order);
    /** One device playlist into a new collection playlist; deviceListId receives the device
        list's new id when a list edited on a player was renumbered. */
    int importPlaylistFile (int32_t deviceHandle, int32_t& deviceListId, int32_t parentId, int32_t order);
    /** Moves the device's histories (all, or historyId) into the collection's history tree. */
    int importDeviceHistory (int32_t historyId, int32_t deviceHandle);

    /** The tracks of a list of any source (its origin names the source); iTunes rows the
        collection holds are replaced by the collection's rows. */
    int getTracksOfSourceList (const ListDataPlaylist& list, TrackRowArray& rows);
    /** One collection list at the end of the parent's children: the new id, or 0. */
    int32_t createLibraryList (int32_t parentId, uint8_t attribute, const juce::String& name);
    /** The list-tree step of importList. */
    int importListTree (const ListDataPlaylist& list, int32_t parentId, int32_t order);

    // ---- synchronisation ----------------------------------------------------------------------
    /** One synchronisation run of kind 1 (collection lists by id) or 3 (iTunes playlists by
        64-bit persistent id) onto a device; deviceListIds receives one id per list (0 when it
        was neither kept, created nor refilled). A SyncResult. */
    int syncPlaylistsWithDevice (int32_t runKind, const juce::Array<int32_t>& listIds, const juce::Array<int64_t>& importedIds,
                                 int32_t deviceHandle, const juce::Array<int32_t>& parentIds, const juce::Array<int32_t>& orders,
                                 juce::Array<int32_t>& deviceListIds);
    /** Whether the marker of a run of that kind is on the device (the run's export has not
        finished). */
    bool hasSyncTempFile (int32_t runKind, int32_t deviceHandle);
    /** The marker's path below the device's VANTORM folder; empty for another kind. */
    static juce::String syncMarkerName (int32_t runKind);

    /** Whether a path read from a device lies below its root: absolute, no NUL, no "..". */
    static bool isPathBelowRoot (const juce::String& path, const juce::String& root);
    /** Whether a path read from a playlist file or list may be used at all (no NUL, no ".."). */
    static bool isAcceptablePath (const juce::String& path);

    // ---- what the program around provides (tests replace them) --------------------------------
    /** A modal message (title, text) with "OK"; default: a message box. */
    std::function<void (const juce::String& title, const juce::String& text)> showMessage;
    /** The current time (history names and dates); default: the clock. */
    std::function<juce::Time()> now;

private:
    /** The playlist-file step after the import of the files' tracks. false when a file's list
        was not added. */
    bool addPlaylistFileLists (juce::OwnedArray<RowDataPlaylist>& files);
    /** Library content ids of device rows exported from this collection and still in it. */
    juce::Array<int32_t> collectLibraryIds (const TrackRowArray* rows);
    /** Keeps only the rows whose paths may be read (device rows: below the device root). */
    void dropUnsafeRows (TrackRowArray& rows, const juce::String& deviceRoot);
    juce::String deviceRootOf (int32_t deviceHandle);
    /** Lists of a source: one (listId) or the top level (0). */
    int readSourceLists (const ListDataPlaylist& list, ListRowArray& out);
    int readSourceDescendants (const ListDataPlaylist& folder, ListRowArray& out);
    void announceNewLibraryList (int32_t listId);

    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorPlaylists)
};
}
