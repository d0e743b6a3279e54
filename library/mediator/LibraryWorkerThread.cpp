#include "library/mediator/LibraryWorkerThread.h"

namespace db
{
namespace
{
constexpr int WAIT_STEP_MS = 100;
constexpr int DISPATCH_SLICE_MS = 10;
}

LibraryWorkerThread::LibraryWorkerThread (const LibraryWorkerParams& p)
    : juce::Thread ("LibraryWorkerThread"),
      text1 (p.text1),
      text2 (p.text2),
      flag (p.flag),
      params (p.params),
      title (TRANS (p.title)),
      cancelQuestionText (TRANS (p.cancelQuestionText)),
      progressBar (p.hasProgressBar),
      cancelButton (p.hasCancelButton),
      withQuestion (p.hasCancelButton && p.confirmCancel)
{
}

LibraryWorkerThread::~LibraryWorkerThread()
{
    // The owner waited in runThread; a worker deleted without it must not leave a job behind.
    signalThreadShouldExit();
    questionOpen = false;
    stopThread (-1);
    cancelPendingUpdate();
}

void LibraryWorkerThread::run()
{
    result = doWork();
    finished = true;
}

void LibraryWorkerThread::runThread()
{
    startThread (juce::Thread::Priority::normal);
    // The progress window is modal here: messages keep flowing (the window disable that
    // disableCancel asks for among them) until the job has returned. A job that finishes while
    // the cancel question is open ends the wait as well; the unanswered question cancels nothing.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const bool onMessageThread = mm != nullptr && mm->isThisTheMessageThread();
    while (! finished)
    {
        if (onMessageThread)
            mm->runDispatchLoopUntil (DISPATCH_SLICE_MS);
        else
        {
            juce::Thread::sleep (DISPATCH_SLICE_MS);
            handleUpdateNowIfNeeded();
        }
    }
    questionOpen = false;
    signalThreadShouldExit();
    stopThread (-1);
    windowEnabled = false;
}

bool LibraryWorkerThread::isCancelEnabled() const noexcept
{
    return cancelButton && windowEnabled && ! cancelled && ! finished;
}

bool LibraryWorkerThread::pressCancel()
{
    const std::lock_guard<std::mutex> lock (stateLock);
    if (! isCancelEnabled() || questionOpen)
        return false;
    if (withQuestion)
        questionOpen = true;
    else
    {
        cancelled = true;
        windowEnabled = false;
    }
    return true;
}

bool LibraryWorkerThread::answerCancelQuestion (bool yes)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    if (! questionOpen)
        return false;
    questionOpen = false;
    if (yes && windowEnabled && ! finished)
    {
        cancelled = true;
        windowEnabled = false;
    }
    return true;
}

bool LibraryWorkerThread::isCancelled()
{
    while (! cancelled && questionOpen && ! threadShouldExit())
        juce::Thread::sleep (WAIT_STEP_MS);
    return cancelled;
}

void LibraryWorkerThread::setProgress (double value)
{
    if (int (value * 100.0) != int (progress.load() * 100.0))
        progress = value;
}

void LibraryWorkerThread::disableCancel()
{
    // Cancel stops working here and now, under the same lock as the user's presses, so a "Yes"
    // that comes later changes nothing; the window itself is disabled on the message thread.
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        if (cancelled)
            return;
        windowEnabled = false;
        questionOpen = false;
    }
    triggerAsyncUpdate();
}

void LibraryWorkerThread::handleAsyncUpdate()
{
    const std::lock_guard<std::mutex> lock (stateLock);
    windowEnabled = false;
}
}
