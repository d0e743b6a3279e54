/*
 * Checks how threadPriority maps design numbers onto JUCE priorities, including values outside the
 * range: up to 2 is background, 3 to 4 low, 5 to 6 normal, and 7 or more high.
 */
#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

TEST (ThreadPriority, DesignRangesMapOntoJucePriorities)
{
    using P = juce::Thread::Priority;
    struct Case { int design; P expected; };
    const Case cases[] = { { -3, P::background }, { 0, P::background }, { 2, P::background },
                           { 3, P::low }, { 4, P::low }, { 5, P::normal }, { 6, P::normal },
                           { 7, P::high }, { 10, P::high }, { 42, P::high } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.design);
        EXPECT_EQ (platform::threadPriority (c.design), c.expected);
    }
}
