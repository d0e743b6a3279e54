/*
 * Implements the biquad: design and designWithGain compute normalised (b0, b1, b2, a1, a2) for
 * pass, notch, peaking and shelving types and hand them to setCoefficients, while
 * setCoefficientVectors loads precomputed four-lane sets directly. process and processSecondSet
 * share one vector loop, each over its own coefficient set and two-frame history; processDouble
 * runs scalar doubles with a separate history. Both design calls record their arguments first, so
 * an unknown type or an early return leaves the old coefficients in place beside newly recorded
 * fields.
 */
#include "engine/mixerengine/secondOrder_IIRFilter.h"
#include "engine/mixerengine/EffectMath.h"
#include <cmath>

namespace mixerengine
{
namespace
{
constexpr double TWO_PI = 6.283185307179586;

// Angular frequency per sample; a rate of 0 gives 0 instead of a division by zero.
double omega (double rate, double frequency) noexcept
{
    return rate == 0.0 ? 0.0 : TWO_PI * frequency / rate;
}

// Divides b0..a2 by a0 so the loops can treat a0 as 1.
void divideAll (double* c, double a0) noexcept
{
    for (int i = 0; i < 5; ++i)
        c[i] /= a0;
}

// One run of the biquad over vectors; the histories hold x[n-1], x[n-2], y[n-1], y[n-2]. The
// state lives in registers for the run, so input and output may even be the same buffer.
void runBiquad (const EngineFrame* c, EngineFrame* xh, EngineFrame* yh,
                const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    // c holds b0, b1, b2, a1, a2 in that order, each repeated across the four lanes.
    const Vec4 b0 = load (c[0]), b1 = load (c[1]), b2 = load (c[2]), a1 = load (c[3]), a2 = load (c[4]);
    Vec4 x1 = load (xh[0]), x2 = load (xh[1]), y1 = load (yh[0]), y2 = load (yh[1]);
    for (int i = 0; i < n; ++i)
    {
        const Vec4 x = load (input[i]);
        Vec4 y = _mm_mul_ps (b0, x);
        y = _mm_add_ps (y, _mm_mul_ps (b1, x1));
        y = _mm_add_ps (y, _mm_mul_ps (b2, x2));
        y = _mm_sub_ps (y, _mm_mul_ps (a1, y1));
        y = _mm_sub_ps (y, _mm_mul_ps (a2, y2));
        store (output[i], y);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
    store (xh[0], x1);
    store (xh[1], x2);
    store (yh[0], y1);
    store (yh[1], y2);
}
} // namespace

void secondOrder_IIRFilter::setCoefficientVectors (const EngineFrame* vectors) noexcept
{
    for (int i = 0; i < 5; ++i)
        vectorCoefficients[i] = vectors[i];
}

int secondOrder_IIRFilter::setCoefficients (const double* source) noexcept
{
    storeDoubles (source);
    // Reports five doubles, 40 bytes, as consumed.
    return 5 * static_cast<int> (sizeof (double));
}

void secondOrder_IIRFilter::design (int rate, int type, double f, double value, double quality, int keepFlag) noexcept
{
    sampleRate = rate;
    frequency = f;
    designValue = value;
    q = quality;
    filterType = type;
    keep = keepFlag;

    // Example: rate 44100, f 11025 and quality 0.7071 give w0 = pi/2, c = 0, alpha = 0.7071 and a0
    // = 1.7071.
    const double w0 = omega (rate, f);
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * quality);
    const double a0 = 1.0 + alpha;
    double k[5];
    switch (type)
    {
        case 0:
            // A nonzero keepFlag leaves the coefficients untouched for types 0 to 2; the a0 check
            // is made only here.
            if (keepFlag != 0 || a0 == 0.0)
                return;
            // For the example this becomes 0.2929, 0.5858, 0.2929, 0, 0.1716 after division, which
            // is unity gain at DC.
            k[0] = (1.0 - c) / 2.0;
            k[1] = 1.0 - c;
            k[2] = (1.0 - c) / 2.0;
            break;
        case 1:
            if (keepFlag != 0)
                return;
            k[0] = (1.0 + c) / 2.0;
            k[1] = -(1.0 + c);
            k[2] = (1.0 + c) / 2.0;
            break;
        case 2:
            if (keepFlag != 0)
                return;
            k[0] = alpha / 2.0;
            k[1] = 0.0;
            k[2] = -alpha / 2.0;
            break;
        case 3:
            // Notch with zeros on the unit circle at w0; keepFlag is ignored here.
            k[0] = 1.0;
            k[1] = -2.0 * c;
            k[2] = 1.0;
            break;
        default:
            return;
    }
    // All four types share this denominator.
    k[3] = -2.0 * c;
    k[4] = 1.0 - alpha;
    divideAll (k, a0);
    setCoefficients (k);
}

void secondOrder_IIRFilter::designWithGain (int rate, int type, double f, double gainDb, double bw, double quality) noexcept
{
    sampleRate = rate;
    filterType = type;
    frequency = f;
    gain = gainDb;
    bandwidth = bw;
    q = quality;

    // Amplitude from decibels over 40: 6 dB gives A of about 1.4125, and A squared is about 1.995.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = omega (rate, f);
    const double c = std::cos (w0), s = std::sin (w0);
    double alpha, S;
    // A nonzero quality sets the width; with quality 0 alpha comes from the bandwidth in octaves
    // and S is 0, so the S terms drop out of cases 7 and 8.
    if (quality != 0.0)
    {
        alpha = s / (2.0 * quality);
        S = std::sqrt (A) * s / quality;
    }
    else
    {
        // When s == 0, as happens when w0 is 0, alpha is 0 instead of a division by zero.
        alpha = s == 0.0 ? 0.0 : s * std::sinh (std::log (2.0) / 2.0 * bw * w0 / s);
        S = 0.0;
    }
    double k[5];
    switch (type)
    {
        // Types 5 and 6 compute the same curve: numerator and denominator differ only in alpha * A
        // against alpha / A, and both are divided by d inline.
        case 5:
        case 6:
        {
            const double d = 1.0 + alpha / A;
            k[0] = (1.0 + alpha * A) / d;
            k[1] = k[3] = -2.0 * c / d;
            k[2] = (1.0 - alpha * A) / d;
            k[4] = (1.0 - alpha / A) / d;
            break;
        }
        case 7:
        {
            // Type 7: the gain at Nyquist works out to A squared, 4A²(1 + c) over 4(1 + c).
            const double a0 = (A + 1.0) - (A - 1.0) * c + S;
            k[0] = A * ((A + 1.0) + (A - 1.0) * c + S);
            k[1] = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
            k[2] = A * ((A + 1.0) + (A - 1.0) * c - S);
            k[3] = 2.0 * ((A - 1.0) - (A + 1.0) * c);
            k[4] = (A + 1.0) - (A - 1.0) * c - S;
            divideAll (k, a0);
            break;
        }
        case 8:
        {
            // Type 8 mirrors type 7: the gain at DC is A squared, 4A²(1 - c) over 4(1 - c), so 6
            // dB gives about 2.0.
            const double a0 = (A + 1.0) + (A - 1.0) * c + S;
            k[0] = A * ((A + 1.0) - (A - 1.0) * c + S);
            k[1] = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
            k[2] = A * ((A + 1.0) - (A - 1.0) * c - S);
            k[3] = -2.0 * ((A - 1.0) + (A + 1.0) * c);
            k[4] = (A + 1.0) + (A - 1.0) * c - S;
            divideAll (k, a0);
            break;
        }
        default:
            return;
    }
    // Unknown types return before this line, keeping the old coefficients.
    setCoefficients (k);
}

void secondOrder_IIRFilter::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    runBiquad (vectorCoefficients, vectorInputHistory, vectorOutputHistory, input, output, n);
}

void secondOrder_IIRFilter::processSecondSet (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    runBiquad (secondCoefficients, secondInputHistory, secondOutputHistory, input, output, n);
}

// Scalar double path, with histories kept apart from the vector sets.
void secondOrder_IIRFilter::processDouble (const double* input, double* output, int n) noexcept
{
    const double* c = coefficients;
    double x1 = inputHistory[0], x2 = inputHistory[1], y1 = outputHistory[0], y2 = outputHistory[1];
    for (int i = 0; i < n; ++i)
    {
        const double x = input[i];
        const double y = c[0] * x + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        output[i] = y;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
    inputHistory[0] = x1;
    inputHistory[1] = x2;
    outputHistory[0] = y1;
    outputHistory[1] = y2;
}

void secondOrder_IIRFilter::reset() noexcept
{
    clearHistories();
}

// Same formulas as design types 0 and 1, written to out without changing any state and without the
// keepFlag or a0 checks, so tables can be built from them.
void secondOrder_IIRFilter::lowPass (double rate, double f, double quality, double* out) noexcept
{
    const double w0 = omega (rate, f), c = std::cos (w0), alpha = std::sin (w0) / (2.0 * quality);
    out[0] = (1.0 - c) / 2.0;
    out[1] = 1.0 - c;
    out[2] = (1.0 - c) / 2.0;
    out[3] = -2.0 * c;
    out[4] = 1.0 - alpha;
    divideAll (out, 1.0 + alpha);
}

void secondOrder_IIRFilter::highPass (double rate, double f, double quality, double* out) noexcept
{
    const double w0 = omega (rate, f), c = std::cos (w0), alpha = std::sin (w0) / (2.0 * quality);
    out[0] = (1.0 + c) / 2.0;
    out[1] = -(1.0 + c);
    out[2] = (1.0 + c) / 2.0;
    out[3] = -2.0 * c;
    out[4] = 1.0 - alpha;
    divideAll (out, 1.0 + alpha);
}
} // namespace mixerengine
