#include "app/core/SettingsPropertiesFile.h"

#include "platform/FileReplace.h"

namespace
{
// The toolkit's properties-file vocabulary; the stored form must stay readable by it.
constexpr const char* FILE_TAG = "PROPERTIES";
constexpr const char* VALUE_TAG = "VALUE";
constexpr const char* NAME_ATTRIBUTE = "name";
constexpr const char* VALUE_ATTRIBUTE = "val";
}

juce::PropertiesFile::Options SettingsPropertiesFile::makeOptions (const juce::String& applicationName,
                                                                   const juce::String& suffix,
                                                                   const juce::String& folderName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = suffix;
    options.folderName = folderName;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = -1; // our own timer does the delayed save
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

SettingsPropertiesFile::SettingsPropertiesFile (const juce::File& file, int delayMs)
    : juce::PropertiesFile (file, makeOptions (file.getFileNameWithoutExtension(),
                                               file.getFileExtension().fromFirstOccurrenceOf (".", false, false),
                                               file.getParentDirectory().getFileName())),
      saveDelayMs (delayMs)
{
}

SettingsPropertiesFile::~SettingsPropertiesFile()
{
    saveTimer.stopTimer();
    // Written here so that the toolkit's destructor finds nothing left to save (its own write
    // is not atomic).
    saveAtomicallyIfNeeded();
}

void SettingsPropertiesFile::propertyChanged()
{
    juce::PropertiesFile::propertyChanged(); // marks the set as changed, notifies listeners
    if (saveDelayMs > 0)
        saveTimer.startTimer (saveDelayMs);
    else
        saveAtomicallyIfNeeded();
}

void SettingsPropertiesFile::SaveTimer::timerCallback()
{
    stopTimer();
    owner.saveAtomicallyIfNeeded();
}

bool SettingsPropertiesFile::saveAtomicallyIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return needsToBeSaved() ? saveAtomically() : true;
}

bool SettingsPropertiesFile::saveAtomically()
{
    // One lock, the set's own, for the whole write: propertyChanged runs under it, so a second
    // lock here could be taken in the opposite order by a setter on another thread.
    const juce::ScopedLock sl (getLock());
    juce::XmlElement doc (FILE_TAG);
    {
        const auto& props = getAllProperties();
        for (int i = 0; i < props.size(); ++i)
        {
            auto* e = doc.createNewChildElement (VALUE_TAG);
            e->setAttribute (NAME_ATTRIBUTE, props.getAllKeys()[i]);
            // A value that reads as XML is kept as an element, as the toolkit does.
            if (auto child = juce::parseXML (props.getAllValues()[i]))
                e->addChildElement (child.release());
            else
                e->setAttribute (VALUE_ATTRIBUTE, props.getAllValues()[i]);
        }
        setNeedsToBeSaved (false);
    }

    const auto text = doc.toString();
    const auto utf8 = text.toRawUTF8();
    const auto target = getFile();
    if (! target.getParentDirectory().isDirectory())
        target.getParentDirectory().createDirectory();
    if (platform::replaceFileContents (target.getFullPathName().toStdString(), utf8, std::strlen (utf8)))
        return true;

    setNeedsToBeSaved (true); // keep the values pending; the next change or saveNow retries
    return false;
}
