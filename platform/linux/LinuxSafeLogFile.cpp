/*
 * Appends text to a log file that is opened without following a symlink, emptying the file first
 * once it has grown past a size limit, and reports the process id used in log lines.
 */
#include "platform/SafeLogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
bool appendToLogFile (const std::string& path, const std::string& text, int64_t restartAbove)
{
    // O_NONBLOCK keeps a planted FIFO from blocking the open; it is refused below.
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    // Refuses anything that is not a regular file owned by this effective user, such as a FIFO or
    // another user's file.
    if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode) || st.st_uid != ::geteuid())
    {
        ::close (fd);
        return false;
    }
    if ((int64_t) st.st_size > restartAbove && ::ftruncate (fd, 0) != 0)
    {
        ::close (fd);
        return false;
    }
    std::size_t written = 0;
    while (written < text.size())
    {
        const auto n = ::write (fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += (std::size_t) n;
    }
    ::close (fd);
    // A partial write returns false even though part of the text landed.
    return written == text.size();
}

int32_t processIdForLog() noexcept
{
    return (int32_t) ::getpid();
}
}
