/*
 * Takes tracks out of the collection or a device, deletes the files they leave behind, and removes
 * list entries behind a progress window. removeTracks waits until the sources are ready and pauses
 * the analysis. It then runs removeTrackRows through the runner or directly, rebuilds the path
 * index, sends the notifications and restarts the analysis. removeTrackRows walks the rows: it
 * deletes a device's audio copy first, then the database row, then the artwork, analysis and
 * mobile files, and at the end it hands every list that lost a track to the synchronisation. Each
 * use of a device controller sits inside the device lock.
 */
#include "library/mediator/MediatorRemoval.h"

#include "library/mediator/MediatorAnalysis.h"
#include "library/mediator/MediatorDevices.h"
#include "library/mediator/MediatorLists.h"
#include "library/mediator/MediatorQueries.h"
#include "library/mediator/MediatorTrackExport.h"

#include <set>

namespace db
{
MediatorRemoval::MediatorRemoval (DatabaseMediator& m) : mediator (m), runner (runInProgressWindow) {}
MediatorRemoval::~MediatorRemoval() = default;

void MediatorRemoval::setRunner (Runner r)
{
    // An empty function restores the default, so runWork never calls an empty std::function.
    runner = r ? std::move (r) : Runner (runInProgressWindow);
}

bool MediatorRemoval::runWork (const WindowSpec& spec, const std::function<void (Progress&)>& work)
{
    return runner (spec, work);
}

// ---- removal -----------------------------------------------------------------------------------

int MediatorRemoval::removeTracks (const TrackRowArray& rows, bool showWindow)
{
    // The first non-null row decides the source and handle used for the readiness wait, the index
    // rebuild and the notifications. removeTrackRows still checks each row's own source.
    const RowDataTrack* first = nullptr;
    for (const auto* r : rows)
        if (r != nullptr)
        {
            first = r;
            break;
        }
    // Empty or all-null input returns before any wait or pause.
    if (first == nullptr)
        return 0;
    const int32_t sourceKind = first->sourceKind;
    const int32_t handle = first->deviceHandle;
    // A device row is checked against the collection's paths too: both must be readable.
    if (! mediator.waitUntilReady (SOURCE_LIBRARY, 0))
        return 0;
    if (sourceKind == SOURCE_DEVICE && ! mediator.waitUntilReady (SOURCE_DEVICE, handle))
        return 0;

    auto& analysis = mediator.analysisGroup();
    analysis.pauseAnalysis();

    // A single collection row is removed without a window even when showWindow is set. A single
    // device row, or several rows of any source, get one.
    const bool window = showWindow && ! (rows.size() == 1 && sourceKind == SOURCE_LIBRARY);
    // The runner's cancel result is not used; a cancel reaches removeTrackRows through
    // progress->shouldStop.
    if (window)
        runWork ({ {}, "Cancel", 10000 }, [this, &rows] (Progress& p) { removeTrackRows (rows, &p); });
    else
        removeTrackRows (rows, nullptr);

    if (sourceKind == SOURCE_LIBRARY)
        mediator.getLibraryController().rebuildHashIndex();
    else if (sourceKind == SOURCE_DEVICE)
        mediator.devicesGroup().rebuildDevicePathIndex (handle);

    mediator.notifyListChanged ({ sourceKind, handle, LIST_COLLECTION, 0, 0 }, false);
    if (sourceKind == SOURCE_LIBRARY)
    {
        mediator.notifyListeners ({ notify::DATA_CHANGED, notify::TRACKS_REMOVED, 1 });
        mediator.requestUiRefresh (notify::REFRESH_LISTS, 55);
    }
    else if (sourceKind == SOURCE_DEVICE)
    {
        mediator.notifyUi ({ notify::DEVICE_TRACKS_WRITTEN, handle });
    }

    // Once the readiness checks pass, this is reached even when removeTrackRows stopped on an
    // error. Its result is not passed on, so the method returns 0.
    analysis.restartAnalysis();
    return 0;
}

namespace
{
// Two lines: "Removing Tracks i/n", with i counted from 1, and the title. For example, a
// 50-character title over the limit of 38 shows its first 37 characters followed by "...".
juce::String removalStatus (int index, int count, const juce::String& title)
{
    const auto shown = title.length() > MediatorRemoval::STATUS_TITLE_LIMIT ? title.substring (0, MediatorRemoval::STATUS_TITLE_LIMIT - 1) + "..."
                                                                           : title;
    return TRANS ("Removing Tracks") + " " + juce::String (index + 1) + "/" + juce::String (count) + "\n" + shown;
}
}

int MediatorRemoval::removeTrackRows (const TrackRowArray& rows, Progress* progress)
{
    auto& library = mediator.getLibraryController();
    // n counts null and skipped rows too, so the progress fraction is a position in rows, not a
    // count of removed tracks.
    const int n = rows.size();
    int result = 0;
    // The lists that lost a track, with their source: passed to the synchronisation at the end.
    std::vector<std::pair<int32_t, int32_t>> touched;
    // touchedIds keeps each list once, however many removed tracks it held. touchedSource and
    // touchedHandle end up as the last removed row's, and every touched list is read back with
    // them.
    std::set<int32_t> touchedIds;
    int32_t touchedSource = 0, touchedHandle = 0;

    for (int i = 0; i < n; ++i)
    {
        const auto* row = rows.getUnchecked (i);
        // Rows of any other source are skipped and leave result unchanged.
        if (row == nullptr || (row->sourceKind != SOURCE_LIBRARY && row->sourceKind != SOURCE_DEVICE))
            continue;
        if (progress != nullptr)
        {
            // Cancel is checked before a row starts, so a row in progress always finishes.
            if (progress->shouldStop())
                break;
            progress->setStatus (removalStatus (i, n, row->getName()));
            progress->setProgress ((double) (i + 1) / (double) n);
        }

        const bool isLibrary = row->sourceKind == SOURCE_LIBRARY;
        const int32_t handle = row->deviceHandle;
        juce::Array<int32_t> lists;
        juce::String deviceRoot;
        // The row's paths as they lie on the drive (a device row may hold them from its root on).
        RowDataTrack files (*row);
        if (isLibrary)
        {
            // The memberships are read before deleteTracks removes the row together with its list
            // entries.
            library.getBelongPlaylists (row->id, lists);
        }
        else
        {
            const juce::ScopedLock sl (mediator.getDeviceLock());
            auto* device = mediator.getDeviceController (handle);
            if (device == nullptr)
            {
                // A missing controller ends the whole run with -1; rows already removed stay
                // removed.
                result = -1;
                break;
            }
            device->getBelongPlaylists (row->id, lists);
            deviceRoot = mediator.getDeviceRootPath (handle).replaceCharacter ('\\', '/');
            device->makeTrackPathsAbsolute (files);
        }

        if (isLibrary)
        {
            // Cancels only when an analyzer already exists, without creating one.
            if (auto* front = analyzer::CAnalyzerIF::getInstanceWithoutCreating())
                front->cancelAnalysis (row->id);
            // The queue keeps no row of its own: a queued id whose track is gone is dropped when
            // the analysis comes to it.
        }
        else if (handle != DatabaseMediator::MOBILE_DEVICE_HANDLE)
        {
            // The audio copy goes before the database row. A non-zero result ends the run. proceed
            // false, meaning the file could not be deleted, skips the row: it stays in the
            // database and its lists are not touched.
            bool proceed = true;
            const int r = deleteDeviceAudioFile (handle, files.filePath, proceed);
            if (r != 0)
            {
                result = r;
                break;
            }
            if (! proceed)
                continue;
        }

        int32_t r = 0;
        if (isLibrary)
        {
            r = library.deleteTracks (*row);
        }
        else
        {
            const juce::ScopedLock sl (mediator.getDeviceLock());
            auto* device = mediator.getDeviceController (handle);
            r = device != nullptr ? device->deleteTracks (*row) : -1;
        }
        // result keeps the last deleteTracks result, so a run that finishes returns 0.
        result = r;
        if (r != 0)
            break;

        // A list is recorded only after its track's database row is gone.
        touchedSource = row->sourceKind;
        touchedHandle = handle;
        for (auto id : lists)
            if (touchedIds.insert (id).second)
                touched.push_back ({ row->sourceKind, id });

        // For a device row, files holds absolute paths, and deviceRoot bounds which of them may be
        // deleted.
        deleteArtworkFiles (files, deviceRoot);
        // Device analysis files go only when they lie below the device root, never for the mobile
        // device. A collection row without a stored path asks the analyzer to find one from its
        // audio path.
        if (files.analysisFilePath.isNotEmpty())
        {
            if (isLibrary)
                MediatorTrackExport::deleteAnalysisFilePair (files.analysisFilePath);
            else if (handle != DatabaseMediator::MOBILE_DEVICE_HANDLE
                     && MediatorTrackExport::isPathBelowRoot (files.analysisFilePath.replaceCharacter ('\\', '/'), deviceRoot))
                MediatorTrackExport::deleteAnalysisFilePair (files.analysisFilePath.replaceCharacter ('\\', '/'));
        }
        else if (isLibrary)
        {
            juce::String found;
            if (auto* front = analyzer::CAnalyzerIF::getInstance(); front != nullptr && front->findAnalysisPath (row->filePath, found, false))
                MediatorTrackExport::deleteAnalysisFilePair (found);
        }
        if (! isLibrary && handle == DatabaseMediator::MOBILE_DEVICE_HANDLE)
            deleteMobileTrackFiles (*row);
    }

    // Runs even after an error or a cancel, for the lists touched so far. A list is propagated
    // only when its row reads back with the same id.
    for (const auto& list : touched)
    {
        ListDataPlaylist data;
        if (mediator.queriesGroup().getPlaylistRow (data, list.second, touchedSource, touchedHandle) == 0 && data.id == list.second)
            propagateNewListToSync (mediator, data.id, data.attribute, data.parentId, data.getName(), touchedSource, touchedHandle);
    }
    return result;
}

void MediatorRemoval::deleteArtworkFiles (const RowDataTrack& row, const juce::String& deviceRoot)
{
    // Example: "/a/cover.jpg" gives the stem "/a/cover" and deletes cover.jpg, cover_s.jpg
    // (collection only) and cover_l.jpg.
    auto path = row.artworkPath.replaceCharacter ('\\', '/');
    if (path.isEmpty())
        return;
    const bool isLibrary = row.sourceKind == SOURCE_LIBRARY;
    // A collection path must be absolute. A device path must lie below deviceRoot, and the mobile
    // device's paths are never deleted here.
    if (! isLibrary)
    {
        // The mobile device's artwork lives on the phone; a removable device's must lie on it.
        if (row.deviceHandle == DatabaseMediator::MOBILE_DEVICE_HANDLE || ! MediatorTrackExport::isPathBelowRoot (path, deviceRoot))
            return;
    }
    else if (! juce::File::isAbsolutePath (path))
    {
        return;
    }
    const auto stem = path.containsChar ('.') ? path.upToLastOccurrenceOf (".", false, false) : path;
    juce::File (path).deleteFile();
    if (isLibrary)
        juce::File (stem + "_s.jpg").deleteFile();
    juce::File (stem + "_l.jpg").deleteFile();
}

int MediatorRemoval::deleteDeviceAudioFile (int32_t deviceHandle, const juce::String& devicePath, bool& proceed)
{
    juce::String root;
    {
        // The lock is held only to check that the controller exists; the root is read after it is
        // released.
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (deviceHandle);
        if (device == nullptr)
            return -1;
    }
    root = mediator.getDeviceRootPath (deviceHandle).replaceCharacter ('\\', '/');
    // proceed stays true on every path except a failed delete.
    proceed = true;
    const auto path = devicePath.replaceCharacter ('\\', '/');
    const auto contents = root + "/Contents";
    // An empty root, or a path outside root + "/Contents", leaves the file alone and returns 0.
    if (root.isEmpty() || ! MediatorTrackExport::isPathBelowRoot (path, contents))
        return 0;
    int32_t libraryId = 0;
    // A path that the library controller reports as one of its tracks is kept, returning 0 with
    // proceed true.
    if (mediator.getLibraryController().getFilePathOfTrack (path, libraryId))
        return 0;

    const juce::File file (path);
    if (! file.deleteFile())
    {
        proceed = false;
        return 0;
    }
    // The album folder, then the artist folder, each only when emptied; never Contents itself.
    auto folder = file.getParentDirectory();
    // For example, root/Contents/Artist/Album/x.mp3 tries Album, then Artist, and stops at
    // Contents. The walk also stops at the first folder that still has children or cannot be
    // deleted.
    for (int level = 0; level < 2; ++level)
    {
        const auto folderPath = folder.getFullPathName();
        if (folderPath == contents || ! MediatorTrackExport::isPathBelowRoot (folderPath, contents))
            break;
        if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") != 0 || ! folder.deleteFile())
            break;
        folder = folder.getParentDirectory();
    }
    return 0;
}

void MediatorRemoval::deleteMobileTrackFiles (const RowDataTrack& row)
{
    auto& devices = mediator.devicesGroup();
    const auto mirror = devices.getMobileMirrorPath().replaceCharacter ('\\', '/');
    if (mirror.isEmpty())
        return;
    // Each path must lie below the mirror plus the given subfolder. The part after the mirror,
    // which starts with "/", is passed to deleteMobileFile and returned; otherwise an empty string
    // is returned.
    auto ask = [&] (const juce::String& given, const juce::String& below) {
        const auto path = given.replaceCharacter ('\\', '/');
        if (path.isEmpty() || ! MediatorTrackExport::isPathBelowRoot (path, mirror + below))
            return juce::String();
        const auto relative = path.substring (mirror.length());
        devices.deleteMobileFile (relative);
        return relative;
    };
    ask (row.filePath, "/Contents");
    ask (row.artworkPath, "/VANTORM");
    const auto analysis = ask (row.analysisFilePath, "/VANTORM");
    if (analysis.isNotEmpty())
    {
        // For example, mirror "/m" and "/m/VANTORM/a/b.DAT" give "/VANTORM/a/b.DAT", then
        // "/VANTORM/a/b.EXT". A name without a dot gets ".EXT" appended.
        const auto ext = analysis.containsChar ('.') ? analysis.upToLastOccurrenceOf (".", false, false) + ".EXT" : analysis + ".EXT";
        devices.deleteMobileFile (ext);
    }
}

// ---- list entries ------------------------------------------------------------------------------

MediatorRemoval::RemoveListTrackManager::RemoveListTrackManager (tunevaultDBController& c, int kind, int32_t list,
                                                                 const juce::Array<int32_t>& entryIds,
                                                                 juce::Array<int32_t>& removedContentIds)
    : controller (c), listKind (kind), listId (list), entries (entryIds), removed (removedContentIds)
{
}

MediatorRemoval::WindowSpec MediatorRemoval::RemoveListTrackManager::windowSpec()
{
    // The first two fields stay empty, unlike removeTracks' spec, which passes "Cancel" as the
    // second.
    return { {}, {}, 10000 };
}

void MediatorRemoval::RemoveListTrackManager::run (Progress& progress)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Cleared first, so removed holds only this run's ids.
    removed.clear();
    progress.setStatus (TRANS ("Please wait"));
    progress.setProgress (-1.0);
    result = controller.deleteTracksFromList (listKind, entries, removed, listId);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    // Keeps the window up for MIN_WINDOW_MS. For example, 120 ms elapsed gives a sleep of 381 ms.
    if (elapsed < MIN_WINDOW_MS)
        juce::Thread::sleep ((int) (MIN_WINDOW_MS - elapsed) + 1);
}

int32_t MediatorRemoval::removeListEntries (tunevaultDBController& controller, int listKind, int32_t listId,
                                            const juce::Array<int32_t>& entryIds, juce::Array<int32_t>& removedContentIds)
{
    RemoveListTrackManager manager (controller, listKind, listId, entryIds, removedContentIds);
    runWork (RemoveListTrackManager::windowSpec(), [&manager] (Progress& p) { manager.run (p); });
    // The runner's return value is unused. If the runner never calls the work, the result stays at
    // its initial -1.
    return manager.getResult();
}
}
