#pragma once
#include "library/mediator/LibraryWorkerThread.h"
#include "library/mediator/RestoreRoad.h"

#include <functional>

namespace db
{
/*  The three worker threads of the restore road. Each runs one job of the road on a library
    worker thread and hands the job the thread's cancel check, progress and cancel barrier.  */
class RestoreWorkerThread : public LibraryWorkerThread
{
public:
    using Job = std::function<bool (const RestoreJobControl&)>;
    RestoreWorkerThread (RestoreWorkerKind kind, const juce::String& backupPath, const juce::String& relocationRoot, Job job);

    /** The window's parameters of each kind: "Preparing restore..." and "Restore Collection"
        (with its progress bar) can be cancelled after the question, "Please wait" cannot. */
    static LibraryWorkerParams paramsFor (RestoreWorkerKind kind, const juce::String& backupPath,
                                          const juce::String& relocationRoot);

private:
    bool doWork() override;
    Job job;
};

class PrepareRestoreThread : public RestoreWorkerThread
{
public:
    PrepareRestoreThread (const juce::String& backupPath, Job job)
        : RestoreWorkerThread (RestoreWorkerKind::prepare, backupPath, {}, std::move (job)) {}
};

class LibraryRestoreThread : public RestoreWorkerThread
{
public:
    LibraryRestoreThread (const juce::String& backupPath, const juce::String& relocationRoot, Job job)
        : RestoreWorkerThread (RestoreWorkerKind::restore, backupPath, relocationRoot, std::move (job)) {}
};

class CancelRestoreThread : public RestoreWorkerThread
{
public:
    CancelRestoreThread (const juce::String& backupPath, const juce::String& relocationRoot, Job job)
        : RestoreWorkerThread (RestoreWorkerKind::cancel, backupPath, relocationRoot, std::move (job)) {}
};

/** Runs a road job on its worker thread; show, when given, runs the worker's progress window
    until the job ended (the default just waits in runThread). */
RestoreWorkerOutcome runRestoreWorker (RestoreWorkerKind kind, const juce::String& backupPath,
                                       const juce::String& relocationRoot, const RestoreWorkerThread::Job& job,
                                       const std::function<void (LibraryWorkerThread&)>& show = {});
}
