#pragma once
#include <juce_core/juce_core.h>
#include <cstdint>
#include <memory>
#include <vector>
#include "engine/dsp/EngineFrame.h"

/*  FileReader.h: the interface of every audio file reader.
    A reader is opened once on an input stream and then delivers EngineFrames from any frame
    position at its own sample rate. Invariants after a successful open:
    (1) total frames is final; frames at or after it read as zero frames;
    (2) a mono source gives the same value in both lanes; lanes 2 and 3 are zero;
    (3) reads never fail: data that cannot be read or decoded becomes zero frames.  */
namespace common
{
/** One block of a frame-decoding reader: where it lies in the file and which output frame it starts. */
struct FrameMapEntry
{
    uint32_t position = 0;   ///< byte position of the block in the file
    uint32_t firstFrame = 0; ///< first frame of the block in the reader's output
    uint32_t size = 0;       ///< byte size, 0 where the distance to the next entry is used
};

/** Told when a reader's length changes; a sample-rate converter behind a reader implements it. */
class FileReadCallback
{
public:
    virtual ~FileReadCallback() = default;
    virtual void sourceLengthChanged() = 0;
};

/** Base of the audio file readers. One thread at a time. */
class AbstractFileReader
{
public:
    AbstractFileReader();
    virtual ~AbstractFileReader();

    /** Reads the header through the input stream, sets the fields and builds any index. */
    virtual bool open() = 0;
    /** Fills exactly count frames starting at start. */
    virtual void read (uint32_t start, EngineFrame* destination, uint32_t count) = 0;
    /** The rate the reader reports (the MP4 reader reports its container's). */
    virtual int getSampleRate() const { return sampleRate; }
    virtual int getBitRate() const { return bitRate; }
    /** The rate of the frames read() delivers: what a converter behind the reader must take. */
    int getOutputSampleRate() const noexcept { return sampleRate; }

    /** Builds the input stream for path (wrapped according to the buffering mode) and calls open(). */
    bool openFile (const juce::String& path);

    uint32_t getTotalFrames() const noexcept { return totalFrames; }
    int getChannels() const noexcept { return channels; }
    int getBitsPerSample() const noexcept { return bitsPerSample; }
    int getBytesPerSample() const noexcept { return bytesPerSample; }
    const std::vector<FrameMapEntry>& getFrameMap() const noexcept { return frameMap; }
    juce::InputStream* getInputStream() const noexcept { return input.get(); }

    void setConverterCallback (FileReadCallback* c) noexcept { converterCallback = c; }
    FileReadCallback* getConverterCallback() const noexcept { return converterCallback; }
    /** 2 page-buffered (default), 1 buffered, anything else the plain local stream. */
    void setBufferingMode (int mode) noexcept { bufferingMode = mode; }

    /** Gives the reader a stream directly (tests, or callers that already hold one). */
    void setInputStream (std::unique_ptr<juce::InputStream> s) { input = std::move (s); }

protected:
    /** Reads up to n bytes at pos; returns the bytes read (0 on a failed seek). */
    int readAt (int64_t pos, void* dest, int n);
    void setScaleTo16Bit() noexcept;
    EngineFrame scaled (float left, float right) const noexcept
    {
        return EngineFrame { { left * scale.v[0], right * scale.v[1], 0.0f * scale.v[2], 0.0f * scale.v[3] } };
    }

    std::unique_ptr<juce::InputStream> input;
    std::vector<FrameMapEntry> frameMap;
    uint32_t totalFrames = 0;
    int sampleRate = 48000;
    uint16_t channels = 0;
    int16_t bitsPerSample = 0;
    int bitRate = 0;
    EngineFrame scale { { 1.0f / 32768.0f, 1.0f / 32768.0f, 1.0f / 32768.0f, 1.0f / 32768.0f } };
    uint16_t bytesPerSample = 0;
    uint32_t fullBlockSize = 0;
    FileReadCallback* converterCallback = nullptr;
    int bufferingMode = 2;

    JUCE_DECLARE_NON_COPYABLE (AbstractFileReader)
};

/** Base of the PCM readers (WAV, AIFF): integer samples stored back to back from one data
    offset, delivered at 16-bit precision. */
class AbstractFileReadPcm : public AbstractFileReader
{
public:
    void read (uint32_t start, EngineFrame* destination, uint32_t count) override;
    int64_t getDataOffset() const noexcept { return dataOffset; }

protected:
    /** Takes the format open() read from the header when the readers play it: 44100 or 48000
        Hz, one or two channels, 16 or 24 bits, integer samples. Sets rate, channels and sample
        size, with the bit rate and the 16-bit scale they give; otherwise prints the
        unsupported-format diagnostic and changes nothing. True when taken. */
    bool takePcmFormat (int64_t rate, uint16_t channelCount, uint16_t bits, bool integerSamples = true) noexcept;

    /** Walks the chunks from offset (an 8-byte header each: id, then a 32-bit size in the
        file's byte order) to the first one with id; its offset, with its size in size, or -1
        once a chunk does not fit in the file. With padBytes, a chunk whose first id byte is 0
        is the pad after an odd-sized chunk and only that byte is stepped over. */
    int64_t findChunk (int64_t offset, const char* id, uint32_t& size, bool bigEndianSizes, bool padBytes);

    int64_t dataOffset = 0;
    bool bigEndian = false;              ///< byte order of the samples
    std::vector<uint8_t> conversion;     ///< room for the file bytes of 512 frames
};

/** Base of the frame-decoding readers (MP3, AAC, MP4): seeks through the frame map with a
    pre-roll of whole blocks and decodes one block at a time. */
class AbstractFileReadDec : public AbstractFileReader
{
public:
    explicit AbstractFileReadDec (size_t feedBufferSize);
    void read (uint32_t start, EngineFrame* destination, uint32_t count) override;

    /** Decodes blocks from block on until block m_mapPos (or later) is decoded; points the
        cursor at frame inside it. With restart the decoder is reset first. */
    virtual bool decodeBlock (int frame, unsigned block, bool restart) = 0;
    /** Blocks decoded and thrown away before the wanted one after a seek. */
    virtual int getPrerollBlocks() const = 0;

    uint32_t getFramesPerBlock() const noexcept { return framesPerBlock; }

protected:
    /** The position after the ID3v2 tag that starts at pos, from its size in bytes 6 to 9; -1,
        with the diagnostic line, when the size cannot be read. */
    int64_t id3v2TagEnd (int64_t pos);

    int nextFrame = -1;
    int m_mapPos = -1;
    int decodedCursor = 0;
    int decodedCount = 0;
    std::vector<uint8_t> feedBuffer;
    const int16_t* decodedData = nullptr;
    uint32_t framesPerBlock = 1152;
};
}
