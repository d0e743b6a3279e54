/*
 * Tests the equalizer and isolator: first the shared tables from effectTables(), then the effects
 * measured on sines and constants. setBands writes each band's value and calls setGain in the
 * order high, mid, low. The equalizer does not jump to a new gain: its active table index walks
 * toward the requested one, one entry per 29 frames. Its tests therefore run silence through
 * settleEqualizer before they measure. The isolator instead ramps its gain over 145 frames.
 * Amplitudes are read with amplitudeAt after a warm-up, so filter start-up transients are
 * excluded.
 */
#include "engine/mixerengine/EffectTables.h"
#include "engine/mixerengine/Equalizer.h"
#include "engine/mixerengine/Isolator.h"
#include "engine/mixerengine/tests/EffectTestSignals.h"
#include <gtest/gtest.h>

using namespace mixerengine;
using namespace effecttest;

namespace
{
// Band 0 is high, 1 mid and 2 low, which matches the isolator's test frequencies of 15000, 1150
// and 40 Hz.
void setBands (AbstractEqualizer& eq, double high, double mid, double low)
{
    const double v[3] = { high, mid, low };
    for (int b = 0; b < 3; ++b)
    {
        eq.bandValues[b] = v[b];
        eq.setGain (b, v[b]);
    }
}

// Walks every band to its requested index (at most 488 steps of 29 frames).
void settleEqualizer (Equalizer& eq)
{
    // The longest walk, 0 to 487, is 488 steps of 29 frames, which is 14152 frames. That fits
    // within 14500.
    const Frames silence = constant (14500, 0.0f);
    runBlocks (eq, silence);
}
} // namespace

TEST (EqualizerTables, KnobMapGainsAndBandEntriesFollowTheirRules)
{
    const auto& t = effectTables();
    // Knob positions 0..255 map to table indexes 0..487 in a non-decreasing way. Positions 124 to
    // 131 form a dead zone, all on the neutral index 238.
    const struct
    {
        int position, index;
    } map[] = { { 0, 0 }, { 2, 0 }, { 13, 19 }, { 64, 141 }, { 123, 236 }, { 124, 238 }, { 131, 238 }, { 192, 330 }, { 249, 473 }, { 253, 487 }, { 255, 487 } };
    for (const auto& m : map)
        EXPECT_EQ (t.eqKnobIndex[m.position], m.index) << m.position;
    for (int p = 1; p < 256; ++p)
        EXPECT_GE (t.eqKnobIndex[p], t.eqKnobIndex[p - 1]) << p;
    // eqGainDb is indexed by knob position. Its ends match the band tables: 20·log10(0.048) =
    // −26.375 and 20·log10(1.996) ≈ 6.003.
    EXPECT_NEAR (t.eqGainDb[0], -26.375, 0.001);
    EXPECT_DOUBLE_EQ (t.eqGainDb[127], 0.0);
    EXPECT_NEAR (t.eqGainDb[255], 6.003, 0.001);

    for (int band = 0; band < 3; ++band)
    {
        SCOPED_TRACE (band);
        // In the neutral entry b0 = 1, b1 = a1 and b2 = a2, so the numerator equals the
        // denominator and |H| is exactly 1 at every frequency.
        const double* neutral = t.eqBand[band][EffectTables::EQ_NEUTRAL_INDEX];
        EXPECT_EQ (neutral[0], 1.0);
        EXPECT_EQ (neutral[1], neutral[3]);
        EXPECT_EQ (neutral[2], neutral[4]);
        for (int index : { 0, 100, 237, 239, 400, 487 })
        {
            // Gain is linear in the index: index 0 gives 0.048, index 238 gives 1.0 and index 487
            // gives 1.996. The tolerance is 0.4 % of g.
            const double g = 0.004 * (index + 12);
            EXPECT_NEAR (responseAt (t.eqBand[band][index], 2, EQ_BAND_CENTRE_HZ[band]), g, 0.004 * g) << index;
            // Far from the band the filter leaves the signal alone.
            const double far = band == 2 ? 15000.0 : (band == 1 ? 18000.0 : 20.0);
            EXPECT_NEAR (responseAt (t.eqBand[band][index], 2, far), 1.0, 0.06) << index;
        }
    }
}

// Each band at knob 0 and 1, measured at its own centre while the other bands sit neutral.
TEST (Equalizer, BandGainsAtTheBandCentres)
{
    for (int band = 0; band < 3; ++band)
        for (double knob : { 0.0, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << "band " << band << " knob " << knob);
            Equalizer eq;
            prepareEffect (eq);
            // Knob 0.5 is position 127.5, inside the dead zone, so the other two bands sit on
            // index 238.
            double v[3] = { 0.5, 0.5, 0.5 };
            v[band] = knob;
            setBands (eq, v[0], v[1], v[2]);
            settleEqualizer (eq);
            EXPECT_EQ (eq.getActiveIndex (band), knob == 0.0 ? 0 : 487);
            EXPECT_EQ (eq.getActiveIndex ((band + 1) % 3), 238);
            const double hz = EQ_BAND_CENTRE_HZ[band];
            // The first 6000 frames are skipped as warm-up, and whole cycles over at least 28000
            // frames are measured.
            const Frames y = runBlocks (eq, sine (6000 + 30000, hz, 0.25));
            EXPECT_NEAR (db (amplitudeAt (y, hz, 6000, 0, 28000) / 0.25), knob == 0.0 ? -26.375 : 6.003, 0.1);
            EXPECT_NEAR (eq.getGainDb (band), knob == 0.0 ? -26.375 : 6.003, 0.001);
        }
}

TEST (Equalizer, NeutralKnobsPassTheInputAndTheDeadZoneIsNeutral)
{
    Equalizer eq;
    prepareEffect (eq);
    // The three knob values sit at or near both edges of the dead zone and at its centre, and each
    // must settle on index 238.
    for (double knob : { 123.5 / 255.0, 0.5, 131.4 / 255.0 })
    {
        setBands (eq, knob, knob, knob);
        settleEqualizer (eq);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ (eq.getActiveIndex (b), 238) << knob;
    }
    // The right lane has factor −0.4, so a mix-up between lanes would show.
    const Frames x = sine (4096, 997.0, 0.6, -0.4);
    // The input is processed in place in 500-frame blocks, so a shared input and output buffer is
    // also covered.
    const Frames y = runBlocks (eq, x, 500, true);
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR (y[i].v[0], x[i].v[0], 1e-4) << i;
        ASSERT_NEAR (y[i].v[1], x[i].v[1], 1e-4) << i;
    }
}

// A knob from neutral to full moves the index one entry per 29 frames; the filters change
// coefficients only where an index changed, so a block is processed as changes + 1 runs, and
// the output follows the walk without steps.
TEST (Equalizer, IndexWalksOneEntryPer29FramesAndSplitsBlocksIntoRuns)
{
    Equalizer eq;
    prepareEffect (eq, 960);
    setBands (eq, 0.5, 0.5, 0.5);
    settleEqualizer (eq);
    eq.bandValues[2] = 1.0;
    eq.setGain (2, 1.0);

    std::vector<int> indexAt;
    Frames out;
    const Frames x = sine (960 * 7, 32.15625, 0.3);
    int previous = eq.getActiveIndex (2);
    for (int block = 0; block < 7; ++block)
    {
        Frames y (960);
        eq.process (x.data() + block * 960, y.data(), 960);
        out.insert (out.end(), y.begin(), y.end());
        const int now = eq.getActiveIndex (2);
        // Each index change within a block splits it once more, so a block whose index moved k
        // entries is processed as k + 1 runs.
        EXPECT_EQ (eq.getLastRunCount(), (now - previous) + 1) << block;
        // 960 / 29 is 33 in integer arithmetic, so a block moves 32 to 34 entries depending on
        // where the 29-frame steps fall.
        EXPECT_LE (now - previous, 960 / 29 + 1);
        EXPECT_GE (now - previous, 960 / 29 - 1);
        previous = now;
    }
    // 238 + 6720 / 29 = 238 + 231 = 469, within one entry.
    EXPECT_NEAR (previous, 238 + 7 * 960 / 29, 1);
    // The rest of the walk to 487: 249 entries x 29 frames in all.
    settleEqualizer (eq);
    EXPECT_EQ (eq.getActiveIndex (2), 487);
    // One index step changes the low band's gain by 0.004 x 0.3 at most.
    EXPECT_LT (largestStep (out, 1, int (out.size())), 0.3 * 2 * PI * 32.15625 / 44100.0 * 2.0 + 0.002);

    // A single frame can cross at most one 29-frame boundary, and it is processed as one run.
    Frames one (1);
    const int before = eq.getActiveIndex (2);
    eq.process (x.data(), one.data(), 1);
    EXPECT_EQ (eq.getLastRunCount(), 1);
    EXPECT_LE (eq.getActiveIndex (2) - before, 1);
}

TEST (IsolatorTables, GainTableMeetsItsFixedPointsAndNeverFalls)
{
    const auto& t = effectTables();
    const struct
    {
        int position, k;
    } points[] = { { 0, 0 }, { 3, 0 }, { 4, 1 }, { 64, 4606 }, { 119, 11601 }, { 120, 11626 }, { 134, 11626 }, { 192, 18038 }, { 251, 32754 }, { 252, 32767 }, { 255, 32767 } };
    for (const auto& p : points)
        EXPECT_NEAR (t.isolatorGain[p.position], p.k / 32767.0, 5e-7) << p.position;
    for (int p = 1; p < 256; ++p)
    {
        EXPECT_GE (t.isolatorGain[p], t.isolatorGain[p - 1]) << p;
        const double k = t.isolatorGain[p] * 32767.0;
        EXPECT_NEAR (k, std::round (k), 0.02) << p; // whole 32767ths
    }
    // 11626 / 32767 ≈ 0.354808, so multiplying by ISOLATOR_BAND_SCALE turns the dead-zone gain
    // into unity.
    EXPECT_NEAR (0.354808 * ISOLATOR_BAND_SCALE, 1.0, 2e-5);
}

TEST (Isolator, NeutralKnobsSumFlatAtThreeFrequencies)
{
    // One frequency per band region checks that the three neutral bands add back to 0 dB.
    for (double hz : { 284.0, 1000.0, 4649.0 })
    {
        Isolator iso;
        prepareEffect (iso);
        iso.reset();
        setBands (iso, 0.5, 0.5, 0.5);
        const Frames y = runBlocks (iso, sine (4410 + 9000, hz, 0.5));
        EXPECT_NEAR (db (amplitudeAt (y, hz, 4410) / 0.5), 0.0, 0.05) << hz;
    }
}

// A band at knob 0 is removed; at knob 1 it is 9 dB up; the change ramps over 145 frames.
TEST (Isolator, KilledAndBoostedBands)
{
    // Knob 1 gives 32767 / 11626 ≈ 2.8184, which is about +9.0 dB.
    const struct
    {
        int band;
        double hz;
    } bands[] = { { 0, 15000.0 }, { 1, 1150.0 }, { 2, 40.0 } };
    for (const auto& b : bands)
        for (double knob : { 0.0, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << "band " << b.band << " knob " << knob);
            Isolator iso;
            prepareEffect (iso);
            double v[3] = { 0.5, 0.5, 0.5 };
            v[b.band] = knob;
            setBands (iso, v[0], v[1], v[2]);
            // No settling is needed here, because the 145-frame ramp ends long before the
            // 4410-frame warm-up does.
            const Frames y = runBlocks (iso, sine (4410 + 9000, b.hz, 0.25));
            const double gainDb = db (amplitudeAt (y, b.hz, 4410) / 0.25);
            if (knob == 0.0)
                EXPECT_LT (gainDb, -24.0);
            else
                EXPECT_NEAR (gainDb, 9.0, 0.5);
        }
}

TEST (Isolator, GainChangesRampWithoutSteps)
{
    Isolator iso;
    prepareEffect (iso);
    setBands (iso, 0.5, 0.5, 0.5);
    const Frames dc = constant (8000, 0.25f);
    // DC passes only through the low band, so the change of its gain alone sets the output.
    runBlocks (iso, dc); // the low band settles on DC
    setBands (iso, 0.5, 0.5, 1.0);
    const Frames y = runBlocks (iso, constant (2000, 0.25f));
    EXPECT_NEAR (y.back().v[0], 0.25 * 2.818383, 0.002);
    // 0.25 x (2.818 - 1) spread over 145 frames.
    EXPECT_LT (largestStep (y, 1, 2000), 0.25 * 1.82 / 145 * 1.1);
    // The lower bound keeps the change from spreading over much more than about 290 frames.
    EXPECT_GT (largestStep (y, 1, 2000), 0.25 * 1.82 / 145 * 0.5);
}

// A call with more frames than the prepared block is processed in pieces, every frame written.
TEST (Equalizer, MoreFramesThanTheBlockAreAllProcessed)
{
    // 1000 frames are passed to an effect prepared for 256-frame blocks.
    Equalizer eq;
    Isolator iso;
    const Frames x = sine (1000, 300.0, 0.5);
    for (AbstractEqualizer* e : { static_cast<AbstractEqualizer*> (&eq), static_cast<AbstractEqualizer*> (&iso) })
    {
        prepareEffect (*e, 256);
        setBands (*e, 0.5, 0.5, 0.5);
        // Only the equalizer walks an index. The isolator's ramp is cleared by the reset below.
        if (e == &eq)
            settleEqualizer (eq);
        e->reset();
        // The output is pre-filled with 9.0, so any frame left unwritten would differ from the
        // piecewise result.
        Frames whole = constant (1000, 9.0f);
        e->process (x.data(), whole.data(), 1000);
        e->reset();
        const Frames pieces = runBlocks (*e, x, 256);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (whole[i].v[0], pieces[i].v[0], 1e-6) << i;
    }
}
