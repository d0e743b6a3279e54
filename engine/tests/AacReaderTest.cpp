#include "engine/reader/DynamicLibraryHandle.h"
#include "engine/reader/FileReadAac.h"
#include "engine/reader/FileReadMp4.h"
#include "engine/reader/SharedFileReader.h"
#include "engine/tests/FixtureTools.h"

using namespace enginetest;

namespace
{
struct AacCase
{
    const char* name;  // file name: the extension chooses the reader
    int rate;
    int channels;
    int expectedRate;  // what the reader reports
    uint32_t framesPerBlock;
    int settleFrames = 0; // frames after a decoder start that may differ (SBR state settles)
    int tolerance = 1;    // 16-bit steps
};

const AacCase AAC_CASES[] = {
    { "stereo.aac", 44100, 2, 44100, 1024 },
    { "mono.aac", 44100, 1, 44100, 1024 },
    { "low.aac", 22050, 2, 44100, 2048, 1024, 16 }, // taken to carry SBR: output at twice the rate
    { "stereo.m4a", 44100, 2, 44100, 1024 },
    { "mono48.mp4", 48000, 1, 48000, 1024 },
};

void PrintTo (const AacCase& c, std::ostream* os) { *os << c.name; }

std::string encodeAac (const tvtest::TempFolder& dir, const AacCase& c)
{
    const auto wav = makeToneWav (dir, std::string (c.name) + ".wav", c.rate, c.channels);
    const auto out = dir.file (c.name);
    const bool adts = juce::String (c.name).endsWith (".aac");
    juce::StringArray args { "ffmpeg", "-v", "error", "-y", "-i", wav.c_str(), "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0" };
    if (adts)
        args.addArray ({ "-f", "adts" });
    args.add (out.c_str());
    return runTool (args) ? out : std::string();
}
}

class AacFiles : public ::testing::TestWithParam<AacCase>
{
protected:
    void SetUp() override { ensureDecoders(); }
    tvtest::TempFolder dir;
};

TEST_P (AacFiles, FrameMapMatchesPacketsAndSamplesMatchReference)
{
    REQUIRE_TOOL ("ffmpeg");
    REQUIRE_TOOL ("faad");
    const auto& c = GetParam();
    const auto path = encodeAac (dir, c);
    ASSERT_FALSE (path.empty());

    common::SharedFileReader file;
    ASSERT_TRUE (file.open (path, 0, nullptr, 0));
    auto* reader = dynamic_cast<common::AbstractFileReadDec*> (file.getReader());
    ASSERT_NE (nullptr, reader);
    EXPECT_EQ (c.expectedRate, reader->getSampleRate());
    EXPECT_EQ (c.framesPerBlock, reader->getFramesPerBlock());
    if (juce::String (c.name).endsWith (".aac"))
        EXPECT_EQ (2, reader->getChannels()) << "mono ADTS is delivered as two channels";

    const auto packets = probePackets (path);
    const auto& map = reader->getFrameMap();
    ASSERT_EQ (packets.size(), map.size());
    for (size_t i = 0; i < packets.size(); ++i)
        ASSERT_EQ (packets[i].position, (int64_t) map[i].position) << "frame " << i;
    if (juce::String (c.name).endsWith (".aac"))
        EXPECT_EQ (map.size() * c.framesPerBlock, reader->getTotalFrames());
    else // the container's durations, which may end inside the last block
        EXPECT_GT (reader->getTotalFrames(), (map.size() - 1) * c.framesPerBlock);

    const auto raw = dir.file ("ref.raw");
    ASSERT_TRUE (runTool ({ "faad", "-q", "-f", "2", "-b", "1", "-o", raw.c_str(), path.c_str() }));
    const auto ref = readRaw16 (raw);
    const int refChannels = 2; // the reference tool writes mono as two channels
    const size_t refFrames = ref.size() / (size_t) refChannels;
    const uint32_t total = reader->getTotalFrames();
    std::vector<EngineFrame> out (total);
    for (uint32_t at = 0; at < total; at += 4096)
        reader->read (at, out.data() + at, std::min<uint32_t> (4096, total - at));

    // The reference tool drops the decoder's leading silent frame; find where its output
    // starts in ours (a whole number of blocks) and compare everything after it.
    size_t best = 0, bestErr = SIZE_MAX;
    for (size_t lead = 0; lead <= 2 * c.framesPerBlock && lead < total; lead += c.framesPerBlock)
    {
        size_t err = 0;
        for (size_t i = 0; i < 4000 && i + lead < total && i < refFrames; ++i)
            err += (size_t) std::abs (toInt16 (out[i + lead].v[0]) - ref[i * refChannels]);
        if (err < bestErr)
        {
            bestErr = err;
            best = lead;
        }
    }
    size_t mismatches = 0, compared = 0;
    for (size_t i = (size_t) c.settleFrames; i < refFrames && i + best < total; ++i, ++compared)
    {
        const int l = toInt16 (out[i + best].v[0]), r = toInt16 (out[i + best].v[1]);
        const int rl = ref[i * refChannels], rr = ref[i * refChannels + refChannels - 1];
        if (std::abs (l - rl) > c.tolerance || std::abs (r - rr) > c.tolerance)
        {
            if (mismatches < 3)
                ADD_FAILURE() << "frame " << i << " (lead " << best << "): " << l << "," << r << " vs " << rl << "," << rr;
            ++mismatches;
        }
    }
    EXPECT_GT (compared, (size_t) c.rate);
    EXPECT_EQ (0u, mismatches) << "of " << compared;

    for (uint32_t at : { 20000u, 3000u, total / 2 + 33 })
    {
        std::vector<EngineFrame> part (1500);
        reader->read (at, part.data(), 1500);
        for (uint32_t i = 0; i < 1500 && at + i < total; ++i)
            ASSERT_NEAR (out[at + i].v[0], part[i].v[0], (c.tolerance + 0.01f) / 32768) << "seek to " << at << " frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Encodings, AacFiles, ::testing::ValuesIn (AAC_CASES), [] (const auto& info) {
    return juce::String (info.param.name).replaceCharacter ('.', '_').toStdString();
});

TEST (Mp4Reader, BitRateIsTheAverageOnlyWhenItLooksConstant)
{
    EXPECT_EQ (128000, common::FileReadMp4::chooseBitRate (128000, 160000));
    EXPECT_EQ (0, common::FileReadMp4::chooseBitRate (127500, 160000));
    EXPECT_EQ (160000, common::FileReadMp4::chooseBitRate (160000, 160000));
    EXPECT_EQ (240000, common::FileReadMp4::chooseBitRate (240000, 320000)); // multiple of 80000
}

TEST (Mp4Reader, ConfigurationsThatRuleOutSbr)
{
    const uint8_t aacLc44100Stereo[2] = { 0x12, 0x10 };          // object type 2, index 4
    const uint8_t aacLc22050NoSbr[5] = { 0x13, 0x90, 0x56, 0xE5, 0x00 }; // sync 0x2B7, type 5, SBR absent
    const uint8_t aacLc22050Sbr[5] = { 0x13, 0x90, 0x56, 0xE5, 0x80 };   // SBR present
    const uint8_t objectType0[2] = { 0x00, 0x00 };
    EXPECT_FALSE (common::FileReadMp4::configRulesOutSbr (aacLc44100Stereo, 2));
    EXPECT_TRUE (common::FileReadMp4::configRulesOutSbr (aacLc22050NoSbr, 5));
    EXPECT_FALSE (common::FileReadMp4::configRulesOutSbr (aacLc22050Sbr, 5));
    EXPECT_TRUE (common::FileReadMp4::configRulesOutSbr (objectType0, 2));
    EXPECT_FALSE (common::FileReadMp4::configRulesOutSbr (nullptr, 0));
}

namespace
{
void patchBe32 (std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + (size_t) i] = (uint8_t) (x >> (24 - 8 * i));
}

size_t findTag (const std::vector<uint8_t>& v, const char* tag)
{
    for (size_t i = 0; i + 4 <= v.size(); ++i)
        if (std::memcmp (v.data() + i, tag, 4) == 0)
            return i;
    return std::string::npos;
}
}

TEST (Mp4Reader, TablesAreBoundedByTheirBoxesAndZeroBlocksRefused)
{
    REQUIRE_TOOL ("ffmpeg");
    ensureDecoders();
    tvtest::TempFolder dir;
    const auto wav = makeToneWav (dir, "t.wav", 44100, 2, 1.0);
    const auto m4a = dir.file ("t.m4a");
    ASSERT_TRUE (runTool ({ "ffmpeg", "-v", "error", "-y", "-i", wav.c_str(), "-c:a", "aac", m4a.c_str() }));
    const auto original = readBytes (m4a);
    const size_t packets = probePackets (m4a).size();
    ASSERT_GT (packets, 40u);
    struct Case
    {
        const char* what;
        const char* box;
        size_t offset; // from the box type
        uint32_t value;
        bool opens;
    };
    const Case cases[] = {
        { "stts delta 0", "stts", 16, 0, false },
        { "stts count huge", "stts", 8, 0x7FFFFFFF, true },
        { "stsz count huge", "stsz", 12, 0x7FFFFFFF, true },
        { "stco count huge", "stco", 8, 0x7FFFFFFF, true },
        { "stsc count huge", "stsc", 8, 0x7FFFFFFF, true },
    };
    for (const auto& c : cases)
    {
        auto bytes = original;
        const size_t at = findTag (bytes, c.box);
        ASSERT_NE (std::string::npos, at) << c.box;
        patchBe32 (bytes, at + c.offset, c.value);
        const auto path = dir.file ("patched.m4a");
        writeBytes (path, bytes);
        common::SharedFileReader f;
        ASSERT_EQ (c.opens, f.open (path, 0, nullptr, 0)) << c.what;
        if (c.opens)
            EXPECT_EQ (packets, f.getReader()->getFrameMap().size()) << c.what;
    }
}

TEST (Mp4Reader, TimeScalesAbove65535AreKept)
{
    REQUIRE_TOOL ("ffmpeg");
    ensureDecoders();
    tvtest::TempFolder dir;
    const auto wav = makeToneWav (dir, "t.wav", 48000, 2, 1.0);
    const auto m4a = dir.file ("t96.m4a");
    ASSERT_TRUE (runTool ({ "ffmpeg", "-v", "error", "-y", "-i", wav.c_str(), "-ar", "96000", "-c:a", "aac", m4a.c_str() }));
    common::SharedFileReader f;
    ASSERT_TRUE (f.open (m4a, 0, nullptr, 0));
    EXPECT_EQ (96000, f.getReader()->getSampleRate());
    EXPECT_NEAR (96000.0, (double) f.getReader()->getTotalFrames(), 2048.0);
}
