/*
 * Tests the two preview makers directly, without a handle. ZoomViewMaker takes interleaved 16-bit
 * pairs and produces one height-and-class entry per 1/150 s. LoudViewMaker takes mono float frames
 * of rate / 75 samples, fills its 400 loud points and 100 dots as feeding goes on, and assigns
 * colours only when classifyPoints is called. The helpers convert synth tracks into the input each
 * maker expects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pulsekit/LoudViewMaker.h"
#include "pulsekit/RoundTowardZero.h"
#include "pulsekit/ZoomViewMaker.h"
#include "pulsekit/testing/Synth.h"

namespace
{
std::vector<int16_t> pairsOf (const synth::Track& t)
{
    std::vector<int16_t> p (static_cast<size_t> (t.frames()) * 2);
    for (int i = 0; i < t.frames(); ++i)
    {
        // The cast truncates each float to a 16-bit sample, so track values are expected to lie
        // within int16 range.
        p[2 * static_cast<size_t> (i)] = static_cast<int16_t> (t.left[static_cast<size_t> (i)]);
        p[2 * static_cast<size_t> (i) + 1] = static_cast<int16_t> (t.right[static_cast<size_t> (i)]);
    }
    return p;
}

ZoomViewMaker zoomOf (const synth::Track& t, int total, int block = 588)
{
    ZoomViewMaker z;
    z.setup (t.rate, total);
    const auto p = pairsOf (t);
    for (int at = 0; at < t.frames(); at += block)
        z.feed (p.data() + 2 * at, std::min (block, t.frames() - at));
    return z;
}

synth::Track sine (int rate, int frames, double freq, double level)
{
    auto t = synth::constant (rate, frames, 0.0f);
    for (int i = 0; i < frames; ++i)
        t.left[static_cast<size_t> (i)] = t.right[static_cast<size_t> (i)]
            = static_cast<float> (std::trunc (level * std::sin (2.0 * M_PI * freq * i / rate)));
    return t;
}

// Feeds frame by frame, the way the handle does without beat analysis; returns the loud counts seen.
std::vector<int> feedLoud (LoudViewMaker& m, const synth::Track& t)
{
    // 44100 / 75 is 588 samples per frame, and 48000 / 75 is 640.
    const int frame = t.rate / 75;
    std::vector<float> mono (static_cast<size_t> (frame));
    std::vector<int> counts;
    for (int at = 0; at < t.frames(); at += frame)
    {
        const int n = std::min (frame, t.frames() - at);
        // Sums both channels and divides by 65536, which averages them and scales to about ±1.
        // Full-scale 32767 on both channels gives about 0.99997.
        for (int i = 0; i < n; ++i)
            mono[static_cast<size_t> (i)] = static_cast<float> (
                (static_cast<double> (t.left[static_cast<size_t> (at + i)]) + t.right[static_cast<size_t> (at + i)]) / 65536.0);
        m.process (mono.data(), nullptr, nullptr, nullptr, n);
        // Records the loud count after each frame so that callers can check it only grows.
        counts.push_back (m.loudReady());
    }
    return counts;
}
} // namespace

TEST (ZoomPreview, HeightsAreRelativeToTheLoudestSample)
{
    struct Case { int h; int height; };
    // Heights fall off steeply: 32767 gives 31, half of that gives 7, a quarter gives 1, and the
    // step from 1 to 0 lies between 5840 and 5839.
    for (const auto& c : { Case { 32767, 31 }, Case { 16383, 7 }, Case { 8191, 1 }, Case { 5840, 1 }, Case { 5839, 0 }, Case { 0, 0 } })
        EXPECT_EQ (ZoomViewMaker::heightOf (c.h), c.height) << c.h;
}

TEST (ZoomPreview, CountsAndSilence)
{
    RoundTowardZero mode;
    struct Case { int frames; int entries; };
    // 294 frames per entry at 44100 Hz: 44100 frames give 150 entries, one frame more gives 151,
    // and 1 or 294 frames give 1. Silence gives value 0 and class 7 in every entry.
    for (const auto& c : { Case { 44100, 150 }, Case { 44101, 151 }, Case { 1, 1 }, Case { 294, 1 } })
    {
        const auto z = zoomOf (synth::constant (44100, c.frames, 0.0f), c.frames);
        ASSERT_EQ (z.count(), c.entries) << c.frames;
        for (const auto& e : z.entries())
        {
            EXPECT_EQ (e.value, 0);
            EXPECT_EQ (e.cls, 7);
        }
    }
    // At 48000 Hz, one second also gives 150 entries, at 320 frames each.
    EXPECT_EQ (zoomOf (synth::constant (48000, 48000, 0.0f), 48000).count(), 150);
    // Frames past the total are ignored.
    auto longer = sine (44100, 50000, 60.0, 10000.0);
    // 50000 frames are fed, but with a total of 44100 only 150 entries are made.
    EXPECT_EQ (zoomOf (longer, 44100, 4096).count(), 150);
}

TEST (ZoomPreview, ClassTellsHowMuchOfThePeakIsBass)
{
    RoundTowardZero mode;
    const int frames = 44100;
    auto bass = sine (44100, frames, 40.0, 20000.0);
    auto treble = sine (44100, frames, 6000.0, 10000.0);
    const auto zb = zoomOf (bass, frames);
    const auto zt = zoomOf (treble, frames);
    int bassZero = 0, trebleSeven = 0, loudest = 0;
    // Skips ten entries at each end, leaving the 130 entries from 10 to 139.
    for (int i = 10; i < 140; ++i)
    {
        bassZero += zb.entries()[static_cast<size_t> (i)].cls == 0;
        trebleSeven += zt.entries()[static_cast<size_t> (i)].cls == 7;
        loudest = std::max<int> (loudest, zb.entries()[static_cast<size_t> (i)].value);
    }
    // Almost all of the 40 Hz entries are class 0, and all 130 of the 6 kHz entries are class 7.
    // The 20000-level bass reaches the top height of 31.
    EXPECT_GT (bassZero, 120);
    EXPECT_EQ (trebleSeven, 130);
    EXPECT_EQ (loudest, 31);
    for (const auto& e : zt.entries())
    {
        EXPECT_GE (e.value, 0);
        EXPECT_LE (e.value, 31);
    }
}

TEST (LoudPreview, ColourClasses)
{
    struct Case { int l, m, h, cls; };
    for (const auto& c : { Case { 13, 10, 6, 4 }, Case { 13, 9, 6, 5 }, Case { 20, 10, 15, 2 }, Case { 14, 10, 15, 3 },
                           Case { 20, 15, 10, 0 }, Case { 14, 15, 10, 1 }, Case { 14, 15, 15, 1 } })
        EXPECT_EQ (LoudViewMaker::colourClass (c.l, c.m, c.h), c.cls) << c.l << " " << c.m << " " << c.h;
}

TEST (LoudPreview, SilentTrack)
{
    RoundTowardZero mode;
    LoudViewMaker m;
    // 2000 frames of 588 samples, about 26.7 s, so the last frame is full.
    const int total = 588 * 2000;   // an exact multiple of the frame length
    m.setup (44100, total);
    feedLoud (m, synth::constant (44100, total, 0.0f));
    ASSERT_EQ (m.loudReady(), 400);
    ASSERT_EQ (m.dotsReady(), 100);
    // Colours are assigned over the whole range 0 to 400. Silence gives colour 5 and 0 dB in all
    // three bands.
    m.classifyPoints (0, 400);
    for (int i = 0; i < 400; ++i)
    {
        EXPECT_EQ (m.loud()[i].level, 0.0f);
        EXPECT_EQ (m.loud()[i].colour, 5);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ (m.decibels (i, b), 0);
    }
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ (m.dots()[i].level, 0.0f);
        EXPECT_EQ (m.dots()[i].second, 5);
    }
}

TEST (LoudPreview, DrumTrackFillsBothPreviewsProgressively)
{
    RoundTowardZero mode;
    for (int rate : { 44100, 48000 })
    {
        // Long enough that every overall point gets several averaged values (one every 9 frames).
        synth::Pattern p;
        p.seconds = 95.3;
        p.beatGain = 1.0;
        p.offbeatHats = true;
        const auto t = synth::drums (rate, p);
        LoudViewMaker m;
        m.setup (rate, t.frames());
        const auto counts = feedLoud (m, t);
        for (size_t i = 1; i < counts.size(); ++i)
            ASSERT_LE (counts[i - 1], counts[i]);
        // The count is already above 100 halfway through, so points appear during feeding and not
        // only at the end.
        EXPECT_GT (counts[counts.size() / 2], 100);
        ASSERT_EQ (m.loudReady(), 400);
        ASSERT_EQ (m.dotsReady(), 100);
        m.classifyPoints (0, 400);
        int lit = 0;
        for (int i = 0; i < 400; ++i)
        {
            EXPECT_GE (m.loud()[i].level, 0.0f);
            EXPECT_GE (m.loud()[i].colour, 0);
            EXPECT_LE (m.loud()[i].colour, 5);
            for (int b = 0; b < 3; ++b)
            {
                EXPECT_GE (m.decibels (i, b), 0);
                EXPECT_LE (m.decibels (i, b), 30);
            }
            lit += m.loud()[i].level > 0.0f;
        }
        // More than 350 of the 400 points are non-zero, and more than 80 of the 100 dots exceed
        // 1.0.
        EXPECT_GT (lit, 350);
        int dots = 0;
        for (int i = 0; i < 100; ++i)
        {
            EXPECT_GE (m.dots()[i].level, 0.0f);
            dots += m.dots()[i].level > 1.0f;
        }
        EXPECT_GT (dots, 80);
    }
}

TEST (LoudPreview, EarlyAttacksDoNotCountInTheDots)
{
    RoundTowardZero mode;
    auto t = synth::constant (44100, 44100 * 10, 0.0f);
    synth::Pattern p;
    p.seconds = 0.6;
    p.firstBeat = 0.1;
    // 50 frames of 588 samples are about 0.67 s, so the single kick at 0.1 s falls inside them,
    // and every dot must stay at 0.
    const auto kick = synth::drums (44100, p);   // one kick at 0.1 s, inside the first 50 frames
    std::copy (kick.left.begin(), kick.left.end(), t.left.begin());
    std::copy (kick.right.begin(), kick.right.end(), t.right.begin());
    LoudViewMaker m;
    m.setup (44100, t.frames());
    feedLoud (m, t);
    ASSERT_EQ (m.dotsReady(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (m.dots()[i].level, 0.0f) << i;
}

TEST (LoudPreview, FullSegmentListsStopAddingButPreviewsStayComplete)
{
    RoundTowardZero mode;
    synth::Pattern p;
    p.seconds = 30.0;
    p.beatGain = 1.0;
    const auto t = synth::drums (44100, p);
    LoudViewMaker small, roomy;
    // The third setup argument caps the stored segments at 8. After that, list 0 keeps completing
    // segments without storing them, while the previews must still match those of the uncapped
    // maker.
    small.setup (44100, t.frames(), 8);
    roomy.setup (44100, t.frames());
    feedLoud (small, t);
    feedLoud (roomy, t);
    EXPECT_EQ (small.segmentsStored (0), 8);
    EXPECT_GT (small.segmentsCompleted (0), 40);
    EXPECT_EQ (roomy.segmentsStored (0), roomy.segmentsCompleted (0));
    ASSERT_EQ (small.loudReady(), 400);
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ (small.loud()[i].level, roomy.loud()[i].level) << i;
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (small.dots()[i].level, roomy.dots()[i].level) << i;
}
