/*
 * Jet comb. prepare sizes the ring and the block buffer from the rate and restarts the fade-in.
 * applyParameter turns the knobs into feedback, delay and dry/wet targets. process writes the
 * fed-back input into the ring, reads a fractionally interpolated delayed frame and mixes it with
 * the dry signal.
 */
#include "engine/mixerengine/InstFxJet.h"
#include "engine/mixerengine/EffectMath.h"
#include "engine/mixerengine/EffectTables.h"
#include <algorithm>

namespace mixerengine
{
InstFxJet::InstFxJet()
    : fadeIn (std::make_unique<Smoother> (3.3333333333333335, 0.0, "FadeIn", 2)),
      dry (0.6666666666666666, 1.0, "OriginalRatio", 1),
      wet (0.6666666666666666, 0.0, "EffectRatio", 1)
{
}

void InstFxJet::prepare()
{
    longestDelay = sampleRate * 0.0026041666666666665;
    // A capacity of 2 × (longest + 1) covers read (d + 2) for d up to the longest delay.
    ring.allocate (static_cast<int> (longestDelay) + 1);
    delayBuffer.reset();
    // bufferFrames is at least 1 so that every pass of the process loop advances.
    bufferFrames = std::max (1, blockSize);
    delayBuffer.reset (allocateFrames (size_t (bufferFrames)));
    feedbackState = EngineFrame {};
    // A fresh ramp from silence: the comb restarts empty after every prepare.
    fadeIn = std::make_unique<Smoother> (3.3333333333333335, 0.0, "FadeIn", 2);
    fadeIn->setTarget (1.0);
    if (delay > longestDelay)
        delay = longestDelay;
}

void InstFxJet::applyParameter (int index, double value)
{
    if (index == 0)
    {
        feedbackAmount = value * 0.678;
        fillVector (feedbackGain, feedbackAmount);
        return;
    }
    const double p = value * 255.0;
    double s = p < KNOB_DEAD_ZONE ? 0.0 : (p - KNOB_DEAD_ZONE) * KNOB_SWEEP_SCALE;
    s = std::min (s, 1.0);
    // For example, s = 0.125 gives a wet target of 0.35 and a dry target of 0.85; from s = 0.25
    // on, both stay at 0.7.
    if (s < 0.25)
    {
        wet.setTarget (4.0 * s * 0.7);
        dry.setTarget (1.0 - 4.0 * s * 0.3);
    }
    else
    {
        wet.setTarget (0.7);
        dry.setTarget (0.7);
    }
    // The delay keeps growing past the quarter point and reaches the longest delay at s = 1.
    delay = longestDelay * s;
}

void InstFxJet::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    // Before prepare there is no buffer, so the input passes straight through.
    if (delayBuffer == nullptr)
    {
        copyFrames (input, output, n);
        return;
    }
    const Vec4 unit = ones();
    const Vec4 gain = load (feedbackGain);
    for (int done = 0; done < n;)
    {
        const int piece = std::min (n - done, bufferFrames);
        // The delay is taken once per piece: 3.25 gives d = 3 and f = 0.25, so the output is 0.75
        // × read (4) + 0.25 × read (5).
        const double dNow = std::min (std::max (delay, 0.0), longestDelay);
        const int d = static_cast<int> (dNow);
        const Vec4 f = splat (static_cast<float> (dNow - d));
        for (int i = 0; i < piece; ++i)
        {
            const Vec4 x = load (input[done + i]);
            EngineFrame w;
            // The ring receives the input plus the fed-back output, scaled by the fade-in ramp.
            store (w, _mm_mul_ps (_mm_add_ps (_mm_mul_ps (load (feedbackState), gain), x), loadLanes (fadeIn->getVector())));
            ring.write (w);
            const Vec4 y = _mm_add_ps (_mm_mul_ps (load (ring.read (d + 1)), _mm_sub_ps (unit, f)),
                                       _mm_mul_ps (load (ring.read (d + 2)), f));
            store (delayBuffer[i], y);
            store (feedbackState, y);
            if (! fadeIn->isSettled())
                fadeIn->tick();
        }
        for (int i = 0; i < piece; ++i)
        {
            const Vec4 x = load (input[done + i]);
            store (output[done + i], _mm_add_ps (_mm_mul_ps (loadLanes (wet.getVector()), load (delayBuffer[i])),
                                                 _mm_mul_ps (loadLanes (dry.getVector()), x)));
            if (! dry.isSettled())
                dry.tick();
            if (! wet.isSettled())
                wet.tick();
        }
        done += piece;
    }
}
} // namespace mixerengine
