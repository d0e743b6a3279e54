/*
 * Implements one log channel. The constructor fixes the settings and, with file output, opens one
 * dated file under the log root and writes the start banner. Each log call builds the prefixed
 * line outside the lock, then appends it under the lock. logf, logIfNotEmpty and logIfFalse all
 * end in the virtual log, so an override of log changes them too. A failed open clears the file
 * flag, so later calls write nothing to a file.
 */
#include "app/core/LocalLogger.h"

#include "app/core/VersionInfo.h"

#include <juce_events/juce_events.h>

#include <cstdarg>
#include <cstdio>

namespace
{
constexpr int LOG_LINE_BUFFER = 1024;
constexpr int FILE_BUFFER = 256;

// Only the public constructors apply this; the NoFile constructor keeps the name as given.
juce::String channelNameOrDefault (const juce::String& name)
{
    return name.isEmpty() ? juce::String ("DefaultModule") : name;
}
}

LocalLogger::LocalLogger (const juce::String& n, int32_t o, int32_t p, int32_t l)
    : LocalLogger (n, o, p, l, getLogRootFolder())
{
}

LocalLogger::LocalLogger (const juce::String& n, int32_t o, int32_t p, int32_t l, const juce::File& logRootFolder)
    : outputs (o), prefixes (p), level (l), name (channelNameOrDefault (n))
{
    if ((outputs & OUTPUT_FILE) != 0)
        createFileLogger (logRootFolder);
}

LocalLogger::LocalLogger (const juce::String& n, NoFile)
    : outputs (0), prefixes (0), level (1), name (n)
{
}

LocalLogger::~LocalLogger()
{
    const juce::ScopedLock sl (lock);
    if (file != nullptr)
        file->flush();
    file.reset();
}

juce::File LocalLogger::getLogRootFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
               .getChildFile (getApplicationNameForLogs());
}

juce::String LocalLogger::getApplicationNameForLogs()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();
    return getProductName();
}

juce::String LocalLogger::getApplicationVersionForLogs()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationVersion();
    return getProductVersion();
}

void LocalLogger::createFileLogger (const juce::File& logRootFolder)
{
    const auto folder = logRootFolder.getChildFile ("log")
                                     .getChildFile (getApplicationVersionForLogs())
                                     .getChildFile (name);
    // Named as year, underscore, then month and day, and computed only here at construction.
    logFile = folder.getChildFile (juce::Time::getCurrentTime().formatted ("%Y_%m%d.txt"));

    if (folder.createDirectory().wasOk())
    {
        // Buffered in 256-byte blocks. log never flushes, so lines reach the disk on buffer
        // overflow, on flush() or on destruction.
        auto stream = std::make_unique<juce::FileOutputStream> (logFile, FILE_BUFFER);
        if (stream->openedOk())
        {
            // Called from the constructor, so this is always LocalLogger's own banner, even in a
            // subclass that overrides getStartBanner.
            stream->writeText (getStartBanner() + "\r\n", false, false, nullptr);
            stream->flush();
            file = std::move (stream);
            return;
        }
    }

    juce::Logger::writeToLog (juce::String ("('A`) < @LocalLogger::createFileLogger - failed! : ") + name);
    // The failure goes to the global juce Logger, since this channel has no file. logFile stays
    // set, but clearing the flag stops every later file write.
    outputs &= ~OUTPUT_FILE;
}

juce::String LocalLogger::getStartBanner()
{
    return "\r\n" + juce::String::repeatedString ("*", 58) + "\r\n"
         + "\r\nLog started: " + juce::Time::getCurrentTime().toString (true, true, true, false)
         + " (Release Mode)\r\n";
}

juce::String LocalLogger::buildLine (const juce::String& text) const
{
    juce::String prefix;
    if ((prefixes & PREFIX_CHANNEL_NAME) != 0)
        prefix << "[" << name << "]    ";
    if ((prefixes & PREFIX_TIME_STAMP) != 0)
        prefix << juce::String (juce::Time::getMillisecondCounterHiRes(), 3) << "    ";
    if ((prefixes & PREFIX_THREAD_NAME) != 0)
    {
        // getCurrentThread is null on any thread not started as a juce::Thread, so every such
        // thread is labelled MainThread.
        if (auto* thread = juce::Thread::getCurrentThread())
            prefix << thread->getThreadName() << "    ";
        else
            prefix << "MainThread    ";
    }
    return prefix.isEmpty() ? text : prefix + text;
}

void LocalLogger::log (const juce::String& text)
{
    if (outputs == 0)
        return;
    // Built before the lock is taken so formatting does not block other threads; only the write is
    // serialised.
    const auto line = buildLine (text);
    const juce::ScopedLock sl (lock);
    if ((outputs & OUTPUT_FILE) != 0 && file != nullptr)
        file->writeText (line + "\n", false, false, nullptr);
}

void LocalLogger::logf (const char* format, ...)
{
    if (outputs == 0 || format == nullptr)
        return;
    char buffer[LOG_LINE_BUFFER];
    va_list args;
    va_start (args, format);
    // Output longer than 1023 bytes is cut to fit the buffer. n is the untruncated length and is
    // checked only for an encoding error.
    const int n = std::vsnprintf (buffer, sizeof (buffer), format, args);
    va_end (args);
    if (n < 0)
        return;
    log (juce::String::fromUTF8 (buffer));
}

void LocalLogger::logIfNotEmpty (const juce::String& text)
{
    if (text.isNotEmpty())
        log (text);
}

bool LocalLogger::logIfFalse (bool condition, const juce::String& text)
{
    if (! condition)
        logIfNotEmpty (text);
    return condition;
}

int32_t LocalLogger::logIfFalse (int32_t condition, const juce::String& text)
{
    if (condition == 0)
        logIfNotEmpty (text);
    // Returns the value unchanged so a call can wrap an int result inline.
    return condition;
}

void LocalLogger::flush()
{
    const juce::ScopedLock sl (lock);
    if (file != nullptr)
        file->flush();
}
