/*
 * Adapts the engine's own file readers to the toolkit's audio format interface, so the preview
 * player can open files through a format manager. createReaderFor peeks at the stream's first
 * bytes, sniff names a reader kind from them, and makeReader builds that reader. The reader is
 * opened over a BorrowedStream, so it never deletes the caller's stream; the toolkit reader that
 * wraps it owns the stream instead. PreviewAudioReader then pulls frames in blocks and spreads
 * each frame's lanes into the toolkit's float channel buffers. registerPreviewFormats adds the
 * toolkit's WAV and AIFF formats when they are missing, then this format.
 */
#include "engine/reader/PreviewAudioFormat.h"
#include "engine/reader/FileReadAac.h"
#include "engine/reader/FileReadAiff.h"
#include "engine/reader/FileReadMp3.h"
#include "engine/reader/FileReadMp4.h"
#include "engine/reader/FileReadWav.h"
#include <algorithm>
#include <cstring>
#include <vector>

namespace common
{
namespace
{
// The name given both to the format and to every reader it creates.
const char* const FORMAT_NAME = "Compressed audio";

/** Our readers own their stream; the toolkit reader owns the caller's. This view lends the
    caller's stream to our reader without taking it. */
class BorrowedStream : public juce::InputStream
{
public:
    explicit BorrowedStream (juce::InputStream& s) : source (s) {}
    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    int read (void* dest, int n) override { return source.read (dest, n); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 p) override { return source.setPosition (p); }

private:
    // A reference, so destroying the view never deletes the caller's stream; the stream must
    // outlive the reader that holds the view.
    juce::InputStream& source;
};

/** The toolkit's reader over one of ours: 32-bit float samples at the reader's output rate. */
class PreviewAudioReader : public juce::AudioFormatReader
{
public:
    // The base keeps stream as its input and deletes it with this reader. The facts come from our
    // already-opened reader, and the channel count is clamped to 1 or 2 so the lane index below
    // stays within a frame.
    PreviewAudioReader (juce::InputStream* stream, std::unique_ptr<AbstractFileReader> r)
        : juce::AudioFormatReader (stream, FORMAT_NAME), reader (std::move (r))
    {
        sampleRate = reader->getOutputSampleRate();
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = reader->getTotalFrames();
        numChannels = (unsigned int) juce::jlimit (1, 2, reader->getChannels());
    }

    /** Gives the stream back to the caller (a failed open that must not delete it). */
    void detachStream() noexcept { input = nullptr; }

    bool readSamples (int* const* dest, int destChannels, int offset, juce::int64 start, int count) override
    {
        // The toolkit helper zeroes the part of the request past lengthInSamples and shortens
        // count to the frames that exist, so the loop never asks our reader beyond the file's end.
        clearSamplesBeyondAvailableLength (dest, destChannels, offset, start, count, lengthInSamples);
        if (count <= 0 || start < 0)
            return true;
        while (count > 0)
        {
            // The block vector holds BLOCK frames, so a request is served in pieces: for count
            // 10000, the pieces are 4096, 4096 and 1808.
            const int n = std::min (count, (int) BLOCK);
            reader->read ((uint32_t) start, block.data(), (uint32_t) n);
            for (int c = 0; c < destChannels; ++c)
            {
                if (dest[c] == nullptr)
                    continue;
                // With usesFloatingPointData set, the toolkit passes float buffers typed as int,
                // so the pointer is reinterpreted.
                auto* out = reinterpret_cast<float*> (dest[c]) + offset;
                // A mono file fills every destination channel from lane 0; with a stereo file,
                // channels from the third on repeat lane 1.
                const int lane = std::min (c, (int) numChannels - 1);
                for (int i = 0; i < n; ++i)
                    out[i] = block[(size_t) i].v[lane];
            }
            start += n;
            offset += n;
            count -= n;
        }
        return true;
    }

private:
    static constexpr size_t BLOCK = 4096;
    std::unique_ptr<AbstractFileReader> reader;
    std::vector<EngineFrame> block = std::vector<EngineFrame> (BLOCK);
};

// Maps sniff's names to new readers; an empty or unknown kind gives null, which createReaderFor
// treats as no match.
std::unique_ptr<AbstractFileReader> makeReader (const juce::String& kind)
{
    if (kind == "wav")
        return std::make_unique<FileReadWav>();
    if (kind == "aiff")
        return std::make_unique<FileReadAiff>();
    if (kind == "mp4")
        return std::make_unique<FileReadMp4>();
    if (kind == "aac")
        return std::make_unique<FileReadAac>();
    if (kind == "mp3")
        return std::make_unique<FileReadMp3>();
    return {};
}
}

// The extensions are the names the manager can match this format by; WAV and AIFF streams are
// recognised by sniff, but their extensions are left to the toolkit's own formats.
PreviewAudioFormat::PreviewAudioFormat()
    : juce::AudioFormat (juce::String (FORMAT_NAME), juce::StringArray { ".mp3", ".mp4", ".m4a", ".aac" })
{
}

PreviewAudioFormat::~PreviewAudioFormat() = default;

juce::String PreviewAudioFormat::sniff (const void* headBytes, size_t size)
{
    const auto* h = static_cast<const uint8_t*> (headBytes);
    // Compares four bytes at an offset only when the head reaches that far, so a short head fails
    // the test instead of being read past its size.
    auto is = [&] (size_t at, const char* tag) { return size >= at + 4 && std::memcmp (h + at, tag, 4) == 0; };
    if ((is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE"))
        return "wav";
    if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        return "aiff";
    // An MP4 file starts with a 4-byte box size followed by the "ftyp" box type.
    if (is (4, "ftyp"))
        return "mp4";
    // An ADTS header: twelve sync bits, then layer 0 (MPEG audio layers are 1 to 3).
    if (size >= 2 && h[0] == 0xFF && (h[1] & 0xF6) == 0xF0)
        return "aac";
    if (size >= 3 && std::memcmp (h, "ID3", 3) == 0)
        return "mp3";
    // MPEG audio frame sync with a non-zero layer: FF FB gives FB & E0 = E0 and FB & 06 = 02, so
    // mp3; FF F1 was already taken as aac above.
    if (size >= 2 && h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && (h[1] & 0x06) != 0)
        return "mp3";
    return {};
}

juce::AudioFormatReader* PreviewAudioFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;
    // Twelve bytes cover the furthest tag, four bytes at offset 8; zero-filling keeps unread bytes
    // from matching by chance.
    uint8_t head[12] = {};
    const auto origin = stream->getPosition();
    const int got = stream->read (head, (int) sizeof (head));
    // Rewinds so the chosen reader sees the stream from where the caller left it.
    stream->setPosition (origin);

    // A failed or empty read gives size 0, so sniff matches nothing and no reader is built.
    auto reader = makeReader (sniff (head, got > 0 ? (size_t) got : 0));
    if (reader != nullptr)
    {
        reader->setInputStream (std::make_unique<BorrowedStream> (*stream));
        // An open that reports rate 0 or no channels is refused too, since the toolkit reader
        // could not describe it.
        if (reader->open() && reader->getOutputSampleRate() > 0 && reader->getChannels() > 0)
            return new PreviewAudioReader (stream, std::move (reader));
    }
    // The reader is destroyed first because its borrowed view still refers to the stream that may
    // be deleted next.
    reader.reset();
    if (deleteStreamIfOpeningFails)
        delete stream;
    return nullptr;
}

void registerPreviewFormats (juce::AudioFormatManager& manager)
{
    bool haveWav = false, haveAiff = false;
    // Scans for formats already registered, so neither toolkit format is added twice.
    for (auto* f : manager)
    {
        haveWav = haveWav || dynamic_cast<juce::WavAudioFormat*> (f) != nullptr;
        haveAiff = haveAiff || dynamic_cast<juce::AiffAudioFormat*> (f) != nullptr;
    }
    if (! haveWav)
        manager.registerFormat (new juce::WavAudioFormat(), true);
    if (! haveAiff)
        manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new PreviewAudioFormat(), false);
}
}
