#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

/*  The one door from the storage code to the operating system's files. Positions are 64-bit
    byte offsets; every call reports failure by its result and never throws. The real file
    system is FileSystem::system(); tests hand in a fake (platform/testing/RecordingFileSystem.h)
    that records each write and can replay a crash at any point.  */
namespace platform
{
/** An open file. Not thread-safe: one owner at a time. */
class File
{
public:
    virtual ~File() = default;

    /** Reads up to count bytes at offset. Returns the bytes read (0 at the end of the file),
        or -1 on an error. */
    virtual int64_t read (int64_t offset, void* buffer, std::size_t count) = 0;

    /** Writes count bytes at offset, growing the file as needed. Returns the bytes written
        (fewer only on an error), or -1 on an error before anything was written. */
    virtual int64_t write (int64_t offset, const void* buffer, std::size_t count) = 0;

    /** The file's length in bytes, or -1 on an error. */
    virtual int64_t size() = 0;

    /** Cuts or extends the file to length bytes. */
    virtual bool truncate (int64_t length) = 0;

    /** Makes every write so far durable. */
    virtual bool sync() = 0;
};

/** How a file is opened. */
struct OpenMode
{
    bool writable = false;      ///< read and write access; otherwise read only
    bool create = false;        ///< create the file when it is missing (writable only)
    bool writeThrough = false;  ///< every write is durable when write() returns
};

/** Files by path. Paths are UTF-8; the implementation checks nothing else about them. */
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    /** Opens path, or returns null. */
    virtual std::unique_ptr<File> open (const std::string& path, OpenMode mode) = 0;

    /** True when path names an existing regular file that can be read. */
    virtual bool exists (const std::string& path) = 0;

    /** Deletes path. True when it was deleted. */
    virtual bool remove (const std::string& path) = 0;

    /** Moves from over to, replacing to atomically (the old to is never deleted first), then
        makes the change durable. False, leaving both files as they were, on failure. */
    virtual bool renameReplacing (const std::string& from, const std::string& to) = 0;

    /** The real file system. */
    static FileSystem& system();
};
}
