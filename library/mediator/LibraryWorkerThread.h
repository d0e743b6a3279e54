#pragma once
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <mutex>

/*  LibraryWorkerThread.h: the worker frame of the long steps of backup and restore. The job
    (doWork) runs on a thread named "LibraryWorkerThread" while the owner waits in runThread on
    the message thread, which keeps delivering messages meanwhile.

    The progress window and the cancel question are state of this object: whatever shows them
    (a window, a test) reads the title, the progress and whether Cancel is enabled, and forwards
    the user's presses with pressCancel and answerCancelQuestion. While the cancel question is
    open the job stands still in its next isCancelled; after "No" it continues where it was, after
    "Yes" it stops at that check. Once the job has called disableCancel, Cancel has no effect.

    Each object serves one job: create, runThread, read succeeded / wasCancelled, delete.  */
namespace db
{
struct LibraryWorkerParams
{
    juce::String title;
    juce::String cancelQuestionText;
    bool hasProgressBar = false;
    bool hasCancelButton = false;
    bool confirmCancel = false;
    juce::String text1; ///< backup and restore: the archive path
    juce::String text2; ///< restore: the relocation root; otherwise empty
    bool flag = false; ///< backup: copy the audio files too
    std::array<void*, 8> params {}; ///< the job's in and out variables, owned by the caller
};

class LibraryWorkerThread : public juce::Thread, private juce::AsyncUpdater
{
public:
    explicit LibraryWorkerThread (const LibraryWorkerParams& params);
    ~LibraryWorkerThread() override;

    // ---- owner, message thread ---------------------------------------------------------------
    /** Starts the job and returns when it has ended (the thread has stopped). */
    void runThread();
    /** The job returned true and was not cancelled. */
    bool succeeded() const noexcept { return result && ! cancelled; }
    /** The job returned true after the user confirmed the cancel. */
    bool wasCancelled() const noexcept { return result && cancelled; }

    // ---- what the progress window shows and forwards -----------------------------------------
    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getCancelQuestionText() const noexcept { return cancelQuestionText; }
    bool hasProgressBar() const noexcept { return progressBar; }
    bool hasCancelButton() const noexcept { return cancelButton; }
    double getProgress() const noexcept { return progress.load(); }
    /** Cancel has an effect: there is a button, the window is enabled, nothing was cancelled. */
    bool isCancelEnabled() const noexcept;
    bool isCancelQuestionOpen() const noexcept { return questionOpen.load(); }
    bool isJobFinished() const noexcept { return finished.load(); }
    /** The Cancel button: opens the cancel question (or cancels at once when there is none).
        False when Cancel has no effect. Any thread. */
    bool pressCancel();
    /** The answer to the open cancel question: "Yes" cancels and disables the window, "No"
        lets the job go on. False when no question was open. Any thread. */
    bool answerCancelQuestion (bool yes);

    // ---- job, worker thread ------------------------------------------------------------------
    /** Waits while the cancel question is open (100 ms steps); then whether the user cancelled. */
    bool isCancelled();
    /** Stores value when its whole percentage differs from the stored one's. */
    void setProgress (double value);
    /** From here on Cancel has no effect (nothing changes when the job was already cancelled);
        the window is disabled on the message thread. */
    void disableCancel();

protected:
    /** The job; its result is what succeeded and wasCancelled report on. */
    virtual bool doWork() = 0;

    const juce::String text1, text2;
    const bool flag;
    const std::array<void*, 8> params;

private:
    void run() override;
    void handleAsyncUpdate() override;

    const juce::String title, cancelQuestionText;
    const bool progressBar, cancelButton, withQuestion;
    std::atomic<bool> result { false };
    std::atomic<bool> cancelled { false };
    std::atomic<double> progress { 0.0 };
    std::atomic<bool> windowEnabled { true };
    std::atomic<bool> questionOpen { false };
    std::atomic<bool> finished { false };
    /** Orders the user's presses against the window disable of disableCancel. */
    std::mutex stateLock;

    JUCE_DECLARE_NON_COPYABLE (LibraryWorkerThread)
};
}
