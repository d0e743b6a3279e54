#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/File.h"

/*  File primitives of the storage components. Paths are UTF-8; a path that is not valid UTF-8
    cannot be opened, deleted or renamed. Writable opens create the file when it is missing and
    make every write durable before it returns, unless the caller asks to order its writes
    itself: then writes are durable after the next edb_file_sync. Every primitive reports failure by its result
    only; callers turn a failure into an engine error. Positions are 64-bit here, but the stored
    formats address at most 2 GiB, so a seek at or beyond that fails.
    All primitives go through one platform::FileSystem, the real one unless a test installs
    another with edb_file_set_filesystem.  */

/** The open-file record. handle is null while the file is suspended. */
struct edb_File
{
    std::unique_ptr<platform::File> handle;
    platform::FileSystem* fs = nullptr;   ///< the file system it was opened on
    bool readOnly = false;
    bool keepName = false;
    bool writeThrough = true;             ///< writable: each write durable when it returns
    std::string name;                     ///< kept only with keepName
    int64_t position = 0;
};

/** Largest file size the stored formats address (signed 32-bit offsets). */
constexpr int64_t EDB_FILE_MAX_OFFSET = 0x7FFFFFFF;

/** Installs the file system every later primitive uses; null restores the real one.
    Returns the previous one. Tests only; call while no engine file is open. */
platform::FileSystem* edb_file_set_filesystem (platform::FileSystem* fs);

/** Converts a UTF-8 path to UTF-16. False (out untouched) when path is not valid UTF-8. */
bool edb_file_utf8_to_wide (const char* path, std::u16string& out);

/** Opens path. Writable: read and write, created when missing, write-through. Read-only: the
    file must exist. With keepName the path stays in the record for edb_file_reopen. Null on
    failure. */
edb_File* edb_file_open (const char* path, bool keepName, bool readOnly);

/** The same, writable opens without write-through: a caller that makes its writes durable in
    groups with edb_file_sync (and orders them by the syncs between the groups). */
edb_File* edb_file_open_synced_by_caller (const char* path, bool keepName, bool readOnly);

/** Reopens a suspended record (in the mode it was opened in). True when the record keeps no name (nothing to do) or the file
    was reopened; false when it is not suspended or the reopen fails. */
bool edb_file_reopen (edb_File* file);

/** Closes the handle of a record that keeps its name (it can be reopened); always true. */
bool edb_file_suspend (edb_File* file);

/** Closes the file and frees the record; true. Null is allowed. */
bool edb_file_close (edb_File* file);

/** Reads up to count bytes at the current position and advances it. Returns the bytes read,
    0 at the end of the file, or -1 when a read fails (a failure is never counted as data). */
int32_t edb_file_read (edb_File* file, void* buffer, uint32_t count);

/** Writes count bytes at the current position and advances it. Returns the bytes written
    (fewer than count, or -1, on failure). */
int32_t edb_file_write (edb_File* file, const void* buffer, uint32_t count);

/** Moves the position to offset bytes from the start. False for offsets outside 0..2 GiB - 1. */
bool edb_file_seek (edb_File* file, int64_t offset);

/** The file's length, or -1. */
int64_t edb_file_size (edb_File* file);

/** Makes all writes durable. */
bool edb_file_sync (edb_File* file);

/** True when path names a readable file. */
bool edb_file_exists (const char* path);

/** True when path was deleted. */
bool edb_file_delete (const char* path);

/** Moves oldPath over newPath, replacing it atomically (it is never deleted first), and makes
    the rename durable. True when the move succeeded; on failure both files are as they were. */
bool edb_file_rename (const char* oldPath, const char* newPath);
