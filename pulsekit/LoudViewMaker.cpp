#include "pulsekit/LoudViewMaker.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace
{
constexpr float NO_SEGMENT = 0.01f;     // peak mark: no segment has begun
constexpr float BLOCK_FLOOR = 327.68f;  // block detectors work on 16-bit-scale block maxima

// The first index in from .. to - 1 whose value is at least level (above it, for firstAbove),
// or to. Comparisons with a NaN are false, as in the detectors' own tests.
template <bool STRICT>
int firstReaching (const float* v, int from, int to, float level)
{
    int k = from;
#if defined(__SSE2__)
    const __m128 l = _mm_set1_ps (level);
    for (; k + 4 <= to; k += 4)
    {
        const __m128 x = _mm_loadu_ps (v + k);
        if (const int mask = _mm_movemask_ps (STRICT ? _mm_cmpgt_ps (x, l) : _mm_cmpge_ps (x, l)))
            return k + __builtin_ctz (static_cast<unsigned> (mask));
    }
#endif
    for (; k < to; ++k)
        if (STRICT ? v[k] > level : v[k] >= level)
            return k;
    return to;
}

int firstAtLeast (const float* v, int from, int to, float level) { return firstReaching<false> (v, from, to, level); }
int firstAbove (const float* v, int from, int to, float level) { return firstReaching<true> (v, from, to, level); }

// out[k] = in[k] x 32768 (exact: a power of two).
void scaled (float* __restrict out, const float* __restrict in, int n)
{
    int k = 0;
#if defined(__SSE2__)
    const __m128 s = _mm_set1_ps (32768.0f);
    for (; k + 4 <= n; k += 4)
        _mm_storeu_ps (out + k, _mm_mul_ps (_mm_loadu_ps (in + k), s));
#endif
    for (; k < n; ++k)
        out[k] = in[k] * 32768.0f;
}
} // namespace

bool LoudViewMaker::setup (int sampleRate, int total, int segmentCapacity)
{
    capacity = std::max (1, segmentCapacity);
    rate = sampleRate;
    frameLength = std::max (1, sampleRate / 75);
    longSpan = 1.714 * rate;
    minGap = 0.32 * rate;
    // The sample counts compared with them are integers: c >= minGap exactly when c >= the
    // smallest integer not below minGap, c > longSpan exactly when c > floor (longSpan).
    minGapCount = static_cast<int64_t> (std::ceil (minGap));
    longSpanCount = static_cast<int64_t> (std::floor (longSpan));
    totalSamples = std::max (0, total);
    frameTotal = std::ceil (static_cast<float> (totalSamples) / static_cast<float> (frameLength));
    decayStep = static_cast<int> (rate / 44100.0 * 512.0);
    samplesSeen = 0;

    const float q = static_cast<float> (1.0 / std::sqrt (2.0));
    lowFilter.setBandPassQ (150.0f, static_cast<float> (rate), 0.9f);
    midFilter.setBand (283.0f, 6000.0f, static_cast<float> (rate), q);
    highFilter.setHighPass (6000.0f, static_cast<float> (rate), q);
    const size_t work = static_cast<size_t> (frameLength) * 128;
    lowWork.assign (work, 0.0f);
    midWork.assign (work, 0.0f);
    highWork.assign (work, 0.0f);
    full.assign (static_cast<size_t> (frameLength), 0.0f);
    low = mid = high = full;

    frameCounter = 0;
    for (auto* d : { &seg[0], &seg[1], &seg[2], &blocks[0], &blocks[1] })
    {
        *d = Detector();
        d->list.assign (static_cast<size_t> (capacity), Segment());
        d->list[0] = { NO_SEGMENT, NO_SEGMENT };
    }
    avgSum = 0.0f;
    avgFrames = 0;
    onset = previousCut = false;
    cutPoint = -1;
    std::fill (std::begin (overall), std::end (overall), 0.0f);
    overallP = 0;
    for (auto& bp : bandPoints)
        bp = BandPoints();
    for (auto& row : dotsPoints)
        std::fill (std::begin (row), std::end (row), 0);
    dotsP[0] = dotsP[1] = 0;
    loudEntries.assign (LOUD_ENTRIES, LoudEntry());
    dotsEntries.assign (DOTS_ENTRIES, DotsEntry());
    bandDb.assign (LOUD_ENTRIES * 3, 0);
    loudCount = dotsCount = 0;
    normaliser = 32768.0;
    return true;
}

void LoudViewMaker::endSegment (Detector& det, float peak, bool block)
{
    if (det.stored < capacity)
    {
        auto& s = det.list[static_cast<size_t> (det.stored)];
        (block ? s.blockPeak : s.peak) = peak;
        ++det.stored;
    }
    ++det.completed;
    det.pending.push_back (peak);
}

void LoudViewMaker::segmentRun (Detector& det, const float* values, int n, int lastAt, bool lowBand, bool highBand)
{
    // The detector's running values live in locals for the chunk; lastAt is the chunk index of
    // the track's last sample (outside 0 .. n - 1 when it is not in this chunk).
    if (det.finished)
        return;
    const float f = highBand ? 0.66f : 0.75f;
    float b = det.b;
    int64_t c = det.c;
    int d = det.d;
    bool begun = det.begun;
    // The level that continues or starts a segment, b x f above the mark and the mark itself
    // below it; recomputed whenever b changes.
    auto attackLevel = [f] (float peak) { return peak > NO_SEGMENT ? peak * f : NO_SEGMENT; };
    float level = attackLevel (b);
    for (int k = 0; k < n; ++k)
    {
        // Runs of samples that change nothing but the counters are passed over in one go:
        // before the first segment, those at or below the mark; in a segment, those below the
        // attack level while the segment is younger than the long span (each resets the decay
        // counter). The track's last sample is always taken one by one.
        const int stop = lastAt >= k && lastAt < n ? lastAt : n;
        if (! begun)
        {
            const int j = firstAbove (values, k, stop, NO_SEGMENT);
            c += j - k;
            k = j;
        }
        else if (c < longSpanCount)
        {
            const int end = static_cast<int> (std::min<int64_t> (stop, k + (longSpanCount - c)));
            const int j = firstAtLeast (values, k, end, level);
            if (j > k)
            {
                c += j - k;
                d = 0;
                k = j;
            }
        }
        if (k >= n)
            break;
        const float v = values[k];
        ++c;
        if (! begun)
        {
            if (v > NO_SEGMENT)
            {
                begun = true;
                b = v;
                level = attackLevel (b);
                c = 0;
                if (lowBand)
                    onset = true;
            }
        }
        else if (v >= level)
        {
            if (c >= minGapCount)
            {
                endSegment (det, b, false);
                b = v;
                c = 0;
                d = 0;
                if (lowBand)
                    onset = true;
            }
            else if (v > b)
                b = v;
            level = attackLevel (b);
        }
        else if (c > longSpanCount)
        {
            if (++d >= decayStep)
            {
                b = std::max (b * 0.9938303f, NO_SEGMENT);
                level = attackLevel (b);
                d = 0;
            }
        }
        else
            d = 0;
        if (k == lastAt)
        {
            if (begun)
                endSegment (det, b, false);
            det.finished = true;
            break;
        }
    }
    det.b = b;
    det.c = c;
    det.d = d;
    det.begun = begun;
}

void LoudViewMaker::blockRun (Detector& det, const float* values, int n, int lastAt)
{
    if (det.finished)
        return;
    float b = det.b, blockMax = det.blockMax;
    int64_t c = det.c;
    int d = det.d;
    bool begun = det.begun;
    for (int k = 0; k < n;)
    {
        if (begun && c % 4 == 0)
        {
            // Whole blocks whose maximum stays below the attack level, while the segment is
            // younger than the long span, change nothing but the counters (each resets the decay
            // counter): they are passed over in one go. A block reaches the level exactly when
            // one of its samples does. The track's last sample is always taken block by block.
            const float level = b > BLOCK_FLOOR ? 0.75f * b : BLOCK_FLOOR;
            const int64_t blocks = (longSpanCount - c) / 4;
            if (blocks > 0)
            {
                const int stop = lastAt >= k && lastAt < n ? lastAt : n;
                const int j = firstAtLeast (values, k, static_cast<int> (std::min<int64_t> (stop, k + 4 * blocks)), level);
                const int skipped = (j - k) / 4;
                if (skipped > 0)
                {
                    c += 4 * static_cast<int64_t> (skipped);
                    d = 0;
                    k += 4 * skipped;
                    continue;
                }
            }
        }
        // The samples up to the end of the block (the count reaching a multiple of 4, or the
        // track's last sample), or of the chunk.
        int end = static_cast<int> (std::min<int64_t> (n, k + (4 - c % 4)));
        const bool last = lastAt >= k && lastAt < end;
        if (last)
            end = lastAt + 1;
        c += end - k;
        for (; k < end; ++k)
            blockMax = std::max (blockMax, values[k]);
        if (c % 4 != 0 && ! last)
            continue;
        const float m = blockMax;
        if (! begun)
        {
            if (m > BLOCK_FLOOR)
            {
                begun = true;
                b = m;
                c = 0;
                det.grew += 1;
                det.lastValue = m;
            }
        }
        else if ((b > BLOCK_FLOOR && m >= 0.75f * b) || (b <= BLOCK_FLOOR && m >= BLOCK_FLOOR))
        {
            if (c >= minGapCount)
            {
                endSegment (det, b, true);
                det.grew += 1;
                det.lastValue = b;
                b = m;
                c = 0;
                d = 0;
            }
            else if (m > b)
                b = m;
        }
        else if (c > longSpanCount)
        {
            d += 4;
            if (d >= decayStep)
            {
                b = std::max (b * 0.9938303f, BLOCK_FLOOR);
                d = 0;
            }
        }
        else
            d = 0;
        blockMax = 0.0f;
        if (last)
        {
            if (begun)
            {
                endSegment (det, b, true);
                det.grew += 1;
                det.lastValue = b;
            }
            det.finished = true;
            break;
        }
    }
    det.b = b;
    det.c = c;
    det.d = d;
    det.begun = begun;
    det.blockMax = blockMax;
}

int LoudViewMaker::process (const float* mono, const float* lowIn, const float* midIn, const float* highIn, int count)
{
    for (int done = 0; done < count;)
    {
        const int n = std::min (frameLength, count - done);
        const float* x = mono + done;
        const float* bands[3] = { lowIn != nullptr ? lowIn + done : nullptr, midIn != nullptr ? midIn + done : nullptr,
                                  highIn != nullptr ? highIn + done : nullptr };
        IirPassFilter* filters[3] = { &lowFilter, &midFilter, &highFilter };
        std::vector<float>* works[3] = { &lowWork, &midWork, &highWork };
        for (int b = 0; b < 3; ++b)
            if (bands[b] == nullptr)
            {
                float* w = works[b]->data();
                filters[b]->process (x, w, n);
                for (int k = 0; k < n; ++k)
                    w[k] = std::fabs (w[k]);
                bands[b] = w;
            }

        ++frameCounter;
        scaled (full.data(), x, n);
        scaled (low.data(), bands[0], n);
        scaled (mid.data(), bands[1], n);
        scaled (high.data(), bands[2], n);
        blocks[0].grew = blocks[1].grew = 0;

        // Detection, in the order low segments, low blocks, averaging, mid segments, mid blocks,
        // high segments; every detector sees the samples of the frame one by one.
        const int64_t lastIndex = static_cast<int64_t> (totalSamples) - 1;
        const int lastAt = lastIndex >= samplesSeen && lastIndex < samplesSeen + n ? static_cast<int> (lastIndex - samplesSeen) : -1;
        segmentRun (seg[0], low.data(), n, lastAt, true, false);
        blockRun (blocks[0], low.data(), n, lastAt);
        bool produced = false, followsCut = false;
        float value = 0.0f;
        {
            for (int k = 0; k < n; ++k)
                avgSum += std::fabs (full[static_cast<size_t> (k)]);
            ++avgFrames;
            if (avgFrames > 8 || onset)
            {
                value = avgSum / static_cast<float> (frameLength * avgFrames);
                produced = true;
                followsCut = previousCut;
                previousCut = onset && avgFrames <= 8;
                avgSum = 0.0f;
                avgFrames = 0;
                onset = false;
            }
        }
        segmentRun (seg[1], mid.data(), n, lastAt, false, false);
        blockRun (blocks[1], mid.data(), n, lastAt);
        segmentRun (seg[2], high.data(), n, lastAt, false, true);
        samplesSeen += n;

        // Overall level points.
        const double x1 = frameTotal * 0.0025;
        // A finished point is its sum x 75 / (2 x1), evaluated in that order.
        auto finishPoint = [x1] (double v) { return static_cast<float> (v * 75.0 / (2.0 * x1)); };
        int target = seg[0].finished ? LOUD_ENTRIES
                                     : std::min (LOUD_ENTRIES - 1, x1 > 0.0 ? static_cast<int> (frameCounter / x1) : 0);
        if (target > overallP)
        {
            if (overallP < LOUD_ENTRIES)
                overall[overallP] = finishPoint (overall[overallP]);
            for (int i = overallP + 1; i <= target && i < LOUD_ENTRIES; ++i)
                overall[i] = 0.0f;
            overallP = target;
        }
        if (produced && overallP < LOUD_ENTRIES)
        {
            if (followsCut && cutPoint >= 0)
                overall[cutPoint] += cutPoint == overallP ? value : finishPoint (value);
            else
            {
                overall[overallP] += value;
                cutPoint = overallP;
            }
        }

        for (int b = 0; b < 3; ++b)
            if (! seg[b].pending.empty() || (seg[b].finished && bandPoints[b].p < LOUD_ENTRIES))
                updateBandPoints (bandPoints[b], seg[b], seg[b].finished);

        // New loud entries.
        int ready = (seg[0].finished && seg[1].finished && seg[2].finished)
                        ? LOUD_ENTRIES
                        : std::min ({ overallP, bandPoints[0].p, bandPoints[1].p, bandPoints[2].p });
        ready = std::min (ready, LOUD_ENTRIES);
        for (int i = loudCount; i < ready; ++i)
        {
            const double v[3] = { bandPoints[0].points[i] * 0.5, bandPoints[1].points[i] * 0.25, bandPoints[2].points[i] };
            for (int b = 0; b < 3; ++b)
            {
                int db = 0;
                if (v[b] > 0.0)
                    db = static_cast<int> (std::clamp (20.0 * std::log10 (v[b] / normaliser) + 30.5, 0.0, 30.0));
                bandDb[static_cast<size_t> (i) * 3 + static_cast<size_t> (b)] = db;
            }
            loudEntries[static_cast<size_t> (i)].level
                = static_cast<float> (overall[i] * std::min (1.0, bandPoints[0].points[i] / 32768.0 * 0.75 + 0.25));
        }
        loudCount = std::max (loudCount, ready);

        // Dots points and entries.
        updateDots (0, blocks[0]);
        updateDots (1, blocks[1]);
        const int dotsReadyNow = (blocks[0].finished && blocks[1].finished) ? DOTS_ENTRIES : std::min (dotsP[0], dotsP[1]);
        for (int i = dotsCount; i < dotsReadyNow && i < DOTS_ENTRIES; ++i)
        {
            auto& e = dotsEntries[static_cast<size_t> (i)];
            e.level = dotsPoints[0][i] != 0 ? static_cast<float> (dotsPoints[0][i]) : (dotsPoints[1][i] != 0 ? 1.0f : 0.0f);
            e.second = 5;
        }
        dotsCount = std::max (dotsCount, std::min (dotsReadyNow, DOTS_ENTRIES));
        done += n;
    }
    return 1;
}

void LoudViewMaker::updateBandPoints (BandPoints& bp, Detector& det, bool finishing)
{
    const double x2 = frameTotal * 0.005;
    auto finishSlot = [x2] (double v) { return static_cast<float> (v * 75.0 / (2.0 * x2)); };
    double elapsed = frameCounter - bp.lastFrame + bp.carried;
    auto closeSteps = [&] {
        bool first = true;
        while (x2 > 0.0 && elapsed >= x2 && bp.p < LOUD_ENTRIES)
        {
            const float v = first ? finishSlot (bp.points[bp.p]) : 0.0f;
            bp.points[bp.p] = v;
            if (bp.p + 1 < LOUD_ENTRIES)
                bp.points[bp.p + 1] = v;
            bp.p += 2;
            elapsed -= x2;
            first = false;
        }
        if (bp.p < LOUD_ENTRIES)
            bp.points[bp.p] = first ? bp.points[bp.p] : 0.0f;
    };
    for (float peak : det.pending)
    {
        closeSteps();
        if (bp.p < LOUD_ENTRIES)
            bp.points[bp.p] += std::trunc (peak);
    }
    det.pending.clear();
    if (finishing)
    {
        // The track has ended: the open step is closed and every later slot stays 0.
        closeSteps();
        if (bp.p < LOUD_ENTRIES)
        {
            const float v = finishSlot (bp.points[bp.p]);
            bp.points[bp.p] = v;
            if (bp.p + 1 < LOUD_ENTRIES)
                bp.points[bp.p + 1] = v;
            for (int i = bp.p + 2; i < LOUD_ENTRIES; ++i)
                bp.points[i] = 0.0f;
        }
        bp.p = LOUD_ENTRIES;
    }
    bp.carried = elapsed;
    bp.lastFrame = frameCounter;
}

void LoudViewMaker::updateDots (int band, Detector& det)
{
    const int s = std::max (1, (totalSamples / frameLength) / 100);
    int& p = dotsP[band];
    int* points = dotsPoints[band];
    const int target = det.finished ? DOTS_ENTRIES : std::min (DOTS_ENTRIES - 1, frameCounter / s);
    if (target > p)
    {
        if (p < DOTS_ENTRIES)
            points[p] = static_cast<int> (static_cast<int64_t> (points[p]) * 75 / (2 * s));
        for (int i = p + 1; i <= target && i < DOTS_ENTRIES; ++i)
            points[i] = 0;
        p = target;
    }
    if (det.grew > 0 && p < DOTS_ENTRIES && frameCounter > 50)
        points[p] += static_cast<int> (det.lastValue);
    det.grew = 0;
}

int LoudViewMaker::colourClass (int l, int m, int h)
{
    if (l < 14)
        return m - h > 3 ? 4 : 5;
    if (m < h)
        return l > h ? 2 : 3;
    return l > m ? 0 : 1;
}

void LoudViewMaker::classifyPoints (int first, int end)
{
    first = std::max (0, first);
    end = std::min (end, LOUD_ENTRIES);
    for (int i = first; i < end; ++i)
        loudEntries[static_cast<size_t> (i)].colour
            = colourClass (decibels (i, 0), decibels (i, 1), decibels (i, 2));
}
