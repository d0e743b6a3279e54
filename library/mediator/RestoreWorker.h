#pragma once
#include "library/mediator/RestoreStaging.h"
#include "library/model/RowDataTrack.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

namespace db
{
/** The file names and folders a restore puts back, "/" separated, no trailing "/". The name
    lists are the library's name tables in their order. */
struct RestoreLayout
{
    juce::String libraryFolder, appDataFolder, settingsFolder, analysisRoot;
    juce::StringArray databaseNames, dataNames, settingsNames, analysisFolders, pathSettingKeys;
    juce::String contentsFile;   ///< the "contents.xml" extracted from the archive
};

/** The layout of this computer's library (the LibraryFiles tables and folders). */
RestoreLayout makeLibraryRestoreLayout();

/** The staging groups of a layout, in staging order. */
std::array<StagingGroup, stagingGroupCount> makeStagingGroups (const RestoreLayout& layout);

/*  The index file of a backup, "contents.xml": a properties file (root PROPERTIES, one VALUE
    element per key with the attributes name and val). It comes out of the archive, so it is
    read with the checked XML parser and at most 64 MiB of it.  */
class BackupContents
{
public:
    /** Reads file; an absent or refused file gives an empty set (isLoaded false). */
    explicit BackupContents (const juce::File& file);

    bool isLoaded() const noexcept { return loaded; }
    bool containsKey (const juce::String& key) const { return values.containsKey (key); }
    juce::String getValue (const juce::String& key) const { return values.getValue (key, {}); }
    /** The key's value as a number; 0 when absent or not a number. */
    int64_t getInt64 (const juce::String& key) const;
    int32_t getInt32 (const juce::String& key) const { return (int32_t) getInt64 (key); }

private:
    juce::StringPairArray values { false };
    bool loaded = false;
};

/** The keys of the special folders a backup records, in pairing order. */
extern const std::array<const char*, 7> specialFolderKeys;

/** A folder of the backup's computer and the same folder of this computer. */
struct FolderPair
{
    juce::String backupSide, localSide;
};

/** True when path is prefix or lies below it (whole path components; case counts). */
bool isPathUnder (const juce::String& path, const juce::String& prefix);

/** What the restore needs from the mediator and the library above the worker. */
struct RestoreServices
{
    std::function<void()> closeLibrary;                      ///< closes the library if it is open
    std::function<void()> releaseSettings;                   ///< saves and drops the settings object
    std::function<void (const juce::String&, const juce::String&)> setSetting;
    std::function<bool()> openLibrary;                       ///< opens and loads the library here; false when it did not open
    std::function<juce::Array<RowDataTrack*>()> getTracks;  ///< the library's track cache, content-ID order
    /** Rebases the track's analysis and artwork paths onto analysisRoot, moves its file path to
        newPath when that differs from oldPath, and fixes the audio path in its analysis files. */
    std::function<void (RowDataTrack&, const juce::String& oldPath, const juce::String& newPath,
                        const juce::String& analysisRoot)> relocate;
    /** Free bytes of the volume that holds the path (the nearest existing folder stands for it). */
    std::function<int64_t (const juce::String&)> freeBytes;
    /** This computer's special folders in the order of specialFolderKeys, "/" separated. */
    std::array<juce::String, 7> localFolders;
};

/** The free space of the volume that holds path, asked of its nearest existing folder. */
int64_t freeBytesOnVolumeOf (const juce::String& path);

/** The seven folder pairs of a backup's contents file. */
std::array<FolderPair, 7> readFolderPairs (const BackupContents& contents, const std::array<juce::String, 7>& localFolders);

/** The path of a track on this computer, or empty when it cannot be made absolute. Applies the
    first folder pair whose sides differ and whose backup side holds the path; otherwise, for a
    path that still lies on a root of the backup (roots: the backup's DIRECTORY_ARRAY) that does
    not exist here, for a Windows drive path ("D:/...") and for a path below a "/Volumes" volume
    that does not exist here, the part below the root, drive or volume is placed under
    relocationRoot. */
juce::String mapTrackPath (const juce::String& oldPath, const std::array<FolderPair, 7>& pairs,
                           const juce::StringArray& roots, const juce::String& relocationRoot);

/** Puts a backup in place after its present files were staged: extracts the archive's entries
    into their folders (or copies a bare ".edb" over "datafile.edb"), keeps this computer's path
    settings, reopens the library, maps every track's path to this computer (copying music
    files back from the "tunevault_bak" folder beside the archive) and commits the staging, or
    after a failure or cancel closes the library and rolls the staging back. True on success
    and after a cancel that met no failure; false after a failure, whose reason goes to failure
    when given. */
bool runRestore (const RestoreJobControl& job, const RestoreServices& services, const RestoreLayout& layout,
                 const juce::String& backupPath, const juce::String& relocationRoot, StagingLists& lists,
                 const juce::StringArray& keptSettingValues, juce::String* failure = nullptr);

/** The staging step of a restore: closes the library, releases the settings object and stages
    the present files (for a bare ".edb" backup only "datafile.edb", the one file it replaces);
    rolls back and empties the lists after a failure or cancel. True unless a step failed. */
bool prepareRestore (const RestoreJobControl& job, const RestoreServices& services, const RestoreLayout& layout,
                     const juce::String& backupPath, StagingLists& lists);

/** Puts every staged file back after the restore was abandoned: closes the library, releases
    the settings object, rolls back and empties the lists. Always true. */
bool cancelRestore (const RestoreServices& services, StagingLists& lists);
}
