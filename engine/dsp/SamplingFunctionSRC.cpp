#include "engine/dsp/SamplingFunctionSRC.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dsp
{
unsigned greatestCommonDivisor (unsigned a, unsigned b) noexcept
{
    if (a == 0 || b == 0)
        return 0;
    while (b != 0)
    {
        const unsigned t = a % b;
        a = b;
        b = t;
    }
    return a;
}

SamplingFunctionSRC::SamplingFunctionSRC() : history (allocateFrames (HISTORY)), overflow (256) {}

void SamplingFunctionSRC::setRates (unsigned fi, unsigned fo)
{
    ready = false;
    if (fi < 8000 || fi > 96000 || fo < 8000 || fo > 96000)
        return;
    const unsigned g = greatestCommonDivisor (fi, fo);
    unsigned P = fo / g, S = fi / g;
    if (P > (unsigned) MAX_PHASES)
    {
        // An awkward pair: fall back to a 10 ms cycle (slightly inexact ratio).
        P = fo / 100;
        S = fi / 100;
    }
    phaseCount = (int) P;
    inputStep = (int) S;
    phaseOffsets.assign (P, 0);
    coefficients.assign ((size_t) P * TAPS, 0.0f);

    const float fc = (float) std::min (fi, fo) * 0.5f * 0.9f;
    const double pi = 3.14159265358979323846;
    for (unsigned i = 0; i < P; ++i)
    {
        // Output i of the cycle lies at input position i*S/P; its nearest input frame, less 14.
        const int64_t q = ((int64_t) 2 * i * S + P) / ((int64_t) 2 * P) - 14;
        phaseOffsets[i] = (int) q;
        for (int k = 0; k < TAPS; ++k)
        {
            const float D = (float) ((double) (q + k) - (double) i * S / P); // input frames from the output instant
            const float d = D / (float) fi;                                   // seconds
            const float w = (float) (0.5 * (1.0 + std::cos (pi * (double) D / 15.0)));
            float c;
            if (std::fabs (d * (float) fo) <= 1.1920929e-7f)
                c = w * 2.0f * fc / (float) fo;
            else
                c = w * (float) std::sin (2.0 * pi * (double) fc * (double) d) / (float) (pi * (double) d * (double) fo);
            coefficients[(size_t) i * TAPS + (size_t) k] = c;
        }
    }
    float g0 = 0.0f;
    for (int k = 0; k < TAPS; ++k)
        g0 += coefficients[(size_t) k];
    if (g0 != 0.0f)
        for (auto& c : coefficients)
            c *= 1.0f / g0;
    reset();
    ready = true;
}

void SamplingFunctionSRC::reset()
{
    clearFrames (history.get(), HISTORY);
    writeIndex = CARRY;
    phase = 0;
    baseOffset = 0;
    inputsGranted = 0;
    outputsGranted = 0;
    overflowCount = 0;
}

namespace
{
// Up to BATCH outputs are summed side by side: each output's sum is one chain of dependent
// additions, so working on several at once keeps the adder busy. Every output is still summed
// tap by tap from k = 0, one multiply and one add per tap, each rounded to float as the plain
// sum "l += c[k] * h[k].v[0]" rounds it: the results are exactly those of that sum.
constexpr int BATCH = 4;

#if defined(__SSE2__)
inline void sumTaps (const float* const* c, const EngineFrame* const* h, int n, EngineFrame* result) noexcept
{
    // Lanes 0 and 1 (left, right) are kept; lanes 2 and 3 are set to zero at the end.
    const __m128 keep = _mm_castsi128_ps (_mm_set_epi32 (0, 0, -1, -1));
    if (n == BATCH)
    {
        __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
        for (int k = 0; k < SamplingFunctionSRC::TAPS; ++k)
        {
            a0 = _mm_add_ps (a0, _mm_mul_ps (_mm_set1_ps (c[0][k]), _mm_load_ps (h[0][k].v)));
            a1 = _mm_add_ps (a1, _mm_mul_ps (_mm_set1_ps (c[1][k]), _mm_load_ps (h[1][k].v)));
            a2 = _mm_add_ps (a2, _mm_mul_ps (_mm_set1_ps (c[2][k]), _mm_load_ps (h[2][k].v)));
            a3 = _mm_add_ps (a3, _mm_mul_ps (_mm_set1_ps (c[3][k]), _mm_load_ps (h[3][k].v)));
        }
        _mm_store_ps (result[0].v, _mm_and_ps (a0, keep));
        _mm_store_ps (result[1].v, _mm_and_ps (a1, keep));
        _mm_store_ps (result[2].v, _mm_and_ps (a2, keep));
        _mm_store_ps (result[3].v, _mm_and_ps (a3, keep));
        return;
    }
    for (int o = 0; o < n; ++o)
    {
        __m128 a = _mm_setzero_ps();
        for (int k = 0; k < SamplingFunctionSRC::TAPS; ++k)
            a = _mm_add_ps (a, _mm_mul_ps (_mm_set1_ps (c[o][k]), _mm_load_ps (h[o][k].v)));
        _mm_store_ps (result[o].v, _mm_and_ps (a, keep));
    }
}
#else
inline void sumTaps (const float* const* c, const EngineFrame* const* h, int n, EngineFrame* result) noexcept
{
    for (int o = 0; o < n; ++o)
    {
        float l = 0.0f, r = 0.0f;
        for (int k = 0; k < SamplingFunctionSRC::TAPS; ++k)
        {
            l += c[o][k] * h[o][k].v[0];
            r += c[o][k] * h[o][k].v[1];
        }
        result[o] = EngineFrame { { l, r, 0.0f, 0.0f } };
    }
}
#endif
}

void SamplingFunctionSRC::produce (EngineFrame* output, unsigned count, unsigned& written)
{
    for (;;)
    {
        // The outputs the history already holds every tap of, up to BATCH of them, in order.
        const float* c[BATCH];
        const EngineFrame* h[BATCH];
        int n = 0;
        while (n < BATCH && writeIndex >= phaseOffsets[(size_t) phase] - baseOffset + 43)
        {
            const int j = phaseOffsets[(size_t) phase] - baseOffset + 14;
            c[n] = coefficients.data() + (size_t) phase * TAPS;
            h[n] = history.get() + j;
            ++n;
            if (++phase == phaseCount)
            {
                phase = 0;
                baseOffset -= inputStep;
            }
        }
        if (n == 0)
            return;
        alignas (16) EngineFrame made[BATCH];
        sumTaps (c, h, n, made);
        for (int o = 0; o < n; ++o)
        {
            if (written < count)
                output[written++] = made[o];
            else
            {
                if (overflowCount >= overflow.size())
                    overflow.resize (overflow.size() * 2 + 1);
                overflow[overflowCount++] = made[o];
            }
        }
    }
}

unsigned SamplingFunctionSRC::getInputFrameCount (unsigned count)
{
    if (! ready)
        return 0;
    // Feed imaginary frames until the yield reaches count: the smallest such n.
    unsigned produced = overflowCount;
    unsigned n = 0;
    int simPhase = phase, simBase = baseOffset, simWrite = writeIndex;
    auto drain = [&] {
        while (simWrite >= phaseOffsets[(size_t) simPhase] - simBase + 43)
        {
            ++produced;
            if (++simPhase == phaseCount)
            {
                simPhase = 0;
                simBase -= inputStep;
            }
        }
    };
    drain();
    while (produced < count)
    {
        ++n;
        ++simWrite;
        drain();
        if (simWrite == HISTORY)
        {
            simBase += HISTORY - CARRY;
            simWrite = CARRY;
        }
    }
    const unsigned surplus = produced - count;
    if (surplus + overflowCount > overflow.size())
        overflow.resize (surplus + overflowCount);
    inputsGranted = n;
    outputsGranted = count;
    return n;
}

int SamplingFunctionSRC::process (const EngineFrame* input, EngineFrame* output, unsigned count)
{
    if (! ready)
    {
        if (output != nullptr)
            clearFrames (output, count);
        return 0;
    }
    if (count != outputsGranted || output == nullptr || (input == nullptr && inputsGranted > 0))
        return -1;
    unsigned written = std::min (overflowCount, count);
    std::copy (overflow.begin(), overflow.begin() + written, output);
    if (written < overflowCount)
        std::copy (overflow.begin() + written, overflow.begin() + overflowCount, overflow.begin());
    overflowCount -= written;

    // The input goes into the history in runs up to its end, and the outputs they complete are
    // made after each run: the same outputs in the same order as after each single frame, as the
    // frames an output reads do not change until the history moves.
    for (unsigned i = 0; i < inputsGranted;)
    {
        const unsigned run = std::min (inputsGranted - i, (unsigned) (HISTORY - writeIndex));
        std::copy (input + i, input + i + run, history.get() + writeIndex);
        writeIndex += (int) run;
        i += run;
        produce (output, count, written);
        if (writeIndex == HISTORY)
        {
            std::memmove (history.get(), history.get() + (HISTORY - CARRY), sizeof (EngineFrame) * CARRY);
            baseOffset += HISTORY - CARRY;
            writeIndex = CARRY;
        }
    }
    produce (output, count, written);
    if (written < count)
        clearFrames (output + written, count - written); // cannot happen with a matching grant
    return (int) inputsGranted;
}
}

ResamplerState::ResamplerState() : smallBuffer (allocateFrames (4)) {}
ResamplerState::~ResamplerState() = default;

unsigned ResamplerState::prepare (unsigned fi, unsigned fo, unsigned block)
{
    if (fi != fo && fi != 0 && fo != 0)
    {
        if (converter == nullptr)
            converter = std::make_unique<dsp::SamplingFunctionSRC>();
        converter->setRates (fi, fo);
        return (unsigned) (2 * (((uint64_t) fi * block + fo - 1) / fo));
    }
    converter.reset();
    secondBuffer.reset();
    return block;
}

unsigned ResamplerState::inputFramesNeeded (unsigned count)
{
    return converter != nullptr ? converter->getInputFrameCount (count) : count;
}

void ResamplerState::process (EngineFrame* output, unsigned count, const EngineFrame* input)
{
    if (converter != nullptr)
        converter->process (input, output, count);
    else if (output != nullptr && input != nullptr)
        std::copy (input, input + count, output);
}
