#pragma once
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorDevicesMobile.h"
#include "library/model/ListDataKeyColor.h"

#include <functional>
#include <memory>
#include <vector>

/*  MediatorDevices.h: the mediator's device operations.

    Drives come and go through the DriveDetector; each scan (on the "Database" thread) compares
    the drives present now with those of the previous scan, keyed by mount point and volume
    identity, removes the records of the drives that went and registers the drives that came.
    A drive that was refused stays in the drive list and is not probed again until it is
    re-attached (or its damaged database is deleted on request).

    The mobile device has no record: its controller is the mediator's mobile controller, its
    database lives in a local mirror folder (database folder + "/Temp") and its files travel
    through a MobileTransferLink.

    Locks: the device lock (the mediator's) before the transfer lock before a MobileSession's
    lock; the status queue's lock is a leaf. Paths that come from a device or the link are
    outside input: a path with "..", a NUL or one that leaves the device root or the mirror is
    refused. */
namespace db
{
class MediatorDevices
{
public:
    using DeviceRecord = DatabaseMediator::DeviceRecord;
    using SettingRowArray = tunevaultDBController::SettingRowArray;
    using ColourRowArray = juce::OwnedArray<ListDataKeyColor>;

    /** The codes of the device-added notification (2, handle, code). */
    enum ScanCode : int32_t
    {
        SCAN_REGISTERED = 0,
        SCAN_NETWORK_DRIVE = 1,
        SCAN_FILE_SYSTEM = 2,
        SCAN_NOT_WRITABLE = 3,
        SCAN_TOO_MANY = 4,
        SCAN_OPEN_FAILED = 5,
        /** The value in the code's place when the mobile device connects. */
        SCAN_MOBILE = 3
    };

    /** getFileSystemType's classes. */
    enum FileSystemType : int32_t { FS_OTHER = 0, FS_FAT12 = 1, FS_FAT = 2, FS_FAT32 = 3, FS_HFS = 4 };

    /** How long the eject preparation watches the drive. */
    struct EjectTimings
    {
        /** The drive counts as settled after this long without a change. */
        int quietMs = 3000;
        int pollMs = 100;
        /** A drive that never settles is given up on after this long. */
        int maxWatchMs = 60000;
        /** Waits for the export database's modification time to lie in the past. */
        int settleTries = 30;
        int settleStepMs = 100;
    };

    explicit MediatorDevices (DatabaseMediator& mediator);
    ~MediatorDevices();

    // ---- scan ---------------------------------------------------------------------------------
    /** The device scan of a device-change command ("Database" thread). */
    void onDeviceChange();
    /** Admits a drive: 1 network drive, 2 volume not answering or not FAT32/FAT/FAT12/HFS*, 0
        with the record's file system, root, volume name, volume id and hidden flag filled. */
    int probeDeviceDrive (const juce::String& root, DeviceRecord& record);
    /** The same check under its other name. */
    int checkDrive (const juce::String& root, DeviceRecord& record) { return probeDeviceDrive (root, record); }
    /** 3 FAT32, 2 FAT, 4 a name beginning with "HFS", 1 FAT12, 0 anything else or no answer. */
    int getFileSystemType (const juce::String& path);
    /** Creates root + "/VANTORM/tunevault" (".VANTORM" when hidden) and proves it writable:
        0, or 3 when the folder cannot be made, "export.tdb" is read-only or no probe file can
        be created. */
    int prepareDeviceFolder (const juce::String& root, bool hidden);
    /** Deletes the device database of the drive at root (a missing file counts as deleted);
        the drive is then probed again by the next scan. False without a root. */
    bool deleteDeviceLibrary (const juce::String& root);
    /** The drive roots of the last scan. */
    juce::StringArray getDrivePaths();

    // ---- eject and quit -----------------------------------------------------------------------
    /** Readies a device for removal (caller's thread): tells the decks, closes its database,
        marks it ejecting and waits, holding the device lock, until the drive has settled. */
    void prepareDeviceEject (int32_t deviceHandle);
    /** Ejects the drive of the device through the detector: 0, then a rescan is posted; -1 when
        it failed (the record goes back to loaded) or no device has the handle. */
    int ejectDevice (int32_t deviceHandle);
    /** True when quitting may go on: no export is running, or the user chose "OK". */
    bool confirmQuitWhileWriting();
    /** Whether a device export runs for the handle (0: for any device). */
    bool isBackgroundProcessRunning (int32_t deviceHandle);
    /** Rebuilds the device controller's index from file paths to tracks. */
    void rebuildDevicePathIndex (int32_t deviceHandle);
    void rebuildDeviceHashIndex (int32_t deviceHandle) { rebuildDevicePathIndex (deviceHandle); }
    /** True when listId is not 0 and is the library's history of linked players of the day. */
    bool isRecordingHistory (int32_t listId);

    // ---- status updater -----------------------------------------------------------------------
    /** Queues a refresh of a device track's cues from its analysis file (any thread); the
        "DB Status Updater" thread starts on first use. 0. */
    int requestTrackStatusUpdate (int32_t sourceKind, int32_t deviceHandle, int32_t contentId,
                                  const juce::String& filePath, const juce::String& analysisPath);
    /** Runs one request (status updater thread): 0, or -1 for a source other than a device or a
        device without a controller. */
    int processStatusRequest (int32_t sourceKind, int32_t deviceHandle, int32_t contentId, const juce::String& analysisPath);

    // ---- mobile device (used by the other groups: keep these signatures) ----------------------
    /** Opens the mobile device from its database bytes (link thread). Nothing without bytes. */
    void connectMobileDevice (const void* data, int32_t size);
    /** Closes the mobile device when one is connected; a waiting transfer ends with false. */
    void disconnectMobileDevice();
    /** The same, and the removal notification and mirror deletion also without a device. */
    void forceDisconnectMobileDevice();
    /** True when the device file is in the mirror afterwards (fetched now or before). */
    bool fetchMobileFile (const juce::String& devicePath);
    /** True when the device reported the local file as received at devicePath. */
    bool sendFileToMobileDevice (const juce::String& localPath, const juce::String& devicePath);
    /** True when the device reported the file as deleted. The mirror copy stays. */
    bool deleteMobileFile (const juce::String& devicePath);
    bool fetchMobileMySettingFile();
    bool sendMobileMySettingFile();
    bool deleteMobileMySettingFile();
    /** Sends the mirror's database to the device; the outcome is not reported. */
    void sendMobileExportDatabase();
    /** Database folder + "/Temp". */
    juce::String getMobileMirrorPath() const;
    bool isMobileConnected() const;

    // ---- device export settings (source kind 1 the collection, 2 a device) --------------------
    std::unique_ptr<ColourRowArray> getColorSettings (int32_t sourceKind, int32_t deviceHandle);
    std::unique_ptr<SettingRowArray> getSortSettings (int32_t sourceKind, int32_t deviceHandle);
    std::unique_ptr<SettingRowArray> getCategorySettings (int32_t sourceKind, int32_t deviceHandle);
    std::unique_ptr<SettingRowArray> getRightColumnSettings (int32_t sourceKind, int32_t deviceHandle);
    /** 0 done, -1 no such device, else the client's code. */
    int32_t setDeviceBackgroundColor (int32_t deviceHandle, int32_t colour);
    int32_t setDeviceName (int32_t deviceHandle, const juce::String& name);
    int32_t modifyColorName (int32_t colourId, const juce::String& name, int32_t sourceKind, int32_t deviceHandle);
    int32_t selectRightColumn (const ListDataCategory& row, int32_t sourceKind, int32_t deviceHandle);
    /** The rows after moving the setting by delta places, or none. */
    std::unique_ptr<SettingRowArray> moveSort (int32_t menuItemId, int32_t delta, int32_t sourceKind, int32_t deviceHandle);
    /** Switches the setting to its other state; the rows afterwards, or none. */
    std::unique_ptr<SettingRowArray> enableSort (int32_t menuItemId, int32_t sourceKind, int32_t deviceHandle);
    std::unique_ptr<SettingRowArray> moveCategory (int32_t menuItemId, int32_t delta, int32_t sourceKind, int32_t deviceHandle);
    std::unique_ptr<SettingRowArray> enableCategory (int32_t menuItemId, int32_t sourceKind, int32_t deviceHandle);
    /** Brings the category to the wanted state: true when it was switched and now has it. */
    bool setCategoryEnabled (int32_t menuItemId, bool enabled, int32_t sourceKind, int32_t deviceHandle);
    /** The device's root, name, background colour, colour rows and volume sizes; false (all
        outputs cleared) when no device has the handle. */
    bool getDeviceSettings (int32_t deviceHandle, juce::String& rootPath, juce::String& deviceName, int32_t& backgroundColour,
                            ColourRowArray& colours, int64_t& freeBytes, int64_t& totalBytes);

    // ---- what the program (or a test) plugs in ------------------------------------------------
    /** Asks OK/Cancel (title, text): true for OK. Default: a window of its own on the message
        thread, the standard box from any other thread. */
    void setQuitPrompt (std::function<bool (const juce::String& title, const juce::String& text)> prompt);
    /** Answers isBackgroundProcessRunning (handle, 0 for any); default: none runs. */
    void setBackgroundProcessQuery (std::function<bool (int32_t deviceHandle)> query);
    /** Builds the older players' library of a device being ejected when one is due. */
    void setOlderPlayerLibraryBuilder (std::function<void (DeviceRecord& record)> builder);
    /** Where mobile file requests go; default: the deck-mesh listener. */
    void setMobileTransferLink (std::shared_ptr<MobileTransferLink> link);
    /** How long a mobile file request waits for its outcome. */
    void setTransferTimeoutMs (int timeoutMs) noexcept { transferTimeoutMs = timeoutMs; }
    void setEjectTimings (const EjectTimings& timings) noexcept { ejectTimings = timings; }

    /** Stops the status updater and ends waiting transfers; called first by the mediator's
        destructor. */
    void shutdown();

    class DBStatusUpdater;

private:
    /** The handle an operation that changes data works on: handle 0 stands for the only
        device; 0 (refused) when several devices are connected. */
    int32_t resolveHandleForChange (int32_t deviceHandle);
    int probeDrive (const DriveDetector::Drive& drive, DeviceRecord& record);
    void removeVanishedDrives (const std::vector<DriveDetector::Drive>& removed);
    void registerDrive (const DriveDetector::Drive& drive);

    std::shared_ptr<MobileSession> currentSession() const;
    std::shared_ptr<MobileTransferLink> currentLink() const;
    void closeMobileDevice (bool force);
    /** One request to the link under the transfer lock; the fetch's bytes into data. */
    bool runTransfer (MobileSession& session, MobileTransferLink& link, int32_t action, const juce::String& localPath,
                      const juce::String& devicePath, juce::MemoryBlock* data);

    template <typename Result, typename Fn>
    Result withSettingsController (int32_t sourceKind, int32_t deviceHandle, bool changesData, Result failed, Fn&& fn);

    DatabaseMediator& mediator;

    // Guarded by the device lock.
    std::vector<DriveDetector::Drive> scannedDrives;
    /** The handle the core gives the next record (only the scan adds records). */
    int32_t nextDeviceHandle = DatabaseMediator::FIRST_DEVICE_HANDLE;

    // Guarded by stateLock (a leaf).
    mutable juce::CriticalSection stateLock;
    std::shared_ptr<MobileSession> session;
    std::shared_ptr<MobileTransferLink> link;
    std::function<bool (const juce::String&, const juce::String&)> quitPrompt;
    std::function<bool (int32_t)> backgroundProcessQuery;
    std::function<void (DeviceRecord&)> olderPlayerLibraryBuilder;
    std::unique_ptr<DBStatusUpdater> statusUpdater;

    std::atomic<int> transferTimeoutMs { 60000 };
    EjectTimings ejectTimings;

    JUCE_DECLARE_NON_COPYABLE (MediatorDevices)
};

/** True when the path (with "/" separators) is a plain absolute path below its root: no ".."
    or "." component, no NUL, no empty name. Used for paths from devices and the link. */
bool isPlainDevicePath (const juce::String& path);
}
