/*
 * Tests the biquad and first-order IIR filters, plus the FrameRing delay buffer. Filter output is
 * compared with the analytic response of the filter's own coefficients, via responseAt, and with
 * the response each design intends. Further checks cover the coefficient writes that design skips,
 * history carried across process calls, reset, the double-precision path and the second
 * coefficient set. The ring tests cover read-back by delay, wrap-around, a refused allocation and
 * clear.
 */
#include "engine/mixerengine/firstOrder_IIRFilter.h"
#include "engine/mixerengine/secondOrder_IIRFilter.h"
#include "engine/mixerengine/FrameRing.h"
#include "engine/mixerengine/tests/EffectTestSignals.h"
#include <gtest/gtest.h>

using namespace mixerengine;
using namespace effecttest;

namespace
{
// The whole vector is filtered in one process call, continuing from whatever history the filter
// holds.
Frames run (AbstractIIRFilter& f, const Frames& x)
{
    Frames y (x.size());
    f.process (x.data(), y.data(), int (x.size()));
    return y;
}
} // namespace

TEST (IIRFilter, FreshFiltersOutputSilenceAndIdentityCoefficientsPassFrames)
{
    const Frames x = sine (512, 1000.0, 0.8, -0.5);
    secondOrder_IIRFilter second;
    firstOrder_IIRFilter first;
    // A filter whose coefficients have never been set writes zero to every lane.
    for (const auto& y : { run (second, x), run (first, x) })
        for (const auto& frame : y)
            for (float v : frame.v)
                ASSERT_EQ (v, 0.0f);

    // With only b0 = 1, each output equals its input exactly, so float equality holds on all four
    // lanes. The counts 40 and 24 are the values setCoefficients is expected to return.
    const double pass2[5] = { 1, 0, 0, 0, 0 }, pass1[3] = { 1, 0, 0 };
    EXPECT_EQ (second.setCoefficients (pass2), 40);
    EXPECT_EQ (first.setCoefficients (pass1), 24);
    for (const auto& y : { run (second, x), run (first, x) })
        for (size_t i = 0; i < x.size(); ++i)
            for (int lane = 0; lane < 4; ++lane)
                ASSERT_EQ (y[i].v[lane], x[i].v[lane]) << i;
}

// Each design against the analytic response of the coefficients it wrote, measured on a sine
// at three frequencies, and against the response the design intends at telling points.
TEST (IIRFilter, DesignsMatchTheirAnalyticResponseAtThreeFrequencies)
{
    struct Case
    {
        const char* name;
        int type;
        bool withGain;
        double f, valueOrGain, q, bandwidth;
        double hz[3];
        double intended[3]; // expected |H| in dB, NAN where only the analytic check applies
    };
    // Q = 1/√2 puts the low- and high-pass cutoff at −3.0103 dB. The band-pass peak of 1/2 is
    // −6.0206 dB. The −120 for the notch is a marker checked as |H| < 1e-6. The shelves are half
    // their gain in dB at the corner frequency. The second peaking case passes q 0 and bandwidth
    // 1.
    const Case cases[] = {
        { "low-pass 1 kHz", 0, false, 1000, 0, 0.7071067811865476, 0, { 100, 1000, 10000 }, { 0.0, -3.0103, NAN } },
        { "high-pass 1 kHz", 1, false, 1000, 0, 0.7071067811865476, 0, { 100, 1000, 10000 }, { NAN, -3.0103, 0.0 } },
        { "band-pass 2 kHz", 2, false, 2000, 0, 2.0, 0, { 200, 2000, 12000 }, { NAN, -6.0206, NAN } },
        { "notch 3 kHz", 3, false, 3000, 0, 1.0, 0, { 300, 3000, 15000 }, { NAN, -120.0, NAN } },
        { "peak +6 dB 1 kHz", 5, true, 1000, 6.0, 1.0, 0, { 50, 1000, 15000 }, { 0.0, 6.0, NAN } },
        { "peak -9 dB by bandwidth", 6, true, 2000, -9.0, 0.0, 1.0, { 50, 2000, 15000 }, { NAN, -9.0, NAN } },
        { "high shelf +6 dB", 7, true, 3000, 6.0, 0.7071067811865476, 0, { 50, 3000, 18000 }, { 0.0, 3.0, 6.0 } },
        { "low shelf -6 dB", 8, true, 300, -6.0, 0.7071067811865476, 0, { 30, 300, 10000 }, { -6.0, -3.0, 0.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        secondOrder_IIRFilter filter;
        if (c.withGain)
            filter.designWithGain (44100, c.type, c.f, c.valueOrGain, c.bandwidth, c.q);
        else
            filter.design (44100, c.type, c.f, c.valueOrGain, c.q, 0);
        for (int k = 0; k < 3; ++k)
        {
            filter.reset();
            const double hz = c.hz[k];
            // A 4410-frame warm-up is followed by two 8820-frame spans. amplitudeAt measures whole
            // cycles over at least 8820 frames.
            const Frames y = run (filter, sine (4410 + 8820 * 2, hz, 0.5));
            const double analytic = responseAt (filter.getCoefficients(), 2, hz);
            const double measured = amplitudeAt (y, hz, 4410, 0) / 0.5;
            EXPECT_NEAR (measured, analytic, 2e-3 + 1e-3 * analytic) << hz << " Hz";
            // The sine has the same value in both lanes, so lane 1 must give the same amplitude.
            EXPECT_NEAR (amplitudeAt (y, hz, 4410, 1) / 0.5, measured, 1e-6) << "right lane";
            if (! std::isnan (c.intended[k]))
            {
                if (c.intended[k] < -100.0)
                    EXPECT_LT (analytic, 1e-6);
                else
                    EXPECT_NEAR (db (analytic), c.intended[k], 0.05) << hz << " Hz";
            }
        }
    }
}

// The band-pass (type 2) reaches exactly 0.5 at its centre for any centre frequency, and falls
// below 0.5 on both sides.
TEST (IIRFilter, BandPassPeakIsOneHalfAtAnyFrequency)
{
    for (double f : { 100.0, 1000.0, 8000.0, 16000.0 })
    {
        secondOrder_IIRFilter filter;
        filter.design (44100, 2, f, 0, 0.9, 0);
        EXPECT_NEAR (responseAt (filter.getCoefficients(), 2, f), 0.5, 1e-9) << f;
        EXPECT_LT (responseAt (filter.getCoefficients(), 2, f * 0.5), 0.5);
        // The upper test point is capped at 21000 Hz, below the 22050 Hz Nyquist frequency.
        EXPECT_LT (responseAt (filter.getCoefficients(), 2, std::min (f * 1.5, 21000.0)), 0.5);
    }
}

TEST (IIRFilter, KeepFlagAndUnknownTypesLeaveCoefficientsAlone)
{
    secondOrder_IIRFilter filter;
    const double mark[5] = { 0.25, 0.5, 0.125, -0.5, 0.25 };
    for (int type : { 0, 1, 2 })
    {
        filter.setCoefficients (mark);
        // With keep = 1, the low-pass, high-pass and band-pass designs leave the stored
        // coefficients as they are.
        filter.design (44100, type, 1000, 0, 0.7, 1);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (filter.getCoefficients()[i], mark[i]) << type;
    }
    filter.design (44100, 3, 1000, 0, 0.7, 1); // the notch is written even when kept
    EXPECT_EQ (filter.getCoefficients()[0], filter.getCoefficients()[2]);
    EXPECT_NE (filter.getCoefficients()[0], mark[0]);
    filter.setCoefficients (mark);
    // Type 4 for design and type 9 for designWithGain are unknown, so neither writes coefficients.
    filter.design (44100, 4, 1000, 0, 0.7, 0);
    filter.designWithGain (44100, 9, 1000, 6, 0, 0.7);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (filter.getCoefficients()[i], mark[i]);
}

// The histories carry across calls: a signal filtered in odd-sized pieces equals the signal
// filtered in one pass; processDouble follows the same equation in double precision; reset
// makes the filter start from rest again.
TEST (IIRFilter, HistoryCarriesAcrossBlocksAndResetClearsIt)
{
    const Frames x = sine (1000, 440.0, 0.7, 0.3);
    secondOrder_IIRFilter whole, pieces;
    firstOrder_IIRFilter first;
    whole.design (44100, 0, 800, 0, 2.0, 0);
    pieces.setCoefficients (whole.getCoefficients());
    first.design (44100, 1, 500, 0, 0, 0);
    const Frames a = run (whole, x);
    Frames b (x.size());
    // The pieces grow as 1, 3, 7, 15 … 255, which totals 502 frames. The next step, 511, is cut to
    // the remaining 498. Lane 1 must match the single pass exactly.
    for (int start = 0, step = 1; start < int (x.size()); start += step, step = step * 2 + 1)
        pieces.process (x.data() + start, b.data() + start, std::min (step, int (x.size()) - start));
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (a[i].v[1], b[i].v[1]) << i;

    std::vector<double> xd (x.size()), yd (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        xd[i] = x[i].v[0];
    // processDouble works on lane 0 values alone and agrees with the float path to 1e-4.
    whole.processDouble (xd.data(), yd.data(), int (xd.size()));
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (yd[i], a[i].v[0], 1e-4) << i;

    const Frames f1 = run (first, x);
    first.reset();
    const Frames f2 = run (first, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (f1[i].v[0], f2[i].v[0]);
    // The first-order high-pass measured at 440 Hz, after a 200-frame start, matches its analytic
    // response to 0.02.
    EXPECT_NEAR (amplitudeAt (f1, 440.0, 200, 0, 600) / 0.7, responseAt (first.getCoefficients(), 1, 440.0), 0.02);

    whole.reset();
    const Frames again = run (whole, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (again[i].v[0], a[i].v[0]);
}

TEST (IIRFilter, SecondSetRunsWithItsOwnCoefficientsAndHistories)
{
    secondOrder_IIRFilter filter;
    filter.design (44100, 0, 500, 0, 0.7, 0);
    secondOrder_IIRFilter reference;
    reference.design (44100, 1, 500, 0, 0.7, 0);
    // The second set takes the high-pass reference's coefficients while the filter's own first set
    // stays low-pass. processSecondSet must reproduce the reference exactly, starting from rest.
    filter.setSecondCoefficientVectors (reference.getCoefficientVectors());
    const Frames x = sine (800, 3000.0);
    Frames viaSecond (x.size());
    filter.processSecondSet (x.data(), viaSecond.data(), int (x.size()));
    const Frames expected = run (reference, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (viaSecond[i].v[0], expected[i].v[0]);
}

TEST (FrameRing, ReadsBackByDelayAndWraps)
{
    FrameRing ring;
    // allocate(3) is expected to give capacity 6. read(1) always returns the most recent write.
    ring.allocate (3); // capacity 6
    EXPECT_EQ (ring.getCapacity(), 6);
    for (int i = 1; i <= 10; ++i)
    {
        ring.write (EngineFrame { { float (i), float (-i), 0, 0 } });
        EXPECT_EQ (ring.read (1).v[0], float (i));
    }
    // After ten writes into six slots, the frames held are 5 through 10.
    EXPECT_EQ (ring.read (6).v[0], 5.0f); // the oldest: written six writes ago
    EXPECT_EQ (ring.read (3).v[1], -8.0f);
    EngineFrame out[6];
    // readBlock returns the frames from the oldest to the newest, that is 5 through 10.
    ring.readBlock (6, out, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (out[i].v[0], float (5 + i));

    // A negative size is refused, and both the capacity and the stored frames are kept.
    ring.allocate (-1); // refused: the old frames stay
    EXPECT_EQ (ring.getCapacity(), 6);
    EXPECT_EQ (ring.read (1).v[0], 10.0f);

    // clear resets the write position to 0 and zeroes every stored frame.
    ring.clear();
    EXPECT_EQ (ring.getWritePosition(), 0);
    for (int d = 1; d <= 6; ++d)
        EXPECT_EQ (ring.read (d).v[0], 0.0f);
}
