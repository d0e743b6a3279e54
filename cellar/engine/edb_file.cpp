/*
 * Implements the engine's file primitives over a replaceable platform::FileSystem. Each path must
 * be non-empty, valid UTF-8 before it reaches the file system. Opens build an edb_File record
 * holding the handle, the file system it came from, the mode flags and, with keepName, the path.
 * Reads and writes use the record's own position, which seek sets and each transfer advances.
 * Suspend drops a named record's handle, and reopen opens the same path again on the same file
 * system in the same mode.
 */
#include "cellar/engine/edb_file.h"

#include <new>

namespace
{
// Null means the real file system. Records keep their own fs pointer, so reopen uses the file
// system the file was opened on.
platform::FileSystem* installed = nullptr;

platform::FileSystem& currentFs() { return installed != nullptr ? *installed : platform::FileSystem::system(); }

// The converted text is thrown away; only the validity check matters.
bool validPath (const char* path)
{
    std::u16string ignored;
    return path != nullptr && *path != 0 && edb_file_utf8_to_wide (path, ignored);
}

// Read-only never creates or writes through, so opening a missing file read-only fails.
platform::OpenMode modeFor (bool readOnly, bool create, bool writeThrough)
{
    platform::OpenMode m;
    m.writable = ! readOnly;
    m.create = ! readOnly && create;
    m.writeThrough = ! readOnly && writeThrough;
    return m;
}

// The record is allocated only after the handle opens. If that allocation fails, the unique_ptr
// handle closes as it leaves scope.
edb_File* openFile (const char* path, bool keepName, bool readOnly, bool writeThrough)
{
    if (! validPath (path)) return nullptr;
    auto& fs = currentFs();
    auto handle = fs.open (path, modeFor (readOnly, true, writeThrough));
    if (handle == nullptr) return nullptr;
    auto* f = new (std::nothrow) edb_File;
    if (f == nullptr) return nullptr;
    f->handle = std::move (handle);
    f->fs = &fs;
    f->readOnly = readOnly;
    f->keepName = keepName;
    f->writeThrough = writeThrough;
    if (keepName) f->name = path;
    return f;
}
}

platform::FileSystem* edb_file_set_filesystem (platform::FileSystem* fs)
{
    auto* old = installed;
    installed = fs;
    return old;
}

bool edb_file_utf8_to_wide (const char* path, std::u16string& out)
{
    if (path == nullptr) return false;
    std::u16string result;
    const auto* s = reinterpret_cast<const unsigned char*> (path);
    while (*s != 0)
    {
        uint32_t c = *s++;
        int extra = 0;
        uint32_t min = 0;
        // The lead byte fixes the continuation count and the smallest value that length may
        // encode, so overlong C0 80 (value 0, below min 0x80) is rejected.
        if (c < 0x80) extra = 0;
        else if ((c & 0xE0) == 0xC0) { extra = 1; c &= 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; c &= 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; c &= 0x07; min = 0x10000; }
        else return false;
        for (int i = 0; i < extra; ++i)
        {
            if ((*s & 0xC0) != 0x80) return false;   // also stops at the terminator
            // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            c = (c << 6) | (*s++ & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        // U+1F600 minus 0x10000 is 0xF600, giving the pair 0xD83D, 0xDE00.
        if (c >= 0x10000)
        {
            c -= 0x10000;
            result.push_back (char16_t (0xD800 + (c >> 10)));
            result.push_back (char16_t (0xDC00 + (c & 0x3FF)));
        }
        else
        {
            result.push_back (char16_t (c));
        }
    }
    // out is assigned only after the whole string decodes, which is why a failure leaves it
    // untouched.
    out = std::move (result);
    return true;
}

edb_File* edb_file_open (const char* path, bool keepName, bool readOnly)
{
    return openFile (path, keepName, readOnly, true);
}

edb_File* edb_file_open_synced_by_caller (const char* path, bool keepName, bool readOnly)
{
    return openFile (path, keepName, readOnly, false);
}

bool edb_file_reopen (edb_File* file)
{
    if (file == nullptr) return false;
    if (! file->keepName) return true;
    // A handle that is still open means the record is not suspended.
    if (file->handle != nullptr) return false;
    file->handle = file->fs->open (file->name, modeFor (file->readOnly, true, file->writeThrough));
    return file->handle != nullptr;
}

bool edb_file_suspend (edb_File* file)
{
    // Unnamed records keep their handle, since they could not be reopened.
    if (file != nullptr && file->keepName) file->handle.reset();
    return true;
}

bool edb_file_close (edb_File* file)
{
    delete file;
    return true;
}

int32_t edb_file_read (edb_File* file, void* buffer, uint32_t count)
{
    if (file == nullptr || file->handle == nullptr || count > uint32_t (EDB_FILE_MAX_OFFSET)) return -1;
    const auto got = file->handle->read (file->position, buffer, count);
    if (got < 0) return -1;
    file->position += got;
    return int32_t (got);
}

int32_t edb_file_write (edb_File* file, const void* buffer, uint32_t count)
{
    if (file == nullptr || file->handle == nullptr || file->readOnly) return -1;
    // A write may end exactly at 2 GiB, one past the largest offset, but not beyond.
    if (file->position + int64_t (count) > EDB_FILE_MAX_OFFSET + 1) return -1;
    const auto put = file->handle->write (file->position, buffer, count);
    if (put < 0) return -1;
    file->position += put;
    return int32_t (put);
}

bool edb_file_seek (edb_File* file, int64_t offset)
{
    if (file == nullptr || offset < 0 || offset > EDB_FILE_MAX_OFFSET) return false;
    file->position = offset;
    return true;
}

int64_t edb_file_size (edb_File* file)
{
    return file != nullptr && file->handle != nullptr ? file->handle->size() : -1;
}

bool edb_file_sync (edb_File* file)
{
    return file != nullptr && file->handle != nullptr && file->handle->sync();
}

bool edb_file_exists (const char* path)
{
    return validPath (path) && currentFs().exists (path);
}

bool edb_file_delete (const char* path)
{
    return validPath (path) && currentFs().remove (path);
}

bool edb_file_rename (const char* oldPath, const char* newPath)
{
    return validPath (oldPath) && validPath (newPath) && currentFs().renameReplacing (oldPath, newPath);
}
