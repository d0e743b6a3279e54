#pragma once
#include "app/core/DummyLocalLogger.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdint>

/*  The process-wide table of log channels. Channel numbers are indexes into the table.
    Channel 0 is the dummy channel "dummy", made with the manager, so the first channel a
    caller adds is number 1; an unknown number or name also gives the dummy channel, which
    writes nothing.
    Created on first use under a process-wide lock, deleted at shutdown with every channel.
    Any thread.  */
class LogManager : public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (LogManager, false)

    ~LogManager() override;

    /** Appends the channel and answers its number (the new count minus 1); the manager owns
        it from then on. A null channel is refused with -1. */
    int32_t addLogger (LocalLogger* logger);
    /** The channel with that number, or the dummy channel. */
    LocalLogger& getLogger (int32_t channel);
    /** The first channel with exactly that name, or the dummy channel. */
    LocalLogger& findLogger (const juce::String& name);
    /** The number of the first channel with exactly that name, or -1. */
    int32_t findLoggerIndex (const juce::String& name);
    /** Writes the text as one line to the channel (the dummy channel for an unknown number). */
    void writeToChannel (int32_t channel, const juce::String& text);
    /** The number of channels, the dummy channel 0 included. */
    int32_t getNumLoggers();

    /** Channel 0. */
    DummyLocalLogger& getDummyLogger() noexcept { return *dummy; }

private:
    LogManager();

    DummyLocalLogger* dummy;                  // channel 0, owned by channels; constant after construction
    juce::OwnedArray<LocalLogger> channels;   // guarded by channelsLock
    juce::CriticalSection channelsLock;

    JUCE_DECLARE_NON_COPYABLE (LogManager)
};
