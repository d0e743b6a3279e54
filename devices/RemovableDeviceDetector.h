#pragma once
#include "platform/Volumes.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <mutex>
#include <thread>

/*  Keeps the list of drives that can carry an export: removable volumes (USB sticks, memory
    cards, USB hard disks) and network mounts. A poll thread looks at the mount table about once
    a second; when the removable volumes changed (one came, went, or came back at the same mount
    point as another volume) the list is rescanned and a change message is sent. Listeners run
    later on the message thread and read the list with getDevices(). */
class RemovableDeviceDetector : public juce::ChangeBroadcaster
{
public:
    struct Device
    {
        juce::String mountPoint;
        juce::String volumeId;
        bool network = false;
        bool operator== (const Device& o) const { return mountPoint == o.mountPoint && volumeId == o.volumeId && network == o.network; }
        bool operator!= (const Device& o) const { return ! (*this == o); }
    };

    /** Scans once on the calling thread (no change message for this first list) and starts
        the poll thread. */
    explicit RemovableDeviceDetector (platform::Volumes& volumes = platform::Volumes::system(), int pollIntervalMs = 1000);
    ~RemovableDeviceDetector() override;

    /** The mount points of the current list. Any thread. */
    juce::StringArray getDevices() const;
    std::vector<Device> getDeviceList() const;

    /** Ejects the volume that holds path, then rescans into the list (no change message). An
        empty path only rescans. False when the eject failed or nothing holds the path. */
    bool ejectDrive (const juce::String& path);

    /** Label and file system of the volume mounted at drive; false when it does not answer. */
    bool queryVolumeInformation (const juce::String& drive, juce::String& label, juce::String& fileSystem) const;
    /** The same and the volume's size and free bytes; the sizes are set only on success. */
    bool getVolumeSpace (const juce::String& drive, juce::String& label, juce::String& fileSystem,
                         juce::int64& totalBytes, juce::int64& freeBytes) const;

private:
    std::vector<Device> scan() const;
    void run();
    bool findMount (const juce::String& path, platform::MountEntry& found) const;

    platform::Volumes& volumes;
    const int pollIntervalMs;
    mutable std::recursive_mutex lock;
    std::vector<Device> currentDevices;

    std::mutex stopLock;
    std::condition_variable stopSignal;
    bool stopping = false;
    std::thread poller;
};

/** The mount points of the network drives (nfs, cifs), in mount-table order. */
juce::StringArray getNetworkDrives (bool includeUnavailable, platform::Volumes& volumes = platform::Volumes::system());

/** Reconnecting a remembered network drive has no form here: always -1 (not available). */
int reconnectNetworkDrive (const juce::String& path);
