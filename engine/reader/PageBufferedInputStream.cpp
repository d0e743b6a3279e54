/*
 * Serves reads of a source stream from memory pages that a loader thread fetches around the read
 * position. read() waits until the loader's run of present pages covers the requested range,
 * copies that range under the lock, then wakes the loader. The loader's run() calls loadStep()
 * repeatedly. Each step re-centres the window through moveWindow() and recomputeRun(), then loads
 * one page at an end of the run. The position is an atomic shared by both threads. The window, the
 * slot flags and the loaded run are guarded by the lock.
 */
#include "engine/reader/PageBufferedInputStream.h"
#include "platform/ThreadPriority.h"

namespace common
{
// pagesAhead and pagesBehind are half the ring, at least 2 each; e.g. ringPages 2000 gives 1000
// each and a 2000-page ring.
PageBufferedInputStream::PageBufferedInputStream (juce::InputStream* src, int ps, int ringPages)
    : juce::Thread ("PageBufferedInputStream"),
      pageSize (juce::jmax (1, ps)),
      pagesAhead (juce::jmax (2, ringPages / 2)),
      pagesBehind (juce::jmax (2, ringPages / 2)),
      ringSize (juce::jmax (4, ringPages)),
      source (src)
{
    totalLength = source != nullptr ? juce::jmax ((juce::int64) 0, source->getTotalLength()) : 0;
    // Page holding the last byte; e.g. 10000 bytes with pageSize 4096 gives lastPage 2.
    lastPage = (int) (totalLength / pageSize);
    // With pageSize 4096 and a 2000-page ring, a source under 8192000 bytes is held whole.
    wholeFile = totalLength < (juce::int64) pageSize * ringSize;
    position = source != nullptr ? juce::jmax ((juce::int64) 0, source->getPosition()) : 0;
    // A source that fits is held whole: only the pages it has need room.
    const int slots = wholeFile ? lastPage + 1 : ringSize;
    // A whole file needs slots only for pages 0..lastPage, e.g. 3 in the 10000-byte case. present
    // keeps ringSize flags because slotOf works modulo ringSize.
    ring.assign ((size_t) slots * (size_t) pageSize, 0);
    present.assign ((size_t) ringSize, 0);
    windowFirst = 0;
    windowLast = ringSize - 1;
    // The signal makes the new loader begin at once instead of after its 100 ms wake timeout.
    startThread (platform::threadPriority (7));
    wake.signal();
}

PageBufferedInputStream::~PageBufferedInputStream()
{
    // The loader may be inside a read of the source: signal it and wait, never kill it.
    signalThreadShouldExit();
    wake.signal();
    waitForThreadToExit (-1);
}

bool PageBufferedInputStream::isExhausted()
{
    // The source belongs to the loader thread; at or past the end the answer is yes anyway.
    return position.load() >= totalLength;
}

bool PageBufferedInputStream::setPosition (juce::int64 p)
{
    // No wake signal here: the loader sees the new position on its 100 ms timeout or on the next
    // read.
    position = juce::jmax ((juce::int64) 0, p);
    return true;
}

int PageBufferedInputStream::slotOf (int page) const noexcept
{
    // Example: windowFirst 10, ringStart 3, ringSize 4 puts page 12 in slot (12-10+3)%4 = 1. The
    // correction below maps negative remainders back into 0..ringSize-1.
    int s = (page - windowFirst + ringStart) % ringSize;
    return s < 0 ? s + ringSize : s;
}

int PageBufferedInputStream::currentPage() const noexcept
{
    // Clamped so that a position past the end still names a real page.
    const auto c = position.load() / pageSize;
    return (int) juce::jmin ((juce::int64) lastPage, c);
}

int PageBufferedInputStream::read (void* destination, int n)
{
    const juce::int64 pos = position.load();
    if (pos >= totalLength)
    {
        // Reading at or past the end pulls the position back to the end and returns 0.
        position = totalLength;
        return 0;
    }
    if (destination == nullptr || n <= 0)
        return 0;
    // A range longer than the loader keeps ahead could never be present at once.
    const juce::int64 maxSpan = (juce::int64) (pagesAhead / 2) * pageSize;
    const int m = (int) juce::jmin ((juce::int64) n, totalLength - pos, maxSpan);
    const int first = (int) (pos / pageSize);
    const int last = (int) ((pos + m - 1) / pageSize);

    // Polls the run every 2 ms and signals the loader only once. A stopped loader ends the wait
    // with 0 bytes read.
    for (bool signalled = false;;)
    {
        {
            const juce::ScopedLock sl (lock);
            // The whole range must sit inside one run; a range that is only partly covered keeps
            // waiting.
            if (loadedLow >= 0 && loadedHigh >= 0 && loadedLow <= first && last <= loadedHigh)
                break;
        }
        if (! signalled)
        {
            idle = false;
            wake.signal();
            signalled = true;
        }
        if (! isThreadRunning())
            return 0;
        progress.wait (2);
    }

    {
        // The lock is held for the whole copy so moveWindow cannot unflag or relocate these pages
        // meanwhile.
        const juce::ScopedLock sl (lock);
        auto* out = static_cast<char*> (destination);
        juce::int64 at = pos;
        int left = m;
        while (left > 0)
        {
            const int page = (int) (at / pageSize);
            // e.g. pageSize 4096 and at 5000 give page 1, offset 904, and at most 3192 bytes
            // before the next page.
            const int offset = (int) (at % pageSize);
            const int take = juce::jmin (left, pageSize - offset);
            std::memcpy (out, ring.data() + (size_t) slotOf (page) * (size_t) pageSize + (size_t) offset, (size_t) take);
            out += take;
            at += take;
            left -= take;
        }
    }
    // The position is advanced before the wake so the loader re-centres on the new page.
    position = pos + m;
    // A whole file's window never moves, so here the loader is left to its own wake-ups.
    if (! wholeFile)
    {
        idle = false;
        wake.signal();
    }
    return m;
}

void PageBufferedInputStream::run()
{
    while (! threadShouldExit())
    {
        // Wakes on a signal or after 100 ms, so position changes made without a signal are still
        // picked up.
        wake.wait (100);
        while (! threadShouldExit())
        {
            if (! loadStep())
            {
                // idle is set only when loadStep reports both sides done; waitUntilIdle watches
                // it.
                idle = true;
                break;
            }
            // Each loaded page wakes readers waiting in read().
            progress.signal();
        }
        progress.signal();
    }
}

void PageBufferedInputStream::moveWindow (int c)
{
    if (wholeFile)
        return;
    // Keeps pagesBehind pages before c, pulled down so the window never runs past lastPage.
    int newFirst = c < pagesBehind ? 0 : c - pagesBehind;
    if (newFirst + ringSize - 1 > lastPage)
        newFirst = juce::jmax (0, lastPage - ringSize + 1);
    if (newFirst == windowFirst)
        return;
    // A shift of ringSize pages or more keeps no page, so every flag and the run are reset.
    const int s = newFirst - windowFirst;
    if (std::abs (s) >= ringSize)
    {
        std::fill (present.begin(), present.end(), 0);
        ringStart = 0;
        loadedLow = loadedHigh = -1;
    }
    else if (s > 0)
    {
        // Leaving pages are unflagged while slotOf still uses the old windowFirst and ringStart.
        // Advancing ringStart by s then keeps each kept page in its slot; e.g. with ringSize 4,
        // windowFirst 0→1 and ringStart 0→1, page 1 stays in slot 1.
        for (int p = windowFirst; p < newFirst; ++p)
            present[(size_t) slotOf (p)] = 0;
        ringStart = (ringStart + s) % ringSize;
    }
    else
    {
        // Moving back, the top -s pages leave. ringStart wraps backwards so the kept pages keep
        // their slots.
        for (int p = windowLast + s + 1; p <= windowLast; ++p)
            present[(size_t) slotOf (p)] = 0;
        ringStart = ((ringStart + s) % ringSize + ringSize) % ringSize;
    }
    windowFirst = newFirst;
    windowLast = newFirst + ringSize - 1;
    // The flags have changed, so the run is rebuilt around c.
    recomputeRun (c);
}

void PageBufferedInputStream::recomputeRun (int c)
{
    if (c < windowFirst || c > windowLast || ! present[(size_t) slotOf (c)])
    {
        loadedLow = loadedHigh = -1;
        return;
    }
    int lo = c, hi = c;
    while (lo - 1 >= windowFirst && present[(size_t) slotOf (lo - 1)])
        --lo;
    // The run stops at lastPage even when the window reaches further.
    const int top = juce::jmin (windowLast, lastPage);
    while (hi + 1 <= top && present[(size_t) slotOf (hi + 1)])
        ++hi;
    loadedLow = lo;
    loadedHigh = hi;
}

bool PageBufferedInputStream::loadStep()
{
    const int c = currentPage();
    int lo, hi, wFirst, wLast;
    {
        const juce::ScopedLock sl (lock);
        moveWindow (c);
        lo = loadedLow;
        hi = loadedHigh;
        wFirst = windowFirst;
        wLast = windowLast;
    }
    const bool containsC = lo >= 0 && hi >= 0 && lo <= c && c <= hi;
    Judgement aheadJ = Judgement::needs, behindJ = Judgement::needs;
    if (containsC)
    {
        // Ahead is done at the file end or window end, and enough at half of pagesAhead past c.
        // Behind is judged the same way against page 0, the window start and pagesBehind. Without
        // a run containing c, both sides stay at needs.
        if (hi >= lastPage || hi >= wLast)
            aheadJ = Judgement::done;
        else if (hi >= c + pagesAhead / 2)
            aheadJ = Judgement::enough;
        if (lo <= 0 || lo <= wFirst)
            behindJ = Judgement::done;
        else if (lo <= c - pagesBehind / 2)
            behindJ = Judgement::enough;
    }
    if (aheadJ == Judgement::done && behindJ == Judgement::done)
        return false;

    bool backward;
    // When ahead is done, behind cannot be, so the step loads behind. A tie follows
    // backwardPreference. Otherwise it goes backward only when ahead is enough and behind needs;
    // e.g. ahead needs and behind enough goes forward.
    if (aheadJ == Judgement::done)
        backward = true;
    else if (aheadJ == behindJ)
        backward = backwardPreference;
    else
        backward = aheadJ == Judgement::enough && behindJ == Judgement::needs;

    int page;
    // Without a run around c the current page is loaded first; otherwise the run grows by one page
    // at the chosen end.
    if (! containsC)
        page = c;
    else if (backward)
        page = juce::jmax (0, lo - 1);
    else
        page = juce::jmin (lastPage, hi + 1);

    bool isPresent;
    char* slot;
    {
        const juce::ScopedLock sl (lock);
        isPresent = present[(size_t) slotOf (page)] != 0;
        slot = ring.data() + (size_t) slotOf (page) * (size_t) pageSize;
    }
    // A page already flagged is not read again, only joined to the run.
    if (! isPresent && source != nullptr)
    {
        // Outside the lock: the slot is not present, so no reader copies from it.
        if (source->setPosition ((juce::int64) page * pageSize))
        {
            int got = 0;
            while (got < pageSize)
            {
                const int r = source->read (slot + got, pageSize - got);
                if (r <= 0)
                    break;
                got += r;
            }
        }
    }
    // Flagging the page and extending the run under the lock is what makes the page visible to
    // read().
    const juce::ScopedLock sl (lock);
    present[(size_t) slotOf (page)] = 1;
    if (! containsC)
        loadedLow = loadedHigh = page;
    else if (backward)
        loadedLow = page;
    else
        loadedHigh = page;
    return true;
}

bool PageBufferedInputStream::isPagePresent (int page) const
{
    const juce::ScopedLock sl (lock);
    // Pages outside the window count as absent, whatever their slot's flag says.
    if (page < windowFirst || page > windowLast)
        return false;
    return present[(size_t) slotOf (page)] != 0;
}

void PageBufferedInputStream::getWindow (int& first, int& last) const
{
    const juce::ScopedLock sl (lock);
    first = windowFirst;
    last = windowLast;
}

void PageBufferedInputStream::getLoadedRun (int& low, int& high) const
{
    const juce::ScopedLock sl (lock);
    low = loadedLow;
    high = loadedHigh;
}

bool PageBufferedInputStream::waitUntilIdle (int timeoutMs)
{
    // Polls idle every 5 ms until the millisecond counter passes the deadline, then returns idle
    // as it stands.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (idle.load())
            return true;
        progress.wait (5);
    }
    return idle.load();
}
}
