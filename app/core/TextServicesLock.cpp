/*
 * A function-local static, so the lock is built on first use and every caller gets the same
 * object.
 */
#include "app/core/TextServicesLock.h"

juce::CriticalSection& getTextServicesLock()
{
    static juce::CriticalSection lock;
    return lock;
}
