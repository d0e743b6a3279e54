#include "engine/probe/AudioFileProbe.h"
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

std::string encodeMp3 (const tvtest::TempFolder& dir, const std::string& name, std::initializer_list<const char*> args,
                       double seconds = 2.0)
{
    const auto wav = makeToneWav (dir, name + ".wav", 44100, 2, seconds);
    const auto out = dir.file (name);
    juce::StringArray a { "lame", "--quiet" };
    for (auto* x : args)
        a.add (x);
    a.add (wav.c_str());
    a.add (out.c_str());
    return runTool (a) ? out : std::string();
}
}

TEST (AudioFileProbe, KindsByNameAndContent)
{
    REQUIRE_TOOL ("lame");
    REQUIRE_TOOL ("ffmpeg");
    tvtest::TempFolder dir;
    const auto mp3 = encodeMp3 (dir, "a.mp3", { "-b", "128" });
    const auto wav = dir.file ("a.wav");
    juce::File (mp3 + ".wav").copyFileTo (juce::File (wav));
    const auto aiff = dir.file ("a.AIFF");
    ASSERT_TRUE (runTool ({ "sox", wav.c_str(), aiff.c_str() }));
    const auto m4a = dir.file ("a.m4a");
    ASSERT_TRUE (runTool ({ "ffmpeg", "-v", "error", "-y", "-i", wav.c_str(), "-c:a", "aac", m4a.c_str() }));
    const auto adts = dir.file ("a48.aac");
    ASSERT_TRUE (runTool ({ "ffmpeg", "-v", "error", "-y", "-i", wav.c_str(), "-ar", "48000", "-c:a", "aac", "-f", "adts", adts.c_str() }));
    const auto upper = dir.file ("A.MP3");
    juce::File (mp3).copyFileTo (juce::File (upper));
    const auto tiny = dir.file ("tiny.mp3");
    writeBytes (tiny, std::vector<uint8_t> (100, 0x55));
    const auto other = dir.file ("a.txt");
    juce::File (mp3).copyFileTo (juce::File (other));
    const auto mpeg25 = encodeMp3 (dir, "low.mp3", { "-b", "32", "--resample", "11.025" });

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
    {
        Probe p (m4a);
        const auto packets = probePackets (m4a);
        EXPECT_EQ (packets.size() * 1024, p.count);
        EXPECT_EQ (2, p.info.channels);
    }
}

TEST (AudioFileProbe, SeekIndexHoldsTheFramePositions)
{
    REQUIRE_TOOL ("lame");
    REQUIRE_TOOL ("ffprobe");
    tvtest::TempFolder dir;
    struct Case
    {
        std::string path;
        int tagFrames; // frames in the data that the demuxer does not report
        uint32_t samplesPerFrame;
    };
    const auto vbr = encodeMp3 (dir, "vbr.mp3", { "-V", "2" }, 12.0);
    const auto adts = dir.file ("a.aac");
    ASSERT_TRUE (runTool ({ "ffmpeg", "-v", "error", "-y", "-i", (vbr + ".wav").c_str(), "-c:a", "aac", "-f", "adts", adts.c_str() }));
    const Case cases[] = { { vbr, 1, 1152 }, { adts, 0, 1024 } };
    for (const auto& c : cases)
    {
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
    putTag (w, "fmt ");
    putLe32 (w, 16);
    putLe16 (w, 1);
    putLe16 (w, 2);
    putLe32 (w, 44100);
    putLe32 (w, 176400);
    putLe16 (w, 4);
    putLe16 (w, 16);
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
