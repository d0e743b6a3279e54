/*
 * Hands out the names and folders of a library's files other than the audio. Each name getter
 * indexes a fixed table through tableEntry. Each folder getter turns its path into the slash form
 * with no trailing slash, through slashPathOf or withoutTrailingSlash. The library folder is
 * resolved once under a lock and then kept. The backup contents file lives in a private temporary
 * folder that one file-scope object makes on demand and removes, with its contents, at normal
 * process end.
 */
#include "library/mediator/LibraryFiles.h"

#include "app/core/ApplicationSettings.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace db
{
namespace
{
// Tables end with an empty text; the order is the order of backup and restore.
const char* const DATABASE_FILES[] = { "datafile.edb", "datafile.backup.edb", "datafile.backup2.edb",
                                       "datafile.backup3.edb", "ExtData.edb", "ExtData.backup.edb",
                                       "ExtData.backup2.edb", "ExtData.backup3.edb", "" };
const char* const APPLICATION_DATA_FILES[] = { "smartlist.xml", "masterPlaylists3.xml", "playlists3.sync",
                                               "MYSETTING.DAT", "" };
const char* const SETTINGS_FILES[] = { "tunevault3.settings", "browseSetting.xml", "PlaySettings.xml", "" };
const char* const ANALYSIS_FOLDERS[] = { "VANTORM/USBANLZ", "VANTORM/Artwork", "" };
const char* const PATH_SETTINGS[] = { "vantormDirectory", "itunesLibraryFile", "bridgeImportedLibraryFile", "" };

template <size_t N>
juce::String tableEntry (const char* const (&table)[N], int index)
{
    // Negative or too large indexes give the empty text, the same as the terminating entry: for
    // DATABASE_FILES, index 8 (the terminator) and index 9 (out of range) both give "".
    if (index < 0 || size_t (index) >= N)
        return {};
    return table[index];
}

juce::String withoutTrailingSlash (juce::String path)
{
    // Strips every trailing slash but never the only character, so "/a//" gives "/a" and "/" stays
    // "/".
    while (path.length() > 1 && path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);
    return path;
}

juce::String slashPathOf (const juce::File& folder)
{
    return withoutTrailingSlash (toSlashPath (folder.getFullPathName()));
}

/** The process's private temporary folder; made again when something removed it. Removed with
    its contents when the process ends normally. */
class PrivateTempFolder
{
public:
    ~PrivateTempFolder()
    {
        // Runs when the file-scope object is destroyed at normal process end.
        if (path.isNotEmpty())
            juce::File (path).deleteRecursively();
    }

    juce::String get()
    {
        // The lock makes concurrent first calls share one folder instead of each making its own.
        const std::lock_guard<std::mutex> lock (mutex);
        // A stored path whose folder has gone makes a new folder with a new name.
        if (path.isEmpty() || ! juce::File (path).isDirectory())
        {
            const char* base = std::getenv ("TMPDIR");
            // An unset or empty TMPDIR falls back to /tmp. mkdtemp writes the name it created over
            // the six X in the buffer, which is why the path is read back from pattern.
            std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/tunevault-XXXXXX";
            // mkdtemp makes the folder with mode 0700.
            if (::mkdtemp (pattern.data()) != nullptr)
                path = withoutTrailingSlash (toSlashPath (juce::String (pattern)));
            else
                path = {};
        }
        // Empty when no folder could be made; getBackupContentsFile passes that on as an empty
        // path.
        return path;
    }

private:
    std::mutex mutex;
    juce::String path;
};

// One object for the whole process, so every call of getBackupContentsFile gets the same folder.
PrivateTempFolder privateTemp;
}

juce::String toSlashPath (const juce::String& path)
{
    // Only backslashes change: "C:\x" becomes "C:/x", which isAbsoluteLibraryPath then rejects
    // because it does not start with "/".
    return path.replaceCharacter ('\\', '/');
}

bool isAbsoluteLibraryPath (const juce::String& path)
{
    const auto p = toSlashPath (path);
    // "\\host\share" becomes "//host/share" and is rejected, while "/Users/a" is accepted.
    return p.startsWithChar ('/') && ! p.startsWith ("//");
}

juce::String LibraryFiles::getDatabaseFileName (int index) { return tableEntry (DATABASE_FILES, index); }
juce::String LibraryFiles::getApplicationDataFileName (int index) { return tableEntry (APPLICATION_DATA_FILES, index); }
juce::String LibraryFiles::getSettingsFileName (int index) { return tableEntry (SETTINGS_FILES, index); }
juce::String LibraryFiles::getAnalysisFolderName (int index) { return tableEntry (ANALYSIS_FOLDERS, index); }
juce::String LibraryFiles::getPathSettingKey (int index) { return tableEntry (PATH_SETTINGS, index); }

juce::String LibraryFiles::getLibraryFolderPath()
{
    // Function-level statics guarded by the mutex, so concurrent first calls read the settings
    // folder once; later changes of that folder are not followed.
    static std::mutex mutex;
    static juce::String folder;
    const std::lock_guard<std::mutex> lock (mutex);
    if (folder.isEmpty())
    {
        const auto settingsFolder = ApplicationSettings::getInstance()->getSettingsFolder();
        folder = slashPathOf (settingsFolder);
        // Created on the first call only; later calls return the kept path without checking it.
        if (! juce::File (folder).isDirectory())
            juce::File (folder).createDirectory();
    }
    return folder;
}

juce::String LibraryFiles::getAppDataFolderPath()
{
    return slashPathOf (getApplicationDataFolder());
}

juce::String LibraryFiles::getSettingsFileFolder()
{
    return slashPathOf (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("Vantorm")
                            .getChildFile ("tunevault"));
}

juce::String LibraryFiles::getAnalysisRootFolder()
{
    // A stored value such as "/Music/Lib/" comes back as "/Music/Lib".
    const auto value = ApplicationSettings::getInstance()->getStringValue (
        "vantormDirectory", getApplicationDataFolder().getFullPathName());
    return withoutTrailingSlash (toSlashPath (value));
}

juce::String LibraryFiles::getBackupContentsFile()
{
    const auto folder = privateTemp.get();
    // Callers get no path at all when the private folder could not be made.
    if (folder.isEmpty())
        return {};
    return folder + "/contents.xml";
}

juce::String LibraryFiles::getMusicBackupFolder (const juce::String& archivePath)
{
    const auto path = toSlashPath (archivePath);
    const int slash = path.lastIndexOfChar ('/');
    // "/x/y/backup.zip" gives "/x/y/tunevault_bak"; a path without any slash gives the bare name
    // "tunevault_bak".
    return (slash >= 0 ? path.substring (0, slash + 1) : juce::String()) + "tunevault_bak";
}

juce::String LibraryFiles::getDefaultBackupFileName()
{
    // The local date makes one name per day, so two backups on the same day get the same name.
    return "tunevault_bak_" + juce::Time::getCurrentTime().formatted ("%Y%m%d") + ".zip";
}

juce::String LibraryFiles::getDefaultBackupFolder()
{
    return slashPathOf (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
}
}
