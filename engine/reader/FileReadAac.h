#pragma once
#include "engine/reader/AacDecoderBase.h"

namespace common
{
/** Raw ADTS AAC stream reader. Sources at 24000 Hz or below are taken to carry SBR (output at
    twice the rate, 2048 frames per block). */
class FileReadAac : public AacDecoderBase
{
public:
    bool open() override;
    bool decodeBlock (int frame, unsigned block, bool restart) override;

private:
    bool createDecoder();
    void* openConfiguredDecoder (const char*& failure) const;
    int profile = 0;
};

}
