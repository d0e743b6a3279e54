#pragma once
#include "engine/reader/FileReader.h"

namespace common
{
/** Shared AAC decoding through the run-time loaded AAC decoder (16-bit interleaved output;
    mono output is spread to both channels). */
class AacDecoderBase : public AbstractFileReadDec
{
public:
    AacDecoderBase();
    ~AacDecoderBase() override;
    int getPrerollBlocks() const override { return 10; }

protected:
    /** Decodes bytes; points the decoded data at the output. False on a decoder error. */
    bool decodeBytes (const uint8_t* bytes, int n, int& outValues);
    void closeDecoder();
    /** When block (output from firstFrame on, values decoded) is the one wanted, m_mapPos or
        later, makes it the block in hand with the cursor on frame and answers true: the
        decode is over. */
    bool takeWantedBlock (int frame, unsigned block, uint32_t firstFrame, int values);

    void* decoder = nullptr;
    std::vector<int16_t> stereo; ///< mono output spread to two channels
};

}
