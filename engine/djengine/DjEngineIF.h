#pragma once
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

namespace djengine
{
/*  The engine facade: the audio device manager whose device drives the engine, and the master
    section. In this build the play and mixer engines are absent: the device manager and the
    master volume are real; the deck operations log "audio engine not available" to standard
    error and answer -1. Setters answer 0 on success, -1 on refusal.
    The process-wide facade is created under a lock on first use (getInstance); deleteInstance
    deletes it, closing its device, and so does the shutdown if nobody did before. */
class DjEngineIF : public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (DjEngineIF, false)

    ~DjEngineIF() override;

    /** The engine's audio device manager. Message thread. */
    juce::AudioDeviceManager& getAudioDeviceManager() noexcept { return deviceManager; }

    /** Selects the metronome click sound of a deck. */
    int selectMetronome (int deck, int sound);
    /** Metronome level of a deck: 0 gives 0.5, 1 gives 0.75, 2 gives 1.0, others switch it off. */
    int setMetronomeLevel (int deck, int level);

    /** Master volume 0 to 1 (clamped). Any thread. */
    int setMasterVolume (double volume);
    double getMasterVolume() const noexcept { return masterVolume.load(); }

    /** The equaliser mode of a mixer channel; -1 while the mixer engine is absent. */
    int getIsolatorMode (int channel);
    /** The channel-fader curve type of a channel; -1 while the mixer engine is absent. */
    int getChannelFaderCurveType (int channel);

private:
    DjEngineIF() = default;
    int refuse (const char* operation);

    juce::AudioDeviceManager deviceManager;
    std::atomic<double> masterVolume { 0.5 };

    JUCE_DECLARE_NON_COPYABLE (DjEngineIF)
};
}
