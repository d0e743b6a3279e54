/*
 * Drives a full MixerEngine through its output path and checks the sound that reaches the device
 * buffers, then tests the peak limiter and link monitor on their own. SineRig sets up routing and
 * device terminals, asks the mixer for the engine block that a device rate and block need, and
 * sizes the deck buffers to it. Each block call then binds the output buffers, asks how many
 * engine frames the device frames require, writes that many sine frames into deck 0 and runs
 * process. measure reduces a captured channel to an RMS level and a frequency from rising zero
 * crossings, so level and pitch after rate conversion can be compared with the generated tone. The
 * last test wraps a thousand blocks in a global allocation counter.
 */
#include "engine/mixerengine/MixerEngine.h"
#include "engine/mixerengine/PeakLimiter.h"
#include "platform/testing/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

using namespace mixerengine;

// Counts every allocation of this test program while `counting` is set.
using alloccount::allocations;
using alloccount::counting;

namespace
{
constexpr double PI = 3.14159265358979323846;

/*  A mixer started at a device rate, with player 0 publishing a sine generated block by block
    (as a deck renders the frames the output asks for) and player 1 silence. */
struct SineRig
{
    RouteTable routes;
    DeviceRouteMngr terminals;
    // Declared after routes and terminals because members are built in declaration order and the
    // mixer takes both in its constructor.
    MixerEngine mixer { routes, terminals };
    std::unique_ptr<EngineFrame[]> deck0, deck1;
    std::vector<float> left, right;
    // phase carries across blocks, so the tone stays continuous whatever number of frames each
    // block asks for.
    double phase = 0.0, frequency, amplitude;
    unsigned engineBlock = 0;

    SineRig (unsigned deviceRate, unsigned deviceBlock, double hz, double amp) : frequency (hz), amplitude (amp)
    {
        terminals.reset();
        terminals.setOutputDeviceTerminal (0, 0, 0);
        terminals.setOutputDeviceTerminal (0, 1, 1);
        // The engine rate is fixed at 44100. The returned engine block sets the deck buffer size,
        // so the decks must be reallocated if the mixer later needs more frames.
        engineBlock = mixer.prepareOutputDevices (44100, deviceRate, deviceBlock);
        mixer.changeBufferSize (engineBlock, deviceBlock);
        allocateDecks (engineBlock);
        mixer.setRoute (0, 0);
        mixer.setRoute (1, 1);
        mixer.initRouting();
        mixer.setCrossFader (0.5);
        mixer.setMasterVolume (1.0);
    }

    void allocateDecks (unsigned frames)
    {
        deck0.reset (allocateFrames (frames));
        deck1.reset (allocateFrames (frames));
        routes.registerPlayer (deck0.get(), 0);
        routes.registerPlayer (deck1.get(), 1);
        // The output buffers hold four times the engine block, which leaves room past the device
        // block so a test can see that nothing was written beyond it.
        left.assign (frames * 4, 0.0f);
        right = left;
    }

    /** One callback of m device frames; answers the engine frames rendered. */
    unsigned block (unsigned m)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        float* outs[2] = { left.data(), right.data() };
        terminals.bindOutputTerminals (outs, 2);
        // n is how many 44100 Hz frames the device block of m frames needs; only those frames of
        // deck 0 are filled before process reads them.
        const unsigned n = mixer.getEngineFrames (m);
        for (unsigned i = 0; i < n; ++i)
        {
            const auto v = (float) (amplitude * std::sin (phase));
            deck0[i] = EngineFrame { { v, v, 0.0f, 0.0f } };
            // Steps the phase at the engine rate, not the device rate, because the decks produce
            // engine frames.
            phase += 2.0 * PI * frequency / 44100.0;
        }
        mixer.process (n, m);
        return n;
    }
};

struct Measure
{
    double rms = 0.0;
    double frequency = 0.0;
};

Measure measure (const std::vector<float>& samples, double rate)
{
    Measure result;
    double sum = 0.0;
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        sum += (double) samples[i] * samples[i];
        // Counts rising crossings from negative to zero or above; each pair of consecutive
        // crossings spans one period.
        if (i > 0 && samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    result.rms = std::sqrt (sum / (double) samples.size());
    if (crossings > 1)
        result.frequency = (crossings - 1) * rate / (double) (last - first);
    return result;
}
}

TEST (MasterOut, ConvertsToFortyEightKilohertzKeepingLevelAndFrequency)
{
    SineRig rig (48000, 480, 1000.0, 0.5);
    EXPECT_EQ (rig.mixer.getMasterOut().getDeviceCapacity(), 480u);
    std::vector<float> captured;
    for (int b = 0; b < 60; ++b) // 0.6 s
    {
        const unsigned n = rig.block (480);
        // 480 device frames at 48000 need 480 × 44100 / 48000 = 441 engine frames, allowed to vary
        // by one either way.
        EXPECT_GE (n, 440u);
        EXPECT_LE (n, 442u);
        if (b >= 10) // past the converter's start-up
            captured.insert (captured.end(), rig.left.begin(), rig.left.begin() + 480);
    }
    const auto m = measure (captured, 48000.0);
    // A 0.5 sine has an RMS of 0.5/√2 ≈ 0.354, so the cross-fader at 0.5 and master volume at 1
    // are expected to leave the level unchanged.
    EXPECT_NEAR (m.rms, 0.5 / std::sqrt (2.0), 0.01);
    EXPECT_NEAR (m.frequency, 1000.0, 1.0);
    EXPECT_EQ (rig.left[480], 0.0f); // wrote exactly 480 frames
}

TEST (MasterOut, SameRateDeviceGetsTheBusUnchangedEvenAboveFullScale)
{
    // An amplitude of 1.6 is above full scale, so any clipping or limiting would show in the peak.
    SineRig rig (44100, 512, 441.0, 1.6);
    rig.mixer.getMasterOut().getLimiter().configure (1.0f, 4.0f, 20.0f); // runs, but its result is not sent
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ (rig.block (512), 512u);
    const EngineFrame* bus = rig.mixer.getOutputChannelObject (0)->getBus();
    float peak = 0.0f;
    for (unsigned i = 0; i < 512; ++i)
    {
        // At equal rates the device buffer must match the output channel's bus sample for sample,
        // with no conversion and no limiter gain.
        ASSERT_EQ (rig.left[i], bus[i].v[0]) << i;
        peak = std::max (peak, std::fabs (rig.left[i]));
    }
    EXPECT_GT (peak, 1.5f); // no clipping
    EXPECT_LT (rig.mixer.getMasterOut().getLimiter().getGain(), 0.9f); // the limiter did act on its copy
}

TEST (MasterOut, LinkMonitorIsSilentUntilConfiguredThenConvertsForTheLink)
{
    SineRig rig (96000, 336, 1000.0, 0.5); // the device needs few engine frames per block
    rig.mixer.startLinkMonitor();
    EXPECT_TRUE (rig.mixer.isLinkMonitorOn());
    EXPECT_EQ (rig.block (336), 0u); // the decks are asked for nothing
    for (unsigned i = 0; i < 336; ++i)
        ASSERT_EQ (rig.left[i], 0.0f) << i;

    // A link block larger than the device's: the buffers grow to it.
    const unsigned linkBlock = 2048;
    rig.mixer.configureLinkMonitor (48000, linkBlock);
    const auto& link = rig.mixer.getMasterOut().getLinkMonitor();
    EXPECT_EQ (link.getBlockSize(), (int) linkBlock);
    // The converted frame count is twice the rounded-up engine frames for one link block: 44100 ×
    // 2048 / 48000 = 1881.6, rounded up to 1882 and doubled to 3764.
    EXPECT_EQ (link.getConvertedFrameCount(), (int) (2 * ((44100u * linkBlock + 47999u) / 48000u)));
    EXPECT_GE (rig.mixer.getEngineBufferFrames(), (unsigned) link.getConvertedFrameCount());
    EXPECT_GE (rig.mixer.getDeviceBufferFrames(), linkBlock);

    EXPECT_TRUE (rig.mixer.getMasterOut().getLimiter().isActive());
    // The engine buffer grew for the link, so the deck buffers are rebuilt to match it; block
    // writes n frames into deck 0, and n now reaches about 1882.
    rig.allocateDecks (rig.mixer.getEngineBufferFrames());

    std::vector<float> captured;
    for (int b = 0; b < 16; ++b)
    {
        const unsigned n = rig.block (linkBlock);
        // Each 2048-frame link block needs about 2048 × 44100 / 48000 ≈ 1881.6 engine frames.
        EXPECT_NEAR (n, linkBlock * 44100.0 / 48000.0, 2.0);
        if (b >= 2)
            captured.insert (captured.end(), rig.left.begin(), rig.left.begin() + linkBlock);
    }
    // Measured at the link rate of 48000, not the device's 96000, because while the monitor runs
    // the output is expected to be converted for the link.
    const auto m = measure (captured, 48000.0);
    EXPECT_NEAR (m.rms, 0.5 / std::sqrt (2.0), 0.01);
    EXPECT_NEAR (m.frequency, 1000.0, 1.0);

    rig.mixer.stopLinkMonitor();
    EXPECT_FALSE (rig.mixer.isLinkMonitorOn());
}

TEST (LinkMonitor, ConfigureSizesForTheLinkAndResetClears)
{
    LinkMonitor link;
    EXPECT_FALSE (link.isPrepared());
    EXPECT_EQ (link.getConverted(), nullptr);
    link.configure (48000, 336);
    ResamplerState reference;
    // The link's converted frame count must equal what a ResamplerState reports when prepared for
    // 44100 to 48000 with the same block.
    EXPECT_EQ (link.getConvertedFrameCount(), (int) reference.prepare (44100, 48000, 336));
    EXPECT_EQ (link.getBlockSize(), 336);
    ASSERT_NE (link.getBlock(), nullptr);
    EXPECT_TRUE (link.isPrepared());
    EXPECT_FALSE (link.isBusy());
    // Samples the ring every 997 frames to confirm it starts zeroed.
    for (unsigned i = 0; i < LinkMonitor::RING_FRAMES; i += 997)
        ASSERT_EQ (link.getRing()[i].v[0], 0.0f);
}

TEST (PeakLimiter, UnconfiguredCopiesAndZeroThresholdChangesNothing)
{
    PeakLimiter limiter;
    std::vector<EngineFrame> in (100, EngineFrame { { 3.0f, -2.0f, 0.0f, 0.0f } }), out (100);
    limiter.process (in.data(), 100, out.data());
    EXPECT_EQ (out[99].v[0], 3.0f);
    EXPECT_EQ (out[99].v[1], -2.0f);
    // A zero threshold leaves the limiter inactive, and process then copies its input to the
    // output.
    limiter.configure (0.0f, 4.0f, 20.0f);
    EXPECT_FALSE (limiter.isActive());
    limiter.process (in.data(), 100, out.data());
    EXPECT_EQ (out[0].v[0], 3.0f);
}

TEST (PeakLimiter, AttackToHalfAndReleaseBackToUnity)
{
    PeakLimiter limiter;
    limiter.configure (1.0f, 4.0f, 20.0f);
    // 4 ms and 20 ms at 44100 Hz are 176.4 and 882 frames; the attack is cut down to 176.
    EXPECT_EQ (limiter.getAttackFrames(), 176);
    EXPECT_EQ (limiter.getReleaseFrames(), 882);
    EXPECT_EQ (limiter.getGain(), 1.0f);

    // One chunk peaking at 2.0, then quiet: trace the gain through unit frames.
    std::vector<EngineFrame> in (29 + 2000, EngineFrame { { 0.5f, 0.5f, 0.0f, 0.0f } });
    // A single −2.0 sample sets the peak, so the target gain is threshold / peak = 1 / 2 = 0.5.
    in[10].v[1] = -2.0f;
    std::vector<EngineFrame> out (in.size());
    limiter.process (in.data(), (unsigned) in.size(), out.data());
    std::vector<double> gain (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        gain[i] = out[i].v[0] / in[i].v[0];
    EXPECT_NEAR (gain[0], 1.0 - 0.5 / 176.0, 1e-5); // the ramp starts at the chunk's first frame
    // The attack falls 0.5/176 per frame, so after 88 frames the gain is 1 − 88 × 0.5/176 = 0.75.
    EXPECT_NEAR (gain[87], 0.75, 0.01);
    EXPECT_NEAR (gain[175], 0.5, 1e-5);
    for (size_t i = 1; i < 176; ++i)
        ASSERT_LT (gain[i], gain[i - 1]) << i;
    // The release starts after the chunk in which the attack ended (frames 174..202).
    const size_t releaseStart = 203;
    EXPECT_NEAR (gain[releaseStart - 1], 0.5, 1e-5);
    // The release climbs 0.5/882 per frame, so 442 frames in it is near 0.75, and 882 frames in it
    // is back at 1.
    EXPECT_NEAR (gain[releaseStart + 441], 0.75, 0.01);
    EXPECT_NEAR (gain[releaseStart + 881], 1.0, 1e-4);
    EXPECT_NEAR (gain.back(), 1.0, 1e-6);
    EXPECT_FALSE (limiter.isLimiting());
}

TEST (PeakLimiter, OutputStaysAtTheCeilingAfterTheAttack)
{
    struct Case { float threshold; double amplitude; };
    const Case cases[] = { { 1.0f, 2.0 }, { 1.0f, 4.0 }, { 0.5f, 1.5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amplitude);
        PeakLimiter limiter;
        limiter.configure (c.threshold, 4.0f, 20.0f);
        std::vector<EngineFrame> frames (8820);
        for (size_t i = 0; i < frames.size(); ++i)
        {
            const auto v = (float) (c.amplitude * std::sin (2.0 * PI * 220.0 * (double) i / 44100.0));
            frames[i] = EngineFrame { { v, -v, 0.0f, 0.0f } };
        }
        for (size_t start = 0; start < frames.size(); start += 512) // in place, block by block
            limiter.process (frames.data() + start, (unsigned) std::min<size_t> (512, frames.size() - start),
                             frames.data() + start);
        float peak = 0.0f;
        // Skips the first 400 frames, which include the 176-frame attack, before checking the
        // ceiling.
        for (size_t i = 400; i < frames.size(); ++i)
            peak = std::max (peak, std::max (std::fabs (frames[i].v[0]), std::fabs (frames[i].v[1])));
        // Each attack ends on threshold / peak; the release that follows rises for one chunk of
        // 29 frames before the next peak pulls the gain back, so the ceiling is held to 1%.
        EXPECT_LE (peak, c.threshold * 1.01f);
        EXPECT_GT (peak, c.threshold * 0.95f); // limited, not muted
    }
}

TEST (MixerEngine, ProcessingAThousandBlocksAllocatesNothing)
{
    SineRig rig (48000, 512, 440.0, 0.5);
    rig.mixer.setCrossFaderAssign (0, 1);
    rig.mixer.setRoute (1, 0);
    for (int b = 0; b < 4; ++b)
        rig.block (512);
    rig.mixer.getMasterOut().getLimiter().configure (1.0f, 4.0f, 20.0f);
    // The counter is reset and switched on only after the warm-up blocks and limiter setup, so
    // allocations made while preparing are not counted.
    allocations = 0;
    counting = true;
    ::operator delete (::operator new (16)); // the counter itself is live (a direct call is not elided)
    const long selfCheck = allocations.exchange (0);
    for (int b = 0; b < 1000; ++b)
    {
        if (b % 100 == 0)
            rig.mixer.setCrossFader ((b % 200) / 200.0); // ramps and a route switch on the way
        rig.block (512);
    }
    counting = false;
    EXPECT_EQ (selfCheck, 1);
    EXPECT_EQ (allocations.load(), 0);
    // Input channel 1 must have finished its route switch by the end, so the counted blocks
    // include a completed switch.
    EXPECT_EQ (rig.mixer.getInputChannelObject (1)->getSwitchState(), InputChannel::STATE_STEADY);
}
