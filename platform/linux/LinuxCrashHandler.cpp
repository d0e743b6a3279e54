/*
 * Writes a crash report file when the process dies from a fatal signal, and later hands the
 * reports to the application. install() copies the report folder into a fixed buffer and prepares
 * the handler. handleFatalSignal then builds a unique file name and writes the signal, code,
 * address, process id, time and backtrace with plain write calls. takeNewReports is called
 * separately, usually at the next start, and renames each unseen report so it is returned only
 * once.
 */
#include "platform/CrashHandler.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

/*  Everything the signal handler touches is prepared by install(): the folder path in a fixed
    buffer, the alternate stack (so a stack overflow can still be reported) and the unwinder
    (the first backtrace() call may load libgcc, which is not safe inside a handler). The
    handler itself only uses write, open, close, clock_gettime, getpid, backtrace and
    backtrace_symbols_fd, and formats numbers into stack buffers. */
namespace platform
{
namespace
{
// Each of these signals gets the handler; previousActions keeps the old action at the same index.
constexpr int FATAL_SIGNALS[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr std::size_t NUM_SIGNALS = sizeof (FATAL_SIGNALS) / sizeof (FATAL_SIGNALS[0]);
constexpr std::size_t PATH_CAPACITY = 4096;

// Filled by install() before the handler can run, so the handler never allocates; it always ends
// in a zero byte.
char reportFolder[PATH_CAPACITY] = {};
struct sigaction previousActions[NUM_SIGNALS];
bool installed = false;
char* alternateStack = nullptr;

// Formats into stack buffers and calls write directly, because the handler cannot use streams or
// the heap.
struct Writer
{
    int fd;
    void text (const char* s) const
    {
        auto length = std::strlen (s);
        while (length > 0)
        {
            const auto n = ::write (fd, s, length);
            if (n < 0 && errno == EINTR)
                continue;
            // A failed write, or one that wrote nothing, abandons the rest of the text rather than
            // spinning.
            if (n <= 0)
                return;
            s += n;
            length -= (std::size_t) n;
        }
    }
    // A base of up to 16 uses the letters a to f; 255 in base 16 is written as "ff". The loop
    // produces digits lowest first and then reverses them.
    void number (unsigned long long value, unsigned base = 10) const
    {
        char digits[32];
        int i = 0;
        do
        {
            const auto d = (unsigned) (value % base);
            digits[i++] = (char) (d < 10 ? '0' + d : 'a' + d - 10);
            value /= base;
        } while (value != 0 && i < 31);
        char out[33];
        int j = 0;
        while (i > 0)
            out[j++] = digits[--i];
        out[j] = '\0';
        text (out);
    }
};

const char* signalName (int sig)
{
    switch (sig)
    {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS:  return "SIGBUS";
        case SIGILL:  return "SIGILL";
        case SIGFPE:  return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default:      return "signal";
    }
}

/** Appends s to buffer at pos, never past capacity - 1; returns the new position. */
std::size_t append (char* buffer, std::size_t pos, std::size_t capacity, const char* s)
{
    // Truncates rather than overflows: with a capacity of 8, at most 7 characters fit, followed by
    // the zero byte.
    while (*s != '\0' && pos + 1 < capacity)
        buffer[pos++] = *s++;
    buffer[pos] = '\0';
    return pos;
}

std::size_t appendNumber (char* buffer, std::size_t pos, std::size_t capacity, unsigned long long value)
{
    char digits[24];
    int i = 0;
    do { digits[i++] = (char) ('0' + value % 10); value /= 10; } while (value != 0 && i < 23);
    char out[24];
    int j = 0;
    while (i > 0)
        out[j++] = digits[--i];
    out[j] = '\0';
    return append (buffer, pos, capacity, out);
}

void writeReport (int sig, siginfo_t* info)
{
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    // There are 64 spare bytes beyond the longest folder (4095) for "/crash_", two numbers and
    // ".txt", so the name is not cut short.
    char path[PATH_CAPACITY + 64];
    auto pos = append (path, 0, sizeof (path), reportFolder);
    pos = append (path, pos, sizeof (path), "/crash_");
    pos = appendNumber (path, pos, sizeof (path), (unsigned long long) now.tv_sec);
    pos = append (path, pos, sizeof (path), "_");
    pos = appendNumber (path, pos, sizeof (path), (unsigned long long) ::getpid());
    append (path, pos, sizeof (path), ".txt");

    // O_EXCL refuses to reuse an existing name, so a second report from the same process in the
    // same second is dropped.
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const Writer w { fd };
    w.text ("Unexpected application error\n");
    w.text ("Signal: ");
    w.number ((unsigned) sig);
    w.text (" (");
    w.text (signalName (sig));
    w.text (")\nCode: ");
    w.number ((unsigned) (info != nullptr ? info->si_code : 0));
    w.text ("\nAddress: 0x");
    w.number ((unsigned long long) (std::uintptr_t) (info != nullptr ? info->si_addr : nullptr), 16);
    w.text ("\nProcess: ");
    w.number ((unsigned long long) ::getpid());
    w.text ("\nTime: ");
    w.number ((unsigned long long) now.tv_sec);
    w.text ("\nBacktrace:\n");
    void* frames[64];
    // At most 64 frames; backtrace_symbols_fd writes the symbols straight to the file without
    // allocating.
    const int count = ::backtrace (frames, 64);
    ::backtrace_symbols_fd (frames, count, fd);
    w.text ("End of report\n");
    ::fsync (fd);
    ::close (fd);
}

void handleFatalSignal (int sig, siginfo_t* info, void*)
{
    // errno is saved and restored because the report's calls change it under the interrupted code.
    const int savedErrno = errno;
    writeReport (sig, info);
    errno = savedErrno;
    // SA_RESETHAND restored the default action: re-raising ends the process as the signal
    // would have (core dump where enabled). A fault re-executes the instruction on return.
    if (sig == SIGABRT || (info != nullptr && info->si_code <= 0))
        ::raise (sig);
}
}

bool CrashHandler::install (const std::string& folder)
{
    // The folder must leave room for its terminating zero inside the fixed buffer.
    if (folder.empty() || folder.size() >= PATH_CAPACITY)
        return false;
    std::memset (reportFolder, 0, sizeof (reportFolder));
    std::memcpy (reportFolder, folder.data(), folder.size());
    // Calling install again only changes the folder; the handlers and the stack stay as they are.
    if (installed)
        return true;

    // This backtrace call happens here, outside any handler, so that a possible library load is
    // done before a crash.
    void* warmUp[2];
    ::backtrace (warmUp, 2);

    // The alternate stack is allocated once and kept for the life of the process; uninstall leaves
    // it in place.
    if (alternateStack == nullptr)
    {
        const std::size_t size = std::max<std::size_t> (SIGSTKSZ, 64 * 1024);
        alternateStack = new char[size];
        stack_t ss {};
        ss.ss_sp = alternateStack;
        ss.ss_size = size;
        ::sigaltstack (&ss, nullptr);
    }

    struct sigaction action {};
    action.sa_sigaction = handleFatalSignal;
    sigemptyset (&action.sa_mask);
    // SA_RESETHAND makes a second fault inside the handler end the process, and SA_ONSTACK runs
    // the handler on the alternate stack.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    for (std::size_t i = 0; i < NUM_SIGNALS; ++i)
        ::sigaction (FATAL_SIGNALS[i], &action, &previousActions[i]);
    installed = true;
    return true;
}

void CrashHandler::uninstall()
{
    // Restores the actions saved by install, index by index.
    if (! installed)
        return;
    for (std::size_t i = 0; i < NUM_SIGNALS; ++i)
        ::sigaction (FATAL_SIGNALS[i], &previousActions[i], nullptr);
    installed = false;
}

std::vector<std::string> CrashHandler::takeNewReports (const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir (folder.c_str());
    if (dir == nullptr)
        return names;
    const std::string prefix = "crash_", suffix = ".txt", seen = ".seen.txt";
    while (auto* entry = ::readdir (dir))
    {
        const std::string name = entry->d_name;
        // The name must have something between "crash_" and ".txt", so a bare "crash_.txt" is
        // ignored.
        const bool isReport = name.size() > prefix.size() + suffix.size()
                           && name.compare (0, prefix.size(), prefix) == 0
                           && name.compare (name.size() - suffix.size(), suffix.size(), suffix) == 0;
        // Names that already end in ".seen.txt" were taken by an earlier call and are skipped.
        const bool isSeen = name.size() > seen.size() && name.compare (name.size() - seen.size(), seen.size(), seen) == 0;
        if (isReport && ! isSeen)
            names.push_back (name);
    }
    ::closedir (dir);
    std::sort (names.begin(), names.end()); // seconds first in the name: oldest first

    std::vector<std::string> taken;
    for (const auto& name : names)
    {
        const auto from = folder + "/" + name;
        const auto to = folder + "/" + name.substr (0, name.size() - suffix.size()) + seen;
        // A report that cannot be renamed is left in place and is offered again at the next call.
        if (::rename (from.c_str(), to.c_str()) == 0)
            taken.push_back (to);
    }
    return taken;
}
}
