#include "engine/reader/FileReadCdda.h"

namespace common
{
FileReadCdda::FileReadCdda()
{
    // No drive: the fields keep their empty values, the length is 0.
    totalFrames = 0;
    sampleRate = 44100;
    channels = 2;
    bitsPerSample = 16;
    bytesPerSample = 2;
    bitRate = 1411200;
    setScaleTo16Bit();
}

void FileReadCdda::read (uint32_t, EngineFrame* destination, uint32_t count)
{
    if (destination != nullptr)
        clearFrames (destination, count);
}
}
