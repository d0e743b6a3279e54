#pragma once
#include <cstdint>

namespace analyzer
{
struct CueValue;

/** One 56-byte TCPT entry of a cue list, its fields as numbers (the tag is always "TCPT").
    A blank entry carries only the header and total lengths. */
struct CueEntry
{
    static constexpr uint32_t HEADER_LENGTH = 28;
    static constexpr uint32_t TOTAL_LENGTH = 56;
    static constexpr uint16_t NO_INDEX = 0xFFFF;

    uint32_t headerLength = HEADER_LENGTH;
    uint32_t totalLength = TOTAL_LENGTH;
    uint16_t fixed12 = 0;
    uint16_t hotCueNumber = 0;
    uint32_t status = 0;          ///< 0 ordinary, 4 active loop, 3 vacated slot; others carried
    uint16_t fixed20 = 0;
    uint16_t fixed22 = 0;
    uint16_t previousIndex = 0;
    uint16_t nextIndex = 0;
    uint8_t type = 0;             ///< 1 single-point cue, 2 loop
    uint8_t fixed29 = 0;
    uint16_t timeUnit = 0;
    uint32_t inTime = 0;
    uint32_t outTime = 0;
    uint32_t inFrame75 = 0;
    uint32_t outFrame75 = 0;
    uint32_t inBytePosition = 0;
    uint32_t outBytePosition = 0;

    /** A new entry holding value; its link fields are set by whoever places it. */
    static CueEntry fromValue (const CueValue& value) noexcept;

    /** The value the entry holds, with hot cue number as stored. */
    CueValue toValue() const noexcept;
};
}
