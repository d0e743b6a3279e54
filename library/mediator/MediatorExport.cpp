/*
 * Runs exports of library tracks to devices as background processes and tidies up when each one
 * ends. Export jobs either join a running process for the same device or start a new one.
 * `processes` owns every process, and `running` lists those still working; both are guarded by the
 * process lock, which is never held while the device lock is taken. At the end an export command
 * is posted, and `writeExportLog` takes the process out of `processes`, notifies the interface,
 * writes the log and stops the process. Questions and messages go through `services`, whose box
 * helpers show them on the message thread from any thread.
 */
#include "library/mediator/MediatorExport.h"

#include "app/core/ApplicationSettings.h"
#include "library/mediator/ImportLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace db
{
namespace
{
// A device playlist with this many tracks or more takes no more; `addTrackToDevicePlaylist` then
// asks whether to go on.
constexpr int PLAYLIST_TRACK_LIMIT = 1000;
// Two bytes written ahead of the line break when an existing log file is reused.
const uint8_t BOM[2] = { 0xFF, 0xFE };

/** A modal two-button box on the message thread. From another thread the caller waits for the
    answer and gives up (false) when its own thread is told to end, so a stop never waits on a
    box nobody answers. */
bool askOnMessageThread (const ExportPrompt& p)
{
    // Without a message manager (no interface, or shutting down) there is no box, and the answer
    // counts as the second button.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return false;
    if (mm->isThisTheMessageThread())
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, p.title, p.text, p.firstButton,
                                                   p.secondButton, nullptr, nullptr);
    // Shared with the posted callback, so that a waiter that gave up leaves the callback writing
    // into memory that still exists.
    struct Answer
    {
        juce::WaitableEvent done;
        std::atomic<bool> first { false };
    };
    auto answer = std::make_shared<Answer>();
    juce::MessageManager::callAsync ([answer, p] {
        answer->first = juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, p.title, p.text, p.firstButton,
                                                            p.secondButton, nullptr, nullptr);
        answer->done.signal();
    });
    // Polls every 50 ms. If this thread is told to exit, it returns false and leaves the box up,
    // and its later answer is dropped.
    while (! answer->done.wait (50))
        if (juce::Thread::currentThreadShouldExit())
            return false;
    return answer->first.load();
}

// Like the question box, but off the message thread it is posted and not waited for. Without a
// message manager nothing is shown.
void showOnMessageThread (const ExportPrompt& p)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return;
    if (mm->isThisTheMessageThread())
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::NoIcon, p.title, p.text, p.firstButton);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, p.title, p.text, p.firstButton);
}
}

// A folder takes no entries. The three arrays grow together, so index i of each describes one
// entry.
bool ListItemPair::addEntry (int32_t contentId, int32_t cueId, int32_t entryValue)
{
    if (isFolder())
        return false;
    tracks.add (contentId);
    cueIds.add (cueId);
    entryValues.add (entryValue);
    return true;
}

// Connects `services` to the mediator's track export, the message-thread boxes and the system:
// `today` gives the year-month-day text that names the log file, and logs go to the user's
// documents folder.
MediatorExport::MediatorExport (DatabaseMediator& m) : mediator (m)
{
    services.exportTrack = [this] (int32_t contentId, int32_t handle, TrackExportResult& result) {
        return mediator.trackExportGroup().exportTrack (contentId, handle, result);
    };
    services.ask = askOnMessageThread;
    services.showMessage = showOnMessageThread;
    services.mobileDeviceName = [] { return juce::String ("Mobile device"); };
    services.translate = [] (const juce::String& s) { return juce::translate (s); };
    services.today = [] { return juce::Time::getCurrentTime().formatted ("%Y-%m-%d"); };
    services.documentsFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

// Stops and waits for every process, so no thread still uses the mediator after this object is
// gone.
MediatorExport::~MediatorExport()
{
    stopAllProcesses();
}

juce::String MediatorExport::logFileNameFor (const juce::String& ymd)
{
    return "Export Log - " + ymd + ".txt";
}

// ---- tracks to a device ------------------------------------------------------------------------

bool MediatorExport::mobileLinkFree()
{
    // False when no `linkedDeviceFree` service is provided.
    const auto& free = mediator.getServices().controllerServices.linkedDeviceFree;
    return free ? free() : false;
}

// A track that cannot be read counts as neither WAV nor AIFF, so it stays in the export.
bool MediatorExport::isWavOrAiff (int32_t contentId)
{
    RowDataTrack row;
    if (! mediator.getLibraryController().getTrackCopy (contentId, row))
        return false;
    return row.isWav() || row.isAiff();
}

// With `playlistId` 0 the list stays default-constructed and the tracks go into no playlist; a
// list that cannot be read cancels the export.
void MediatorExport::exportTracks (const juce::Array<int32_t>& contentIds, int32_t deviceHandle, int32_t playlistId)
{
    if (contentIds.isEmpty() || ! mediator.waitUntilReady (2, deviceHandle))
        return;
    const int32_t handle = mediator.resolveDeviceHandle (deviceHandle);
    ListDataPlaylist list;
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* controller = mediator.getDeviceController (handle);
        if (controller == nullptr)
            return;
        if (playlistId != 0 && controller->getPlaylistData (playlistId, list) != 0)
            return;
    }

    juce::Array<int32_t> tracks (contentIds);
    // Only for the mobile device with a free link: WAV and AIFF tracks are dropped, with one
    // message however many were removed.
    if (handle == DatabaseMediator::MOBILE_DEVICE_HANDLE && mobileLinkFree())
    {
        const int before = tracks.size();
        tracks.removeIf ([this] (int32_t id) { return isWavOrAiff (id); });
        if (tracks.size() != before)
            services.showMessage ({ services.translate ("Transfering"),
                                    services.translate ("Tunevault can not export WAV and AIFF files to iPhone, iPad or iPod."),
                                    services.translate ("OK"), {} });
    }
    if (tracks.isEmpty())
        return;

    juce::OwnedArray<DeviceExportJob> jobs;
    jobs.add (new DeviceExportJob (handle, tracks, list.id, list.getName(), list.imagePath, true));
    startOrExtendProcess (handle, jobs, {});
}

int32_t MediatorExport::getDeviceHandleByRoot (const juce::String& path)
{
    const juce::ScopedLock sl (mediator.getDeviceLock());
    for (auto* record : mediator.getDeviceRecordList())
        if (record->rootPath == path)
            return record->handle;
    if (mediator.getMobileController() != nullptr && path == mediator.getDatabaseFolderPath() + "/Temp")
        return DatabaseMediator::MOBILE_DEVICE_HANDLE;
    return 0;
}

void MediatorExport::startOrExtendProcess (int32_t deviceHandle, juce::OwnedArray<DeviceExportJob>& jobs,
                                           const juce::Array<int32_t>& tracksToDelete)
{
    // The device lock is never taken under the process-list lock: read the device first.
    juce::String root, vantorm;
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* controller = mediator.getDeviceController (deviceHandle);
        if (controller == nullptr)
            return;
        root = controller->getDriveRoot();
        vantorm = controller->getVantormFolder();
    }

    // A running process of the same device takes the jobs when `addJobs` accepts them. Otherwise a
    // new process is started.
    const juce::ScopedLock sl (mediator.getProcessLock());
    reapEndedProcesses();
    for (auto* p : running)
        if (p->getDeviceHandle() == deviceHandle && p->addJobs (jobs, tracksToDelete))
            return;

    // Owned by `processes`; `running` only points to it until it ends or is stopped.
    auto* process = processes.add (new DbBackGroundProcess ("Exporting", mediator, deviceHandle, root, vantorm));
    process->addJobs (jobs, tracksToDelete);
    const auto where = deviceHandle == DatabaseMediator::MOBILE_DEVICE_HANDLE && services.mobileDeviceName
                           ? services.mobileDeviceName()
                           : root;
    process->setStatusText (services.translate ("Exporting") + " : " + where);
    running.add (process);
    process->start();
}

// Goes backwards so that removals keep the remaining indexes valid. A process stays while it runs,
// is still listed as running, or has an export command pending, because that command still points
// to it. The caller holds the process lock.
void MediatorExport::reapEndedProcesses()
{
    for (int i = processes.size(); --i >= 0;)
    {
        auto* p = processes[i];
        if (! running.contains (p) && ! p->isThreadRunning() && ! p->hasPostedExportCommand())
            processes.remove (i);
    }
}

// A handle of 0 matches a process of any device.
bool MediatorExport::isBackgroundProcessRunning (int32_t deviceHandle)
{
    const juce::ScopedLock sl (mediator.getProcessLock());
    for (auto* p : running)
        if (deviceHandle == 0 || p->getDeviceHandle() == deviceHandle)
            return true;
    return false;
}

// Only asks the processes to stop; they leave the lists through the usual end-of-export path.
void MediatorExport::cancelExport (int32_t deviceHandle)
{
    const juce::ScopedLock sl (mediator.getProcessLock());
    for (auto* p : running)
        if (p->getDeviceHandle() == deviceHandle)
            p->requestStop();
}

void MediatorExport::postExportCommand (DbBackGroundProcess& process)
{
    // Off the list first, so that whoever reacts to the end of the export finds no process.
    removeBackgroundProcess (process);
    // The command carries only a raw pointer; `writeExportLog` looks it up in `processes` before
    // using it.
    mediator.postCommand (std::make_unique<DBCommandExport> (mediator.getCommandCounter(), &process));
}

void MediatorExport::removeBackgroundProcess (DbBackGroundProcess& process)
{
    const juce::ScopedLock sl (mediator.getProcessLock());
    running.removeFirstMatchingValue (&process);
}

// `code` tells the caller what happened: 4 failure, 1 the list is gone, 0 added or a duplicate
// skipped, 2 limit reached and go on, 3 limit reached and stop. `asked` and `skip` are kept across
// calls, so the duplicate question comes at most once. Returns true only when the track was added.
bool MediatorExport::addTrackToDevicePlaylist (int32_t deviceHandle, int32_t listId, const juce::String& listName,
                                               int32_t deviceContentId, bool checkDuplicates, bool& asked, bool& skip,
                                               int32_t& code)
{
    code = 4;
    if (listId == 0 || deviceContentId == 0)
        return false;
    ListDataPlaylist row;
    juce::Array<int32_t> ids;
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* controller = mediator.getDeviceController (deviceHandle);
        if (controller == nullptr || controller->getPlaylistData (listId, row) != 0)
            return false;
        if (row.id != listId && row.getName() != listName)
        {
            code = 1; // the list is gone: the tracks still go, into no list
            return false;
        }
        if (controller->getPlaylistTracks (listId, ids) != 0)
            return false;
    }

    // Checked against the ids read under the lock; the lock is released while the question is
    // open.
    const bool holds = ids.contains (deviceContentId);
    if (checkDuplicates && ! asked && holds)
    {
        asked = true;
        // The first button, "Skip", makes the box return true.
        if (services.ask ({ services.translate ("There are duplicates being added to the playlist."),
                            services.translate ("Would you like to add the duplicates or skip them?"),
                            services.translate ("Skip"), services.translate ("Add") }))
        {
            skip = true;
            code = 0;
            return false;
        }
    }
    if (skip && holds)
    {
        code = 0;
        return false;
    }
    // Example: a list of 999 tracks takes the track; a list of 1000 leads to the question instead.
    if (ids.size() < PLAYLIST_TRACK_LIMIT)
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* controller = mediator.getDeviceController (deviceHandle);
        bool truncated = false;
        // The controller is looked up again because the device may have gone while the lock was
        // free.
        if (controller == nullptr || controller->addTracksToList (2, { deviceContentId }, listId, truncated) != 0)
            return false;
        code = 0;
        return true;
    }
    const bool goOn = services.ask ({ services.translate ("Exporting"),
                                      services.translate ("Up to 1000 tracks can be added in one playlist") + "\n"
                                          + services.translate ("Do you want to continue exporting?"),
                                      services.translate ("Yes"), services.translate ("No") });
    code = goOn ? 2 : 3;
    return false;
}

void MediatorExport::exportHotCueBankEntries (const juce::Array<int32_t>& cueIds, const juce::Array<int32_t>& entryValues,
                                              int32_t deviceHandle, int32_t deviceListId,
                                              const juce::Array<int32_t>& deviceContentIds)
{
    // Only as many entries as the shortest of the three arrays are used.
    const int n = juce::jmin (cueIds.size(), entryValues.size(), deviceContentIds.size());
    juce::Array<analyzer::CueRecord> cues;
    juce::Array<bool> read;
    for (int i = 0; i < n; ++i)
    {
        analyzer::CueRecord cue;
        // Library cues are read before the device lock is taken. Only cues that were read (result
        // 0) and have a non-zero device track are added.
        read.add (mediator.getLibraryController().getCueInfoFromDatabase ((uint32_t) cueIds[i], cue) == 0);
        cues.add (cue);
    }
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* controller = mediator.getDeviceController (deviceHandle);
        if (controller == nullptr)
            return;
        for (int i = 0; i < n; ++i)
            if (read[i] && deviceContentIds[i] != 0)
                controller->addTrackToHotCueBankList (deviceListId, deviceContentIds[i], entryValues[i], cues.getReference (i));
    }
    mediator.notifyListChanged (ListKey (2, deviceHandle, LIST_HOT_CUE_BANKS, deviceListId, 0), false);
    mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, 2, deviceHandle, LIST_HOT_CUE_BANKS });
}

// ---- end of an export --------------------------------------------------------------------------

namespace
{
/** Today's log file: an existing one gets a line break first; one that cannot be written is
    passed over for a numbered name. */
juce::File chooseLogFile (const juce::File& folder, const juce::String& name)
{
    // Tries `name`, then numbered names, up to 1000 attempts. A path that exists but is not a
    // file, such as a folder, is passed over.
    auto candidate = folder.getChildFile (name);
    // A bound keeps a folder full of refused names from holding the "Database" thread.
    for (int n = 1; n <= 1000; ++n)
    {
        if (! candidate.exists())
            return candidate;
        if (candidate.existsAsFile())
        {
            juce::FileOutputStream out (candidate);
            if (out.openedOk())
            {
                out.write (BOM, 2);
                const auto lineBreak = ImportLog::encode ("\n");
                out.write (lineBreak.getData(), lineBreak.getSize());
                out.flush(); // the stream buffers: a refused write shows only here
                if (out.getStatus().wasOk())
                    return candidate;
            }
        }
        // The number goes before the last dot of the current candidate, so the names build up:
        // "Export Log - X.txt", then "Export Log - X-1.txt", then "Export Log - X-1-2.txt".
        candidate = juce::File (candidate.getFullPathName().upToLastOccurrenceOf (".", false, false) + "-" + juce::String (n)
                                + ".txt");
    }
    // After 1000 attempts the last candidate is returned unchecked.
    return candidate;
}
}

void MediatorExport::writeExportLog (DBCommandExport& command)
{
    if (command.getKind() != DBCommandCommon::EXPORT || command.getProcess() == nullptr)
        return;
    std::unique_ptr<DbBackGroundProcess> process;
    {
        // The command's process may have been stopped and deleted meanwhile (shutdown).
        const juce::ScopedLock sl (mediator.getProcessLock());
        const int index = processes.indexOf (command.getProcess());
        if (index < 0)
            return;
        // Ownership moves here, so the process is deleted when this method returns, after
        // `stopAndWait`.
        process.reset (processes.removeAndReturn (index));
        running.removeFirstMatchingValue (process.get());
    }
    const int32_t handle = process->getDeviceHandle();
    mediator.notifyUi ({ notify::EXPORT_ENDED, handle });

    const auto logFile = chooseLogFile (services.documentsFolder, logFileNameFor (services.today()));
    // When `appendExportLog` returns true, the interface is told the export failed and is given
    // the log's file name.
    if (process->appendExportLog (logFile))
    {
        Notification failed { notify::EXPORT_FAILED, handle };
        failed.payload = makePayload<juce::String> (logFile.getFileName());
        mediator.notifyUi (std::move (failed));
    }

    // Off by default. The device tracks left to delete are handed to the interface, which decides
    // what to do with them.
    if (ApplicationSettings::getInstance()->getBoolValue ("deletePlaylistTracks", false))
    {
        const auto left = process->getTracksStillToDelete();
        if (! left.isEmpty())
        {
            Notification toDelete { notify::DEVICE_TRACKS_TO_DELETE, handle };
            toDelete.payload = makePayload<juce::Array<int32_t>> (left);
            mediator.notifyUi (std::move (toDelete));
        }
    }
    // Waits for the thread to end before the process is deleted.
    process->stopAndWait();
}

void MediatorExport::stopAllProcesses()
{
    // Taking every process out of the lists leaves `writeExportLog` nothing to find for them
    // later, so it returns without touching them.
    juce::OwnedArray<DbBackGroundProcess> all;
    {
        const juce::ScopedLock sl (mediator.getProcessLock());
        running.clear();
        while (! processes.isEmpty())
            all.add (processes.removeAndReturn (0));
    }
    // Waited for outside the lock: a stopping process still takes it to leave the list.
    for (auto* p : all)
        p->requestStop();
    // Every process is asked to stop before any is waited for, so they wind down together. The
    // local array deletes them once this method returns.
    for (auto* p : all)
        p->stopAndWait();
}
}
