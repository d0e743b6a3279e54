#pragma once
#include <cstdint>
#include "engine/reader/BeatPositionControl.h"

namespace playengine
{
/*  Searches of a beat grid by time in milliseconds (entries in ascending time order). Each
    answers an entry index, -1 for an empty grid. Any thread; no allocation.  */
struct BeatGridLookup
{
    /** The beat nearest to ms; on a tie the later beat. */
    static int nearest (const common::BeatPositionControl& grid, int64_t ms) noexcept;
    /** The first beat at or after ms; the last beat when none lies at or after it. */
    static int atOrAfter (const common::BeatPositionControl& grid, int64_t ms) noexcept;
    /** The last beat before ms; the first beat when none lies before it. */
    static int before (const common::BeatPositionControl& grid, int64_t ms) noexcept;
};
}
