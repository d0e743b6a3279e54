#pragma once
#include "app/core/PrintfLike.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

/*  One named log channel. With file output the channel writes to
    <user documents>/<application name>/log/<application version>/<channel name>/<YYYY_MMDD>.txt,
    the file being chosen once when the channel is made (lines after midnight stay in it).
    Lines are serialised by the channel's lock; any thread may log.  */
class LocalLogger
{
public:
    /** outputs flag: write lines to the channel's file. 0 writes nothing. */
    static constexpr int32_t OUTPUT_FILE = 4;
    /** prefixes flags, applied in this order: "[name]    ", "<ms counter>    ", "<thread>    ". */
    static constexpr int32_t PREFIX_CHANNEL_NAME = 4;
    static constexpr int32_t PREFIX_TIME_STAMP = 2;
    static constexpr int32_t PREFIX_THREAD_NAME = 1;

    /** Stores the settings ("DefaultModule" for an empty name); with OUTPUT_FILE opens the file
        under getLogRootFolder(). */
    LocalLogger (const juce::String& name, int32_t outputs, int32_t prefixes, int32_t level);
    /** The same with an explicit log root folder (the folder that holds "log"). */
    LocalLogger (const juce::String& name, int32_t outputs, int32_t prefixes, int32_t level,
                 const juce::File& logRootFolder);
    /** Flushes and closes the file. */
    virtual ~LocalLogger();

    /** The banner written when the file is opened: CR LF, 58 asterisks, CR LF, CR LF,
        "Log started: " with the local date and time, " (Release Mode)" CR LF. */
    virtual juce::String getStartBanner();

    /** Writes one line: the prefixes, the text, a line feed (buffered, no flush per line). */
    virtual void log (const juce::String& text);
    /** printf-style; the text is cut to 1023 bytes. */
    virtual void logf (const char* format, ...) TV_PRINTF_LIKE(2, 3);
    /** Logs the text unless it is empty. */
    virtual void logIfNotEmpty (const juce::String& text);
    /** Logs the text when the condition is false; answers the condition. */
    virtual bool logIfFalse (bool condition, const juce::String& text);
    /** Logs the text when the value is 0; answers the value. */
    virtual int32_t logIfFalse (int32_t condition, const juce::String& text);

    const juce::String& getName() const noexcept { return name; }
    int32_t getOutputs() const noexcept { return outputs; }
    int32_t getPrefixes() const noexcept { return prefixes; }
    int32_t getLevel() const noexcept { return level; }
    /** The channel's log file (whether or not it could be opened); none without file output. */
    juce::File getLogFile() const { return logFile; }
    /** Flushes the file's buffer. Any thread. */
    void flush();

    /** <user documents>/<application name>/, the folder that holds "log". */
    static juce::File getLogRootFolder();
    /** The name and version the log folders are named after: the running application's when
        there is one, else the program's version information. */
    static juce::String getApplicationNameForLogs();
    static juce::String getApplicationVersionForLogs();

protected:
    /** For DummyLocalLogger: no file, never opened. */
    struct NoFile {};
    LocalLogger (const juce::String& name, NoFile);

private:
    void createFileLogger (const juce::File& logRootFolder);
    juce::String buildLine (const juce::String& text) const;

    int32_t outputs;
    int32_t prefixes;
    int32_t level;
    juce::String name;
    juce::File logFile;
    std::unique_ptr<juce::OutputStream> file;   // guarded by lock
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocalLogger)
};
