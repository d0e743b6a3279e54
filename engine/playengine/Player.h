#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>
#include "app/core/CommonMessageQueue.h"
#include "engine/dsp/FrameSource.h"
#include "engine/dsp/TimeStretchManager.h"
#include "engine/playengine/AbstractInputDevice.h"
#include "engine/playengine/AutoBeatLength.h"
#include "engine/playengine/AutoBeatLoop.h"
#include "engine/playengine/AutoBeatLoopQuantize.h"
#include "engine/playengine/CueDescriptor.h"
#include "engine/playengine/CueTable.h"
#include "engine/playengine/ILooper.h"
#include "engine/playengine/LoadRequest.h"
#include "engine/playengine/LoopCutter.h"
#include "engine/playengine/SearchPlay.h"
#include "engine/reader/BeatPositionControl.h"
#include "engine/reader/PcmReader.h"

namespace playengine
{
constexpr int PLAYER_COMMAND_LOAD_FILE = 0;
constexpr int PLAYER_COMMAND_UNLOAD = 1;
constexpr int PLAYER_COMMAND_EXIT = 2;
constexpr int PLAYER_CHUNK_FRAMES = 512;
constexpr int NO_CUE = 14;
/** The shortest cue loop in frames: 10 ms at 44.1 frames per millisecond. */
constexpr int MIN_CUE_LOOP_FRAMES = 441;

/*  Player: one deck. It holds the loaded track's reader, the time-stretch manager that turns the
    deck's speed into audio, the 14 cue slots, the loopers, skip play and the metronome, and it
    renders one block per device block on the audio thread.

    Threads and locks. The deck lock (re-entrant) guards every field below against the render:
    control operations, the render and the deck thread's publish steps all take it, and the
    render holds it for the whole block. To load, the deck thread takes the reader and the cue
    slots away under the lock, then closes and reopens the reader without it (an open may take
    long; the 24 MiB ring is reused), frees the old slots, and publishes the reader under the
    lock again: a block sees a track or no reader at all, never a reader being closed.
    Lock order: engine lock, deck lock, reader locks.
    The flags loading, loaded and stateChanged are atomics: the control side polls them.  */
class Player : public AbstractInputDevice,
               public juce::Thread,
               public common::CommonMessageQueue,
               public ILooper
{
public:
    explicit Player (int deckNumber);
    ~Player() override;

    //==== loading (any thread; the deck thread does the work)
    /** Copies the request and posts the load; the deck is silent until the file is open. */
    void load (const LoadRequest& request);
    void unload();
    bool isLoaded() const noexcept { return loaded.load(); }
    bool isLoading() const noexcept { return loading.load(); }
    bool hasStateChanged() const noexcept { return stateChanged.load(); }
    void clearStateChanged() noexcept { stateChanged = false; }

    //==== engine
    void render (EngineFrame* frames, int deviceFrames, int engineFrames) override;
    void setSampleRate (uint32_t rate);
    /** Sizes the stretcher and the metronome buffers for blocks of up to n frames. */
    void changeBufferSize (int n);
    uint32_t getSampleRate() const noexcept { return sampleRate; }
    float getSecondsPerFrame() const noexcept { return secondsPerFrame; }

    //==== transport
    void play (bool keepBackCue);
    void pause();
    void setPlaying (bool on);
    void setReverse (bool on);
    void setToBackCue (bool on);
    void setTempo (float percent, bool apply);
    void setMasterTempo (bool on);
    void setQuantize (bool on);
    void setPosition (uint32_t frames);
    void setPositionLocked (uint32_t frames);
    void requestReadAtPosition();
    /** True when the reader holds the frame (or can serve it from the current cue). */
    bool canSeek (uint32_t frame);

    //==== speed model
    void applySpeed (bool immediate);
    void setJogMode (uint32_t mode);
    void touchJog (bool touched);
    void setJogSpeed (float speed);
    void setJogRingSpeed (float speed);
    void jogRingInSync (float speed, float ratio);
    void setSyncRatio (float ratio);
    void setTempoFromFader (bool on);
    bool isTempoFromFader() const noexcept { return tempoFromFader; }
    float getSyncRatio() const noexcept { return syncRatio; }
    void storeSyncRatio (float ratio) { const juce::ScopedLock sl (deckLock); syncRatio = ratio; }
    float getSpeedRatio (bool includeBend) const;
    void clearBend() { const juce::ScopedLock sl (deckLock); bend = 0.0f; }
    /** Tells the stretcher of a jump of frames, for its fade. */
    bool notifyJump (int frames);

    //==== skip play
    void startSearch (int direction, int row);
    void stopSearch();
    bool isSearching() const noexcept { return search.on; }

    //==== track facts
    void setTrackBeatInfo (int count, const db::BeatGridEntry* entries);
    void getBufferInfo (int& aheadFrames, int& behindFrames, uint32_t& positionFrame) const;
    juce::String getFilePath() const;
    uint32_t getTotalFrames() const;
    common::BeatPositionControl::Ptr getBeatGrid() const;
    bool hasBeatGrid() const;
    /** ms of the beat nearest to ms (next false; ties to the later) or the first at or after ms
        (next true; the last beat when none is); 0 without a beat grid. */
    uint32_t findBeatTime (uint32_t ms, bool next) const;
    int beatBpmNearest (uint32_t ms) const;
    int beatBpmBefore (uint32_t ms) const;
    /** trunc(position x 1000 x seconds per frame); 0 while the rate is 0. */
    uint32_t positionMs() const;
    /** The quantize flag is on and the track has a beat grid. */
    bool isQuantizeActive() const;

    //==== cues
    CueDescriptor getCue (int slot) const;
    void setCueIn (int slot, uint32_t in);
    void setCueOutPosition (int slot, uint32_t out);
    bool setCuePosition (int slot, const CueDescriptor& cue, AutoBeatLength length);
    void callCue (int slot, bool enableLoop, bool reRegister);
    void registerHotCue (int slot);
    const CueSlot& getSlot (int slot) const { return cues[slot]; }

    //==== loops
    bool isLooping (bool includeAuto) const;
    bool hasValidLoop() const;
    void startLoop();
    void exitLoop();
    bool setLoopIn (uint32_t in);
    bool setLoopOut (uint32_t out);
    int checkAndAdjustLoopOut (int in, int out, bool trace);
    void moveLoopOut (uint32_t out);
    bool setAutoBeatLoop (AutoBeatLength length);
    bool doLoopDouble();
    bool doLoopCutter();
    bool setCutAppliedLoop (int in, int out, int slot) override;
    AutoBeatLoop* getActiveLooper() const noexcept { return activeLooper; }
    const LoopCutter& getLoopCutter() const noexcept { return loopCutter; }

    //==== metronome
    void setMetronomeLevel (int code);
    void selectMetronome (int type);
    bool isMetronomeOn() const noexcept { return metronomeOn; }
    float getMetronomeLevel() const noexcept { return metronomeLevel; }

    //==== simple queries
    bool isPlaying() const noexcept { return playing; }
    bool isReverse() const noexcept { return reverse; }
    bool isMasterTempo() const noexcept { return masterTempo; }
    uint32_t getJogMode() const noexcept { return jogMode; }
    bool isJogTouched() const noexcept { return jogTouched; }
    float getJogSpeed() const noexcept { return jogSpeed; }
    float getJogRingSpeed() const noexcept { return jogRingSpeed; }
    float getTempo() const noexcept { return tempo; }
    float getBend() const noexcept { return bend; }
    uint32_t getPosition() const noexcept { return position; }
    bool isAtBackCue() const noexcept { return atBackCue; }
    bool isQuantize() const noexcept { return quantize; }
    AutoBeatLength getAutoBeatLength() const noexcept { return autoBeatLength; }
    int getCurrentSlot() const noexcept { return currentSlot; }
    int getStretchMode() const noexcept { return stretchMode; }
    juce::CriticalSection& getLock() noexcept { return deckLock; }

private:
    class ReaderSource;
    class LoadCommand;

    void run() override;
    void stopDeckThread();
    void post (int kind);
    void postLoad (const LoadRequest& request);
    void doLoad (const LoadRequest& request, uint32_t generation);
    void doUnload (uint32_t generation);
    /** Takes the reader and the cue slots away from the render; answers the reader, closed
        (or the spare one, or null). Deck thread. */
    std::unique_ptr<common::PcmReader> takeReader (uint32_t generation, bool unloading);

    void handSpeed (double speed, bool immediate);
    void updateStretchMode();
    void jogSpeedUpdate();
    void applyBend();
    bool inCuePlay() const noexcept { return atBackCue && playing; }
    bool inCueScratch() const noexcept;
    bool parkedAtCue() const noexcept;
    void followTransportLoop();
    double searchSpeed() const noexcept;
    void searchJump (int64_t from);
    void searchBlock();
    uint32_t lastFrame() const;
    void renderMetronome (EngineFrame* out, int n, int64_t oldPosition, int64_t newPosition);

    // Guarded by deckLock (re-entrant); the render holds it for the whole block.
    juce::CriticalSection deckLock;
    std::unique_ptr<common::PcmReader> reader;
    // Deck thread only: the closed reader kept between an unload and the next load.
    std::unique_ptr<common::PcmReader> spareReader;
    std::unique_ptr<ReaderSource> source;
    dsp::TimeStretchManager stretcher;
    CueTable cues;
    int currentSlot = 0;
    LoadRequest request;
    std::atomic<bool> loading { false };
    std::atomic<bool> stateChanged { false };
    std::atomic<bool> loaded { false };
    // Numbers the load and unload commands; the deck thread skips a load that a later command
    // has superseded, so "loaded" never reports an older track than the last one asked for.
    std::atomic<uint32_t> latestCommand { 0 };
    bool playing = false;
    uint32_t sampleRate = 48000;
    float secondsPerFrame = 1.0f / 48000.0f;
    float tempo = 0.0f;
    float bend = 0.0f;
    bool reverse = false;
    bool tempoFromFader = true;
    float syncRatio = 1.0f;
    bool masterTempo = false;
    uint32_t position = 0;
    uint32_t jogMode = 0;
    bool jogTouched = false;
    float jogSpeed = 0.0f;
    float jogRingSpeed = 0.0f;
    std::unique_ptr<EngineFrame[]> blockBuffer;
    bool atBackCue = false;
    bool quantize = false;
    AutoBeatLength autoBeatLength { 1, 1 };
    AutoBeatLoop* activeLooper = nullptr;
    std::unique_ptr<AutoBeatLoop> autoBeatLoop;
    std::unique_ptr<AutoBeatLoopQuantize> quantizedAutoBeatLoop;
    SearchPlay search;
    LoopCutter loopCutter;
    std::atomic<bool> beatGridChanged { false };
    int stretchMode = 0;

    // Metronome; the buffers hold the block capacity.
    juce::Synthesiser metronome;
    std::unique_ptr<juce::AudioFormatReader> clickReaders[3];
    float metronomeLevel = 0.0f;
    bool metronomeOn = false;
    std::vector<float> metronomeLeft, metronomeRight;
    juce::MidiBuffer noMidi;

    JUCE_DECLARE_NON_COPYABLE (Player)
};
}
