// The analysis thread on generated tracks, with a callback that records every report.
#include "analysis/binding/CBeatAnalyzeLib.h"
#include "analysis/engine/CBeatAnalyzeThread.h"
#include "analysis/tests/AnalysisTestTracks.h"
#include "engine/reader/DynamicLibraryHandle.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using analyzer::AnalyzeRequest;
using analyzer::AnalyzeResultInfo;
using analyzer::CBeatAnalyzeThread;

// Callback that records every report under one mutex and notifies changed after each one, so the
// test thread can wait for a given point in a run.
struct Reports : analyzer::CBeatAnalyzeCallback
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> progress;
    std::vector<int> codes;
    std::vector<AnalyzeRequest*> completedRequests;
    AnalyzeResultInfo result;
    juce::String key;
    std::vector<std::pair<int, int>> loudRanges, dotsRanges;
    std::vector<analyzer::LoudHeightEntry> loud;
    std::vector<uint8_t> dots;
    std::vector<analyzer::ZoomEntry> zoom;
    int zoomReports = 0;
    std::vector<analyzer::BeatEntry> beats;
    int beatReports = 0;
    std::vector<int> firstBeatNumbers;
    // Set when a progress report arrives after any completion code; the full-run test requires
    // that this never happens.
    bool progressAfterCompletion = false;

    // A report at or above holdPercent waits on the analysis thread until release(), so the
    // test can pause or stop an analysis that is surely mid-way.
    int holdPercent = 1000;
    bool holding = false, released = false;

    // Blocks the analysis thread inside the first report at or above holdPercent. holdPercent goes
    // back to 1000 so only one report holds, holding wakes waitUntilHeld, and the wait lasts until
    // released is set. The percentage is recorded before the hold.
    int onProgress (AnalyzeRequest*, int percent) override
    {
        std::unique_lock<std::mutex> l (mutex);
        if (! codes.empty())
            progressAfterCompletion = true;
        progress.push_back (percent);
        if (percent >= holdPercent && ! released)
        {
            holdPercent = 1000;
            holding = true;
            changed.notify_all();
            changed.wait (l, [&] { return released; });
        }
        // Unlocks before notifying, so waiters wake to a free mutex.
        l.unlock();
        changed.notify_all();
        return 0;
    }
    void holdAt (int percent)
    {
        const std::lock_guard<std::mutex> g (mutex);
        holdPercent = percent;
    }
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> l (mutex);
        return changed.wait_for (l, std::chrono::seconds (30), [&] { return holding; });
    }
    // Sets released from a thread of its own after delayMs, because meanwhile the test thread is
    // inside pauseAnalysis or stopIfTrack and the analysis thread is blocked in onProgress; the
    // caller joins the returned thread.
    std::thread releaseAfter (int delayMs)
    {
        return std::thread ([this, delayMs]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
            {
                const std::lock_guard<std::mutex> g (mutex);
                released = true;
            }
            changed.notify_all();
        });
    }
    int onComplete (AnalyzeRequest* request, int code, const AnalyzeResultInfo& info, const juce::String& keyName) override
    {
        {
            const std::lock_guard<std::mutex> g (mutex);
            codes.push_back (code);
            completedRequests.push_back (request);
            result = info;
            key = keyName;
        }
        changed.notify_all();
        return 0;
    }
    // Keeps only the latest report but copies the full 400 entries each time, so loud always holds
    // the whole preview as last reported, while every first/end pair is kept.
    int onLoudWave (AnalyzeRequest*, const analyzer::LoudHeightEntry* h, int first, int end, int size) override
    {
        const std::lock_guard<std::mutex> g (mutex);
        EXPECT_EQ (size, 400);
        loudRanges.emplace_back (first, end);
        loud.assign (h, h + 400);
        return 0;
    }
    int onDotsWave (AnalyzeRequest*, const uint8_t* h, int first, int end, int size) override
    {
        const std::lock_guard<std::mutex> g (mutex);
        EXPECT_EQ (size, 100);
        dotsRanges.emplace_back (first, end);
        dots.assign (h, h + 100);
        return 0;
    }
    int onZoomWave (AnalyzeRequest*, const analyzer::ZoomEntry* e, int count) override
    {
        const std::lock_guard<std::mutex> g (mutex);
        ++zoomReports;
        zoom.assign (e, e + count);
        return 0;
    }
    int onBeatGrid (AnalyzeRequest*, const analyzer::BeatEntry* e, int count) override
    {
        const std::lock_guard<std::mutex> g (mutex);
        ++beatReports;
        beats.assign (e, e + count);
        return 0;
    }
    int onFirstBeatNumber (AnalyzeRequest*, int number) override
    {
        const std::lock_guard<std::mutex> g (mutex);
        firstBeatNumbers.push_back (number);
        return 0;
    }

    // Returns false after the timeout instead of hanging when too few completions arrive.
    bool waitForCodes (size_t n, int timeoutMs = 30000)
    {
        std::unique_lock<std::mutex> l (mutex);
        return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return codes.size() >= n; });
    }
    bool waitForPercent (int percent, int timeoutMs = 30000)
    {
        std::unique_lock<std::mutex> l (mutex);
        return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&]
        {
            return ! progress.empty() && progress.back() >= percent;
        });
    }
};

class BeatAnalyzeThread : public ::testing::Test
{
protected:
    // The decoder libraries are taken once for the whole suite and released after its last test.
    static void SetUpTestSuite() { common::acquireDecoderLibraries(); }
    static void TearDownTestSuite() { common::releaseDecoderLibraries(); }

    // Writes a kick WAV of the given rate and length into the test's temp folder.
    std::string track (int rate, double seconds, const char* name = "track.wav")
    {
        const auto path = dir.file (name);
        analysistest::writeKickWav (path, rate, seconds);
        return path;
    }

    tvtest::TempFolder dir;
    // Passed by address; completion reports must hand back this same pointer.
    AnalyzeRequest request;
};

TEST (BeatAnalyzeThreadRules, AnalysisRateAndKeyNames)
{
    const struct
    {
        int fileRate, analysisRate;
    } rates[] = { { 44100, 44100 }, { 48000, 48000 }, { 22050, 44100 }, { 88200, 44100 }, { 11025, 44100 },
                  { 32000, 48000 }, { 16000, 48000 }, { 96000, 48000 }, { 8000, 48000 } };
    // Rates of 44100 and 48000 are kept; 22050, 88200 and 11025 go to 44100, and the other rates
    // listed go to 48000.
    for (const auto& r : rates)
        EXPECT_EQ (CBeatAnalyzeThread::analysisRateFor (r.fileRate), r.analysisRate) << r.fileRate;

    const struct
    {
        int index;
        const char* name;
    } keys[] = { { 0, "A" }, { 3, "C" }, { 9, "F#" }, { 11, "Ab" }, { 12, "Am" }, { 21, "F#m" }, { 23, "Abm" },
                 { -1, "" }, { 24, "" } };
    // Indices 0 to 11 name the major keys starting at A, and 12 to 23 the same keys with m; any
    // index outside that range gives an empty name.
    for (const auto& k : keys)
        EXPECT_EQ (CBeatAnalyzeThread::keyName (k.index), juce::String (k.name)) << k.index;
}

TEST_F (BeatAnalyzeThread, RefusesRequestsWithoutTrackFileOrWork)
{
    const auto path = track (44100, 1.0);
    CBeatAnalyzeThread t;
    Reports r;
    // Refused: track number 0, a missing file, an empty path and a request with none of the work
    // flags set. No callback fires for any of them.
    EXPECT_FALSE (t.startAnalysis (0, path, false, true, false, false, false, &r, &request));
    EXPECT_FALSE (t.startAnalysis (1, dir.file ("missing.wav"), false, true, false, false, false, &r, &request));
    EXPECT_FALSE (t.startAnalysis (1, "", false, true, false, false, false, &r, &request));
    EXPECT_FALSE (t.startAnalysis (1, path, false, false, false, false, false, &r, &request));
    // Nothing is paused, so there is nothing to continue.
    EXPECT_FALSE (t.restartAnalysis (1, path, false, true, false, false, false, &r, &request));
    EXPECT_TRUE (r.codes.empty());
}

TEST_F (BeatAnalyzeThread, FullAnalysisReportsEverythingOnce)
{
    const auto path = track (44100, 12.0);
    CBeatAnalyzeThread t;
    Reports r;
    // Only the second flag is set; the flags that the key and extended tests use stay off.
    ASSERT_TRUE (t.startAnalysis (7, path, false, true, false, false, false, &r, &request));
    ASSERT_TRUE (r.waitForCodes (1));
    t.waitForThreadToExit (5000);
    const std::lock_guard<std::mutex> g (r.mutex);
    ASSERT_EQ (r.codes, std::vector<int> { 0 });
    EXPECT_EQ (r.completedRequests[0], &request);
    EXPECT_EQ (r.result.notSupported, 0);
    EXPECT_EQ (r.result.sampleRate, 44100);
    EXPECT_EQ (r.result.bitDepth, 16);
    EXPECT_EQ (r.result.length, 11);  // (12 s x 44100 - 1) frames, whole seconds
    // The tempo is in hundredths of BPM, so 12000 is the 120 BPM of the kick track.
    EXPECT_NEAR (r.result.tempo, 12000, 50);
    EXPECT_TRUE (r.key.isEmpty());  // the key was not asked for
    EXPECT_FALSE (t.isActive());

    // Progress climbs to 100, which comes once, last, before the completion.
    ASSERT_FALSE (r.progress.empty());
    EXPECT_TRUE (std::is_sorted (r.progress.begin(), r.progress.end()));
    EXPECT_EQ (r.progress.back(), 100);
    EXPECT_EQ (std::count (r.progress.begin(), r.progress.end(), 100), 1);
    EXPECT_FALSE (r.progressAfterCompletion);

    // The complete previews arrive last, ending at their sizes; earlier parts stayed below.
    ASSERT_FALSE (r.loudRanges.empty());
    EXPECT_EQ (r.loudRanges.back().second, 400);
    for (size_t i = 0; i + 1 < r.loudRanges.size(); ++i)
        EXPECT_LT (r.loudRanges[i].second, 400);
    for (const auto& h : r.loud)
        EXPECT_TRUE (h.height >= 2 && h.height <= 25 && h.colourClass >= 0 && h.colourClass <= 5);
    // Raised columns at the kicks, the floor between them.
    EXPECT_GE (std::count_if (r.loud.begin(), r.loud.end(), [] (auto& h) { return h.height > 2; }), 12);
    EXPECT_GE (std::count_if (r.loud.begin(), r.loud.end(), [] (auto& h) { return h.height == 2; }), 100);
    ASSERT_FALSE (r.dotsRanges.empty());
    EXPECT_EQ (r.dotsRanges.back().second, 100);
    for (auto d : r.dots)
        EXPECT_TRUE (d >= 1 && d <= 15);

    // About 150 zoom entries a second, and a beat grid of 120 BPM: a beat every 500 ms, bar
    // numbers running 1 to 4.
    EXPECT_EQ (r.zoomReports, 1);
    // 12 s at about 150 entries a second gives 1800, with 150 allowed either way.
    EXPECT_NEAR ((double) r.zoom.size(), 12.0 * 150, 150);
    EXPECT_EQ (r.beatReports, 1);
    ASSERT_GE (r.beats.size(), 20u);
    for (size_t i = 1; i < r.beats.size(); ++i)
    {
        EXPECT_NEAR ((double) (r.beats[i].time - r.beats[i - 1].time), 500.0, 15.0) << i;
        // Beat numbers cycle 1, 2, 3, 4: each one is the previous modulo 4, plus one, so 4 is
        // followed by 1.
        EXPECT_EQ (r.beats[i].beatNumber, r.beats[i - 1].beatNumber % 4 + 1) << i;
    }
    // The first beat falls within the first 600 ms.
    EXPECT_LT (r.beats.front().time, 600u);
    // The full run reports no first-beat number.
    EXPECT_TRUE (r.firstBeatNumbers.empty());
}

TEST_F (BeatAnalyzeThread, OtherRatesAreConvertedAndKeepTheirOwnRate)
{
    const auto wav = track (44100, 4.0);
    for (int rate : { 22050, 32000 })
    {
        SCOPED_TRACE (rate);
        const auto path = dir.file ("rate" + std::to_string (rate) + ".mp3");
        // Encodes the 44100 Hz track to MP3 at 22050 and 32000 Hz, which the rule test maps to
        // analysis rates of 44100 and 48000.
        ASSERT_TRUE (analysistest::encodeMp3 (wav, path, rate));
        CBeatAnalyzeThread t;
        Reports r;
        ASSERT_TRUE (t.startAnalysis (3, path, false, true, false, false, false, &r, &request));
        ASSERT_TRUE (r.waitForCodes (1));
        t.waitForThreadToExit (5000);
        const std::lock_guard<std::mutex> g (r.mutex);
        EXPECT_EQ (r.codes[0], 0);
        // The result carries the file's own rate, not the analysis rate.
        EXPECT_EQ (r.result.sampleRate, rate);
        EXPECT_NEAR (r.result.length, 4, 1);
        EXPECT_NEAR (r.result.tempo, 12000, 60);
        // Beat times are milliseconds whatever the analysis rate was.
        ASSERT_GE (r.beats.size(), 5u);
        // Uses the average spacing from the first beat to the last, so jitter on a single beat
        // does not count.
        EXPECT_NEAR ((double) (r.beats.back().time - r.beats.front().time) / (double) (r.beats.size() - 1), 500.0, 10.0);
    }
}

TEST_F (BeatAnalyzeThread, KeyPrePassCoversTheFirstHalfOfTheProgress)
{
    const auto path = track (44100, 8.0);
    CBeatAnalyzeThread t;
    Reports r;
    // Only the fifth flag is set, so the run is the key pass alone.
    ASSERT_TRUE (t.startAnalysis (2, path, false, false, false, true, false, &r, &request));
    ASSERT_TRUE (r.waitForCodes (1));
    t.waitForThreadToExit (5000);
    const std::lock_guard<std::mutex> g (r.mutex);
    EXPECT_EQ (r.codes[0], 0);
    EXPECT_TRUE (std::is_sorted (r.progress.begin(), r.progress.end()));
    // Progress from the pre-pass falls in the first half, and the rest in the second half.
    EXPECT_TRUE (std::any_of (r.progress.begin(), r.progress.end(), [] (int p) { return p > 0 && p <= 50; }));
    EXPECT_TRUE (std::any_of (r.progress.begin(), r.progress.end(), [] (int p) { return p > 50 && p < 100; }));
    EXPECT_EQ (r.progress.back(), 100);
    // A key-only run stores no grid, no waves and no zoom, and names a key.
    EXPECT_EQ (r.beatReports, 0);
    EXPECT_TRUE (r.loudRanges.empty());
    EXPECT_EQ (r.zoomReports, 0);
    EXPECT_EQ (r.result.tempo, 0);
    EXPECT_TRUE (r.key.isNotEmpty());
}

TEST_F (BeatAnalyzeThread, ExtendedRunGivesTheFirstBeatNumberAndZoomOnly)
{
    const auto path = track (44100, 6.0);
    CBeatAnalyzeThread t;
    Reports r;
    // Only the sixth flag is set: the run gives one first-beat number from 1 to 4 and one zoom
    // report, and nothing else.
    ASSERT_TRUE (t.startAnalysis (2, path, false, false, false, false, true, &r, &request));
    ASSERT_TRUE (r.waitForCodes (1));
    t.waitForThreadToExit (5000);
    const std::lock_guard<std::mutex> g (r.mutex);
    EXPECT_EQ (r.codes[0], 0);
    ASSERT_EQ (r.firstBeatNumbers.size(), 1u);
    EXPECT_TRUE (r.firstBeatNumbers[0] >= 1 && r.firstBeatNumbers[0] <= 4);
    EXPECT_EQ (r.beatReports, 0);
    EXPECT_TRUE (r.loudRanges.empty());
    EXPECT_EQ (r.zoomReports, 1);
}

TEST_F (BeatAnalyzeThread, PausedAnalysisContinuesToTheSameResult)
{
    const auto path = track (44100, 14.0);
    // A reference run without pauses; its thread object is destroyed before the paused run starts.
    Reports whole;
    {
        CBeatAnalyzeThread t;
        ASSERT_TRUE (t.startAnalysis (5, path, false, true, false, false, false, &whole, &request));
        ASSERT_TRUE (whole.waitForCodes (1));
    }

    CBeatAnalyzeThread t;
    Reports first, second;
    // Holds at 10 % so that pauseAnalysis is certain to arrive mid-run.
    first.holdAt (10);
    ASSERT_TRUE (t.startAnalysis (5, path, false, true, false, false, false, &first, &request));
    ASSERT_TRUE (first.waitUntilHeld());
    auto releaser = first.releaseAfter (50);
    // The pause ends the thread with completion code -129 but keeps the analysis, so isActive
    // stays true while no thread runs.
    ASSERT_TRUE (t.pauseAnalysis());
    releaser.join();
    EXPECT_FALSE (t.isThreadRunning());
    EXPECT_TRUE (t.isActive());
    {
        const std::lock_guard<std::mutex> g (first.mutex);
        ASSERT_EQ (first.codes, std::vector<int> { -129 });
        EXPECT_EQ (first.beatReports, 0);
        EXPECT_LT (first.progress.back(), 100);
    }

    AnalyzeRequest again;
    // Continues with a new callback and a new request; the completion names the new request, and
    // progress resumes at or above the held 10 %.
    ASSERT_TRUE (t.restartAnalysis (5, path, false, true, false, false, false, &second, &again));
    ASSERT_TRUE (second.waitForCodes (1));
    t.waitForThreadToExit (5000);
    const std::lock_guard<std::mutex> g1 (whole.mutex);
    const std::lock_guard<std::mutex> g2 (second.mutex);
    EXPECT_EQ (second.codes, std::vector<int> { 0 });
    EXPECT_EQ (second.completedRequests[0], &again);
    EXPECT_GE (second.progress.front(), 10);
    // The tempo, every beat, the loud preview and the zoom length must match the uninterrupted
    // run.
    EXPECT_EQ (second.result.tempo, whole.result.tempo);
    ASSERT_EQ (second.beats.size(), whole.beats.size());
    for (size_t i = 0; i < whole.beats.size(); ++i)
        EXPECT_TRUE (second.beats[i].time == whole.beats[i].time && second.beats[i].beatNumber == whole.beats[i].beatNumber) << i;
    ASSERT_EQ (second.loudRanges.back().second, 400);
    for (size_t i = 0; i < 400; ++i)
        EXPECT_EQ (second.loud[i].height, whole.loud[i].height) << i;
    EXPECT_EQ (second.zoom.size(), whole.zoom.size());
    EXPECT_FALSE (t.isActive());
}

TEST_F (BeatAnalyzeThread, MainPassFromThePassStoreEqualsASecondDecode)
{
    // The main pass feeds the frames the key pre-pass kept; with no store, or a store that ends
    // part-way, it decodes (the rest) again. The results are the same every way.
    const auto path = track (44100, 14.0);
    struct Way
    {
        uint32_t storeFrames;
        Reports r;
    };
    // Three store sizes: the default capacity, none at all, and one that ends part-way through the
    // track, which forces a decode of the rest.
    Way ways[3] = { { CBeatAnalyzeThread::PASS_STORE_FRAMES, {} }, { 0, {} }, { 3 * 75264 + 100, {} } };
    for (auto& w : ways)
    {
        // Each way gets its own thread, built with that store size.
        CBeatAnalyzeThread t (nullptr, w.storeFrames);
        AnalyzeRequest req;
        // The second and fifth flags are both set, so the key pre-pass runs and fills the store
        // before the main pass.
        ASSERT_TRUE (t.startAnalysis (9, path, false, true, false, true, false, &w.r, &req));
        ASSERT_TRUE (w.r.waitForCodes (1));
        t.waitForThreadToExit (5000);
    }
    const auto& whole = ways[0].r;
    ASSERT_EQ (whole.codes, std::vector<int> { 0 });
    EXPECT_TRUE (whole.key.isNotEmpty());
    for (int i = 1; i < 3; ++i)
    {
        const auto& r = ways[i].r;
        ASSERT_EQ (r.codes, std::vector<int> { 0 }) << i;
        EXPECT_EQ (r.key, whole.key) << i;
        EXPECT_EQ (r.result.tempo, whole.result.tempo) << i;
        EXPECT_EQ (r.result.length, whole.result.length) << i;
        // Even the progress sequence must match exactly, so reading the store and decoding again
        // must report the same percentages.
        EXPECT_EQ (r.progress, whole.progress) << i;
        ASSERT_EQ (r.beats.size(), whole.beats.size()) << i;
        for (size_t b = 0; b < whole.beats.size(); ++b)
            EXPECT_TRUE (r.beats[b].time == whole.beats[b].time && r.beats[b].beatNumber == whole.beats[b].beatNumber
                         && r.beats[b].tempo == whole.beats[b].tempo) << i << " " << b;
        ASSERT_EQ (r.loudRanges, whole.loudRanges) << i;
        for (size_t k = 0; k < 400; ++k)
            EXPECT_TRUE (r.loud[k].height == whole.loud[k].height && r.loud[k].colourClass == whole.loud[k].colourClass) << i << " " << k;
        EXPECT_EQ (r.dots, whole.dots) << i;
        ASSERT_EQ (r.zoom.size(), whole.zoom.size()) << i;
        for (size_t z = 0; z < whole.zoom.size(); ++z)
            EXPECT_TRUE (r.zoom[z].height == whole.zoom[z].height && r.zoom[z].colour == whole.zoom[z].colour) << i << " " << z;
    }
}

TEST_F (BeatAnalyzeThread, StopEndsTheRunAndDropsTheAnalysis)
{
    const auto path = track (44100, 20.0);
    CBeatAnalyzeThread t;
    Reports r;
    // Holds at 5 % so the stop is issued while the run is surely under way.
    r.holdAt (5);
    ASSERT_TRUE (t.startAnalysis (9, path, false, true, false, true, false, &r, &request));
    ASSERT_TRUE (r.waitUntilHeld());
    auto releaser = r.releaseAfter (50);
    // stopIfTrack stops only when the running track number matches: 9 does, and 10 afterwards does
    // not.
    ASSERT_TRUE (t.stopIfTrack (9));
    releaser.join();
    EXPECT_FALSE (t.isThreadRunning());
    EXPECT_FALSE (t.isActive());
    EXPECT_FALSE (t.stopIfTrack (10));
    {
        const std::lock_guard<std::mutex> g (r.mutex);
        // A stop reports -129 like a pause, but leaves nothing active and names no key.
        EXPECT_EQ (r.codes, std::vector<int> { -129 });
        EXPECT_TRUE (r.key.isEmpty());
    }
    // Nothing is left to continue; a new start begins afresh from the first frame.
    Reports next;
    // After a stop there is nothing to continue, so the restart is refused.
    EXPECT_FALSE (t.restartAnalysis (9, path, false, true, false, false, false, &next, &request));
    next.holdAt (1);
    // An extended-only run held at 1 %; a first progress report below 30 shows where it began.
    ASSERT_TRUE (t.startAnalysis (9, path, false, false, false, false, true, &next, &request));
    ASSERT_TRUE (next.waitUntilHeld());
    auto again = next.releaseAfter (50);
    // stopAnalysis takes no track number and stops whatever is running.
    t.stopAnalysis();
    again.join();
    const std::lock_guard<std::mutex> g (next.mutex);
    EXPECT_LT (next.progress.front(), 30);
    EXPECT_EQ (next.codes, std::vector<int> { -129 });
}

TEST_F (BeatAnalyzeThread, UnreadableFilesFailAsNotSupported)
{
    const auto garbage = dir.file ("noise.mp3");
    std::vector<uint8_t> bytes (20000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t) ((i * 7919u >> 3) & 0x7F);  // no MPEG sync anywhere
    analysistest::writeBytes (garbage, bytes);
    const auto empty = dir.file ("empty.wav");
    analysistest::writeBytes (empty, {});
    for (const auto& path : { garbage, empty })
    {
        SCOPED_TRACE (path);
        CBeatAnalyzeThread t;
        Reports r;
        // The start still accepts the file; the failure arrives as a completion with -1 and
        // notSupported set to 1.
        ASSERT_TRUE (t.startAnalysis (4, path, false, true, false, true, false, &r, &request));
        ASSERT_TRUE (r.waitForCodes (1));
        t.waitForThreadToExit (5000);
        const std::lock_guard<std::mutex> g (r.mutex);
        EXPECT_EQ (r.codes, std::vector<int> { -1 });
        EXPECT_EQ (r.result.notSupported, 1);
        EXPECT_TRUE (r.key.isEmpty());
        EXPECT_FALSE (t.isActive());
    }
}

TEST_F (BeatAnalyzeThread, MissingAnalysisLibraryFailsBeforeAnything)
{
    const auto path = track (44100, 2.0);
    // A library object built from a path that does not exist, passed to the thread.
    const analyzer::CBeatAnalyzeLib missing (dir.file ("libNothing.so"));
    CBeatAnalyzeThread t (&missing);
    Reports r;
    // The start is accepted; the failure is reported as -1 with notSupported 0, the file's sample
    // rate already read, and no progress at all.
    ASSERT_TRUE (t.startAnalysis (4, path, false, true, false, false, false, &r, &request));
    ASSERT_TRUE (r.waitForCodes (1));
    t.waitForThreadToExit (5000);
    const std::lock_guard<std::mutex> g (r.mutex);
    EXPECT_EQ (r.codes, std::vector<int> { -1 });
    EXPECT_EQ (r.result.notSupported, 0);
    EXPECT_EQ (r.result.sampleRate, 44100);
    EXPECT_TRUE (r.progress.empty());
}
}
