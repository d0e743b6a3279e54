/*
 * Tests BpmCountTbl, a histogram of beat periods by tempo bin, and BeatInfoAnalyzer, which turns
 * peak records into a numbered beat grid with tempo sections. Records pack a report index and a
 * confidence into tag as report * 256 + confidence. addSteady builds runs of evenly spaced peaks,
 * and analyze runs the whole analysis at 44100 Hz with fixed arguments. Later tests set the
 * analyzer's fields directly and call one step at a time, to check each step alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pulsekit/BeatInfoAnalyzer.h"
#include "pulsekit/BpmCountTbl.h"
#include "pulsekit/RoundTowardZero.h"

using peakss::BpmCountTbl;

namespace
{
BeatRecord record (int position, float period, int report, int confidence = 10, int channel = 2)
{
    BeatRecord r;
    r.position = position;
    r.period = period;
    r.ratio = 1.0f;
    // tag packs report and confidence: report 2 with confidence 12 gives 524.
    r.tag = report * 256 + confidence;
    r.channel = channel;
    return r;
}

// Peaks every period from first to end, one report per four peaks.
void addSteady (BeatList& l, double first, double end, double periodMs, int rate = 44100)
{
    const double step = periodMs * rate / 1000.0;
    // Reports continue after those already in the list, from the last record's report plus one.
    int report = l.empty() ? 0 : l.back().tag / 256 + 1;
    int k = 0;
    // k / 4 starts a new report every four peaks; a 500 ms period is 22050 frames at 44100 Hz.
    for (double x = first; x < end; x += step, ++k)
        l.push_back (record (static_cast<int> (x), static_cast<float> (periodMs), report + k / 4));
}

float analyze (BeatInfoAnalyzer& a, const BeatList& peaks, BeatList& grid, int total, bool varied)
{
    BeatInfoAnalyzer::Config config;
    config.sampleRate = 44100;
    return a.analyze (config, 6, peaks, grid, total, 16, 12, varied);
}
} // namespace

TEST (BpmCountTbl, BinsModesAndWindows)
{
    RoundTowardZero mode;
    BpmCountTbl coarse, fine;
    coarse.init (400, 0);
    fine.init (4000, 1);
    // Coarse bins are whole BPM and fine bins tenths: 500 ms is 120 BPM, bin 120 or 1200.
    EXPECT_EQ (coarse.binOf (500.0f), 120);
    EXPECT_EQ (fine.binOf (500.0f), 1200);
    EXPECT_EQ (coarse.binOf (150.0f), -1);   // 400 BPM lies beyond the table
    EXPECT_EQ (coarse.binOf (0.0f), -1);

    BeatList l = { record (0, 500.0f, 0), record (1000, 500.0f, 0), record (2000, 600.0f, 0),
                   record (3000, 600.0f, 0), record (4000, 150.0f, 0) };
    // fill returns how many records fell within the window, including any that land in no bin: the
    // 150 ms record counts toward the 5 but in neither bin 100 nor bin 120.
    EXPECT_EQ (coarse.fill (l, 0, 0.0), 1);   // a window holding only the first record
    EXPECT_EQ (coarse.count (120), 1);
    EXPECT_EQ (coarse.fill (l, 0, 1e9), 5);
    EXPECT_EQ (coarse.mode(), 100);            // 100 and 120 tie: the lower tempo wins
    // 600 ms is 100 BPM.
    EXPECT_EQ (coarse.count (120) + coarse.count (100), 4);

    // The fine search stays within one BPM of the coarse answer.
    BeatList f = { record (0, static_cast<float> (60000.0 / 119.0), 0), record (1, static_cast<float> (60000.0 / 120.9), 0),
                   record (2, static_cast<float> (60000.0 / 120.9), 0), record (3, static_cast<float> (60000.0 / 121.0), 0),
                   record (4, static_cast<float> (60000.0 / 121.0), 0), record (5, static_cast<float> (60000.0 / 121.0), 0) };
    fine.fill (f, 0, 1e9);
    // modeNear (120) searches fine bins 1190 to 1209: the three records at 121.0 lie outside it,
    // so the two at 120.9 beat the one at 119. For 125 the range 1240 to 1259 is empty.
    EXPECT_EQ (fine.modeNear (120), 1209);
    EXPECT_EQ (fine.modeNear (125), -1);
    BpmCountTbl empty;
    empty.init (400, 0);
    empty.fill (BeatList(), 0, 1e9);
    // An empty table has no mode and gives -1.
    EXPECT_EQ (empty.mode(), -1);
}

// The half-BPM-offset table puts a tempo on a whole-BPM edge into one bin: 162.5 BPM records
// split between coarse bins 162 and 163 all land in offset bin 162 (162.0 to 162.9 BPM), and
// the fine search around its centre reaches 161.5 to 163.4 BPM.
TEST (BpmCountTbl, HalfOffsetBins)
{
    RoundTowardZero mode;
    BpmCountTbl offset, fine;
    offset.init (400, 0, true);
    fine.init (4000, 1);
    EXPECT_EQ (offset.binOf (500.0f), 120);                                      // 120.0 BPM
    EXPECT_EQ (offset.binOf (static_cast<float> (60000.0 / 120.9)), 120);
    EXPECT_EQ (offset.binOf (static_cast<float> (60000.0 / 119.9)), 119);
    BeatList l;
    // Records alternate between 162.45 and 162.55 BPM.
    for (int i = 0; i < 6; ++i)
        l.push_back (record (i, static_cast<float> (60000.0 / (i % 2 ? 162.45 : 162.55)), 0));
    offset.fill (l, 0, 1e9);
    fine.fill (l, 0, 1e9);
    EXPECT_EQ (offset.mode(), 162);
    EXPECT_EQ (offset.count (162), 6);
    EXPECT_EQ (fine.modeNear (162.5), 1625);   // 1625 and 1626 tie: the lower bin wins
    EXPECT_EQ (fine.modeNear (160.5), -1);     // bins 1595 to 1614 hold nothing
}

TEST (BeatInfoAnalyzer, RecordSearches)
{
    const BeatList l = { record (100, 500.0f, 0), record (200, 500.0f, 0), record (200, 500.0f, 1), record (400, 500.0f, 0) };
    // lastAtOrBefore takes the last of equal positions, index 2 at 200, while nearestWithin takes
    // the first. A record exactly at the limit counts (400 is 100 from 500), and 300 lies 100 from
    // both neighbours, beyond the limit of 40.
    EXPECT_EQ (BeatInfoAnalyzer::lastAtOrBefore (l, 99), -1);
    EXPECT_EQ (BeatInfoAnalyzer::lastAtOrBefore (l, 200), 2);
    EXPECT_EQ (BeatInfoAnalyzer::nearestWithin (l, 150, 60), 0);    // tie: the earlier record
    EXPECT_EQ (BeatInfoAnalyzer::nearestWithin (l, 190, 60), 1);    // first of equal positions
    EXPECT_EQ (BeatInfoAnalyzer::nearestWithin (l, 300, 40), -1);
    EXPECT_EQ (BeatInfoAnalyzer::nearestWithin (l, 500, 100), 3);
}

TEST (BeatInfoAnalyzer, NoPeaksNoGrid)
{
    RoundTowardZero mode;
    BeatInfoAnalyzer a;
    BeatList grid = { record (5, 500.0f, 0) };
    // Without peaks the grid is emptied and the tempo is 0, in both modes.
    EXPECT_EQ (analyze (a, BeatList(), grid, 44100 * 10, false), 0.0f);
    EXPECT_TRUE (grid.empty());
    EXPECT_EQ (analyze (a, BeatList(), grid, 44100 * 10, true), 0.0f);
}

TEST (BeatInfoAnalyzer, SteadyPeaksGiveAUniformNumberedGrid)
{
    RoundTowardZero mode;
    const int total = 44100 * 30;
    BeatList peaks;
    // Peaks every 500 ms from 0.25 s to the end of a 30 s track.
    addSteady (peaks, 11025.0, total, 500.0);
    for (bool varied : { false, true })
    {
        BeatInfoAnalyzer a;
        BeatList grid;
        const float tempo = analyze (a, peaks, grid, total, varied);
        EXPECT_NEAR (tempo, 120.0f, 0.01f) << varied;
        ASSERT_EQ (a.sections.size(), 1u);
        EXPECT_NEAR (a.sections[0].period, 500.0f, 0.01f);
        ASSERT_GE (grid.size(), 58u);
        // Beats lie on the peaks less the band latency of 3 ms, spaced 500 ms, over the whole track.
        EXPECT_LT (grid.front().position, 22050);
        EXPECT_GT (grid.back().position, total - 22050);
        for (size_t i = 0; i < grid.size(); ++i)
        {
            // 132.3 frames is 3 ms at 44100 Hz: beats must sit on the 22050-frame lattice through
            // the first peak, moved back by that much.
            const double expected = 11025.0 - 132.3 + 22050.0 * std::round ((grid[i].position - 11025.0) / 22050.0);
            EXPECT_NEAR (grid[i].position, expected, 3.0) << i;
            if (i > 0)
                EXPECT_EQ (grid[i].tag, grid[i - 1].tag % 4 + 1) << i;
            EXPECT_GE (grid[i].position, 0);
            EXPECT_LE (grid[i].position, total);
        }
        // The grid beat at or before numberingAnchor carries tag 1; max turns the -1 returned when
        // there is none into index 0.
        const int one = BeatInfoAnalyzer::lastAtOrBefore (grid, a.numberingAnchor);
        EXPECT_EQ (grid[static_cast<size_t> (std::max (one, 0))].tag, 1);
    }
}

TEST (BeatInfoAnalyzer, VariedTempoStartsSectionsOnlyForRealChanges)
{
    RoundTowardZero mode;
    const int total = 44100 * 40;
    BeatList change;
    addSteady (change, 11025.0, 44100.0 * 20, 500.0);
    // After 20 s of 500 ms peaks the run goes on at 140 BPM, starting one new period after the
    // last peak; 60000 / 140 ms is 18900 frames.
    addSteady (change, change.back().position + 60000.0 / 140 * 44.1, total, 60000.0 / 140);
    BeatInfoAnalyzer a;
    BeatList grid;
    analyze (a, change, grid, total, true);
    ASSERT_EQ (a.sections.size(), 2u);
    EXPECT_NEAR (a.sections[0].period, 500.0f, 0.5f);
    EXPECT_NEAR (a.sections[1].period, 60000.0f / 140.0f, 0.5f);
    EXPECT_NEAR (a.sections[1].position, 44100.0 * 20, 44100.0);
    // The grid follows: intervals of 500 ms first, of 428.6 ms at the end.
    ASSERT_GT (grid.size(), 10u);
    EXPECT_NEAR (grid[5].position - grid[4].position, 22050, 30);
    EXPECT_NEAR (grid[grid.size() - 3].position - grid[grid.size() - 4].position, 18900, 30);

    // Halving the tempo is no change of section.
    BeatList halved;
    addSteady (halved, 11025.0, 44100.0 * 20, 500.0);
    // Here the period doubles to 1000 ms, 60 BPM, half the first tempo.
    addSteady (halved, halved.back().position + 44100.0, total, 1000.0);
    BeatInfoAnalyzer b;
    analyze (b, halved, grid, total, true);
    EXPECT_EQ (b.sections.size(), 1u);
}

TEST (BeatInfoAnalyzer, CloseValuesKeepTheMoreConfidentReport)
{
    RoundTowardZero mode;
    BeatInfoAnalyzer a;
    a.rate = 44100;
    a.total = 44100 * 10;
    a.sections = { record (0, 500.0f, 0) };
    a.peaks = { record (22050, 500.0f, 1, 10), record (23000, 500.0f, 2, 12),   // 950 samples apart
                record (44100, 500.0f, 3, 10), record (45000, 500.0f, 4, 10),   // tie: the later goes
                record (66150, 500.0f, 5, 10), record (70000, 500.0f, 6, 3) };  // far enough apart
    // Kept: 23000 over 22050 for its higher confidence of 12, 44100 over the later of the tie, and
    // both 66150 and 70000 despite the latter's confidence of 3.
    a.removeCloseValues();
    ASSERT_EQ (a.peaks.size(), 4u);
    EXPECT_EQ (a.peaks[0].position, 23000);
    EXPECT_EQ (a.peaks[1].position, 44100);
    EXPECT_EQ (a.peaks[2].position, 66150);
    EXPECT_EQ (a.peaks[3].position, 70000);
}

TEST (BeatInfoAnalyzer, RepairRestoresAMissingBeat)
{
    BeatInfoAnalyzer a;
    a.variedMode = true;
    for (int k : { 0, 1, 2, 4, 5, 6, 7, 8 })
        a.grid.push_back (record (k * 22050, 500.0f, 0));
    // The gap at 66150 spans two periods and gets one beat in its middle, leaving nine beats 22050
    // apart.
    a.repairGrid();
    ASSERT_EQ (a.grid.size(), 9u);
    for (size_t i = 0; i < a.grid.size(); ++i)
        EXPECT_EQ (a.grid[i].position, static_cast<int> (i) * 22050) << i;
}

TEST (BeatInfoAnalyzer, ClipRemovesBeatsOutsideTheTrack)
{
    BeatInfoAnalyzer a;
    a.total = 1000;
    a.grid = { record (-5, 500.0f, 0), record (0, 500.0f, 0), record (1000, 500.0f, 0), record (1001, 500.0f, 0) };
    // Positions 0 and total are both kept, so the range includes both ends.
    a.clipGrid();
    ASSERT_EQ (a.grid.size(), 2u);
    EXPECT_EQ (a.grid[0].position, 0);
    EXPECT_EQ (a.grid[1].position, 1000);
}

TEST (BeatInfoAnalyzer, UniformGridWithoutTaggedBeats)
{
    // No beat was snapped to a band: the uniform grid takes the whole grid's average spacing and
    // is numbered from its first beat.
    RoundTowardZero mode;
    BeatInfoAnalyzer a;
    a.total = 44100 * 10;
    a.sections = { record (0, 500.0f, 0) };
    // Every beat has channel -1, and no range of tagged beats is set.
    for (int pos : { 30000, 52100, 74000, 96150, 118200 })
        a.grid.push_back (record (pos, 500.0f, 0, 10, -1));
    a.firstTagged = a.lastTagged = -1;
    const float tempo = a.makeUniformGrid();
    a.numberBeats();
    // (118200 - 30000) / 4 = 22050 frames, which is 120 BPM.
    const double spacing = (118200.0 - 30000.0) / 4.0;
    EXPECT_NEAR (tempo, 60.0 * 44100.0 / spacing, 1e-3);
    ASSERT_GT (a.grid.size(), 15u);
    // The grid is extended back by one spacing to 7950 and numbered from there: 7950 gets tag 1
    // and the original first beat at 30000 gets tag 2.
    EXPECT_EQ (a.grid[0].position, static_cast<int> (30000.0 - spacing));
    for (size_t i = 0; i < a.grid.size(); ++i)
    {
        EXPECT_EQ (a.grid[i].tag, static_cast<int> (i % 4) + 1) << i;
        EXPECT_NEAR (a.grid[i].position, 30000.0 + (static_cast<double> (i) - 1.0) * spacing, 1.0) << i;
    }
}
