/*
 * Creates the singleton's properties file at a fixed path under the user application data folder,
 * and deletes it first on destruction so that pending changes are written.
 */
#include "app/core/PlaySettingsFile.h"

#include "app/core/SettingsPropertiesFile.h"

JUCE_IMPLEMENT_SINGLETON (PlaySettingsFile)

PlaySettingsFile::PlaySettingsFile()
{
    const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Vantorm/tunevault/PlaySettings.xml");
    propertiesFile = std::make_unique<SettingsPropertiesFile> (file, 500);
}

PlaySettingsFile::~PlaySettingsFile()
{
    propertiesFile.reset(); // writes unsaved changes
    clearSingletonInstance();
}

juce::PropertiesFile* PlaySettingsFile::getPropertiesFile() const noexcept
{
    return propertiesFile.get();
}
