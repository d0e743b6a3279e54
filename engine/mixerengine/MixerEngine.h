#pragma once
#include "engine/mixerengine/DeviceRouteMngr.h"
#include "engine/mixerengine/HeadPhone.h"
#include "engine/mixerengine/InputChannel.h"
#include "engine/mixerengine/MasterOut.h"
#include "engine/mixerengine/OutputChannel.h"
#include "engine/mixerengine/RouteTable.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace mixerengine
{
/*  MixerEngine: two input channels, the master bus (output channel 0) and a silent output
    channel 1, the master output and the headphone output. One block: every input channel
    (route stage, cross-fader), every output channel (sum, master volume, peaks), every output
    device (conversion, terminal write).
    Buffers are sized for the larger of what the device and the link ask for: the device's needs
    come with changeBufferSize at device start, the link's with configureLinkMonitor; a block
    larger than the buffers, or one before the first device start, is silence.
    Threads: process, prepareOutputDevices, changeBufferSize, initRouting and
    configureLinkMonitor run under the facade's engine lock; the other setters run on the message
    thread without it and take at most a smoother's lock. Nothing on the block path allocates,
    locks or logs. */
class MixerEngine
{
public:
    static constexpr int NUM_INPUT_CHANNELS = 2;
    static constexpr unsigned ENGINE_RATE = 44100;

    /** The process-wide engine on the process-wide terminal tables, created on first use. */
    static MixerEngine* getInstance();
    /** Deletes the process-wide engine (the facade's destruction). */
    static void deleteInstance();

    MixerEngine (RouteTable& routes, DeviceRouteMngr& terminals);
    ~MixerEngine();

    /** The channel with that number; null (and a trace line) for none. Not on the audio thread. */
    InputChannel* getInputChannelObject (int number) const;
    OutputChannel* getOutputChannelObject (int number) const;
    MasterOut& getMasterOut() noexcept { return *masterOut; }
    HeadPhone& getHeadPhone() noexcept { return *headPhone; }

    /** -1 for a missing channel or a player outside 0..9, else 0. */
    int setRoute (int channel, int player);
    int initRouting();

    int getCrossFaderAssign (int channel) const;
    int setCrossFaderAssign (int channel, int assign);
    double getCrossFader() const;
    int setCrossFader (double position);
    int setCrossFaderCurve (int curve);
    double getMasterVolume() const;
    int setMasterVolume (double knob);
    double getMasterVolumeGain() const;
    double getMasterBalance() const;
    int setMasterBalance (double knob);

    double getHeadphoneCueLevel() const { return headPhone->getLevel(); }
    int setHeadphoneCueLevel (double x)
    {
        headPhone->setLevel (x);
        return 0;
    }
    double getRateHeadphoneCueMix() const { return headPhone->getMix(); }
    int setRateHeadphoneCueMix (double x)
    {
        headPhone->setMix (x);
        return 0;
    }
    int getOutputChHeadphoneCue() const { return headPhone->getMasterCue(); }
    int setOutputChHeadphoneCue (int flag)
    {
        headPhone->setMasterCue (flag);
        return 0;
    }

    int getHeadphoneCue (int channel) const;
    int setHeadphoneCue (int channel, int flag);
    double getDigitalTrim (int channel) const;
    int setDigitalTrim (int channel, double knob);
    double getChannelFader (int channel) const;
    int setChannelFader (int channel, double position);
    int getChannelFaderCurveType (int channel) const;
    int setChannelFaderCurveType (int channel, int curve);
    int getIsolatorMode (int channel) const;
    int setIsolatorMode (int channel, int mode);
    int setEqualizerRange (int channel, int flag);
    double getEqualizer (int channel, int band) const;
    int setEqualizer (int channel, int band, double value);
    int getInstFxType (int channel) const;
    int setInstFxType (int channel, int kind);
    double getInstFxParamA (int channel) const;
    int setInstFxParamA (int channel, double x);
    double getInstFxParamB (int channel) const;
    int setInstFxParamB (int channel, double x);

    /** Whole dB since the last read of that side (see readPeakLevel). */
    int getOutputLevel (int outputChannel, int side);
    int getInputLevel (int channel, int side);

    bool isLinkMonitorOn() const noexcept { return masterOut->isLinkMonitorOn(); }
    void startLinkMonitor() noexcept { masterOut->startLinkMonitor(); }
    void stopLinkMonitor() noexcept { masterOut->stopLinkMonitor(); }
    void resetLinkMonitor() noexcept { masterOut->resetLinkMonitor(); }
    /** Engine lock held: may grow the buffers to the link's block. */
    void configureLinkMonitor (unsigned linkRate, unsigned block);

    /** Device rates the output conversion can serve; only these are to be offered. */
    static bool isSupportedDeviceRate (double rate) noexcept { return AbstractOutputDevice::isSupportedDeviceRate (rate); }

    /** Prepares every output device's converter; answers the engine block (0 with no device,
        or for a device rate that isSupportedDeviceRate refuses). */
    unsigned prepareOutputDevices (unsigned engineRate, unsigned deviceRate, unsigned deviceBlock);
    /** Reallocates every buffer (zeroed) for the device's blocks, or the link's where larger. */
    void changeBufferSize (unsigned engineBlock, unsigned deviceBlock);
    /** The effects are prepared by their own units; these keep the device-start order. */
    void prepareEqualizers (unsigned rate, unsigned block);
    void prepareBeatEffects (unsigned rate, unsigned block);
    void prepareInstFx (unsigned rate, unsigned block);

    /** Audio thread: engine frames for the next device block. */
    unsigned getEngineFrames (unsigned deviceFrames) noexcept { return masterOut->getInputFrames (deviceFrames); }
    /** Audio thread: one block. Always 0. */
    int process (unsigned engineFrames, unsigned deviceFrames) noexcept;

    /** Frames every engine-rate buffer holds: the decks' block buffers must hold as many. */
    unsigned getEngineBufferFrames() const noexcept { return engineFrames; }
    unsigned getDeviceBufferFrames() const noexcept { return deviceFrames; }

private:
    void resizeBuffers();

    RouteTable& routes;
    DeviceRouteMngr& terminals;
    std::vector<std::unique_ptr<InputChannel>> inputChannels;
    std::vector<std::unique_ptr<OutputChannel>> outputChannels;
    std::vector<std::unique_ptr<AbstractOutputDevice>> outputDevices;
    MasterOut* masterOut = nullptr;
    HeadPhone* headPhone = nullptr;

    // Sizes asked for by the device and the link, and what the buffers hold (their maxima).
    unsigned deviceEngineBlock = 0, deviceBlock = 0, linkEngineBlock = 0, linkBlock = 0;
    unsigned engineFrames = 0, deviceFrames = 0;
};
}
