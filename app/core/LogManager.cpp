/*
 * Keeps every channel in one owned array guarded by one lock. The dummy channel sits at index 0
 * and answers any number or name that resolves to nothing.
 */
#include "app/core/LogManager.h"

JUCE_IMPLEMENT_SINGLETON (LogManager)

LogManager::LogManager()
    : dummy (new DummyLocalLogger())
{
    channels.add (dummy);
}

LogManager::~LogManager()
{
    {
        const juce::ScopedLock sl (channelsLock);
        // Deletes every channel, the dummy included, before the singleton pointer is cleared.
        channels.clear (true);
    }
    clearSingletonInstance();
}

int32_t LogManager::addLogger (LocalLogger* logger)
{
    if (logger == nullptr)
        return -1;
    const juce::ScopedLock sl (channelsLock);
    channels.add (logger);
    return channels.size() - 1;
}

LocalLogger& LogManager::getLogger (int32_t channel)
{
    const juce::ScopedLock sl (channelsLock);
    // The reference outlives the lock. Channels are removed only by the destructor, so it stays
    // valid until the manager is deleted.
    if (auto* logger = channels[channel])   // null for a negative or too large number
        return *logger;
    return *dummy;
}

int32_t LogManager::findLoggerIndex (const juce::String& name)
{
    const juce::ScopedLock sl (channelsLock);
    for (int i = 0; i < channels.size(); ++i)
        if (channels.getUnchecked (i)->getName() == name)
            return i;
    return -1;
}

LocalLogger& LogManager::findLogger (const juce::String& name)
{
    return getLogger (findLoggerIndex (name));
}

void LogManager::writeToChannel (int32_t channel, const juce::String& text)
{
    getLogger (channel).log (text);
}

int32_t LogManager::getNumLoggers()
{
    const juce::ScopedLock sl (channelsLock);
    return channels.size();
}
