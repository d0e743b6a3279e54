/*
 * Checks how the time-stretch manager passes speed, mode, loop and jump requests to its varispeed
 * and master-tempo engines and its jump fader, and checks the common stretch behaviour through
 * TimeStretchScratch. Each test builds fresh objects and attaches a MemorySource fixture. It then
 * checks output positions, the per-frame speed buffer or the fader gains. The tests set the
 * maximum block and the reader before process, and set both loop points before a loop can be
 * switched on.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/dsp/JumpFader.h"
#include "engine/dsp/TimeStretchFGPR.h"
#include "engine/dsp/TimeStretchManager.h"
#include "engine/dsp/TimeStretchScratch.h"
#include "engine/dsp/testing/StretchFixtures.h"

using namespace dsp;
using namespace dsp::test;

TEST (TimeStretchManager, SpeedIsClampedAndSetsTheSourceDirection)
{
    struct Case
    {
        double speed;
        double target;
        bool reverse;
    };
    // The sign alone picks reverse, and the target is clamped to plus or minus 8: 10 gives 8 and
    // -20 gives -8, while -3 and 0.5 pass unchanged.
    const Case cases[] = { { 10.0, 8.0, false }, { -3.0, -3.0, true }, { -20.0, -8.0, true }, { 0.5, 0.5, false } };
    for (const auto& c : cases)
    {
        TimeStretchManager m;
        MemorySource src (makeSine (440.0, 0.1));
        m.setReader (&src);
        // A non-immediate speed only sets the target, so this checks the target and not the
        // current speed.
        m.setSpeed (c.speed, false);
        EXPECT_DOUBLE_EQ (m.getVarispeed().getTargetSpeed(), c.target) << c.speed;
        EXPECT_DOUBLE_EQ (m.getSpeed(), c.speed) << "the manager keeps the unclamped speed";
        EXPECT_EQ (src.reverse, c.reverse) << c.speed;
    }
}

TEST (TimeStretchManager, ReversePlaybackAtThreeTimesSpeedRunsBackwards)
{
    TimeStretchManager m;
    m.setMaxBlock (512);
    MemorySource src (makeRamp (20000));
    m.setReader (&src);
    m.setSpeed (-3.0, true);
    std::vector<EngineFrame> out (512);
    const int end = m.process (512, out.data(), 10000);
    // At speed -3 with an immediate speed, 512 output frames move the position back 3 * 512 = 1536
    // frames, from 10000 to 8464.
    EXPECT_EQ (end, 10000 - 3 * 512);
    EXPECT_TRUE (src.reverse);
}

TEST (TimeStretchManager, SwitchingModeHandsTheSpeedOverAsImmediate)
{
    TimeStretchManager m;
    m.setMaxBlock (512);
    m.setSpeed (1.1, false);
    EXPECT_DOUBLE_EQ (m.getVarispeed().getTargetSpeed(), 1.1);
    // No process call has run yet, so the glide has not taken a step.
    EXPECT_DOUBLE_EQ (m.getVarispeed().getCurrentSpeed(), 1.0) << "a plain speed change glides";
    // The mode switch hands the pending target of 1.1 to the master-tempo engine.
    m.setMode (TimeStretchManager::MODE_MASTER_TEMPO);
    EXPECT_EQ (m.getMode(), TimeStretchManager::MODE_MASTER_TEMPO);
    EXPECT_DOUBLE_EQ (m.getMasterTempo().getTargetSpeed(), 1.1);
    // Back to varispeed: it too gets the speed at once, without a glide.
    m.setSpeed (0.9, false);
    // The 0.9 set under master tempo reaches varispeed as its current speed as soon as the mode
    // switches back.
    m.setMode (TimeStretchManager::MODE_VARISPEED);
    EXPECT_DOUBLE_EQ (m.getVarispeed().getCurrentSpeed(), 0.9);
}

TEST (TimeStretchManager, EmptyLoopsAreRefused)
{
    TimeStretchManager m;
    // With neither loop point set, every loop switch is refused.
    EXPECT_FALSE (m.setForwardLoop (true)) << "no loop yet";
    EXPECT_FALSE (m.setBothLoops (true));
    EXPECT_TRUE (m.setLoopIn (1000));
    // The out point must lie strictly after the in point, so 1000 and 999 are both refused.
    EXPECT_FALSE (m.setLoopOut (1000)) << "out at the in point";
    EXPECT_FALSE (m.setLoopOut (999)) << "out before the in point";
    EXPECT_FALSE (m.setReverseLoop (true));
    EXPECT_TRUE (m.setLoopOut (5000));
    EXPECT_TRUE (m.setForwardLoop (true));
    // The refused in point leaves both engines at 1000, as the next two checks show.
    EXPECT_FALSE (m.setLoopIn (2000)) << "the in point is fixed while a loop runs";
    EXPECT_EQ (m.getVarispeed().getLoopIn(), 1000);
    EXPECT_EQ (m.getMasterTempo().getLoopIn(), 1000);
    EXPECT_TRUE (m.setBothLoops (false)) << "switching off always works";
    EXPECT_TRUE (m.setLoopIn (2000));
    EXPECT_FALSE (m.getMasterTempo().isForwardLoop());
}

TEST (TimeStretchManager, JumpFadesOutHoldsAndFadesInAndRefusesWhileBusy)
{
    TimeStretchManager m;
    JumpFader& f = m.getFader();
    const int hold = 100;
    // notifyJump succeeds only while the fader is at rest, so a second request during the fade is
    // refused.
    ASSERT_TRUE (m.notifyJump (hold));
    EXPECT_FALSE (m.notifyJump (hold)) << "a fade is in progress";
    std::vector<float> gains;
    for (int i = 0; i < 2 * JumpFader::FADE_FRAMES + hold + 10; ++i)
        gains.push_back (f.advance().v[0]);
    const int F = JumpFader::FADE_FRAMES;
    ASSERT_EQ (F, 44);
    // The fade out starts one step down, at 43/44 for the first frame, and reaches 0 on frame 43.
    for (int i = 0; i < F; ++i)
        EXPECT_FLOAT_EQ (gains[(size_t) i], (float) (F - 1 - i) / F) << i;
    // With a hold of 100, frames 44 to 142 are silent, which is 99 frames.
    for (int i = F; i < F + hold - 1; ++i)
        EXPECT_EQ (gains[(size_t) i], 0.0f) << i;
    // The last hold frame hands over to the fade in; the gain climbs one step a frame.
    for (int i = 1; i < F; ++i)
        EXPECT_FLOAT_EQ (gains[(size_t) (F + hold - 1 + i)], (float) i / F) << i;
    // Frame 2 * 44 + 100 - 1 = 187 is back at unity, and the fader is at rest again.
    EXPECT_FLOAT_EQ (gains[(size_t) (2 * F + hold - 1)], 1.0f);
    EXPECT_TRUE (f.isAtRest());
    EXPECT_TRUE (m.notifyJump (0));
}

TEST (TimeStretchManager, LoopFadeHasNoHold)
{
    JumpFader f;
    // A loop fade ignores the 500-frame hold it is given.
    ASSERT_TRUE (f.startFade (JumpFader::KIND_LOOP, 500));
    int frames = 0;
    while (frames < 1000)
    {
        f.advance();
        ++frames;
        if (f.isAtRest())
            break;
    }
    // The fade takes 44 frames out and 44 frames in, which is 88 frames with no hold between them.
    EXPECT_EQ (frames, 2 * JumpFader::FADE_FRAMES);
}

TEST (TimeStretch, FetchSourceZeroesBothEdges)
{
    TimeStretchScratch s;
    MemorySource src (makeRamp (1000));
    s.setReader (&src);
    // The output is pre-filled with 9s, so any frame that fetchSource does not write shows up.
    std::vector<EngineFrame> out (1300, EngineFrame { { 9.0f, 9.0f, 9.0f, 9.0f } });
    s.fetchSource (-150, out.data(), 1300); // -150 .. 1149: 150 zeros, 1000 frames, 150 zeros
    for (int i = 0; i < 1300; ++i)
    {
        const int p = i - 150;
        const float expected = (p >= 0 && p < 1000) ? (float) p : 0.0f;
        ASSERT_EQ (out[(size_t) i].v[0], expected) << i;
        // The ramp fixture's right channel is the negated left channel, and the third lane stays
        // 0.
        ASSERT_EQ (out[(size_t) i].v[1], -expected) << i;
        ASSERT_EQ (out[(size_t) i].v[2], 0.0f) << i;
    }
    // The fixture counts reads past the track ends, so zero shows that fetchSource clipped its
    // request to the 1000 frames.
    EXPECT_EQ (src.outsideReads, 0) << "reads stay inside the track, 512 frames at most";

    // Entirely outside, and without a source: silence.
    std::vector<EngineFrame> far (600, EngineFrame { { 9.0f, 9.0f, 9.0f, 9.0f } });
    // Frames 5000 to 5599 lie wholly past the 1000-frame track.
    s.fetchSource (5000, far.data(), 600);
    for (const auto& fr : far)
        ASSERT_EQ (fr.v[0], 0.0f);
    s.setReader (nullptr);
    far.assign (600, EngineFrame { { 9.0f, 9.0f, 9.0f, 9.0f } });
    // With no reader, even a range that would lie inside a track returns silence.
    s.fetchSource (0, far.data(), 600);
    for (const auto& fr : far)
        ASSERT_EQ (fr.v[0], 0.0f);
}

TEST (TimeStretch, SpeedGlidesOverAbout512Frames)
{
    TimeStretchScratch s;
    s.setMaxBlock (2048);
    MemorySource src (makeSine (440.0, 1.0));
    s.setReader (&src);
    // An immediate 1.0 gives the glide a known starting speed.
    s.setSpeed (1.0, true);
    s.setSpeed (1.5, false);
    std::vector<EngineFrame> out (2048);
    s.process (0, out.data(), 2048);
    const double* sp = s.getSpeedBuffer();
    int reached = -1;
    for (int i = 0; i < 2048; ++i)
    {
        if (i > 0)
            ASSERT_GE (sp[i], sp[i - 1]) << i;
        if (reached < 0 && sp[i] == 1.5)
            reached = i;
    }
    // At a linear rate of 0.5 over 512 frames, frame 255 has taken 256 steps: 1.0 + 256 * 0.5 /
    // 512 = 1.25.
    EXPECT_NEAR (sp[255], 1.25, 0.002) << "linear glide";
    EXPECT_GE (reached, 505);
    EXPECT_LE (reached, 515);
    EXPECT_DOUBLE_EQ (s.getCurrentSpeed(), 1.5);

    // An immediate speed does not glide.
    s.setSpeed (0.7, true);
    s.process (0, out.data(), 16);
    // The immediate speed is already in place on the first frame of the next block.
    EXPECT_DOUBLE_EQ (s.getSpeedBuffer()[0], 0.7);
}

TEST (TimeStretch, SmallChangesStillGlideAtTheMinimumStep)
{
    TimeStretchScratch s;
    s.setMaxBlock (512);
    s.setSpeed (1.0, true);
    s.setSpeed (1.001, false); // (0.001 / 512) is below the minimum step
    std::vector<EngineFrame> out (512);
    s.process (0, out.data(), 512);
    // The first step is the minimum step and not 0.001 / 512, which is about 1.95e-6, and the
    // target is reached by frame 40.
    EXPECT_NEAR (s.getSpeedBuffer()[0] - 1.0, TimeStretch::MIN_SPEED_STEP, 1e-12);
    EXPECT_DOUBLE_EQ (s.getSpeedBuffer()[40], 1.001);
}

TEST (TimeStretch, LoopFadeZoneFollowsSpeed)
{
    TimeStretchScratch s;
    ASSERT_TRUE (s.setLoopIn (1000));
    ASSERT_TRUE (s.setLoopOut (9000));
    ASSERT_TRUE (s.setForwardLoop (true));
    // Arming is refused while loop fading is disabled.
    s.armLoopFade (2.0);
    EXPECT_FALSE (s.isLoopFadeArmed()) << "loop fade not enabled";
    s.setLoopFade (true);
    s.armLoopFade (0.0);
    EXPECT_FALSE (s.isLoopFadeArmed()) << "no zone at standstill";
    // A negative speed arms the fade, and both zone edges lie 22 frames inside their loop points
    // at speed 2.
    s.armLoopFade (-2.0);
    EXPECT_TRUE (s.isLoopFadeArmed());
    EXPECT_EQ (s.getLoopFadeStart(), 1000 + 22);
    EXPECT_EQ (s.getLoopFadeEnd(), 9000 - 22);
}
