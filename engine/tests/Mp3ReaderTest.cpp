#include "engine/reader/FileReadMp3.h"
#include "engine/reader/SharedFileReader.h"
#include "engine/tests/FixtureTools.h"

using namespace enginetest;

namespace
{
struct Mp3Case
{
    const char* name; // the fixture
    bool tagFrame;    // the encoder wrote a Xing/Info frame first
    bool vbr;
};

const Mp3Case MP3_CASES[] = {
    { "cbr_info.mp3", true, false },   // lame -b 128
    { "cbr_bare.mp3", false, false },  // lame -b 128 -t
    { "vbr_xing.mp3", true, true },    // lame -V 4
    { "vbr_bare.mp3", false, false },  // lame -V 4 -t: without the header the reader cannot tell it is VBR
    { "mono_mpeg2.mp3", true, false }, // 64k mono at 22050 Hz
};

void PrintTo (const Mp3Case& c, std::ostream* os) { *os << c.name; }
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

class Mp3Files : public DecoderFiles<Mp3Case> {};

TEST_P (Mp3Files, FrameMapMatchesPacketsAndSamplesMatchReference)
{
    REQUIRE_TOOL ("mpg123");
    REQUIRE_TOOL ("ffprobe");
    const auto& c = GetParam();
    const auto mp3 = fixture (c.name);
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
    const auto out = decodeAll (*reader);
    const uint32_t offset = c.tagFrame ? reader->getFramesPerBlock() : 0;
    for (uint32_t i = 0; i < offset; ++i)
        ASSERT_EQ (0.0f, out[i].v[0]) << "tag frame is silence";
    // The whole track, the last block included, matches the reference (the reference tool
    // drives the same decoder library: the samples are equal, not close).
    ASSERT_EQ (total, refFrames + offset);
    const auto match = matchReference (out, offset, ref, refChannels, refFrames);
    EXPECT_EQ (refFrames, match.compared);
    EXPECT_EQ (0u, match.mismatches) << "of " << match.compared;
    const uint32_t block = reader->getFramesPerBlock();
    float lastPeak = 0;
    for (uint32_t i = total - block; i < total; ++i)
        lastPeak = std::max (lastPeak, std::fabs (out[i].v[0]));
    EXPECT_GT (lastPeak, 0.001f) << "the last block is not silence";

    // A seek lands on the frames of the sequential decode, also inside the last block and
    // across the edge into it, each from far away so that the decoder restarts.
    expectSeeksMatch (*reader, out,
                      { 30000u, total - block / 2, 5000u, total - block, total / 2 + 77, total - block - 300,
                        total - 3000 },
                      1000);
}

INSTANTIATE_TEST_SUITE_P (Encodings, Mp3Files, ::testing::ValuesIn (MP3_CASES), [] (const auto& info) {
    return juce::String (info.param.name).upToFirstOccurrenceOf (".", false, false).toStdString();
});

TEST (Mp3Reader, ScanSkipsTagsAndGarbageAndReadsVbriHeaders)
{
    ensureDecoders();
    tvtest::TempFolder dir;
    const auto bare = fixture ("cbr_bare.mp3"); // 128k CBR without a tag frame: 417/418-byte frames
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
        // Tags and bytes around the frames leave the end of the track as it was.
        const uint32_t last = r->getTotalFrames() - 1152;
        std::vector<EngineFrame> end (1152), refEnd (1152);
        r->read (last, end.data(), 1152);
        ref.read (last, refEnd.data(), 1152);
        for (size_t i = 0; i < end.size(); ++i)
            ASSERT_EQ (refEnd[i].v[0], end[i].v[0]) << c.what << " frame " << i << " of the last block";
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

namespace
{
/** A hand-made MPEG-1 Layer III frame: the header's third byte, then zeros to its length. */
std::vector<uint8_t> mpegFrame (uint8_t byte2, size_t length, const char* tag = nullptr)
{
    std::vector<uint8_t> f (length, 0);
    f[0] = 0xFF;
    f[1] = 0xFB;
    f[2] = byte2;
    f[3] = 0x00; // stereo
    if (tag != nullptr)
        std::memcpy (f.data() + 36, tag, 4); // after 4 header bytes and 32 of side information
    return f;
}

constexpr uint8_t RATE_44100 = 0x90, RATE_48000 = 0x94; // 128 kbit/s, no padding
constexpr size_t LENGTH_44100 = 417, LENGTH_48000 = 384;
}

TEST (Mp3Reader, AnotherFormatRestartsAShortMapAndEndsALongOne)
{
    ensureDecoders();
    tvtest::TempFolder dir;
    auto append = [] (std::vector<uint8_t>& v, const std::vector<uint8_t>& x) { v.insert (v.end(), x.begin(), x.end()); };

    // Three frames at 44100 Hz, the first an "Info" frame, then frames at 48000 Hz: the map
    // holds fewer than 4 entries at the first mismatch, so the scan starts again one byte after
    // the last entry and keeps only the 48000 Hz frames; the new first frame is no tag frame.
    std::vector<uint8_t> restart;
    append (restart, mpegFrame (RATE_44100, LENGTH_44100, "Info"));
    for (int i = 0; i < 2; ++i)
        append (restart, mpegFrame (RATE_44100, LENGTH_44100));
    for (int i = 0; i < 10; ++i)
        append (restart, mpegFrame (RATE_48000, LENGTH_48000));
    writeBytes (dir.file ("restart.mp3"), restart);
    {
        common::SharedFileReader f;
        ASSERT_TRUE (f.open (dir.file ("restart.mp3"), 0, nullptr, 0));
        auto* r = dynamic_cast<common::FileReadMp3*> (f.getReader());
        ASSERT_EQ (10u, r->getFrameMap().size());
        EXPECT_EQ (3 * LENGTH_44100, r->getFrameMap()[0].position);
        EXPECT_EQ (0u, r->getFrameMap()[0].firstFrame);
        EXPECT_EQ (48000, r->getSampleRate());
        EXPECT_FALSE (r->isInfoFound());
        EXPECT_EQ (128000, r->getBitRate());
        EXPECT_EQ (10u * 1152, r->getTotalFrames());
    }

    // Ten frames, then stray 48000 Hz headers, then more frames: up to three mismatches in a
    // row are stepped over byte by byte, the fourth ends the scan.
    for (int strays : { 3, 4 })
    {
        std::vector<uint8_t> v;
        for (int i = 0; i < 10; ++i)
            append (v, mpegFrame (RATE_44100, LENGTH_44100));
        for (int i = 0; i < strays; ++i)
            append (v, { 0xFF, 0xFB, RATE_48000, 0x00, 0x11, 0x22 });
        for (int i = 0; i < 5; ++i)
            append (v, mpegFrame (RATE_44100, LENGTH_44100));
        const auto path = dir.file ("strays.mp3");
        writeBytes (path, v);
        common::SharedFileReader f;
        ASSERT_TRUE (f.open (path, 0, nullptr, 0)) << strays;
        const auto& map = f.getReader()->getFrameMap();
        ASSERT_EQ (strays == 3 ? 15u : 10u, map.size()) << strays;
        if (strays == 3)
            EXPECT_EQ (10 * LENGTH_44100 + 3 * 6, map[10].position);
    }
}
