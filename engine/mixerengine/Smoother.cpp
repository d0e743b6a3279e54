/*
 * Ramps a value linearly towards a target set from another thread. setTarget stores the request
 * under the lock. Each tick on the audio thread moves current by one step and copies it as floats
 * into the four lanes. A new request is only taken at a period boundary.
 */
#include "engine/mixerengine/Smoother.h"

#include "app/core/Logging.h"

#include <cmath>

namespace mixerengine
{
Smoother::Smoother (double rampMs, double startValue, const juce::String& smootherName, unsigned periods)
    : target (startValue), requested (startValue), current (startValue), lanes (std::make_unique<Lanes>()),
      name (smootherName)
{
    const double frames = std::trunc (rampMs * RAMP_RATE / 1000.0);
    if (! (frames >= 1.0))
    {
        engineTrace ("[ERR] Smoother::Smoother() PARAM_ERROR:msecSmoothing");
        rampFrames = 1;
    }
    else
    {
        rampFrames = (unsigned) frames;
    }
    if (periods == 0)
    {
        engineTrace ("[ERR] Smoother::Smoother() PARAM_ERROR:numBlocks");
        periods = 1;
    }
    numPeriods = periods;
    // A period never rounds down to zero frames: tick takes a counter modulo this.
    framesPerPeriod = juce::jmax (1u, rampFrames / numPeriods);
    reciprocal = 1.0 / (double) rampFrames;
    fill (startValue);
}

Smoother::~Smoother() = default;

void Smoother::setTarget (double value)
{
    const juce::ScopedLock sl (lock);
    requested.store (value, std::memory_order_relaxed);
}

void Smoother::fill (double value) noexcept
{
    const auto f = (float) value;
    lanes->v[0] = lanes->v[1] = lanes->v[2] = lanes->v[3] = f;
}

void Smoother::tick() noexcept
{
    const double wanted = requested.load (std::memory_order_relaxed);
    // Once settled, a tick does no work while the request equals the current value.
    if (wanted == current)
        return;

    if (tickCounter % framesPerPeriod == 0 && target != wanted)
    {
        // A request taken mid-ramp resets stepsTaken, so the new distance is spread over up to
        // rampFrames more ticks.
        step = (wanted - (current + step)) * reciprocal;
        target = wanted;
        stepsTaken = 0;
    }

    tickCounter = (tickCounter >= framesPerPeriod - 1) ? 0 : tickCounter + 1;

    if (stepsTaken < rampFrames && current != target)
    {
        current += step;
        fill (current);
        ++stepsTaken;
    }
    else
    {
        // After rampFrames steps, or on reaching the target, current snaps exactly to it so no
        // rounding drift remains, and the period count restarts.
        current = target;
        fill (current);
        step = 0.0;
        tickCounter = 0;
    }
}
}
