#pragma once
#include "analysis/engine/AnalyzeTypes.h"
#include "pulsekit/Pulsekit.h"

#include <juce_core/juce_core.h>

#include <array>
#include <chrono>
#include <cstdint>

namespace common
{
class PcmReader;
}

namespace analyzer
{
class CBeatAnalyzeLib;

/*  CBeatAnalyzeThread: analyses one track at a time on a thread of its own ("CBeatAnalyzeThread:"
    + a process-wide number). It decodes the file with a PcmReader at 44100 or 48000 Hz, feeds the
    frames to one analysis handle (a key pre-pass, then the main pass) and reports progress, the
    previews, the beat grid and the end of the analysis to its callback, on this thread. The
    frames a key pre-pass feeds from frame 0 are kept (up to PASS_STORE_FRAMES) and fed again by
    the main pass, so the track is decoded once; only frames beyond the store are decoded again.
    A pause ends the thread but keeps the handle and the frames fed, so a restart goes on where it
    stopped; a stop drops them. Both ask the body to leave and wait for it: the body looks at the
    request after every read, feed and fetch, and nothing kills it.
    The state lock guards the request, the callback and the done, active and pre-pass flags. The
    front end calls every public operation under its own lock.  */
class CBeatAnalyzeThread : public juce::Thread
{
public:
    /** library: the analysis library binding; the process-wide one when null. passStoreFrames:
        how many of the key pre-pass's frames are kept for the main pass (rounded down to a
        multiple of 512; 0 keeps none, so the main pass decodes the whole track again). */
    explicit CBeatAnalyzeThread (const CBeatAnalyzeLib* library = nullptr, uint32_t passStoreFrames = PASS_STORE_FRAMES);
    ~CBeatAnalyzeThread() override;

    /** Starts the analysis of trackId (at least 1) from the file at audioPath (existing); at
        least one of full, gridKept, key and extended. False when the thread runs or the request
        is refused. A thread that is not active begins a fresh analysis. */
    bool startAnalysis (int32_t trackId, const juce::String& audioPath, bool variableTempo, bool full, bool gridKept,
                        bool key, bool extended, CBeatAnalyzeCallback* callback, AnalyzeRequest* request);
    /** Continues a paused analysis with a new callback and request; the stored track, path and
        flags stay. False when the thread runs or nothing is paused. */
    bool restartAnalysis (int32_t trackId, const juce::String& audioPath, bool variableTempo, bool full, bool gridKept,
                          bool key, bool extended, CBeatAnalyzeCallback* callback, AnalyzeRequest* request);
    /** Makes the body leave (it reports -129) and waits for it; the analysis stays active. */
    bool pauseAnalysis();
    /** Ends the analysis for good: makes the body leave and waits, and drops a paused handle. */
    bool stopAnalysis();
    /** stopAnalysis when the stored track is trackId. */
    bool stopIfTrack (int32_t trackId);

    int32_t getTrackId() const;
    bool isActive() const;
    bool isFullRequested() const;
    bool isGridKeptRequested() const;
    bool isKeyRequested() const;
    bool isExtendedRequested() const;

    /** The analysis rate of a file's own rate: 44100 and 48000 stay; otherwise 48000 for a
        multiple of 8000, else 44100. */
    static int analysisRateFor (int fileRate) noexcept;
    /** The name of a main-key index 0 .. 23; empty for any other index. */
    static juce::String keyName (int keyIndex);

    static constexpr int CHUNK_FRAMES = 512;
    static constexpr int LOUD_COUNT = 400;
    static constexpr int DOTS_COUNT = 100;
    /** Rounds of 10 ms the body waits for the decoder before it gives up. */
    static constexpr int READER_WAIT_ROUNDS = 1000;
    /** How long the body runs between two real yields, about one of the system's scheduling
        slices: a yield point gives the processor up once this long has passed since the body
        last yielded or slept, and returns at once otherwise. */
    static constexpr std::chrono::microseconds YIELD_INTERVAL { 4000 };
    /** Frames of the key pre-pass kept for the main pass (64 MiB of 16-bit pairs: 6 min 20 s
        at 44100 Hz); the main pass decodes again only what lies beyond. */
    static constexpr uint32_t PASS_STORE_FRAMES = uint32_t (1) << 24;

private:
    void run() override;
    void analyzeTrack();

    // One run's working data; lives on the body's stack.
    struct Run;
    void waitForData (common::PcmReader& reader, uint32_t position);
    void yieldSlice();
    int readPcmBlock (Run& r, uint32_t first, int n);
    void reportProgress (uint32_t frames);
    void deliverLoudWave (const BA_LoudEntry* entries, int first, int end);
    void deliverDotsWave (const BA_DotsEntry* entries, int first, int end);
    void deliverZoomWave (const BA_ZoomEntry* entries, int count);
    void deliverBeatGrid (int rate, const BA_BeatEntry* entries, int count);
    void deliverFirstBeatNumber (const BA_BeatEntry* entries, int count);
    void reportComplete (const AnalyzeResultInfo& info, const juce::String& key);
    void reportFailure (const AnalyzeResultInfo& info);
    void reportStopped (const AnalyzeResultInfo& info);
    void clearFlags();
    void releaseHandle();
    // The callback and request as they are now (read under the state lock).
    CBeatAnalyzeCallback* currentCallback (AnalyzeRequest*& request) const;

    const CBeatAnalyzeLib* library = nullptr;
    const uint32_t passStoreFrames;

    juce::CriticalSection stateLock;
    // Guarded by stateLock.
    bool done = false, active = false, prePassPending = false;
    int32_t trackId = 0;
    juce::String audioPath;
    bool variableTempo = false, full = false, gridKept = false, key = false, extended = false;
    CBeatAnalyzeCallback* callback = nullptr;
    AnalyzeRequest* request = nullptr;

    // Only the body touches these while the thread runs; they survive a pause.
    BA_Handle handle = nullptr;
    uint32_t framesRead = 0;
    bool wantGrid = false, wantFirstBeat = false, wantWaves = false, wantZoom = false, wantKey = false;
    int lastPercentage = -1;
    std::chrono::steady_clock::time_point lastYield {};
    std::array<LoudHeightEntry, LOUD_COUNT> loudHeights {};
    std::array<uint8_t, DOTS_COUNT> dotsHeights {};

    JUCE_DECLARE_NON_COPYABLE (CBeatAnalyzeThread)
};
}
