/*
 * Builds the start-up task thread singleton; destruction stops its thread before releasing the
 * singleton instance.
 */
#include "app/UiInitializerThread.h"

JUCE_IMPLEMENT_SINGLETON (UiInitializerThread)

UiInitializerThread::UiInitializerThread()
    : TaskDrivenThreadWithLockType<juce::SpinLock> ("UiInitializerThread", STOP_TIMEOUT_MS)
{
}

UiInitializerThread::~UiInitializerThread()
{
    stopTaskThread();
    clearSingletonInstance();
}
