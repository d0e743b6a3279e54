#pragma once
#include "library/mediator/RestoreWorker.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace db
{
/** The dialogs of the restore road; each is modal and runs on the message thread. */
struct RestoreRoadUi
{
    /** OK/Cancel box without icon; true for OK. */
    std::function<bool (const juce::String& title, const juce::String& message)> confirm;
    /** The file-open dialog (documents folder, "*.zip;*.edb"); empty when none was chosen. */
    std::function<juce::String (const juce::String& title)> chooseBackupFile;
    /** Information box with one "OK" button. */
    std::function<void (const juce::String& title, const juce::String& message)> inform;
    /** The drive prompt: items in a combo box named "relocateDirectoryPathArray", the first
        selected; true for OK with the chosen text in chosen. */
    std::function<bool (const juce::String& title, const juce::String& message, const juce::StringArray& items,
                        juce::String& chosen)> askFolder;
};

/** Which worker thread of the road runs a job. */
enum class RestoreWorkerKind
{
    prepare,   ///< "Preparing restore...", cancellable
    restore,   ///< "Restore Collection", progress bar, cancellable
    cancel     ///< "Please wait", no Cancel button
};

/** How a worker ended: succeeded (job true, not cancelled), cancelled (job true, cancelled), or
    neither (failure). */
struct RestoreWorkerOutcome
{
    bool succeeded = false;
    bool cancelled = false;
};

/** What the road needs from the mediator. */
struct RestoreRoadServices
{
    RestoreServices worker;              ///< handed to the jobs
    RestoreLayout layout;
    /** Runs job on a worker thread of kind with its progress window; returns when it ended. */
    std::function<RestoreWorkerOutcome (RestoreWorkerKind, const std::function<bool (const RestoreJobControl&)>& job)> runWorker;
    /** The present library's DB ID and largest content ID; false when they cannot be read. */
    std::function<bool (int32_t& dbId, int32_t& contentIdMax)> getPropertyInfo;
    /** Stores the largest content ID for the DB ID (the library is made ready first). */
    std::function<void (int32_t dbId, int32_t contentIdMax)> setContentIdMax;
    /** True while analysis, a device export or an import runs: the restore is then refused. */
    std::function<bool()> isBackgroundWorkRunning;
    std::function<void()> cancelAnalysis;
    /** Tells every deck that holds a library track to unload it. */
    std::function<void()> unloadDecks;
    /** The settings value of key (default empty). */
    std::function<juce::String (const juce::String& key)> getSetting;
    /** Puts a library controller in place, opens the library and tells the browser. */
    std::function<void()> reopenLibrary;
    std::function<void()> quitApplication;
    /** Roots of this computer's fixed drives, offered after the music and home folders. */
    std::function<juce::StringArray()> driveRoots;
    /** The application data folder that replaces an unusable analysis root. */
    juce::String applicationDataFolder;
};

/** How a road ended. */
enum class RestoreOutcome
{
    notStarted,     ///< declined, no file, unusable archive or drive prompt cancelled: nothing changed
    busy,           ///< refused while background work runs: nothing changed
    notPrepared,    ///< staging failed or was cancelled; everything put back
    noSpace,        ///< too little free space; everything put back
    failed,         ///< "Failed to restore the collection."
    cancelled,      ///< "Restore is canceled."
    finished        ///< "Restore is finished."; the application quits
};

/** ": 1.50 GB" and the like: whole and hundredths by integer division. */
juce::String formatNeededSpace (int64_t needed);

/** The path settings to keep across the restore, in key order; entry 0 (the analysis root) is
    replaced by applicationDataFolder when it is not an existing, writable, absolute folder. */
juce::StringArray keptPathSettings (const juce::StringArray& keys, const std::function<juce::String (const juce::String&)>& getSetting,
                                    const juce::String& applicationDataFolder);

/** True when some folder of the backup that had music copied from it has no existing folder
    here to go to (neither its mapped special folder nor itself). */
bool needsDrivePrompt (const BackupContents& contents, const std::array<FolderPair, 7>& pairs);

/** The space check: per target folder (the mapped special folder, the folder itself, or the
    relocation root when neither exists) the bytes of music to copy there, summed over the
    backup's folders. The first folder whose volume has less free space than its need, with the
    need; empty when all fit. */
juce::String findFolderShortOfSpace (const BackupContents& contents, const std::array<FolderPair, 7>& pairs,
                                     const juce::String& relocationRoot,
                                     const std::function<int64_t (const juce::String&)>& freeBytes, int64_t& needed);

/** The whole collection restore, on the message thread. */
RestoreOutcome restoreCollection (const RestoreRoadUi& ui, const RestoreRoadServices& services);
}
