#pragma once
#include "library/mediator/MediatorOlderPlayers.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/*  MediatorOlderPlayersWorkers.h: the threads that run the conversion and the read-back behind
    a small modal window (a progress bar and "Cancel"; Escape does not close it).

    Each worker serves one run: create it on the caller's thread, runModal, read the queries,
    delete it. The work runs on the worker's thread and starts the conversion library's own
    thread, whose callbacks land on this object. A failure reported by the library closes the
    window at once with result 0 and is not counted as a cancel; closing the window any other
    way than by completion (result 1) cancels, and the work sees it at its next 100 ms check.

    The fields shared between the threads are single atomics written by one side and read by
    the other.  */
namespace db
{
/** A worker's modal window as state: its texts, the progress its bar shows and how it was
    closed. The first close counts; later ones change nothing. Any thread. */
class OlderPlayersWorkerWindow
{
public:
    static constexpr int RESULT_COMPLETED = 1;
    static constexpr int RESULT_CLOSED = 0;

    OlderPlayersWorkerWindow (const juce::String& title, const juce::String& message);

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getMessage() const noexcept { return message; }
    /** 0.0 to 1.0. */
    double getProgress() const noexcept { return progress.load(); }
    /** Stores the value when it differs from the stored one. */
    void setProgress (double value) noexcept;

    /** The window's "Cancel" button. */
    void pressCancel() { close (RESULT_CLOSED); }
    void close (int result);
    bool isClosed() const noexcept { return state.load() != OPEN; }
    /** The result it was closed with; RESULT_CLOSED while it is open. */
    int getResult() const noexcept;
    /** Returns once the window is closed; on the message thread messages are delivered
        meanwhile. */
    void waitUntilClosed();

private:
    static constexpr int OPEN = -1;
    const juce::String title, message;
    std::atomic<double> progress { 0.0 };
    std::atomic<int> state { OPEN };
    juce::WaitableEvent closedEvent { true };

    JUCE_DECLARE_NON_COPYABLE (OlderPlayersWorkerWindow)
};

/** Shows the window as a real modal alert window on the message thread (at least 500 ms);
    elsewhere waits until it is closed. */
void runOlderPlayersWorkerWindow (OlderPlayersWorkerWindow& window);

/** What both workers share: the thread, the window and the outcome flags. */
class OlderPlayersWorkerThread : public juce::Thread
{
public:
    ~OlderPlayersWorkerThread() override;

    /** Message thread (or the caller's): starts the work, runs the window through the group's
        prompts until it is closed, marks a close without completion or failure as cancelled,
        then waits for the work to end. */
    void runModal();

    bool isCancelled() const noexcept { return cancelled.load(); }
    /** The work's own result. */
    bool isFinished() const noexcept { return finished.load(); }
    OlderPlayersWorkerWindow& getWindow() noexcept { return window; }

protected:
    OlderPlayersWorkerThread (const juce::String& threadName, MediatorOlderPlayers& owner, DatabaseMediator::DeviceRecord& record,
                              const juce::String& title, const juce::String& message);
    virtual bool work() = 0;
    virtual bool failureReported() const noexcept = 0;

    MediatorOlderPlayers& owner;
    DatabaseMediator::DeviceRecord& record;
    OlderPlayersWorkerWindow window;

private:
    void run() override;

    std::atomic<bool> finished { false };
    std::atomic<bool> cancelled { false };
};

/** The conversion: large artwork (own steps), then the conversion library (percent); the bar
    shows the mean of both parts when both have totals. */
class MediatorOlderPlayers::DbConvWorkerThread : public OlderPlayersWorkerThread, public DbhConvCallback
{
public:
    DbConvWorkerThread (MediatorOlderPlayers& owner, DatabaseMediator::DeviceRecord& record, int32_t model, bool with320Artwork);
    ~DbConvWorkerThread() override;

    void setOwnTotal (int32_t n);
    /** Recomputes the progress only when the value changed. */
    void setOwnDone (int32_t n);

    void onFailed (int32_t code) override;
    void onProgress (int32_t percent) override;

    /** Finished, not cancelled, no failure reported. */
    bool succeeded() const noexcept { return isFinished() && ! isCancelled() && ! hasFailures(); }
    bool cancelledCleanly() const noexcept { return isFinished() && isCancelled() && ! hasFailures(); }
    /** The first error kind in the order 5, 4, 3, 1, 2; 0 when none was reported. */
    int32_t failureCode() const noexcept;
    bool isConverterDone() const noexcept { return converterDone.load() >= CONVERTER_TOTAL; }
    bool hasFailures() const noexcept { return failures.load() != 0; }
    int32_t getModel() const noexcept { return model; }
    bool isWith320Artwork() const noexcept { return with320; }

private:
    bool work() override;
    bool failureReported() const noexcept override { return hasFailures(); }
    void updateProgress();

    static constexpr int32_t CONVERTER_TOTAL = 100;
    const int32_t model;
    const bool with320;
    std::atomic<int32_t> ownTotal { 0 }, ownDone { 0 }, converterDone { 0 };
    std::atomic<uint32_t> failures { 0 };
};

/** The read-back of playlists edited on an older player. */
class MediatorOlderPlayers::DbSyncWorkerThread : public OlderPlayersWorkerThread, public DbhSyncCallback
{
public:
    DbSyncWorkerThread (MediatorOlderPlayers& owner, DatabaseMediator::DeviceRecord& record);
    ~DbSyncWorkerThread() override;

    void onFailed() override;
    void onProgress (int32_t percent) override;

    bool succeeded() const noexcept { return isFinished() && ! isCancelled() && ! hasFailed(); }
    bool cancelledCleanly() const noexcept { return isFinished() && isCancelled() && ! hasFailed(); }
    bool isDone() const noexcept { return done.load() >= TOTAL; }
    bool hasFailed() const noexcept { return failed.load(); }

    /** "ライブラリの読み込み" for the language setting 17, otherwise "Library is being read.". */
    static juce::String windowTitle();

private:
    bool work() override;
    bool failureReported() const noexcept override { return hasFailed(); }

    static constexpr int32_t TOTAL = 100;
    std::atomic<int32_t> done { 0 };
    std::atomic<bool> failed { false };
};
}
