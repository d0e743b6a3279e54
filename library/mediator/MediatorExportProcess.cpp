/*
 * Runs a device's export on its own thread. DeviceExportJob holds one list's track ids (with cue
 * ids and values for hot cue banks), its device list and a result per finished track.
 * DbBackGroundProcess takes jobs in order and exports each track through the exportTrack service
 * or the track-export group, adding successful tracks to the job's device list. When jobs run out,
 * or on no space or a device error, it pauses, posts its export command once and idles until told
 * to exit. Jobs, the job cursor, paused, cancelled and the tracks to delete are shared under lock;
 * the status text is under textLock.
 */
#include "library/mediator/MediatorExportProcess.h"

#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/ImportLog.h"
#include "library/mediator/MediatorExport.h"
#include "platform/ThreadPriority.h"

namespace db
{
namespace
{
// Priority level handed to platform::threadPriority when the thread starts.
constexpr int PROCESS_PRIORITY = 3;

enum TrackCode : int32_t
{
    EXPORTED = 0, UP_TO_DATE = 1, MISSING = 4, DEVICE_ERROR = 7, WAITING_FOR_ANALYSIS = 8, NO_SPACE = 9
};

// Up-to-date tracks count as successes: they get a device id, are added to lists and are kept out
// of deletions.
bool isSuccess (int32_t code) noexcept { return code == EXPORTED || code == UP_TO_DATE; }

const uint8_t BOM[2] = { 0xFF, 0xFE };

// Writes the ImportLog encoding of text. The two BOM bytes are written first only when asked,
// which appendExportLog does once at the start of a new log file.
void writeUtf16 (juce::FileOutputStream& out, const juce::String& text, bool byteOrderMark)
{
    if (byteOrderMark)
        out.write (BOM, 2);
    const auto bytes = ImportLog::encode (text);
    out.write (bytes.getData(), bytes.getSize());
}
}

// ---- DeviceExportJob ---------------------------------------------------------------------------

DeviceExportJob::DeviceExportJob (int32_t handle, const juce::Array<int32_t>& t, int32_t id, const juce::String& name,
                                  const juce::String& artwork, bool duplicates)
    : deviceHandle (handle), tracks (t), kind (PLAYLIST), listId (id), listName (name), listArtwork (artwork),
      checkDuplicates (duplicates)
{
}

// The hot cue bank form keeps cues and values parallel to t by index. checkDuplicates is not set
// here.
DeviceExportJob::DeviceExportJob (int32_t handle, const juce::Array<int32_t>& t, const juce::Array<int32_t>& cues,
                                  const juce::Array<int32_t>& values, int32_t id, const juce::String& name,
                                  const juce::String& artwork)
    : deviceHandle (handle), tracks (t), cueIds (cues), entryValues (values), kind (HOT_CUE_BANK), listId (id),
      listName (name), listArtwork (artwork)
{
}

// Each result moves the job past one track. nextItem is advanced nowhere else in this file, so a
// track that is retried or stopped on stays current.
void DeviceExportJob::addResult (const TrackExportResult& result)
{
    results.add (new TrackExportResult (result));
    ++nextItem;
}

bool DeviceExportJob::hasFailures() const
{
    for (auto* r : results)
        if (! isSuccess (r->code))
            return true;
    return false;
}

// One tab-separated line per failed track, in the column order of the log's header.
juce::String DeviceExportJob::getFailureLines() const
{
    juce::String lines;
    for (auto* r : results)
        if (! isSuccess (r->code))
            lines << r->title << "\t" << r->artistName << "\t" << r->albumName << "\t" << r->filePath << "\n";
    return lines;
}

// Device ids of the successful tracks, used to keep these tracks out of deletion.
juce::Array<int32_t> DeviceExportJob::getExportedIds() const
{
    juce::Array<int32_t> ids;
    for (auto* r : results)
        if (isSuccess (r->code))
            ids.add (r->deviceContentId);
    return ids;
}

// ---- DbBackGroundProcess -----------------------------------------------------------------------

DbBackGroundProcess::DbBackGroundProcess (const juce::String& panelText, DatabaseMediator& m, int32_t handle,
                                          const juce::String& root, const juce::String& vantorm)
    : juce::Thread (panelText), mediator (m), deviceHandle (handle), deviceRoot (root), vantormFolder (vantorm)
{
    Notification created { notify::EXPORT_CREATED, handle };
    created.payload = makePayload<juce::String> (vantorm);
    mediator.notifyUi (std::move (created));
}

DbBackGroundProcess::~DbBackGroundProcess()
{
    // Ends the thread before the members it reads are destroyed.
    stopAndWait();
}

void DbBackGroundProcess::start()
{
    // STARTED is reported before the thread runs, so its first RUNNING report cannot come first.
    reportProgress (ExportProgress::STARTED);
    startThread (platform::threadPriority (PROCESS_PRIORITY));
}

void DbBackGroundProcess::requestStop()
{
    signalThreadShouldExit();
    // notify wakes a wait() in run or exportJob, so the exit is seen without waiting out idleMs or
    // a retry delay.
    notify();
}

void DbBackGroundProcess::stopAndWait()
{
    if (! isThreadRunning())
        return;
    requestStop();
    // Waits with no timeout.
    waitForThreadToExit (-1);
}

int DbBackGroundProcess::getTotalItemCount() const
{
    const juce::ScopedLock sl (lock);
    int total = 0;
    for (auto* job : jobs)
        total += job->tracks.size();
    return total;
}

// Refused once the process has paused or been cancelled; the caller then needs a new process. On
// success, newJobs is emptied and ownership moves here. Duplicate delete ids are stored once.
bool DbBackGroundProcess::addJobs (juce::OwnedArray<DeviceExportJob>& newJobs, const juce::Array<int32_t>& newTracksToDelete)
{
    const juce::ScopedLock sl (lock);
    if (paused || cancelled)
        return false;
    while (! newJobs.isEmpty())
        jobs.add (newJobs.removeAndReturn (0));
    addTracksToDelete (newTracksToDelete);
    return true;
}

void DbBackGroundProcess::addTracksToDelete (const juce::Array<int32_t>& ids)
{
    const juce::ScopedLock sl (lock);
    for (int32_t id : ids)
        tracksToDelete.addIfNotAlreadyThere (id);
}

bool DbBackGroundProcess::isAcceptingJobs() const
{
    const juce::ScopedLock sl (lock);
    return ! paused && ! cancelled;
}

bool DbBackGroundProcess::isPaused() const
{
    const juce::ScopedLock sl (lock);
    return paused;
}

bool DbBackGroundProcess::isCancelled() const
{
    const juce::ScopedLock sl (lock);
    return cancelled;
}

// The stored delete ids minus the device ids that jobs of this process exported as successes.
juce::Array<int32_t> DbBackGroundProcess::getTracksStillToDelete() const
{
    const juce::ScopedLock sl (lock);
    juce::Array<int32_t> left (tracksToDelete);
    for (auto* job : jobs)
        for (int32_t id : job->getExportedIds())
            left.removeAllInstancesOf (id);
    return left;
}

// Opens the log only at the first job with failures. A new file gets a BOM and the header row; an
// existing one is appended to. Returns true when any job had failures, even if the file could not
// be opened.
bool DbBackGroundProcess::appendExportLog (const juce::File& logFile) const
{
    bool wrote = false;
    std::unique_ptr<juce::FileOutputStream> out;
    for (auto* job : jobs)
    {
        if (! job->hasFailures())
            continue;
        if (! wrote)
        {
            const bool fresh = ! logFile.existsAsFile();
            if (fresh)
                logFile.getParentDirectory().createDirectory();
            out = std::make_unique<juce::FileOutputStream> (logFile);
            if (out->failedToOpen())
                out.reset(); // write failures of the log are not reported
            else if (fresh)
            {
                writeUtf16 (*out, "Title\t", true);
                writeUtf16 (*out, "Artist\tAlbum\tLocation\n", false);
            }
        }
        wrote = true;
        if (out != nullptr)
            writeUtf16 (*out, job->getFailureLines(), false);
    }
    if (out != nullptr)
        out->flush();
    return wrote;
}

// The text is always stored, but a progress report is sent only while the thread runs.
void DbBackGroundProcess::setStatusText (const juce::String& text)
{
    {
        const juce::ScopedLock sl (textLock);
        statusText = text;
    }
    if (isThreadRunning())
        reportProgress (ExportProgress::RUNNING);
}

juce::String DbBackGroundProcess::getStatusText() const
{
    const juce::ScopedLock sl (textLock);
    return statusText;
}

void DbBackGroundProcess::reportProgress (int phase)
{
    // With no progress service set, nothing is reported.
    const auto& report = mediator.exportGroup().getServices().progress;
    if (! report)
        return;
    ExportProgress p;
    p.deviceHandle = deviceHandle;
    p.phase = phase;
    p.progress = progress.load();
    p.statusText = getStatusText();
    report (p);
}

void DbBackGroundProcess::setPaused()
{
    const juce::ScopedLock sl (lock);
    paused = true;
}

// Mobile: an open controller is enough. USB: the vantorm folder and the device database file must
// also still exist.
bool DbBackGroundProcess::deviceIsPresent()
{
    const juce::ScopedLock sl (mediator.getDeviceLock());
    auto* controller = mediator.getDeviceController (deviceHandle);
    if (controller == nullptr || controller->isOpenFailed())
        return false;
    if (deviceHandle == DatabaseMediator::MOBILE_DEVICE_HANDLE)
        return true;
    return juce::File (vantormFolder).isDirectory() && juce::File (controller->getDatabasePath()).existsAsFile();
}

// Pauses, so the run loop posts the export command. On a USB device it closes the store when its
// folder or database file has gone.
void DbBackGroundProcess::stopOnDeviceError()
{
    mediator.notifyUi ({ notify::EXPORT_FAILED, deviceHandle });
    setPaused();
    if (deviceHandle == DatabaseMediator::MOBILE_DEVICE_HANDLE)
        return;
    const juce::ScopedLock sl (mediator.getDeviceLock());
    if (auto* controller = mediator.getDeviceController (deviceHandle))
        if (! juce::File (vantormFolder).isDirectory() || ! juce::File (controller->getDatabasePath()).existsAsFile())
            controller->closeDeviceStore();
}

// Fills title, artist, album and path for the log. A track the collection no longer has gets only
// its id and code.
void DbBackGroundProcess::fillFromLibrary (int32_t contentId, TrackExportResult& result, int32_t code)
{
    RowDataTrack row;
    bool found = false;
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        found = mediator.getLibraryController().getTrackCopy (contentId, row);
    }
    result.contentId = contentId;
    result.code = code;
    if (! found)
        return;
    result.filePath = row.filePath;
    result.title = row.getName();
    result.artistName = row.artist.getName();
    result.albumName = row.album.getName();
}

void DbBackGroundProcess::run()
{
    // Starting the refresh clock at now makes the first written track refresh the device
    // collection.
    nextRefresh = juce::Time::getMillisecondCounter();
    const auto& services = mediator.exportGroup().getServices();

    while (! threadShouldExit())
    {
        if (isPaused())
        {
            // The command is posted once per process. The thread then idles until requestStop or
            // shutdown tells it to exit.
            if (! commandPosted.exchange (true))
                mediator.exportGroup().postExportCommand (*this);
            wait (services.idleMs);
            continue;
        }
        if (isCancelled())
            break;

        DeviceExportJob* job = nullptr;
        {
            const juce::ScopedLock sl (lock);
            // Jobs added by addJobs while this runs are picked up in order. Running out sets
            // paused, and the next pass posts the command.
            if (nextJob < jobs.size())
                job = jobs[nextJob++];
            else
                paused = true;
        }
        if (job == nullptr)
            continue;

        exportJob (*job);

        // A list refresh held back by the throttle in afterExported is sent once the job ends.
        if (listNotificationPending)
        {
            listNotificationPending = false;
            mediator.notifyListChanged (ListKey (2, deviceHandle, LIST_COLLECTION, 0, 0), false);
        }
        if (job->kind == DeviceExportJob::HOT_CUE_BANK && ! isCancelled())
        {
            // An exit seen after the job counts as a cancel, and the hot cue entries are not
            // written.
            if (threadShouldExit())
            {
                const juce::ScopedLock sl (lock);
                cancelled = true;
                break;
            }
            // One result per finished track, in track order: the device ids run parallel to
            // the cue ids, 0 where the track failed or was not reached.
            juce::Array<int32_t> deviceIds;
            bool any = false;
            for (int i = 0; i < job->tracks.size(); ++i)
            {
                // Example: tracks [10, 11, 12] with results [success id 501, failed] give [501, 0,
                // 0]. Entries are written only if some id is nonzero and the device is present.
                const bool ok = i < job->results.size() && isSuccess (job->results[i]->code);
                deviceIds.add (ok ? job->results[i]->deviceContentId : 0);
                any = any || (ok && job->results[i]->deviceContentId != 0);
            }
            if (any && deviceIsPresent())
                mediator.exportGroup().exportHotCueBankEntries (job->cueIds, job->entryValues, deviceHandle, job->listId,
                                                                deviceIds);
        }
    }

    bool endsHere = false;
    {
        const juce::ScopedLock sl (lock);
        // An exit asked for while running, with no command posted, is a cancel. A cancelled
        // process without a posted command removes itself and posts EXPORT_ENDED; otherwise
        // writeExportLog ends it.
        if (! cancelled && threadShouldExit() && ! commandPosted.load() && ! paused)
            cancelled = true;
        endsHere = cancelled && ! commandPosted.load();
    }
    if (endsHere)
    {
        mediator.exportGroup().removeBackgroundProcess (*this);
        mediator.notifyUi ({ notify::EXPORT_ENDED, deviceHandle });
    }
    reportProgress (ExportProgress::ENDED);
}

// Exports the job's remaining tracks one at a time. It returns when the job is done, the device
// fails, space runs out, the list step stops it or an exit is asked for. An early return leaves
// nextItem on the unfinished track.
void DbBackGroundProcess::exportJob (DeviceExportJob& job)
{
    const auto& services = mediator.exportGroup().getServices();
    int analysisTries = 0;

    while (job.nextItem < job.tracks.size())
    {
        if (threadShouldExit())
        {
            const juce::ScopedLock sl (lock);
            cancelled = true;
            return;
        }
        if (! deviceIsPresent())
        {
            stopOnDeviceError();
            return;
        }

        const int32_t contentId = job.tracks[job.nextItem];
        TrackExportResult result;
        // An exportTrack service, when set, replaces the track-export group for every track.
        int32_t code = services.exportTrack ? services.exportTrack (contentId, deviceHandle, result)
                                            : mediator.trackExportGroup().exportTrack (contentId, deviceHandle, result);
        result.code = code;

        if (code == WAITING_FOR_ANALYSIS)
        {
            // An analysis that fails or is refused must not hold the export for ever.
            if (++analysisTries < juce::jmax (1, services.maxAnalysisTries))
            {
                wait (services.analysisRetryMs);
                continue;
            }
            result = TrackExportResult();
            fillFromLibrary (contentId, result, MISSING);
            code = MISSING;
        }
        analysisTries = 0;

        // No space pauses the whole process without recording a result for this track.
        if (code == NO_SPACE)
        {
            mediator.notifyUi ({ notify::DEVICE_NO_SPACE, deviceHandle });
            setPaused();
            return;
        }
        if (code == DEVICE_ERROR)
        {
            stopOnDeviceError();
            return;
        }
        if (threadShouldExit())
        {
            const juce::ScopedLock sl (lock);
            cancelled = true;
            return;
        }
        // A result that left contentId unset gets the source id, so the log and fillFromLibrary
        // name the right track.
        if (result.contentId == 0)
            result.contentId = contentId;
        job.addResult (result);
        // Up-to-date tracks go on without the pause between tracks.
        waitMs = code == UP_TO_DATE ? 0 : services.trackPauseMs;

        if (afterExported (job, result) == TrackStep::stopJob)
            return;

        ++doneTracks;
        const int total = getTotalItemCount();
        // Measured against the tracks of all jobs, including ones added while running. Example: 3
        // done of 12 gives 0.25, capped at 1.
        progress = total > 0 ? juce::jmin (1.0, (double) doneTracks / (double) total) : 0.0;
        reportProgress (ExportProgress::RUNNING);

        if (job.nextItem >= job.tracks.size())
        {
            // A job's marker file is deleted only when all its tracks have results.
            if (job.markerFile.isNotEmpty())
                juce::File (job.markerFile).deleteFile();
            return;
        }
        if (waitMs > 0)
            wait (waitMs);
    }
}

// For a successful track of a playlist job with a device list, adds the track to that list. Codes
// 1 and 2 turn the job plain, so its remaining tracks are exported without being added; 3 and 4
// pause the process.
DbBackGroundProcess::TrackStep DbBackGroundProcess::afterExported (DeviceExportJob& job, const TrackExportResult& result)
{
    bool added = false;
    if (isSuccess (result.code) && job.kind == DeviceExportJob::PLAYLIST && job.listId != 0)
    {
        if (! deviceIsPresent())
        {
            stopOnDeviceError();
            return TrackStep::stopJob;
        }
        int32_t listCode = 0;
        added = mediator.exportGroup().addTrackToDevicePlaylist (deviceHandle, job.listId, job.listName, result.deviceContentId,
                                                                 job.checkDuplicates, job.asked, job.skipDuplicates, listCode);
        if (listCode == 1 || listCode == 2)
            job.kind = DeviceExportJob::PLAIN;
        else if (listCode == 3 || listCode == 4)
        {
            setPaused();
            return TrackStep::stopJob;
        }
    }

    if (result.code == EXPORTED || added)
    {
        // Tracks-written is posted for the first written track, and for every one on the mobile
        // device.
        if (! firstTrackWritten || deviceHandle == DatabaseMediator::MOBILE_DEVICE_HANDLE)
            mediator.notifyUi ({ notify::DEVICE_TRACKS_WRITTEN, deviceHandle });
        firstTrackWritten = true;
        const auto now = juce::Time::getMillisecondCounter();
        // At most one collection refresh per listRefreshMs (5000 ms by default). Between
        // refreshes, cached views are dropped and the refresh is marked pending for run to send.
        if (now >= nextRefresh)
        {
            mediator.notifyListChanged (ListKey (2, deviceHandle, LIST_COLLECTION, 0, 0), false);
            nextRefresh = now + (juce::uint32) mediator.exportGroup().getServices().listRefreshMs;
            listNotificationPending = false;
        }
        else
        {
            mediator.dropListViewsOfSource (2, deviceHandle);
            listNotificationPending = true;
        }
    }
    return TrackStep::next;
}
}
