/*
 * Reports the block size of the file system holding an existing path, or 0 when statvfs fails.
 */
#include "platform/VolumeInfo.h"

#include <sys/statvfs.h>

namespace platform
{
uint64_t volumeBlockSize (const std::string& existingPath)
{
    struct statvfs info {};
    if (::statvfs (existingPath.c_str(), &info) != 0)
        return 0;
    return info.f_frsize != 0 ? static_cast<uint64_t> (info.f_frsize) : static_cast<uint64_t> (info.f_bsize);
}
}
