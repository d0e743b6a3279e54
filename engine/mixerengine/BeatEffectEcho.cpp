/*
 * Implements an echo: a delay ring four seconds long is fed the input plus 0.7 of the delayed
 * signal. Smoothers driven by the level mix that delayed signal with the dry input, and on/off
 * smoothers cross-fade the whole effect in and out. A time change takes two steps: applyTime fades
 * the delayed signal to zero, and only once that fade settles does process set the new delay and
 * fade it back up. prepare must run before process, or the input is only copied.
 */
#include "engine/mixerengine/BeatEffectEcho.h"
#include "engine/mixerengine/EffectMath.h"
#include <algorithm>

namespace mixerengine
{
namespace
{
// Every smoother of the effect is built with this ramp time.
constexpr double RAMP_MS = 3.3333333333333335;
}

BeatEffectEcho::BeatEffectEcho()
    : BeatEffect (500, 1, 4000),
      timeChange (RAMP_MS, 0.0, "TimeChange", 1), effectOn (RAMP_MS, 0.0, "EffectOn", 1),
      mixOriginal (RAMP_MS, 1.0, "MixOriginalLevel", 1), mixEffect (RAMP_MS, 0.0, "MixEffectLevel", 1),
      onOffOriginal (RAMP_MS, 1.0, "OnOffOriginal", 1), onOffEffect (RAMP_MS, 0.0, "OnOffEffect", 1)
{
}

void BeatEffectEcho::prepare()
{
    ring.allocate (4 * static_cast<int> (sampleRate));
    // Keeps the delay within 1 up to the ring capacity after the ring is resized.
    delay = std::min (std::max (delay, 1), ring.getCapacity());
}

void BeatEffectEcho::applyLevel()
{
    const double a = level;
    double orig = 1.0, eff = 0.0;
    // Below 0.75 the dry signal stays at 1 while the wet rises, so 0.375 gives wet 0.5; above 0.75
    // the wet stays at 1 while the dry falls, so 0.875 gives dry 0.5.
    if (a < 0.0)
        orig = 1.0, eff = 0.0;
    else if (a < 0.75)
        orig = 1.0, eff = 4.0 * a / 3.0;
    else if (a < 1.0)
        orig = 4.0 * (1.0 - a), eff = 1.0;
    else
        orig = 0.0, eff = 1.0;
    mixOriginal.setTarget (orig);
    mixEffect.setTarget (eff);
}

void BeatEffectEcho::applyTime()
{
    timePending = true;
    timeChange.setTarget (0.0);
}

void BeatEffectEcho::switchOn()
{
    // Clears the ring so that echoes left from the last use do not replay.
    ring.clear();
    effectOn.setTarget (1.0);
    settle (onOffOriginal);
    settle (onOffEffect);
    onOffOriginal.setTarget (0.0);
    onOffEffect.setTarget (1.0);
}

void BeatEffectEcho::switchOff()
{
    effectOn.setTarget (0.0);
    settle (effectOn);
    onOffOriginal.setTarget (1.0);
    onOffEffect.setTarget (0.0);
}

void BeatEffectEcho::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    if (ring.getCapacity() == 0)
    {
        copyFrames (input, output, n);
        return;
    }
    const Vec4 feedback = splat (0.7f);
    for (int i = 0; i < n; ++i)
    {
        const Vec4 x = load (input[i]);
        // timeChange scales the delayed signal, which silences it while a new delay is being set.
        const Vec4 delayed = _mm_mul_ps (load (ring.read (delay)), loadLanes (timeChange.getVector()));
        if (! timeChange.isSettled())
        {
            timeChange.tick();
        }
        else if (timePending)
        {
            timePending = false;
            timeChange.setTarget (1.0);
            // For example, 44100 Hz and 500 ms give 22050 frames, and the + 0.5 rounds to the
            // nearest frame.
            const int frames = static_cast<int> (sampleRate * time * 0.001 + 0.5);
            delay = std::min (std::max (frames, 1), ring.getCapacity());
        }
        const Vec4 wet = _mm_add_ps (_mm_mul_ps (loadLanes (mixEffect.getVector()), delayed),
                                     _mm_mul_ps (loadLanes (mixOriginal.getVector()), x));
        EngineFrame w;
        // The ring takes the dry input, gated by effectOn, plus 0.7 of the delayed signal, so each
        // repeat is 0.7 of the one before and the tail keeps feeding back after effectOn falls.
        store (w, _mm_add_ps (_mm_mul_ps (loadLanes (effectOn.getVector()), x), _mm_mul_ps (feedback, delayed)));
        ring.write (w);
        tickIfMoving (effectOn);
        tickIfMoving (mixOriginal);
        tickIfMoving (mixEffect);
        // The on/off smoothers cross-fade between the dry input and the wet mix.
        const Vec4 out = _mm_add_ps (_mm_mul_ps (x, loadLanes (onOffOriginal.getVector())),
                                     _mm_mul_ps (wet, loadLanes (onOffEffect.getVector())));
        tickIfMoving (onOffOriginal);
        tickIfMoving (onOffEffect);
        store (output[i], out);
    }
}
} // namespace mixerengine
