/*
 * Exercises Analyzer end to end on synthetic tracks. run follows the order the analyzer needs:
 * setup, then an optional pre-pass over the whole track, then the main pass, each fed in blocks.
 * It gathers tempo, beats, loudness levels and colours, dots, zoom entries and key into one
 * Result, so that whole runs can be compared with ==. The other tests call setup directly to check
 * argument handling, inert handles and which pass each option needs, and the last test measures
 * beat grids against the generated beat times.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pulsekit/Analyzer.h"
#include "pulsekit/RoundTowardZero.h"
#include "pulsekit/testing/Synth.h"

namespace
{
// Everything a run yields, in a form that compares with ==; beats keep only their position and
// tag.
struct Result
{
    bool analysed = false;
    float tempo = 0.0f;
    std::vector<std::pair<int, int>> beats;
    std::vector<float> loud, dots;
    std::vector<int> colours, zoom;
    int key = -1;
};

Result run (const synth::Track& t, bool varied, int block, bool key = true, bool pre = true)
{
    Analyzer a;
    // Every run uses beat parameter 32; key turns key detection on or off.
    a.setup (t.rate, t.frames(), 32, varied, true, true, key);
    // The pre-pass has to cover the whole track before the main pass starts; with key on, leaving
    // it out leaves the track unanalysed.
    if (pre)
        for (int at = 0; at < t.frames(); at += block)
            a.feedPrePass (t.left.data() + at, t.right.data() + at, std::min (block, t.frames() - at));
    // The last block takes the remainder: 529200 frames in blocks of 4096 end with a block of 816.
    for (int at = 0; at < t.frames(); at += block)
        a.feedMainPass (t.left.data() + at, t.right.data() + at, std::min (block, t.frames() - at));
    Result r;
    r.analysed = a.isAnalysed();
    r.tempo = a.tempo();
    for (const auto& b : a.beatList())
        r.beats.emplace_back (b.position, b.tag);
    auto& loud = a.loudMaker();
    // Colours are read only after classifyPoints has run over every ready point.
    loud.classifyPoints (0, loud.loudReady());
    for (int i = 0; i < loud.loudReady(); ++i)
    {
        r.loud.push_back (loud.loud()[i].level);
        r.colours.push_back (loud.loud()[i].colour);
    }
    for (int i = 0; i < loud.dotsReady(); ++i)
        r.dots.push_back (loud.dots()[i].level);
    // value * 8 + cls packs both fields of an entry into one int, so a single vector comparison
    // covers both.
    for (int i = 0; i < a.zoomMaker().count(); ++i)
        r.zoom.push_back (a.zoomMaker().entries()[static_cast<size_t> (i)].value * 8 + a.zoomMaker().entries()[static_cast<size_t> (i)].cls);
    r.key = a.mainKey();
    return r;
}
} // namespace

TEST (PreChecker, CountsTheTrackWithoutItsTrailingQuiet)
{
    RoundTowardZero mode;
    struct Case { std::vector<float> left, right; int counted; double maximum; };
    // Each case gives left, right, the expected number of counted frames and the expected peak
    // magnitude; -32768 reads as a peak of 32768.
    const Case cases[] = {
        { { 0, 0, 500, 0, 0 }, { 0, 0, 0, 0, 0 }, 3, 500 },          // quiet start counts, quiet end does not
        { { 9, 9.9f }, { 10, 9.9f }, 1, 10 },                         // 9/10 is loud, 9.9/9.9 truncates to quiet
        { { -9.9f, 3 }, { 0, 0 }, 0, 0 },
        { { -32768, 5, 12 }, { 0, 0, 0 }, 3, 32768 },
        { { 70000, 0 }, { 0, 0 }, 1, 4464 },                          // low 16 bits of the integer
    };
    for (const auto& c : cases)
    {
        PreChecker p;
        p.feed (static_cast<int> (c.left.size()), c.left.data(), c.right.data());
        EXPECT_EQ (p.counted, c.counted);
        EXPECT_EQ (p.maximum, c.maximum);
    }
}

TEST (Analyzer, SetUpChecksItsArguments)
{
    RoundTowardZero mode;
    struct Case { int rate, total, beat; bool varied; bool ready; int param; int block; };
    // Rejected rates, an empty track and a negative beat parameter leave the handle not ready,
    // with block length 0. Accepted rates get blocks of 1/75 s: 44100 / 75 = 588 and 48000 / 75 =
    // 640. Beat parameters 24 and 12 come out as 32, as does 64 when varied is off, while 4 stays
    // 4.
    for (const auto& c : { Case { 44100, 1000, 32, true, true, 32, 588 }, Case { 48000, 1000, 64, true, true, 64, 640 },
                           Case { 44100, 1000, 24, true, true, 32, 588 }, Case { 44100, 1000, 64, false, true, 32, 588 },
                           Case { 44100, 1000, 4, true, true, 4, 588 }, Case { 44100, 1000, 12, true, true, 32, 588 },
                           Case { 22050, 1000, 32, true, false, 32, 0 }, Case { 44100, 0, 32, true, false, 32, 0 },
                           Case { 44100, 1000, -1, true, false, 32, 0 } })
    {
        Analyzer a;
        a.setup (c.rate, c.total, c.beat, c.varied, true, true, true);
        EXPECT_EQ (a.isReady(), c.ready) << c.rate << " " << c.total << " " << c.beat;
        EXPECT_EQ (a.beatParameter(), c.param) << c.beat;
        EXPECT_EQ (a.blockLength(), c.block);
    }
    // A second setup on a configured handle is ignored: the block length stays at the 44100 Hz
    // value, and the beat stays off because the first call passed 0.
    Analyzer twice;
    twice.setup (44100, 1000, 0, true, false, false, false);
    twice.setup (48000, 1000, 32, true, false, false, false);
    EXPECT_EQ (twice.blockLength(), 588);
    EXPECT_FALSE (twice.beatOn());
}

TEST (Analyzer, PassesAndStates)
{
    RoundTowardZero mode;
    // Two seconds of noise with a peak level of 8000.
    const auto t = synth::noise (44100, 44100 * 2, 8000.0);

    // Key on: the main pass waits for the pre-pass.
    auto r = run (t, false, 4096, true, false);
    EXPECT_FALSE (r.analysed);
    EXPECT_TRUE (r.beats.empty());
    EXPECT_EQ (r.tempo, 0.0f);
    EXPECT_EQ (r.key, 0);

    // Key off: the pre-pass is ignored and the main pass starts at once.
    Analyzer a;
    a.setup (44100, t.frames(), 32, false, false, false, false);
    a.feedPrePass (t.left.data(), t.right.data(), t.frames());
    EXPECT_EQ (a.levels().counted, 0);
    // Zero and negative frame counts are accepted without effect; only the full feed completes the
    // analysis.
    a.feedMainPass (t.left.data(), t.right.data(), 0);
    a.feedMainPass (t.left.data(), t.right.data(), -5);
    EXPECT_FALSE (a.isAnalysed());
    a.feedMainPass (t.left.data(), t.right.data(), t.frames());
    EXPECT_TRUE (a.isAnalysed());

    // Beat off: analysed, but no tempo and no beats.
    Analyzer off;
    off.setup (44100, t.frames(), 0, true, true, false, false);
    off.feedMainPass (t.left.data(), t.right.data(), t.frames());
    EXPECT_TRUE (off.isAnalysed());
    EXPECT_EQ (off.tempo(), 0.0f);
    EXPECT_TRUE (off.beatList().empty());
    // With the beat off, loudness points still come out, 400 of them, the same count as for the 12
    // s track in BlockSizesGiveIdenticalResults.
    EXPECT_EQ (off.loudMaker().loudReady(), 400);

    // An inert handle ignores everything.
    Analyzer inert;
    // 32000 Hz is not an accepted rate, so setup leaves the handle inert and both feeds do
    // nothing.
    inert.setup (32000, t.frames(), 32, true, true, true, true);
    inert.feedPrePass (t.left.data(), t.right.data(), t.frames());
    inert.feedMainPass (t.left.data(), t.right.data(), t.frames());
    EXPECT_FALSE (inert.isAnalysed());
}

TEST (Analyzer, BlockSizesGiveIdenticalResults)
{
    RoundTowardZero mode;
    synth::Pattern p;
    p.bpm = 126.0;
    p.seconds = 12.0;
    p.beatGain = 0.8;
    p.offbeatHats = true;
    // 126 BPM drums with off-beat hats, mixed with two alternating three-note chords of 1.5 s each
    // at half level.
    auto t = synth::drums (44100, p);
    const auto chords = synth::chords (44100, 12.0, { { 57, 60, 64 }, { 62, 65, 69 } }, 1.5);
    for (size_t i = 0; i < t.left.size(); ++i)
    {
        t.left[i] += chords.left[i] * 0.5f;
        t.right[i] += chords.right[i] * 0.5f;
    }
    for (bool varied : { false, true })
    {
        // Feeding the whole track in one call is the reference. Blocks of 1, 37, 588 (the
        // analyzer's block length at 44100 Hz), 589 and 4096 must reproduce it exactly, since
        // EXPECT_EQ compares the floats with ==.
        const auto whole = run (t, varied, t.frames());
        ASSERT_TRUE (whole.analysed);
        EXPECT_GT (whole.beats.size(), 20u);
        EXPECT_EQ (whole.loud.size(), 400u);
        EXPECT_EQ (whole.dots.size(), 100u);
        for (int block : { 1, 37, 588, 589, 4096 })
        {
            const auto r = run (t, varied, block);
            EXPECT_EQ (r.tempo, whole.tempo) << block;
            EXPECT_EQ (r.beats, whole.beats) << block;
            EXPECT_EQ (r.loud, whole.loud) << block;
            EXPECT_EQ (r.colours, whole.colours) << block;
            EXPECT_EQ (r.dots, whole.dots) << block;
            EXPECT_EQ (r.zoom, whole.zoom) << block;
            EXPECT_EQ (r.key, whole.key) << block;
        }
    }
}

TEST (Analyzer, InterfaceConversions)
{
    RoundTowardZero mode;
    // 127.995 gives 12800, not the truncated 12799, even under RoundTowardZero. periodTempo turns
    // a period in ms into BPM × 100, so 60000 / 500 = 120 gives 12000, and a period of 0 gives 0.
    EXPECT_EQ (Analyzer::bpmTimes100 (127.995f), 12800);
    EXPECT_EQ (Analyzer::bpmTimes100 (120.0f), 12000);
    EXPECT_EQ (Analyzer::bpmTimes100 (0.0f), 0);
    EXPECT_EQ (Analyzer::periodTempo (500.0f), 12000);
    EXPECT_EQ (Analyzer::periodTempo (0.0f), 0);
    EXPECT_EQ (Analyzer::periodTempo (60000.0f / 128.0f), 12800);
}

// The half-beat correction moves a grid only when the bass peaks it was fitted to sit on its
// half-beats: bass lines and syncopated kicks off the beat leave a right grid where it is, and
// a grid that really came out half a beat off still moves.
TEST (Analyzer, HalfBeatCorrectionFollowsTheBassPeaks)
{
    using synth::Voice;
    // Kick at gain 0.5 on every beat, with bass at full gain and a hat on every off-beat, so the
    // loudest low notes lie half a beat from the true beats.
    auto offbeatBass = [] {
        // Four on the floor with a bass note and a hi-hat on every off-beat.
        synth::Groove g;
        g.bpm = 125.0;
        for (int b = 0; b < 4; ++b)
        {
            g.hits.push_back ({ static_cast<double> (b), Voice::kick, 0.5 });
            g.hits.push_back ({ b + 0.5, Voice::bass, 1.0 });
            g.hits.push_back ({ b + 0.5, Voice::hat, 0.4 });
        }
        return g;
    };
    auto twoStep = [] {
        // Drum and bass at 174 read at half tempo: kick on 1 and the "and" of 2, snares on the
        // "and"s, sixteenth hats. Its first grid lies on the snares, half a beat off.
        synth::Groove g;
        g.bpm = 87.0;
        g.loopBeats = 2;
        // A two-beat loop; the hats fall on every sixteenth, eight per loop.
        g.hits = { { 0.0, Voice::kick }, { 0.5, Voice::snare }, { 1.25, Voice::kick }, { 1.5, Voice::snare } };
        for (int k = 0; k < 8; ++k)
            g.hits.push_back ({ k * 0.25, Voice::hat, 0.3 });
        return g;
    };
    auto boomBap = [] (double bpm) {
        // Snares on 2 and 4, kicks on 1, the last sixteenth of 2, just after 3 and on the "and" of 4.
        synth::Groove g;
        g.bpm = bpm;
        g.hits = { { 0.0, Voice::kick }, { 1.0, Voice::snare }, { 1.75, Voice::kick, 0.9 },
                   { 2.25, Voice::kick, 0.9 }, { 3.0, Voice::snare }, { 3.5, Voice::kick, 0.9 } };
        for (int k = 0; k < 8; ++k)
            g.hits.push_back ({ k * 0.5, Voice::hat, 0.3 });
        return g;
    };
    const struct
    {
        const char* name;
        synth::Groove groove;
    } cases[] = {
        { "off-beat bass", offbeatBass() },
        { "two-step", twoStep() },
        { "boom-bap 88", boomBap (88.0) },
        { "boom-bap 92", boomBap (92.0) },
    };
    RoundTowardZero mode;
    for (const auto& c : cases)
        for (int rate : { 44100, 48000 })
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string (rate));
            const auto t = synth::groove (rate, c.groove);
            const auto truth = synth::beatTimes (c.groove);
            Analyzer a;
            // All options are off, so no pre-pass is needed before the main pass.
            a.setup (rate, t.frames(), 32, false, false, false, false);
            a.feedMainPass (t.left.data(), t.right.data(), t.frames());
            EXPECT_NEAR (a.tempo(), c.groove.bpm, 0.05);
            // The grid may come up to two beats short of the generated beats.
            ASSERT_GE (a.beatList().size(), truth.size() - 2);
            // Every beat within 10 ms of a generated beat (half a beat is 240 ms or more here).
            for (const auto& b : a.beatList())
            {
                const double s = static_cast<double> (b.position) / rate;
                double nearest = 1.0e9;
                for (double x : truth)
                    nearest = std::min (nearest, std::fabs (s - x));
                EXPECT_LT (nearest, 0.010) << "beat at " << s << " s";
            }
            // The first beat must match the first generated beat, so a grid shifted by a whole
            // beat fails here even if every beat lies near some generated beat.
            EXPECT_NEAR (static_cast<double> (a.beatList().front().position) / rate, truth.front(), 0.010);
        }
}
