/*
 * Decodes one file on a background thread into a ring of engine frames around a requested
 * position, and serves reads from that ring. run() turns each requested position into a window
 * reset or shift and picks a side from the fillState levels and the reverse flag. It decodes one
 * block per pass through the shared reader and fills queued cue preloads once both sides are half
 * full. read() and isDataReady() check the atomic position, ahead and behind counts, then wait or
 * fall back to the current cue's preload, and copy under the position lock. Decoding begins only
 * once a position is set and start() has set running.
 */
#include "engine/reader/PcmReader.h"
#include "app/core/Logging.h"
#include "engine/reader/CueSlot.h"
#include "engine/reader/SharedFileReader.h"
#include "platform/ThreadPriority.h"
#include <algorithm>
#include <cmath>
#include <new>

namespace common
{
namespace
{
std::atomic<int> readerCounter { 0 };

juce::String nextThreadName()
{
    int n = readerCounter.load();
    // Returns the old count and advances it, wrapping after 1001, so names run from PcmReader:0 to
    // PcmReader:1001.
    while (! readerCounter.compare_exchange_weak (n, n >= 1001 ? 0 : n + 1)) {}
    return "PcmReader:" + juce::String (n);
}

constexpr int64_t RING = (int64_t) PCM_RING_FRAMES;
// Maps any index, negative ones too, into the ring; e.g. wrap(-1) is 1572863.
int wrap (int64_t i) { i %= RING; return (int) (i < 0 ? i + RING : i); }

// Lanes 0 and 1 of n frames into the two arrays, each value through convert.
template <typename Sample, typename Convert>
int splitStereo (const EngineFrame* frames, int n, Sample* left, Sample* right, Convert&& convert)
{
    for (int i = 0; i < n; ++i)
    {
        left[i] = convert (frames[i].v[0]);
        right[i] = convert (frames[i].v[1]);
    }
    return n;
}

float asIs (float v) { return v; }
}

PcmReader::PcmReader (int priority)
    : juce::Thread (nextThreadName()), ReaderOwner (0), ringMemory (sizeof (EngineFrame) * PCM_RING_FRAMES),
      threadPriority (priority)
{
    // Without ring memory, construction fails with bad_alloc instead of leaving a reader with no
    // ring.
    if (ringMemory.data() == nullptr)
        throw std::bad_alloc();
    ring = reinterpret_cast<EngineFrame*> (ringMemory.data());
   #ifdef __SANITIZE_ADDRESS__
    clearFrames (ring, PCM_RING_FRAMES); // heap memory under the address checker, not a fresh mapping
   #endif
    // The decode scratch holds two decode blocks; the read scratch caps typed reads at 512 frames.
    decodeScratch.reset (allocateFrames (2 * PCM_DECODE_BLOCK));
    readScratch.reset (allocateFrames (PCM_READ_SCRATCH));
}

PcmReader::PcmReader (const juce::String& path, int targetRate, int priority) : PcmReader (priority)
{
    targetSampleRate = targetRate;
    engineTrace ("call PcmReader::PcmReader %s", path.toRawUTF8());
    if (path.isNotEmpty())
        open (path, 0, nullptr);
}

PcmReader::~PcmReader()
{
    engineTrace ("call PcmReader::~PcmReader %s", getFilePath().toRawUTF8());
    stopDecoding();
    {
        // The thread is stopped first so no decode pass touches the queue or the cue while they
        // are cleared.
        const juce::ScopedLock sl (cueLock);
        preloadQueue.clear();
        currentCue = nullptr;
    }
    detach();
}

void PcmReader::stopDecoding()
{
    // A decode step in progress finishes first; the thread is never killed.
    running = false;
    // notify ends a pending wait(10) so the thread sees the exit request at once.
    signalThreadShouldExit();
    notify();
    // After 1 s the stall is logged and the wait continues without limit.
    if (! waitForThreadToExit (1000))
    {
        debugPrintf ("%s - %d", "PcmReader::stopDecoding", 1000);
        waitForThreadToExit (-1);
    }
}

void PcmReader::clearRingState()
{
    ahead = 0;
    behind = 0;
    positionIndex = aheadIndex = behindIndex = 0;
    aheadState = 0;
    behindState = 0;
}

bool PcmReader::open (const juce::String& path, int beatCount, const db::BeatGridEntry* beats)
{
    stopDecoding();
    // The ring state is cleared before openFile and again after it, before the thread restarts.
    clearRingState();
    if (! openFile (path, beatCount, beats))
        return false;
    clearRingState();
    position = 0;
    start();
    if (isOpen())
    {
        const juce::ScopedLock sl (positionLock);
        // Frame 0 as the first request lets run() start decoding at the beginning of the file.
        requestedPosition = 0;
        positionSet = true;
    }
    return true;
}

void PcmReader::start()
{
    engineTrace ("start %s", getFilePath().toRawUTF8());
    running = true;
    if (! isThreadRunning())
        startThread (platform::threadPriority (threadPriority));
}

void PcmReader::close()
{
    stopDecoding();
    clearRingState();
    // Without a set position, read() returns silence and run() only polls.
    positionSet = false;
    {
        const juce::ScopedLock sl (cueLock);
        currentCue = nullptr;
    }
    detach();
}

void PcmReader::requestPosition (uint32_t frame)
{
    if (! isOpen())
        return;
    const juce::ScopedLock sl (positionLock);
    requestedPosition = frame;
    positionSet = true;
}

int PcmReader::fillState (int count, bool reachesEnd) noexcept
{
    // With 778240-frame sides, state 3 means more than 768000 frames or reaching the track edge;
    // state 2 means more than 389120, state 1 more than 10240, and otherwise 0.
    if (count > PCM_MAX_SIDE_FRAMES - PCM_DECODE_BLOCK || reachesEnd)
        return 3;
    if (count > PCM_MAX_SIDE_FRAMES / 2)
        return 2;
    if (count > PCM_DECODE_BLOCK)
        return 1;
    return 0;
}

void PcmReader::computeStates()
{
    const int64_t total = getTotalFrames();
    const int64_t pos = position.load();
    const int64_t end = pos + ahead.load();
    // Ahead reaches the end when its last frame is at total-1; behind reaches the start at frame
    // 0.
    aheadState = fillState (ahead.load(), end > 0 && end >= total - 1);
    behindState = fillState (behind.load(), pos - behind.load() <= 0);
}

void PcmReader::shiftWindow (int64_t d)
{
    // Moving d frames inside the decoded range moves d frames from ahead to behind, or back for a
    // negative d. A side over 778240 frames drops its far frames by moving its edge index; e.g.
    // ahead 770000 with d -20000 gives 790000, so aheadIndex moves back 11760 and ahead becomes
    // 778240.
    int64_t a = ahead.load() - d, b = behind.load() + d;
    positionIndex = wrap (positionIndex + d);
    if (a > PCM_MAX_SIDE_FRAMES)
    {
        aheadIndex = wrap (aheadIndex - (a - PCM_MAX_SIDE_FRAMES));
        a = PCM_MAX_SIDE_FRAMES;
    }
    if (b > PCM_MAX_SIDE_FRAMES)
    {
        behindIndex = wrap (behindIndex + (b - PCM_MAX_SIDE_FRAMES));
        b = PCM_MAX_SIDE_FRAMES;
    }
    ahead = (int) a;
    behind = (int) b;
}

int PcmReader::stepAhead()
{
    const int64_t total = getTotalFrames();
    const int64_t from = (int64_t) position.load() + ahead.load();
    // Near the end the block is cut so that from + n equals total - 1; e.g. total 100000 and from
    // 95000 give n 4999.
    int64_t n = PCM_DECODE_BLOCK;
    if (from + PCM_DECODE_BLOCK >= total - 1)
        n = std::max<int64_t> (total - from - 1, 0);
    if (n <= 0)
        return 0;
    if (shared != nullptr)
        shared->read ((int) from, decodeScratch.get(), (uint32_t) n);
    // Frames are written past the ahead data before ahead grows, so a reader that sees the new
    // count finds them written.
    for (int64_t i = 0; i < n; ++i)
        ring[(size_t) wrap (aheadIndex + i)] = decodeScratch[(size_t) i];
    aheadIndex = wrap (aheadIndex + n);
    ahead = (int) (ahead.load() + n);
    return (int) n;
}

int PcmReader::stepBehind()
{
    // edge is the first frame held behind; the step decodes up to 10240 frames just before it,
    // never below frame 0.
    const int64_t edge = (int64_t) position.load() - behind.load();
    const int64_t n = std::min<int64_t> (edge, PCM_DECODE_BLOCK);
    if (n <= 0)
        return 0;
    if (shared != nullptr)
        shared->read ((int) (edge - n), decodeScratch.get(), (uint32_t) n);
    // The slots before the behind data are outside every range a read copies, so they are
    // filled without the position lock; the count published after them makes them readable.
    behindIndex = wrap (behindIndex - n);
    for (int64_t i = 0; i < n; ++i)
        ring[(size_t) wrap (behindIndex + i)] = decodeScratch[(size_t) i];
    behind = (int) (behind.load() + n);
    return (int) n;
}

void PcmReader::run()
{
    while (! threadShouldExit())
    {
        // Until a position is set and start() has run, the thread only polls every 10 ms.
        if (! running.load() || ! positionSet.load())
        {
            wait (10);
            continue;
        }
        {
            const juce::ScopedLock sl (positionLock);
            const uint32_t req = requestedPosition;
            const uint32_t pos = position.load();
            const uint32_t hi = pos + (uint32_t) ahead.load();
            const uint32_t lo = pos - (uint32_t) behind.load();
            // A request outside the decoded range discards everything and restarts the ring at the
            // requested frame.
            if (req > hi || req < lo)
            {
                clearRingState();
                position = req;
            }
            else
            {
                const int64_t d = (int64_t) req - (int64_t) pos;
                // Moves under one block are left alone: with pos 100000, a request of 105000 keeps
                // the window and 110240 shifts it. read() derives ring offsets from position, so
                // the shift happens under the same lock.
                if (std::llabs (d) > PCM_DECODE_BLOCK - 1)
                {
                    shiftWindow (d);
                    position = req;
                }
            }
        }
        computeStates();
        const int as = aheadState.load(), bs = behindState.load();
        if (as == 3 && bs == 3)
            wait (10);
        else
        {
            bool doAhead;
            // Equal states favour the playing direction. Otherwise forward play fills ahead until
            // it is full and then behind; reverse play does the opposite.
            if (as == bs)
                doAhead = ! reverse.load();
            else if (! reverse.load())
                doAhead = as < 3;
            else
                doAhead = ! (bs < 3);
            // A side that cannot grow (an empty track, or a window past its end) would make
            // this loop spin; it sleeps as if both sides were full.
            if ((doAhead ? stepAhead() : stepBehind()) == 0)
                wait (10);
            computeStates();
        }
        // One queued preload is filled per pass, and only once both sides are past half full, so
        // playback data comes first.
        if (aheadState.load() >= 2 && behindState.load() >= 2)
        {
            const juce::ScopedLock sl (cueLock);
            if (! preloadQueue.empty())
            {
                fillPreload (preloadQueue.front());
                preloadQueue.erase (preloadQueue.begin());
            }
        }
    }
    engineTrace ("[PcmReader::run] Thread exit was requried.");
}

void PcmReader::fillPreload (playengine::CueSlot* slot)
{
    if (slot == nullptr || ! slot->hasInPoint() || slot->path != getFilePath() || shared == nullptr)
        return;
    if (slot->preload == nullptr)
        slot->preload.reset (allocateFrames (CUE_PRELOAD_FRAMES));
    clearFrames (slot->preload.get(), CUE_PRELOAD_FRAMES);
    const int64_t in = slot->inPoint;
    const int64_t total = getTotalFrames();
    // The preload spans 88200 frames on each side of the in point. Near the track start its head
    // stays silent; e.g. in 30000 gives start 0, offset 58200 and count at most 118200.
    const int64_t start = std::max<int64_t> (in - PCM_READY_MARGIN, 0);
    const int64_t offset = std::max<int64_t> (PCM_READY_MARGIN - in, 0);
    const int64_t count = std::min<int64_t> (total - start, CUE_PRELOAD_FRAMES - offset);
    for (int64_t done = 0; done < count;)
    {
        const int64_t piece = std::min<int64_t> (512, count - done);
        shared->read ((int) (start + done), slot->preload.get() + offset + done, (uint32_t) piece);
        done += piece;
    }
    // Set only after every piece is read, so preloadCanServe never uses a part-filled buffer.
    slot->preloadReady = true;
}

bool PcmReader::preloadCanServe (const playengine::CueSlot* slot, uint32_t p, int count) const
{
    if (slot == nullptr || ! slot->preloadReady.load() || ! slot->hasInPoint() || slot->preload == nullptr)
        return false;
    const int64_t in = slot->inPoint, total = getTotalFrames();
    // For in 100000 the span is frames 11800..188199. The whole range must fit inside it, unless
    // the span reaches the track end.
    const int64_t lo = std::max<int64_t> (in - PCM_READY_MARGIN, 0), hi = in + PCM_READY_MARGIN - 1;
    if ((int64_t) p < lo || (int64_t) p > hi)
        return false;
    return (int64_t) p + count <= hi || hi >= total - 1;
}

bool PcmReader::rangeDecoded (uint32_t p, int count) const
{
    const int64_t pos = position.load();
    const int64_t hi = pos + ahead.load(), lo = pos - behind.load();
    const int64_t total = getTotalFrames();
    if ((int64_t) p > hi || (int64_t) p < lo)
        return false;
    // count frames must fit at or below hi, unless the ahead side already reaches the track end.
    if (hi - (int64_t) p < count && hi < total - 1)
        return false;
    return true;
}

bool PcmReader::isDataReady (uint32_t p)
{
    const int64_t pos = position.load();
    const int64_t hi = pos + ahead.load(), lo = pos - behind.load();
    const int64_t total = getTotalFrames();
    const bool inside = (int64_t) p >= lo && (int64_t) p <= hi;
    if (reverse.load())
        return inside && ((int64_t) p - lo > PCM_READY_MARGIN - 1 || lo <= 0);
    if (inside && (hi - (int64_t) p > PCM_READY_MARGIN - 1 || (hi > 0 && hi >= total - 1)))
        return true;
    // The cue lock is only tried twice, with a yield between, so this check never blocks on it.
    // The preload must then cover 44100 frames from p.
    for (int tries = 0; tries < 2; ++tries)
    {
        const juce::ScopedTryLock tl (cueLock);
        if (tl.isLocked())
            return currentCue != nullptr && preloadCanServe (currentCue, p, 44100);
        juce::Thread::yield();
    }
    return false;
}

void PcmReader::readFrom (int64_t ringStart, EngineFrame* dest, int count)
{
    for (int i = 0; i < count; ++i)
        dest[i] = ring[(size_t) wrap (ringStart + i)];
}

int PcmReader::read (uint32_t p, EngineFrame* destination, int count)
{
    if (destination == nullptr || count <= 0)
        return 0;
    if (! running.load() || ! positionSet.load())
    {
        clearFrames (destination, (size_t) count);
        return count;
    }
    if (! rangeDecoded (p, count))
    {
        {
            // Recording p steers the decoder toward the missing range.
            const juce::ScopedLock sl (positionLock);
            requestedPosition = p;
        }
        // The wait is bounded: when the decoder stops, or has not delivered the range within
        // READ_WAIT_LIMIT_MS, the read gives silence instead of waiting for ever.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) READ_WAIT_LIMIT_MS;
        while (! rangeDecoded (p, count))
        {
            bool tryRing = false;
            {
                const juce::ScopedTryLock tl (cueLock);
                if (tl.isLocked() && currentCue != nullptr)
                {
                    if (preloadCanServe (currentCue, p, count))
                    {
                        // The preload index is p minus (inPoint - 88200). For an in point below
                        // 88200 the base is negative, which matches the offset used when filling.
                        const int64_t base = (int64_t) currentCue->inPoint - PCM_READY_MARGIN;
                        const int64_t total = getTotalFrames();
                        for (int i = 0; i < count && (int64_t) p + i < total; ++i)
                            destination[i] = currentCue->preload[(size_t) ((int64_t) p + i - base)];
                        return count;
                    }
                    tryRing = true; // a cue is set but cannot serve: take the ring as it is
                }
            }
            if (tryRing)
                break;
            if (! running.load() || ! isThreadRunning() || juce::Time::getMillisecondCounter() > deadline)
            {
                clearFrames (destination, (size_t) count);
                return count;
            }
            juce::Thread::sleep (1);
        }
    }
    const juce::ScopedLock sl (positionLock);
    // p's ring index is positionIndex plus its distance from position; e.g. positionIndex 500,
    // position 1000 and p 990 give 490. Both values change only under this lock.
    readFrom ((int64_t) positionIndex + ((int64_t) p - (int64_t) position.load()), destination, count);
    requestedPosition = p;
    return count;
}

int PcmReader::readFloatStereo (uint32_t frame, float* left, float* right, int count)
{
    // At most 512 frames, the size of the read scratch.
    const int n = read (frame, readScratch.get(), std::min (count, PCM_READ_SCRATCH));
    return splitStereo (readScratch.get(), n, left, right, asIs);
}

int PcmReader::readDoubleStereo (uint32_t frame, double* left, double* right, int count)
{
    const int n = read (frame, readScratch.get(), std::min (count, PCM_READ_SCRATCH));
    return splitStereo (readScratch.get(), n, left, right, asIs);
}

int PcmReader::readInt16 (uint32_t frame, int16_t* left, int16_t* right, int count)
{
    const int n = read (frame, readScratch.get(), std::min (count, PCM_READ_SCRATCH));
    return splitStereo (readScratch.get(), n, left, right, [] (float v) {
        // e.g. 0.5 becomes 16384, and 1.0 becomes 32767 after clamping.
        const float s = juce::jlimit (-32768.0f, 32767.0f, v * 32768.0f);
        return (int16_t) s; // truncates toward zero
    });
}

void PcmReader::getBufferInfo (int& a, int& b, uint32_t& p) const
{
    // Three separate loads, which the decoder may change between.
    a = ahead.load();
    b = behind.load();
    p = position.load();
}

bool PcmReader::hasAudio() const
{
    // Each side must hold more than one decode block or reach its track edge.
    return aheadState.load() >= 1 && behindState.load() >= 1;
}

void PcmReader::addPreload (playengine::CueSlot* slot)
{
    const juce::ScopedLock sl (cueLock);
    preloadQueue.push_back (slot);
}

void PcmReader::removePreload (playengine::CueSlot* slot)
{
    const juce::ScopedLock sl (cueLock);
    preloadQueue.erase (std::remove (preloadQueue.begin(), preloadQueue.end(), slot), preloadQueue.end());
    // A removed cue cannot stay current.
    if (currentCue == slot)
        currentCue = nullptr;
}

void PcmReader::setCurrentCue (playengine::CueSlot* slot)
{
    // The position lock is taken before the cue lock, the order the class keeps. A slot for
    // another file is refused.
    const juce::ScopedLock pl (positionLock);
    const juce::ScopedLock cl (cueLock);
    currentCue = (slot == nullptr || slot->path != getFilePath()) ? nullptr : slot;
}
}
