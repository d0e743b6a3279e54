/*
 * Starts programs with posix_spawn, waits for them and finds them through /proc. launch() checks
 * that the path is executable, gives the child only the standard descriptors and default handling
 * for SIGPIPE and SIGCHLD, and can reap the child on a detached thread. waitForExit polls or
 * blocks with waitpid, so it can be used only for a child that is not being reaped in the
 * background. findProcessesNamed compares the base name of each /proc/<pid>/exe link.
 */
#include "platform/ProcessLauncher.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform
{
namespace
{
std::string lowerCase (std::string s)
{
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return s;
}

std::string readLink (const std::string& path)
{
    // readlink does not add a zero byte, so one byte is kept spare and the string is cut to the
    // length it returns.
    std::string buffer (4096, '\0');
    const auto n = ::readlink (path.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    buffer.resize ((std::size_t) n);
    return buffer;
}

// A normal exit gives its exit code; a child killed by a signal gives 128 plus the signal number,
// so SIGTERM (15) gives 143.
int statusToResult (int status)
{
    if (WIFEXITED (status))
        return WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        return 128 + WTERMSIG (status);
    return -1;
}

class LinuxProcessLauncher final : public ProcessLauncher
{
public:
    int32_t launch (const std::string& path, const std::vector<std::string>& args, bool reapInBackground) override
    {
        struct stat st {};
        // These checks give an early -1 for a missing or non-executable program.
        if (::stat (path.c_str(), &st) != 0 || ! S_ISREG (st.st_mode) || ::access (path.c_str(), X_OK) != 0)
            return -1;

        std::vector<char*> argv;
        // argv[0] is the full path, followed by args, and the list ends with a null.
        argv.push_back (const_cast<char*> (path.c_str()));
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        if (::posix_spawn_file_actions_init (&actions) != 0)
            return -1;
        // Only standard input, output and error reach the child.
        ::posix_spawn_file_actions_addclosefrom_np (&actions, 3);

        posix_spawnattr_t attributes;
        ::posix_spawnattr_init (&attributes);
        // The child starts with no blocked signals, whatever this thread had blocked.
        sigset_t none;
        sigemptyset (&none);
        ::posix_spawnattr_setsigmask (&attributes, &none);
        sigset_t defaults;
        sigemptyset (&defaults);
        // The child handles these two signals the default way, whatever this process set for them.
        sigaddset (&defaults, SIGPIPE);
        sigaddset (&defaults, SIGCHLD);
        ::posix_spawnattr_setsigdefault (&attributes, &defaults);
        ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        pid_t pid = -1;
        const int rc = ::posix_spawn (&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
        ::posix_spawnattr_destroy (&attributes);
        ::posix_spawn_file_actions_destroy (&actions);
        if (rc != 0)
            return -1;

        if (reapInBackground)
            std::thread ([pid] { int status = 0; while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {} }).detach();
        return (int32_t) pid;
    }

    int waitForExit (int32_t pid, int timeoutMs) override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            int status = 0;
            // A negative timeout makes waitpid block; otherwise WNOHANG polls the child every 5 ms
            // until the deadline.
            const auto r = ::waitpid ((pid_t) pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
            if (r == (pid_t) pid)
                return statusToResult (status);
            if (r < 0 && errno != EINTR)
                return -1;
            // With a timeout of 0 the loop checks once and returns -1 if the child is still
            // running.
            if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
                return -1;
            if (r == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    std::vector<int32_t> findProcessesNamed (const std::string& name) override
    {
        std::vector<int32_t> found;
        const auto wanted = lowerCase (name);
        const auto self = ::getpid();
        DIR* dir = ::opendir ("/proc");
        if (dir == nullptr)
            return found;
        while (auto* entry = ::readdir (dir))
        {
            const std::string id = entry->d_name;
            // Only directories whose names are all digits are processes.
            if (id.empty() || ! std::all_of (id.begin(), id.end(), [] (unsigned char c) { return std::isdigit (c); }))
                continue;
            const auto pid = (pid_t) std::stol (id);
            if (pid == self)
                continue;
            auto exe = readLink ("/proc/" + id + "/exe");
            if (exe.empty())
                continue; // not ours to inspect, or a kernel thread
            const std::string deleted = " (deleted)";
            // The system adds " (deleted)" to the link when the program file has been replaced
            // since the process started.
            if (exe.size() > deleted.size() && exe.compare (exe.size() - deleted.size(), deleted.size(), deleted) == 0)
                exe.resize (exe.size() - deleted.size());
            const auto slash = exe.rfind ('/');
            const auto base = slash == std::string::npos ? exe : exe.substr (slash + 1);
            // The match is on the base name and ignores case, so "Player" matches /usr/bin/player.
            if (lowerCase (base) == wanted)
                found.push_back ((int32_t) pid);
        }
        ::closedir (dir);
        // The ids come back sorted in ascending order.
        std::sort (found.begin(), found.end());
        return found;
    }

    bool terminate (int32_t pid) override
    {
        // The pid > 0 check matters because kill with 0 or a negative id signals a whole process
        // group.
        return pid > 0 && ::kill ((pid_t) pid, SIGTERM) == 0;
    }
};
}

ProcessLauncher& ProcessLauncher::system()
{
    static LinuxProcessLauncher launcher;
    return launcher;
}

int32_t currentProcessId()
{
    return (int32_t) ::getpid();
}

std::string currentExecutablePath()
{
    return readLink ("/proc/self/exe");
}
}
