#pragma once
#include <juce_core/juce_core.h>

namespace platform
{
/** Maps a design priority 0..10 onto JUCE's thread priorities: 0-2 background, 3-4 low,
    5-6 normal, 7-10 high. Values outside the range are clamped. Any thread. */
juce::Thread::Priority threadPriority (int designPriority) noexcept;
}
