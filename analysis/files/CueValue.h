#pragma once
#include <cstdint>

namespace analyzer
{
/** The cue the store's cue operations take and return. Times are in ticks of timeUnit per
    second (1000: milliseconds); for a loop outTime is the last tick inside the loop, for a
    single-point cue it is 0xFFFFFFFF. */
struct CueValue
{
    uint16_t hotCueNumber = 0;   ///< 1 to 3 for hot cues A to C, 0 for a memory cue
    uint8_t type = 1;            ///< 1 single-point cue, 2 loop
    int32_t status = 0;          ///< 0, or 4 for the active loop
    int16_t timeUnit = 1000;
    uint32_t inTime = 0;
    uint32_t outTime = 0xFFFFFFFFu;
    uint32_t inFrame75 = 0;
    uint32_t outFrame75 = 0;
    uint32_t inBytePosition = 0;
    uint32_t outBytePosition = 0;
};
}
