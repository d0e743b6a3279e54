#pragma once
#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>
#include <vector>

namespace common
{
/*  PageBufferedInputStream: keeps up to ringSize pages of a source stream around the read
    position in memory, filled by a loader thread ("PageBufferedInputStream", priority 7).
    Page p lives in slot (p - windowFirst + ringStart) mod ringSize. Invariants under the lock:
    (1) the window holds pages windowFirst..windowLast, at most ringSize of them;
    (2) loadedLow..loadedHigh (both -1 when none) is a run of present pages inside the window;
    (3) only the loader writes slots, and only slots not marked present; the reading thread
        copies only from pages inside the loaded run.
    A source shorter than pageSize x ringSize is read completely and the window never moves.  */
class PageBufferedInputStream : public juce::InputStream, private juce::Thread
{
public:
    /** Takes ownership of source and starts loading at once. */
    PageBufferedInputStream (juce::InputStream* source, int pageSize, int ringPages = 2000);
    ~PageBufferedInputStream() override;

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override;
    /** Blocks until the loader holds the pages of the range (reads longer than half the ring
        are served in part). */
    int read (void* destination, int n) override;
    juce::int64 getPosition() override { return position.load(); }
    /** Negative becomes 0; no upper limit. Always true. */
    bool setPosition (juce::int64 p) override;

    // Inspection for tests.
    bool isWholeFile() const noexcept { return wholeFile; }
    int getLastPage() const noexcept { return lastPage; }
    bool isPagePresent (int page) const;
    void getWindow (int& first, int& last) const;
    void getLoadedRun (int& low, int& high) const;
    /** Waits until the loader has nothing left to do (tests). */
    bool waitUntilIdle (int timeoutMs);

private:
    enum class Judgement { needs, enough, done };
    void run() override;
    bool loadStep(); // false when both directions are done
    void moveWindow (int c);
    void recomputeRun (int c);
    int slotOf (int page) const noexcept;
    int currentPage() const noexcept;

    const int pageSize;
    const int pagesAhead, pagesBehind, ringSize;
    int lastPage = 0;
    bool wholeFile = false;
    std::unique_ptr<juce::InputStream> source;
    juce::int64 totalLength = 0;
    std::atomic<juce::int64> position { 0 };
    std::vector<char> ring;
    std::vector<uint8_t> present;
    int ringStart = 0;
    int windowFirst = 0, windowLast = 0;
    int loadedLow = -1, loadedHigh = -1;
    bool backwardPreference = false;
    juce::WaitableEvent wake;
    juce::WaitableEvent progress;
    std::atomic<bool> idle { false };
    mutable juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (PageBufferedInputStream)
};
}
