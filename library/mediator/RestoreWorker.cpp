/*
 * Carries out the restore jobs that run on a worker thread. prepareRestore stages the present
 * library files, runRestore extracts the backup and moves the tracks onto this computer, and
 * cancelRestore rolls the staging back. All three share the StagingLists that staging fills, and
 * runRestore ends by committing or rolling back those lists, so it needs the lists a successful
 * prepareRestore left. RestoreLayout, built from LibraryFiles, names each group's folder and
 * files, and RestoreServices supplies the library operations as optional callbacks. mapTrackPath
 * translates a track path recorded on the backup's computer to this one, using folder pairs and
 * drive roots from the backup's contents file.
 */
#include "library/mediator/RestoreWorker.h"

#include "library/mediator/LibraryFiles.h"
#include "library/mediator/UnZipFile.h"
#include "library/model/SafeXmlReader.h"

namespace db
{
namespace
{
juce::String slash (const juce::String& path) { return path.replaceCharacter ('\\', '/'); }

// Only a leading '/' counts, so a drive-letter path such as "C:/x" is not absolute here;
// mapTrackPath handles drive letters before it reaches this check.
bool isAbsolutePath (const juce::String& path) { return path.startsWithChar ('/'); }

bool hasParentStep (const juce::String& path)
{
    juce::StringArray parts;
    parts.addTokens (path, "/", "");
    // Looks for a whole ".." step, so "a..b" passes; a path containing a NUL character is rejected
    // as well.
    return parts.contains ("..") || path.containsChar (0);
}

bool cancelledNow (const RestoreJobControl& job) { return job.isCancelled && job.isCancelled(); }

void showProgress (const RestoreJobControl& job, int64_t done, int64_t total)
{
    // A zero or negative total leaves the bar untouched, which also avoids dividing by zero.
    if (job.setProgress && total > 0)
        job.setProgress ((double) done / (double) total);
}

// Two files are the same copy when their sizes are equal and the present one is not older.
bool sameCopy (const juce::File& present, const juce::File& copy)
{
    // Sizes must match exactly, while the present file may be as new as the copy or newer.
    return present.getSize() == copy.getSize() && present.getLastModificationTime() >= copy.getLastModificationTime();
}

// newPath's folder, name + 1, 2, ... + extension: the first that does not exist.
juce::File numberedSibling (const juce::File& file)
{
    // Counts up without limit until a free name turns up: "song.mp3" becomes "song1.mp3", then
    // "song2.mp3".
    for (int n = 1;; ++n)
    {
        const auto candidate = file.getSiblingFile (file.getFileNameWithoutExtension() + juce::String (n) + file.getFileExtension());
        if (! candidate.exists())
            return candidate;
    }
}
}

// Entry i names the same special folder as localFolders[i] in readFolderPairs, so both arrays must
// keep the same order.
const std::array<const char*, 7> specialFolderKeys = { "commonApplicationDataDirectory", "userApplicationDataDirectory",
                                                       "userMusicDirectory",             "userMoviesDirectory",
                                                       "userDocumentsDirectory",         "userDesktopDirectory",
                                                       "userHomeDirectory" };

RestoreLayout makeLibraryRestoreLayout()
{
    RestoreLayout layout;
    layout.libraryFolder = LibraryFiles::getLibraryFolderPath();
    layout.appDataFolder = LibraryFiles::getAppDataFolderPath();
    layout.settingsFolder = LibraryFiles::getSettingsFileFolder();
    layout.analysisRoot = LibraryFiles::getAnalysisRootFolder();
    layout.contentsFile = LibraryFiles::getBackupContentsFile();
    // Reads a numbered LibraryFiles table up to its first empty entry, so an empty name ends each
    // list.
    const auto table = [] (juce::String (*entry) (int)) {
        juce::StringArray names;
        for (int i = 0; entry (i).isNotEmpty(); ++i)
            names.add (entry (i));
        return names;
    };
    layout.databaseNames = table (&LibraryFiles::getDatabaseFileName);
    layout.dataNames = table (&LibraryFiles::getApplicationDataFileName);
    layout.settingsNames = table (&LibraryFiles::getSettingsFileName);
    layout.analysisFolders = table (&LibraryFiles::getAnalysisFolderName);
    layout.pathSettingKeys = table (&LibraryFiles::getPathSettingKey);
    return layout;
}

std::array<StagingGroup, stagingGroupCount> makeStagingGroups (const RestoreLayout& layout)
{
    // The array position must match StagingGroupIndex, since staging uses it as the group index;
    // only the analysis group is searched recursively.
    return { StagingGroup { layout.libraryFolder, layout.databaseNames, false },
             StagingGroup { layout.appDataFolder, layout.dataNames, false },
             StagingGroup { layout.settingsFolder, layout.settingsNames, false },
             StagingGroup { layout.analysisRoot, layout.analysisFolders, true } };
}

BackupContents::BackupContents (const juce::File& file)
{
    if (! file.existsAsFile())
        return;
    juce::String error;
    const auto root = parseXmlFileSafely (file, error);
    // A file that is missing, unparsable or has the wrong root tag leaves loaded false and the
    // values empty.
    if (root == nullptr || ! root->hasTagName ("PROPERTIES"))
        return;
    for (const auto* e : root->getChildWithTagNameIterator ("VALUE"))
        if (e->hasAttribute ("name"))
            values.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
    loaded = true;
}

int64_t BackupContents::getInt64 (const juce::String& key) const
{
    const auto text = getValue (key).trim();
    // Text holding anything other than digits and minus signs, such as "1.5" or "12 MB", reads as
    // 0 rather than as a partial number.
    if (text.isEmpty() || ! text.containsOnly ("-0123456789"))
        return 0;
    return text.getLargeIntValue();
}

bool isPathUnder (const juce::String& path, const juce::String& prefix)
{
    if (prefix.isEmpty() || ! path.startsWith (prefix))
        return false;
    // Matches whole path steps only: "/Music" holds "/Music" and "/Music/a" but not "/Musical". A
    // prefix that already ends in '/' needs no separator check.
    return path.length() == prefix.length() || prefix.endsWithChar ('/') || path[prefix.length()] == '/';
}

int64_t freeBytesOnVolumeOf (const juce::String& path)
{
    juce::File f (path);
    // Climbs to the nearest existing ancestor, so a folder not yet created still reports its
    // volume's free space. The loop stops at the root, whose parent is itself.
    while (! f.exists() && f.getParentDirectory() != f)
        f = f.getParentDirectory();
    return f.getBytesFreeOnVolume();
}

std::array<FolderPair, 7> readFolderPairs (const BackupContents& contents, const std::array<juce::String, 7>& localFolders)
{
    std::array<FolderPair, 7> pairs;
    for (size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = { slash (contents.getValue (specialFolderKeys[i])), slash (localFolders[i]) };
    return pairs;
}

juce::String mapTrackPath (const juce::String& oldPath, const std::array<FolderPair, 7>& pairs,
                           const juce::StringArray& roots, const juce::String& relocationRoot)
{
    auto newPath = slash (oldPath);
    for (const auto& pair : pairs)
        if (pair.backupSide != pair.localSide && isPathUnder (newPath, pair.backupSide))
        {
            newPath = pair.localSide + newPath.substring (pair.backupSide.length());
            return newPath;
        }

    if (newPath.length() <= 1)
        return {};
    // A ':' as the second character marks a drive-letter path. With relocation root "/r",
    // "C:/Music/x.mp3" becomes "/r/Music/x.mp3".
    if (newPath[1] == ':')
        return relocationRoot + newPath.substring (2); // a drive of another system
    if (newPath.startsWith ("/Volumes/"))
    {
        // Index 9 lies just past "/Volumes/", so cut finds the slash that ends the volume name.
        // "/Volumes/Ext/a.mp3" checks "/Volumes/Ext" and, when that folder is absent, becomes
        // relocationRoot + "/a.mp3".
        const auto cut = newPath.indexOfChar (9, '/');
        const auto volume = cut < 0 ? newPath : newPath.substring (0, cut);
        if (! juce::File (volume).isDirectory())
            return relocationRoot + (cut < 0 ? newPath : newPath.substring (cut));
        return newPath;
    }
    // Any other relative path cannot be placed; the caller fails on the empty result.
    if (! isAbsolutePath (newPath))
        return {};
    // The longest recorded root that holds the path stands for its drive.
    juce::String root;
    for (const auto& r : roots)
        if (isPathUnder (newPath, r) && r.length() > root.length())
            root = r;
    // A path under an absent recorded root keeps what follows the root. With root "/mnt/disk"
    // absent, "/mnt/disk/m/x.mp3" becomes relocationRoot + "/m/x.mp3". Root "/" is never replaced.
    if (root.isNotEmpty() && root != "/" && ! juce::File (root).isDirectory())
        return relocationRoot + newPath.substring (root.length());
    return newPath;
}

bool prepareRestore (const RestoreJobControl& job, const RestoreServices& services, const RestoreLayout& layout,
                     const juce::String& backupPath, StagingLists& lists)
{
    // The library is closed and the settings released before any file is moved.
    lists.clear();
    if (services.closeLibrary)
        services.closeLibrary();
    if (services.releaseSettings)
        services.releaseSettings();
    auto groups = makeStagingGroups (layout);
    if (juce::File (slash (backupPath)).getFileExtension().equalsIgnoreCase (".edb"))
    {
        // A bare master data file brings back "datafile.edb" only; nothing else is set aside.
        for (auto& g : groups)
            g.names.clear();
        // Only this name stays in any group, so only the database folder's master file is staged.
        groups[stagingDatabase].names.add ("datafile.edb");
    }
    bool cancelled = false;
    const bool ok = stageLibraryFiles (groups, lists, job, cancelled);
    // The barrier comes before the roll-back, so a cancel request can no longer interrupt moving
    // the originals back.
    if (job.disableCancel)
        job.disableCancel();
    if (cancelled || ! ok)
    {
        // After a cancel the function returns true with empty lists; after a failure it returns
        // false. In both cases the copies have been moved back.
        rollBackStaging (lists);
        lists.clear();
    }
    return ok;
}

bool cancelRestore (const RestoreServices& services, StagingLists& lists)
{
    if (services.closeLibrary)
        services.closeLibrary();
    if (services.releaseSettings)
        services.releaseSettings();
    // Always reports success, because roll-back ignores its own failures.
    rollBackStaging (lists);
    lists.clear();
    return true;
}

bool runRestore (const RestoreJobControl& job, const RestoreServices& services, const RestoreLayout& layout,
                 const juce::String& backupPath, const juce::String& relocationRoot, StagingLists& lists,
                 const juce::StringArray& keptSettingValues, juce::String* failure)
{
    // The first kept setting value, when one is given, overrides the layout's analysis root. It
    // decides where analysis entries are extracted and what commit cleans up.
    const auto analysisRoot = slash (keptSettingValues.isEmpty() ? layout.analysisRoot : keptSettingValues[0]);
    const juce::File backupFile (slash (backupPath));
    // Music file copies sit in a fixed-name folder beside the backup file; each track's relative
    // copy path is appended to it below.
    const auto musicBackupFolder = slash (backupFile.getSiblingFile ("tunevault_bak").getFullPathName());
    const juce::File contentsFile (layout.contentsFile);
    // A freeBytes service, when given, replaces the volume query.
    const auto freeBytes = services.freeBytes ? services.freeBytes : freeBytesOnVolumeOf;
    const bool bareDatabase = backupFile.getFileExtension().equalsIgnoreCase (".edb");

    UnZipFile zip (backupFile);
    const BackupContents contents (contentsFile);
    bool failed = false;
    bool cancelled = false;
    // Only the first reason is kept, and failed stays set, so every later stage is skipped.
    const auto fail = [&] (const juce::String& why) {
        if (! failed && failure != nullptr)
            *failure = why;
        failed = true;
    };
    // An archive that fails its checks restores nothing.
    if (! bareDatabase && zip.getStatus().failed())
        fail (zip.getStatus().getErrorMessage());

    // The total is the archive entries plus the contents file's CONTENT_NUM, clamped to zero;
    // entries and tracks each advance done by one.
    const int64_t total = zip.getNumEntries() + (contents.isLoaded() ? std::max<int64_t> (0, contents.getInt64 ("CONTENT_NUM")) : 0);
    int64_t done = 0;
    if (total != 0 && job.setProgress)
        job.setProgress (0.0);

    // A bare master data file replaces "datafile.edb" and nothing else.
    if (bareDatabase && ! failed && ! (cancelled = cancelledNow (job)))
    {
        const juce::File target = juce::File (layout.libraryFolder).getChildFile ("datafile.edb");
        // The library volume needs at least the file's size free before the master file is copied
        // in.
        if (freeBytes (layout.libraryFolder) < backupFile.getSize() || ! backupFile.copyFileTo (target))
            fail ("Cannot copy " + backupFile.getFullPathName() + " to " + target.getFullPathName());
    }

    // The archive's entries, each into the folder of the first group one of whose names it holds.
    struct Group { const juce::StringArray* names; juce::String folder; int index; };
    const Group groups[] = { { &layout.databaseNames, layout.libraryFolder, stagingDatabase },
                             { &layout.dataNames, layout.appDataFolder, stagingData },
                             { &layout.settingsNames, layout.settingsFolder, stagingSettings },
                             { &layout.analysisFolders, analysisRoot, stagingAnalysis } };
    // The loop stops at the first failure or cancel; later entries stay unextracted, and roll-back
    // restores the staged files.
    for (int i = 0; i < zip.getNumEntries() && ! failed && ! cancelled; ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto name = slash (entry->filename);
        const Group* group = nullptr;
        int nameIndex = -1;
        for (const auto& g : groups)
        {
            // Matching is a case-insensitive substring test where the first group and first name
            // win, so the order of groups and names decides where an entry goes.
            for (int n = 0; n < g.names->size() && group == nullptr; ++n)
                if (name.containsIgnoreCase ((*g.names)[n]))
                {
                    group = &g;
                    nameIndex = n;
                }
            if (group != nullptr)
                break;
        }
        if (group == nullptr)
        {
            // Entries that belong to no group are skipped but still advance progress.
            showProgress (job, ++done, total);
            continue;
        }
        if ((cancelled = cancelledNow (job)))
            break;
        // The check compares the entry's uncompressed size with the free space of its group's
        // volume.
        if (freeBytes (group->folder) < entry->uncompressedSize)
        {
            fail ("Insufficient space left on device: " + group->folder);
            break;
        }
        if (const auto r = zip.uncompressEntry (i, juce::File (group->folder), true); r.failed())
        {
            fail (r.getErrorMessage());
            break;
        }
        showProgress (job, ++done, total);

        // The restored browser settings wait beside the present ones for the browser to take them.
        if (group->index == stagingSettings && nameIndex == 1 && ! (cancelled = cancelledNow (job)))
        {
            // Settings name 1 is the browser settings file. After extraction it is renamed to its
            // name plus ".restore", and any older waiting file is deleted first.
            const auto present = juce::File (layout.settingsFolder).getChildFile (layout.settingsNames[1]);
            const auto waiting = present.getSiblingFile (present.getFileName() + ".restore");
            if (! present.existsAsFile()
                || (waiting.existsAsFile() && ! (makeWritable (waiting) && waiting.deleteFile()))
                || ! present.moveFileTo (waiting))
                fail ("Cannot set the restored browser settings aside: " + present.getFullPathName());
        }
    }

    // This computer's own path settings win over the restored ones.
    if (! failed && ! cancelled && services.setSetting)
        for (int j = 0; j < layout.pathSettingKeys.size() && j < keptSettingValues.size(); ++j)
            if (layout.pathSettingKeys[j].isNotEmpty())
                services.setSetting (layout.pathSettingKeys[j], keptSettingValues[j]);

    // Tracks are relocated only when the library reopens; a missing or failing openLibrary leaves
    // the track list empty.
    if (! failed && ! cancelled)
    {
        const bool open = services.openLibrary ? services.openLibrary() : false;
        const auto tracks = open && services.getTracks ? services.getTracks() : juce::Array<RowDataTrack*>();
        std::array<FolderPair, 7> pairs;
        juce::StringArray roots;
        if (contents.isLoaded())
        {
            pairs = readFolderPairs (contents, services.localFolders);
            roots.addTokens (contents.getValue ("DIRECTORY_ARRAY"), ",", "");
            roots.removeEmptyStrings();
        }
        // Where a copied music file may be written back: the mapped special folders and the
        // relocation folder.
        juce::StringArray confinedTo;
        // Only absolute local sides count, so an empty special folder adds no write target.
        for (const auto& p : pairs)
            if (isAbsolutePath (p.localSide))
                confinedTo.add (p.localSide);
        if (isAbsolutePath (relocationRoot))
            confinedTo.add (slash (relocationRoot));

        for (auto* track : tracks)
        {
            if (track == nullptr)
                continue;
            if ((cancelled = cancelledNow (job)))
                break;
            const auto oldPath = slash (track->filePath);
            // The relocation root is passed in '/' form so that mapTrackPath concatenates like
            // with like.
            auto newPath = mapTrackPath (oldPath, pairs, roots, slash (relocationRoot));
            if (! isAbsolutePath (newPath))
            {
                fail ("A track cannot be placed on this computer: " + oldPath);
                break;
            }

            // The backup's copy of the music file, confined to the music backup folder.
            juce::File copy;
            bool copyPresent = false;
            if (contents.isLoaded())
            {
                // Each track's copy is keyed by its id as eight uppercase hex digits, so id 26
                // reads key "0000001A". The value is a path relative to the music backup folder.
                const auto relative = contents.getValue (juce::String::formatted ("%08X", (unsigned) track->id));
                const auto copyPath = musicBackupFolder + relative;
                copy = juce::File (copyPath);
                // The relative path must start with '/' and contain no ".." step, so the copy
                // always lies inside the music backup folder.
                copyPresent = relative.startsWithChar ('/') && ! hasParentStep (relative) && copy.existsAsFile();
                if (copyPresent)
                {
                    // The target must also lie under a confined folder with no ".." step;
                    // otherwise the copy is ignored and only the track record moves.
                    bool writable = ! hasParentStep (newPath);
                    if (writable)
                    {
                        writable = false;
                        for (const auto& folder : confinedTo)
                            writable = writable || isPathUnder (newPath, folder);
                    }
                    copyPresent = writable;
                }
            }

            juce::File target (newPath);
            // A different file already at the target is kept; the copy goes to a numbered sibling,
            // and the track takes that path.
            if (copyPresent && target.existsAsFile() && ! sameCopy (target, copy))
            {
                target = numberedSibling (target);
                newPath = slash (target.getFullPathName());
            }
            if (copyPresent && ! target.existsAsFile())
            {
                // Missing parent folders are created. The copy's creation and modification times
                // are carried over, so sameCopy treats the result as the same file afterwards.
                if (freeBytes (newPath) < copy.getSize() || ! target.getParentDirectory().createDirectory()
                    || ! copy.copyFileTo (target))
                {
                    fail ("Cannot copy " + copy.getFullPathName() + " to " + newPath);
                    break;
                }
                target.setCreationTime (copy.getCreationTime());
                target.setLastModificationTime (copy.getLastModificationTime());
            }
            else if (copyPresent && ! sameCopy (target, copy))
            {
                // Reached only when a target differing from the copy is present here after the
                // earlier checks.
                fail ("The music file changed during the restore: " + newPath);
                break;
            }
            // Every placed track is handed to relocate with its old and new paths and the analysis
            // root in effect, whether or not a copy was written.
            if (services.relocate)
                services.relocate (*track, oldPath, newPath, analysisRoot);
            showProgress (job, ++done, total);
        }
    }

    // From here on the outcome is settled, so the cancel option is removed before committing or
    // rolling back.
    if (job.disableCancel)
        job.disableCancel();

    if (failed || cancelled)
    {
        if (services.closeLibrary)
            services.closeLibrary();
        if (services.releaseSettings)
            services.releaseSettings();
        // Roll-back also deletes the waiting ".restore" file beside each settings original, so a
        // failed restore leaves no settings for the browser to take.
        rollBackStaging (lists, [] (int group, const juce::String& original) {
            if (group != stagingSettings)
                return;
            const juce::File waiting (original + ".restore");
            if (waiting.existsAsFile() && makeWritable (waiting))
                waiting.deleteFile();
        });
        lists.clear();
        // A cancel reports true and a failure false, as prepareRestore does.
        return ! failed;
    }
    // Success deletes the copies and any analysis folders left without files below the analysis
    // root in effect.
    commitStaging (lists, analysisRoot);
    return true;
}
}
