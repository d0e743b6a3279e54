/*
 * End-to-end tests of master-tempo playback through TimeStretchManager. MasterTempoDeck wires a
 * MemorySource to a manager and renders in 512-frame calls, feeding each returned source position
 * into the next call. The tests check held pitch and changed tempo, the reported position, the raw
 * pre-roll and its handover, restarts after jumps, the catch-up speed, silence cases, bounds at
 * very slow speeds, loops, and speed changes with frames still queued. Each process call needs
 * setBlockFrames first, and several tests read chain state through getMasterTempo ().
 */
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/dsp/TimeStretchFGPR.h"
#include "engine/dsp/TimeStretchManager.h"
#include "engine/dsp/testing/StretchFixtures.h"

using namespace dsp;
using namespace dsp::test;

namespace
{
// Same setup as the bench's runOurs: a MemorySource feeding a manager in master-tempo mode with
// 512-frame blocks.
struct MasterTempoDeck
{
    explicit MasterTempoDeck (std::vector<EngineFrame> track) : source (std::move (track))
    {
        manager.setMaxBlock (512);
        manager.setReader (&source);
        manager.setMode (TimeStretchManager::MODE_MASTER_TEMPO);
    }

    // Renders in 512-frame calls, the last possibly shorter, setting the block length before each
    // and carrying position across calls and across render calls; positions, when given, receives
    // the position after each call.
    std::vector<EngineFrame> render (int frames, std::vector<int>* positions = nullptr)
    {
        std::vector<EngineFrame> out ((size_t) frames);
        for (int done = 0; done < frames; done += 512)
        {
            manager.setBlockFrames (512);
            position = manager.process (std::min (512, frames - done), out.data() + done, position);
            if (positions != nullptr)
                positions->push_back (position);
        }
        return out;
    }

    MemorySource source;
    TimeStretchManager manager;
    int position = 0;
};
}

TEST (TimeStretchFGPR, KeepsPitchAndChangesTempo)
{
    for (double speed : { 0.92, 1.08 })
    {
        MasterTempoDeck sine (makeSine (440.0, 6.0));
        sine.manager.setSpeed (speed, true);
        auto out = sine.render ((int) (3.0 * RATE));
        // After the pre-roll and the catch-up span, one second of the chain's own audio.
        std::vector<float> tail = leftOf (out, (size_t) RATE);
        tail.resize ((size_t) RATE);
        const double f = peakFrequency (tail, 440.0);
        // Pitch must stay within 5 cents of 440 Hz at both speeds.
        EXPECT_NEAR (cents (f, 440.0), 0.0, 5.0) << speed;

        MasterTempoDeck clicks (makeClicks (120.0, 10.0));
        clicks.manager.setSpeed (speed, true);
        auto clickOut = clicks.render ((int) (5.0 * RATE));
        std::vector<float> later = leftOf (clickOut, (size_t) RATE);
        const double period = meanInterval (onsets (later));
        // Expected period 22050 / speed with a 220.5-frame tolerance: about 23967.4 at 0.92 and
        // 20416.7 at 1.08.
        EXPECT_NEAR (period, 22050.0 / speed, 22050.0 * 0.01) << speed;
    }
}

TEST (TimeStretchFGPR, ReportedPositionFollowsTheTempo)
{
    for (double speed : { 0.92, 1.08 })
    {
        MasterTempoDeck deck (makeSine (440.0, 6.0));
        deck.manager.setSpeed (speed, true);
        deck.render ((int) (3.0 * RATE));
        // After 3 s of output the position should be 3 s times speed within 0.3 %: at 1.08 that is
        // 142884 give or take 396.9 frames.
        EXPECT_NEAR (deck.position, 3.0 * RATE * speed, 3.0 * RATE * 0.003) << speed;
    }
}

TEST (TimeStretchFGPR, UnitSpeedIsTransparentAcrossThePreRoll)
{
    MasterTempoDeck deck (makeClicks (133.0, 4.0));
    std::vector<int> positions;
    auto out = deck.render ((int) (1.5 * RATE), &positions);
    // Four calls of raw pre-roll report the pre-roll position, then the chain takes over.
    ASSERT_GE (positions.size(), 6u);
    // At unity each call advances 512, and the first position is 513, so output frame i is source
    // frame i + 1, which the error sum below compares.
    EXPECT_EQ (positions[0], 513);
    EXPECT_EQ (positions[3], 2049);
    EXPECT_EQ (positions[4], 2561);
    // A negative pre-roll count means the pre-roll is over.
    EXPECT_LT (deck.manager.getMasterTempo().getPreRollCalls(), 0);
    double error = 0.0, power = 0.0;
    for (size_t i = 0; i + 1 < out.size(); ++i)
    {
        const double d = out[i].v[0] - deck.source.frames[i + 1].v[0];
        error += d * d;
        power += (double) deck.source.frames[i + 1].v[0] * deck.source.frames[i + 1].v[0];
    }
    // Relative RMS error under 0.2 % across the whole 1.5 s, pre-roll and handover included.
    EXPECT_LT (std::sqrt (error / power), 2e-3) << "the chain's audio continues the raw pre-roll seamlessly";
}

TEST (TimeStretchFGPR, LongCallsAreServedInPieces)
{
    MasterTempoDeck deck (makeSine (440.0, 3.0, 0.5f));
    deck.render (8 * 512);
    // Prefilled with 9.0, above the 0.5 sine level, so any frame the call left unwritten fails the
    // 0.6 check.
    std::vector<EngineFrame> out (2048, EngineFrame { { 9.0f, 9.0f, 0.0f, 0.0f } });
    const int before = deck.position;
    deck.manager.setBlockFrames (2048);
    deck.position = deck.manager.process (2048, out.data(), deck.position);
    EXPECT_NEAR (deck.position - before, 2048, 1);
    for (const auto& f : out)
        ASSERT_LE (std::fabs (f.v[0]), 0.6f) << "every frame written";
}

TEST (TimeStretchFGPR, JumpsOfMoreThan52FramesRestart)
{
    // 52 frames is the largest jump that keeps the chain running; 53 restarts it, and after one
    // call of the four-call pre-roll three remain.
    for (int distance : { 52, 53 })
    {
        MasterTempoDeck deck (makeSine (440.0, 4.0));
        deck.render (8 * 512);
        ASSERT_LT (deck.manager.getMasterTempo().getPreRollCalls(), 0);
        deck.position += distance;
        deck.render (512);
        const int preRoll = deck.manager.getMasterTempo().getPreRollCalls();
        if (distance == 52)
            EXPECT_LT (preRoll, 0) << "no restart";
        else
            EXPECT_EQ (preRoll, 3) << "restarted: three more pre-roll calls";
    }
}

TEST (TimeStretchFGPR, CatchUpSpeedAfterARestart)
{
    struct Case
    {
        double requested, catchUp;
    };
    // Just after the pre-roll the applied speed is pushed past the request, 1.2 to 1.2 × 1.092 =
    // 1.3104 and 0.8 to 0.8 × 0.916 = 0.7328; 40 calls later it is back at the request.
    for (const Case c : { Case { 1.2, 1.2 * (1.0 + 0.2 * 0.46) }, Case { 0.8, 0.8 * (1.0 - 0.2 * 0.42) } })
    {
        MasterTempoDeck deck (makeSine (440.0, 4.0));
        deck.manager.setSpeed (c.requested, true);
        deck.render (5 * 512);
        EXPECT_NEAR (deck.manager.getMasterTempo().getAppliedSpeed(), c.catchUp, 1e-9) << c.requested;
        deck.render (40 * 512); // past the catch-up span
        EXPECT_NEAR (deck.manager.getMasterTempo().getAppliedSpeed(), c.requested, 1e-9) << c.requested;
    }
}

TEST (TimeStretchFGPR, SilenceAtTheEndAtStandstillAndWithoutABlockLength)
{
    MasterTempoDeck deck (makeSine (440.0, 1.0, 0.8f));
    std::vector<EngineFrame> out (512, EngineFrame { { 5.0f, 5.0f, 0.0f, 0.0f } });
    deck.manager.setBlockFrames (512);
    // Reading at the last frame gives silence and returns the position unchanged, as does any
    // negative position.
    const int last = (int) deck.source.frames.size() - 1;
    EXPECT_EQ (deck.manager.process (512, out.data(), last), last);
    for (const auto& f : out)
        ASSERT_EQ (f.v[0], 0.0f);
    EXPECT_EQ (deck.manager.process (512, out.data(), -5), -5) << "a negative position is past the end";

    deck.manager.setSpeed (0.0, true);
    out.assign (512, EngineFrame { { 5.0f, 5.0f, 0.0f, 0.0f } });
    // At speed 0 the position stays put and the output is silence.
    EXPECT_EQ (deck.manager.process (512, out.data(), 1000), 1000);
    EXPECT_EQ (out[100].v[0], 0.0f);

    deck.manager.setSpeed (1.0, true);
    // With a block length of 0 the restart cannot begin, so nothing is queued and the position is
    // returned unchanged.
    deck.manager.setBlockFrames (0);
    EXPECT_EQ (deck.manager.process (512, out.data(), 1000), 1000) << "a restart without a block length fails";
    EXPECT_EQ (deck.manager.getMasterTempo().getQueued(), 0);
}

TEST (TimeStretchFGPR, StaysBoundedAtTheSlowestSpeeds)
{
    // Speeds down to 0.004, each rendered for 120 calls of 512 frames.
    for (double speed : { 0.11, 0.05, 0.02, 0.011, 0.004 })
    {
        MasterTempoDeck deck (makeClicks (120.0, 4.0));
        deck.manager.setSpeed (speed, true);
        int previous = 0;
        float peak = 0.0f;
        for (int block = 0; block < 120; ++block)
        {
            auto out = deck.render (512);
            for (const auto& f : out)
            {
                ASSERT_TRUE (std::isfinite (f.v[0]) && std::isfinite (f.v[1])) << speed;
                peak = std::max (peak, std::fabs (f.v[0]));
            }
            // After every call queued must not exceed FrameQueue::CAPACITY and the position must
            // not go back.
            ASSERT_LE (deck.manager.getMasterTempo().getQueued(), FrameQueue::CAPACITY);
            ASSERT_GE (deck.position, previous) << speed;
            previous = deck.position;
        }
        // Clicks peak below 0.8, so 2.0 catches any runaway gain; in the position bound that
        // follows, 116 is 120 calls minus the four of the pre-roll, and at 0.004 the bound comes
        // to 2049 + 512 + 6533 + 64 = 9158.
        EXPECT_LT (peak, 2.0f) << speed;
        // The pre-roll runs at unity; after it the position creeps at the catch-up speed, which
        // is never below 0.1.
        EXPECT_LT (deck.position, 2049 + 512 + (int) (116 * 512 * std::max (speed, 0.1) * 1.1) + 64) << speed;
    }
}

TEST (TimeStretchFGPR, ForwardLoopKeepsItsLengthAndCallsTheLooper)
{
    MasterTempoDeck deck (makeClicks (120.0, 10.0));
    CountingLooper looper;
    deck.manager.setLooper (&looper);
    // The loop runs 10000 frames, from 21850 to 31850; the click at 22050 sits 200 frames inside
    // it.
    ASSERT_TRUE (deck.manager.setLoopIn (22050 - 200));
    ASSERT_TRUE (deck.manager.setLoopOut (22050 - 200 + 10000));
    ASSERT_TRUE (deck.manager.setForwardLoop (true));
    deck.position = 22050 - 200;
    std::vector<int> positions;
    auto out = deck.render ((int) (4.0 * RATE), &positions);
    // About one wrap every 10000 output frames, and the position stays near the loop.
    EXPECT_NEAR (looper.wraps, 4.0 * RATE / 10000.0, 2.0);
    for (int p : positions)
    {
        ASSERT_GE (p, 22050 - 200);
        // Positions may run up to 3000 frames past loop out and still pass.
        ASSERT_LE (p, 22050 - 200 + 10000 + 3000);
    }
    // The click just after the loop in is heard once a loop.
    const auto found = onsets (leftOf (out, 4096), 0.2f, 4000);
    ASSERT_GE (found.size(), 3u);
    EXPECT_NEAR (meanInterval (found), 10000.0, 150.0);
}

TEST (TimeStretchFGPR, SpeedChangeCountsQueuedFramesAtTheOldSpeed)
{
    MasterTempoDeck deck (makeSine (440.0, 6.0));
    deck.render ((int) (1.0 * RATE));
    const int queued = deck.manager.getMasterTempo().getQueued();
    // Some frames, but fewer than one block, must be queued, so the next call mixes frames made at
    // the old and new speeds.
    ASSERT_GT (queued, 0);
    ASSERT_LT (queued, 512);
    const int before = deck.position;
    deck.manager.setSpeed (1.2, false);
    deck.render (512);
    const int first = deck.position - before;
    // With 100 queued the call advances 100 + 412 × 1.2 = 594.4 frames.
    EXPECT_NEAR (first, queued + (512 - queued) * 1.2, 1.0) << "queued frames were made at 1.0";
    const int mid = deck.position;
    deck.render (512);
    // A full call at 1.2 advances 512 × 1.2 = 614.4 frames.
    EXPECT_NEAR (deck.position - mid, 614.4, 1.0);
}

TEST (TimeStretchFGPR, SwitchingIntoMasterTempoRestartsAtThePlayPosition)
{
    MemorySource src (makeSine (440.0, 4.0));
    TimeStretchManager m;
    m.setMaxBlock (512);
    m.setReader (&src);
    m.setSpeed (1.1, false);
    std::vector<EngineFrame> out (512);
    int pos = 30000;
    m.setBlockFrames (512);
    pos = m.process (512, out.data(), pos);
    // The first block ran before master-tempo mode was set, at 1.1; switching keeps 1.1 as the
    // target speed.
    m.setMode (TimeStretchManager::MODE_MASTER_TEMPO);
    EXPECT_DOUBLE_EQ (m.getMasterTempo().getTargetSpeed(), 1.1);
    m.setBlockFrames (512);
    const int next = m.process (512, out.data(), pos);
    // The pre-roll starts one frame after the play position and runs at unity, so the call
    // advances 512 and outputs raw source frames.
    EXPECT_EQ (next, pos + 1 + 512) << "pre-roll from the play position";
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (out[(size_t) i].v[0], src.frames[(size_t) (pos + 1 + i)].v[0]) << "raw source during the pre-roll";
}

TEST (TimeStretchFGPR, LoopSurvivesASpeedGlide)
{
    MasterTempoDeck deck (makeClicks (120.0, 10.0));
    CountingLooper looper;
    deck.manager.setLooper (&looper);
    ASSERT_TRUE (deck.manager.setLoopIn (30000));
    ASSERT_TRUE (deck.manager.setLoopOut (40000));
    ASSERT_TRUE (deck.manager.setForwardLoop (true));
    deck.position = 30000;
    std::vector<int> positions;
    deck.render ((int) (1.0 * RATE), &positions);
    // The speed moves to 1.1 after one second at unity, with false as the second argument.
    deck.manager.setSpeed (1.1, false);
    const int wrapsBefore = looper.wraps;
    deck.render ((int) (3.0 * RATE), &positions);
    // At 1.1 the loop lasts 9999 / 1.1 output frames.
    EXPECT_NEAR (looper.wraps - wrapsBefore, 3.0 * RATE / (9999.0 / 1.1), 2.0);
    for (int p : positions)
    {
        ASSERT_GE (p, 30000);
        ASSERT_LE (p, 40000 + 3000);
    }
}
