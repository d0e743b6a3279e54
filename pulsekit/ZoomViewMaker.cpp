#include "pulsekit/ZoomViewMaker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The largest |v[k]| of n finite values (0 for none), two lanes at a time where SSE2 is there:
// the largest of finite values is the same in any order.
double largestMagnitude (const double* v, int n)
{
    double top = 0.0;
    int k = 0;
#if defined(__SSE2__)
    const __m128d sign = _mm_set1_pd (-0.0);
    __m128d tops = _mm_setzero_pd();
    for (; k + 2 <= n; k += 2)
        tops = _mm_max_pd (tops, _mm_andnot_pd (sign, _mm_loadu_pd (v + k)));
    top = std::max (_mm_cvtsd_f64 (tops), _mm_cvtsd_f64 (_mm_unpackhi_pd (tops, tops)));
#endif
    for (; k < n; ++k)
        top = std::max (top, std::fabs (v[k]));
    return top;
}
} // namespace

bool ZoomViewMaker::setup (int rate, int total)
{
    sampleRate = rate;
    totalFrames = std::max (0, total);
    pointLength = std::max (1, rate / 150);
    pointBuffer.assign (static_cast<size_t> (pointLength), 0);
    pointPeak = 0;
    filteredPeak = 0.0;
    points.assign (static_cast<size_t> ((static_cast<int64_t> (totalFrames) + pointLength - 1) / pointLength), Entry());

    // Second-order Butterworth low-pass at 150 Hz by the bilinear transform.
    const double w = std::tan (471.23889803846896 / rate) / 6.283185307179586;
    const double b = w * 6.283185307179586 / (1.0 / std::sqrt (2.0));
    const double c = w * 39.47841760435743 * w;
    const double a = w * 78.95683520871486 * w;
    const double d = b + 1.0 + c;
    filter = Biquad();
    filter.a1 = (a - 2.0) / d;
    filter.a2 = (1.0 - b + c) / d;
    filter.b0 = c / d;
    filter.b1 = a / d;
    filter.b2 = c / d;

    framesFed = buffered = entryCount = 0;
    trackMaximum = 0;
    normaliseAtEnd = true;
    return true;
}

void ZoomViewMaker::feed (const int16_t* pairs, int n) { take (pairs, nullptr, n); }

void ZoomViewMaker::feedFiltered (const int16_t* pairs, const double* filtered, int n) { take (pairs, filtered, n); }

void ZoomViewMaker::take (const int16_t* pairs, const double* filtered, int n)
{
    for (int i = 0; i < n && framesFed < totalFrames;)
    {
        const int piece = std::min ({ pointLength - buffered, n - i, totalFrames - framesFed });
        // The frames' mono samples (filterInput) go to the point buffer; m = min (32767, |mono|)
        // raises both the track's and the entry's peak.
        int16_t* to = pointBuffer.data() + buffered;
        const int16_t* from = pairs + 2 * static_cast<size_t> (i);
        int top = trackMaximum, peak = pointPeak;
        int k = 0;
#if defined(__SSE2__)
        {
            const __m128i ones = _mm_set1_epi16 (1), zero = _mm_setzero_si128();
            __m128i tops = _mm_setzero_si128();
            for (; k + 8 <= piece; k += 8)
            {
                // l + r of four frames per register, halved toward zero.
                __m128i s0 = _mm_madd_epi16 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + 2 * k)), ones);
                __m128i s1 = _mm_madd_epi16 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + 2 * k + 8)), ones);
                s0 = _mm_srai_epi32 (_mm_add_epi32 (s0, _mm_srli_epi32 (s0, 31)), 1);
                s1 = _mm_srai_epi32 (_mm_add_epi32 (s1, _mm_srli_epi32 (s1, 31)), 1);
                const __m128i mono = _mm_packs_epi32 (s0, s1);   // within 16 bits: nothing saturates
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (to + k), mono);
                // |mono| with -32768 held at 32767, as min (32767, |mono|).
                tops = _mm_max_epi16 (tops, _mm_max_epi16 (mono, _mm_subs_epi16 (zero, mono)));
            }
            alignas (16) int16_t t[8];
            _mm_store_si128 (reinterpret_cast<__m128i*> (t), tops);
            for (int16_t v : t)
                peak = std::max (peak, static_cast<int> (v));
        }
#endif
        for (; k < piece; ++k)
        {
            const int mono = static_cast<int> (filterInput (from[2 * k], from[2 * k + 1]));
            to[k] = static_cast<int16_t> (mono);
            peak = std::max (peak, std::min (32767, std::abs (mono)));
        }
        if (filtered != nullptr)
            filteredPeak = std::max (filteredPeak, largestMagnitude (filtered + i, piece));
        top = std::max (top, peak);
        trackMaximum = static_cast<int16_t> (top);
        pointPeak = peak;
        i += piece;
        framesFed += piece;
        buffered += piece;
        if (buffered == pointLength || framesFed >= totalFrames)
        {
            computePoint (filtered != nullptr);
            buffered = 0;
            pointPeak = 0;
        }
        if (framesFed >= totalFrames)
        {
            if (normaliseAtEnd)
                normalize();
            return;
        }
    }
}

void ZoomViewMaker::computePoint (bool filtered)
{
    double top = filteredPeak;
    filteredPeak = 0.0;
    if (entryCount >= static_cast<int> (points.size()) || buffered <= 0)
        return;
    // The low-pass over the entry's mono samples (unless it has run already); its state carries
    // over to the next entry. The filtered peak q is the largest min (32767, |trunc (y)|); that
    // function of |y| never decreases, so q follows from the largest |y|.
    const int p = pointPeak;
    if (! filtered)
    {
        LocalSection s (filter);   // in locals, so that the recursion stays in registers
        const int16_t* mono = pointBuffer.data();
        for (int k = 0; k < buffered; ++k)
            top = std::max (top, std::fabs (s.step (mono[k])));
        s.storeState (filter);
    }
    // The integer conversion truncates toward zero.
    const int q = top < 32767.0 ? static_cast<int> (top) : 32767;

    int cls = 7;
    if (p != 0)
    {
        const double ratio = static_cast<double> (q) / p;
        for (int i = 0; i < 8; ++i)
            if (ratio >= 1.0 - (i + 1) * 0.125)
            {
                cls = i;
                break;
            }
    }
    auto& e = points[static_cast<size_t> (entryCount)];
    e.value = static_cast<int16_t> (p);
    e.cls = static_cast<int16_t> (cls);
    ++entryCount;
}

int ZoomViewMaker::heightOf (int h)
{
    const double x = h / 256.0;
    return static_cast<int> (x * x * 0.001922003844007688);
}

void ZoomViewMaker::normalize()
{
    for (int i = 0; i < entryCount; ++i)
    {
        auto& e = points[static_cast<size_t> (i)];
        if (trackMaximum == 0)
            e.value = 0;
        else
            e.value = static_cast<int16_t> (heightOf (static_cast<int> (static_cast<double> (e.value) / trackMaximum * 32767.0)));
    }
}
