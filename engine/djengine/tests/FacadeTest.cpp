/*
 * Drives the DjEngineIF singleton through a NullAudioIODevice and checks what reaches the master
 * output. Each test writes 16-bit stereo WAV tracks into a temporary folder and loads them through
 * the facade. Either the device thread runs the callback (NullDeviceRig::start), or the test
 * thread calls audioDeviceAboutToStart and then audioDeviceIOCallback itself. Captured output is
 * judged by its per-side mean (DC level), its RMS about that mean (AC level) and how closely it
 * repeats at a given lag. Because the engine is process-wide, each rig resets the decks, route,
 * cross-fader and volume, and tests restore any setting they change.
 */
#include "engine/djengine/DjEngineIF.h"
#include "engine/djengine/NullAudioDevice.h"
#include "platform/testing/AllocationCounter.h"
#include "engine/mixerengine/MixerEngine.h"
#include "engine/playengine/PlayEngine.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <vector>

using djengine::DjEngineIF;
using djengine::NullAudioIODevice;

namespace
{
// Both the rate of the written files and the deck frame rate used to check positions, where 1 ms
// is 44.1 frames.
constexpr int RATE = 44100;

// Writes little-endian, low byte first, as WAV requires.
void put16 (std::ofstream& f, int v) { const char b[2] = { (char) (v & 0xFF), (char) ((v >> 8) & 0xFF) }; f.write (b, 2); }
void put32 (std::ofstream& f, uint32_t v) { put16 (f, (int) (v & 0xFFFF)); put16 (f, (int) (v >> 16)); }

/** 16-bit stereo PCM at 44100 Hz, both sides sample(frame) in -1..1. */
std::string writeWav (const tvtest::TempFolder& dir, const std::string& name, double seconds,
                      const std::function<double (int)>& sample)
{
    const auto path = dir.file (name);
    std::ofstream f (path, std::ios::binary);
    const int frames = (int) (seconds * RATE);
    const uint32_t data = (uint32_t) frames * 4;
    // Canonical 44-byte header: a RIFF size of 36 + data, a PCM fmt chunk with 2 channels, a byte
    // rate of RATE x 4, a block align of 4 and 16 bits, then the data chunk.
    f.write ("RIFF", 4); put32 (f, 36 + data); f.write ("WAVEfmt ", 8); put32 (f, 16); put16 (f, 1); put16 (f, 2);
    put32 (f, RATE); put32 (f, RATE * 4); put16 (f, 4); put16 (f, 16); f.write ("data", 4); put32 (f, data);
    for (int i = 0; i < frames; ++i)
    {
        // Scales by 32768 and clamps, so 0.25 becomes 8192 and 1.0 is held at 32767.
        const int s = juce::jlimit (-32768, 32767, (int) std::lround (sample (i) * 32768.0));
        put16 (f, s);
        put16 (f, s);
    }
    return path;
}

/** Loads a track through the facade and waits until its reader serves the play position. */
bool loadAndWait (DjEngineIF& engine, int deck, const std::string& path)
{
    engine.loadTrack (deck, playengine::LoadRequest (path, 0, nullptr));
    auto* player = playengine::PlayEngine::getInstance()->getPlayer (deck);
    // Being loaded is not enough: the reader must also be able to seek half a second past the play
    // position, so the first blocks get track audio. It gives up after 5000 ms.
    return tvtest::waitUntil ([&] { return engine.isLoaded (deck) && player->canSeek (player->getPosition() + RATE / 2); }, 5000);
}

/*  The facade on a Null device: both decks empty, channel 0 on deck 0 and channel 1 on deck 1,
    the cross-fader assigned A/B, master volume full. The device's thread drives the callback. */
struct NullDeviceRig
{
    // A reference to the shared singleton; state left by an earlier test is cleared in the
    // constructor.
    DjEngineIF& engine = *DjEngineIF::getInstance();
    NullAudioIODevice device;

    explicit NullDeviceRig (double rate = 44100.0, int block = 512)
    {
        for (int d = 0; d < 2; ++d)
        {
            // Pausing and ejecting both decks, then waiting, starts every rig from empty decks.
            engine.pause (d);
            engine.ejectTrack (d);
        }
        tvtest::waitUntil ([&] { return ! engine.isLoaded (0) && ! engine.isLoaded (1); });
        engine.setRoute (0, 0);
        engine.setRoute (1, 1);
        engine.setCrossFaderAssign (0, 1);
        engine.setCrossFaderAssign (1, 2);
        // Curve 1 with the fader at 0.0 puts side A, and so deck 0, alone on the master.
        engine.setCrossFaderCurve (1);
        engine.setCrossFader (0.0);
        engine.setMasterVolume (1.0);
        juce::BigInteger outs;
        outs.setRange (0, 2, true);
        // Opening starts the device thread, but nothing is rendered until start() installs the
        // engine.
        device.open ({}, outs, rate, block);
    }
    ~NullDeviceRig() { device.close(); }

    void start() { device.start (&engine); }

    /** Captures frames of the master output after skipping settleFrames (ramps, switch fades). */
    std::vector<float> capture (int frames, int settleFrames = 2048)
    {
        // Captures settle and measured frames together and returns only the measured ones; indices
        // are doubled because the capture is interleaved.
        device.startCapture (settleFrames + frames);
        // startCapture sized the vector beforehand, so the slice stays in range even when this
        // wait times out.
        EXPECT_TRUE (device.waitForCapture (5000));
        const auto& c = device.getCapture();
        return std::vector<float> (c.begin() + settleFrames * 2, c.begin() + (settleFrames + frames) * 2);
    }
};

// Side 0 is left and side 1 is right; the sum is divided by the frame count, s.size() / 2.
double mean (const std::vector<float>& s, int side)
{
    double sum = 0;
    for (size_t i = (size_t) side; i < s.size(); i += 2)
        sum += s[i];
    return sum / (double) (s.size() / 2);
}

// RMS about the mean: a constant level gives about 0, and a sine of amplitude A gives A / sqrt
// (2).
double acRms (const std::vector<float>& s, int side)
{
    const double m = mean (s, side);
    double sum = 0;
    for (size_t i = (size_t) side; i < s.size(); i += 2)
        sum += (s[i] - m) * (s[i] - m);
    return std::sqrt (sum / (double) (s.size() / 2));
}

/** The largest difference between frame i and frame i + lag over the capture (left side). */
double periodicityError (const std::vector<float>& s, int lag)
{
    // For the 100-frame sine, lag 100 compares equal phases and gives about 0. Lag 50 compares
    // opposite phases, with differences up to 2 x 0.5 = 1.0.
    double worst = 0;
    for (size_t i = 0; i + (size_t) lag * 2 < s.size(); i += 2)
        worst = std::max (worst, (double) std::abs (s[i] - s[i + (size_t) lag * 2]));
    return worst;
}

constexpr double SINE_AMPLITUDE = 0.5;
constexpr double DC_LEVEL = 0.25;
// The cross-fader's gains at the centre on curve 1 (side A, side B).
constexpr double CENTRE_A = 28851 / 32767.0, CENTRE_B = 29714 / 32767.0;
} // namespace

TEST (DjEngineFacade, MissingDeckAndEffectUnitAnswerTheirNeutralValues)
{
    auto& e = *DjEngineIF::getInstance();
    // No deck has these indices (the rig uses 0 and 1), so each call must give its neutral answer.
    for (const int d : { 2, -1, 7 })
    {
        SCOPED_TRACE (d);
        EXPECT_FALSE (e.isLoaded (d));
        EXPECT_FALSE (e.isPlaying (d));
        EXPECT_EQ (e.play (d, true), -1);
        EXPECT_EQ (e.play (d, false), -1);
        EXPECT_EQ (e.pause (d), 0);
        EXPECT_EQ (e.getPosition (d), 0);
        EXPECT_EQ (e.setPosition (d, 500), 0);
        EXPECT_EQ (e.getTrackLength (d), 0);
        EXPECT_FALSE (e.isTrackEnd (d));
        EXPECT_EQ (e.loadTrack (d, {}), 0);
        EXPECT_EQ (e.ejectTrack (d), 0);
        EXPECT_EQ (e.getLoadedFilePath (d), juce::String());
        // Starting at 9 shows the outputs are overwritten with zeros, not left as they were.
        int a = 9, b = 9, p = 9;
        e.getReadBufferInfo (d, a, b, p);
        EXPECT_EQ (a + b + p, 0);
        EXPECT_EQ (e.getBpm (d, true), 0.0f);
        EXPECT_EQ (e.getTempo (d), 0.0f);
        EXPECT_EQ (e.setTempo (d, 4.0f, false), 0);
        EXPECT_FALSE (e.isMasterTempo (d));
        EXPECT_FALSE (e.isReverse (d));
        EXPECT_FALSE (e.isJogTouched (d));
        EXPECT_FALSE (e.isQuantize (d));
        EXPECT_FALSE (e.isAtBackCue (d));
        EXPECT_EQ (e.getJogMode (d), 0);
        EXPECT_FALSE (e.setSync (d, true));
        EXPECT_FALSE (e.isSyncEnabled (d));
        EXPECT_TRUE (e.isSyncStateSettled (d));
        EXPECT_TRUE (e.isSyncLocked (d));
        EXPECT_EQ (e.getSyncBpm (d), 0);
        const auto cue = e.getCuePoint (d, 0);
        EXPECT_TRUE (cue.text.isEmpty());
        EXPECT_EQ (cue.in, -1);
        EXPECT_EQ (cue.out, -1);
        EXPECT_EQ (e.setCueTime (d, 0, { {}, 100, 2000 }, playengine::AUTO_BEAT_NONE), 0);
        EXPECT_EQ (e.callCue (d, 1, true), 0);
        EXPECT_EQ (e.registerHotCue (d, 1), 0);
        EXPECT_FALSE (e.isLooping (d, true));
        EXPECT_FALSE (e.hasValidLoop (d));
        EXPECT_EQ (e.getLoopingCueType (d), 14);
        EXPECT_FALSE (e.doLoopDouble (d));
        EXPECT_FALSE (e.doLoopCutter (d));
        EXPECT_EQ (e.setAutoBeatLoop (d, { 4, 1 }), -1);
        EXPECT_EQ (e.getAutoBeatLoop (d), (playengine::AutoBeatLength { 1, 1 }));
        EXPECT_FALSE (e.isAutoBeatLooping (d, true));
        EXPECT_EQ (e.getAutoBeatLoopOutTime (d), -1);
        EXPECT_EQ (e.startSearch (d, 1, 9), 0);
        EXPECT_EQ (e.stopSearch (d), 0);
    }
    EXPECT_EQ (e.getSyncMaster(), -1); // still answers for the whole engine: nobody synced

    // A real deck with no track.
    EXPECT_EQ (e.getLoadedFilePath (0), juce::String());
    EXPECT_EQ (e.getCuePoint (0, 99).in, -1); // a slot outside the table is refused, not read

    struct Constant { const char* name; long got, expected; };
    // The setters run before the reads, so the getters are shown to keep their constants
    // regardless.
    e.setBeatEffectOn (true);
    e.setEffectBoost (true);
    e.setBeatEffectBeat (8);
    // long holds both the bool and the int answers for one comparison.
    const Constant constants[] = {
        { "getEffectState", e.getEffectState (3), -1 },     { "isBeatEffectOn", e.isBeatEffectOn(), 0 },
        { "setBeatEffectOn", e.setBeatEffectOn (true), 0 }, { "tapBeatEffect", e.tapBeatEffect(), 0 },
        { "selectBeatEffect", e.selectBeatEffect (2), 0 },  { "getBeatEffectBeat", e.getBeatEffectBeat(), 1 },
        { "setBeatEffectBeat", e.setBeatEffectBeat (4), 0 }, { "setBeatEffectParameter", e.setBeatEffectParameter (1, 2, 0.5), 0 },
        { "setBeatEffectLevel", e.setBeatEffectLevel (1, 0.5), 0 }, { "getEffectTapCount", e.getEffectTapCount(), 1 },
        { "getEffectTapMaxInterval", e.getEffectTapMaxInterval(), 4000 }, { "getEffectBpm", e.getEffectBpm(), 500 },
        { "tapEffectTempo", e.tapEffectTempo (nullptr), 0 }, { "selectColorEffect", e.selectColorEffect (3), 0 },
        { "isEffectBoost", e.isEffectBoost(), 0 },           { "setEffectBoost", e.setEffectBoost (false), 0 },
        { "getEffectUnitCount", e.getEffectUnitCount(), 10 },
    };
    for (const auto& c : constants)
        EXPECT_EQ (c.got, c.expected) << c.name;
}

TEST (DjEngineFacade, DefaultTerminalsAndTheirRefusals)
{
    auto& e = *DjEngineIF::getInstance();
    struct Case { bool input; int terminal, side, channel; };
    // The default map: inputs 4 and 5 reach channels 0 and 1 on both sides, while inputs 0 and 10
    // are unmapped (-1). Output 0 is channels 0/1, output 1 is 2/3, and output 2 is unmapped.
    const Case cases[] = { { true, 4, 0, 0 },  { true, 4, 1, 0 },  { true, 5, 0, 1 },   { true, 5, 1, 1 },
                           { true, 0, 0, -1 }, { true, 10, 1, -1 }, { false, 0, 0, 0 }, { false, 0, 1, 1 },
                           { false, 1, 0, 2 }, { false, 1, 1, 3 },  { false, 2, 0, -1 }, { false, 2, 1, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (c.input ? e.getInputDeviceTerminal (c.terminal, c.side) : e.getOutputDeviceTerminal (c.terminal, c.side), c.channel)
            << (c.input ? "in " : "out ") << c.terminal << "/" << c.side;
    EXPECT_EQ (e.getInputDeviceTerminal (4, 2), -1);
    // A bad side is answered with 0 rather than an error code.
    EXPECT_EQ (e.setInputDeviceTerminal (4, 2, 7), 0);
    EXPECT_EQ (e.getInputDeviceTerminal (4, 0), 0); // a bad side changed nothing
    EXPECT_EQ (e.setOutputDeviceTerminal (2, 0, 5), 0);
    EXPECT_EQ (e.getOutputDeviceTerminal (2, 0), 5);
    // Restores the default, so later tests see output 2 unmapped.
    e.setOutputDeviceTerminal (2, 0, -1);
}

TEST (DjEngineFacade, DeviceStartSizesTheBlockForTheDeviceRate)
{
    struct Case { double rate; int block; int capacity; };
    // 44100 Hz keeps the device block (at least 336); 48000 Hz needs 2 x ceil(44100 x 512 / 48000).
    const Case cases[] = { { 44100.0, 128, 336 }, { 48000.0, 512, 942 }, { 44100.0, 1024, 1024 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        NullDeviceRig rig (c.rate, c.block);
        // Called by hand, so the block sizes are checked without the device thread running the
        // callback.
        rig.engine.audioDeviceAboutToStart (&rig.device);
        EXPECT_EQ (rig.engine.getEngineBlockCapacity(), c.capacity);
        EXPECT_EQ (playengine::PlayEngine::getInstance()->getBufferCapacity(), c.capacity);
        auto* mixer = mixerengine::MixerEngine::getInstance();
        // Engine frames per device block: equal to the block at 44100 Hz, and 512 x 44100 / 48000
        // = 470.4 within 2 at 48000 Hz.
        const unsigned frames = mixer->getEngineFrames ((unsigned) c.block);
        if (c.rate == 44100.0)
            EXPECT_EQ (frames, (unsigned) c.block);
        else
            EXPECT_NEAR ((double) frames, c.block * 44100.0 / c.rate, 2.0);
    }
}

TEST (DjEngineFacade, DeckPositionsCrossTheFacadeInMilliseconds)
{
    tvtest::TempFolder dir;
    const auto path = writeWav (dir, "ramp.wav", 3.0, [] (int i) { return 0.25 * std::sin (i * 0.01); });
    NullDeviceRig rig;
    rig.engine.audioDeviceAboutToStart (&rig.device);
    ASSERT_TRUE (loadAndWait (rig.engine, 0, path));
    EXPECT_EQ (rig.engine.getLoadedFilePath (0), juce::String (path));
    // 3 s of frames reported in milliseconds.
    EXPECT_EQ (rig.engine.getTrackLength (0), 3000);
    auto* player = playengine::PlayEngine::getInstance()->getPlayer (0);

    // On the way out, 44144 / 44.1 = 1000.09, which ceils back to 1001.
    rig.engine.setPosition (0, 1001); // floor (1001 x 44.1) = 44144
    EXPECT_EQ (player->getPosition(), 44144u);
    EXPECT_EQ (rig.engine.getPosition (0), 1001);
    rig.engine.setPosition (0, 1000);
    EXPECT_EQ (player->getPosition(), 44100u);
    EXPECT_EQ (rig.engine.getPosition (0), 1000);
    // 44101 / 44.1 = 1000.02, which ceils to 1001.
    player->setPositionLocked (44101); // ceil on the way out
    EXPECT_EQ (rig.engine.getPosition (0), 1001);
    EXPECT_FALSE (rig.engine.isTrackEnd (0));
    // The last frame, 132299, already counts as the track end.
    player->setPositionLocked (3 * RATE - 1);
    EXPECT_TRUE (rig.engine.isTrackEnd (0));
    rig.engine.setPosition (0, 0);

    EXPECT_EQ (rig.engine.setCueTime (0, 0, { {}, 1000, 2000 }, playengine::AUTO_BEAT_NONE), 0);
    const auto cue = rig.engine.getCuePoint (0, 0);
    EXPECT_EQ (cue.in, 1000);
    EXPECT_EQ (cue.out, 2000);
    // The cue's text carries the loaded file's path.
    EXPECT_EQ (cue.text, juce::String (path));
    EXPECT_EQ (rig.engine.getLoopingCueType (0), 14); // not looping yet
    // With enableLoop, calling the cue stored above starts a loop between 1000 and 2000 ms.
    rig.engine.callCue (0, 0, true);
    EXPECT_TRUE (rig.engine.isLooping (0, false));
    EXPECT_EQ (rig.engine.getLoopingCueType (0), 0);
    EXPECT_EQ (rig.engine.exitLoop (0), 0);
    EXPECT_FALSE (rig.engine.isLooping (0, false));

    EXPECT_EQ (rig.engine.setTempo (0, 6.0f, false), 0);
    EXPECT_FLOAT_EQ (rig.engine.getTempo (0), 6.0f);
    rig.engine.setMasterTempoMode (0, true);
    EXPECT_TRUE (rig.engine.isMasterTempo (0));
    rig.engine.setMasterTempoMode (0, false);
    rig.engine.setTempo (0, 0.0f, false);

    // Loading with no sync master resets the tempo.
    rig.engine.setTempo (0, 5.0f, false);
    // Reloading the same file still resets the tempo, since no deck is sync master.
    ASSERT_TRUE (loadAndWait (rig.engine, 0, path));
    EXPECT_FLOAT_EQ (rig.engine.getTempo (0), 0.0f);
}

TEST (DjEngineFacade, TwoDecksReachTheMasterThroughRouteCrossFaderAndVolume)
{
    tvtest::TempFolder dir;
    // Deck 0: a 441 Hz sine (period 100 frames); deck 1: a constant level.
    const auto sine = writeWav (dir, "sine.wav", 4.0, [] (int i) { return SINE_AMPLITUDE * std::sin (2 * M_PI * i / 100.0); });
    const auto dc = writeWav (dir, "dc.wav", 4.0, [] (int) { return DC_LEVEL; });
    NullDeviceRig rig;
    // From here the device thread runs the callback, and the captures read its output.
    rig.start();
    ASSERT_TRUE (loadAndWait (rig.engine, 0, sine));
    ASSERT_TRUE (loadAndWait (rig.engine, 1, dc));
    rig.engine.play (0, true);
    rig.engine.play (1, true);
    ASSERT_TRUE (rig.engine.isPlaying (0) && rig.engine.isPlaying (1));

    // 0.5 / sqrt (2), about 0.354.
    const double sineRms = SINE_AMPLITUDE / std::sqrt (2.0);
    {
        SCOPED_TRACE ("cross-fader at A: deck 0 alone");
        const auto s = rig.capture (4096);
        EXPECT_NEAR (mean (s, 0), 0.0, 0.01);
        EXPECT_NEAR (acRms (s, 0), sineRms, 0.01);
        EXPECT_NEAR (acRms (s, 1), sineRms, 0.01);
        EXPECT_LT (periodicityError (s, 100), 0.002); // still the 441 Hz sine
        EXPECT_GT (periodicityError (s, 50), 0.9);    // and not a constant
    }
    {
        SCOPED_TRACE ("cross-fader at B: deck 1 alone");
        rig.engine.setCrossFader (1.0);
        const auto s = rig.capture (4096);
        // At B only deck 1's constant passes, at full gain, and it carries no AC part.
        EXPECT_NEAR (mean (s, 0), DC_LEVEL, 0.001);
        EXPECT_LT (acRms (s, 0), 0.001);
    }
    {
        SCOPED_TRACE ("centre on curve 1");
        rig.engine.setCrossFader (0.5);
        const auto s = rig.capture (4096);
        // At the centre the two decks add: the mean comes only from the DC deck through side B,
        // and the AC part only from the sine through side A.
        EXPECT_NEAR (mean (s, 1), DC_LEVEL * CENTRE_B, 0.002);
        EXPECT_NEAR (acRms (s, 1), sineRms * CENTRE_A, 0.01);
    }
    {
        SCOPED_TRACE ("master volume at half the knob");
        rig.engine.setMasterVolume (0.5);
        // The volume gain multiplies both parts of the centre mix checked above.
        EXPECT_NEAR (rig.engine.getMasterVolumeGain(), 0.149846, 1e-5);
        const auto s = rig.capture (4096);
        EXPECT_NEAR (mean (s, 0), DC_LEVEL * CENTRE_B * 0.149846, 0.001);
        EXPECT_NEAR (acRms (s, 0), sineRms * CENTRE_A * 0.149846, 0.003);
        rig.engine.setMasterVolume (1.0);
    }
    {
        SCOPED_TRACE ("channel 1 switched to deck 0: both sides carry the sine");
        // Deck 0 now feeds both channels, so its sine reaches the master through side A and side B
        // in phase, and the two amplitudes add.
        rig.engine.setRoute (0, 1);
        const auto s = rig.capture (4096, 44100 / 2); // past the 200 ms switch fade
        EXPECT_NEAR (mean (s, 0), 0.0, 0.01);
        EXPECT_NEAR (acRms (s, 0), sineRms * (CENTRE_A + CENTRE_B), 0.02);
        EXPECT_LT (periodicityError (s, 100), 0.004);
    }
    {
        SCOPED_TRACE ("paused decks are silent");
        // Both decks are paused, so no deck audio is left to reach the master.
        rig.engine.pause (0);
        rig.engine.pause (1);
        const auto s = rig.capture (2048);
        // Level and offset summed, so neither alone can pass the bound.
        EXPECT_LT (acRms (s, 0) + std::abs (mean (s, 0)), 1e-4);
    }
    // Puts deck 1 back on channel 1, as every rig expects.
    rig.engine.setRoute (1, 1);
}

TEST (DjEngineFacade, FortyEightKilohertzDeviceGetsTheConvertedMaster)
{
    tvtest::TempFolder dir;
    const auto dc = writeWav (dir, "dc.wav", 3.0, [] (int) { return DC_LEVEL; });
    NullDeviceRig rig (48000.0, 512);
    rig.start();
    // Only deck 1, with the fader at B, so the master carries the constant alone.
    ASSERT_TRUE (loadAndWait (rig.engine, 1, dc));
    rig.engine.setCrossFader (1.0);
    rig.engine.play (1, true);
    // 4800 frames is 100 ms at the device rate; a constant must come through the conversion with
    // its level kept and no ripple.
    const auto s = rig.capture (4800);
    EXPECT_NEAR (mean (s, 0), DC_LEVEL, 0.002);
    EXPECT_LT (acRms (s, 0), 0.002);
}

TEST (DjEngineFacade, LinkMonitorSilencesTheDeviceAndRendersThroughTheLink)
{
    tvtest::TempFolder dir;
    const auto dc = writeWav (dir, "dc.wav", 3.0, [] (int) { return DC_LEVEL; });
    NullDeviceRig rig;
    rig.start();
    ASSERT_TRUE (loadAndWait (rig.engine, 1, dc));
    rig.engine.setCrossFader (1.0);
    rig.engine.play (1, true);

    std::vector<float> left (336), right (336);
    float* outs[2] = { left.data(), right.data() };
    // While the monitor is off the outputs are left untouched, so left stays at its initial 0.
    rig.engine.processLinkMonitorBlock (nullptr, outs, 336); // off: nothing rendered
    EXPECT_EQ (left[100], 0.0f);

    rig.engine.configureLinkMonitor (48000, 336);
    rig.engine.startLinkMonitor();
    // Starting the monitor must leave the deck buffers at least as large as the mixer's engine
    // buffer.
    EXPECT_GE (playengine::PlayEngine::getInstance()->getBufferCapacity(),
               (int) mixerengine::MixerEngine::getInstance()->getEngineBufferFrames());
    // Exact zeros: while the monitor is on, the device callback renders nothing.
    const auto s = rig.capture (2048, 512);
    EXPECT_EQ (mean (s, 0), 0.0);
    EXPECT_EQ (acRms (s, 0), 0.0);
    double sum = 0;
    // Averages one sample over 20 link blocks, so a single block's ramp cannot decide the result.
    for (int b = 0; b < 20; ++b)
    {
        rig.engine.processLinkMonitorBlock (nullptr, outs, 336);
        sum += right[300];
    }
    EXPECT_NEAR (sum / 20, DC_LEVEL, 0.01);

    rig.engine.stopLinkMonitor();
    EXPECT_FALSE (rig.engine.isLinkMonitorOn());
    // After stopping, the device output carries the deck again.
    const auto after = rig.capture (2048);
    EXPECT_NEAR (mean (after, 0), DC_LEVEL, 0.002);
}

TEST (DjEngineFacade, CallbackAllocatesNothingAfterTheDeviceStart)
{
    tvtest::TempFolder dir;
    const auto sine = writeWav (dir, "sine.wav", 3.0, [] (int i) { return SINE_AMPLITUDE * std::sin (2 * M_PI * i / 100.0); });
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        NullDeviceRig rig (rate, 512);
        // The test thread makes every callback, so only its allocations are counted, not the
        // device thread's.
        rig.engine.audioDeviceAboutToStart (&rig.device); // the test thread drives the callback
        ASSERT_TRUE (loadAndWait (rig.engine, 0, sine));
        ASSERT_TRUE (loadAndWait (rig.engine, 1, sine));
        rig.engine.setMasterTempoMode (1, true);
        rig.engine.setTempo (1, 3.0f, false);
        rig.engine.setCrossFader (0.5);
        rig.engine.play (0, true);
        rig.engine.play (1, true);
        std::vector<float> left (512), right (512);
        float* outs[2] = { left.data(), right.data() };
        // This block runs before counting starts, so any work done once on the first block is not
        // counted.
        rig.engine.audioDeviceIOCallback (nullptr, 0, outs, 2, 512); // first block outside the count

        // Reset and then enabled on this thread only; the reader threads decoding meanwhile are
        // not counted.
        alloccount::allocations = 0;
        alloccount::countOnThisThread = true;
        double energy = 0;
        for (int b = 0; b < 40; ++b)
        {
            rig.engine.audioDeviceIOCallback (nullptr, 0, outs, 2, 512);
            // One sample per block is enough to prove the blocks were not silent.
            energy += std::abs (left[200]);
        }
        rig.engine.setRoute (0, 1); // a route switch runs inside the callback too
        for (int b = 0; b < 20; ++b)
            rig.engine.audioDeviceIOCallback (nullptr, 0, outs, 2, 512);
        alloccount::countOnThisThread = false;
        EXPECT_EQ (alloccount::allocations.load(), 0);
        EXPECT_GT (energy, 1.0); // the blocks carried sound
        // Undoes the route, master tempo and tempo changes before the next rate's rig.
        rig.engine.setRoute (1, 1);
        rig.engine.setMasterTempoMode (1, false);
        rig.engine.setTempo (1, 0.0f, false);
    }
}
