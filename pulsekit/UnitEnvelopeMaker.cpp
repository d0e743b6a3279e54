#include "pulsekit/UnitEnvelopeMaker.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "pulsekit/BeatInfoAnalyzer.h"

bool UnitEnvelopeMaker::setup (int rate, int total)
{
    *this = UnitEnvelopeMaker();
    sampleRate = rate;
    totalFrames = std::max (0, total);
    blockLength = BLOCK;
    low1.set (150.0, rate);
    low2.set (150.0, rate);
    envLow.set (5.0, static_cast<double> (rate / 128.0));
    envHigh.setHalfHertz (rate / 128.0);
    const size_t n = static_cast<size_t> ((static_cast<int64_t> (totalFrames) + BLOCK - 1) / BLOCK);
    env.assign (n, 0);
    marks.assign (n, 0);
    return true;
}

void UnitEnvelopeMaker::feed (const int16_t* pairs, int count)
{
    for (int i = 0; i < count && processed < totalFrames;)
    {
        const int n = std::min ({ blockLength - fill, count - i, totalFrames - processed });
        for (int k = 0; k < n; ++k, ++i)
            block[fill + k] = bassInput (pairs[2 * i], pairs[2 * i + 1]);
        processed += n;
        fill += n;
        if (fill == blockLength || processed >= totalFrames)
        {
            iir::cascade (low1, low2, work1, work2, block, fill);
            closeBlock (work2[0]);
        }
    }
}

void UnitEnvelopeMaker::feedFiltered (const double* bass, int count)
{
    for (int i = 0; i < count && processed < totalFrames;)
    {
        const int n = std::min ({ blockLength - fill, count - i, totalFrames - processed });
        if (fill == 0)
            blockStart = bass[i];
        i += n;
        processed += n;
        fill += n;
        if (fill == blockLength || processed >= totalFrames)
            closeBlock (blockStart);
    }
}

void UnitEnvelopeMaker::closeBlock (double bass)
{
    const double v = envHigh.step (envLow.step (std::fabs (bass)));
    const auto index = static_cast<size_t> ((processed - fill) / BLOCK);
    if (index < env.size())
        env[index] = static_cast<int16_t> (static_cast<uint16_t> (static_cast<int64_t> (v) & 0xFFFF));
    fill = 0;
}

bool SimpleEnvelopeMaker::setup (int rate, int total)
{
    sampleRate = rate;
    totalFrames = std::max (0, total);
    processed = fill = 0;
    blockLength = 128;
    work.assign (128, 0.0);
    low250 = LowPathFilter2D();
    low5 = LowPathFilter2D();
    low250.set (250.0, rate);
    low5.set (5.0, rate / 128.0);
    env.assign (static_cast<size_t> ((static_cast<int64_t> (totalFrames) + 127) / 128), 0);
    return true;
}

//==============================================================================
namespace
{
struct BeatBlocks
{
    std::vector<int> b;         // block of each represented beat
    std::vector<double> period; // its period in blocks

    int nearest (int p) const
    {
        // Cells run from the midpoint with the previous beat up to the next midpoint; a block
        // on a midpoint belongs to the later beat.
        int lo = 0, hi = static_cast<int> (b.size()) - 1;
        if (hi < 0)
            return 0;
        if (p < b[0])
            return 0;
        while (lo < hi)
        {
            const int mid = (lo + hi + 1) / 2;
            if (p >= (b[static_cast<size_t> (mid - 1)] + b[static_cast<size_t> (mid)]) / 2)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    }

    double periodAt (int p) const
    {
        if (b.size() < 2)
            return 0.0;
        auto it = std::upper_bound (b.begin(), b.end(), p);
        const long i = it == b.begin() ? 0 : (it - b.begin()) - 1;
        return period[static_cast<size_t> (i)];
    }
};

bool aboutCount (int v, double m, double c) { return static_cast<int> (0.9 * m * c) < v && v <= static_cast<int> (1.1 * m * c); }
bool aboutVote (int v, double m, double c)
{
    return static_cast<int> (0.9 * m * c + 0.5) <= v && v <= static_cast<int> (1.1 * m * c + 0.5);
}

// Periods in blocks: rate / 128 x period / 1000, evaluated in that order.
double blocksOf (int rate, float periodMs) { return rate / 128.0 * periodMs / 1000.0; }

/** 1. Beat blocks, with a virtual first beat when the grid starts late (prepended). */
BeatBlocks beatBlocks (const BeatList& grid, int rate, bool& prepended)
{
    BeatBlocks bb;
    const double firstExact = grid[0].position / 128.0;
    prepended = firstExact > 0.9 * blocksOf (rate, grid[0].period);
    if (prepended)
    {
        bb.b.push_back (1);
        bb.period.push_back (blocksOf (rate, grid[0].period));
        for (size_t i = 0; i + 1 < grid.size(); ++i)
        {
            bb.b.push_back (static_cast<int> (grid[i].position / 128.0 + 0.5));
            bb.period.push_back (blocksOf (rate, grid[i].period));
        }
    }
    else
        for (const auto& g : grid)
        {
            bb.b.push_back (static_cast<int> (g.position / 128.0 + 0.5));
            bb.period.push_back (blocksOf (rate, g.period));
        }
    if (bb.b[0] < 1)
        bb.b[0] = 1;
    return bb;
}

/** 2. Peak marks: candidates confirmed once the envelope falls below two thirds of them.
    Returns the mean of the positive marks (integer division, 0 when none). */
int16_t markPeaks (const std::vector<int16_t>& env, std::vector<int16_t>& marks)
{
    const int n = static_cast<int> (env.size());
    std::fill (marks.begin(), marks.end(), 0);
    int d = 0, candidate = 0;
    bool rising = false;
    long sum = 0, counted = 0;
    for (int c = 1; c < n; ++c)
    {
        const int e = env[static_cast<size_t> (c)];
        if (! rising && e < env[static_cast<size_t> (c - 1)])
            d = e;
        if (d < e)
        {
            d = e;
            rising = true;
            candidate = c;
        }
        else if (! rising)
            continue;
        if (e == 0 || (e > 0 && static_cast<double> (d) / e > 1.5))
        {
            marks[static_cast<size_t> (candidate)] = static_cast<int16_t> (d);
            if (d > 0)
            {
                sum += d;
                ++counted;
            }
            d = e;
            rising = false;
        }
    }
    return static_cast<int16_t> (counted > 0 ? sum / counted : 0);
}

/** 3. Strong hits: marks at or above the mean; the others are cleared. */
std::vector<int> strongHits (std::vector<int16_t>& marks, int n, int16_t mean)
{
    std::vector<int> hits;
    for (int c = 1; c < n; ++c)
    {
        if (marks[static_cast<size_t> (c)] < mean)
            marks[static_cast<size_t> (c)] = 0;
        else
            hits.push_back (c);
    }
    return hits;
}

struct Patterns
{
    std::vector<int> sList, hList;
    int h = 0;
    int s() const { return static_cast<int> (sList.size()); }
};

/** 4. Pattern counts over every triple of consecutive hits. */
Patterns countPatterns (const std::vector<int>& hits, const BeatBlocks& bb)
{
    Patterns pt;
    const int hc = static_cast<int> (hits.size());
    for (int k = 0; k + 2 < hc; ++k)
    {
        const double c = bb.periodAt (hits[static_cast<size_t> (k)]);
        const int v1 = hits[static_cast<size_t> (k + 1)] - hits[static_cast<size_t> (k)];
        const int v2 = hits[static_cast<size_t> (k + 2)] - hits[static_cast<size_t> (k + 1)];
        if (aboutCount (v1, 2.5, c) && (aboutCount (v2, 1.5, c) || aboutCount (v2, 2.0, c)))
            pt.sList.push_back (hits[static_cast<size_t> (k)]);
        if (aboutCount (v1, 1.5, c))
        {
            pt.hList.push_back (hits[static_cast<size_t> (k)]);
            ++pt.h;
        }
        else if (aboutCount (v1, 1.0, c) && aboutCount (v2, 1.0, c))
            --pt.h;
    }
    return pt;
}

/** 5. Half-beat test (constant tempo): moves every beat block by half a beat when more than
    half of the tested hits lie off the beats. c is the beat in blocks. */
template <typename Confirm>
bool halfBeatShift (BeatBlocks& bb, const std::vector<int>& hits, const Patterns& pt, double c, int w, Confirm confirm)
{
    const std::vector<int>& tested = pt.s() >= 11 ? pt.sList : (pt.h < 81 ? hits : pt.hList);
    int off = 0;
    for (int p : tested)
    {
        const int i = bb.nearest (p - w);
        if (std::abs (bb.b[static_cast<size_t> (i)] - (p - w)) > static_cast<int> (c * 0.25))
            ++off;
    }
    if (tested.empty() || off <= static_cast<int> (tested.size()) / 2 || ! confirm())
        return false;
    const int shift = static_cast<int> (c * 0.5 + 0.5);
    const int sign = bb.b[0] > c * 0.5 * 0.9 + 0.5 ? -1 : 1;
    for (auto& x : bb.b)
        x += sign * shift;
    if (bb.b[0] < 1)
        bb.b[0] = 1;
    return true;
}

/** Whether more of the bass-band peaks (each corrected by its band's latency) lie within an
    eighth of a beat of the grid's half-beats than of its beats. Only the sensor's bands below
    283 Hz (the low-pass, the 150 Hz band and the copy of the low-pass) are counted, the region
    the envelope listens to: a grid half a beat off has usually been fitted to hi-hats or snares,
    and their peaks in the upper bands would vote for it. */
bool peaksSitOnHalfBeats (const BeatList& grid, const BeatList& peaks, int rate, double tempo)
{
    const double beat = rate * 60.0 / tempo;
    int onBeat = 0, onHalf = 0;
    for (const auto& p : peaks)
    {
        const int ch = p.channel;
        if (ch != 0 && ch != 1 && ch != 4)
            continue;
        const double q = p.position + BeatInfoAnalyzer::BAND_OFFSETS_MS[ch] * rate / 1000.0;
        auto it = std::lower_bound (grid.begin(), grid.end(), q,
                                    [] (const BeatRecord& b, double x) { return b.position < x; });
        const double ref = it == grid.begin() ? grid.front().position : std::prev (it)->position;
        double phase = std::fmod (q - ref, beat);
        if (phase < 0.0)
            phase += beat;
        if (phase <= beat / 8.0 || phase >= beat * 7.0 / 8.0)
            ++onBeat;
        else if (std::fabs (phase - beat / 2.0) <= beat / 8.0)
            ++onHalf;
    }
    return onHalf > onBeat;
}

/** 6. Downbeat votes: the index modulo 4 of the beat that starts the bars. */
int downbeatPhase (const BeatBlocks& bb, const std::vector<int>& hits, const std::vector<int16_t>& marks,
                   const Patterns& pt, int w)
{
    const int hc = static_cast<int> (hits.size());
    double score[4] = { 0, 0, 0, 0 };
    auto slot = [&] (int block) { return bb.nearest (block) % 4; };
    if (hc > 0)
    {
        const int p0 = hits[0];
        const double c = bb.periodAt (p0);
        const int l1 = hc > 1 ? hits[1] - p0 : 0;
        const int l2 = hc > 2 ? hits[2] - p0 : 0;
        if (aboutVote (l1, 1.0, c) || aboutVote (l1, 2.0, c) || aboutVote (l2, 1.0, c))
            score[slot (p0 - std::min (w, p0))] = 2.0 * marks[static_cast<size_t> (p0)];
        int top = 0;
        for (int p : hits)
            top = std::max (top, static_cast<int> (marks[static_cast<size_t> (p)]));
        for (int k = 1; k + 1 < hc; ++k)
        {
            const int ph = hits[static_cast<size_t> (k)];
            const double l = bb.periodAt (ph);
            const int mark = marks[static_cast<size_t> (ph)];
            if (ph - hits[static_cast<size_t> (k - 1)] > 7.0 * l
                && (aboutVote (hits[static_cast<size_t> (k + 1)] - ph, 2.0, l) || mark > 0.6 * top))
                score[slot (ph - w)] += mark;
        }
        if (pt.s() > 10)
            for (int p : pt.sList)
                score[slot (p - w)] += 983.04;
        else if (pt.h > 80)
            for (int p : pt.hList)
                score[slot (p - w)] += 983.04;
    }
    int o = -1;
    double best = 0.0;
    for (int i = 0; i < 4; ++i)
        if (score[i] > best)
        {
            best = score[i];
            o = i;
        }
    if (o < 0)
        o = hc > 0 ? bb.nearest (hits[0]) % 4 : 0;
    return o;
}

/** 7. Numbering from the downbeat phase o, and the grid moved with its shifted blocks. */
void numberAndShift (BeatList& grid, const BeatBlocks& bb, int o, bool prepended, bool shifted)
{
    const int u0 = prepended ? (5 - o) % 4 : 4 - o;
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i].tag = static_cast<int32_t> ((static_cast<size_t> (u0) + i) % 4) + 1;
    if (shifted)
    {
        // Grid beat 1 (the second beat) is represented by B[k]; the grid follows its shifted block.
        const size_t k = prepended ? 2 : 1;
        if (k < bb.b.size())
        {
            const int t = bb.b[k] * 128 - grid[1].position;
            for (auto& g : grid)
                g.position += t;
        }
    }
}

/** 8. Ends: one beat more at the end when it fits, one at the start when it fits. */
void extendEnds (BeatList& grid, int rate, int totalFrames)
{
    {
        const auto& e = grid.back();
        const int pe = static_cast<int> (e.period * rate / 1000.0 + 0.5);
        if (e.position < totalFrames && e.position + pe < totalFrames)
        {
            BeatRecord x = e;
            x.position = e.position + pe;
            x.tag = (e.tag % 4) + 1;
            grid.push_back (x);
        }
        else if (e.position >= totalFrames)
            grid.pop_back();
    }
    if (! grid.empty())
    {
        const auto& f = grid.front();
        const int pf = static_cast<int> (f.period * rate / 1000.0 + 0.5);
        if (f.position < 0)
            grid.erase (grid.begin());
        else if (f.position - pf >= 0)
        {
            BeatRecord x = f;
            x.position = f.position - pf;
            x.tag = ((f.tag + 2) % 4) + 1;
            grid.insert (grid.begin(), x);
        }
    }
}
} // namespace

void UnitEnvelopeMaker::finish (float tempo, BeatList& grid, bool varied, const BeatList* gridPeaks)
{
    if (! (tempo > 0.0f) || grid.size() < 2)
        return;
    const int w = static_cast<int> (sampleRate / 128.0 * 110.0 / 1000.0 + 0.5);
    bool prepended = false;
    BeatBlocks bb = beatBlocks (grid, sampleRate, prepended);
    const std::vector<int> hits = strongHits (marks, static_cast<int> (env.size()), markPeaks (env, marks));
    const Patterns pt = countPatterns (hits, bb);
    bool shifted = false;
    // Bass hits off the beats move the grid only when the bass peaks it was fitted to agree: an
    // off-beat bass line or syncopated kicks under a clear beat leave it where it is.
    if (! varied)
        shifted = halfBeatShift (bb, hits, pt, sampleRate / 128.0 * (60000.0 / tempo) / 1000.0, w,
                                 [&] { return gridPeaks == nullptr || peaksSitOnHalfBeats (grid, *gridPeaks, sampleRate, tempo); });
    const int o = downbeatPhase (bb, hits, marks, pt, w);
    numberAndShift (grid, bb, o, prepended, shifted);
    extendEnds (grid, sampleRate, totalFrames);
}
