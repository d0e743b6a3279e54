/*
 * Checks the WAV writer's file layout byte by byte. Files are written with a ramp signal, through
 * WavAudioFormatEx or through a WavAudioFormatWriterEx given its own RF64 threshold. WavFile, a
 * separate chunk walker, then parses them so the tests can check chunk order, offsets, sizes,
 * format fields, metadata chunks and sample values. The toolkit's WAV reader, and soxi when it is
 * installed, confirm that other readers agree. The last tests check the switch to RF64 past the
 * threshold, and what the writer does once its stream refuses a write.
 */
#include "engine/reader/WavAudioFormatEx.h"
#include "engine/reader/WavAudioFormatWriterEx.h"
#include "engine/tests/FixtureTools.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Little-endian readers that go through at(), so an offset past the end throws; wider values are
// built from two narrower ones.
uint16_t le16 (const std::vector<uint8_t>& v, size_t at) { return (uint16_t) (v.at (at) | v.at (at + 1) << 8); }
uint32_t le32 (const std::vector<uint8_t>& v, size_t at) { return (uint32_t) le16 (v, at) | (uint32_t) le16 (v, at + 2) << 16; }
uint64_t le64 (const std::vector<uint8_t>& v, size_t at) { return (uint64_t) le32 (v, at) | (uint64_t) le32 (v, at + 4) << 32; }
// The four-byte chunk id found at an offset.
std::string tagAt (const std::vector<uint8_t>& v, size_t at) { return std::string (v.begin() + (long) at, v.begin() + (long) at + 4); }

/*  An independent reader of the layout: RIFF or RF64 "WAVE", then chunks of id, u32 size and
    body, each padded to an even length; an RF64 file takes its data size from "ds64". */
struct Chunk
{
    size_t offset; // of the body
    // The size field as stored. size is what the body really takes, which differs for an RF64 data
    // chunk and for inst.
    uint32_t declared;
    uint64_t size;
};

struct WavFile
{
    std::vector<uint8_t> bytes;
    std::string form;
    uint32_t riffSize = 0;
    std::vector<std::string> order;
    std::map<std::string, Chunk> chunks;

    // Walks the chunks from byte 12, stepping over the header, the body and one pad byte when the
    // size is odd. A ds64 chunk before data supplies the 64-bit size used when data declares
    // 0xFFFFFFFF.
    explicit WavFile (const std::string& path) : bytes (enginetest::readBytes (path))
    {
        form = tagAt (bytes, 0);
        riffSize = le32 (bytes, 4);
        EXPECT_EQ (tagAt (bytes, 8), "WAVE");
        uint64_t rf64Data = 0;
        size_t at = 12;
        while (at + 8 <= bytes.size())
        {
            const auto id = tagAt (bytes, at);
            const uint32_t declared = le32 (bytes, at + 4);
            uint64_t size = declared;
            // The data size sits 8 bytes into the ds64 body, after the 64-bit RIFF size.
            if (id == "ds64")
                rf64Data = le64 (bytes, at + 16);
            if (id == "data" && declared == 0xFFFFFFFFu)
                size = rf64Data;
            if (id == "inst")
                size = 8; // declared 7, written 8 (the pad byte)
            order.push_back (id);
            chunks[id] = Chunk { at + 8, declared, size };
            at += 8 + (size_t) size + (size & 1);
        }
        // Chunks must fill the file exactly; bytes left over or missing fail here.
        EXPECT_EQ (at, bytes.size()) << "chunks do not end at the end of the file";
    }

    const Chunk& chunk (const std::string& id) const { return chunks.at (id); }
    bool has (const std::string& id) const { return chunks.count (id) != 0; }
    uint16_t u16 (const std::string& id, size_t offset) const { return le16 (bytes, chunk (id).offset + offset); }
    uint32_t u32 (const std::string& id, size_t offset) const { return le32 (bytes, chunk (id).offset + offset); }
    std::string text (const std::string& id, size_t offset) const
    {
        // A nul-terminated string read from inside the chunk body.
        return std::string ((const char*) bytes.data() + chunk (id).offset + offset);
    }
};

/** Writes `frames` frames of a ramp through the format's writer and closes the file. */
void writeFile (const std::string& path, double rate, unsigned channels, int bits, const juce::StringPairArray& metadata,
                int frames, uint64_t rf64Threshold = WavAudioFormatWriterEx::RF64_THRESHOLD)
{
    juce::File file (path);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // The default threshold goes through the format's own createWriterFor; any other threshold
    // needs the writer's constructor called directly.
    if (rf64Threshold == WavAudioFormatWriterEx::RF64_THRESHOLD)
        writer.reset (WavAudioFormatEx().createWriterFor (stream.get(), rate, channels, bits, metadata, 0));
    else
        writer.reset (new WavAudioFormatWriterEx (stream.get(), rate, channels, (unsigned) bits, metadata, rf64Threshold));
    ASSERT_NE (writer, nullptr);
    stream.release(); // the writer owns it
    juce::AudioBuffer<float> buffer ((int) channels, 1000);
    for (int done = 0; done < frames;)
    {
        // The ramp has a period of 200: frame 150 gives (150 - 100) / 128 = 50/128, and odd
        // channels carry the negated value.
        const int n = std::min (1000, frames - done);
        for (unsigned c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample ((int) c, i, (float) (((done + i) % 200) - 100) / 128.0f * (c % 2 == 0 ? 1.0f : -1.0f));
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, n));
        done += n;
    }
}

/** soxi's answer for one option (-r rate, -c channels, -s samples, -b bits): its last line, as
    it warns before it answers for a float format chunk without an extension size. */
std::string soxi (const std::string& option, const std::string& path)
{
    std::string out;
    // A failure to run the tool shows up as the string failed, which no expected value matches.
    if (! enginetest::runTool ({ "soxi", option.c_str(), path.c_str() }, &out))
        return "failed";
    const auto lines = juce::StringArray::fromLines (juce::String (out).trim());
    return lines.isEmpty() ? std::string() : lines[lines.size() - 1].trim().toStdString();
}
}

TEST (WavWriter, LoopExportLayoutAndIndependentReaders)
{
    struct Case { const char* name; bool withTempo; uint32_t riffSize; };
    // 96000 stereo 16-bit frames make 384000 data bytes. 12 + 60 (JUNK) + 24 (fmt) + 8 + 384000 =
    // 384104 bytes, and less the first 8 that gives a RIFF size of 384096. The tempo chunk adds 16
    // more.
    const Case cases[] = { { "loop.wav", true, 384112 }, { "plain.wav", false, 384096 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const tvtest::TempFolder dir;
        const auto path = dir.file (c.name);
        juce::StringPairArray meta;
        if (c.withTempo)
            meta.set ("qzx1Bpm", "12800");
        writeFile (path, 48000, 2, 16, meta, 96000);
        tvtest::saveArtifact (path);

        WavFile f (path);
        EXPECT_EQ (f.form, "RIFF");
        EXPECT_EQ (f.riffSize, c.riffSize);
        EXPECT_EQ (f.bytes.size(), (size_t) c.riffSize + 8);
        const std::vector<std::string> expected = c.withTempo ? std::vector<std::string> { "JUNK", "fmt ", "qzx1", "data" }
                                                              : std::vector<std::string> { "JUNK", "fmt ", "data" };
        EXPECT_EQ (f.order, expected);
        EXPECT_EQ (f.chunk ("JUNK").size, 52u);
        for (size_t i = 0; i < 52; ++i)
            ASSERT_EQ (f.bytes[f.chunk ("JUNK").offset + i], 0) << i;
        // fmt body at 80 = 12 + 8 + 52 + 8, after the zeroed 52-byte JUNK.
        EXPECT_EQ (f.chunk ("fmt ").offset, 80u);
        EXPECT_EQ (f.chunk ("fmt ").size, 16u);
        EXPECT_EQ (f.u16 ("fmt ", 0), 1);
        EXPECT_EQ (f.u16 ("fmt ", 2), 2);
        EXPECT_EQ (f.u32 ("fmt ", 4), 48000u);
        // Byte rate 48000 x 4 and block align 4: two channels of two bytes each.
        EXPECT_EQ (f.u32 ("fmt ", 8), 192000u);
        EXPECT_EQ (f.u16 ("fmt ", 12), 4);
        EXPECT_EQ (f.u16 ("fmt ", 14), 16);
        if (c.withTempo)
        {
            // qzx1 follows fmt directly: its body starts at 80 + 16 + 8.
            EXPECT_EQ (f.chunk ("qzx1").offset, 104u);
            EXPECT_EQ (f.chunk ("qzx1").size, 8u);
            EXPECT_EQ ((int32_t) f.u32 ("qzx1", 0), 12800);
            EXPECT_EQ ((int32_t) f.u32 ("qzx1", 4), 0);
        }
        EXPECT_EQ (f.chunk ("data").size, 384000u);
        // Frame 150: ramp value 50/128 on the left, inverted on the right, as 16-bit samples.
        const size_t sample = f.chunk ("data").offset + 150 * 4;
        // 50/128 of full scale in 16 bits is 50 x 256 = 12800, with one step allowed for rounding.
        EXPECT_NEAR ((int16_t) le16 (f.bytes, sample), 50 * 256, 1);
        EXPECT_NEAR ((int16_t) le16 (f.bytes, sample + 2), -50 * 256, 1);

        if (enginetest::haveTool ("soxi"))
        {
            EXPECT_EQ (soxi ("-r", path), "48000");
            EXPECT_EQ (soxi ("-c", path), "2");
            EXPECT_EQ (soxi ("-s", path), "96000");
            EXPECT_EQ (soxi ("-b", path), "16");
        }
        // The toolkit's own reader agrees too.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::FileInputStream (juce::File (path)), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 96000);
    }
}

TEST (WavWriter, FormatChunkBySampleWidthAndChannels)
{
    const uint8_t pcmGuid[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };
    const uint8_t floatGuid[16] = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };
    struct Case { unsigned channels; int bits; uint16_t tag; uint32_t mask; const uint8_t* guid; };
    // In these cases three or six channels get the extensible tag, with mask 63 for six channels
    // and 0 for three, while one or two channels keep tag 1, or tag 3 for 32-bit float.
    const Case cases[] = { { 3, 24, 0xFFFE, 0, pcmGuid }, { 6, 16, 0xFFFE, 63, pcmGuid }, { 3, 32, 0xFFFE, 0, floatGuid },
                           { 2, 32, 3, 0, nullptr }, { 1, 8, 1, 0, nullptr }, { 2, 24, 1, 0, nullptr } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, " << c.bits << " bits");
        const tvtest::TempFolder dir;
        const auto path = dir.file (std::to_string (c.channels) + "ch" + std::to_string (c.bits) + ".wav");
        writeFile (path, 44100, c.channels, c.bits, {}, 1000);
        tvtest::saveArtifact (path);
        WavFile f (path);
        const bool extensible = c.tag == 0xFFFE;
        // JUNK shrinks by the 24 bytes the extensible fmt adds, so data stays put either way: 12 +
        // 36 + 48 + 8 = 104 and 12 + 60 + 24 + 8 = 104.
        EXPECT_EQ (f.chunk ("JUNK").size, extensible ? 28u : 52u);
        EXPECT_EQ (f.chunk ("fmt ").size, extensible ? 40u : 16u);
        EXPECT_EQ (f.chunk ("data").offset, 104u); // 96 + the data header
        EXPECT_EQ (f.u16 ("fmt ", 0), c.tag);
        EXPECT_EQ (f.u16 ("fmt ", 12), c.channels * (unsigned) c.bits / 8);
        EXPECT_EQ (f.u32 ("fmt ", 8), 44100u * c.channels * (unsigned) c.bits / 8);
        if (extensible)
        {
            // Extension fields: size 22, valid bits, channel mask, then the 16-byte sub-format
            // identifier.
            EXPECT_EQ (f.u16 ("fmt ", 16), 22);
            EXPECT_EQ (f.u16 ("fmt ", 18), c.bits);
            EXPECT_EQ (f.u32 ("fmt ", 20), c.mask);
            EXPECT_EQ (std::memcmp (f.bytes.data() + f.chunk ("fmt ").offset + 24, c.guid, 16), 0);
        }
        EXPECT_EQ (f.chunk ("data").size, 1000u * c.channels * (unsigned) c.bits / 8);
        if (enginetest::haveTool ("soxi"))
        {
            EXPECT_EQ (soxi ("-c", path), std::to_string (c.channels));
            EXPECT_EQ (soxi ("-s", path), "1000");
        }
        // Frame 150 of channel 0 holds 50/128 full scale in the file's own sample format.
        const size_t at = f.chunk ("data").offset + 150 * c.channels * (unsigned) c.bits / 8;
        // 8-bit samples are unsigned around 128. A 24-bit sample is read as 32 bits, then shifted
        // left and back to drop the next sample's byte and extend the sign: 50 x 65536. 32-bit is
        // float and is compared exactly.
        switch (c.bits)
        {
            case 8: EXPECT_EQ (f.bytes[at], 128 + 50); break;
            case 16: EXPECT_NEAR ((int16_t) le16 (f.bytes, at), 50 * 256, 1); break;
            case 24: EXPECT_NEAR ((int32_t) (le32 (f.bytes, at) << 8) >> 8, 50 * 65536, 1); break;
            default:
            {
                const uint32_t pattern = le32 (f.bytes, at);
                float value;
                std::memcpy (&value, &pattern, 4);
                EXPECT_EQ (value, 50.0f / 128.0f); // float bits pass unchanged
            }
        }
    }
}

TEST (WavWriter, OddDataLengthIsPaddedAndRiffSizeEven)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("odd.wav");
    // Three mono 8-bit frames are 3 data bytes; one pad byte makes the file 108 bytes long and the
    // RIFF size 100.
    writeFile (path, 8000, 1, 8, {}, 3);
    tvtest::saveArtifact (path);
    WavFile f (path);
    EXPECT_EQ (f.chunk ("data").size, 3u);
    EXPECT_EQ (f.bytes.size(), 104u + 4u);
    EXPECT_EQ (f.bytes.back(), 0);
    EXPECT_EQ (f.riffSize, 100u);
    EXPECT_EQ (f.riffSize % 2, 0u);
    if (enginetest::haveTool ("soxi"))
        EXPECT_EQ (soxi ("-s", path), "3");
}

TEST (WavWriter, MetadataChunks)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("meta.wav");
    juce::StringPairArray meta;
    meta.set ("qzx1Bpm", "12000");
    meta.set ("qzx1LoopFlag", "1");
    meta.set ("bwav description", "Loop of track 7");
    // Longer than the field, so only its first 32 bytes are stored.
    meta.set ("bwav originator", "tunevault with a name far longer than thirty-two bytes");
    meta.set ("bwav origination date", "2026-12-17");
    meta.set ("bwav origination time", "12:00:00");
    meta.set ("bwav time reference", "4294967301"); // 2^32 + 5
    meta.set ("bwav coding history", "A=PCM,F=48000");
    // 100 loops are requested; the smpl checks below show them cut to 64.
    meta.set ("NumSampleLoops", "100");
    meta.set ("Loop0Start", "10");
    meta.set ("Loop0End", "96000");
    meta.set ("LowNote", "12");
    meta.set ("HighNote", "100");
    // Only some fields are given for the three cues; the others take the writer's defaults, which
    // are checked below.
    meta.set ("NumCuePoints", "3");
    meta.set ("Cue0Order", "5");
    meta.set ("Cue2Offset", "777");
    meta.set ("NumCueLabels", "2");
    meta.set ("CueLabel1Text", "drop");
    meta.set ("NumCueNotes", "1");
    meta.set ("NumCueRegions", "1");
    meta.set ("CueRegion0SampleLength", "480");
    writeFile (path, 48000, 2, 16, meta, 4800);
    tvtest::saveArtifact (path);

    WavFile f (path);
    const std::vector<std::string> order { "JUNK", "fmt ", "bext", "smpl", "inst", "cue ", "LIST", "qzx1", "data" };
    EXPECT_EQ (f.order, order);
    EXPECT_EQ (f.riffSize, f.bytes.size() - 8);

    // bext: fixed fields, 64-bit time reference, history, size rounded up to 4.
    EXPECT_EQ (f.chunk ("bext").size, (603u + 13u + 3u) / 4u * 4u);
    EXPECT_EQ (f.text ("bext", 0), "Loop of track 7");
    EXPECT_EQ (std::string ((const char*) f.bytes.data() + f.chunk ("bext").offset + 256, 32),
               std::string ("tunevault with a name far longer than thirty-two bytes").substr (0, 32));
    EXPECT_EQ (std::string ((const char*) f.bytes.data() + f.chunk ("bext").offset + 320, 10), "2026-12-17");
    // The time reference is stored as two 32-bit halves, low half first: 2^32 + 5 gives 5 and then
    // 1.
    EXPECT_EQ (f.u32 ("bext", 338), 5u);
    EXPECT_EQ (f.u32 ("bext", 342), 1u);
    EXPECT_EQ (f.u16 ("bext", 346), 0);
    EXPECT_EQ (f.text ("bext", 602), "A=PCM,F=48000");

    // smpl: at most 64 loops, the unity note defaults to 60.
    EXPECT_EQ (f.chunk ("smpl").size, 36u + 24u * 64u);
    EXPECT_EQ (f.u32 ("smpl", 12), 60u);
    EXPECT_EQ (f.u32 ("smpl", 28), 64u);
    EXPECT_EQ (f.u32 ("smpl", 36 + 8), 10u);
    EXPECT_EQ (f.u32 ("smpl", 36 + 12), 96000u);

    // The pad byte is compared along with the 7 declared bytes; LowNote and HighNote appear among
    // them.
    EXPECT_EQ (f.chunk ("inst").declared, 7u);
    const uint8_t instBytes[8] = { 60, 0, 0, 12, 100, 1, 127, 0 };
    EXPECT_EQ (std::memcmp (f.bytes.data() + f.chunk ("inst").offset, instBytes, 8), 0);

    // cue: orders 5, then one more than the largest so far; chunk id "data" by default.
    EXPECT_EQ (f.chunk ("cue ").size, 4u + 24u * 3u);
    EXPECT_EQ (f.u32 ("cue ", 0), 3u);
    // Order is the second field of each 24-byte record, at 4, 28 and 52; the offset 777 given for
    // cue 2 is its sixth field, at 52 + 20.
    EXPECT_EQ (f.u32 ("cue ", 4 + 4), 5u);
    EXPECT_EQ (f.u32 ("cue ", 28 + 4), 6u);
    EXPECT_EQ (f.u32 ("cue ", 52 + 4), 7u);
    EXPECT_EQ (tagAt (f.bytes, f.chunk ("cue ").offset + 4 + 8), "data");
    EXPECT_EQ (f.u32 ("cue ", 52 + 20), 777u);

    // LIST adtl: labl "CueLabel0" (the default text), labl "drop", note, ltxt.
    EXPECT_EQ (tagAt (f.bytes, f.chunk ("LIST").offset), "adtl");
    size_t at = f.chunk ("LIST").offset + 4;
    const size_t end = f.chunk ("LIST").offset + f.chunk ("LIST").size;
    std::vector<std::string> subTags, texts;
    while (at + 8 <= end)
    {
        const auto id = tagAt (f.bytes, at);
        const uint32_t size = le32 (f.bytes, at + 4);
        subTags.push_back (id);
        // ltxt has 20 bytes before its text, labl and note 4; the ltxt sample length sits 4 bytes
        // into its body.
        const size_t textAt = at + 8 + (id == "ltxt" ? 20 : 4);
        texts.push_back ((const char*) f.bytes.data() + textAt);
        if (id == "ltxt")
            EXPECT_EQ (le32 (f.bytes, at + 12), 480u);
        // Advances by the declared size with no pad, so the check after the loop holds only if the
        // sub-chunks fill the LIST body exactly.
        at += 8 + size;
    }
    EXPECT_EQ (at, end);
    EXPECT_EQ (subTags, (std::vector<std::string> { "labl", "labl", "note", "ltxt" }));
    EXPECT_EQ (texts, (std::vector<std::string> { "CueLabel0", "drop", "CueNote0", "CueRegion0" }));

    EXPECT_EQ ((int32_t) f.u32 ("qzx1", 0), 12000);
    EXPECT_EQ ((int32_t) f.u32 ("qzx1", 4), 1);
    if (enginetest::haveTool ("soxi"))
        EXPECT_EQ (soxi ("-s", path), "4800");
}

TEST (WavWriter, FinishedAsRf64PastTheThreshold)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("long.wav");
    juce::StringPairArray meta;
    meta.set ("qzx1Bpm", "12800");
    // 10000 stereo 16-bit frames are 40000 bytes: past a threshold of 32768.
    writeFile (path, 48000, 2, 16, meta, 10000, 32768);
    tvtest::saveArtifact (path);
    WavFile f (path);
    EXPECT_EQ (f.form, "RF64");
    // The 32-bit RIFF size is set to 0xFFFFFFFF, and the real sizes are kept in ds64.
    EXPECT_EQ (f.riffSize, 0xFFFFFFFFu);
    // ds64 takes the place JUNK held in the plain files.
    EXPECT_EQ (f.order, (std::vector<std::string> { "ds64", "fmt ", "qzx1", "data" }));
    EXPECT_EQ (f.chunk ("ds64").size, 28u);
    // The first 64-bit field of ds64 is the file size less 8, the second the data size.
    EXPECT_EQ (le64 (f.bytes, f.chunk ("ds64").offset), (uint64_t) f.bytes.size() - 8);
    EXPECT_EQ (le64 (f.bytes, f.chunk ("ds64").offset + 8), 40000u);
    EXPECT_EQ (f.chunk ("data").declared, 0xFFFFFFFFu);
    EXPECT_EQ (f.chunk ("data").size, 40000u);
    // fmt body at 56 = 12 + 8 + 28 + 8.
    EXPECT_EQ (f.chunk ("fmt ").offset, 56u);
    EXPECT_EQ (f.u16 ("fmt ", 0), 0xFFFE);
    // The RF64 file has an extensible fmt with mask 3 for stereo, unlike the plain tag 1 below the
    // threshold.
    EXPECT_EQ (f.u32 ("fmt ", 20), 3u);
    if (enginetest::haveTool ("soxi"))
        EXPECT_EQ (soxi ("-s", path), "10000"); // read through ds64

    // Below the threshold the same writer leaves a plain RIFF file.
    const auto shortPath = dir.file ("short.wav");
    // 8000 frames are 32000 bytes, under 32768.
    writeFile (shortPath, 48000, 2, 16, meta, 8000, 32768);
    WavFile g (shortPath);
    EXPECT_EQ (g.form, "RIFF");
    EXPECT_EQ (g.u16 ("fmt ", 0), 1);
}

namespace
{
/** A memory stream that refuses every write after `limit` bytes. */
class FailingStream : public juce::OutputStream
{
public:
    // bytes refers to a vector outside the stream, so what was written can still be read after the
    // writer deletes its stream.
    FailingStream (std::vector<uint8_t>& sink, size_t limit) : bytes (sink), limit (limit) {}
    void flush() override {}
    // Any position is accepted, so the writer can seek back to rewrite header sizes; only write
    // enforces the limit.
    bool setPosition (juce::int64 p) override
    {
        position = (size_t) p;
        return true;
    }
    juce::int64 getPosition() override { return (juce::int64) position; }
    bool write (const void* data, size_t n) override
    {
        // A write that would run past limit writes nothing at all and fails.
        if (position + n > limit)
            return false;
        if (bytes.size() < position + n)
            bytes.resize (position + n);
        std::memcpy (bytes.data() + position, data, n);
        position += n;
        return true;
    }

private:
    std::vector<uint8_t>& bytes;
    size_t limit;
    size_t position = 0;
};
}

TEST (WavWriter, FailedWriteKeepsTheSizesSoFarAndRefusesLaterWrites)
{
    std::vector<uint8_t> bytes;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            WavAudioFormatEx().createWriterFor (new FailingStream (bytes, 104 + 4000), 48000, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> buffer (2, 600);
        buffer.clear();
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, 600)); // 2400 bytes
        EXPECT_FALSE (writer->writeFromAudioSampleBuffer (buffer, 0, 600)); // would pass 4000
        EXPECT_FALSE (writer->writeFromAudioSampleBuffer (buffer, 0, 1));   // refused from now on
        ASSERT_GE (bytes.size(), 104u);
        EXPECT_EQ (le32 (bytes, 100), 2400u); // the header was rewritten at the failure
    }
    // After the writer is destroyed the RIFF size is 96 + 2400 = 2496: the header after its first
    // 8 bytes, plus the data written before the failure.
    EXPECT_EQ (le32 (bytes, 4), 96u + 2400u);
    EXPECT_EQ (le32 (bytes, 100), 2400u);

    juce::MemoryOutputStream keep;
    EXPECT_EQ (WavAudioFormatEx().createWriterFor (&keep, 48000, 2, 12, {}, 0), nullptr); // not a bit depth
}
