// Task objects on the message thread and on task-driven threads.
#include "app/core/Logging.h"
#include "app/core/TaskDrivenThreadWithLockType.h"
#include "app/core/TaskOnThread.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using SpinTaskThread = TaskDrivenThreadWithLockType<juce::SpinLock>;

// Counts the FnTask objects that are still alive, across every test in this file. Tests wait for
// it to drop back to zero to prove that whoever owns a task has deleted it. A test that leaves a
// task undeleted also skews the zero checks of later tests.
std::atomic<int> liveTasks { 0 };

// A task that runs a function, counts its instances and answers a chosen result.
class FnTask : public TaskOnThread
{
public:
    // Construction increments liveTasks and the destructor decrements it, so the counter equals
    // the number of tasks not yet deleted. The answer defaults to 1.
    explicit FnTask (std::function<void()> f, int answer = 1) : fn (std::move (f)), result (answer) { ++liveTasks; }
    ~FnTask() override { --liveTasks; }
    // Calls the wrapped function first, then returns the chosen answer. The message-thread test
    // shows that a task answering 1 deletes itself after running there, while one answering 0
    // stays alive.
    int run() override { fn(); return result; }

private:
    std::function<void()> fn;
    int result;
};

// Collects debugPrintf lines for the life of the object.
class DebugCapture
{
public:
    DebugCapture()
    {
        // The sink captures this, so the destructor must install an empty sink before the object
        // goes away. The mutex is needed because lines can arrive from task-driven threads while
        // the test thread reads them.
        setDebugOutputSink ([this] (const char* text)
        {
            const std::lock_guard<std::mutex> l (mutex);
            lines.emplace_back (text);
        });
    }
    ~DebugCapture() { setDebugOutputSink ({}); }
    // Returns a copy taken under the lock, so the caller can search it while more lines keep
    // arriving.
    std::vector<std::string> get()
    {
        const std::lock_guard<std::mutex> l (mutex);
        return lines;
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

using tvtest::pumpUntil;
using tvtest::waitUntil;
}

TEST (TaskDrivenThread, StopTimeoutIsClamped)
{
    struct Case { int given, expected; };
    // Values below 10, including negatives, become 10, and values above 30000 become 30000;
    // anything between passes unchanged. For example, 5 gives 10 and 60000 gives 30000.
    const Case cases[] = { { 5, 10 }, { 10, 10 }, { 3000, 3000 }, { 30000, 30000 }, { 60000, 30000 }, { -1, 10 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        // The thread is never started, so only the stored time-out is examined.
        const SpinTaskThread thread ("Clamp", c.given);
        EXPECT_EQ (thread.getStopTimeout(), c.expected);
    }
}

TEST (TaskDrivenThread, TasksPostedBeforeWakeRunInPostingOrderOnTheThread)
{
    std::mutex m;
    std::vector<std::string> log;
    {
        // The thread is not started until all five tasks are posted, so they sit in the queue.
        // Each task logs its index and the name of the thread it runs on, so "0@Worker" shows it
        // ran on the worker and not on the test thread.
        SpinTaskThread thread ("Worker", 1000);
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE (thread.postTask (new FnTask ([&, i]
            {
                const std::lock_guard<std::mutex> l (m);
                auto* current = juce::Thread::getCurrentThread();
                log.push_back (std::to_string (i) + "@" + (current != nullptr ? current->getThreadName().toStdString() : "?"));
            })));
        EXPECT_EQ (thread.getNumQueuedTasks(), 5);
        thread.startThread();
        ASSERT_TRUE (waitUntil ([&] { const std::lock_guard<std::mutex> l (m); return log.size() == 5; }));
        // This is checked separately from the log, because a task writes its entry before the
        // thread deletes it.
        EXPECT_TRUE (waitUntil ([] { return liveTasks == 0; })) << "a task-driven thread deletes its tasks after the batch";
    }
    // Compared after the scope ends, once the thread's destructor has stopped it, so no task can
    // still be touching the log.
    EXPECT_EQ (log, (std::vector<std::string> { "0@Worker", "1@Worker", "2@Worker", "3@Worker", "4@Worker" }));
}

TEST (TaskDrivenThread, ThrowingTaskEndsItsBatchButNotTheThread)
{
    DebugCapture capture;
    std::atomic<int> ran { 0 };
    {
        SpinTaskThread thread ("Worker", 1000);
        thread.startThread();
        struct Case { std::function<void()> thrower; std::string line; };
        // A std::exception reports its what() text, a thrown C string reports the string itself,
        // and any other type is reported as unknown. Every line ends with the name of the thread.
        const Case cases[] = {
            { [] { throw std::runtime_error ("boom"); }, "Exception : boom : Worker" },
            { [] { throw "text"; },                      "Exception : text : Worker" },
            { [] { throw 42; },                          "Unknown exception : Worker" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.line);
            const int before = ran;
            thread.postTask (new FnTask (c.thrower));
            thread.postTask (new FnTask ([&] { ++ran; }));   // same batch when taken together: skipped
            // Waits until both tasks are deleted, whether the follower was run or skipped.
            ASSERT_TRUE (waitUntil ([&] { return liveTasks == 0; }));
            // The follower either shared the thrower's batch (deleted unrun) or ran in the next one;
            // a task posted now must run in any case.
            const int afterBatch = ran;
            EXPECT_LE (afterBatch - before, 1);
            thread.postTask (new FnTask ([&] { ++ran; }));
            // A newly posted task still runs, which shows the exception did not end the thread.
            ASSERT_TRUE (waitUntil ([&] { return ran == afterBatch + 1; }));
            const auto lines = capture.get();
            EXPECT_NE (std::find (lines.begin(), lines.end(), c.line), lines.end());
        }
        EXPECT_TRUE (thread.isThreadRunning());
    }
}

TEST (TaskDrivenThread, StopRequestBetweenTasksLeavesTheRestUnrunAndDeleted)
{
    std::atomic<int> ran { 0 };
    {
        SpinTaskThread thread ("Worker", 1000);
        // The first task asks for exit from inside its own run. The next two are then deleted
        // without running, because the request is honoured between tasks.
        thread.postTask (new FnTask ([&] { ++ran; thread.signalThreadShouldExit(); }));
        thread.postTask (new FnTask ([&] { ++ran; }));
        thread.postTask (new FnTask ([&] { ++ran; }));
        thread.startThread();
        ASSERT_TRUE (waitUntil ([&] { return ! thread.isThreadRunning(); }));
        EXPECT_EQ (ran, 1);
        EXPECT_EQ (liveTasks, 0);

        // Posted after the exit request: queued, never run, deleted by the destructor.
        thread.postTask (new FnTask ([&] { ++ran; }));
        // postTask still accepts a task after the thread has ended. That task stays queued until
        // the destructor deletes it.
        EXPECT_EQ (liveTasks, 1);
    }
    EXPECT_EQ (ran, 1);
    EXPECT_EQ (liveTasks, 0);
}

TEST (TaskDrivenThread, ExitRequestWakesAnIdleThread)
{
    SpinTaskThread thread ("Idle", 1000);
    thread.startThread();
    // The 50 ms sleep puts the worker inside its idle wait before the exit request is sent.
    juce::Thread::sleep (50);   // now inside its 1000 ms wait
    thread.signalThreadShouldExit();
    // 600 ms is shorter than the 1000 ms idle wait, so a pass shows that the exit signal
    // interrupts the wait.
    EXPECT_TRUE (thread.waitForThreadToExit (600)) << "the request must not wait out the idle wait";
}

TEST (TaskDrivenThread, NullTaskIsRefusedWithTrace)
{
    DebugCapture capture;
    SpinTaskThread thread ("Worker", 1000);
    EXPECT_FALSE (thread.postTask (nullptr));
    EXPECT_EQ (thread.getNumQueuedTasks(), 0);
    const auto lines = capture.get();
    ASSERT_EQ (lines.size(), 1u);
    // Exactly one trace line is written, naming the lock-typed class, the method and the code 100.
    EXPECT_EQ (lines[0], "TaskDrivenThreadWithLockType<class juce::SpinLock>::postTask - 100");
}

TEST (TaskDrivenThread, DestructorWaitsForARunningTaskPastTheTimeout)
{
    DebugCapture capture;
    std::atomic<bool> started { false }, finished { false };
    {
        // 10 ms is the lowest time-out after clamping, far shorter than the task's 150 ms sleep.
        SpinTaskThread thread ("Slow", 10);
        thread.startThread();
        thread.postTask (new FnTask ([&]
        {
            started = true;
            juce::Thread::sleep (150);
            finished = true;
        }));
        // Waiting for started guarantees the task is in the middle of running when the destructor
        // begins.
        ASSERT_TRUE (waitUntil ([&] { return started.load(); }));
    }   // a 10 ms stop time-out: the thread is never killed, the destructor keeps waiting
    EXPECT_TRUE (finished);
    EXPECT_FALSE (capture.get().empty()) << "the overrun is logged";
}

TEST (TaskDrivenThread, HooksFrameTheThreadBody)
{
    struct Hooked : public SpinTaskThread
    {
        Hooked (bool startOk) : SpinTaskThread ("Hooked", 1000), ok (startOk) {}
        // Stopping here, in the derived destructor, lets the thread end while the overridden hooks
        // and the counters still exist.
        ~Hooked() override { stopTaskThread(); }
        // The result of the start hook decides whether the thread body runs at all.
        bool onThreadStarted() override { ++started; return ok; }
        void onThreadStopped() override { ++stopped; }
        bool ok;
        std::atomic<int> started { 0 }, stopped { 0 };
    };

    std::atomic<int> ran { 0 };
    // When the start hook answers true, the task runs and stopTaskThread calls the stop hook once.
    // When it answers false, the thread ends without running the task or calling the stop hook.
    for (const bool ok : { true, false })
    {
        SCOPED_TRACE (ok);
        const int before = ran;
        Hooked thread (ok);
        thread.postTask (new FnTask ([&] { ++ran; }));
        thread.startThread();
        ASSERT_TRUE (waitUntil ([&] { return thread.started == 1; }));
        if (ok)
        {
            ASSERT_TRUE (waitUntil ([&] { return ran == before + 1; }));
            thread.stopTaskThread();
            EXPECT_EQ (thread.stopped, 1);
        }
        else
        {
            ASSERT_TRUE (waitUntil ([&] { return ! thread.isThreadRunning(); }));
            EXPECT_EQ (thread.stopped, 0) << "a refused start skips the stop hook";
            EXPECT_EQ (ran, before) << "and runs nothing";
        }
    }
    // The task left unrun in the refused case has still been deleted.
    EXPECT_EQ (liveTasks, 0);
}

TEST (TaskOnThread, WithoutThreadRunsOnMessageThreadAndDeletesItselfOnOne)
{
    std::atomic<int> ran { 0 };
    bool onMessageThread = false;
    // This task answers 0, so it does not delete itself after running; the test deletes it at the
    // end.
    auto* kept = new FnTask ([&] { ++ran; }, 0);
    EXPECT_TRUE ((new FnTask ([&]
    {
        ++ran;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    }, 1))->post (nullptr));
    EXPECT_TRUE (kept->post (nullptr));
    EXPECT_EQ (ran, 0) << "runs later, never during the post";

    // The tasks only run when messages are dispatched, so the test must pump the message loop
    // until both have run.
    ASSERT_TRUE (pumpUntil ([&] { return ran == 2; }));
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (liveTasks, 1) << "only the task answering 1 deleted itself";
    delete kept;
}

TEST (TaskOnThread, PostToThreadHandsOverToPostTask)
{
    std::atomic<int> ran { 0 };
    SpinTaskThread thread ("Worker", 1000);
    thread.startThread();
    // Posting with a thread hands the task to that thread's postTask, which deletes it after it
    // runs.
    EXPECT_TRUE ((new FnTask ([&] { ++ran; }))->post (&thread));
    EXPECT_TRUE (waitUntil ([&] { return ran == 1 && liveTasks == 0; }));
}

