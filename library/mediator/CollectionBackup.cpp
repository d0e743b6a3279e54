/*
 * Backs up the music collection in two worker passes that share one BackupJobRecord. prepareBackup
 * lists the database, application-data, settings and analysis files, reads the library's tracks,
 * counts progress steps and predicts the archive size and the bytes new music copies will need.
 * runBackup then copies audio files that are not up to date into a music folder tree derived from
 * the archive path, writes "contents.xml" (copy paths, roots, special folders, counts) and hands
 * everything to BackupArchiveWriter. backupCollection drives the prompts, checks the target's
 * writability, FAT32 size and free space, and runs prepare before write. Environment hooks supply
 * tracks, mount roots and free space so they can be replaced.
 */
#include "library/mediator/CollectionBackup.h"

#include "library/client/CellarAccess.h"
#include "library/client/ContentQueries.h"
#include "library/mediator/LibraryFiles.h"
#include "platform/Volumes.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace db
{
namespace
{
// Longest artist, album or file-name step in the music copy tree, in characters; longer names are
// cut to it.
constexpr int NAME_LIMIT = 48;
// contents.xml keys for the seven special folders, in the same order as the location kinds in
// SpecialFolders::ofThisUser; keyOf indexes this array.
const char* const SPECIAL_FOLDER_KEYS[7] = { "commonApplicationDataDirectory", "userApplicationDataDirectory",
                                             "userMusicDirectory", "userMoviesDirectory", "userDocumentsDirectory",
                                             "userDesktopDirectory", "userHomeDirectory" };

juce::String noTrailingSlash (juce::String path)
{
    // A lone "/" is kept so the root stays a usable path; "/media/usb//" becomes "/media/usb".
    while (path.length() > 1 && path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);
    return path;
}

/** True when folder is path or one of its parent folders (whole components). */
bool isInFolder (const juce::String& path, const juce::String& folder)
{
    // An empty folder contains nothing, so an empty special-folder entry never claims a track.
    if (folder.isEmpty())
        return false;
    // For the root, every absolute path is inside; the general test would look for a "//" prefix
    // and fail.
    if (folder == "/")
        return path.startsWithChar ('/');
    // Matches whole components only: "/music" contains "/music/a.mp3" but not "/musicx/a.mp3".
    return path == folder || path.startsWith (folder + "/");
}

/** A final full stop of a folder name becomes "_" (some file systems drop it). */
juce::String replaceFinalStop (const juce::String& name)
{
    return name.endsWithChar ('.') ? name.dropLastCharacters (1) + "_" : name;
}

// Turns an artist or album name into one path step. Path and reserved characters become "_", then
// it is trimmed, a final "." replaced, and it is cut to NAME_LIMIT. "AC/DC." gives "AC_DC_"; "" or
// "   " gives unknown.
juce::String safeFolderName (const juce::String& name, const char* unknown)
{
    if (name.isEmpty())
        return unknown;
    auto s = name;
    for (const juce::juce_wchar c : { '/', '\\', ':', '?', '*', '"', '<', '>', '|', '~' })
        s = s.replaceCharacter (c, '_');
    s = s.trim();
    // A name of only white space would give an empty path step; it counts as unknown.
    if (s.isEmpty())
        return unknown;
    s = replaceFinalStop (s);
    if (s.length() > NAME_LIMIT)
        s = replaceFinalStop (s.substring (0, NAME_LIMIT).trim());
    return s;
}

// What stat reports for a regular file; for a missing path or a non-file the fields stay zero and
// isFile is false.
struct FileFacts
{
    bool isFile = false;
    int64_t size = 0;
    struct timespec modified
    {};
    struct timespec accessed
    {};
};

FileFacts factsOf (const juce::String& path)
{
    FileFacts f;
    struct stat st
    {};
    // stat follows symbolic links, so a link to a regular file counts as that file; directories
    // and devices do not count.
    if (::stat (path.toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode))
    {
        f.isFile = true;
        f.size = int64_t (st.st_size);
        f.modified = st.st_mtim;
        f.accessed = st.st_atim;
    }
    return f;
}

/** A copy is up to date when it is a file of the same size and modification time (to the
    second: copies on FAT volumes keep no finer times). */
bool isUpToDate (const FileFacts& copy, const FileFacts& audio)
{
    return copy.isFile && audio.isFile && copy.size == audio.size && copy.modified.tv_sec == audio.modified.tv_sec;
}

// Climbs to the nearest folder that exists, so statvfs and the mount lookup work for folders not
// yet created: "/a/b/c" with only "/a" present gives "/a". A path with no slash past its first
// character ends at "/"; an empty path stays empty.
juce::String existingAncestor (juce::String path)
{
    while (path.isNotEmpty() && ! juce::File (path).exists())
    {
        const int slash = path.lastIndexOfChar ('/');
        if (slash <= 0)
            return "/";
        path = path.substring (0, slash);
    }
    return path;
}

/** Upper bound of the bytes one VALUE line of "contents.xml" takes: every byte of key and
    value may become a six-byte entity. */
uint64_t valueLineBound (uint64_t keyBytes, uint64_t valueBytes)
{
    // The 32 bytes cover the element markup; key 8 bytes and value 40 bytes give 32 + 6 * 48 =
    // 320.
    return 32 + 6 * (keyBytes + valueBytes);
}

juce::String fileNameOf (const juce::String& path)
{
    // The whole path when it contains no "/".
    return path.fromLastOccurrenceOf ("/", false, false);
}

/** The ordered key-value set of "contents.xml": keys keep the place where they were first set. */
class OrderedProperties
{
public:
    // A repeated key overwrites its value in place, so its line keeps the position of its first
    // set; index maps each key to that position in values.
    void set (const juce::String& key, const juce::String& value)
    {
        const auto it = index.find (key);
        if (it != index.end())
            values[it->second].second = value;
        else
        {
            index.emplace (key, values.size());
            values.emplace_back (key, value);
        }
    }
    juce::String get (const juce::String& key) const
    {
        const auto it = index.find (key);
        return it != index.end() ? values[it->second].second : juce::String();
    }
    bool contains (const juce::String& key) const { return index.count (key) != 0; }

    // VALUE elements are written in insertion order; writeTo's false result is what runBackup
    // reports as an unwritable contents file.
    bool save (const juce::File& file) const
    {
        juce::XmlElement doc ("PROPERTIES");
        for (const auto& kv : values)
        {
            auto* e = doc.createNewChildElement ("VALUE");
            e->setAttribute ("name", kv.first);
            e->setAttribute ("val", kv.second);
        }
        return doc.writeTo (file);
    }

private:
    std::map<juce::String, size_t> index;
    std::vector<std::pair<juce::String, juce::String>> values;
};

// The longest mount point containing path is the volume root: with mounts "/" and "/media/usb",
// "/media/usb/a.mp3" gives "/media/usb". "/" when none matches.
juce::String defaultVolumeRootOf (const juce::String& path)
{
    juce::String best;
    for (const auto& m : platform::Volumes::system().mounts())
    {
        const juce::String mount = noTrailingSlash (juce::String (juce::CharPointer_UTF8 (m.mountPoint.c_str())));
        if (isInFolder (path, mount) && mount.length() > best.length())
            best = mount;
    }
    return best.isNotEmpty() ? best : juce::String ("/");
}

// Bytes available to unprivileged users on the volume holding path (or its nearest existing
// ancestor); -1 when statvfs fails, which callers treat as unknown and do not block on.
int64_t defaultFreeSpace (const juce::String& path)
{
    struct statvfs vfs
    {};
    if (::statvfs (existingAncestor (path).toRawUTF8(), &vfs) != 0)
        return -1;
    return int64_t (vfs.f_bavail) * int64_t (vfs.f_frsize);
}

bool defaultIsFat32 (const juce::String& path)
{
    // vfat is FAT32 for any volume large enough to matter here (FAT16 ends below 4 GiB).
    const auto existing = existingAncestor (path);
    juce::String best;
    std::string fsType;
    for (const auto& m : platform::Volumes::system().mounts())
    {
        const juce::String mount = noTrailingSlash (juce::String (juce::CharPointer_UTF8 (m.mountPoint.c_str())));
        // ">=" lets a later mount at the same longest point win, so the file system type is that
        // of the last such mount listed.
        if (isInFolder (existing, mount) && mount.length() >= best.length())
        {
            best = mount;
            fsType = m.fsType;
        }
    }
    return fsType == "vfat";
}
}

// ---- special folders -------------------------------------------------------------------------
SpecialFolders SpecialFolders::ofThisUser()
{
    using L = juce::File::SpecialLocationType;
    // Same order as SPECIAL_FOLDER_KEYS, so folders[i] is saved under keyOf (i).
    const L kinds[7] = { juce::File::commonApplicationDataDirectory, juce::File::userApplicationDataDirectory,
                         juce::File::userMusicDirectory, juce::File::userMoviesDirectory,
                         juce::File::userDocumentsDirectory, juce::File::userDesktopDirectory,
                         juce::File::userHomeDirectory };
    SpecialFolders f;
    for (int i = 0; i < 7; ++i)
        f.folders[i] = noTrailingSlash (toSlashPath (juce::File::getSpecialLocation (kinds[i]).getFullPathName()));
    return f;
}

const char* SpecialFolders::keyOf (int index)
{
    // An index outside 0..6 gives "".
    return index >= 0 && index < 7 ? SPECIAL_FOLDER_KEYS[index] : "";
}

// ---- environment -----------------------------------------------------------------------------
CollectionBackup::Environment CollectionBackup::libraryEnvironment()
{
    Environment env;
    env.readTracks = [] (std::vector<BackupTrack>& out) {
        TrackRowArray rows;
        // On a query failure the hook returns false with out untouched; both callers ignore the
        // result, so they see no tracks.
        if (dsqlGetAllContent (KIND_LIBRARY, &rows) != 0)
            return false;
        const RowDataTrack* previous = nullptr;
        out.reserve (size_t (rows.size()));
        for (auto* row : rows)
        {
            // Each row is resolved with the row before it passed in, so rows are handled in query
            // order.
            resolveTrackSubRows (KIND_LIBRARY, *row, previous);
            previous = row;
            out.push_back ({ row->id, row->artist.getName(), row->album.getName(), row->filePath });
        }
        return true;
    };
    env.readPropertyInfo = [] (int32_t& dbId, int32_t& contentIdMax) {
        // The property query runs only inside an entered CellarSection; if it cannot be entered,
        // the info counts as unavailable.
        CellarSection section ("db::CollectionBackup::readPropertyInfo");
        if (! section.entered())
            return false;
        juce::String version;
        return mst_get_property_info (&dbId, &contentIdMax, version) == 0;
    };
    env.volumeRootOf = defaultVolumeRootOf;
    env.freeSpace = defaultFreeSpace;
    env.isFat32 = defaultIsFat32;
    return env;
}

CollectionBackup::CollectionBackup (Environment e) : env (std::move (e)) {}

// ---- names and roots -------------------------------------------------------------------------
juce::String CollectionBackup::getMusicBackupPath (const BackupTrack& track, const juce::String& archivePath)
{
    // Builds <music backup folder>/<artist>/<album>/<id>_<stem><ext>. contentId 26, "/m/Song.mp3",
    // artist "A" and empty album give ".../A/UnknownAlbum/0000001A_Song.mp3"; the eight-digit hex
    // id keeps names of different tracks apart.
    const auto artist = safeFolderName (track.artist, "UnknownArtist");
    const auto album = safeFolderName (track.album, "UnknownAlbum");

    // The audio file's own name: after the last "/" or "\", split at its last ".".
    const auto path = toSlashPath (track.filePath);
    const auto fileName = path.fromLastOccurrenceOf ("/", false, false);
    const int dot = fileName.lastIndexOfChar ('.');
    const auto stem = dot >= 0 ? fileName.substring (0, dot) : fileName;
    const auto extension = dot >= 0 ? fileName.substring (dot) : juce::String();

    auto name = (juce::String::formatted ("%08X_", uint32_t (track.contentId)) + stem).trim();
    // Name plus extension is held to NAME_LIMIT with the extension kept whole: ".flac" and a
    // 60-character name leave 43 characters. An extension of 48 or more characters stops any cut.
    if (extension.length() < NAME_LIMIT && name.length() > NAME_LIMIT - extension.length())
        name = name.substring (0, NAME_LIMIT - extension.length()).trim();

    return LibraryFiles::getMusicBackupFolder (archivePath) + "/" + artist + "/" + album + "/" + name + extension;
}

juce::String CollectionBackup::rootFolderOf (const juce::String& trackPath) const
{
    // The first special folder in array order that contains the track wins, so the shared
    // application-data folder is tried before the user's home.
    for (const auto& folder : env.specialFolders.folders)
        if (isInFolder (trackPath, folder))
            return folder;
    // The volume root, or "/" when no hook is set.
    return env.volumeRootOf ? env.volumeRootOf (trackPath) : juce::String ("/");
}

// Each unit takes over above 1000 of the next smaller one, with two truncated decimals: 1,000,000
// bytes gives ": 976.56 KB", 1,572,864,000 gives ": 1.46 GB".
juce::String CollectionBackup::neededSpaceText (uint64_t needed)
{
    auto scaled = [needed] (uint64_t unit, const char* word) {
        return juce::String::formatted (": %d.%02d ", int (needed / unit), int ((needed % unit) * 100 / unit))
               + TRANS (word);
    };
    if (needed > 1048576000ull)
        return scaled (1073741824ull, "GB");
    if (needed > 1024000ull)
        return scaled (1048576ull, "MB");
    if (needed > 1000ull)
        return scaled (1024ull, "KB");
    return juce::String::formatted (needed == 0 ? ": %d Byte" : ": %d Bytes", int (needed));
}

// ---- preparation -----------------------------------------------------------------------------
uint64_t CollectionBackup::estimateContentsSize (const std::vector<BackupTrack>& tracks,
                                                 const juce::String& archivePath, bool withMusic) const
{
    // Upper bound mirroring what runBackup writes: one line per copied track, one total per root,
    // DIRECTORY_ARRAY, DB_ID, CONTENT_ID_MAX, CONTENT_NUM and the seven special folders.
    const auto musicFolder = LibraryFiles::getMusicBackupFolder (archivePath);
    uint64_t bytes = 128; // declaration, root element
    juce::StringArray roots;
    for (const auto& t : tracks)
    {
        const auto trackPath = toSlashPath (t.filePath);
        // runBackup skips the same tracks, so they add no line and no root.
        if (! isAbsoluteLibraryPath (trackPath))
            continue;
        if (withMusic)
        {
            const auto copy = getMusicBackupPath (t, archivePath).substring (musicFolder.length());
            // The key is the eight hex digits; the value is the copy path relative to the music
            // folder.
            bytes += valueLineBound (8, uint64_t (copy.getNumBytesAsUTF8()));
        }
        // Roots are collected even without music, since DIRECTORY_ARRAY lists them either way.
        roots.addIfNotAlreadyThere (rootFolderOf (trackPath));
    }
    uint64_t rootBytes = 0;
    for (const auto& r : roots)
    {
        // One extra byte per root for the comma joining them.
        rootBytes += uint64_t (r.getNumBytesAsUTF8()) + 1;
        if (withMusic)
            bytes += valueLineBound (uint64_t (r.getNumBytesAsUTF8()), 20);
    }
    bytes += valueLineBound (14, rootBytes); // DIRECTORY_ARRAY
    // Values are bounded by 11 characters for a signed 32-bit number and 20 for a 64-bit total or
    // count.
    bytes += valueLineBound (5, 11) + valueLineBound (14, 11) + valueLineBound (11, 20);
    for (int i = 0; i < 7; ++i)
        bytes += valueLineBound (32, uint64_t (env.specialFolders.folders[i].getNumBytesAsUTF8()));
    return bytes;
}

// Returns true even when cancelled part-way; the lists and totals then hold only what was gathered
// before cancelling.
bool CollectionBackup::prepareBackup (LibraryWorkerThread* worker, const juce::String& archivePath, bool withMusic,
                                      uint64_t& archiveSize, uint64_t& musicBytes, uint64_t& stepCount,
                                      juce::StringArray& databaseFiles, juce::StringArray& appDataFiles,
                                      juce::StringArray& settingsFiles, juce::StringArray& analysisFiles)
{
    archiveSize = musicBytes = stepCount = 0;
    databaseFiles.clear();
    appDataFiles.clear();
    settingsFiles.clear();
    analysisFiles.clear();
    auto cancelled = [worker] { return worker != nullptr && worker->isCancelled(); };

    std::vector<BackupArchiveWriter::EntrySize> sizes;
    // nameAt (i) is asked for names until it returns ""; a name whose file is missing is skipped
    // but the walk goes on. Each found file is one entry named by its file name, as runBackup
    // names it, and one progress step.
    auto addGroup = [&] (const juce::String& folder, juce::String (*nameAt) (int), juce::StringArray& list) {
        for (int i = 0;; ++i)
        {
            const auto name = nameAt (i);
            if (name.isEmpty() || cancelled())
                return;
            const auto path = folder + "/" + name;
            const auto facts = factsOf (path);
            if (! facts.isFile)
                continue;
            list.add (path);
            sizes.push_back ({ uint64_t (name.getNumBytesAsUTF8()), uint64_t (facts.size) });
            ++stepCount;
        }
    };
    addGroup (LibraryFiles::getLibraryFolderPath(), &LibraryFiles::getDatabaseFileName, databaseFiles);
    addGroup (LibraryFiles::getAppDataFolderPath(), &LibraryFiles::getApplicationDataFileName, appDataFiles);
    addGroup (LibraryFiles::getSettingsFileFolder(), &LibraryFiles::getSettingsFileName, settingsFiles);

    const auto root = LibraryFiles::getAnalysisRootFolder();
    for (int i = 0; LibraryFiles::getAnalysisFolderName (i).isNotEmpty() && ! cancelled(); ++i)
    {
        const juce::File folder (root + "/" + LibraryFiles::getAnalysisFolderName (i));
        if (! folder.isDirectory())
            continue;
        // Recursive, following symbolic links but not into cycles.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
        {
            if (cancelled())
                break;
            const auto path = toSlashPath (f.getFullPathName());
            const auto facts = factsOf (path);
            // Entry names are paths relative to root; runBackup fails on a file outside root, so
            // such files are never listed.
            if (! facts.isFile || ! path.startsWith (root + "/"))
                continue;
            analysisFiles.add (path);
            sizes.push_back ({ uint64_t (path.substring (root.length() + 1).getNumBytesAsUTF8()), uint64_t (facts.size) });
            ++stepCount;
        }
    }

    std::vector<BackupTrack> tracks;
    if (env.readTracks)
        env.readTracks (tracks);
    for (const auto& t : tracks)
    {
        if (cancelled())
            break;
        const auto trackPath = toSlashPath (t.filePath);
        const auto copyPath = getMusicBackupPath (t, archivePath);
        if (! isAbsoluteLibraryPath (trackPath) || ! isAbsoluteLibraryPath (copyPath))
            continue;
        // Every track with absolute paths is a step even without music, because runBackup calls
        // stepDone for each.
        ++stepCount;
        if (! withMusic)
            continue;
        const auto audio = factsOf (trackPath);
        // Up-to-date copies already occupy their space, so only audio that will be copied again is
        // added to the needed bytes.
        if (audio.isFile && ! isUpToDate (factsOf (copyPath), audio))
            musicBytes += uint64_t (audio.size);
    }

    // "contents.xml" is written last; its size is bounded from what it will hold.
    sizes.push_back ({ 12, estimateContentsSize (tracks, archivePath, withMusic) });
    // "contents.xml" is the last entry, matching the order runBackup queues it in.
    archiveSize = BackupArchiveWriter::predictSize (sizes, env.limits);

    if (worker != nullptr)
        worker->disableCancel();
    return true;
}

// ---- writing ---------------------------------------------------------------------------------
bool CollectionBackup::copyMusicFile (const juce::String& from, const juce::String& to, int64_t size)
{
    // Any existing copy is made writable and deleted first; any failing step returns false.
    const juce::File copy (to);
    if (copy.exists())
    {
        if (! copy.hasWriteAccess() && ! copy.setReadOnly (false))
            return false;
        if (! copy.deleteFile())
            return false;
    }
    const auto folder = copy.getParentDirectory();
    // The target folder may not exist yet, so free space is asked of its nearest existing
    // ancestor; -1 means unknown and the copy goes ahead.
    const int64_t free = env.freeSpace ? env.freeSpace (existingAncestor (folder.getFullPathName())) : -1;
    if (free >= 0 && free < size)
        return false;
    if (! folder.createDirectory().wasOk())
        return false;
    std::error_code ec;
    if (! std::filesystem::copy_file (from.toStdString(), to.toStdString(), std::filesystem::copy_options::overwrite_existing, ec))
        return false;
    // The copy takes the audio file's times, which is how the next backup knows it.
    const auto audio = factsOf (from);
    // utimensat takes access time first, then modification time; isUpToDate later compares the
    // latter to the second.
    const struct timespec times[2] = { audio.accessed, audio.modified };
    return ::utimensat (AT_FDCWD, to.toRawUTF8(), times, 0) == 0;
}

// Files are only queued while looping: the archive is written by builder.write at the end, so a
// cancel or error before it leaves the target as it was. Queue order is database, application
// data, settings, analysis, then contents.xml.
bool CollectionBackup::runBackup (LibraryWorkerThread* worker, const juce::String& archivePath, bool withMusic,
                                  uint64_t stepCount, const juce::StringArray& databaseFiles,
                                  const juce::StringArray& appDataFiles, const juce::StringArray& settingsFiles,
                                  const juce::StringArray& analysisFiles)
{
    lastError.clear();
    auto cancelled = [worker] { return worker != nullptr && worker->isCancelled(); };
    BackupArchiveWriter builder (env.limits);
    uint64_t done = 0;
    auto stepDone = [&] {
        ++done;
        if (worker != nullptr && stepCount != 0)
            worker->setProgress (double (done) / double (stepCount));
    };

    bool ok = true;
    bool stopped = false;
    for (const auto* list : { &databaseFiles, &appDataFiles, &settingsFiles })
        for (const auto& path : *list)
        {
            // The cancel result is latched in stopped so the later loops and the contents step are
            // skipped too.
            if (stopped || (stopped = cancelled()))
                break;
            // Only the file name is used, so files from the three folders sit at the archive's top
            // level.
            builder.addFile (fileNameOf (path), path);
            stepDone();
        }
    const auto analysisRoot = LibraryFiles::getAnalysisRootFolder();
    for (const auto& path : analysisFiles)
    {
        if (stopped || (stopped = cancelled()))
            break;
        if (! path.startsWith (analysisRoot + "/"))
        {
            lastError = "analysis file outside the analysis root: " + path;
            ok = false;
            break;
        }
        // The entry name is the path relative to the analysis root, keeping its sub-folders.
        builder.addFile (path.substring (analysisRoot.length() + 1), path);
        stepDone();
    }

    const auto contentsPath = LibraryFiles::getBackupContentsFile();
    OrderedProperties contents;
    if (! stopped && ok && contentsPath.isEmpty())
    {
        lastError = "no private temporary folder for contents.xml";
        ok = false;
    }
    if (! stopped && ok)
    {
        // A stale contents file from an earlier run is removed before a new one is built.
        juce::File (contentsPath).deleteFile();
        const auto musicFolder = LibraryFiles::getMusicBackupFolder (archivePath);
        juce::StringArray roots;
        std::map<juce::String, uint64_t> totals;
        uint64_t recordCount = 0;
        std::vector<BackupTrack> tracks;
        if (env.readTracks)
            env.readTracks (tracks);

        // Each copy raises its root's running total and rewrites the root's value, which keeps the
        // position of its first copy: tracks of 3 MiB and 5 MiB under one root leave "8388608".
        auto recordCopy = [&] (const juce::String& root, const BackupTrack& t, const juce::String& copyPath, int64_t size) {
            roots.addIfNotAlreadyThere (root);
            totals[root] += uint64_t (size);
            contents.set (root, juce::String (totals[root]));
            contents.set (juce::String::formatted ("%08X", uint32_t (t.contentId)), copyPath.substring (musicFolder.length()));
        };

        for (const auto& t : tracks)
        {
            if (! ok || (stopped = cancelled()))
                break;
            const auto trackPath = toSlashPath (t.filePath);
            const auto copyPath = getMusicBackupPath (t, archivePath);
            if (! isAbsoluteLibraryPath (trackPath) || ! isAbsoluteLibraryPath (copyPath))
                continue;
            const auto root = rootFolderOf (trackPath);
            const auto audio = factsOf (trackPath);
            // Without music, or when the audio file is missing, only the root is noted; the track
            // still counts toward CONTENT_NUM and progress.
            if (! withMusic || ! audio.isFile)
                roots.addIfNotAlreadyThere (root);
            else if (isUpToDate (factsOf (copyPath), audio))
                recordCopy (root, t, copyPath, audio.size);
            else if (copyMusicFile (trackPath, copyPath, audio.size))
                recordCopy (root, t, copyPath, audio.size);
            else
            {
                lastError = "cannot copy " + trackPath + " to " + copyPath;
                ok = false;
                break;
            }
            ++recordCount;
            stepDone();
        }

        if (! stopped && ok)
        {
            int32_t dbId = 0, contentIdMax = 0;
            // DB_ID and CONTENT_ID_MAX are written only when the property info could be read.
            if (env.readPropertyInfo && env.readPropertyInfo (dbId, contentIdMax))
            {
                contents.set ("DB_ID", juce::String (dbId));
                contents.set ("CONTENT_ID_MAX", juce::String (contentIdMax));
            }
            contents.set ("CONTENT_NUM", juce::String (recordCount));
            // Roots in the order they were first met, joined by commas.
            contents.set ("DIRECTORY_ARRAY", roots.joinIntoString (","));
            for (int i = 0; i < 7; ++i)
                contents.set (SpecialFolders::keyOf (i), env.specialFolders.folders[i]);
            // contents.xml is queued last; builder reads it only in write, so it must exist until
            // then.
            if (contents.save (juce::File (contentsPath)))
                builder.addFile ("contents.xml", contentsPath);
            else
            {
                lastError = "cannot write " + contentsPath;
                ok = false;
            }
        }
    }

    if (worker != nullptr)
        worker->disableCancel();
    // write's own reason replaces lastError when it fails.
    if (! stopped && ok && ! builder.write (archivePath, &lastError))
        ok = false;
    // Removed after writing in every case, as the archive then holds its own copy.
    if (contentsPath.isNotEmpty())
        juce::File (contentsPath).deleteFile();
    return ok;
}

// ---- the interactive operation ----------------------------------------------------------------
void CollectionBackup::backupCollection (BackupPrompts& prompts)
{
    auto removeContents = [] {
        const juce::File contents (LibraryFiles::getBackupContentsFile());
        if (contents.exists())
        {
            if (! contents.hasWriteAccess())
                contents.setReadOnly (false);
            contents.deleteFile();
        }
    };
    // A contents file left by an earlier run is removed before anything starts.
    removeContents();
    if (! prompts.confirmLongOperation())
        return;
    // A negative answer cancels; 1 means music is copied too.
    const int music = prompts.askBackUpMusic();
    if (music < 0)
        return;

    BackupJobRecord job;
    job.withMusic = music == 1;
    const auto proposed = LibraryFiles::getDefaultBackupFolder() + "/" + LibraryFiles::getDefaultBackupFileName();
    // Asks again until the chosen target is writable or the user cancels with an empty choice.
    for (;;)
    {
        const auto chosen = prompts.chooseArchive (proposed);
        if (chosen.isEmpty())
            return;
        const juce::File file (chosen);
        bool writable = false;
        // An existing target must be a regular file that is writable or can be made so.
        if (file.exists())
            writable = file.existsAsFile() && (file.hasWriteAccess() || file.setReadOnly (false));
        else
        {
            // A test file in the chosen folder, which must exist already.
            const int fd = ::open (chosen.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
            {
                ::close (fd);
                writable = ::unlink (chosen.toRawUTF8()) == 0;
            }
        }
        if (writable)
        {
            job.archivePath = toSlashPath (chosen);
            break;
        }
        prompts.showMessage (TRANS ("Data cannot be written in the specified folder(s)."));
    }

    if (env.clearAnalysisQueue)
        env.clearAnalysisQueue();
    if (env.notifyDecksOfBackup)
        env.notifyDecksOfBackup();

    const auto folder = job.archivePath.upToLastOccurrenceOf ("/", false, false);
    // After the message, CancelBackupThread runs cancelBackup under a "Please wait" worker.
    auto refuse = [&] (const juce::String& message) {
        prompts.showMessage (message);
        CancelBackupThread wait (*this);
        prompts.runWorker (wait);
    };
    // Invoked at once so every early return still reaches startAutoAnalysis and removeContents
    // below.
    [&] {
        {
            PrepareBackupThread prepare (*this, job);
            prompts.runWorker (prepare);
            if (! prepare.succeeded())
                return;
        }
        // The file system is checked only when the predicted archive is too large for FAT32.
        if (! fitsOnFat32 (job.archiveSize) && env.isFat32 && env.isFat32 (folder))
        {
            refuse (TRANS ("If a drive is formatted by FAT32, you cannot create files larger than 4GB on it. \n"
                           "Please use a drive formatted by NTFS, exFAT or HFS+. "));
            return;
        }
        // Both the archive and the new music copies are checked against the free space of the
        // archive's folder; unknown free space (-1) skips the check.
        const uint64_t needed = job.archiveSize + job.musicBytes;
        const int64_t free = env.freeSpace ? env.freeSpace (folder) : -1;
        if (free >= 0 && needed > uint64_t (free))
        {
            refuse (TRANS ("Insufficient space left on device") + "\n" + TRANS ("Needed Space") + neededSpaceText (needed));
            return;
        }
        LibraryBackupThread write (*this, job);
        prompts.runWorker (write);
        if (write.succeeded())
            prompts.showMessage (TRANS ("Collection was backed up."));
        else if (write.wasCancelled())
            prompts.showMessage (TRANS ("Backup has been canceled."));
        else
            prompts.showMessage (TRANS ("Failed to back up the collection."));
    }();
    if (env.startAutoAnalysis)
        env.startAutoAnalysis();
    removeContents();
}

// ---- workers ---------------------------------------------------------------------------------
namespace
{
constexpr const char* BACKUP_CANCEL_QUESTION = "Are you sure you want to cancel backing up the collection?";

// The job's fields are handed over by address in params, ending with nullptr; text1 and flag carry
// the archive path and music choice that doWork reads back.
LibraryWorkerParams backupParams (const char* title, bool progressBar, BackupJobRecord& job)
{
    LibraryWorkerParams p;
    p.title = title;
    p.cancelQuestionText = BACKUP_CANCEL_QUESTION;
    p.hasProgressBar = progressBar;
    p.hasCancelButton = true;
    p.confirmCancel = true;
    p.text1 = job.archivePath;
    p.flag = job.withMusic;
    p.params = { &job.archiveSize, &job.musicBytes, &job.stepCount, &job.databaseFiles, &job.appDataFiles,
                 &job.settingsFiles, &job.analysisFiles, nullptr };
    return p;
}

LibraryWorkerParams pleaseWaitParams()
{
    LibraryWorkerParams p;
    p.title = "Please wait";
    return p;
}
}

PrepareBackupThread::PrepareBackupThread (CollectionBackup& b, BackupJobRecord& j)
    : LibraryWorkerThread (backupParams ("Preparing backup...", false, j)), backup (b), job (j)
{
}

bool PrepareBackupThread::doWork()
{
    // text1 and flag were set from the job by backupParams in the constructor.
    return backup.prepareBackup (this, text1, flag, job.archiveSize, job.musicBytes, job.stepCount, job.databaseFiles,
                                 job.appDataFiles, job.settingsFiles, job.analysisFiles);
}

LibraryBackupThread::LibraryBackupThread (CollectionBackup& b, BackupJobRecord& j)
    : LibraryWorkerThread (backupParams ("Back up Collection", true, j)), backup (b), job (j)
{
}

bool LibraryBackupThread::doWork()
{
    return backup.runBackup (this, text1, flag, job.stepCount, job.databaseFiles, job.appDataFiles, job.settingsFiles,
                             job.analysisFiles);
}

CancelBackupThread::CancelBackupThread (CollectionBackup& b) : LibraryWorkerThread (pleaseWaitParams()), backup (b) {}

bool CancelBackupThread::doWork()
{
    return backup.cancelBackup();
}
}
