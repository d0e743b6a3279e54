#pragma once
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/*  A real crash for tests: body runs in a forked child and reports progress through a pipe;
    the parent kills the child with SIGKILL as soon as killWhen accepts a report, so the child
    dies wherever it is (in the middle of a write, between two syncs...). The child touches
    only what body touches and leaves with _exit, never running the parent's exit handlers.  */
namespace platform::testing
{
struct KilledChildResult
{
    bool reported = false;       ///< at least one report arrived
    uint32_t last = 0;           ///< the last report read (the pipe is drained after the kill)
    bool killed = false;         ///< the child died of SIGKILL
};

inline KilledChildResult runAndKill (const std::function<void (const std::function<void (uint32_t)>& report)>& body,
                                     const std::function<bool (uint32_t)>& killWhen)
{
    KilledChildResult result;
    int fds[2];
    if (::pipe (fds) != 0) return result;
    const pid_t pid = ::fork();
    if (pid < 0) { ::close (fds[0]); ::close (fds[1]); return result; }
    if (pid == 0)
    {
        ::close (fds[0]);
        const int out = fds[1];
        body ([out] (uint32_t v) {
            unsigned char b[4] = { uint8_t (v), uint8_t (v >> 8), uint8_t (v >> 16), uint8_t (v >> 24) };
            if (::write (out, b, 4) != 4) ::_exit (3);
        });
        ::_exit (0);
    }
    ::close (fds[1]);
    bool sent = false;
    for (;;)
    {
        unsigned char b[4];
        size_t got = 0;
        while (got < 4)
        {
            const auto r = ::read (fds[0], b + got, 4 - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += size_t (r);
        }
        if (got < 4) break;
        result.reported = true;
        result.last = uint32_t (b[0]) | (uint32_t (b[1]) << 8) | (uint32_t (b[2]) << 16) | (uint32_t (b[3]) << 24);
        if (! sent && killWhen (result.last)) { ::kill (pid, SIGKILL); sent = true; }
    }
    ::close (fds[0]);
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    result.killed = WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL;
    return result;
}
}
