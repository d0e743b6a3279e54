#pragma once
#include <juce_core/juce_core.h>

class TaskOnThread;

/** A worker thread that runs posted tasks in batches. */
class ITaskDrivenThread
{
public:
    virtual ~ITaskDrivenThread() = default;

    /** Queues the task (the thread owns it from then on). Any thread.
        @returns false for a null task, which is refused. */
    virtual bool postTask (TaskOnThread* task) = 0;

    /** The thread that runs the tasks (start it, ask it to exit). */
    virtual juce::Thread& getThread() = 0;
};
