/*
 * Limits engine-rate audio chunk by chunk. configure sets the threshold and ramp lengths and puts
 * the gain at the threshold. process measures each chunk's left and right peak and retargets an
 * attack ramp when that peak calls for less gain. It then applies either the per-frame ramp or a
 * steady gain, and starts a release back to the threshold once an attack completes. Gain, step and
 * target carry four lanes, but they are computed from lane 0.
 */
#include "engine/mixerengine/PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace
{
int rampFrames (float ms, int fallback) noexcept
{
    if (! (ms > 0.0f))
        return fallback;
    // Converts milliseconds to frames at 44100 and truncates: 5 ms gives 220. A zero, negative or
    // NaN length takes the fallback.
    return (int) std::trunc ((double) ms * (double) 0.001f * 44100.0);
}
}

void PeakLimiter::configure (float newThreshold, float attackMs, float releaseMs) noexcept
{
    if (! (newThreshold >= 1.1920929e-7f))
        return;
    threshold = newThreshold;
    heldPeak = threshold > 0.0f ? threshold : 1.0f;
    attackFrames = rampFrames (attackMs, 176);
    releaseFrames = rampFrames (releaseMs, 4410);
    attackReciprocal = attackFrames != 0 ? 1.0f / (float) attackFrames : 1.0f;
    releaseReciprocal = releaseFrames != 0 ? 1.0f / (float) releaseFrames : 1.0f;
    framesLeft = 0;
    limiting = 0;
    // Any ramp in progress is dropped, and the gain starts at the threshold, not at 1.
    gain = fill (threshold);
    target = fill (threshold);
    step = fill (0.0f);
    chunkLength = CHUNK_FRAMES;
}

void PeakLimiter::retarget (float peak) noexcept
{
    heldPeak = peak;
    framesLeft = attackFrames;
    target = fill (threshold / peak);
    // The step covers the distance from the present gain in attackFrames steps. Threshold 1, gain
    // 1 and peak 2 give a target of 0.5 and a step of about -0.00284 over 176 frames.
    step = fill ((target.v[0] - gain.v[0]) * attackReciprocal);
    limiting = 1;
}

void PeakLimiter::process (const EngineFrame* input, unsigned n, EngineFrame* output) noexcept
{
    if (chunkLength == 0)
    {
        if (input != output)
            std::copy (input, input + n, output);
        return;
    }

    for (unsigned start = 0; start < n; start += (unsigned) chunkLength)
    {
        const unsigned end = std::min (n, start + (unsigned) chunkLength);
        // Four lanes at a time (one vector per frame); only left and right count.
        float lanes[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        for (unsigned i = start; i < end; ++i)
            for (int lane = 0; lane < 4; ++lane)
                lanes[lane] = std::max (lanes[lane], std::fabs (input[i].v[lane]));
        const float peak = std::max (lanes[0], lanes[1]);

        if (peak > threshold)
        {
            if (limiting != 0)
            {
                // While limiting, only a peak louder than the held one deepens the attack.
                if (peak > heldPeak)
                    retarget (peak);
            }
            else if (framesLeft > 0)
            {
                // Gain plus framesLeft steps is where the running release would end; the limiter
                // retargets when that lies above the gain this chunk needs.
                if (gain.v[0] + (float) framesLeft * step.v[0] > threshold / peak)
                    retarget (peak);
            }
            else
            {
                retarget (peak);
            }
        }

        if (attackFrames == 0 && framesLeft == 0 && limiting != 0)
            gain = target; // a zero-length attack lands at once

        unsigned i = start;
        // The ramping frames first, then the rest of the chunk at the settled gain.
        for (; i < end && framesLeft > 0; ++i)
        {
            for (int lane = 0; lane < 4; ++lane)
                gain.v[lane] += step.v[lane];
            if (--framesLeft == 0)
            {
                gain = target;
                step = fill (0.0f);
            }
            for (int lane = 0; lane < 4; ++lane)
                output[i].v[lane] = input[i].v[lane] * gain.v[lane];
        }
        const Lanes g = gain;
        for (; i < end; ++i)
            for (int lane = 0; lane < 4; ++lane)
                output[i].v[lane] = input[i].v[lane] * g.v[lane];

        // An attack has just completed, so a release back to the threshold starts. With a zero
        // release the gain jumps there at once.
        if (framesLeft == 0 && limiting != 0)
        {
            heldPeak = threshold;
            framesLeft = releaseFrames;
            target = fill (threshold);
            step = fill ((threshold - gain.v[0]) * releaseReciprocal);
            limiting = 0;
            if (framesLeft == 0)
                gain = target;
        }
    }
}
