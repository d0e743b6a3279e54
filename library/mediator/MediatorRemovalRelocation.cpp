/*
 * Moves the library's analysis tree, the "VANTORM" folder below a chosen parent, to another
 * parent, and points one missing library track at a new file. moveAnalysisFolder refuses roots
 * that are equal or nested. It then calls beginRelocation, which snapshots every track and image
 * and sets oldRoot and newRoot; the copy, writer and clean-up windows all read that state. The
 * copy edits the snapshot's paths in place and writeRelocatedPaths stores them, so the writer must
 * run after a successful copy and before endRelocation frees the snapshot. Analysis stays paused
 * from before the copy until every window has run.
 */
#include "library/mediator/MediatorRemoval.h"

#include "library/mediator/MediatorAnalysis.h"

#include <filesystem>
#include <system_error>

/*  Relocation of a missing track and the move of the analysis folder.

    A move runs in three windows: the copy into the new root (cancellable), the rewrite of every
    stored analysis and artwork path, and the deletion of the old tree. The old tree is touched
    only after every path in the database names the new one; a cancelled or failed copy deletes
    the partial copy instead and leaves the database as it was.  */
namespace db
{
namespace
{
// Turns backslashes into forward slashes so the prefix tests and "/" searches below see one
// separator.
juce::String slashed (const juce::String& path) { return path.replaceCharacter ('\\', '/'); }

/** The path below newRoot that oldPath takes: the rest after oldRoot, or the part from
    marker on for a path elsewhere; empty when neither applies. */
juce::String mapOntoRoot (const juce::String& oldPath, const juce::String& from, const juce::String& to, const juce::String& marker)
{
    const auto p = slashed (oldPath);
    // Matching from + "/" keeps "C:/x/VANTORM2/a.DAT" from counting as inside "C:/x/VANTORM". For
    // example, "C:/x/VANTORM/USBANLZ/P1/a.DAT" with from "C:/x/VANTORM" and to "D:/y/VANTORM"
    // gives "D:/y/VANTORM/USBANLZ/P1/a.DAT". Callers pass from already slashed.
    if (p.startsWith (from + "/"))
        return to + p.substring (from.length());
    // A path outside the old root keeps everything from the marker on: "E:/z/USBANLZ/P1/a.DAT"
    // with marker "/USBANLZ/" gives to + "/USBANLZ/P1/a.DAT".
    const int at = p.indexOf (marker);
    return at >= 0 ? to + p.substring (at) : juce::String();
}

// Two-line status text for the copy window: the label, then "count/total".
juce::String copyStatus (int count, int total)
{
    return TRANS ("Copying files") + "\n" + juce::String (count) + "/" + juce::String (total);
}
}

juce::String MediatorRemoval::moveWindowTitle()
{
    return TRANS ("Move \"VANTORM\" folder");
}

juce::String MediatorRemoval::canonicalPath (const juce::String& path)
{
    // Makes the path absolute, then weakly canonical, which resolves the existing part. If
    // canonicalisation fails it falls back to lexical normalisation, and if making the path
    // absolute fails it returns the slashed input. Empty input gives an empty result, which
    // isSameOrInside treats as never matching.
    const auto p = slashed (path);
    if (p.isEmpty())
        return {};
    std::error_code error;
    auto absolute = std::filesystem::absolute (std::filesystem::path (p.toStdString()), error);
    if (error)
        return p;
    auto canonical = std::filesystem::weakly_canonical (absolute, error);
    if (error)
        canonical = absolute.lexically_normal();
    auto text = juce::String (canonical.string());
    // Trailing slashes go so "/a/b/" and "/a/b" compare equal; the length test keeps a lone "/"
    // intact.
    while (text.length() > 1 && text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);
    return text;
}

bool MediatorRemoval::isSameOrInside (const juce::String& inner, const juce::String& outer)
{
    const auto a = canonicalPath (inner);
    const auto b = canonicalPath (outer);
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Appending "/" to outer stops "/a/bc" from counting as inside "/a/b". A root of "/" is used
    // as it is so the prefix isn't "//".
    return a == b || a.startsWith (b == "/" ? b : b + "/");
}

// ---- relocation of one track -------------------------------------------------------------------

int MediatorRemoval::relocateTrackFile (const RowDataTrack& row, const juce::String& newPath, bool announce)
{
    // Returns -1 for a track that isn't from the library or for an empty path. It returns the
    // library's code when the stored folder path can't be changed (a negative code kept, a
    // positive one turned into -1), and 0 on success.
    if (row.sourceKind != SOURCE_LIBRARY || newPath.isEmpty())
        return -1;
    auto& library = mediator.getLibraryController();
    // The stored analysis path is the one to rewrite, whatever the caller's copy says.
    RowDataTrack stored;
    const juce::String analysisPath = library.getTrackCopy (row.id, stored) ? stored.analysisFilePath : row.analysisFilePath;
    // The library path is changed first; the analysis's EXT file is touched only once that has
    // returned 0.
    const int32_t r = library.modifyFolderPath (row, slashed (newPath));
    if (r != 0)
        return r < 0 ? r : -1;
    // A track without an analysis path has no EXT file to update; otherwise the analyzer is handed
    // the new audio path and the stored analysis path.
    if (analysisPath.isNotEmpty())
        if (auto* front = analyzer::CAnalyzerIF::getInstance())
            front->writeExtFile (slashed (newPath), analysisPath, true);
    // With announce false no collection-changed notice is sent, and the caller has to send one
    // itself.
    if (announce)
        mediator.notifyListChanged ({ SOURCE_LIBRARY, 0, LIST_COLLECTION, 0, 0 }, false);
    return 0;
}

// ---- the analysis folder -----------------------------------------------------------------------

bool MediatorRemoval::beginRelocation (const juce::String& oldFolder, const juce::String& newFolder)
{
    // A copy of every library track: the copy step edits its analysis paths and the writer stores
    // them. Without a copy nothing else is set and the move stops.
    relocationTracks.reset (mediator.getLibraryController().newAllTracksCopy());
    if (relocationTracks == nullptr)
        return false;
    // Both roots are the chosen folder plus "/VANTORM", so only that subfolder moves, not the
    // folder the user picked.
    oldRoot = slashed (oldFolder) + "/VANTORM";
    newRoot = slashed (newFolder) + "/VANTORM";
    // Cleared first so images from an earlier run can't stay in the list.
    relocationImages.clear();
    mediator.getLibraryController().getAllImagePaths (relocationImages);
    return true;
}

void MediatorRemoval::endRelocation()
{
    // Only the snapshot is freed; oldRoot and newRoot keep their values.
    relocationTracks.reset();
    relocationImages.clear();
}

int MediatorRemoval::moveAnalysisFolder (const juce::String& oldFolder, const juce::String& newFolder)
{
    // An identical spelling or an empty folder is refused before any work; other spellings of the
    // same folder are caught by the canonical check below.
    if (oldFolder == newFolder || oldFolder.isEmpty() || newFolder.isEmpty())
        return -1;
    const auto from = slashed (oldFolder) + "/VANTORM";
    const auto to = slashed (newFolder) + "/VANTORM";
    // The same folder under another spelling, or one tree inside the other: the copy would walk
    // into what it writes and the clean-up would delete what it copied.
    if (isSameOrInside (to, from) || isSameOrInside (from, to))
    {
        mediator.logAnalysis ("moveAnalysisFolder refused: " + from + " -> " + to);
        return -1;
    }
    if (! beginRelocation (oldFolder, newFolder))
        return -1;

    auto& library = mediator.getLibraryController();
    // With no tracks there is nothing to copy or rewrite. The new tree is created with its two
    // subfolders and becomes the library's folder, and the old tree stays on disk.
    if (relocationTracks->isEmpty())
    {
        endRelocation();
        if (! juce::File (newRoot + "/USBANLZ").createDirectory() || ! juce::File (newRoot + "/Artwork").createDirectory())
            return -1;
        library.setVantormFolder (newRoot);
        return 0;
    }

    auto& analysis = mediator.analysisGroup();
    // The pause comes before the copy reads the old tree, and the single return at the end is
    // reached only after restartAnalysis.
    analysis.pauseAnalysis();
    // Taken before the copy creates the folder, so a failed copy can tell whether the whole new
    // root is its own to delete.
    const bool newRootExisted = juce::File (newRoot).isDirectory();

    int result = -1;
    RelocateAnalysisFileManager copier (*this, true, false, newRootExisted);
    // The copy counts as done only when runWork reports completion and copyAnalysisTree returned
    // 0. Anything else, a cancel included, leads to the clean-up of the new tree.
    const bool completed = runWork (copier.windowSpec(), [&copier] (Progress& p) { copier.run (p); });
    if (completed && copier.getResult() == 0)
    {
        // From here the move is reported as done; the outcomes of the writer and the cleaner don't
        // change result.
        result = 0;
        RelocateAnalysisManager writer (*this);
        runWork (RelocateAnalysisManager::windowSpec(), [&writer] (Progress& p) { writer.run (p); });
        RelocateAnalysisFileManager cleaner (*this, false, false, newRootExisted);
        runWork (cleaner.windowSpec(), [&cleaner] (Progress& p) { cleaner.run (p); });
        mediator.notifyListChanged ({ SOURCE_LIBRARY, 0, LIST_COLLECTION, 0, 0 }, false);
    }
    else
    {
        // removeNew set: this cleaner deletes what the copy wrote under newRoot and leaves oldRoot
        // and the database as they were.
        RelocateAnalysisFileManager cleaner (*this, false, true, newRootExisted);
        runWork (cleaner.windowSpec(), [&cleaner] (Progress& p) { cleaner.run (p); });
    }
    // The snapshot is freed on both branches. The library switches to the new root only on
    // success, so a failed move keeps the old root.
    endRelocation();
    if (result == 0)
        library.setVantormFolder (newRoot);
    analysis.restartAnalysis();
    return result;
}

// Copies a folder's contents recursively, creating the target folder if needed; symbolic links are
// skipped, not followed. The call is placed before "&& ok", so a failed entry doesn't stop the
// walk. Every entry is tried, and false comes back if any one failed.
bool MediatorRemoval::copyFolderFiles (const juce::File& from, const juce::File& to)
{
    if (! to.isDirectory() && ! to.createDirectory())
        return false;
    bool ok = true;
    for (const auto& entry : juce::RangedDirectoryIterator (from, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto& item = entry.getFile();
        if (item.isSymbolicLink())
            continue;
        const auto target = to.getChildFile (item.getFileName());
        if (item.isDirectory())
            ok = copyFolderFiles (item, target) && ok;
        else
            ok = item.copyFileTo (target) && ok;
    }
    return ok;
}

int MediatorRemoval::copyAnalysisTree (Progress& progress)
{
    if (relocationTracks == nullptr)
        return -1;
    const int n = relocationTracks->size();
    const int m = relocationImages.size();
    // At least 1, so the progress fraction never divides by zero when there are neither tracks nor
    // images.
    const int total = juce::jmax (1, n + m);
    progress.setStatus (copyStatus (0, n + m));
    progress.setProgress (0.0);

    if (! juce::File (newRoot + "/USBANLZ").createDirectory())
        return -1;
    for (int i = 0; i < n; ++i)
    {
        auto* track = relocationTracks->getUnchecked (i);
        if (track != nullptr && track->analysisFilePath.isNotEmpty())
        {
            const auto path = slashed (track->analysisFilePath);
            const auto folder = path.upToLastOccurrenceOf ("/", false, false);
            // The whole folder holding the analysis file is copied, not just the file. A path that
            // maps to nothing, or onto itself, is skipped and its track keeps its path.
            const auto newPath = mapOntoRoot (path, oldRoot, newRoot, "/USBANLZ/");
            if (newPath.isNotEmpty() && newPath != path)
            {
                const auto newFolder = newPath.upToLastOccurrenceOf ("/", false, false);
                if (! juce::File (newFolder).isDirectory() && ! juce::File (newFolder).createDirectory())
                    return -1;
                // A file left behind would be lost with the old tree: the move fails instead.
                if (juce::File (folder).isDirectory() && ! copyFolderFiles (juce::File (folder), juce::File (newFolder)))
                    return -1;
                // Only the snapshot changes here; the database still names the old path until
                // writeRelocatedPaths runs.
                track->analysisFilePath = newPath;
            }
        }
        // Stop requests are checked after each track's and each image's copy. A cancel returns -1,
        // and the caller then deletes what was written.
        if (progress.shouldStop())
            return -1;
        progress.setStatus (copyStatus (i, n + m));
        progress.setProgress ((double) (i + 1) / total);
    }

    if (! juce::File (newRoot + "/Artwork").createDirectory())
        return -1;
    for (int j = 0; j < m; ++j)
    {
        auto* image = relocationImages.getUnchecked (j);
        // An image's name is its file path.
        const auto path = image != nullptr ? slashed (image->getName()) : juce::String();
        const auto newPath = path.isNotEmpty() ? mapOntoRoot (path, oldRoot, newRoot, "/Artwork/") : juce::String();
        if (newPath.isNotEmpty() && newPath != path)
        {
            const juce::File source (path), target (newPath);
            if (! target.getParentDirectory().isDirectory() && ! target.getParentDirectory().createDirectory())
                return -1;
            // A missing source file is no failure: the image's path still moves to the new root.
            if (source.existsAsFile() && ! source.copyFileTo (target))
                return -1;
            image->setName (newPath);
            // Files next to the image named stem + "_" + anything + ".jpg" (for "a.jpg", for
            // instance "a_s.jpg") are copied under their own names. Any that fails ends the copy.
            const auto stem = source.getFileNameWithoutExtension();
            for (const auto& variant : source.getParentDirectory().findChildFiles (juce::File::findFiles, false, stem + "_*.jpg"))
                if (! variant.copyFileTo (target.getParentDirectory().getChildFile (variant.getFileName())))
                    return -1;
        }
        if (progress.shouldStop())
            return -1;
        progress.setStatus (copyStatus (n + j, n + m));
        progress.setProgress ((double) (n + j + 1) / total);
    }
    return 0;
}

int MediatorRemoval::writeRelocatedPaths (Progress& progress)
{
    // Stores the snapshot's paths into the library: each track's non-empty analysis path and each
    // image's name as its image path, whether or not the copy changed it. The result is 0 in every
    // case.
    if (relocationTracks == nullptr)
        return 0;
    auto& library = mediator.getLibraryController();
    const int n = relocationTracks->size();
    const int m = relocationImages.size();
    const int total = juce::jmax (1, n + m);
    auto status = [&] (int count) { return TRANS ("Setting new data") + "\n" + juce::String (count) + "/" + juce::String (n + m); };
    progress.setStatus (status (0));
    for (int i = 0; i < n; ++i)
    {
        const auto* track = relocationTracks->getUnchecked (i);
        if (track == nullptr || track->analysisFilePath.isEmpty())
            continue;
        library.setAnalysisFilePath (track->id, track->analysisFilePath);
        progress.setStatus (status (i));
        progress.setProgress ((double) (i + 1) / total);
    }
    for (int j = 0; j < m; ++j)
    {
        const auto* image = relocationImages.getUnchecked (j);
        if (image == nullptr)
            continue;
        library.modifyImagePath (image->id, image->getName());
        progress.setStatus (status (n + j));
        progress.setProgress ((double) (n + j + 1) / total);
    }
    return 0;
}

void MediatorRemoval::cleanUpAnalysisTree (bool removeNew, bool newRootExisted)
{
    // Both roots are empty until a beginRelocation has run; then nothing is deleted.
    if (oldRoot.isEmpty() || newRoot.isEmpty())
        return;
    // Neither tree may hold the other (the move refuses such folders); check again before
    // anything is deleted.
    if (isSameOrInside (newRoot, oldRoot) || isSameOrInside (oldRoot, newRoot))
        return;
    // Undoing a failed copy: the whole new root goes if the move created it. Otherwise only its
    // Artwork and USBANLZ folders are removed, with whatever they held, and the root's other
    // contents stay.
    if (removeNew)
    {
        if (! newRootExisted)
        {
            juce::File (newRoot).deleteRecursively();
        }
        else
        {
            juce::File (newRoot + "/Artwork").deleteRecursively();
            juce::File (newRoot + "/USBANLZ").deleteRecursively();
        }
        return;
    }
    // The success path deletes the whole old root. moveAnalysisFolder runs this only after the
    // writer has stored the new paths.
    juce::File (oldRoot).deleteRecursively();
}

// copy selects copyAnalysisTree; otherwise the manager cleans up, and remove chooses between the
// new and the old tree.
MediatorRemoval::RelocateAnalysisFileManager::RelocateAnalysisFileManager (MediatorRemoval& o, bool copy, bool remove, bool existed)
    : owner (o), copyMode (copy), removeNew (remove), newRootExisted (existed)
{
}

MediatorRemoval::WindowSpec MediatorRemoval::RelocateAnalysisFileManager::windowSpec() const
{
    // Only the copy window has a Cancel button; clean-up and writing run to the end.
    return { moveWindowTitle(), copyMode ? juce::String ("Cancel") : juce::String(), 10000 };
}

void MediatorRemoval::RelocateAnalysisFileManager::run (Progress& progress)
{
    if (copyMode)
    {
        result = owner.copyAnalysisTree (progress);
        return;
    }
    // Clean-up shows an indeterminate bar (progress -1) and always records 0, as
    // cleanUpAnalysisTree returns nothing.
    progress.setStatus (TRANS ("Please wait"));
    progress.setProgress (-1.0);
    owner.cleanUpAnalysisTree (removeNew, newRootExisted);
    result = 0;
}

MediatorRemoval::WindowSpec MediatorRemoval::RelocateAnalysisManager::windowSpec()
{
    // The writer's window has no Cancel button, so the path rewrite can't be stopped half-way.
    return { moveWindowTitle(), {}, 10000 };
}
}
