/*
 * Builds WAV and AIFF/AIFC files byte by byte, writes each into a temporary folder, opens it
 * through SharedFileReader and compares the floats read with the integer samples written. Header
 * helpers fill in the chunk layout, so each case only has to corrupt or vary one field. Refusals
 * go through expectRefused, which also requires a failed open to leave no reader and no path
 * behind. One test compares five fixture encodings against a single sox decode. The last opens an
 * empty path, which gives a CD audio reader of length zero.
 */
#include "engine/reader/FileReadCdda.h"
#include "engine/reader/FileReadAiff.h"
#include "engine/reader/FileReadWav.h"
#include "engine/reader/ReaderOwner.h"
#include "engine/reader/SharedFileReader.h"
#include "engine/tests/FixtureTools.h"

using namespace enginetest;

namespace
{
/** A RIFF WAVE file: optional chunks before "fmt ", the format, optional chunks before "data". */
std::vector<uint8_t> wavBytes (int formatTag, int channels, uint32_t rate, int bits, const std::vector<uint8_t>& samples,
                               uint32_t dataSizeField = 0xFFFFFFFF, const std::vector<uint8_t>& between = {})
{
    std::vector<uint8_t> v;
    putTag (v, "RIFF");
    putLe32 (v, 0);
    putTag (v, "WAVE");
    putFmtChunk (v, channels, rate, bits, formatTag, 18);
    // Extra chunks land between the format chunk and data, where the refusal cases put an
    // odd-sized chunk and a chunk whose size wraps.
    v.insert (v.end(), between.begin(), between.end());
    putTag (v, "data");
    // 0xFFFFFFFF means the data size is taken from the samples. Any other value is written as
    // given, so a size larger than the bytes present can be tested (2000000 below for 4 bytes).
    putLe32 (v, dataSizeField == 0xFFFFFFFF ? (uint32_t) samples.size() : dataSizeField);
    v.insert (v.end(), samples.begin(), samples.end());
    return v;
}

std::vector<uint8_t> le16Samples (std::initializer_list<int> values)
{
    std::vector<uint8_t> v;
    for (int x : values)
        putLe16 (v, (uint32_t) (uint16_t) (int16_t) x);
    return v;
}

/** An AIFF or AIFC file with a COMM chunk and an SSND chunk of big-endian (or "sowt") samples. */
std::vector<uint8_t> aiffBytes (const char* form, int channels, int bits, const std::vector<uint8_t>& samples,
                                const char* compression = nullptr, const std::vector<uint8_t>& before = {})
{
    std::vector<uint8_t> v;
    putTag (v, "FORM");
    putBe32 (v, 0);
    putTag (v, form);
    v.insert (v.end(), before.begin(), before.end());
    putTag (v, "COMM");
    // The size is 22 when a 4-byte compression type follows the 18 bytes of channels, frame count,
    // bit depth and rate.
    putBe32 (v, compression != nullptr ? 22 : 18);
    putBe16 (v, (uint32_t) channels);
    // The frame count comes from the samples: 8 bytes of stereo 16-bit samples give 8 / (2 * 16 /
    // 8) = 2 frames.
    putBe32 (v, (uint32_t) (samples.size() / (size_t) (channels * bits / 8)));
    putBe16 (v, (uint32_t) bits);
    const uint8_t rate44100[10] = { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 };
    v.insert (v.end(), rate44100, rate44100 + 10);
    if (compression != nullptr)
        putTag (v, compression);
    putTag (v, "SSND");
    // The SSND size counts the two 32-bit fields written next (offset and block size, both 0) plus
    // the samples.
    putBe32 (v, (uint32_t) samples.size() + 8);
    putBe32 (v, 0);
    putBe32 (v, 0);
    v.insert (v.end(), samples.begin(), samples.end());
    return v;
}

std::vector<EngineFrame> readAll (common::SharedFileReader& f)
{
    // Four frames past the total are read as well, so the tests can check that reads beyond the
    // end yield zeros.
    std::vector<EngineFrame> out (f.getReader()->getTotalFrames() + 4);
    f.getReader()->read (0, out.data(), (uint32_t) out.size());
    return out;
}

/** Writes bytes to name in dir and opens that file with f; true when it opened. */
bool openBytes (common::SharedFileReader& f, const tvtest::TempFolder& dir, const char* name,
                const std::vector<uint8_t>& bytes)
{
    const auto path = dir.file (name);
    writeBytes (path, bytes);
    return f.open (path, 0, nullptr, 0);
}

/** Bytes a reader must refuse: the open fails and keeps neither a reader nor the path. */
void expectRefused (const tvtest::TempFolder& dir, const char* name, const std::vector<uint8_t>& bytes,
                    const char* what)
{
    common::SharedFileReader f;
    EXPECT_FALSE (openBytes (f, dir, name, bytes)) << what;
    EXPECT_EQ (nullptr, f.getReader()) << what;
    EXPECT_TRUE (f.getPath().isEmpty()) << what;
}
}

TEST (WavReader, MonoSixteenBitGivesEqualLanesAndZerosAfterTheEnd)
{
    tvtest::TempFolder dir;
    const auto path = dir.file ("mono.wav");
    writeBytes (path, wavBytes (1, 1, 44100, 16, le16Samples ({ 1000, -32768, 32767 })));
    tvtest::saveArtifact (path);
    common::SharedFileReader f;
    ASSERT_TRUE (f.open (path, 0, nullptr, 0));
    EXPECT_EQ (3u, f.getReader()->getTotalFrames());
    // The bit rate of mono 16-bit is rate times bits times one channel: 705600.
    EXPECT_EQ (44100 * 16, f.getReader()->getBitRate());
    const auto out = readAll (f);
    // Samples are divided by 32768, so -32768 gives exactly -1.0 and 32767 gives just under 1.0.
    const float expected[3] = { 1000.0f / 32768, -1.0f, 32767.0f / 32768 };
    for (int i = 0; i < 3; ++i)
    {
        // A mono sample goes to both of the first two lanes; the third lane stays 0.
        EXPECT_EQ (expected[i], out[(size_t) i].v[0]);
        EXPECT_EQ (expected[i], out[(size_t) i].v[1]);
        EXPECT_EQ (0.0f, out[(size_t) i].v[2]);
    }
    // The extra frames that readAll requests past the data come back as 0.
    for (size_t i = 3; i < out.size(); ++i)
        EXPECT_EQ (0.0f, out[i].v[0]);
}

TEST (WavReader, TwentyFourBitDropsTheLowestByte)
{
    tvtest::TempFolder dir;
    const auto path = dir.file ("s24.wav");
    // Left 0x7FFF00, right 0x8000FF (most negative with a low byte).
    writeBytes (path, wavBytes (1, 2, 48000, 24, { 0x00, 0xFF, 0x7F, 0xFF, 0x00, 0x80 }));
    tvtest::saveArtifact (path);
    common::SharedFileReader f;
    ASSERT_TRUE (f.open (path, 0, nullptr, 0));
    EXPECT_EQ (48000, f.getReader()->getSampleRate());
    const auto out = readAll (f);
    // Only the top two bytes count. 0x7FFF00 becomes 0x7FFF, and 0x8000FF becomes 0x8000, which is
    // -1.0, with its low byte dropped rather than rounded.
    EXPECT_EQ (32767.0f / 32768, out[0].v[0]);
    EXPECT_EQ (-1.0f, out[0].v[1]);
}

TEST (WavReader, RefusesWhatItCannotPlay)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const auto s = le16Samples ({ 1, 2, 3, 4 });
    std::vector<uint8_t> noRiff = wavBytes (1, 2, 44100, 16, s);
    // Byte 0 starts the RIFF tag and byte 8 starts WAVE.
    noRiff[0] = 'X';
    std::vector<uint8_t> noWave = wavBytes (1, 2, 44100, 16, s);
    noWave[8] = 'X';
    std::vector<uint8_t> shortFmt = wavBytes (1, 2, 44100, 16, s);
    // Byte 16 is the low byte of the format chunk's size; 14 makes the chunk shorter than the
    // format fields.
    shortFmt[16] = 14;
    std::vector<uint8_t> noData = wavBytes (1, 2, 44100, 16, s);
    // Byte 38 begins the data tag, after 12 bytes of RIFF header, 8 of format chunk header and 18
    // of format. Changing it leaves no data chunk.
    noData[38] = 'X';
    // An odd-sized chunk with its pad byte: the walk does not add pad bytes, so it misses "data".
    std::vector<uint8_t> odd;
    putTag (odd, "junk");
    // The size says 3 but 4 bytes follow, so a walk stepping 3 bytes reads the next tag starting
    // at the pad byte, one byte off.
    putLe32 (odd, 3);
    odd.insert (odd.end(), { 1, 2, 3, 0 });
    // A chunk whose size plus its header wraps a 32-bit offset back onto itself.
    std::vector<uint8_t> wrapping;
    putTag (wrapping, "junk");
    // 0xFFFFFFF8 plus the 8-byte chunk header is 2^32, so a 32-bit offset advanced by it lands
    // back on this chunk's start.
    putLe32 (wrapping, 0xFFFFFFF8u);
    std::vector<uint8_t> wrapsBeforeFmt;
    putTag (wrapsBeforeFmt, "RIFF");
    putLe32 (wrapsBeforeFmt, 0);
    putTag (wrapsBeforeFmt, "WAVE");
    wrapsBeforeFmt.insert (wrapsBeforeFmt.end(), wrapping.begin(), wrapping.end());
    // The rate, float format tag 3, 8-bit and 3-channel cases keep a well-formed header and change
    // one property. Here 44100 Hz is refused only as float, 8-bit or 3-channel; the other tests
    // read 44100 and 48000 Hz.
    const Case cases[] = {
        { "chunk size wrapping the offset before fmt", wrapsBeforeFmt },
        { "chunk size wrapping the offset before data", wavBytes (1, 2, 44100, 16, s, 0xFFFFFFFF, wrapping) },
        { "96000 Hz", wavBytes (1, 2, 96000, 16, s) },
        { "22050 Hz", wavBytes (1, 2, 22050, 16, s) },
        { "float", wavBytes (3, 2, 44100, 32, s) },
        { "8-bit", wavBytes (1, 2, 44100, 8, s) },
        { "3 channels", wavBytes (1, 3, 44100, 16, s) },
        { "no RIFF", noRiff },
        { "no WAVE", noWave },
        { "short fmt", shortFmt },
        { "no data", noData },
        { "pad byte before data", wavBytes (1, 2, 44100, 16, s, 0xFFFFFFFF, odd) },
        { "empty", {} },
    };
    tvtest::TempFolder dir;
    for (const auto& c : cases)
        expectRefused (dir, "bad.wav", c.bytes, c.what);
}

TEST (WavReader, DataSizeBeyondTheFileReadsZeros)
{
    tvtest::TempFolder dir;
    common::SharedFileReader f;
    ASSERT_TRUE (openBytes (f, dir, "long.wav", wavBytes (1, 1, 44100, 16, le16Samples ({ 100, 200 }), 2000000)));
    // A data size of 2000000 bytes at 2 bytes per mono frame claims 1000000 frames, although only
    // 2 are in the file.
    EXPECT_EQ (1000000u, f.getReader()->getTotalFrames());
    std::vector<EngineFrame> out (600);
    f.getReader()->read (0, out.data(), 600);
    EXPECT_EQ (100.0f / 32768, out[0].v[0]);
    EXPECT_EQ (200.0f / 32768, out[1].v[0]);
    // Frames beyond the bytes in the file read as 0, also deep inside the claimed range at frame
    // 500000.
    for (size_t i = 2; i < out.size(); ++i)
        ASSERT_EQ (0.0f, out[i].v[0]);
    f.getReader()->read (500000, out.data(), 600);
    EXPECT_EQ (0.0f, out[0].v[0]);
}

TEST (AiffReader, WalksPadBytesAndReadsAllThreeByteOrders)
{
    const std::vector<int> values = { 1000, -2000, 32767, -32768 };
    std::vector<uint8_t> be, le;
    // The same four values are written in both byte orders: big-endian for AIFF, NONE and twos,
    // little-endian for sowt.
    for (int x : values)
    {
        putBe16 (be, (uint32_t) (uint16_t) (int16_t) x);
        putLe16 (le, (uint32_t) (uint16_t) (int16_t) x);
    }
    std::vector<uint8_t> oddChunk;
    putTag (oddChunk, "NAME");
    // Unlike the WAV case, this odd chunk before COMM must open, so the AIFF walk steps over the
    // pad byte.
    putBe32 (oddChunk, 3);
    oddChunk.insert (oddChunk.end(), { 'a', 'b', 'c', 0 }); // pad byte after the odd size
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        { "AIFF", aiffBytes ("AIFF", 2, 16, be) },
        { "AIFF odd chunk first", aiffBytes ("AIFF", 2, 16, be, nullptr, oddChunk) },
        { "AIFC NONE", aiffBytes ("AIFC", 2, 16, be, "NONE") },
        { "AIFC twos", aiffBytes ("AIFC", 2, 16, be, "twos") },
        { "AIFC sowt", aiffBytes ("AIFC", 2, 16, le, "sowt") },
    };
    tvtest::TempFolder dir;
    for (const auto& c : cases)
    {
        common::SharedFileReader f;
        ASSERT_TRUE (openBytes (f, dir, "t.aiff", c.bytes)) << c.what;
        // Four 16-bit values in two channels make 2 frames; value 2i is the left lane of frame i
        // and 2i+1 the right.
        ASSERT_EQ (2u, f.getReader()->getTotalFrames()) << c.what;
        const auto out = readAll (f);
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ ((float) values[2 * i] / 32768, out[i].v[0]) << c.what;
            EXPECT_EQ ((float) values[2 * i + 1] / 32768, out[i].v[1]) << c.what;
        }
    }
}

TEST (AiffReader, RefusesUnknownCompressionAndEmptySound)
{
    tvtest::TempFolder dir;
    const auto s = std::vector<uint8_t> (8, 0);
    // With no samples the file ends with SSND, its size, the offset and the block size, so the
    // size field is the bytes from size-12 to size-9.
    auto emptySound = aiffBytes ("AIFF", 2, 16, {});
    // SSND size 0: refused without a diagnostic.
    emptySound[emptySound.size() - 12] = 0;
    emptySound[emptySound.size() - 11] = 0;
    emptySound[emptySound.size() - 10] = 0;
    emptySound[emptySound.size() - 9] = 0;
    // 12 bytes of 3-channel 16-bit samples make a whole 2 frames, so only the channel count is
    // wrong.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        { "ulaw", aiffBytes ("AIFC", 2, 16, s, "ulaw") },
        { "8-bit", aiffBytes ("AIFF", 2, 8, s) },
        { "3 channels", aiffBytes ("AIFF", 3, 16, std::vector<uint8_t> (12, 0)) },
        { "empty SSND", emptySound },
        { "not a FORM", std::vector<uint8_t> (64, 'A') },
    };
    for (const auto& c : cases)
        expectRefused (dir, "bad.aif", c.second, c.first);
}

TEST (PcmFileReaders, MatchSoxDecodes)
{
    REQUIRE_TOOL ("sox");
    tvtest::TempFolder dir;
    const auto src = fixture ("tone44.wav");
    ASSERT_FALSE (src.empty());
    const auto raw = dir.file ("ref.raw");
    ASSERT_TRUE (runTool ({ "sox", src.c_str(), "-t", "raw", "-e", "signed", "-b", "16", "-L", raw.c_str() }));
    const auto ref = readRaw16 (raw);
    // The reference is stereo 16-bit: 88200 frames, two int16 values each.
    ASSERT_EQ (2u * 88200, ref.size());
    // AIFC with little-endian samples ("sowt") comes from ffmpeg, the others from sox.
    for (const char* name : { "tone44.wav", "s24.wav", "s16.aiff", "s24.aif", "sowt.aif" })
    {
        SCOPED_TRACE (name);
        const auto path = copyFixture (dir, name, name);
        ASSERT_FALSE (path.empty());
        auto bytes = readBytes (path);
        // Bytes 20 and 21 hold the WAV format tag; 0xFE, 0xFF is 0xFFFE little-endian, the
        // extensible layout.
        if (juce::String (name).endsWith (".wav") && bytes.size() > 22 && bytes[20] == 0xFE && bytes[21] == 0xFF)
        {
            // 24-bit samples come in the extensible layout, which the reader refuses; the
            // same samples under the plain integer format tag are read.
            common::SharedFileReader refused;
            EXPECT_FALSE (refused.open (path, 0, nullptr, 0));
            // Tag 1 is plain integer PCM. Only the copy in the temporary folder is rewritten.
            bytes[20] = 1;
            bytes[21] = 0;
            writeBytes (path, bytes);
        }
        common::SharedFileReader f;
        ASSERT_TRUE (f.open (path, 0, nullptr, 0));
        ASSERT_EQ (ref.size() / 2, f.getReader()->getTotalFrames());
        const auto out = readAll (f);
        for (size_t i = 0; i < ref.size() / 2; ++i)
        {
            // Each float read is turned back into int16 and must equal the sox sample exactly.
            ASSERT_EQ (ref[2 * i], toInt16 (out[i].v[0])) << "frame " << i;
            ASSERT_EQ (ref[2 * i + 1], toInt16 (out[i].v[1])) << "frame " << i;
        }
        // Reading from a position gives the same frames.
        std::vector<EngineFrame> part (700);
        f.getReader()->read (12345, part.data(), 700);
        for (size_t i = 0; i < part.size(); ++i)
            ASSERT_EQ (out[12345 + i].v[1], part[i].v[1]);
    }
}

TEST (CdAudioReader, WithoutADriveOpensWithLengthZeroAndReadsSilence)
{
    common::SharedFileReader f;
    const db::BeatGridEntry beats[2] = { { 1, 12000, 0 }, { 2, 12000, 500 } };
    // An empty path opens as FileReadCdda. The two beat grid entries passed in are not kept.
    ASSERT_TRUE (f.open ("", 2, beats, 0));
    EXPECT_NE (nullptr, dynamic_cast<common::FileReadCdda*> (f.getReader()));
    EXPECT_TRUE (f.getBeatGrid() == nullptr) << "the beat grid arguments are ignored";
    EXPECT_EQ (0u, f.getReader()->getTotalFrames());
    // Frames are prefilled with 1, so the zeros seen afterwards were written by the read.
    std::vector<EngineFrame> out (10, EngineFrame { { 1, 1, 1, 1 } });
    f.getReader()->read (0, out.data(), 10);
    for (const auto& fr : out)
        EXPECT_EQ (0.0f, fr.v[0]);

    // A deck asks for 44100 Hz: the empty track opens as well and reads silence.
    common::ReaderOwner deck (44100);
    ASSERT_TRUE (deck.openFile (""));
    EXPECT_EQ (0u, deck.getTotalFrames());
    out.assign (10, EngineFrame { { 1, 1, 1, 1 } });
    deck.getSharedFile()->read (0, out.data(), 10);
    EXPECT_EQ (0.0f, out[9].v[1]);
}
