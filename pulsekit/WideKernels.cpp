// The four-lane kernels (see Wide.h and Kernels.inc). Everything after the target switch
// below is compiled for AVX2 and runs only once wide::enabled() has said so. Only code defined
// after the switch is compiled for it: the inline functions of the headers included above it (the
// standard library, LocalSection, DoublePair) keep the baseline instruction set, so no shared copy
// of them can carry AVX2 instructions into the rest of the library. The target has no FMA, so
// no product and sum can be fused.
#include "pulsekit/Wide.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "pulsekit/DoublePair.h"
#include "pulsekit/IirFilter.h"
#include "pulsekit/Kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target ("avx2")

namespace
{
/** Four doubles in one AVX register. */
struct Four
{
    __m256d v;

    static Four of (double l0, double l1, double l2, double l3) { return { _mm256_set_pd (l3, l2, l1, l0) }; }
    static Four both (double x) { return { _mm256_set1_pd (x) }; }
    static Four load (const double* p) { return { _mm256_loadu_pd (p) }; }
    void store (double* p) const { _mm256_storeu_pd (p, v); }
    double lane (int i) const
    {
        alignas (32) double t[4];
        _mm256_store_pd (t, v);
        return t[i];
    }
    /** Lanes 0 and 1. */
    DoublePair lower() const { return { _mm256_castpd256_pd128 (v) }; }
    /** Lanes 2 and 3. */
    DoublePair upper() const { return { _mm256_extractf128_pd (v, 1) }; }
    /** (l.lo, l.hi, u.lo, u.hi). */
    static Four join (DoublePair l, DoublePair u) { return { _mm256_insertf128_pd (_mm256_castpd128_pd256 (l.v), u.v, 1) }; }
    /** (x, prev lanes 0 to 2). */
    static Four shiftIn (Four prev, double x)
    {
        return { _mm256_blend_pd (_mm256_permute4x64_pd (prev.v, _MM_SHUFFLE (2, 1, 0, 3)), _mm256_set1_pd (x), 0x1) };
    }
    /** |(float) lane| of lanes 0, 1 and 3 (the conversion rounds as the scalar one does). */
    void storeAbsFloats (float* l0, float* l1, float* l3) const
    {
        const __m128 f = _mm_andnot_ps (_mm_set1_ps (-0.0f), _mm256_cvtpd_ps (v));
        _mm_store_ss (l0, f);
        _mm_store_ss (l1, _mm_shuffle_ps (f, f, _MM_SHUFFLE (1, 1, 1, 1)));
        _mm_store_ss (l3, _mm_shuffle_ps (f, f, _MM_SHUFFLE (3, 3, 3, 3)));
    }
};

// (Free functions: GCC does not apply the target switch to friends defined in a class.)
Four operator+ (Four a, Four b) { return { _mm256_add_pd (a.v, b.v) }; }
Four operator- (Four a, Four b) { return { _mm256_sub_pd (a.v, b.v) }; }
Four operator* (Four a, Four b) { return { _mm256_mul_pd (a.v, b.v) }; }
} // namespace

#include "pulsekit/Kernels.inc"

void wide::sensorBands (LocalSection* s, const kernels::BankIo& io, int n)
{
    sensorBankKernel (s, io, n);
}

void wide::keyCascade (const double* lowPass, const double* highPass, double* s1, double* s2, const double* in, int n,
                       int16_t* out)
{
    keyCascadeKernel (lowPass, highPass, s1, s2, in, n, out);
}

void wide::fftPasses (double* re, double* im, int n, const double* cosines, const double* negativeSines)
{
    fftPassesKernel (re, im, n, cosines, negativeSines);
}

#pragma GCC pop_options

#else

void wide::sensorBands (LocalSection*, const kernels::BankIo&, int) {}
void wide::keyCascade (const double*, const double*, double*, double*, const double*, int, int16_t*) {}
void wide::fftPasses (double*, double*, int, const double*, const double*) {}

#endif
