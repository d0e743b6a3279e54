#include <gtest/gtest.h>

#include "library/mediator/LibraryWorkerThread.h"
#include "platform/testing/TestSupport.h"

#include <atomic>
#include <functional>
#include <thread>

using db::LibraryWorkerParams;
using db::LibraryWorkerThread;

namespace
{
LibraryWorkerParams workerParams (bool cancelButton, bool confirm)
{
    LibraryWorkerParams p;
    p.title = "Back up Collection";
    p.cancelQuestionText = "Are you sure you want to cancel backing up the collection?";
    p.hasProgressBar = true;
    p.hasCancelButton = cancelButton;
    p.confirmCancel = confirm;
    return p;
}

/** A job of numbered steps that checks for cancellation before each, as the backup does with
    each file; the test releases the steps one at a time. */
class StepJob : public LibraryWorkerThread
{
public:
    StepJob (const LibraryWorkerParams& p, int steps, int disableAt = -1)
        : LibraryWorkerThread (p), steps (steps), disableAt (disableAt) {}

    std::atomic<int> done { 0 };
    std::atomic<int> released { 0 };
    std::atomic<bool> stoppedByCancel { false };

private:
    bool doWork() override
    {
        for (int i = 0; i < steps; ++i)
        {
            while (released.load() <= i)
                juce::Thread::sleep (1);
            if (i == disableAt)
                disableCancel();
            // Past the disable the job runs to its end without further checks.
            if ((disableAt < 0 || i < disableAt) && isCancelled())
            {
                stoppedByCancel = true;
                return true;
            }
            ++done;
            setProgress (double (done) / steps);
        }
        return true;
    }
    const int steps, disableAt;
};

/** Runs runThread on this (the message) thread while driver plays the user on another; when
    the driver is done (or gave up on a failed assertion) every step is released. */
void runWithUser (StepJob& job, const std::function<void()>& driver)
{
    std::thread user ([&] {
        driver();
        job.released = 1 << 20;
    });
    job.runThread();
    user.join();
}
}

TEST (LibraryWorker, AnsweringNoLetsTheJobGoOnAndYesStopsItAtItsNextCheck)
{
    StepJob job (workerParams (true, true), 6);
    runWithUser (job, [&] {
        job.released = 2;
        ASSERT_TRUE (tvtest::waitUntil ([&] { return job.done == 2; }));
        ASSERT_TRUE (job.pressCancel());
        EXPECT_TRUE (job.isCancelQuestionOpen());
        job.released = 3;
        // The job stands still at its check while the question is open.
        juce::Thread::sleep (250);
        EXPECT_EQ (job.done.load(), 2);
        ASSERT_TRUE (job.answerCancelQuestion (false));
        ASSERT_TRUE (tvtest::waitUntil ([&] { return job.done == 3; })) << "the job went on where it was";

        ASSERT_TRUE (job.pressCancel());
        job.released = 6;
        ASSERT_TRUE (job.answerCancelQuestion (true));
        EXPECT_FALSE (job.isCancelEnabled());
    });
    EXPECT_TRUE (job.stoppedByCancel);
    EXPECT_EQ (job.done.load(), 3);
    EXPECT_TRUE (job.wasCancelled());
    EXPECT_FALSE (job.succeeded());
}

TEST (LibraryWorker, CancelHasNoEffectOnceTheJobDisabledIt)
{
    StepJob job (workerParams (true, true), 4, 1);
    runWithUser (job, [&] {
        job.released = 2; // step 1 disables Cancel
        ASSERT_TRUE (tvtest::waitUntil ([&] { return ! job.isCancelEnabled(); }));
        EXPECT_FALSE (job.pressCancel());
        job.released = 4;
    });
    EXPECT_EQ (job.done.load(), 4);
    EXPECT_TRUE (job.succeeded());
    EXPECT_FALSE (job.wasCancelled());
}

TEST (LibraryWorker, PleaseWaitWindowCannotBeCancelled)
{
    StepJob job (workerParams (false, false), 3);
    runWithUser (job, [&] {
        EXPECT_FALSE (job.pressCancel());
        job.released = 3;
    });
    EXPECT_EQ (job.done.load(), 3);
    EXPECT_TRUE (job.succeeded());
}

TEST (LibraryWorker, WithoutAQuestionCancelStopsAtOnce)
{
    StepJob job (workerParams (true, false), 5);
    runWithUser (job, [&] {
        job.released = 1;
        ASSERT_TRUE (tvtest::waitUntil ([&] { return job.done == 1; }));
        EXPECT_TRUE (job.pressCancel());
        EXPECT_FALSE (job.isCancelQuestionOpen());
        job.released = 5;
    });
    EXPECT_EQ (job.done.load(), 1);
    EXPECT_TRUE (job.wasCancelled());
}

TEST (LibraryWorker, JobEndingWhileTheQuestionIsOpenEndsTheWait)
{
    // The user pressed Cancel just before the job returned: the question goes unanswered and
    // the owner sees a finished job, not a cancelled one.
    StepJob job (workerParams (true, true), 2, 1);
    runWithUser (job, [&] {
        job.released = 1;
        ASSERT_TRUE (tvtest::waitUntil ([&] { return job.done == 1; }));
        ASSERT_TRUE (job.pressCancel());
        job.released = 2; // next is the disable, then the last step without a check
    });
    EXPECT_TRUE (job.isJobFinished());
    EXPECT_FALSE (job.isCancelQuestionOpen());
    EXPECT_TRUE (job.succeeded());
    EXPECT_FALSE (job.answerCancelQuestion (true));
}

TEST (LibraryWorker, ProgressMovesInWholePercents)
{
    struct Probe : LibraryWorkerThread
    {
        Probe() : LibraryWorkerThread (workerParams (false, false)) {}
        bool doWork() override { return true; }
    } probe;
    const struct
    {
        double set;
        double stored;
    } steps[] = { { 0.50, 0.50 }, { 0.504, 0.50 }, { 0.51, 0.51 }, { 0.5199, 0.51 }, { 1.0, 1.0 }, { 0.0, 0.0 } };
    for (const auto& s : steps)
    {
        probe.setProgress (s.set);
        EXPECT_DOUBLE_EQ (probe.getProgress(), s.stored) << s.set;
    }
}

TEST (LibraryWorker, AFailedJobIsNeitherSucceededNorCancelled)
{
    struct Failing : LibraryWorkerThread
    {
        Failing() : LibraryWorkerThread (workerParams (true, true)) {}
        bool doWork() override { return false; }
    } failing;
    failing.runThread();
    EXPECT_FALSE (failing.succeeded());
    EXPECT_FALSE (failing.wasCancelled());
    EXPECT_EQ (failing.getTitle(), "Back up Collection");
}
