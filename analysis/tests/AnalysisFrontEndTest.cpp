// The analysis front end on generated tracks: analyses through its threads, the files its result
// writers leave (read back through the store), cancelling, pausing and shutting down.
#include "analysis/engine/CAnalyzerIF.h"
#include "analysis/engine/CBeatAnalyzeThread.h"
#include "analysis/engine/MusicAnalyzeFileScopedLock.h"
#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/files/DeviceAnalysisFiles.h"
#include "analysis/tests/AnalysisTestTracks.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace
{
using analyzer::CAnalyzerIF;
using analyzer::CMusicAnalyzeFile;
using analysistest::RecordingListener;

// Fixture that gives each test its own analysis root, its own audio folder and one listener. The
// folders and listener are members, so they are destroyed only after TearDown has shut the front
// end down.
class AnalysisFrontEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The root is pointed at this test's folder with process mode 0 before the front end is
        // fetched. Tests that need another mode call useAnalysisRoot again.
        analysistest::useAnalysisRoot (root.path());
        front = CAnalyzerIF::getInstance();
        ASSERT_NE (front, nullptr);
    }
    void TearDown() override
    {
        // Running analyses are shut down before the instance is deleted, while the listener they
        // report to still exists.
        front->shutdownAnalyses();
        CAnalyzerIF::deleteInstance();
    }

    // Writes a 120 bpm kick track of the given length at 44.1 kHz into the audio folder, replacing
    // any file of that name.
    std::string wav (double seconds, const char* name = "track.wav")
    {
        const auto path = audio.file (name);
        analysistest::writeKickWav (path, 44100, seconds);
        return path;
    }

    // Keeps the analysis file as an artifact. If its sibling exists, found by replacing the last
    // extension (…/ANLZ0000.DAT gives …/ANLZ0000.EXT), that is kept too.
    static void saveArtifacts (const juce::String& datPath)
    {
        tvtest::saveArtifact (datPath.toStdString());
        const auto ext = datPath.upToLastOccurrenceOf (".", false, false) + ".EXT";
        if (juce::File (ext).existsAsFile())
            tvtest::saveArtifact (ext.toStdString());
    }

    tvtest::TempFolder root, audio;
    CAnalyzerIF* front = nullptr;
    RecordingListener listener;
};

// The expected limits: in mode 0, half the CPUs rounded down but at least one (7 gives 3, 1 gives
// 1). Mode 1 uses every CPU. Mode 2 with 8 CPUs gives 4.
TEST (AnalysisFrontEndRules, ThreadLimitFollowsTheProcessMode)
{
    const struct
    {
        int mode, cpus, limit;
    } cases[] = { { 0, 1, 1 }, { 0, 2, 1 }, { 0, 8, 4 }, { 0, 7, 3 }, { 1, 8, 8 }, { 1, 1, 1 }, { 2, 8, 4 } };
    for (const auto& c : cases)
        EXPECT_EQ (CAnalyzerIF::analysisThreadLimit (c.mode, c.cpus), c.limit) << c.mode << " " << c.cpus;
}

struct TrackKind
{
    const char* name;
    bool mp3;
};

// Lets gtest print the parameter by its name in failure messages.
void PrintTo (const TrackKind& kind, std::ostream* os) { *os << kind.name; }

class AnalysedTrack : public AnalysisFrontEnd, public ::testing::WithParamInterface<TrackKind>
{
};

// Both kinds analyse a 12 s, 120 bpm kick track, the MP3 kind after lame has encoded it. The
// analysis path is left empty, so the front end picks where the result goes.
TEST_P (AnalysedTrack, FullAnalysisWritesBothFiles)
{
    auto path = wav (12.0);
    if (GetParam().mp3)
    {
        const auto mp3 = audio.file ("track.mp3");
        ASSERT_TRUE (analysistest::encodeMp3 (path, mp3));
        path = mp3;
    }
    ASSERT_EQ (front->startAnalysis (11, path, "", false, true, false, true, false, &listener), 0);
    ASSERT_TRUE (listener.waitForCompletions (1));
    const auto done = listener.completions()[0];
    EXPECT_EQ (done.trackId, 11);
    EXPECT_EQ (done.code, 0);
    // Tempo is in hundredths of a bpm: the 120 bpm track should give 12000, within 0.6 bpm.
    EXPECT_NEAR (done.result.tempo, 12000, 60);
    EXPECT_EQ (done.result.sampleRate, 44100);
    if (GetParam().mp3)
        EXPECT_EQ (done.result.bitRate, 128);
    EXPECT_TRUE (done.keyName.isNotEmpty());

    // The request had no analysis path: the first result made the track's ANLZ0000.DAT.
    juce::String expected;
    // The expected location is the store's own path rule for this audio file under the analysis
    // root.
    CMusicAnalyzeFile::getInstance()->getAnalysisPath (CAnalyzerIF::analysisRoot(), path, expected, false, false, false);
    EXPECT_EQ (done.analysisPath, expected);
    EXPECT_TRUE (done.analysisPath.endsWith ("/ANLZ0000.DAT"));
    saveArtifacts (done.analysisPath);

    // Read back through the store.
    auto& store = *CMusicAnalyzeFile::getInstance();
    int32_t h = 0;
    ASSERT_EQ (store.open (done.analysisPath, h, false), 0);
    juce::String stored;
    EXPECT_EQ (store.getAudioPath (h, stored), 0);
    EXPECT_EQ (stored, juce::String (path));
    int32_t beats = 0;
    EXPECT_EQ (store.getBeatCount (h, beats), 0);
    // 12 s at 120 bpm holds 24 beats, so at least 20 must have been found.
    ASSERT_GE (beats, 20);
    analyzer::BeatEntry first, last;
    EXPECT_EQ (store.getBeat (h, 0, first), 0);
    EXPECT_EQ (store.getBeat (h, beats - 1, last), 0);
    // Mean beat spacing in ms: 60000 / 120 = 500, within 10 ms.
    EXPECT_NEAR ((double) (last.time - first.time) / (beats - 1), 500.0, 10.0);
    EXPECT_NEAR (last.tempo, 12000, 60);
    // shift starts at 1, so a getter that returned 0 without writing would fail.
    int16_t shift = 1;
    EXPECT_EQ (store.getBeatGridShift (h, shift), 0);
    EXPECT_EQ (shift, 0);
    // The stored preview is the one the listener saw complete.
    analyzer::WavePoint preview[400];
    EXPECT_EQ (store.getWavePreview (h, preview), 0);
    const auto seen = listener.lastWaveform();
    ASSERT_EQ (seen.size(), 400u);
    int raised = 0;
    for (int i = 0; i < 400; ++i)
    {
        EXPECT_TRUE (preview[i].height == seen[(size_t) i].height && preview[i].colour == seen[(size_t) i].colourClass) << i;
        // Points higher than 2 count as raised above the quiet floor. Twelve kicks or more must
        // show up in 400 points.
        raised += preview[i].height > 2 ? 1 : 0;
    }
    EXPECT_GE (raised, 12);
    uint32_t total = 0;
    EXPECT_EQ (store.getVbrTotal (h, total), 0);
    if (GetParam().mp3)  // every MPEG frame of 1152 samples, the encoder's delay and padding too
        EXPECT_NEAR ((double) total, 12.0 * 44100, 4000);
    store.close (h);

    uint8_t tiny[100] = {};
    int32_t tinyCount = 0;
    EXPECT_EQ (analyzer::readTinyPreviewFromDat (done.analysisPath, tiny, 100, tinyCount), 0);
    EXPECT_EQ (tinyCount, 100);
    // The low five bits hold the height, and at least 20 of the 100 points must be above 1.
    EXPECT_GE (std::count_if (tiny, tiny + 100, [] (uint8_t b) { return (b & 0x1F) > 1; }), 20);

    const auto ext = done.analysisPath.upToLastOccurrenceOf (".", false, false) + ".EXT";
    uint32_t zoom = 0;
    // No buffer is passed, so only the entry count comes back. About 150 per second is expected:
    // 1800 for 12 s, within 150.
    EXPECT_EQ (analyzer::readWv3Section (ext, nullptr, 0, zoom), 0);
    EXPECT_NEAR ((double) zoom, 12.0 * 150, 150);

    // The listener saw the growing preview and the whole one last.
    const auto waves = listener.waveformCounts();
    ASSERT_FALSE (waves.empty());
    EXPECT_EQ (waves.back(), 400);
    EXPECT_EQ (listener.progressOf (11).back(), 100);
}

// Names the instances after the kind, so they run as …/wav and …/mp3.
INSTANTIATE_TEST_SUITE_P (Kinds, AnalysedTrack, ::testing::Values (TrackKind { "wav", false }, TrackKind { "mp3", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (AnalysisFrontEnd, CancelledAnalysisLeavesTheOldFilesAsTheyWere)
{
    const auto path = wav (20.0);
    // The first run (seventh flag false) creates the files that the cancelled second run must
    // leave alone.
    ASSERT_EQ (front->startAnalysis (21, path, "", false, true, false, false, false, &listener), 0);
    ASSERT_TRUE (listener.waitForCompletions (1));
    const auto datPath = listener.completions()[0].analysisPath;
    const auto extPath = datPath.upToLastOccurrenceOf (".", false, false) + ".EXT";
    // An edited grid that no analysis would give, so any result stored later would show.
    const analyzer::BeatEntry edited[3] = { { 2, 9000, 10 }, { 3, 9000, 677 }, { 4, 9000, 1344 } };
    // The edited grid, with shift 25, is stored before the reference bytes of both files are
    // taken.
    ASSERT_EQ (front->setBeatGridInFile (path, datPath, edited, 3, 25, true), 0);
    const auto datBefore = analysistest::readBytes (datPath.toStdString());
    const auto extBefore = analysistest::readBytes (extPath.toStdString());
    ASSERT_FALSE (datBefore.empty());
    ASSERT_FALSE (extBefore.empty());

    // Analyse it again with the key, and cancel half-way through the main pass.
    listener.holdAt (21, 55);
    // Same track again, now given the existing analysis path and the seventh flag set.
    ASSERT_EQ (front->startAnalysis (21, path, datPath, false, true, false, true, false, &listener), 0);
    ASSERT_TRUE (listener.waitUntilHeld (1));
    EXPECT_TRUE (front->isQueuedOrAnalyzing (21));
    // cancelAnalysis waits for the held thread, so release() comes from another thread 50 ms
    // later. That thread is joined before it is destroyed.
    auto releaser = listener.releaseAfter (50);
    EXPECT_EQ (front->cancelAnalysis (21), 0);
    releaser.join();
    ASSERT_TRUE (listener.waitForCompletions (2));
    // -129 is what the cancelled run completes with. Once it has ended, a second cancel of 21
    // finds nothing and returns -132.
    EXPECT_EQ (listener.completions()[1].code, -129);
    EXPECT_FALSE (front->isQueuedOrAnalyzing (21));
    EXPECT_FALSE (front->isAnalyzing (21));
    EXPECT_EQ (front->cancelAnalysis (21), -132);

    EXPECT_EQ (analysistest::readBytes (datPath.toStdString()), datBefore);
    EXPECT_EQ (analysistest::readBytes (extPath.toStdString()), extBefore);
    // Nothing else was left in the folder (no half-written replacement).
    EXPECT_EQ (juce::File (datPath).getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    saveArtifacts (datPath);
}

TEST_F (AnalysisFrontEnd, SameRequestRunsOnceAndTheLimitHolds)
{
    const auto& path = analysistest::longTrack();
    // A thread that reaches its results waits for the analysis-file lock, so every thread
    // started stays busy while the test holds it.
    auto filesLocked = std::make_unique<analyzer::MusicAnalyzeFileScopedLock>();
    ASSERT_EQ (front->startAnalysis (31, path, "", false, true, false, false, false, &listener), 0);
    // The same track and flags again: nothing new starts.
    EXPECT_EQ (front->startAnalysis (31, path, "", true, true, false, false, false, &listener), 0);
    const int limit = front->getMaxAnalysisThreads();
    // Other flags make another request: a second thread on the same track, when one is free.
    EXPECT_EQ (front->startAnalysis (31, path, "", false, true, false, true, false, &listener), limit >= 2 ? 0 : -11);
    for (int i = 2; i < limit; ++i)
        EXPECT_EQ (front->startAnalysis (31 + i, path, "", false, true, false, false, false, &listener), 0) << i;
    EXPECT_FALSE (front->canStartAnalysis());
    // Every thread is busy, so a new track is refused with -11 and no completion is added for it.
    EXPECT_EQ (front->startAnalysis (99, path, "", false, true, false, false, false, &listener), -11);
    // A refused request starts nothing and leaves the running ones alone.
    filesLocked.reset();
    front->shutdownAnalyses();
    ASSERT_TRUE (listener.waitForCompletions ((size_t) limit, 2000));
    const auto done = listener.completions();
    EXPECT_EQ (done.size(), (size_t) limit);
    for (const auto& c : done)
        EXPECT_TRUE (c.code == -129 || c.code == 0) << c.trackId << ": " << c.code;
    // Track 31 completes twice when the limit allows two threads, once otherwise.
    EXPECT_EQ (std::count_if (done.begin(), done.end(), [] (const auto& c) { return c.trackId == 31; }), std::min (limit, 2));
    EXPECT_TRUE (front->canStartAnalysis());
}

TEST_F (AnalysisFrontEnd, RefusedStartsReportMinusOne)
{
    // Refused: track id 0, a file that does not exist, and a start that differs from a valid one
    // only in the fifth flag. None reaches the listener.
    EXPECT_EQ (front->startAnalysis (0, wav (1.0), "", false, true, false, false, false, &listener), -1);
    EXPECT_EQ (front->startAnalysis (5, audio.file ("none.wav"), "", false, true, false, false, false, &listener), -1);
    EXPECT_EQ (front->startAnalysis (5, wav (1.0), "", false, false, false, false, false, &listener), -1);
    EXPECT_TRUE (listener.completions().empty());
}

TEST_F (AnalysisFrontEnd, ShutdownWhileAnalysingReturnsPromptly)
{
    // Mode 1 sets the thread limit to the CPU count, per the table above.
    analysistest::useAnalysisRoot (root.path(), 1);
    const auto a = analysistest::longTrack();
    // b is a byte copy at another path, so the two requests differ.
    const auto b = audio.file ("b.wav");
    ASSERT_TRUE (juce::File (a).copyFileTo (juce::File (b)));
    // Both runs park at their first report of 1% or more.
    listener.holdAt (41, 1);
    listener.holdAt (42, 1);
    ASSERT_EQ (front->startAnalysis (41, a, "", false, true, false, true, false, &listener), 0);
    ASSERT_EQ (front->startAnalysis (42, b, "", false, true, false, true, false, &listener), 0);
    ASSERT_TRUE (listener.waitUntilHeld (2));
    // Both threads are mid-way; they are let go 100 ms into the shutdown.
    auto releaser = listener.releaseAfter (100);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ (front->shutdownAnalyses(), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started);
    releaser.join();
    // Each thread leaves after at most one read and one feed of a block.
    EXPECT_LT (took.count(), 100 + 3000);
    ASSERT_TRUE (listener.waitForCompletions (2, 100));
    for (const auto& c : listener.completions())
        EXPECT_EQ (c.code, -129) << c.trackId;
    EXPECT_FALSE (front->isQueuedOrAnalyzing (41));
    EXPECT_FALSE (front->isAnalyzing (42));
    // Nothing was stored for either track.
    juce::String found;
    // A shut-down run stores nothing, so neither track has a findable analysis path.
    EXPECT_FALSE (front->findAnalysisPath (a, found, false));
    EXPECT_FALSE (front->findAnalysisPath (b, found, true));
}

TEST_F (AnalysisFrontEnd, StoppedAnalysesContinueWithTheSameRequest)
{
    const auto path = wav (20.0);
    // The run parks at 10%, so the stop below hits it mid-way.
    listener.holdAt (51, 10);
    ASSERT_EQ (front->startAnalysis (51, path, "", false, true, false, false, false, &listener), 0);
    ASSERT_TRUE (listener.waitUntilHeld (1));
    auto releaser = listener.releaseAfter (50);
    EXPECT_EQ (front->stopAllAnalyses(), 0);
    releaser.join();
    ASSERT_TRUE (listener.waitForCompletions (1, 100));
    EXPECT_EQ (listener.completions()[0].code, -129);
    // After the stop, the track still counts as analysing but is no longer queued. The identical
    // start below continues from there.
    EXPECT_TRUE (front->isAnalyzing (51));
    EXPECT_FALSE (front->isQueuedOrAnalyzing (51));

    ASSERT_EQ (front->startAnalysis (51, path, "", false, true, false, false, false, &listener), 0);
    ASSERT_TRUE (listener.waitForCompletions (2));
    const auto done = listener.completions()[1];
    EXPECT_EQ (done.code, 0);
    EXPECT_NEAR (done.result.tempo, 12000, 60);
    // The continuation picked up where the pause left it: the progress never fell back.
    const auto progress = listener.progressOf (51);
    // The progress history of both runs, taken together, never decreases, and ends at 100.
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    EXPECT_EQ (progress.back(), 100);
    EXPECT_TRUE (juce::File (done.analysisPath).existsAsFile());
    saveArtifacts (done.analysisPath);
}

TEST_F (AnalysisFrontEnd, FirstBeatNumberRenumbersTheStoredGrid)
{
    const auto path = wav (1.0);
    juce::String dat;
    ASSERT_TRUE (front->ensureAnalysisFiles (path, dat, false));
    // Five beats 500 ms apart, numbered 1, 2, 3, 4, 1.
    const analyzer::BeatEntry five[5] = { { 1, 12000, 100 }, { 2, 12000, 600 }, { 3, 12000, 1100 },
                                          { 4, 12000, 1600 }, { 1, 12000, 2100 } };
    ASSERT_EQ (front->setBeatGridInFile (path, dat, five, 5, 0, true), 0);

    const struct
    {
        int number;
        std::vector<uint16_t> expected;
    } cases[] = { { 3, { 3, 4, 1, 2, 3 } }, { 0, { 3, 4, 1, 2, 3 } }, { 5, { 3, 4, 1, 2, 3 } }, { 1, { 1, 2, 3, 4, 1 } } };
    for (const auto& c : cases)
    {
        // The request is created and freed around each call, so the call must not keep it.
        auto* request = new analyzer::AnalyzeRequest { 61, path, dat };
        front->onFirstBeatNumber (request, c.number);
        delete request;
        analyzer::AnalysisSummary s;
        ASSERT_EQ (front->readAnalysisForExport (path, dat, s), 0);
        ASSERT_EQ (s.beatCount, 5);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ (s.beats[(size_t) i].beatNumber, c.expected[(size_t) i]) << c.number << " " << i;
            EXPECT_EQ (s.beats[(size_t) i].time, five[i].time);
            EXPECT_EQ (s.beats[(size_t) i].tempo, 12000);
        }
    }
}

TEST_F (AnalysisFrontEnd, PartialLoudPreviewReachesTheListenerOnly)
{
    // A key-only analysis stores nothing; it makes quiet the front end's listener.
    RecordingListener quiet;
    const auto other = wav (1.0, "other.wav");
    ASSERT_EQ (front->startAnalysis (72, other, "", false, false, false, true, false, &quiet), 0);
    ASSERT_TRUE (quiet.waitForCompletions (1));

    analyzer::LoudHeightEntry heights[400];
    // Heights cycle 2 to 21 and colours 0 to 5, so every stored point can be checked against its
    // index.
    for (int i = 0; i < 400; ++i)
        heights[i] = { 2 + i % 20, i % 6 };
    analyzer::AnalyzeRequest request { 72, other, "" };
    // The first half (points 0 to 200 of 400) stores nothing yet. The call that completes the 400
    // creates the analysis file and writes its path into the request.
    EXPECT_EQ (front->onLoudWave (&request, heights, 0, 200, 400), 0);
    juce::String found;
    EXPECT_FALSE (front->findAnalysisPath (other, found, false));
    EXPECT_EQ (front->onLoudWave (&request, heights, 200, 400, 400), 0);
    ASSERT_TRUE (front->findAnalysisPath (other, found, false));
    EXPECT_EQ (request.analysisPath, found);
    // quiet was given both partial counts, in order.
    EXPECT_EQ (quiet.waveformCounts(), (std::vector<int> { 200, 400 }));

    analyzer::WavePoint points[400];
    int32_t count = 0;
    ASSERT_EQ (analyzer::readWavePreviewFromDat (found, points, 400, count), 0);
    ASSERT_EQ (count, 400);
    for (int i = 0; i < 400; ++i)
        EXPECT_TRUE (points[i].height == 2 + i % 20 && points[i].colour == i % 6) << i;
    tvtest::saveArtifact (found.toStdString());
}
}
