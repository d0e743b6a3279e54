#pragma once
#include <juce_core/juce_core.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>
#include "engine/reader/ReaderOwner.h"
#include "platform/LargeBuffer.h"

namespace playengine { struct CueSlot; }

namespace common
{
constexpr uint32_t PCM_RING_FRAMES = 1572864;
constexpr int PCM_MAX_SIDE_FRAMES = 778240;
constexpr int PCM_DECODE_BLOCK = 10240;
constexpr int PCM_READY_MARGIN = 88200;
constexpr int CUE_PRELOAD_FRAMES = 176400;
constexpr int PCM_READ_SCRATCH = 512;

/*  PcmReader: decodes one audio file on its own thread ("PcmReader:<n>") into a ring of
    frames around the position last asked for, ahead of and behind it, and fills the preloads
    of queued cue slots. Only the decode thread changes the window (position, ahead, behind,
    indices, states, ring contents) while it runs; other threads write the requested position
    under the position lock and copy out of the ring under it. Lock order: position lock, then
    cue lock. The ring never holds more than 2 x 778240 frames, so a decode step never
    overwrites frames a read may be copying.  */
class PcmReader : public juce::Thread, public ReaderOwner
{
public:
    /** Opens path (when not empty) at targetRate (0 keeps the file's rate); priority 0..10. */
    PcmReader (const juce::String& path, int targetRate, int priority);
    explicit PcmReader (int priority);
    ~PcmReader() override;

    /** Stops the thread, opens the file, restarts decoding from frame 0. */
    bool open (const juce::String& path, int beatCount = 0, const db::BeatGridEntry* beats = nullptr);
    void start();
    /** Stops the decode thread, clears the ring state and leaves the file. */
    void close();

    /** Records the frame around which decoded frames are to be made available. */
    void requestPosition (uint32_t frame);
    /** True when the ring holds the frame with 2 s beyond it (or up to the end) in the playing
        direction, or, playing forwards, when the current cue's preload serves it. */
    bool isDataReady (uint32_t frame);
    /** Copies count frames from the ring (or the current cue's preload). While the range is not
        decoded it waits in 1 ms steps; with a current cue that cannot serve the range it copies
        what the ring holds at once; when the decoder stops or READ_WAIT_LIMIT_MS pass it gives
        silence. */
    int read (uint32_t frame, EngineFrame* destination, int count) override;

    /** Typed reads of up to 512 frames. readInt16 scales by 32768, clamps and truncates. */
    int readFloatStereo (uint32_t frame, float* left, float* right, int count);
    int readDoubleStereo (uint32_t frame, double* left, double* right, int count);
    int readInt16 (uint32_t frame, int16_t* left, int16_t* right, int count);

    void getBufferInfo (int& aheadFrames, int& behindFrames, uint32_t& positionFrame) const;
    /** True when both sides hold some decoded data. */
    bool hasAudio() const;

    void setReverse (bool r) noexcept { reverse = r; }
    bool isReverse() const noexcept { return reverse; }

    void addPreload (playengine::CueSlot* slot);
    void removePreload (playengine::CueSlot* slot);
    void setCurrentCue (playengine::CueSlot* slot);

    /** Fill state 0..3 of a side holding count frames. */
    static int fillState (int count, bool reachesEnd) noexcept;

    /** How long read() waits for undecoded frames before giving up (ms). */
    static constexpr int READ_WAIT_LIMIT_MS = 2000;

private:
    void run() override;
    void stopDecoding();
    void clearRingState();
    void computeStates();
    void shiftWindow (int64_t d);
    int stepAhead();  // frames decoded
    int stepBehind(); // frames decoded
    void fillPreload (playengine::CueSlot* slot);
    bool preloadCanServe (const playengine::CueSlot* slot, uint32_t p, int count) const;
    bool rangeDecoded (uint32_t p, int count) const;
    int64_t ringIndexOf (uint32_t p) const;
    void readFrom (int64_t start, EngineFrame* dest, int count);

    std::atomic<bool> positionSet { false };
    std::atomic<uint32_t> position { 0 };
    std::atomic<int> ahead { 0 }, behind { 0 };
    int positionIndex = 0, aheadIndex = 0, behindIndex = 0;
    std::atomic<int> aheadState { 0 }, behindState { 0 };
    std::atomic<bool> reverse { false };
    std::atomic<bool> running { false };
    // The ring's 24 MiB are anonymous memory in large pages where the system has them (a fresh
    // mapping is zero already): one reader per track analysed or played, so zeroing it frame by
    // frame and faulting it in 4 KB at a time was paid for every track.
    platform::LargeBuffer ringMemory;
    EngineFrame* ring = nullptr;
    std::unique_ptr<EngineFrame[]> decodeScratch;
    std::unique_ptr<EngineFrame[]> readScratch;
    uint32_t requestedPosition = 0;
    juce::CriticalSection positionLock;
    int threadPriority = 5;
    playengine::CueSlot* currentCue = nullptr;
    juce::CriticalSection cueLock;
    std::vector<playengine::CueSlot*> preloadQueue;

    JUCE_DECLARE_NON_COPYABLE (PcmReader)
};
}
