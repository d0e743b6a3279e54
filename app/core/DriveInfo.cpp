/*
 * Returns the cluster size of the volume that holds a path, or 4096 when the path is empty or the
 * platform reports 0.
 */
#include "app/core/FileUtilities.h"

#include "platform/VolumeInfo.h"

uint64_t getDriveClusterSize (const juce::String& path)
{
    constexpr uint64_t fallback = 4096;
    if (path.isEmpty())
        return fallback;
    // The nearest existing folder of the path stands for its volume.
    auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    // The climb stops at a root, whose parent is itself.
    while (! file.exists() && file.getParentDirectory() != file)
        file = file.getParentDirectory();

    const auto size = platform::volumeBlockSize (file.getFullPathName().toStdString());
    return size != 0 ? size : fallback;
}
