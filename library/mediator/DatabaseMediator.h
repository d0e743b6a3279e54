#pragma once
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "analysis/engine/AnalyzeTypes.h"
#include "app/core/CommonMessageQueue.h"
#include "app/core/CommonMessageReceiver.h"
#include "library/client/DBController.h"
#include "library/mediator/DriveDetector.h"
#include "library/mediator/MediatorMessages.h"
#include "library/model/ListKey.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace juce { class Component; }

/*  DatabaseMediator.h: the one object through which the main program reaches the music
    library. It owns the collection's controller, one controller per removable device that
    carries an export database, the mobile device's controller while one is linked, and the
    imported libraries; it runs the "Database" thread, which serves the commands other threads
    post (device rescans, analysis runs, export logs) one at a time in posting order.

    The mediator's operations are grouped by what they work on, each group an object the
    mediator owns and builds with a reference to itself: devices (scan, eject, mobile device,
    export settings), analysis (queue and runs), import, queries and filters, lists and edits,
    export. The core below holds what every group shares: the controllers and the device list
    with their lock, the notifications, the command queue and the list-view cache.

    Locks (all re-entrant), in the order they may nest: device lock before transfer lock;
    list-view lock before a cached view's own lock before the device lock; process-list lock
    before a background process's own lock. The analysis lock is released before any call into
    the analysis front end. */
namespace db
{
class DatabaseMediator;
class MediatorDevices;
class MediatorAnalysis;
class MediatorImport;
class MediatorQueries;
class MediatorLists;
class MediatorExport;
class MediatorTrackExport;
class MediatorEdits;
class MediatorRemoval;
class MediatorPlaylists;
class MediatorOlderPlayers;

/** What the mediator needs of the program around it. Every member has a working default. */
struct MediatorServices
{
    /** Folder of the library files; default: the settings folder of the application. */
    juce::String databaseFolder;
    /** Makes the removable-drive detector at start-up; default: none (no device scans). */
    std::function<std::unique_ptr<DriveDetector>()> makeDriveDetector;
    /** Shows a modal message (title, text); default: the debugger output. */
    std::function<void (const juce::String& title, const juce::String& text)> showMessage;
    /** Services handed to every controller the mediator creates. */
    ControllerServices controllerServices;
};

/** One cached list view: its key, filter, the rows last read and a stale flag. The rows are
    read again through the mediator on the first access after the view turned stale. */
class MediatorListView
{
public:
    struct Filter
    {
        int32_t mode = 0;
        juce::StringArray texts;
        bool operator== (const Filter& o) const { return mode == o.mode && texts == o.texts; }
        bool operator!= (const Filter& o) const { return ! (*this == o); }
    };

    MediatorListView (const ListKey& key, const Filter& filter, DatabaseMediator& mediator);

    /** The rows, read again first when the view is stale. The array stays the view's. */
    TrackRowArray& getRows();
    /** Takes a different filter and turns stale (true); false when it is the same. */
    bool setFilter (const Filter& filter);
    bool matchesFilter (const Filter& filter) const;
    bool matches (const ListKey& key, const Filter& filter) const;
    bool matchesKey (const ListKey& key) const noexcept;
    bool matchesSource (const ListKey& key) const noexcept;
    bool isDeviceView() const noexcept { return key.sourceKind == 2; }
    void markStale();
    bool isLoaded() const;
    const ListKey& getKey() const noexcept { return key; }

private:
    ListKey key;
    Filter filter;
    DatabaseMediator& mediator;
    TrackRowArray rows;
    bool loaded = false;
    mutable juce::ReadWriteLock lock;
};

class DatabaseMediator : public juce::Thread,
                         public juce::Timer,
                         public common::CommonMessageQueue,
                         public analyzer::CAnalyzerCB,
                         public juce::ChangeListener
{
public:
    static constexpr int MAX_DEVICES = 24;
    static constexpr int32_t MOBILE_DEVICE_HANDLE = 1;
    static constexpr int32_t FIRST_DEVICE_HANDLE = 2;

    /** An "OK" message box from any thread: modal on the message thread, posted from any other
        (which must never wait for the message thread); logged when there is no message loop. */
    static void showMessageFromAnyThread (const juce::String& title, const juce::String& text);

    /** One registered removable device. */
    struct DeviceRecord
    {
        enum State : int32_t { FOUND = 1, LOADED = 2, EJECTING = 3 };

        std::unique_ptr<tunevaultDBController> controller;
        int32_t handle = 0;
        int32_t state = FOUND;
        juce::String fileSystem;
        bool hidden = false;
        juce::String rootPath;
        juce::String volumeName;
        /** Identity of the volume (a drive mounted again at the same root with another volume
            is another device). */
        juce::String volumeId;
        juce::String exportDatabasePath;
        int32_t lastConvertedModel = -1;
        bool promptShown = false;

        /** Root + "/.VANTORM/tunevault" or "/VANTORM/tunevault". */
        juce::String getDeviceFolder() const;
        /** Root + "/.VANTORM" or "/VANTORM". */
        juce::String getVantormFolder() const;
    };

    explicit DatabaseMediator (MediatorServices services = {});
    ~DatabaseMediator() override;

    // ---- start-up and readiness ---------------------------------------------------------------
    /** 0 when the library is loaded (or start-up had begun already), else the load's failure. */
    int startup (bool reloadOnly, juce::Component* progressParent);
    /** True when the source can be read now, loading it first when needed. */
    bool waitUntilReady (int32_t sourceKind, int32_t deviceHandle);
    /** The device part of waitUntilReady. */
    bool ensureDeviceLoaded (int32_t deviceHandle);
    bool isThreadReady() const noexcept { return threadReady.load(); }
    bool isLibraryLoaded() const noexcept { return libraryLoaded.load(); }
    bool wasLibraryReinitialised() const noexcept { return libraryReinitialised.load(); }

    juce::String getDatabaseFolderPath() const { return databaseFolder; }
    /** The setting "vantormDirectory" (default: the application data folder) + "/VANTORM". */
    static juce::String getAnalysisRootPath();

    // ---- controllers and devices (callers of the controller getters hold the device lock) ----
    tunevaultDBController& getLibraryController() noexcept { return *library; }
    int32_t getLibraryDatabaseId() const noexcept { return libraryDatabaseId.load(); }
    juce::CriticalSection& getDeviceLock() noexcept { return deviceLock; }
    juce::CriticalSection& getTransferLock() noexcept { return transferLock; }
    juce::CriticalSection& getAnalysisLock() noexcept { return analysisLock; }
    juce::CriticalSection& getProcessLock() noexcept { return processLock; }

    /** Resolves handle 0 (the only device; 1 when only a mobile device is linked; the first
        device, with a debugger line, when there are several). Device lock held. */
    int32_t resolveDeviceHandle (int32_t deviceHandle);
    /** The controller of a device (1: the mobile device), or null when no record has the
        handle or it is being ejected; index receives the record's index (-1 for the mobile
        device). Device lock held. */
    tunevaultDBController* getDeviceController (int32_t deviceHandle, int* index = nullptr);
    /** The record of a handle, or null. Device lock held. */
    DeviceRecord* findDeviceRecord (int32_t deviceHandle);
    juce::OwnedArray<DeviceRecord>& getDeviceRecordList() noexcept { return devices; }
    /** Adds a record and gives it the next handle; null when 24 devices are registered.
        Device lock held. */
    DeviceRecord* addDeviceRecord (std::unique_ptr<DeviceRecord> record);
    /** Removes and deletes the record at index. Device lock held. */
    void removeDeviceRecord (int index);
    /** The handles of every device record, then 1 when a mobile device is linked. */
    void getConnectedDeviceHandles (juce::Array<int32_t>& handles);
    /** The root of the device with that handle, or empty. */
    juce::String getDeviceRootPath (int32_t deviceHandle);
    /** The drive roots the last scan reported. */
    void getDeviceRecords (juce::StringArray& roots);
    void setScannedDrives (const juce::StringArray& roots);
    /** The mobile device's controller (handle 1); device lock held. */
    tunevaultDBController* getMobileController() noexcept { return mobile.get(); }
    void setMobileController (std::unique_ptr<tunevaultDBController> controller);
    bool mobileTracksLoaded = false;

    DriveDetector* getDriveDetector() noexcept { return detector.get(); }
    /** Keeps the detector, listens to it and posts a device-change command (the first scan). */
    void setDeviceDetector (std::unique_ptr<DriveDetector> newDetector);

    // ---- receivers and notifications ----------------------------------------------------------
    void setBrowseListener (common::CommonMessageReceiver* receiver) { browseListener = receiver; }
    void setDeckListener (int index, common::CommonMessageReceiver* receiver);
    void setDeckMeshListener (common::CommonMessageReceiver* receiver) { deckMeshListener = receiver; }
    void setSyncListener (common::CommonMessageReceiver* receiver) { syncListener = receiver; }
    common::CommonMessageReceiver* getDeckMeshListener() const noexcept { return deckMeshListener; }

    /** Posts a notification to the browse listener; false when none is registered. */
    bool notifyUi (Notification n);
    /** Posts one notification to each registered deck listener, in slot order 0 to 3; the
        payload is shared by every copy. */
    void notifyListeners (const Notification& n);
    /** Posts to one deck listener: -1 when the index is outside 0..3 or no listener is there. */
    int notifyDeckListener (int index, Notification n);
    void notifySyncListener (int32_t command);
    /** A plain message (5, 1, code, flags) to the deck-mesh listener. */
    void requestUiRefresh (int32_t code, int32_t flags);
    /** Marks list views stale (a whole collection: every view of its source, and for the
        library those of the imported libraries too; otherwise the first exact match) and
        notifies (1, 14, ...); also the decks when asked. */
    int notifyListChanged (const ListKey& key, bool alsoDecks);
    /** Marks every library view (scope 1) or every device view stale, then (1, 12, ...). */
    bool notifyTracksChanged (int32_t contentId, uint32_t status, int32_t scope, std::shared_ptr<juce::String> text = {});

    // ---- the list-view cache ------------------------------------------------------------------
    /** The cached view of key and filter, created when none matches; it stays the cache's. */
    MediatorListView& getListView (const ListKey& key, const MediatorListView::Filter& filter);
    void dropListViews (const ListKey& key);
    void dropListViewsOfSource (int32_t sourceKind, int32_t deviceHandle);
    juce::ReadWriteLock& getListViewLock() noexcept { return listViewLock; }
    int getNumListViews() const;
    /** Reads the rows of a key under a filter (the queries group does the work). */
    void fillListViewRows (const ListKey& key, const MediatorListView::Filter& filter, TrackRowArray& rows);

    // ---- commands -----------------------------------------------------------------------------
    std::atomic<uint32_t>& getCommandCounter() noexcept { return commandCounter; }
    uint32_t getRunningCommandNumber() const noexcept { return runningCommand.load(); }
    /** Appends the command to the queue of the "Database" thread, which deletes it after running
        it. 0. */
    int postCommand (std::unique_ptr<DBCommandCommon> command);
    /** Asks the thread to end, wakes it and waits for it; false when it was not running. */
    bool stopDatabaseThread();

    // ---- file transfers with the mobile device ------------------------------------------------
    void setAwaitedTransfer (const juce::String& devicePath);
    /** Waits for the awaited transfer's result; false on a time-out or a failed transfer. */
    bool waitForTransfer (int timeoutMs);
    void notifyFileTransferResult (const juce::String& devicePath, bool ok);
    void notifyFileTransferResultWithInfo (const juce::String& devicePath, bool ok, const juce::MemoryBlock& info);
    void notifyFileTransferResultForFile (const juce::File& file, bool ok);
    juce::MemoryBlock getReceivedTransferInfo() const;

    // ---- the groups ---------------------------------------------------------------------------
    MediatorDevices& devicesGroup() noexcept { return *devicesPart; }
    MediatorAnalysis& analysisGroup() noexcept { return *analysisPart; }
    MediatorImport& importGroup() noexcept { return *importPart; }
    MediatorQueries& queriesGroup() noexcept { return *queriesPart; }
    MediatorLists& listsGroup() noexcept { return *listsPart; }
    MediatorExport& exportGroup() noexcept { return *exportPart; }
    MediatorTrackExport& trackExportGroup() noexcept { return *trackExportPart; }
    MediatorEdits& editsGroup() noexcept { return *editsPart; }
    MediatorRemoval& removalGroup() noexcept { return *removalPart; }
    MediatorPlaylists& playlistsGroup() noexcept { return *playlistsPart; }
    MediatorOlderPlayers& olderPlayersGroup() noexcept { return *olderPlayersPart; }

    /** Log channel "analysis". */
    void logAnalysis (const juce::String& line);
    const MediatorServices& getServices() const noexcept { return services; }
    /** Compares two names with the mediator's collator (en_US, primary strength); plain text
        comparison when ICU could not make one. */
    int compareNames (const juce::String& a, const juce::String& b) const;

    // ---- bases --------------------------------------------------------------------------------
    void run() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    int onAnalyzeProgress (int32_t trackId, int percent) override;
    int onAnalyzeWaveform (int32_t trackId, const analyzer::LoudHeightEntry* heights, int count) override;
    int onAnalyzeComplete (int32_t trackId, const juce::String& analysisPath, int code,
                           const analyzer::AnalyzeResultInfo& result, const juce::String& keyName) override;

private:
    void runCommand (DBCommandCommon& command);

    MediatorServices services;
    juce::String databaseFolder;

    common::CommonMessageReceiver* browseListener = nullptr;
    common::CommonMessageReceiver* deckListeners[4] {};
    common::CommonMessageReceiver* deckMeshListener = nullptr;
    common::CommonMessageReceiver* syncListener = nullptr;

    std::unique_ptr<tunevaultDBController> library;
    std::atomic<int32_t> libraryDatabaseId { 0 };
    juce::OwnedArray<DeviceRecord> devices;
    int32_t nextDeviceHandle = FIRST_DEVICE_HANDLE;
    std::unique_ptr<tunevaultDBController> mobile;
    juce::StringArray scannedDrives;
    std::unique_ptr<DriveDetector> detector;

    std::atomic<bool> threadReady { false };
    std::atomic<bool> libraryLoaded { false };
    std::atomic<bool> startupBegun { false };
    std::atomic<bool> libraryReinitialised { false };

    std::atomic<uint32_t> commandCounter { 0 };
    std::atomic<uint32_t> runningCommand { 0 };

    juce::CriticalSection deviceLock, analysisLock, processLock, transferLock;
    juce::ReadWriteLock listViewLock;
    juce::OwnedArray<MediatorListView> listViews;

    juce::CriticalSection transferStateLock;
    juce::WaitableEvent transferEvent;
    juce::String awaitedTransferPath;
    bool transferSucceeded = false;
    juce::MemoryBlock transferInfo;

    struct Collator;
    std::unique_ptr<Collator> collator;
    int32_t analysisChannel = -1;

    std::unique_ptr<MediatorDevices> devicesPart;
    std::unique_ptr<MediatorAnalysis> analysisPart;
    std::unique_ptr<MediatorImport> importPart;
    std::unique_ptr<MediatorQueries> queriesPart;
    std::unique_ptr<MediatorLists> listsPart;
    std::unique_ptr<MediatorExport> exportPart;
    std::unique_ptr<MediatorTrackExport> trackExportPart;
    std::unique_ptr<MediatorEdits> editsPart;
    std::unique_ptr<MediatorRemoval> removalPart;
    std::unique_ptr<MediatorPlaylists> playlistsPart;
    std::unique_ptr<MediatorOlderPlayers> olderPlayersPart;

    JUCE_DECLARE_NON_COPYABLE (DatabaseMediator)
};
}
