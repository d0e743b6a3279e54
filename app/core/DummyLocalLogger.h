#pragma once
#include "app/core/LocalLogger.h"

/** The channel "dummy" that writes nothing: what unknown channel numbers and names resolve to,
    so logging through any looked-up channel is always safe. */
class DummyLocalLogger : public LocalLogger
{
public:
    DummyLocalLogger();
    ~DummyLocalLogger() override;

    juce::String getStartBanner() override { return {}; }
    void log (const juce::String&) override {}
    void logf (const char*, ...) override {}
    void logIfNotEmpty (const juce::String&) override {}
    bool logIfFalse (bool condition, const juce::String&) override { return condition; }
    int32_t logIfFalse (int32_t condition, const juce::String&) override { return condition; }
    virtual void ignore() {}

private:
    JUCE_DECLARE_NON_COPYABLE (DummyLocalLogger)
};
