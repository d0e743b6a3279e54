#pragma once
#include <cstddef>
#include <vector>

#include "pulsekit/BeatRecord.h"

namespace peakss
{
/** Histogram of record tempos at 10^-e BPM resolution, filled from the records of one window.
    A record's bin is its tempo in bins rounded to the nearest bin; tempos beyond the table are
    not counted. */
class BpmCountTbl
{
public:
    virtual ~BpmCountTbl() = default;

    /** halfOffset: bins shifted up by half a bin (bin k holds the tempos from k up to k + 1
        bins), so that a tempo on an edge of the plain bins falls inside one of these. */
    void init (int bins, int exponent, bool halfOffset = false);
    /** Counts records first, first + 1, ... while their position is at most window samples after
        the first one's; returns the index of the first record not counted. */
    int fill (const BeatList& list, int first, double window);
    /** The fullest bin, the lowest winning ties; -1 when the table is empty. */
    int mode() const;
    /** The fullest bin within one BPM either side of the coarse tempo k BPM (exponent 0: mode()). */
    int modeNear (double k) const;
    /** The bin of a record with the given period, or -1 when it lies outside the table. */
    int binOf (float period) const;

    int binCount() const noexcept { return bins; }
    int count (int bin) const { return counts[static_cast<std::size_t> (bin)]; }

private:
    int bins = 0;
    std::vector<int> counts;
    int exponent = 0;
    double scale = 1.0;
    double rounding = 5.0;   // added to ten times the tempo in bins before truncating
};
}
