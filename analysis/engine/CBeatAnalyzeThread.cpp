/*
 * Analyses one audio track on its own thread. PCM is decoded through a PcmReader and fed in blocks
 * to an analysis library reached through CBeatAnalyzeLib function pointers; loudness and dots
 * waveforms, zoom data, the beat grid or first beat number, and the key are then handed to a
 * callback. startAnalysis records the request under stateLock and starts the thread, whose body is
 * analyzeTrack. It opens the reader, creates a library handle, runs an optional key pre-pass and
 * then a main pass, and reports the result. The flags active, prePassPending and done, plus
 * callback and request, are shared with callers under stateLock, while framesRead and the handle
 * outlive a pause so that restartAnalysis resumes where the pause stopped.
 */
#include "analysis/engine/CBeatAnalyzeThread.h"

#include "analysis/binding/CBeatAnalyzeLib.h"
#include "engine/reader/PcmReader.h"
#include "platform/LargeBuffer.h"
#include "platform/ThreadPriority.h"

#include <atomic>
#include <cfenv>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace analyzer
{
namespace
{
// Gives each constructed thread a distinct name suffix, shared across all instances.
std::atomic<int> threadCounter { 0 };

juce::String nextThreadName() { return "CBeatAnalyzeThread:" + juce::String (threadCounter++); }

constexpr int THREAD_PRIORITY = 3;
constexpr int READER_PRIORITY = 3;
// Tracks of 2^31 frames or more are refused, so the last-frame index fits both uint32_t and the
// int that the create entry takes.
constexpr uint64_t MAX_FRAMES = uint64_t (1) << 31;

// 128 of the library's 1/75-second analysis frames.
int blockFramesFor (int rate) noexcept { return rate / 75 * 128; }

// Only an absolute path to an existing file passes; an empty or relative path fails even if it
// names a real file.
bool fileExists (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

// Whether the binding has every entry this run calls.
bool hasEntries (const CBeatAnalyzeLib& lib, bool variable, int rate, bool key, bool waves, bool zoom, bool beats)
{
    // Picks the create entry by tempo mode and rate: any rate other than 48000 selects the 44.1k
    // entry, matching what analysisRateFor can return.
    const auto create = variable ? (rate == 48000 ? lib.BA_CreateVaried48k : lib.BA_CreateVaried44k)
                                 : (rate == 48000 ? lib.BA_CreateConst48k : lib.BA_CreateConst44k);
    if (create == nullptr || lib.BA_Release == nullptr || lib.BA_SetSample == nullptr)
        return false;
    // The key needs both the pre-pass feed entry and the final key query, so either one missing
    // fails the run before any handle is made.
    if (key && (lib.BA_SetSamplePre == nullptr || lib.BA_GetMainKey == nullptr))
        return false;
    if (waves && (lib.BA_GetLoudWave == nullptr || lib.BA_GetDotsWave == nullptr))
        return false;
    if (zoom && lib.BA_GetZoomWave == nullptr)
        return false;
    if (beats && (lib.BA_GetBpm == nullptr || lib.BA_GetBeatNum == nullptr || lib.BA_GetBeatList == nullptr))
        return false;
    return true;
}

// The thread's rounding mode for the analysis; put back when the body leaves.
class TowardZeroRounding
{
public:
    // The floating-point environment is per thread, so switching to toward-zero here affects only
    // this analysis thread, and the destructor restores it on every exit path, including
    // exceptions.
    TowardZeroRounding() : previous (std::fegetround()) { std::fesetround (FE_TOWARDZERO); }
    ~TowardZeroRounding() { std::fesetround (previous); }

private:
    int previous;
};
}

// Per-run working state, a local of analyzeTrack: the reader, the conversion buffers and the pass
// store are all discarded when the body returns, even on a pause.
struct CBeatAnalyzeThread::Run
{
    std::unique_ptr<common::PcmReader> reader;
    int rate = 0;
    // Index of the last frame (total minus one), below MAX_FRAMES; this is how many frames the
    // passes feed.
    uint32_t frames = 0;
    // Frames fed to the library per call, from blockFramesFor; left and right are sized to it.
    int block = 0;
    // The 16-bit vectors take one decoder chunk of CHUNK_FRAMES; the float vectors hold one whole
    // block in the form the library is fed.
    std::vector<int16_t> left16, right16;
    std::vector<float> left, right;

    // The pass store: the frames the key pre-pass fed, from frame 0, as 16-bit pairs (left,
    // right), so the main pass feeds them again without decoding the track a second time. Room
    // for min(frames, PASS_STORE_FRAMES) is reserved when a pre-pass starts at frame 0 in this
    // run (a fresh mapping: only the pages written are ever taken); without it, or past its
    // end, the main pass reads from the decoder as before.
    std::unique_ptr<platform::LargeBuffer> store;
    uint32_t storeCapacity = 0; // frames there is room for
    uint32_t stored = 0;        // frames [0, stored) are held
    // Set only after a pre-pass completes with frames held; readPcmBlock consults the store only
    // while it is set.
    bool serveFromStore = false;

    // Frames are interleaved, two int16_t per frame, so frame f starts at element 2*f.
    int16_t* storeFrames() const noexcept { return reinterpret_cast<int16_t*> (store->data()); }

    // Always discards any earlier store first. An allocation failure, whether bad_alloc or a
    // buffer with no data, leaves no store and a capacity of 0, so the run carries on decoding
    // instead of failing. For example, count 1000 asks for 4000 bytes.
    void reserveStore (uint32_t count)
    {
        store.reset();
        storeCapacity = stored = 0;
        serveFromStore = false;
        if (count == 0)
            return;
        try
        {
            store = std::make_unique<platform::LargeBuffer> ((size_t) count * 2 * sizeof (int16_t));
        }
        catch (const std::bad_alloc&)
        {
            store.reset();
        }
        if (store != nullptr && store->data() == nullptr)
            store.reset();
        storeCapacity = store != nullptr ? count : 0;
    }

    // Keeps the n frames just fed from frame first (their values are whole 16-bit numbers, or
    // the zeros of a short read) while they continue the held frames and there is room.
    void keep (uint32_t first, int n) noexcept
    {
        // Only a block that starts exactly where the held frames end is kept; any gap would leave
        // frames unheld, so nothing is added after one.
        if (store == nullptr || first != stored)
            return;
        // Clips to the room left: with a capacity of 1024, 768 stored and n = 512, only 256 frames
        // are kept and later calls keep none.
        const uint32_t count = std::min<uint32_t> ((uint32_t) n, storeCapacity - stored);
        auto* out = storeFrames() + (size_t) 2 * stored;
        for (uint32_t i = 0; i < count; ++i)
        {
            out[2 * i] = (int16_t) left[i];
            out[2 * i + 1] = (int16_t) right[i];
        }
        stored += count;
    }

    void dropStore() noexcept
    {
        store.reset();
        storeCapacity = stored = 0;
        serveFromStore = false;
    }
};

// A null lib falls back to the shared instance. Masking with CHUNK_FRAMES - 1 (a power of two for
// the mask to work) rounds the store size down to whole chunks; with a chunk of 512, 1300 becomes
// 1024. Each decoder chunk is then either wholly held or wholly decoded.
CBeatAnalyzeThread::CBeatAnalyzeThread (const CBeatAnalyzeLib* lib, uint32_t storeFrames)
    : juce::Thread (nextThreadName()),
      library (lib != nullptr ? lib : CBeatAnalyzeLib::getInstance()),
      passStoreFrames (storeFrames & ~(uint32_t) (CHUNK_FRAMES - 1))
{
}

// The callback and request are cleared before stopping, so the ending thread finds no callback and
// reports nothing during destruction.
CBeatAnalyzeThread::~CBeatAnalyzeThread()
{
    {
        const juce::ScopedLock sl (stateLock);
        callback = nullptr;
        request = nullptr;
        lastPercentage = -1;
    }
    stopAnalysis();
}

// 44100 and 48000 are kept as they are; otherwise a multiple of 8000 maps to 48000 and anything
// else to 44100. For example, 96000 and 16000 give 48000, while 88200 and 22050 give 44100.
int CBeatAnalyzeThread::analysisRateFor (int fileRate) noexcept
{
    if (fileRate == 44100 || fileRate == 48000)
        return fileRate;
    return (unsigned) fileRate % 8000u != 0 ? 44100 : 48000;
}

juce::String CBeatAnalyzeThread::keyName (int keyIndex)
{
    // Indexes 0 to 11 are major keys starting from A and 12 to 23 the minor ones in the same
    // order; any other index, such as the -1 left when no key was computed, yields an empty
    // string.
    static const char* const names[24] = { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab",
                                           "Am", "Bbm", "Bm", "Cm", "Dbm", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "Abm" };
    return keyIndex >= 0 && keyIndex < 24 ? juce::String (names[keyIndex]) : juce::String();
}

// Refuses while the thread runs, for a non-positive track id, for a path that is not an existing
// absolute file, or when no kind of analysis is asked for.
bool CBeatAnalyzeThread::startAnalysis (int32_t newTrackId, const juce::String& newPath, bool newVariableTempo,
                                        bool newFull, bool newGridKept, bool newKey, bool newExtended,
                                        CBeatAnalyzeCallback* newCallback, AnalyzeRequest* newRequest)
{
    {
        const juce::ScopedLock sl (stateLock);
        if (isThreadRunning() || newTrackId <= 0 || ! fileExists (newPath))
            return false;
        if (! (newFull || newGridKept || newKey || newExtended))
            return false;
        trackId = newTrackId;
        audioPath = newPath;
        variableTempo = newVariableTempo;
        full = newFull;
        gridKept = newGridKept;
        key = newKey;
        extended = newExtended;
        callback = newCallback;
        request = newRequest;
        lastPercentage = -1;
    }
    return startThread (platform::threadPriority (THREAD_PRIORITY));
}

// The track, path and mode arguments are ignored, so the stored request is reused. Restarting
// needs active still set, which only a pause leaves, so that analyzeTrack resumes with the kept
// handle.
bool CBeatAnalyzeThread::restartAnalysis (int32_t, const juce::String&, bool, bool, bool, bool, bool,
                                          CBeatAnalyzeCallback* newCallback, AnalyzeRequest* newRequest)
{
    {
        const juce::ScopedLock sl (stateLock);
        if (isThreadRunning() || ! active || trackId < 1 || ! fileExists (audioPath))
            return false;
        callback = newCallback;
        request = newRequest;
        lastPercentage = -1;
    }
    return startThread (platform::threadPriority (THREAD_PRIORITY));
}

// Stops the thread without touching active or prePassPending, so the ending body keeps the handle,
// and framesRead keeps its position for restartAnalysis.
bool CBeatAnalyzeThread::pauseAnalysis()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    const juce::ScopedLock sl (stateLock);
    callback = nullptr;
    request = nullptr;
    lastPercentage = -1;
    return true;
}

bool CBeatAnalyzeThread::stopAnalysis()
{
    {
        // Clearing these before signalling makes the ending thread release the handle instead of
        // keeping it as it would for a pause.
        const juce::ScopedLock sl (stateLock);
        active = false;
        prePassPending = false;
    }
    const bool wasRunning = isThreadRunning();
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    // A thread that was not running may still hold a handle from an earlier pause; it is released
    // here, because no thread body is left to do it.
    if (! wasRunning && handle != nullptr)
        releaseHandle();
    const juce::ScopedLock sl (stateLock);
    callback = nullptr;
    request = nullptr;
    lastPercentage = -1;
    return true;
}

bool CBeatAnalyzeThread::stopIfTrack (int32_t id)
{
    {
        const juce::ScopedLock sl (stateLock);
        // Compares under the lock but stops outside it, since stopAnalysis takes the lock itself.
        if (trackId != id)
            return false;
    }
    stopAnalysis();
    return true;
}

int32_t CBeatAnalyzeThread::getTrackId() const
{
    const juce::ScopedLock sl (stateLock);
    return trackId;
}

bool CBeatAnalyzeThread::isActive() const
{
    const juce::ScopedLock sl (stateLock);
    return active;
}

bool CBeatAnalyzeThread::isFullRequested() const
{
    const juce::ScopedLock sl (stateLock);
    return full;
}

bool CBeatAnalyzeThread::isGridKeptRequested() const
{
    const juce::ScopedLock sl (stateLock);
    return gridKept;
}

bool CBeatAnalyzeThread::isKeyRequested() const
{
    const juce::ScopedLock sl (stateLock);
    return key;
}

bool CBeatAnalyzeThread::isExtendedRequested() const
{
    const juce::ScopedLock sl (stateLock);
    return extended;
}

void CBeatAnalyzeThread::run() { analyzeTrack(); }

void CBeatAnalyzeThread::clearFlags()
{
    const juce::ScopedLock sl (stateLock);
    done = false;
    active = false;
    prePassPending = false;
}

// Safe to call repeatedly: the handle is nulled even when the binding has no release entry.
void CBeatAnalyzeThread::releaseHandle()
{
    if (handle != nullptr && library->BA_Release != nullptr)
        library->BA_Release (handle);
    handle = nullptr;
}

// The algorithm yields after every read, feed, fetch and report, so
// that the analysis threads and playback share the processor. sched_yield is costly at that
// rate: every thread of the system competes at one level, so each call hands the processor
// to any runnable thread (another program's, or another analysis' decoder) for the rest of its
// slice, and the yield points come every 512 frames, some 50 000 system calls for a five-minute
// track. The body therefore still passes every yield point but gives the processor up only once
// it has run for YIELD_INTERVAL since it last yielded or slept; in between, the system's
// preemption shares the processor out, as it does for every other thread.
void CBeatAnalyzeThread::yieldSlice()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastYield < YIELD_INTERVAL)
        return;
    std::this_thread::yield();
    // The clock is read again after the yield, so the interval counts from when the thread got the
    // processor back.
    lastYield = std::chrono::steady_clock::now();
}

// Polls every 10 ms for up to READER_WAIT_ROUNDS rounds, returning early on an exit request. A
// timeout throws, and analyzeTrack's catch-all turns that into a failure report. Each sleep counts
// as a yield.
void CBeatAnalyzeThread::waitForData (common::PcmReader& reader, uint32_t position)
{
    for (int round = 0; round < READER_WAIT_ROUNDS; ++round)
    {
        if (threadShouldExit() || reader.isDataReady (position))
            return;
        juce::Thread::sleep (10);
        lastYield = std::chrono::steady_clock::now();
    }
    throw std::runtime_error ("BeatAnalyzeThread");
}

// Fills the first n entries of r.left and r.right (n may not exceed r.block) with the frames from
// first, one chunk at a time, from the store or the decoder. On a short read, an end of data or an
// exit request, the rest is zero-filled; the return value is always n.
int CBeatAnalyzeThread::readPcmBlock (Run& r, uint32_t first, int n)
{
    int got = 0;
    while (! threadShouldExit() && got < n)
    {
        const int chunk = std::min (n - got, CHUNK_FRAMES);
        const uint32_t at = first + (uint32_t) got;
        // A chunk is served from the store only if all of its frames are held; otherwise the whole
        // chunk comes from the decoder.
        if (r.serveFromStore && at + (uint32_t) chunk <= r.stored)
        {
            // The pre-pass kept these frames: the same values the decoder gave then.
            const int16_t* in = r.storeFrames() + (size_t) 2 * at;
            for (int i = 0; i < chunk; ++i)
            {
                r.left[(size_t) (got + i)] = (float) in[2 * i];
                r.right[(size_t) (got + i)] = (float) in[2 * i + 1];
            }
            got += chunk;
            yieldSlice();
            continue;
        }
        waitForData (*r.reader, first + (uint32_t) got);
        if (threadShouldExit())
            break;
        // readInt16 may return fewer frames than asked for; the loop then asks again from the new
        // position, and only a zero or negative count ends the reading.
        const int c = r.reader->readInt16 (first + (uint32_t) got, r.left16.data(), r.right16.data(), chunk);
        if (c <= 0)
            break;
        for (int i = 0; i < c; ++i)
        {
            r.left[(size_t) (got + i)] = (float) r.left16[(size_t) i];
            r.right[(size_t) (got + i)] = (float) r.right16[(size_t) i];
        }
        got += c;
        yieldSlice();
    }
    std::fill (r.left.begin() + got, r.left.begin() + n, 0.0f);
    std::fill (r.right.begin() + got, r.right.begin() + n, 0.0f);
    return n;
}

// Reads the callback and request together under the lock so the pair matches; the callback itself
// is then invoked outside the lock.
CBeatAnalyzeCallback* CBeatAnalyzeThread::currentCallback (AnalyzeRequest*& req) const
{
    const juce::ScopedLock sl (stateLock);
    req = request;
    return callback;
}

// A count of 0 forces 100, reported once. Otherwise, with a key the two passes each count as half.
// For 1000 frames, the pre-pass at framesRead 500 gives 25 and the main pass at 500 gives 75;
// without a key it gives 50. The value is held at 99 until done is set, and only changes are
// reported.
void CBeatAnalyzeThread::reportProgress (uint32_t frames)
{
    int percent = 100;
    if (frames == 0)
    {
        if (lastPercentage == 100)
            return;
    }
    else
    {
        bool pre, isDone;
        {
            const juce::ScopedLock sl (stateLock);
            pre = prePassPending;
            isDone = done;
        }
        int64_t p = wantKey ? ((int64_t) framesRead + (pre ? 0 : (int64_t) frames)) * 100 / (2 * (int64_t) frames)
                            : (int64_t) framesRead * 100 / (int64_t) frames;
        if (! isDone && p > 99)
            p = 99;
        percent = (int) p;
        if (percent == lastPercentage)
            return;
    }
    lastPercentage = percent;
    AnalyzeRequest* req = nullptr;
    if (auto* cb = currentCallback (req))
        cb->onProgress (req, percent);
}

// Converts the entries in [first, end), clipped to [0, LOUD_COUNT), into the member loudHeights
// and hands over the whole array with that range, so earlier heights stay in place between calls.
void CBeatAnalyzeThread::deliverLoudWave (const BA_LoudEntry* entries, int first, int end)
{
    AnalyzeRequest* req = nullptr;
    auto* cb = currentCallback (req);
    if (cb == nullptr)
        return;
    for (int i = std::max (first, 0); i < end && i < LOUD_COUNT; ++i)
        loudHeights[(size_t) i] = { library->loudLevelToHeight (entries[i].level), entries[i].colour };
    cb->onLoudWave (req, loudHeights.data(), first, end, LOUD_COUNT);
}

void CBeatAnalyzeThread::deliverDotsWave (const BA_DotsEntry* entries, int first, int end)
{
    AnalyzeRequest* req = nullptr;
    auto* cb = currentCallback (req);
    if (cb == nullptr)
        return;
    for (int i = std::max (first, 0); i < end && i < DOTS_COUNT; ++i)
        dotsHeights[(size_t) i] = (uint8_t) CBeatAnalyzeLib::dotsLevelToHeight ((int) entries[i].level, 0);
    cb->onDotsWave (req, dotsHeights.data(), first, end, DOTS_COUNT);
}

void CBeatAnalyzeThread::deliverZoomWave (const BA_ZoomEntry* entries, int count)
{
    AnalyzeRequest* req = nullptr;
    auto* cb = currentCallback (req);
    if (cb == nullptr)
        return;
    // An empty or negative count is reported as a null array of length 0, so the receiver learns
    // there is no zoom data.
    if (count <= 0)
    {
        cb->onZoomWave (req, nullptr, 0);
        return;
    }
    std::vector<ZoomEntry> zoom ((size_t) count);
    for (int i = 0; i < count; ++i)
        zoom[(size_t) i] = { (int32_t) entries[i].value, entries[i].second };
    cb->onZoomWave (req, zoom.data(), count);
}

void CBeatAnalyzeThread::deliverBeatGrid (int rate, const BA_BeatEntry* entries, int count)
{
    AnalyzeRequest* req = nullptr;
    auto* cb = currentCallback (req);
    if (cb == nullptr)
        return;
    if (count <= 0)
    {
        cb->onBeatGrid (req, nullptr, 0);
        return;
    }
    std::vector<BeatEntry> beats ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        auto& b = beats[(size_t) i];
        b.beatNumber = (uint16_t) entries[i].beatNumber;
        b.tempo = (uint16_t) entries[i].tempo;
        // Converts the frame position to milliseconds in 64 bits so the product cannot overflow;
        // position 88200 at 44100 gives 2000 ms.
        b.time = (uint32_t) ((int64_t) entries[i].position * 1000 / rate);
    }
    cb->onBeatGrid (req, beats.data(), count);
}

void CBeatAnalyzeThread::deliverFirstBeatNumber (const BA_BeatEntry* entries, int count)
{
    AnalyzeRequest* req = nullptr;
    if (auto* cb = currentCallback (req))
        cb->onFirstBeatNumber (req, count > 0 ? entries[0].beatNumber : 0);
}

void CBeatAnalyzeThread::reportComplete (const AnalyzeResultInfo& info, const juce::String& name)
{
    AnalyzeRequest* req = nullptr;
    if (auto* cb = currentCallback (req))
        cb->onComplete (req, 0, info, name);
}

void CBeatAnalyzeThread::reportFailure (const AnalyzeResultInfo& info)
{
    AnalyzeRequest* req = nullptr;
    if (auto* cb = currentCallback (req))
        cb->onComplete (req, -1, info, {});
}

void CBeatAnalyzeThread::reportStopped (const AnalyzeResultInfo& info)
{
    AnalyzeRequest* req = nullptr;
    if (auto* cb = currentCallback (req))
        cb->onComplete (req, -129, info, {});
}

void CBeatAnalyzeThread::analyzeTrack()
{
    AnalyzeResultInfo info;
    int keyIndex = -1;
    Run r;
    juce::String path;
    bool variable, reqFull, reqGridKept, reqKey, reqExtended;
    {
        // Copies the request under the lock so that changes made by callers while the thread runs
        // do not reach this run.
        const juce::ScopedLock sl (stateLock);
        path = audioPath;
        variable = variableTempo;
        reqFull = full;
        reqGridKept = gridKept;
        reqKey = key;
        reqExtended = extended;
    }
    const TowardZeroRounding rounding;
    const auto& lib = *library;

    try
    {
        // Rate 0 opens the file as it is, to learn its sample rate before choosing the analysis
        // rate.
        r.reader = std::make_unique<common::PcmReader> (path, 0, READER_PRIORITY);
        if (! r.reader->isOpen())
        {
            r.reader.reset();
            releaseHandle();
            clearFlags();
            info.notSupported = 1;
            reportFailure (info);
            return;
        }
        info.sampleRate = r.reader->getSampleRate();
        info.bitRate = r.reader->getBitRate() / 1000;
        info.bitDepth = (int16_t) r.reader->getBitsPerSample();
        r.rate = analysisRateFor (info.sampleRate);
        if (r.rate != info.sampleRate)
        {
            r.reader.reset();
            // Reopens at the analysis rate so the decoder delivers 44100 or 48000 frames per
            // second, which is what the library is created for.
            r.reader = std::make_unique<common::PcmReader> (path, r.rate, READER_PRIORITY);
            if (! r.reader->isOpen())
            {
                r.reader.reset();
                releaseHandle();
                clearFlags();
                info.notSupported = 1;
                reportFailure (info);
                return;
            }
        }

        // The final frame is left out. The length is whole seconds, truncated: 13,230,001 frames
        // at 44100 give 13,230,000 and so 300 s.
        uint64_t frames = r.reader->getTotalFrames();
        if (frames > 0)
            --frames;
        info.length = (int16_t) (frames / (uint64_t) r.rate);
        // The failure still carries the rate, bit rate, depth and length gathered so far.
        if (frames >= MAX_FRAMES)
        {
            r.reader.reset();
            releaseHandle();
            clearFlags();
            reportFailure (info);
            return;
        }
        r.frames = (uint32_t) frames;

        bool resuming;
        {
            const juce::ScopedLock sl (stateLock);
            // Only a paused run leaves active set, so a set flag means the handle and framesRead
            // come from that run.
            resuming = active;
        }
        if (! resuming)
        {
            // Beats are wanted for full or extended requests, waves for full or grid-kept, and
            // zoom for any of the three; these decide which library entries must exist.
            const bool beats = reqFull || (reqExtended && ! reqFull);
            const bool waves = reqFull || reqGridKept;
            const bool zoom = reqFull || reqGridKept || reqExtended;
            if (! hasEntries (lib, variable, r.rate, reqKey, waves, zoom, beats))
            {
                r.reader.reset();
                releaseHandle();
                clearFlags();
                reportFailure (info);
                return;
            }
            wantGrid = reqFull;
            wantFirstBeat = reqExtended && ! reqFull;
            wantWaves = waves;
            wantZoom = zoom;
            wantKey = reqKey;
            // 32 is passed when beats are wanted and 0 when they are not.
            const int beatParameter = (reqFull || reqExtended) ? 32 : 0;
            {
                const juce::ScopedLock sl (stateLock);
                done = false;
                active = true;
                // prePassPending is raised only when a key is wanted, so without a key the main
                // pass starts at once.
                prePassPending = wantKey;
            }
            const auto create = variable ? (r.rate == 48000 ? lib.BA_CreateVaried48k : lib.BA_CreateVaried44k)
                                         : (r.rate == 48000 ? lib.BA_CreateConst48k : lib.BA_CreateConst44k);
            handle = create ((int) r.frames, beatParameter, wantWaves ? 1 : 0, wantZoom ? 1 : 0, wantKey ? 1 : 0);
            framesRead = 0;
        }

        // Rounds the resume point down to a chunk boundary for the decoder request. Because blocks
        // are whole chunks, framesRead is already on one except after the last short block.
        const uint32_t start = framesRead & ~(uint32_t) (CHUNK_FRAMES - 1);
        r.reader->requestPosition (start);
        waitForData (*r.reader, start);

        r.block = blockFramesFor (r.rate);
        r.left16.assign (CHUNK_FRAMES, 0);
        r.right16.assign (CHUNK_FRAMES, 0);
        r.left.assign ((size_t) r.block, 0.0f);
        r.right.assign ((size_t) r.block, 0.0f);

        // Takes a consistent snapshot of the three shared flags under one lock.
        auto flags = [this] (bool& isActive, bool& pre, bool& isDone)
        {
            const juce::ScopedLock sl (stateLock);
            isActive = active;
            pre = prePassPending;
            isDone = done;
        };
        bool isActive, pre, isDone;

        // Key pre-pass.
        flags (isActive, pre, isDone);
        // Also continues an interrupted pre-pass from framesRead after a restart.
        if (! threadShouldExit() && isActive && pre)
        {
            // The store is reserved only when the pre-pass starts at frame 0; keep accepts only
            // frames that continue from 0.
            if (framesRead == 0)
                r.reserveStore (std::min (r.frames, passStoreFrames));
            while (! threadShouldExit() && framesRead < r.frames)
            {
                const int n = (int) std::min<uint32_t> (r.frames - framesRead, (uint32_t) r.block);
                readPcmBlock (r, framesRead, n);
                yieldSlice();
                if (threadShouldExit())
                    break;
                // Feeds the library before keeping the frames, so the store holds exactly what the
                // pre-pass fed, including the zeros of a short read.
                lib.BA_SetSamplePre (handle, r.left.data(), r.right.data(), n);
                r.keep (framesRead, n);
                framesRead += (uint32_t) n;
                yieldSlice();
                if (threadShouldExit())
                    break;
                reportProgress (r.frames);
                yieldSlice();
            }
            flags (isActive, pre, isDone);
            // Only a finished pre-pass that is still wanted switches to the main pass, which
            // restarts at frame 0.
            if (! threadShouldExit() && isActive && pre && framesRead >= r.frames)
            {
                {
                    const juce::ScopedLock sl (stateLock);
                    prePassPending = false;
                }
                framesRead = 0;
                if (r.store != nullptr && r.stored > 0)
                {
                    // The main pass begins with the kept frames; the decoder is only wanted
                    // again from the first frame not kept (a multiple of 512), and decodes
                    // towards it while the kept ones are fed.
                    r.serveFromStore = true;
                    // No wait is made here: the held frames are fed first, and readPcmBlock waits
                    // for the decoder when it reaches r.stored.
                    if (r.stored < r.frames)
                        r.reader->requestPosition (r.stored);
                }
                else
                {
                    // With nothing held, the decoder is rewound to frame 0 and the thread waits
                    // for it before the main pass.
                    r.dropStore();
                    r.reader->requestPosition (0);
                    waitForData (*r.reader, 0);
                }
            }
            else
            {
                // An interrupted or cancelled pre-pass drops the store; a resumed run starts with
                // a fresh Run and decodes everything.
                r.dropStore();
            }
        }

        // Main pass.
        std::vector<BA_LoudEntry> loud;
        std::vector<BA_DotsEntry> dots;
        int previousLoud = 0, currentLoud = 0, previousDots = 0, currentDots = 0;
        flags (isActive, pre, isDone);
        // Skipped while the pre-pass is still pending, so a pre-pass interrupted by a pause goes
        // straight to the ending below.
        if (! threadShouldExit() && isActive && ! pre)
        {
            if (wantWaves)
            {
                // Entry buffers are sized to the full wave lengths, and the heights are cleared so
                // that no earlier track's values reach the callback.
                loud.assign (LOUD_COUNT, BA_LoudEntry {});
                dots.assign (DOTS_COUNT, BA_DotsEntry {});
                loudHeights.fill ({});
                dotsHeights.fill (0);
            }
            while (! threadShouldExit() && framesRead < r.frames)
            {
                const int n = (int) std::min<uint32_t> (r.frames - framesRead, (uint32_t) r.block);
                readPcmBlock (r, framesRead, n);
                yieldSlice();
                if (threadShouldExit())
                    break;
                lib.BA_SetSample (handle, r.left.data(), r.right.data(), n);
                framesRead += (uint32_t) n;
                yieldSlice();
                if (threadShouldExit())
                    break;
                if (wantWaves)
                {
                    previousLoud = currentLoud;
                    // The fetch fills the entries from previousLoud onwards and returns the new
                    // count; only the newly added range is delivered, and only while the count is
                    // below LOUD_COUNT.
                    currentLoud = lib.BA_GetLoudWave (handle, loud.data(), previousLoud);
                    if (currentLoud != previousLoud && currentLoud < LOUD_COUNT)
                        deliverLoudWave (loud.data(), previousLoud, currentLoud);
                    previousDots = currentDots;
                    currentDots = lib.BA_GetDotsWave (handle, dots.data(), previousDots);
                    if (currentDots != previousDots && currentDots < DOTS_COUNT)
                        deliverDotsWave (dots.data(), previousDots, currentDots);
                }
                yieldSlice();
                if (threadShouldExit())
                    break;
                reportProgress (r.frames);
                yieldSlice();
            }
        }

        // Completion.
        flags (isActive, pre, isDone);
        // Completion needs the main pass to have fed every frame without an exit request.
        if (! threadShouldExit() && isActive && ! pre && framesRead >= r.frames)
        {
            {
                const juce::ScopedLock sl (stateLock);
                // done is set before the last progress call, so the 99 cap lifts and 100 is
                // reported.
                done = true;
                active = false;
            }
            reportProgress (r.frames);
            yieldSlice();
            if (wantWaves)
            {
                // A final fetch picks up entries the library adds at the end, clipped to
                // LOUD_COUNT; the range is delivered even when it is empty.
                if (currentLoud < LOUD_COUNT)
                {
                    previousLoud = currentLoud;
                    currentLoud = std::min (lib.BA_GetLoudWave (handle, loud.data(), previousLoud), LOUD_COUNT);
                }
                deliverLoudWave (loud.data(), previousLoud, currentLoud);
                if (currentDots < DOTS_COUNT)
                {
                    previousDots = currentDots;
                    currentDots = std::min (lib.BA_GetDotsWave (handle, dots.data(), previousDots), DOTS_COUNT);
                }
                deliverDotsWave (dots.data(), previousDots, currentDots);
            }
            if (wantGrid || wantFirstBeat)
            {
                info.tempo = lib.BA_GetBpm (handle);
                const int n = lib.BA_GetBeatNum (handle);
                // A negative count is treated as 0, so the list and the delivered count are never
                // negative.
                std::vector<BA_BeatEntry> beats ((size_t) std::max (n, 0));
                if (n > 0)
                    lib.BA_GetBeatList (handle, beats.data());
                if (wantGrid)
                    deliverBeatGrid (r.rate, beats.data(), std::max (n, 0));
                else
                    deliverFirstBeatNumber (beats.data(), std::max (n, 0));
            }
            if (wantZoom)
            {
                // A first call with a null buffer returns the entry count, and a second call fills
                // a buffer of that size.
                const int n = lib.BA_GetZoomWave (handle, nullptr);
                if (n > 0)
                {
                    std::vector<BA_ZoomEntry> zoom ((size_t) n);
                    lib.BA_GetZoomWave (handle, zoom.data());
                    deliverZoomWave (zoom.data(), n);
                }
                else
                {
                    deliverZoomWave (nullptr, 0);
                }
            }
            if (wantKey)
                keyIndex = lib.BA_GetMainKey (handle);
        }

        // A pause keeps the handle for the restart; every other ending drops it.
        const bool exitRequested = threadShouldExit();
        flags (isActive, pre, isDone);
        // A pause leaves active or prePassPending set, so the handle survives; a stop clears both
        // first, and a finished run has set done, so both release it.
        if (! exitRequested || isDone || (! isActive && ! pre))
            releaseHandle();
        r.reader.reset();

        // An exit request that arrives after completion still counts as complete.
        if (exitRequested)
        {
            if (isDone)
                reportComplete (info, keyName (keyIndex));
            else
                reportStopped (info);
        }
        else if (isDone)
        {
            reportComplete (info, keyName (keyIndex));
        }
        else
        {
            // Ending without completion or an exit request clears the flags, so a later restart
            // cannot resume.
            clearFlags();
            reportFailure (info);
        }
    }
    catch (...)
    {
        // Catches anything thrown by the reader, a library call or an allocation, including the
        // waitForData timeout, and reports it as a failure with no handle kept.
        releaseHandle();
        r.reader.reset();
        clearFlags();
        reportFailure (info);
    }
}
}
