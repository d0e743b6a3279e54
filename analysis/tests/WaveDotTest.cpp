/*
 * Tests the wave dot format, in which WaveDot sizes its points with prepare and folds 16-bit
 * stereo samples into one minimum and one maximum byte per point with accumulate. It saves and
 * loads a file made of a 20-byte checksummed header and two bytes per point. WaveDataDot wraps a
 * loaded WaveDot for drawing. The job functions build a .dot beside a WAV through a
 * WaveDotJobRunner, which here runs the work directly, counts runs or cancels from its own thread;
 * when left out, it shows a progress window with a Cancel button.
 */
#include "analysis/tests/AnlzTestBytes.h"
#include "analysis/waveviews/WaveDot.h"
#include "analysis/waveviews/WaveDotJob.h"
#include "app/core/Crc32.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace djplay;

namespace
{
// A 16-bit stereo PCM WAV of the given frames; sample(frame, channel) gives each value.
template <typename Sample>
void writeWav (const std::string& path, int rate, int frames, Sample sample)
{
    std::vector<uint8_t> d;
    auto le32 = [&] (uint32_t v) { for (int s = 0; s < 32; s += 8) d.push_back (uint8_t (v >> s)); };
    auto le16 = [&] (uint32_t v) { d.push_back (uint8_t (v)); d.push_back (uint8_t (v >> 8)); };
    // Four bytes per frame: two channels of 16-bit samples.
    const uint32_t dataBytes = uint32_t (frames) * 4;
    d.insert (d.end(), { 'R', 'I', 'F', 'F' });
    le32 (36 + dataBytes);
    d.insert (d.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    le32 (16), le16 (1), le16 (2), le32 (uint32_t (rate)), le32 (uint32_t (rate) * 4), le16 (4), le16 (16);
    d.insert (d.end(), { 'd', 'a', 't', 'a' });
    le32 (dataBytes);
    // Samples go left then right; the int16_t to uint16_t cast keeps negatives as two's complement
    // before le16 splits them.
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            le16 (uint16_t (int16_t (sample (f, c))));
    anlztest::writeFile (path, d);
}

// Two seconds at 44100 Hz: the first second left +8000, right -16000; then silence.
void writeTwoSecondTrack (const std::string& path)
{
    writeWav (path, 44100, 88200, [] (int f, int c) { return f < 44100 ? (c == 0 ? 8000 : -16000) : 0; });
}

std::vector<uint8_t> readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return std::vector<uint8_t> (p, p + block.getSize());
}

// Runs the work on the calling thread to its end.
bool runDirectly (WaveDotWork& work)
{
    // Empty cancel and progress callbacks, so the work runs to its end and reports nothing; it
    // returns true, as the cancelling runner below does only when no cancel happened.
    work.run ({}, {});
    return true;
}

anlztest::Bytes dotHeader (uint8_t version, uint8_t channels, uint32_t frames, uint32_t points, uint32_t rate)
{
    // Version, channels, two zero bytes, then frames, points and rate; the CRC-32 at offset 16
    // covers those first 16 bytes, so a header built here passes the checksum unless altered
    // afterwards.
    auto b = anlztest::Bytes().u8 (version).u8 (channels).u8 (0).u8 (0).u32 (frames).u32 (points).u32 (rate);
    return b.u32 (computeCrc32 (b.data.data(), 16));
}
}

TEST (WaveDot, PrepareSizesThePoints)
{
    struct Case { uint32_t rate, frames; int channels; int result, points; };
    // The cases fit a span of rate / 150 frames per point and a point count of frames over the
    // span rounded up: 441000 / 294 = 1500, and 321 frames at span 320 need 2 points; channels
    // other than 1 or 2, rate 100 and zero frames give -1 and no points.
    const Case cases[] = {
        { 44100, 441000, 2, 0, 1500 }, // span 294
        { 48000, 1, 1, 0, 1 },         // span 320
        { 48000, 321, 2, 0, 2 },
        { 150, 10, 2, 0, 10 },         // span 1
        { 44100, 441000, 3, -1, 0 },
        { 44100, 441000, 0, -1, 0 },
        { 100, 441000, 2, -1, 0 },
        { 44100, 0, 2, -1, 0 },
        { 150, 0xFFFFFFFFu, 2, -1, 0 }, // more points than a dot counts
    };
    for (const auto& c : cases)
    {
        WaveDot dot;
        EXPECT_EQ (dot.prepare (c.rate, c.frames, c.channels), c.result) << c.rate << " " << c.frames << " " << c.channels;
        EXPECT_EQ (dot.getNumPoints(), c.points);
        EXPECT_EQ (dot.hasPoints(), c.points > 0);
    }
}

TEST (WaveDot, AccumulateKeepsTheExtremesOfEachSpan)
{
    WaveDot dot;
    ASSERT_EQ (dot.prepare (44100, 441000, 2), 0);
    // Samples scale as 127 x v / 32767 with the fraction dropped, so -32767 gives -127 and 16384
    // gives 63.5, kept as 63; both channels feed the one minimum and maximum.
    const int16_t l[] = { -32767 }, r[] = { 16384 };
    ASSERT_EQ (dot.accumulate (l, r, 1), 0);
    EXPECT_EQ (dot.getMinimum (0), -127);
    EXPECT_EQ (dot.getMaximum (0), 63);

    // The rest of span 0 quieter: the extremes stay. Frame 294 starts span 1.
    std::vector<int16_t> quietL (293, 1000), quietR (293, -1000);
    // 293 more frames fill span 0 to its 294 frames.
    ASSERT_EQ (dot.accumulate (quietL.data(), quietR.data(), 293), 0);
    EXPECT_EQ (dot.getMinimum (0), -127);
    EXPECT_EQ (dot.getMaximum (0), 63);
    const int16_t l2[] = { 32767, -32768 }, r2[] = { 100, 32767 };
    ASSERT_EQ (dot.accumulate (l2, r2, 2), 0);
    // Frames 294 and 295 land in span 1, where 32767 reaches the full 127.
    EXPECT_EQ (dot.getMinimum (1), -127); // -32768 scales to -127.0039
    EXPECT_EQ (dot.getMaximum (1), 127);
    // Span 2 has received no samples and reads zero for both extremes.
    EXPECT_EQ (dot.getMinimum (2), 0);
    EXPECT_EQ (dot.getMaximum (2), 0);
    // 1 + 293 + 2 frames counted.
    EXPECT_EQ (dot.getSampleCounter(), 296);

    // Null channel pointers or a zero count are refused with -1.
    EXPECT_EQ (dot.accumulate (nullptr, r, 1), -1);
    EXPECT_EQ (dot.accumulate (l, nullptr, 1), -1);
    EXPECT_EQ (dot.accumulate (l, r, 0), -1);

    // Samples beyond the track's frames are not counted.
    WaveDot tiny;
    ASSERT_EQ (tiny.prepare (48000, 2, 2), 0);
    const int16_t big[] = { 0, 0, 32767 }, neg[] = { 0, 0, -32767 };
    // Only two frames fit the track, so the third, full-scale frame is dropped and span 0 keeps a
    // maximum of 0.
    ASSERT_EQ (tiny.accumulate (big, neg, 3), 0);
    EXPECT_EQ (tiny.getSampleCounter(), 2);
    EXPECT_EQ (tiny.getMaximum (0), 0);
}

TEST (WaveDot, SaveAndLoadRoundTrip)
{
    const tvtest::TempFolder dir;
    const juce::File file (dir.file ("song.dot"));
    anlztest::writeFile (file.getFullPathName().toStdString(), { 9, 9, 9 }); // replaced

    WaveDot dot;
    ASSERT_EQ (dot.prepare (44100, 441000, 2), 0);
    std::vector<int16_t> l (441000), r (441000);
    for (size_t i = 0; i < l.size(); ++i)
    {
        // Left ramps up from -16000 every 2000 frames and right steps down 300 per 294-frame span,
        // so points differ and a misplaced byte would show.
        l[i] = int16_t ((int (i) % 2000) * 16 - 16000);
        r[i] = int16_t (-(int (i / 294) % 100) * 300);
    }
    ASSERT_EQ (dot.accumulate (l.data(), r.data(), int (l.size())), 0);
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < 1500; ++i)
        expected.emplace_back (dot.getMinimum (i), dot.getMaximum (i));
    ASSERT_TRUE (dot.save (file));
    EXPECT_FALSE (dot.hasPoints()); // released after saving
    tvtest::saveArtifact (file.getFullPathName().toStdString());

    const auto bytes = readBytes (file);
    // 20 header bytes plus 1500 points x 2 bytes = 3020.
    ASSERT_EQ (bytes.size(), 3020u);
    EXPECT_EQ (bytes[0], 1);
    EXPECT_EQ (bytes[1], 2);
    // Bytes 2 and 3 are zero before the three counts.
    EXPECT_EQ (bytes[2] | bytes[3], 0);
    EXPECT_EQ (anlztest::u32At (bytes, 4), 441000u);
    EXPECT_EQ (anlztest::u32At (bytes, 8), 1500u);
    EXPECT_EQ (anlztest::u32At (bytes, 12), 44100u);
    EXPECT_EQ (anlztest::u32At (bytes, 16), computeCrc32 (bytes.data(), 16));
    // Each point stores its signed minimum byte, then its maximum: point 7 sits at bytes 34 and
    // 35.
    EXPECT_EQ (int8_t (bytes[20 + 2 * 7]), expected[7].first);
    EXPECT_EQ (int8_t (bytes[20 + 2 * 7 + 1]), expected[7].second);
    // Only the dot itself is left in the folder: no temporary beside it.
    EXPECT_EQ (juce::File (dir.path()).getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counting again with hidden files included shows no hidden temporary remains either.
    EXPECT_EQ (juce::File (dir.path()).getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    auto loaded = std::make_unique<WaveDot>();
    ASSERT_EQ (loaded->load (file), 0);
    ASSERT_EQ (loaded->getNumPoints(), 1500);
    EXPECT_EQ (loaded->getChannels(), 2);
    EXPECT_EQ (loaded->getTotalFrames(), 441000u);
    EXPECT_EQ (loaded->getSampleRate(), 44100u);
    for (int i = 0; i < 1500; ++i)
    {
        ASSERT_EQ (loaded->getMinimum (i), expected[(size_t) i].first) << i;
        ASSERT_EQ (loaded->getMaximum (i), expected[(size_t) i].second) << i;
    }

    // WaveDataDot takes ownership of the loaded dot and reports its extremes as floats on a 127
    // scale.
    WaveDataDot data (std::move (loaded));
    EXPECT_EQ (data.getNumPoints(), 1500);
    EXPECT_EQ (data.getSampleRate(), 44100);
    EXPECT_EQ (data.getTotalFrames(), 441000);
    EXPECT_EQ (data.getMaxValue(), 127.0f);
    // A third argument of 0 selects the minimum, 1 and 5 the maximum; the second argument changes
    // nothing in these calls.
    EXPECT_EQ (data.getValue (7, 0, 0), (float) expected[7].first);
    EXPECT_EQ (data.getValue (7, 2, 1), (float) expected[7].second);
    EXPECT_EQ (data.getValue (7, 3, 5), (float) expected[7].second);
    // Point 1500 is one past the end, and out-of-range points read 0.
    EXPECT_EQ (data.getValue (1500, 0, 1), 0.0f);
    EXPECT_EQ (data.getValue (-1, 0, 1), 0.0f);
    WaveDataDot none (nullptr);
    EXPECT_EQ (none.getValue (0, 0, 0), 0.0f);
    EXPECT_EQ (none.getNumPoints(), 0);
}

TEST (WaveDot, DamagedFilesAreRefused)
{
    const tvtest::TempFolder dir;
    auto withPoints = [] (anlztest::Bytes b, size_t n) { return b.fill (n, 0x05).data; };
    // A valid four-point header whose stored CRC then has one bit flipped.
    auto badCrc = dotHeader (1, 2, 441000, 4, 44100);
    badCrc.data[19] ^= 1;
    struct Case { const char* name; std::vector<uint8_t> data; };
    // Each case is refused: too short for the 20-byte header, all zero, a checksum mismatch, an
    // unknown version, three channels, zero frames, 7 bytes where 4 points need 8, or a point
    // count far beyond the 64 bytes present.
    const Case cases[] = {
        { "empty", {} },
        { "short header", std::vector<uint8_t> (19, 0) },
        { "all zero", std::vector<uint8_t> (20, 0) },
        { "checksum", withPoints (badCrc, 8) },
        { "version 2", withPoints (dotHeader (2, 2, 441000, 4, 44100), 8) },
        { "three channels", withPoints (dotHeader (1, 3, 441000, 4, 44100), 8) },
        { "no frames", withPoints (dotHeader (1, 2, 0, 4, 44100), 8) },
        { "short data", withPoints (dotHeader (1, 2, 441000, 4, 44100), 7) },
        { "huge count", withPoints (dotHeader (1, 2, 441000, 0xFFFFFFF0u, 44100), 64) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = dir.file ("bad.dot");
        anlztest::writeFile (path, c.data);
        WaveDot dot;
        // A refused load returns -1 and leaves no points behind.
        EXPECT_EQ (dot.load (juce::File (path)), -1);
        EXPECT_FALSE (dot.hasPoints());
    }
    WaveDot dot;
    EXPECT_EQ (dot.load (juce::File (dir.file ("missing.dot"))), -1);
    const auto good = dir.file ("good.dot");
    // One channel still stores two bytes per point, so 4 points need 8 bytes and the ninth is left
    // unread.
    anlztest::writeFile (good, withPoints (dotHeader (1, 1, 10, 4, 44100), 9)); // a spare byte is ignored
    ASSERT_EQ (dot.load (juce::File (good)), 0);
    EXPECT_EQ (dot.getNumPoints(), 4);
    EXPECT_EQ (dot.getChannels(), 1);
}

TEST (WaveDotJob, GeneratedTrackGivesItsSpans)
{
    const tvtest::TempFolder dir;
    const auto audio = dir.file ("track.wav");
    writeTwoSecondTrack (audio);

    WaveDot dot;
    // runDirectly makes the build run on this thread before the call returns.
    ASSERT_EQ (createWaveDotFile (juce::String (audio), &dot, runDirectly), 0);
    // The dot file sits beside the audio with the .dot extension.
    const auto file = dotFileFor (juce::String (audio));
    EXPECT_EQ (file.getFullPathName(), juce::String (dir.file ("track.dot")));
    ASSERT_TRUE (file.existsAsFile());
    tvtest::saveArtifact (file.getFullPathName().toStdString());
    // 88200 frames / 294 = 300 points, so 20 + 600 bytes.
    EXPECT_EQ (file.getSize(), 20 + 2 * 300);

    // A runner that fails the test if called: with track.dot present, loadWaveDataDot reads the
    // file instead.
    const auto data = loadWaveDataDot (juce::String (audio), [] (WaveDotWork&) -> bool {
        ADD_FAILURE() << "an existing dot file is loaded, not rebuilt";
        return false;
    });
    ASSERT_NE (data, nullptr);
    ASSERT_EQ (data->getNumPoints(), 300);
    EXPECT_EQ (data->getSampleRate(), 44100);
    EXPECT_EQ (data->getTotalFrames(), 88200);
    // 127 x -16000 / 32767 = -62.01, 127 x 8000 / 32767 = 31.006; the second second is silent.
    for (int i = 0; i < 300; ++i)
    {
        // Points 0 to 149 cover exactly the first 44100 frames (150 x 294); the minimum comes from
        // the right channel and the maximum from the left.
        ASSERT_EQ (data->getValue (i, 0, 0), i < 150 ? -62.0f : 0.0f) << i;
        ASSERT_EQ (data->getValue (i, 0, 1), i < 150 ? 31.0f : 0.0f) << i;
    }
}

TEST (WaveDotJob, LoadBuildsAMissingFileButNotADamagedOne)
{
    const tvtest::TempFolder dir;
    const auto audio = dir.file ("beat.wav");
    // At 48000 Hz the span is 320 frames and 4800 / 320 = 15 points; the sign flips every 320
    // frames, so each point is wholly positive or wholly negative.
    writeWav (audio, 48000, 4800, [] (int f, int c) { return (f / 320) % 2 == 0 ? 20000 : -20000; });
    int runs = 0;
    // Counts how often loadWaveDataDot asks for a build.
    const WaveDotJobRunner counted = [&] (WaveDotWork& w) { ++runs; return runDirectly (w); };

    const auto data = loadWaveDataDot (juce::String (audio), counted);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (runs, 1);
    // 127 x 20000 / 32767 = 77.5, kept as 77; the unused side of each point reads 0.
    ASSERT_EQ (data->getNumPoints(), 15);
    for (int i = 0; i < 15; ++i)
    {
        // Every span of 320 frames holds one sign only.
        EXPECT_EQ (data->getValue (i, 0, 1), i % 2 == 0 ? 77.0f : 0.0f) << i;
        EXPECT_EQ (data->getValue (i, 0, 0), i % 2 == 0 ? 0.0f : -77.0f) << i;
    }
    EXPECT_TRUE (juce::File (dir.file ("beat.dot")).existsAsFile());

    // A damaged dot file is refused and not rebuilt.
    anlztest::writeFile (dir.file ("beat.dot"), std::vector<uint8_t> (20, 0));
    // The damaged dot gives null and no second build: runs stays 1.
    EXPECT_EQ (loadWaveDataDot (juce::String (audio), counted), nullptr);
    EXPECT_EQ (runs, 1);

    // A file that is no audio gives no dot and writes nothing.
    const auto junk = dir.file ("junk.wav");
    // The RIFF size field claims far more than the file holds and no chunk tag follows WAVE.
    anlztest::writeFile (junk, anlztest::Bytes().tag ("RIFF").u32 (0xFFFFFFFF).tag ("WAVE").fill (100, 7).data);
    WaveDot dot;
    EXPECT_EQ (createWaveDotFile (juce::String (junk), &dot, runDirectly), -1);
    EXPECT_FALSE (juce::File (dir.file ("junk.dot")).exists());
    // Missing audio and an empty path both give null.
    EXPECT_EQ (loadWaveDataDot (juce::String (dir.file ("none.wav")), counted), nullptr);
    EXPECT_EQ (loadWaveDataDot ({}, counted), nullptr);
}

TEST (WaveDotJob, CancelMidwayLeavesNoFile)
{
    const tvtest::TempFolder dir;
    const auto audio = dir.file ("long.wav");
    writeTwoSecondTrack (audio);

    // The Cancel button is pressed once a third of the track is read: the job's thread stops at
    // the next block and the window reports the cancel.
    std::atomic<double> lastProgress { 0.0 };
    std::atomic<bool> cancelled { false };
    bool complete = true;
    // Runs the work on its own thread; the progress callback sets the flag at a third, and the
    // cancel check reads it at the next block.
    const WaveDotJobRunner cancelling = [&] (WaveDotWork& w) {
        std::thread job ([&] {
            w.run ([&] { return cancelled.load(); }, [&] (double p) {
                lastProgress = p;
                if (p >= 0.33)
                    cancelled = true;
            });
        });
        // Joined before reading isComplete, so the work has finished or stopped.
        job.join();
        complete = w.isComplete();
        // Returning false after a cancel makes createWaveDotFile give -1.
        return ! cancelled.load();
    };
    WaveDot dot;
    EXPECT_EQ (createWaveDotFile (juce::String (audio), &dot, cancelling), -1);
    EXPECT_FALSE (complete);
    // The work stopped within a block of the third rather than reading on.
    EXPECT_LT (lastProgress.load(), 0.4);
    EXPECT_FALSE (dot.hasPoints());
    // Only long.wav remains: no partial dot or temporary.
    EXPECT_EQ (juce::File (dir.path()).getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // An earlier dot file survives a cancelled rebuild untouched.
    const auto earlier = std::vector<uint8_t> { 1, 2, 3, 4 };
    anlztest::writeFile (dir.file ("long.dot"), earlier);
    // Reset, as the flag is still set from the first run, so the second rebuild also reads up to a
    // third before cancelling.
    cancelled = false;
    EXPECT_EQ (createWaveDotFile (juce::String (audio), &dot, cancelling), -1);
    // The cancelled rebuild leaves the earlier dot's bytes as they were.
    EXPECT_EQ (readBytes (juce::File (dir.file ("long.dot"))), earlier);
}

TEST (WaveDotJob, RunsBehindItsProgressWindow)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (the test command starts Xvfb)";
    const tvtest::TempFolder dir;
    const auto audio = dir.file ("shown.wav");
    writeTwoSecondTrack (audio);

    // Notes the modal window while the job runs on its own thread.
    struct Watcher : juce::Timer
    {
        juce::String title;
        bool cancelVisible = false;
        // Timer callbacks run on the message thread every 20 ms, so they see the window only if
        // messages keep being dispatched while createWaveDotFile waits.
        void timerCallback() override
        {
            if (auto* modal = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
            {
                title = modal->getName();
                // Once a Cancel button is seen, the flag stays true on later ticks.
                for (auto* child : modal->getChildren())
                    if (auto* button = dynamic_cast<juce::Button*> (child))
                        cancelVisible = cancelVisible || button->getButtonText() == "Cancel";
            }
        }
    } watcher;
    watcher.startTimer (20);
    WaveDot dot;
    // With no runner given, the default one shows the progress window.
    EXPECT_EQ (createWaveDotFile (juce::String (audio), &dot), 0);
    watcher.stopTimer();
    EXPECT_EQ (watcher.title, "Create wave dot file...");
    EXPECT_TRUE (watcher.cancelVisible);
    // The default runner writes the same 620-byte file as runDirectly.
    EXPECT_EQ (juce::File (dir.file ("shown.dot")).getSize(), 20 + 2 * 300);
}
