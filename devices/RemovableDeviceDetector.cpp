/*
 * Tracks which mounted volumes are removable or network drives and tells listeners when the
 * removable ones change. The constructor fills currentDevices with one scan. A poll thread then
 * repeats scan() every pollIntervalMs and broadcasts only when the removable part differs. Every
 * scan and every access to currentDevices runs under the recursive lock, which lets scan() be
 * called from run() and ejectDrive() while they already hold it. findMount maps any path to the
 * volume that holds it, and the eject and volume queries build on it.
 */
#include "devices/RemovableDeviceDetector.h"

namespace
{
// True when root is path or a whole-component prefix of it.
bool isUnder (const std::string& path, const std::string& root)
{
    // The root needs its own case: with root "/" the generic test would look at path[1], so
    // "/home" (next char 'h') would fail.
    if (root == "/")
        return ! path.empty() && path[0] == '/';
    // The prefix must end at a separator or at the end of the string: root "/media/usb" matches
    // "/media/usb" and "/media/usb/a" but not "/media/usb2", where the next char is '2'.
    return path.compare (0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}
}

RemovableDeviceDetector::RemovableDeviceDetector (platform::Volumes& v, int interval)
    : volumes (v), pollIntervalMs (interval)
{
    // Filled before the thread starts, so run() takes this list as its baseline and the first list
    // never produces a change message.
    currentDevices = scan();
    poller = std::thread ([this] { run(); });
}

RemovableDeviceDetector::~RemovableDeviceDetector()
{
    {
        std::lock_guard<std::mutex> guard (stopLock);
        stopping = true;
    }
    stopSignal.notify_all();
    // Waits for a scan in progress to finish; the thread sees stopping at its next check of the
    // flag.
    poller.join();
}

std::vector<RemovableDeviceDetector::Device> RemovableDeviceDetector::scan() const
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    std::vector<Device> result;
    for (auto& entry : volumes.mounts())
    {
        Device device;
        device.mountPoint = juce::String (entry.mountPoint);
        device.network = platform::isNetworkFileSystem (entry.fsType);
        // Network mounts are kept without the removable test; any other volume that is not
        // removable is skipped.
        if (! device.network && ! volumes.isRemovable (entry))
            continue;
        // A volume that does not answer (an empty card slot, an unreadable file system) is not listed.
        platform::VolumeFacts facts;
        if (! volumes.volumeFacts (entry, facts))
            continue;
        device.volumeId = juce::String (facts.volumeId);
        // When two table entries share a mount point, only the first one is kept.
        bool seen = false;
        for (auto& d : result)
            seen = seen || d.mountPoint == device.mountPoint;
        if (! seen)
            result.push_back (device);
    }
    return result;
}

void RemovableDeviceDetector::run()
{
    // Network drives alone never start a rescan: only the removable volumes are compared.
    auto removableOnly = [] (const std::vector<Device>& list) {
        std::vector<Device> out;
        for (auto& d : list)
            if (! d.network)
                out.push_back (d);
        return out;
    };
    // The baseline is the constructor's list, reduced to its removable part.
    std::vector<Device> seen = removableOnly (getDeviceList());
    std::unique_lock<std::mutex> stopGuard (stopLock);
    while (! stopping)
    {
        stopSignal.wait_for (stopGuard, std::chrono::milliseconds (pollIntervalMs), [this] { return stopping; });
        if (stopping)
            break;
        // The stop lock is released during the scan so the destructor can set stopping meanwhile;
        // the flag is checked again after relocking and waiting.
        stopGuard.unlock();
        bool changed = false;
        {
            std::lock_guard<std::recursive_mutex> guard (lock);
            auto fresh = scan();
            auto freshRemovable = removableOnly (fresh);
            // A removable change updates the baseline even when no message follows. The full list,
            // network mounts included, is then compared with currentDevices. ejectDrive may
            // already have refreshed that list, so an eject alone sends nothing.
            if (freshRemovable != seen)
            {
                seen = freshRemovable;
                if (fresh != currentDevices)
                {
                    currentDevices = fresh;
                    changed = true;
                }
            }
        }
        if (changed)
            sendChangeMessage();
        stopGuard.lock();
    }
}

juce::StringArray RemovableDeviceDetector::getDevices() const
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    juce::StringArray result;
    for (auto& d : currentDevices)
        result.add (d.mountPoint);
    return result;
}

std::vector<RemovableDeviceDetector::Device> RemovableDeviceDetector::getDeviceList() const
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    return currentDevices;
}

bool RemovableDeviceDetector::findMount (const juce::String& path, platform::MountEntry& found) const
{
    // The volume holding a path is the mount with the longest mount point above it.
    const auto target = path.toStdString();
    bool any = false;
    for (auto& entry : volumes.mounts())
        if (isUnder (target, entry.mountPoint) && (! any || entry.mountPoint.size() >= found.mountPoint.size()))
        {
            found = entry;
            any = true;
        }
    return any;
}

bool RemovableDeviceDetector::ejectDrive (const juce::String& path)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    bool result = true;
    auto stripped = path;
    // Trailing slashes are dropped but a lone "/" is kept: "/media/usb//" becomes "/media/usb".
    while (stripped.length() > 1 && stripped.endsWithChar ('/'))
        stripped = stripped.dropLastCharacters (1);
    if (stripped.isNotEmpty())
    {
        platform::MountEntry entry;
        // The root mount is never ejected, so a path that resolves only to "/" yields false.
        result = findMount (stripped, entry) && entry.mountPoint != "/" && volumes.eject (entry);
    }
    // Rescans whether or not the eject worked, still under the lock, so the poll thread then finds
    // currentDevices already up to date.
    currentDevices = scan();
    return result;
}

bool RemovableDeviceDetector::queryVolumeInformation (const juce::String& drive, juce::String& label, juce::String& fileSystem) const
{
    // The sizes are fetched and then discarded.
    juce::int64 total = 0, free = 0;
    return getVolumeSpace (drive, label, fileSystem, total, free);
}

bool RemovableDeviceDetector::getVolumeSpace (const juce::String& drive, juce::String& label, juce::String& fileSystem,
                                              juce::int64& totalBytes, juce::int64& freeBytes) const
{
    platform::MountEntry entry;
    platform::VolumeFacts facts;
    if (! findMount (drive, entry) || ! volumes.volumeFacts (entry, facts))
        return false;
    label = juce::String (facts.label);
    fileSystem = juce::String (facts.fileSystem);
    totalBytes = facts.totalBytes;
    freeBytes = facts.freeBytes;
    return true;
}

juce::StringArray getNetworkDrives (bool /*includeUnavailable*/, platform::Volumes& volumes)
{
    juce::StringArray result;
    for (auto& entry : volumes.mounts())
        if (platform::isNetworkFileSystem (entry.fsType))
            result.addIfNotAlreadyThere (juce::String (entry.mountPoint));
    return result;
}

int reconnectNetworkDrive (const juce::String&)
{
    return -1;
}
