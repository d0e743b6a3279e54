#include "engine/reader/FileReadMp3.h"
#include "engine/reader/SharedFileReader.h"
#include "engine/tests/FixtureTools.h"

using namespace enginetest;

namespace
{
struct Mp3Case
{
    const char* name;
    std::vector<const char*> lameArgs;
    bool tagFrame;  // the encoder wrote a Xing/Info frame first
    bool vbr;
};

const Mp3Case MP3_CASES[] = {
    { "cbr_info", { "-b", "128" }, true, false },
    { "cbr_bare", { "-b", "128", "-t" }, false, false },
    { "vbr_xing", { "-V", "4" }, true, true },
    { "vbr_bare", { "-V", "4", "-t" }, false, false }, // no header: the reader cannot tell it is VBR
    { "mono_mpeg2", { "-b", "64", "-m", "m", "--resample", "22.05" }, true, false },
};

void PrintTo (const Mp3Case& c, std::ostream* os) { *os << c.name; }

std::string encode (const tvtest::TempFolder& dir, const Mp3Case& c)
{
    const auto wav = makeToneWav (dir, std::string (c.name) + ".wav", 44100);
    const auto mp3 = dir.file (std::string (c.name) + ".mp3");
    juce::StringArray args { "lame", "--quiet" };
    for (auto* a : c.lameArgs)
        args.add (a);
    args.add (wav.c_str());
    args.add (mp3.c_str());
    return runTool (args) ? mp3 : std::string();
}
}

TEST (Mp3Header, FrameLengthsFollowBitRateRateAndPadding)
{
    const uint8_t noPad[4] = { 0xFF, 0xFB, 0x90, 0x00 };   // MPEG-1 L3 128k 44100
    const uint8_t pad[4] = { 0xFF, 0xFB, 0x92, 0x00 };
    const uint8_t mpeg25[4] = { 0xFF, 0xE3, 0x90, 0x00 };  // MPEG-2.5: not accepted
    const uint8_t badRate[4] = { 0xFF, 0xFB, 0x9C, 0x00 }; // sampling index 3
    EXPECT_EQ (417, common::FileReadMp3::frameLengthOf (noPad));
    EXPECT_EQ (418, common::FileReadMp3::frameLengthOf (pad));
    EXPECT_EQ (0, common::FileReadMp3::frameLengthOf (mpeg25));
    EXPECT_EQ (0, common::FileReadMp3::frameLengthOf (badRate));
}

class Mp3Files : public ::testing::TestWithParam<Mp3Case>
{
protected:
    void SetUp() override { ensureDecoders(); }
    tvtest::TempFolder dir;
};

TEST_P (Mp3Files, FrameMapMatchesPacketsAndSamplesMatchReference)
{
    REQUIRE_TOOL ("lame");
    REQUIRE_TOOL ("mpg123");
    REQUIRE_TOOL ("ffprobe");
    const auto& c = GetParam();
    const auto mp3 = encode (dir, c);
    ASSERT_FALSE (mp3.empty());

    common::SharedFileReader file;
    ASSERT_TRUE (file.open (mp3, 0, nullptr, 0));
    auto* reader = dynamic_cast<common::FileReadMp3*> (file.getReader());
    ASSERT_NE (nullptr, reader);

    // Frame map against the demuxer's packets (it leaves out the tag frame).
    const auto packets = probePackets (mp3);
    const auto& map = reader->getFrameMap();
    const size_t skip = c.tagFrame ? 1 : 0;
    ASSERT_EQ (packets.size() + skip, map.size());
    for (size_t i = 0; i < packets.size(); ++i)
    {
        ASSERT_EQ (packets[i].position, (int64_t) map[i + skip].position) << "frame " << i;
        ASSERT_EQ (packets[i].size, (int64_t) map[i + skip].size) << "frame " << i;
    }
    EXPECT_EQ (map.size() * reader->getFramesPerBlock(), reader->getTotalFrames());
    EXPECT_EQ (c.tagFrame, reader->isInfoFound() || reader->isFrameCountFound());
    EXPECT_EQ (c.vbr, reader->isVariableBitRate());
    EXPECT_EQ (c.vbr ? 0 : reader->getFrameMap().size() > 0, reader->getBitRate() != 0);

    // Samples against the reference decoder without gapless trimming.
    const auto raw = dir.file ("ref.raw");
    ASSERT_TRUE (runTool ({ "mpg123", "-q", "--no-gapless", "-e", "s16", "-o", "raw", "-a", raw.c_str(), mp3.c_str() }));
    const auto ref = readRaw16 (raw);
    const int refChannels = reader->getChannels();
    const size_t refFrames = ref.size() / (size_t) refChannels;
    const uint32_t total = reader->getTotalFrames();
    std::vector<EngineFrame> out (total);
    for (uint32_t at = 0; at < total; at += 4096)
        reader->read (at, out.data() + at, std::min<uint32_t> (4096, total - at));
    const uint32_t offset = c.tagFrame ? reader->getFramesPerBlock() : 0;
    for (uint32_t i = 0; i < offset; ++i)
        ASSERT_EQ (0.0f, out[i].v[0]) << "tag frame is silence";
    // The decoder holds the last frame back until it sees another header, so the last block
    // reads as silence; everything before it matches the reference.
    size_t mismatches = 0, compared = 0;
    const size_t lastBlock = refFrames - reader->getFramesPerBlock();
    for (size_t i = 0; i < lastBlock && i + offset < total; ++i)
    {
        const int l = toInt16 (out[i + offset].v[0]), r = toInt16 (out[i + offset].v[1]);
        const int rl = ref[i * refChannels], rr = ref[i * refChannels + refChannels - 1];
        if (std::abs (l - rl) > 1 || std::abs (r - rr) > 1)
        {
            if (mismatches < 3)
                ADD_FAILURE() << "frame " << i << " of " << refFrames << ": " << l << "," << r << " vs " << rl << "," << rr;
            ++mismatches;
        }
        ++compared;
    }
    EXPECT_GT (compared, refFrames / 2);
    for (uint32_t i = (uint32_t) (lastBlock + offset); i < total; ++i)
        ASSERT_EQ (0.0f, out[i].v[0]);
    EXPECT_EQ (0u, mismatches) << "of " << compared;

    // A seek lands on the same samples as the sequential decode.
    for (uint32_t at : { 30000u, 5000u, total / 2 + 77, total - 3000 })
    {
        std::vector<EngineFrame> part (1000);
        reader->read (at, part.data(), 1000);
        for (uint32_t i = 0; i < 1000 && at + i < total; ++i)
            ASSERT_NEAR (out[at + i].v[0], part[i].v[0], 1.01f / 32768) << "seek to " << at << " frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Encodings, Mp3Files, ::testing::ValuesIn (MP3_CASES),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (Mp3Reader, ScanSkipsTagsAndGarbageAndReadsVbriHeaders)
{
    REQUIRE_TOOL ("lame");
    ensureDecoders();
    tvtest::TempFolder dir;
    const auto bare = encode (dir, MP3_CASES[1]); // 128k CBR without a tag frame: 417/418-byte frames
    ASSERT_FALSE (bare.empty());
    const auto original = readBytes (bare);
    common::SharedFileReader ref;
    ASSERT_TRUE (ref.open (bare, 0, nullptr, 0));
    const auto refMap = ref.getReader()->getFrameMap();
    ASSERT_GT (refMap.size(), 20u);

    struct Case
    {
        const char* what;
        std::function<void (std::vector<uint8_t>&)> change;
        bool opens;
        int64_t shift;        // of every frame position
        bool firstIsSilence;  // a VBRI frame
    };
    const uint32_t frame10 = refMap[10].position;
    const Case cases[] = {
        { "ID3v2 tag of syncsafe size 0x201", [] (auto& v) {
              std::vector<uint8_t> tag = { 'I', 'D', '3', 3, 0, 0, 0x00, 0x00, 0x02, 0x01 };
              tag.resize (10 + 257, 0);
              v.insert (v.begin(), tag.begin(), tag.end());
          }, true, 267, false },
        { "ID3v1 tag at the end", [] (auto& v) {
              std::vector<uint8_t> tag (128, 0);
              std::memcpy (tag.data(), "TAG", 3);
              v.insert (v.end(), tag.begin(), tag.end());
          }, true, 0, false },
        { "garbage before the first frame", [] (auto& v) { v.insert (v.begin(), 1000, 0x13); }, true, 1000, false },
        { "VBRI header in the first frame", [] (auto& v) {
              std::memcpy (v.data() + 36, "VBRI", 4);
          }, true, 0, true },
        { "MPEG-2.5 headers only", [] (auto& v) {
              for (size_t i = 0; i + 1 < v.size(); ++i)
                  if (v[i] == 0xFF && (v[i + 1] & 0xF0) == 0xF0)
                      v[i + 1] &= 0xE7; // version bits 00
          }, false, 0, false },
    };
    for (const auto& c : cases)
    {
        auto bytes = original;
        c.change (bytes);
        const auto path = dir.file ("changed.mp3");
        writeBytes (path, bytes);
        common::SharedFileReader f;
        ASSERT_EQ (c.opens, f.open (path, 0, nullptr, 0)) << c.what;
        if (! c.opens)
            continue;
        auto* r = dynamic_cast<common::FileReadMp3*> (f.getReader());
        const auto& map = r->getFrameMap();
        ASSERT_EQ (refMap.size(), map.size()) << c.what;
        for (size_t i = 0; i < map.size(); ++i)
            ASSERT_EQ ((int64_t) refMap[i].position + c.shift, (int64_t) map[i].position) << c.what << " frame " << i;
        EXPECT_EQ (c.firstIsSilence, r->isFrameCountFound()) << c.what;
        EXPECT_EQ (c.firstIsSilence ? 0 : 128000, r->getBitRate()) << c.what;
        std::vector<EngineFrame> first (1152);
        r->read (0, first.data(), 1152);
        float peak = 0;
        for (const auto& fr : first)
            peak = std::max (peak, std::fabs (fr.v[0]));
        if (c.firstIsSilence)
            EXPECT_EQ (0.0f, peak) << c.what;
    }

    // Stray bytes between two frames are skipped byte by byte: no frame is lost.
    auto bytes = original;
    bytes.insert (bytes.begin() + frame10, { 0x00, 0x11, 0x22, 0xFF, 0x00 });
    const auto path = dir.file ("stray.mp3");
    writeBytes (path, bytes);
    common::SharedFileReader f;
    ASSERT_TRUE (f.open (path, 0, nullptr, 0));
    const auto& map = f.getReader()->getFrameMap();
    ASSERT_EQ (refMap.size(), map.size());
    EXPECT_EQ (refMap[10].position + 5, map[10].position);
    EXPECT_EQ (refMap[9].position, map[9].position);
}
