/*
 * Runs the collection restore from the first confirmation to the application's quit, plus the
 * checks of folders and free space against the backup's contents.xml. restoreCollection asks, lets
 * the user pick a file, unpacks contents.xml beside the layout's contents file, compares database
 * ids and may prompt for a relocation drive. It then runs the prepare, cancel and restore jobs as
 * worker jobs that share one StagingLists, so the cancel job can undo what preparation staged.
 * Every exit goes through finish, which deletes the unpacked contents file, and each failure after
 * preparation reopens the library.
 */
#include "library/mediator/RestoreRoad.h"

#include "library/mediator/UnZipFile.h"

#include <map>

namespace db
{
namespace
{
// Backup paths may carry backslashes; every comparison here uses slash form.
juce::String slash (const juce::String& path) { return path.replaceCharacter ('\\', '/'); }
// A relative or empty path is rejected before the file system is asked.
bool isExistingAbsoluteFolder (const juce::String& path) { return path.startsWithChar ('/') && juce::File (path).isDirectory(); }

juce::StringArray backupFolders (const BackupContents& contents)
{
    juce::StringArray folders;
    // DIRECTORY_ARRAY is comma-separated; empty entries, e.g. from a trailing comma, are dropped.
    folders.addTokens (contents.getValue ("DIRECTORY_ARRAY"), ",", "");
    folders.removeEmptyStrings();
    return folders;
}

// The local folder a backup folder maps to, or the folder itself when no pair holds it.
juce::String probeFor (const juce::String& folder, const std::array<FolderPair, 7>& pairs)
{
    // The first pair whose backup side holds the folder wins, so pair order decides overlaps; the
    // pair's local side itself is returned.
    for (const auto& pair : pairs)
        if (isPathUnder (folder, pair.backupSide))
            return pair.localSide;
    return folder;
}

void removeContentsFile (const juce::String& path)
{
    const juce::File f (path);
    // Made writable first, so a read-only leftover file can still be deleted; an absent file is
    // left alone.
    if (f.existsAsFile() && makeWritable (f))
        f.deleteFile();
}

juce::String sizeText (int64_t needed, int64_t unit, const char* name)
{
    // E.g. 1610612736 with unit 1073741824 gives whole 1 and hundredths 536870912 * 100 /
    // 1073741824 = 50, so ": 1.50 GB".
    const auto whole = needed / unit;
    const auto hundredths = (needed % unit) * 100 / unit;
    return ": " + juce::String (whole) + "." + juce::String (hundredths).paddedLeft ('0', 2) + " " + TRANS (name);
}
}

juce::String formatNeededSpace (int64_t needed)
{
    // The thresholds lie just below each unit, so 1048576001 bytes reads ": 0.97 GB"; KB and MB
    // behave alike.
    if (needed > 1048576000)
        return sizeText (needed, 1073741824, "GB");
    if (needed > 1024000)
        return sizeText (needed, 1048576, "MB");
    if (needed > 1000)
        return sizeText (needed, 1024, "KB");
    if (needed > 0)
        return ": " + juce::String (needed) + " Bytes";
    // Zero or a negative count gets the singular unit.
    return ": " + juce::String (needed) + " Byte";
}

juce::StringArray keptPathSettings (const juce::StringArray& keys, const std::function<juce::String (const juce::String&)>& getSetting,
                                    const juce::String& applicationDataFolder)
{
    juce::StringArray kept;
    for (const auto& key : keys)
    {
        // Keys after the first empty one are never read; an empty getSetting gives empty values.
        if (key.isEmpty())
            break;
        kept.add (getSetting ? getSetting (key) : juce::String());
    }
    if (! kept.isEmpty())
    {
        // Only entry 0 is checked: e.g. "C:\Data" becomes "C:/Data", which is not absolute here,
        // so applicationDataFolder takes its place.
        const auto root = slash (kept[0]);
        if (! isExistingAbsoluteFolder (root) || ! juce::File (root).hasWriteAccess())
            kept.set (0, applicationDataFolder);
    }
    return kept;
}

bool needsDrivePrompt (const BackupContents& contents, const std::array<FolderPair, 7>& pairs)
{
    for (const auto& folder : backupFolders (contents))
        if (contents.getInt64 (folder) >= 1 && ! isExistingAbsoluteFolder (probeFor (folder, pairs)))
            return true;
    return false;
}

juce::String findFolderShortOfSpace (const BackupContents& contents, const std::array<FolderPair, 7>& pairs,
                                     const juce::String& relocationRoot,
                                     const std::function<int64_t (const juce::String&)>& freeBytes, int64_t& needed)
{
    // Keyed by target folder, so backup folders that land on the same local folder or relocation
    // root are summed.
    std::map<juce::String, int64_t> totals;
    for (const auto& folder : backupFolders (contents))
    {
        const auto bytes = contents.getInt64 (folder);
        if (bytes <= 0)
            continue;
        auto key = probeFor (folder, pairs);
        if (! isExistingAbsoluteFolder (key))
            key = relocationRoot;
        auto& total = totals[key];
        total += bytes;
        // Checked after each addition: folders of 3 GB and 4 GB on a target with 5 GB free report
        // that target with needed 7 GB, the running total so far.
        if ((freeBytes ? freeBytes (key) : freeBytesOnVolumeOf (key)) < total)
        {
            needed = total;
            return key;
        }
    }
    // needed 0 with an empty key means every target fits.
    needed = 0;
    return {};
}

RestoreOutcome restoreCollection (const RestoreRoadUi& ui, const RestoreRoadServices& services)
{
    const auto title = TRANS ("Restore Collection");
    const auto& layout = services.layout;
    const auto contentsPath = layout.contentsFile;
    // An old contents file is removed first, so it is never read as this backup's.
    removeContentsFile (contentsPath);
    const auto finish = [&] (RestoreOutcome outcome) {
        removeContentsFile (contentsPath);
        return outcome;
    };
    const auto inform = [&] (const juce::String& message) {
        if (ui.inform)
            ui.inform (title, message);
    };

    // Replacing the library under a running analysis, export or import would pull its files away.
    if (services.isBackgroundWorkRunning && services.isBackgroundWorkRunning())
    {
        inform (TRANS ("The collection cannot be restored while analysis, export or import is running."));
        return finish (RestoreOutcome::busy);
    }

    // An empty confirm callback counts as declined.
    if (! ui.confirm || ! ui.confirm (title, TRANS ("Are you sure you want to overwrite the present library with a backup?") + "\n"
                                                 + TRANS ("This operation may require long time.")))
        return finish (RestoreOutcome::notStarted);
    const auto chosen = ui.chooseBackupFile ? ui.chooseBackupFile (title) : juce::String();
    if (chosen.isEmpty())
        return finish (RestoreOutcome::notStarted);
    const auto backupPath = slash (chosen);
    // For a bare ".edb" no contents.xml is unpacked, so the checks below that read it find nothing
    // loaded.
    const bool bareDatabase = juce::File (backupPath).getFileExtension().equalsIgnoreCase (".edb");

    // This one function serves both the contents.xml check and the space check.
    const auto freeBytes = services.worker.freeBytes ? services.worker.freeBytes : freeBytesOnVolumeOf;
    if (! bareDatabase)
    {
        UnZipFile zip ((juce::File (backupPath)));
        if (zip.getNumEntries() == 0)
        {
            // An archive that fails its checks is named, so the user knows why nothing happened.
            if (zip.getStatus().failed())
                inform (TRANS ("Failed to restore the collection.") + "\n" + zip.getStatus().getErrorMessage());
            return finish (RestoreOutcome::notStarted);
        }
        const auto index = zip.getIndexOfFileName ("contents.xml");
        if (index >= 0)
        {
            const auto folder = juce::File (contentsPath).getParentDirectory();
            // contents.xml is unpacked only when its uncompressed size fits in the target folder's
            // free space.
            if (freeBytes (folder.getFullPathName()) < zip.getEntry (index)->uncompressedSize
                || zip.uncompressEntry (index, folder, true).failed())
                return finish (RestoreOutcome::notStarted);
        }
    }

    int32_t presentDbId = 0, presentContentIdMax = 0;
    if (services.getPropertyInfo && ! services.getPropertyInfo (presentDbId, presentContentIdMax))
        presentDbId = presentContentIdMax = 0;

    const BackupContents contents ((juce::File (contentsPath)));
    int32_t backupDbId = 0, backupContentIdMax = 0;
    juce::String relocationRoot;
    std::array<FolderPair, 7> pairs;
    if (contents.isLoaded())
    {
        backupDbId = contents.getInt32 ("DB_ID");
        backupContentIdMax = contents.getInt32 ("CONTENT_ID_MAX");
        if (presentDbId != 0 && backupDbId != 0 && presentDbId != backupDbId)
            inform (TRANS ("This backup may be made with a different computer.") + "\n"
                    + TRANS ("Adding tracks to the same collection on multiple computers may cause troubles when you want to export such tracks.. "));
        pairs = readFolderPairs (contents, services.worker.localFolders);
        if (needsDrivePrompt (contents, pairs))
        {
            // Two local folders come first, then the drive roots; the answer starts at items[0].
            juce::StringArray items { services.worker.localFolders[2], services.worker.localFolders[6] };
            if (services.driveRoots)
                items.addArray (services.driveRoots());
            juce::String answer = items[0];
            if (! ui.askFolder
                || ! ui.askFolder (title, TRANS ("Some tracks cannot be restored to the original location(s). \n Please specify a drive letter to which they are to be restored."),
                                   items, answer))
                return finish (RestoreOutcome::notStarted);
            relocationRoot = slash (answer);
        }
    }
    if (! isExistingAbsoluteFolder (relocationRoot))
        relocationRoot = slash (services.worker.localFolders[2]);

    // Read now, before any worker job runs, and handed to runRestore.
    const auto kept = keptPathSettings (layout.pathSettingKeys, services.getSetting, services.applicationDataFolder);

    // Analysis is cancelled and decks are unloaded before any job touches the library files.
    if (services.cancelAnalysis)
        services.cancelAnalysis();
    if (services.unloadDecks)
        services.unloadDecks();

    StagingLists lists;
    const auto run = [&] (RestoreWorkerKind kind, const std::function<bool (const RestoreJobControl&)>& job) {
        // Without runWorker the job runs inline with an empty control and can never report
        // cancellation.
        if (services.runWorker)
            return services.runWorker (kind, job);
        RestoreJobControl none;
        const bool result = job (none);
        return RestoreWorkerOutcome { result, false };
    };
    const auto reopen = [&] {
        if (services.reopenLibrary)
            services.reopenLibrary();
    };

    const auto prepared = run (RestoreWorkerKind::prepare, [&] (const RestoreJobControl& job) {
        return prepareRestore (job, services.worker, layout, backupPath, lists);
    });
    // A failed or cancelled preparation both end here, with the library reopened.
    if (! prepared.succeeded)
    {
        reopen();
        return finish (RestoreOutcome::notPrepared);
    }

    if (contents.isLoaded())
    {
        int64_t needed = 0;
        // The space check runs after preparing, so cancelRestore gets the filled lists and can put
        // everything back.
        if (findFolderShortOfSpace (contents, pairs, relocationRoot, freeBytes, needed).isNotEmpty())
        {
            inform (TRANS ("Insufficient space left on device") + "\n" + TRANS ("Needed Space") + formatNeededSpace (needed));
            run (RestoreWorkerKind::cancel, [&] (const RestoreJobControl&) { return cancelRestore (services.worker, lists); });
            reopen();
            return finish (RestoreOutcome::noSpace);
        }
    }

    juce::String reason;
    const auto restored = run (RestoreWorkerKind::restore, [&] (const RestoreJobControl& job) {
        return runRestore (job, services.worker, layout, backupPath, relocationRoot, lists, kept, &reason);
    });
    if (restored.succeeded)
    {
        // Same database and a smaller backup maximum: e.g. present 5000, backup 4200 raises the
        // stored maximum back to 5000.
        if (presentDbId != 0 && backupDbId != 0 && presentDbId == backupDbId && backupContentIdMax < presentContentIdMax
            && services.setContentIdMax)
            services.setContentIdMax (backupDbId, presentContentIdMax);
        inform (TRANS ("Restore is finished.") + "\n" + TRANS ("Please restart the application."));
        // Deleted before quitting; finish deletes it again, which does nothing once the file is
        // gone.
        removeContentsFile (contentsPath);
        if (services.cancelAnalysis)
            services.cancelAnalysis();
        if (services.quitApplication)
            services.quitApplication();
        return finish (RestoreOutcome::finished);
    }
    if (restored.cancelled)
    {
        // A cancelled restore only informs and reopens; no cancel job runs here.
        inform (TRANS ("Restore is canceled."));
        reopen();
        return finish (RestoreOutcome::cancelled);
    }
    // The reason goes under the message, so a refused archive is named.
    inform (TRANS ("Failed to restore the collection.") + (reason.isNotEmpty() ? "\n" + reason : juce::String()));
    reopen();
    return finish (RestoreOutcome::failed);
}
}
