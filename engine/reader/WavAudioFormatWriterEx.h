#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

/*  WavAudioFormatWriterEx: RIFF/WAVE with a header of fixed size, so a file started as RIFF
    is finished as RF64 in place once its data reaches the RF64 threshold (2^32 bytes):
        0   "RIFF" size "WAVE" | "RF64" 0xFFFFFFFF "WAVE"
        12  "JUNK" 52 + zeros (plain fmt) or 28 + zeros (extensible) | "ds64" 28: riff u64, data u64, 12 zeros
        72 or 48  "fmt " 16 or 40 + body
        96  the present metadata chunks in the order bext, smpl, inst, cue, LIST(adtl), qzx1
            "data" size (frames x block align, 32 bits; 0xFFFFFFFF for RF64), samples, pad to even
    Invariants: the header is rewritten with the true sizes at every failed write and at
    destruction; after a failed write every later write fails; the RIFF size is even and equals
    the file length minus 8 once the writer is destroyed. Samples: 8-bit unsigned, 16 and 24-bit
    signed, 32-bit IEEE float. Chunk bodies are built once, from the metadata, at construction.
    One thread at a time.  */
class WavAudioFormatWriterEx : public juce::AudioFormatWriter
{
public:
    static constexpr uint64_t RF64_THRESHOLD = (uint64_t) 1 << 32;
    static constexpr int HEADER_BYTES = 96;

    /** Writes the header at the stream's position at once. rf64Threshold: data bytes from which
        the file is finished as RF64 (lowered only by tests). */
    WavAudioFormatWriterEx (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                            unsigned int bitsPerSample, const juce::StringPairArray& metadata,
                            uint64_t rf64Threshold = RF64_THRESHOLD);
    /** Pads the data to an even length, rewrites the header, releases the stream. */
    ~WavAudioFormatWriterEx() override;

    /** Full-scale 32-bit samples per channel (float bit patterns for 32-bit files); false after
        any failed write. */
    bool write (const int** samples, int numSamples) override;

    uint64_t getFramesWritten() const noexcept { return framesWritten; }
    bool hasWriteFailed() const noexcept { return writeFailed; }

private:
    void buildChunks (const juce::StringPairArray& metadata);
    void writeHeader();

    std::vector<uint8_t> bext, smpl, inst, cue, list, qzx1;
    uint64_t framesWritten = 0;
    uint64_t bytesWritten = 0;
    juce::int64 headerPosition = 0;
    bool writeFailed = false;
    uint64_t rf64Threshold;
    std::vector<uint8_t> scratch;
};
