#pragma once
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>

class SettingsPropertiesFile;

/** The user application data folder, then "Vantorm", then the application name (the name the
    running application reports, else the product name "tunevault"). Not created here. Any
    thread. The default analysis folder and the parent of the "Crashes" folder. */
juce::File getApplicationDataFolder();

/*  ApplicationSettings: the process-wide key-value set kept in "tunevault3.settings" in the
    application data folder. Every getter is get-with-default: a key that is absent is first
    stored with the default (a change that schedules a save), then read, so once any part of
    the program has read a key, the key is in the file with its default.
    The file is saved 500 ms after the last change, when the object is deleted and on saveNow;
    every save replaces the file atomically.
    On the first start of this version the older settings file of the same folder
    ("tunevault.settings") is copied to "tunevault3.settings" when that file is missing.
    Typed getters and setters may be called from any thread (the set has its own lock);
    getInstance and deleteInstance are called on the message thread. */
class ApplicationSettings : public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (ApplicationSettings, false)

    ~ApplicationSettings() override;

    /** 32-bit signed value of key; stores defaultValue first when key is absent. */
    int getIntValue (const juce::String& key, int defaultValue);
    /** Text of key; stores defaultValue first when key is absent. */
    juce::String getStringValue (const juce::String& key, const juce::String& defaultValue);
    /** Boolean value of key (stored as 1 and 0); stores defaultValue first when key is absent. */
    bool getBoolValue (const juce::String& key, bool defaultValue);
    /** Double value of key; stores defaultValue first when key is absent. */
    double getDoubleValue (const juce::String& key, double defaultValue);
    /** A new element parsed from key, owned by the caller, or none. When key is absent the
        default element is stored first (none stores an empty value). */
    std::unique_ptr<juce::XmlElement> getXmlValue (const juce::String& key, const juce::XmlElement* defaultValue);

    void setIntValue (const juce::String& key, int value);
    void setStringValue (const juce::String& key, const juce::String& value);
    void setBoolValue (const juce::String& key, bool value);
    void setDoubleValue (const juce::String& key, double value);
    /** Stores the element's text form; none stores an empty value. */
    void setXmlValue (const juce::String& key, const juce::XmlElement* value);

    /** True when key is in the set (reads nothing else, stores nothing). */
    bool containsKey (const juce::String& key) const;

    /** Writes the file at once if it has unsaved changes. */
    void saveNow();

    /** The folder that holds the settings file. */
    juce::File getSettingsFolder() const { return settingsFolder; }
    /** The settings file itself. */
    juce::File getSettingsFile() const;

    /** True when "tunevault3.settings" did not exist when this object was built. */
    bool getIsNewFile() const noexcept { return isNewFile; }
    /** True when the older settings file was copied in its place at that moment. */
    bool getCopiedFromOldFile() const noexcept { return copiedFromOldFile; }
    /** Clears both start-up flags; the main window does this once it has read them. */
    void clearStartupFlags() noexcept { isNewFile = copiedFromOldFile = false; }

    /** The delay between the last change and the write. */
    static constexpr int SAVE_DELAY_MS = 500;

private:
    ApplicationSettings();

    bool isNewFile = false;
    bool copiedFromOldFile = false;
    juce::File settingsFolder;
    std::unique_ptr<SettingsPropertiesFile> propertiesFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationSettings)
};
