/*
 * Runs the stored work on the progress window's thread, or on the caller's thread through
 * runWithoutWindow, and keeps its answer; with no work set the result is 0.
 */
#include "library/mediator/MediatorExportProgressWindow.h"

namespace db
{
namespace
{
constexpr int CANCEL_TIMEOUT_MS = 10000;
}

myThreadWProgressWindow::myThreadWProgressWindow (const juce::String& title, bool withCancelButton, Work w)
    : juce::ThreadWithProgressWindow (title, true, withCancelButton, CANCEL_TIMEOUT_MS, juce::translate ("Cancel")),
      work (std::move (w))
{
}

void myThreadWProgressWindow::run()
{
    result = work ? work (*this) : 0;
}

int myThreadWProgressWindow::runWithoutWindow()
{
    run();
    return result;
}
}
