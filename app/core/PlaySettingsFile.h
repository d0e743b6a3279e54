#pragma once
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>

class SettingsPropertiesFile;

/*  The play settings file "PlaySettings.xml" in <user application data>/Vantorm/tunevault: the
    last state of the decks, the mixer channels and the master section. Its properties file is
    the interface: the UI controllers use the toolkit's typed get and set on it directly, with
    keys made of a name and the controller's number ("Tempo0", "ChFader3"). Saved 500 ms after
    the last change and when deleted, each time by atomic replacement. getInstance and
    deleteInstance on the message thread; the typed calls from any thread. */
class PlaySettingsFile : public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (PlaySettingsFile, false)

    ~PlaySettingsFile() override;

    /** The key-value set of "PlaySettings.xml". */
    juce::PropertiesFile* getPropertiesFile() const noexcept;

    std::unique_ptr<SettingsPropertiesFile> propertiesFile;

private:
    PlaySettingsFile();
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaySettingsFile)
};
