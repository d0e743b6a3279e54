#pragma once
#include <cstddef>
#include <string>

/*  Replacing a file so that a crash at any moment leaves either the old contents or the new,
    never an empty or half-written file: the new bytes go to a temporary file beside the target,
    are synced, renamed over the target, and the folder is synced. The old file is never
    deleted first.  */
namespace platform
{
/** Writes data to path through a synced temporary file and an atomic rename.
    Returns true when the new contents are durable. Any thread. */
bool replaceFileContents (const std::string& path, const void* data, std::size_t size);

/** Renames from over to (replacing it atomically), then syncs the folder of to.
    Returns false, leaving both files as they were, when the rename fails. */
bool renameReplacing (const std::string& from, const std::string& to);

/** Syncs the folder that holds path, so a rename or creation inside it is durable. */
bool syncParentFolder (const std::string& path);
}
