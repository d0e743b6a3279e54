/*
 * Checks how Smoother sizes and steps a ramp. A duration in milliseconds becomes a ramp length in
 * 44100 Hz frames, split into pick-up periods. Each tick moves the current value one step toward
 * the target, a new target is taken only when a period opens, and one extra tick after the last
 * step lands exactly on the target. expectVectorHolds requires every lane of the four-lane vector
 * to equal the current value.
 */
#include "engine/mixerengine/Smoother.h"

#include <gtest/gtest.h>

using mixerengine::Smoother;

namespace
{
void expectVectorHolds (const Smoother& s)
{
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ (s.getVector()[lane], (float) s.getCurrent()) << "lane " << lane;
}
}

TEST (Smoother, RampFramesAndPeriodsFromTheGainTable)
{
    struct Case { double ms; unsigned periods; unsigned rampFrames; unsigned perPeriod; };
    // The frame count is the duration times 44.1, cut down: 3.33 ms gives 146.85 and so 146, and 2
    // ms gives 88.2 and so 88. Frames per period are the ramp divided by the periods, cut down, so
    // 88 / 3 = 29.
    const Case cases[] = { { 2.0, 3, 88, 29 },                  // cross-fader
                           { 100.0, 1, 4410, 4410 },            // route switch fade
                           { 3.3333333333333335, 1, 147, 147 }, // trim
                           { 3.33, 5, 146, 29 },                // master volume and balance
                           { 3.3, 5, 145, 29 },                 // headphone
                           { 0.01, 1, 1, 1 },                   // shorter than one frame: one frame
                           { 2.0, 0, 88, 88 } };                // no periods: one period
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ms);
        const Smoother s (c.ms, 0.25, "S", c.periods);
        EXPECT_EQ (s.getRampFrames(), c.rampFrames);
        EXPECT_EQ (s.getFramesPerPeriod(), c.perPeriod);
        EXPECT_TRUE (s.isSettled());
        EXPECT_EQ (s.getCurrent(), 0.25);
        expectVectorHolds (s);
    }
}

TEST (Smoother, RampEndsExactlyOnTheTargetOneFrameAfterTheRamp)
{
    Smoother s (2.0, 0.0, "CrossFader0Smoother", 3);
    s.setTarget (1.0);
    EXPECT_FALSE (s.isSettled());
    double previous = 0.0;
    for (int i = 0; i < 88; ++i)
    {
        s.tick();
        EXPECT_GT (s.getCurrent(), previous) << "tick " << i + 1;
        previous = s.getCurrent();
        expectVectorHolds (s);
    }
    EXPECT_NEAR (s.getCurrent(), 1.0, 1.0 / 88.0);
    EXPECT_NEAR (s.getCurrent(), 1.0, 1e-9); // 88 equal steps of 1/88
    // The tick after the last step sets the value exactly to the target and zeroes the step, which
    // removes any rounding left by the 88 additions.
    s.tick();
    EXPECT_EQ (s.getCurrent(), 1.0);
    EXPECT_EQ (s.getVector()[0], 1.0f);
    EXPECT_EQ (s.getStep(), 0.0);
    EXPECT_TRUE (s.isSettled());
    s.tick(); // at rest: nothing moves
    EXPECT_EQ (s.getCurrent(), 1.0);
}

TEST (Smoother, HalfwayValueAfterHalfTheRamp)
{
    Smoother s (2.0, 0.0, "S", 3);
    s.setTarget (1.0);
    for (int i = 0; i < 44; ++i)
        s.tick();
    // 44 of the 88 steps of 1/88 give exactly half the distance, 0.5.
    EXPECT_NEAR (s.getCurrent(), 0.5, 1e-12);
}

TEST (Smoother, ALaterRequestWaitsForTheNextPickUpPeriod)
{
    Smoother s (2.0, 0.0, "S", 3);
    s.setTarget (0.5);
    for (int i = 0; i < 10; ++i)
        s.tick();
    const double firstStep = 0.5 / 88.0;
    EXPECT_NEAR (s.getCurrent(), 10 * firstStep, 1e-12);

    // This request arrives 10 ticks into the first 29-frame period, so it waits until tick 30.
    s.setTarget (1.0);
    // Ticks 11..29 still follow the first ramp.
    for (int i = 11; i < 30; ++i)
        s.tick();
    EXPECT_EQ (s.getTarget(), 0.5);
    EXPECT_NEAR (s.getCurrent(), 29 * firstStep, 1e-12);

    const double reached = s.getCurrent();
    s.tick(); // the 30th tick opens the second period and takes the new request
    EXPECT_EQ (s.getTarget(), 1.0);
    // The new step is sized from the value the old ramp would have reached after one more step,
    // but the current value moves only by the new step from where it was.
    const double newStep = (1.0 - (reached + firstStep)) / 88.0;
    EXPECT_NEAR (s.getStep(), newStep, 1e-15);
    EXPECT_NEAR (s.getCurrent(), reached + newStep, 1e-12);

    // A fresh full-length ramp from the value reached: 88 steps, then exactly on target.
    for (int i = 1; i < 88; ++i)
        s.tick();
    EXPECT_NEAR (s.getCurrent(), reached + 88 * newStep, 1e-9);
    EXPECT_FALSE (s.isSettled());
    // After the 88 new steps the value is still about 0.5/88 below 1.0, and this tick sets it
    // exactly on the target.
    s.tick();
    EXPECT_EQ (s.getCurrent(), 1.0);
    EXPECT_TRUE (s.isSettled());
}

TEST (Smoother, RequestEqualToTheCurrentValueIsNoRamp)
{
    Smoother s (3.33, 0.5, "MasterVolume", 5);
    s.setTarget (0.5);
    EXPECT_TRUE (s.isSettled());
    s.tick();
    EXPECT_EQ (s.getCurrent(), 0.5);
    EXPECT_EQ (s.getStep(), 0.0);
}

TEST (Smoother, OneFrameRampArrivesInOneTick)
{
    // Zero milliseconds still gives one ramp frame, so the whole change of −2 is taken in one
    // step.
    Smoother s (0.0, 0.0, "S", 1); // one ramp frame, one period
    s.setTarget (-2.0);
    s.tick();
    EXPECT_EQ (s.getCurrent(), -2.0);
    EXPECT_TRUE (s.isSettled());
}
