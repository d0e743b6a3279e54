/*
 * Turns the 0..1 knob into filter coefficients and gains, then filters frame by frame. applyKnob
 * picks one of 256 table entries for the sweep biquad and the first-order feedback filter, and
 * sets the feedback gain and the dry-mix target. process adds the last frame's filtered feedback
 * to the input, runs the biquad, and crossfades wet and dry by the square of the smoothed mix.
 */
#include "engine/mixerengine/SoundColorFxFilter.h"
#include "engine/mixerengine/EffectMath.h"
#include "engine/mixerengine/EffectTables.h"
#include <cmath>

namespace mixerengine
{
SoundColorFxFilter::SoundColorFxFilter()
    : table (effectTables().colorFilter), mix (0.6666666666666666, 1.0, "OriginalMixRatio", 1)
{
}

void SoundColorFxFilter::prepare()
{
    sweep.reset();
    feedback.reset();
    feedbackState = EngineFrame {};
}

void SoundColorFxFilter::applyKnob()
{
    const double p = knob * 255.0;
    int index = static_cast<int> (p);
    index = index < 0 ? 0 : (index > 255 ? 255 : index);
    sweep.setCoefficientVectors (table[index].secondVectors);
    feedback.setCoefficientVectors (table[index].firstVectors);
    const bool low = p <= 127.0;
    // Example: knob 0.2 gives p 51, low side, d 76, s 0.585, gain about 1.44 and wanted 0 (fully
    // wet); within 4 of 127 both keep their dry defaults.
    const double d = low ? 127.0 - p : p - 127.0;
    const double k = low ? 1.44 : 1.299829;
    double gain = 0.0, wanted = 1.0;
    if (d >= 4.0)
    {
        const double s = (d - 4.0) * 0.008130081300813009;
        gain = (1.0 - std::pow (1.0 - s, 16.0)) * k;
        wanted = s < 0.25 ? 1.0 - 4.0 * s : 0.0;
    }
    mix.setTarget (wanted);
    fillVector (feedbackGain, gain);
}

void SoundColorFxFilter::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    const Vec4 unit = ones();
    const Vec4 gain = load (feedbackGain);
    for (int i = 0; i < n; ++i)
    {
        const Vec4 x = load (input[i]);
        EngineFrame in, y, fb;
        store (in, _mm_add_ps (x, _mm_mul_ps (load (feedbackState), gain)));
        sweep.process (&in, &y, 1);
        const Vec4 m = loadLanes (mix.getVector());
        const Vec4 m2 = _mm_mul_ps (m, m);
        // m squared is the dry share: wanted 0.5 gives 0.25 dry and 0.75 wet.
        store (output[i], _mm_add_ps (_mm_mul_ps (_mm_sub_ps (unit, m2), load (y)), _mm_mul_ps (m2, x)));
        feedback.process (&y, &fb, 1);
        // Used by the next frame, so the feedback arrives one frame late.
        feedbackState = fb;
        if (! mix.isSettled())
            mix.tick();
    }
}
} // namespace mixerengine
