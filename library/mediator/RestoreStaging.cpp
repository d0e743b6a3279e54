/*
 * Sets the present library files aside as ".bak" siblings before a restore, then either deletes
 * those copies or moves them back. stageLibraryFiles fills the per-group StagingLists with each
 * copy's slash-separated path. rollBackStaging and commitStaging walk those same lists group by
 * group, so the lists are the only state linking the three calls. stagingCopyOf and originalOfCopy
 * are inverse name mappings, and roll-back relies on that to find each original from its recorded
 * copy.
 */
#include "library/mediator/RestoreStaging.h"

namespace db
{
namespace
{
// Turns backslashes into forward slashes so recorded paths match the '/' form that the lists and
// originalOfCopy work with.
juce::String slashPath (const juce::File& f) { return f.getFullPathName().replaceCharacter ('\\', '/'); }

bool holdsAnyFile (const juce::File& folder)
{
    // Searches at any depth without following symlinks, so a folder that holds only empty
    // subfolders counts as holding nothing.
    return ! folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no).isEmpty();
}

// Deletes a present file, made writable first when needed; true when it is gone.
bool removeFile (const juce::File& f)
{
    // An absent original counts as already gone, so roll-back can still move the copy into its
    // place.
    if (! f.existsAsFile())
        return true;
    return makeWritable (f) && f.deleteFile();
}
}

juce::String stagingCopyOf (const juce::String& path) { return path + ".bak"; }

juce::String originalOfCopy (const juce::String& copy)
{
    const juce::File f (copy);
    // Drops only the last extension: "a/datafile.edb.bak" gives "a/datafile.edb", which undoes
    // stagingCopyOf.
    return slashPath (f.getSiblingFile (f.getFileNameWithoutExtension()));
}

bool makeWritable (const juce::File& file)
{
    // Returns at once when the file is already writable; otherwise it clears the read-only flag
    // for this file alone and then checks access again.
    return file.hasWriteAccess() || (file.setReadOnly (false, false) && file.hasWriteAccess());
}

bool stageLibraryFiles (const std::array<StagingGroup, stagingGroupCount>& groups, StagingLists& lists,
                        const RestoreJobControl& job, bool& cancelled)
{
    cancelled = false;
    bool ok = true;
    // Shared by flat and recursive groups. Once ok is false or cancelled is set, every later call
    // returns at once, so the loop over names needs no check of its own.
    const auto stageOne = [&] (int group, const juce::File& file) {
        if (! ok || cancelled)
            return;
        if (job.isCancelled && job.isCancelled())
        {
            cancelled = true;
            return;
        }
        // Files that are not present are neither moved nor recorded, so roll-back never creates
        // them.
        if (! file.existsAsFile())
            return;
        const juce::File copy (stagingCopyOf (slashPath (file)));
        // An older copy in the way must go first; if it cannot be deleted, staging fails rather
        // than recording a copy that was never made.
        if (copy.existsAsFile() && ! (makeWritable (copy) && copy.deleteFile()))
        {
            ok = false;
            return;
        }
        if (! file.moveFileTo (copy))
        {
            ok = false;
            return;
        }
        // The copy is recorded only after the move succeeded, so each listed path really holds an
        // original.
        lists[group].add (slashPath (copy));
    };

    for (int g = 0; g < stagingGroupCount && ok && ! cancelled; ++g)
    {
        const auto& group = groups[(size_t) g];
        const juce::File folder (group.folder);
        for (const auto& name : group.names)
        {
            if (! group.recursive)
            {
                stageOne (g, folder.getChildFile (name));
                continue;
            }
            const auto tree = folder.getChildFile (name);
            // A tree name that is missing or is not a folder is skipped without failing.
            if (! tree.isDirectory())
                continue;
            for (const auto& f : tree.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
                stageOne (g, f);
        }
    }
    return ok;
}

void rollBackStaging (const StagingLists& lists, const std::function<void (int, const juce::String&)>& afterEach)
{
    for (int g = 0; g < stagingGroupCount; ++g)
        for (const auto& copyPath : lists[g])
        {
            const juce::File copy (copyPath);
            const juce::File original (originalOfCopy (copyPath));
            // Failures of the delete or the move are not reported, and afterEach is still called
            // for that copy.
            removeFile (original);
            copy.moveFileTo (original);
            if (afterEach)
                afterEach (g, slashPath (original));
        }
}

void commitStaging (StagingLists& lists, const juce::String& analysisRoot)
{
    const juce::File root (analysisRoot);
    for (int g = 0; g < stagingGroupCount; ++g)
        for (const auto& copyPath : lists[g])
        {
            const juce::File copy (copyPath);
            // A copy that is already gone or cannot be deleted is skipped, and its folders are
            // then left alone.
            if (! copy.existsAsFile() || ! makeWritable (copy) || ! copy.deleteFile())
                continue;
            if (g != stagingAnalysis)
                continue;
            // Folders that held only copies go with them, up to the analysis root.
            auto dir = copy.getParentDirectory();
            // Climbs parent by parent while the folder lies strictly below root and holds no file
            // at any depth. For example, a copy at root/A/B/x.bak removes B, then A once it has no
            // files, and stops at root.
            while (dir != root && dir.isAChildOf (root) && ! holdsAnyFile (dir))
            {
                if (! dir.deleteRecursively())
                    break;
                dir = dir.getParentDirectory();
            }
        }
    // Lists are emptied even when some deletions failed, so a later roll-back cannot touch these
    // copies.
    lists.clear();
}
}
