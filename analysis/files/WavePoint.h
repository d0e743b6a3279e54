#pragma once
#include <cstdint>

namespace analyzer
{
/** One point of a stored waveform (TWAV or TWV3): height 0 to 31 and colour level 0 to 7. On
    disk a point is the byte colour x 32 + height. */
struct WavePoint
{
    uint8_t height = 0;
    uint8_t colour = 0;
};
}
