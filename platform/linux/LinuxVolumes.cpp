/*
 * Lists mounts from /proc/self/mountinfo, decides through sysfs whether a mount sits on removable
 * media, gathers size, label and id facts through statvfs, statfs and blkid, and ejects by running
 * udisksctl or umount. parseMountInfo turns the text into the MountEntry records that the other
 * methods take. Volumes::system hands out a single LinuxVolumes shared by all callers.
 */
#include "platform/Volumes.h"

#include "platform/ProcessLauncher.h"

#include <blkid/blkid.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform
{
namespace
{
// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string unescape (const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        // Only a backslash followed by three octal digits, the first at most 3, is decoded, so
        // \040 becomes a space and \134 a backslash; anything else is copied as it is.
        if (s[i] == '\\' && i + 3 < s.size()
            && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7')
        {
            out += (char) ((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        }
        else
            out += s[i];
    }
    return out;
}

// Reads only the first line; a missing file gives an empty string.
std::string readSmallFile (const std::string& path)
{
    std::ifstream in (path);
    std::string line;
    std::getline (in, line);
    return line;
}

std::string realPath (const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath (path.c_str(), buffer) != nullptr ? std::string (buffer) : std::string();
}

bool executableExists (const std::string& path)
{
    return ::access (path.c_str(), X_OK) == 0;
}

class LinuxVolumes : public Volumes
{
public:
    std::vector<MountEntry> mounts() override
    {
        std::ifstream in ("/proc/self/mountinfo");
        std::stringstream text;
        text << in.rdbuf();
        return parseMountInfo (text.str());
    }

    bool isRemovable (const MountEntry& entry) override
    {
        // Major 0 marks a device-less mount such as tmpfs or proc, which has no sysfs block node.
        if (entry.major == 0)
            return false;
        // /sys/dev/block/M:m is the partition or the whole disk; the disk holds "removable".
        auto node = realPath ("/sys/dev/block/" + std::to_string (entry.major) + ":" + std::to_string (entry.minor));
        if (node.empty())
            return false;
        // A partition node has a partition file, and its parent directory is the whole disk, so
        // .../sda/sda1 becomes .../sda.
        if (readSmallFile (node + "/partition").size() > 0)
            node = node.substr (0, node.rfind ('/'));
        if (readSmallFile (node + "/removable") == "1")
            return true;
        // A USB hard disk reports itself fixed; its ancestry in the device tree names the USB bus.
        return node.find ("/usb") != std::string::npos;
    }

    bool volumeFacts (const MountEntry& entry, VolumeFacts& facts) override
    {
        struct statvfs vfs {};
        struct statfs fs {};
        if (::statvfs (entry.mountPoint.c_str(), &vfs) != 0 || ::statfs (entry.mountPoint.c_str(), &fs) != 0)
            return false;
        facts.fileSystem = entry.fsType;
        // Sizes use the fragment size f_frsize, and freeBytes counts only the blocks available to
        // unprivileged users.
        facts.totalBytes = (int64_t) vfs.f_blocks * (int64_t) vfs.f_frsize;
        facts.freeBytes = (int64_t) vfs.f_bavail * (int64_t) vfs.f_frsize;
        facts.label.clear();
        facts.volumeId.clear();
        // blkid is asked only about device nodes; the strings it returns are malloc'd and freed
        // here.
        if (entry.source.rfind ("/dev/", 0) == 0)
        {
            if (char* label = blkid_get_tag_value (nullptr, "LABEL", entry.source.c_str()))
            {
                facts.label = label;
                std::free (label);
            }
            if (char* uuid = blkid_get_tag_value (nullptr, "UUID", entry.source.c_str()))
            {
                facts.volumeId = uuid;
                std::free (uuid);
            }
        }
        // Without a UUID the id falls back to statfs's f_fsid as sixteen hex digits, and when both
        // halves are zero to major:minor, such as 8:33.
        if (facts.volumeId.empty())
        {
            int fsid[2];
            static_assert (sizeof (fs.f_fsid) == sizeof (fsid), "fsid layout");
            std::memcpy (fsid, &fs.f_fsid, sizeof (fsid));
            char text[32];
            std::snprintf (text, sizeof (text), "%08x%08x", (unsigned) fsid[0], (unsigned) fsid[1]);
            facts.volumeId = text;
            if (fsid[0] == 0 && fsid[1] == 0)
                facts.volumeId = std::to_string (entry.major) + ":" + std::to_string (entry.minor);
        }
        return true;
    }

    bool eject (const MountEntry& entry) override
    {
        auto& launcher = ProcessLauncher::system();
        int32_t pid = -1;
        const std::string udisks = "/usr/bin/udisksctl";
        // udisksctl unmounts by device without prompting; otherwise umount unmounts the mount
        // point, with -- so that a point starting with a dash is not read as an option.
        if (executableExists (udisks) && entry.source.rfind ("/dev/", 0) == 0)
            pid = launcher.launch (udisks, { "unmount", "--no-user-interaction", "-b", entry.source }, false);
        else
        {
            const std::string umount = executableExists ("/usr/bin/umount") ? "/usr/bin/umount" : "/bin/umount";
            pid = launcher.launch (umount, { "--", entry.mountPoint }, false);
        }
        // Success needs a started process that waitForExit reports as 0 within the 30000 ms limit.
        return pid > 0 && launcher.waitForExit (pid, 30000) == 0;
    }
};
}

// Lines that lack the six leading fields, the '-' separator, the type and source after it, or a
// numeric major:minor pair are skipped; the mount point and source are unescaped.
std::vector<MountEntry> parseMountInfo (const std::string& text)
{
    // id parent major:minor root mount-point options [optional fields...] - fstype source super-options
    std::vector<MountEntry> result;
    std::istringstream lines (text);
    std::string line;
    while (std::getline (lines, line))
    {
        std::istringstream fields (line);
        std::string id, parent, device, root, mountPoint, options;
        if (! (fields >> id >> parent >> device >> root >> mountPoint >> options))
            continue;
        std::string field;
        bool separator = false;
        // The optional fields vary in number, so everything up to the lone '-' is skipped.
        while (fields >> field)
            if (field == "-")
            {
                separator = true;
                break;
            }
        MountEntry entry;
        if (! separator || ! (fields >> entry.fsType >> entry.source))
            continue;
        unsigned major = 0, minor = 0;
        char colon = 0;
        std::istringstream dev (device);
        if (! (dev >> major >> colon >> minor) || colon != ':')
            continue;
        entry.major = major;
        entry.minor = minor;
        entry.mountPoint = unescape (mountPoint);
        entry.source = unescape (entry.source);
        result.push_back (std::move (entry));
    }
    return result;
}

bool isNetworkFileSystem (const std::string& fsType)
{
    return fsType == "nfs" || fsType == "nfs4" || fsType == "cifs" || fsType == "smb3" || fsType == "smbfs";
}

// A function-local static, so the one instance is built on first use.
Volumes& Volumes::system()
{
    static LinuxVolumes volumes;
    return volumes;
}
}
