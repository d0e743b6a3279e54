#pragma once
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/*  DoublePair.h: two doubles worked on side by side, for running two independent filter
    sections in one instruction stream. Packed SSE2 arithmetic rounds each lane exactly as the
    scalar operation does (in the thread's rounding mode), so code written over pairs gives,
    lane by lane, bit for bit what the scalar code gives. Without SSE2 the lanes are plain
    doubles.  */
struct DoublePair
{
#if defined(__SSE2__)
    __m128d v;

    static DoublePair of (double lo, double hi) noexcept { return { _mm_set_pd (hi, lo) }; }
    static DoublePair both (double x) noexcept { return { _mm_set1_pd (x) }; }
    static DoublePair load (const double* p) noexcept { return { _mm_loadu_pd (p) }; }
    void store (double* p) const noexcept { _mm_storeu_pd (p, v); }
    double lo() const noexcept { return _mm_cvtsd_f64 (v); }
    double hi() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
    /** (a.hi, b.lo): the pair one lane on from a and b. */
    static DoublePair highLow (DoublePair a, DoublePair b) noexcept { return { _mm_shuffle_pd (a.v, b.v, 1) }; }
    /** (a.lo, b.lo). */
    static DoublePair lowOf (DoublePair a, DoublePair b) noexcept { return { _mm_unpacklo_pd (a.v, b.v) }; }
    /** (a.hi, b.hi). */
    static DoublePair highOf (DoublePair a, DoublePair b) noexcept { return { _mm_unpackhi_pd (a.v, b.v) }; }
    /** Stores |(float) lo| and |(float) hi| (the conversion rounds as the scalar one does); a null
        destination is skipped. */
    void storeAbsFloats (float* l, float* h) const noexcept
    {
        const __m128 f = _mm_andnot_ps (_mm_set1_ps (-0.0f), _mm_cvtpd_ps (v));
        if (l != nullptr)
            _mm_store_ss (l, f);
        _mm_store_ss (h, _mm_shuffle_ps (f, f, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
#else
    double l, h;

    static DoublePair of (double lo, double hi) noexcept { return { lo, hi }; }
    static DoublePair both (double x) noexcept { return { x, x }; }
    static DoublePair load (const double* p) noexcept { return { p[0], p[1] }; }
    void store (double* p) const noexcept { p[0] = l; p[1] = h; }
    double lo() const noexcept { return l; }
    double hi() const noexcept { return h; }
    static DoublePair highLow (DoublePair a, DoublePair b) noexcept { return { a.h, b.l }; }
    static DoublePair lowOf (DoublePair a, DoublePair b) noexcept { return { a.l, b.l }; }
    static DoublePair highOf (DoublePair a, DoublePair b) noexcept { return { a.h, b.h }; }
    void storeAbsFloats (float* lo, float* hi) const noexcept
    {
        if (lo != nullptr)
            *lo = std::fabs (static_cast<float> (l));
        *hi = std::fabs (static_cast<float> (h));
    }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return { a.l + b.l, a.h + b.h }; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return { a.l - b.l, a.h - b.h }; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return { a.l * b.l, a.h * b.h }; }
#endif
};
