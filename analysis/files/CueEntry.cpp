/*
 * Converts between a cue value and its stored TCPT entry form. fromValue copies each carried field
 * into a fresh entry, and toValue reads the same set of fields back, so status and time unit
 * survive the signed-to-unsigned round trip unchanged.
 */
#include "analysis/files/CueEntry.h"

#include "analysis/files/CueValue.h"

namespace analyzer
{
CueEntry CueEntry::fromValue (const CueValue& value) noexcept
{
    CueEntry e;
    e.hotCueNumber = value.hotCueNumber;
    e.status = static_cast<uint32_t> (value.status);
    // Of the fixed fields only fixed20 is set, to 1; the others and both link indices keep their 0
    // defaults until the list that places the entry sets them.
    e.fixed20 = 1;
    e.type = value.type;
    e.timeUnit = static_cast<uint16_t> (value.timeUnit);
    e.inTime = value.inTime;
    e.outTime = value.outTime;
    e.inFrame75 = value.inFrame75;
    e.outFrame75 = value.outFrame75;
    e.inBytePosition = value.inBytePosition;
    e.outBytePosition = value.outBytePosition;
    return e;
}

CueValue CueEntry::toValue() const noexcept
{
    CueValue v;
    v.hotCueNumber = hotCueNumber;
    v.type = type;
    v.status = static_cast<int32_t> (status);
    v.timeUnit = static_cast<int16_t> (timeUnit);
    v.inTime = inTime;
    v.outTime = outTime;
    v.inFrame75 = inFrame75;
    v.outFrame75 = outFrame75;
    v.inBytePosition = inBytePosition;
    v.outBytePosition = outBytePosition;
    return v;
}
}
