/*
 * Checks the sound-colour filter effect and its off variant: how the knob parameter is handled,
 * exact pass-through at the centre, and cuts that deepen as the knob moves from the centre toward
 * either end. Signals come from the effect test helpers, and levels are read with amplitudeAt
 * after a settling stretch. The effect tables' colour filters are also checked at their −3 dB
 * points.
 */
#include "engine/mixerengine/EffectTables.h"
#include "engine/mixerengine/SoundColorFxFilter.h"
#include "engine/mixerengine/tests/EffectTestSignals.h"
#include <gtest/gtest.h>

using namespace mixerengine;
using namespace effecttest;

TEST (SoundColorFx, KnobClampsAndOtherIndicesDoNothing)
{
    SoundColorFxFilter filter;
    SoundColorFxOff off;
    for (SoundColorFx* fx : { static_cast<SoundColorFx*> (&filter), static_cast<SoundColorFx*> (&off) })
    {
        // Only index 4 sets the knob. Values are clamped to 0..1, and any other index leaves the
        // knob unchanged.
        fx->setParameter (4, 1.5);
        EXPECT_EQ (fx->getKnob(), 1.0);
        fx->setParameter (3, 0.2);
        EXPECT_EQ (fx->getKnob(), 1.0);
        fx->setParameter (4, -0.3);
        EXPECT_EQ (fx->getKnob(), 0.0);
    }
    // Applied, not only stored: the low-pass end with full resonance.
    EXPECT_NEAR (filter.getFeedbackGain(), 1.44, 1e-6);
    EXPECT_EQ (filter.getMixSmoother().getRequested(), 0.0);
}

TEST (SoundColorFx, CentrePassesTheInput)
{
    SoundColorFxFilter filter;
    prepareEffect (filter);
    filter.setParameter (4, 0.5);
    // At the centre the feedback gain is zero, and the output must equal the input bit for bit.
    EXPECT_EQ (filter.getFeedbackGain(), 0.0f);
    const Frames x = sine (3000, 1234.0, 0.7, -0.2);
    const Frames y = runBlocks (filter, x, 512, true);
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_EQ (y[i].v[0], x[i].v[0]) << i;
        ASSERT_EQ (y[i].v[1], x[i].v[1]) << i;
    }
}

// Left of centre the cutoff falls and a 12 kHz tone (above every cutoff tried) fades further at
// each step; right of centre the cutoff rises and a 20 Hz tone fades; at the ends the table's
// filters sit at 44.1 Hz and 1896.76 Hz.
TEST (SoundColorFx, SweepsBothWays)
{
    // A fresh filter for each setting keeps earlier knob positions from leaving state behind; the
    // amplitude is read from frame 8820 onward.
    auto levelAt = [] (double knob, double hz) {
        SoundColorFxFilter filter;
        prepareEffect (filter);
        filter.setParameter (4, knob);
        const Frames y = runBlocks (filter, sine (8820 + 9000, hz, 0.1));
        return amplitudeAt (y, hz, 8820) / 0.1;
    };
    double previous = levelAt (0.5, 12000.0);
    EXPECT_NEAR (previous, 1.0, 1e-3);
    for (double knob : { 0.35, 0.25, 0.15, 0.05 })
    {
        const double now = levelAt (knob, 12000.0);
        // Each step away from the centre must cut the tone by at least another 10%.
        EXPECT_LT (now, previous * 0.9) << knob;
        previous = now;
    }
    previous = levelAt (0.5, 20.0);
    for (double knob : { 0.65, 0.75, 0.85, 0.95 })
    {
        const double now = levelAt (knob, 20.0);
        EXPECT_LT (now, previous * 0.9) << knob;
        previous = now;
    }
    const auto& t = effectTables();
    // Each table filter must respond at exactly √0.5 (−3 dB) at its listed frequency, checked here
    // for entries 0, 255 and 123.
    EXPECT_NEAR (responseAt (t.colorFilter[0].second, 2, 44.1), std::sqrt (0.5), 1e-6);
    EXPECT_NEAR (responseAt (t.colorFilter[255].second, 2, 44100.0 * 4129 / 96000), std::sqrt (0.5), 1e-6);
    EXPECT_NEAR (responseAt (t.colorFilter[123].second, 2, 11484.375), std::sqrt (0.5), 1e-6);

    SoundColorFxFilter top;
    top.setParameter (4, 1.0);
    EXPECT_NEAR (top.getFeedbackGain(), 1.299829, 1e-6);
    EXPECT_LT (levelAt (1.0, 200.0), 0.1);
    EXPECT_LT (levelAt (0.0, 1000.0), 0.01);
}
