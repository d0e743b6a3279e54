/*
 * Runs a feedback comb frame by frame. Each input frame plus the scaled last comb output is
 * written to a ring. The ring is read back with linear interpolation at a delay that sweeps
 * between shortestDelay and longestDelay. prepare sizes the ring and the compensation ramp from
 * the sample rate, then calls applyTime, whose step depends on longestDelay. Every smoother ticks
 * once per frame, so gains ramp rather than jump.
 */
#include "engine/mixerengine/BeatEffectFlanger.h"
#include "engine/mixerengine/EffectMath.h"

namespace mixerengine
{
namespace
{
constexpr double RAMP_MS = 3.3333333333333335;
}

BeatEffectFlanger::BeatEffectFlanger()
    : BeatEffect (500, 10, 32000),
      mixOriginal (RAMP_MS, 0.0, "MixOriginalLevel", 1), mixEffect (RAMP_MS, 0.0, "MixEffectLevel", 1),
      effectStart (RAMP_MS, 0.0, "EffectStart", 1), onOffOriginal (RAMP_MS, 1.0, "OnOffOriginal", 1),
      onOffEffect (RAMP_MS, 0.0, "OnOffEffect", 1)
{
}

void BeatEffectFlanger::prepare()
{
    shortestDelay = 0.0;
    // In frames: 128 at 48000 Hz, with the ring allocated one frame longer.
    longestDelay = sampleRate * 0.0026666666666666666;
    ring.allocate (static_cast<int> (longestDelay) + 1);
    compensationLength = sampleRate * 0.0005;
    compensationSlope = compensationLength > 0.0 ? 0.6314 / compensationLength : 0.0;
    feedbackState = EngineFrame {};
    sweepPosition = 0.0;
    applyTime();
}

void BeatEffectFlanger::applyLevel()
{
    // Continuous at each joint. Up to 0.25, the dry part falls to 0.75 and the comb rises to 0.75
    // with no feedback. Above that, feedback climbs toward 0.8; for example, a = 0.5 gives fb =
    // 0.25 * 1.0667 = 0.267.
    const double a = level;
    double fb, orig, eff;
    if (a < 0.0)
        fb = 0.0, orig = 1.0, eff = 0.0;
    else if (a < 0.25)
        fb = 0.0, orig = 1.0 - a, eff = 3.0 * a;
    else if (a < 1.0)
        fb = (a - 0.25) * 1.0666666666666667, orig = 0.75, eff = 0.75;
    else
        fb = 0.8, orig = 0.75, eff = 0.75;
    fillVector (feedbackGain, fb);
    mixOriginal.setTarget (orig);
    mixEffect.setTarget (eff);
}

void BeatEffectFlanger::applyTime()
{
    // frames is half the time, so the sweep rises through one half and falls through the other. At
    // 48000 Hz, 500 ms gives 12000 frames and a step of 128 / 12000 ≈ 0.0107 frames per frame.
    const double frames = sampleRate * time * 0.5 * 0.001;
    sweepStep = frames > 0.0 ? longestDelay / frames : 0.0;
}

void BeatEffectFlanger::switchOn()
{
    effectStart.setTarget (1.0);
    feedbackState = EngineFrame {};
    sweepPosition = 0.0;
    sweepDirection = 1;
    settle (onOffOriginal);
    settle (onOffEffect);
    onOffOriginal.setTarget (0.0);
    onOffEffect.setTarget (1.0);
}

void BeatEffectFlanger::switchOff()
{
    effectStart.setTarget (0.0);
    settle (effectStart);
    onOffOriginal.setTarget (1.0);
    onOffEffect.setTarget (0.0);
}

void BeatEffectFlanger::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    if (ring.getCapacity() == 0)
    {
        copyFrames (input, output, n);
        return;
    }
    const Vec4 unit = ones();
    const Vec4 gain = load (feedbackGain);
    for (int i = 0; i < n; ++i)
    {
        sweepPosition += sweepDirection * sweepStep;
        // Reflects rather than clamps: with longestDelay 128, a position of 128.3 becomes 127.7
        // and heads down.
        if (sweepPosition >= longestDelay)
        {
            sweepPosition = 2.0 * longestDelay - sweepPosition;
            sweepDirection = -1;
        }
        if (sweepPosition <= shortestDelay)
        {
            sweepPosition = 2.0 * shortestDelay - sweepPosition;
            sweepDirection = 1;
        }
        if (sweepPosition < shortestDelay || sweepPosition > longestDelay)
            sweepPosition = shortestDelay; // a step longer than the whole sweep
        const double c = sweepPosition <= compensationLength ? compensationSlope * sweepPosition + 0.3686 : 1.0;

        const Vec4 x = load (input[i]);
        EngineFrame w;
        store (w, _mm_add_ps (_mm_mul_ps (load (feedbackState), gain), x));
        ring.write (w);
        // At position 10.25 the result is 0.75 of read(12) plus 0.25 of read(13), and that result
        // is also the next frame's feedback.
        const int d = static_cast<int> (sweepPosition);
        const Vec4 f = splat (static_cast<float> (sweepPosition - d));
        const Vec4 y = _mm_add_ps (_mm_mul_ps (load (ring.read (d + 2)), _mm_sub_ps (unit, f)),
                                   _mm_mul_ps (load (ring.read (d + 3)), f));
        store (feedbackState, y);
        const Vec4 comb = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (loadLanes (mixEffect.getVector()), y), splat (float (c))),
                                      loadLanes (effectStart.getVector()));
        const Vec4 wet = _mm_add_ps (comb, _mm_mul_ps (loadLanes (mixOriginal.getVector()), x));
        store (output[i], _mm_add_ps (_mm_mul_ps (x, loadLanes (onOffOriginal.getVector())),
                                      _mm_mul_ps (wet, loadLanes (onOffEffect.getVector()))));
        tickIfMoving (mixOriginal);
        tickIfMoving (mixEffect);
        tickIfMoving (effectStart);
        tickIfMoving (onOffOriginal);
        tickIfMoving (onOffEffect);
    }
}
} // namespace mixerengine
