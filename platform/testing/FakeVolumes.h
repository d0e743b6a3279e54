/*
 * Every public method takes the same mutex, so a test thread can change the table while other
 * threads query it through the Volumes interface.
 */
#pragma once
#include "platform/Volumes.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform
{
/** A mount table that tests set up and change: each mount has a volume id and a removable
    flag; ejecting a mount records it and, when allowed, takes it out of the table. */
class FakeVolumes : public Volumes
{
public:
    struct Mount
    {
        MountEntry entry;
        bool removable = true;
        VolumeFacts facts;
    };

    void mount (const std::string& mountPoint, const std::string& volumeId, bool removable = true,
                const std::string& fsType = "vfat", const std::string& source = "/dev/sdz1")
    {
        std::lock_guard<std::mutex> guard (lock);
        /* Mounting at an existing point first drops the old mount, so a point holds at most one
           entry. */
        unmountLocked (mountPoint);
        Mount m;
        /* Every mount gets the same device numbers and facts, apart from the volume id and file
           system type passed in. */
        m.entry = { mountPoint, source, fsType, 8, 33 };
        m.removable = removable;
        m.facts = { "LABEL", fsType, volumeId, 1000000, 500000 };
        table.push_back (m);
    }

    void unmount (const std::string& mountPoint)
    {
        std::lock_guard<std::mutex> guard (lock);
        unmountLocked (mountPoint);
    }

    std::vector<MountEntry> mounts() override
    {
        std::lock_guard<std::mutex> guard (lock);
        std::vector<MountEntry> result;
        for (auto& m : table)
            result.push_back (m.entry);
        return result;
    }

    bool isRemovable (const MountEntry& entry) override
    {
        std::lock_guard<std::mutex> guard (lock);
        auto* m = find (entry.mountPoint);
        return m != nullptr && m->removable;
    }

    bool volumeFacts (const MountEntry& entry, VolumeFacts& facts) override
    {
        std::lock_guard<std::mutex> guard (lock);
        auto* m = find (entry.mountPoint);
        /* An empty volume id makes the facts unavailable, as an unmounted point does. */
        if (m == nullptr || m->facts.volumeId.empty())
            return false;
        facts = m->facts;
        return true;
    }

    bool eject (const MountEntry& entry) override
    {
        std::lock_guard<std::mutex> guard (lock);
        /* Every eject is recorded, even one set to fail. */
        ejected.push_back (entry.mountPoint);
        if (! ejectSucceeds)
            return false;
        unmountLocked (entry.mountPoint);
        return true;
    }

    /* Returns a copy so the caller can read it without holding the lock. */
    std::vector<std::string> ejectedMounts()
    {
        std::lock_guard<std::mutex> guard (lock);
        return ejected;
    }

    /* Tests set this to false to make eject fail and leave the mount in place. */
    bool ejectSucceeds = true;

private:
    Mount* find (const std::string& mountPoint)
    {
        for (auto& m : table)
            if (m.entry.mountPoint == mountPoint)
                return &m;
        return nullptr;
    }

    /* Expects lock to be held; removes every entry at the point. */
    void unmountLocked (const std::string& mountPoint)
    {
        table.erase (std::remove_if (table.begin(), table.end(), [&] (const Mount& m) { return m.entry.mountPoint == mountPoint; }),
                     table.end());
    }

    std::mutex lock;
    std::vector<Mount> table;
    std::vector<std::string> ejected;
};
}
