/*
 * Implements the pitch-down effect. process cuts each block into pieces no longer than the work
 * buffers and runs each piece through the pitch shifter and the fixed high-pass. It then blends
 * the filtered signal with the input twice: first by the through smoother, then by the level from
 * the table.
 */
#include "engine/mixerengine/InstFxZip.h"
#include "engine/mixerengine/EffectMath.h"
#include "engine/mixerengine/EffectTables.h"
#include <algorithm>

namespace mixerengine
{
namespace
{
int knobIndex (double v) noexcept
{
    // Truncates, so 0.5 maps to 127, and values outside 0..1 clamp to 0 or 255.
    const int i = static_cast<int> (v * 255.0);
    return i < 0 ? 0 : (i > 255 ? 255 : i);
}
} // namespace

InstFxZip::InstFxZip()
    : through (3.3333333333333335, 0.0, "EffectThrough", 2), levelTable (effectTables().zipLevel)
{
    // Five fixed coefficients, each broadcast into every lane; they do not depend on the rate
    // given to prepare.
    static constexpr double rumble[5] = { 0.9967656396928958, -1.993531279385792, 0.9967656396928958,
                                          -1.993520818271837, 0.9935417404997465 };
    EngineFrame vectors[5];
    for (int i = 0; i < 5; ++i)
        fillVector (vectors[i], rumble[i]);
    highPass.setCoefficientVectors (vectors);
}

void InstFxZip::prepare()
{
    shifter.prepare (static_cast<int> (sampleRate), blockSize);
    highPass.reset();
    shifted.reset();
    filtered.reset();
    // At least one frame, so after prepare process never takes the copy path; before the first
    // prepare, bufferFrames is 0 and the input is copied.
    bufferFrames = std::max (1, blockSize);
    shifted.reset (allocateFrames (size_t (bufferFrames)));
    filtered.reset (allocateFrames (size_t (bufferFrames)));
}

void InstFxZip::applyParameter (int index, double value)
{
    if (index == 0)
    {
        level = levelTable[knobIndex (value)];
        return;
    }
    const int b = knobIndex (value);
    // Each position above 7 deepens the shift by about 0.004. For example, b = 8 gives -0.00397,
    // while b = 255 would give -0.984 and is capped at -0.9835.
    shift = b > 7 ? -std::min ((b - 7) * 0.003967406231879635, 0.9834894863734855) : 0.0;
    through.setTarget (b <= 3 ? 1.0 : 0.0);
}

void InstFxZip::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    if (bufferFrames == 0)
    {
        copyFrames (input, output, n);
        return;
    }
    const Vec4 unit = ones();
    for (int done = 0; done < n;)
    {
        const int piece = std::min (n - done, bufferFrames);
        const EngineFrame* x = input + done;
        EngineFrame* out = output + done;
        shifter.process (x, shifted.get(), piece, shift);
        highPass.process (shifted.get(), filtered.get(), piece);
        const Vec4 L = splat (static_cast<float> (level));
        const Vec4 dryL = splat (static_cast<float> (1.0 - level));
        for (int i = 0; i < piece; ++i)
        {
            const Vec4 xi = load (x[i]);
            const Vec4 t = loadLanes (through.getVector());
            const Vec4 mixed = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (unit, t), load (filtered[i])), _mm_mul_ps (t, xi));
            // With level = 0 the output is xi unchanged; with level = 1 it is entirely the
            // through-blended signal.
            store (out[i], _mm_add_ps (_mm_mul_ps (mixed, L), _mm_mul_ps (xi, dryL)));
            if (! through.isSettled())
                through.tick();
        }
        done += piece;
    }
}
} // namespace mixerengine
