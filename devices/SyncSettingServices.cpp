/*
 * Locates the master, iTunes and device sync setting files, loads them, builds a master setting
 * from the library's list tree and stamps changed lists back into those files. Nothing is cached:
 * each function loads what it needs from disk and, when it changes anything, saves the whole file
 * at once. The update functions share one pattern: load the file, fall back to a built or freshly
 * created setting, stamp the node with the current time, add it only when it is missing and has a
 * name, then save. Walks over the library's trees stop at MAX_DEPTH.
 */
#include "devices/SyncSettingServices.h"

#include "app/core/ApplicationSettings.h"
#include "app/core/VersionInfo.h"

namespace
{
template <typename Setting>
std::unique_ptr<Setting> loadIfFile (const juce::File& file)
{
    // The empty File is tested first, so the empty result of getDeviceSyncSettingFile answers null
    // without touching the disk; a folder is not a file and also answers null.
    if (file == juce::File() || ! file.existsAsFile())
        return nullptr;
    return std::make_unique<Setting> (file);
}

// Deeper than any list tree the library allows; it stops a damaged tree from recursing for ever.
constexpr int MAX_DEPTH = 256;

// Each level's rows are appended as a whole before any of them is descended, so every parent comes
// before its children: top rows A and B, with A holding A1, give A, B, A1.
void collectLibraryLists (SyncLibrary& library, int64_t parent, std::vector<SyncListRow>& out, int depth = 0)
{
    if (depth > MAX_DEPTH)
        return;
    auto rows = library.localListsBelow (parent);
    if (rows.empty())
        return;
    out.insert (out.end(), rows.begin(), rows.end());
    for (auto& row : rows)
        if (row.id != parent)   // a row that names itself as its parent would never end
            collectLibraryLists (library, row.id, out, depth + 1);
}

// Only rows with attribute 1 are asked for their children; other imported rows are listed but not
// descended.
void collectItunesNodes (SyncLibrary& library, int64_t node, std::vector<SyncListRow>& out, int depth = 0)
{
    if (depth > MAX_DEPTH)
        return;
    auto rows = library.importedChildren (node);
    if (rows.empty())
        return;
    out.insert (out.end(), rows.begin(), rows.end());
    for (auto& row : rows)
        if (row.attribute == 1 && row.id != node)
            collectItunesNodes (library, row.id, out, depth + 1);
}

// Reloads and saves the file on every call, so a stamp always starts from what is on disk. Without
// a file it starts from a new empty device setting. The timestamp -1 makes updateNode use the
// current time; a missing node is added only when it has a name, with timestamp 0 and devId 0.
void stampDeviceNode (SyncLibrary& library, const juce::File& file, const SyncNode& node)
{
    auto setting = loadDeviceSyncSettingFrom (file);
    if (setting == nullptr)
        setting = createDeviceSyncSetting (library, false, false, false);
    if (! setting->updateNode (node.id, node.libType, -1, node.parentId) && node.name.isNotEmpty())
        setting->addNode (node.id, node.attribute, 0, node.parentId, node.name, node.libType, 0);
    setting->save (file);
}
}

juce::File getMasterSyncSettingFile()
{
    return getApplicationDataFolder().getChildFile (MasterSyncSetting::FILE_NAME);
}

juce::File getItunesSyncSettingFile()
{
    return getMasterSyncSettingFile().getSiblingFile (ItunesSyncSetting::FILE_NAME);
}

juce::File getDeviceSyncSettingFile (const juce::String& rootPath)
{
    // Only an absolute root is accepted. An empty or relative path gives the empty File, which the
    // loaders treat as no file.
    if (! rootPath.startsWithChar ('/'))
        return {};
    const juce::File root (rootPath);
    // The visible folder is preferred; the hidden one is used only when the visible one is absent.
    for (auto* folder : { "VANTORM/tunevault", ".VANTORM/tunevault" })
    {
        const auto dir = root.getChildFile (folder);
        if (dir.exists())
            return dir.getChildFile (DeviceSyncSetting::FILE_NAME);
    }
    return {};
}

juce::File getItunesLibraryFile()
{
    const auto fallback = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("iTunes/iTunes Music Library.xml");
    // A path stored in the application settings overrides the default location in the user's music
    // folder.
    return juce::File (ApplicationSettings::getInstance()->getStringValue ("itunesLibraryFile", fallback.getFullPathName()));
}

bool itunesLibraryFileExists()
{
    return getItunesLibraryFile().exists();
}

std::unique_ptr<MasterSyncSetting> loadMasterSyncSettingFrom (const juce::File& file)
{
    return loadIfFile<MasterSyncSetting> (file);
}

std::unique_ptr<ItunesSyncSetting> loadItunesSyncSettingFrom (const juce::File& file)
{
    return loadIfFile<ItunesSyncSetting> (file);
}

std::unique_ptr<DeviceSyncSetting> loadDeviceSyncSettingFrom (const juce::File& file)
{
    return loadIfFile<DeviceSyncSetting> (file);
}

std::unique_ptr<DeviceSyncSetting> createDeviceSyncSetting (SyncLibrary& library, bool, bool automaticSync, bool allPlaylists)
{
    // The first flag is ignored and includeCue is always true.
    return std::make_unique<DeviceSyncSetting> (library.databaseId(), automaticSync, allPlaylists, true);
}

std::unique_ptr<ItunesSyncSetting> createItunesSyncSetting()
{
    return std::make_unique<ItunesSyncSetting> (getProductName(), getFileVersionText (true));
}

std::unique_ptr<MasterSyncSetting> buildMasterSyncSetting (SyncLibrary& library)
{
    auto setting = std::make_unique<MasterSyncSetting> (getProductName(), getFileVersionText (true));
    std::vector<SyncListRow> local, itunes;
    collectLibraryLists (library, 0, local);
    for (auto& row : local)
        setting->addNode ((int64_t) (uint32_t) row.id, row.attribute, 0, (int64_t) (uint32_t) row.parentId, row.name, 0, 0);
    collectItunesNodes (library, 0, itunes);
    for (auto& row : itunes)
        setting->addNode (row.id, row.attribute, 0, row.parentId, row.name, 1, 0);
    return setting;
}

void updateMasterSyncSetting (SyncLibrary& library, int64_t id, int attribute, int64_t parentId, const juce::String& name, int libType)
{
    // Without a master file, the setting is first built from the library's current tree, so the
    // stamp goes into a complete file.
    std::unique_ptr<MasterSyncSetting> setting = loadMasterSyncSettingFrom (getMasterSyncSettingFile());
    if (setting == nullptr)
        setting = buildMasterSyncSetting (library);
    if (! setting->updateNode (id, libType, -1, parentId) && name.isNotEmpty())
        setting->addNode (id, attribute, 0, parentId, name, libType, 0);
    setting->save (getMasterSyncSettingFile());
}

void updateDeviceSyncSetting (SyncLibrary& library, int devListId, int deviceHandle)
{
    const auto file = getDeviceSyncSettingFile (library.deviceRootPath (deviceHandle));
    auto setting = loadDeviceSyncSettingFrom (file);
    // A device that has no settings file is left alone, so no file is created here.
    if (setting == nullptr)
        return;
    if (devListId != 0)
    {
        // The exported device list id is mapped back to the node id; when that id has no node,
        // nothing is stamped.
        if (auto* node = setting->findNode (setting->findIdByDevId (devListId)))
            stampDeviceNode (library, file, *node);
        return;
    }
    // Each node is stamped through stampDeviceNode, which rereads and rewrites the file, so N
    // nodes cost N read-write rounds. The loop walks the copy loaded above, and those writes do
    // not change it.
    for (auto& node : setting->getNodes())
        stampDeviceNode (library, file, *node);
}

bool isItunesAutoSyncEnabled()
{
    auto setting = loadItunesSyncSettingFrom (getItunesSyncSettingFile());
    return setting != nullptr && setting->isAutomaticSync();
}

bool isDeviceAutoSyncEnabled (SyncLibrary& library, int deviceHandle)
{
    auto setting = loadDeviceSyncSettingFrom (getDeviceSyncSettingFile (library.deviceRootPath (deviceHandle)));
    return setting != nullptr && setting->isAutomaticSync();
}

namespace
{
bool autoSyncedBelow (SyncLibrary& library, int64_t nodeId, const SyncSetting& setting, int depth)
{
    // The node itself is checked before the depth limit, so a node at the limit still counts when
    // it is listed.
    if (setting.containsId (nodeId))
        return true;
    if (depth > MAX_DEPTH)
        return false;
    for (auto& child : library.importedChildren (nodeId))
        if (child.id != nodeId && autoSyncedBelow (library, child.id, setting, depth + 1))
            return true;
    return false;
}
}

bool isItunesListAutoSynced (SyncLibrary& library, int64_t nodeId, const SyncSetting* setting)
{
    std::unique_ptr<ItunesSyncSetting> loaded;
    if (setting == nullptr)
    {
        loaded = loadItunesSyncSettingFrom (getItunesSyncSettingFile());
        if (loaded == nullptr)
            loaded = std::make_unique<ItunesSyncSetting> (juce::String(), juce::String());
        setting = loaded.get();
    }
    if (! setting->isAutomaticSync())
        return false;
    return autoSyncedBelow (library, nodeId, *setting, 0);
}

bool containsPlaylist (SyncLibrary& library, const SyncSetting& setting, int listId)
{
    int64_t nodeId = 0;
    // A list id that maps to no imported node answers false before the setting is consulted.
    return library.importedNodeIdOfList (listId, nodeId) && setting.containsId (nodeId);
}
