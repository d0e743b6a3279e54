#pragma once
#include "devices/RemovableDeviceDetector.h"
#include "library/mediator/DriveDetector.h"

#include <memory>

/** The library mediator's view of the removable-drive detector: the drives, their volumes and
    eject, with the detector's change messages passed on. */
class LibraryDriveDetector : public db::DriveDetector, private juce::ChangeListener
{
public:
    explicit LibraryDriveDetector (std::unique_ptr<RemovableDeviceDetector> detector);
    ~LibraryDriveDetector() override;

    std::vector<Drive> getDrives() override;
    bool getVolumeSpace (const juce::String& root, juce::String& volumeName, juce::String& fileSystem,
                         int64_t& totalBytes, int64_t& freeBytes) override;
    bool eject (const juce::String& root) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }

    std::unique_ptr<RemovableDeviceDetector> detector;
};
