/*
 * Converts cue records into store values, and milliseconds into 1/150-second positions.
 */
#include "analysis/files/CueRecord.h"

namespace analyzer
{
uint32_t CueRecord::toPosition150 (uint32_t milliseconds) noexcept
{
    // Widened to 64 bits so the product cannot wrap; 1001 ms gives 150150 / 1000 = 150.
    return static_cast<uint32_t> (uint64_t (milliseconds) * 150u / 1000u);
}

CueValue CueRecord::toCueValue() const noexcept
{
    CueValue v;
    v.hotCueNumber = (kind >= 1 && kind <= 3) ? static_cast<uint16_t> (kind) : uint16_t (0);
    v.status = kind == KIND_ACTIVE_LOOP ? 4 : 0;
    v.timeUnit = 1000;
    v.inTime = inTime;
    v.inFrame75 = inFrame75;
    v.inBytePosition = inBytePosition;
    if (outTime != 0)
    {
        v.type = 2;
        // An out time of 5000 becomes 4999, the last millisecond inside the loop.
        v.outTime = outTime - 1;
        v.outFrame75 = outFrame75;
        v.outBytePosition = outBytePosition;
    }
    else
    {
        v.type = 1;
        v.outTime = 0xFFFFFFFFu;
        v.outFrame75 = 0;
        v.outBytePosition = 0;
    }
    return v;
}
}
