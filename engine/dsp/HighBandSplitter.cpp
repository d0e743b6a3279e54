/*
 * Leaves the high band by subtracting a low band rebuilt from decimated frames from the full-rate
 * input, delayed in a ring. Each call appends the input, rebuilds eight frames per decimated
 * frame, skips rebuilt frames still owed to the alignment drop, and writes ring-minus-rebuilt
 * frames back over the caller's buffer.
 */
#include "engine/dsp/HighBandSplitter.h"
#include <algorithm>

namespace dsp
{
HighBandSplitter::HighBandSplitter()
    : ring (new double[2 * (size_t) RING_FRAMES]()), rebuilt (new double[2 * InterpolateBy8::WORK_FRAMES]())
{
    reset();
}

void HighBandSplitter::reset()
{
    interpolator.reset();
    // Writing starts RING_LEAD frames past reading, so the first frames read are these zeros.
    std::fill (ring.get(), ring.get() + 2 * RING_LEAD, 0.0);
    readIndex = 0;
    writeIndex = RING_LEAD;
    toDrop = DROP_AFTER_RESET;
}

int HighBandSplitter::process (double* frames, int count, const double* decimated, int decimatedCount)
{
    for (int i = 0; i < count; ++i)
    {
        ring[2 * writeIndex] = frames[2 * i];
        ring[2 * writeIndex + 1] = frames[2 * i + 1];
        writeIndex = writeIndex + 1 == RING_FRAMES ? 0 : writeIndex + 1;
    }
    const int rebuiltCount = std::min (8 * decimatedCount, InterpolateBy8::WORK_FRAMES);
    interpolator.process (decimated, rebuiltCount, rebuilt.get());
    const int highCount = std::max (0, rebuiltCount - toDrop);
    for (int i = 0; i < highCount; ++i)
    {
        frames[2 * i] = ring[2 * readIndex] - rebuilt[2 * (i + toDrop)];
        frames[2 * i + 1] = ring[2 * readIndex + 1] - rebuilt[2 * (i + toDrop) + 1];
        readIndex = readIndex + 1 == RING_FRAMES ? 0 : readIndex + 1;
    }
    // Example after reset: 10 decimated frames rebuild 80, all dropped with 54 still owed; the
    // next 10 give 80 - 54 = 26 high-band frames.
    toDrop = std::max (0, toDrop - rebuiltCount);
    return highCount;
}
}
