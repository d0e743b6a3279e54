#pragma once
#include "app/core/ExistenceConfirmable.h"

#include <juce_events/juce_events.h>

class ITaskDrivenThread;

/*  A small unit of work that runs either on the message thread or on a task-driven thread.
    Ownership: after post() the task belongs to whoever runs it: a task-driven thread's queue
    (deleted after its batch, run or not), or itself on the message thread (deleted after
    running when run() answers 1; a task answering anything else must be deleted by its
    creator, and must outlive the delivery).  */
class TaskOnThread : public juce::MessageListener,
                     public virtual ExistenceConfirmable
{
public:
    TaskOnThread() = default;
    ~TaskOnThread() override = default;

    /** Hands the task to the thread's postTask and answers its result; with no thread, posts a
        toolkit message to the task itself so that it runs later on the message thread, and
        answers true. Any thread. */
    bool post (ITaskDrivenThread* thread);

    /** Message thread: runs the task; deletes it when run() answers 1. */
    void handleMessage (const juce::Message&) override;

    /** The task's work. Answers 1 when the task is to be deleted after running (the answer is
        ignored on a task-driven thread, which always deletes its tasks). */
    virtual int run() = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (TaskOnThread)
};
