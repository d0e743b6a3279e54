// The process launcher and the crash handler, through the helper program beside the tests.
#include "platform/CrashHandler.h"
#include "platform/ProcessLauncher.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdio>

namespace
{
// The helper program must sit beside the test executable; each test passes it a mode word as its
// first argument.
std::string helperPath()
{
    return juce::File (juce::String (platform::currentExecutablePath())).getSiblingFile ("tv_process_helper")
        .getFullPathName().toStdString();
}

// Reads a file the helper wrote, dropping blank lines.
juce::StringArray readLines (const std::string& path)
{
    juce::StringArray lines;
    juce::File (juce::String (path)).readLines (lines);
    lines.removeEmptyStrings();
    return lines;
}
}

TEST (ProcessLauncher, ArgumentsArriveVerbatimWithoutAShell)
{
    tvtest::TempFolder dir;
    auto& launcher = platform::ProcessLauncher::system();
    const auto out = dir.file ("args.txt");
    // These arguments would be split, expanded or treated as separators by a shell, and the last
    // one is empty. The command substitution would create a file in dir if any shell ran it.
    const std::vector<std::string> args = { "args", out, "-ua", "two words", "$(touch " + dir.file ("pwned") + ")", "a;b|c&", "" };
    const auto pid = launcher.launch (helperPath(), args, false);
    ASSERT_GT (pid, 0);
    EXPECT_EQ (launcher.waitForExit (pid, 10000), 0);

    juce::StringArray lines;
    juce::File (juce::String (out)).readLines (lines);
    // Only the four arguments after the output path are checked.
    ASSERT_GE (lines.size(), 4);
    EXPECT_EQ (lines[0], "-ua");
    EXPECT_EQ (lines[1], "two words");
    EXPECT_EQ (lines[2], juce::String ("$(touch " + dir.file ("pwned") + ")"));
    EXPECT_EQ (lines[3], "a;b|c&");
    EXPECT_FALSE (juce::File (juce::String (dir.file ("pwned"))).exists()) << "no shell may see the arguments";
}

TEST (ProcessLauncher, ChildInheritsOnlyStandardDescriptors)
{
    tvtest::TempFolder dir;
    // An inheritable descriptor of ours (fopen without "e" leaves close-on-exec off).
    FILE* held = std::fopen (dir.file ("held").c_str(), "w");
    ASSERT_NE (held, nullptr);
    auto& launcher = platform::ProcessLauncher::system();
    const auto pid = launcher.launch (helperPath(), { "fds", dir.file ("fds.txt") }, false);
    ASSERT_GT (pid, 0);
    EXPECT_EQ (launcher.waitForExit (pid, 10000), 0);
    // Closed only after the child exits, so the descriptor stayed open for the whole launch.
    std::fclose (held);

    // The helper writes its open descriptors one per line; anything above 2 (stdin, stdout,
    // stderr) counts as leaked.
    for (const auto& line : readLines (dir.file ("fds.txt")))
        EXPECT_LE (line.getIntValue(), 2) << "descriptor " << line << " leaked into the child";
}

TEST (ProcessLauncher, MissingProgramAndProcessLookup)
{
    auto& launcher = platform::ProcessLauncher::system();
    // A program that does not exist gives -1 instead of a process id.
    EXPECT_EQ (launcher.launch ("/nonexistent/Renewer tunevault", { "-ua" }, true), -1);

    // The helper stays running long enough to be found and then terminated.
    const auto pid = launcher.launch (helperPath(), { "sleep", "3000" }, false);
    ASSERT_GT (pid, 0);
    // Found by base name, without regard to case; the caller itself is never listed.
    const auto found = launcher.findProcessesNamed ("TV_PROCESS_HELPER");
    EXPECT_NE (std::find (found.begin(), found.end(), pid), found.end());
    const auto same = launcher.findProcessesNamed (juce::File (juce::String (platform::currentExecutablePath())).getFileName().toStdString());
    EXPECT_EQ (std::find (same.begin(), same.end(), platform::currentProcessId()), same.end())
        << "the calling process is never listed";
    EXPECT_TRUE (launcher.terminate (pid));
    // A process ended by SIGTERM is reported as 128 + 15, the usual encoding for death by a
    // signal.
    EXPECT_EQ (launcher.waitForExit (pid, 5000), 128 + 15);
}

TEST (CrashHandler, CrashedChildLeavesAReportThatIsTakenOnce)
{
    struct Case { const char* mode; const char* signal; };
    // A segmentation fault and an abort must each leave exactly one report in the folder given to
    // the helper.
    for (const auto c : { Case { "crash", "SIGSEGV" }, Case { "abort", "SIGABRT" } })
    {
        SCOPED_TRACE (c.mode);
        tvtest::TempFolder crashes;
        auto& launcher = platform::ProcessLauncher::system();
        const auto pid = launcher.launch (helperPath(), { c.mode, crashes.path() }, false);
        ASSERT_GT (pid, 0);
        const int status = launcher.waitForExit (pid, 10000);
        // A status above 128 means the signal still ended the child after its report was written.
        EXPECT_GT (status, 128) << "the signal must still end the process";

        const auto reports = platform::CrashHandler::takeNewReports (crashes.path());
        ASSERT_EQ (reports.size(), 1u);
        // Keeps the report with the test results for inspection.
        tvtest::saveArtifact (reports[0]);
        const auto text = juce::File (juce::String (reports[0])).loadFileAsString();
        EXPECT_TRUE (text.contains ("Unexpected application error"));
        EXPECT_TRUE (text.contains (juce::String ("(") + c.signal + ")"));
        EXPECT_TRUE (text.contains ("Address: 0x"));
        EXPECT_TRUE (text.contains ("Backtrace:"));
        EXPECT_TRUE (text.contains ("End of report")) << "the report must be complete";
        // The next start has seen it: it is not reported again.
        EXPECT_TRUE (platform::CrashHandler::takeNewReports (crashes.path()).empty());
    }
}
