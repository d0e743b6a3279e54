#pragma once
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorExportProcess.h"
#include "library/mediator/MediatorTrackExport.h"
#include "library/model/ListDataPlaylist.h"

#include <functional>

namespace db
{
/** One list to export: the source list row plus its tracks and where it went on the device. */
class ListItemPair : public ListDataPlaylist
{
public:
    ListItemPair() = default;
    explicit ListItemPair (const ListDataPlaylist& source) : ListDataPlaylist (source) {}

    /** Appends one entry; a folder holds no entries (false). */
    bool addEntry (int32_t contentId, int32_t cueId = 0, int32_t entryValue = 0);

    juce::Array<int32_t> tracks;
    juce::Array<int32_t> cueIds;
    juce::Array<int32_t> entryValues;
    int32_t deviceParentId = 0;
    int32_t deviceListId = 0;
    juce::String deviceArtworkPath;
    juce::Array<int32_t> extraIds;
};

/** A question or message put to the user by an export. */
struct ExportPrompt
{
    juce::String title, text, firstButton, secondButton;
};

/** What a background export reports to the status bar's progress panel. */
struct ExportProgress
{
    enum Phase : int { STARTED = 0, RUNNING = 1, ENDED = 2 };
    int32_t deviceHandle = 0;
    int phase = STARTED;
    double progress = 0.0;
    juce::String statusText;
};

/** The mediator's exports to devices: the background export process of each device, tracks and
    lists to devices, and the export log. */
class MediatorExport
{
public:
    /** What the exports need of the program around them. Set before the first export: the
        process threads read these without a lock. Every member has a working default. */
    struct Services
    {
        /** The per-track step; default: the track-export group. Process threads. */
        std::function<int32_t (int32_t contentId, int32_t deviceHandle, TrackExportResult& result)> exportTrack;
        /** Asks a two-button question; true for the first button. Default: a modal box on the
            message thread (a process thread waits for it, and gives up when told to end). */
        std::function<bool (const ExportPrompt& prompt)> ask;
        /** Shows a one-button message (firstButton). Default: a modal box on the message thread. */
        std::function<void (const ExportPrompt& prompt)> showMessage;
        /** Progress of the background processes; default: nothing. Process threads and callers. */
        std::function<void (const ExportProgress& report)> progress;
        /** The name of the linked mobile device for the panel text; default: "Mobile device". */
        std::function<juce::String()> mobileDeviceName;
        /** List edits passed to the automatic synchronisation (kind, id, device handle); default none. */
        std::function<void (int32_t kind, int32_t listId, int32_t deviceHandle)> listEditedForSync;
        /** New or changed device lists passed to the automatic synchronisation; default none. */
        std::function<void (const ListDataPlaylist& row, int32_t deviceHandle)> listAddedForSync;
        /** The UI language table's translation; juce::translate by default. */
        std::function<juce::String (const juce::String&)> translate;
        /** Today as year-month-day; the local date by default. */
        std::function<juce::String()> today;
        /** Where the export log goes; the user's documents folder by default. */
        juce::File documentsFolder;

        /** Tries of a track that waits for its analysis (code 8) before it counts as failed (4). */
        int maxAnalysisTries = 1200;
        int analysisRetryMs = 250;
        int trackPauseMs = 10;
        int idleMs = 100;
        int listRefreshMs = 5000;
    };

    explicit MediatorExport (DatabaseMediator& mediator);
    ~MediatorExport();

    Services& getServices() noexcept { return services; }

    // ---- tracks to a device ------------------------------------------------------------------
    /** Exports tracks to a device, into the device playlist playlistId when it is not 0. The
        outcome reaches the UI as notifications. Caller's thread (usually the message thread). */
    void exportTracks (const juce::Array<int32_t>& contentIds, int32_t deviceHandle, int32_t playlistId);
    /** The handle of the device whose root is path; 1 for the mobile device's folder
        (database folder + "/Temp") while one is linked; else 0. */
    int32_t getDeviceHandleByRoot (const juce::String& path);
    /** Under the process-list lock: whether a process serves that device (0: any device). */
    bool isBackgroundProcessRunning (int32_t deviceHandle);
    /** The user's cancel of a device's export (the panel's button): its process ends without
        an export log and posts notification 6. */
    void cancelExport (int32_t deviceHandle);
    /** Hands jobs to the device's running process, or starts a new one. */
    void startOrExtendProcess (int32_t deviceHandle, juce::OwnedArray<DeviceExportJob>& jobs,
                               const juce::Array<int32_t>& tracksToDelete);
    /** Called by a process when it has paused: takes it off the process list and posts its
        export command. */
    void postExportCommand (DbBackGroundProcess& process);
    /** Takes a cancelled process off the process list (it posts notification 6 itself). */
    void removeBackgroundProcess (DbBackGroundProcess& process);

    /** Adds one exported track to a device playlist. code: 0 added or skipped, 1 the list is
        gone, 2 full and the user goes on without it, 3 full and the user stops, 4 failure. */
    bool addTrackToDevicePlaylist (int32_t deviceHandle, int32_t listId, const juce::String& listName, int32_t deviceContentId,
                                   bool checkDuplicates, bool& asked, bool& skip, int32_t& code);
    /** Adds the exported tracks of a hot cue bank job to its device list. */
    void exportHotCueBankEntries (const juce::Array<int32_t>& cueIds, const juce::Array<int32_t>& entryValues,
                                  int32_t deviceHandle, int32_t deviceListId, const juce::Array<int32_t>& deviceContentIds);

    // ---- lists to a device -------------------------------------------------------------------
    int exportListToDevice (int32_t sourceKind, int32_t listId, int32_t deviceHandle, int32_t deviceParentId, int32_t order);
    /** 0, or -1 (device not ready, kind not 2 or 4, a limit, creation failed), or the error of
        reading the source lists or their tracks. deviceListId: the list made for listId. */
    int copyListToDevice (int32_t sourceKind, int32_t listKind, int32_t listId, int32_t& deviceListId, int32_t deviceHandle,
                          int32_t deviceParentId, int32_t order, bool importFiles);
    /** Creates the lists (and their descendants) on the device, replacing same-named lists and
        merging same-named folders, within 1000 lists and folders. Device lock taken inside. */
    int createDeviceLists (int32_t listKind, const ListRowArray& lists, const juce::OwnedArray<ListRowArray>& descendants,
                           int32_t deviceHandle, int32_t deviceParentId, int32_t order, juce::OwnedArray<ListItemPair>& entries,
                           ListRowArray& deletedRows, juce::Array<int32_t>& deletedTrackIds, juce::Array<int32_t>& createdIds,
                           juce::Array<int32_t>& parents);
    int collectReplacedDeviceLists (int32_t listKind, const ListDataPlaylist& source, const ListRowArray& descendants,
                                    tunevaultDBController& controller, int32_t deviceParentId, int& mergedFolders,
                                    ListRowArray& replacedRows);
    /** Creates one source list and everything under it; -1 when a list could not be made, or
        the error of registering its artwork. Device lock held by the caller. */
    int createDeviceListTree (const ListDataPlaylist& source, const ListRowArray& descendants, tunevaultDBController& controller,
                              int32_t deviceParentId, int32_t order, juce::OwnedArray<ListItemPair>& entries,
                              juce::Array<int32_t>& createdIds, juce::Array<int32_t>& parents);
    int exportListTracks (int32_t sourceKind, int32_t listKind, juce::OwnedArray<ListItemPair>& entries,
                          const juce::Array<int32_t>& tracksToDelete, int32_t deviceHandle, bool importFiles,
                          std::unique_ptr<DeviceExportJob> extraJob);
    /** Kind 1 (track: 800 and 80 pixels) or 2 (list: 80 pixels, 320 when large and the
        settings ask for it) from a source image; 0 or -1. */
    static int saveArtworkVariants (int32_t kind, const juce::String& sourceImage, const juce::String& targetPath, bool large);

    // ---- end of an export --------------------------------------------------------------------
    /** An export command ("Database" thread): the export log and the result notifications,
        then the process is stopped and deleted. */
    void writeExportLog (DBCommandExport& command);
    /** Asks every background process to end and waits for each (mediator shutdown). */
    void stopAllProcesses();

    /** "Export Log - " + ymd + ".txt". */
    static juce::String logFileNameFor (const juce::String& ymd);

private:
    /** Deletes processes whose thread ended without an export command. Process lock held. */
    void reapEndedProcesses();
    bool isWavOrAiff (int32_t contentId);
    bool mobileLinkFree();
    int collectLibraryListTracks (int32_t listKind, ListItemPair& entry);

    DatabaseMediator& mediator;
    Services services;

    // Guarded by the mediator's process lock. processes owns every process until its export
    // log is written (or shutdown); running is the list of processes that still serve a device.
    juce::OwnedArray<DbBackGroundProcess> processes;
    juce::Array<DbBackGroundProcess*> running;

    JUCE_DECLARE_NON_COPYABLE (MediatorExport)
};
}
