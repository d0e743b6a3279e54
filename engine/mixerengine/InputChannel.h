#pragma once
#include "engine/dsp/EngineFrame.h"
#include "engine/mixerengine/AbstractEqualizer.h"
#include "engine/mixerengine/BeatEffect.h"
#include "engine/mixerengine/ChannelFaderGain.h"
#include "engine/mixerengine/CrossFaderGain.h"
#include "engine/mixerengine/InstFx.h"
#include "engine/mixerengine/RouteTable.h"
#include "engine/mixerengine/Smoother.h"
#include "engine/mixerengine/SoundColorFx.h"
#include "engine/mixerengine/TrimGain.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace mixerengine
{
/*  InputChannel: one mixer channel. Its signal is the routed player's block x route level x
    route-switch fade, then x cross-fader gain. Trim, channel fader, equaliser/isolator,
    instant-effect and headphone-cue settings are held and reported, not applied: the channel
    owns one object of every effect class and keeps the current one of each family, whose
    stored values the getters report, but process runs none of them.
    Route switching: setRoute (message thread) writes the requested route and then the switch
    state 0; the audio thread walks 0 -> 1 (faded out) -> 2 (faded in on the new route) -> 3
    (steady), deciding once per block at its start. The switch happens at a block start with
    the fade at rest at 0.
    Threads: process and changeBufferSize run under the engine lock (audio thread, device start);
    the setters run on the message thread and take only their smoother's lock. Effect selection
    and preparation (which allocates) take the channel's effect lock; process never touches the
    effect objects. */
class InputChannel
{
public:
    static constexpr int STATE_REQUESTED = 0, STATE_FADED_OUT = 1, STATE_FADED_IN = 2, STATE_STEADY = 3;
    static constexpr int NUM_INST_FX_KINDS = 7;

    InputChannel (int number, RouteTable& routes);
    ~InputChannel();

    int getNumber() const noexcept { return number; }

    /** Frees and reallocates the frame buffers (zeroed) for blocks of up to `block` frames.
        Engine lock held; never during process. */
    void changeBufferSize (unsigned block);
    unsigned getBufferSize() const noexcept { return bufferFrames; }

    /** Audio thread: route stage, then cross-fader stage, over n frames (n is clamped to the
        buffers; with no buffers or no routed player the channel outputs silence). */
    void process (unsigned n) noexcept;
    /** The channel output of the last process call. */
    const EngineFrame* getOutput() const noexcept { return channelOutput.get(); }
    const EngineFrame* getRouteOutput() const noexcept { return routeOutput.get(); }

    // Routing (message thread writes, audio thread reads).
    /** Requests player `route` (0..9); nothing when it is already the requested route. */
    void requestRoute (int route) noexcept;
    /** Applies the requested route at once, without a fade (device start, engine lock held). */
    void initRouting() noexcept;
    int getRequestedRoute() const noexcept { return requestedRoute.load(); }
    int getActiveRoute() const noexcept { return activeRoute; }
    int getSwitchState() const noexcept { return switchState.load(); }
    float getRouteLevel() const noexcept { return routeLevel; }
    const Smoother& getSwitchFade() const noexcept { return switchFade; }

    CrossFaderGain& getCrossFader() noexcept { return crossFader; }
    ChannelFaderGain& getChannelFader() noexcept { return channelFader; }
    TrimGain& getTrim() noexcept { return trim; }

    void setHeadphoneCue (int flag) noexcept { headphoneCue = (uint8_t) flag; }
    int getHeadphoneCue() const noexcept { return headphoneCue; }

    /** Kinds 0..6; anything else selects 0. The new current effect gets the previous one's rate
        and block size, is prepared and receives its parameters 0 and 1. */
    void setInstFxType (int kind);
    int getInstFxType() const noexcept { return instFxKind; }
    void setInstFxParamA (double x);
    void setInstFxParamB (double x);
    double getInstFxParamA() const;
    double getInstFxParamB() const;

    /** Mode 0 makes the equaliser current, 1 the isolator, others keep the current object; the
        current object is then prepared, reset and receives the band values the previous one held. */
    void setIsolatorMode (int mode);
    int getIsolatorMode() const noexcept { return isolatorMode; }
    /** Flag 1 makes the isolator current, anything else the equaliser; no values carried. */
    void setEqualizerRange (int flag);
    bool isIsolatorCurrent() const;
    /** Bands 0..2 (high, mid, low): stores the value in the current object and asks its gain
        for it; others are ignored (get answers 0.5). */
    void setEqualizer (int band, double value);
    double getEqualizer (int band) const;

    /** The current object of each family gets the rate and block size and is prepared. */
    void prepareInstFx (uint32_t rate, int block);
    void prepareBeatEffect (uint32_t rate, int block);
    void prepareEqualizer (uint32_t rate, int block);

    /** The current objects (control side; the signal path does not run them). */
    const InstFx& getCurrentInstFx() const;
    const BeatEffect& getCurrentBeatEffect() const;
    const SoundColorFx& getCurrentColorFx() const;
    const AbstractEqualizer& getCurrentEqualizer() const;

    double* getPeaks() noexcept { return peaks; }

    /** Held while initRouting applies the route. */
    juce::CriticalSection& getLock() noexcept { return lock; }

private:
    void routeStage (unsigned n) noexcept;

    const int number;
    RouteTable& routes;
    std::unique_ptr<EngineFrame[]> routeOutput, channelOutput;
    unsigned bufferFrames = 0;
    float routeLevel = 1.0f; // Audio thread (and initRouting under the engine lock).

    std::array<std::unique_ptr<InstFx>, NUM_INST_FX_KINDS> instFx;
    InstFx* currentInstFx = nullptr;
    int instFxKind = 0;
    std::vector<std::unique_ptr<BeatEffect>> beatEffects; // Off first, then the five effects
    BeatEffect* currentBeatEffect = nullptr;
    std::unique_ptr<SoundColorFx> colorFxOff, colorFxFilter;
    SoundColorFx* currentColorFx = nullptr;
    std::unique_ptr<AbstractEqualizer> isolator, equalizer;
    AbstractEqualizer* currentEq = nullptr;
    int isolatorMode = 0;
    juce::CriticalSection effectLock;
    uint8_t headphoneCue = 0;

    TrimGain trim;
    ChannelFaderGain channelFader;
    CrossFaderGain crossFader;
    Smoother switchFade;
    double peaks[2] { 0.0, 0.0 }; // No stage meters the input channel: they stay 0.

    std::atomic<int> requestedRoute { 0 };
    int activeRoute = 0;
    std::atomic<int> switchState { STATE_STEADY };
    juce::CriticalSection lock;
};
}
