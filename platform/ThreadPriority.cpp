/*
 * Picks a JUCE priority by checking upper bounds in order, so a design priority of 5 passes
 * neither 2 nor 4 and lands on normal.
 */
#include "platform/ThreadPriority.h"

namespace platform
{
juce::Thread::Priority threadPriority (int designPriority) noexcept
{
    if (designPriority <= 2) return juce::Thread::Priority::background;
    if (designPriority <= 4) return juce::Thread::Priority::low;
    if (designPriority <= 6) return juce::Thread::Priority::normal;
    return juce::Thread::Priority::high;
}
}
