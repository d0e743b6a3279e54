#pragma once
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorDevices.h"
#include "library/interchange/TrackLoadRecord.h"
#include "library/mediator/MediatorImport.h"
#include "library/model/ListDataCategory.h"

#include <cstdint>
#include <memory>

namespace juce { class Component; }

namespace db
{
/*  The library facade: the one object through which the user interface, the deck controllers,
    the link, the synchronisation manager and the preference pages reach the library. It owns
    the mediator and forwards each operation to the group of the mediator that does the work,
    with the same arguments and result unless said. Message thread unless said otherwise.

    The process-wide facade is created on first use under a lock (getInstance); deleteInstance
    deletes it, and with it the mediator, and so does the shutdown if nobody did before. The
    program hands in what the mediator needs of the layers above (the drive detector) with
    setServices before the first getInstance. */
class DatabaseMediatorIF : public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (DatabaseMediatorIF, false)

    ~DatabaseMediatorIF() override;

    /** The services the next facade's mediator is built with. */
    static void setServices (MediatorServices services);

    DatabaseMediator& getMediator() noexcept { return *mediator; }

    /** Starts the library core once (opens the library, starts the "Database" thread). 0, or the
        library's failure code. */
    int startup (juce::Component* progressParent);
    /** True when the library core has been started successfully. */
    bool isStarted() const noexcept { return started; }
    /** Takes the analysis mode after a change; does nothing. */
    void notifySettingsChanged (int value);

    // ---- listeners ----------------------------------------------------------------------------
    void setBrowseListener (common::CommonMessageReceiver* r) { mediator->setBrowseListener (r); }
    void setDeckListener (int index, common::CommonMessageReceiver* r) { mediator->setDeckListener (index, r); }
    void setDeckMeshListener (common::CommonMessageReceiver* r) { mediator->setDeckMeshListener (r); }
    void setSyncListener (common::CommonMessageReceiver* r) { mediator->setSyncListener (r); }
    void notifyFileTransferResult (const juce::String& path, bool ok) { mediator->notifyFileTransferResult (path, ok); }
    void notifyFileTransferResultWithInfo (const juce::String& path, bool ok, const juce::MemoryBlock& info)
    {
        mediator->notifyFileTransferResultWithInfo (path, ok, info);
    }
    void notifyFileTransferResultForFile (const juce::File& file, bool ok) { mediator->notifyFileTransferResultForFile (file, ok); }
    int requestTrackStatusUpdate (int32_t sourceKind, int32_t deviceHandle, int32_t contentId, const juce::String& filePath,
                                  const juce::String& analysisPath);

    // ---- collection reads ---------------------------------------------------------------------
    TrackRowArray* getAllTracks();
    TrackRowArray* getAllTracksCopy();
    TrackRowArray* getTagListTracks();
    bool getTrack (int32_t contentId, RowDataTrack& out, int32_t sourceKind, int32_t deviceHandle);
    bool getTrackByFilePath (const juce::String& path, RowDataTrack& out);
    bool containsFilePath (const juce::String& path);
    bool checkTrackFilePath (int32_t sourceKind, int32_t deviceHandle, int32_t contentId, const juce::String& path);
    int getCue (int32_t contentId, uint32_t cueId, analyzer::CueRecord& out, int32_t sourceKind, int32_t deviceHandle);
    juce::StringArray& getAllAlbumNames (juce::StringArray& names);
    juce::StringArray& getAllArtistNames (juce::StringArray& names);
    juce::StringArray& getAllGenreNames (juce::StringArray& names);
    int32_t getAllAnalysisFilePaths (int32_t sourceKind, int32_t deviceHandle, juce::StringArray& paths);
    int32_t getPlaylistCount();
    void getDatabaseSummary (int32_t& databaseId, int32_t& trackCount, int32_t& listCount);
    int32_t getHistoryListCount();
    int32_t findMissingTracks (TrackRowArray& out, LoadProgressSink* progress);
    bool getTrackRelation (int32_t contentId, int32_t otherContentId);

    // ---- list reads ---------------------------------------------------------------------------
    ListRowArray* getListItems (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t parentId);
    int32_t getListChildren (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t parentId, ListRowArray& out);
    TrackRowArray* getTracksOfList (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t listId, int32_t subKind);
    int32_t getPlaylistRow (ListDataPlaylist& out, int32_t listId, int32_t sourceKind, int32_t deviceHandle);
    TrackRowArray* getListViewTracks (const ListKey& key, const MediatorListView::Filter& filter);
    void refreshListView (const ListKey& key, const MediatorListView::Filter& filter, int delayMs);

    // ---- list management ----------------------------------------------------------------------
    /** (kind, parent id, attribute, name, source, device, order): the new list id, 0 on failure. */
    int32_t createList (int kind, int32_t parentId, bool attribute, const juce::String& name, int32_t sourceKind,
                        int32_t deviceHandle, int32_t order);
    int renameList (int kind, int32_t listId, const juce::String& name, int32_t sourceKind, int32_t deviceHandle);
    int moveList (int kind, int32_t listId, int32_t newParentId, int32_t newOrder, int32_t sourceKind, int32_t deviceHandle);
    int deleteList (int kind, int32_t listId, int32_t sourceKind, int32_t deviceHandle);
    /** 0 without calling the library when there is nothing to add. */
    int addTracksToList (int kind, const juce::Array<int32_t>& contentIds, int32_t listId, int32_t sourceKind, int32_t deviceHandle);
    /** 0 without calling the library when there is nothing to delete. */
    int deleteListEntries (int kind, const juce::Array<int32_t>& entryIds, int32_t listId, int32_t sourceKind, int32_t deviceHandle);
    int reorderLists (int32_t deviceHandle, const juce::Array<int32_t>& listIds, const juce::Array<int32_t>& parentIds);
    /** 0 without calling the library for fewer than two entries. */
    int reorderListEntries (int kind, const juce::Array<int32_t>& listIds, int32_t parentId, int32_t sourceKind, int32_t deviceHandle);
    /** 0 without calling the library for fewer than two entries. */
    int reorderListTracks (int kind, const juce::Array<int32_t>& contentIds, int32_t listId, int32_t sourceKind, int32_t deviceHandle);
    /** 0 without calling the library when there are no tracks; otherwise asks the user. */
    int confirmDeletePlaylistTracks (int32_t deviceHandle, const juce::Array<int32_t>& deviceContentIds);
    int removeTracksFromTagList (const TrackRowArray& rows);
    int32_t addNewMyTag (int32_t parentId, const juce::String& name);
    bool renameMyTag (int32_t tagId, const juce::String& name, TrackRowArray& changedRows);
    bool deleteMyTag (int32_t tagId, TrackRowArray& changedRows);
    bool putMyTagOnTracks (int32_t tagId, const juce::Array<int>& contentIds);
    bool removeMyTagFromTracks (int32_t tagId, const juce::Array<int>& contentIds);

    // ---- import and imported libraries --------------------------------------------------------
    int importFile (const juce::StringArray& paths, int32_t targetListId);
    int importTracks (const juce::StringArray& paths, int32_t deviceHandle, int32_t deviceListId);
    int importFolder (const juce::OwnedArray<RowDataTrack>& rows, int32_t deviceHandle, int32_t deviceListId);
    /** Imports into a device with no device list, whatever list was asked for. */
    int importFolderToList (int32_t ignored, const juce::OwnedArray<RowDataTrack>& rows, int32_t deviceHandle);
    int addFilesToCollection (const juce::OwnedArray<RowDataTrack>& rows, int32_t targetListId);
    int addDroppedFilesToCollection (int32_t ignored, const juce::OwnedArray<RowDataTrack>& rows, bool showLog);
    /** Kind 3 reloads the iTunes library, kind 4 the imported DJ_PLAYLISTS library. */
    void reloadImportedLibrary (int kind);

    // ---- devices and export -------------------------------------------------------------------
    void exportTracks (const juce::Array<int32_t>& contentIds, int32_t deviceHandle, int32_t playlistId);
    /** The export to the device mounted at rootPath (handle 0 when no device has that root). */
    void exportTracksToPath (const juce::Array<int32_t>& contentIds, const juce::String& rootPath);
    int exportListToDevice (int32_t sourceKind, int32_t listId, int32_t deviceHandle, int32_t deviceParentId, int32_t order);
    bool isBackgroundProcessRunning (int32_t deviceHandle);
    void getConnectedDeviceHandles (juce::Array<int32_t>& handles) { mediator->getConnectedDeviceHandles (handles); }
    juce::String getDeviceRootPath (int32_t deviceHandle) { return mediator->getDeviceRootPath (deviceHandle); }
    void getDeviceRecords (juce::StringArray& roots) { mediator->getDeviceRecords (roots); }
    int ejectDevice (int32_t deviceHandle);
    int getFileSystemType (const juce::String& path);
    void prepareDeviceEject (int32_t deviceHandle);
    bool deleteDeviceLibrary (const juce::String& root);
    void getDevicePublicCounts (int32_t deviceHandle, int32_t& trackCount, int32_t& publicCount);
    TrackRowArray* getAllTracksOfDevice (int32_t deviceHandle);

    /** True when a device-library creation is pending and the user cancelled the quit. */
    bool confirmLibraryCreationOnQuit();
    /** True when the older-player library of the device must be (re)built. */
    bool checkDeviceLibraryUpdate (int32_t deviceHandle, bool prompt);
    /** True when a read-back of playlists edited on an older player was started. */
    bool syncDeviceLibrary (int32_t deviceHandle);
    /** False when a device write is running and the user chose Cancel. */
    bool confirmQuitWhileWriting();

    // ---- device export settings ---------------------------------------------------------------
    /** The colour rows of the library (kind 1) or of a device (kind 2); none when the source is
        not open. */
    std::unique_ptr<MediatorDevices::ColourRowArray> getColorSettings (int32_t sourceKind, int32_t deviceHandle);
    int32_t setDeviceName (int32_t deviceHandle, const juce::String& name);
    int32_t setDeviceBackgroundColor (int32_t deviceHandle, int32_t colour);
    int32_t modifyColorName (int32_t colourId, const juce::String& name, int32_t sourceKind, int32_t deviceHandle);

    // ---- analysis -----------------------------------------------------------------------------
    /** Queues the tracks not yet analysed when "AutoAnalysis" is on. */
    void startAutoAnalysis();
    /** Empties the analysis queue and tells the analysis side. */
    void clearAnalysisQueue();
    int cancelAnalysis();
    void getAnalysisQueue (juce::Array<int32_t>& out);
    int reanalyzeTrackMode1 (int32_t contentId);
    int reanalyzeTrackMode2 (int32_t contentId);
    int analyzeTracksNotAnalyzed (const juce::Array<int32_t>& contentIds);
    int analyzeTracksNotAnalyzedFromList (const juce::Array<int32_t>& contentIds);
    int analyzeTracksWithoutKey (const juce::Array<int32_t>& contentIds);
    int reanalyzeTracks (const juce::Array<int32_t>& contentIds);

    // ---- cues, loops and beat grids -----------------------------------------------------------
    int setCue (int32_t contentId, analyzer::CueRecord& cue, int32_t sourceKind, int32_t deviceHandle);
    void deleteCue (int32_t contentId, uint32_t cueId, int32_t sourceKind, int32_t deviceHandle);
    int setActiveLoop (int32_t contentId, uint32_t cueId, int32_t sourceKind, int32_t deviceHandle);
    int resetActiveLoop (int32_t contentId, uint32_t cueId, int32_t sourceKind, int32_t deviceHandle);
    bool modifyCueComment (uint32_t cueId, const juce::String& comment);
    bool modifyCueColor (uint32_t cueId, uint8_t colour);
    bool setTrackRelation (int32_t contentId, int32_t relatedContentId, bool add);
    int updateModifiedBeatGrids();

    // ---- playlists from other sources and synchronisation --------------------------------------
    int importFiles (const juce::StringArray& paths);
    int importPlaylistFromFile (int32_t sourceKind, int32_t listId, int32_t targetListId);
    int importList (int32_t sourceKind, int32_t listId, int32_t parentId, int32_t order);
    int importDeviceHistory (int32_t historyId, int32_t deviceHandle);
    int importDeviceListTracks (int32_t sourceKind, int32_t listId, int32_t deviceHandle, int32_t deviceListId);
    int importListFromDevice (int32_t listKind, int32_t listId, int32_t deviceHandle, int32_t parentId, int32_t order);
    /** True when the device playlist became a collection playlist. */
    bool importPlaylistFile (int32_t deviceHandle, int32_t& deviceListId, int32_t parentId, int32_t order);
    /** Synchronises iTunes playlists (by persistent id) onto a device. */
    int syncItunesPlaylistsWithDevice (const juce::Array<int64_t>& importedIds, int32_t deviceHandle,
                                       const juce::Array<int32_t>& parentIds, const juce::Array<int32_t>& orders,
                                       juce::Array<int32_t>& deviceListIds);
    /** Synchronises collection playlists onto a device. */
    int syncLibraryPlaylistsWithDevice (const juce::Array<int32_t>& listIds, int32_t deviceHandle,
                                        const juce::Array<int32_t>& parentIds, const juce::Array<int32_t>& orders,
                                        juce::Array<int32_t>& deviceListIds);
    bool hasSyncTempFile (int32_t runKind, int32_t deviceHandle);

    // ---- track value edits ----------------------------------------------------------------------
    /** Write one flag column (47 hot cue auto load, 48 public) of every row; any other column
        does nothing. With several rows and withProgress the writing runs behind a modal window. */
    int setTracksIntValue (TrackRowArray& rows, int column, int32_t value, bool withProgress);
    /** The same for the numeric columns 22 colour id, 26 BPM x 100, 28 track number, 33 rating,
        34 year, 36 DJ play count and 38 disc number. */
    int setTracksShortValue (TrackRowArray& rows, int column, int32_t value, bool withProgress);
    /** The same for the text columns 3, 14 to 18, 20, 21, 23, 24, 31, 39, 41, 49 and 52. */
    int setTracksStringValue (TrackRowArray& rows, int column, const juce::String& value, bool withProgress);
    int setTrackIntValue (RowDataTrack& row, int column, int32_t value, bool withProgress);
    int setTrackShortValue (RowDataTrack& row, int column, int32_t value, bool withProgress);
    int setTrackStringValue (RowDataTrack& row, int column, const juce::String& value, bool withProgress);
    int applyTrackEdits (TrackRowArray& rows, bool withProgress);
    int changeTrackArtwork (RowDataTrack& row, const juce::String& imagePath);
    /** Re-reads the tags of the rows' files into the library. */
    int refreshTracks (TrackRowArray& rows);
    void setTrackMark (RowDataTrack& row, bool on);
    int setTracksPublic (bool isPublic, int32_t sourceKind, int32_t deviceHandle);
    std::unique_ptr<TrackLoadRecord> loadTrackForDeck (int32_t contentId, int32_t sourceKind, int32_t deviceHandle);
    std::unique_ptr<TrackLoadRecord> loadTrackRecord (const juce::String& filePath);

    // ---- removal, relocation and device edits ----------------------------------------------------
    int removeTracks (const TrackRowArray& rows, bool showWindow);
    int relocateTrackFile (const RowDataTrack& row, const juce::String& newPath, bool announce);
    int moveAnalysisFolder (const juce::String& oldFolder, const juce::String& newFolder);
    /** Merges edits made on a player into the collection's tracks. */
    int updateTracksInfo (int32_t deviceHandle, const juce::Array<int32_t>& deviceContentIds, bool withProgress);

    // ---- beat grids after a file change ---------------------------------------------------------
    int adjustBeatGridAndCues (RowDataTrack& row);
    void touchAnalysisUpdated (int32_t contentId);
    void onLinkTrackPlayed (int32_t code, int32_t id, int32_t value);
    static int shiftBeatGrid (uint32_t lengthMs, juce::Array<analyzer::BeatEntry>& beats, int16_t shiftMs, bool extend);

    // ---- backup ---------------------------------------------------------------------------------
    /** "Back up Collection": saves the library into a zip archive chosen by the user, with the
        music copied beside it on request, with its dialogs and worker windows. */
    void backupCollection();
    /** "Restore Collection": replaces the present library with a backup archive or a bare
        ".edb" file, with its dialogs, worker windows and checks. */
    void restoreCollection();

private:
    DatabaseMediatorIF();

    std::unique_ptr<DatabaseMediator> mediator;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (DatabaseMediatorIF)
};
}
