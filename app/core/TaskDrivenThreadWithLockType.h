#pragma once
#include "app/core/ITaskDrivenThread.h"
#include "app/core/TaskOnThread.h"

#include <juce_core/juce_core.h>

/*  A worker thread with a lock-guarded queue of tasks. Each wake-up swaps the whole queue out
    under the lock and runs the batch in posting order without the lock, so a task may post
    further tasks while it runs. A stop request between two tasks leaves the rest of the batch
    unrun; unrun tasks are deleted with their batch, or by the destructor when still queued.
    An exception thrown by a task ends its batch and is written to the debugger output; the
    thread lives on.
    signalThreadShouldExit() also wakes the thread, so an exit request takes effect at once.
    Stopping is signal and wait: the destructor asks the thread to exit and waits for it; past
    the stop time-out it logs and keeps waiting (a thread is never killed).
    A subclass that overrides onThreadStarted/onThreadStopped must call stopTaskThread() in
    its own destructor, so that the hooks never run on a half-destroyed object.
    Instantiated for juce::SpinLock only.  */
template <typename LockType>
class TaskDrivenThreadWithLockType : public ITaskDrivenThread,
                                     public juce::Thread
{
public:
    /** Creates the thread, not started. waitMs becomes the stop time-out, clamped to 10..30000. */
    TaskDrivenThreadWithLockType (const juce::String& threadName, int waitMs);
    ~TaskDrivenThreadWithLockType() override;

    /** Refuses a null task ("%s - %d" trace with 100, answers false); otherwise appends it under
        the lock, wakes the thread and answers true. Any thread. */
    bool postTask (TaskOnThread* task) override;

    juce::Thread& getThread() override { return *this; }

    /** Hook run on the thread before the first wait; answering false ends the thread at once
        (onThreadStopped is then not called). */
    virtual bool onThreadStarted() { return true; }
    /** Hook run on the thread after its loop ends. */
    virtual void onThreadStopped() {}

    /** The stop time-out in milliseconds (10..30000). */
    int getStopTimeout() const noexcept { return stopTimeout; }

    /** Asks the thread to exit, wakes it and waits until it has ended. Any thread but its own. */
    void stopTaskThread();

    /** The number of tasks posted and not yet taken by the thread. */
    int getNumQueuedTasks() const;

protected:
    void run() override;

private:
    // Wakes the thread when anyone asks it to exit, so it never sleeps out its 1000 ms wait.
    struct ExitWaker : public juce::Thread::Listener
    {
        explicit ExitWaker (juce::Thread& t) : thread (t) {}
        void exitSignalSent() override { thread.notify(); }
        juce::Thread& thread;
    };

    mutable LockType lock;
    juce::OwnedArray<TaskOnThread> queue;   // guarded by lock
    const int stopTimeout;                  // constant after construction
    ExitWaker exitWaker { *this };

    JUCE_DECLARE_NON_COPYABLE (TaskDrivenThreadWithLockType)
};

extern template class TaskDrivenThreadWithLockType<juce::SpinLock>;
