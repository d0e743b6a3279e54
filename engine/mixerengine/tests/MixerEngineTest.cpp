/*
 * Exercises MixerEngine without decks or an audio device. MixerRig builds a route table and a
 * terminal manager, maps two stereo output terminals to device channels 0 to 3, prepares the
 * output devices and sizes the buffers. Tests publish constant player blocks and then call
 * block(), which, like the audio callback, binds the output buffers, asks for the engine frame
 * count and processes. The checks read the master and second buses, the channel outputs, the
 * terminal buffers and the smoothers' requested values. Together they cover cross-fading, routing
 * and route switches, master volume, held settings and effect objects that do not touch the
 * signal, terminals and silent cases.
 */
#include "engine/mixerengine/Equalizer.h"
#include "engine/mixerengine/InstFxHpf.h"
#include "engine/mixerengine/Isolator.h"
#include "engine/mixerengine/MixerEngine.h"
#include "engine/mixerengine/MixerTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace mixerengine;

namespace
{
// Device block size used by most tests; at the same rate it is also the engine block.
constexpr unsigned BLOCK = 512;

/*  A mixer on its own terminal tables, started as the device start does it at 44100 Hz or at a
    device rate, with constant blocks published for players: no decks, no device. */
struct MixerRig
{
    RouteTable routes;
    DeviceRouteMngr terminals;
    // mixer is declared after routes and terminals and is built from them, so both already exist
    // when it is constructed; moving it above them in the struct would hand it unbuilt members.
    MixerEngine mixer { routes, terminals };
    std::vector<std::unique_ptr<EngineFrame[]>> players;
    std::vector<float> outLeft, outRight, outThird, outFourth;
    unsigned engineBlock = 0;

    explicit MixerRig (unsigned deviceRate = 44100, unsigned deviceBlock = BLOCK)
    {
        // Output terminal 0 takes device channels 0 and 1 and output terminal 1 takes channels 2
        // and 3, for left and right.
        terminals.reset();
        terminals.setOutputDeviceTerminal (0, 0, 0);
        terminals.setOutputDeviceTerminal (0, 1, 1);
        terminals.setOutputDeviceTerminal (1, 0, 2);
        terminals.setOutputDeviceTerminal (1, 1, 3);
        // The engine block returned here sizes both the player buffers and changeBufferSize. It is
        // 0 when the device rate cannot be served.
        engineBlock = mixer.prepareOutputDevices (44100, deviceRate, deviceBlock);
        mixer.changeBufferSize (engineBlock, deviceBlock);
        for (int p = 0; p < RouteTable::NUM_PLAYERS; ++p)
            players.emplace_back (allocateFrames (engineBlock));
        // Each output buffer holds four device blocks, so calls with more device frames than BLOCK
        // still fit.
        outLeft.assign (deviceBlock * 4, 0.0f);
        outRight = outThird = outFourth = outLeft;
    }

    /** Player p publishes a block of constant (left, right). */
    void publish (int p, float left, float right)
    {
        for (unsigned i = 0; i < engineBlock; ++i)
            players[(size_t) p][i] = EngineFrame { { left, right, 0.0f, 0.0f } };
        // Registering after filling the buffer means any slot routed to player p reads the new
        // constant block.
        routes.registerPlayer (players[(size_t) p].get(), p);
    }

    /** Both channels on their own player at full level, through the cross-fader. */
    void startPlain()
    {
        mixer.setRoute (0, 0);
        mixer.setRoute (1, 1);
        mixer.initRouting();
        mixer.setCrossFader (0.5); // unassigned channels then ask for gain 1.0
    }

    /** One block as the callback runs it: bind, ask for the engine frames, process. */
    void block (unsigned deviceFrames = BLOCK, int outputs = 4)
    {
        // Outputs are cleared before every block, so a lane that the mixer does not write reads
        // back as exactly 0.
        std::fill (outLeft.begin(), outLeft.end(), 0.0f);
        std::fill (outRight.begin(), outRight.end(), 0.0f);
        std::fill (outThird.begin(), outThird.end(), 0.0f);
        std::fill (outFourth.begin(), outFourth.end(), 0.0f);
        float* outs[4] = { outLeft.data(), outRight.data(), outThird.data(), outFourth.data() };
        terminals.bindOutputTerminals (outs, outputs);
        // The device frame count is turned into engine frames first; process takes both counts.
        const unsigned n = mixer.getEngineFrames (deviceFrames);
        mixer.process (n, deviceFrames);
    }

    void settle (int blocks = 2)
    {
        for (int i = 0; i < blocks; ++i)
            block();
    }

    // Output channel 0 is the master bus; output channel 1 is the second bus.
    const EngineFrame* bus() { return mixer.getOutputChannelObject (0)->getBus(); }
    const EngineFrame* channelOut (int c) { return mixer.getInputChannelObject (c)->getOutput(); }
};
}

// Two blocks let every smoother reach its target before the last frame is read.
TEST (MixerEngine, MasterBusSumsBothChannelsAtTheStartingMasterGain)
{
    MixerRig rig;
    rig.publish (0, 0.25f, -0.125f);
    rig.publish (1, 0.5f, 0.0625f);
    rig.startPlain();
    rig.settle();
    // The master volume rests at 0.5 until the first setMasterVolume.
    EXPECT_FLOAT_EQ (rig.bus()[BLOCK - 1].v[0], 0.5f * (0.25f + 0.5f));
    EXPECT_FLOAT_EQ (rig.bus()[BLOCK - 1].v[1], 0.5f * (-0.125f + 0.0625f));
    // Same rate: the terminal carries the bus sample for sample; headphone terminal stays silent.
    for (unsigned i = 0; i < BLOCK; ++i)
    {
        ASSERT_EQ (rig.outLeft[i], rig.bus()[i].v[0]) << i;
        ASSERT_EQ (rig.outRight[i], rig.bus()[i].v[1]) << i;
        ASSERT_EQ (rig.outThird[i], 0.0f);
        ASSERT_EQ (rig.outFourth[i], 0.0f);
    }
    EXPECT_EQ (rig.mixer.getEngineFrames (BLOCK), BLOCK);
    // The output meter reports floor(20 log10 0.375) = floor(-8.52) = -9.
    EXPECT_EQ (rig.mixer.getOutputLevel (0, 0), (int) std::floor (20 * std::log10 (0.375)));
    EXPECT_EQ (rig.mixer.getInputLevel (0, 0), std::numeric_limits<int>::min()); // never metered
    // Setting the headphone level and mix only changes requested values; the third lane still
    // stays silent.
    rig.mixer.setHeadphoneCueLevel (1.0);
    rig.mixer.setRateHeadphoneCueMix (0.5);
    rig.block();
    EXPECT_EQ (rig.outThird[10], 0.0f);
    EXPECT_DOUBLE_EQ (rig.mixer.getHeadPhone().getLevelSmoother().getRequested(), 1.0);
}

TEST (MixerEngine, CrossFaderCurvesGiveTheirGainsOnTheMasterBus)
{
    struct Case { int curve; double position; double gainA, gainB; };
    // Gains are given as fractions of 32767. Curve 0 at the centre leaves both sides at 1, and the
    // hard ends of curve 1 close one side completely.
    const Case cases[] = { { 1, 0.5, 28851 / 32767.0, 29714 / 32767.0 },
                           { 2, 0.5, 16173 / 32767.0, 16657 / 32767.0 },
                           { 1, 0.0, 1.0, 0.0 },
                           { 1, 1.0, 0.0, 1.0 },
                           { 0, 0.5, 1.0, 1.0 },
                           { 0, 1.0, 0.0, 1.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "curve " << c.curve << " at " << c.position);
        MixerRig rig;
        rig.publish (0, 0.5f, 0.5f);  // side A
        rig.publish (1, 0.25f, 0.25f); // side B
        rig.startPlain();
        // Channel 0 is assigned to side A (1) and channel 1 to side B (2), so each channel takes
        // one side's gain.
        rig.mixer.setCrossFaderAssign (0, 1);
        rig.mixer.setCrossFaderAssign (1, 2);
        rig.mixer.setCrossFaderCurve (c.curve);
        rig.mixer.setCrossFader (c.position);
        rig.mixer.setMasterVolume (1.0);
        rig.settle();
        EXPECT_NEAR (rig.channelOut (0)[BLOCK - 1].v[0], 0.5 * c.gainA, 1e-6);
        EXPECT_NEAR (rig.channelOut (1)[BLOCK - 1].v[0], 0.25 * c.gainB, 1e-6);
        // The right lane of the bus must equal the sum of both channels at their side gains.
        EXPECT_NEAR (rig.bus()[BLOCK - 1].v[1], 0.5 * c.gainA + 0.25 * c.gainB, 1e-6);
        EXPECT_DOUBLE_EQ (rig.mixer.getCrossFader(), c.position);
    }
}

TEST (MixerEngine, CrossFaderMovesOverTwoMillisecondsAndReassignIsNoNewTarget)
{
    MixerRig rig;
    rig.publish (0, 1.0f, 1.0f);
    rig.publish (1, 0.0f, 0.0f);
    rig.startPlain();
    rig.mixer.setMasterVolume (1.0);
    rig.settle();
    rig.mixer.setCrossFaderAssign (0, 1);
    // At 44100 Hz, 88 frames is the 2 ms ramp.
    rig.mixer.setCrossFader (1.0); // side A closes
    rig.block();
    const EngineFrame* out = rig.channelOut (0);
    EXPECT_NEAR (out[0].v[0], 1.0, 1e-9);           // the first frame still at the old gain
    EXPECT_NEAR (out[44].v[0], 0.5, 0.02);          // half way after half the ramp
    EXPECT_EQ (out[89].v[0], 0.0f);                 // closed exactly after 88 frames plus one
    // Gain falls strictly on every frame of the ramp.
    for (unsigned i = 1; i < 88; ++i)
        ASSERT_LT (out[i].v[0], out[i - 1].v[0]) << i;

    auto& fader = rig.mixer.getInputChannelObject (0)->getCrossFader();
    rig.mixer.setCrossFaderCurve (2);
    // The curve is set once on the mixer, yet channel 1's fader reports it too, so the setting
    // applies to every channel.
    EXPECT_EQ (rig.mixer.getInputChannelObject (1)->getCrossFader().getCurve(), 2);
    const double before = fader.getSmoother().getRequested();
    rig.mixer.setCrossFaderAssign (0, 1); // the assign it already has: no new request
    EXPECT_EQ (fader.getSmoother().getRequested(), before);
    EXPECT_EQ (rig.mixer.getCrossFaderAssign (0), 1);
}

TEST (MixerEngine, RouteLevelsByPlayer)
{
    struct Case { int player; float level; };
    // Players 0 to 3 pass at unity, and later pairs of players get their own route levels.
    const Case cases[] = { { 0, 1.0f }, { 3, 1.0f }, { 4, 1.62f }, { 5, 1.62f }, { 6, 2.57f }, { 7, 2.57f },
                           { 8, 0.78f }, { 9, 0.78f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.player);
        MixerRig rig;
        rig.publish (c.player, 0.25f, 0.125f);
        EXPECT_EQ (rig.mixer.setRoute (0, c.player), 0);
        // Channel 1 stays on player 1, so only the tested player reaches the bus.
        rig.mixer.setRoute (1, 1); // player 1 publishes nothing: silence
        rig.mixer.initRouting();
        rig.mixer.setCrossFader (0.5);
        rig.mixer.setMasterVolume (1.0);
        rig.settle();
        EXPECT_FLOAT_EQ (rig.bus()[BLOCK - 1].v[0], 0.25f * c.level);
        EXPECT_FLOAT_EQ (rig.bus()[BLOCK - 1].v[1], 0.125f * c.level);
    }
}

TEST (MixerEngine, RouteRefusals)
{
    MixerRig rig;
    rig.startPlain();
    // A player outside 0 to 9, a negative player and a channel other than 0 or 1 are all refused
    // with -1.
    EXPECT_EQ (rig.mixer.setRoute (0, 10), -1);
    EXPECT_EQ (rig.mixer.setRoute (0, -1), -1);
    EXPECT_EQ (rig.mixer.setRoute (2, 2), -1);
    EXPECT_EQ (rig.mixer.setRoute (1, 1), 0); // already requested: no switch starts
    EXPECT_EQ (rig.mixer.getInputChannelObject (1)->getSwitchState(), InputChannel::STATE_STEADY);
    EXPECT_EQ (rig.mixer.getInputChannelObject (0)->getRequestedRoute(), 0);
}

// The fade takes 4410 frames, 100 ms at 44100 Hz, each way. It reaches 0 at frame 4411, inside the
// ninth block (4096 to 4607). The route then changes at the next block start, 9 * 512 = 4608.
TEST (MixerEngine, RouteSwitchFadesOutThenInOverOneHundredMilliseconds)
{
    MixerRig rig;
    rig.publish (0, 0.25f, 0.25f);
    rig.publish (1, 0.5f, 0.5f);
    rig.startPlain();
    rig.mixer.setMasterVolume (1.0);
    rig.settle();

    ASSERT_EQ (rig.mixer.setRoute (1, 0), 0);
    std::vector<float> channel1;
    // Twenty blocks are 10240 frames, enough for the fade-out, the wait for the block start and
    // the full fade-in.
    for (int b = 0; b < 20; ++b)
    {
        rig.block();
        for (unsigned i = 0; i < BLOCK; ++i)
            channel1.push_back (rig.channelOut (1)[i].v[0]);
    }
    // 4410 frames down from player 1's 0.5 (the fade lands on 0 at the 4411th frame) ...
    EXPECT_FLOAT_EQ (channel1[0], 0.5f);
    EXPECT_NEAR (channel1[2205], 0.25, 0.001);
    for (size_t i = 1; i <= 4410; ++i)
        ASSERT_LT (channel1[i], channel1[i - 1]) << i;
    EXPECT_NEAR (channel1[4410], 0.0, 1e-9);
    // ... silence for the rest of that block: the switch happens at a block start ...
    const size_t switchFrame = 9 * BLOCK;
    for (size_t i = 4411; i < switchFrame; ++i)
        ASSERT_EQ (channel1[i], 0.0f) << i;
    // ... then 4410 frames up to player 0's 0.25.
    EXPECT_NEAR (channel1[switchFrame + 2205], 0.125, 0.001);
    for (size_t i = switchFrame + 1; i <= switchFrame + 4410; ++i)
        ASSERT_GT (channel1[i], channel1[i - 1]) << i;
    EXPECT_EQ (channel1[switchFrame + 4411], 0.25f);
    EXPECT_EQ (channel1.back(), 0.25f);
    // Afterwards both channels carry player 0; channel 0 was never disturbed.
    EXPECT_EQ (rig.mixer.getInputChannelObject (1)->getActiveRoute(), 0);
    EXPECT_EQ (rig.mixer.getInputChannelObject (1)->getSwitchState(), InputChannel::STATE_STEADY);
    // Channel 0 at 0.25 plus channel 1, now also on player 0, at 0.25 gives 0.5 on the bus.
    EXPECT_FLOAT_EQ (rig.bus()[100].v[0], 0.5f);
}

TEST (MixerEngine, RouteSwitchCalledBackBeforeTheFadeOutEnds)
{
    MixerRig rig;
    rig.publish (0, 0.25f, 0.25f);
    rig.publish (1, 0.5f, 0.5f);
    rig.startPlain();
    rig.block();
    rig.mixer.setRoute (1, 0);
    rig.block();
    rig.block();
    // The route asked for is changed back to player 1 two blocks into the fade-out.
    rig.mixer.setRoute (1, 1);
    // The fade-out runs to its end: 4411 frames land within the ninth block.
    for (int b = 2; b < 9; ++b)
        rig.block();
    // In the last block the fade-out still starts above 0 and ends on 0.
    EXPECT_GT (rig.channelOut (1)[0].v[0], 0.0f);
    EXPECT_EQ (rig.channelOut (1)[BLOCK - 1].v[0], 0.0f);
    rig.block(); // passes through the switch states again with the fade at 0
    for (unsigned i = 0; i < BLOCK; ++i)
        ASSERT_EQ (rig.channelOut (1)[i].v[0], 0.0f) << i;
    rig.block(); // back on player 1 at once, no fade-in
    EXPECT_FLOAT_EQ (rig.channelOut (1)[0].v[0], 0.5f);
    EXPECT_EQ (rig.mixer.getInputChannelObject (1)->getSwitchState(), InputChannel::STATE_STEADY);
    EXPECT_EQ (rig.mixer.getInputChannelObject (1)->getActiveRoute(), 1);
}

TEST (MixerEngine, MasterVolumeKnobGivesTheTableGain)
{
    struct Case { double knob; double gain; };
    // Gains come from the master volume table; the knob 900/1023 probes a point between the ends.
    const Case cases[] = { { 0.5, 0.149846 }, { 1.0, 1.0 }, { 0.0, 0.0 }, { 900.0 / 1023.0, 0.732292 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knob);
        MixerRig rig;
        rig.publish (0, 0.5f, 0.5f);
        rig.publish (1, 0.25f, 0.25f);
        rig.startPlain();
        rig.mixer.setMasterVolume (c.knob);
        // The stored gain is a float, so the expected value is rounded through float before
        // comparing.
        EXPECT_DOUBLE_EQ (rig.mixer.getMasterVolumeGain(), (double) (float) c.gain);
        rig.settle();
        // 0.5 + 0.25 = 0.75 of input meets the table gain.
        EXPECT_NEAR (rig.bus()[BLOCK - 1].v[0], 0.75 * c.gain, 1e-6);
    }
}

TEST (MixerEngine, HeldSettingsDoNotTouchTheSignal)
{
    MixerRig rig;
    rig.publish (0, 0.5f, 0.5f);
    rig.publish (1, 0.0f, 0.0f);
    rig.startPlain();
    rig.mixer.setMasterVolume (1.0);
    // Trim 0, fader 0, full balance, band 0 at 0, and an effect kind that does not exist; none of
    // them changes the 0.5 on either lane.
    rig.mixer.setDigitalTrim (0, 0.0);
    rig.mixer.setChannelFader (0, 0.0);
    rig.mixer.setMasterBalance (1.0);
    rig.mixer.setEqualizer (0, 0, 0.0);
    rig.mixer.setInstFxType (0, 9);
    rig.settle();
    EXPECT_FLOAT_EQ (rig.bus()[BLOCK - 1].v[0], 0.5f);
    EXPECT_FLOAT_EQ (rig.bus()[BLOCK - 1].v[1], 0.5f);
    // Kind 9 is out of range and reads back as kind 0.
    EXPECT_EQ (rig.mixer.getInstFxType (0), 0);
    // ...but they are held, with their gains asked of their smoothers.
    auto* channel = rig.mixer.getInputChannelObject (0);
    EXPECT_EQ (channel->getChannelFader().getSmoother().getRequested(), 0.0);
    EXPECT_NEAR (channel->getTrim().getSmoother().getRequested(), 0.0, 1e-12);
    rig.mixer.setDigitalTrim (0, 127.0 / 255.0);
    // Trim knob 127/255 asks for a gain of 1.
    EXPECT_NEAR (channel->getTrim().getSmoother().getRequested(), 1.0, 1e-9);
    rig.mixer.setChannelFader (0, 1.0);
    EXPECT_EQ (channel->getChannelFader().getSmoother().getRequested(), 1.0);
    // Balance fully right asks for 0 on the left and 1 on the right.
    EXPECT_FLOAT_EQ ((float) rig.mixer.getOutputChannelObject (0)->getBalanceLeft().getRequested(), 0.0f);
    EXPECT_EQ (rig.mixer.getOutputChannelObject (0)->getBalanceRight().getRequested(), 1.0);
}

TEST (MixerEngine, EqualiserSelectionCarriesBandValues)
{
    MixerRig rig;
    rig.mixer.setEqualizer (0, 0, 0.1);
    rig.mixer.setEqualizer (0, 2, 0.9);
    // Isolator mode 1 makes the isolator current and copies band values 0 and 2 into it.
    rig.mixer.setIsolatorMode (0, 1); // the isolator takes the equaliser's values
    EXPECT_TRUE (rig.mixer.getInputChannelObject (0)->isIsolatorCurrent());
    EXPECT_EQ (rig.mixer.getEqualizer (0, 0), 0.1);
    EXPECT_EQ (rig.mixer.getEqualizer (0, 2), 0.9);
    rig.mixer.setEqualizer (0, 0, 0.7);
    // Back on the equaliser, band 0 reads its own 0.1; the 0.7 set on the isolator is not carried
    // back.
    rig.mixer.setEqualizerRange (0, 0); // back to the equaliser, nothing carried
    EXPECT_EQ (rig.mixer.getEqualizer (0, 0), 0.1);
    EXPECT_EQ (rig.mixer.getIsolatorMode (0), 1);
    // After mode 5 the mode reads back as 5, while isIsolatorCurrent returns false.
    rig.mixer.setIsolatorMode (0, 5); // keeps the current object
    EXPECT_FALSE (rig.mixer.getInputChannelObject (0)->isIsolatorCurrent());
    EXPECT_EQ (rig.mixer.getIsolatorMode (0), 5);
}

TEST (MixerEngine, ChannelsHoldTheirEffectObjectsWithoutApplyingThem)
{
    MixerRig rig;
    rig.publish (0, 0.5f, 0.5f);
    rig.publish (1, 0.0f, 0.0f);
    rig.startPlain();
    rig.mixer.setMasterVolume (1.0);
    // Both preparations run at the engine block size so that later objects can be checked against
    // it.
    rig.mixer.prepareInstFx (44100, rig.engineBlock);
    rig.mixer.prepareEqualizers (44100, rig.engineBlock);
    auto* channel = rig.mixer.getInputChannelObject (0);
    EXPECT_NE (dynamic_cast<const InstFxOff*> (&channel->getCurrentInstFx()), nullptr);
    EXPECT_NE (dynamic_cast<const BeatEffectOff*> (&channel->getCurrentBeatEffect()), nullptr);
    EXPECT_NE (dynamic_cast<const SoundColorFxOff*> (&channel->getCurrentColorFx()), nullptr);
    EXPECT_NE (dynamic_cast<const Equalizer*> (&channel->getCurrentEqualizer()), nullptr);

    // A new kind takes the rate, block and both parameters of the one before.
    rig.mixer.setInstFxParamA (0, 0.25);
    rig.mixer.setInstFxParamB (0, 0.75);
    // Kind 5 builds an InstFxHpf that reports the prepared rate and block and keeps both
    // parameters.
    rig.mixer.setInstFxType (0, 5);
    const auto& hpf = channel->getCurrentInstFx();
    EXPECT_NE (dynamic_cast<const InstFxHpf*> (&hpf), nullptr);
    EXPECT_EQ (hpf.getBlockSize(), (int) rig.engineBlock);
    EXPECT_EQ (hpf.getSampleRate(), 44100u);
    EXPECT_EQ (rig.mixer.getInstFxParamA (0), 0.25);
    EXPECT_EQ (rig.mixer.getInstFxParamB (0), 0.75);
    rig.mixer.setInstFxParamA (0, 0.5);
    // Parameter A set on the mixer arrives as the current effect's parameter 0.
    EXPECT_EQ (hpf.getParameter0(), 0.5);
    rig.mixer.setInstFxType (0, 9); // out of range: kind 0, parameters still carried
    EXPECT_NE (dynamic_cast<const InstFxOff*> (&channel->getCurrentInstFx()), nullptr);
    EXPECT_EQ (rig.mixer.getInstFxParamA (0), 0.5);

    // The isolator becomes current with the block it was prepared for and the carried bands.
    rig.mixer.setEqualizer (0, 1, 0.2);
    rig.mixer.setIsolatorMode (0, 1);
    const auto& iso = channel->getCurrentEqualizer();
    EXPECT_NE (dynamic_cast<const Isolator*> (&iso), nullptr);
    EXPECT_EQ (iso.getBlockSize(), (int) rig.engineBlock);
    // The isolator gets band 1 as 0.2 from the equaliser set just before the switch.
    EXPECT_EQ (iso.bandValues[1], 0.2);

    // None of it reaches the signal.
    rig.mixer.setInstFxType (0, 6);
    rig.mixer.setInstFxParamA (0, 0.1);
    rig.settle();
    for (unsigned i = 0; i < BLOCK; ++i)
        ASSERT_FLOAT_EQ (rig.bus()[i].v[0], 0.5f) << i;
}

TEST (MixerEngine, OutputTerminalsFollowTheDeviceChannelCount)
{
    MixerRig rig;
    rig.publish (0, 0.5f, -0.5f);
    rig.publish (1, 0.0f, 0.0f);
    rig.startPlain();
    rig.mixer.setMasterVolume (1.0);
    rig.settle();
    // With one device output only lane 0 is written; the right buffer keeps the 0 written by
    // block().
    rig.block (BLOCK, 1); // a one-output device: only lane 0 is written
    EXPECT_FLOAT_EQ (rig.outLeft[5], 0.5f);
    EXPECT_EQ (rig.outRight[5], 0.0f);
    rig.block (BLOCK, 2);
    EXPECT_FLOAT_EQ (rig.outRight[5], -0.5f);
    // With two device outputs, terminal 1's device channels 2 and 3 do not exist, so both of its
    // pointers are null.
    EXPECT_EQ (rig.terminals.getOutputTerminal (1).left, nullptr); // assigned 2 and 3, not there
    EXPECT_EQ (rig.terminals.getOutputTerminal (1).right, nullptr);
    // Lane 2 of output 0 and lane 2 of input 4 have no mapping, and both read as -1.
    EXPECT_EQ (rig.terminals.getOutputDeviceTerminal (0, 2), -1);
    EXPECT_EQ (rig.terminals.getInputDeviceTerminal (4, 2), -1);
}

TEST (MixerEngine, BlocksBeforeStartOrLargerThanTheBuffersAreSilent)
{
    RouteTable routes;
    DeviceRouteMngr terminals;
    terminals.reset();
    terminals.setOutputDeviceTerminal (0, 0, 0);
    MixerEngine mixer (routes, terminals);
    // The 9.0 fill acts as a sentinel: any write by the mixer would overwrite it.
    std::vector<float> out (4096, 9.0f);
    float* outs[1] = { out.data() };
    terminals.bindOutputTerminals (outs, 1);
    // Before prepareOutputDevices, process returns 0 and leaves the output untouched.
    EXPECT_EQ (mixer.process (512, 512), 0); // no device start yet
    EXPECT_EQ (out[0], 9.0f);

    mixer.prepareOutputDevices (44100, 44100, 512);
    mixer.changeBufferSize (512, 512);
    // 4096 frames exceeds the 512-frame buffers, so nothing is written.
    mixer.process (4096, 4096);
    EXPECT_EQ (out[0], 9.0f);
    EXPECT_EQ (out[4095], 9.0f);

    // A device rate the converter cannot serve: no engine block, nothing rendered or written.
    EXPECT_FALSE (MixerEngine::isSupportedDeviceRate (192000));
    EXPECT_FALSE (MixerEngine::isSupportedDeviceRate (44100.5));
    EXPECT_TRUE (MixerEngine::isSupportedDeviceRate (96000));
    // An unsupported device rate gives an engine block of 0. After that getEngineFrames answers 0
    // and processing writes nothing.
    const unsigned engineBlock = mixer.prepareOutputDevices (44100, 192000, 512);
    EXPECT_EQ (engineBlock, 0u);
    mixer.changeBufferSize (engineBlock, 512);
    EXPECT_EQ (mixer.getEngineFrames (512), 0u);
    mixer.process (mixer.getEngineFrames (512), 512);
    EXPECT_EQ (out[0], 9.0f);
}

TEST (MixerEngine, RoutingSlotsFollowRegistrations)
{
    RouteTable routes;
    EngineFrame a[4] {}, b[4] {};
    // Registering player 0 puts buffer a on every slot, including slot 8.
    routes.registerPlayer (a, 0); // every slot starts on player 0
    EXPECT_EQ (routes.slot (0).buffer, a);
    EXPECT_EQ (routes.slot (8).buffer, a);
    // Slot 1 is moved to player 5, which has no buffer yet, so the slot reads null.
    routes.applyRoute (5, 1); // player 5 has no buffer yet
    EXPECT_EQ (routes.slot (1).buffer, nullptr);
    routes.registerPlayer (b, 0);
    EXPECT_EQ (routes.slot (1).buffer, nullptr); // a slot on player 5 does not follow player 0
    routes.registerPlayer (b, 5);
    EXPECT_EQ (routes.slot (1).buffer, b);
    // Registering a null buffer clears the slots that follow that player.
    routes.registerPlayer (nullptr, 5);
    EXPECT_EQ (routes.slot (1).buffer, nullptr);
    routes.registerPlayer (a, 12); // out of range: ignored
    routes.applyRoute (3, 40);
    // Player 12 is ignored, and slot 40 reads back a null buffer.
    EXPECT_EQ (routes.slot (40).buffer, nullptr);
}

TEST (MixerEngine, HeadphoneSettingsAreHeldAndTheSecondBusStaysSilent)
{
    MixerRig rig;
    rig.publish (0, 0.5f, 0.5f);
    rig.publish (1, 0.5f, 0.5f);
    rig.startPlain();
    rig.mixer.setHeadphoneCueLevel (0.5); // index 128
    // Cue level knob 0.5 asks for a table gain of 0.16665246.
    EXPECT_DOUBLE_EQ (rig.mixer.getHeadPhone().getLevelSmoother().getRequested(), 0.16665246);
    EXPECT_EQ (rig.mixer.getHeadphoneCueLevel(), 0.5);
    rig.mixer.setRateHeadphoneCueMix (0.25);
    EXPECT_EQ (rig.mixer.getHeadPhone().getMixSmoother().getRequested(), 0.25);
    rig.mixer.setOutputChHeadphoneCue (1);
    rig.mixer.setHeadphoneCue (0, 1);
    EXPECT_EQ (rig.mixer.getHeadphoneCue (0), 1);
    // Channel 5 does not exist and answers 0.
    EXPECT_EQ (rig.mixer.getHeadphoneCue (5), 0); // no such channel: neutral answer
    rig.settle();
    // Even with a cue set up, the second bus and device lanes 2 and 3 stay silent.
    const EngineFrame* second = rig.mixer.getOutputChannelObject (1)->getBus();
    for (unsigned i = 0; i < BLOCK; ++i)
    {
        ASSERT_EQ (second[i].v[0], 0.0f) << i;
        ASSERT_EQ (rig.outThird[i], 0.0f) << i;
        ASSERT_EQ (rig.outFourth[i], 0.0f) << i;
    }
    // The silent second bus and the nonexistent output 3 both meter as the minimum int.
    EXPECT_EQ (rig.mixer.getOutputLevel (1, 0), std::numeric_limits<int>::min());
    EXPECT_EQ (rig.mixer.getOutputLevel (3, 0), std::numeric_limits<int>::min());
}
