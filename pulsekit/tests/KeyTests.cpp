/*
 * Checks key detection at several levels: KeyRankMaker's band and window tables at 44.1 and 48
 * kHz, how many analysis windows a track length gives, how twelve chroma strengths are ranked into
 * one of 24 keys, and whole-Analyzer results for synthesized chord cadences. Most tests hold a
 * RoundTowardZero object for their whole body, and their expected numbers assume that arithmetic.
 * keyOf feeds an Analyzer the whole track as a pre-pass and then as a main pass, in equal blocks,
 * and returns its main key.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pulsekit/Analyzer.h"
#include "pulsekit/KeyRankMaker.h"
#include "pulsekit/RoundTowardZero.h"
#include "pulsekit/testing/Synth.h"

namespace
{
// Majors are 0 to 11 in semitones from A, and minors are the same order plus 12. C is three
// semitones above A, so C major is 3 and C minor is 15.
enum { A_MAJOR = 0, C_MAJOR = 3, D_MAJOR = 5, G_MAJOR = 10, A_MINOR = 12, C_MINOR = 15, D_MINOR = 17, E_MINOR = 19 };

int keyOf (const synth::Track& t, int block = 4096)
{
    Analyzer a;
    a.setup (t.rate, t.frames(), 0, false, false, false, true);
    // The whole track goes through the pre-pass before any of it is fed to the main pass.
    for (int at = 0; at < t.frames(); at += block)
        a.feedPrePass (t.left.data() + at, t.right.data() + at, std::min (block, t.frames() - at));
    for (int at = 0; at < t.frames(); at += block)
        a.feedMainPass (t.left.data() + at, t.right.data() + at, std::min (block, t.frames() - at));
    EXPECT_TRUE (a.isAnalysed());
    EXPECT_TRUE (a.keyMaker().ranked());
    return a.mainKey();
}

// MIDI chords of a cadence.
std::vector<std::vector<int>> triads (std::initializer_list<std::vector<int>> c) { return c; }
} // namespace

TEST (KeyDetection, TablesAtBothRates)
{
    RoundTowardZero mode;
    KeyRankMaker k;
    k.setup (44100, 44100 * 10);
    EXPECT_EQ (k.bandCount(), 91);
    EXPECT_NEAR (k.lowerEdge (0), 106.8685, 1e-3);
    EXPECT_NEAR (k.upperEdge (0), 113.2232, 1e-3);
    EXPECT_NEAR (k.upperEdge (59), 3419.79, 1e-2);
    EXPECT_NEAR (k.lowerEdge (90), 19345.27, 1e-2);
    EXPECT_NEAR (k.upperEdge (90), 20495.60, 1e-2);
    EXPECT_EQ (k.firstBin(), 40);
    // Round-toward-zero gives 13229 here, one below the plain product 13230.
    EXPECT_EQ (k.hop(), 13229);   // 44100 x 0.3 in round-toward-zero arithmetic
    KeyRankMaker m;
    m.setup (48000, 48000 * 10);
    EXPECT_EQ (m.firstBin(), 37);
    EXPECT_EQ (m.hop(), 14399);
}

TEST (KeyDetection, WindowCountFollowsWholeSeconds)
{
    RoundTowardZero mode;
    struct Case { int frames; int windows; };
    // Only whole seconds count, at ten windows per three seconds with the result truncated. 3 s
    // gives 10, 4 s gives 13.33 truncated to 13, 4 s plus 44099 frames still gives 13, and under
    // one second gives 0.
    for (const auto& c : { Case { 44100 * 3, 10 }, Case { 44100 * 4, 13 }, Case { 44100 * 4 + 44099, 13 },
                           Case { 44100 * 300, 1000 }, Case { 16000, 0 } })
    {
        KeyRankMaker k;
        k.setup (44100, 44100 * 400);
        k.setLevels (c.frames, 1000.0, 100.0);
        EXPECT_EQ (k.windowCount(), c.windows) << c.frames;
    }
}

TEST (KeyDetection, FiveMinutesReachOneWindowLessThanCounted)
{
    RoundTowardZero mode;
    // First window after 16384 samples, then one every 13229: 300 s give 999 of the 1000 rows.
    const int total = 44100 * 300;
    KeyRankMaker k;
    k.setup (44100, total);
    k.setLevels (total, 5000.0, 2000.0);
    std::vector<int16_t> block (2 * 4410);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t> (3000.0 * std::sin (2.0 * M_PI * 220.0 * static_cast<double> (i / 2) / 44100.0));
    // 3000 blocks of 4410 frames make up the 300 s total.
    for (int at = 0; at < total; at += 4410)
        k.feed (block.data(), 4410);
    EXPECT_EQ (k.windowCount(), 1000);
    EXPECT_EQ (k.windowsAnalysed(), 999);
    EXPECT_TRUE (k.ranked());
}

TEST (KeyDetection, RankingRules)
{
    RoundTowardZero mode;
    KeyRankMaker k;
    k.setup (44100, 44100);
    struct Case { const char* name; double chroma[12]; int key; };
    //                         A    A#   B    C    C#   D    D#   E    F    F#   G    G#
    const Case cases[] = {
        { "all equal: lowest index", { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, A_MAJOR },
        { "C major beats C minor on its sixth and seventh, but the minor third is stronger",
          { 0.3, 0, 0.3, 1, 0, 0, 0.4, 0.3, 0, 0, 1, 0 }, C_MINOR },
        { "A minor first, but the major third is stronger", { 1, 0, 0, 0.3, 0.4, 0, 0, 1, 0.3, 0, 0.3, 0 }, A_MAJOR },
        { "plain C major", { 0.2, 0, 0.5, 1, 0, 0.4, 0, 0.8, 0.3, 0, 0.9, 0 }, C_MAJOR },
    };
    for (const auto& c : cases)
    {
        // Ranks the chroma row directly, without any audio. The row follows the note order in the
        // header comment above the cases.
        k.rankFromChroma (c.chroma);
        EXPECT_EQ (k.mainKey(), c.key) << c.name;
    }
}

TEST (KeyDetection, TooShortTrackHasKeyZero)
{
    RoundTowardZero mode;
    const auto t = synth::chords (44100, 0.3, triads ({ { 60, 64, 67 } }), 0.3);
    // A 0.3 s track is under a second long, so no windows are analysed and the key stays at 0,
    // which is A major.
    EXPECT_EQ (keyOf (t), A_MAJOR);
}

TEST (KeyDetection, CadencesInMajorAndMinorKeys)
{
    RoundTowardZero mode;
    struct Case { const char* name; int rate; std::vector<std::vector<int>> chords; int key; };
    const Case cases[] = {
        { "C major I-IV-V-I", 44100, { { 48, 60, 64, 67 }, { 53, 60, 65, 69 }, { 55, 59, 62, 67 }, { 48, 60, 64, 67 } }, C_MAJOR },
        { "G major I-IV-V-I", 48000, { { 43, 55, 59, 62 }, { 48, 55, 60, 64 }, { 50, 54, 57, 62 }, { 43, 55, 59, 62 } }, G_MAJOR },
        { "A minor i-iv-V-i", 44100, { { 45, 57, 60, 64 }, { 50, 57, 62, 65 }, { 52, 56, 59, 64 }, { 45, 57, 60, 64 } }, A_MINOR },
        { "D minor i-iv-V-i", 48000, { { 50, 62, 65, 69 }, { 55, 62, 67, 70 }, { 57, 61, 64, 69 }, { 50, 62, 65, 69 } }, D_MINOR },
    };
    for (const auto& c : cases)
        EXPECT_EQ (keyOf (synth::chords (c.rate, 16.0, c.chords, 2.0)), c.key) << c.name;
}
