// Log channels, the debugger output and the UDP trace.
#include "app/core/LocalLogger.h"
#include "app/core/LogManager.h"
#include "app/core/Logging.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string readAll (const juce::File& f)
{
    return f.loadFileAsString().toStdString();
}

// The lines written after the start banner.
std::vector<std::string> loggedLines (const juce::File& f)
{
    const auto text = readAll (f);
    const auto bannerEnd = text.find (" (Release Mode)\r\n\r\n");
    std::vector<std::string> lines;
    if (bannerEnd == std::string::npos)
        return lines;
    // Skips past the banner's closing marker, including its two CRLFs.
    size_t pos = bannerEnd + std::string (" (Release Mode)\r\n\r\n").size();
    while (pos < text.size())
    {
        const auto nl = text.find ('\n', pos);
        if (nl == std::string::npos)
            break;
        lines.push_back (text.substr (pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

juce::String todayFileName()
{
    // The log file name is year, then underscore, then month and day, followed by ".txt".
    return juce::Time::getCurrentTime().formatted ("%Y_%m%d.txt");
}

// A juce::Thread gets its name at construction, which lets the test check the thread-name prefix;
// fn runs once per start.
class NamedThread : public juce::Thread
{
public:
    NamedThread (const juce::String& name, std::function<void()> f) : juce::Thread (name), fn (std::move (f)) {}
    void run() override { fn(); }
    std::function<void()> fn;
};
}

// The file sits at root/log/3.0.0/<channel>/<today>.txt. A prefix mask of 0 writes bare text, and
// the file is complete once the logger is destroyed, since the assertions come after its scope
// ends.
TEST (LocalLogger, WritesDatedFileWithBannerUnderVersionAndChannelFolders)
{
    const tvtest::TempFolder dir;
    const juce::File root (dir.path());
    const auto expected = root.getChildFile ("log").getChildFile ("3.0.0").getChildFile ("analysis").getChildFile (todayFileName());
    {
        LocalLogger logger ("analysis", LocalLogger::OUTPUT_FILE, 0, 1, root);
        EXPECT_EQ (logger.getLogFile(), expected);
        logger.log ("first");
        logger.logf ("%s - %d", "Cls::fn", 7);
    }
    ASSERT_TRUE (expected.existsAsFile());
    const auto text = readAll (expected);
    // The banner is CRLF, 58 asterisks, a blank line, "Log started:" with date and time, "(Release
    // Mode)", then a blank line.
    const std::regex banner ("^\\r\\n\\*{58}\\r\\n\\r\\nLog started: [0-9]+ [A-Za-z]+ [0-9]{4} [0-9]{1,2}:[0-9]{2}:[0-9]{2} ?(am|pm|AM|PM) \\(Release Mode\\)\\r\\n\\r\\n");
    EXPECT_TRUE (std::regex_search (text, banner)) << text;
    EXPECT_EQ (loggedLines (expected), (std::vector<std::string> { "first", "Cls::fn - 7" }));
    tvtest::saveArtifact (expected.getFullPathName().toStdString());

    // A second channel of the same day appends to the same file, after a new banner.
    {
        LocalLogger again ("analysis", LocalLogger::OUTPUT_FILE, 0, 1, root);
        again.log ("second");
    }
    const auto all = readAll (expected);
    // Opening the channel again appends: the first banner stays where it was, the old text remains
    // an exact prefix, and the new line comes after it.
    EXPECT_EQ (all.find ("Log started"), text.find ("Log started"));
    EXPECT_NE (all.rfind ("second\n"), std::string::npos);
    EXPECT_EQ (all.substr (0, text.size()), text);
}

TEST (LocalLogger, PrefixesInOrderWithThreadName)
{
    const tvtest::TempFolder dir;
    const juce::File root (dir.path());
    juce::File file;
    {
        // Mask 7 gives the channel name, seconds with three decimals, then the thread name,
        // separated by four spaces.
        LocalLogger logger ("analysis", LocalLogger::OUTPUT_FILE, 7, 1, root);
        file = logger.getLogFile();
        NamedThread database ("Database", [&] { logger.log ("T"); });
        database.startThread();
        // Joining each thread before starting the next fixes the order of the two lines in the
        // file.
        database.waitForThreadToExit (-1);
        // A std::thread has no juce name, and the logger writes "MainThread" for it.
        std::thread plain ([&] { logger.log ("T"); });
        plain.join();
        LocalLogger nameOnly ("chan", LocalLogger::OUTPUT_FILE, LocalLogger::PREFIX_CHANNEL_NAME, 1, root);
        nameOnly.log ("x");
        // Lines stay in a buffer until flush or destruction, so the file has no logged lines yet.
        EXPECT_EQ (loggedLines (root.getChildFile ("log/3.0.0/chan").getChildFile (todayFileName())).size(), 0u)
            << "lines are buffered, not flushed per line";
        nameOnly.flush();
        EXPECT_EQ (loggedLines (nameOnly.getLogFile()), (std::vector<std::string> { "[chan]    x" }));
    }
    const auto lines = loggedLines (file);
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_TRUE (std::regex_match (lines[0], std::regex ("\\[analysis\\]    [0-9]+\\.[0-9]{3}    Database    T"))) << lines[0];
    EXPECT_TRUE (std::regex_match (lines[1], std::regex ("\\[analysis\\]    [0-9]+\\.[0-9]{3}    MainThread    T"))) << lines[1];
}

// An empty name becomes "DefaultModule" in both the channel name and the folder, and the file is
// created at construction even before anything is logged.
TEST (LocalLogger, EmptyNameBecomesDefaultModule)
{
    const tvtest::TempFolder dir;
    const juce::File root (dir.path());
    LocalLogger logger ("", LocalLogger::OUTPUT_FILE, 0, 1, root);
    EXPECT_EQ (logger.getName(), "DefaultModule");
    EXPECT_EQ (logger.getLogFile().getParentDirectory(), root.getChildFile ("log/3.0.0/DefaultModule"));
    EXPECT_TRUE (logger.getLogFile().existsAsFile());
}

// Formatted text is cut to 1023 characters: here 3000 characters become one line of 1023.
TEST (LocalLogger, LongFormattedTextIsCutToItsBuffer)
{
    const tvtest::TempFolder dir;
    LocalLogger logger ("cut", LocalLogger::OUTPUT_FILE, 0, 1, juce::File (dir.path()));
    const std::string longText (3000, 'x');
    logger.logf ("%s", longText.c_str());
    logger.flush();
    const auto lines = loggedLines (logger.getLogFile());
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0], std::string (1023, 'x'));
}

// A file named "log" blocks creation of the folder. The channel still works but with zero outputs,
// so log calls write nothing. Exactly one failure message goes to the current juce::Logger.
TEST (LocalLogger, UnopenableFileLeavesAWorkingChannelWithoutOutput)
{
    struct Capture : public juce::Logger
    {
        void logMessage (const juce::String& m) override { messages.add (m); }
        juce::StringArray messages;
    } capture;
    juce::Logger::setCurrentLogger (&capture);

    const tvtest::TempFolder dir;
    const juce::File blocker (dir.file ("log"));
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));   // "log" exists as a file
    {
        LocalLogger logger ("analysis", LocalLogger::OUTPUT_FILE, 0, 1, juce::File (dir.path()));
        EXPECT_EQ (logger.getOutputs(), 0);
        logger.log ("goes nowhere");
        logger.logf ("%d", 1);
    }
    // The capture object is local, so it is unregistered before it goes out of scope.
    juce::Logger::setCurrentLogger (nullptr);
    ASSERT_EQ (capture.messages.size(), 1);
    EXPECT_EQ (capture.messages[0], "('A`) < @LocalLogger::createFileLogger - failed! : analysis");
}

// logIfFalse returns its condition unchanged, for both bool and int32_t, and writes only when the
// condition is false and the text is not empty. logIfNotEmpty with empty text writes nothing.
TEST (LocalLogger, ConditionalLoggingWritesOnlyOnFailureOrText)
{
    const tvtest::TempFolder dir;
    LocalLogger logger ("cond", LocalLogger::OUTPUT_FILE, 0, 1, juce::File (dir.path()));
    EXPECT_TRUE (logger.logIfFalse (true, "not written"));
    EXPECT_FALSE (logger.logIfFalse (false, "bool failed"));
    EXPECT_EQ (logger.logIfFalse (int32_t (5), "not written"), 5);
    EXPECT_EQ (logger.logIfFalse (int32_t (0), "int failed"), 0);
    logger.logIfNotEmpty ("");
    logger.logIfFalse (false, "");
    logger.flush();
    EXPECT_EQ (loggedLines (logger.getLogFile()), (std::vector<std::string> { "bool failed", "int failed" }));
}

TEST (LocalLogger, DefaultRootIsTheDocumentsFolderOfTheApplication)
{
    EXPECT_EQ (LocalLogger::getLogRootFolder(),
               juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("tunevault"));
    // The test environment places the documents folder under tvtest::testHome(), so log files
    // never reach the real user folder.
    EXPECT_TRUE (LocalLogger::getLogRootFolder().getFullPathName().startsWith (juce::String (tvtest::testHome())));
}

// LogManager is a process-wide singleton that keeps channels across tests, so a unique name keeps
// earlier channels out of the lookups. Indexes are handed out in sequence, and index 0 is the
// dummy. Same-named channels are allowed, and lookups return the first one. Any index outside the
// table gives the dummy, which has no outputs and never creates a file.
TEST (LogManager, UnknownChannelsGiveTheSilentDummy)
{
    auto& manager = *LogManager::getInstance();
    const tvtest::TempFolder dir;
    const juce::File root (dir.path());
    const juce::String twin = "twin" + juce::Uuid().toString();   // unique in this process
    const int first = manager.addLogger (new LocalLogger (twin, LocalLogger::OUTPUT_FILE, 0, 1, root));
    // Outputs set to 0: a silent second channel with the same name.
    const int second = manager.addLogger (new LocalLogger (twin, 0, 0, 1, root));
    EXPECT_EQ (second, first + 1);
    EXPECT_EQ (manager.getNumLoggers(), second + 1);
    EXPECT_GE (first, 1) << "channel 0 is the dummy channel";
    EXPECT_EQ (&manager.getLogger (0), &manager.getDummyLogger());
    EXPECT_EQ (manager.findLoggerIndex ("dummy"), 0);

    EXPECT_EQ (&manager.findLogger (twin), &manager.getLogger (first)) << "the first of two same-named channels";
    EXPECT_EQ (manager.findLoggerIndex (twin), first);
    EXPECT_EQ (&manager.findLogger (twin.toUpperCase()), &manager.getDummyLogger()) << "names compare exactly";

    for (const int channel : { -1, manager.getNumLoggers(), 1 << 30 })
    {
        SCOPED_TRACE (channel);
        auto& logger = manager.getLogger (channel);
        EXPECT_EQ (&logger, &manager.getDummyLogger());
        EXPECT_EQ (logger.getName(), "dummy");
        EXPECT_EQ (logger.getOutputs(), 0);
        logger.log ("nothing");
        // logToChannel formats printf-style and then writes to the indexed channel, so a bad index
        // ends at the dummy as well.
        logToChannel (channel, "%s", "nothing either");
        manager.writeToChannel (channel, "still nothing");
    }
    EXPECT_FALSE (manager.getDummyLogger().getLogFile().exists());

    logToChannel (first, "%s - %d", "LogManagerTest", 3);
    manager.writeToChannel (first, "direct");
    manager.getLogger (first).flush();
    EXPECT_EQ (loggedLines (manager.getLogger (first).getLogFile()), (std::vector<std::string> { "LogManagerTest - 3", "direct" }));
    // A null logger is refused with -1 instead of taking an index.
    EXPECT_EQ (manager.addLogger (nullptr), -1);
}

TEST (LogManager, EngineTraceWritesToTheDjengineChannel)
{
    // engineTrace looks the channel up once per process, on its first call; nothing else in this
    // binary calls it, so the channel is added here (once, also when tests are repeated).
    static const tvtest::TempFolder dir;
    auto& manager = *LogManager::getInstance();
    if (manager.findLoggerIndex ("djengine") < 0)
        manager.addLogger (new LocalLogger ("djengine", LocalLogger::OUTPUT_FILE, 0, 1, juce::File (dir.path())));
    // Read again after the conditional add, so it is valid whether or not this run added the
    // channel.
    const int channel = manager.findLoggerIndex ("djengine");

    engineTrace ("call %s %d", "play", 1);
    manager.getLogger (channel).flush();
    const auto lines = loggedLines (manager.getLogger (channel).getLogFile());
    ASSERT_FALSE (lines.empty());
    EXPECT_EQ (lines.back(), "call play 1");
}

// The sink replaces the debugger output. debugPrintf cuts text to 1039 characters, and
// releaseTrace never reaches the sink, leaving exactly two lines. An empty function restores the
// default output.
TEST (DebugOutput, FormatsAndCutsTo1040Bytes)
{
    std::vector<std::string> lines;
    setDebugOutputSink ([&] (const char* t) { lines.emplace_back (t); });
    debugPrintf ("%s - %d", "djplay::AudioDeviceWatcher::addPostListener", 100);
    const std::string longText (5000, 'y');
    debugPrintf ("%s", longText.c_str());
    releaseTrace ("Error : Duplicate SwitchIDName(%s)\n", "x");
    setDebugOutputSink ({});
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_EQ (lines[0], "djplay::AudioDeviceWatcher::addPostListener - 100");
    EXPECT_EQ (lines[1], std::string (1039, 'y'));
}

// The receiver binds to any free loopback port. sendUdpTrace returns the formatted length while no
// socket is open, and once open it appends '\n' and returns the sent size. "A::b - 5" is 8
// characters plus the newline, so 9. A long line is sent as 1039 characters plus '\n', which is
// 1040.
TEST (UdpTrace, SendsOneDatagramPerLineToTheConfiguredLoopbackPort)
{
    juce::DatagramSocket receiver (false);
    ASSERT_TRUE (receiver.bindToPort (0, "127.0.0.1"));
    const int port = receiver.getBoundPort();

    // 13 is the length of "no socket yet"; no newline is counted when nothing is sent.
    EXPECT_EQ (sendUdpTrace ("%s", "no socket yet"), 13) << "without a socket: the formatted length";

    ASSERT_TRUE (openUdpTrace ({ "127.0.0.1", port, 0 }));
    EXPECT_TRUE (openUdpTrace ({ "127.0.0.1", port, 0 })) << "a second open keeps the socket";
    EXPECT_EQ (sendUdpTrace ("%s - %d", "A::b", 5), 9);

    // 2048 bytes is more than the largest datagram here, 1040, so a read is never cut short.
    char buffer[2048] = {};
    ASSERT_EQ (receiver.waitUntilReady (true, 2000), 1);
    const int n = receiver.read (buffer, sizeof (buffer), false);
    // jmax turns a failed read's negative count into an empty string.
    EXPECT_EQ (std::string (buffer, (size_t) juce::jmax (0, n)), "A::b - 5\n");

    const std::string longText (3000, 'z');
    EXPECT_EQ (sendUdpTrace ("%s", longText.c_str()), 1040);
    ASSERT_EQ (receiver.waitUntilReady (true, 2000), 1);
    EXPECT_EQ (receiver.read (buffer, sizeof (buffer), false), 1040);
    EXPECT_EQ (std::string (buffer, 1040), std::string (1039, 'z') + "\n");

    closeUdpTrace();
    // After closing, the return goes back to the formatted length ("closed" is 6) and nothing is
    // sent.
    EXPECT_EQ (sendUdpTrace ("%s", "closed"), 6);
    EXPECT_EQ (receiver.waitUntilReady (true, 100), 0) << "nothing is sent once closed";

    // A failed open leaves no socket, so the next send only returns the length.
    EXPECT_FALSE (openUdpTrace ({ "not an address", port, 0 }));
    EXPECT_EQ (sendUdpTrace ("%s", "off"), 3);
}
