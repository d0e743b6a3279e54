#pragma once
#include <cstdint>
#include <string>
#include <vector>

/*  Starting and ending other programs. A program is started directly from its path with an
    argument vector: no shell ever sees the arguments, and the child inherits no descriptor
    but standard input, output and error (every other one is closed in the child before the
    program runs). Process ids are 32-bit. */
namespace platform
{
/** Starts and finds processes. The real one is system(); tests hand in a fake. */
class ProcessLauncher
{
public:
    virtual ~ProcessLauncher() = default;

    /** Starts the program at path with args as its arguments (argv[1] onwards; argv[0] is
        path). With reapInBackground, a detached waiter collects the child's exit so no zombie
        remains; the caller then must not wait for it. Returns the child's id, or -1 when the
        program does not exist or cannot be started. Any thread. */
    virtual int32_t launch (const std::string& path, const std::vector<std::string>& args,
                            bool reapInBackground) = 0;

    /** Waits up to timeoutMs (-1: no limit) for a child started without reapInBackground.
        Returns its exit status (0 to 255), 128 + signal when it was killed, or -1 on time-out
        or when pid is not a child of ours. */
    virtual int waitForExit (int32_t pid, int timeoutMs) = 0;

    /** Ids of the running processes whose executable's base name equals name, compared
        without regard to case. The calling process is never listed. */
    virtual std::vector<int32_t> findProcessesNamed (const std::string& name) = 0;

    /** Asks the process to end (SIGTERM). True when the request was delivered. */
    virtual bool terminate (int32_t pid) = 0;

    /** The real launcher (posix_spawn, /proc). */
    static ProcessLauncher& system();
};

/** The id of the calling process. */
int32_t currentProcessId();

/** The path of the running executable. */
std::string currentExecutablePath();
}
