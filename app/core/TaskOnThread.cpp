/*
 * Routes a task to a worker's queue, or, when there is no worker, to the message thread, where it
 * runs and deletes itself if run() answers 1.
 */
#include "app/core/TaskOnThread.h"

#include "app/core/ITaskDrivenThread.h"

bool TaskOnThread::post (ITaskDrivenThread* thread)
{
    if (thread != nullptr)
        return thread->postTask (this);
    postMessage (new juce::Message());
    return true;
}

void TaskOnThread::handleMessage (const juce::Message&)
{
    if (run() == 1)
        delete this;
}
