/*
 * Binary searches of a time-ordered beat grid, all built on one lower-bound helper that nearest,
 * atOrAfter and before clamp to a valid index. For example, with beats at 0, 500 and 1000 ms and a
 * time of 750 ms, nearest and atOrAfter give 2 and before gives 1.
 */
#include "engine/playengine/BeatGridLookup.h"
#include <algorithm>

namespace playengine
{
namespace
{
// Index of the first entry whose time is at or after ms (count when none is).
int lowerBound (const common::BeatPositionControl& grid, int64_t ms) noexcept
{
    const auto* b = grid.getEntries();
    const auto* e = b + grid.getCount();
    return (int) (std::lower_bound (b, e, ms, [] (const db::BeatGridEntry& x, int64_t t) { return (int64_t) x.time < t; }) - b);
}
}

int BeatGridLookup::nearest (const common::BeatPositionControl& grid, int64_t ms) noexcept
{
    const int n = grid.getCount();
    if (n == 0)
        return -1;
    const int i = lowerBound (grid, ms);
    if (i == 0)
        return 0;
    if (i == n)
        return n - 1;
    const auto* beats = grid.getEntries();
    const int64_t after = (int64_t) beats[i].time - ms;
    const int64_t before = ms - (int64_t) beats[i - 1].time;
    // Equal distances choose i, the later beat.
    return after <= before ? i : i - 1;
}

int BeatGridLookup::atOrAfter (const common::BeatPositionControl& grid, int64_t ms) noexcept
{
    const int n = grid.getCount();
    if (n == 0)
        return -1;
    return std::min (lowerBound (grid, ms), n - 1);
}

int BeatGridLookup::before (const common::BeatPositionControl& grid, int64_t ms) noexcept
{
    const int n = grid.getCount();
    if (n == 0)
        return -1;
    // The lower bound minus one is the last beat strictly before ms, clamped to 0 when the grid
    // starts at or after ms.
    return std::max (lowerBound (grid, ms) - 1, 0);
}
}
