/*
 * Keeps a treble envelope during the main pass and, once the grid is built, fine-tunes its tempo
 * and phase against it. feed takes every fourth stereo pair, high-passes it at 2 kHz, rectifies
 * it, smooths it with a 1 kHz low-pass and stores it as 16-bit values. finish builds combs of beat
 * positions for candidate tempos, sums envelope windows around the teeth into the shared fold
 * buffer, and keeps the tempo whose fold peaks highest. It then rebuilds the grid and shifts it by
 * the fold's peak. setup must run first, since it sizes the fold buffer and sets the limits.
 */
#include "pulsekit/UnitBeatAdjust.h"

#include <algorithm>
#include <cmath>
#include <thread>

bool UnitBeatAdjust::setup (int rate, int total)
{
    totalFrames = std::max (0, total);
    // 44100 Hz gives 11025 envelope samples per second, and halfWidth becomes 551 (50 ms,
    // truncated).
    envRate = rate / 4;
    // capacity is the shorter of the track and 15 minutes of envelope: 11025 x 900 = 9,922,500
    // samples at 44.1 kHz.
    capacity = static_cast<int> (std::min<int64_t> (totalFrames / 4, static_cast<int64_t> (envRate) * 900));
    env.clear();
    env.reserve (static_cast<size_t> (capacity));
    halfWidth = static_cast<int> (envRate * 0.05);
    fold.assign (static_cast<size_t> (halfWidth) * 2, 0.0);
    highPass = HighPathFilter2D();
    lowPass = LowPathFilter2D();
    highPass.set (2000.0, envRate);
    lowPass.set (1000.0, envRate);
    candidates.clear();
    candidateCounter = 0;
    workingBeats = 0;
    return true;
}

void UnitBeatAdjust::feed (const int16_t* pairs, int n)
{
    // At most the track's frames and 15 minutes of envelope; every fourth pair of the call.
    const int64_t stored = static_cast<int64_t> (env.size());
    const int64_t fifteen = static_cast<int64_t> (envRate) * 900;
    // take counts the pairs still owed to the track: totalFrames minus four pairs per stored
    // sample. It is cut further when the 15 minutes would overflow.
    int64_t take = std::min<int64_t> (n, static_cast<int64_t> (totalFrames) - 4 * stored);
    if (stored + take / 4 > fifteen)
        take = (fifteen - stored) * 4;
    LocalSection high (highPass), low (lowPass);
    for (int64_t i = 0; i < take; i += 4)
    {
        const double mono = (static_cast<double> (pairs[2 * i + 1]) + pairs[2 * i]) * 0.5;
        const double v = low.step (std::fabs (high.step (mono)));
        env.push_back (static_cast<uint16_t> (std::clamp (v, 0.0, 32767.0)));
    }
    high.storeState (highPass);
    low.storeState (lowPass);
}

std::vector<int> UnitBeatAdjust::comb (double t, int c) const
{
    // Teeth for the grid's beats, then on every step after the last one, within the track.
    std::vector<int> teeth;
    // s is the beat spacing in envelope samples: 11025 x 60 / 120 BPM = 5512.5.
    const double s = envRate * 60.0 / t;
    const int limit = totalFrames / 4;
    for (int i = 0; i < workingBeats; ++i)
    {
        // Each tooth is rounded from c + i*s rather than accumulated, so errors do not build up:
        // with c = 1000 and s = 5512.5, the teeth are 1000, 6513, 12025.
        const int tooth = static_cast<int> (c + static_cast<double> (i) * s + 0.5);
        if (tooth >= limit)
            return teeth;
        teeth.push_back (tooth);
    }
    if (teeth.empty())
        return teeth;
    const double last = teeth.back();
    for (int64_t j = 1;; ++j)
    {
        const int tooth = static_cast<int> (last + static_cast<double> (j) * s + 0.5);
        if (tooth >= limit)
            break;
        teeth.push_back (tooth);
    }
    return teeth;
}

void UnitBeatAdjust::addWindow (int tooth)
{
    const int d = halfWidth;
    // A window that would start before 0 or end past capacity or the stored envelope is skipped
    // whole, not clipped.
    if (tooth - d < 0 || tooth + d > capacity || tooth + d > static_cast<int> (env.size()))
        return;
    for (int j = 0; j < 2 * d; ++j)
        fold[static_cast<size_t> (j)] += env[static_cast<size_t> (tooth - d + j)];
}

double UnitBeatAdjust::score (const std::vector<int>& teeth, int m, int* peak)
{
    // Only the first m teeth count, without their first and last, so fewer than 3 teeth fold
    // nothing and score 0.
    const int k = std::min (m, static_cast<int> (teeth.size()));
    std::fill (fold.begin(), fold.end(), 0.0);
    for (int i = 1; i <= k - 2; ++i)
        addWindow (teeth[static_cast<size_t> (i)]);
    double best = -1.0;
    int at = 0;
    for (size_t j = 0; j < fold.size(); ++j)
        if (fold[j] > best)
        {
            best = fold[j];
            at = static_cast<int> (j);
        }
    if (peak != nullptr)
        *peak = at;
    return best;
}

void UnitBeatAdjust::finish (BeatList& grid, float& tempo)
{
    tried.clear();
    // Without a tempo, a grid or a fold buffer, the grid stays untouched; tried is still cleared.
    if (! (tempo > 0.0f) || grid.empty() || fold.empty())
        return;
    // 1. The beats to fold: those of the first 15 minutes.
    workingBeats = static_cast<int> (grid.size());
    const int64_t fifteen = static_cast<int64_t> (envRate) * 900;
    int m = workingBeats;
    // With a full envelope, m counts the beats up to the 15-minute mark: a first beat at 0 at 120
    // BPM gives 900 s x 2 = 1800.
    if (static_cast<int64_t> (env.size()) >= fifteen)
        m = static_cast<int> ((static_cast<double> (fifteen) - grid[0].position / 4) / envRate * tempo / 60.0);
    if (! (tempo > 0.05f) || m <= 0)
        return;

    // 2. to 4. Candidate tempos folded on their combs.
    const int c = grid[0].position / 4;
    try
    {
        candidates.clear();
    }
    catch (...)
    {
        return;
    }
    const double t0 = tempo;
    const Best best = searchTempo (t0, c, m);

    // 5. Folds that are zero everywhere (nothing above 2 kHz) say nothing about the tempo: the
    // first candidate would win by default, so the grid keeps its tempo.
    const auto milli = [] (double v) { return static_cast<int64_t> (v * 1000.0); };
    // milli truncates, so 120.0004 and 120.0 count as the same tempo and leave the grid as it is.
    if (best.index >= 0 && best.score > 0.0 && milli (best.tempo) != milli (t0) && ! best.comb.empty())
        applyBest (grid, tempo, best);

    // 6. Phase.
    alignPhase (grid);
}

UnitBeatAdjust::Best UnitBeatAdjust::searchTempo (double t0, int c, int m)
{
    candidateCounter = 0;
    Best best;
    best.tempo = t0;
    // A first beat outside capacity makes every attempt a no-op, so best.index stays -1.
    const bool searchable = c >= 0 && c < capacity;
    auto attempt = [&] (double t) {
        if (! searchable)
            return;
        t = std::clamp (t, 70.0, 180.0);
        const int index = candidateCounter++;
        tried.push_back (t);
        auto teeth = comb (t, c);
        const double sc = score (teeth, m, nullptr);
        if (sc > best.score)
        {
            best.score = sc;
            best.index = index;
            best.tempo = t;
            best.comb = teeth;
        }
        if ((index & 3) == 3)
            std::this_thread::yield();
    };
    // The first sweep tries 17 tempos from t0 - 0.016 to t0 + 0.016 in steps of 0.002, as indices
    // 0..16.
    for (int k = 0; k < 17; ++k)
        attempt (t0 - 0.016 + 0.002 * k);
    // A winner at the low edge widens the search downward: indices 17..25 cover t0 - 0.034 .. t0 -
    // 0.018. If one of the lowest of those wins, indices 26..33 cover t0 - 0.050 .. t0 - 0.036.
    if (best.index >= 0 && best.index <= 2)
    {
        for (int k = 0; k < 9; ++k)
            attempt (t0 - 0.034 + 0.002 * k);
        if (best.index >= 17 && best.index <= 19)
            for (int k = 0; k < 8; ++k)
                attempt (t0 - 0.05 + 0.002 * k);
    }
    else if (best.index >= 15 && best.index <= 17)
    {
        for (int k = 0; k < 9; ++k)
            attempt (t0 + 0.018 + 0.002 * k);
        if (best.index >= 24 && best.index <= 26)
            for (int k = 0; k < 8; ++k)
                attempt (t0 + 0.036 + 0.002 * k);
    }
    const double b = best.tempo;
    const auto milli = [] (double v) { return static_cast<int64_t> (v * 1000.0); };
    // The winner's neighbours 0.001 either side are tried last, unless that would pass 0.05 from
    // t0 at milli precision.
    if (milli (b) > milli (t0) - 50)
        attempt (b - 0.001);
    if (milli (b) < milli (t0) + 50)
        attempt (b + 0.001);
    return best;
}

void UnitBeatAdjust::applyBest (BeatList& grid, float& tempo, const Best& best)
{
    const auto& comb = best.comb;
    // Beats added to match the comb copy the last beat, with the next bar tag (4 wraps to 1) and
    // flag 0.
    while (workingBeats > static_cast<int> (comb.size()))
    {
        grid.pop_back();
        --workingBeats;
    }
    while (workingBeats < static_cast<int> (comb.size()))
    {
        BeatRecord x = grid.back();
        x.tag = x.tag == 4 ? 1 : x.tag + 1;
        x.flag = 0;
        grid.push_back (x);
        ++workingBeats;
    }
    const float period = static_cast<float> (60.0 / best.tempo * 1000.0);
    for (size_t i = 0; i < grid.size(); ++i)
    {
        grid[i].position = comb[i] * 4;
        grid[i].period = period;
    }
    tempo = static_cast<float> (best.tempo);
}

void UnitBeatAdjust::alignPhase (BeatList& grid)
{
    // The treble attacks go 1 ms after the beats.
    std::fill (fold.begin(), fold.end(), 0.0);
    for (size_t i = 1; i + 1 < grid.size(); ++i)
        addWindow (grid[i].position / 4);
    std::this_thread::yield();
    int a = 0;
    double top = -1.0;
    for (size_t j = 0; j < fold.size(); ++j)
        if (fold[j] > top)
        {
            top = fold[j];
            a = static_cast<int> (j);
        }
    // A fold without any treble (a track with no content above 2 kHz) has no peak to align
    // to: the grid keeps its place instead of moving by a whole half-window.
    const int shift = top > 0.0 ? (a - halfWidth - static_cast<int> (envRate * 0.001)) * 4 : 0;
    // At 11025 Hz with the peak at 600, the shift is (600 - 551 - 11) x 4 = 152 frames.
    for (auto& g : grid)
        g.position += shift;
    size_t front = 0;
    while (front < grid.size() && grid[front].position < 0)
        ++front;
    grid.erase (grid.begin(), grid.begin() + static_cast<long> (front));
    // No beat at or after the end of the track: the last frame is totalFrames - 1.
    while (! grid.empty() && grid.back().position >= totalFrames)
        grid.pop_back();
    if (grid.empty())
    {
        workingBeats = 0;
        return;
    }
    // p is the first beat's period in frames: 500 ms at 11025 gives 22050.
    const int p = static_cast<int> (grid.front().period * 0.001f * envRate * 4);
    if (p > 0)
    {
        BeatList before;
        // The fill runs backward to frame 0 with tags counting down (1 wraps to 4); the result is
        // reversed so the grid stays in time order.
        for (int pos = grid.front().position - p, tag = grid.front().tag; pos >= 0; pos -= p)
        {
            BeatRecord x = grid.front();
            tag = tag == 1 ? 4 : tag - 1;
            x.position = pos;
            x.tag = tag;
            x.flag = 0;
            before.push_back (x);
        }
        std::reverse (before.begin(), before.end());
        grid.insert (grid.begin(), before.begin(), before.end());
        while (grid.back().position + p < totalFrames)
        {
            BeatRecord x = grid.back();
            x.position += p;
            x.tag = x.tag == 4 ? 1 : x.tag + 1;
            x.flag = 0;
            grid.push_back (x);
        }
    }
    workingBeats = static_cast<int> (grid.size());
}
