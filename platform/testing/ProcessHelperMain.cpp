// A helper program for the process and crash tests. Modes:
//   args <out> <args...>   writes each argument on its own line to out
//   fds <out>              writes the numbers of its open descriptors, one a line, to out
//   crash <folder>         installs the crash handler for folder and dereferences null
//   abort <folder>         installs the crash handler for folder and aborts
//   sleep <ms>             sleeps, then exits 0
#include "platform/CrashHandler.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>

int main (int argc, char** argv)
{
    if (argc < 3)
        return 64;
    const std::string mode = argv[1];
    if (mode == "args")
    {
        FILE* out = std::fopen (argv[2], "w");
        if (out == nullptr) return 65;
        for (int i = 3; i < argc; ++i)
            std::fprintf (out, "%s\n", argv[i]);
        std::fclose (out);
        return 0;
    }
    if (mode == "fds")
    {
        FILE* out = std::fopen (argv[2], "w");
        if (out == nullptr) return 65;
        const int outFd = fileno (out);
        DIR* dir = opendir ("/proc/self/fd");
        if (dir == nullptr) return 66;
        while (auto* e = readdir (dir))
        {
            if (e->d_name[0] == '.') continue;
            const int fd = std::atoi (e->d_name);
            if (fd == dirfd (dir) || fd == outFd) continue;
            std::fprintf (out, "%d\n", fd);
        }
        closedir (dir);
        std::fclose (out);
        return 0;
    }
    if (mode == "crash" || mode == "abort")
    {
        if (! platform::CrashHandler::install (argv[2]))
            return 67;
        if (mode == "abort")
            std::abort();
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        return 0;
    }
    if (mode == "sleep")
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (std::atoi (argv[2])));
        return 0;
    }
    return 64;
}
