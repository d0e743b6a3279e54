/*
 * Checks the format manager used for previews and the readers its compressed-audio format hands
 * out. One shared manager is built once with WAV, AIFF and the preview format. The tests look
 * formats up by extension, open fixture copies under chosen names, and compare every sample the
 * toolkit reader returns with the frames the engine's own SharedFileReader decodes from the same
 * path. Further cases cover damaged input, who owns the stream when opening fails, and the
 * first-bytes sniffing that names a decoder.
 */
#include "engine/reader/PreviewAudioFormat.h"
#include "engine/reader/SharedFileReader.h"
#include "engine/tests/FixtureTools.h"
#include <random>

using namespace enginetest;

/*  The preview player's format manager: which format takes which file, and that the toolkit
    reader hands out exactly what our own readers decode.  */
namespace
{
juce::AudioFormatManager& previewManager()
{
    // Function-local statics: the lambda that initializes once runs registerPreviewFormats a
    // single time, on the first call, so every test shares the same registered manager.
    static juce::AudioFormatManager manager;
    static bool once = [] {
        common::registerPreviewFormats (manager);
        return true;
    }();
    (void) once;
    return manager;
}

/** Frames start .. start + count - 1 of the file through our own reader, at the file's rate. */
std::vector<EngineFrame> ourFrames (const std::string& path, uint32_t start, uint32_t count)
{
    // Opened with no beat grid and a target rate of 0, which keeps the file's own rate; when the
    // open fails the result is an empty vector.
    common::SharedFileReader file;
    if (! file.open (path, 0, nullptr, 0))
        return {};
    std::vector<EngineFrame> frames (count);
    file.read ((int) start, frames.data(), count);
    return frames;
}

// One parameter set: the fixture to copy and the name the copy gets, whose mixed-case extensions
// check that matching ignores case.
struct PreviewCase
{
    const char* fixture;
    const char* as; // the name the preview player sees
};

// Lets GoogleTest print a case by the file name the player sees rather than by the bytes of the
// struct.
void PrintTo (const PreviewCase& c, std::ostream* os) { *os << c.as; }

const PreviewCase CASES[] = {
    { "cbr_info.mp3", "a.mp3" },   { "vbr_xing.mp3", "B.MP3" },    { "mono_mpeg2.mp3", "mono.mp3" },
    { "stereo.aac", "c.aac" },     { "stereo.m4a", "d.M4a" },      { "mono48.mp4", "e.mp4" },
};
}

TEST (PreviewAudioFormat, ManagerOrderAndExtensions)
{
    auto& m = previewManager();
    ASSERT_EQ (3, m.getNumKnownFormats());
    EXPECT_NE (nullptr, dynamic_cast<juce::WavAudioFormat*> (m.getKnownFormat (0)));
    EXPECT_NE (nullptr, dynamic_cast<juce::AiffAudioFormat*> (m.getKnownFormat (1)));
    EXPECT_NE (nullptr, dynamic_cast<common::PreviewAudioFormat*> (m.getKnownFormat (2)));
    EXPECT_EQ (m.getKnownFormat (0), m.getDefaultFormat());

    // Registering again does not add a second WAV or AIFF format.
    juce::AudioFormatManager twice;
    twice.registerBasicFormats();
    // basic counts whatever the toolkit registers on its own, so the check holds however many
    // basic formats that is.
    const int basic = twice.getNumKnownFormats();
    common::registerPreviewFormats (twice);
    EXPECT_EQ (basic + 1, twice.getNumKnownFormats());

    auto* preview = m.getKnownFormat (2);
    for (const char* ext : { ".mp3", ".MP3", ".m4a", ".mp4", ".AAC" })
        EXPECT_EQ (preview, m.findFormatForFileExtension (ext)) << ext;
    EXPECT_EQ (m.getKnownFormat (0), m.findFormatForFileExtension (".wav"));
    EXPECT_EQ (m.getKnownFormat (1), m.findFormatForFileExtension (".aiff"));
    // A longer extension such as .mp33 must not match by prefix, and types the preview format does
    // not decode get no format at all.
    for (const char* ext : { ".wma", ".ogg", ".flac", ".mp33", ".txt" })
        EXPECT_EQ (nullptr, m.findFormatForFileExtension (ext)) << ext;

    EXPECT_TRUE (preview->canHandleFile (juce::File ("/x/Song.Mp3")));
    // Only the final extension counts, so a name that merely contains .mp3 is refused.
    EXPECT_FALSE (preview->canHandleFile (juce::File ("/x/song.mp3.txt")));
    juce::MemoryOutputStream out;
    // The preview format only reads: asking it for a writer gives null.
    EXPECT_EQ (nullptr, preview->createWriterFor (&out, 44100.0, 2, 16, {}, 0));
}

TEST (PreviewAudioFormat, WavAndAiffStayWithTheToolkitsFormats)
{
    tvtest::TempFolder dir;
    for (const char* name : { "tone44.wav", "s16.aiff" })
    {
        const auto path = fixture (name);
        ASSERT_FALSE (path.empty());
        std::unique_ptr<juce::AudioFormatReader> r (previewManager().createReaderFor (juce::File (path)));
        ASSERT_NE (nullptr, r) << name;
        // Through the manager a .wav or .aiff file picks the toolkit's own readers, so the format
        // name is not the compressed one.
        EXPECT_NE (juce::String ("Compressed audio"), r->getFormatName()) << name;
    }
    // Without a name the manager tries every format in order; ours reads WAV bytes too.
    const auto bytes = readBytes (fixture ("tone44.wav"));
    common::PreviewAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> r (
        format.createReaderFor (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), true));
    ASSERT_NE (nullptr, r);
    // 88200 frames at 44100 Hz is two seconds of the fixture, as the preview format decodes it
    // from raw bytes.
    EXPECT_EQ (88200, r->lengthInSamples);
    EXPECT_EQ (44100.0, r->sampleRate);
}

// Parameterized over CASES; the base fixture supplies the temporary folder dir that each case
// copies into.
class PreviewFiles : public DecoderFiles<PreviewCase> {};

TEST_P (PreviewFiles, SamplesMatchOurReaderAndSeeksAndEndsCleanly)
{
    const auto& c = GetParam();
    const auto path = copyFixture (dir, c.fixture, c.as);
    ASSERT_FALSE (path.empty());
    // The copy's name picks the format, so each extension in CASES must reach the preview format,
    // as the format name check confirms.
    std::unique_ptr<juce::AudioFormatReader> r (previewManager().createReaderFor (juce::File (path)));
    ASSERT_NE (nullptr, r);
    EXPECT_EQ (juce::String ("Compressed audio"), r->getFormatName());

    common::SharedFileReader ours;
    ASSERT_TRUE (ours.open (path, 0, nullptr, 0));
    const auto* source = ours.getReader();
    EXPECT_EQ ((double) source->getOutputSampleRate(), r->sampleRate);
    // The toolkit reader must report exactly the rate, length and channel count that
    // SharedFileReader's decoder reports for the same file.
    EXPECT_EQ ((juce::int64) source->getTotalFrames(), r->lengthInSamples);
    EXPECT_EQ ((unsigned) source->getChannels(), r->numChannels);
    // At least 20000 frames, so the read of 1000 at 12345 below lies wholly inside the file and
    // clear of the last 400 frames.
    ASSERT_GT (r->lengthInSamples, 20000);

    // The whole file, read in odd pieces into two channels (a mono file fills both).
    const auto length = (int) r->lengthInSamples;
    juce::AudioBuffer<float> all (2, length);
    // Pieces of 3001 start at 0, 3001, 6002 and so on, with the last one cut to what is left, so
    // piece edges fall at uneven points in the decoder's blocks.
    for (int at = 0; at < length; at += 3001)
        ASSERT_TRUE (r->read (&all, at, std::min (3001, length - at), at, true, true));
    const auto expected = ourFrames (path, 0, (uint32_t) length);
    size_t bad = 0;
    // Exact float equality. bad counts every mismatch, but the post-increment lets only the first
    // three report a failure.
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (all.getSample (ch, i) != expected[(size_t) i].v[ch] && bad++ < 3)
                ADD_FAILURE() << "frame " << i << " lane " << ch;
    EXPECT_EQ (0u, bad);
    float peak = all.getMagnitude (0, 0, length);
    EXPECT_GT (peak, 0.2f); // the tone is there, not silence

    // A read somewhere else first, then back: the same frames as a fresh reader gives there.
    juce::AudioBuffer<float> part (2, 1000);
    // Reading near the middle first moves the decoder away, so the read at 12345 has to seek back
    // rather than carry on.
    ASSERT_TRUE (r->read (&part, 0, 1000, length / 2, true, true));
    ASSERT_TRUE (r->read (&part, 0, 1000, 12345, true, true));
    const auto there = ourFrames (path, 12345, 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (there[(size_t) i].v[0], part.getSample (0, i)) << i;

    // Past the end: the frames that exist, then zeros; the call succeeds.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (part.getWritePointer (ch), 0.75f, 1000);
    // The buffer was filled with 0.75, so a frame the read left untouched would fail the checks:
    // 400 real frames from length - 400, then 600 zeros.
    ASSERT_TRUE (r->read (&part, 0, 1000, length - 400, true, true));
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ (expected[(size_t) (length - 400 + i)].v[1], part.getSample (1, i)) << i;
    for (int i = 400; i < 1000; ++i)
        ASSERT_EQ (0.0f, part.getSample (0, i)) << i;
    // Wholly past the end, starting 5000 frames beyond it: the read still succeeds and gives only
    // zeros.
    ASSERT_TRUE (r->read (&part, 0, 1000, length + 5000, true, true));
    EXPECT_EQ (0.0f, part.getMagnitude (0, 0, 1000));
}

// One test instance per entry of CASES.
INSTANTIATE_TEST_SUITE_P (Fixtures, PreviewFiles, ::testing::ValuesIn (CASES));

TEST (PreviewAudioFormat, DamagedFilesGiveNoReader)
{
    // Decoders are loaded first, so each null reader comes from the bytes and not from a missing
    // library.
    ensureDecoders();
    tvtest::TempFolder dir;
    const auto m4a = readBytes (fixture ("stereo.m4a"));
    const auto mp3 = readBytes (fixture ("cbr_info.mp3"));
    ASSERT_FALSE (m4a.empty());
    ASSERT_FALSE (mp3.empty());
    std::vector<uint8_t> noise (20000);
    // Fixed seed, so the noise bytes are the same on every run.
    std::mt19937 rng (11);
    for (auto& b : noise)
        b = (uint8_t) rng();

    struct Damaged
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Damaged> files = {
        { "empty.mp3", {} },
        { "noise.mp3", noise },
        { "zeros.m4a", std::vector<uint8_t> (5000, 0) },
        { "ff.aac", std::vector<uint8_t> (5000, 0xFF) },
        { "cut.m4a", std::vector<uint8_t> (m4a.begin(), m4a.begin() + 100) },
        { "head.mp3", std::vector<uint8_t> (mp3.begin(), mp3.begin() + 3) },
    };
    for (const auto& f : files)
    {
        const auto path = dir.file (f.name);
        writeBytes (path, f.bytes);
        std::unique_ptr<juce::AudioFormatReader> r (previewManager().createReaderFor (juce::File (path)));
        EXPECT_EQ (nullptr, r) << f.name;
    }

    // A caller that keeps its stream on failure gets it back untouched and still usable.
    common::PreviewAudioFormat format;
    auto* stream = new juce::MemoryInputStream (noise.data(), noise.size(), false);
    // With false the stream stays the caller's: on failure the call must neither delete it nor
    // leave its position moved.
    EXPECT_EQ (nullptr, format.createReaderFor (stream, false));
    uint8_t first = 0;
    EXPECT_EQ (0, stream->getPosition());
    EXPECT_EQ (1, stream->read (&first, 1));
    EXPECT_EQ (noise[0], first);
    delete stream;
}

TEST (PreviewAudioFormat, SniffsTheReaderFromTheFirstBytes)
{
    struct Head
    {
        std::vector<uint8_t> bytes;
        const char* kind;
    };
    const Head heads[] = {
        { { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E' }, "wav" },
        { { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ' }, "" },
        { { 'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'C' }, "aiff" },
        { { 0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ' }, "mp4" },
        { { 0xFF, 0xF1, 0x50, 0x80 }, "aac" },
        { { 0xFF, 0xFB, 0x90, 0x00 }, "mp3" },
        { { 'I', 'D', '3', 4, 0 }, "mp3" },
        { { 0xFF, 0xE0 }, "" },     // sync bits with a reserved layer
        { { 'O', 'g', 'g', 'S' }, "" },
        { { 'R', 'I', 'F' }, "" },  // too short for any header
        { {}, "" },
    };
    // sniff looks only at the bytes it is given and returns a short kind name, or an empty string
    // for anything unknown or too short to judge.
    for (const auto& h : heads)
        EXPECT_EQ (juce::String (h.kind), common::PreviewAudioFormat::sniff (h.bytes.data(), h.bytes.size()))
            << h.kind << " " << h.bytes.size();
}
