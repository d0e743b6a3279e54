// The program's start-up task thread.
#include "app/UiInitializerThread.h"

#include "app/core/TaskOnThread.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace
{
// A task that runs a function.
class FnTask : public TaskOnThread
{
public:
    // Wraps any function as a task, so the test can observe when the thread runs it.
    explicit FnTask (std::function<void()> f) : fn (std::move (f)) {}
    // Runs the function, then returns 1.
    int run() override { fn(); return 1; }

private:
    std::function<void()> fn;
};

using tvtest::waitUntil;
}

TEST (UiInitializerThread, IsTheNamedStartUpThread)
{
    // The singleton exists before its thread is started.
    auto* thread = UiInitializerThread::getInstance();
    ASSERT_NE (thread, nullptr);
    EXPECT_EQ (thread->getThread().getThreadName(), "UiInitializerThread");
    EXPECT_EQ (thread->getStopTimeout(), 3000);
    // Getting the instance does not start the thread; the caller starts it.
    EXPECT_FALSE (thread->getThread().isThreadRunning());

    std::atomic<int> ran { 0 };
    // Posted before the start, so it is queued and runs once the thread is running.
    thread->postTask (new FnTask ([&] { ++ran; }));
    thread->getThread().startThread (juce::Thread::Priority::normal);
    EXPECT_TRUE (waitUntil ([&] { return ran == 1; }));
    // The exit flag is raised before stopping, so the thread's loop can end within its 3000 ms
    // timeout.
    thread->getThread().signalThreadShouldExit();
    thread->stopTaskThread();
    EXPECT_FALSE (thread->getThread().isThreadRunning());
    // Deleted so later tests get a new instance.
    UiInitializerThread::deleteInstance();
}
