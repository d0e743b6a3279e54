/*
 * Keeps the queue of tracks waiting for analysis and drives it one track per posted
 * DBCommandAnalyze. The filling methods put content ids into queue under the mediator's analysis
 * lock and post a command. execAnalyze checks the analysis root and the front end, picks a track,
 * settles its artwork and request bits, writes its state and starts the analysis.
 * onAnalyzeComplete stores the results and posts the next command, so each command leads to the
 * next until the queue is empty, paused or stopped. failedAttempts counts failures per track and
 * keeps a track out of the queue once it reaches MAX_FAILED_ATTEMPTS.
 */
#include "library/mediator/MediatorAnalysis.h"

#include "analysis/engine/CAnalyzerIF.h"
#include "analysis/tags/TrackTagInfo.h"
#include "app/core/ApplicationSettings.h"
#include "platform/ThreadPriority.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>
#include <vector>

namespace db
{
namespace
{
// The bits of a track's db::AnalysisState.
constexpr uint16_t ANALYSED = 1u << 0;
constexpr uint16_t STARTED = 1u << 1;
constexpr uint16_t ARTWORK_LOOKED_UP = 1u << 2;
constexpr uint16_t SMALL_ARTWORK_MADE = 1u << 3;
constexpr uint16_t GRID_IMPORTED = 1u << 4;
constexpr uint16_t EXTENDED_PRESENT = 1u << 5;
constexpr uint16_t FULL_REQUESTED = 1u << 6;
constexpr uint16_t EXTENDED_REQUESTED = 1u << 7;
constexpr uint16_t KEY_REQUESTED = 1u << 8;
// Any of these three bits makes both needsAnalysis and wantsAnalysis true, whatever the other bits
// say.
constexpr uint16_t ANY_REQUEST = FULL_REQUESTED | EXTENDED_REQUESTED | KEY_REQUESTED;

// Results of startAnalysis and of a completion. CODE_ALL_BUSY from startAnalysis keeps the track
// queued, and any other code from it removes the track and counts a failure. CODE_CANCELED at
// completion leaves the track queued and posts nothing.
constexpr int CODE_NO_ERROR = 0;
constexpr int CODE_FAILED = -1;
constexpr int CODE_ALL_BUSY = -11;
constexpr int CODE_CANCELED = -129;

constexpr int ARTWORK_IMAGE_KIND = 1;
constexpr int COLLECTION_PRIORITY = 5;
// Keeps the "Preparing..." window up for at least this long, even when the thread ends sooner.
constexpr int MIN_WINDOW_MS = 500;

const char* const MESSAGE_TITLE = "Track Analysis";
const char* const FOLDER_TEXT = "tunevault can not create the analysis file in the folder you specified in the Preferences.";
const char* const PERMISSION_TEXT = " Please verify that you have the write-permission in the folder.";

/** The time of the last progress report of any analysis thread (dropped or not). */
std::atomic<double> lastProgressMs { 0.0 };

// True when at least one of bits is set: has (ANALYSED, ANALYSED | GRID_IMPORTED) is true.
bool has (uint16_t state, uint16_t bits) noexcept { return (state & bits) != 0; }

/** A track needs analysis when it has none yet or something was requested. */
bool needsAnalysis (uint16_t state) noexcept
{
    // ANALYSED alone gives false, ANALYSED | KEY_REQUESTED gives true, and a state of 0 gives
    // true.
    return ! has (state, ANALYSED) || has (state, ANY_REQUEST);
}

/** There is something for an analysis to do: a request, or a new grid-kept pass. */
bool wantsAnalysis (uint16_t state) noexcept
{
    // Narrower than needsAnalysis: a state of 0 needs analysis but wants none until execAnalyze
    // adds FULL_REQUESTED to it.
    return has (state, ANY_REQUEST) || (! has (state, ANALYSED) && has (state, GRID_IMPORTED));
}

juce::String smallArtworkPath (const juce::String& artworkPath)
{
    // "/art/12.jpg" gives "/art/12_s.jpg", the small copy beside the large image.
    return artworkPath.upToLastOccurrenceOf (".", false, false) + "_s.jpg";
}

juce::String commandLine (uint32_t number, const juce::String& tail)
{
    return "postCommand(new DBCommandAnalyze(commandNo=" + juce::String (number) + ")" + tail;
}
}

// ---- AnalyzeCollectionThread -------------------------------------------------------------------

/** Queues a request of two or more tracks on a thread of its own behind a small progress
    window ("Preparing...", no buttons, Escape does not close it). */
class MediatorAnalysis::AnalyzeCollectionThread : public juce::Thread
{
public:
    AnalyzeCollectionThread (MediatorAnalysis& o, const juce::Array<int32_t>& ids, int32_t m, bool r, bool k, bool n, bool s)
        : juce::Thread ("AnalyzeCollectionThread"), owner (o), tracks (ids), mode (m), reanalyse (r), key (k),
          notAnalysed (n), stopRunning (s)
    {
    }

    ~AnalyzeCollectionThread() override
    {
        // Waits without a limit, so a queueAnalysis that is still running holds the caller until
        // it returns.
        signalThreadShouldExit();
        waitForThreadToExit (-1);
    }

    /** Starts the thread and waits for its end, with the window up meanwhile when asked. */
    void runModal (bool withWindow)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        // The window needs the message loop, so it is shown only on the message thread; elsewhere
        // the call just waits for the thread to end.
        withWindow = withWindow && mm != nullptr && mm->isThisTheMessageThread();
        std::unique_ptr<juce::AlertWindow> window;
        if (withWindow)
        {
            window = std::make_unique<juce::AlertWindow> (TRANS ("Preparing..."), juce::String(), juce::MessageBoxIconType::NoIcon);
            window->addProgressBarComponent (shownProgress);
            window->setEscapeKeyCancels (false);
            window->enterModalState (true);
        }
        const auto shownAt = juce::Time::getMillisecondCounter();
        startThread (platform::threadPriority (COLLECTION_PRIORITY));
        if (withWindow)
        {
            // Loops until the thread has ended and the minimum time has passed, copying the
            // progress and dispatching messages in 20 ms slices.
            while (! waitForThreadToExit (0) || juce::Time::getMillisecondCounter() - shownAt < (juce::uint32) MIN_WINDOW_MS)
            {
                // The progress bar holds a reference to shownProgress, so the worker's atomic
                // value is copied into it here, on the message thread.
                shownProgress = progress.load();
                mm->runDispatchLoopUntil (20);
            }
            window->exitModalState (1);
            window.reset();
        }
        // Without the window this is the whole wait; with it, the thread has already ended.
        waitForThreadToExit (-1);
    }

    void run() override
    {
        // Passing this lets queueAnalysis report both of its passes to the window's bar.
        result = owner.queueAnalysis (this, tracks, mode, reanalyse, key, notAnalysed, stopRunning);
    }

    void setProgress (int done, int total)
    {
        // done 3 of total 8 gives 0.375; a total of 0 gives 0.
        const double value = total > 0 ? (double) done / (double) total : 0.0;
        if (value != progress.load())
            progress = value;
    }

    int getResult() const noexcept { return result; }

private:
    MediatorAnalysis& owner;
    const juce::Array<int32_t> tracks;
    const int32_t mode;
    const bool reanalyse, key, notAnalysed, stopRunning;
    std::atomic<double> progress { 0.0 };
    double shownProgress = 0.0;  // message thread only: the window's bar reads it
    std::atomic<int> result { 0 };
};

// ---- construction ------------------------------------------------------------------------------

MediatorAnalysis::MediatorAnalysis (DatabaseMediator& m) : mediator (m)
{
    // Until setMessageHandler replaces it, messages go through the mediator's any-thread message
    // box.
    messageHandler = DatabaseMediator::showMessageFromAnyThread;
}

MediatorAnalysis::~MediatorAnalysis() = default;

void MediatorAnalysis::setMessageHandler (std::function<void (const juce::String&, const juce::String&)> handler)
{
    messageHandler = std::move (handler);
}

void MediatorAnalysis::setLinkActiveQuery (std::function<bool()> query) { linkActive = std::move (query); }
void MediatorAnalysis::setLoadedFileQuery (std::function<juce::String (int)> query) { loadedFile = std::move (query); }

void MediatorAnalysis::setListSyncHandler (std::function<void (int32_t, uint8_t, const juce::String&)> handler)
{
    listSync = std::move (handler);
}

void MediatorAnalysis::shutdown()
{
    const juce::ScopedLock sl (mediator.getAnalysisLock());
    // Once stopped, postCommandLogged and postNextAnalyzeCommand post nothing.
    stopped = true;
    queue.clearQuick();
}

// ---- small helpers -----------------------------------------------------------------------------

bool MediatorAnalysis::readTrack (int32_t contentId, RowDataTrack& row, uint16_t& state)
{
    auto& library = mediator.getLibraryController();
    state = 0;
    // state starts at 0, so a failed read leaves no stale bits; the result is true only when both
    // the row and the state were read.
    return library.getTrackCopy (contentId, row) && library.getAnalysisState (contentId, state);
}

void MediatorAnalysis::writeState (int32_t contentId, uint16_t state, RowDataTrack& row, bool fullAnalysisDone)
{
    // setAnalysisState returns the cached row after the change, or null; row is refreshed only in
    // the first case.
    if (auto* cached = mediator.getLibraryController().setAnalysisState (contentId, state, nullptr, fullAnalysisDone))
        row = *cached;
}

bool MediatorAnalysis::isRefused (int32_t contentId) const
{
    const auto it = failedAttempts.find (contentId);
    // Callers hold the analysis lock, because failedAttempts is read here without taking it.
    return it != failedAttempts.end() && it->second >= MAX_FAILED_ATTEMPTS;
}

int MediatorAnalysis::getFailedAttempts (int32_t contentId)
{
    const juce::ScopedLock sl (mediator.getAnalysisLock());
    const auto it = failedAttempts.find (contentId);
    return it != failedAttempts.end() ? it->second : 0;
}

void MediatorAnalysis::showMessage (const juce::String& text)
{
    if (messageHandler)
        messageHandler (TRANS (MESSAGE_TITLE), text);
}

void MediatorAnalysis::refuseQueue (const juce::String& text)
{
    bool hadTracks = false;
    {
        const juce::ScopedLock sl (mediator.getAnalysisLock());
        // The box is shown only when tracks were waiting, so an execAnalyze that finds an already
        // empty queue refuses without a box.
        hadTracks = ! queue.isEmpty();
        queue.clearQuick();
    }
    if (hadTracks)
        showMessage (text);
}

int64_t MediatorAnalysis::freeBytesOf (const juce::String& folder) const
{
    const auto& services = mediator.getServices().controllerServices;
    // A freeSpace service, when one is set, answers instead of the volume query.
    if (services.freeSpace)
        return services.freeSpace (juce::File (folder));
    return juce::File (folder).getBytesFreeOnVolume();
}

void MediatorAnalysis::postCommandLogged (int32_t mode, const juce::String& suffix)
{
    if (stopped)
        return;
    mediator.logAnalysis (commandLine (mediator.getCommandCounter().load(), ") " + suffix));
    auto command = std::make_unique<DBCommandAnalyze> (mediator.getCommandCounter());
    command->mode = mode;
    mediator.postCommand (std::move (command));
}

// ---- queue control -----------------------------------------------------------------------------

void MediatorAnalysis::postNextAnalyzeCommand()
{
    // The pause check comes before the empty check and keeps the queue; restartAnalysis and
    // addToAnalysisQueue clear paused and post again.
    if (paused)
    {
        mediator.logAnalysis ("Pausing Analysis... remain=" + juce::String (queue.size()));
        return;
    }
    if (queue.isEmpty() || stopped)
        return;
    // Posts a single command; execAnalyze and onAnalyzeComplete post the ones that follow.
    mediator.logAnalysis (commandLine (mediator.getCommandCounter().load(), " remain=" + juce::String (queue.size())));
    mediator.postCommand (std::make_unique<DBCommandAnalyze> (mediator.getCommandCounter()));
}

void MediatorAnalysis::postNextAnalyzeCommandLocked()
{
    const juce::ScopedLock sl (mediator.getAnalysisLock());
    postNextAnalyzeCommand();
}

void MediatorAnalysis::addToAnalysisQueue (const juce::Array<int32_t>& contentIds)
{
    // With the AutoAnalysis setting off (it defaults to on), nothing is queued and paused stays as
    // it was.
    if (! ApplicationSettings::getInstance()->getBoolValue ("AutoAnalysis", true))
        return;
    const juce::ScopedLock sl (mediator.getAnalysisLock());
    // Ids of 0 and refused ids are skipped, and each other id is added once, at the back.
    for (auto id : contentIds)
        if (id != 0 && ! isRefused (id))
            queue.addIfNotAlreadyThere (id);
    paused = false;
    mediator.logAnalysis ("Add Analysis");
    postNextAnalyzeCommand();
}

bool MediatorAnalysis::queueAtFront (int32_t contentId, int logSuffix)
{
    if (contentId == 0)
        return false;
    const juce::ScopedLock sl (mediator.getAnalysisLock());
    if (isRefused (contentId))
        return false;
    // With queue [5, 9], id 9 is moved to give [9, 5] and false is returned without a command. Id
    // 5 is already first and also gives false. Id 4 gives [4, 5, 9], a command, and true.
    const int index = queue.indexOf (contentId);
    if (index > 0)
        queue.move (index, 0);
    if (index >= 0)
        return false;
    queue.insert (0, contentId);
    postCommandLogged (0, juce::String (logSuffix));
    return true;
}

void MediatorAnalysis::pauseAnalysis()
{
    {
        const juce::ScopedLock sl (mediator.getAnalysisLock());
        paused = true;
    }
    // The front end is told outside the lock; the queue stays as it is for restartAnalysis.
    if (auto* front = analyzer::CAnalyzerIF::getInstanceWithoutCreating())
        front->shutdownAnalyses();
    mediator.logAnalysis ("Pause Analysis");
}

void MediatorAnalysis::restartAnalysis()
{
    const juce::ScopedLock sl (mediator.getAnalysisLock());
    paused = false;
    mediator.logAnalysis ("Restart Analysis");
    postNextAnalyzeCommand();
}

bool MediatorAnalysis::isAnalysisPaused()
{
    const juce::ScopedLock sl (mediator.getAnalysisLock());
    return paused;
}

bool MediatorAnalysis::isQueued (int32_t contentId)
{
    const juce::ScopedLock sl (mediator.getAnalysisLock());
    return queue.contains (contentId);
}

void MediatorAnalysis::getAnalysisQueue (juce::Array<int32_t>& out)
{
    const juce::ScopedLock sl (mediator.getAnalysisLock());
    out = queue;
}

int MediatorAnalysis::clearAnalysisQueue()
{
    {
        const juce::ScopedLock sl (mediator.getAnalysisLock());
        queue.clearQuick();
    }
    // Running analyses are stopped after the queue was emptied, so their completions find no track
    // to post next.
    if (auto* front = analyzer::CAnalyzerIF::getInstanceWithoutCreating())
        front->stopAllAnalyses();
    return 0;
}

int MediatorAnalysis::cancelAnalysis()
{
    bool hadTracks = false;
    {
        const juce::ScopedLock sl (mediator.getAnalysisLock());
        hadTracks = ! queue.isEmpty();
        queue.clearQuick();
    }
    if (auto* front = analyzer::CAnalyzerIF::getInstanceWithoutCreating())
        front->shutdownAnalyses();
    if (hadTracks)
    {
        // The length is read again after the front end shut down, so tracks queued meanwhile are
        // counted.
        int remaining = 0;
        {
            const juce::ScopedLock sl (mediator.getAnalysisLock());
            remaining = queue.size();
        }
        // The UI hears the new queue length only when tracks were actually waiting.
        mediator.notifyUi ({ notify::DATA_CHANGED, notify::ANALYSIS_QUEUE_LENGTH, remaining });
    }
    return 0;
}

// ---- filling the queue -------------------------------------------------------------------------

void MediatorAnalysis::queueAtStartup()
{
    bool rootMissing = false;
    {
        const juce::ScopedLock sl (mediator.getAnalysisLock());
        // queue and paused are reset before the AutoAnalysis check, so with the setting off the
        // startup leaves an empty, unpaused queue.
        queue.clearQuick();
        paused = false;
        if (! ApplicationSettings::getInstance()->getBoolValue ("AutoAnalysis", true))
            return;
        // A missing root queues nothing; its box is shown once the lock is released.
        if (! juce::File (DatabaseMediator::getAnalysisRootPath()).isDirectory())
        {
            rootMissing = true;
        }
        else
        {
            for (auto id : mediator.getLibraryController().getTracksToAnalyse())
                if (id != 0)
                    queue.addIfNotAlreadyThere (id);
            // A command is posted only when getTracksToAnalyse gave at least one nonzero id.
            if (! queue.isEmpty())
                postCommandLogged (0, "2");
        }
    }
    if (rootMissing)
        showMessage (TRANS (FOLDER_TEXT));
}

int MediatorAnalysis::startAutoAnalysis()
{
    if (! ApplicationSettings::getInstance()->getBoolValue ("AutoAnalysis", true))
        return 0;
    const juce::ScopedLock sl (mediator.getAnalysisLock());
    queue.clearQuick();
    auto& library = mediator.getLibraryController();
    const auto* all = library.getAllTracks();
    if (all == nullptr)
        return 0;
    // From the last track to the first, each put at the front: ascending content ids.
    int count = 0;
    // Tracks held as [3, 7, 9] are visited 9, 7, 3 and each is inserted at index 0, leaving [3, 7,
    // 9].
    for (int i = all->size(); --i >= 0;)
    {
        const auto* row = all->getUnchecked (i);
        uint16_t state = 0;
        // Rows without an id, or whose state cannot be read, are skipped.
        if (row == nullptr || row->id == 0 || ! library.getAnalysisState (row->id, state, row))
            continue;
        // Tracks marked STARTED are left out, as are analysed tracks without a request.
        if (! has (state, STARTED) && needsAnalysis (state) && ! queue.contains (row->id))
        {
            queue.insert (0, row->id);
            ++count;
        }
    }
    if (! queue.isEmpty())
        postCommandLogged (0, "5");
    return count;
}

int MediatorAnalysis::queueTracksForAnalysis (const juce::Array<int32_t>& contentIds, int32_t mode, bool reanalyse,
                                              bool key, bool notAnalysed, bool stopRunning)
{
    // Fewer than two ids run on the calling thread without a window; an empty array gives 0 from
    // queueAnalysis.
    if (contentIds.size() < 2)
        return queueAnalysis (nullptr, contentIds, mode, reanalyse, key, notAnalysed, stopRunning);
    AnalyzeCollectionThread thread (*this, contentIds, mode, reanalyse, key, notAnalysed, stopRunning);
    // progressWindows decides whether the window is shown; the result is the count that
    // queueAnalysis returned.
    thread.runModal (progressWindows.load());
    return thread.getResult();
}

int MediatorAnalysis::reanalyzeTrackMode1 (int32_t contentId, bool stopRunning)
{
    // Modes 1 and 2 make execAnalyze take the first queued track even when it is already at the
    // front end; only mode 2 asks for variable tempo.
    return queueTracksForAnalysis ({ contentId }, 1, true, false, false, stopRunning);
}

int MediatorAnalysis::reanalyzeTrackMode2 (int32_t contentId, bool stopRunning)
{
    return queueTracksForAnalysis ({ contentId }, 2, true, false, false, stopRunning);
}

int MediatorAnalysis::reanalyzeTracks (const juce::Array<int32_t>& contentIds, bool stopRunning)
{
    return queueTracksForAnalysis (contentIds, 0, true, false, false, stopRunning);
}

int MediatorAnalysis::analyzeTracksWithoutKey (const juce::Array<int32_t>& contentIds, bool stopRunning)
{
    return queueTracksForAnalysis (contentIds, 0, false, true, false, stopRunning);
}

int MediatorAnalysis::analyzeTracksNotAnalyzed (const juce::Array<int32_t>& contentIds, bool stopRunning)
{
    return queueTracksForAnalysis (contentIds, 0, false, false, true, stopRunning);
}

int MediatorAnalysis::queueAnalysis (AnalyzeCollectionThread* progress, const juce::Array<int32_t>& contentIds,
                                     int32_t mode, bool reanalyse, bool key, bool notAnalysed, bool stopRunning)
{
    // Zero ids are dropped and duplicates merged, so {4, 0, 4} is one track.
    juce::Array<int32_t> ids;
    for (auto id : contentIds)
        if (id != 0)
            ids.addIfNotAlreadyThere (id);
    if (ids.isEmpty())
        return 0;
    // Two passes each advance done once per track: with 3 ids the first pass ends at 3 of 6. The
    // second counts only tracks found in the library, and done = total at the end fills the bar.
    const int total = ids.size() * 2;
    int done = 0;
    auto setProgress = [&] { if (progress != nullptr) progress->setProgress (done, total); };

    juce::Array<int32_t> waiting;
    {
        const juce::ScopedLock sl (mediator.getAnalysisLock());
        // The queue is taken out while the request is prepared, so an execAnalyze running
        // meanwhile returns at its empty-queue check.
        waiting.swapWith (queue);
    }

    // Running analyses that give less than the request asks for are cancelled (no lock held:
    // the front end waits for its threads, which may be waiting for the analysis lock).
    auto* front = analyzer::CAnalyzerIF::getInstanceWithoutCreating();
    for (auto id : ids)
    {
        ++done;
        setProgress();
        // Only tracks the front end has queued or is analysing are checked; the others have
        // nothing to cancel.
        if (front == nullptr || ! (front->isQueuedOrAnalyzing (id) || front->isAnalyzing (id)))
            continue;
        uint16_t state = 0;
        {
            const juce::ScopedLock sl (mediator.getAnalysisLock());
            if (! mediator.getLibraryController().getAnalysisState (id, state))
                continue;
        }
        // A running analysis continues when the track already carries what is asked for: a
        // reanalyse of a track with FULL_REQUESTED cancels nothing. For notAnalysed it is
        // cancelled when the track has none of ANALYSED, GRID_IMPORTED and FULL_REQUESTED, or is
        // analysed with extended data neither present nor requested.
        bool wantsMore = false;
        if (reanalyse)
            wantsMore = ! has (state, FULL_REQUESTED);
        else if (key)
            wantsMore = ! has (state, KEY_REQUESTED);
        else if (notAnalysed)
            wantsMore = ! has (state, ANALYSED | GRID_IMPORTED | FULL_REQUESTED)
                        || (has (state, ANALYSED) && ! has (state, EXTENDED_PRESENT | EXTENDED_REQUESTED));
        if (wantsMore)
            front->cancelAnalysis (id);
    }
    // stopRunning stops every front-end analysis, not only those of these tracks.
    if (stopRunning && front != nullptr)
        front->stopAllAnalyses();

    // Notifications and the synchronisation run after the lock is released: their receivers
    // may come back to the queue.
    TrackRowArray keptRows;
    juce::Array<bool> keptFlags;
    juce::Array<int32_t> queuedIds;
    int count = 0;
    {
        const juce::ScopedLock sl (mediator.getAnalysisLock());
        for (auto id : ids)
        {
            waiting.removeAllInstancesOf (id);
            // Clearing the failure count lets a refused track be asked for again.
            failedAttempts.erase (id);
        }
        // Tracks that were queued meanwhile (automatic additions) stay behind the request.
        for (auto id : queue)
            if (! ids.contains (id))
                waiting.addIfNotAlreadyThere (id);
        // queue becomes the old queue without the requested ids, followed by any ids added
        // meanwhile.
        queue.swapWith (waiting);

        const std::set<int32_t> wanted (ids.begin(), ids.end());
        auto& library = mediator.getLibraryController();
        std::vector<int32_t> walk;
        // Requested ids are collected in the reverse order of the library's track list; ids not in
        // the list are never queued.
        if (const auto* all = library.getAllTracks())
            for (int i = all->size(); --i >= 0;)
                if (const auto* row = all->getUnchecked (i); row != nullptr && wanted.count (row->id) != 0)
                    walk.push_back (row->id);

        // From the last track to the first, each put at the front: ascending content ids.
        for (auto id : walk)
        {
            ++done;
            setProgress();
            RowDataTrack row;
            uint16_t state = 0;
            // Missing or unsupported tracks are neither queued, written nor notified.
            if (! readTrack (id, row, state) || ! row.isSupportedFileType())
                continue;
            if (reanalyse)
                state |= FULL_REQUESTED;
            if (key)
                state |= KEY_REQUESTED;
            if (notAnalysed)
            {
                // notAnalysed asks for a full pass when there is neither an analysis nor a grid,
                // and for extended data when the track is analysed without it.
                if (! has (state, ANALYSED | GRID_IMPORTED))
                    state |= FULL_REQUESTED;
                if (has (state, ANALYSED) && ! has (state, EXTENDED_PRESENT))
                    state |= EXTENDED_REQUESTED;
                // A track whose artwork was looked up but has no small copy gets the small image
                // made here, unless extended data is requested.
                if (has (state, ARTWORK_LOOKED_UP) && ! has (state, SMALL_ARTWORK_MADE | EXTENDED_REQUESTED))
                {
                    if (row.artworkPath.isNotEmpty())
                        analyzer::CAnalyzerIF::saveArtworkForTrack (row.artworkPath, false, {}, true,
                                                                    smallArtworkPath (row.artworkPath), false, {});
                    state |= SMALL_ARTWORK_MADE | ARTWORK_LOOKED_UP;
                }
            }
            // A full request drops the analysed, grid and extended bits, so the track needs
            // analysis and execAnalyze runs a full pass.
            if (has (state, FULL_REQUESTED))
                state &= (uint16_t) ~(ANALYSED | GRID_IMPORTED | EXTENDED_PRESENT);
            // STARTED is cleared so that the track no longer counts as running; startAutoAnalysis
            // skips tracks that keep it.
            if (wantsAnalysis (state))
                state &= (uint16_t) ~STARTED;
            writeState (id, state, row, false);

            // Tracks that need analysis go to the front, so the request runs before the rest of
            // the queue.
            if (needsAnalysis (state))
            {
                queue.removeAllInstancesOf (id);
                queue.insert (0, id);
                queuedIds.add (id);
                ++count;
            }
            keptRows.add (new RowDataTrack (row));
            // The flag is true when the coming pass will not replace the stored analysis data.
            keptFlags.add (! (has (state, FULL_REQUESTED) || (! has (state, ANALYSED) && has (state, GRID_IMPORTED))));
        }
        // The command carries mode, which execAnalyze reads to choose the track and the tempo
        // setting.
        if (! queue.isEmpty())
            postCommandLogged (mode, "6");
    }

    // A request run behind the window sends one list notification; a direct one sends a
    // notification per track.
    if (progress != nullptr)
        notifyTracksAnalysisState (keptRows, keptFlags);
    else
        for (int i = 0; i < keptRows.size(); ++i)
            notifyTrackAnalysisState (*keptRows.getUnchecked (i), keptFlags.getUnchecked (i));
    if (! queuedIds.isEmpty())
        propagateListsOfTracksToSync (queuedIds);
    done = total;
    setProgress();
    return count;
}

// ---- notifications -----------------------------------------------------------------------------

void MediatorAnalysis::notifyTrackAnalysisState (const RowDataTrack& row, bool keepsAnalysisData)
{
    mediator.dropListViewsOfSource (1, 0);
    Notification added { notify::DATA_CHANGED, notify::TRACK_ADDED, 0, 1 };
    added.payload = makePayload<RowDataTrack> (row);
    mediator.notifyUi (std::move (added));
    mediator.notifyListeners ({ notify::DATA_CHANGED, notify::TRACK_STATUS, row.id, (int64_t) row.status, keepsAnalysisData ? 1 : 0 });
    mediator.requestUiRefresh (notify::REFRESH_LISTS, 55);
}

void MediatorAnalysis::notifyTracksAnalysisState (const TrackRowArray& rows, const juce::Array<bool>& keepsAnalysisData)
{
    mediator.dropListViewsOfSource (1, 0);
    mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_CONTENTS, 1 });
    // The files loaded on decks 0 and 1, empty when no query was set.
    const juce::String deckPaths[2] = { loadedFile ? loadedFile (0) : juce::String(), loadedFile ? loadedFile (1) : juce::String() };
    // Per-track status goes only to rows whose file matches a loaded deck, compared without case;
    // other rows get only the list notification.
    if (rows.size() == keepsAnalysisData.size() && ! rows.isEmpty()
        && (deckPaths[0].isNotEmpty() || deckPaths[1].isNotEmpty()))
    {
        for (int i = 0; i < rows.size(); ++i)
        {
            const auto* row = rows.getUnchecked (i);
            if (row == nullptr || row->filePath.isEmpty())
                continue;
            if (row->filePath.equalsIgnoreCase (deckPaths[0]) || row->filePath.equalsIgnoreCase (deckPaths[1]))
                mediator.notifyListeners ({ notify::DATA_CHANGED, notify::TRACK_STATUS, row->id, (int64_t) row->status,
                                            keepsAnalysisData.getUnchecked (i) ? 1 : 0 });
        }
    }
    mediator.requestUiRefresh (notify::REFRESH_LISTS, 55);
}

void MediatorAnalysis::propagateListsOfTracksToSync (const juce::Array<int32_t>& contentIds)
{
    // Nothing happens without a listSync handler.
    if (contentIds.isEmpty() || ! listSync)
        return;
    struct Changed
    {
        int32_t id;
        uint8_t attribute;
        juce::String name;
    };
    std::vector<Changed> changed;
    {
        const juce::ScopedLock sl (mediator.getAnalysisLock());
        auto& library = mediator.getLibraryController();
        juce::Array<int32_t> playlists;
        for (auto id : contentIds)
        {
            juce::Array<int32_t> holding;
            // A nonzero result from getBelongPlaylists skips that track; each playlist is gathered
            // once across all tracks.
            if (library.getBelongPlaylists (id, holding) != 0)
                continue;
            for (auto p : holding)
                playlists.addIfNotAlreadyThere (p);
        }
        for (auto p : playlists)
        {
            ListDataPlaylist list;
            // Only playlists read with result 0 and a matching id are reported.
            if (library.getPlaylistData (p, list) == 0 && list.id == p)
                changed.push_back ({ p, list.attribute, list.getName() });
        }
    }
    // The handler runs after the lock is released.
    for (const auto& c : changed)
        listSync (c.id, c.attribute, c.name);
}

// ---- artwork -----------------------------------------------------------------------------------

int MediatorAnalysis::extractTrackArtwork (int32_t contentId, const juce::String& audioPath)
{
    int32_t imageId = 0;
    juce::String path;
    // addImage registers an image of ARTWORK_IMAGE_KIND and supplies the path for it; a failure or
    // an empty path gives -1.
    if (mediator.getLibraryController().addImage (ARTWORK_IMAGE_KIND, contentId, imageId, path) != 0 || path.isEmpty())
        return -1;
    const juce::File large (path);
    if (! large.getParentDirectory().isDirectory() && ! large.getParentDirectory().createDirectory())
        return -1;
    // The large image goes to path and a small copy beside it, named by smallArtworkPath; any
    // nonzero export result gives -1.
    return analyzer::CAnalyzerIF::exportArtwork (audioPath, true, path, true, smallArtworkPath (path), false, {}) == 0 ? 0 : -1;
}

// ---- the run on the "Database" thread ----------------------------------------------------------

void MediatorAnalysis::execAnalyze (DBCommandAnalyze& command)
{
    const juce::String head = "execAnalyze(commandNo=" + juce::String (command.getNumber()) + ")";
    auto trace = [&] (const juce::String& text) { mediator.logAnalysis (head + text); };
    trace (" call");

    const auto root = DatabaseMediator::getAnalysisRootPath();
    const juce::File rootFolder (root);
    // The root must start with "/" and be a directory; otherwise the queue is emptied and the
    // folder box shown.
    if (! root.startsWithChar ('/') || ! rootFolder.isDirectory())
    {
        refuseQueue (TRANS (FOLDER_TEXT));
        trace (" return Not Absolute Path");
        return;
    }
    const auto freeBytes = freeBytesOf (root);
    // A negative free size counts as unknown and lets the run go on.
    if (freeBytes >= 0 && freeBytes < MIN_FREE_BYTES)
    {
        refuseQueue (TRANS (FOLDER_TEXT));
        trace (" return Not Enough Memory");
        return;
    }
    // Without write access, the read-only flag is cleared once and the access checked again.
    if (! rootFolder.hasWriteAccess() && ! (rootFolder.setReadOnly (false, false) && rootFolder.hasWriteAccess()))
    {
        refuseQueue (TRANS (FOLDER_TEXT) + "\n" + TRANS (PERMISSION_TEXT));
        trace (" return No Write Permission");
        return;
    }
    // With allowAnalysis at 0 and the link query reporting active, nothing starts. Like the other
    // early returns, this posts no next command, so the queue waits until something else posts
    // one.
    if (ApplicationSettings::getInstance()->getIntValue ("allowAnalysis", 0) == 0 && linkActive && linkActive())
    {
        trace (" return HMR Connected");
        return;
    }
    if (isAnalysisPaused())
    {
        trace (" return Paused");
        return;
    }
    // A refusal of the front end is retried once after 10 ms.
    auto* front = analyzer::CAnalyzerIF::getInstance();
    if (front == nullptr || ! front->canStartAnalysis())
    {
        juce::Thread::sleep (10);
        if (front == nullptr || ! front->canStartAnalysis())
        {
            trace (" return Disabled");
            return;
        }
    }

    juce::Array<int32_t> waiting;
    getAnalysisQueue (waiting);
    if (waiting.isEmpty())
    {
        trace (" return All Canceled");
        return;
    }
    int32_t chosen = 0;
    // Mode 0 takes the first waiting track that the front end does not already hold; modes 1 and 2
    // take the first one.
    if (command.mode != 0)
    {
        chosen = waiting.getFirst();
    }
    else
    {
        for (auto id : waiting)
            if (! front->isQueuedOrAnalyzing (id))
            {
                chosen = id;
                break;
            }
    }
    if (chosen != 0)
    {
        const juce::ScopedLock sl (mediator.getAnalysisLock());
        // The queue was copied and the lock released; a track removed since then is dropped and
        // the next command posted instead.
        if (! queue.contains (chosen))
        {
            chosen = 0;
            postNextAnalyzeCommand();
        }
    }
    if (chosen == 0)
    {
        trace (" contentID < 0");
        trace (" return 0");
        return;
    }

    bool allBusy = false;
    RowDataTrack row;
    uint16_t state = 0;
    bool start = false;
    bool variableTempo = false;
    {
        const juce::ScopedLock sl (mediator.getAnalysisLock());
        // Unreadable tracks leave the queue without a failure count. Unsupported or missing files
        // also count a failure, and a missing file sets status bit 5 once.
        if (! readTrack (chosen, row, state))
        {
            trace (" track missing contentID = " + juce::String (chosen));
            queue.removeAllInstancesOf (chosen);
        }
        else if (! row.isSupportedFileType())
        {
            trace (" file not support contentID=" + juce::String (chosen) + " " + row.filePath);
            queue.removeAllInstancesOf (chosen);
            ++failedAttempts[chosen];
        }
        else if (! juce::File (row.filePath).existsAsFile())
        {
            trace (" file missing contentID=" + juce::String (chosen) + " " + row.filePath);
            queue.removeAllInstancesOf (chosen);
            ++failedAttempts[chosen];
            if (! row.getStatusBit5())
                mediator.getLibraryController().setTrackStatusBit5 (chosen, true);
        }
        else
        {
            auto* settings = ApplicationSettings::getInstance();
            // Mode 0 follows the trackAnalysisMode setting; otherwise only mode 2 means variable
            // tempo.
            if (command.mode == 0)
                variableTempo = settings->getIntValue ("trackAnalysisMode", 0) != 0;
            else
                variableTempo = command.mode == 2;

            // Artwork is looked up only once: both artwork bits are set whether or not a picture
            // was found or exported.
            if (! has (state, ARTWORK_LOOKED_UP))
            {
                analyzer::TrackTagInfo tags;
                if (analyzer::readTrackTags (row.filePath.toStdString(), &tags, false) == 0 && tags.pictureLength > 0)
                    extractTrackArtwork (chosen, row.filePath);
                state |= SMALL_ARTWORK_MADE | ARTWORK_LOOKED_UP;
            }
            else if (! has (state, SMALL_ARTWORK_MADE))
            {
                if (row.artworkPath.isNotEmpty())
                    analyzer::CAnalyzerIF::saveArtworkForTrack (row.artworkPath, false, {}, true,
                                                                smallArtworkPath (row.artworkPath), false, {});
                state |= SMALL_ARTWORK_MADE | ARTWORK_LOOKED_UP;
            }
            // A track neither analysed nor requested gets a full request unless a grid was
            // imported, and a key request when key analysis is enabled.
            if (! has (state, ANALYSED | FULL_REQUESTED))
            {
                if (! has (state, GRID_IMPORTED))
                    state |= FULL_REQUESTED;
                if (settings->getIntValue ("enableKeyAnalysis", 0) != 0)
                    state |= KEY_REQUESTED;
            }
            start = wantsAnalysis (state);
            if (start)
            {
                // STARTED is written before the lock is released, so startAutoAnalysis skips the
                // track while it runs.
                state |= STARTED;
                writeState (chosen, state, row, false);
            }
            else
            {
                // Nothing was asked of it; keep what the artwork step found.
                writeState (chosen, state, row, false);
                trace (" analyed contentID=" + juce::String (chosen) + " " + row.filePath);
                queue.removeAllInstancesOf (chosen);
            }
        }
    }

    if (start)
    {
        // Started outside the lock; the flags pass the full, grid-kept, key and extended requests.
        const int result = front->startAnalysis (chosen, row.filePath, row.analysisFilePath, variableTempo,
                                                 has (state, FULL_REQUESTED),
                                                 ! has (state, ANALYSED) && has (state, GRID_IMPORTED),
                                                 has (state, KEY_REQUESTED), has (state, EXTENDED_REQUESTED), &mediator);
        const auto started = " start_analyze(contentID=" + juce::String (chosen) + " " + row.filePath + ")==";
        if (result == CODE_NO_ERROR)
        {
            trace (started + "NO_ERROR");
        }
        else if (result == CODE_ALL_BUSY)
        {
            // All slots are busy: the track stays queued with STARTED cleared, and no next command
            // is posted here.
            trace (started + "E_MAX");
            const juce::ScopedLock sl (mediator.getAnalysisLock());
            writeState (chosen, (uint16_t) (state & ~STARTED), row, false);
            allBusy = true;
        }
        else
        {
            trace (started + "ERROR");
            const juce::ScopedLock sl (mediator.getAnalysisLock());
            queue.removeAllInstancesOf (chosen);
            ++failedAttempts[chosen];
        }
    }

    // The lock is taken again, since it was released around startAnalysis.
    if (! allBusy)
        postNextAnalyzeCommandLocked();
    trace (" return 0");
}

// ---- the reports of the analysis threads -------------------------------------------------------

int MediatorAnalysis::onAnalyzeProgress (int32_t trackId, int percent)
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // exchange stores now even when the report is dropped, so reports that keep arriving closer
    // together than PROGRESS_INTERVAL_MS are all dropped until 100 arrives.
    const double previous = lastProgressMs.exchange (now);
    if (percent != 100 && now - previous < PROGRESS_INTERVAL_MS)
        return 0;
    mediator.notifyUi ({ notify::DATA_CHANGED, notify::ANALYSIS_PROGRESS, trackId, (int64_t) percent });
    return 0;
}

int MediatorAnalysis::onAnalyzeWaveform (int32_t trackId, const analyzer::LoudHeightEntry* heights, int count)
{
    // Counts outside 0 to PREVIEW_ENTRIES, or a null array with entries, are ignored.
    if (count < 0 || count > PREVIEW_ENTRIES || (heights == nullptr && count > 0))
        return 0;
    for (int deck = 0; deck < 2; ++deck)
    {
        // Each deck gets its own block of PREVIEW_ENTRIES entries; those past count are
        // value-initialised.
        auto block = std::make_shared<std::vector<analyzer::LoudHeightEntry>> ((size_t) PREVIEW_ENTRIES);
        std::copy (heights, heights + count, block->begin());
        Notification n { notify::DATA_CHANGED, notify::ANALYSIS_PROGRESS, trackId };
        n.payload = std::static_pointer_cast<void> (block);
        mediator.notifyDeckListener (deck, std::move (n));
    }
    return 0;
}

int MediatorAnalysis::onAnalyzeComplete (int32_t trackId, const juce::String& analysisPath, int code,
                                         const analyzer::AnalyzeResultInfo& result, const juce::String& keyName)
{
    const juce::String head = "analyze_complete(contentID=" + juce::String (trackId);
    int remaining = 0;
    bool postNext = false;
    std::unique_ptr<RowDataTrack> changedRow;
    bool keeps = false;
    {
        const juce::ScopedLock sl (mediator.getAnalysisLock());
        // A cancelled track stays queued, and its state keeps everything but STARTED.
        if (code != CODE_CANCELED)
        {
            queue.removeAllInstancesOf (trackId);
            remaining = queue.size();
        }

        auto& library = mediator.getLibraryController();
        RowDataTrack row;
        uint16_t state = 0;
        if (! readTrack (trackId, row, state))
        {
            mediator.logAnalysis (head + ")");
            // A track that can no longer be read only moves the queue on.
            postNext = true;
        }
        else if (code == CODE_NO_ERROR)
        {
            mediator.logAnalysis (head + " NO_ERROR)");
            bool fullDone = false, replaced = false, stamped = false;
            // gridKept: a grid was imported but no analysis has been stored yet.
            const bool gridKept = ! has (state, ANALYSED) && has (state, GRID_IMPORTED);
            if (has (state, FULL_REQUESTED) || gridKept)
            {
                // A completion without a path would wipe the stored one: keep it then.
                if (analysisPath.isNotEmpty())
                    library.updateAnalysisOfTrack (trackId, analysisPath);
                stamped = true;
                // The tempo from the result is taken only for a full request; a grid-kept pass
                // keeps the stored bpm.
                const int32_t bpm = has (state, FULL_REQUESTED) ? result.tempo : row.bpm;
                library.modifyAudioProperties (trackId, bpm, result.sampleRate, result.bitRate, result.bitDepth, result.length);
                fullDone = has (state, FULL_REQUESTED);
                // The track now counts as analysed with extended data, and the imported grid is
                // superseded.
                state = (uint16_t) ((state | ANALYSED | EXTENDED_PRESENT) & ~GRID_IMPORTED);
                replaced = true;
            }
            if (has (state, KEY_REQUESTED) && keyName.isNotEmpty())
                library.modifyKeyName (trackId, keyName);
            if (has (state, EXTENDED_REQUESTED))
            {
                // stamped keeps the analysis path from being written a second time.
                if (! stamped && analysisPath.isNotEmpty())
                    library.updateAnalysisOfTrack (trackId, analysisPath);
                state |= EXTENDED_PRESENT;
            }
            // Clearing STARTED and every request leaves needsAnalysis false now that ANALYSED is
            // set.
            state &= (uint16_t) ~(STARTED | ANY_REQUEST);
            if (auto* updated = library.setAnalysisState (trackId, state, nullptr, fullDone))
                row = *updated;
            else
                library.getTrackCopy (trackId, row);
            // A success resets the track's failure count.
            failedAttempts.erase (trackId);
            changedRow = std::make_unique<RowDataTrack> (row);
            // keeps is true when the analysis data was not replaced, as in a key-only pass.
            keeps = ! replaced;
            postNext = true;
        }
        else if (code == CODE_FAILED)
        {
            mediator.logAnalysis (head + " E_FAILED)");
            // A failure the result marks as not supported also sets the file type to
            // FILE_TYPE_NONE, once.
            if (result.notSupported != 0 && row.fileType != FILE_TYPE_NONE)
            {
                library.modifyFileType (trackId, FILE_TYPE_NONE);
                row.fileType = FILE_TYPE_NONE;
                changedRow = std::make_unique<RowDataTrack> (row);
            }
            ++failedAttempts[trackId];
            postNext = true;
        }
        else if (code == CODE_CANCELED)
        {
            mediator.logAnalysis (head + " W_CANCELED)");
            writeState (trackId, (uint16_t) (state & ~STARTED), row, false);
            changedRow = std::make_unique<RowDataTrack> (row);
        }
    }

    // A cancel sends neither a queue length nor a playlist synchronisation.
    if (code != CODE_CANCELED)
    {
        mediator.notifyUi ({ notify::DATA_CHANGED, notify::ANALYSIS_QUEUE_LENGTH, remaining });
        if (trackId != 0)
            propagateListsOfTracksToSync ({ trackId });
    }
    if (changedRow != nullptr)
        notifyTrackAnalysisState (*changedRow, keeps);
    // Posted after the notifications, with the lock taken afresh.
    if (postNext)
        postNextAnalyzeCommandLocked();
    return 0;
}
}
