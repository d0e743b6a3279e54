#include "engine/probe/AudioFileProbe.h"
#include "engine/reader/SharedFileReader.h"
#include "engine/tests/FixtureTools.h"

using namespace enginetest;

namespace
{
struct Probe
{
    AudioFileInfo info {};
    uint32_t count = 0xDEADBEEF;
    int kind = 0;

    explicit Probe (const std::string& path)
    {
        info.file = std::fopen (path.c_str(), "rb");
        if (info.file != nullptr)
            kind = probeAudioFile (path.c_str(), &info, &count);
    }
    ~Probe()
    {
        if (info.file != nullptr)
            std::fclose (info.file);
    }
};

}

TEST (AudioFileProbe, KindsByNameAndContent)
{
    tvtest::TempFolder dir;
    const auto mp3 = fixture ("cbr_info.mp3");
    const auto wav = copyFixture (dir, "tone44.wav", "a.wav");
    const auto aiff = copyFixture (dir, "s16.aiff", "a.AIFF");
    const auto m4a = fixture ("stereo.m4a");
    const auto adts = fixture ("stereo48.aac");
    const auto upper = copyFixture (dir, "cbr_info.mp3", "A.MP3");
    const auto mpeg25 = fixture ("mpeg25.mp3");
    const auto other = copyFixture (dir, "cbr_info.mp3", "a.txt");
    const auto tiny = dir.file ("tiny.mp3");
    writeBytes (tiny, std::vector<uint8_t> (100, 0x55));
    ASSERT_FALSE (mp3.empty() || wav.empty() || aiff.empty() || m4a.empty() || adts.empty() || mpeg25.empty());

    struct Case
    {
        std::string path;
        int kind;
        uint8_t infoKind;
        uint8_t rateIndex;
    };
    const Case cases[] = {
        { mp3, 1, 1, 4 }, { upper, 1, 1, 4 }, { wav, 11, 0, 4 }, { aiff, 12, 6, 4 }, { m4a, 4, 4, 4 },
        { adts, 2, 4, 3 }, { tiny, 0, 0, 0 }, { other, 0, 0, 0 }, { mpeg25, 1, 3, 10 },
    };
    for (const auto& c : cases)
    {
        Probe p (c.path);
        EXPECT_EQ (c.kind, p.kind) << c.path;
        if (c.kind == 0)
            continue;
        EXPECT_EQ (c.infoKind, p.info.kind) << c.path;
        EXPECT_EQ (c.rateIndex, p.info.rateIndex) << c.path;
    }

    // Sample and frame counts.
    {
        Probe p (wav);
        EXPECT_EQ (88200u, p.count);
        EXPECT_EQ (44u, p.info.dataStart);
        EXPECT_EQ (88200u * 4, p.info.dataLength);
    }
    {
        Probe p (aiff);
        EXPECT_EQ (88200u, p.count);
    }
    {
        Probe p (mp3);
        EXPECT_FALSE (p.info.variableBitRate);
        EXPECT_EQ (128, p.info.bitRate);
        const auto packets = probePackets (mp3);
        // The count includes the encoder's tag frame.
        EXPECT_EQ ((packets.size() + 1) * 1152, p.count);
        uint32_t index[400] = {};
        uint32_t samples = 0;
        fillMp3SeekTable (index, &p.info, &samples);
        EXPECT_EQ (0u, samples) << "a constant-bit-rate file gets no index";
    }
    // Without a Xing header a VBR file is told by its frames' bit rates; a CBR file without an
    // Info frame counts exactly the frames the demuxer sees.
    {
        Probe p (fixture ("vbr_bare.mp3"));
        EXPECT_TRUE (p.info.variableBitRate);
        EXPECT_EQ (-1, p.info.bitRate);
        EXPECT_EQ (0xFFFFFFFFu, p.info.duration);
        EXPECT_EQ (0xDEADBEEFu, p.count) << "the count of a VBR file comes from the seek table";
    }
    {
        const auto bare = fixture ("cbr_bare.mp3");
        Probe p (bare);
        EXPECT_FALSE (p.info.variableBitRate);
        EXPECT_EQ (probePackets (bare).size() * 1152, p.count);
        EXPECT_EQ ((p.count * 75 + 44099) / 44100, p.info.duration) << "1/75 s, rounded up";
    }
    {
        Probe p (m4a);
        const auto packets = probePackets (m4a);
        EXPECT_EQ (packets.size() * 1024, p.count);
        EXPECT_EQ (2, p.info.channels);
    }
}

TEST (AudioFileProbe, SeekIndexHoldsTheFramePositions)
{
    REQUIRE_TOOL ("ffprobe");
    struct Case
    {
        std::string path;
        int tagFrames; // frames in the data that the demuxer does not report
        uint32_t samplesPerFrame;
    };
    const Case cases[] = { { fixture ("vbr_long.mp3"), 1, 1152 }, { fixture ("long.aac"), 0, 1024 } };
    for (const auto& c : cases)
    {
        ASSERT_FALSE (c.path.empty());
        Probe p (c.path);
        ASSERT_NE (0, p.kind) << c.path;
        ASSERT_TRUE (p.info.variableBitRate) << c.path;
        const auto packets = probePackets (c.path);
        ASSERT_GT (packets.size(), 400u);
        std::vector<int64_t> positions;
        if (c.tagFrames == 1)
            positions.push_back (p.info.dataStart);
        for (const auto& pk : packets)
            positions.push_back (pk.position);
        const uint64_t n = positions.size();

        uint32_t index[400];
        std::fill (index, index + 400, 0xFFFFFFFFu);
        uint32_t samples = 0;
        fillMp3SeekTable (index, &p.info, &samples);
        EXPECT_EQ (n * c.samplesPerFrame, samples) << c.path;
        for (int i = 1; i <= 400; ++i)
        {
            const uint64_t frame = (uint64_t) i * n / 400;
            const int64_t expected = frame < 9 ? 0 : positions[frame - 8] - p.info.dataStart;
            ASSERT_EQ (expected, (int64_t) index[i - 1]) << c.path << " entry " << i - 1;
        }

        // Frame positions from any starting frame agree with a walk from the start.
        int32_t target = 300;
        EXPECT_EQ (positions[300] - p.info.dataStart, scanMp3Frames (&target, 0, 0, &p.info, nullptr));
        target = 310;
        EXPECT_EQ (positions[310] - p.info.dataStart,
                   scanMp3Frames (&target, 300, (uint32_t) (positions[300] - p.info.dataStart), &p.info, nullptr));
        target = 200; // behind the start frame
        EXPECT_EQ (positions[200] - p.info.dataStart,
                   scanMp3Frames (&target, 300, (uint32_t) (positions[300] - p.info.dataStart), &p.info, nullptr));
        target = -1;
        EXPECT_EQ (positions.back() - p.info.dataStart, scanMp3Frames (&target, 0, 0, &p.info, nullptr));
        EXPECT_EQ ((int32_t) n - 1, target);
        target = (int32_t) n + 50;
        EXPECT_EQ (-1, scanMp3Frames (&target, 0, 0, &p.info, nullptr));
    }
}

TEST (AudioFileProbe, HandWrittenHeaders)
{
    tvtest::TempFolder dir;
    // WAV with a LIST chunk between "fmt " and "data": the walk ends at "LIST".
    std::vector<uint8_t> w;
    putTag (w, "RIFF");
    putLe32 (w, 0);
    putTag (w, "WAVE");
    putFmtChunk (w, 2, 44100, 16);
    putTag (w, "LIST");
    putLe32 (w, 4);
    putTag (w, "INFO");
    putTag (w, "data");
    putLe32 (w, 400);
    w.resize (w.size() + 400, 0);
    writeBytes (dir.file ("list.wav"), w);
    {
        Probe p (dir.file ("list.wav"));
        EXPECT_EQ (11, p.kind);
        EXPECT_EQ (0u, p.info.dataStart);
        EXPECT_EQ (0u, p.count);
        EXPECT_EQ (1411, p.info.bitRate);
    }
    // An AIFF whose COMM says 0 channels is refused instead of dividing by zero.
    std::vector<uint8_t> a;
    putTag (a, "FORM");
    putBe32 (a, 0);
    putTag (a, "AIFF");
    putTag (a, "COMM");
    putBe32 (a, 18);
    putBe16 (a, 0);
    putBe32 (a, 10);
    putBe16 (a, 16);
    const uint8_t rate[10] = { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 };
    a.insert (a.end(), rate, rate + 10);
    putTag (a, "SSND");
    putBe32 (a, 48);
    a.resize (a.size() + 48, 0);
    writeBytes (dir.file ("zero.aif"), a);
    Probe p (dir.file ("zero.aif"));
    EXPECT_EQ (0, p.kind);
}

TEST (AudioFileProbe, TagsAreNoPartOfTheAudioData)
{
    // An ID3v2 tag of syncsafe size 0x00 0x01 0x1C 0x20 (20000 bytes) in front and an ID3v1 tag
    // at the end: the data runs from the first frame to the ID3v1 tag, and the frame count of
    // a constant-bit-rate file follows from that length.
    REQUIRE_TOOL ("ffprobe");
    tvtest::TempFolder dir;
    const auto bare = fixture ("cbr_bare.mp3");
    ASSERT_FALSE (bare.empty());
    const auto frames = probePackets (bare).size();
    ASSERT_GT (frames, 50u);
    auto bytes = readBytes (bare);
    std::vector<uint8_t> id3 = { 'I', 'D', '3', 3, 0, 0, 0x00, 0x01, 0x1C, 0x20 };
    id3.resize (10 + 20000, 0);
    bytes.insert (bytes.begin(), id3.begin(), id3.end());
    std::vector<uint8_t> id3v1 (128, 0);
    std::memcpy (id3v1.data(), "TAG", 3);
    bytes.insert (bytes.end(), id3v1.begin(), id3v1.end());
    const auto path = dir.file ("tagged.mp3");
    writeBytes (path, bytes);

    Probe p (path);
    ASSERT_EQ (1, p.kind);
    EXPECT_EQ (20010u, p.info.dataStart);
    EXPECT_EQ (bytes.size() - 20010 - 128, p.info.dataLength);
    EXPECT_EQ (frames * 1152, p.count);
    int32_t last = -1;
    EXPECT_GE (scanMp3Frames (&last, 0, 0, &p.info, nullptr), 0);
    EXPECT_EQ ((int32_t) frames - 1, last) << "the walk ends before the ID3v1 tag";
}

namespace
{
/** The offset of a box's size field, found by its type (the first box of that type). */
size_t boxAt (const std::vector<uint8_t>& v, const char* type)
{
    const auto at = findTag (v, type, 4);
    return at == std::string::npos ? at : at - 4;
}
}

TEST (AudioFileProbe, Mp4SampleSizeTables)
{
    ensureDecoders();
    tvtest::TempFolder dir;
    const auto m4a = fixture ("stereo.m4a");
    ASSERT_FALSE (m4a.empty());
    const auto original = readBytes (m4a);
    const size_t stsz = boxAt (original, "stsz"), mdat = boxAt (original, "mdat"), moov = boxAt (original, "moov");
    ASSERT_NE (std::string::npos, stsz);
    ASSERT_LT (mdat, moov) << "the fixture keeps its samples before the sample tables";
    const uint32_t mdatPayload = be32At (original, mdat) - 8;

    // A size table whose box size does not fit its count: the probe fails.
    {
        auto bytes = original;
        setBe32At (bytes, stsz + 16, be32At (bytes, stsz + 16) + 1);
        writeBytes (dir.file ("count.m4a"), bytes);
        Probe p (dir.file ("count.m4a"));
        EXPECT_EQ (0, p.kind);
    }

    // One constant sample size instead of the table (a 20-byte box; the boxes around it shrink
    // by what it lost). The probe counts the audio data in samples of that size; the reader
    // lays its blocks out back to back from the start of "mdat", whatever the chunk offsets say.
    const uint32_t sampleSize = 371;
    auto bytes = original;
    const uint32_t oldSize = be32At (bytes, stsz);
    const uint32_t shrink = oldSize - 20;
    for (const char* outer : { "moov", "trak", "mdia", "minf", "stbl" })
    {
        const size_t at = boxAt (bytes, outer);
        ASSERT_LT (at, stsz) << outer;
        setBe32At (bytes, at, be32At (bytes, at) - shrink);
    }
    setBe32At (bytes, stsz, 20);
    setBe32At (bytes, stsz + 12, sampleSize);
    bytes.erase (bytes.begin() + (long) stsz + 20, bytes.begin() + (long) (stsz + oldSize));
    const auto path = dir.file ("constant.m4a");
    writeBytes (path, bytes);
    {
        Probe p (path);
        ASSERT_EQ (4, p.kind);
        EXPECT_EQ (mdatPayload, p.info.dataLength);
        EXPECT_EQ (mdatPayload / sampleSize * 1024, p.count);
    }
    common::SharedFileReader f;
    ASSERT_TRUE (f.open (path, 0, nullptr, 0));
    const auto& map = f.getReader()->getFrameMap();
    ASSERT_FALSE (map.empty());
    for (size_t i = 0; i < map.size(); ++i)
    {
        ASSERT_EQ (mdat + 8 + i * sampleSize, map[i].position) << i;
        ASSERT_EQ (i * 1024, map[i].firstFrame) << i;
    }
    // Its blocks are no AAC frames: they decode to silence or noise, never to a crash.
    std::vector<EngineFrame> out (4096);
    for (uint32_t at = 0; at < f.getReader()->getTotalFrames(); at += 4096)
        f.getReader()->read (at, out.data(), 4096);
}
