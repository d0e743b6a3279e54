#pragma once
#include <cstdint>
#include <string>

namespace platform
{
/** The allocation unit (cluster) size in bytes of the file system holding the existing folder
    path, or 0 when the file system cannot be asked. Any thread; does I/O. */
uint64_t volumeBlockSize (const std::string& existingPath);
}
