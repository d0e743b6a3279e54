#pragma once
#include <juce_core/juce_core.h>
#include <memory>
#include <vector>
#include "engine/dsp/EngineFrame.h"
#include "engine/playengine/AutoBeatLength.h"
#include "engine/playengine/CueDescriptor.h"
#include "engine/playengine/LoadRequest.h"
#include "engine/playengine/Player.h"

namespace playengine
{
class QuantizedBpm;
class BpmSync;
struct SyncComponents;

/** One deck's way into the mixer: the deck's player and the block buffer it renders into,
    published in the route table under the deck number. */
class InputChannel
{
public:
    InputChannel (int index, std::unique_ptr<AbstractInputDevice> source);
    virtual ~InputChannel();

    /** Engine lock held: withdraws the buffer, allocates n frames (16-byte aligned, not cleared:
        every block writes all the frames the mixer reads) and publishes it again. */
    void changeBufferSize (int n);
    /** Audio thread, engine lock held: the source fills the buffer. */
    void render (int deviceFrames, int engineFrames) noexcept;

    int getIndex() const noexcept { return index; }
    AbstractInputDevice* getSource() const noexcept { return source.get(); }
    const EngineFrame* getBuffer() const noexcept { return buffer.get(); }
    int getCapacity() const noexcept { return capacity; }

private:
    const int index;
    std::unique_ptr<AbstractInputDevice> source;
    std::unique_ptr<EngineFrame[]> buffer;
    int capacity = 0;
};

/*  PlayEngine: the two decks and what spans them (their input channels, the tempo quantizer and
    beat sync). It turns deck operations (deck number first, milliseconds) into player
    operations (frames) and answers a neutral value for a deck number other than 0 or 1.
    Deck operations run on the caller's thread; each player guards itself with its deck lock.
    render and changeBufferSize run under the facade's engine lock. */
class PlayEngine
{
public:
    static constexpr int NUM_DECKS = 2;

    static PlayEngine* getInstance();
    static void deleteInstance();
    ~PlayEngine();

    Player* getPlayer (int deck) const;
    static int msToFrames (int ms, uint32_t rate) noexcept;
    static int framesToMs (int frames, uint32_t rate) noexcept;

    void render (int deviceFrames, int engineFrames) noexcept;
    /** Once per device block after the decks rendered. */
    void updateSync() noexcept;
    void changeBufferSize (int n);
    void setSampleRate (uint32_t rate);
    int getBufferCapacity() const noexcept { return capacity; }
    BpmSync* getBpmSync() const noexcept { return bpmSync; }
    const InputChannel* getInputChannel (int deck) const;

    void setMetronomeLevel (int d, int code);
    void selectMetronome (int d, int type);
    int loadTrack (int d, const LoadRequest& request);
    int ejectTrack (int d);
    bool isLoaded (int d) const;
    int play (int d);
    int playThroughSync (int d);
    int pause (int d);
    bool isPlaying (int d) const;
    int getPosition (int d) const;
    int setPosition (int d, int ms);
    int getTrackLength (int d) const;
    bool isTrackEnd (int d) const;
    int requestReadAtPosition (int d);
    void getReadBufferInfo (int d, int& aheadMs, int& behindMs, int& positionMs) const;
    juce::String getLoadedFilePath (int d) const;
    void setTrackBeatInfo (int d, int count, const db::BeatGridEntry* entries);
    float getBpm (int d, bool flag) const;
    int setTempo (int d, float percent, bool flag);
    float getTempo (int d) const;
    int setMasterTempoMode (int d, bool on);
    bool isMasterTempo (int d) const;
    bool isReverse (int d) const;
    bool isJogTouched (int d) const;
    bool isQuantize (int d) const;
    bool isAtBackCue (int d) const;
    int getJogMode (int d) const;
    int setReverse (int d, bool on);
    int setQuantize (int d, bool on);
    int setJogMode (int d, int mode);
    int touchJog (int d, bool touched);
    int setJogSpeed (int d, float speed);
    int setJogRingSpeed (int d, float speed);
    int startSearch (int d, int direction, int row);
    int stopSearch (int d);
    bool setSync (int d, bool on);
    bool isSyncEnabled (int d) const;
    bool isSyncStateSettled (int d) const;
    bool isSyncLocked (int d) const;
    int getSyncBpm (int d) const;
    int getSyncMaster() const;

    CueDescriptor getCuePoint (int d, int slot) const;
    int setCueTime (int d, int slot, const CueDescriptor& cue, AutoBeatLength length);
    int callCue (int d, int slot, bool enableLoop);
    int registerHotCue (int d, int slot);

    int exitLoop (int d);
    bool isLooping (int d, bool includeAuto) const;
    bool hasValidLoop (int d) const;
    int getLoopingCueType (int d) const;
    int setLoopOutTime (int d, int ms);
    bool doLoopDouble (int d);
    bool doLoopCutter (int d);
    int setAutoBeatLoop (int d, AutoBeatLength length);
    AutoBeatLength getAutoBeatLoop (int d) const;
    bool isAutoBeatLooping (int d, bool flag) const;
    int getAutoBeatLoopOutTime (int d) const;

private:
    PlayEngine();
    /** The quantized out point for in point inQ (both ms), as a quantized cue takes it. */
    int quantizedOut (const Player& p, int inQ, int out) const;
    static bool validSlot (int slot) noexcept { return slot >= 0 && slot < CUE_SLOT_COUNT; }

    std::vector<std::unique_ptr<InputChannel>> inputChannels;
    std::vector<Player*> players;
    std::vector<AbstractInputDevice*> inputDevices; // further input devices: none
    std::unique_ptr<QuantizedBpm> quantizer;
    std::unique_ptr<SyncComponents> syncComponents;
    BpmSync* bpmSync = nullptr;
    int capacity = 0;

    JUCE_DECLARE_NON_COPYABLE (PlayEngine)
};
}
