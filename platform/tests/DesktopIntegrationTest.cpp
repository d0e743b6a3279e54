// The system's quit request and showing a folder in the file browser.
#include "platform/FileBrowser.h"
#include "platform/QuitRequestSignal.h"
#include "platform/testing/FakeProcessLauncher.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace
{
/** Sets PATH for the scope. */
class ScopedPath
{
public:
    explicit ScopedPath (const std::string& value)
    {
        if (const char* p = std::getenv ("PATH"))
            saved = p;
        ::setenv ("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { ::setenv ("PATH", saved.c_str(), 1); }
private:
    std::string saved;
};

// The file is a one-line shell script, and only its mode matters here: the fake launcher records
// the launch and runs nothing.
void writeProgram (const std::string& path, bool executable)
{
    std::ofstream (path) << "#!/bin/sh\n";
    ::chmod (path.c_str(), executable ? 0700 : 0600);
}
}

TEST (QuitRequestSignal, TermSignalBecomesOneQuitRequest)
{
    // The handler must be installed before the raise, or SIGTERM with its default disposition
    // would end the test process.
    ASSERT_TRUE (platform::installQuitRequestSignal());
    EXPECT_TRUE (platform::installQuitRequestSignal()) << "installing twice changes nothing";
    EXPECT_FALSE (platform::takeQuitRequest());

    ASSERT_EQ (std::raise (SIGTERM), 0);   // the process lives on: only the flag is set
    // Two signals before a single take: the requests merge into one flag, so the second take below
    // finds nothing.
    ASSERT_EQ (std::raise (SIGTERM), 0);
    EXPECT_TRUE (platform::takeQuitRequest());
    EXPECT_FALSE (platform::takeQuitRequest()) << "taken once";

    platform::uninstallQuitRequestSignal();
    struct sigaction current {};
    // A null new action only reads the current disposition, which shows whether uninstalling put
    // the old one back.
    ASSERT_EQ (::sigaction (SIGTERM, nullptr, &current), 0);
    EXPECT_EQ (current.sa_handler, SIG_DFL) << "the previous disposition is back";
}

TEST (FileBrowser, OpenerIsFoundOnThePathAndGivenTheFolder)
{
    const tvtest::TempFolder dir;
    const auto first = dir.file ("first"), second = dir.file ("second");
    ::mkdir (first.c_str(), 0700);
    ::mkdir (second.c_str(), 0700);
    // first comes before second on PATH, so the lookup must skip a match that is not executable
    // instead of stopping at it.
    writeProgram (first + "/xdg-open", false);    // not executable: passed over
    writeProgram (second + "/xdg-open", true);

    platform::FakeProcessLauncher launcher;
    {
        // Relative and empty entries would mean the working directory: never searched.
        const ScopedPath path ("relative::" + first + ":" + second);
        EXPECT_EQ (platform::findProgramOnPath ("xdg-open"), second + "/xdg-open");
        // A name that contains a slash is not looked up on PATH, so it yields an empty result.
        EXPECT_EQ (platform::findProgramOnPath ("../xdg-open"), "");
        ASSERT_TRUE (platform::revealInFileBrowser ("/some/Crashes", launcher));
    }
    ASSERT_EQ (launcher.launches.size(), 1u);
    EXPECT_EQ (launcher.launches[0].path, second + "/xdg-open");
    EXPECT_EQ (launcher.launches[0].args, std::vector<std::string> { "/some/Crashes" });
    EXPECT_TRUE (launcher.launches[0].reap) << "nothing waits for the file browser";

    // Now only first is on PATH, and its copy cannot be executed, so no opener is found and the
    // launch count stays at one.
    const ScopedPath none (first);
    EXPECT_FALSE (platform::revealInFileBrowser ("/some/Crashes", launcher)) << "no opener: nothing happens";
    EXPECT_EQ (launcher.launches.size(), 1u);
}
