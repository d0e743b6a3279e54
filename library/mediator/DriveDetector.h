#pragma once
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <vector>

namespace db
{
/** The removable drives as the mediator sees them: the program hands in the detector of the
    devices layer, tests hand in a fake. A change message (on the message thread) means the
    list may have changed. */
class DriveDetector : public juce::ChangeBroadcaster
{
public:
    struct Drive
    {
        /** Mount point, without a trailing "/". */
        juce::String root;
        /** Identity of the mounted volume: the same root with another id is another device. */
        juce::String volumeId;
        bool network = false;
    };

    ~DriveDetector() override = default;

    /** The drives present now. Any thread. */
    virtual std::vector<Drive> getDrives() = 0;
    /** Label, file-system name and sizes of the volume mounted at root; false when it does not
        answer. */
    virtual bool getVolumeSpace (const juce::String& root, juce::String& volumeName, juce::String& fileSystem,
                                 int64_t& totalBytes, int64_t& freeBytes) = 0;
    /** Ejects (unmounts) the drive; false when the system refused. */
    virtual bool eject (const juce::String& root) = 0;
};
}
