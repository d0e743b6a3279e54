#pragma once
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

/*  SettingsPropertiesFile: the toolkit's XML properties file with two differences that keep
    the user's settings safe:
    (1) the file path is given explicitly (the toolkit's own Linux default folder is not ours);
    (2) every write replaces the file atomically (temporary file beside it, fsync, rename, fsync
        of the folder), so a crash during a save leaves the old file or the new one, never an
        empty or half-written file.
    The stored form is the toolkit's: root "PROPERTIES", one "VALUE" element per key with the
    attributes "name" and "val"; a value that parses as XML is stored as the element's child.
    A change schedules a save after the delay given; a burst of changes is written once. */
class SettingsPropertiesFile : public juce::PropertiesFile
{
public:
    /** Loads file when it exists. Keys are case-sensitive; saveDelayMs is the delay between the
        last change and the write. */
    SettingsPropertiesFile (const juce::File& file, int saveDelayMs);

    /** Writes unsaved changes first. */
    ~SettingsPropertiesFile() override;

    /** Writes the file at once when it has unsaved changes. True when nothing was pending or
        the write succeeded. Any thread. */
    bool saveAtomicallyIfNeeded();

    /** Writes the file at once. True when the new contents are durable. Any thread. */
    bool saveAtomically();

    /** The options both settings files use: per user, case-sensitive keys, XML storage, saving
        enabled, no inter-process lock. The toolkit's own delayed save is switched off: the
        delay is ours (see the constructor). */
    static juce::PropertiesFile::Options makeOptions (const juce::String& applicationName,
                                                      const juce::String& suffix,
                                                      const juce::String& folderName);

protected:
    void propertyChanged() override;

private:
    struct SaveTimer : juce::Timer
    {
        explicit SaveTimer (SettingsPropertiesFile& o) : owner (o) {}
        void timerCallback() override;
        SettingsPropertiesFile& owner;
    };

    const int saveDelayMs;
    SaveTimer saveTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPropertiesFile)
};
