// The analysis queue of the mediator without analyses running: start-up, additions, pause and
// restart, the request rules, cancel and clear, the front of the queue, the failure bound, the
// checks of an analyse command, and the progress and preview forwarding.
#include "library/mediator/tests/MediatorAnalysisTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
using namespace analysistest;

// Drives the mediator's analysis queue directly: commands are run on the test thread, and
// notifications are read back through the fixture's listeners and log.
class MediatorAnalysisQueue : public MediatorAnalysisFixture
{
protected:
    /** n tracks added before start-up (files not written: nothing runs them); their ids. */
    juce::Array<int32_t> startWithTracks (int n, bool autoAnalysis = true)
    {
        // AutoAnalysis is set before the tracks are added and before start-up, because start-up's
        // queueing depends on it. The audio files are never written.
        ApplicationSettings::getInstance()->setBoolValue ("AutoAnalysis", autoAnalysis);
        juce::Array<int32_t> ids;
        for (int i = 0; i < n; ++i)
            ids.add (addTrack (audioFile ("t" + juce::String (i) + ".wav")));
        EXPECT_EQ (mediator->startup (false, nullptr), 0);
        return ids;
    }

    /** Runs one analyse command on the calling thread. */
    void runCommand (int32_t mode = 0)
    {
        // Numbers the command from the mediator's own counter and executes it synchronously, so
        // its log line and its effect on the queue can be checked straight away.
        db::DBCommandAnalyze command (mediator->getCommandCounter());
        command.mode = mode;
        analysis().execAnalyze (command);
    }

    // Scans the log from the newest line backwards for an execAnalyze result line and returns the
    // text after ") return ". For example, "execAnalyze(commandNo=3) return Paused" gives
    // "Paused". It returns an empty string when there is no such line.
    juce::String lastExecLine()
    {
        const auto lines = testLog();
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].contains ("execAnalyze(commandNo=") && lines[i].contains (") return "))
                return lines[i].fromFirstOccurrenceOf (") return ", false, false).trim();
        return {};
    }
};

TEST_F (MediatorAnalysisQueue, StartupQueuesTheUnanalysedTracksInOrder)
{
    const auto ids = startWithTracks (3);
    EXPECT_EQ (queue(), ids);
    EXPECT_FALSE (analysis().isAnalysisPaused());
    // One command was posted for the whole queue, and the log names the number it took.
    EXPECT_EQ (commandCounter(), 1u);
    EXPECT_EQ (countLinesContaining (testLog(), "postCommand(new DBCommandAnalyze(commandNo=0)) 2"), 1);
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (MediatorAnalysisQueue, StartupWithAutoAnalysisOffQueuesNothing)
{
    // With AutoAnalysis off, start-up leaves the queue empty and posts no command.
    startWithTracks (2, false);
    EXPECT_TRUE (queue().isEmpty());
    EXPECT_EQ (commandCounter(), 0u);
    // Additions are dropped silently too.
    analysis().addToAnalysisQueue ({ 1, 2 });
    EXPECT_TRUE (queue().isEmpty());
    EXPECT_EQ (countLinesContaining (testLog(), "Add Analysis"), 0);
}

TEST_F (MediatorAnalysisQueue, StartupWithoutTheAnalysisFolderShowsTrackAnalysisOnce)
{
    addTrack (audioFile ("a.wav"));
    // Removes the analysis folder so start-up cannot create analysis files. The second start-up
    // must not repeat the message.
    ASSERT_TRUE (juce::File (db::DatabaseMediator::getAnalysisRootPath()).deleteRecursively());
    EXPECT_EQ (mediator->startup (false, nullptr), 0);
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "Track Analysis|tunevault can not create the analysis file in the folder you specified in the Preferences.");
    EXPECT_TRUE (queue().isEmpty());
    EXPECT_EQ (commandCounter(), 0u);
    EXPECT_EQ (mediator->startup (false, nullptr), 0);
    EXPECT_EQ (messages.size(), 1);
}

TEST_F (MediatorAnalysisQueue, PauseRestartAndAdditions)
{
    const auto ids = startWithTracks (2);
    const auto posted = commandCounter();

    analysis().pauseAnalysis();
    EXPECT_TRUE (analysis().isAnalysisPaused());
    // While the queue is paused, asking for the next command posts nothing.
    analysis().postNextAnalyzeCommandLocked();
    EXPECT_EQ (commandCounter(), posted);
    auto log = testLog();
    EXPECT_EQ (countLinesContaining (log, "Pause Analysis"), 1);
    EXPECT_EQ (countLinesContaining (log, "Pausing Analysis... remain=2"), 1);

    // Adding resumes: the pause is cleared and a command posted for the longer queue.
    analysis().addToAnalysisQueue ({ 77, ids[0], 0 });
    EXPECT_FALSE (analysis().isAnalysisPaused());
    EXPECT_EQ (queue(), juce::Array<int32_t> ({ ids[0], ids[1], 77 }));
    EXPECT_EQ (commandCounter(), posted + 1);
    log = testLog();
    EXPECT_EQ (countLinesContaining (log, "Add Analysis"), 1);
    EXPECT_EQ (countLinesContaining (log, "postCommand(new DBCommandAnalyze(commandNo=" + juce::String (posted) + ") remain=3"), 1);

    // Restarting an empty queue posts nothing.
    analysis().pauseAnalysis();
    // After the clear, restartAnalysis lifts the pause but posts no command for an empty queue.
    EXPECT_EQ (analysis().clearAnalysisQueue(), 0);
    EXPECT_TRUE (queue().isEmpty());
    analysis().restartAnalysis();
    EXPECT_FALSE (analysis().isAnalysisPaused());
    EXPECT_EQ (commandCounter(), posted + 1);
    EXPECT_EQ (countLinesContaining (testLog(), "Restart Analysis"), 1);
}

TEST_F (MediatorAnalysisQueue, QueueAtFrontMovesOrInsertsAndPostsOnlyForNewTracks)
{
    const auto ids = startWithTracks (3);
    const auto posted = commandCounter();

    // A track that is already queued is moved to the front. The call returns false and posts no
    // command, and repeating it changes nothing.
    EXPECT_FALSE (analysis().queueAtFront (ids[2], 3));
    EXPECT_EQ (queue(), juce::Array<int32_t> ({ ids[2], ids[0], ids[1] }));
    EXPECT_FALSE (analysis().queueAtFront (ids[2], 3));
    EXPECT_EQ (commandCounter(), posted);

    // An id that was not queued is put at the front. The call returns true and posts one command.
    EXPECT_TRUE (analysis().queueAtFront (99, 4));
    EXPECT_EQ (queue(), juce::Array<int32_t> ({ 99, ids[2], ids[0], ids[1] }));
    EXPECT_TRUE (analysis().isQueued (99));
    EXPECT_EQ (commandCounter(), posted + 1);
    EXPECT_EQ (countLinesContaining (testLog(), "postCommand(new DBCommandAnalyze(commandNo=" + juce::String (posted) + ")) 4"), 1);
}

TEST_F (MediatorAnalysisQueue, RepeatedFailuresEndAutomaticRequeueingUntilTheUserAsks)
{
    const auto ids = startWithTracks (1);
    const int32_t id = ids[0];
    // A default AnalyzeResultInfo with result -1 stands for a failed analysis.
    const analyzer::AnalyzeResultInfo failed;
    for (int attempt = 0; attempt < db::MediatorAnalysis::MAX_FAILED_ATTEMPTS; ++attempt)
    {
        SCOPED_TRACE (attempt);
        EXPECT_TRUE (analysis().isQueued (id));
        analysis().onAnalyzeComplete (id, {}, -1, failed, {});
        EXPECT_FALSE (analysis().isQueued (id));
        // The export puts it back at the front, until the bound is reached.
        const bool queuedAgain = analysis().queueAtFront (id, 3);
        // queueAtFront succeeds after every failure except the one that reaches
        // MAX_FAILED_ATTEMPTS. If the bound were 3, attempts 0 and 1 would requeue the track and
        // attempt 2 would not.
        EXPECT_EQ (queuedAgain, attempt + 1 < db::MediatorAnalysis::MAX_FAILED_ATTEMPTS);
    }
    EXPECT_FALSE (analysis().isQueued (id));
    // The automatic path also refuses a track that has hit the bound.
    analysis().addToAnalysisQueue ({ id });
    EXPECT_FALSE (analysis().isQueued (id));

    // An explicit request of the user tries again.
    EXPECT_EQ (analysis().reanalyzeTracks ({ id }, false), 1);
    EXPECT_TRUE (analysis().isQueued (id));
    EXPECT_EQ (analysis().getFailedAttempts (id), 0);
}

// ---- request rules -------------------------------------------------------------------------------

TEST_F (MediatorAnalysisQueue, RequestsRewriteTheStateAndQueueWhatNeedsAnalysis)
{
    // Each case sets a starting state, then makes one request with the given flags. It records
    // whether the track should be queued and which state bits must be set or clear afterwards.
    struct Case
    {
        const char* name;
        uint16_t before;
        bool reanalyse, key, notAnalysed;
        bool queued;
        uint16_t set, clear;   // bits that must be set and clear afterwards
    };
    const Case cases[] = {
        { "not-analysed, complete without extended", ANALYSED, false, false, true, true, ANALYSED | EXTENDED_REQUESTED, FULL_REQUESTED },
        { "not-analysed, complete with extended", ANALYSED | EXTENDED_PRESENT, false, false, true, false, ANALYSED | EXTENDED_PRESENT,
          FULL_REQUESTED | EXTENDED_REQUESTED },
        { "not-analysed, imported grid", GRID_IMPORTED, false, false, true, true, GRID_IMPORTED, FULL_REQUESTED },
        { "key of an analysed track", ANALYSED | EXTENDED_PRESENT, false, true, false, true, ANALYSED | EXTENDED_PRESENT | KEY_REQUESTED,
          FULL_REQUESTED },
        { "reanalyse replaces everything", ANALYSED | EXTENDED_PRESENT | GRID_IMPORTED | STARTED, true, false, false, true, FULL_REQUESTED,
          ANALYSED | EXTENDED_PRESENT | GRID_IMPORTED | STARTED },
    };
    // Automatic analysis is off, so start-up queues nothing and every queue entry comes from the
    // requests below.
    const auto ids = startWithTracks ((int) std::size (cases), false);
    analysis().pauseAnalysis();  // the commands the requests post end at once
    withListeners();
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const int32_t id = ids[(int) i];
        setState (id, c.before);
        // queueAnalysis returns the number of tracks it queued: 1 or 0 here.
        EXPECT_EQ (analysis().queueAnalysis (nullptr, { id }, 0, c.reanalyse, c.key, c.notAnalysed, false), c.queued ? 1 : 0);
        EXPECT_EQ (analysis().isQueued (id), c.queued);
        const auto after = stateOf (id);
        EXPECT_EQ (after & c.set, c.set) << std::hex << after;
        EXPECT_EQ (after & c.clear, 0) << std::hex << after;
    }
    // Every track of a single request got its own row notification.
    pump();
    EXPECT_EQ (ui.of (1, 13).size(), std::size (cases));
    EXPECT_EQ (decks[0].of (1, 12).size(), std::size (cases));
}

TEST_F (MediatorAnalysisQueue, RequestOrderDuplicatesZerosAndUnsupportedTracks)
{
    // Four tracks start unqueued. ids[3] and ids[1] are then queued through the automatic path, so
    // they are the ones already waiting.
    const auto ids = startWithTracks (4, false);
    const int32_t unsupported = addTrack (audioFile ("notes.txt"));
    ApplicationSettings::getInstance()->setBoolValue ("AutoAnalysis", true);
    analysis().addToAnalysisQueue ({ ids[3], ids[1] });
    const auto posted = commandCounter();

    // An empty list and a list of zeros both return 0 and post no command.
    EXPECT_EQ (analysis().queueAnalysis (nullptr, {}, 0, true, false, false, false), 0);
    EXPECT_EQ (analysis().queueAnalysis (nullptr, { 0, 0 }, 0, true, false, false, false), 0);
    EXPECT_EQ (commandCounter(), posted);

    // The request's tracks come first in ascending order, then those that waited, no twice.
    EXPECT_EQ (analysis().queueAnalysis (nullptr, { ids[2], ids[0], ids[2], unsupported, ids[1], 0 }, 2, true, false, false, false), 3);
    EXPECT_EQ (queue(), juce::Array<int32_t> ({ ids[0], ids[1], ids[2], ids[3] }));
    EXPECT_EQ (commandCounter(), posted + 1);
    EXPECT_FALSE (analysis().isQueued (unsupported));
    EXPECT_EQ (stateOf (unsupported) & FULL_REQUESTED, 0);
}

TEST_F (MediatorAnalysisQueue, SeveralTracksAreQueuedOnTheCollectionThreadAndNotifiedAsOneBatch)
{
    const auto ids = startWithTracks (3, false);
    analysis().pauseAnalysis();
    withListeners();
    // The query returns the path in upper case, and only for deck 1, so the loaded track is
    // matched to its row without regard to case.
    const auto deckPath = rowOf (ids[1]).filePath;
    analysis().setLoadedFileQuery ([deckPath] (int deck) { return deck == 1 ? deckPath.toUpperCase() : juce::String(); });

    EXPECT_EQ (analysis().reanalyzeTracks (ids, false), 3);
    EXPECT_EQ (queue(), ids);
    pump();
    // Several tracks give one (1, 14) notification and no (1, 13) notifications per row.
    EXPECT_TRUE (ui.of (1, 13).empty());
    ASSERT_EQ (ui.of (1, 14).size(), 1u);
    EXPECT_EQ (ui.of (1, 14)[0].param2, 1);
    // Only the track loaded on a deck is announced to the decks.
    const auto toDecks = decks[0].of (1, 12);
    ASSERT_EQ (toDecks.size(), 1u);
    EXPECT_EQ (toDecks[0].param2, ids[1]);
    EXPECT_EQ (toDecks[0].value, 0);
}

TEST_F (MediatorAnalysisQueue, CollectionRequestShowsPreparingWhileItWorks)
{
    // Creating alert windows needs a display, so the test is skipped without one.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (the test command starts Xvfb)";
    const auto ids = startWithTracks (2, false);
    analysis().pauseAnalysis();
    analysis().setProgressWindowsEnabled (true);

    // A timer on the message thread looks for the window while the request runs.
    struct Watcher : juce::Timer
    {
        void timerCallback() override
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                    if (w->getName() == "Preparing..." && w->isCurrentlyModal())
                        seen = true;
        }
        bool seen = false;
    } watcher;
    watcher.startTimer (20);
    EXPECT_EQ (analysis().reanalyzeTracks (ids, false), 2);
    watcher.stopTimer();
    EXPECT_TRUE (watcher.seen);
    EXPECT_EQ (queue(), ids);
    // After the request returns, no AlertWindow is left on the desktop.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_EQ (dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)), nullptr);
}

TEST_F (MediatorAnalysisQueue, StartAutoAnalysisLeavesStartedTracksOut)
{
    const auto ids = startWithTracks (3, false);
    setState (ids[0], STARTED);
    setState (ids[1], ANALYSED | EXTENDED_PRESENT);
    ApplicationSettings::getInstance()->setBoolValue ("AutoAnalysis", true);
    // The 500 queued here is gone afterwards, so startAutoAnalysis replaces the queue. It skips
    // the track marked STARTED and the one already analysed, and queues only ids[2].
    analysis().addToAnalysisQueue ({ 500 });
    EXPECT_EQ (analysis().startAutoAnalysis(), 1);
    EXPECT_EQ (queue(), juce::Array<int32_t> ({ ids[2] }));

    ApplicationSettings::getInstance()->setBoolValue ("AutoAnalysis", false);
    // With AutoAnalysis off, the call queues nothing, returns 0 and leaves the existing queue as
    // it was.
    EXPECT_EQ (analysis().startAutoAnalysis(), 0);
    EXPECT_EQ (queue(), juce::Array<int32_t> ({ ids[2] }));
}

TEST_F (MediatorAnalysisQueue, CancelNotifiesOnlyWhenSomethingWasQueued)
{
    startWithTracks (2);
    analysis().pauseAnalysis();
    withListeners();
    EXPECT_EQ (analysis().cancelAnalysis(), 0);
    EXPECT_TRUE (queue().isEmpty());
    EXPECT_EQ (analysis().cancelAnalysis(), 0);
    pump();
    // Only the first cancel, which emptied the two-track queue, sends a queue-length notification,
    // and that notification carries length 0. The second cancel finds the queue empty and sends
    // nothing.
    const auto lengths = ui.of (1, 11);
    ASSERT_EQ (lengths.size(), 1u);
    EXPECT_EQ (lengths[0].param2, 0);
}

// ---- the checks of an analyse command ------------------------------------------------------------

TEST_F (MediatorAnalysisQueue, FolderChecksEmptyTheQueueAndSpeakOnlyWhenItHeldTracks)
{
    startWithTracks (2);
    auto* settings = ApplicationSettings::getInstance();
    const auto absolute = settings->getStringValue ("vantormDirectory", {});

    // A relative analysis folder makes the command stop with "Not Absolute Path" and empty the
    // queue. The second run finds the queue empty and shows no further message.
    settings->setStringValue ("vantormDirectory", "relative/place");
    runCommand();
    EXPECT_EQ (lastExecLine(), "Not Absolute Path");
    EXPECT_TRUE (queue().isEmpty());
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Track Analysis|tunevault can not create the analysis file"));
    runCommand();
    EXPECT_EQ (messages.size(), 1);

    settings->setStringValue ("vantormDirectory", absolute);
    analysis().addToAnalysisQueue ({ 1 });
    // The analysis folder is made read-only, and track 1 is queued so the run has something to do.
    juce::File (db::DatabaseMediator::getAnalysisRootPath()).setReadOnly (true, false);
    runCommand();
    // The folder is ours: its write bit can be given back, so the run goes on (to the pause).
    EXPECT_NE (lastExecLine(), "No Write Permission");
    EXPECT_TRUE (juce::File (db::DatabaseMediator::getAnalysisRootPath()).hasWriteAccess());
}

TEST_F (MediatorAnalysisQueue, FreeSpaceOfTenMebibytesIsEnough)
{
    // The freeSpace hook is a lambda with no captures, so the value it reports is kept in a static
    // atomic that each case changes.
    static std::atomic<int64_t> freeBytes { 0 };
    db::MediatorServices services;
    services.controllerServices.freeSpace = [] (const juce::File&) { return freeBytes.load(); };
    // The mediator is destroyed and rebuilt so it uses the services that include the free-space
    // hook.
    mediator.reset();
    makeMediator (services);
    const auto ids = startWithTracks (1);
    analysis().pauseAnalysis();

    const struct
    {
        int64_t bytes;
        const char* outcome;
        bool kept;
    } cases[] = { { db::MediatorAnalysis::MIN_FREE_BYTES, "Paused", true }, { db::MediatorAnalysis::MIN_FREE_BYTES - 1, "Not Enough Memory", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        freeBytes = c.bytes;
        runCommand();
        EXPECT_EQ (lastExecLine(), c.outcome);
        EXPECT_EQ (analysis().isQueued (ids[0]), c.kept);
    }
    EXPECT_EQ (messages.size(), 1);
}

TEST_F (MediatorAnalysisQueue, ActiveLinkHoldsTheQueueUnlessAnalysisIsAllowed)
{
    const auto ids = startWithTracks (1);
    // The link query always reports an active link. allowAnalysis 0 stops the run with "HMR
    // Connected", and 1 lets it reach the pause. The track stays queued either way.
    analysis().setLinkActiveQuery ([] { return true; });
    analysis().pauseAnalysis();
    const struct
    {
        int allow;
        const char* outcome;
    } cases[] = { { 0, "HMR Connected" }, { 1, "Paused" } };
    for (const auto& c : cases)
    {
        ApplicationSettings::getInstance()->setIntValue ("allowAnalysis", c.allow);
        runCommand();
        EXPECT_EQ (lastExecLine(), c.outcome);
        EXPECT_TRUE (analysis().isQueued (ids[0]));
    }
}

TEST_F (MediatorAnalysisQueue, MissingFilesAndFinishedTracksLeaveTheQueueAndTheChainGoesOn)
{
    const auto ids = startWithTracks (3);
    // ids[0]: the file was never written; ids[1]: analysed with nothing requested.
    setState (ids[1], ANALYSED | EXTENDED_PRESENT | (1u << 2) | (1u << 3));
    // The file of ids[1] is written, so that track is not treated as missing. The file of ids[0]
    // never exists.
    writeKickWav (audioFile ("t1.wav"), 1.0);

    const auto posted = commandCounter();
    // The first run drops the missing track, marks it STATUS_FILE_MISSING and posts the next
    // command.
    runCommand();
    EXPECT_FALSE (analysis().isQueued (ids[0]));
    EXPECT_NE (rowOf (ids[0]).status & STATUS_FILE_MISSING, 0u);
    EXPECT_EQ (commandCounter(), posted + 2);  // the run's own and the next one
    EXPECT_EQ (countLinesContaining (testLog(), "file missing contentID=" + juce::String (ids[0])), 1);

    // The second run drops ids[1], which needs nothing, and clears its STARTED and FULL_REQUESTED
    // bits. Only ids[2] is left.
    runCommand();
    EXPECT_FALSE (analysis().isQueued (ids[1]));
    EXPECT_EQ (countLinesContaining (testLog(), "analyed contentID=" + juce::String (ids[1])), 1);
    EXPECT_EQ (stateOf (ids[1]) & (STARTED | FULL_REQUESTED), 0);
    EXPECT_EQ (queue(), juce::Array<int32_t> ({ ids[2] }));
}

TEST_F (MediatorAnalysisQueue, CancelledAnalysisStaysQueuedWithoutAStartedMark)
{
    const auto ids = startWithTracks (1);
    setState (ids[0], STARTED | FULL_REQUESTED);
    const auto posted = commandCounter();
    // A result of -129 keeps the track queued, clears STARTED and posts no new command.
    analysis().onAnalyzeComplete (ids[0], {}, -129, {}, {});
    EXPECT_TRUE (analysis().isQueued (ids[0]));
    EXPECT_EQ (stateOf (ids[0]) & STARTED, 0);
    EXPECT_EQ (commandCounter(), posted);
}

// ---- reports -------------------------------------------------------------------------------------

TEST_F (MediatorAnalysisQueue, CompletionWritesWhatTheRequestAskedFor)
{
    struct Case
    {
        const char* name;
        uint16_t before;
        int32_t bpmAfter;
        bool keyWritten;
        int keepsFlag;   // what the decks are told
    };
    // Each case gives a track a starting state and then feeds it the same result. The result's
    // tempo, 12345, replaces the stored 12600 only for a full analysis. The key "Am" is written
    // only when KEY_REQUESTED was set.
    const Case cases[] = {
        { "full analysis", FULL_REQUESTED | KEY_REQUESTED | STARTED, 12345, true, 0 },
        { "imported grid keeps its tempo", GRID_IMPORTED | STARTED, 12600, false, 0 },
        { "extended only", ANALYSED | EXTENDED_REQUESTED | STARTED, 12600, false, 1 },
        { "key only", ANALYSED | EXTENDED_PRESENT | KEY_REQUESTED | STARTED, 12600, true, 1 },
    };
    const auto ids = startWithTracks ((int) std::size (cases));
    analysis().pauseAnalysis();
    withListeners();
    analyzer::AnalyzeResultInfo result;
    result.tempo = 12345;
    result.sampleRate = 48000;
    result.bitRate = 1536;
    result.bitDepth = 16;
    result.length = 200;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const int32_t id = ids[(int) i];
        {
            // The library row is changed under the mediator's analysis lock.
            const juce::ScopedLock sl (mediator->getAnalysisLock());
            library().modifyAudioProperties (id, 12600, 44100, 1411, 16, 200);
        }
        setState (id, c.before);
        // Each case gets its own analysis path under the analysis root's VANTORM folder.
        const auto datPath = juce::String (root.path()) + "/VANTORM/x/ANLZ000" + juce::String ((int) i) + ".DAT";
        analysis().onAnalyzeComplete (id, datPath, 0, result, "Am");
        EXPECT_FALSE (analysis().isQueued (id));
        const auto row = rowOf (id);
        EXPECT_EQ (row.bpm, c.bpmAfter);
        EXPECT_EQ (row.key.getName(), c.keyWritten ? juce::String ("Am") : juce::String());
        EXPECT_NE (row.status & STATUS_ANALYSED, 0u);
        const auto after = stateOf (id);
        EXPECT_EQ (after & (ANALYSED | EXTENDED_PRESENT), ANALYSED | EXTENDED_PRESENT) << std::hex << after;
        EXPECT_EQ (after & (STARTED | GRID_IMPORTED | FULL_REQUESTED | EXTENDED_REQUESTED | KEY_REQUESTED), 0) << std::hex << after;
        // The stored analysis path is checked only when the decks are told 0, or when extended
        // analysis was requested.
        if (c.keepsFlag == 0 || (c.before & EXTENDED_REQUESTED) != 0)
            EXPECT_EQ (row.analysisFilePath, datPath);
    }
    pump();
    // decks[1] receives one (1, 12) notification per completion, in case order, and the value of
    // each is that case's keepsFlag.
    const auto told = decks[1].of (1, 12);
    ASSERT_EQ (told.size(), std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (told[i].value, cases[i].keepsFlag) << cases[i].name;
    EXPECT_EQ (ui.of (1, 13).size(), std::size (cases));
    // The last queue-length notification carries 0, because every track has left the queue by
    // then.
    EXPECT_EQ (ui.of (1, 11).back().param2, 0);
}

TEST_F (MediatorAnalysisQueue, UnsupportedFileLosesItsTypeAndKeepsTheStartedMark)
{
    const auto ids = startWithTracks (2);
    analysis().pauseAnalysis();
    withListeners();
    setState (ids[0], FULL_REQUESTED | STARTED);
    analyzer::AnalyzeResultInfo result;
    // A result flagged as not supported removes the track from the queue and clears its file type,
    // but STARTED is kept.
    result.notSupported = 1;
    analysis().onAnalyzeComplete (ids[0], {}, -1, result, {});
    EXPECT_EQ (queue(), juce::Array<int32_t> ({ ids[1] }));
    EXPECT_EQ (rowOf (ids[0]).fileType, db::FILE_TYPE_NONE);
    EXPECT_NE (stateOf (ids[0]) & STARTED, 0);
    pump();
    // A single queue-length notification carries 1, the ids[1] still waiting. decks[0] is told 0.
    ASSERT_EQ (ui.of (1, 11).size(), 1u);
    EXPECT_EQ (ui.of (1, 11)[0].param2, 1);
    ASSERT_EQ (decks[0].of (1, 12).size(), 1u);
    EXPECT_EQ (decks[0].of (1, 12)[0].value, 0);
}


TEST_F (MediatorAnalysisQueue, ProgressIsThrottledExceptAtTheEnd)
{
    startWithTracks (0);
    withListeners();
    analysis().onAnalyzeProgress (7, 37);
    analysis().onAnalyzeProgress (7, 38);   // at once: dropped
    analysis().onAnalyzeProgress (7, 100);  // the end always goes
    juce::Thread::sleep (30);
    analysis().onAnalyzeProgress (7, 40);   // a pause of 20 ms or more lets the next one through
    pump();
    // The progress values that reached the UI are collected in order, and each one must belong to
    // track 7.
    std::vector<int64_t> seen;
    for (const auto& s : ui.of (1, 10))
    {
        EXPECT_EQ (s.param2, 7);
        seen.push_back (s.data);
    }
    EXPECT_EQ (seen, (std::vector<int64_t> { 37, 100, 40 }));
}

TEST_F (MediatorAnalysisQueue, PreviewGoesToDecksOneAndTwoPaddedTo400)
{
    startWithTracks (0);
    withListeners();
    // The heights run from 2 to 21, so any zero in a delivered block must be padding.
    std::vector<analyzer::LoudHeightEntry> heights (401);
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = { 2 + (int32_t) (i % 20), (int32_t) (i % 6) };
    // The call with 401 entries produces no notification. The call with 3 entries is padded with
    // zeros to 400 and sent to decks 0 and 1 only, never to deck 2 or the UI.
    analysis().onAnalyzeWaveform (9, heights.data(), 401);
    analysis().onAnalyzeWaveform (9, heights.data(), 3);
    pump();
    for (int deck = 0; deck < 2; ++deck)
    {
        SCOPED_TRACE (deck);
        const auto got = decks[deck].of (1, 10);
        ASSERT_EQ (got.size(), 1u);
        EXPECT_EQ (got[0].param2, 9);
        const auto* block = static_cast<const std::vector<analyzer::LoudHeightEntry>*> (got[0].payload.get());
        ASSERT_NE (block, nullptr);
        ASSERT_EQ (block->size(), 400u);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE ((*block)[(size_t) i].height == heights[(size_t) i].height && (*block)[(size_t) i].colourClass == heights[(size_t) i].colourClass);
        EXPECT_EQ ((*block)[3].height, 0);
        EXPECT_EQ ((*block)[399].height, 0);
    }
    EXPECT_TRUE (decks[2].of (1, 10).empty());
    EXPECT_TRUE (ui.of (1, 10).empty());
}
}
