/*
 * Raises decimated stereo frames to eight times the rate with a polyphase filter: output frame i
 * uses the tap set for the current phase over the 36 newest decimated samples, and a new sample
 * enters at every phase 0. Starting at phase 0, 20 outputs read 3 inputs and leave phase at 4.
 */
#include "engine/dsp/InterpolateBy8.h"
#include <algorithm>
#include "engine/dsp/BandSplitTable.h"

namespace dsp
{
InterpolateBy8::InterpolateBy8() : work (new double[2 * WORK_FRAMES]())
{
    for (int a = 0; a < 8; ++a)
        for (int k = 0; k < DELAY; ++k)
            taps[a][k] = 8.0 * BAND_SPLIT_TABLE[a + 8 * k];
    reset();
}

void InterpolateBy8::reset()
{
    for (auto& d : delay)
        std::fill (d, d + 2 * DELAY, 0.0);
    write = 0;
    phase = 0;
}

void InterpolateBy8::process (const double* decimated, int outputCount, double* output)
{
    int next = 0;
    for (int i = 0; i < outputCount; ++i)
    {
        if (phase == 0)
        {
            write = write == 0 ? DELAY - 1 : write - 1;
            for (int ch = 0; ch < 2; ++ch)
            {
                delay[ch][write] = decimated[2 * next + ch];
                // Each sample is stored twice, DELAY apart, so delay[ch] + write always reads 36
                // contiguous samples, newest first.
                delay[ch][write + DELAY] = decimated[2 * next + ch];
            }
            ++next;
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            const double* d = delay[ch] + write;
            const double* t = taps[phase];
            double acc = 0.0;
            for (int k = 0; k < DELAY; ++k)
                acc += t[k] * d[k];
            output[2 * i + ch] = acc;
        }
        phase = (phase + 1) & 7;
    }
}

void InterpolateBy8::process (double* frames, int outputCount)
{
    outputCount = std::min (outputCount, WORK_FRAMES);
    // Outputs outnumber inputs eightfold, so writing straight over frames would overwrite
    // decimated frames not yet read.
    process (frames, outputCount, work.get());
    std::copy (work.get(), work.get() + 2 * outputCount, frames);
}
}
