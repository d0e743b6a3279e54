#pragma once
#include <string>
#include <vector>

/*  The crash handler: on a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) it writes a
    text report (signal, fault address, backtrace) into its crash folder, then lets the signal
    end the process with its usual effect. Nothing is shown inside the crashed process: the
    program looks for reports at its next start (takeNewReports) and tells the user then.
    The handler itself is async-signal-safe: its file name and texts are prepared at install
    time, it writes with write(2) and formats numbers by hand. */
namespace platform
{
class CrashHandler
{
public:
    /** Installs the handler for the fatal signals, writing reports into folder (which must
        exist). Installing again replaces the folder. One handler per process. */
    static bool install (const std::string& folder);

    /** Restores the previous signal dispositions. */
    static void uninstall();

    /** Report files of folder ("crash_*.txt") not yet seen by an earlier call; each one found
        is renamed to "*.seen.txt" so it is reported once. Returns their new paths, oldest
        first. Any thread but the signal handler. */
    static std::vector<std::string> takeNewReports (const std::string& folder);
};
}
