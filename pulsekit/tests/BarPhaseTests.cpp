/*
 * Checks the bar numbering and half-beat correction that UnitEnvelopeMaker::finish applies to a
 * beat grid. Fixture renders 24 s of drums at 44100 Hz with louder kicks on every fourth beat,
 * feeds them to the maker as interleaved 16-bit pairs in 588-frame blocks, and keeps the true beat
 * times. grid builds a grid on those beats with every tag set to 3, so any other tag shows that
 * finish renumbered it. expectNumberedOnDownbeats then requires the tags to cycle 1 to 4 with 1 on
 * the louder beats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pulsekit/UnitEnvelopeMaker.h"
#include "pulsekit/RoundTowardZero.h"
#include "pulsekit/testing/Synth.h"

namespace
{
struct Fixture
{
    synth::Pattern pattern;
    std::vector<double> beats;   // seconds
    UnitEnvelopeMaker maker;
    int total = 0;

    explicit Fixture (double bpm = 120.0, double firstBeat = 0.25)
    {
        pattern.bpm = bpm;
        pattern.firstBeat = firstBeat;
        pattern.seconds = 24.0;
        // Downbeats keep gain 1.0 against 0.6 on the other beats, which sets them apart.
        pattern.beatGain = 0.6;
        const auto t = synth::drums (44100, pattern);
        beats = synth::beatTimes (pattern);
        total = t.frames();
        maker.setup (44100, total);
        std::vector<int16_t> pairs (static_cast<size_t> (total) * 2);
        for (int i = 0; i < total; ++i)
        {
            // The conversion truncates; synth::drums has already clipped to ±32767, so each value
            // fits int16_t.
            pairs[2 * static_cast<size_t> (i)] = static_cast<int16_t> (t.left[static_cast<size_t> (i)]);
            pairs[2 * static_cast<size_t> (i) + 1] = static_cast<int16_t> (t.right[static_cast<size_t> (i)]);
        }
        for (int at = 0; at < total; at += 588)
            maker.feed (pairs.data() + 2 * at, std::min (588, total - at));
    }

    // A grid on the true beats from beat `first` on, moved by `offset` seconds, tags all 3.
    BeatList grid (size_t first = 0, double offset = 0.0) const
    {
        BeatList g;
        for (size_t k = first; k < beats.size(); ++k)
        {
            BeatRecord b;
            // The position is truncated to a frame and the period is in milliseconds, 500 at 120
            // BPM.
            b.position = static_cast<int> ((beats[k] + offset) * 44100);
            b.period = static_cast<float> (60000.0 / pattern.bpm);
            b.tag = 3;
            g.push_back (b);
        }
        return g;
    }

    // Index of the true beat nearest to a position, and the distance in ms.
    std::pair<size_t, double> nearest (int position) const
    {
        size_t best = 0;
        // Linear scan; on equal distance the earlier beat stays. The returned distance is signed,
        // positive when the position lies after the beat.
        for (size_t k = 1; k < beats.size(); ++k)
            if (std::fabs (beats[k] * 44100 - position) < std::fabs (beats[best] * 44100 - position))
                best = k;
        return { best, (position / 44100.0 - beats[best]) * 1000.0 };
    }

    void expectNumberedOnDownbeats (const BeatList& g, double toleranceMs) const
    {
        ASSERT_FALSE (g.empty());
        for (size_t i = 0; i < g.size(); ++i)
        {
            EXPECT_GE (g[i].position, 0);
            EXPECT_LT (g[i].position, total);
            // Tags cycle 1, 2, 3, 4, 1: after tag 4 comes 4 % 4 + 1 = 1.
            if (i > 0)
                EXPECT_EQ (g[i].tag, g[i - 1].tag % 4 + 1) << i;
            const auto [k, ms] = nearest (g[i].position);
            EXPECT_LE (std::fabs (ms), toleranceMs) << i;
            // Tag 1 must fall exactly on true beats 0, 4, 8 and so on, the ones synth::drums
            // played at downbeat gain.
            EXPECT_EQ (g[i].tag == 1, k % 4 == 0) << "beat " << i << " at " << g[i].position;
        }
    }
};
} // namespace

TEST (BarPhase, DownbeatsBecomeBeatOne)
{
    RoundTowardZero mode;
    for (double bpm : { 120.0, 92.5 })
        for (bool varied : { false, true })
        {
            Fixture f (bpm);
            auto g = f.grid();
            const size_t before = g.size();
            f.maker.finish (static_cast<float> (bpm), g, varied);
            f.expectNumberedOnDownbeats (g, 1.0);
            // finish may add at most one beat to the grid.
            EXPECT_LE (g.size(), before + 1);
        }
}

TEST (BarPhase, LateFirstBeatIsNumberedThroughAVirtualBeat)
{
    RoundTowardZero mode;
    for (bool varied : { false, true })
    {
        Fixture f (120.0, 0.48);   // the first beat lies 0.96 beat after the start
        auto g = f.grid();
        f.maker.finish (120.0f, g, varied);
        f.expectNumberedOnDownbeats (g, 1.0);
        // The first beat keeps its place at frame 21168, so no beat is added before it.
        EXPECT_EQ (g.front().position, static_cast<int> (0.48 * 44100));
    }
}

TEST (BarPhase, HalfBeatOffGridMovesInConstantTempoOnly)
{
    RoundTowardZero mode;
    Fixture f;
    // Every beat is 0.25 s late, half a beat at 120 BPM.
    auto constant = f.grid (0, 0.25);
    f.maker.finish (120.0f, constant, false);
    // Moved onto the kicks, to within a block of 128 samples plus the rounding of the shift.
    f.expectNumberedOnDownbeats (constant, 4.5);

    auto varied = f.grid (0, 0.25);
    const auto original = varied;
    f.maker.finish (120.0f, varied, true);
    // Only the ends may change: every inner beat keeps its position.
    for (size_t i = 1; i + 1 < original.size(); ++i)
        EXPECT_TRUE (std::any_of (varied.begin(), varied.end(),
                                  [&] (const BeatRecord& b) { return b.position == original[i].position; }))
            << i;
}

TEST (BarPhase, TooShortGridsAndZeroTempoAreLeftAlone)
{
    RoundTowardZero mode;
    Fixture f;
    auto one = f.grid();
    one.resize (1);
    const auto copy = one;
    // A one-beat grid comes back unchanged.
    f.maker.finish (120.0f, one, false);
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one[0].position, copy[0].position);
    EXPECT_EQ (one[0].tag, copy[0].tag);

    auto g = f.grid();
    const auto before = g;
    f.maker.finish (0.0f, g, false);
    ASSERT_EQ (g.size(), before.size());
    // With zero tempo the grid is not renumbered: the first tag stays 3.
    EXPECT_EQ (g[0].tag, 3);
}
