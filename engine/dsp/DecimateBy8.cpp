/*
 * Low-pass filters interleaved stereo with the band-split taps and emits one frame for every eight
 * in. Each input frame goes into a doubled per-channel delay line. phase, kept across calls, marks
 * when a group of eight is complete, and the first groups after reset are counted off without
 * filtering.
 */
#include "engine/dsp/DecimateBy8.h"
#include <algorithm>

namespace dsp
{
DecimateBy8::DecimateBy8()
{
    reset();
}

void DecimateBy8::reset()
{
    for (auto& d : delay)
        std::fill (d, d + 2 * BAND_SPLIT_TAPS, 0.0);
    write = 0;
    phase = 0;
    toDrop = DROP_AFTER_RESET;
}

int DecimateBy8::process (const double* frames, int count, double* decimated)
{
    int made = 0;
    for (int i = 0; i < count; ++i)
    {
        // write moves down, so delay[write + k] is the sample k steps back.
        write = write == 0 ? BAND_SPLIT_TAPS - 1 : write - 1;
        for (int ch = 0; ch < 2; ++ch)
        {
            delay[ch][write] = frames[2 * i + ch];
            // The mirrored copy lets d[k] run up to TAPS - 1 without wrapping, since write never
            // exceeds TAPS - 1.
            delay[ch][write + BAND_SPLIT_TAPS] = frames[2 * i + ch];
        }
        if (++phase < 8)
            continue;
        phase = 0;
        if (toDrop > 0)
        {
            --toDrop;
            continue;
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            const double* d = delay[ch] + write;
            double acc = 0.0;
            // The table's last four taps are zero, so skipping them does not change the sum.
            for (int k = 0; k < BAND_SPLIT_TAPS - 4; ++k)
                acc += BAND_SPLIT_TABLE[k] * d[k];
            decimated[2 * made + ch] = acc;
        }
        ++made;
    }
    return made;
}
}
