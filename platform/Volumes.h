#pragma once
#include <cstdint>
#include <string>
#include <vector>

/*  Mounted volumes: the mount table, which mounts are removable drives or network drives, a
    volume's facts and ejecting it. The real one reads /proc/self/mountinfo and /sys; tests hand
    in a fake with an injected mount table.  */
namespace platform
{
/** One line of the mount table. */
struct MountEntry
{
    std::string mountPoint;   // unescaped
    std::string source;       // e.g. /dev/sdb1, server:/export, //host/share
    std::string fsType;       // e.g. vfat, exfat, nfs4, cifs
    uint32_t major = 0, minor = 0;
};

/** What a volume answers about itself. */
struct VolumeFacts
{
    std::string label;
    std::string fileSystem;
    std::string volumeId;   // never empty for a real volume
    int64_t totalBytes = 0;
    int64_t freeBytes = 0;   // available to the calling user
};

/** Parses the text of a mountinfo file. Malformed lines are skipped. */
std::vector<MountEntry> parseMountInfo (const std::string& text);

/** True for network file systems (nfs, nfs4, cifs, smb3, smbfs). */
bool isNetworkFileSystem (const std::string& fsType);

class Volumes
{
public:
    virtual ~Volumes() = default;

    /** The current mount table. Any thread. */
    virtual std::vector<MountEntry> mounts() = 0;
    /** True when the mount's block device is removable or hangs below a USB port. */
    virtual bool isRemovable (const MountEntry& entry) = 0;
    /** Facts of the volume mounted at mountPoint; false when it does not answer. */
    virtual bool volumeFacts (const MountEntry& entry, VolumeFacts& facts) = 0;
    /** Ejects the volume: udisksctl when present, else umount. True when that succeeded. */
    virtual bool eject (const MountEntry& entry) = 0;

    /** The real one (/proc/self/mountinfo, /sys/block, statvfs, libblkid). */
    static Volumes& system();
};
}
