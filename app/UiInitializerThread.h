#pragma once
#include "app/core/TaskDrivenThreadWithLockType.h"

/*  The start-up task thread "UiInitializerThread" (stop time-out 3000 ms). The main window
    starts it at priority 5 and asks it to exit once the start-up tasks have finished.
    Created on first use and deleted at shutdown (before the toolkit itself goes).  */
class UiInitializerThread : public TaskDrivenThreadWithLockType<juce::SpinLock>,
                            public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (UiInitializerThread, false)

    ~UiInitializerThread() override;

    static constexpr int STOP_TIMEOUT_MS = 3000;

private:
    UiInitializerThread();

    JUCE_DECLARE_NON_COPYABLE (UiInitializerThread)
};
