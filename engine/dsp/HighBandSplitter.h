#pragma once
#include <memory>
#include "engine/dsp/InterpolateBy8.h"

namespace dsp
{
/*  HighBandSplitter: the high band is the full-rate input, delayed in a ring, minus the low band
    rebuilt from the decimated samples. The ring starts RING_LEAD frames ahead (zeros), and the
    first DROP_AFTER_RESET rebuilt samples are dropped, which lines the two up.
    Invariant: read index trails write index; the ring never holds more than RING_FRAMES.  */
class HighBandSplitter
{
public:
    static constexpr int RING_FRAMES = 655360;
    static constexpr int RING_LEAD = 6;
    static constexpr int DROP_AFTER_RESET = 134;

    HighBandSplitter();
    void reset();
    /** Appends count full-rate frames, rebuilds 8 x decimatedCount low-band samples and writes
        the high-band frames over frames (which must hold count + 8 frames); answers their number. */
    int process (double* frames, int count, const double* decimated, int decimatedCount);

private:
    InterpolateBy8 interpolator;
    std::unique_ptr<double[]> ring;
    std::unique_ptr<double[]> rebuilt;
    int readIndex = 0, writeIndex = RING_LEAD;
    int toDrop = DROP_AFTER_RESET;
};
}
