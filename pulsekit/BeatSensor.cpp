/*
 * Turns mono samples into beat reports. Each chunk is filtered into four bands, run either in one
 * interleaved bank (shared with a preview low band and other analysers' low-passes) or as separate
 * cascades, and two more channels come from running-mean removal. Every 8 samples the six band
 * means step their PeakDetectors, and a held peak goes to its channel's BeatCandidate, which reads
 * the new interval against its ring of past intervals through TABLE_A and TABLE_B to find a
 * period. After each hop, vote() weighs the flagged candidates into the whole-BPM histogram and
 * clears flags that disagree with its mode; the remaining flags go to the listener, by default
 * BeatListSignal, which merges ring entries into the position-sorted list. setup() must run before
 * feed(), and feed() keeps filter, detector, hop and histogram state across calls.
 */
#include "pulsekit/BeatSensor.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "pulsekit/LoudViewMaker.h"
#include "pulsekit/Kernels.h"

namespace peakss
{
namespace
{
// A reading of an interval: a value strictly between low and high ms counts as ratio beats. Every
// ratio is a quarter multiple, so sums of ratios stay exact in float.
struct Row { float low, high, ratio; };

// Readings of the new interval, in the order they are tried.
constexpr Row TABLE_A[] = { { 500, 1276, 1.5f }, { 468, 1071, 1.25f }, { 923, 2142, 2.5f },
                            { 290, 638, 0.75f }, { 320, 860, 1.0f },   { 290, 428, 0.5f },
                            { 666, 1714, 2.0f }, { 1500, 3333, 4.0f }, { 1125, 2580, 3.0f } };
// Readings of past intervals.
constexpr Row TABLE_B[] = { { 1500, 3333, 4.0f }, { 923, 2142, 2.5f }, { 666, 1714, 2.0f },
                            { 500, 1276, 1.5f },  { 468, 1071, 1.25f }, { 320, 860, 1.0f },
                            { 290, 638, 0.75f },  { 290, 428, 0.5f },   { 1125, 2580, 3.0f } };
constexpr int ROWS = 9;

bool fits (const Row& r, float v) { return r.low < v && v < r.high; }

// Index of the first TABLE_A row at or after from whose range holds b, or -1 when none;
// matchInterval resumes from the row after each one it has tried.
int nextFitting (int from, float b)
{
    for (int r = from; r < ROWS; ++r)
        if (fits (TABLE_A[r], b))
            return r;
    return -1;
}

// The vote's compatibility test is inclusive, unlike the list's.
bool voteCompatible (double c, double l, double tol)
{
    // Example: c = 500 ms, tol = 20. l = 1000 ms (60 BPM) agrees because l / 2 equals c, so half
    // or double tempo passes; l = 666.7 ms (90 BPM) fails all three tests.
    return std::fabs (l - c) <= tol || std::fabs (2.0 * l - c) <= tol || std::fabs (l / 2.0 - c) <= tol;
}

/** The riders' cascades over samples from .. from + n - 1 on their own, section by section. */
void runRiders (const BandRiders& r, int from, int n)
{
    // An empty or negative span runs nothing; callers pass a span the bank did not run, at its
    // offset into the riders' buffers.
    if (n <= 0)
        return;
    if (r.bassIn != nullptr)
    {
        // A scratch buffer of n values made for each call; the result goes to bassOut at the same
        // offset as the input.
        std::vector<double> first (static_cast<size_t> (n));
        iir::cascade (*r.bassFirst, *r.bassSecond, first.data(), r.bassOut + from, r.bassIn + from, n);
    }
    if (r.zoomIn != nullptr)
        r.zoom->process (r.zoomOut + from, r.zoomIn + from, n);
}

// BPM in tenths, rounded: a 500 ms period gives 1200 and 333 ms gives 1802.
int tempoTenths (float period) { return static_cast<int> (60000.0 / period * 10.0 + 0.5); }

// Whole BPM of a period, as the vote histogram indexes it.
int voteBpm (float period) { return static_cast<int> (60000.0f / period + 0.5f); }
} // namespace

//==============================================================================
void PeakDetector::setup (int rate, int startPosition, int step)
{
    *this = PeakDetector();
    sampleRate = rate;
    // All of these lengths are in samples, because time advances by step samples per hop: hold is
    // about 0.29 s, the first hold-off about 1.7 s and each decay about 1.3 s.
    hold = static_cast<int> (rate * 0.29);
    firstHoldOff = static_cast<int> (static_cast<float> (rate) * 1.7f);
    firstDecayLength = static_cast<int> (static_cast<float> (rate) * 1.3f);
    laterDecayLength = firstDecayLength;
    // The threshold starts at the floor, so the first hop value at or above the floor starts a
    // peak.
    threshold = floor;
    time = startPosition;
    stepLength = step;
}

void PeakDetector::startPeak (float x)
{
    peakValue = x;
    // The threshold is held at peakFactor (default 0.75) of the peak, with decrement 0, so a peak
    // of 1.0 gives a flat 0.75 until the hold-off ends and reschedule starts the decay.
    threshold = peakFactor * x;
    peakPosition = time;
    decayPeriod = firstHoldOff;
    decayPhase = 0;
    slope = 0.0f;
    decrement = 0.0f;
    decayStart = time;
    state = 1;
}

void PeakDetector::reschedule()
{
    // The first decay runs from the held threshold to firstDecayTarget of the peak over
    // firstDecayLength; each later decay takes the threshold to laterDecayFactor of itself. With
    // the defaults and a peak of 1.0 the threshold goes 0.75, then 0.5, 0.25, 0.125, one decay
    // length each.
    if (decayPhase == 0)
    {
        decayPhase = 1;
        decayPeriod = firstDecayLength;
        slope = (threshold - peakValue * firstDecayTarget) / static_cast<float> (firstDecayLength);
    }
    else
    {
        decayPeriod = laterDecayLength;
        slope = (threshold - laterDecayFactor * threshold) / static_cast<float> (laterDecayLength);
    }
    decayStart = time;
    // The slope is per sample, so it is scaled by the hop length because step subtracts it once
    // per hop.
    decrement = slope * static_cast<float> (stepLength);
}

bool PeakDetector::step (float x)
{
    const float t0 = threshold;
    time += stepLength;
    threshold = t0 - decrement;
    if (state == 0)
    {
        // Only an idle detector is clamped at the floor. During a peak the threshold keeps falling
        // without a clamp, but nothing compares against it.
        if (t0 - decrement < floor)
            threshold = floor;
        if (time - decayStart > decayPeriod)
            reschedule();
        // A hop value that reaches the decayed threshold starts a peak; the peak is reported only
        // once it has been held.
        if (threshold <= x)
            startPeak (x);
        return false;
    }
    // A larger value inside the hold restarts the peak and moves peakPosition. The reported peak
    // is therefore the largest of a run that has no larger value within hold after it.
    if (x > peakValue)
        startPeak (x);
    // Returns true once hold samples pass with no larger value. The detector then goes idle and
    // keeps its threshold and decay schedule for the next peak.
    if (static_cast<unsigned> (time - peakPosition) >= static_cast<unsigned> (hold))
    {
        state = 0;
        return true;
    }
    return false;
}

//==============================================================================
void BeatCandidate::reset (int ch, int rate)
{
    *this = BeatCandidate();
    channel = ch;
    sampleRate = rate;
    // Error starts at float max until validate keeps a reading; vote() compares errors only of
    // flagged candidates, and validate has set those.
    error = std::numeric_limits<float>::max();
}

void BeatCandidate::addPeak (const PeakDetector& d)
{
    const int last = lastPeakPosition;
    lastPeakPosition = d.peakPosition;
    float interval = 0.0f;
    // The first peak has no predecessor (a lastPeakPosition of 0 counts as none), so it enters the
    // ring with interval 0 and is never validated.
    if (last != 0)
    {
        interval = static_cast<float> (static_cast<double> (d.peakPosition - last) * 1000.0 / sampleRate);
        period = interval;
        // validate runs before the new entry is pushed, so history(0) inside it is the previous
        // interval and b is matched only against older intervals. When no reading is kept, period
        // holds the raw interval.
        reportFlag = validate (interval);
    }
    ring[writeIndex] = { d.peakPosition, d.peakValue, interval };
    // The ring keeps the newest 32 entries, and ringCount stops at RING once the ring is full.
    writeIndex = (writeIndex + 1) % RING;
    ringCount = std::min (ringCount + 1, RING);
    // feed clears reportFlag before each hop step, so a flag set here means this peak's interval
    // was validated in this hop.
    if (reportFlag)
    {
        reportedValue = d.peakValue;
        reportedPosition = d.peakPosition;
    }
}

bool BeatCandidate::validate (float b)
{
    bool kept = false;
    int best = 0;
    // Tries each TABLE_A reading in turn. Among readings with a period of at least 333 ms (about
    // 180 BPM at most), it keeps the one with the longest agreeing history; a later reading wins
    // only with a strictly larger count.
    for (int r0 = 0;;)
    {
        const auto m = matchInterval (r0, b, 4.0f);
        if (m.nextRow < 0)
            break;
        if (m.period >= 333.0f && m.count > best)
        {
            period = m.period;
            error = m.error;
            matchCount = m.count;
            best = m.count;
            kept = true;
        }
        r0 = m.nextRow;
    }
    return kept;
}

BeatCandidate::Match BeatCandidate::matchInterval (int r0, float b, float c) const
{
    Match result;
    for (int r = nextFitting (r0, b); r >= 0; r = nextFitting (r + 1, b))
    {
        const float ratio = TABLE_A[r].ratio;
        const float m = b / ratio;
        const float tol = static_cast<float> (beats::tolerance (m));
        // v is the beat span to reach: 4 beats normally, or 8 when the new interval alone is read
        // as 4 beats, so that past intervals must add to it.
        float v = c <= ratio ? 2.0f * c : c;
        float s = ratio, t = b;
        bool matched = false;
        // Walks past intervals newest first. Each one is read with the first TABLE_B row that both
        // contains it and gives a period within tol of m; an interval with no such row ends this
        // reading of b.
        for (int i = 0; i < ringCount;)
        {
            const float h = history (i).interval;
            int row = -1;
            for (int k = 0; k < ROWS; ++k)
                if (fits (TABLE_B[k], h) && std::fabs (h / TABLE_B[k].ratio - m) < tol)
                {
                    row = k;
                    break;
                }
            if (row < 0)
                break;
            t += h;
            s += TABLE_B[row].ratio;
            // Example: b = 1000 read as 1.5 beats gives m ≈ 666.7 and tol 20. Past intervals 667
            // (read as 1.0), 667 (1.0) and 333 (0.5) bring s to 4 and t to 2667, so p = 666.75 and
            // the error is about 0.08.
            if (s == v)
            {
                // Success: count the older history that agrees with the found period.
                const float p = t / v;
                const float t2 = static_cast<float> (beats::tolerance (p));
                int count = i + 1;
                for (int j = i + 1; j < ringCount; ++j)
                {
                    const float hj = history (j).interval;
                    // Quarter beats of p, rounded to whole beats above 2.5 and capped at 4. For
                    // example, 2400 ms with p = 666.75 gives 3.5, then 4; 2400 / 4 = 600 misses p
                    // by more than 20, so counting stops.
                    float q = std::trunc (hj / p * 4.0f + 0.5f) / 4.0f;
                    if (q > 2.5f)
                        q = std::trunc (q + 0.5f);
                    if (q > 4.0f)
                        q = 4.0f;
                    // A zero interval (the first peak's) gives 0 / 0, which stops nothing.
                    if (std::fabs (hj / q - p) >= t2)
                        break;
                    ++count;
                    // Counting stops at 30, or once the count is one short of the ring's entries.
                    if (count + 1 >= ringCount || count >= 30)
                        break;
                }
                // nextRow lets validate resume with the following TABLE_A row; each call returns
                // only the first row that succeeds.
                result.nextRow = r + 1;
                result.period = p;
                result.error = std::fabs (p - m);
                result.count = count;
                matched = true;
                break;
            }
            // On overshoot the target doubles only while it lies strictly between c and 4c and s
            // is still under 4c. With c = 4 that allows only 8 to become 16, so a 4-beat target
            // gives up at once.
            if (s > v)
            {
                if (c < v && v < 4.0f * c && s < 4.0f * c && i + 2 < ringCount)
                    v *= 2.0f;
                else
                    break;
            }
            else if (i + 2 >= ringCount)
                break;
            // A reading also fails when the walk would come within two entries of the ring's end,
            // and it examines at most 29 past intervals.
            ++i;
            if (i + 2 > 30)
                break;
        }
        if (matched)
            return result;
    }
    return result;
}

//==============================================================================
void BeatListSignal::receive (float x, int, float, const BeatCandidate& cand)
{
    // The stamp's low byte becomes this report's matchCount + 2, since it is cleared after each
    // call, and the upper bits count calls. A record is therefore replaced only by a report with a
    // strictly larger match count.
    stampCounter += cand.matchCount + 2;
    const int low = stampCounter & 0xFF;
    auto& l = *list;
    // Entries are inserted oldest first, from matchCount + 1 down to the newest; indices beyond
    // the ring's fill are skipped.
    for (int k = cand.matchCount + 1; k >= 0; --k)
    {
        if (k >= cand.ringCount)
            continue;
        const auto& e = cand.history (k);
        BeatRecord rec;
        rec.position = e.position;
        // ratio is the entry's interval in quarter beats of the reported period: 1000 ms at 666.75
        // gives 1.5, and the first peak's zero interval gives 0.
        rec.ratio = std::trunc (e.interval / x * 4.0f + 0.5f) / 4.0f;
        rec.period = x;
        rec.tag = stampCounter;
        rec.channel = cand.channel;
        rec.flag = 0;

        // h is the index just past every record at this position, so the backward scan sees only
        // records with an equal position.
        auto h = static_cast<long> (std::upper_bound (l.begin(), l.end(), rec.position,
                                                      [] (int p, const BeatRecord& r) { return p < r.position; })
                                    - l.begin());
        bool placed = false;
        for (long j = h - 1; j >= 0 && l[static_cast<size_t> (j)].position == rec.position; --j)
        {
            auto& old = l[static_cast<size_t> (j)];
            const int qo = tempoTenths (old.period), qn = tempoTenths (x);
            // Same tempo, or its double or half, to a tenth of a BPM. The new record wins only
            // with a larger match count, and it moves to the end of the equal-position run, which
            // is h - 1 after the erase.
            if (qo == qn || qo == 2 * qn || 2 * qo == qn)
            {
                if ((old.tag & 0xFF) < low)
                {
                    l.erase (l.begin() + j);
                    l.insert (l.begin() + (h - 1), rec);
                }
                placed = true;
                break;
            }
            // A near but unequal tempo stays beside the new record: the scan moves on to earlier
            // records, and if none of them decides, the new record is inserted at h.
            if (beats::compatible (old.period, x))
                continue;
            // An incompatible tempo at the same position is overwritten in place when the new
            // report has the larger match count; either way the new record is not added.
            if ((old.tag & 0xFF) < low)
                old = rec;
            placed = true;
            break;
        }
        if (! placed)
            l.insert (l.begin() + h, rec);
    }
    // Clears the low byte and advances the call count.
    stampCounter = (stampCounter & ~0xFF) + 256;
}

//==============================================================================
BeatSensor::BeatSensor()
{
    // The sensor's own list listener is wired in from construction; setup re-wires it.
    listSignal.list = &beatList;
    listener = &listSignal;
}

void BeatSensor::setup (int rate, int start, int end)
{
    beatList.clear();
    listSignal.list = &beatList;
    listSignal.sampleRate = rate;
    listener = &listSignal;

    sampleRate = static_cast<float> (rate);
    // A chunk is 1/75 s, which is 588 samples at 44100 Hz. Per-chunk buffers have this size, and
    // feed never passes more than that.
    chunkLength = rate / 75;
    const float q = iir::butterworthQ();
    filters[0].setLowPass (283.0f, sampleRate, q);
    filters[1].setBandPassWidth (150.0f, sampleRate, 1.5f);
    filters[2].setBand (283.0f, 6000.0f, sampleRate, q);
    filters[3].setHighPass (6000.0f, sampleRate, q);
    // Channels 4 and 5 are not filtered; removeMeans fills their buffers from channels 0 and 3.
    filters[4].setIdentity();
    filters[5].setIdentity();
    lowBand.assign (static_cast<size_t> (chunkLength), 0.0f);
    lowFiltered = false;
    for (int ch = 0; ch < CHANNELS; ++ch)
    {
        bandBuffers[ch].assign (static_cast<size_t> (chunkLength), 0.0f);
        detectors[ch].setup (rate, start, HOP);
        candidates[ch].reset (ch, rate);
        hopSums[ch] = 0.0f;
    }
    // Window in samples, rounded, with a minimum of 2: at 44100 Hz, 1 ms gives 44 and 0.2 ms gives
    // 9.
    auto meanWindow = [rate] (double ms) { return std::max (2, static_cast<int> (ms / 1000.0 * rate + 0.5)); };
    detectors[4].sourceChannel = 0;
    detectors[4].meanRemoval = true;
    detectors[4].meanWindow = meanWindow (1.0);
    detectors[5].sourceChannel = 3;
    detectors[5].meanRemoval = true;
    detectors[5].meanWindow = meanWindow (0.2);
    for (int ch = 4; ch < CHANNELS; ++ch)
    {
        detectors[ch].meanRing.assign (static_cast<size_t> (detectors[ch].meanWindow), 0.0f);
        // meanHistory holds the ring followed by one chunk; meanSums holds one running sum per
        // chunk value.
        meanHistory[ch - 4].assign (static_cast<size_t> (detectors[ch].meanWindow + chunkLength), 0.0f);
        meanSums[ch - 4].assign (static_cast<size_t> (chunkLength), 0.0f);
    }

    hopCounter = 0;
    position = 0;
    startPosition = start;
    endPosition = end;
    std::fill (std::begin (tempoHistogram), std::end (tempoHistogram), 0);
    // An inverted range (200 above 40) keeps the mode scan empty until a vote widens it.
    lowestBpm = 200;
    highestBpm = 40;
}

void BeatSensor::feed (const float* samples, int count, LoudViewMaker* preview, const BandRiders* riders)
{
    // Without setup, or at rates below 75 Hz, there is no chunk length, so only the riders run.
    if (chunkLength <= 0)
    {
        if (riders != nullptr)
            runRiders (*riders, 0, count);
        return;
    }
    int done = 0;
    // Chunks stop at the end position unless a preview is given, since it receives every chunk.
    for (; done < count && (position < endPosition || preview != nullptr);)
    {
        const int n = std::min (count - done, chunkLength);
        const float* in = samples + done;
        const bool banked = filterBands (in, n, preview != nullptr ? &preview->lowBandFilter() : nullptr, riders, done);
        // When the bank can't be used, each band runs its own cascade and is rectified here;
        // filterBands has already run the riders for this chunk in that case.
        if (! banked)
            for (int ch = 0; ch < 4; ++ch)
            {
                float* band = bandBuffers[ch].data();
                filters[ch].process (in, band, n);
                for (int k = 0; k < n; ++k)
                    band[k] = std::fabs (band[k]);
            }
        // Channels 4 and 5 (setup's layout): channels 0 and 3 with the running mean removed.
        removeMeans (bandBuffers[0].data(), bandBuffers[3].data(), n);
        // lowBand is passed on only when the bank ran the preview's low band for this chunk.
        if (preview != nullptr)
            preview->process (in, banked && lowFiltered ? lowBand.data() : nullptr, bandBuffers[2].data(),
                              bandBuffers[3].data(), n);

        // Samples are counted from the start position up to (not including) the end position;
        // every HOP of them closes a hop. Runs between hop ends are summed channel by channel,
        // each channel's additions in sample order.
        for (int k = 0; k < n;)
        {
            // Samples before startPosition - 1 are skipped but still counted in position.
            if (position + 1 < startPosition)
            {
                ++position;
                ++k;
                continue;
            }
            // Reaching the end stops the chunk and leaves the current hop unfinished. position
            // moves past the end, so later chunks stop here too.
            if (position + 1 >= endPosition)
            {
                ++position;
                break;
            }
            // A run ends at the chunk's end, at the hop's end, or one sample before the end
            // position, whichever comes first.
            const int run = std::min ({ n - k, HOP - hopCounter, endPosition - 1 - position });
            {
                // Six independent sums side by side.
                static_assert (CHANNELS == 6, "one sum per channel");
                const float *b0 = bandBuffers[0].data() + k, *b1 = bandBuffers[1].data() + k,
                            *b2 = bandBuffers[2].data() + k, *b3 = bandBuffers[3].data() + k,
                            *b4 = bandBuffers[4].data() + k, *b5 = bandBuffers[5].data() + k;
                float s0 = hopSums[0], s1 = hopSums[1], s2 = hopSums[2], s3 = hopSums[3], s4 = hopSums[4],
                      s5 = hopSums[5];
                for (int i = 0; i < run; ++i)
                {
                    s0 += b0[i];
                    s1 += b1[i];
                    s2 += b2[i];
                    s3 += b3[i];
                    s4 += b4[i];
                    s5 += b5[i];
                }
                hopSums[0] = s0;
                hopSums[1] = s1;
                hopSums[2] = s2;
                hopSums[3] = s3;
                hopSums[4] = s4;
                hopSums[5] = s5;
            }
            position += run;
            hopCounter += run;
            k += run;
            if (hopCounter < HOP)
                continue;
            hopCounter = 0;
            // Each hop mean steps its detector; a held peak goes to that channel's candidate,
            // which may flag it as validated.
            for (int ch = 0; ch < channelCount; ++ch)
            {
                const float value = hopSums[ch] / static_cast<float> (HOP);
                hopSums[ch] = 0.0f;
                candidates[ch].reportFlag = false;
                if (detectors[ch].step (value))
                    candidates[ch].addPeak (detectors[ch]);
            }
            // vote() may clear the flags of candidates that disagree with the tempo mode. Only
            // flags left set are reported, with the validated period and the peak's position and
            // value.
            if (vote() != nullptr)
                for (int ch = 0; ch < channelCount; ++ch)
                    if (candidates[ch].reportFlag)
                        listener->receive (candidates[ch].period, candidates[ch].reportedPosition,
                                           candidates[ch].reportedValue, candidates[ch]);
        }
        done += n;
    }
    // Samples left after the loop stopped still reach the riders, so this call and filterBands
    // together give the riders every one of the count samples once.
    if (riders != nullptr)
        runRiders (*riders, done, count - done);
}

void BeatSensor::removeMeans (const float* from0, const float* from3, int n)
{
    // Channels 4 and 5 exactly as a value-by-value running-mean removal computes them (sum = sum
    // + v - the ring's value one window back; out = v - sum / window, clipped at 0; the ring
    // takes v), in float and in three passes: the running sums (the only serial part, the two
    // channels' chains side by side), then the outputs, four values at a time, then the ring,
    // which keeps the last window raw values. Each channel's history is its ring
    // (oldest first) followed by the chunk, so "one window back" is a plain index.
    PeakDetector* d[2] = { &detectors[4], &detectors[5] };
    const float* from[2] = { from0, from3 };
    float* to[2] = { bandBuffers[4].data(), bandBuffers[5].data() };
    const float* history[2];
    for (int c = 0; c < 2; ++c)
    {
        auto& det = *d[c];
        const int w = det.meanWindow;
        float* h = meanHistory[c].data();
        // Copies the ring oldest first: meanIndex is the slot the next value overwrites, which
        // holds the oldest value.
        for (int j = 0; j < w; ++j)
            h[j] = det.meanRing[static_cast<size_t> ((det.meanIndex + j) % w)];
        std::copy (from[c], from[c] + n, h + w);
        history[c] = h;
    }
    {
        const int w0 = d[0]->meanWindow, w1 = d[1]->meanWindow;
        const float* h0 = history[0];
        const float* h1 = history[1];
        float* s0 = meanSums[0].data();
        float* s1 = meanSums[1].data();
        float sum0 = d[0]->meanSum, sum1 = d[1]->meanSum;
        for (int k = 0; k < n; ++k)
        {
            // h[w + k] is chunk value k and h[k] is the value one window earlier. With w = 9, k =
            // 3 reads ring entry 3 from the oldest, and k = 12 reads chunk value 3.
            sum0 = sum0 + h0[w0 + k] - h0[k];
            sum1 = sum1 + h1[w1 + k] - h1[k];
            s0[k] = sum0;
            s1[k] = sum1;
        }
        d[0]->meanSum = sum0;
        d[1]->meanSum = sum1;
    }
    for (int c = 0; c < 2; ++c)
    {
        auto& det = *d[c];
        const float size = static_cast<float> (det.meanWindow);
        const float* v = from[c];
        const float* sums = meanSums[c].data();
        float* out = to[c];
        int k = 0;
#if defined(__SSE2__)
        const __m128 sz = _mm_set1_ps (size), zero = _mm_setzero_ps();
        for (; k + 4 <= n; k += 4)
        {
            const __m128 wv = _mm_sub_ps (_mm_loadu_ps (v + k), _mm_div_ps (_mm_loadu_ps (sums + k), sz));
            // The mask keeps lanes above zero and zeroes the rest, matching the scalar tail.
            _mm_storeu_ps (out + k, _mm_andnot_ps (_mm_cmple_ps (wv, zero), wv));
        }
#endif
        for (; k < n; ++k)
        {
            const float wv = v[k] - sums[k] / size;
            out[k] = wv <= 0.0f ? 0.0f : wv;
        }
        const int w = det.meanWindow;
        // Only the chunk's last w raw values can stay in the ring. Writing them at meanIndex + j
        // and then advancing meanIndex by n keeps the oldest-first order for the next chunk.
        for (int j = std::max (0, n - w); j < n; ++j)
            det.meanRing[static_cast<size_t> ((det.meanIndex + j) % w)] = v[j];
        det.meanIndex = (det.meanIndex + n) % w;
    }
}

bool BeatSensor::filterBands (const float* in, int n, IirPassFilter* previewLow, const BandRiders* riders, int offset)
{
    // The four filtered channels in one pass, several sections at a time: each channel's output
    // is exactly what its cascade's own process() gives (converted to float), made absolute.
    lowFiltered = false;
    // The bank needs exactly this section layout (2, 2, 4, 2 sections); any other layout falls
    // back to separate cascades.
    if (n <= 0 || filters[0].sectionCount() != 2 || filters[1].sectionCount() != 2 || filters[2].sectionCount() != 4
        || filters[3].sectionCount() != 2)
    {
        if (riders != nullptr)
            runRiders (*riders, offset, n);
        return false;
    }
    // The preview's low band (two sections, as its own process() runs them) and the riders fill
    // lanes that would otherwise idle.
    const bool withLow = previewLow != nullptr && previewLow->sectionCount() == 2;
    const bool withBass = riders != nullptr && riders->bassIn != nullptr;
    const bool withZoom = riders != nullptr && riders->zoomIn != nullptr;
    // Lane order: the first section of each band, then the second section of each, then the
    // preview's two sections interleaved with band 2's third and fourth, then bass first, zoom and
    // bass second. A null lane stays idle.
    Biquad* order[kernels::BANK_SECTIONS] = { &filters[0].section (0), &filters[1].section (0), &filters[2].section (0),
                                              &filters[3].section (0), &filters[0].section (1), &filters[1].section (1),
                                              &filters[2].section (1), &filters[3].section (1),
                                              withLow ? &previewLow->section (0) : nullptr, &filters[2].section (2),
                                              withLow ? &previewLow->section (1) : nullptr, &filters[2].section (3),
                                              withBass ? riders->bassFirst : nullptr, withZoom ? riders->zoom : nullptr,
                                              withBass ? riders->bassSecond : nullptr };
    // Sections are copied into local state and stored back after the kernel, so each cascade's
    // memory carries into the next chunk; null lanes are neither copied nor stored.
    LocalSection s[kernels::BANK_SECTIONS];
    for (int i = 0; i < kernels::BANK_SECTIONS; ++i)
        if (order[i] != nullptr)
            s[i] = LocalSection (*order[i]);
    kernels::BankIo io;
    io.in = in;
    for (int b = 0; b < 4; ++b)
        io.band[b] = bandBuffers[b].data();
    io.low = withLow ? lowBand.data() : nullptr;
    if (withBass)
    {
        io.bassIn = riders->bassIn + offset;
        io.bassOut = riders->bassOut + offset;
    }
    if (withZoom)
    {
        io.zoomIn = riders->zoomIn + offset;
        io.zoomOut = riders->zoomOut + offset;
    }
    kernels::sensorBands (s, io, n);
    for (int i = 0; i < kernels::BANK_SECTIONS; ++i)
        if (order[i] != nullptr)
            s[i].storeState (*order[i]);
    // lowFiltered tells feed that lowBand holds this chunk's preview low band.
    lowFiltered = withLow;
    return true;
}

const BeatCandidate* BeatSensor::vote()
{
    const BeatCandidate* best = nullptr;
    for (int ch = 0; ch < channelCount; ++ch)
    {
        const auto& cand = candidates[ch];
        if (! cand.reportFlag)
            continue;
        // Each flagged candidate votes for its whole BPM; a BPM outside 0 to 255 adds no vote but
        // still takes part in choosing the best candidate.
        const int bpm = voteBpm (cand.period);
        if (bpm >= 0 && bpm < 256)
        {
            // The weight is 4 / (error + 1), truncated, with a minimum of 1: error 0 gives 4,
            // error 0.5 gives 2, and error 3 or more gives 1.
            const int weight = static_cast<int> (4.0f / (cand.error + 1.0f));
            tempoHistogram[bpm] += weight < 1 ? 1 : weight;
            lowestBpm = std::min (lowestBpm, bpm);
            highestBpm = std::max (highestBpm, bpm);
        }
        // best is the flagged candidate with the smallest error; on a tie the lowest channel wins.
        if (best == nullptr || cand.error < best->error)
            best = &cand;
    }
    if (best == nullptr)
        return nullptr;

    // The mode is the bin with the most votes in the recorded range, the lowest BPM on a tie, or
    // -1 when every bin is zero.
    auto mode = [this] {
        int g = -1, top = 0;
        for (int i = std::max (0, lowestBpm); i <= std::min (255, highestBpm); ++i)
            if (tempoHistogram[i] > top)
            {
                top = tempoHistogram[i];
                g = i;
            }
        return g;
    };
    int g = mode();
    const double c = best->period;
    const int a = voteBpm (best->period);
    const double tol = beats::tolerance (c);
    for (;;)
    {
        // The mode is accepted once it agrees, inclusively and within the best period's tolerance,
        // with the best period, or when there is no mode.
        if (g < 1 || voteCompatible (c, 60000.0 / g, tol))
            break;
        // A disagreeing mode is overruled only when the best candidate's own bin has at least 3
        // votes; otherwise nothing is reported this hop. Then every bin that disagrees with the
        // best period is cleared: for best = 500 ms, bins 60, 120 and 240 stay and bin 90 goes.
        if (a < 0 || a > 255 || tempoHistogram[a] < 3)
            return nullptr;
        const int lo = std::max (0, lowestBpm), hi = std::min (255, highestBpm);
        lowestBpm = 200;
        highestBpm = 40;
        for (int i = lo; i <= hi; ++i)
        {
            if (i < 1 || ! voteCompatible (c, 60000.0 / i, tol))
                tempoHistogram[i] = 0;
            if (tempoHistogram[i] != 0)
            {
                lowestBpm = std::min (lowestBpm, i);
                highestBpm = std::max (highestBpm, i);
            }
        }
        g = mode();
    }
    // The chosen mode needs at least 3 votes before anything is reported.
    if (g < 0 || tempoHistogram[g] < 3)
        return nullptr;
    const double l = 60000.0 / g;
    for (int ch = 0; ch < channelCount; ++ch)
    {
        auto& cand = candidates[ch];
        // A candidate whose period disagrees with the mode's period, judged within its own
        // tolerance, is dropped from this hop's reports.
        if (cand.reportFlag && ! voteCompatible (cand.period, l, beats::tolerance (cand.period)))
            cand.reportFlag = false;
    }
    return best;
}
}
