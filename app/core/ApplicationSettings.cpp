/*
 * Owns the one settings file and gives typed, get-with-default access to it. The constructor
 * settles on tunevault3.settings in <user application data>/Vantorm/tunevault and creates that
 * folder. When the file is missing, it marks the file new and first fills it with a whole copy of
 * the older tunevault.settings. Only then is the SettingsPropertiesFile opened with SAVE_DELAY_MS,
 * so migrated values are loaded. Every getter stores its default for an absent key before reading,
 * so each key that is read once ends up in the file.
 */
#include "app/core/ApplicationSettings.h"

#include "app/core/SettingsPropertiesFile.h"
#include "platform/FileReplace.h"

#include <juce_events/juce_events.h>

namespace
{
constexpr const char* VENDOR_FOLDER = "Vantorm";
constexpr const char* PRODUCT_NAME = "tunevault";
constexpr const char* SETTINGS_NAME = "tunevault3";
constexpr const char* OLD_SETTINGS_NAME = "tunevault";
constexpr const char* SETTINGS_SUFFIX = "settings";

juce::String applicationName()
{
    // Test programs have no application object: they get the product name.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
    {
        const auto name = app->getApplicationName();
        // An application whose name is empty also falls back to the product name.
        if (name.isNotEmpty())
            return name;
    }
    return PRODUCT_NAME;
}

/** Copies from onto to so that a crash during the copy never leaves a half file at to. */
bool copyReplacing (const juce::File& from, const juce::File& to)
{
    // The whole old file is read first; a failed read writes nothing and leaves copiedFromOldFile
    // false.
    juce::MemoryBlock bytes;
    if (! from.loadFileAsData (bytes))
        return false;
    return platform::replaceFileContents (to.getFullPathName().toStdString(), bytes.getData(), bytes.getSize());
}
}

juce::File getApplicationDataFolder()
{
    // This folder follows the application's name, while the settings folder always uses the
    // product name, so the two differ whenever the application's name is not tunevault.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (VENDOR_FOLDER)
        .getChildFile (applicationName());
}

JUCE_IMPLEMENT_SINGLETON (ApplicationSettings)

ApplicationSettings::ApplicationSettings()
{
    // Both settings files live in <user application data>/Vantorm/<product name>.
    settingsFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile (VENDOR_FOLDER)
                         .getChildFile (PRODUCT_NAME);
    const auto oldFile = settingsFolder.getChildFile (juce::String (OLD_SETTINGS_NAME) + "." + SETTINGS_SUFFIX);
    const auto newFile = settingsFolder.getChildFile (juce::String (SETTINGS_NAME) + "." + SETTINGS_SUFFIX);

    if (! newFile.getParentDirectory().isDirectory())
        newFile.getParentDirectory().createDirectory();

    // isNewFile stays true even after a successful copy, so a migrated file reports both isNewFile
    // and copiedFromOldFile.
    if (! newFile.existsAsFile())
    {
        isNewFile = true;
        if (oldFile.existsAsFile())
            copiedFromOldFile = copyReplacing (oldFile, newFile);
    }

    propertiesFile = std::make_unique<SettingsPropertiesFile> (newFile, SAVE_DELAY_MS);
}

ApplicationSettings::~ApplicationSettings()
{
    propertiesFile.reset(); // writes unsaved changes
    clearSingletonInstance();
}

juce::File ApplicationSettings::getSettingsFile() const
{
    return propertiesFile->getFile();
}

bool ApplicationSettings::containsKey (const juce::String& key) const
{
    return propertiesFile->containsKey (key);
}

int ApplicationSettings::getIntValue (const juce::String& key, int defaultValue)
{
    // Example: the first getIntValue (key, 5) stores 5 and returns 5; a later getIntValue (key, 9)
    // returns the stored 5, so a changed default never reaches an existing file. The 0 fallback is
    // not reached once the key is stored.
    if (! propertiesFile->containsKey (key))
        propertiesFile->setValue (key, defaultValue);
    return propertiesFile->getIntValue (key, 0);
}

juce::String ApplicationSettings::getStringValue (const juce::String& key, const juce::String& defaultValue)
{
    if (! propertiesFile->containsKey (key))
        propertiesFile->setValue (key, defaultValue);
    return propertiesFile->getValue (key, {});
}

bool ApplicationSettings::getBoolValue (const juce::String& key, bool defaultValue)
{
    if (! propertiesFile->containsKey (key))
        propertiesFile->setValue (key, defaultValue);
    return propertiesFile->getBoolValue (key, false);
}

double ApplicationSettings::getDoubleValue (const juce::String& key, double defaultValue)
{
    if (! propertiesFile->containsKey (key))
        propertiesFile->setValue (key, defaultValue);
    return propertiesFile->getDoubleValue (key, 0.0);
}

std::unique_ptr<juce::XmlElement> ApplicationSettings::getXmlValue (const juce::String& key,
                                                                   const juce::XmlElement* defaultValue)
{
    if (! propertiesFile->containsKey (key))
        propertiesFile->setValue (key, defaultValue);
    // The result is a new element owned by the caller rather than defaultValue itself.
    return propertiesFile->getXmlValue (key);
}

void ApplicationSettings::setIntValue (const juce::String& key, int value)
{
    propertiesFile->setValue (key, value);
}

void ApplicationSettings::setStringValue (const juce::String& key, const juce::String& value)
{
    propertiesFile->setValue (key, value);
}

void ApplicationSettings::setBoolValue (const juce::String& key, bool value)
{
    propertiesFile->setValue (key, value);
}

void ApplicationSettings::setDoubleValue (const juce::String& key, double value)
{
    propertiesFile->setValue (key, value);
}

void ApplicationSettings::setXmlValue (const juce::String& key, const juce::XmlElement* value)
{
    propertiesFile->setValue (key, value);
}

void ApplicationSettings::saveNow()
{
    // Writes pending changes now instead of after the save delay.
    propertiesFile->saveAtomicallyIfNeeded();
}
