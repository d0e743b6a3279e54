#pragma once
#include <juce_core/juce_core.h>

#include "library/mediator/BackupArchiveWriter.h"
#include "library/mediator/LibraryWorkerThread.h"

#include <cstdint>
#include <functional>
#include <vector>

/*  CollectionBackup.h: "Back up Collection": the library's files into one ZIP archive of stored
    entries (the database files with their automatic backups, the application data and settings
    files, every analysis and artwork file, and "contents.xml" describing the backup), and, on
    request, copies of the collection's audio files in the folder "tunevault_bak" beside the
    archive. The restore reads this archive and this folder.

    The two long steps, preparation and writing, run on library worker threads; the interactive
    operation around them asks its questions through BackupPrompts.  */
namespace db
{
/** What the backup needs of one track of the library's track cache. */
struct BackupTrack
{
    int32_t contentId = 0;
    juce::String artist;
    juce::String album;
    juce::String filePath; ///< the audio file
};

/** The seven special folders recorded in "contents.xml" and used to find a track's root, in
    this order: common application data, user application data, music, videos, documents,
    desktop, home. "/" separators, no trailing "/". */
struct SpecialFolders
{
    juce::String folders[7];
    static SpecialFolders ofThisUser();
    static const char* keyOf (int index);
};

/** The backup's in and out variables shared by preparation and writing. */
struct BackupJobRecord
{
    juce::String archivePath;
    bool withMusic = false;
    uint64_t archiveSize = 0;
    uint64_t musicBytes = 0;
    uint64_t stepCount = 0;
    juce::StringArray databaseFiles, appDataFiles, settingsFiles, analysisFiles;
};

/** The dialogs of the interactive backup, so that a window or a test can answer them. Every
    one runs on the message thread and waits for its answer. */
class BackupPrompts
{
public:
    virtual ~BackupPrompts() = default;
    /** OK/Cancel "This operation may require long time."; true for OK. */
    virtual bool confirmLongOperation() = 0;
    /** Yes/No/Cancel "Do you want to back up music files as well?": 1 yes, 0 no, -1 cancel. */
    virtual int askBackUpMusic() = 0;
    /** The save dialog (pattern "*.zip") starting at proposedPath; empty when closed. */
    virtual juce::String chooseArchive (const juce::String& proposedPath) = 0;
    /** A message box with "OK" and the title "Back up Collection". */
    virtual void showMessage (const juce::String& text) = 0;
    /** Runs a worker's progress window until its job has ended. */
    virtual void runWorker (LibraryWorkerThread& worker) { worker.runThread(); }
};

class CollectionBackup
{
public:
    /** Everything the backup takes from outside itself; the defaults are those of the running
        program (libraryEnvironment). */
    struct Environment
    {
        /** The library's tracks in content-ID order; false when the library is not open. */
        std::function<bool (std::vector<BackupTrack>&)> readTracks;
        /** The library's DB ID and largest content ID; false when they cannot be read. */
        std::function<bool (int32_t& dbId, int32_t& contentIdMax)> readPropertyInfo;
        /** The mount point of the volume that holds path: a track's root outside the special
            folders. */
        std::function<juce::String (const juce::String& path)> volumeRootOf;
        /** Bytes free for this user on the volume of path (an existing folder); -1 unknown. */
        std::function<int64_t (const juce::String& path)> freeSpace;
        /** True when the volume of path is FAT32. */
        std::function<bool (const juce::String& path)> isFat32;
        /** The analysis queue: emptied before the backup, automatic analysis restarted after;
            the deck notification (1, 21, 1) between. Any of them may be empty. */
        std::function<void()> clearAnalysisQueue, notifyDecksOfBackup, startAutoAnalysis;
        SpecialFolders specialFolders = SpecialFolders::ofThisUser();
        ZipLimits limits;
    };

    /** The running program's environment: the library database through its client functions,
        the mount table, statvfs. */
    static Environment libraryEnvironment();

    explicit CollectionBackup (Environment environment = libraryEnvironment());

    /** The whole interactive operation (message thread). */
    void backupCollection (BackupPrompts& prompts);

    /** Gathers the files of groups 1 to 4, the estimated archive size, the bytes of audio files
        to copy and the progress steps. Reads only file attributes. Always true. */
    bool prepareBackup (LibraryWorkerThread* worker, const juce::String& archivePath, bool withMusic,
                        uint64_t& archiveSize, uint64_t& musicBytes, uint64_t& stepCount,
                        juce::StringArray& databaseFiles, juce::StringArray& appDataFiles,
                        juce::StringArray& settingsFiles, juce::StringArray& analysisFiles);

    /** Copies the audio files (when asked), writes "contents.xml" and the archive. False when a
        file operation failed; true when the archive was written or the job was cancelled. */
    bool runBackup (LibraryWorkerThread* worker, const juce::String& archivePath, bool withMusic, uint64_t stepCount,
                    const juce::StringArray& databaseFiles, const juce::StringArray& appDataFiles,
                    const juce::StringArray& settingsFiles, const juce::StringArray& analysisFiles);

    /** The work of the "Please wait" window after a refused backup: nothing. */
    bool cancelBackup() { return true; }

    /** Where the copy of the track's audio file goes: music backup folder / artist / album /
        "%08X_" content ID + file stem + extension, with the names made safe and cut to 48. */
    static juce::String getMusicBackupPath (const BackupTrack& track, const juce::String& archivePath);

    /** The root folder of a track path: the first special folder it lies in, else its volume. */
    juce::String rootFolderOf (const juce::String& trackPath) const;

    /** ": 5.25 GB" and the like: the needed-space text of the space message. */
    static juce::String neededSpaceText (uint64_t needed);

    /** The largest archive a FAT32 volume takes: 4 GiB less 10 MiB. */
    static constexpr uint64_t FAT32_ARCHIVE_LIMIT = 4284481536ull;
    /** True when an archive of this estimated size may be written onto a FAT32 volume. */
    static constexpr bool fitsOnFat32 (uint64_t archiveSize) noexcept { return archiveSize <= FAT32_ARCHIVE_LIMIT; }

    /** The last failure of runBackup, for the log (empty after success). */
    const juce::String& getLastError() const noexcept { return lastError; }

private:
    bool copyMusicFile (const juce::String& from, const juce::String& to, int64_t size);
    uint64_t estimateContentsSize (const std::vector<BackupTrack>& tracks, const juce::String& archivePath,
                                   bool withMusic) const;

    Environment env;
    juce::String lastError;
};

// ---- the three backup workers ----------------------------------------------------------------
class PrepareBackupThread : public LibraryWorkerThread
{
public:
    PrepareBackupThread (CollectionBackup& backup, BackupJobRecord& job);

private:
    bool doWork() override;
    CollectionBackup& backup;
    BackupJobRecord& job;
};

class LibraryBackupThread : public LibraryWorkerThread
{
public:
    LibraryBackupThread (CollectionBackup& backup, BackupJobRecord& job);

private:
    bool doWork() override;
    CollectionBackup& backup;
    BackupJobRecord& job;
};

class CancelBackupThread : public LibraryWorkerThread
{
public:
    explicit CancelBackupThread (CollectionBackup& backup);

private:
    bool doWork() override;
    CollectionBackup& backup;
};
}
