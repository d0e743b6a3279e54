#pragma once
#include <juce_audio_devices/juce_audio_devices.h>

#include "engine/playengine/AutoBeatLength.h"
#include "engine/playengine/CueDescriptor.h"
#include "engine/playengine/LoadRequest.h"

namespace playengine { class PlayEngine; }
namespace mixerengine { class MixerEngine; }

namespace djengine
{
/** The engine's internal rate: the decks and the mixer always run at it. */
constexpr int ENGINE_SAMPLE_RATE = 44100;
/** Buffers are sized for device blocks of at least this many frames. */
constexpr int MIN_DEVICE_BLOCK = 336;

/** The engine's device manager: ALSA and JACK where the toolkit has them, then "Null" (no
    hardware; a thread calls the callback at the block rate). Only the rates the engine's output
    converter supports are offered (isSupportedRate). */
class TunevaultAudioDeviceManager : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
    /** Whether the engine can run a device at this rate. */
    static bool isSupportedRate (double rate) noexcept;
    /** The device's rates that the engine supports. */
    static juce::Array<double> getSupportedSampleRates (juce::AudioIODevice& device);
};

/*  DjEngineIF: the single way into the audio engine. It owns the device manager and the engine
    lock, it is the device callback, and it forwards every deck operation to the play engine and
    every mixer operation to the mixer engine. Every operation runs on the caller's thread; only
    the device callback, audioDeviceAboutToStart and the link-monitor start, stop and block
    rendering take the engine lock (held for a whole block, so a block never sees buffers being
    resized). Lock order: engine lock, beat-sync lock, deck lock, reader locks.
    The callback allocates nothing: every buffer is sized in audioDeviceAboutToStart. */
class DjEngineIF : public juce::AudioIODeviceCallback, public juce::ChangeBroadcaster, private juce::DeletedAtShutdown
{
public:
    /** The process-wide facade, created on first use; null only for a call made from inside the
        construction itself. deleteInstance (or the toolkit's shutdown) deletes it. */
    static DjEngineIF* getInstance();
    static void deleteInstance();
    ~DjEngineIF() override;

    // Device side.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceIOCallback (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                int numSamples) noexcept;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    TunevaultAudioDeviceManager& getAudioDeviceManager() noexcept { return deviceManager; }
    void initializeAudioDevice (int blockSize);
    void shutdownAudioDevice();
    int getInputDeviceTerminal (int terminal, int side);
    int setInputDeviceTerminal (int terminal, int side, int channel);
    int getOutputDeviceTerminal (int terminal, int side);
    int setOutputDeviceTerminal (int terminal, int side, int channel);
    int setRoute (int player, int channel);

    // Mixer.
    int getOutputLevel (int channel, int side);
    int getInputLevel (int channel, int side);
    double getHeadphoneCueLevel();
    int setHeadphoneCueLevel (double level);
    double getRateHeadphoneCueMix();
    int setRateHeadphoneCueMix (double mix);
    int getOutputChHeadphoneCue (int id);
    int setOutputChHeadphoneCue (int id, uint8_t flag);
    int getHeadphoneCue (int channel);
    int setHeadphoneCue (int channel, int flag);
    int getIsolatorMode (int channel);
    int setIsolatorMode (int channel, int mode);
    int setEqualizerRange (int channel, int range, double extra = 0.0);
    double getEqualizer (int channel, int band);
    int setEqualizer (int channel, int band, double gain);
    int setCrossFaderCurve (int curve);
    double getCrossFader();
    int setCrossFader (double position);
    int getCrossFaderAssign (int channel);
    int setCrossFaderAssign (int channel, int assign);
    double getMasterVolumeGain();
    double getMasterVolume();
    int setMasterVolume (double volume);
    double getMasterBalance();
    int setMasterBalance (double balance);
    double getDigitalTrim (int channel);
    int setDigitalTrim (int channel, double trim);
    int getChannelFaderCurveType (int channel);
    int setChannelFaderCurveType (int channel, int curve);
    double getChannelFader (int channel);
    int setChannelFader (int channel, double position);
    double getInstFxParamA (int channel);
    int setInstFxParamA (int channel, double value);
    double getInstFxParamB (int channel);
    int setInstFxParamB (int channel, double value);
    int getInstFxType (int channel);
    int setInstFxType (int channel, int kind);

    // Effect unit: there is none behind these; each answers a constant and changes nothing.
    int getEffectState (int) { return -1; }
    bool isBeatEffectOn() { return false; }
    int setBeatEffectOn (bool) { return 0; }
    int tapBeatEffect() { return 0; }
    int selectBeatEffect (int) { return 0; }
    int getBeatEffectBeat() { return 1; }
    int setBeatEffectBeat (int) { return 0; }
    int setBeatEffectParameter (int, int, double) { return 0; }
    int setBeatEffectLevel (int, double) { return 0; }
    int getEffectTapCount() { return 1; }
    int getEffectTapMaxInterval() { return 4000; }
    int getEffectBpm() { return 500; }
    int tapEffectTempo (void*) { return 0; }
    int selectColorEffect (int) { return 0; }
    bool isEffectBoost() { return false; }
    int setEffectBoost (bool) { return 0; }
    int getEffectUnitCount() { return 10; }

    // Link monitoring.
    void startLinkMonitor();
    void stopLinkMonitor();
    void resetLinkMonitor();
    void configureLinkMonitor (int sampleRate, int blockSize);
    void processLinkMonitorBlock (const float* const* inputs, float* const* outputs, int numSamples) noexcept;
    bool isLinkMonitorOn() const noexcept;

    // Decks.
    int setMetronomeLevel (int deck, int level);
    int selectMetronome (int deck, int type);
    int getAutoBeatLoopOutTime (int deck);
    playengine::AutoBeatLength getAutoBeatLoop (int deck);
    bool isAutoBeatLooping (int deck, bool flag);
    int setAutoBeatLoop (int deck, playengine::AutoBeatLength length);
    bool doLoopDouble (int deck);
    bool doLoopCutter (int deck);
    bool isAtBackCue (int deck);
    int getLoopingCueType (int deck);
    int setLoopOutTime (int deck, int ms);
    bool hasValidLoop (int deck);
    bool isLooping (int deck, bool includeAuto);
    int exitLoop (int deck);
    int callCue (int deck, int slot, bool enableLoop);
    int registerHotCue (int deck, int slot);
    playengine::CueDescriptor getCuePoint (int deck, int slot);
    int setCueTime (int deck, int slot, const playengine::CueDescriptor& cue, playengine::AutoBeatLength length);
    bool setSync (int deck, bool on);
    int getSyncBpm (int deck);
    bool isSyncStateSettled (int deck);
    bool isSyncLocked (int deck);
    bool isSyncEnabled (int deck);
    int getSyncMaster();
    bool isQuantize (int deck);
    int setQuantize (int deck, bool on);
    int setTrackBeatInfo (int deck, int count, const db::BeatGridEntry* entries);
    float getBpm (int deck, bool flag);
    int stopSearch (int deck);
    int startSearch (int deck, int direction, int row);
    bool isReverse (int deck);
    int setReverse (int deck, bool on);
    bool isMasterTempo (int deck);
    int setMasterTempoMode (int deck, bool on);
    int getJogMode (int deck);
    int setJogMode (int deck, int mode);
    bool isJogTouched (int deck);
    int touchJog (int deck, bool touched);
    int setJogRingSpeed (int deck, float speed);
    int setJogSpeed (int deck, float speed);
    float getTempo (int deck);
    int setTempo (int deck, float percent, bool flag);
    void getReadBufferInfo (int deck, int& aheadMs, int& behindMs, int& positionMs);
    int getTrackLength (int deck);
    int requestReadAtPosition (int deck);
    int getPosition (int deck);
    int setPosition (int deck, int ms);
    bool isTrackEnd (int deck);
    bool isPlaying (int deck);
    int play (int deck, bool direct);
    int pause (int deck);
    bool isLoaded (int deck);
    int ejectTrack (int deck);
    int loadTrack (int deck, const playengine::LoadRequest& request);
    juce::String getLoadedFilePath (int deck);

    /** The engine block capacity the last device start prepared (0 before any). */
    int getEngineBlockCapacity() const noexcept { return engineBlockCapacity; }

private:
    DjEngineIF();
    void renderBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                      int numSamples) noexcept;
    void growDeckBuffers();

    TunevaultAudioDeviceManager deviceManager;
    juce::CriticalSection engineLock;
    playengine::PlayEngine* playEngine = nullptr;
    mixerengine::MixerEngine* mixerEngine = nullptr;
    int engineBlockCapacity = 0;

    JUCE_DECLARE_NON_COPYABLE (DjEngineIF)
};
}
