/*
 * Provides the two runners for a long import step. runInProgressWindow starts a JUCE
 * ThreadWithProgressWindow at priority 5, and the work reports to that window and sees
 * cancellation through shouldStop. runWithoutWindow calls the work directly on the caller's thread
 * with a progress object that never stops and ignores every report.
 */
#include "library/mediator/MediatorImportProgress.h"

#include "platform/ThreadPriority.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace db
{
namespace
{
class ProgressWindowThread : public juce::ThreadWithProgressWindow, public MediatorImportProgress
{
public:
    // The cancel button is shown only when cancelText is not empty. "Cancel" is passed just so the
    // constructor gets some label.
    ProgressWindowThread (const MediatorImportWindowSpec& spec, const std::function<void (MediatorImportProgress&)>& w)
        : juce::ThreadWithProgressWindow (spec.title, true, spec.cancelText.isNotEmpty(), spec.cancelTimeoutMs,
                                          spec.cancelText.isNotEmpty() ? spec.cancelText : juce::String ("Cancel")),
          work (w)
    {
    }

    void run() override { work (*this); }
    bool shouldStop() override { return threadShouldExit(); }
    void setProgress (double fraction) override { juce::ThreadWithProgressWindow::setProgress (fraction); }
    void setStatus (const juce::String& text) override { setStatusMessage (text); }

private:
    // Held by reference, so the function must outlive the thread. runInProgressWindow ensures this
    // because runThread blocks until the work ends.
    const std::function<void (MediatorImportProgress&)>& work;
};

class NoWindow : public MediatorImportProgress
{
public:
    bool shouldStop() override { return false; }
    void setProgress (double) override {}
    void setStatus (const juce::String&) override {}
};
}

bool runInProgressWindow (const MediatorImportWindowSpec& spec, const std::function<void (MediatorImportProgress&)>& work)
{
    ProgressWindowThread thread (spec, work);
    return thread.runThread (platform::threadPriority (5));
}

bool runWithoutWindow (const MediatorImportWindowSpec&, const std::function<void (MediatorImportProgress&)>& work)
{
    NoWindow progress;
    work (progress);
    return true;
}
}
