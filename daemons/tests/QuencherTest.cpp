/*
 * Runs the Quencher program against a Signpost on the test's own port. It judges from Signpost's
 * exit status, log and replies which arguments make Quencher stop the daemon.
 */
#include "daemons/tests/DaemonTestSupport.h"

#include "platform/ProcessLauncher.h"

#include <gtest/gtest.h>

using daemontest::replyTo;
using daemontest::request;
using daemontest::SignpostProcess;

namespace
{
int runQuencher (const std::vector<std::string>& args)
{
    auto& launcher = platform::ProcessLauncher::system();
    const auto pid = launcher.launch (daemontest::programPath ("Quencher"), args, false);
    // -2 tells a failed launch apart from -1, which waitForExit gives while the process is still
    // running.
    if (pid <= 0)
        return -2;
    const auto status = launcher.waitForExit (pid, 10000);
    // On timeout the child is killed so it does not outlive the test, but the negative status is
    // still returned and fails the expectation.
    if (status < 0)
    {
        launcher.terminate (pid);
        launcher.waitForExit (pid, 3000);
    }
    return status;
}
}

TEST (Quencher, ReturnsZeroWhenNoSignpostRuns)
{
    // Only the constructor runs, which sets the environment to a port that nobody listens on.
    SignpostProcess nothingStarted;   // a free port nobody listens on
    EXPECT_EQ (runQuencher ({}), 0);
    EXPECT_EQ (runQuencher ({ "localhost" }), 0);
}

TEST (Quencher, StopsTheSignpostItAddresses)
{
    struct Case { const char* what; std::vector<std::string> args; bool stops; };
    const Case cases[] = {
        { "no argument", {}, true },
        { "host localhost", { "localhost" }, true },
        { "host 127.0.0.1", { "127.0.0.1" }, true },
        // Split at the first colon: the name "x:kill daemon" is unknown to the daemon.
        { "argument with a colon", { "localhost:x" }, false },
        { "host name too long to send", { std::string (300, 'h') }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SignpostProcess signpost;
        ASSERT_TRUE (signpost.start());
        // A registered name keeps Signpost running, so an exit afterwards can only come from
        // Quencher's request.
        ASSERT_EQ (replyTo (signpost.port(), request (4000, "held")), 0);
        EXPECT_EQ (runQuencher (c.args), 0);
        if (c.stops)
        {
            // Status 1 is the kill path, as opposed to the 0 that follows removal of the last
            // name.
            EXPECT_EQ (signpost.waitForExit(), 1);
            const auto log = signpost.logText();
            EXPECT_NE (log.find (" stop daemon pid "), std::string::npos) << log;
            EXPECT_EQ (log.back(), '\n');
        }
        else
        {
            EXPECT_EQ (replyTo (signpost.port(), request (0, "held")), 4000) << "still serving";
        }
    }
}
