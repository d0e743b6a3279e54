/*
 * Opens, repairs and closes the database files behind one controller: either the library's master
 * and extension files in a folder, or a device's single export file. The constructor fills in
 * default services and opens by mode. The destructor closes the files and, for the library,
 * rotates up to three numbered backups. When the library will not start, openLibrary loops over
 * restoreFromBackup, which moves the broken files into a crash folder, logs them, then puts the
 * next usable backup in place. With no backup left it starts an empty library. Device track paths
 * are converted between absolute paths and paths relative to the drive root.
 */
#include "library/client/DBController.h"

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "cellar/include/cellar/CellarLibraryMaintenance.h"
#include "library/client/CellarAccess.h"
#include "library/client/DeviceDatabase.h"
#include "library/client/Histories.h"
#include "library/client/SettingRows.h"

#include <cstdio>
#include <filesystem>

namespace db
{
namespace
{
constexpr const char* MASTER_FILE = "datafile";
constexpr const char* EXTENSION_FILE = "ExtData.edb";
constexpr const char* DEVICE_FILE = "export.tdb";
constexpr const char* CRASH_FOLDER = "Crashes";
constexpr const char* OPEN_LOG = "dbOpenLog.txt";
// The highest attempt number in openLibrary: attempts 1 to 3 match the numbered backups, and 4 is
// an empty library.
constexpr int LAST_ATTEMPT = 4;

juce::File fileOf (const juce::String& path) { return juce::File (path); }

/** Appends text to the file as UTF-16 (little endian, no byte-order mark). */
bool appendUtf16 (const juce::File& file, const juce::String& text)
{
    // JUCE's FileOutputStream opens an existing file at its end, so each call adds to the log.
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    for (char16_t c : toDatabaseText (text))
    {
        // Each UTF-16 unit is written low byte first; 'A' (0x0041) becomes 0x41 0x00.
        const uint8_t bytes[2] = { uint8_t (c & 0xFF), uint8_t (c >> 8) };
        out.write (bytes, 2);
    }
    out.flush();
    return out.getStatus().wasOk();
}

/** A file's modification time to the file system's own precision (whole seconds are too
    coarse to tell a changed library from its backup). */
std::filesystem::file_time_type modificationTime (const juce::File& f)
{
    std::error_code error;
    // On error this returns file_time_type::min() instead of throwing, so two unreadable files
    // compare equal.
    return std::filesystem::last_write_time (f.getFullPathName().toStdString(), error);
}

/** The later modification time of the two files (a missing file counts as never). */
juce::Time laterModification (const juce::File& a, const juce::File& b)
{
    // A default juce::Time is earlier than normal file times, so the existing file wins when only
    // one exists.
    const auto ta = a.existsAsFile() ? a.getLastModificationTime() : juce::Time();
    const auto tb = b.existsAsFile() ? b.getLastModificationTime() : juce::Time();
    return ta > tb ? ta : tb;
}
}

tunevaultDBController::tunevaultDBController (int32_t m, const juce::String& f, const juce::String& vantorm,
                                              bool hidden, int32_t handle, ControllerServices s)
    : services (std::move (s)), mode (m), deviceHandle (handle), folder (f), vantormFolder (vantorm),
      hiddenFolder (hidden)
{
    // Each empty service gets a default: messages only go to the debug log, free space is asked of
    // the volume, and new database ids come from the system random generator.
    if (! services.showMessage)
        services.showMessage = [] (const juce::String& text) { writeDebugLine ("Message to the user: " + text); };
    if (! services.freeSpace)
        services.freeSpace = [] (const juce::File& onVolume) { return onVolume.getBytesFreeOnVolume(); };
    if (! services.newDatabaseId)
        services.newDatabaseId = [] { return juce::Random::getSystemRandom().nextInt(); };

    // Empty folders are only logged; opening goes on with them.
    if (folder.isEmpty() || vantormFolder.isEmpty())
        writeDebugLine ("Path to DB Folder is empty");
    // Only the library open records a result in openResult; the device open reports through opened
    // alone.
    if (mode == MODE_LIBRARY)
        openResult = openLibrary();
    else
        openDeviceDatabase();
}

tunevaultDBController::~tunevaultDBController()
{
    int32_t closeResult = 0;
    if (opened)
    {
        if (mode == MODE_DEVICE)
            dsqlCloseDeviceDB (databasePath);
        else
            closeResult = CloseDB();
    }
    clearCaches();
    // Backups rotate after a successful library close, or when the library never opened; a close
    // that returned an error starts no rotation.
    if (mode == MODE_LIBRARY && (closeResult == 0 || ! opened))
        rotateBackups();
}

// ---- opening ------------------------------------------------------------------------------------

int32_t tunevaultDBController::openLibrary()
{
    databasePath = folder + "/" + MASTER_FILE + ".edb";
    extensionPath = folder + "/" + EXTENSION_FILE;
    const juce::File master = fileOf (databasePath), extension = fileOf (extensionPath);

    bool newDatabase = false, failedOnce = false, initialized = false;
    juce::Time restoreTime;
    int32_t result = 0;

    if (! master.existsAsFile())
    {
        // A new library. An extension file left without its master is kept in the crash folder
        // rather than deleted: it may be the only copy of the user's My Tags and histories.
        if (extension.existsAsFile())
        {
            // In a folder of its own: a later repair empties the crash folder's own files.
            const juce::File keptFolder = fileOf (folder + "/" + CRASH_FOLDER + "/Kept");
            keptFolder.createDirectory();
            // The time stamp in the name keeps keeps made at different seconds from overwriting
            // each other.
            const auto kept = keptFolder.getChildFile (extension.getFileNameWithoutExtension() + "_"
                                                       + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S") + ".edb");
            if (! moveOver (extension, kept))
            {
                writeDebugLine ("db::tunevaultDBController::openLibrary cannot keep " + extensionPath);
                services.showMessage ("Unable to open the database file.\nThe extension database file could not be kept aside.");
                // The open stops here, before StartupDB could create a new library beside the
                // unkept extension.
                return NOT_PRESERVED;
            }
        }
        newDatabase = true;
    }

    // The loop never increments attempt; it is set from the restore result. It runs 0 for the
    // files as found, then the backup number put in place, then LAST_ATTEMPT for an empty library.
    // Each restore returns a number above the current attempt, so the loop ends.
    for (int attempt = 0; attempt <= LAST_ATTEMPT;)
    {
        result = StartupDB (databasePath.toRawUTF8(), extensionPath.toRawUTF8());
        if (result == 0)
        {
            if (newDatabase)
                createDatabaseTables();
            // A failed default My Tags and property setup counts as a failed start. The database
            // is closed, and the backup path is taken with EXTENSION_MISMATCH as the logged error.
            if (initDefaultMyTagsAndProperties() >= 0)
            {
                opened = true;
                databaseId = mstGetDBID();
                break;
            }
            CloseDB();
            result = EXTENSION_MISMATCH;
            newDatabase = false;
        }
        // After the empty library also fails there is nothing left to try, and result keeps that
        // start's code.
        if (attempt >= LAST_ATTEMPT)
            break;
        // From the second attempt on, the backup just tried is known not to start, so it is
        // deleted; attempt 0 used the original files, not a backup.
        if (attempt > 0)
            deleteBackup (attempt);
        failedOnce = true;
        // Trace: attempt 0 fails and restoreFromBackup(1, 0, code) returns, say, 2. If backup 2
        // also fails, it is deleted and restoreFromBackup(3, 2, code) tries only backup 3.
        const int restored = restoreFromBackup (attempt + 1, attempt, result);
        if (restored == NOT_PRESERVED)
        {
            services.showMessage ("Unable to open the database file.\nThere is not enough free space to keep a copy of "
                                  "the damaged file, so it was left as it is.\nFree some space and start again.");
            return result;
        }
        if (restored > 0)
        {
            // copyOver keeps the backup's modification time, so this shows when the restored
            // backup was made.
            restoreTime = laterModification (master, extension);
            attempt = restored;
        }
        else
        {
            // No backup could be put in place, and the broken files were already moved aside. Both
            // files are removed and the last attempt starts an empty library.
            master.deleteFile();
            extension.deleteFile();
            newDatabase = true;
            initialized = true;
            attempt = LAST_ATTEMPT;
        }
    }

    // The user hears of a repair only when the library opened after at least one failure.
    if (opened && failedOnce)
    {
        if (initialized)
            services.showMessage ("Unable to open the database file and any file(s) backed up automatically. \n"
                                  "The database is initialized.\nYou alternatively may be able to restore the "
                                  "database you manually backed up if any.");
        else
            services.showMessage ("Unable to open the database file.\nTrying to use another database backed up "
                                  "automatically.\n\n  Date and time of the backed up database:"
                                  + juce::String::formatted ("%04d-%02d-%02d %02d:%02d", restoreTime.getYear(),
                                                             restoreTime.getMonth() + 1, restoreTime.getDayOfMonth(),
                                                             restoreTime.getHours(), restoreTime.getMinutes()));
    }
    return opened ? 0 : result;
}

void tunevaultDBController::openDeviceDatabase()
{
    databasePath = folder + "/" + DEVICE_FILE;
    // Device paths are made relative to driveRoot, the parent of the vantorm folder.
    driveRoot = fileOf (vantormFolder).getParentDirectory().getFullPathName();
    // A missing file means a new device database; opened then reflects only whether the file now
    // exists.
    if (! fileOf (databasePath).existsAsFile())
    {
        if (! fileOf (folder).createDirectory())
        {
            writeDebugLine ("db::tunevaultDBController::openDeviceDatabase cannot create " + folder);
            return;
        }
        createDatabaseTables();
        opened = fileOf (databasePath).existsAsFile();
        return;
    }

    // The open, table check and close run inside the global critical section, and the check leaves
    // the file closed. A failed step or close leaves opened false.
    dsqlGlobalCriticalSctionOn();
    int32_t r = dsqlOpenDeviceDB (databasePath);
    if (r == 0)
        r = devTableCheck();
    const int32_t closed = dsqlCloseDeviceDB (databasePath);
    dsqlGlobalCriticalSctionOff();
    if (r != 0 || closed != 0)
        return;
    opened = true;
    // The history count is read with the device database held open by ScopedDeviceDatabase for
    // this mode and path.
    ScopedDeviceDatabase scope (mode, databasePath);
    deviceHasHistory = devGetNumOfHistory() != 0;
}

void tunevaultDBController::createDatabaseTables()
{
    if (mode == MODE_LIBRARY)
    {
        // The library gets a fresh id from the service; the device tables below take no such id.
        MstCreatePCDB_ (services.newDatabaseId(), u"1000");
        MstInitColorTable_();
        MstInitMenuItemsTable_();
        MstInitCategoryTable_();
        MstInitSortTable_();
        return;
    }
    ScopedDeviceDatabase scope (mode, databasePath);
    const auto today = toDatabaseText (juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));
    DevInitPropertyTable_ (u"", u"1000", today.c_str(), 0, 0);
    DevInitColorTable_();
    DevInitMenuItemsTable_();
    DevInitCategoryTable_();
    DevInitSortTable_();
    // Written through at once, so that the file exists when the controller reports open.
    dsqlCloseDeviceDB (databasePath);
}

// ---- repair -------------------------------------------------------------------------------------

int64_t tunevaultDBController::freeBytes (const juce::File& onVolume) const
{
    // Going through the service lets the free-space test be replaced.
    return services.freeSpace (onVolume);
}

int32_t tunevaultDBController::restoreFromBackup (int attempt, int failedAttempt, int32_t errorCode)
{
    // Earlier .edb copies are cleared only on the first restore of an open; later attempts keep
    // adding. Subfolders such as Kept are not searched, so kept extension files stay.
    const juce::File crash = fileOf (folder + "/" + CRASH_FOLDER);
    if (! crash.isDirectory())
        crash.createDirectory();
    else if (attempt == 1)
        for (const auto& old : crash.findChildFiles (juce::File::findFiles, false, "*.edb"))
            old.deleteFile();

    const auto now = juce::Time::getCurrentTime();
    // The stamp holds the time, error code and failed attempt, e.g. ending "_-5_1" for error -5 on
    // attempt 0. Master and extension copies share it, so they pair up.
    const juce::String stamp = "_" + juce::String (now.getYear()) + juce::String::formatted ("%02d%02d", now.getMonth() + 1, now.getDayOfMonth())
                               + "_" + juce::String::formatted ("%02d%02d%02d", now.getHours(), now.getMinutes(), now.getSeconds())
                               + "_" + juce::String (errorCode) + "_" + juce::String (failedAttempt + 1);
    const juce::File master = fileOf (databasePath), extension = fileOf (extensionPath);
    const juce::File masterCopy = crash.getChildFile (master.getFileNameWithoutExtension() + stamp + ".edb");
    const juce::File extensionCopy = crash.getChildFile (extension.getFileNameWithoutExtension() + stamp + ".edb");

    const juce::File log = crash.getChildFile (OPEN_LOG);
    if (! log.existsAsFile())
        log.create();
    // A blank line separates each open's entries in the log.
    if (attempt == 1)
        appendUtf16 (log, "\n\n");
    const int64_t masterSize = master.getSize();
    const int64_t extensionSize = extension.existsAsFile() ? extension.getSize() : 0;
    if (master.existsAsFile())
        appendUtf16 (log, masterCopy.getFullPathName() + " " + juce::String (masterSize) + "\n");
    if (extension.existsAsFile())
        appendUtf16 (log, extensionCopy.getFullPathName() + " " + juce::String (extensionSize) + "\n");

    // The broken files go to the crash folder before anything replaces them. Without room for
    // them nothing is replaced at all.
    if (master.existsAsFile() || extension.existsAsFile())
    {
        // Space is measured on the master's volume, or the folder's when only the extension
        // exists; a negative answer counts as no space.
        const int64_t free = freeBytes (master.existsAsFile() ? master : fileOf (folder));
        // More than twice the combined size must be free: a 100 MB master and a 20 MB extension
        // need more than 240 MB.
        if (free < 0 || free <= 2 * (masterSize + extensionSize))
            return NOT_PRESERVED;
        if (master.existsAsFile() && ! moveOver (master, masterCopy))
            return NOT_PRESERVED;
        if (extension.existsAsFile() && ! moveOver (extension, extensionCopy))
            return NOT_PRESERVED;
    }

    // Numbers outside 1 to 3 have no backup; with the broken files already kept, -1 tells the
    // caller to start empty.
    if (attempt < 1 || attempt > 3)
        return -1;
    // Backups from attempt upward are tried in turn, and missing ones are passed over.
    for (int j = attempt; j <= 3; ++j)
    {
        const juce::File backup = fileOf (backupName (databasePath, j));
        const juce::File extensionBackup = fileOf (backupName (extensionPath, j));
        if (! backup.existsAsFile())
            continue;
        const int64_t needed = backup.getSize() + (extensionBackup.existsAsFile() ? extensionBackup.getSize() : 0);
        const int64_t free = freeBytes (backup);
        // With twice the backup's size free, the backup is copied and stays available; otherwise
        // it is moved and used up.
        const bool copy = free >= 2 * needed;
        const bool masterOk = copy ? copyOver (backup, master) : moveOver (backup, master);
        bool extensionOk = true;
        if (masterOk && extensionBackup.existsAsFile())
            extensionOk = copy ? copyOver (extensionBackup, extension) : moveOver (extensionBackup, extension);
        // The first backup whose master and extension both land is returned; a backup without an
        // extension file leaves no extension.
        if (masterOk && extensionOk)
            return j;
    }
    return -1;
}

juce::String tunevaultDBController::backupName (const juce::String& dataFile, int number)
{
    // The stem keeps the final dot, so datafile.edb gives datafile.backup.edb for 1 and
    // datafile.backup2.edb for 2.
    const auto stem = dataFile.upToLastOccurrenceOf (".", true, false);
    return number == 1 ? stem + "backup.edb" : stem + "backup" + juce::String (number) + ".edb";
}

void tunevaultDBController::deleteBackup (int number)
{
    // Only backups 1 to 3 are deleted; other numbers are ignored.
    if (number < 1 || number > 3)
        return;
    fileOf (backupName (databasePath, number)).deleteFile();
    fileOf (backupName (extensionPath, number)).deleteFile();
}

bool tunevaultDBController::moveOver (const juce::File& from, const juce::File& to)
{
    if (! from.existsAsFile())
        return false;
    // rename() replaces the target in one step, so a failure leaves both files as they were.
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

bool tunevaultDBController::copyOver (const juce::File& from, const juce::File& to)
{
    if (! from.existsAsFile())
        return false;
    // Copied beside the target first and then put in place, keeping the source's time.
    const juce::File part = to.getSiblingFile (to.getFileName() + ".part");
    if (! from.copyFileTo (part))
    {
        part.deleteFile();
        return false;
    }
    std::error_code error;
    // A failure to set the time does not stop the copy. The time matters because rotateBackups
    // compares it with the master's.
    std::filesystem::last_write_time (part.getFullPathName().toStdString(), modificationTime (from), error);
    if (! moveOver (part, to))
    {
        part.deleteFile();
        return false;
    }
    return true;
}

int32_t tunevaultDBController::rotateBackups()
{
    if (mode != MODE_LIBRARY || databasePath.isEmpty())
        return 0;
    const juce::File master = fileOf (databasePath), extension = fileOf (extensionPath);
    auto backup = [this] (int n) { return fileOf (backupName (databasePath, n)); };
    auto extensionBackup = [this] (int n) { return fileOf (backupName (extensionPath, n)); };
    if (! master.existsAsFile())
        return 0;

    // copyOver keeps the source's time, so a backup 1 matching the master's (and extension's) time
    // was taken from these very files, and no rotation is due.
    const bool due = ! backup (1).existsAsFile() || modificationTime (backup (1)) != modificationTime (master)
                     || (extension.existsAsFile()
                         && (! extensionBackup (1).existsAsFile()
                             || modificationTime (extensionBackup (1)) != modificationTime (extension)));
    if (! due)
        return 0;

    auto shiftUp = [&] (int from) {
        if (moveOver (backup (from), backup (from + 1)) && extensionBackup (from).existsAsFile())
            moveOver (extensionBackup (from), extensionBackup (from + 1));
    };
    // Shifting top down frees each slot before it is filled: 3 becomes 4, 2 becomes 3, then 1
    // becomes 2. An extension backup moves only with its master.
    if (backup (1).existsAsFile() && backup (2).existsAsFile() && backup (3).existsAsFile())
        shiftUp (3);
    if (backup (1).existsAsFile() && backup (2).existsAsFile())
        shiftUp (2);
    if (backup (1).existsAsFile())
        shiftUp (1);

    int32_t result = 0;
    // The new backup 1 is proved by starting and closing it: a failed copy gives -1, a failed
    // start -2, and a failed close -3.
    if (! copyOver (master, backup (1)) || (extension.existsAsFile() && ! copyOver (extension, extensionBackup (1))))
        result = -1;
    else if (StartupDB (backup (1).getFullPathName().toRawUTF8(), extensionBackup (1).getFullPathName().toRawUTF8()) != 0)
        result = -2;
    else if (CloseDB() != 0)
        result = -3;

    // On failure each backup moves back down one slot, from 2→1 up to 4→3. An extension slot with
    // nothing above it is deleted, so it never outlives its master's move. On success the
    // displaced fourth backup is deleted.
    if (result != 0)
    {
        for (int n = 1; n <= 3; ++n)
        {
            if (! backup (n + 1).existsAsFile())
                continue;
            moveOver (backup (n + 1), backup (n));
            if (extensionBackup (n + 1).existsAsFile())
                moveOver (extensionBackup (n + 1), extensionBackup (n));
            else
                extensionBackup (n).deleteFile();
        }
    }
    else
    {
        backup (4).deleteFile();
        extensionBackup (4).deleteFile();
    }
    return result;
}

// ---- property row, device store -----------------------------------------------------------------

bool tunevaultDBController::getPropertyInfo (int32_t& dbId, int32_t& highestContentId, juce::String& version)
{
    // Property info and the content id ceiling exist only in library mode; other modes return
    // false.
    if (mode != MODE_LIBRARY)
        return false;
    return mst_get_property_info (&dbId, &highestContentId, version) == 0;
}

bool tunevaultDBController::setContentIdMax (int32_t dbId, int32_t highestContentId)
{
    if (mode != MODE_LIBRARY)
        return false;
    return mstSetDBCntentIDMax (dbId, highestContentId) == 0;
}

int32_t tunevaultDBController::closeDeviceStore()
{
    if (mode != MODE_DEVICE)
        return 0;
    // Clearing opened inside the critical section keeps the destructor from closing the device
    // database again.
    dsqlGlobalCriticalSctionOn();
    const int32_t r = dsqlCloseDeviceDB (databasePath);
    opened = false;
    dsqlGlobalCriticalSctionOff();
    return r;
}

// ---- paths --------------------------------------------------------------------------------------

void tunevaultDBController::toDeviceRelativePath (juce::String& path) const
{
    // The drive root is stripped in either spelling, as given or with backslashes turned to
    // forward slashes: with root "D:\", "D:/Music/a.mp3" becomes "Music/a.mp3". Paths outside the
    // root stay as they are.
    if (path.isEmpty() || driveRoot.isEmpty())
        return;
    if (path.startsWith (driveRoot))
        path = path.substring (driveRoot.length());
    else if (const auto slashed = driveRoot.replaceCharacter ('\\', '/'); path.startsWith (slashed))
        path = path.substring (slashed.length());
}

void tunevaultDBController::toAbsolutePath (juce::String& path) const
{
    // Unlike makeTrackPathsAbsolute, this leaves the path's separators as they are.
    if (path.isNotEmpty() && ! path.startsWith (driveRoot))
        path = driveRoot + path;
}

void tunevaultDBController::makeTrackPathsAbsolute (RowDataTrack& row) const
{
    if (driveRoot.isEmpty())
        return;
    // Each non-empty path not already under the root gets its backslashes turned to forward
    // slashes and the root prefixed.
    for (juce::String* p : { &row.filePath, &row.analysisFilePath, &row.artworkPath })
        if (p->isNotEmpty() && ! p->startsWith (driveRoot))
            *p = driveRoot + p->replaceCharacter ('\\', '/');
}
}
