#pragma once
#include <juce_core/juce_core.h>

#include <array>
#include <functional>

namespace db
{
/*  Staging of the present library files while a backup is restored. Every present file that
    the restore may replace is first moved to its ".bak" sibling (datafile.edb becomes
    datafile.edb.bak) and the copy recorded in the group's staging list. After a successful
    restore the copies are deleted (commit); after a failure or a cancel each copy is moved back
    over whatever the restore wrote (roll-back). Files the restore wrote where no copy existed
    stay. Paths use "/" separators. The functions run on the restore's worker thread while the
    message thread shows a modal window, so no other library operation runs meanwhile.  */

/** The groups, in the order they are staged, rolled back and committed. */
enum StagingGroupIndex
{
    stagingDatabase = 0,
    stagingData,
    stagingSettings,
    stagingAnalysis,
    stagingGroupCount
};

/** One group of library files: the names below folder (plain files), or for the analysis group
    the folders below it whose every file, at any depth, belongs to the group. */
struct StagingGroup
{
    juce::String folder;
    juce::StringArray names;
    bool recursive = false;
};

/** The four staging lists: the ".bak" copies of each group in the order they were made. */
struct StagingLists
{
    std::array<juce::StringArray, stagingGroupCount> lists;

    juce::StringArray& operator[] (int group) { return lists[(size_t) group]; }
    const juce::StringArray& operator[] (int group) const { return lists[(size_t) group]; }
    void clear()
    {
        for (auto& l : lists)
            l.clear();
    }
    bool isEmpty() const
    {
        for (const auto& l : lists)
            if (! l.isEmpty())
                return false;
        return true;
    }
};

/** What a restore job asks of the worker thread that runs it. */
struct RestoreJobControl
{
    std::function<bool()> isCancelled;           ///< before every file and track; waits while asked
    std::function<void (double)> setProgress;    ///< 0.0 to 1.0
    std::function<void()> disableCancel;         ///< from here on the user cannot cancel
};

/** The file's ".bak" copy: the whole name followed by ".bak". */
juce::String stagingCopyOf (const juce::String& path);

/** The file a copy stands for: the copy's sibling named without its last extension. */
juce::String originalOfCopy (const juce::String& copy);

/** Makes a file that exists writable if it is not: true when it is writable afterwards. */
bool makeWritable (const juce::File& file);

/** Moves every present file of the groups to its ".bak" copy, in group order, recording the
    copies. An old copy in the way is made writable and deleted first. Stops at the first
    failure or when job.isCancelled() answers true before a file. True when every file was
    staged or the user cancelled; false after a failure. The caller rolls back in both of the
    latter cases. */
bool stageLibraryFiles (const std::array<StagingGroup, stagingGroupCount>& groups, StagingLists& lists,
                        const RestoreJobControl& job, bool& cancelled);

/** Moves every copy back over its original (deleting what stands there first, made writable
    when needed), in group and list order; failures are ignored. afterEach, when given, is
    called with the group and the original's path after each copy was moved back. The lists
    are left as they were. */
void rollBackStaging (const StagingLists& lists,
                      const std::function<void (int group, const juce::String& original)>& afterEach = {});

/** Deletes every copy; below the analysis root also each folder that is left without any file,
    up to, not including, analysisRoot. Failures are ignored. Empties the lists. */
void commitStaging (StagingLists& lists, const juce::String& analysisRoot);
}
