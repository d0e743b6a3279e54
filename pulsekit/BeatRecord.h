#pragma once
#include <cstdint>
#include <vector>

/** One beat or peak inside the library. In the beat sensor's list: a peak with the period it was
    reported with and its report stamp in the tag. In the final grid: a beat with its beat number
    (1 to 4) in the tag, its local period, the band it was snapped to (or -1) and flag 1 on
    section anchors. */
struct BeatRecord
{
    int32_t position = 0;   // samples from the start of the track
    float ratio = 0.0f;
    float period = 0.0f;    // ms
    int32_t tag = 0;
    int32_t channel = 0;
    uint8_t flag = 0;
};

using BeatList = std::vector<BeatRecord>;

namespace beats
{
/** Tolerance of a reference period r: 4 % of it, at most 20 ms. */
inline double tolerance (double r) { double t = r * 2400.0 / 60000.0; return t < 20.0 ? t : 20.0; }

/** p is compatible with r when p, 2p or p/2 lies strictly within r +- tolerance (r). */
inline bool compatible (double p, double r)
{
    const double tol = tolerance (r);
    auto in = [&] (double v) { return v > r - tol && v < r + tol; };
    return in (p) || in (2.0 * p) || in (p / 2.0);
}
}
