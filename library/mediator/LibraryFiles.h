#pragma once
#include <juce_core/juce_core.h>

/*  LibraryFiles.h: the fixed set of files that make up a user's library besides the audio files,
    and the folders they live in. The collection backup archives exactly these files, the restore
    puts them back, and the track relocation after a restore uses the analysis folder names.
    Every path handed out here uses "/" as separator and has no trailing "/".

    Each name table ends with an empty text: callers read index 0, 1, 2 ... and stop at the
    first empty entry (an index out of range also gives the empty text). The order of a table
    is the order in which backup and restore handle its files.  */
namespace db
{
/** The path with every "\" replaced by "/". */
juce::String toSlashPath (const juce::String& path);

/** True for a path the backup and restore may work with: it begins with "/" (after the
    separators were turned into "/") and is not a network share ("//host/..."). */
bool isAbsoluteLibraryPath (const juce::String& path);

class LibraryFiles
{
public:
    /** "datafile.edb" and its automatic backups 1 to 3, then "ExtData.edb" and its backups; in
        the library folder. */
    static juce::String getDatabaseFileName (int index);
    /** "smartlist.xml", "masterPlaylists3.xml", "playlists3.sync", "MYSETTING.DAT"; in the
        application data folder. */
    static juce::String getApplicationDataFileName (int index);
    /** "tunevault3.settings", "browseSetting.xml", "PlaySettings.xml"; in the settings file
        folder. */
    static juce::String getSettingsFileName (int index);
    /** "VANTORM/USBANLZ", "VANTORM/Artwork"; below the analysis root, every file at any depth. */
    static juce::String getAnalysisFolderName (int index);
    /** "vantormDirectory", "itunesLibraryFile", "bridgeImportedLibraryFile": the settings that
        hold absolute paths a restore onto another computer may have to change. */
    static juce::String getPathSettingKey (int index);

    /** The folder of the application settings file, taken on the first call and kept for the
        life of the process; created (with its parents) when it is not a directory then. */
    static juce::String getLibraryFolderPath();
    /** The application data folder (follows the running application's name). */
    static juce::String getAppDataFolderPath();
    /** Always <user application data>/Vantorm/tunevault, whatever the application's name. */
    static juce::String getSettingsFileFolder();
    /** The setting "vantormDirectory", read with the application data folder as default (a
        missing key is stored with that default). */
    static juce::String getAnalysisRootFolder();
    /** "contents.xml" in this process's private temporary folder (made with mode 0700 on the
        first call, below the system's temporary folder). */
    static juce::String getBackupContentsFile();
    /** The folder "tunevault_bak" beside the archive file. */
    static juce::String getMusicBackupFolder (const juce::String& archivePath);
    /** "tunevault_bak_" + local date "%Y%m%d" + ".zip". */
    static juce::String getDefaultBackupFileName();

    /** The user's documents folder: the default place of a new backup archive. */
    static juce::String getDefaultBackupFolder();
};
}
