#pragma once
#include "library/mediator/DatabaseMediator.h"

#include <atomic>
#include <functional>
#include <map>

/*  MediatorAnalysis.h: the analysis queue of the collection and the analysis runs.

    The queue is an ordered list of library content ids; index 0 starts next. Requests put their
    tracks at the front, automatic additions go to the back. Each analyse command on the
    "Database" thread starts at most one track and posts the next command at its end, so the
    thread keeps starting tracks until every analysis thread is busy; a completion posts again.
    A track stays queued while it is analysed and leaves the queue when its analysis ends, fails
    or is refused.

    Invariants, true whenever the analysis lock is free:
    (1) No content id is queued twice and 0 is never queued.
    (2) A command is posted only when the queue is not empty and analysis is not paused, except
        for the commands of explicit requests, which execAnalyze ends at once while paused.
    (3) A track whose analysis failed or was refused MAX_FAILED_ATTEMPTS times in a row is no
        longer taken by the automatic additions (addToAnalysisQueue, queueAtFront) until a
        success or an explicit request of the user (queueAnalysis) clears its count.

    Locks: the mediator's analysis lock guards the queue, the pause flag, the failure counts and
    every call this group makes of the library controller. It is never held while the analysis
    front end is started, asked, cancelled, paused or shut down.  */
namespace db
{
/** The mediator's analysis queue and the analysis runs on the "Database" thread. */
class MediatorAnalysis
{
public:
    /** Failed or refused analyses after which the automatic additions leave a track out. */
    static constexpr int MAX_FAILED_ATTEMPTS = 3;
    /** Free bytes the analysis root's volume must offer for a run to start. */
    static constexpr int64_t MIN_FREE_BYTES = 10485760;
    /** Progress reports closer than this are dropped (except 100 %). */
    static constexpr double PROGRESS_INTERVAL_MS = 20.0;
    /** Entries of the loud preview handed to the decks. */
    static constexpr int PREVIEW_ENTRIES = 400;

    class AnalyzeCollectionThread;

    explicit MediatorAnalysis (DatabaseMediator& mediator);
    ~MediatorAnalysis();

    /** Start-up after a full library load: empties the queue, clears the pause and, with
        "AutoAnalysis" on, queues the tracks the load found unanalysed ("Track Analysis" message
        when the analysis root folder is missing). */
    void queueAtStartup();
    /** An analyse command ("Database" thread). */
    void execAnalyze (DBCommandAnalyze& command);
    /** Stops every analysis (mediator shutdown); nothing is posted afterwards. */
    void shutdown();

    // Used by the other groups (keep these signatures).
    /** With "AutoAnalysis" on: appends the ids, clears the pause and posts the next analyse
        command. */
    void addToAnalysisQueue (const juce::Array<int32_t>& contentIds);
    /** Puts a track at the front of the queue (moving it there when it is queued further
        back); when it was not queued, logs "postCommand(new DBCommandAnalyze(commandNo=N)) "
        + logSuffix and posts an analyse command. True when it was newly queued; false when it
        was queued already or is refused after repeated failures (isQueued then answers false,
        and the export reports the track as missing). */
    bool queueAtFront (int32_t contentId, int logSuffix);
    /** Queues tracks for a full new analysis; the number of tracks queued (0: none could be,
        for want of a row or a supported file type). */
    int reanalyzeTracks (const juce::Array<int32_t>& contentIds, bool stopRunning);
    bool isQueued (int32_t contentId);
    void getAnalysisQueue (juce::Array<int32_t>& out);
    bool isAnalysisPaused();

    int onAnalyzeProgress (int32_t trackId, int percent);
    int onAnalyzeWaveform (int32_t trackId, const analyzer::LoudHeightEntry* heights, int count);
    int onAnalyzeComplete (int32_t trackId, const juce::String& analysisPath, int code,
                           const analyzer::AnalyzeResultInfo& result, const juce::String& keyName);

    // ---- requests (message thread) ------------------------------------------------------------
    /** Refills the queue with every library track that still needs analysis and was not started
        before, with "AutoAnalysis" on; the number queued (0 when off: the queue is kept). */
    int startAutoAnalysis();
    /** mode 0 follows "trackAnalysisMode", 1 constant tempo, 2 variable tempo. Fewer than two ids
        are queued on the caller's thread; more on "AnalyzeCollectionThread" behind a progress
        window (when enabled and called on the message thread) while the caller waits. The number
        of tracks queued. */
    int queueTracksForAnalysis (const juce::Array<int32_t>& contentIds, int32_t mode, bool reanalyse, bool key,
                                bool notAnalysed, bool stopRunning);
    int reanalyzeTrackMode1 (int32_t contentId, bool stopRunning);
    int reanalyzeTrackMode2 (int32_t contentId, bool stopRunning);
    int analyzeTracksWithoutKey (const juce::Array<int32_t>& contentIds, bool stopRunning);
    int analyzeTracksNotAnalyzed (const juce::Array<int32_t>& contentIds, bool stopRunning);
    /** The request itself: rewrites the tracks' analysis state, puts them at the front of the
        queue (ascending content id, then the tracks that waited before) and posts a command of
        the mode. progress may be null. The number of tracks queued. */
    int queueAnalysis (AnalyzeCollectionThread* progress, const juce::Array<int32_t>& contentIds, int32_t mode,
                       bool reanalyse, bool key, bool notAnalysed, bool stopRunning);
    /** Empties the queue and pauses the running analyses. 0. */
    int clearAnalysisQueue();
    /** Empties the queue and stops the analysis threads; (1, 11) when something was queued. 0. */
    int cancelAnalysis();
    void pauseAnalysis();
    void restartAnalysis();

    // ---- notifications and helpers ------------------------------------------------------------
    /** One track's analysis changed: collection views stale, (1, 13) with a copy of the row, the
        decks (1, 12), refresh (28, 55). keepsAnalysisData: grid and waveforms stay as they are. */
    void notifyTrackAnalysisState (const RowDataTrack& row, bool keepsAnalysisData);
    /** The same for a batch: (1, 14, 1), the decks only for tracks loaded on deck 1 or 2. */
    void notifyTracksAnalysisState (const TrackRowArray& rows, const juce::Array<bool>& keepsAnalysisData);
    /** Hands the playlists holding any of the tracks to the synchronisation as changed lists. */
    void propagateListsOfTracksToSync (const juce::Array<int32_t>& contentIds);
    /** Registers the track's artwork image and writes its large and "_s" files from the picture
        embedded in the audio file. 0 or -1. */
    int extractTrackArtwork (int32_t contentId, const juce::String& audioPath);
    /** Caller holds the analysis lock: posts a mode-0 command unless paused or empty. */
    void postNextAnalyzeCommand();
    void postNextAnalyzeCommandLocked();

    // ---- what the layers above provide (set before use; the defaults work alone) --------------
    /** Shows "Track Analysis" messages (title, text); called on the message thread (start-up)
        or the "Database" thread (a run's folder checks). Default: a message box, modal on the
        message thread, posted to it from elsewhere. */
    void setMessageHandler (std::function<void (const juce::String& title, const juce::String& text)> handler);
    /** Whether the link to players is active (analysis waits then unless "allowAnalysis").
        Default: no link. */
    void setLinkActiveQuery (std::function<bool()> query);
    /** The audio path loaded on deck 0 or 1, or empty. Default: nothing loaded. */
    void setLoadedFileQuery (std::function<juce::String (int deckIndex)> query);
    /** A playlist (id, attribute, name) that the synchronisation should treat as changed (kind
        1). Default: nothing. */
    void setListSyncHandler (std::function<void (int32_t listId, uint8_t attribute, const juce::String& name)> handler);
    /** Whether queueTracksForAnalysis shows its progress window. Default: yes. */
    void setProgressWindowsEnabled (bool enabled) noexcept { progressWindows = enabled; }
    /** Failed or refused analyses of a track since its last success or explicit request. */
    int getFailedAttempts (int32_t contentId);

private:
    /** A copy of the cached row and its state; false when the library does not hold the track.
        Analysis lock held. */
    bool readTrack (int32_t contentId, RowDataTrack& row, uint16_t& state);
    /** Writes the state and refreshes row from the cache. Analysis lock held. */
    void writeState (int32_t contentId, uint16_t state, RowDataTrack& row, bool fullAnalysisDone);
    bool isRefused (int32_t contentId) const;
    /** Empties the queue and shows the message when it held something. */
    void refuseQueue (const juce::String& text);
    void showMessage (const juce::String& text);
    int64_t freeBytesOf (const juce::String& folder) const;
    void postCommandLogged (int32_t mode, const juce::String& suffix);

    DatabaseMediator& mediator;

    // Guarded by the mediator's analysis lock.
    juce::Array<int32_t> queue;
    bool paused = false;
    bool stopped = false;
    std::map<int32_t, int> failedAttempts;

    // Set before use.
    std::function<void (const juce::String&, const juce::String&)> messageHandler;
    std::function<bool()> linkActive;
    std::function<juce::String (int)> loadedFile;
    std::function<void (int32_t, uint8_t, const juce::String&)> listSync;
    std::atomic<bool> progressWindows { true };

    JUCE_DECLARE_NON_COPYABLE (MediatorAnalysis)
};
}
