/*
 * Checks the mixer's precomputed lookup tables against fixed expected entries and shape rules,
 * then checks that CrossFaderGain reads the cross-fader tables by side and curve and that
 * readPeakLevel converts and clears a stored peak. The table tests pin single entries exactly and
 * then sweep whole tables, either for monotonic order or for staying within a tolerance of a
 * reference formula. A regenerated table must therefore keep both the pinned values and the
 * overall shape. The gain tests divide table entries by 32767, so CrossFaderGain stays tied to the
 * same tables.
 */
#include "engine/mixerengine/CrossFaderGain.h"
#include "engine/mixerengine/MixerTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace mixerengine;

TEST (MixerTables, CrossFaderCurvesAndPositionMap)
{
    // The map spreads 128 positions over 0..1023 with a gap at the middle: entries 63 and 64 are
    // 511 and 519, so no position lands on 512..518.
    const auto& map = crossFaderPositionMap();
    EXPECT_EQ (map[0], 0);
    EXPECT_EQ (map[63], 511);
    EXPECT_EQ (map[64], 519);
    EXPECT_EQ (map[127], 1023);

    struct Case { int curve, index, value; };
    // Pairs such as 519 and 504 are mirror indices (1023 − 519 = 504), the ones the two
    // cross-fader sides read. Curve 0 stays full through 1019 and drops to 0 at 1020, while curve
    // 1 holds full through 451.
    const Case cases[] = { { 1, 519, 28851 }, { 1, 504, 29714 }, { 2, 519, 16173 }, { 2, 504, 16657 },
                           { 2, 150, 28085 }, { 0, 1019, 32767 }, { 0, 1020, 0 }, { 1, 451, 32767 },
                           { 1, 452, 32709 }, { 2, 5, 32767 }, { 1, 1019, 57 }, { 2, 1023, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "curve " << c.curve << " index " << c.index);
        EXPECT_EQ (crossFaderCurveTables()[(size_t) c.curve][(size_t) c.index], c.value);
    }
    // No curve may rise as the index grows, checked over each table's full length.
    for (const auto& table : crossFaderCurveTables())
        for (size_t i = 1; i < table.size(); ++i)
            ASSERT_LE (table[i], table[i - 1]) << i;
}

TEST (MixerTables, MasterVolumeMeetsItsRowsAndStaysInTheBand)
{
    const auto& t = masterVolumeTable();
    struct Row { int index; double gain; };
    // Indices up to 22 are silent and 1006 upward are unity; the rows in between pin the rising
    // part.
    const Row rows[] = { { 22, 0.0 }, { 23, 0.000031 }, { 32, 0.000061 }, { 64, 0.000397 }, { 128, 0.00293 },
                         { 256, 0.02118 }, { 384, 0.066591 }, { 512, 0.149846 }, { 640, 0.280831 },
                         { 768, 0.468947 }, { 900, 0.732292 }, { 1000, 0.984497 }, { 1006, 1.0 }, { 1023, 1.0 } };
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ (t[(size_t) r.index], r.gain) << r.index;
    for (int i = 1; i < 1024; ++i)
        ASSERT_GE (t[(size_t) i], t[(size_t) i - 1]) << i;
    // Between the silent and unity ends, each entry must sit no lower than the quantised power
    // curve and at most 11 steps of 1/32767 above it. At 512 the curve gives about 0.1498 and the
    // row expects 0.149846.
    for (int i = 23; i < 1006; ++i)
    {
        const double curve = std::round (std::pow ((i - 3) / 1002.7, 2.8) * 32767.0) / 32767.0;
        ASSERT_GE (t[(size_t) i], curve - 1e-6) << i;
        ASSERT_LE (t[(size_t) i], curve + 11.0 / 32767.0 + 1e-6) << i;
    }
}

TEST (MixerTables, KnobTablesMeetTheirCalibrationPoints)
{
    // Trim: unity at the centre detent, about +8.8 dB at the top.
    EXPECT_NEAR (trimTable()[127] * TRIM_SCALE, 1.0, 1e-9);
    EXPECT_NEAR (20.0 * std::log10 (trimTable()[255] * TRIM_SCALE), 8.79, 0.01);
    EXPECT_DOUBLE_EQ (trimTable()[9], 64.0 / 65536.0);
    EXPECT_DOUBLE_EQ (trimTable()[34], 0.0333333333);

    const auto& fader = channelFaderCurveTables();
    struct Case { int curve, index, value; };
    const Case cases[] = { { 0, 4, 32767 }, { 0, 100, 29315 }, { 0, 512, 14396 }, { 0, 900, 1180 }, { 0, 1000, 33 },
                           { 0, 1018, 0 }, { 1, 11, 32767 }, { 1, 256, 20453 }, { 1, 768, 3104 }, { 1, 1000, 42 },
                           { 1, 1019, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (fader[(size_t) c.curve][(size_t) c.index], c.value) << c.curve << "/" << c.index;
    // Fader curve 0 is a straight line from 32756 at index 5 to 3967 at 800, about 36.21 per step.
    // Index 100 predicts 32756 − 36.21 × 95 ≈ 29316, which matches the pinned 29315 within one.
    for (int i = 5; i <= 800; ++i)
        ASSERT_NEAR (fader[0][(size_t) i], 32756.0 - (32756.0 - 3967.0) / 795.0 * (i - 5), 1.0) << i;
    // Fader curve 1 follows a 1.7 power law within two steps; at index 256 the formula gives about
    // 20454 against the pinned 20453.
    for (int i = 12; i < 1019; ++i)
        ASSERT_NEAR (fader[1][(size_t) i], 32767.0 * std::pow ((1020.1 - i) / 1008.2, 1.7), 2.0) << i;
    for (const auto& table : fader)
        for (size_t i = 1; i < table.size(); ++i)
            ASSERT_LE (table[i], table[i - 1]) << i;

    // Balance is full from the centre entry 128 through at least 131, halves at 192 and reaches 0
    // by 253.
    EXPECT_EQ (masterBalanceTable()[128], 1.0);
    EXPECT_EQ (masterBalanceTable()[131], 1.0);
    EXPECT_DOUBLE_EQ (masterBalanceTable()[192], 0.5);
    EXPECT_EQ (masterBalanceTable()[253], 0.0);

    // Headphone level runs from 0 near the bottom to 1 at the top, with the neighbouring centre
    // entries 127 and 128 pinned exactly.
    EXPECT_DOUBLE_EQ (headphoneLevelTable()[128], 0.16665246);
    EXPECT_DOUBLE_EQ (headphoneLevelTable()[127], 0.1632354);
    EXPECT_EQ (headphoneLevelTable()[2], 0.0);
    EXPECT_EQ (headphoneLevelTable()[253], 1.0);
}

TEST (MixerTables, CrossFaderGainBySideAndCurve)
{
    // One gain object is reused across all cases; the setCurve call before each lookup switches
    // which table it reads.
    CrossFaderGain g (0);
    struct Case { int curve, assign; double position, gain; };
    // Position 0.5 gives table entry 519 on side 1 and its mirror 504 on side 2, so the two sides
    // read the same curve from opposite ends. The end positions give exactly 1 or 0.
    const Case cases[] = { { 1, 1, 0.5, 28851 / 32767.0 }, { 1, 2, 0.5, 29714 / 32767.0 },
                           { 1, 1, 0.0, 1.0 }, { 1, 1, 1.0, 0.0 }, { 1, 2, 0.0, 0.0 }, { 1, 2, 1.0, 1.0 },
                           { 2, 1, 0.5, 16173 / 32767.0 }, { 2, 2, 0.5, 16657 / 32767.0 },
                           // Curve 0 is full everywhere but at the far end stop of each side.
                           { 0, 1, 126.0 / 127.0, 1.0 }, { 0, 1, 1.0, 0.0 }, { 0, 2, 1.0 / 127.0, 1.0 }, { 0, 2, 0.0, 0.0 },
                           { 1, 0, 1.0, 1.0 }, { 1, 7, 1.0, 1.0 } }; // not assigned: through
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.curve << "/" << c.assign << "/" << c.position);
        g.setCurve (c.curve);
        EXPECT_DOUBLE_EQ (g.gainFor (c.assign, c.position), c.gain);
    }
    g.setCurve (1);
    g.setCurve (9); // stored, but keeps curve 1's table
    EXPECT_EQ (g.getCurve(), 9);
    EXPECT_DOUBLE_EQ (g.gainFor (1, 0.5), 28851 / 32767.0);
}

TEST (MixerTables, PeakLevelReadsWholeDecibelsAndClears)
{
    struct Case { double peak; int db; };
    // The expected values move fractional decibels away from zero: 0.5 is −6.02 dB and reads −7,
    // and 1.0001 is +0.0009 dB and reads 1. Zero or negative peaks read the integer minimum.
    const Case cases[] = { { 0.5, -7 }, { 1.0, 0 }, { 1.0001, 1 }, { 0.0, std::numeric_limits<int>::min() },
                           { -0.3, std::numeric_limits<int>::min() }, { 0.1, -20 } };
    for (const auto& c : cases)
    {
        double peaks[2] { 0.9, c.peak };
        // Each read zeroes the slot it read, so the immediate second read finds nothing and gives
        // the integer minimum.
        EXPECT_EQ (readPeakLevel (1, peaks), c.db) << c.peak;
        EXPECT_EQ (peaks[1], 0.0);
        EXPECT_EQ (peaks[0], 0.9); // the other side is left alone
        EXPECT_EQ (readPeakLevel (1, peaks), std::numeric_limits<int>::min());
    }
    double peaks[2] { 0.5, 0.0 };
    EXPECT_EQ (readPeakLevel (7, peaks), -7); // any side but 1 reads the left
}
