#pragma once
#include <cstdint>

namespace analyzer
{
/** One beat of a stored beat grid (an 8-byte TQTZ entry): the place in the bar (1 to 4), the
    tempo in BPM x 100 and the time of the beat in milliseconds from the start of the track. */
struct BeatEntry
{
    uint16_t beatNumber = 0;
    uint16_t tempo = 0;
    uint32_t time = 0;
};
}
