#pragma once
#include "engine/reader/FileReader.h"

namespace common
{
struct Mp3Header;

/** MPEG audio reader. Open scans the whole file once into a frame map (one entry per MPEG
    frame); blocks decode through the run-time loaded MP3 decoder in feed mode. A first frame
    that carries a "Xing"/"Info"/"VBRI" header is delivered as silence. */
class FileReadMp3 : public AbstractFileReadDec
{
public:
    FileReadMp3();
    ~FileReadMp3() override;

    bool open() override;
    bool decodeBlock (int frame, unsigned block, bool restart) override;
    int getPrerollBlocks() const override { return 20; }
    /** 0 for a variable-bit-rate file, else the first frame's bit rate. */
    int getBitRate() const override { return variableBitRate ? 0 : bitRate; }

    /** The first frame is an "Info" header (a constant-bit-rate encoder tag). */
    bool isInfoFound() const noexcept { return infoFound; }
    /** The first frame is a "Xing" header with a frame count, or a "VBRI" header. */
    bool isFrameCountFound() const noexcept { return frameCountFound; }
    bool isVariableBitRate() const noexcept { return variableBitRate; }

    /** Frame length in bytes of a valid header (0 when the header is not accepted). */
    static int frameLengthOf (const uint8_t header[4]) noexcept;

private:
    struct Format
    {
        int version = 0, layer = 0, channelMode = 0, rateIndex = 0;
    };
    struct Scan;
    enum class Start { found, none, endOfData };

    /** Maps the file's frames: finds a start (START_FRAMES frames with one signature), then
        follows frames of its format. False for a damaged ID3v2 tag. */
    bool scanFrames (Scan& scan);
    /** Whether a run of frames with the signature of the header at p starts there. */
    Start findStart (int64_t p, const Mp3Header& h, const uint8_t* header);
    /** Takes the format, the rate and the encoder tag's findings from the start's first frame. */
    void takeFirstFrame (Scan& scan, const Mp3Header& h, uint32_t signature);
    void mapFrame (Scan& scan, const Mp3Header& h);
    /** Drops a run too short to be the start and searches again from its first frame's next byte. */
    void restartScan (Scan& scan);
    /** The sample format and the decoder once the map is complete; false for an empty map. */
    bool finishOpen (uint64_t outputFrames);
    bool analyze (int64_t position, const uint8_t header[4]);
    bool createDecoder();
    void deleteDecoder();
    /** The index of frame a's first value in the output of the block starting at firstFrame. */
    int cursorFor (int a, uint32_t firstFrame) const noexcept;
    /** Hands out a decoded block b whose output cursor is reckoned from firstFrame, when b is
        not behind m_mapPos; false, with nothing changed, when it is. */
    bool takeOutput (int a, unsigned b, uint32_t firstFrame, const unsigned char* audio, size_t bytes) noexcept;
    /** Block b past the end of the map: the next frame the decoder still holds back. */
    bool drainBlock (int a, unsigned b);

    bool infoFound = false;
    bool frameCountFound = false;
    void* decoder = nullptr;
    bool variableBitRate = false;
    Format format;
    uint32_t headerSignature = 0;
    int decodingLag = 0;
    uint32_t silenceThreshold = 0;
    std::vector<int16_t> silence;
};
}
