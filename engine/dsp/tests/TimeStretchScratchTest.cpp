/*
 * Tests the scratch engine on its own and, through the manager, its loops and varispeed. The cases
 * cover exact reproduction at unit speed and the drift of a fractional phase back onto whole
 * frames. They also cover silence at standstill, the low-speed rumble filter, and loop wraps that
 * count on a CountingLooper and switch on the opposite loop. The last cases are the dip of the
 * loop fade and the pitch and tempo at fixed speeds, measured with the fixture analysis helpers.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/dsp/JumpFader.h"
#include "engine/dsp/TimeStretchManager.h"
#include "engine/dsp/TimeStretchScratch.h"
#include "engine/dsp/testing/StretchFixtures.h"

using namespace dsp;
using namespace dsp::test;

namespace
{
// Feeds each returned position into the next call so the blocks join up, in blocks of 512 frames
// with a shorter last one: 66150 frames are 129 blocks plus 102.
std::vector<EngineFrame> render (TimeStretchManager& m, int& position, int frames)
{
    std::vector<EngineFrame> out ((size_t) frames);
    for (int done = 0; done < frames; done += 512)
        position = m.process (std::min (512, frames - done), out.data() + done, position);
    return out;
}
}

TEST (TimeStretchScratch, UnitSpeedFromAWholeFrameReproducesTheSource)
{
    TimeStretchScratch s;
    s.setMaxBlock (512);
    MemorySource src (makeSine (1000.0, 0.2, 0.7f));
    s.setReader (&src);
    std::vector<EngineFrame> out (512);
    // At the default unit speed, 512 frames from 100 end at 612.
    const int end = s.process (100, out.data(), 512);
    EXPECT_EQ (end, 612);
    EXPECT_FLOAT_EQ (s.getSpeedGain(), 2.0f);
    // Each frame steps first, so output frame i is source frame 101 + i.
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_NEAR (out[(size_t) i].v[0], src.frames[(size_t) (101 + i)].v[0], 1e-6) << i;
        ASSERT_NEAR (out[(size_t) i].v[1], src.frames[(size_t) (101 + i)].v[1], 1e-6) << i;
    }
}

TEST (TimeStretchScratch, UnitSpeedDriftsOntoWholeFrames)
{
    TimeStretchScratch s;
    s.setMaxBlock (512);
    MemorySource src (makeSine (300.0, 0.2));
    s.setReader (&src);
    s.setSpeed (1.5, true);
    std::vector<EngineFrame> out (512);
    // One frame at 1.5 advances the phase to 1.5, which leaves the fraction 0.5.
    s.process (0, out.data(), 1); // fraction 0.5
    ASSERT_NEAR (s.getPhaseFraction(), 0.5, 1e-12);
    s.setSpeed (1.0, true);
    s.process (0, out.data(), 1);
    EXPECT_NEAR (s.getPhaseFraction(), 0.5 - 0.5 / 16.0, 1e-12) << "a sixteenth of the excess a frame";
    // Within 400 more frames at unit speed, the fraction has drifted exactly to 0.
    s.process (0, out.data(), 400);
    EXPECT_EQ (s.getPhaseFraction(), 0.0);
}

TEST (TimeStretchScratch, StandstillIsSilentAndStill)
{
    TimeStretchScratch s;
    s.setMaxBlock (512);
    MemorySource src (makeSine (300.0, 0.2, 0.9f));
    s.setReader (&src);
    s.setSpeed (0.0, true);
    std::vector<EngineFrame> out (512);
    // At speed 0 the position stays at 3000 and every output frame is silent.
    EXPECT_EQ (s.process (3000, out.data(), 512), 3000);
    for (const auto& f : out)
        ASSERT_EQ (f.v[0], 0.0f);
}

TEST (TimeStretchScratch, RumbleFilterOnlyBelowHalfSpeed)
{
    TimeStretchScratch s;
    s.setSpeedFilters (0.3);
    const double a03 = s.getRumble().getA();
    // At speed 0.3 the coefficient is -(0.00444) - 0.9926 = -0.99704.
    EXPECT_NEAR (a03, -(0.0148 * 0.3) - 0.9926, 1e-12);
    s.setSpeedFilters (0.8);
    EXPECT_EQ (s.getRumble().getA(), a03) << "keeps its last coefficients above half speed";

    // A small DC offset (the section's state is clamped, so large ones saturate it) is removed
    // at 0.3; at 0.8 it passes, scaled by the level.
    for (double speed : { 0.3, 0.8 })
    {
        TimeStretchScratch t;
        t.setMaxBlock (512);
        std::vector<EngineFrame> dc (200000, EngineFrame { { 0.001f, 0.001f, 0.0f, 0.0f } });
        MemorySource src (dc);
        t.setReader (&src);
        t.setSpeed (speed, true);
        std::vector<EngineFrame> out (512);
        int pos = 20;
        // 200 blocks are 102400 output frames, enough for the filter to settle; even at 0.8 that
        // reads only 81920 of the 200000 source frames.
        for (int i = 0; i < 200; ++i)
            pos = t.process (pos, out.data(), 512);
        if (speed < 0.5)
            EXPECT_LT (std::fabs (out.back().v[0]), 1e-5) << speed;
        else
            EXPECT_GT (std::fabs (out.back().v[0]), 5e-4) << speed;
    }
}

TEST (TimeStretchScratch, ForwardLoopWrapsOnceAndTurnsTheReverseLoopOn)
{
    TimeStretchManager m;
    m.setMaxBlock (512);
    MemorySource src (makeRamp (10000));
    m.setReader (&src);
    CountingLooper looper;
    m.setLooper (&looper);
    ASSERT_TRUE (m.setLoopIn (1000));
    ASSERT_TRUE (m.setLoopOut (1300));
    ASSERT_TRUE (m.setForwardLoop (true));
    std::vector<EngineFrame> out (200);
    // Output frame i is source frame 1201 + i until the wrap.
    const int end = m.process (200, out.data(), 1200);
    // 100 steps reach 1300 (wraps to 1000), then 100 more.
    EXPECT_EQ (end, 1100);
    EXPECT_EQ (looper.wraps, 1);
    // The forward wrap switches on the reverse loop in the varispeed engine.
    EXPECT_TRUE (m.getVarispeed().isReverseLoop());
    // Frame 98 reads source frame 1299, the last one before the out point.
    EXPECT_NEAR (out[98].v[0], 1299.0f, 1e-2);
    EXPECT_NEAR (out[99].v[0], 1000.0f, 400.0f) << "the wrapped frame is near the loop start";
    // Frame 150 lies 51 frames after the wrap to 1000, so it reads 1051.
    EXPECT_NEAR (out[150].v[0], 1051.0f, 1e-2);
}

TEST (TimeStretchScratch, ReverseLoopWrapsToTheOutPoint)
{
    TimeStretchManager m;
    m.setMaxBlock (512);
    MemorySource src (makeRamp (10000));
    m.setReader (&src);
    CountingLooper looper;
    m.setLooper (&looper);
    ASSERT_TRUE (m.setLoopIn (1000));
    ASSERT_TRUE (m.setLoopOut (1300));
    ASSERT_TRUE (m.setReverseLoop (true));
    m.setSpeed (-1.0, true);
    std::vector<EngineFrame> out (100);
    const int end = m.process (100, out.data(), 1050);
    // Step 51 goes below the in point to 999 and wraps to 1299, and the remaining 49 steps end at
    // 1250.
    EXPECT_EQ (end, 1299 - 49);
    EXPECT_EQ (looper.wraps, 1);
    // The reverse wrap switches on the forward loop in turn.
    EXPECT_TRUE (m.getVarispeed().isForwardLoop());
}

TEST (TimeStretchScratch, LoopFadeDipsBeforeTheWrap)
{
    TimeStretchManager m;
    m.setMaxBlock (512);
    std::vector<EngineFrame> dc (20000, EngineFrame { { 0.5f, 0.5f, 0.0f, 0.0f } });
    MemorySource src (dc);
    m.setReader (&src);
    m.setLoopFade (true);
    ASSERT_TRUE (m.setLoopIn (1000));
    ASSERT_TRUE (m.setLoopOut (5000));
    ASSERT_TRUE (m.setForwardLoop (true));
    std::vector<EngineFrame> out (512);
    m.process (512, out.data(), 4700);
    // The fade starts 44 frames before the out point and is silent at the wrap.
    const int wrapFrame = 5000 - 4700 - 1;
    // Frame 239 comes before the 44-frame fade, and frame 399 comes after the fade in, so both are
    // at the full 0.5.
    EXPECT_NEAR (out[(size_t) (wrapFrame - 60)].v[0], 0.5f, 1e-3);
    EXPECT_LT (out[(size_t) wrapFrame].v[0], 0.05f);
    EXPECT_NEAR (out[(size_t) (wrapFrame + 100)].v[0], 0.5f, 1e-3);
}

TEST (TimeStretchScratch, VarispeedChangesPitchAndTempoTogether)
{
    for (double speed : { 0.92, 1.08 })
    {
        TimeStretchManager m;
        m.setMaxBlock (512);
        MemorySource sine (makeSine (440.0, 3.0));
        m.setReader (&sine);
        m.setSpeed (speed, true);
        int pos = 0;
        auto out = render (m, pos, (int) (1.5 * RATE));
        // Varispeed scales pitch with speed, so the peak of the first 4096 left samples should be
        // 404.8 Hz at 0.92 and 475.2 Hz at 1.08.
        const double f = peakFrequency (leftOf (out, 4096), 440.0 * speed);
        EXPECT_NEAR (cents (f, 440.0 * speed), 0.0, 2.0) << speed;

        TimeStretchManager c;
        c.setMaxBlock (512);
        MemorySource clicks (makeClicks (120.0, 6.0));
        c.setReader (&clicks);
        c.setSpeed (speed, true);
        pos = 0;
        auto clickOut = render (c, pos, (int) (4.0 * RATE));
        const double period = meanInterval (onsets (leftOf (clickOut)));
        // The clicks are 22050 frames apart at speed 1, so the expected spacing is about 23967 at
        // 0.92 and 20417 at 1.08, within 66 frames.
        EXPECT_NEAR (period, 22050.0 / speed, 22050.0 * 0.003) << speed;
    }
}
