/*
 * Gives the rest of the program one shared front end to the music library: a singleton that owns
 * one DatabaseMediator and forwards each call to the mediator's group for that kind of work
 * (queries, lists, import, export, devices, analysis, edits, removal, playlists, older players).
 * Services stored through setServices before the singleton is first built are copied into the
 * mediator at construction, so they must be set before the first instance exists. A few methods
 * check their input first: empty id arrays, or fewer than two ids for a reorder, return 0 without
 * reaching the mediator. The track value setters turn a column number into a change bit plus a
 * values row before calling the edits group, and the single-row setters run the many-row path on a
 * one-row copy. Backup and restore build their own modal prompts and do not go through the
 * mediator.
 */
#include "library/mediator/DatabaseMediatorIF.h"

#include "library/mediator/MediatorAnalysis.h"
#include "library/mediator/MediatorEdits.h"
#include "library/mediator/MediatorExport.h"
#include "library/mediator/MediatorLists.h"
#include "library/mediator/MediatorOlderPlayers.h"
#include "library/mediator/MediatorPlaylists.h"
#include "library/mediator/MediatorQueries.h"
#include "library/mediator/MediatorRemoval.h"
#include "library/mediator/RestoreDialogs.h"
#include "library/mediator/RestoreEnvironment.h"

namespace db
{
namespace
{
// Guards the pending services, since setServices and the singleton's construction may run on
// different threads.
juce::CriticalSection servicesLock;
// A function-local static is built on first use, so setServices works even when called during
// static initialisation of another translation unit.
MediatorServices& pendingServices()
{
    static MediatorServices services;
    return services;
}
}

// Defines the instance storage for the singleton; the first getInstance builds the object through
// the constructor below, which reads the pending services.
JUCE_IMPLEMENT_SINGLETON (DatabaseMediatorIF)

void DatabaseMediatorIF::setServices (MediatorServices services)
{
    // Only a mediator constructed after this call sees the new services; a mediator that already
    // exists keeps the services it was built with.
    const juce::ScopedLock sl (servicesLock);
    pendingServices() = std::move (services);
}

DatabaseMediatorIF::DatabaseMediatorIF()
{
    // The pending services are copied under the lock, not moved, so an instance built after this
    // one is deleted starts from the same services.
    MediatorServices services;
    {
        const juce::ScopedLock sl (servicesLock);
        services = pendingServices();
    }
    // The mediator is built with the copied services, so every group and controller it creates
    // uses whatever setServices stored last.
    mediator = std::make_unique<DatabaseMediator> (std::move (services));
}

DatabaseMediatorIF::~DatabaseMediatorIF()
{
    // The mediator and everything it owns are destroyed first; clearSingletonInstance then lets a
    // later getInstance build a fresh front end.
    mediator.reset();
    clearSingletonInstance();
}

int DatabaseMediatorIF::startup (juce::Component* progressParent)
{
    // false asks for a full start-up, not a reload only.
    const int result = mediator->startup (false, progressParent);
    // The mediator's startup also returns 0 when start-up had already begun, so started is set
    // only if the library is actually loaded as well.
    started = result == 0 && mediator->isLibraryLoaded();
    return result;
}

void DatabaseMediatorIF::notifySettingsChanged (int) {}

int DatabaseMediatorIF::requestTrackStatusUpdate (int32_t sourceKind, int32_t deviceHandle, int32_t contentId,
                                                  const juce::String& filePath, const juce::String& analysisPath)
{
    // Every front-end call reaches the mediator through one of its groups; this one goes to the
    // devices group.
    return mediator->devicesGroup().requestTrackStatusUpdate (sourceKind, deviceHandle, contentId, filePath, analysisPath);
}

// ---- collection reads --------------------------------------------------------------------------

TrackRowArray* DatabaseMediatorIF::getAllTracks() { return mediator->queriesGroup().getAllTracks(); }
TrackRowArray* DatabaseMediatorIF::getAllTracksCopy() { return mediator->queriesGroup().getAllTracksCopy(); }
TrackRowArray* DatabaseMediatorIF::getTagListTracks() { return mediator->queriesGroup().getTagListTracks(); }

bool DatabaseMediatorIF::getTrack (int32_t contentId, RowDataTrack& out, int32_t sourceKind, int32_t deviceHandle)
{
    // sourceKind and deviceHandle pick which controller the queries group reads: the collection or
    // a device.
    return mediator->queriesGroup().getTrack (contentId, out, sourceKind, deviceHandle);
}

bool DatabaseMediatorIF::getTrackByFilePath (const juce::String& path, RowDataTrack& out)
{
    return mediator->queriesGroup().getTrackByFilePath (path, out);
}

bool DatabaseMediatorIF::containsFilePath (const juce::String& path) { return mediator->queriesGroup().containsFilePath (path); }

bool DatabaseMediatorIF::checkTrackFilePath (int32_t sourceKind, int32_t deviceHandle, int32_t contentId, const juce::String& path)
{
    return mediator->queriesGroup().checkTrackFilePath (sourceKind, deviceHandle, contentId, path);
}

int DatabaseMediatorIF::getCue (int32_t contentId, uint32_t cueId, analyzer::CueRecord& out, int32_t sourceKind, int32_t deviceHandle)
{
    return mediator->queriesGroup().getCue (contentId, cueId, out, sourceKind, deviceHandle);
}

juce::StringArray& DatabaseMediatorIF::getAllAlbumNames (juce::StringArray& names) { return mediator->queriesGroup().getAllAlbumNames (names); }
juce::StringArray& DatabaseMediatorIF::getAllArtistNames (juce::StringArray& names) { return mediator->queriesGroup().getAllArtistNames (names); }
juce::StringArray& DatabaseMediatorIF::getAllGenreNames (juce::StringArray& names) { return mediator->queriesGroup().getAllGenreNames (names); }

int32_t DatabaseMediatorIF::getAllAnalysisFilePaths (int32_t sourceKind, int32_t deviceHandle, juce::StringArray& paths)
{
    return mediator->queriesGroup().getAllAnalysisFilePaths (sourceKind, deviceHandle, paths);
}

int32_t DatabaseMediatorIF::getPlaylistCount() { return mediator->queriesGroup().getPlaylistCount(); }

void DatabaseMediatorIF::getDatabaseSummary (int32_t& databaseId, int32_t& trackCount, int32_t& listCount)
{
    mediator->queriesGroup().getDatabaseSummary (databaseId, trackCount, listCount);
}

int32_t DatabaseMediatorIF::getHistoryListCount() { return mediator->queriesGroup().getHistoryListCount(); }

int32_t DatabaseMediatorIF::findMissingTracks (TrackRowArray& out, LoadProgressSink* progress)
{
    return mediator->queriesGroup().findMissingTracks (out, progress);
}

bool DatabaseMediatorIF::getTrackRelation (int32_t contentId, int32_t otherContentId)
{
    // Track relations are read through the lists group, not the queries group, because the lists
    // group holds the relation code.
    return mediator->listsGroup().getTrackRelation (contentId, otherContentId);
}

// ---- list reads --------------------------------------------------------------------------------

ListRowArray* DatabaseMediatorIF::getListItems (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t parentId)
{
    return mediator->queriesGroup().getListItems (sourceKind, deviceHandle, listType, parentId);
}

int32_t DatabaseMediatorIF::getListChildren (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t parentId,
                                             ListRowArray& out)
{
    return mediator->queriesGroup().getListChildren (sourceKind, deviceHandle, listType, parentId, out);
}

TrackRowArray* DatabaseMediatorIF::getTracksOfList (int32_t sourceKind, int32_t deviceHandle, int32_t listType, int32_t listId,
                                                    int32_t subKind)
{
    return mediator->queriesGroup().getTracksOfList (sourceKind, deviceHandle, listType, listId, subKind);
}

int32_t DatabaseMediatorIF::getPlaylistRow (ListDataPlaylist& out, int32_t listId, int32_t sourceKind, int32_t deviceHandle)
{
    return mediator->queriesGroup().getPlaylistRow (out, listId, sourceKind, deviceHandle);
}

TrackRowArray* DatabaseMediatorIF::getListViewTracks (const ListKey& key, const MediatorListView::Filter& filter)
{
    return mediator->queriesGroup().getListViewTracks (key, filter);
}

void DatabaseMediatorIF::refreshListView (const ListKey& key, const MediatorListView::Filter& filter, int delayMs)
{
    mediator->queriesGroup().refreshListView (key, filter, delayMs);
}

// ---- list management ---------------------------------------------------------------------------

int32_t DatabaseMediatorIF::createList (int kind, int32_t parentId, bool attribute, const juce::String& name, int32_t sourceKind,
                                        int32_t deviceHandle, int32_t order)
{
    // The front end and the lists group order their parameters differently: parentId moves after
    // name and order comes before sourceKind, and the bool attribute becomes 1 or 0.
    return mediator->listsGroup().createList (kind, attribute ? 1 : 0, name, parentId, order, sourceKind, deviceHandle);
}

int DatabaseMediatorIF::renameList (int kind, int32_t listId, const juce::String& name, int32_t sourceKind, int32_t deviceHandle)
{
    return mediator->listsGroup().renameList (kind, listId, name, sourceKind, deviceHandle);
}

int DatabaseMediatorIF::moveList (int kind, int32_t listId, int32_t newParentId, int32_t newOrder, int32_t sourceKind,
                                  int32_t deviceHandle)
{
    return mediator->listsGroup().moveList (kind, listId, newParentId, newOrder, sourceKind, deviceHandle);
}

int DatabaseMediatorIF::deleteList (int kind, int32_t listId, int32_t sourceKind, int32_t deviceHandle)
{
    return mediator->listsGroup().deleteList (kind, listId, sourceKind, deviceHandle);
}

int DatabaseMediatorIF::addTracksToList (int kind, const juce::Array<int32_t>& contentIds, int32_t listId, int32_t sourceKind,
                                         int32_t deviceHandle)
{
    // An empty id array returns 0 at once, so the lists group is never called with nothing to add.
    if (contentIds.isEmpty())
        return 0;
    return mediator->listsGroup().addTracksToList (kind, contentIds, listId, sourceKind, deviceHandle);
}

int DatabaseMediatorIF::deleteListEntries (int kind, const juce::Array<int32_t>& entryIds, int32_t listId, int32_t sourceKind,
                                           int32_t deviceHandle)
{
    // The same empty-input rule as for adding: nothing to delete returns 0 without touching the
    // database.
    if (entryIds.isEmpty())
        return 0;
    return mediator->listsGroup().deleteListEntries (kind, entryIds, listId, sourceKind, deviceHandle);
}

int DatabaseMediatorIF::reorderLists (int32_t deviceHandle, const juce::Array<int32_t>& listIds, const juce::Array<int32_t>& parentIds)
{
    return mediator->listsGroup().reorderLists (deviceHandle, listIds, parentIds);
}

int DatabaseMediatorIF::reorderListEntries (int kind, const juce::Array<int32_t>& listIds, int32_t parentId, int32_t sourceKind,
                                            int32_t deviceHandle)
{
    // Zero or one list id has no order to change, so the call returns 0 without reaching the lists
    // group.
    if (listIds.size() < 2)
        return 0;
    return mediator->listsGroup().reorderListEntries (kind, listIds, parentId, sourceKind, deviceHandle);
}

int DatabaseMediatorIF::reorderListTracks (int kind, const juce::Array<int32_t>& contentIds, int32_t listId, int32_t sourceKind,
                                           int32_t deviceHandle)
{
    // As for list entries: reordering needs at least two content ids, otherwise 0 is returned at
    // once.
    if (contentIds.size() < 2)
        return 0;
    return mediator->listsGroup().reorderListTracks (kind, contentIds, listId, sourceKind, deviceHandle);
}

int DatabaseMediatorIF::confirmDeletePlaylistTracks (int32_t deviceHandle, const juce::Array<int32_t>& deviceContentIds)
{
    // An empty set of device content ids returns 0; otherwise the lists group is always called
    // with true as its last argument.
    if (deviceContentIds.isEmpty())
        return 0;
    return mediator->listsGroup().confirmDeletePlaylistTracks (deviceHandle, deviceContentIds, true);
}

int DatabaseMediatorIF::removeTracksFromTagList (const TrackRowArray& rows) { return mediator->listsGroup().removeTracksFromTagList (rows); }
int32_t DatabaseMediatorIF::addNewMyTag (int32_t parentId, const juce::String& name) { return mediator->listsGroup().addNewMyTag (parentId, name); }

bool DatabaseMediatorIF::renameMyTag (int32_t tagId, const juce::String& name, TrackRowArray& changedRows)
{
    return mediator->listsGroup().renameMyTag (tagId, name, changedRows);
}

bool DatabaseMediatorIF::deleteMyTag (int32_t tagId, TrackRowArray& changedRows) { return mediator->listsGroup().deleteMyTag (tagId, changedRows); }

bool DatabaseMediatorIF::putMyTagOnTracks (int32_t tagId, const juce::Array<int>& contentIds)
{
    return mediator->listsGroup().putMyTagOnTracks (tagId, contentIds);
}

bool DatabaseMediatorIF::removeMyTagFromTracks (int32_t tagId, const juce::Array<int>& contentIds)
{
    return mediator->listsGroup().removeMyTagFromTracks (tagId, contentIds);
}

// ---- import ------------------------------------------------------------------------------------

int DatabaseMediatorIF::importFile (const juce::StringArray& paths, int32_t targetListId)
{
    return mediator->importGroup().importFile (paths, targetListId);
}

int DatabaseMediatorIF::importTracks (const juce::StringArray& paths, int32_t deviceHandle, int32_t deviceListId)
{
    return mediator->importGroup().importTracks (paths, deviceHandle, deviceListId);
}

int DatabaseMediatorIF::importFolder (const juce::OwnedArray<RowDataTrack>& rows, int32_t deviceHandle, int32_t deviceListId)
{
    return mediator->importGroup().importFolder (rows, deviceHandle, deviceListId);
}

// The first argument is ignored and the device list id is always 0, so this behaves like
// importFolder with list 0.
int DatabaseMediatorIF::importFolderToList (int32_t, const juce::OwnedArray<RowDataTrack>& rows, int32_t deviceHandle)
{
    return mediator->importGroup().importFolder (rows, deviceHandle, 0);
}

int DatabaseMediatorIF::addFilesToCollection (const juce::OwnedArray<RowDataTrack>& rows, int32_t targetListId)
{
    // The collection form always passes true for showing the log, while the dropped-files form
    // below takes that choice from its caller.
    return mediator->importGroup().addFilesToCollection (rows, targetListId, nullptr, true);
}

// The first argument is ignored and the target list is always 0.
int DatabaseMediatorIF::addDroppedFilesToCollection (int32_t, const juce::OwnedArray<RowDataTrack>& rows, bool showLog)
{
    return mediator->importGroup().addFilesToCollection (rows, 0, nullptr, showLog);
}

void DatabaseMediatorIF::reloadImportedLibrary (int kind)
{
    // Only kinds 3 and 4 reach the import group; any other kind returns without doing anything.
    if (kind == 3 || kind == 4)
        mediator->importGroup().reloadImportedLibrary (kind, true);
}

// ---- devices and export ------------------------------------------------------------------------

void DatabaseMediatorIF::exportTracks (const juce::Array<int32_t>& contentIds, int32_t deviceHandle, int32_t playlistId)
{
    mediator->exportGroup().exportTracks (contentIds, deviceHandle, playlistId);
}

void DatabaseMediatorIF::exportTracksToPath (const juce::Array<int32_t>& contentIds, const juce::String& rootPath)
{
    auto& group = mediator->exportGroup();
    // The export group turns the root path into a device handle, then exports with playlist id 0,
    // as exportTracks does with playlist 0.
    group.exportTracks (contentIds, group.getDeviceHandleByRoot (rootPath), 0);
}

int DatabaseMediatorIF::exportListToDevice (int32_t sourceKind, int32_t listId, int32_t deviceHandle, int32_t deviceParentId,
                                            int32_t order)
{
    return mediator->exportGroup().exportListToDevice (sourceKind, listId, deviceHandle, deviceParentId, order);
}

bool DatabaseMediatorIF::isBackgroundProcessRunning (int32_t deviceHandle)
{
    // The export group answers per device handle, so a caller can check one device while others
    // are busy.
    return mediator->exportGroup().isBackgroundProcessRunning (deviceHandle);
}

int DatabaseMediatorIF::ejectDevice (int32_t deviceHandle) { return mediator->devicesGroup().ejectDevice (deviceHandle); }
int DatabaseMediatorIF::getFileSystemType (const juce::String& path) { return mediator->devicesGroup().getFileSystemType (path); }
void DatabaseMediatorIF::prepareDeviceEject (int32_t deviceHandle) { mediator->devicesGroup().prepareDeviceEject (deviceHandle); }
bool DatabaseMediatorIF::deleteDeviceLibrary (const juce::String& root) { return mediator->devicesGroup().deleteDeviceLibrary (root); }

void DatabaseMediatorIF::getDevicePublicCounts (int32_t deviceHandle, int32_t& trackCount, int32_t& publicCount)
{
    mediator->queriesGroup().getDevicePublicCounts (deviceHandle, trackCount, publicCount);
}

TrackRowArray* DatabaseMediatorIF::getAllTracksOfDevice (int32_t deviceHandle)
{
    return mediator->queriesGroup().getAllTracksOfDevice (deviceHandle);
}

// Questions asked on quit and device library updates are handled by the older-players group.
bool DatabaseMediatorIF::confirmLibraryCreationOnQuit() { return mediator->olderPlayersGroup().confirmLibraryCreationOnQuit(); }
bool DatabaseMediatorIF::checkDeviceLibraryUpdate (int32_t deviceHandle, bool prompt)
{
    return mediator->olderPlayersGroup().checkDeviceLibraryUpdate (deviceHandle, prompt);
}

bool DatabaseMediatorIF::syncDeviceLibrary (int32_t deviceHandle) { return mediator->olderPlayersGroup().syncDeviceLibrary (deviceHandle); }

// Asked of the devices group before quitting, since device writes go through that group.
bool DatabaseMediatorIF::confirmQuitWhileWriting() { return mediator->devicesGroup().confirmQuitWhileWriting(); }

// ---- device export settings --------------------------------------------------------------------

std::unique_ptr<MediatorDevices::ColourRowArray> DatabaseMediatorIF::getColorSettings (int32_t sourceKind, int32_t deviceHandle)
{
    // The colour rows are returned as a new array that the caller owns.
    return mediator->devicesGroup().getColorSettings (sourceKind, deviceHandle);
}

int32_t DatabaseMediatorIF::setDeviceName (int32_t deviceHandle, const juce::String& name)
{
    return mediator->devicesGroup().setDeviceName (deviceHandle, name);
}

int32_t DatabaseMediatorIF::setDeviceBackgroundColor (int32_t deviceHandle, int32_t colour)
{
    return mediator->devicesGroup().setDeviceBackgroundColor (deviceHandle, colour);
}

int32_t DatabaseMediatorIF::modifyColorName (int32_t colourId, const juce::String& name, int32_t sourceKind, int32_t deviceHandle)
{
    return mediator->devicesGroup().modifyColorName (colourId, name, sourceKind, deviceHandle);
}

// ---- analysis ----------------------------------------------------------------------------------

void DatabaseMediatorIF::startAutoAnalysis() { mediator->analysisGroup().startAutoAnalysis(); }
void DatabaseMediatorIF::clearAnalysisQueue() { mediator->analysisGroup().clearAnalysisQueue(); }
int DatabaseMediatorIF::cancelAnalysis() { return mediator->analysisGroup().cancelAnalysis(); }
void DatabaseMediatorIF::getAnalysisQueue (juce::Array<int32_t>& out) { mediator->analysisGroup().getAnalysisQueue (out); }
// Both single-track reanalysis modes pass true, while the many-track forms below mostly pass
// false.
int DatabaseMediatorIF::reanalyzeTrackMode1 (int32_t contentId) { return mediator->analysisGroup().reanalyzeTrackMode1 (contentId, true); }
int DatabaseMediatorIF::reanalyzeTrackMode2 (int32_t contentId) { return mediator->analysisGroup().reanalyzeTrackMode2 (contentId, true); }

int DatabaseMediatorIF::analyzeTracksNotAnalyzed (const juce::Array<int32_t>& contentIds)
{
    // Same group method as the list variant below; the only difference is the true here against
    // false there.
    return mediator->analysisGroup().analyzeTracksNotAnalyzed (contentIds, true);
}

int DatabaseMediatorIF::analyzeTracksNotAnalyzedFromList (const juce::Array<int32_t>& contentIds)
{
    return mediator->analysisGroup().analyzeTracksNotAnalyzed (contentIds, false);
}

int DatabaseMediatorIF::analyzeTracksWithoutKey (const juce::Array<int32_t>& contentIds)
{
    // Tracks without a key go through a separate group method, called with false.
    return mediator->analysisGroup().analyzeTracksWithoutKey (contentIds, false);
}

int DatabaseMediatorIF::reanalyzeTracks (const juce::Array<int32_t>& contentIds)
{
    return mediator->analysisGroup().reanalyzeTracks (contentIds, false);
}

// ---- cues, loops and beat grids ----------------------------------------------------------------

int DatabaseMediatorIF::setCue (int32_t contentId, analyzer::CueRecord& cue, int32_t sourceKind, int32_t deviceHandle)
{
    // Cue, loop and beat-grid writes all go through the lists group with the same sourceKind and
    // deviceHandle selection as the reads.
    return mediator->listsGroup().setCue (contentId, cue, sourceKind, deviceHandle);
}

void DatabaseMediatorIF::deleteCue (int32_t contentId, uint32_t cueId, int32_t sourceKind, int32_t deviceHandle)
{
    mediator->listsGroup().deleteCue (contentId, cueId, sourceKind, deviceHandle);
}

int DatabaseMediatorIF::setActiveLoop (int32_t contentId, uint32_t cueId, int32_t sourceKind, int32_t deviceHandle)
{
    return mediator->listsGroup().setActiveLoop (contentId, cueId, sourceKind, deviceHandle);
}

int DatabaseMediatorIF::resetActiveLoop (int32_t contentId, uint32_t cueId, int32_t sourceKind, int32_t deviceHandle)
{
    return mediator->listsGroup().resetActiveLoop (contentId, cueId, sourceKind, deviceHandle);
}

bool DatabaseMediatorIF::modifyCueComment (uint32_t cueId, const juce::String& comment)
{
    return mediator->listsGroup().modifyCueComment (cueId, comment);
}

bool DatabaseMediatorIF::modifyCueColor (uint32_t cueId, uint8_t colour) { return mediator->listsGroup().modifyCueColor (cueId, colour); }

bool DatabaseMediatorIF::setTrackRelation (int32_t contentId, int32_t relatedContentId, bool add)
{
    return mediator->listsGroup().setTrackRelation (contentId, relatedContentId, add);
}

int DatabaseMediatorIF::updateModifiedBeatGrids() { return mediator->listsGroup().updateModifiedBeatGrids(); }

// ---- playlists from other sources and synchronisation -----------------------------------------

int DatabaseMediatorIF::importFiles (const juce::StringArray& paths) { return mediator->playlistsGroup().importFiles (paths); }

int DatabaseMediatorIF::importPlaylistFromFile (int32_t sourceKind, int32_t listId, int32_t targetListId)
{
    return mediator->playlistsGroup().importPlaylistFromFile (sourceKind, listId, targetListId);
}

int DatabaseMediatorIF::importList (int32_t sourceKind, int32_t listId, int32_t parentId, int32_t order)
{
    return mediator->playlistsGroup().importList (sourceKind, listId, parentId, order);
}

int DatabaseMediatorIF::importDeviceHistory (int32_t historyId, int32_t deviceHandle)
{
    return mediator->playlistsGroup().importDeviceHistory (historyId, deviceHandle);
}

int DatabaseMediatorIF::importDeviceListTracks (int32_t sourceKind, int32_t listId, int32_t deviceHandle, int32_t deviceListId)
{
    return mediator->playlistsGroup().importDeviceListTracks (sourceKind, listId, deviceHandle, deviceListId);
}

int DatabaseMediatorIF::importListFromDevice (int32_t listKind, int32_t listId, int32_t deviceHandle, int32_t parentId, int32_t order)
{
    return mediator->playlistsGroup().importListFromDevice (listKind, listId, deviceHandle, parentId, order);
}

bool DatabaseMediatorIF::importPlaylistFile (int32_t deviceHandle, int32_t& deviceListId, int32_t parentId, int32_t order)
{
    // The playlists group reports success as 0; here any other result becomes false.
    return mediator->playlistsGroup().importPlaylistFile (deviceHandle, deviceListId, parentId, order) == 0;
}

int DatabaseMediatorIF::syncItunesPlaylistsWithDevice (const juce::Array<int64_t>& importedIds, int32_t deviceHandle,
                                                       const juce::Array<int32_t>& parentIds, const juce::Array<int32_t>& orders,
                                                       juce::Array<int32_t>& deviceListIds)
{
    // Run kind 3 passes the 64-bit imported ids and an empty collection id list; parentIds, orders
    // and the returned deviceListIds are handed to the playlists group unchanged.
    return mediator->playlistsGroup().syncPlaylistsWithDevice (3, {}, importedIds, deviceHandle, parentIds, orders, deviceListIds);
}

int DatabaseMediatorIF::syncLibraryPlaylistsWithDevice (const juce::Array<int32_t>& listIds, int32_t deviceHandle,
                                                        const juce::Array<int32_t>& parentIds, const juce::Array<int32_t>& orders,
                                                        juce::Array<int32_t>& deviceListIds)
{
    // Run kind 1 is the mirror case: collection list ids filled, imported ids empty.
    return mediator->playlistsGroup().syncPlaylistsWithDevice (1, listIds, {}, deviceHandle, parentIds, orders, deviceListIds);
}

bool DatabaseMediatorIF::hasSyncTempFile (int32_t runKind, int32_t deviceHandle)
{
    // runKind picks the sync run whose temporary file is checked for the device, matching the
    // kinds 1 and 3 passed above.
    return mediator->playlistsGroup().hasSyncTempFile (runKind, deviceHandle);
}

// ---- track value edits -------------------------------------------------------------------------

namespace
{
/** Puts a numeric value into its column of the values row and returns the column's change bit;
    0 for a column the setter does not take. */
TrackChangeMask storeNumber (RowDataTrack& values, int column, int32_t value, bool flagColumns)
{
    // flagColumns picks between two column sets. The int setter takes only the hot-cue auto-load
    // and public flags, as booleans where any nonzero value is true. The short setter takes the
    // numeric columns. So setTracksIntValue with column COLOR gets mask 0 and does nothing, while
    // setTracksShortValue stores the colour id.
    if (flagColumns)
    {
        switch (column)
        {
            case column::HOT_CUE: values.hotCueAutoLoad = value != 0; return changebit::HOT_CUE_AUTO_LOAD;
            case column::PUBLIC: values.publicFlag = value != 0; return changebit::PUBLIC;
            default: return 0;
        }
    }
    switch (column)
    {
        case column::COLOR: values.colour.id = value; return changebit::COLOUR;
        case column::BPM: values.bpm = value; return changebit::BPM;
        case column::TRACK_NO: values.trackNumber = value; return changebit::TRACK_NUMBER;
        // The rating is clamped to 0..255 before narrowing: 300 becomes 255 and -4 becomes 0.
        case column::RATING: values.rating = (uint8_t) juce::jlimit (0, 255, (int) value); return changebit::RATING;
        // Year, play count and disc number are cast to 16 bits with no clamp, so values outside
        // -32768..32767 wrap; 40000, for example, becomes -25536.
        case column::YEAR: values.year = (int16_t) value; return changebit::YEAR;
        case column::PLAY_COUNT: values.playCount = (int16_t) value; return changebit::PLAY_COUNT;
        case column::DISC_NO: values.discNumber = (int16_t) value; return changebit::DISC_NUMBER;
        default: return 0;
    }
}

TrackChangeMask storeText (RowDataTrack& values, int column, const juce::String& text)
{
    // Only the listed text columns are stored; any other column returns 0 before setStringField
    // runs, so values stays untouched.
    TrackChangeMask bit = 0;
    switch (column)
    {
        case column::NAME: bit = changebit::TITLE; break;
        case column::ARTIST: bit = changebit::ARTIST; break;
        case column::ALBUM: bit = changebit::ALBUM; break;
        case column::GENRE: bit = changebit::GENRE; break;
        case column::REMIXER: bit = changebit::REMIXER; break;
        case column::LABEL: bit = changebit::LABEL; break;
        case column::ORIGINAL_ARTIST: bit = changebit::ORIGINAL_ARTIST; break;
        case column::KEY: bit = changebit::KEY; break;
        case column::COMPOSER: bit = changebit::COMPOSER; break;
        case column::ALBUM_ARTIST: bit = changebit::ALBUM_ARTIST; break;
        case column::COMMENT: bit = changebit::COMMENT; break;
        case column::MIX_NAME: bit = changebit::MIX_NAME; break;
        case column::RELEASE_DATE: bit = changebit::RELEASE_DATE; break;
        case column::ZELO_MESSAGE: bit = changebit::MESSAGE; break;
        case column::LYRICIST: bit = changebit::LYRICIST; break;
        default: return 0;
    }
    // The text goes in by column number, so the column and the returned bit always name the same
    // field.
    values.setStringField (column, text);
    return bit;
}

/** Runs a many-row setter on a copy of the one row and writes the result back into it. */
int onSingleRow (RowDataTrack& row, const std::function<int (TrackRowArray&)>& setter)
{
    // The copy lives in a local one-row array, which lets the many-row setters serve a single row.
    TrackRowArray rows;
    auto* copy = rows.add (new RowDataTrack (row));
    // The origin is copied explicitly after the copy is built, and again after the result is
    // assigned back, so it is carried in both directions even where copying the row itself does
    // not carry it.
    copy->copyOriginFrom (row);
    const int result = setter (rows);
    // The row gets every change the setter made to the copy before the local array and its copy
    // are destroyed.
    row = *copy;
    row.copyOriginFrom (*copy);
    return result;
}
}

int DatabaseMediatorIF::setTracksIntValue (TrackRowArray& rows, int column, int32_t value, bool withProgress)
{
    RowDataTrack values;
    const auto mask = storeNumber (values, column, value, true);
    // Mask 0 means the column is not one this setter takes: 0 is returned and rows is not touched.
    // Otherwise the edits group applies only the fields named by the mask, taking their values
    // from the values row.
    return mask == 0 ? 0 : mediator->editsGroup().setTracksIntValue (rows, mask, values, withProgress);
}

int DatabaseMediatorIF::setTracksShortValue (TrackRowArray& rows, int column, int32_t value, bool withProgress)
{
    RowDataTrack values;
    const auto mask = storeNumber (values, column, value, false);
    return mask == 0 ? 0 : mediator->editsGroup().setTracksIntValue (rows, mask, values, withProgress);
}

int DatabaseMediatorIF::setTracksStringValue (TrackRowArray& rows, int column, const juce::String& value, bool withProgress)
{
    RowDataTrack values;
    const auto mask = storeText (values, column, value);
    // Text edits use the same edits-group method as numbers; the mask alone tells it that a string
    // field changed.
    return mask == 0 ? 0 : mediator->editsGroup().setTracksIntValue (rows, mask, values, withProgress);
}

int DatabaseMediatorIF::setTrackIntValue (RowDataTrack& row, int column, int32_t value, bool withProgress)
{
    // The single-row setters reuse the many-row path, so column mapping, masks and rejection of
    // unsupported columns behave the same, and row is updated in place.
    return onSingleRow (row, [&] (TrackRowArray& rows) { return setTracksIntValue (rows, column, value, withProgress); });
}

int DatabaseMediatorIF::setTrackShortValue (RowDataTrack& row, int column, int32_t value, bool withProgress)
{
    return onSingleRow (row, [&] (TrackRowArray& rows) { return setTracksShortValue (rows, column, value, withProgress); });
}

int DatabaseMediatorIF::setTrackStringValue (RowDataTrack& row, int column, const juce::String& value, bool withProgress)
{
    return onSingleRow (row, [&] (TrackRowArray& rows) { return setTracksStringValue (rows, column, value, withProgress); });
}

int DatabaseMediatorIF::applyTrackEdits (TrackRowArray& rows, bool withProgress)
{
    // Applies the edits already made to the rows, without the single-column mapping above.
    return mediator->editsGroup().applyTrackEdits (rows, withProgress);
}

int DatabaseMediatorIF::changeTrackArtwork (RowDataTrack& row, const juce::String& imagePath)
{
    return mediator->editsGroup().changeTrackArtwork (row, imagePath);
}

int DatabaseMediatorIF::refreshTracks (TrackRowArray& rows) { return mediator->editsGroup().refreshTracks (rows); }
void DatabaseMediatorIF::setTrackMark (RowDataTrack& row, bool on) { mediator->editsGroup().setTrackMark (row, on); }

int DatabaseMediatorIF::setTracksPublic (bool isPublic, int32_t sourceKind, int32_t deviceHandle)
{
    return mediator->editsGroup().setTracksPublic (isPublic, sourceKind, deviceHandle);
}

// The deck load record comes back as a new object that the caller owns; the file-path form below
// does the same.
std::unique_ptr<TrackLoadRecord> DatabaseMediatorIF::loadTrackForDeck (int32_t contentId, int32_t sourceKind, int32_t deviceHandle)
{
    return mediator->editsGroup().loadTrackForDeck (contentId, sourceKind, deviceHandle);
}

std::unique_ptr<TrackLoadRecord> DatabaseMediatorIF::loadTrackRecord (const juce::String& filePath)
{
    return mediator->editsGroup().loadTrackRecord (filePath);
}

// ---- removal, relocation and device edits -----------------------------------------------------

int DatabaseMediatorIF::removeTracks (const TrackRowArray& rows, bool showWindow)
{
    // Removal, relocation and device track updates go to the removal group.
    return mediator->removalGroup().removeTracks (rows, showWindow);
}

int DatabaseMediatorIF::relocateTrackFile (const RowDataTrack& row, const juce::String& newPath, bool announce)
{
    return mediator->removalGroup().relocateTrackFile (row, newPath, announce);
}

int DatabaseMediatorIF::moveAnalysisFolder (const juce::String& oldFolder, const juce::String& newFolder)
{
    return mediator->removalGroup().moveAnalysisFolder (oldFolder, newFolder);
}

int DatabaseMediatorIF::updateTracksInfo (int32_t deviceHandle, const juce::Array<int32_t>& deviceContentIds, bool withProgress)
{
    return mediator->removalGroup().updateTracksInfo (deviceHandle, deviceContentIds, withProgress);
}

// Beat-grid adjustment and analysis touch go through the lists group, like the other cue and grid
// writes.
int DatabaseMediatorIF::adjustBeatGridAndCues (RowDataTrack& row) { return mediator->listsGroup().adjustBeatGridAndCues (row); }
void DatabaseMediatorIF::touchAnalysisUpdated (int32_t contentId) { mediator->listsGroup().touchAnalysisUpdated (contentId); }

void DatabaseMediatorIF::onLinkTrackPlayed (int32_t code, int32_t id, int32_t value)
{
    mediator->listsGroup().onLinkTrackPlayed (code, id, value);
}

int DatabaseMediatorIF::shiftBeatGrid (uint32_t lengthMs, juce::Array<analyzer::BeatEntry>& beats, int16_t shiftMs, bool extend)
{
    // A static helper of the lists group; it needs no mediator state and only changes the beats
    // array passed in.
    return MediatorLists::shiftBeatGrid (lengthMs, beats, shiftMs, extend);
}

// ---- backup ------------------------------------------------------------------------------------

void DatabaseMediatorIF::backupCollection()
{
    // Backup does not go through the mediator: a local backup object runs with modal prompts that
    // live until the call returns.
    CollectionBackup backup;
    auto prompts = makeModalBackupPrompts();
    backup.backupCollection (*prompts);
}

void DatabaseMediatorIF::restoreCollection()
{
    // Restore also does not use the mediator; it gets a modal interface and the library's restore
    // services.
    db::restoreCollection (makeModalRestoreRoadUi(), libraryRestoreServices());
}
}
