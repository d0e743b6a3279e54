#include "engine/mixerengine/BeatEffectEcho.h"
#include "engine/mixerengine/BeatEffectFlanger.h"
#include "engine/mixerengine/BeatEffectReverb.h"
#include "engine/mixerengine/BeatEffectRoll.h"
#include "engine/mixerengine/BeatEffectTrans.h"
#include "engine/mixerengine/SoundColorFx.h"
#include "engine/mixerengine/tests/EffectTestSignals.h"
#include <gtest/gtest.h>

using namespace mixerengine;
using namespace effecttest;

namespace
{
Frames impulseAt (int frames, int at, float value = 1.0f)
{
    Frames f = constant (frames, 0.0f);
    f[size_t (at)] = EngineFrame { { value, value, 0, 0 } };
    return f;
}

Frames rampSignal (int frames)
{
    Frames f (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
        f[size_t (i)] = EngineFrame { { float (i % 1000) / 1000.0f, -float (i % 1000) / 1000.0f, 0, 0 } };
    return f;
}
} // namespace

TEST (BeatEffect, ParametersClampToTheMembersLimits)
{
    BeatEffectFlanger flanger;
    BeatEffectEcho echo;
    BeatEffectTrans trans;
    BeatEffectOff off;
    const struct
    {
        BeatEffect* fx;
        double value;
        uint32_t stored;
    } times[] = {
        { &flanger, 7.9, 10 },
        { &flanger, 5.0, 10 },
        { &flanger, -1.0, 32000 },
        { &flanger, 1234.99, 1234 },
        { &echo, 5000.0, 4000 },
        { &echo, 0.4, 1 },
        { &echo, 250.0, 250 },
        { &trans, 1e12, 16000 },
        { &off, 31999.5, 31999 },
        { &off, -1e12, 32000 },
    };
    for (const auto& t : times)
    {
        t.fx->setParameter (3, t.value);
        EXPECT_EQ (t.fx->getTime(), t.stored) << t.value;
    }
    echo.setParameter (2, 1.5);
    EXPECT_EQ (echo.getLevel(), 1.0);
    echo.setParameter (2, -0.5);
    EXPECT_EQ (echo.getLevel(), 0.0);
    const double time = echo.getTime(), level = echo.getLevel();
    echo.setParameter (4, 0.7); // not a beat-effect index
    echo.setParameter (0, 0.7);
    EXPECT_EQ (echo.getTime(), time);
    EXPECT_EQ (echo.getLevel(), level);

    const Frames x = rampSignal (700);
    prepareEffect (off);
    off.setParameter (2, 0.9);
    off.switchOn();
    const Frames y = runBlocks (off, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i].v[0], x[i].v[0]);
}

TEST (BeatEffect, EchoLevelLaw)
{
    BeatEffectEcho echo;
    const struct
    {
        double a, orig, eff;
    } law[] = { { 0.0, 1.0, 0.0 }, { 0.3, 1.0, 0.4 }, { 0.6, 1.0, 0.8 }, { 0.8, 0.8, 1.0 }, { 1.0, 0.0, 1.0 } };
    for (const auto& l : law)
    {
        echo.setParameter (2, l.a);
        EXPECT_NEAR (echo.getOriginalLevel().getRequested(), l.orig, 1e-12) << l.a;
        EXPECT_NEAR (echo.getEffectLevel().getRequested(), l.eff, 1e-12) << l.a;
    }
}

// At 44100 Hz a 250 ms echo repeats an impulse every 11025 frames, each repeat 0.7 of the one
// before, once the time change has faded the echo path out and back in.
TEST (BeatEffect, EchoSpacingFollowsTheTime)
{
    BeatEffectEcho echo;
    prepareEffect (echo);
    echo.setParameter (2, 0.5); // dry 1, echo 2/3
    echo.switchOn();
    echo.setParameter (3, 250.0);
    runBlocks (echo, constant (1024, 0.0f)); // the time-change fade completes
    EXPECT_EQ (echo.getDelayFrames(), 11025);
    const Frames y = runBlocks (echo, impulseAt (34000, 100));
    EXPECT_NEAR (y[100].v[0], 1.0, 1e-6);
    const double echo1 = 2.0 / 3.0;
    EXPECT_NEAR (y[100 + 11025].v[0], echo1, 1e-5);
    EXPECT_NEAR (y[100 + 22050].v[0], echo1 * 0.7, 1e-5);
    EXPECT_NEAR (y[100 + 33075].v[0], echo1 * 0.49, 1e-5);
    for (size_t i = 0; i < y.size(); ++i)
        if (i != 100 && i != 11125 && i != 22150 && i != 33175)
            ASSERT_LT (std::abs (y[i].v[0]), 1e-6) << i;
}

TEST (BeatEffect, FlangerSweepsOnceAcrossTheTime)
{
    BeatEffectFlanger flanger;
    prepareEffect (flanger);
    flanger.setParameter (3, 500.0);
    EXPECT_NEAR (flanger.getLongestDelay(), 44100 * 0.0026666666666666666, 1e-9);
    EXPECT_NEAR (flanger.getSweepStep(), flanger.getLongestDelay() / 11025.0, 1e-12);
    flanger.setParameter (2, 0.5);
    EXPECT_NEAR (flanger.getFeedbackGain(), 0.25 * 1.0666666666666667, 1e-6);
    flanger.switchOn();
    runBlocks (flanger, constant (11025, 0.0f));
    EXPECT_NEAR (flanger.getSweepPosition(), flanger.getLongestDelay(), 0.05);
    runBlocks (flanger, constant (11025, 0.0f));
    EXPECT_NEAR (flanger.getSweepPosition(), 0.0, 0.05);
    // The comb adds a delayed copy: a sine's level now wavers with the sweep.
    const Frames y = runBlocks (flanger, sine (22050, 3000.0, 0.3));
    double lo = 1e9, hi = 0;
    for (int start = 1000; start + 441 <= 22050; start += 441)
    {
        const double r = rms (y, start, start + 441);
        lo = std::min (lo, r);
        hi = std::max (hi, r);
    }
    EXPECT_GT (hi, 1.5 * lo);
}

// Time 500 at 44100 Hz: the gate holds each state until the first 7-frame chunk boundary past
// 11025 frames (11032) and fades over 147 frames. Blocks that are not whole chunks (512) end
// in a short chunk, which counts only its own frames, so the timing holds to within a chunk.
TEST (BeatEffect, TransGatesAtHalfThePeriod)
{
    for (int block : { 511, 512, 960 })
    {
        SCOPED_TRACE (block);
        BeatEffectTrans trans;
        prepareEffect (trans, block);
        trans.setParameter (3, 500.0);
        EXPECT_EQ (trans.getHalfPeriod(), 11025);
        EXPECT_EQ (trans.getChunkLength(), 7);
        trans.setParameter (2, 1.0); // gate only, no dry
        trans.switchOn();
        const Frames y = runBlocks (trans, constant (40000, 0.5f), block);
        std::vector<int> edges;
        for (size_t i = 1; i < y.size(); ++i)
            if ((y[i - 1].v[0] >= 0.25f) != (y[i].v[0] >= 0.25f))
                edges.push_back (int (i));
        ASSERT_GE (edges.size(), 3u);
        const int slack = block == 511 ? 1 : 8;
        EXPECT_NEAR (edges[0], 11032 + 74, slack);
        EXPECT_NEAR (edges[1], 2 * 11032 + 74, 2 * slack);
        EXPECT_NEAR (edges[2], 3 * 11032 + 74, 3 * slack);
        EXPECT_LT (largestStep (y, 200, 40000), 0.5 / 147 * 1.1); // faded, never cut
    }
}

// A roll repeats the audio from its start every loop length (the time less the fade); each
// repeat cross-fades in over 147 frames from the audio that followed the loop.
TEST (BeatEffect, RollRepeatsTheLoopLength)
{
    BeatEffectRoll roll;
    prepareEffect (roll);
    roll.setParameter (3, 500.0);
    EXPECT_EQ (roll.getFadeLength(), 147);
    EXPECT_EQ (roll.getLoopLength(), 22050 - 147);
    const Frames x = rampSignal (60000);
    const Frames copied = runBlocks (roll, x);
    for (size_t i = 0; i < x.size(); i += 97)
        ASSERT_EQ (copied[i].v[0], x[i].v[0]) << "not rolling: copies";

    roll.setParameter (2, 1.0);
    roll.switchOn();
    roll.setRolling (true);
    const Frames y = runBlocks (roll, x);
    const int L = roll.getLoopLength(), F = roll.getFadeLength();
    for (int q = 300; q < L; q += 53)
        ASSERT_NEAR (y[size_t (q)].v[0], x[size_t (q)].v[0], 1e-6) << q;
    for (int pass = 1; pass <= 1; ++pass)
        for (int q = F; q < L && pass * L + q < int (y.size()); q += 53)
            ASSERT_NEAR (y[size_t (pass * L + q)].v[0], x[size_t (q)].v[0], 1e-6) << pass << " " << q;
    for (int q = F; 2 * L + q < int (y.size()); q += 53)
        ASSERT_NEAR (y[size_t (2 * L + q)].v[0], x[size_t (q)].v[0], 1e-6) << q;

    // The restart is faded: on a sine the output never changes faster than the sine itself
    // plus the fade.
    BeatEffectRoll sineRoll;
    prepareEffect (sineRoll);
    sineRoll.setParameter (3, 500.0);
    sineRoll.setParameter (2, 1.0);
    sineRoll.switchOn();
    sineRoll.setRolling (true);
    const Frames s = runBlocks (sineRoll, sine (30000, 441.3, 0.5));
    EXPECT_LT (largestStep (s, L - 10, L + F + 10), 0.5 * 2 * PI * 441.3 / 44100 + 0.5 * 2.0 / F + 0.002);
}

TEST (BeatEffect, ReverbTailFollowsTheDecayAndOutlivesTheSwitch)
{
    auto tailLevel = [] (double decaySetting, bool switchOffAfterImpulse) {
        BeatEffectReverb reverb;
        prepareEffect (reverb);
        reverb.setParameter (3, decaySetting);
        reverb.setParameter (2, 0.5);
        reverb.switchOn();
        runBlocks (reverb, constant (30000, 0.0f)); // the decay glides to its setting
        const Frames burst = sine (441, 800.0, 0.8);
        Frames x = constant (44100, 0.0f);
        std::copy (burst.begin(), burst.end(), x.begin());
        Frames y (x.size());
        reverb.process (x.data(), y.data(), 441);
        if (switchOffAfterImpulse)
            reverb.switchOff();
        for (int start = 441; start < 44100; start += 512)
            reverb.process (x.data() + start, y.data() + start, std::min (512, 44100 - start));
        for (const auto& f : y)
            EXPECT_TRUE (std::isfinite (f.v[0]));
        return rms (y, 22050, 26460); // 0.5 s .. 0.6 s after the burst
    };
    const double shortTail = tailLevel (5.0, false);
    const double longTail = tailLevel (100.0, false);
    EXPECT_GT (longTail, 1e-4);
    EXPECT_GT (longTail, 5.0 * shortTail);
    EXPECT_GT (tailLevel (100.0, true), 0.5 * longTail);
}
