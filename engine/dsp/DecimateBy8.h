#pragma once
#include "engine/dsp/BandSplitTable.h"

namespace dsp
{
/*  DecimateBy8: low-passes stereo doubles (interleaved left, right) with the band-split table
    and keeps every eighth sample: y[n] = sum_k c[k] x[8n + 7 - k], x counted from the reset
    (zero before it). Input frames that do not complete a group of eight are carried to the next
    call. The first DROP_AFTER_RESET outputs are dropped, which aligns the low band with the
    splitter's delayed full-rate input.  */
class DecimateBy8
{
public:
    static constexpr int DROP_AFTER_RESET = 17;

    DecimateBy8();
    void reset();
    /** Decimates count frames; writes the outputs to decimated and answers their number
        (at most (carry + count) / 8). */
    int process (const double* frames, int count, double* decimated);

    int getCarry() const noexcept { return phase; }

private:
    // Each sample is stored twice, TAPS apart, so the newest TAPS are contiguous.
    double delay[2][2 * BAND_SPLIT_TAPS];
    int write = 0;
    int phase = 0; // samples of the current group seen so far
    int toDrop = DROP_AFTER_RESET;
};
}
