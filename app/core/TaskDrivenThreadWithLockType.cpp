/*
 * Implements the worker thread declared in the header. postTask appends a task under the lock and
 * notifies the thread. run waits up to 1000 ms per round, swaps the whole queue out under the lock
 * and runs that batch with the lock released. stopTaskThread signals, wakes and waits, and never
 * kills the thread. The ExitWaker listener added by the constructor turns every exit signal into a
 * notify, so a sleeping thread sees the request at once.
 */
#include "app/core/TaskDrivenThreadWithLockType.h"

#include "app/core/Logging.h"

#include <exception>

template <typename LockType>
TaskDrivenThreadWithLockType<LockType>::TaskDrivenThreadWithLockType (const juce::String& threadName, int waitMs)
    : juce::Thread (threadName),
      stopTimeout (juce::jlimit (10, 30000, waitMs))
{
    addListener (&exitWaker);
}

template <typename LockType>
TaskDrivenThreadWithLockType<LockType>::~TaskDrivenThreadWithLockType()
{
    // The thread is ended before the queue is cleared, so run can no longer swap out or run tasks
    // that are being deleted here; the listener is removed only once the thread is gone.
    stopTaskThread();
    removeListener (&exitWaker);
    const typename LockType::ScopedLockType sl (lock);
    queue.clear (true);
}

template <typename LockType>
void TaskDrivenThreadWithLockType<LockType>::stopTaskThread()
{
    if (! isThreadRunning())
        return;
    signalThreadShouldExit();
    // Wakes a thread blocked in wait (1000), so it sees the exit flag at once instead of after its
    // time-out.
    notify();
    if (! waitForThreadToExit (stopTimeout))
    {
        // A task is still running: never kill the thread, it may hold locks or half-written data.
        debugPrintf ("%s - %d", (getThreadName() + " stop time-out, still waiting").toRawUTF8(), stopTimeout);
        waitForThreadToExit (-1);
    }
}

template <typename LockType>
bool TaskDrivenThreadWithLockType<LockType>::postTask (TaskOnThread* task)
{
    // Every TaskOnThread derives from ExistenceConfirmable, so this cast is null only for a null
    // task.
    if (dynamic_cast<ExistenceConfirmable*> (task) == nullptr)
    {
        debugPrintf ("%s - %d", "TaskDrivenThreadWithLockType<class juce::SpinLock>::postTask", 100);
        return false;
    }
    {
        const typename LockType::ScopedLockType sl (lock);
        queue.add (task);
    }
    // The lock is already released here, so the woken thread can take it at once for its swap.
    notify();
    return true;
}

template <typename LockType>
int TaskDrivenThreadWithLockType<LockType>::getNumQueuedTasks() const
{
    const typename LockType::ScopedLockType sl (lock);
    return queue.size();
}

template <typename LockType>
void TaskDrivenThreadWithLockType<LockType>::run()
{
    const juce::String name = getThreadName();

    if (! onThreadStarted())
        return;

    while (! threadShouldExit())
    {
        // A wait that times out only loops back to check the exit flag again.
        if (! wait (1000))
            continue;
        if (threadShouldExit())
            break;

        juce::OwnedArray<TaskOnThread> batch;
        {
            const typename LockType::ScopedLockType sl (lock);
            // The swap leaves queue empty, so tasks posted while this batch runs wait for the next
            // round; the lock is held only for the swap itself.
            batch.swapWith (queue);
        }

        try
        {
            for (auto* task : batch)
            {
                if (threadShouldExit())
                    break;
                // The answer of run() is not looked at here; the batch deletes every task when it
                // goes out of scope.
                task->run();
            }
        }
        catch (const std::exception& e)
        {
            debugPrintf ("Exception : %s : %s", e.what(), name.toRawUTF8());
        }
        catch (const char* text)
        {
            debugPrintf ("Exception : %s : %s", text != nullptr ? text : "", name.toRawUTF8());
        }
        catch (...)
        {
            debugPrintf ("Unknown exception : %s", name.toRawUTF8());
        }
        // The batch (run or not) is deleted here, last task first.
    }

    onThreadStopped();
}

// This is the one instantiation that matches the extern declaration in the header; other lock
// types have no compiled members to link against.
template class TaskDrivenThreadWithLockType<juce::SpinLock>;
