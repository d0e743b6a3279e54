#pragma once
#include "devices/SyncSettingServices.h"

#include <vector>

/*  Device synchronisation: the lists selected in a device's sync setting are written to the
    device, changed ones again, lists that left the selection are deleted (only lists this sync
    made: their device ids come from the device's own sync file), and the device's lists are
    put in the selection's order. The device side goes through SyncTarget. */

/** One list row of the device. */
struct DeviceListRow
{
    int id = 0;
    int attribute = 0;   // 0 playlist, 1 folder
    int parentId = 0;
};

/** What the sync asks of the device's database (the library facade answers in the program). */
class SyncTarget
{
public:
    virtual ~SyncTarget() = default;
    virtual std::vector<DeviceListRow> deviceLists() = 0;
    /** The list id of the source row for a node (source 1 local, 3 imported); false when gone. */
    virtual bool resolveSourceList (int source, int64_t id, int& listId) = 0;
    /** Creates (or replaces) a folder on the device below parentDevId; 0 or an error code. */
    virtual int createFolder (int source, int sourceListId, int parentDevId, int& newDevId) = 0;
    /** Writes the lists with their tracks below the given device parents; outDevIds gets the
        device list id of each (0 when it failed). 0 done, 1 failed, 2 done with a list cut at
        the track limit, 3 the list limit reached. */
    virtual int exportLists (int source, const std::vector<int64_t>& ids, const std::vector<int>& parents, std::vector<int>& outDevIds) = 0;
    virtual bool deleteList (int devListId) = 0;
    virtual bool reorderLists (const std::vector<int>& ids, const std::vector<int>& parents) = 0;
    /** True when the device holds the marker of an unfinished library export. */
    virtual bool hasUnfinishedExport() = 0;
};

/** Most lists and folders one device takes, and most tracks in one list. */
constexpr int MAX_DEVICE_LISTS = 1000;
constexpr int MAX_TRACKS_PER_LIST = 1000;

enum SyncResult
{
    syncDone = 0,
    syncFailed = 1,
    syncTracksCut = 2,
    syncListLimit = 3
};

/** Deletes from the device the lists of oldNodes that left the selection or moved folder. */
void deleteRemovedDeviceLists (SyncTarget& target, int dbId, const std::vector<SyncNode>& oldNodes, const DeviceSyncSetting* setting);

/** Writes the selection of setting to the device and saves the master and device files. */
int runDeviceSync (SyncLibrary& library, SyncTarget& target, int dbId, int deviceHandle,
                   const std::vector<SyncNode>& masterNodes, DeviceSyncSetting* setting);

/** The new selection of an automatic sync: the master's lists that the old device selection
    held, and new local lists inside synchronised folders. */
std::unique_ptr<DeviceSyncSetting> buildAutoSyncSelection (SyncLibrary& library, const MasterSyncSetting& master,
                                                          const std::vector<SyncNode>& oldNodes);

/** The message a sync result shows ("Exporting" box), or an empty text for none. Device
    handle 1 is the mobile device. Texts are untranslated; the caller translates them. */
juce::String syncResultMessage (int result, int deviceHandle);

/** One track of an imported iTunes playlist. */
struct ImportedTrack
{
    int trackId = 0;
    bool inCollection = false;
};

/** What the iTunes import sync asks of the library facade. */
class ItunesImportTarget
{
public:
    virtual ~ItunesImportTarget() = default;
    /** The imported playlist row of the node: its own node id and list id; false when gone. */
    virtual bool findImportedPlaylist (int64_t nodeId, int64_t& rowNodeId, int& listId) = 0;
    virtual std::vector<ImportedTrack> tracksOfList (int listId) = 0;
    virtual void addToCollection (const std::vector<int>& trackIds, bool askUser) = 0;
    virtual void refreshFromItunes (const std::vector<int>& trackIds, bool automatic) = 0;
};

/** Imports the tracks of the setting's iTunes playlists, refreshes those already in the
    collection, drops playlists that are gone and saves the setting to the iTunes file. */
void syncItunesImport (ItunesImportTarget& target, ItunesSyncSetting* setting, bool automatic);
