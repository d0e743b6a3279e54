#pragma once
#include <juce_events/juce_events.h>

/*  Frees the collation library's cached data when the program ends. It is created early in
    start-up, so the toolkit deletes it after the later singletons that still use that data. */
class tvpMemoryCleaner : public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (tvpMemoryCleaner, false)
    ~tvpMemoryCleaner() override;

private:
    tvpMemoryCleaner() = default;
    JUCE_DECLARE_NON_COPYABLE (tvpMemoryCleaner)
};
