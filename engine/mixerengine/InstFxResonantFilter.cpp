/*
 * Implements the resonant sweep. applyParameter turns the two stored knobs into table
 * coefficients, a feedback gain and a wet/dry target. process works one frame at a time: it adds
 * the previous frame's feedback to the input, runs the sweep filter, and then passes the sweep
 * output through the first-order filter to make the next frame's feedback.
 */
#include "engine/mixerengine/InstFxResonantFilter.h"
#include "engine/mixerengine/EffectMath.h"
#include "engine/mixerengine/EffectTables.h"
#include <cmath>

namespace mixerengine
{
InstFxResonantFilter::InstFxResonantFilter (const SweepEntry* sweepTable, double scale, bool isLowPass)
    : table (sweepTable), feedbackScale (scale), lowPass (isLowPass), mix (0.6666666666666666, 1.0, "MixRatio", 1)
{
}

void InstFxResonantFilter::prepare()
{
    sweep.reset();
    feedback.reset();
    feedbackState = EngineFrame {};
}

void InstFxResonantFilter::applyParameter (int, double)
{
    // Either parameter index recomputes everything from both knobs. For example, parameter1 = 0.5
    // gives p = 127.5, and so table entry 127.
    const double p = parameter1 * 255.0;
    int index = static_cast<int> (p);
    index = index < 0 ? 0 : (index > 255 ? 255 : index);
    sweep.setCoefficientVectors (table[index].secondVectors);
    feedback.setCoefficientVectors (table[index].firstVectors);
    double gain = 0.0, wanted = 1.0;
    if (p >= KNOB_DEAD_ZONE)
    {
        const double s = (p - KNOB_DEAD_ZONE) * KNOB_SWEEP_SCALE;
        // The resonance rises quickly with the knob: parameter0 = 0.5 gives r = 1 - 0.125 = 0.875.
        const double r = 1.0 - std::pow (1.0 - parameter0, 3.0);
        gain = feedbackScale * r * (1.0 - std::pow (lowPass ? s : 1.0 - s, 16.0));
        wanted = s < 0.125 ? 1.0 - 8.0 * s : 0.0;
    }
    fillVector (feedbackGain, gain);
    mix.setTarget (wanted);
}

void InstFxResonantFilter::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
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
        // The mix value is squared, so m = 1 gives the dry input x and m = 0 gives the fully
        // filtered y.
        const Vec4 m2 = _mm_mul_ps (m, m);
        store (output[i], _mm_add_ps (_mm_mul_ps (_mm_sub_ps (unit, m2), load (y)), _mm_mul_ps (m2, x)));
        feedback.process (&y, &fb, 1);
        feedbackState = fb;
        if (! mix.isSettled())
            mix.tick();
    }
}
} // namespace mixerengine
