// Analyses run by the mediator on generated tracks through the real analysis front end: the
// start-up queue worked on the "Database" thread, the rows and files it leaves, the
// notifications, pause and restart of a running analysis, a new analysis on request, and a
// broken file that must not come back for ever.
#include "library/mediator/tests/MediatorAnalysisTestSupport.h"

namespace
{
using namespace analysistest;

constexpr int ANALYSIS_TIMEOUT_MS = 180000;

class MediatorAnalysisRun : public MediatorAnalysisFixture
{
protected:
    bool analysed (int32_t id)
    {
        return (rowOf (id).status & STATUS_ANALYSED) != 0 && ! analysis().isQueued (id);
    }

    bool waitForAnalysed (const juce::Array<int32_t>& ids)
    {
        const bool ok = tvtest::pumpUntil ([&] {
            for (auto id : ids)
                if (! analysed (id))
                    return false;
            return true;
        }, ANALYSIS_TIMEOUT_MS, 20);
        pump (100);
        return ok;
    }

    static void saveFiles (const juce::String& datPath)
    {
        tvtest::saveArtifact (datPath.toStdString());
        const auto ext = datPath.upToLastOccurrenceOf (".", false, false) + ".EXT";
        if (juce::File (ext).existsAsFile())
            tvtest::saveArtifact (ext.toStdString());
    }

    void closeAndSaveLibrary()
    {
        const auto folder = juce::File (mediator->getDatabaseFolderPath());
        mediator.reset();
        for (auto name : { "datafile.edb", "ExtData.edb" })
            if (folder.getChildFile (name).existsAsFile())
                tvtest::saveArtifact (folder.getChildFile (name).getFullPathName().toStdString());
    }
};

TEST_F (MediatorAnalysisRun, StartupQueueIsAnalysedOnTheDatabaseThread)
{
    const struct
    {
        const char* name;
        double bpm;
    } tracks[] = { { "one.wav", 120.0 }, { "two.wav", 128.0 } };
    juce::Array<int32_t> ids;
    for (const auto& t : tracks)
    {
        writeKickWav (audioFile (t.name), 10.0, t.bpm);
        ids.add (addTrack (audioFile (t.name)));
    }
    withListeners();
    ASSERT_EQ (mediator->startup (false, nullptr), 0);
    ASSERT_TRUE (waitForAnalysed (ids));

    for (int i = 0; i < ids.size(); ++i)
    {
        SCOPED_TRACE (tracks[i].name);
        const auto row = rowOf (ids[i]);
        EXPECT_NEAR (row.bpm, tracks[i].bpm * 100, 60);
        EXPECT_EQ (row.sampleRate, 44100);
        EXPECT_TRUE (row.key.getName().isNotEmpty());
        ASSERT_TRUE (juce::File (row.analysisFilePath).existsAsFile()) << row.analysisFilePath;
        EXPECT_TRUE (juce::File (row.analysisFilePath.upToLastOccurrenceOf (".", false, false) + ".EXT").existsAsFile());
        EXPECT_TRUE (row.analysisFilePath.startsWith (db::DatabaseMediator::getAnalysisRootPath()));
        const auto state = stateOf (ids[i]);
        EXPECT_EQ (state & (ANALYSED | EXTENDED_PRESENT), ANALYSED | EXTENDED_PRESENT);
        EXPECT_EQ (state & (STARTED | FULL_REQUESTED | EXTENDED_REQUESTED | KEY_REQUESTED), 0);
        saveFiles (row.analysisFilePath);

        // The browse listener saw the end of its progress and its new row; the decks were told
        // that the grid and waveforms were replaced, and got the growing preview.
        bool ended = false;
        for (const auto& s : ui.of (1, 10))
            ended = ended || (s.param2 == ids[i] && s.data == 100);
        EXPECT_TRUE (ended);
        bool rowSeen = false;
        for (const auto& s : ui.of (1, 13))
            if (auto* r = static_cast<const db::RowDataTrack*> (s.payload.get()); r != nullptr && r->id == ids[i])
                rowSeen = rowSeen || (r->status & STATUS_ANALYSED) != 0;
        EXPECT_TRUE (rowSeen);
        bool deckTold = false;
        for (const auto& s : decks[1].of (1, 12))
            deckTold = deckTold || (s.param2 == ids[i] && s.value == 0);
        EXPECT_TRUE (deckTold);
        bool preview = false;
        for (const auto& s : decks[0].of (1, 10))
            preview = preview || (s.param2 == ids[i] && s.payload != nullptr);
        EXPECT_TRUE (preview);
    }
    const auto lengths = ui.of (1, 11);
    ASSERT_FALSE (lengths.empty());
    EXPECT_EQ (lengths.back().param2, 0);
    EXPECT_TRUE (messages.isEmpty());

    // A new analysis on request replaces it again and keeps the track's files.
    const auto before = rowOf (ids[0]).analysisFilePath;
    const auto toldBefore = decks[0].of (1, 12).size();
    EXPECT_EQ (analysis().reanalyzeTracks ({ ids[0] }, false), 1);
    EXPECT_EQ (rowOf (ids[0]).status & STATUS_ANALYSED, 0u);
    ASSERT_TRUE (waitForAnalysed ({ ids[0] }));
    EXPECT_EQ (rowOf (ids[0]).analysisFilePath, before);
    EXPECT_NEAR (rowOf (ids[0]).bpm, 12000, 60);
    EXPECT_GE (decks[0].of (1, 12).size(), toldBefore + 2);  // the request, then the completion
    closeAndSaveLibrary();
}

TEST_F (MediatorAnalysisRun, PausedAnalysisWaitsAndRestartFinishesIt)
{
    writeKickWav (audioFile ("long.wav"), 90.0);
    const auto id = addTrack (audioFile ("long.wav"));
    withListeners();
    ASSERT_EQ (mediator->startup (false, nullptr), 0);
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ! ui.of (1, 10).empty(); }, ANALYSIS_TIMEOUT_MS, 5));

    analysis().pauseAnalysis();
    EXPECT_TRUE (analysis().isAnalysisPaused());
    pump (300);
    // The stopped analysis leaves the track queued, not started, not analysed.
    EXPECT_TRUE (analysis().isQueued (id));
    EXPECT_EQ (stateOf (id) & (STARTED | ANALYSED), 0);
    const auto posted = commandCounter();
    pump (300);
    EXPECT_EQ (commandCounter(), posted);

    analysis().restartAnalysis();
    EXPECT_FALSE (analysis().isAnalysisPaused());
    ASSERT_TRUE (waitForAnalysed ({ id }));
    EXPECT_NEAR (rowOf (id).bpm, 12000, 60);
    saveFiles (rowOf (id).analysisFilePath);
}

TEST_F (MediatorAnalysisRun, BrokenFileIsRefusedAfterBoundedRetries)
{
    const auto broken = audioFile ("broken.wav");
    juce::MemoryBlock noise (4096);
    juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (broken.replaceWithData (noise.getData(), noise.getSize()));
    writeKickWav (audioFile ("good.wav"), 6.0);
    const auto bad = addTrack (broken);
    const auto good = addTrack (audioFile ("good.wav"));
    withListeners();
    ASSERT_EQ (mediator->startup (false, nullptr), 0);
    ASSERT_TRUE (waitForAnalysed ({ good }));
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return queue().isEmpty(); }, ANALYSIS_TIMEOUT_MS, 20));
    EXPECT_EQ (rowOf (bad).status & STATUS_ANALYSED, 0u);

    // The export keeps asking for it; after a few failed tries it is no longer queued.
    int tries = 0;
    while (tries < 10 && analysis().queueAtFront (bad, 3))
    {
        ++tries;
        ASSERT_TRUE (tvtest::pumpUntil ([&] { return ! analysis().isQueued (bad); }, ANALYSIS_TIMEOUT_MS, 20));
    }
    EXPECT_LT (tries, db::MediatorAnalysis::MAX_FAILED_ATTEMPTS);
    EXPECT_FALSE (analysis().isQueued (bad));
    EXPECT_GE (analysis().getFailedAttempts (bad), db::MediatorAnalysis::MAX_FAILED_ATTEMPTS);
    const auto posted = commandCounter();
    pump (300);
    EXPECT_EQ (commandCounter(), posted);
}
}
