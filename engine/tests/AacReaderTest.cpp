#include "engine/probe/AudioFileProbe.h"
#include "engine/reader/DynamicLibraryHandle.h"
#include "engine/reader/FileReadAac.h"
#include "engine/reader/FileReadMp4.h"
#include "engine/reader/ReaderOwner.h"
#include "engine/reader/SharedFileReader.h"
#include "engine/tests/FixtureTools.h"

using namespace enginetest;

namespace
{
struct AacCase
{
    const char* name;  // the fixture: its extension chooses the reader
    int rate;          // of the source signal
    int reportedRate;  // what getSampleRate answers (an MP4 reader answers its container's)
    int outputRate;    // the rate of the frames it delivers
    uint32_t framesPerBlock;
};

const AacCase AAC_CASES[] = {
    { "stereo.aac", 44100, 44100, 44100, 1024 },
    { "mono.aac", 44100, 44100, 44100, 1024 },
    { "low.aac", 22050, 44100, 44100, 2048 },  // taken to carry SBR: output at twice the rate
    { "stereo.m4a", 44100, 44100, 44100, 1024 },
    { "mono48.mp4", 48000, 48000, 48000, 1024 },
    { "low.m4a", 22050, 22050, 22050, 1024 },           // marks SBR absent: stays at 22050
    { "implicit.m4a", 22050, 22050, 44100, 2048 }, // does not: decodes at 44100
};

void PrintTo (const AacCase& c, std::ostream* os) { *os << c.name; }
}

class AacFiles : public DecoderFiles<AacCase> {};

TEST_P (AacFiles, FrameMapMatchesPacketsAndSamplesMatchReference)
{
    REQUIRE_TOOL ("faad");
    REQUIRE_TOOL ("ffprobe");
    const auto& c = GetParam();
    const auto path = fixture (c.name);
    ASSERT_FALSE (path.empty());

    common::SharedFileReader file;
    ASSERT_TRUE (file.open (path, 0, nullptr, 0));
    auto* reader = dynamic_cast<common::AbstractFileReadDec*> (file.getReader());
    ASSERT_NE (nullptr, reader);
    EXPECT_EQ (c.reportedRate, reader->getSampleRate());
    EXPECT_EQ (c.outputRate, reader->getOutputSampleRate());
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
    const auto out = decodeAll (*reader);

    // The decoder gives nothing for the first frame after a start, so our first block is
    // silence, and the reference tool's output begins one block later in ours.
    const size_t best = c.framesPerBlock;
    for (size_t i = 0; i < best; ++i)
        ASSERT_EQ (0.0f, out[i].v[0]) << "frame " << i;
    // The reference tool drives the same decoder library: the samples are equal, not close.
    const auto match = matchReference (out, best, ref, refChannels, refFrames);
    EXPECT_GT (match.compared, (size_t) c.rate);
    EXPECT_EQ (0u, match.mismatches) << "of " << match.compared;

    expectSeeksMatch (*reader, out, { 20000u, 3000u, total / 2 + 33 }, 1500);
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

TEST (Mp4Reader, TablesAreBoundedByTheirBoxesAndZeroBlocksRefused)
{
    REQUIRE_TOOL ("ffprobe");
    ensureDecoders();
    tvtest::TempFolder dir;
    const auto m4a = fixture ("stereo.m4a");
    ASSERT_FALSE (m4a.empty());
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
        setBe32At (bytes, at + c.offset, c.value);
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
    ensureDecoders();
    const auto m4a = fixture ("rate96.m4a");
    ASSERT_FALSE (m4a.empty());
    common::SharedFileReader f;
    ASSERT_TRUE (f.open (m4a, 0, nullptr, 0));
    EXPECT_EQ (96000, f.getReader()->getSampleRate());
    EXPECT_NEAR (2 * 96000.0, (double) f.getReader()->getTotalFrames(), 2048.0);
}

TEST (Mp4Reader, AConverterTakesTheRateOfTheFramesNotOfTheContainer)
{
    // An AAC track at 22050 Hz whose configuration does not rule SBR out decodes at 44100 Hz;
    // its container says 22050. A deck asking for 44100 Hz needs no converter, and one asking
    // for 48000 Hz converts from 44100, or the track would play at the wrong speed.
    ensureDecoders();
    const auto m4a = fixture ("implicit.m4a");
    ASSERT_FALSE (m4a.empty());
    common::ReaderOwner deck (44100);
    ASSERT_TRUE (deck.openFile (m4a));
    EXPECT_EQ (nullptr, deck.getSharedFile()->getConverter());
    const uint32_t frames = deck.getTotalFrames();
    EXPECT_NEAR (2.0 * 44100, (double) frames, 2048.0);

    common::ReaderOwner loopExport (48000);
    ASSERT_TRUE (loopExport.openFile (m4a));
    ASSERT_NE (nullptr, loopExport.getSharedFile()->getConverter());
    EXPECT_EQ (((uint64_t) frames * 48000 + 44099) / 44100, loopExport.getTotalFrames());

    common::ReaderOwner own (0);
    ASSERT_TRUE (own.openFile (m4a));
    EXPECT_EQ (44100, own.getTargetSampleRate()) << "the file's rate is the rate its frames come in";
    EXPECT_EQ (nullptr, own.getSharedFile()->getConverter());
}

TEST (AdtsReader, TheScanEndsAtAdifAndTagHeaders)
{
    ensureDecoders();
    tvtest::TempFolder dir;
    const auto aac = fixture ("stereo.aac");
    ASSERT_FALSE (aac.empty());
    for (const char* start : { "ADIF", "TAG" })
    {
        auto bytes = readBytes (aac);
        bytes.insert (bytes.begin(), start, start + std::strlen (start));
        const auto path = dir.file ("headed.aac");
        writeBytes (path, bytes);
        common::SharedFileReader f;
        EXPECT_FALSE (f.open (path, 0, nullptr, 0)) << start << ": no frames before it";
    }
}

TEST (Mp4Reader, AFileWhoseFirstTrackIsAPictureIsRefused)
{
    // Only the first track's boxes are recorded: its sample description has no "mp4a".
    ensureDecoders();
    const auto video = fixture ("video.m4a");
    ASSERT_FALSE (video.empty());
    common::SharedFileReader f;
    EXPECT_FALSE (f.open (video, 0, nullptr, 0));
    auto* file = std::fopen (video.c_str(), "rb");
    ASSERT_NE (nullptr, file);
    AudioFileInfo info {};
    info.file = file;
    uint32_t count = 0;
    EXPECT_EQ (0, probeAudioFile (video.c_str(), &info, &count)) << "the sound track behind it is not walked";
    EXPECT_EQ (1, info.noSoundTrack);
    std::fclose (file);
}
