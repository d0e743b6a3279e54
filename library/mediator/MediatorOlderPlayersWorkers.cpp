/*
 * Implements the worker window's close state, the loop that shows it as a modal alert window, and
 * the two worker threads. runModal starts the thread, whose run calls work, which hands the job to
 * the owner's runDbhConv or runDbhSync. When work returns, run closes the window as completed
 * unless the thread was asked to exit; meanwhile the caller's thread runs the window until it is
 * closed. Progress flows from the library's callbacks through atomics into the window, and the
 * alert loop copies it to its bar each pass.
 */
#include "library/mediator/MediatorOlderPlayersWorkers.h"

#include "app/core/ApplicationSettings.h"
#include "platform/ThreadPriority.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace db
{
namespace
{
constexpr int WORKER_PRIORITY = 5;
// A window closed by completion stays up at least this long; a cancel or a failure ends the loop
// at once.
constexpr int MIN_WINDOW_MS = 500;
// How long each dispatch pass runs before the window state and progress are polled again.
constexpr int DISPATCH_SLICE_MS = 20;
constexpr int JAPANESE = 17;
}

// ---- the window ----------------------------------------------------------------------------

OlderPlayersWorkerWindow::OlderPlayersWorkerWindow (const juce::String& t, const juce::String& m) : title (t), message (m) {}

void OlderPlayersWorkerWindow::setProgress (double value) noexcept
{
    if (progress.load() != value)
        progress = value;
}

// Only the first close moves the state from OPEN and signals the event. For example, onFailed's 0
// followed by run's 1 leaves the result at 0.
void OlderPlayersWorkerWindow::close (int result)
{
    int expected = OPEN;
    if (state.compare_exchange_strong (expected, result))
        closedEvent.signal();
}

int OlderPlayersWorkerWindow::getResult() const noexcept
{
    const int s = state.load();
    return s == OPEN ? RESULT_CLOSED : s;
}

// Blocking the message thread would stall the interface, so there messages are pumped in 20 ms
// slices; other threads block on the manual-reset event that close signals.
void OlderPlayersWorkerWindow::waitUntilClosed()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->isThisTheMessageThread())
    {
        while (! isClosed())
            mm->runDispatchLoopUntil (DISPATCH_SLICE_MS);
        return;
    }
    closedEvent.wait (-1);
}

// With no message manager, or off the message thread, no window is shown and this only waits for
// the close.
void runOlderPlayersWorkerWindow (OlderPlayersWorkerWindow& w)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || ! mm->isThisTheMessageThread())
    {
        w.waitUntilClosed();
        return;
    }
    std::unique_ptr<juce::AlertWindow> window (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
        w.getTitle(), w.getMessage(), {}, {}, {}, juce::MessageBoxIconType::NoIcon, 0, nullptr));
    double shown = 0.0; // the bar reads it on this thread only
    window->addProgressBarComponent (shown);
    window->addButton (TRANS ("Cancel"), OlderPlayersWorkerWindow::RESULT_CLOSED);
    window->setEscapeKeyCancels (false);
    // The last argument keeps the window from being deleted on dismissal, so the unique_ptr stays
    // its only owner.
    window->enterModalState (true, nullptr, false);
    const auto shownAt = juce::Time::getMillisecondCounter();
    for (;;)
    {
        // A completion after 120 ms keeps looping until 500 ms have passed, while a cancel or
        // failure leaves at the next pass.
        shown = w.getProgress();
        // The only button is "Cancel": a window no longer modal was closed by the user.
        if (! w.isClosed() && ! window->isCurrentlyModal (false))
            w.pressCancel();
        // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond
        // counter.
        const bool longEnough = juce::Time::getMillisecondCounter() - shownAt >= (juce::uint32) MIN_WINDOW_MS;
        if (w.isClosed() && (longEnough || w.getResult() != OlderPlayersWorkerWindow::RESULT_COMPLETED))
            break;
        mm->runDispatchLoopUntil (DISPATCH_SLICE_MS);
    }
    // A window closed by the worker is still modal and is dismissed with the worker's result.
    if (window->isCurrentlyModal (false))
        window->exitModalState (w.getResult());
    // The progress bar refers to shown, so the window must be destroyed first; without this reset,
    // shown would be destroyed before the window.
    window.reset();
}

// ---- the shared thread -----------------------------------------------------------------------

OlderPlayersWorkerThread::OlderPlayersWorkerThread (const juce::String& threadName, MediatorOlderPlayers& o,
                                                    DatabaseMediator::DeviceRecord& r, const juce::String& title,
                                                    const juce::String& message)
    : juce::Thread (threadName), owner (o), record (r), window (title, message)
{
}

OlderPlayersWorkerThread::~OlderPlayersWorkerThread()
{
    // The derived workers stop the thread before their own parts go; this is the last guard.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void OlderPlayersWorkerThread::run()
{
    finished = work();
    // A thread asked to exit by a destructor leaves the window as it is.
    if (! threadShouldExit())
        window.close (OlderPlayersWorkerWindow::RESULT_COMPLETED);
}

void OlderPlayersWorkerThread::runModal()
{
    if (! startThread (platform::threadPriority (WORKER_PRIORITY)))
    {
        // No thread: nothing ran, which is a failure rather than a cancel.
        window.close (OlderPlayersWorkerWindow::RESULT_COMPLETED);
        return;
    }
    // getPrompts returns a copy, so the runner stays the same for this run even if the prompts are
    // replaced meanwhile.
    auto runner = owner.getPrompts().runWorkerWindow;
    if (runner)
        runner (window);
    else
        runOlderPlayersWorkerWindow (window);
    // A window the runner left open is treated as closed by the user.
    window.pressCancel();
    // A user cancel gives result 0 with no failure, so it is marked cancelled. A library failure
    // also gives 0, but it reports a failure and so is not marked. A completion gives 1 and is not
    // marked.
    if (window.getResult() != OlderPlayersWorkerWindow::RESULT_COMPLETED && ! failureReported())
        cancelled = true;
    // After this unbounded wait run has returned, so the outcome flags are final when runModal
    // returns.
    waitForThreadToExit (-1);
}

// ---- conversion ------------------------------------------------------------------------------

MediatorOlderPlayers::DbConvWorkerThread::DbConvWorkerThread (MediatorOlderPlayers& o, DatabaseMediator::DeviceRecord& r,
                                                              int32_t m, bool w)
    : OlderPlayersWorkerThread ("DbConvWorkerThread", o, r, TRANS ("Create library"), TRANS ("Please wait for a while")),
      model (m), with320 (w)
{
}

MediatorOlderPlayers::DbConvWorkerThread::~DbConvWorkerThread()
{
    // Stops the thread while this class's members, which run reaches through work and the
    // callbacks, still exist; the base destructor runs too late for that.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

bool MediatorOlderPlayers::DbConvWorkerThread::work()
{
    return owner.runDbhConv (*this, record, model, with320);
}

void MediatorOlderPlayers::DbConvWorkerThread::setOwnTotal (int32_t n)
{
    ownTotal = n;
    updateProgress();
}

// exchange returns the previous value, so a repeated count skips the recompute.
void MediatorOlderPlayers::DbConvWorkerThread::setOwnDone (int32_t n)
{
    if (ownDone.exchange (n) != n)
        updateProgress();
}

void MediatorOlderPlayers::DbConvWorkerThread::onFailed (int32_t code)
{
    // A kind the library does not document still counts as a failure, without a text of its own.
    failures.fetch_or (code >= 1 && code <= 5 ? 1u << code : 1u);
    window.close (OlderPlayersWorkerWindow::RESULT_CLOSED);
}

void MediatorOlderPlayers::DbConvWorkerThread::onProgress (int32_t percent)
{
    if (converterDone.exchange (percent) != percent)
        updateProgress();
}

// Without own steps the bar shows the converter's percent alone. With 30 of 60 own steps done and
// 40 percent, it shows (0.5 + 0.4) / 2 = 0.45.
void MediatorOlderPlayers::DbConvWorkerThread::updateProgress()
{
    const int32_t own = ownTotal.load();
    const double converter = (double) converterDone.load() / (double) CONVERTER_TOTAL;
    double value = converter;
    if (own != 0)
        value = ((double) ownDone.load() / (double) own + converter) / 2.0;
    window.setProgress (value);
}

// With kinds 2 and 4 both reported (bits 4 and 16), the order makes this return 4.
int32_t MediatorOlderPlayers::DbConvWorkerThread::failureCode() const noexcept
{
    const uint32_t f = failures.load();
    for (int32_t code : { 5, 4, 3, 1, 2 })
        if ((f & (1u << code)) != 0)
            return code;
    return 0;
}

// ---- read-back -------------------------------------------------------------------------------

juce::String MediatorOlderPlayers::DbSyncWorkerThread::windowTitle()
{
    // Language setting 17 gets a fixed title; every other value goes through TRANS.
    if (ApplicationSettings::getInstance()->getIntValue ("language", 0) == JAPANESE)
        return juce::String (juce::CharPointer_UTF8 ("ライブラリの読み込み"));
    return TRANS ("Library is being read.");
}

MediatorOlderPlayers::DbSyncWorkerThread::DbSyncWorkerThread (MediatorOlderPlayers& o, DatabaseMediator::DeviceRecord& r)
    : OlderPlayersWorkerThread ("DbSyncWorkerThread", o, r, windowTitle(), {})
{
}

MediatorOlderPlayers::DbSyncWorkerThread::~DbSyncWorkerThread()
{
    // Stops the thread before this class's flags, which the callbacks write, are destroyed.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

bool MediatorOlderPlayers::DbSyncWorkerThread::work()
{
    return owner.runDbhSync (*this, record);
}

void MediatorOlderPlayers::DbSyncWorkerThread::onFailed()
{
    // Set before the close, so runModal, seeing result 0, finds the failure and marks no cancel.
    failed = true;
    window.close (OlderPlayersWorkerWindow::RESULT_CLOSED);
}

void MediatorOlderPlayers::DbSyncWorkerThread::onProgress (int32_t percent)
{
    // A percent of 100 out of TOTAL gives 1.0; a repeated percent leaves the bar untouched.
    if (done.exchange (percent) != percent)
        window.setProgress ((double) percent / (double) TOTAL);
}
}
