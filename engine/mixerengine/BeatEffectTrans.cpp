/*
 * Switches the effect part between full and silent. At the start of each chunk it checks whether
 * the gate has been in its state longer than halfPeriod and toggles it if so. It then mixes every
 * frame of the chunk through the smoothed gate, mix and on/off gains. applyTime and switchOn
 * restart the count with the gate open.
 */
#include "engine/mixerengine/BeatEffectTrans.h"
#include "engine/mixerengine/EffectMath.h"
#include <algorithm>

namespace mixerengine
{
namespace
{
constexpr double RAMP_MS = 3.3333333333333335;
}

BeatEffectTrans::BeatEffectTrans()
    : BeatEffect (500, 10, 16000),
      lfoEffectLevel (RAMP_MS, 1.0, "LfoEffectLevel", 1), mixOriginal (RAMP_MS, 0.0, "MixOriginalLevel", 1),
      mixEffect (RAMP_MS, 0.0, "MixEffectLevel", 1), onOffOriginal (RAMP_MS, 1.0, "OnOffOriginal", 1),
      onOffEffect (RAMP_MS, 0.0, "OnOffEffect", 1)
{
}

void BeatEffectTrans::openGate() noexcept
{
    gateState = 1;
    lfoEffectLevel.setTarget (1.0);
}

void BeatEffectTrans::prepare()
{
    // One sixth of a millisecond: 7 frames at 44100 Hz, 8 at 48000 Hz.
    chunkLength = std::max (1, static_cast<int> (sampleRate * 0.00016666666666666666));
    // Half the time in frames: 500 ms at 48000 Hz gives 12000.
    halfPeriod = static_cast<int> (sampleRate * 0.0005 * time);
    openGate();
}

void BeatEffectTrans::applyLevel()
{
    const double a = level;
    double orig, eff;
    // Continuous: at a = 0.25 the dry and effect levels are both 0.75, and at 0.5 the dry reaches
    // 0 and the effect reaches 1.
    if (a < 0.0)
        orig = 1.0, eff = 0.0;
    else if (a < 0.25)
        orig = 1.0 - a, eff = 3.0 * a;
    else if (a < 0.5)
        orig = 1.5 - 3.0 * a, eff = a + 0.5;
    else
        orig = 0.0, eff = 1.0;
    mixOriginal.setTarget (orig);
    mixEffect.setTarget (eff);
}

void BeatEffectTrans::applyTime()
{
    halfPeriod = static_cast<int> (sampleRate * 0.0005 * time);
    framesSinceToggle = 0;
    openGate();
}

void BeatEffectTrans::switchOn()
{
    onOffOriginal.setTarget (0.0);
    onOffEffect.setTarget (1.0);
    framesSinceToggle = 0;
    openGate();
}

void BeatEffectTrans::switchOff()
{
    onOffOriginal.setTarget (1.0);
    onOffEffect.setTarget (0.0);
}

void BeatEffectTrans::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const int k = std::min (chunkLength, n - done);
        // The test is strictly greater and runs only at chunk starts. With halfPeriod 12000 and
        // 8-frame chunks the count reaches 12000, then 12008, so each state lasts 12008 frames.
        if (framesSinceToggle > halfPeriod)
        {
            gateState = gateState == 1 ? 0 : 1;
            // The gain ramps to its new target over the fade instead of cutting.
            lfoEffectLevel.setTarget (gateState == 1 ? 1.0 : 0.0);
            framesSinceToggle = 0;
        }
        for (int i = done; i < done + k; ++i)
        {
            const Vec4 x = load (input[i]);
            const Vec4 wet = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (loadLanes (lfoEffectLevel.getVector()), x),
                                                     loadLanes (mixEffect.getVector())),
                                         _mm_mul_ps (loadLanes (mixOriginal.getVector()), x));
            store (output[i], _mm_add_ps (_mm_mul_ps (x, loadLanes (onOffOriginal.getVector())),
                                          _mm_mul_ps (wet, loadLanes (onOffEffect.getVector()))));
            tickIfMoving (lfoEffectLevel);
            tickIfMoving (mixOriginal);
            tickIfMoving (mixEffect);
            tickIfMoving (onOffOriginal);
            tickIfMoving (onOffEffect);
        }
        // A block's short last chunk counts only its own frames, so the gate keeps time
        // whatever the block size.
        framesSinceToggle += k;
        done += k;
    }
}
} // namespace mixerengine
