/*
 * Gives the filter bank, the key cascade and the FFT passes one entry point each. Each runs the
 * wide:: routine when wide::enabled() reports true, and otherwise the same job's routine from
 * Kernels.inc, which sees the Four type declared here. pairMeans averages interleaved 16-bit pairs
 * into doubles, eight inputs per SSE2 step.
 */
#include "pulsekit/Kernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "pulsekit/DoublePair.h"
#include "pulsekit/Wide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
/** Four doubles as two SSE2 pairs. */
struct Four
{
    // Lanes 0 and 1 live in lo, lanes 2 and 3 in hi; every operator works lane by lane on the two
    // pairs.
    DoublePair lo, hi;

    static Four of (double l0, double l1, double l2, double l3) { return { DoublePair::of (l0, l1), DoublePair::of (l2, l3) }; }
    static Four both (double x) { return { DoublePair::both (x), DoublePair::both (x) }; }
    static Four load (const double* p) { return { DoublePair::load (p), DoublePair::load (p + 2) }; }
    void store (double* p) const
    {
        lo.store (p);
        hi.store (p + 2);
    }
    double lane (int i) const { return i == 0 ? lo.lo() : i == 1 ? lo.hi() : i == 2 ? hi.lo() : hi.hi(); }
    /** Lanes 0 and 1. */
    DoublePair lower() const { return lo; }
    /** Lanes 2 and 3. */
    DoublePair upper() const { return hi; }
    /** (l.lo, l.hi, u.lo, u.hi). */
    static Four join (DoublePair l, DoublePair u) { return { l, u }; }
    /** (x, prev lanes 0 to 2). */
    static Four shiftIn (Four prev, double x) { return { DoublePair::lowOf (DoublePair::both (x), prev.lo), DoublePair::highLow (prev.lo, prev.hi) }; }
    /** |(float) lane| of lanes 0, 1 and 3. */
    void storeAbsFloats (float* l0, float* l1, float* l3) const
    {
        lo.storeAbsFloats (l0, l1);
        // The null destination skips lane 2.
        hi.storeAbsFloats (nullptr, l3);
    }
};

Four operator+ (Four a, Four b) { return { a.lo + b.lo, a.hi + b.hi }; }
Four operator- (Four a, Four b) { return { a.lo - b.lo, a.hi - b.hi }; }
Four operator* (Four a, Four b) { return { a.lo * b.lo, a.hi * b.hi }; }
} // namespace

#include "pulsekit/Kernels.inc"

void kernels::sensorBands (LocalSection* s, const BankIo& io, int n)
{
    if (wide::enabled())
        wide::sensorBands (s, io, n);
    else
        sensorBankKernel (s, io, n);
}

void kernels::keyCascade (const double* lowPass, const double* highPass, double* s1, double* s2, const double* in, int n,
                          int16_t* out)
{
    if (wide::enabled())
        wide::keyCascade (lowPass, highPass, s1, s2, in, n, out);
    else
        keyCascadeKernel (lowPass, highPass, s1, s2, in, n, out);
}

void kernels::fftPasses (double* re, double* im, int n, const double* cosines, const double* negativeSines)
{
    if (wide::enabled())
        wide::fftPasses (re, im, n, cosines, negativeSines);
    else
        fftPassesKernel (re, im, n, cosines, negativeSines);
}

void kernels::pairMeans (const int16_t* f, int n, double* x)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi16 (1);
    const __m128d half = _mm_set1_pd (0.5);
    for (; i + 4 <= n; i += 4)
    {
        // madd with ones adds each adjacent pair of 16-bit values into a 32-bit sum, giving four
        // sums from f[2i] to f[2i + 7]. A sum of two int16 cannot overflow int32.
        const __m128i sums = _mm_madd_epi16 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (f + 2 * i)), ones);
        _mm_storeu_pd (x + i, _mm_mul_pd (_mm_cvtepi32_pd (sums), half));
        // The upper two sums are moved down because the conversion reads only the low two.
        _mm_storeu_pd (x + i + 2, _mm_mul_pd (_mm_cvtepi32_pd (_mm_unpackhi_epi64 (sums, sums)), half));
    }
#endif
    // Handles the remaining pairs, and all of them without SSE2. The int sum times 0.5 is exact (3
    // and 4 give 3.5), so both paths store the same values.
    for (; i < n; ++i)
        x[i] = (f[2 * i] + f[2 * i + 1]) * 0.5;
}
