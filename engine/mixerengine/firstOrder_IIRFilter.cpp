/*
 * Implements the one-pole filter: bilinear low- and high-pass designs produce (b0, b1, a1), and a
 * vector loop runs them on four lanes per frame. Two vector coefficient sets, each with its own
 * one-frame history, share that loop, and a double-precision path keeps separate scalar state.
 * design records its arguments but rewrites coefficients only for types 0 and 1; designWithGain
 * only records.
 */
#include "engine/mixerengine/firstOrder_IIRFilter.h"
#include "engine/mixerengine/EffectMath.h"
#include <cmath>

namespace mixerengine
{
namespace
{
// c holds b0, b1, a1 as four-lane vectors; the history is copied into locals for the run and
// written back afterwards, so in-place use works.
void runFirstOrder (const EngineFrame* c, EngineFrame* xh, EngineFrame* yh,
                    const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    const Vec4 b0 = load (c[0]), b1 = load (c[1]), a1 = load (c[2]);
    Vec4 x1 = load (xh[0]), y1 = load (yh[0]);
    for (int i = 0; i < n; ++i)
    {
        const Vec4 x = load (input[i]);
        const Vec4 y = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (b0, x), _mm_mul_ps (b1, x1)), _mm_mul_ps (a1, y1));
        store (output[i], y);
        x1 = x;
        y1 = y;
    }
    store (xh[0], x1);
    store (yh[0], y1);
}

double prewarp (double rate, double f) noexcept
{
    // A rate of 0 gives K = 0 instead of a division by zero.
    return rate == 0.0 ? 0.0 : std::tan (3.141592653589793 * f / rate);
}
} // namespace

void firstOrder_IIRFilter::setCoefficientVectors (const EngineFrame* vectors) noexcept
{
    for (int i = 0; i < 3; ++i)
        vectorCoefficients[i] = vectors[i];
}

int firstOrder_IIRFilter::setCoefficients (const double* source) noexcept
{
    storeDoubles (source);
    // Reports the bytes taken from source: three doubles, 24.
    return 3 * static_cast<int> (sizeof (double));
}

void firstOrder_IIRFilter::design (int rate, int type, double f, double value, double quality, int keepFlag) noexcept
{
    sampleRate = rate;
    filterType = type;
    frequency = f;
    designValue = value;
    q = quality;
    keep = keepFlag;
    double k[3];
    if (type == 0)
        lowPass (rate, f, k);
    else if (type == 1)
        highPass (rate, f, k);
    else
        return;
    setCoefficients (k);
}

void firstOrder_IIRFilter::designWithGain (int rate, int type, double f, double gainDb, double bw, double quality) noexcept
{
    sampleRate = rate;
    filterType = type;
    frequency = f;
    gain = gainDb;
    bandwidth = bw;
    q = quality;
}

void firstOrder_IIRFilter::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    runFirstOrder (vectorCoefficients, vectorInputHistory, vectorOutputHistory, input, output, n);
}

void firstOrder_IIRFilter::processSecondSet (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    runFirstOrder (secondCoefficients, secondInputHistory, secondOutputHistory, input, output, n);
}

void firstOrder_IIRFilter::processDouble (const double* input, double* output, int n) noexcept
{
    double x1 = inputHistory[0], y1 = outputHistory[0];
    for (int i = 0; i < n; ++i)
    {
        const double x = input[i];
        const double y = coefficients[0] * x + coefficients[1] * x1 - coefficients[2] * y1;
        output[i] = y;
        x1 = x;
        y1 = y;
    }
    inputHistory[0] = x1;
    outputHistory[0] = y1;
}

void firstOrder_IIRFilter::reset() noexcept
{
    clearHistories();
}

void firstOrder_IIRFilter::lowPass (double rate, double f, double* out) noexcept
{
    // Example: f at a quarter of the rate gives K = 1, so b0 = b1 = 0.5 and a1 = 0.
    const double K = prewarp (rate, f);
    out[0] = out[1] = K / (1.0 + K);
    out[2] = (K - 1.0) / (K + 1.0);
}

void firstOrder_IIRFilter::highPass (double rate, double f, double* out) noexcept
{
    const double K = prewarp (rate, f);
    // With K = 1 this gives b0 = 0.5, b1 = -0.5 and a1 = 0; DC cancels because b0 + b1 = 0.
    out[0] = 1.0 / (1.0 + K);
    out[1] = -out[0];
    out[2] = (K - 1.0) / (K + 1.0);
}
} // namespace mixerengine
