#pragma once
#include <juce_core/juce_core.h>

#include <functional>

namespace db
{
/** Where a long import step reports and asks whether to go on: a progress window, or a test
    that drives the step without one. Called from the step's thread. */
class MediatorImportProgress
{
public:
    virtual ~MediatorImportProgress() = default;
    /** True once the user cancelled (or the test asked to stop). */
    virtual bool shouldStop() = 0;
    /** 0..1, or a negative value for an indeterminate bar. */
    virtual void setProgress (double fraction) = 0;
    virtual void setStatus (const juce::String& text) = 0;
};

/** How a long step is shown: the window's title, its cancel button ("" for none). */
struct MediatorImportWindowSpec
{
    juce::String title;
    juce::String cancelText;
    int cancelTimeoutMs = 10000;
};

/** Runs work on a thread of its own at priority 5 behind a modal progress window and returns
    when it ended; false when the user cancelled. The default runner of the import group. */
bool runInProgressWindow (const MediatorImportWindowSpec& spec, const std::function<void (MediatorImportProgress&)>& work);

/** Runs work on the calling thread with a progress object that never stops; true. For callers
    that have no window (tests, command-line tools). */
bool runWithoutWindow (const MediatorImportWindowSpec& spec, const std::function<void (MediatorImportProgress&)>& work);
}
