/*
 * Puts the File and FileSystem interfaces on top of POSIX descriptors. open() returns a LinuxFile
 * that owns its descriptor and reads and writes at explicit offsets. Creating or removing a file
 * also syncs its folder, so the change to the folder survives a crash.
 */
#include "platform/File.h"
#include "platform/FileReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
class LinuxFile final : public File
{
public:
    // Takes ownership of the descriptor: the destructor closes it.
    explicit LinuxFile (int fdToOwn) : fd (fdToOwn) {}
    ~LinuxFile() override { ::close (fd); }

    int64_t read (int64_t offset, void* buffer, std::size_t count) override
    {
        auto* p = static_cast<char*> (buffer);
        std::size_t done = 0;
        while (done < count)
        {
            // pread and pwrite take an explicit offset and leave the file position alone, so calls
            // do not depend on each other's position.
            const auto r = ::pread (fd, p + done, count - done, static_cast<off_t> (offset + int64_t (done)));
            if (r < 0)
            {
                if (errno == EINTR) continue;
                return -1;      // a failed read is an error even after a part arrived: never a short read
            }
            // End of file stops the loop: reading 100 bytes where only 40 remain returns 40.
            if (r == 0) break;
            done += static_cast<std::size_t> (r);
        }
        return int64_t (done);
    }

    int64_t write (int64_t offset, const void* buffer, std::size_t count) override
    {
        const auto* p = static_cast<const char*> (buffer);
        std::size_t done = 0;
        while (done < count)
        {
            const auto w = ::pwrite (fd, p + done, count - done, static_cast<off_t> (offset + int64_t (done)));
            if (w < 0)
            {
                if (errno == EINTR) continue;
                // Unlike read, a write that fails after part of the data went out reports that
                // part.
                return done > 0 ? int64_t (done) : -1;
            }
            if (w == 0) break;
            done += static_cast<std::size_t> (w);
        }
        return int64_t (done);
    }

    int64_t size() override
    {
        struct stat st {};
        return ::fstat (fd, &st) == 0 ? int64_t (st.st_size) : -1;
    }

    bool truncate (int64_t length) override { return ::ftruncate (fd, static_cast<off_t> (length)) == 0; }
    bool sync() override { return ::fdatasync (fd) == 0; }

private:
    const int fd;
};

class LinuxFileSystem final : public FileSystem
{
public:
    std::unique_ptr<File> open (const std::string& path, OpenMode mode) override
    {
        // create and writeThrough take effect only for writable opens.
        int flags = O_CLOEXEC | (mode.writable ? O_RDWR : O_RDONLY);
        if (mode.writable && mode.create) flags |= O_CREAT;
        if (mode.writable && mode.writeThrough) flags |= O_DSYNC;
        const int fd = ::open (path.c_str(), flags, 0644);
        if (fd < 0) return nullptr;
        struct stat st {};
        // A directory or device opens successfully at the system level but is refused here.
        if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode))
        {
            ::close (fd);
            return nullptr;
        }
        // The folder is synced after every open that could create the file, even when the file
        // already existed.
        if ((flags & O_CREAT) != 0) syncParentFolder (path);
        return std::make_unique<LinuxFile> (fd);
    }

    bool exists (const std::string& path) override
    {
        struct stat st {};
        // A file counts as existing only when it is a regular file that this process can read.
        return ::stat (path.c_str(), &st) == 0 && S_ISREG (st.st_mode) && ::access (path.c_str(), R_OK) == 0;
    }

    bool remove (const std::string& path) override
    {
        if (::unlink (path.c_str()) != 0) return false;
        syncParentFolder (path);
        return true;
    }

    bool renameReplacing (const std::string& from, const std::string& to) override
    {
        return platform::renameReplacing (from, to);
    }
};
}

FileSystem& FileSystem::system()
{
    static LinuxFileSystem instance;
    return instance;
}
}
