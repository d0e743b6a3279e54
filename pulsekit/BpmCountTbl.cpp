/*
 * Counts each record's tempo, 60000 / period, into one bin per 10^-e BPM. init sizes the table,
 * and fill zeroes it and bins one window of records through binOf. mode or modeNear then picks the
 * fullest bin. init must run first, since counts starts empty and every other method indexes it.
 */
#include "pulsekit/BpmCountTbl.h"

#include <algorithm>
#include <cmath>

namespace peakss
{
void BpmCountTbl::init (int n, int e, bool halfOffset)
{
    bins = n;
    // 5 rounds ten times the tempo in bins to the nearest bin, and 0 turns the truncation into a
    // floor, so bin k holds k up to k + 1.
    rounding = halfOffset ? 0.0 : 5.0;
    counts.assign (static_cast<size_t> (n), 0);
    exponent = e;
    // Exact powers of ten: pow () in round-toward-zero mode may land just below them.
    scale = 1.0;
    for (int i = 0; i < e; ++i)
        scale *= 10.0;
}

int BpmCountTbl::binOf (float period) const
{
    if (! (period > 0.0f))
        return -1;
    // Example with e = 1 and period 500: 120 BPM is 1200 bins, so v = 12000 + 5 and the bin is
    // 1200. The upper test keeps v within int range before the cast.
    const double v = 60000.0 / period * scale * 10.0 + rounding;
    if (! (v >= 0.0) || v >= 10.0 * (bins + 1))
        return -1;
    const int bin = static_cast<int> (v) / 10;
    return bin < bins ? bin : -1;
}

int BpmCountTbl::fill (const BeatList& list, int first, double window)
{
    std::fill (counts.begin(), counts.end(), 0);
    const int n = static_cast<int> (list.size());
    if (first < 0 || first >= n)
        return n;
    const int start = list[static_cast<size_t> (first)].position;
    int i = first;
    for (; i < n; ++i)
    {
        const auto& r = list[static_cast<size_t> (i)];
        // The first record is always counted, whatever the window, so a valid first yields a
        // return of at least first + 1.
        if (i > first && static_cast<double> (r.position - start) > window)
            break;
        const int b = binOf (r.period);
        if (b >= 0)
            ++counts[static_cast<size_t> (b)];
    }
    return i;
}

int BpmCountTbl::mode() const
{
    int best = -1, top = 0;
    for (int i = 0; i < bins; ++i)
        if (counts[static_cast<size_t> (i)] > top)
        {
            top = counts[static_cast<size_t> (i)];
            best = i;
        }
    return best;
}

int BpmCountTbl::modeNear (double k) const
{
    if (exponent == 0)
        return mode();
    // The range is half-open; with e = 1 and k = 120 it searches bins 1190 to 1209, clamped to the
    // table.
    const int lo = std::max (0, static_cast<int> ((k - 1) * scale));
    const int hi = std::min (bins, static_cast<int> ((k + 1) * scale));
    int best = -1, top = 0;
    for (int i = lo; i < hi; ++i)
        if (counts[static_cast<size_t> (i)] > top)
        {
            top = counts[static_cast<size_t> (i)];
            best = i;
        }
    return best;
}
}
