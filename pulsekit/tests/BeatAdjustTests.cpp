/*
 * Tests UnitBeatAdjust, which takes interleaved 16-bit frames after setup and, in finish, refines
 * a grid's tempo and beat positions against the attacks, extends the grid to both ends of the
 * track and records the tempos it tried. clicks makes the audio and uniform the starting grid.
 * adjust runs setup, feeds 588-frame blocks and calls finish, which changes both grid and tempo in
 * place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pulsekit/RoundTowardZero.h"
#include "pulsekit/UnitBeatAdjust.h"

namespace
{
constexpr int RATE = 44100;

// Stereo pairs with a short bright click (alternating full-scale samples) at every beat.
std::vector<int16_t> clicks (int total, double bpm, double first)
{
    // Zero-filled interleaved pairs, two values per frame.
    std::vector<int16_t> p (static_cast<size_t> (total) * 2, 0);
    // The loop stops 100 frames before the end, so a 40-sample click never runs past the buffer;
    // beat times build up by repeatedly adding the period.
    for (double t = first; t * RATE < total - 100; t += 60.0 / bpm)
    {
        const int at = static_cast<int> (t * RATE);
        // Alternating signs put the click's energy at the top of the spectrum; its magnitude falls
        // linearly from 20000 over 40 samples.
        for (int i = 0; i < 40; ++i)
            p[2 * static_cast<size_t> (at + i)] = p[2 * static_cast<size_t> (at + i) + 1]
                = static_cast<int16_t> ((i % 2 ? 1 : -1) * 20000 * (40 - i) / 40);
    }
    return p;
}

BeatList uniform (int total, double bpm, double first)
{
    BeatList g;
    const double step = 60.0 / bpm * RATE;
    int tag = 1;
    for (double x = first * RATE; x < total; x += step)
    {
        BeatRecord b;
        b.position = static_cast<int> (x);
        b.period = static_cast<float> (60000.0 / bpm);
        b.tag = tag;
        // Tags cycle 1 to 4 from the first beat.
        tag = tag % 4 + 1;
        g.push_back (b);
    }
    return g;
}

struct Run
{
    BeatList grid;
    float tempo;
    std::vector<double> tried;
};

Run adjust (double trueBpm, double gridBpm, double gridOffset, int seconds = 40)
{
    const int total = RATE * seconds;
    UnitBeatAdjust a;
    a.setup (RATE, total);
    const auto p = clicks (total, trueBpm, 0.3);
    for (int at = 0; at < total; at += 588)
        a.feed (p.data() + 2 * at, std::min (588, total - at));
    // The clicks start at 0.3 s; the grid starts at 0.3 s plus gridOffset, spaced at gridBpm, and
    // gridBpm is also the tempo passed in.
    Run r { uniform (total, gridBpm, 0.3 + gridOffset), static_cast<float> (gridBpm), {} };
    a.finish (r.grid, r.tempo);
    r.tried = a.triedTempos();
    return r;
}
} // namespace

TEST (BeatAdjust, FindsTheTempoAndPutsBeatsOnTheAttacks)
{
    RoundTowardZero mode;
    struct Case { double trueBpm, gridBpm, offset; };
    // An exact grid 4 ms late, a grid 0.012 BPM slow and 3 ms early, and a grid 0.01 BPM fast.
    for (const auto& c : { Case { 120.0, 120.0, 0.004 }, Case { 120.012, 120.0, -0.003 }, Case { 127.99, 128.0, 0.0 } })
    {
        const int total = RATE * 40;
        const auto r = adjust (c.trueBpm, c.gridBpm, c.offset);
        EXPECT_NEAR (r.tempo, c.trueBpm, 0.0025) << c.trueBpm;
        ASSERT_GT (r.grid.size(), 10u);
        for (size_t i = 0; i < r.grid.size(); ++i)
        {
            const double t = r.grid[i].position / static_cast<double> (RATE);
            // The index of the nearest true click, so each beat is measured against the click it
            // should sit on.
            const double k = std::round ((t - 0.3) / (60.0 / c.trueBpm));
            EXPECT_NEAR (t, 0.3 + k * 60.0 / c.trueBpm, 0.003) << c.trueBpm << " beat " << i;
            EXPECT_GE (r.grid[i].position, 0);
            EXPECT_LT (r.grid[i].position, total);
            if (i > 0)
                EXPECT_EQ (r.grid[i].tag, r.grid[i - 1].tag % 4 + 1);
        }
        // Filled up at both ends.
        const int p = static_cast<int> (60.0 / r.tempo * RATE);
        // p is one period in frames, 22050 at 120 BPM: the first beat must lie within one period
        // of the start and the last within one period of the end.
        EXPECT_LT (r.grid.front().position - p, 0);
        EXPECT_GE (r.grid.back().position + p, total - 2);
    }
}

TEST (BeatAdjust, CandidatesStayWithinTheirLimits)
{
    RoundTowardZero mode;
    // The true tempo lies below the first batch: the search extends by 9 and 8, never further.
    auto r = adjust (119.955, 120.0, 0.0);
    ASSERT_FALSE (r.tried.empty());
    EXPECT_LE (r.tried.size(), 36u);
    EXPECT_GE (r.tried.size(), 34u);
    for (double t : r.tried)
        EXPECT_GE (t, 120.0 - 0.05 - 0.0011);
    EXPECT_NEAR (r.tempo, 119.955, 0.0025);

    for (double edge : { 70.0, 180.0 })
    {
        // Near the 70 and 180 BPM limits, no tried tempo may fall outside them.
        r = adjust (edge, edge == 70.0 ? 70.01 : 179.99, 0.0, 20);
        for (double t : r.tried)
        {
            EXPECT_GE (t, 70.0);
            EXPECT_LE (t, 180.0);
        }
    }
}

TEST (BeatAdjust, LongTracksFoldOnlyTheirFirstFifteenMinutes)
{
    RoundTowardZero mode;
    const int total = RATE * 60 * 16;
    UnitBeatAdjust a;
    a.setup (RATE, total);
    const auto p = clicks (RATE * 20, 120.0, 0.3);
    for (int at = 0; at < total; at += 588)
    {
        const int n = std::min (588, total - at);
        // Reads restart every 19 s at a 588-aligned offset into 20 s of clicks. 19 s is 38 beats
        // at 120 BPM, and 19 × 44100 is a multiple of 588, so the clicks stay evenly spaced across
        // each restart.
        a.feed (p.data() + 2 * ((at % (RATE * 19)) / 588 * 588), n);
    }
    // Only 900 s, 15 minutes, are kept, at RATE / 4 = 11025 envelope values per second.
    EXPECT_EQ (a.envelope().size(), static_cast<size_t> (RATE / 4 * 900));
    auto grid = uniform (total, 120.0, 0.3);
    float tempo = 120.0f;
    a.finish (grid, tempo);
    ASSERT_FALSE (grid.empty());
    // The grid still reaches into the last second of the 16-minute track.
    EXPECT_GT (grid.back().position, total - RATE);
    EXPECT_LT (grid.back().position, total);
}

TEST (BeatAdjust, NothingToAdjust)
{
    RoundTowardZero mode;
    UnitBeatAdjust a;
    a.setup (RATE, RATE * 10);
    BeatList empty;
    float tempo = 120.0f;
    a.finish (empty, tempo);
    EXPECT_TRUE (empty.empty());
    // An empty grid leaves the tempo as it was.
    EXPECT_EQ (tempo, 120.0f);
    auto g = uniform (RATE * 10, 120.0, 0.3);
    const auto before = g;
    float zero = 0.0f;
    // A zero tempo leaves the grid in place.
    a.finish (g, zero);
    ASSERT_EQ (g.size(), before.size());
    EXPECT_EQ (g[3].position, before[3].position);
}

TEST (BeatAdjust, NoTrebleLeavesThePhaseAlone)
{
    // A track without content above 2 kHz folds to zero at every candidate tempo: the grid
    // keeps its tempo (rather than the first candidate's) and its place (rather than moving by
    // half a fold window).
    RoundTowardZero mode;
    const int total = RATE * 20;
    UnitBeatAdjust a;
    a.setup (RATE, total);
    // One block of silence, fed again and again.
    const std::vector<int16_t> quiet (2 * 588, 0);
    for (int at = 0; at < total; at += 588)
        a.feed (quiet.data(), std::min (588, total - at));
    auto grid = uniform (total, 120.0, 0.3);
    const auto before = grid;
    float tempo = 120.0f;
    a.finish (grid, tempo);
    EXPECT_EQ (tempo, 120.0f);
    for (const auto& b : before)
        EXPECT_TRUE (std::any_of (grid.begin(), grid.end(), [&] (const BeatRecord& g) { return g.position == b.position; }))
            << b.position;
}
