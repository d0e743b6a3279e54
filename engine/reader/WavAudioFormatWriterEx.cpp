/*
 * Writes WAV audio to a JUCE output stream behind a fixed-length header, so the same header bytes
 * can later be rewritten as RIFF or RF64 without moving the samples. The constructor turns the
 * metadata pairs once into little-endian chunk bodies held in member vectors. writeHeader lays out
 * the fixed part, those bodies and the data chunk header in one buffer, writes it at the recorded
 * header position and seeks back to the end of the samples. write converts each block to the
 * file's sample width and appends it, counting frames and bytes. The header is rewritten after a
 * failed write and in the destructor, which is where the final sizes are written.
 */
#include "engine/reader/WavAudioFormatWriterEx.h"

#include <algorithm>
#include <cstring>

namespace
{
// Little-endian low 16 bits; the higher bits of x are dropped.
void put16 (std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back ((uint8_t) x);
    v.push_back ((uint8_t) (x >> 8));
}

// Little-endian, low byte first.
void put32 (std::vector<uint8_t>& v, uint32_t x)
{
    for (int shift = 0; shift < 32; shift += 8)
        v.push_back ((uint8_t) (x >> shift));
}

// Low 32-bit half first, so the 64-bit value is little-endian as a whole.
void put64 (std::vector<uint8_t>& v, uint64_t x)
{
    put32 (v, (uint32_t) x);
    put32 (v, (uint32_t) (x >> 32));
}

// Copies exactly four characters; the terminator of a literal tag is not written.
void putTag (std::vector<uint8_t>& v, const char* tag)
{
    v.insert (v.end(), tag, tag + 4);
}

/** UTF-8 of the text cut to `size` bytes and padded with zeros. */
void putText (std::vector<uint8_t>& v, const juce::String& text, size_t size)
{
    // If the text is `size` bytes or longer it fills the field with no terminating zero.
    const auto utf8 = text.toRawUTF8();
    const size_t length = std::min (size, std::strlen (utf8));
    v.insert (v.end(), utf8, utf8 + length);
    v.insert (v.end(), size - length, 0);
}

/** The text with its terminating zero. */
void putTerminated (std::vector<uint8_t>& v, const juce::String& text)
{
    const auto utf8 = text.toRawUTF8();
    v.insert (v.end(), utf8, utf8 + std::strlen (utf8) + 1);
}

// Holds only a reference, so the pairs must outlive it; it is used only inside buildChunks.
struct Metadata
{
    const juce::StringPairArray& pairs;

    juce::String text (const juce::String& key) const { return pairs[key]; }
    juce::String text (const juce::String& key, const juce::String& fallback) const
    {
        return pairs.containsKey (key) ? pairs[key] : fallback;
    }
    int64_t number (const juce::String& key, int64_t fallback = 0) const
    {
        // An absent key gives the fallback, while a present key is always parsed, even if its text
        // is empty.
        return pairs.containsKey (key) ? pairs[key].getLargeIntValue() : fallback;
    }
    // Truncates to 32 bits, so -1 is stored as 0xFFFFFFFF.
    uint32_t u32 (const juce::String& key, uint32_t fallback = 0) const { return (uint32_t) number (key, fallback); }
};

// Channel counts not listed (1, 3, 4 and more than 8) get a mask of 0.
uint32_t channelMask (unsigned channels)
{
    switch (channels)
    {
        case 2: return 3;
        case 5: return 55;
        case 6: return 63;
        case 7: return 1591;
        case 8: return 1599;
        default: return 0;
    }
}

constexpr uint8_t GUID_TAIL[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
}

WavAudioFormatWriterEx::WavAudioFormatWriterEx (juce::OutputStream* stream, double rate, unsigned int channels,
                                                unsigned int bits, const juce::StringPairArray& metadata,
                                                uint64_t threshold)
    : juce::AudioFormatWriter (stream, "WAV file", rate, channels, bits), rf64Threshold (threshold)
{
    // Any 32-bit file is treated as float; write stores its 32-bit input bit patterns unchanged.
    usesFloatingPointData = bits == 32;
    // The chunk bodies must exist before the first header, because their sizes set where "data"
    // begins.
    if (metadata.size() > 0)
        buildChunks (metadata);
    // The header goes at the stream's current position, which need not be 0; later rewrites return
    // there.
    headerPosition = output->getPosition();
    writeHeader();
}

WavAudioFormatWriterEx::~WavAudioFormatWriterEx()
{
    // Pads odd data to even length; the pad byte counts in bytesWritten so that writeHeader seeks
    // past it.
    if ((bytesWritten & 1) != 0 && ! writeFailed)
    {
        const uint8_t zero = 0;
        if (output->write (&zero, 1))
            ++bytesWritten;
    }
    writeHeader();
    output->flush();
    // The base class deletes the stream.
}

void WavAudioFormatWriterEx::buildChunks (const juce::StringPairArray& pairs)
{
    const Metadata m { pairs };

    // qzx1 is filled whenever any metadata is present, so those files always carry its 8-byte
    // body.
    put32 (qzx1, (uint32_t) (int32_t) m.number ("qzx1Bpm"));
    put32 (qzx1, (uint32_t) (int32_t) m.number ("qzx1LoopFlag"));

    const auto history = m.text ("bwav coding history");
    // "bwav originator ref" alone does not create the chunk.
    if (m.text ("bwav description").isNotEmpty() || m.text ("bwav originator").isNotEmpty()
        || m.text ("bwav origination date").isNotEmpty() || m.text ("bwav origination time").isNotEmpty()
        || history.isNotEmpty() || m.number ("bwav time reference") != 0)
    {
        putText (bext, m.text ("bwav description"), 256);
        putText (bext, m.text ("bwav originator"), 32);
        putText (bext, m.text ("bwav originator ref"), 32);
        putText (bext, m.text ("bwav origination date"), 10);
        putText (bext, m.text ("bwav origination time"), 8);
        const auto timeReference = (uint64_t) m.number ("bwav time reference");
        put64 (bext, timeReference);
        put16 (bext, 0);          // version
        bext.insert (bext.end(), 64 + 190, 0); // UMID, reserved
        putTerminated (bext, history);
        // Rounds up to a multiple of 4. For example, the fixed fields take 602 bytes, so an empty
        // history makes 603, padded to 604.
        bext.resize ((bext.size() + 3) & ~(size_t) 3, 0);
    }

    // Capped at 64 loops; a zero or negative count writes no smpl chunk. The body is 36 bytes plus
    // 24 per loop.
    const auto loops = (int) std::min<int64_t> (64, m.number ("NumSampleLoops"));
    if (loops > 0)
    {
        for (const char* key : { "Manufacturer", "Product", "SamplePeriod" })
            put32 (smpl, m.u32 (key));
        put32 (smpl, m.u32 ("MidiUnityNote", 60));
        for (const char* key : { "MidiPitchFraction", "SmpteFormat", "SmpteOffset" })
            put32 (smpl, m.u32 (key));
        put32 (smpl, (uint32_t) loops);
        put32 (smpl, m.u32 ("SamplerData"));
        for (int i = 0; i < loops; ++i)
        {
            const juce::String prefix = "Loop" + juce::String (i);
            for (const char* key : { "Identifier", "Type", "Start", "End", "Fraction", "PlayCount" })
                put32 (smpl, m.u32 (prefix + key));
        }
    }

    // Both note keys must be present; each value is cut to its low byte.
    if (pairs.containsKey ("LowNote") && pairs.containsKey ("HighNote"))
    {
        inst.push_back ((uint8_t) m.number ("MidiUnityNote", 60));
        inst.push_back ((uint8_t) m.number ("Detune"));
        inst.push_back ((uint8_t) m.number ("Gain"));
        inst.push_back ((uint8_t) m.number ("LowNote"));
        inst.push_back ((uint8_t) m.number ("HighNote", 127));
        inst.push_back ((uint8_t) m.number ("LowVelocity", 1));
        inst.push_back ((uint8_t) m.number ("HighVelocity", 127));
        // Pads the 7-byte body to 8; writeHeader declares 7 but writes all 8.
        inst.push_back (0);
    }

    // A cue count that would not fit the chunk's 32-bit size is not written.
    const int64_t cues = m.number ("NumCuePoints");
    // The body is 4 + 24 × cues bytes, and this bound keeps that at or below 0xFFFFFFF0.
    if (cues >= 1 && cues <= (int64_t) ((0xFFFFFFF0u - 4) / 24))
    {
        put32 (cue, (uint32_t) cues);
        uint32_t largestOrder = 0;
        for (int64_t i = 0; i < cues; ++i)
        {
            const juce::String prefix = "Cue" + juce::String (i);
            // A missing order follows the largest order seen so far. For example, Cue0Order 5 and
            // no Cue1Order gives cue 1 the order 6.
            const uint32_t order = m.u32 (prefix + "Order", i == 0 ? 0 : largestOrder + 1);
            largestOrder = i == 0 ? order : std::max (largestOrder, order);
            put32 (cue, m.u32 (prefix + "Identifier"));
            put32 (cue, order);
            put32 (cue, m.u32 (prefix + "ChunkID", 0x61746164)); // "data"
            put32 (cue, m.u32 (prefix + "ChunkStart"));
            put32 (cue, m.u32 (prefix + "BlockStart"));
            put32 (cue, m.u32 (prefix + "Offset"));
        }
    }

    const int64_t labels = m.number ("NumCueLabels"), notes = m.number ("NumCueNotes"), regions = m.number ("NumCueRegions");
    if (labels > 0 || notes > 0 || regions > 0)
    {
        auto padIfOdd = [this] {
            if ((list.size() & 1) != 0)
                list.push_back (0);
        };
        auto textChunk = [&] (const char* tag, const juce::String& prefix) {
            // With no text key, the prefix itself is the text, for example "CueLabel0".
            const auto textValue = m.text (prefix + "Text", prefix);
            const auto length = (uint32_t) std::strlen (textValue.toRawUTF8()) + 1;
            putTag (list, tag);
            // length counts the terminating zero, and the declared size includes the pad byte when
            // length is odd.
            put32 (list, 4 + length + (length % 2));
            put32 (list, m.u32 (prefix + "Identifier"));
            putTerminated (list, textValue);
            padIfOdd();
        };
        for (int64_t i = 0; i < labels; ++i)
            textChunk ("labl", "CueLabel" + juce::String (i));
        for (int64_t i = 0; i < notes; ++i)
            textChunk ("note", "CueNote" + juce::String (i));
        for (int64_t i = 0; i < regions; ++i)
        {
            const juce::String prefix = "CueRegion" + juce::String (i);
            const auto textValue = m.text (prefix + "Text", prefix);
            const auto length = (uint32_t) std::strlen (textValue.toRawUTF8()) + 1;
            putTag (list, "ltxt");
            // The 20 bytes are three 32-bit fields plus four 16-bit fields, before the text.
            put32 (list, 20 + length + (length % 2));
            put32 (list, m.u32 (prefix + "Identifier"));
            put32 (list, m.u32 (prefix + "SampleLength"));
            put32 (list, m.u32 (prefix + "Purpose"));
            for (const char* key : { "Country", "Language", "Dialect", "CodePage" })
                put16 (list, m.u32 (prefix + key));
            putTerminated (list, textValue);
            padIfOdd();
        }
    }
}

void WavAudioFormatWriterEx::writeHeader()
{
    // A stream that cannot go back to the header keeps the header it has rather than getting
    // one written into its data.
    if (! output->setPosition (headerPosition))
        return;

    const uint64_t blockAlign = (uint64_t) numChannels * bitsPerSample / 8;
    const uint64_t dataBytes = framesWritten * blockAlign;
    // RF64 always comes with the extensible format because the ds64 body, like the extensible JUNK
    // body, is 28 bytes, so "fmt " stays at offset 48 and HEADER_BYTES stays 96.
    const bool rf64 = bytesWritten >= rf64Threshold;
    const bool extensible = rf64 || numChannels > 2;

    // HEADER_BYTES covers the 88 header bytes after the RIFF size field plus the 8-byte "data"
    // chunk header.
    uint64_t riffSize = dataBytes + (dataBytes & 1) + HEADER_BYTES;
    for (const auto* chunk : { &bext, &smpl, &cue })
        if (! chunk->empty())
            riffSize += 8 + chunk->size();
    if (! inst.empty())
        riffSize += 16;
    if (! list.empty())
        riffSize += 12 + list.size();
    if (! qzx1.empty())
        riffSize += 16;
    riffSize += riffSize & 1;

    std::vector<uint8_t> h;
    h.reserve (HEADER_BYTES + 16);
    putTag (h, rf64 ? "RF64" : "RIFF");
    put32 (h, rf64 ? 0xFFFFFFFFu : (uint32_t) riffSize);
    putTag (h, "WAVE");
    if (rf64)
    {
        putTag (h, "ds64");
        put32 (h, 28);
        put64 (h, riffSize);
        put64 (h, dataBytes);
        h.insert (h.end(), 12, 0);
    }
    else
    {
        putTag (h, "JUNK");
        put32 (h, extensible ? 28 : 52);
        h.insert (h.end(), extensible ? 28 : 52, 0);
    }
    putTag (h, "fmt ");
    put32 (h, extensible ? 40 : 16);
    put16 (h, extensible ? 0xFFFEu : (bitsPerSample == 32 ? 3u : 1u));
    put16 (h, numChannels);
    put32 (h, (uint32_t) sampleRate);
    // For example, 2 channels of 16 bits at 44100 Hz give a block align of 4 and 176400 bytes per
    // second.
    put32 (h, (uint32_t) ((double) blockAlign * sampleRate));
    put16 (h, (uint32_t) blockAlign);
    put16 (h, bitsPerSample);
    if (extensible)
    {
        put16 (h, 22);
        put16 (h, bitsPerSample);
        // After the size field 22, the extension holds valid bits, channel mask, and a sub-format
        // whose first two bytes are the format code, followed by the fixed 14 bytes.
        put32 (h, channelMask (numChannels));
        put16 (h, bitsPerSample == 32 ? 3u : 1u);
        h.insert (h.end(), GUID_TAIL, GUID_TAIL + sizeof (GUID_TAIL));
    }
    jassert (h.size() == (size_t) HEADER_BYTES);

    auto chunk = [&h] (const char* tag, uint32_t size, const std::vector<uint8_t>& body) {
        putTag (h, tag);
        put32 (h, size);
        h.insert (h.end(), body.begin(), body.end());
    };
    if (! bext.empty())
        chunk ("bext", (uint32_t) bext.size(), bext);
    if (! smpl.empty())
        chunk ("smpl", (uint32_t) smpl.size(), smpl);
    if (! inst.empty())
        chunk ("inst", 7, inst);
    if (! cue.empty())
        chunk ("cue ", (uint32_t) cue.size(), cue);
    if (! list.empty())
    {
        putTag (h, "LIST");
        put32 (h, (uint32_t) (4 + list.size()));
        putTag (h, "adtl");
        h.insert (h.end(), list.begin(), list.end());
    }
    if (! qzx1.empty())
        chunk ("qzx1", 8, qzx1);
    putTag (h, "data");
    put32 (h, rf64 ? 0xFFFFFFFFu : (uint32_t) dataBytes);

    output->write (h.data(), h.size());
    // Leaves the stream at the end of the samples so the next write appends.
    output->setPosition (headerPosition + (juce::int64) h.size() + (juce::int64) bytesWritten);
}

bool WavAudioFormatWriterEx::write (const int** samples, int numSamples)
{
    if (writeFailed)
        return false;
    // Writing nothing succeeds without touching the counters.
    if (numSamples <= 0 || samples == nullptr)
        return true;

    const unsigned bytesPerSample = bitsPerSample / 8;
    scratch.resize ((size_t) numSamples * numChannels * bytesPerSample);
    uint8_t* out = scratch.data();
    for (int i = 0; i < numSamples; ++i)
        for (unsigned c = 0; c < numChannels; ++c)
        {
            // A missing channel pointer writes silence.
            const int32_t v = samples[c] != nullptr ? samples[c][i] : 0;
            switch (bitsPerSample)
            {
                case 8:
                    *out++ = (uint8_t) (v / (1 << 24) + 128);
                    break;
                case 16:
                {
                    const int32_t s = v / (1 << 16);
                    *out++ = (uint8_t) s;
                    *out++ = (uint8_t) (s >> 8);
                    break;
                }
                case 24:
                {
                    const int32_t s = v / (1 << 8);
                    *out++ = (uint8_t) s;
                    *out++ = (uint8_t) (s >> 8);
                    *out++ = (uint8_t) (s >> 16);
                    break;
                }
                default:
                    // 32-bit samples are stored as their raw bits, whatever they encode.
                    for (int shift = 0; shift < 32; shift += 8)
                        *out++ = (uint8_t) ((uint32_t) v >> shift);
                    break;
            }
        }

    if (! output->write (scratch.data(), scratch.size()))
    {
        writeFailed = true;
        // The counters still exclude this block, so the header records only what was written
        // before the failure.
        writeHeader();
        return false;
    }
    framesWritten += (uint64_t) numSamples;
    bytesWritten += scratch.size();
    return true;
}
