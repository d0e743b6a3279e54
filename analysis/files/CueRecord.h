#pragma once
#include "analysis/files/CueValue.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace analyzer
{
/** A cue as it travels between decks, library and analysis files. Times in milliseconds, with
    1/150-second positions beside them; the frame and byte positions are 0 when the track has no
    seek index. Copyable; owns its comment. */
struct CueRecord
{
    static constexpr int32_t KIND_MEMORY_CUE = 0;
    static constexpr int32_t KIND_MEMORY_LOOP = -1;
    static constexpr int32_t KIND_ACTIVE_LOOP = 4;
    static constexpr int32_t KIND_KEPT_APART = 101;   ///< never written to analysis files
    static constexpr uint8_t NO_COLOUR = 255;

    uint32_t id = 0;
    int32_t kind = 0;            ///< 0 memory cue, -1 memory loop, 1-3 hot cue A-C, 4 active loop, 101 kept apart
    uint32_t inTime = 0;
    uint32_t inPosition150 = 0;
    uint32_t outTime = 0;        ///< 0 for a cue that is not a loop
    uint32_t outPosition150 = 0;
    uint32_t inFrame75 = 0;
    uint32_t inBytePosition = 0;
    uint32_t outFrame75 = 0;
    uint32_t outBytePosition = 0;
    uint8_t colour = NO_COLOUR;
    juce::String comment;

    /** Milliseconds in 1/150-second units, rounded down. */
    static uint32_t toPosition150 (uint32_t milliseconds) noexcept;

    /** The value the store takes for this record: hot cue number from kinds 1 to 3, status 4
        for the active loop, milliseconds; a record with an out time becomes a loop whose out
        time is the last millisecond inside it. Records of kind 101 have no cue value; callers
        refuse them before converting. */
    CueValue toCueValue() const noexcept;
};
}
