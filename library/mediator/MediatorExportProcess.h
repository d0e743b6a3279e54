#pragma once
#include <juce_core/juce_core.h>

#include "library/mediator/MediatorTrackExport.h"

#include <atomic>
#include <cstdint>

/*  MediatorExportProcess.h: the background export to one device.

    A DeviceExportJob is one batch of collection tracks for one device, optionally added one by
    one to a device playlist (kind 2) or hot cue bank list (kind 4) as they are written. A
    DbBackGroundProcess is the thread that works the jobs of one device in order; new jobs are
    appended while it accepts them (neither paused nor cancelled). Once it has finished or had
    to stop it pauses for good, posts its export command to the "Database" thread (which writes
    the export log and then stops the thread) and idles until stopped.

    Invariants: (1) a paused or cancelled process never takes another job; (2) a job's results
    hold only codes other than 7, 8 and 9, in the order the tracks were finished; (3) a track
    is never tried more often than the analysis-wait bound allows, so every job ends.
    Locks: the process lock guards jobs, nextJob, tracksToDelete and the two flags; the
    mediator's process-list lock is taken before it, the device lock never while holding it. */
namespace db
{
class DatabaseMediator;

/** One batch of tracks to export to one device. Plain record: the process that owns it works
    it on its own thread; others read it only once the process is paused. */
class DeviceExportJob
{
public:
    enum Kind : int32_t { PLAIN = 0, PLAYLIST = 2, HOT_CUE_BANK = 4 };

    /** A playlist job (kind 2); list id 0 exports without adding to a list. */
    DeviceExportJob (int32_t deviceHandle, const juce::Array<int32_t>& tracks, int32_t listId, const juce::String& listName,
                     const juce::String& listArtwork, bool checkDuplicates);
    /** A hot cue bank job (kind 4): cue ids and entry values run parallel to tracks. */
    DeviceExportJob (int32_t deviceHandle, const juce::Array<int32_t>& tracks, const juce::Array<int32_t>& cueIds,
                     const juce::Array<int32_t>& entryValues, int32_t listId, const juce::String& listName,
                     const juce::String& listArtwork);

    /** Keeps a copy of the result and moves on to the next track. */
    void addResult (const TrackExportResult& result);
    /** A result whose code is neither 0 nor 1. */
    bool hasFailures() const;
    /** title \t artist \t album \t path \n for each failed result, in order. */
    juce::String getFailureLines() const;
    /** Device content ids of the results with code 0 or 1. */
    juce::Array<int32_t> getExportedIds() const;
    void setMarkerFile (const juce::String& path) { markerFile = path; }

    int32_t deviceHandle = 0;
    int nextItem = 0;
    juce::Array<int32_t> tracks;
    juce::Array<int32_t> cueIds;
    juce::Array<int32_t> entryValues;
    juce::OwnedArray<TrackExportResult> results;
    int32_t kind = PLAYLIST;
    int32_t listId = 0;
    juce::String listName;
    juce::String listArtwork;
    bool checkDuplicates = false;
    bool asked = false;
    bool skipDuplicates = false;
    juce::String markerFile;

    JUCE_DECLARE_NON_COPYABLE (DeviceExportJob)
};

/** The export thread of one device (priority 3). Built, filled and started by the export
    group; stopped by the export log step, by the user's cancel or at shutdown. */
class DbBackGroundProcess : public juce::Thread
{
public:
    /** Posts notification 5 (device handle, the VANTORM folder as text). */
    DbBackGroundProcess (const juce::String& panelText, DatabaseMediator& mediator, int32_t deviceHandle,
                         const juce::String& deviceRoot, const juce::String& vantormFolder);
    /** Stops the thread (signal and wait) when it still runs. */
    ~DbBackGroundProcess() override;

    /** Reports the panel and starts the thread at priority 3. */
    void start();
    /** Signals the thread to end and wakes it; does not wait. Any thread. */
    void requestStop();
    /** requestStop, then waits for the thread without a time limit. Not from the thread itself. */
    void stopAndWait();

    /** Sum of the jobs' track counts. Any thread. */
    int getTotalItemCount() const;
    /** Appends the jobs when the process accepts work; false (jobs untouched) otherwise. */
    bool addJobs (juce::OwnedArray<DeviceExportJob>& newJobs, const juce::Array<int32_t>& newTracksToDelete);
    /** Adds each id once. */
    void addTracksToDelete (const juce::Array<int32_t>& ids);
    /** Neither paused nor cancelled. */
    bool isAcceptingJobs() const;
    /** tracksToDelete minus the device content ids of every successful result. */
    juce::Array<int32_t> getTracksStillToDelete() const;
    /** Writes the failed tracks of every job into the log file (header first when the file does
        not exist yet); true when at least one was written. "Database" thread, process paused. */
    bool appendExportLog (const juce::File& logFile) const;

    void setStatusText (const juce::String& text);
    juce::String getStatusText() const;
    double getProgress() const noexcept { return progress.load(); }
    int32_t getDeviceHandle() const noexcept { return deviceHandle; }
    const juce::String& getDeviceRoot() const noexcept { return deviceRoot; }
    bool isPaused() const;
    bool isCancelled() const;
    bool hasPostedExportCommand() const noexcept { return commandPosted.load(); }
    /** The jobs; read them only once the process is paused (the export log step) or stopped. */
    const juce::OwnedArray<DeviceExportJob>& getJobs() const noexcept { return jobs; }

    void run() override;

private:
    enum class TrackStep { next, stopJob };

    void exportJob (DeviceExportJob& job);
    TrackStep afterExported (DeviceExportJob& job, const TrackExportResult& result);
    /** The device's folder and database are still there and its record is not being ejected. */
    bool deviceIsPresent();
    /** The device went away or failed: notification 9, pause, and the device database closed
        so that nothing later writes into a file that is no longer the device's. */
    void stopOnDeviceError();
    void setPaused();
    void reportProgress (int phase);
    void fillFromLibrary (int32_t contentId, TrackExportResult& result, int32_t code);

    DatabaseMediator& mediator;
    const int32_t deviceHandle;
    const juce::String deviceRoot;
    const juce::String vantormFolder;

    juce::CriticalSection lock;
    // Guarded by lock.
    juce::OwnedArray<DeviceExportJob> jobs;
    juce::Array<int32_t> tracksToDelete;
    int nextJob = 0;
    bool paused = false;
    bool cancelled = false;

    juce::CriticalSection textLock;
    juce::String statusText; // guarded by textLock

    std::atomic<double> progress { 0.0 };
    std::atomic<bool> commandPosted { false };

    // Process thread only.
    int doneTracks = 0;
    bool firstTrackWritten = false;
    bool listNotificationPending = false;
    juce::uint32 nextRefresh = 0;
    int waitMs = 10;

    JUCE_DECLARE_NON_COPYABLE (DbBackGroundProcess)
};
}
