/*
 * Checks the variable-bit-rate seek index by writing a hundred-frame MP3 to a temporary folder.
 * buildVbrIndex then fills a 400-entry table of byte offsets and a sample total, and
 * vbrIndexLookup turns a time in milliseconds into the offset of the frame eight before it. A RIFF
 * WAVE file, a missing file and a three-byte text file show the return codes for files that get no
 * index.
 */
#include "analysis/files/VbrIndex.h"
#include "analysis/tests/AnlzTestBytes.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// 100 MPEG-1 Layer III frames at 44100 Hz, alternating 128 and 160 kbit/s (417 and 522 bytes),
// silent payloads: a variable-bit-rate stream whose frame offsets are easy to count.
constexpr int FRAMES = 100;
// Byte offset of frame k: whole slow-plus-fast pairs of 939 bytes, then one slow frame when k is
// odd; for example k = 3 gives 939 + 417 = 1356.
uint32_t offsetOfFrame (uint32_t k) { return (k / 2) * (417 + 522) + (k % 2) * 417; }

std::string writeVbrMp3 (const tvtest::TempFolder& dir)
{
    anlztest::Bytes b;
    for (int i = 0; i < FRAMES; ++i)
    {
        // Odd frames are the fast ones, so frame 0 is slow and the written layout matches
        // offsetOfFrame.
        const bool fast = i % 2 == 1;
        b.u8 (0xFF).u8 (0xFB).u8 (fast ? 0xA0 : 0x90).u8 (0x44);
        // The four header bytes count toward the frame length, so only the rest is zero payload.
        b.zeros ((fast ? 522 : 417) - 4);
    }
    const auto path = dir.file ("track.mp3");
    anlztest::writeFile (path, b.data);
    return path;
}

std::string writeWav (const tvtest::TempFolder& dir)
{
    anlztest::Bytes b;   // RIFF chunks are little-endian: written byte by byte
    auto le32 = [&] (uint32_t v) { for (int s = 0; s < 32; s += 8) b.u8 (v >> s); };
    auto le16 = [&] (uint32_t v) { b.u8 (v).u8 (v >> 8); };
    // The RIFF size 36 + 4000 covers the WAVE tag, the 24-byte fmt chunk, the 8-byte data header
    // and the 4000 data bytes.
    b.tag ("RIFF"); le32 (36 + 4000); b.tag ("WAVE");
    // PCM format 1, two channels, 44100 Hz, a byte rate of four bytes per frame, block align 4 and
    // 16 bits per sample.
    b.tag ("fmt "); le32 (16); le16 (1); le16 (2); le32 (44100); le32 (44100 * 4); le16 (4); le16 (16);
    b.tag ("data"); le32 (4000); b.zeros (4000);
    const auto path = dir.file ("tone.wav");
    anlztest::writeFile (path, b.data);
    return path;
}
}

/** The index of a variable-bit-rate MP3 written for the test. */
class VbrIndexOfMp3 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::fill (index, index + 400, 0xA5A5A5A5u);   // every entry must be written
        // An MP3 is expected to return 1; a failed ASSERT in SetUp keeps the test body from
        // running.
        ASSERT_EQ (analyzer::buildVbrIndex (path, index, total), 1);
    }

    const tvtest::TempFolder dir;
    const std::string path = writeVbrMp3 (dir);
    uint32_t index[400];
    uint32_t total = 0;
};

TEST_F (VbrIndexOfMp3, IndexOfAVariableBitRateStream)
{
    // Each MPEG-1 Layer III frame holds 1152 samples, so 100 frames give 115200.
    EXPECT_EQ (total, uint32_t (FRAMES * 1152));
    for (uint32_t i = 1; i <= 400; ++i)
    {
        // Entry i marks i/400 of the track, frame i * 100 / 400, and holds the offset eight frames
        // back: entry 40 is frame 10, so it holds the offset of frame 2, 939, while every entry up
        // to i = 35 (frame 8) holds 0.
        const uint32_t c = i * FRAMES / 400;
        SCOPED_TRACE (i);
        EXPECT_EQ (index[i - 1], c < 9 ? 0u : offsetOfFrame (c - 8));
    }
}

TEST_F (VbrIndexOfMp3, LookupFindsTheFrameEightBefore)
{
    struct Case { uint32_t ms; uint32_t expected; };
    const Case cases[] = { { 0, 0 },
                           { 200, 0 },                                        // frame 7: inside the first eight
                           { 1000, offsetOfFrame (44100 / 1152 - 8) },        // frame 38 -> 30
                           { 2000, offsetOfFrame (88200 / 1152 - 8) },
                           { 2013, offsetOfFrame (88200 / 1152 - 8) },        // rounded down to 2000 ms
                           { 2600, offsetOfFrame (114660 / 1152 - 8) } };     // frame 99, the last
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ms);
        EXPECT_EQ (analyzer::vbrIndexLookup (c.ms, path, index, total), c.expected);
    }
    EXPECT_EQ (analyzer::vbrIndexLookup (1000, path, index, 0), 0u);             // no sample total
}

TEST (VbrIndex, OtherFilesHaveNoIndex)
{
    const tvtest::TempFolder dir;
    const auto wav = writeWav (dir);
    uint32_t index[400];
    std::fill (index, index + 400, 5u);
    uint32_t total = 0;
    // A WAV gets no index: the call returns 11 and zeroes the whole table, overwriting the fives.
    EXPECT_EQ (analyzer::buildVbrIndex (wav, index, total), 11);
    EXPECT_TRUE (std::all_of (index, index + 400, [] (uint32_t v) { return v == 0; }));
    // Lookup on the WAV gives 0 even with a sample total supplied.
    EXPECT_EQ (analyzer::vbrIndexLookup (5000, wav, index, 1000000), 0u);
    // A missing file and a file too short to parse both return 0.
    EXPECT_EQ (analyzer::buildVbrIndex (dir.file ("missing.mp3"), index, total), 0);
    anlztest::writeFile (dir.file ("notes.txt"), { 1, 2, 3 });
    EXPECT_EQ (analyzer::buildVbrIndex (dir.file ("notes.txt"), index, total), 0);
}
