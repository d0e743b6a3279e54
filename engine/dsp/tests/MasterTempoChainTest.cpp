/*
 * Tests the master-tempo chain's stages one at a time, each built directly and fed synthetic data:
 * the pair FFT and its inverse, the band-split table, decimation by 8 with its carried partial
 * groups, the high-band splitter, FullRatePath's setup and its deferral of shifts near transients,
 * and the phase vocoder's speed parameters and first frame. Most values are checked exactly or to
 * tight tolerances, so a changed scale factor, table entry or sign in a stage shows up in its own
 * test.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>
#include "engine/dsp/BandSplitTable.h"
#include "engine/dsp/DecimateBy8.h"
#include "engine/dsp/FullRatePath.h"
#include "engine/dsp/HighBandSplitter.h"
#include "engine/dsp/PhaseVocoder.h"
#include "engine/dsp/VocoderFft.h"

using namespace dsp;

// PairFft transforms two real blocks at once with a positive exponent and a 1/N scale: the cosine
// at bin 5 splits into two halves of 0.5, and the sine at bin 3 lands on +i/2. The round trip
// below then shows that ComplexFft, fed the full conjugate-symmetric spectrum, inverts it with no
// further scaling.
TEST (VocoderFft, PairAnalysisAndSynthesisAreAnIdentityWithTheStatedSignAndScale)
{
    constexpr int N = 256;
    std::vector<double> left (N), right (N);
    for (int n = 0; n < N; ++n)
    {
        left[n] = std::cos (2.0 * M_PI * 5 * n / N);
        right[n] = std::sin (2.0 * M_PI * 3 * n / N);
    }
    PairFft pair;
    double lr[N], li[N], rr[N], ri[N];
    pair.process (left.data(), right.data(), lr, li, rr, ri);
    EXPECT_NEAR (lr[5], 0.5, 1e-12);
    EXPECT_NEAR (li[5], 0.0, 1e-12);
    EXPECT_NEAR (ri[3], 0.5, 1e-12) << "positive exponent: sin lands on +i/2";
    EXPECT_NEAR (rr[3], 0.0, 1e-12);

    std::mt19937 rng (7);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (int n = 0; n < N; ++n)
        left[n] = u (rng), right[n] = u (rng);
    pair.process (left.data(), right.data(), lr, li, rr, ri);
    // A real input has no imaginary part at DC or at the Nyquist bin 128, and these must come out
    // exactly zero, not just near it.
    EXPECT_EQ (li[0], 0.0);
    EXPECT_EQ (ri[128], 0.0);
    ComplexFft inverse;
    for (int ch = 0; ch < 2; ++ch)
    {
        double re[N], im[N];
        const double* sr = ch == 0 ? lr : rr;
        const double* si = ch == 0 ? li : ri;
        for (int k = 0; k <= 128; ++k)
            re[k] = sr[k], im[k] = si[k];
        // Only bins 0 to 128 are taken from the pair transform; the upper half is rebuilt as the
        // conjugate mirror of bins 127 down to 1, as holds for any real signal.
        for (int k = 129; k < N; ++k)
            re[k] = sr[N - k], im[k] = -si[N - k];
        inverse.process (re, im);
        const auto& x = ch == 0 ? left : right;
        for (int n = 0; n < N; ++n)
            ASSERT_NEAR (re[n], x[n], 1e-12) << ch << " " << n;
    }
}

// 284 symmetric taps padded with four zeros to 288, which is 36 groups of eight; the taps sum to
// about 0.99955, a DC gain just under one.
TEST (BandSplit, TableIsTheSymmetricLowPass)
{
    double sum = 0.0;
    for (int k = 0; k < 284; ++k)
    {
        ASSERT_DOUBLE_EQ (BAND_SPLIT_TABLE[k], BAND_SPLIT_TABLE[283 - k]) << k;
        sum += BAND_SPLIT_TABLE[k];
    }
    for (int k = 284; k < 288; ++k)
        EXPECT_EQ (BAND_SPLIT_TABLE[k], 0.0);
    EXPECT_NEAR (sum, 0.99955, 5e-5);
    EXPECT_NEAR (BAND_SPLIT_TABLE[0], 1.1023332682944084e-05, 1e-7);
    EXPECT_NEAR (BAND_SPLIT_TABLE[141], 0.10507554877559218, 1e-5);
}

TEST (DecimateBy8, DropsTheFirst17OutputsAndCarriesPartialGroups)
{
    DecimateBy8 d;
    std::vector<double> in (2 * 400, 0.0), out (2 * 64, -1.0);
    in[0] = 1.0; // impulse on the left at sample 0
    // 17 groups of eight are swallowed by the drop, then outputs follow the impulse response.
    EXPECT_EQ (d.process (in.data(), 17 * 8, out.data()), 0);
    // Frames are interleaved stereo doubles, so frame 136 starts at index 272. Its 3 frames make
    // no full group of eight and stay in the carry; adding 13 gives 16, two groups, two outputs
    // and carry 0.
    EXPECT_EQ (d.process (in.data() + 2 * 136, 3, out.data()), 0);
    EXPECT_EQ (d.getCarry(), 3);
    EXPECT_EQ (d.process (in.data() + 2 * 139, 13, out.data()), 2);
    EXPECT_EQ (d.getCarry(), 0);
    // y[n] = c[8n + 7 - 0] for the impulse at 0; the first kept output is n = 17.
    EXPECT_DOUBLE_EQ (out[0], BAND_SPLIT_TABLE[8 * 17 + 7]);
    // n = 17 reads c[143] and n = 18 reads c[151]; outputs are interleaved too, so out[2] is the
    // second left value and out[1] the first right one.
    EXPECT_DOUBLE_EQ (out[2], BAND_SPLIT_TABLE[8 * 18 + 7]);
    EXPECT_EQ (out[1], 0.0) << "the right channel had no impulse";
}

TEST (HighBandSplitter, LowToneLeavesLittleAndHighTonePassesWhole)
{
    // 60 blocks of 512 frames per tone; the first 10 are skipped so the filters' start-up is not
    // measured.
    for (double hz : { 300.0, 6000.0 })
    {
        DecimateBy8 dec;
        HighBandSplitter split;
        std::vector<double> frames (2 * 520), decimated (2 * 80);
        double inPower = 0.0, highPower = 0.0;
        long sample = 0;
        for (int block = 0; block < 60; ++block)
        {
            for (int i = 0; i < 512; ++i, ++sample)
                frames[2 * i] = frames[2 * i + 1] = 10000.0 * std::sin (2.0 * M_PI * hz * sample / 44100.0);
            const int d = dec.process (frames.data(), 512, decimated.data());
            // The splitter writes its high band back into frames, h frames of it, which the loop
            // below reads.
            const int h = split.process (frames.data(), 512, decimated.data(), d);
            if (block < 10)
                continue;
            for (int i = 0; i < h; ++i)
                highPower += frames[2 * i] * frames[2 * i];
            // A sine of amplitude 10000 has a mean square of 0.5e8 per frame, so each block adds
            // 512 times that, and ratio is the RMS gain of the high band.
            inPower += 512 * 0.5 * 1e8;
        }
        const double ratio = std::sqrt (highPower / inPower);
        if (hz < 1000.0)
            EXPECT_LT (ratio, 0.01) << "the rebuilt low band lines up with the delayed input";
        else
            EXPECT_NEAR (ratio, 1.0, 0.01);
    }
}

TEST (FullRatePath, SetupRefusesWhatItCannotBuild)
{
    struct Case
    {
        int rate;
        double split, pitch;
        int result;
    };
    // Each case gives rate, split frequency, pitch and the expected result: 0 accepted, -1
    // refused.
    const Case cases[] = {
        { 44100, 2200.0, 0.0, 0 },
        { 44100, 20.0, 0.0, -1 },
        { 44100, 22050.0, 0.0, -1 },
        { 44100, 21.0, 0.0, -1 }, // 8 x period beyond 2000 frames
        { 44100, 2200.0, 101.0, -1 },
        { 44100, 2200.0, -100.0, 0 },
    };
    for (const auto& c : cases)
    {
        FullRatePath path;
        EXPECT_EQ (path.setup (c.rate, c.split, c.pitch), c.result) << c.split << " " << c.pitch;
    }
    // A path that was never set up reports a segment length of 160.
    FullRatePath path;
    EXPECT_EQ (path.getSegmentLength(), 160);
}

TEST (PhaseVocoder, SpeedParametersFollowTheTable)
{
    PhaseVocoder v;
    struct Case
    {
        double speed, p0, p2, p3, p5;
        int high;
    };
    // At 0.9 and 1.1 the parameters take fixed values; at 1.25 each is expected as a 75:5 blend
    // over 80, e.g. onsetThreshold (375 + 2400) / 80 = 34.6875.
    const Case cases[] = {
        { 0.9, 32.0, 6.0, 4.0, 5.0, 0 },
        { 1.1, 32.0, 0.0, 4.0, 4.0, 1 },
        { 1.25, (75.0 * 5 + 32.0 * 75) / 80.0, 0.0, (4.0 * 75 + 2.0 * 5) / 80.0, (5.0 * 75 + 2.0 * 5) / 80.0, 1 },
    };
    for (const auto& c : cases)
    {
        v.setSpeed (c.speed);
        const auto& p = v.getParams();
        EXPECT_NEAR (p.onsetThreshold, c.p0, 1e-9) << c.speed;
        EXPECT_NEAR (p.onsetHold, c.p2, 1e-9) << c.speed;
        EXPECT_NEAR (p.peakProtection, c.p3, 1e-9) << c.speed;
        EXPECT_NEAR (p.bassRecheck, c.p5, 1e-9) << c.speed;
        EXPECT_EQ (p.highTempo, c.high) << c.speed;
    }
    v.setSpeed (1.1); // |c| = 10
    // At 1.1 index 0 gives 6/13 ≈ 0.4615 and index 2 gives 7.05/13 ≈ 0.5423; at 1.02 the tolerance
    // is exactly 1.
    EXPECT_NEAR (v.getTolerance (0), 6.0 / 13.0, 1e-12);
    EXPECT_NEAR (v.getTolerance (2), (0.15 * 7 + 6.0) / 13.0, 1e-12);
    v.setSpeed (1.02);
    EXPECT_EQ (v.getTolerance (0), 1.0);
}

TEST (PhaseVocoder, FirstFrameNeeds64SamplesAndUnitSpeedKeepsTheTone)
{
    PhaseVocoder v;
    v.setSpeed (1.0);
    v.reset (64);
    std::vector<double> in (2 * 64 * 200), out (2 * 64 * 128);
    // A 200 Hz sine at 5512.5 frames per second, which is 44100 / 8.
    for (int i = 0; i < 64 * 200; ++i)
        in[2 * i] = in[2 * i + 1] = 8000.0 * std::sin (2.0 * M_PI * 200.0 * i / 5512.5);
    double fraction = 0.0;
    int advance = 0, made = 0;
    // 63 frames do not fill the first 64-frame frame, so nothing is made; the next single frame
    // completes it and the call reports 64 made and an advance of 64.
    v.process (64, 0.0, fraction, in.data(), 63, out.data(), advance, made);
    EXPECT_EQ (made, 0);
    v.process (64, 0.0, fraction, in.data() + 2 * 63, 1, out.data(), advance, made);
    EXPECT_EQ (made, 64);
    EXPECT_EQ (advance, 64);

    // Steady state: the output is the input, one frame late, at the same level.
    std::vector<double> all;
    for (int pos = 64; pos + 64 <= 64 * 200; pos += 64)
    {
        v.process (64, 0.0, fraction, in.data() + 2 * pos, 64, out.data(), advance, made);
        all.insert (all.end(), out.begin(), out.begin() + 2 * made);
    }
    double peak = 0.0;
    // The first 20 frames of 64 (2 * 64 * 20 doubles) are skipped, and stepping by 2 reads only
    // the left channel.
    for (size_t i = 2 * 64 * 20; i < all.size(); i += 2)
        peak = std::max (peak, std::fabs (all[i]));
    EXPECT_NEAR (peak, 8000.0, 8000.0 * 0.03);
}

TEST (FullRatePath, ShiftsThatWouldCutATransientAreDeferred)
{
    // A click every 5000 frames marks the 441 frames after it; at 8 % a shift falls due about
    // every 2000 frames, and those whose joins would touch marked frames are deferred.
    FullRatePath path;
    // low stays silent throughout; only the high band carries the clicks.
    std::vector<double> high (2 * 512), low (2 * 512, 0.0), out (2 * 4096);
    int maxDeferred = 0, deferredSeen = 0;
    long sample = 0, in = 0, made = 0;
    for (int call = 0; call < 400; ++call)
    {
        for (int i = 0; i < 553; i += 1)
            if (i < 512)
            {
                // Each click is four frames at 20000 every 5000 input samples; only the first 512
                // indexes are written.
                const double v = (sample + i) % 5000 < 4 ? 20000.0 : 0.0;
                high[2 * (size_t) i] = high[2 * (size_t) i + 1] = v;
            }
        sample += 512;
        // 8 % faster: each 512-frame segment stands for 553 input frames.
        const int k = path.process (high.data(), 512, 553, low.data(), 512, 512, 4, out.data());
        made += k;
        in += 512;
        maxDeferred = std::max (maxDeferred, path.getDeferredCount());
        if (path.getDeferredCount() > 0)
            ++deferredSeen;
    }
    EXPECT_GT (deferredSeen, 0) << "some shifts were deferred";
    EXPECT_LE (maxDeferred, FullRatePath::MAX_DEFERRED);
    // 41 extra frames per 512 give a deviation of about 8.008 %.
    EXPECT_NEAR (path.getDeviation(), (553 - 512) * 100.0 / 512, 0.5);
    // Output follows the low band: all of it comes out, except what waits for the next segment.
    EXPECT_GE (made, in - FullRatePath::LOW_BAND_DROP - 512);
    // With 400 calls in is 204800 frames; made must land within 512 frames below in minus
    // LOW_BAND_DROP.
    EXPECT_LE (made, in - FullRatePath::LOW_BAND_DROP);
}
