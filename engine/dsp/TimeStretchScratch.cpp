/*
 * Plays the source like a turntable by moving a fractional read point by the absolute speed for
 * each output frame. Around that point a 25-frame window is fetched, the half-band filter supplies
 * values halfway between frames, and a four-point Lagrange cubic reads the resulting half-step
 * sequence. The result is then scaled by a speed-dependent level, low-passed twice, high-passed
 * below half speed, and multiplied by the shared jump fader. Loop points are checked each time the
 * read point crosses a whole frame.
 */
#include "engine/dsp/TimeStretchScratch.h"
#include <algorithm>
#include <cmath>
#include "engine/dsp/JumpFader.h"
#include "engine/dsp/LoopCallback.h"

namespace dsp
{
// Half-band low-pass, centre tap last: tap j weighs the pair x[k-10+j] + x[k+11-j].
const double TimeStretchScratch::HALF_BAND_TAPS[TAPS] = {
    0.000281042715326387,
    -0.00121946691498357,
    0.00297195508386683,
    -0.00572888787954821,
    0.00975183945483073,
    -0.015456005500673,
    0.0236058543010672,
    -0.0358480667057576,
    0.0565226458839396,
    -0.101711218528746,
    0.316827508455248,
    0.5,
};

namespace
{
inline EngineFrame scaled (const EngineFrame& x, float g)
{
    return EngineFrame { { x.v[0] * g, x.v[1] * g, x.v[2] * g, x.v[3] * g } };
}

// Cubic through four evenly spaced points: t = 0 gives p1 and t = 1 gives p2, so only the span
// between the middle two points is used.
inline EngineFrame lagrange (const EngineFrame& p0, const EngineFrame& p1, const EngineFrame& p2,
                             const EngineFrame& p3, double t)
{
    const double t2 = t * t, t3 = t2 * t;
    const float w0 = (float) (-(t3 - 3.0 * t2 + 2.0 * t) / 6.0);
    const float w1 = (float) ((t3 - 2.0 * t2 - t + 2.0) / 2.0);
    const float w2 = (float) (-(t3 - t2 - 2.0 * t) / 2.0);
    const float w3 = (float) ((t3 - t) / 6.0);
    EngineFrame y;
    for (int lane = 0; lane < 4; ++lane)
        y.v[lane] = w0 * p0.v[lane] + w1 * p1.v[lane] + w2 * p2.v[lane] + w3 * p3.v[lane];
    return y;
}
}

TimeStretchScratch::TimeStretchScratch()
{
    clearFrames (window, WINDOW);
    for (int j = 0; j < TAPS; ++j)
    {
        const float t = (float) HALF_BAND_TAPS[j];
        taps[j] = EngineFrame { { t, t, t, t } };
    }
    setSpeedFilters (1.0);
}

void TimeStretchScratch::reset()
{
    lowPass1.reset();
    lowPass2.reset();
    rumble.reset();
}

void TimeStretchScratch::applySpeed (double speed, bool immediate)
{
    targetSpeed = speed;
    if (immediate)
        currentSpeed = speed;
}

void TimeStretchScratch::setSpeedFilters (double s)
{
    double g;
    if (s >= 1.0)
        g = 1.0;
    else if (s < 0.28348486101)
        g = (1.0 - 2.0 * s) * 18.16515139 * s * s;
    else
        g = (3.0 * (1.0 - s) + s * s) * s;
    const double previous = speedGain.v[0] / 2.0;
    // One sixteenth of the change since the last setting is added, the sum is clamped to 0..1, and
    // it is stored doubled to make up for the half-level interpolation; previous undoes that
    // doubling.
    const float gain = (float) (2.0 * std::clamp (g + (g - previous) * 0.0625, 0.0, 1.0));
    speedGain = EngineFrame { { gain, gain, gain, gain } };
    lowPass1.design (s);
    lowPass2.design (s);
    // The rumble filter is only redesigned below half speed, because it is only applied there.
    if (s < 0.5)
        rumble.design (s);
    filterSpeed = s;
}

int TimeStretchScratch::process (int position, EngineFrame* output, int count)
{
    // With no speed buffer nothing is rendered and 0 is returned.
    if (speeds == nullptr)
        return 0;
    // A caller asking for more than the speed buffer holds is served in pieces.
    while (count > 0)
    {
        const int piece = std::min (count, speedCapacity);
        position = renderPiece (position, output, piece);
        output += piece;
        count -= piece;
    }
    return position;
}

int TimeStretchScratch::renderPiece (int position, EngineFrame* output, int count)
{
    armLoopFade (currentSpeed);
    computeSpeedRamp (count);
    // The direction is fixed once per piece from currentSpeed, while the per-frame speeds only set
    // the step size.
    const bool reverse = currentSpeed < 0.0;
    const EngineFrame* x = window + HALF_WINDOW; // x[-12..12]

    // Half-band value at the mid-point between frames k and k + 1 (at half level).
    auto mid = [&] (int k) {
        EngineFrame m { { 0.0f, 0.0f, 0.0f, 0.0f } };
        // Sums the eleven symmetric pairs around k + 0.5; the centre tap is left out because it
        // lands on no frame. For k = -1 the reads span x[-11..10], and for k = 1 they span
        // x[-9..12], so the window is never overrun.
        for (int j = 0; j < TAPS - 1; ++j)
            for (int lane = 0; lane < 4; ++lane)
                m.v[lane] += taps[j].v[lane] * (x[k - 10 + j].v[lane] + x[k + 11 - j].v[lane]);
        return m;
    };

    for (int i = 0; i < count; ++i)
    {
        const double speed = speeds[i];
        const double s = std::fabs (speed);
        // Filters are redesigned only when the speed has moved by more than SPEED_EPSILON, which
        // keeps the cost down when the speed is steady.
        if (std::fabs (s - filterSpeed) > SPEED_EPSILON)
            setSpeedFilters (s);

        phaseFraction += s;
        // At unity speed a leftover fraction is pulled toward zero. For example, 0.3 + 1 = 1.3
        // loses 0.01875 and leaves 0.28125 after the wrap, so reads settle onto whole frames;
        // excesses under 0.0001 are snapped to 1.
        if (std::fabs (speed - 1.0) <= SPEED_EPSILON && std::fabs (phaseFraction - 1.0) > SPEED_EPSILON)
        {
            if (phaseFraction > 1.0001)
                phaseFraction -= (phaseFraction - 1.0) * 0.0625;
            else
                phaseFraction = 1.0;
        }
        while (phaseFraction >= 1.0)
        {
            phaseFraction -= 1.0;
            if (reverse)
            {
                --position;
                if (reverseLoop)
                {
                    // Once the read point passes the fade mark, the loop fade starts and is
                    // disarmed; the wrap itself happens on a later step, because this is an
                    // else-if.
                    if (loopFadeArmed && position < loopFadeStart)
                    {
                        loopFadeArmed = false;
                        if (fader != nullptr)
                            fader->startFade (JumpFader::KIND_LOOP, 0);
                    }
                    else if (position < loopIn)
                    {
                        // Jumps to the last frame before loopOut and sets forwardLoop, so later
                        // forward play also wraps.
                        position = loopOut - 1;
                        forwardLoop = true;
                        if (looper != nullptr)
                            looper->onLoopWrap();
                    }
                }
            }
            else
            {
                ++position;
                if (forwardLoop)
                {
                    if (loopFadeArmed && position >= loopFadeEnd)
                    {
                        loopFadeArmed = false;
                        if (fader != nullptr)
                            fader->startFade (JumpFader::KIND_LOOP, 0);
                    }
                    else if (position >= loopOut)
                    {
                        // Jumps back to loopIn and sets reverseLoop, so later reverse play also
                        // wraps at loopIn.
                        position = loopIn;
                        reverseLoop = true;
                        if (looper != nullptr)
                            looper->onLoopWrap();
                    }
                }
            }
        }

        // Refills the window so that x[0] is the current frame and x[-12..12] covers the half-band
        // reach.
        fetchSource (position - HALF_WINDOW, window, WINDOW);
        const double f = phaseFraction;
        EngineFrame y;
        const EngineFrame x0 = scaled (x[0], 0.5f), x1 = scaled (x[1], 0.5f);
        if (! reverse)
        {
            // The half-step sequence is mid(-1), x0, mid(0), x1, mid(1); the fraction f picks the
            // half step and its local t. For example, f = 0.25 gives t = 0.5, halfway between x0
            // and mid(0).
            if (f < 0.5)
                y = lagrange (mid (-1), x0, mid (0), x1, 2.0 * f);
            else
                y = lagrange (x0, mid (0), x1, mid (1), 2.0 * f - 1.0);
        }
        else
        {
            // In reverse the read runs from x1 back toward x0: f = 0 gives x1 and f = 0.5 gives
            // mid(0).
            if (f <= 0.5)
                y = lagrange (x0, mid (0), x1, mid (1), 1.0 - 2.0 * f);
            else
                y = lagrange (mid (-1), x0, mid (0), x1, 2.0 - 2.0 * f);
        }

        for (int lane = 0; lane < 4; ++lane)
            y.v[lane] *= speedGain.v[lane];
        y = lowPass2.process (lowPass1.process (y));
        if (s < 0.5)
            y = rumble.process (y);

        if (fader != nullptr)
        {
            const EngineFrame& g = fader->advance();
            for (int lane = 0; lane < 4; ++lane)
                y.v[lane] *= g.v[lane];
        }
        output[i] = y;
    }
    return position;
}
}
