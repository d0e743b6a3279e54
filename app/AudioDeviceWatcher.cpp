/*
 * Keeps one watcher for the process in a function-local static. The watcher registers with each
 * device type of the manager. When the device list changes, it reopens the default device if the
 * current one is gone or has no active outputs. Then it tells each post listener, working from a
 * copy of the list.
 */
#include "app/AudioDeviceWatcher.h"

#include "app/core/Logging.h"

namespace djplay
{
namespace
{
std::unique_ptr<AudioDeviceWatcher>& processWatcher()
{
    // Created empty on first call; createInstance fills it.
    static std::unique_ptr<AudioDeviceWatcher> watcher; // lives until exit
    return watcher;
}
}

AudioDeviceWatcher::AudioDeviceWatcher (juce::AudioDeviceManager& m, bool unregisterOnDestruction,
                                        std::function<juce::StringArray()> currentDeviceNames,
                                        std::function<juce::String (const juce::String&)> setDevice)
    : manager (m), unregister (unregisterOnDestruction), deviceNames (std::move (currentDeviceNames)),
      setDeviceByName (std::move (setDevice))
{
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        // Removing first means this watcher is never registered twice with the same type.
        type->removeListener (this);
        type->addListener (this);
    }
}

AudioDeviceWatcher::~AudioDeviceWatcher()
{
    // The process-wide instance is made with false, so it stays registered until exit.
    if (unregister)
        for (auto* type : manager.getAvailableDeviceTypes())
            type->removeListener (this);
}

void AudioDeviceWatcher::addPostListener (PostListener* listener)
{
    if (listener == nullptr)
    {
        // Null listeners are logged and ignored in both directions.
        debugPrintf ("%s - %d", "djplay::AudioDeviceWatcher::addPostListener", 100);
        return;
    }
    // Duplicates are allowed: a listener added twice is called twice, and each removal takes away
    // one entry.
    postListeners.add (listener);
}

void AudioDeviceWatcher::removeListener (PostListener* listener)
{
    if (listener == nullptr)
    {
        debugPrintf ("%s - %d", "djplay::AudioDeviceWatcher::removeListener", 100);
        return;
    }
    postListeners.removeFirstMatchingValue (listener);
}

void AudioDeviceWatcher::audioDeviceListChanged()
{
    // Without a name provider the list is empty, so any open device counts as gone and is
    // reopened.
    const auto names = deviceNames ? deviceNames() : juce::StringArray();
    if (auto* device = manager.getCurrentAudioDevice())
    {
        // Names are matched ignoring case.
        const bool present = names.contains (device->getName(), true);
        const bool reopen = ! present || device->getActiveOutputChannels().isZero();
        if (reopen && setDeviceByName)
            setDeviceByName ({});
    }
    const auto listeners = postListeners; // a listener may remove itself
    for (auto* l : listeners)
        l->audioDevicesRefreshed();
}

AudioDeviceWatcher* AudioDeviceWatcher::getInstance() noexcept { return processWatcher().get(); }

void AudioDeviceWatcher::createInstance (juce::AudioDeviceManager& m, std::function<juce::StringArray()> currentDeviceNames,
                                         std::function<juce::String (const juce::String&)> setDevice)
{
    // Later calls are ignored, and their callbacks are discarded.
    if (processWatcher() == nullptr)
        processWatcher() = std::make_unique<AudioDeviceWatcher> (m, false, std::move (currentDeviceNames), std::move (setDevice));
}
}
