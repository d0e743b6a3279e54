#include "pulsekit/Analyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "pulsekit/Kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The interface takes samples in 16-bit scale. Anything else is held to a finite range, so
// that no filter can overflow: magnitudes beyond 1e7 are held at 1e7, and values that are not
// numbers (NaN, infinities) count as silence.
constexpr float SAMPLE_LIMIT = 1.0e7f;

float cleanSample (float v)
{
    if (v > -SAMPLE_LIMIT && v < SAMPLE_LIMIT)
        return v;
    if (! std::isfinite (v))
        return 0.0f;
    return v > 0.0f ? SAMPLE_LIMIT : -SAMPLE_LIMIT;
}

// A clean sample truncated toward zero to an integer, low 16 bits kept as a signed value.
int16_t toInt16 (float clean)
{
    return static_cast<int16_t> (static_cast<uint16_t> (static_cast<uint32_t> (static_cast<int32_t> (clean)) & 0xFFFFu));
}

#if defined(__SSE2__)
// Four samples at a time, with exactly the scalar functions' results.
__m128 cleanSamples (__m128 v)
{
    const __m128 sign = _mm_set1_ps (-0.0f);
    const __m128 magnitude = _mm_andnot_ps (sign, v);
    const __m128 inRange = _mm_cmplt_ps (magnitude, _mm_set1_ps (SAMPLE_LIMIT));   // false for NaN
    const __m128 finite = _mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max()));   // false for NaN, infinities
    const __m128 held = _mm_or_ps (_mm_and_ps (v, sign), _mm_set1_ps (SAMPLE_LIMIT));
    return _mm_or_ps (_mm_and_ps (inRange, v), _mm_andnot_ps (inRange, _mm_and_ps (finite, held)));
}

/** toInt16 of four clean samples, sign-extended to 32 bits. (Clean samples are below 2^31, so
    the packed conversion truncates exactly as the scalar one.) */
__m128i int16Values (__m128 clean)
{
    const __m128i i = _mm_cvttps_epi32 (clean);
    return _mm_srai_epi32 (_mm_slli_epi32 (i, 16), 16);
}

__m128i absolute (__m128i x)
{
    const __m128i m = _mm_srai_epi32 (x, 31);
    return _mm_sub_epi32 (_mm_xor_si128 (x, m), m);
}
#endif

/** ZoomViewMaker::filterInput of d pairs, four at a time where SSE2 is there. */
void zoomInputs (const int16_t* p, int d, double* zoomIn)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi16 (1);
    for (; i + 4 <= d; i += 4)
    {
        const __m128i sums = _mm_madd_epi16 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p + 2 * i)), ones);
        // Halved toward zero: add one to negative sums before the arithmetic shift.
        const __m128i halves = _mm_srai_epi32 (_mm_add_epi32 (sums, _mm_srli_epi32 (sums, 31)), 1);
        _mm_storeu_pd (zoomIn + i, _mm_cvtepi32_pd (halves));
        _mm_storeu_pd (zoomIn + i + 2, _mm_cvtepi32_pd (_mm_unpackhi_epi64 (halves, halves)));
    }
#endif
    for (; i < d; ++i)
        zoomIn[i] = ZoomViewMaker::filterInput (p[2 * i], p[2 * i + 1]);
}

/** |toInt16 (clean)| of both channels of one frame. */
void frameMagnitudes (float l, float r, int& a, int& b)
{
    a = std::abs (static_cast<int> (toInt16 (cleanSample (l))));
    b = std::abs (static_cast<int> (toInt16 (cleanSample (r))));
}
} // namespace

int Analyzer::bpmTimes100 (float tempo)
{
    const double v = static_cast<double> (tempo) * 100.0 + 0.5;
    return v > 0.0 && v < 2147483647.0 ? static_cast<int> (v) : 0;
}

int32_t Analyzer::periodTempo (float periodMs)
{
    if (! (periodMs > 0.0f))
        return 0;
    const double v = 60000.0 / static_cast<double> (periodMs) * 100.0 + 0.5;
    return v < 2147483647.0 ? static_cast<int32_t> (v) : 0;
}

void PreChecker::feed (int count, const float* ch0, const float* ch1)
{
    // Frame by frame, the statistics take every frame up to the last loud one and keep the quiet
    // frames after it pending. The magnitudes are integers and every sum stays far below 2^53,
    // so the sums are exact in any order: a slice of frames is summed as a whole, and only its
    // trailing quiet frames are looked at one by one.
    constexpr int SLICE = 8192;   // keeps the packed 32-bit partial sums (4 x 2048 frames) exact
    for (int start = 0; start < count; start += SLICE)
    {
        const int m = std::min (SLICE, count - start);
        const float* l = ch0 + start;
        const float* r = ch1 + start;
        int64_t total = 0;
        int top = 0;
        int i = 0;
#if defined(__SSE2__)
        {
            __m128i sums = _mm_setzero_si128(), tops = _mm_setzero_si128();
            for (; i + 4 <= m; i += 4)
            {
                const __m128i a = absolute (int16Values (cleanSamples (_mm_loadu_ps (l + i))));
                const __m128i b = absolute (int16Values (cleanSamples (_mm_loadu_ps (r + i))));
                sums = _mm_add_epi32 (sums, _mm_add_epi32 (a, b));
                const __m128i larger = _mm_add_epi32 (a, _mm_and_si128 (_mm_sub_epi32 (b, a), _mm_cmpgt_epi32 (b, a)));
                tops = _mm_add_epi32 (tops, _mm_and_si128 (_mm_sub_epi32 (larger, tops), _mm_cmpgt_epi32 (larger, tops)));
            }
            alignas (16) int32_t s4[4], t4[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (s4), sums);
            _mm_store_si128 (reinterpret_cast<__m128i*> (t4), tops);
            for (int k = 0; k < 4; ++k)
            {
                total += s4[k];
                top = std::max (top, static_cast<int> (t4[k]));
            }
        }
#endif
        for (; i < m; ++i)
        {
            int a, b;
            frameMagnitudes (l[i], r[i], a, b);
            total += a + b;
            top = std::max ({ top, a, b });
        }
        int last = m - 1;   // the slice's last loud frame
        int64_t trailSum = 0;
        int trailTop = 0;
        for (; last >= 0; --last)
        {
            int a, b;
            frameMagnitudes (l[last], r[last], a, b);
            if (a >= 10 || b >= 10)
                break;
            trailSum += a + b;
            trailTop = std::max ({ trailTop, a, b });
        }
        if (last < 0)
        {
            runSum += static_cast<double> (total);
            runMaximum = std::max (runMaximum, static_cast<double> (top));
            runLength += m;
            continue;
        }
        // The pending run and the frames up to the loud one are committed (the slice's largest
        // magnitude is a loud frame's, the quiet ones all being below 10).
        sum += runSum + static_cast<double> (total - trailSum);
        maximum = std::max ({ maximum, runMaximum, static_cast<double> (top) });
        counted += runLength + last + 1;
        runSum = static_cast<double> (trailSum);
        runMaximum = static_cast<double> (trailTop);
        runLength = m - 1 - last;
    }
}

//==============================================================================
Analyzer::Analyzer() { reset(); }

Analyzer::~Analyzer() { reset(); }

void Analyzer::reset()
{
    ready = beat = wave = zoom = key = preDone = analysed = false;
    rate = blockLen = total = 0;
    beatParam = 32;
    variedMode = false;
    mono.reset();
    pairs.reset();
    riderBuffers.reset();
    fed = fill = 0;
    bpm = 0.0f;
    beats.clear();
    loudDelivered = 0;
}

void Analyzer::setup (int sampleRate, int totalFrames, int beatParameter, bool varied, bool waveFlag, bool zoomFlag,
                      bool keyFlag)
{
    if (ready || (sampleRate != 44100 && sampleRate != 48000) || totalFrames < 1 || beatParameter < 0)
        return;
    reset();
    beat = beatParameter != 0;
    key = keyFlag;
    preDone = ! keyFlag;
    zoom = zoomFlag;
    wave = waveFlag;
    blockLen = sampleRate / 75;
    rate = sampleRate;
    total = totalFrames;
    if (varied)
    {
        const int quarter = beatParameter / 4;
        if (beatParameter % 4 == 0 && quarter > 0 && (quarter & (quarter - 1)) == 0)
            beatParam = beatParameter;
        variedMode = true;
    }
    mono.reset (new float[static_cast<size_t> (blockLen)]);
    pairs.reset (new int16_t[static_cast<size_t> (blockLen) * 2]);
    riderBuffers.reset (new double[static_cast<size_t> (blockLen) * 4]);
    checker = PreChecker();

    sensor.setup (rate, 0, total);
    simpleEnvelope.setup (rate, total);
    envelope.setup (rate, total);
    if (! variedMode)
        adjuster.setup (rate, total);
    loud.setup (rate, total);
    zoomView.setup (rate, total);
    keyRank.setup (rate, total);
    ready = true;
}

void Analyzer::feedPrePass (const float* ch0, const float* ch1, int count)
{
    if (! ready || preDone || analysed || count <= 0 || ch0 == nullptr || ch1 == nullptr)
        return;
    checker.feed (count, ch0, ch1);
    fed += count;
    if (fed >= total)
    {
        if (key)
        {
            const double mean = checker.counted > 0 ? checker.sum * 0.5 / checker.counted : 0.0;
            keyRank.setLevels (checker.counted, checker.maximum, mean);
        }
        preDone = true;
        fed = 0;
    }
}

void Analyzer::feedMainPass (const float* ch0, const float* ch1, int n)
{
    if (! ready || ! preDone || analysed || n <= 0 || ch0 == nullptr || ch1 == nullptr)
        return;
    float* m = mono.get();
    int16_t* p = pairs.get();
    for (int i = 0; i < n;)
    {
        // Frames up to the end of the block or of the track, whichever comes first.
        const int take = std::min ({ blockLen - fill, n - i, total - fed });
        int k = 0;
#if defined(__SSE2__)
        for (; k + 4 <= take; k += 4, i += 4)
        {
            const __m128 l = cleanSamples (_mm_loadu_ps (ch0 + i)), r = cleanSamples (_mm_loadu_ps (ch1 + i));
            const __m128d scale = _mm_set1_pd (1.0 / 65536.0);
            const __m128d low = _mm_mul_pd (_mm_add_pd (_mm_cvtps_pd (l), _mm_cvtps_pd (r)), scale);
            const __m128d high = _mm_mul_pd (_mm_add_pd (_mm_cvtps_pd (_mm_movehl_ps (l, l)), _mm_cvtps_pd (_mm_movehl_ps (r, r))), scale);
            _mm_storeu_ps (m + fill + k, _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high)));
            const __m128i li = int16Values (l), ri = int16Values (r);
            const __m128i interleaved = _mm_packs_epi32 (_mm_unpacklo_epi32 (li, ri), _mm_unpackhi_epi32 (li, ri));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (p + 2 * (fill + k)), interleaved);
        }
#endif
        for (; k < take; ++k, ++i)
        {
            const float l = cleanSample (ch0[i]), r = cleanSample (ch1[i]);
            m[fill + k] = static_cast<float> ((static_cast<double> (l) + r) * (1.0 / 65536.0));
            p[2 * (fill + k)] = toInt16 (l);
            p[2 * (fill + k) + 1] = toInt16 (r);
        }
        fill += take;
        fed += take;
        if (fill == blockLen || fed >= total)
        {
            dispatchBlock();
            fill = 0;
            if (fed >= total)
            {
                finishAnalysis();
                break;
            }
        }
    }
    if ((fed / n) % 4 == 0)
        std::this_thread::yield();
}

void Analyzer::dispatchBlock()
{
    const int d = fill;
    const int16_t* p = pairs.get();
    if (beat)
    {
        // The bass envelope's and the zoom preview's low-passes ride along with the sensor's bands.
        double* const bassIn = riderBuffers.get();
        double* const bassOut = bassIn + blockLen;
        double* const zoomIn = bassOut + blockLen;
        double* const zoomOut = zoomIn + blockLen;
        peakss::BandRiders riders;
        riders.bassFirst = &envelope.bassFirst();
        riders.bassSecond = &envelope.bassSecond();
        riders.bassIn = bassIn;
        riders.bassOut = bassOut;
        if (zoom)
        {
            riders.zoom = &zoomView.lowPass();
            riders.zoomIn = zoomIn;
            riders.zoomOut = zoomOut;
        }
        // The envelope's input, UnitEnvelopeMaker::bassInput of each pair.
        kernels::pairMeans (p, d, bassIn);
        if (zoom)
            zoomInputs (p, d, zoomIn);
        sensor.feed (mono.get(), d, wave ? &loud : nullptr, &riders);
        envelope.feedFiltered (bassOut, d);
        if (! variedMode)
            adjuster.feed (p, d);
        if (zoom)
            zoomView.feedFiltered (p, zoomOut, d);
    }
    else
    {
        if (wave)
            loud.process (mono.get(), nullptr, nullptr, nullptr, d);
        if (zoom)
            zoomView.feed (p, d);
    }
    if (key)
        keyRank.feed (p, d);
}

void Analyzer::finishAnalysis()
{
    if (! ready || analysed)
        return;
    analysed = true;
    if (! beat)
        return;
    BeatList copy = sensor.beats();
    BeatInfoAnalyzer info;
    BeatInfoAnalyzer::Config config;
    config.unused = 1024;
    config.sampleRate = rate;
    const int p1 = beatParam >= 8 ? beatParam / 2 : 0;
    const int p2 = beatParam >= 8 ? beatParam / 2 - 4 : 0;
    bpm = info.analyze (config, peakss::BeatSensor::CHANNELS, std::move (copy), beats, total, p1, p2, variedMode);
    envelope.finish (bpm, beats, variedMode, &info.peaks);
    std::this_thread::yield();
    if (! variedMode)
        adjuster.finish (beats, bpm);
}
