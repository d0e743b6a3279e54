/*
 * Checks the IIR sections and cascades bit for bit against each other and against their designed
 * frequency responses. A fixed pseudo-random signal is filtered whole, in uneven blocks, sample by
 * sample and through the interleaved cascade and pair kernels, and every route must give identical
 * output. Response checks evaluate each section's transfer function on the unit circle at chosen
 * frequencies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "pulsekit/IirFilter.h"
#include "pulsekit/RoundTowardZero.h"

namespace
{
std::vector<float> testSignal (int n)
{
    std::vector<float> x (static_cast<size_t> (n));
    // A linear congruential generator with a fixed seed, so every run sees the same samples.
    uint32_t s = 12345;
    for (auto& v : x)
    {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float> (static_cast<int32_t> (s) / 65536) ;   // about +-32768
    }
    return x;
}

// Magnitude of H(e^jw) of one biquad at frequency f.
template <typename S>
double gainAt (const S& s, double f, double rate)
{
    // z1 is e^{-jw}, the one-sample delay at f; the denominator takes a0 as 1, so sections must
    // store normalised coefficients.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * M_PI * f / rate);
    const auto num = s.b0 + s.b1 * z1 + s.b2 * z1 * z1;
    const auto den = 1.0 + s.a1 * z1 + s.a2 * z1 * z1;
    return std::abs (num / den);
}
} // namespace

TEST (IirFilters, IdentityCascadeAndUndesignedSectionsPassInputUnchanged)
{
    RoundTowardZero mode;
    const auto x = testSignal (1000);
    IirPassFilter identity;
    // An identity cascade still holds two sections, and its output must equal the input exactly,
    // not just nearly.
    identity.setIdentity();
    EXPECT_EQ (identity.sectionCount(), 2);
    std::vector<float> y (x.size());
    identity.process (x.data(), y.data(), static_cast<int> (x.size()));
    EXPECT_EQ (x, y);

    std::vector<double> in (x.begin(), x.end()), out (x.size());
    LowPathFilter2D lp;
    // Default-constructed sections, never given a design, must also copy input to output
    // unchanged.
    lp.process (out.data(), in.data(), static_cast<int> (in.size()));
    EXPECT_EQ (in, out);
    HighPathFilter2D hp;
    hp.process (out.data(), in.data(), static_cast<int> (in.size()));
    EXPECT_EQ (in, out);
}

TEST (IirFilters, BlockSizesDoNotChangeTheOutput)
{
    RoundTowardZero mode;
    const auto x = testSignal (6000);
    auto make = [] (IirPassFilter& f) { f.setBand (283.0f, 6000.0f, 44100.0f, iir::butterworthQ()); };
    IirPassFilter whole;
    make (whole);
    std::vector<float> expected (x.size());
    whole.process (x.data(), expected.data(), static_cast<int> (x.size()));

    // Blocks of 1, then growing and shrinking sizes: every larger block reallocates the work
    // buffers and the state must still carry over.
    const int sizes[] = { 1, 1, 2, 3, 7, 64, 5, 588, 1, 1000, 640, 2 };
    IirPassFilter pieces;
    make (pieces);
    std::vector<float> got (x.size());
    size_t at = 0;
    // Sizes cycle through the list with the final block clipped, so filter state must carry across
    // every block boundary.
    for (int k = 0; at < x.size(); ++k)
    {
        const int n = std::min<int> (sizes[k % 12], static_cast<int> (x.size() - at));
        pieces.process (x.data() + at, got.data() + at, n);
        at += static_cast<size_t> (n);
    }
    EXPECT_EQ (expected, got);

    // The same for a single section run sample by sample.
    std::vector<double> in (x.begin(), x.end()), a (x.size()), b (x.size());
    LowPathFilter2D one, two;
    one.set (150.0, 44100.0);
    two.set (150.0, 44100.0);
    one.process (a.data(), in.data(), static_cast<int> (in.size()));
    for (size_t i = 0; i < in.size(); ++i)
        b[i] = two.step (in[i]);
    EXPECT_EQ (a, b);
}

TEST (IirFilters, CascadesMatchTheirSectionsRunBlockAfterBlock)
{
    // The cascades run their sections interleaved, two to an instruction; the output must be
    // bit for bit that of each section's block routine run over the whole block in turn.
    RoundTowardZero mode;
    const auto x = testSignal (5000);
    const int sizes[] = { 1, 2, 3, 4, 5, 588, 1000, 7, 2392 };
    for (int sectionCount : { 2, 4 })
    {
        IirPassFilter cascade;
        if (sectionCount == 2)
            cascade.setBandPassWidth (150.0f, 44100.0f, 1.5f);
        else
            cascade.setBand (283.0f, 6000.0f, 44100.0f, iir::butterworthQ());
        // The sections are copied before the cascade runs, so the reference starts from the same
        // coefficients and zero state and then keeps its own state across blocks.
        std::vector<IirFilter> reference;
        for (int j = 0; j < sectionCount; ++j)
            reference.push_back (cascade.section (j));
        size_t at = 0;
        for (int k = 0; at < x.size(); ++k)
        {
            const int n = std::min<int> (sizes[k % 9], static_cast<int> (x.size() - at));
            // Each block is taken as doubles; after every section the buffers swap, so a always
            // holds the latest stage's output.
            std::vector<double> a (x.begin() + static_cast<long> (at), x.begin() + static_cast<long> (at) + n), b (a.size());
            for (auto& section : reference)
            {
                section.process (b.data(), a.data(), n);
                a.swap (b);
            }
            std::vector<float> got (static_cast<size_t> (n));
            cascade.process (x.data() + at, got.data(), n);
            // The cascade works in float at its ends, so the reference's double result is narrowed
            // the same way before an exact comparison.
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (got[static_cast<size_t> (i)], static_cast<float> (a[static_cast<size_t> (i)]))
                    << sectionCount << " sections, sample " << at + static_cast<size_t> (i);
            at += static_cast<size_t> (n);
        }
    }

    // The envelope's pair of low-passes, with the first one's output kept too.
    std::vector<double> in (x.begin(), x.end()), mid (x.size()), out (x.size()), refMid (x.size()), refOut (x.size());
    LowPathFilter2D one, two, refOne, refTwo;
    for (auto* f : { &one, &two, &refOne, &refTwo })
        f->set (150.0, 44100.0);
    for (size_t at = 0; at < in.size(); at += 128)
    {
        const int n = static_cast<int> (std::min<size_t> (128, in.size() - at));
        // Argument order is first stage's output, then final output, then input; the reference
        // below chains the same two sections through refMid.
        iir::cascade (one, two, mid.data() + at, out.data() + at, in.data() + at, n);
        refOne.process (refMid.data() + at, in.data() + at, n);
        refTwo.process (refOut.data() + at, refMid.data() + at, n);
    }
    EXPECT_EQ (mid, refMid);
    EXPECT_EQ (out, refOut);

    // Two sections side by side give, lane by lane, what each gives alone.
    LowPathFilter2D low;
    low.set (150.0, 44100.0);
    HighPathFilter2D high;
    high.set (2000.0, 11025.0);
    // Even samples go to the low lane and odd ones to the high lane; each lane must match a
    // LocalSection copy of its section fed the same samples.
    BiquadPair pair (low, high);
    LocalSection lowAlone (low), highAlone (high);
    // The i + 1 bound keeps every pair complete, so a trailing odd sample is left out.
    for (size_t i = 0; i + 1 < x.size(); i += 2)
    {
        const DoublePair y = pair.step (DoublePair::of (x[i], x[i + 1]));
        ASSERT_EQ (y.lo(), lowAlone.step (x[i])) << i;
        ASSERT_EQ (y.hi(), highAlone.step (x[i + 1])) << i;
    }
}

TEST (IirFilters, DesignsHaveTheirResponses)
{
    RoundTowardZero mode;
    const double rate = 44100.0;
    LowPathFilter2D lp;
    lp.set (150.0, rate);
    // Unity gain at DC and 1/sqrt(2), that is -3 dB, at the 150 Hz corner.
    EXPECT_NEAR (gainAt (lp, 0.0, rate), 1.0, 1e-9);
    EXPECT_NEAR (gainAt (lp, 150.0, rate), 1.0 / std::sqrt (2.0), 1e-4);
    EXPECT_LT (gainAt (lp, 3000.0, rate), 0.01);

    HighPathFilter2D hp;
    hp.set (2000.0, 11025.0);
    // The high-pass is designed and checked at 11025 Hz: zero gain at DC and -3 dB at its 2000 Hz
    // corner.
    EXPECT_NEAR (gainAt (hp, 0.0, 11025.0), 0.0, 1e-9);
    EXPECT_NEAR (gainAt (hp, 2000.0, 11025.0), 1.0 / std::sqrt (2.0), 1e-4);

    // Band-passes peak at 0 dB at their centre.
    IirFilter bw;
    bw.setBandPassWidth (150.0f, 44100.0f, 1.5f);
    EXPECT_NEAR (gainAt (bw, 150.0, rate), 1.0, 1e-3);
    EXPECT_LT (gainAt (bw, 1500.0, rate), 0.2);

    IirPassFilter q;
    // A Q-set band-pass also comes out as two sections, each peaking at unity at 150 Hz.
    q.setBandPassQ (150.0f, 44100.0f, 0.9f);
    ASSERT_EQ (q.sectionCount(), 2);
    EXPECT_NEAR (gainAt (q.section (0), 150.0, rate), 1.0, 1e-3);

    // A band cascade is high-pass, low-pass, high-pass, low-pass.
    IirPassFilter band;
    band.setBand (283.0f, 6000.0f, 44100.0f, iir::butterworthQ());
    ASSERT_EQ (band.sectionCount(), 4);
    // Section 0 blocks DC like a high-pass and section 1 passes it like a low-pass; sections 2 and
    // 3 repeat those designs, checked here by one coefficient each.
    EXPECT_NEAR (gainAt (band.section (0), 0.0, rate), 0.0, 1e-9);
    EXPECT_NEAR (gainAt (band.section (1), 0.0, rate), 1.0, 1e-9);
    EXPECT_EQ (band.section (0).b0, band.section (2).b0);
    EXPECT_EQ (band.section (1).a1, band.section (3).a1);
}

TEST (IirFilters, FirstOrderHighPassRemovesDrift)
{
    RoundTowardZero mode;
    HighPathFilter1D f;
    // The rate given is 44100 / 128, about 344.5 Hz, one sample per 128-frame block.
    f.setHalfHertz (44100.0 / 128.0);
    // b1 equal to -b0 puts a zero at DC, which is what lets a constant fade away.
    EXPECT_EQ (f.b1, -f.b0);
    // A constant input decays away (corner 0.5 Hz: after 10 s at 344.5 Hz almost nothing left).
    double y = 0.0;
    // 3445 steps at about 344.5 Hz is ten seconds, long enough for a 0.5 Hz corner to drain a
    // constant 1000 to below 1.
    for (int i = 0; i < 3445; ++i)
        y = f.step (1000.0);
    EXPECT_LT (std::fabs (y), 1.0);
    // Jumping from 1000 to 2000 is a step of 1000, and nearly all of it must show up at once in
    // the output.
    EXPECT_GT (f.step (2000.0), 900.0);   // a step passes at once
}
