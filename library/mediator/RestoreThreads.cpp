/*
 * Wraps one restore-road job in a library worker thread whose window depends on the kind of job.
 * doWork builds a RestoreJobControl whose callbacks forward to the thread's own cancel check,
 * progress and cancel barrier, so the job never sees the thread type. runRestoreWorker constructs
 * the thread and lets the caller's show function run it with its window, or falls back to
 * runThread. It then reports whether the job succeeded and whether it was cancelled.
 */
#include "library/mediator/RestoreThreads.h"

namespace db
{
LibraryWorkerParams RestoreWorkerThread::paramsFor (RestoreWorkerKind kind, const juce::String& backupPath,
                                                    const juce::String& relocationRoot)
{
    LibraryWorkerParams p;
    p.text1 = backupPath;
    p.text2 = relocationRoot;
    switch (kind)
    {
        case RestoreWorkerKind::prepare:
            p.title = "Preparing restore...";
            p.cancelQuestionText = "Are you sure you want to cancel restoring the collection?";
            p.hasCancelButton = p.confirmCancel = true;
            // The prepare window carries no relocation root, so text2 is cleared even when one was
            // passed.
            p.text2 = {};
            break;
        case RestoreWorkerKind::restore:
            p.title = "Restore Collection";
            p.cancelQuestionText = "Are you sure you want to cancel restoring the collection?";
            p.hasProgressBar = p.hasCancelButton = p.confirmCancel = true;
            break;
        case RestoreWorkerKind::cancel:
            p.title = "Please wait";
            // Only the title is set for this kind, so the window offers neither a progress bar nor
            // a cancel button.
            break;
    }
    return p;
}

RestoreWorkerThread::RestoreWorkerThread (RestoreWorkerKind kind, const juce::String& backupPath,
                                          const juce::String& relocationRoot, Job j)
    : LibraryWorkerThread (paramsFor (kind, backupPath, relocationRoot)), job (std::move (j))
{
}

bool RestoreWorkerThread::doWork()
{
    RestoreJobControl control;
    // The callbacks capture this thread, so the control is valid only while doWork runs.
    control.isCancelled = [this] { return isCancelled(); };
    control.setProgress = [this] (double v) { setProgress (v); };
    control.disableCancel = [this] { disableCancel(); };
    // An empty job counts as a failure.
    return job ? job (control) : false;
}

RestoreWorkerOutcome runRestoreWorker (RestoreWorkerKind kind, const juce::String& backupPath,
                                       const juce::String& relocationRoot, const RestoreWorkerThread::Job& job,
                                       const std::function<void (LibraryWorkerThread&)>& show)
{
    RestoreWorkerThread worker (kind, backupPath, relocationRoot, job);
    if (show)
        show (worker);
    else
        worker.runThread();
    // Both flags are read after show or runThread has returned.
    return { worker.succeeded(), worker.wasCancelled() };
}
}
