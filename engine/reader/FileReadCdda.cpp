#include "engine/reader/FileReadCdda.h"

namespace common
{
// With a disc the reader would take 44100 Hz, 2 channels, 16 bits, 1411200 bit/s and the disc's
// length; without one nothing is set, so the length stays 0.
FileReadCdda::FileReadCdda() = default;

void FileReadCdda::read (uint32_t, EngineFrame* destination, uint32_t count)
{
    if (destination != nullptr)
        clearFrames (destination, count);
}
}
