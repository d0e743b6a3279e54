#pragma once
#include "devices/SyncSetting.h"

#include <memory>
#include <vector>

/*  Finding, creating, reading and updating the sync settings. Nothing is kept between calls:
    every call loads what it needs from the setting files again, and a setting handed back is
    the caller's. What they need from the library comes through SyncLibrary. */

/** One list row of the library as the sync settings see it. */
struct SyncListRow
{
    int64_t id = 0;   // local or device list id; for an imported iTunes list its 64-bit node id
    int attribute = 0;   // 0 playlist, 1 folder, 4 smart playlist
    int64_t parentId = 0;   // parent list id, or parent node id for imported iTunes lists
    juce::String name;
};

/** The library questions of the sync settings, answered by the library facade. A failed
    request answers no rows. */
class SyncLibrary
{
public:
    virtual ~SyncLibrary() = default;
    /** The local library's playlist rows directly below the parent list (0: top level). */
    virtual std::vector<SyncListRow> localListsBelow (int64_t parentListId) = 0;
    /** The imported iTunes list rows directly below the node (0: top level). */
    virtual std::vector<SyncListRow> importedChildren (int64_t nodeId) = 0;
    /** The 64-bit node id of the imported iTunes list with this list id; false when none. */
    virtual bool importedNodeIdOfList (int listId, int64_t& nodeId) = 0;
    /** The library's database id. */
    virtual int databaseId() = 0;
    /** The root folder of the mounted device with this handle; empty when unknown. */
    virtual juce::String deviceRootPath (int deviceHandle) = 0;
};

juce::File getMasterSyncSettingFile();
juce::File getItunesSyncSettingFile();
/** "VANTORM/tunevault/playlists3.sync" (or under ".VANTORM" when only that exists) below an
    absolute device root; the empty file otherwise. Never creates a folder. */
juce::File getDeviceSyncSettingFile (const juce::String& rootPath);
juce::File getItunesLibraryFile();
bool itunesLibraryFileExists();

std::unique_ptr<MasterSyncSetting> loadMasterSyncSettingFrom (const juce::File& file);
std::unique_ptr<ItunesSyncSetting> loadItunesSyncSettingFrom (const juce::File& file);
std::unique_ptr<DeviceSyncSetting> loadDeviceSyncSettingFrom (const juce::File& file);

std::unique_ptr<DeviceSyncSetting> createDeviceSyncSetting (SyncLibrary& library, bool ignored, bool automaticSync, bool allPlaylists);
std::unique_ptr<ItunesSyncSetting> createItunesSyncSetting();
/** A master setting mirroring the library's current list tree, every timestamp 0. */
std::unique_ptr<MasterSyncSetting> buildMasterSyncSetting (SyncLibrary& library);

/** Stamps one list in the master file (built from the library when there is no file). */
void updateMasterSyncSetting (SyncLibrary& library, int64_t id, int attribute, int64_t parentId, const juce::String& name, int libType);
/** Stamps the node exported as devListId (every node when 0) in the device's file. */
void updateDeviceSyncSetting (SyncLibrary& library, int devListId, int deviceHandle);

bool isItunesAutoSyncEnabled();
bool isDeviceAutoSyncEnabled (SyncLibrary& library, int deviceHandle);
/** Whether the imported node or any node below it follows automatically. A null setting
    loads the iTunes file for the call. */
bool isItunesListAutoSynced (SyncLibrary& library, int64_t nodeId, const SyncSetting* setting);
/** Whether the setting holds the imported iTunes list with this list id. */
bool containsPlaylist (SyncLibrary& library, const SyncSetting& setting, int listId);
