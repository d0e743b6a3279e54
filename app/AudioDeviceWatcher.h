#pragma once
#include <juce_audio_devices/juce_audio_devices.h>

#include "app/core/ExistenceConfirmable.h"

namespace djplay
{
/*  AudioDeviceWatcher: listens to every device type of the engine's device manager for changes
    of the device list. When the open output device has gone away (or has no active output
    left), the device is set by an empty name, which reopens the default one; then the post
    listeners (the audio preferences page) are told to refresh. Message thread only.
    One process-wide watcher, created by the first restore of the audio device and kept until
    exit (getInstance / createInstance). */
class AudioDeviceWatcher : public virtual ExistenceConfirmable, public juce::AudioIODeviceType::Listener
{
public:
    struct PostListener
    {
        virtual ~PostListener() = default;
        virtual void audioDevicesRefreshed() = 0;
    };

    /** Registers with every device type of manager exactly once. */
    AudioDeviceWatcher (juce::AudioDeviceManager& manager, bool unregisterOnDestruction,
                        std::function<juce::StringArray()> currentDeviceNames,
                        std::function<juce::String (const juce::String&)> setDevice);
    ~AudioDeviceWatcher() override;

    void addPostListener (PostListener* listener);
    void removeListener (PostListener* listener);

    void audioDeviceListChanged() override;

    /** The process-wide watcher, or null before the first restore. */
    static AudioDeviceWatcher* getInstance() noexcept;
    /** Creates the process-wide watcher unless it exists. */
    static void createInstance (juce::AudioDeviceManager& manager, std::function<juce::StringArray()> currentDeviceNames,
                                std::function<juce::String (const juce::String&)> setDevice);

private:
    juce::AudioDeviceManager& manager;
    const bool unregister;
    std::function<juce::StringArray()> deviceNames;
    std::function<juce::String (const juce::String&)> setDeviceByName;
    juce::Array<PostListener*> postListeners;
};
}
