/*
 * Replaces a file's contents so that a reader sees either the old or the new file. New data goes
 * to a hidden temporary file in the same folder, which is synced and then renamed over the target,
 * after which the folder itself is synced.
 */
#include "platform/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
std::string parentOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    // "a.txt" gives ".", "/a" gives "/", and "/m/a" gives "/m".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr (0, slash);
}

bool writeAll (int fd, const char* p, std::size_t n)
{
    while (n > 0)
    {
        const auto w = ::write (fd, p, n);
        if (w < 0)
        {
            if (errno == EINTR) continue;
            return false;
        }
        // A partial write advances past what was written and tries again with the rest.
        p += w;
        n -= static_cast<std::size_t> (w);
    }
    return true;
}
}

bool syncParentFolder (const std::string& path)
{
    const int fd = ::open (parentOf (path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync (fd) == 0;
    ::close (fd);
    return ok;
}

bool renameReplacing (const std::string& from, const std::string& to)
{
    if (::rename (from.c_str(), to.c_str()) != 0)
        return false;
    return syncParentFolder (to);
}

bool replaceFileContents (const std::string& path, const void* data, std::size_t size)
{
    // A hidden name beside the target: players that list a device folder never see it.
    const auto slash = path.find_last_of ('/');
    // "/m/song.mp3" becomes "/m/.song.mp3.XXXXXX"; mkstemp replaces the X characters and creates
    // the file.
    std::string temp = slash == std::string::npos ? "." + path + ".XXXXXX"
                                                  : path.substr (0, slash + 1) + "." + path.substr (slash + 1) + ".XXXXXX";
    const int fd = ::mkstemp (temp.data());
    if (fd < 0) return false;

    // Keep the permissions of the file being replaced, or the usual ones for a new file.
    struct stat st {};
    ::fchmod (fd, ::stat (path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);

    bool ok = writeAll (fd, static_cast<const char*> (data), size) && ::fsync (fd) == 0;
    // A failing close also counts as failure, since a delayed write error can show up there.
    ok = (::close (fd) == 0) && ok;
    if (ok) ok = renameReplacing (temp, path);
    // On failure the temporary file is removed and the target is left untouched.
    if (! ok) ::unlink (temp.c_str());
    return ok;
}
}
