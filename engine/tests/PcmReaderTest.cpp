/*
 * Tests PcmReader, which decodes a file on its own thread into a window around a requested
 * position and serves forward, reverse, int16, float and double reads from it. Each test writes a
 * 30 s stereo ramp WAV whose frame values follow from the frame index, so any frame read can be
 * checked against rampValue. Positions are moved with requestPosition and watched through
 * getBufferInfo and isDataReady, with waitUntil polling because decoding runs asynchronously. Cue
 * slots given to addPreload hold frames around an in-point, and reads use them when the window
 * lacks those frames.
 */
#include "engine/reader/CueSlot.h"
#include "engine/reader/PcmReader.h"
#include "engine/reader/SharedFileReader.h"
#include "engine/tests/FixtureTools.h"
#include <ctime>

using namespace enginetest;

namespace
{
using tvtest::waitUntil;

/** The 44-byte header of a 44100 Hz stereo 16-bit WAV whose data chunk holds dataBytes. */
std::vector<uint8_t> stereoWavHeader (uint32_t dataBytes)
{
    std::vector<uint8_t> v;
    putTag (v, "RIFF");
    // 36 is the 44-byte header less the 8 bytes of the RIFF tag and size field.
    putLe32 (v, 36 + dataBytes);
    putTag (v, "WAVE");
    putFmtChunk (v, 2, 44100, 16);
    putTag (v, "data");
    putLe32 (v, dataBytes);
    return v;
}

/** A 30 s WAV whose frame i holds (i mod 32768) - 16384 left and its negation right. */
std::string makeRampWav (const tvtest::TempFolder& dir)
{
    const uint32_t frames = 44100 * 30;
    // Each stereo 16-bit frame takes 4 bytes: 1323000 frames make 5292000 data bytes.
    auto v = stereoWavHeader (frames * 4);
    for (uint32_t i = 0; i < frames; ++i)
    {
        // Values run from -16384 to 16383 and repeat every 32768 frames, so both lanes fit in
        // int16. For example, frame 5000 holds -11384 left and 11384 right.
        const int x = (int) (i % 32768) - 16384;
        putLe16 (v, (uint32_t) (uint16_t) (int16_t) x);
        putLe16 (v, (uint32_t) (uint16_t) (int16_t) -x);
    }
    const auto path = dir.file ("ramp.wav");
    writeBytes (path, v);
    return path;
}

// This is the float the reader must return for a ramp frame: its int16 value divided by 32768.
float rampValue (uint32_t frame) { return (float) ((int) (frame % 32768) - 16384) / 32768.0f; }
}

class PcmReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { path = makeRampWav (dir); }
    tvtest::TempFolder dir;
    std::string path;
};

TEST_F (PcmReaderTest, DecodesAheadAndServesReadsFromTheRing)
{
    common::PcmReader reader (path, 0, 5);
    ASSERT_TRUE (reader.isOpen());
    EXPECT_TRUE (reader.getThreadName().startsWith ("PcmReader:"));
    EXPECT_EQ (44100u * 30, reader.getTotalFrames());
    ASSERT_TRUE (waitUntil ([&] { return reader.isDataReady (0); }));
    std::vector<EngineFrame> out (1000);
    EXPECT_EQ (1000, reader.read (5000, out.data(), 1000));
    for (uint32_t i = 0; i < 1000; ++i)
    {
        ASSERT_EQ (rampValue (5000 + i), out[i].v[0]);
        ASSERT_EQ (-rampValue (5000 + i), out[i].v[1]);
    }
    int ahead, behind;
    uint32_t pos;
    // The ahead side counts as filled once it is within 10240 frames of PCM_MAX_SIDE_FRAMES. The
    // window has not moved, so pos is still 0.
    ASSERT_TRUE (waitUntil ([&] { reader.getBufferInfo (ahead, behind, pos); return ahead >= common::PCM_MAX_SIDE_FRAMES - 10240; }));
    EXPECT_EQ (0u, pos);
    EXPECT_TRUE (reader.hasAudio()) << "at frame 0 the behind side is complete";

    // A small move leaves the window; a larger one shifts it.
    reader.requestPosition (5000);
    // The sleep gives the decode thread time to react; pos still at 0 shows that a move of 5000
    // frames was too small to shift the window.
    juce::Thread::sleep (50);
    reader.getBufferInfo (ahead, behind, pos);
    EXPECT_EQ (0u, pos);
    reader.requestPosition (20000);
    ASSERT_TRUE (waitUntil ([&] { reader.getBufferInfo (ahead, behind, pos); return pos == 20000; }));
    // After the shift, all 20000 frames before the new position are kept on the behind side.
    EXPECT_EQ (20000, behind);
    EXPECT_TRUE (reader.hasAudio());

    // A jump beyond the decoded data restarts there.
    reader.requestPosition (1200000);
    ASSERT_TRUE (waitUntil ([&] { reader.getBufferInfo (ahead, behind, pos); return pos == 1200000; }));
    ASSERT_TRUE (waitUntil ([&] { return reader.isDataReady (1200000); }));
    EXPECT_EQ (512, reader.read (1200000, out.data(), 512));
    EXPECT_EQ (rampValue (1200000), out[0].v[0]);
    // Near the end the ahead side is full and decoding fills behind.
    ASSERT_TRUE (waitUntil ([&] { reader.getBufferInfo (ahead, behind, pos); return behind > 300000; }));
    // From 1200000 only 123000 frames remain in the 1323000-frame track, so the ahead side stops
    // at the end.
    EXPECT_LE (pos + (uint32_t) ahead, 44100u * 30);
}

TEST_F (PcmReaderTest, ReadsBackwardsAndConvertsToInt16)
{
    common::PcmReader reader (path, 0, 5);
    reader.setReverse (true);
    // In reverse, the read at 500000 lies 100000 frames behind position 600000.
    reader.requestPosition (600000);
    ASSERT_TRUE (waitUntil ([&] { return reader.isDataReady (600000); }));
    int16_t l[512], r[512];
    EXPECT_EQ (512, reader.readInt16 (500000, l, r, 512));
    for (int i = 0; i < 512; ++i)
    {
        // For example, 500000 % 32768 = 8480, so l[0] is 8480 - 16384 = -7904 and r[0] is 7904.
        ASSERT_EQ ((int) ((500000 + i) % 32768) - 16384, l[i]);
        ASSERT_EQ (-l[i], r[i]);
    }
    float fl[10], fr[10];
    double dl[10], dr[10];
    // Float and double reads split the lanes into separate left and right arrays and must match
    // the ramp.
    reader.readFloatStereo (600000, fl, fr, 10);
    reader.readDoubleStereo (600000, dl, dr, 10);
    EXPECT_EQ (rampValue (600000), fl[0]);
    EXPECT_EQ ((double) rampValue (600000), dl[0]);
}

TEST_F (PcmReaderTest, CuePreloadCoversFourSecondsAroundTheCue)
{
    common::PcmReader reader (path, 0, 5);
    playengine::CueSlot cue;
    cue.path = path;
    cue.inPoint = 1000;
    reader.addPreload (&cue);
    // The preload fills asynchronously, and up to 10 s is allowed for it.
    ASSERT_TRUE (waitUntil ([&] { return cue.preloadReady.load(); }, 10000));
    // Entry i holds frame i - 87200. With the in-point at 1000, the preload starts 88200 frames
    // earlier, at frame -87200, and the frames before 0 are silence. The loops sample every 997th
    // and 991st entry.
    for (int i = 0; i < 87200; i += 997)
        ASSERT_EQ (0.0f, cue.preload[(size_t) i].v[0]) << i;
    for (int i = 87200; i < common::CUE_PRELOAD_FRAMES; i += 991)
        ASSERT_EQ (rampValue ((uint32_t) (i - 87200)), cue.preload[(size_t) i].v[0]) << i;

    // Playing forwards, a frame the ring lacks is ready when the current cue covers it.
    playengine::CueSlot far;
    far.path = path;
    far.inPoint = 1250000;
    reader.addPreload (&far);
    ASSERT_TRUE (waitUntil ([&] { return far.preloadReady.load(); }, 10000));
    // No position near 1250000 was requested, so that frame can be ready only through the current
    // cue's preload.
    reader.setCurrentCue (&far);
    EXPECT_TRUE (reader.isDataReady (1250000));
    reader.setReverse (true);
    EXPECT_FALSE (reader.isDataReady (1250000)) << "backwards the preload is not used";
    reader.setReverse (false);
    std::vector<EngineFrame> out (300);
    EXPECT_EQ (300, reader.read (1250000, out.data(), 300));
    EXPECT_EQ (rampValue (1250000), out[0].v[0]);

    // A cue made for another file is not taken.
    playengine::CueSlot other;
    other.path = "/elsewhere.wav";
    other.inPoint = 5;
    reader.setCurrentCue (&other);
    EXPECT_FALSE (reader.isDataReady (1250000));
    reader.setCurrentCue (&far);
    reader.removePreload (&far);
    EXPECT_FALSE (reader.isDataReady (1250000)) << "removing the slot clears the current cue";
}

TEST_F (PcmReaderTest, ClosedOrMissingFilesReadSilence)
{
    common::PcmReader missing (dir.file ("none.wav"), 0, 5);
    EXPECT_FALSE (missing.isOpen());
    std::vector<EngineFrame> out (100, EngineFrame { { 1, 1, 1, 1 } });
    // A reader whose file did not open still fills all 100 frames with zeros and reports them as
    // read.
    EXPECT_EQ (100, missing.read (0, out.data(), 100));
    EXPECT_EQ (0.0f, out[0].v[0]);
    EXPECT_FALSE (missing.isDataReady (0));

    // Asking for 48000 Hz from the 44100 Hz file reports 30 s as 1440000 frames.
    common::PcmReader reader (path, 48000, 3);
    ASSERT_TRUE (reader.isOpen());
    EXPECT_EQ (30u * 48000, reader.getTotalFrames());
    reader.close();
    EXPECT_FALSE (reader.isOpen());
    out.assign (100, EngineFrame { { 1, 1, 1, 1 } });
    EXPECT_EQ (100, reader.read (1000, out.data(), 100));
    EXPECT_EQ (0.0f, out[99].v[0]);
    // After close, the same object can open the path again.
    ASSERT_TRUE (reader.open (path));
    EXPECT_TRUE (reader.isOpen());
}

TEST_F (PcmReaderTest, AReadOfUndecodedFramesGivesUpWithSilenceWhenTheDecoderStops)
{
    common::PcmReader reader (path, 0, 5);
    ASSERT_TRUE (waitUntil ([&] { return reader.isDataReady (0); }));
    // The decode thread ends while the reader still counts as running.
    reader.signalThreadShouldExit();
    reader.notify();
    ASSERT_TRUE (reader.waitForThreadToExit (5000));
    // The frames are prefilled with 1, so the check below shows that the read wrote zeros.
    std::vector<EngineFrame> out (512, EngineFrame { { 1, 1, 1, 1 } });
    const auto t0 = juce::Time::getMillisecondCounter();
    // Frame 1200000 was never decoded and no decoder is left to decode it. The read must return
    // the full count at once instead of waiting out READ_WAIT_LIMIT_MS.
    EXPECT_EQ (512, reader.read (1200000, out.data(), 512));
    EXPECT_LT (juce::Time::getMillisecondCounter() - t0, (juce::uint32) common::PcmReader::READ_WAIT_LIMIT_MS)
        << "a stopped decoder is not waited for";
    for (const auto& f : out)
        ASSERT_EQ (0.0f, f.v[0]) << "frames never decoded read as silence";
}

TEST_F (PcmReaderTest, AnEmptyTrackLetsTheDecodeThreadSleep)
{
    // A side that cannot grow must not make the decode thread spin: with nothing to decode the
    // process uses next to no processor time.
    const auto v = stereoWavHeader (0);
    const auto empty = dir.file ("empty.wav");
    writeBytes (empty, v);
    common::PcmReader reader (empty, 0, 5);
    ASSERT_TRUE (reader.isOpen());
    EXPECT_EQ (0u, reader.getTotalFrames());
    // The first 50 ms let the thread start. std::clock then measures the process's processor time
    // over the next 500 ms.
    juce::Thread::sleep (50);
    const std::clock_t before = std::clock();
    juce::Thread::sleep (500);
    const double busy = (double) (std::clock() - before) / CLOCKS_PER_SEC;
    EXPECT_LT (busy, 0.15) << "seconds of processor time in half a second";
    std::vector<EngineFrame> out (64, EngineFrame { { 1, 1, 1, 1 } });
    EXPECT_EQ (64, reader.read (0, out.data(), 64));
    EXPECT_EQ (0.0f, out[0].v[0]);
}
