/*
 * Adapts a removable-device detector to the library's drive interface. It owns the detector,
 * converts its device list and volume queries, forwards eject, and re-broadcasts the detector's
 * change messages to its own listeners.
 */
#include "devices/LibraryDriveDetector.h"

LibraryDriveDetector::LibraryDriveDetector (std::unique_ptr<RemovableDeviceDetector> d) : detector (std::move (d))
{
    detector->addChangeListener (this);
}

LibraryDriveDetector::~LibraryDriveDetector()
{
    detector->removeChangeListener (this);
}

std::vector<db::DriveDetector::Drive> LibraryDriveDetector::getDrives()
{
    std::vector<Drive> drives;
    // Trailing slashes are stripped from mount points, so "/media/usb/" is reported as
    // "/media/usb".
    for (const auto& d : detector->getDeviceList())
        drives.push_back ({ d.mountPoint.trimCharactersAtEnd ("/"), d.volumeId, d.network });
    return drives;
}

bool LibraryDriveDetector::getVolumeSpace (const juce::String& root, juce::String& volumeName, juce::String& fileSystem,
                                           int64_t& totalBytes, int64_t& freeBytes)
{
    // The byte counts are copied out only on success; on failure the caller's totalBytes and
    // freeBytes keep their old values.
    juce::int64 total = 0, free = 0;
    if (! detector->getVolumeSpace (root, volumeName, fileSystem, total, free))
        return false;
    totalBytes = total;
    freeBytes = free;
    return true;
}

bool LibraryDriveDetector::eject (const juce::String& root)
{
    return detector->ejectDrive (root);
}
