/*
 * Processes each block in chunks. The input is halved and gated, then passes filters 0 and 1. Per
 * frame it then goes through a pre-delay, four parallel combs that are averaged, and two all-pass
 * diffusers. After that come filters 2 to 4, and finally the result is mixed with the dry signal
 * frame by frame. The two work buffers alternate as source and destination of each filter stage.
 * prepare must run first to size the lines, design the filters and allocate the buffers; until
 * then process copies its input.
 */
#include "engine/mixerengine/BeatEffectReverb.h"
#include "engine/mixerengine/EffectMath.h"
#include <algorithm>
#include <cmath>

namespace mixerengine
{
namespace
{
constexpr double RAMP_MS = 3.3333333333333335;
// Lengths at 44100 Hz, scaled for other rates.
constexpr int COMB_FRAMES[BeatEffectReverb::COMBS] = { 1423, 1559, 1627, 1733 };
constexpr int DIFFUSER_FRAMES[2] = { 557, 443 };
constexpr float DIFFUSION = 0.5f;
constexpr float OUTPUT_GAIN = 2.8250751f;
} // namespace

BeatEffectReverb::BeatEffectReverb()
    : BeatEffect (50, 1, 100),
      effectInputGate (RAMP_MS, 0.0, "EffectInputGate", 1), originalInputGate (RAMP_MS, 0.0, "OriginalInputGate", 1),
      originalLevel (RAMP_MS, 1.0, "OriginalLevel", 1), effectLevel (RAMP_MS, 1.0, "EffectLevel", 1),
      onOffOriginal (RAMP_MS, 1.0, "OnOffOriginal", 1)
{
}

double BeatEffectReverb::combFeedbackFor (double d) noexcept
{
    // Clamps the setting to 0..100 and maps it linearly onto 0.6..0.97; a setting of 50 gives
    // 0.785.
    return 0.6 + 0.37 * std::min (std::max (d, 0.0), 100.0) / 100.0;
}

void BeatEffectReverb::prepare()
{
    // A rate of zero or less is treated as 44100 Hz. At 48000 Hz, scale ≈ 1.088, so the first comb
    // becomes 1548 frames.
    const double R = sampleRate > 0 ? sampleRate : 44100;
    const double scale = R / 44100.0;
    chunkLength = std::max (1, static_cast<int> (R * 0.0006666666666666666));
    preDelayFrames = std::max (1, static_cast<int> (R * 0.02));
    preDelay.allocate (preDelayFrames);
    for (int c = 0; c < COMBS; ++c)
    {
        combDelays[c] = std::max (1, static_cast<int> (COMB_FRAMES[c] * scale));
        combs[c].allocate (combDelays[c]);
    }
    for (int d = 0; d < 2; ++d)
    {
        diffuserDelays[d] = std::max (1, static_cast<int> (DIFFUSER_FRAMES[d] * scale));
        diffusers[d].allocate (diffuserDelays[d]);
    }
    const int rate = static_cast<int> (R);
    filters[0].design (rate, 1, 120.0, 0, 0.7071067811865476, 0);
    filters[1].design (rate, 0, 9000.0, 0, 0.7071067811865476, 0);
    filters[2].design (rate, 0, 7000.0, 0, 0.7071067811865476, 0);
    filters[3].design (rate, 1, 80.0, 0, 0.7071067811865476, 0);
    filters[4].designWithGain (rate, 5, 2500.0, -2.0, 0.0, 0.8);
    for (auto& f : filters)
        f.reset();
    // Frees the old buffers before allocating the new ones, so two sets are never held at once.
    work1.reset();
    work2.reset();
    work1.reset (allocateFrames (size_t (chunkLength)));
    work2.reset (allocateFrames (size_t (chunkLength)));
    // At 48000 Hz the rise is 100 / 24000 ≈ 0.00417 per frame, and the fall is twice that.
    decayRise = 100.0 / (R * 0.5);
    decayFall = 100.0 / (R * 0.25);
}

void BeatEffectReverb::applyLevel()
{
    const double a = level;
    // Below 0.5 the dry stays at 1 while the effect rises as 2a. From 0.5 up the effect stays at 1
    // while the dry falls to 0 at a = 1; for example, a = 0.75 gives 0.5 and 1.
    originalLevel.setTarget (a < 0.5 ? 1.0 : 2.0 - 2.0 * a);
    effectLevel.setTarget (a < 0.5 ? 2.0 * a : 1.0);
}

void BeatEffectReverb::applyTime()
{
    // The glide toward the new setting runs in process.
}

void BeatEffectReverb::clearLines() noexcept
{
    preDelay.clear();
    for (auto& c : combs)
        c.clear();
    for (auto& d : diffusers)
        d.clear();
}

void BeatEffectReverb::switchOn()
{
    effectInputGate.setTarget (1.0);
    originalInputGate.setTarget (1.0);
    onOffOriginal.setTarget (0.0);
    // Resets the filter state and empties every line, so switching on never replays a tail left
    // from earlier.
    for (auto& f : filters)
        f.reset();
    clearLines();
}

void BeatEffectReverb::switchOff()
{
    effectInputGate.setTarget (0.0);
    originalInputGate.setTarget (0.0);
    onOffOriginal.setTarget (1.0);
}

void BeatEffectReverb::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    if (work1 == nullptr)
    {
        copyFrames (input, output, n);
        return;
    }
    const Vec4 half = splat (0.5f);
    for (int done = 0; done < n;)
    {
        const int k = std::min (chunkLength, n - done);
        const EngineFrame* x = input + done;
        for (int i = 0; i < k; ++i)
        {
            store (work1[i], _mm_mul_ps (_mm_mul_ps (load (x[i]), half), loadLanes (effectInputGate.getVector())));
            tickIfMoving (effectInputGate);
        }
        filters[0].process (work1.get(), work2.get(), k);
        filters[1].process (work2.get(), work1.get(), k);

        const double wanted = time;
        // The decay moves once per chunk by k frames' worth, so the feedback is constant within a
        // chunk. At 48000 Hz with 32-frame chunks it rises about 0.133 per chunk.
        decay = decay < wanted ? std::min (wanted, decay + decayRise * k) : std::max (wanted, decay - decayFall * k);
        const Vec4 feedback = splat (static_cast<float> (combFeedbackFor (decay)));
        const Vec4 quarter = splat (0.25f);
        const Vec4 diffusion = splat (DIFFUSION);
        for (int i = 0; i < k; ++i)
        {
            preDelay.write (work1[i]);
            const Vec4 in = load (preDelay.read (preDelayFrames));
            Vec4 sum = _mm_setzero_ps();
            for (int c = 0; c < COMBS; ++c)
            {
                // Reads the comb's delayed frame before writing. It then writes the pre-delayed
                // input plus that frame times the feedback, and the four comb outputs are averaged
                // by the quarter below.
                const Vec4 y = load (combs[c].read (combDelays[c]));
                EngineFrame w;
                store (w, _mm_add_ps (in, _mm_mul_ps (y, feedback)));
                combs[c].write (w);
                sum = _mm_add_ps (sum, y);
            }
            Vec4 v = _mm_mul_ps (sum, quarter);
            for (int d = 0; d < 2; ++d)
            {
                // Schroeder all-pass: flat magnitude, smeared phase.
                const Vec4 delayed = load (diffusers[d].read (diffuserDelays[d]));
                const Vec4 w = _mm_add_ps (v, _mm_mul_ps (delayed, diffusion));
                EngineFrame wf;
                store (wf, w);
                diffusers[d].write (wf);
                v = _mm_sub_ps (delayed, _mm_mul_ps (w, diffusion));
            }
            store (work2[i], v);
        }
        filters[2].process (work2.get(), work1.get(), k);
        filters[3].process (work1.get(), work2.get(), k);
        filters[4].process (work2.get(), work1.get(), k);

        const Vec4 gain = splat (OUTPUT_GAIN);
        for (int i = 0; i < k; ++i)
        {
            const Vec4 xi = load (x[i]);
            // While on, the dry signal comes through originalInputGate; while off, it comes
            // through onOffOriginal. The reverb output has no on/off gain, so the tail ends only
            // as the combs decay.
            const Vec4 dry = _mm_mul_ps (_mm_mul_ps (loadLanes (originalInputGate.getVector()), xi),
                                         loadLanes (originalLevel.getVector()));
            const Vec4 wet = _mm_add_ps (dry, _mm_mul_ps (_mm_mul_ps (load (work1[i]), gain), loadLanes (effectLevel.getVector())));
            store (output[done + i], _mm_add_ps (_mm_mul_ps (xi, loadLanes (onOffOriginal.getVector())), wet));
            tickIfMoving (originalInputGate);
            tickIfMoving (originalLevel);
            tickIfMoving (effectLevel);
            tickIfMoving (onOffOriginal);
        }
        done += k;
    }
}
} // namespace mixerengine
