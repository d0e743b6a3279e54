/*
 * Writes a device's sync selection to the device through SyncTarget, deletes device lists that
 * left the selection, and imports iTunes playlists into the collection. runDeviceSync decides for
 * each selected node whether it changed against the old device file. createDeviceListChain creates
 * missing parent folders first, collecting changed nodes in toWrite and every visited node in
 * processed. Playlists are then exported in two passes (local, then imported), their device ids
 * are stored back into the setting, and the device lists are reordered in processed order. Error
 * returns skip saving the master and device files.
 */
#include "devices/SyncEngine.h"

#include <algorithm>

namespace
{
int sourceOf (int libType)
{
    // Lib type 1 maps to source 3 (imported); every other lib type maps to source 1 (local).
    return libType == 1 ? 3 : 1;
}

const DeviceListRow* findRow (const std::vector<DeviceListRow>& rows, int id)
{
    for (auto& r : rows)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Removes a device list, then walks up its parents and deletes each folder that became unused. A
// playlist row (attribute 0) is deleted outright. A folder row (1) is deleted only when no node of
// the setting still maps to it and no device row has it as parent. A row with any other attribute
// stops the walk. Rows are read again at each level because the previous deletion changed them.
void deleteDeviceListChain (SyncTarget& target, int devListId, const DeviceSyncSetting& setting, int depth = 0)
{
    // A device's list tree is far shallower than its list limit; a damaged one must still end.
    if (devListId == 0 || depth > MAX_DEVICE_LISTS)
        return;
    const auto rows = target.deviceLists();
    const auto* row = findRow (rows, devListId);
    if (row == nullptr)
        return;
    const int parent = row->parentId;
    if (row->attribute == 0)
    {
        if (target.deleteList (devListId))
            deleteDeviceListChain (target, parent, setting, depth + 1);
        return;
    }
    if (row->attribute != 1)
        return;
    for (auto& n : setting.getNodes())
        if (n->devId == devListId)
            return;   // the folder is still used
    for (auto& r : rows)
        if (r.parentId == devListId)
            return;   // not empty
    if (target.deleteList (devListId))
        deleteDeviceListChain (target, parent, setting, depth + 1);
}

// One list to export: id is the node id, deviceParent the device folder it goes below, and
// deviceListId its device list id, 0 while unknown.
struct ExportEntry
{
    bool isFolder;
    int64_t id;
    int deviceParent;
    int deviceListId;
};

// Makes sure the node's parent folders exist on the device, creating them from the top down, then
// queues the node. The parent is found by id in masterNodes and then taken from the setting. A
// parent outside the setting, or one left without a device id, keeps the node out of this run with
// syncDone. Parents are always treated as changed. processed gets each node once, parents before
// children.
int createDeviceListChain (SyncTarget& target, int source, const std::vector<SyncNode>& masterNodes, DeviceSyncSetting& setting,
                           SyncNode& node, bool changed, std::vector<SyncNode*>& toWrite, std::vector<SyncNode*>& processed, int depth = 0)
{
    if (depth > MAX_DEVICE_LISTS)
        return syncFailed;
    int parentDevId = 0;
    if (node.parentId != 0)
    {
        SyncNode* parent = nullptr;
        for (auto& m : masterNodes)
            if (m.id != 0 && m.id == node.parentId)
            {
                parent = setting.findNode (m.id);
                break;
            }
        if (parent != nullptr && parent != &node)
        {
            if (const int err = createDeviceListChain (target, sourceOf (parent->libType), masterNodes, setting, *parent, true, toWrite, processed, depth + 1))
                return err;
            parentDevId = parent->devId;
        }
        if (parent == nullptr || parentDevId == 0)
            return syncDone;   // left out of this run
    }
    const bool isFolder = node.attribute == 1;
    int sourceListId = (int) node.id;
    // A folder needs its source list id to be created; an unchanged playlist is only checked to
    // still exist, and failure aborts the sync.
    if (isFolder || ! changed)
        if (! target.resolveSourceList (source, node.id, sourceListId))
            return syncFailed;
    if (isFolder)
    {
        // A folder already queued, for example as another node's parent, is not created twice; its
        // device id is copied.
        auto done = std::find_if (toWrite.begin(), toWrite.end(), [&] (SyncNode* n) { return n->libType == node.libType && n->id == node.id; });
        if (done != toWrite.end())
            node.devId = (*done)->devId;
        else
        {
            if (const int err = target.createFolder (source, sourceListId, parentDevId, node.devId))
                return err;
            toWrite.push_back (&node);
        }
    }
    else if (changed)
    {
        // A changed playlist holds its parent's device id for now; runDeviceSync reads it as
        // deviceParent when it builds the export entry.
        node.devId = parentDevId;
        toWrite.push_back (&node);
    }
    if (std::find (processed.begin(), processed.end(), &node) == processed.end())
        processed.push_back (&node);
    return syncDone;
}

// Adds to out the master's children of parentId that have libType, recursing into folders. A child
// is taken when the old selection holds it, or holds its parent and either the lib type is 0 or
// the child is held too. So only local lists newly placed inside a synchronised folder join the
// selection. The self-parent check stops a folder listed as its own parent from recursing.
void addSyncedChildren (const MasterSyncSetting& master, const std::vector<SyncNode>& oldNodes, DeviceSyncSetting& out,
                        int64_t parentId, int libType, int depth)
{
    if (depth > MAX_DEVICE_LISTS)
        return;
    std::vector<const SyncNode*> children;
    master.collectChildren (parentId, libType, children);
    auto oldHas = [&] (int64_t id) {
        return std::any_of (oldNodes.begin(), oldNodes.end(), [id] (const SyncNode& o) { return o.id == id; });
    };
    for (auto* child : children)
    {
        for (auto& old : oldNodes)
        {
            if (old.id == child->id)
            {
                out.addNode (*child);
                break;
            }
            if (old.id == child->parentId && (libType == 0 || oldHas (child->id)))
            {
                out.addNode (*child);
                break;
            }
        }
        if (child->attribute == 1 && child->id != parentId)
            addSyncedChildren (master, oldNodes, out, child->id, libType, depth + 1);
    }
}
}

// Runs only for the setting of the same database. An old node's device list is deleted when the
// selection no longer has the node or gives it another parent; its device id comes from the old
// file.
void deleteRemovedDeviceLists (SyncTarget& target, int dbId, const std::vector<SyncNode>& oldNodes, const DeviceSyncSetting* setting)
{
    if (setting == nullptr || setting->getDbId() != dbId)
        return;
    for (auto& old : oldNodes)
    {
        const auto* now = setting->findNode (old.id);
        if (now == nullptr || now->parentId != old.parentId)
            deleteDeviceListChain (target, old.devId, *setting);
    }
}

int runDeviceSync (SyncLibrary& library, SyncTarget& target, int dbId, int deviceHandle,
                   const std::vector<SyncNode>& masterNodes, DeviceSyncSetting* setting)
{
    if (setting == nullptr || setting->getDbId() != dbId)
        return syncDone;
    // The saved master file is preferred; without one the master is rebuilt from the library.
    std::unique_ptr<MasterSyncSetting> master = loadMasterSyncSettingFrom (getMasterSyncSettingFile());
    if (master == nullptr)
        master = buildMasterSyncSetting (library);
    const auto deviceFile = getDeviceSyncSettingFile (library.deviceRootPath (deviceHandle));
    const auto oldDevice = loadDeviceSyncSettingFrom (deviceFile);
    const bool itunesPresent = itunesLibraryFileExists();
    // An unfinished-export marker counts only when the selection is not empty; it makes every
    // local list count as changed.
    const bool libraryRestart = ! setting->getNodes().empty() && target.hasUnfinishedExport();

    std::vector<SyncNode*> toWrite, processed;
    for (auto& u : setting->getNodes())
    {
        if (u->libType == 1 && ! itunesPresent)
            continue;
        bool changed = false;
        SyncNode* masterNode = master->findNode (u->id);
        // Without an old device file nothing counts as changed, so folders and their parents are
        // created and playlists are only resolved.
        if (oldDevice != nullptr)
        {
            const auto* oldNode = oldDevice->findNode (u->id);
            // A forced sync marks every node changed, and so does a node missing from the master
            // or the old file. A local list (lib type 0) is changed when it has attribute 4, the
            // export restarts, or its timestamp differs from the master's. Any other lib type is
            // always changed.
            if (oldDevice->isForcedSync())
                changed = true;
            else if (masterNode == nullptr || oldNode == nullptr)
                changed = true;
            else if (u->libType == 0)
                changed = u->attribute == 4 || libraryRestart || oldNode->timestamp != masterNode->timestamp;
            else
                changed = true;
            // The device id from the old file is carried over so an unchanged list keeps its
            // device list.
            if (oldNode != nullptr)
                u->devId = oldNode->devId;
        }
        if (const int err = createDeviceListChain (target, sourceOf (u->libType), masterNodes, *setting, *u, changed, toWrite, processed))
            return err;
        // Unchanged nodes are stamped too, so the master and the selection hold the same time once
        // saved.
        const auto now = juce::Time::currentTimeMillis();
        if (masterNode != nullptr)
            masterNode->timestamp = now;
        u->timestamp = now;
    }

    int result = syncDone;
    if (! toWrite.empty())
    {
        std::vector<ExportEntry> local, itunes;
        const auto rows = target.deviceLists();
        for (auto* n : toWrite)
        {
            // deviceParent starts as n->devId, which for a changed playlist is its parent folder's
            // device id.
            ExportEntry e { n->attribute == 1, n->id, n->devId, 0 };
            if (n->attribute != 0 && n->attribute != 1 && n->attribute != 4)
                continue;
            if (e.isFolder)
            {
                const auto* row = findRow (rows, n->devId);
                e.deviceParent = row != nullptr ? row->parentId : 0;
                e.deviceListId = n->devId;
            }
            else
                e.deviceListId = oldDevice != nullptr ? oldDevice->getDevId (n->libType, n->id) : 0;
            auto& table = n->libType == 1 ? itunes : local;
            // Entries are deduplicated by node id within each table.
            if (std::none_of (table.begin(), table.end(), [&] (const ExportEntry& x) { return x.id == e.id; }))
                table.push_back (e);
        }
        // The limit counts folders and playlists of both tables: 600 local plus 401 imported makes
        // 1001, so nothing is exported and syncListLimit is returned.
        if (local.size() + itunes.size() > (size_t) MAX_DEVICE_LISTS)
            return syncListLimit;

        bool cut = false;
        for (auto* table : { &local, &itunes })
        {
            const int source = table == &local ? 1 : 3;
            std::vector<int64_t> ids;
            std::vector<int> parents, out;
            std::vector<ExportEntry*> lists;
            for (auto& e : *table)
                if (! e.isFolder)
                {
                    ids.push_back (e.id);
                    parents.push_back (e.deviceParent);
                    lists.push_back (&e);
                }
            if (ids.empty())
                continue;
            const int err = target.exportLists (source, ids, parents, out);
            if (err == syncFailed || err == syncListLimit)
                return err;
            // A cut track list does not stop the sync; it only changes the final result.
            cut = cut || err == syncTracksCut;
            for (size_t k = 0; k < lists.size(); ++k)
            {
                // Missing results count as failed: with 3 lists sent and 2 ids back, the third
                // gets 0.
                const int devId = k < out.size() ? out[k] : 0;
                for (auto& n : setting->getNodes())
                    if (n->id == lists[k]->id && n->libType == (source == 3 ? 1 : 0))
                    {
                        n->devId = devId;
                        // With devId 0 the timestamp is reset, so the next run's comparison with
                        // the master marks the list changed.
                        if (devId == 0)
                            n->timestamp = 0;   // written again next time
                    }
                lists[k]->deviceListId = devId;
            }
        }

        std::vector<int> orderIds, orderParents;
        const auto fresh = target.deviceLists();
        // Order follows processed. A node with an export entry takes its parent and id from the
        // entry. Any other node, such as an unchanged playlist, looks up its parent in the rows
        // read after the export. Device id 0 and repeats are skipped.
        for (auto* n : processed)
        {
            int parent = 0, devId = 0;
            const auto& table = n->libType == 1 ? itunes : local;
            auto e = std::find_if (table.begin(), table.end(), [&] (const ExportEntry& x) { return x.id == n->id; });
            if (e != table.end())
            {
                parent = e->deviceParent;
                devId = e->deviceListId;
            }
            else
            {
                devId = n->devId;
                const auto* row = findRow (fresh, devId);
                parent = row != nullptr ? row->parentId : 0;
            }
            if (devId != 0 && std::find (orderIds.begin(), orderIds.end(), devId) == orderIds.end())
            {
                orderIds.push_back (devId);
                orderParents.push_back (parent);
            }
        }
        if (! target.reorderLists (orderIds, orderParents))
            return syncFailed;
        if (cut)
            result = syncTracksCut;
    }
    // Reached only after a full run; the error returns above leave the forced flag set and both
    // files unsaved.
    setting->setForcedSync (false);
    master->save (getMasterSyncSettingFile());
    setting->save (deviceFile);
    return result;
}

std::unique_ptr<DeviceSyncSetting> buildAutoSyncSelection (SyncLibrary& library, const MasterSyncSetting& master,
                                                          const std::vector<SyncNode>& oldNodes)
{
    auto out = createDeviceSyncSetting (library, false, true, false);
    for (auto& m : master.getNodes())
    {
        if (m->parentId != 0)
            continue;
        if (std::any_of (oldNodes.begin(), oldNodes.end(), [&] (const SyncNode& o) { return o.id == m->id; }))
            out->addNode (*m);
        if (m->attribute == 1)
            addSyncedChildren (master, oldNodes, *out, m->id, m->libType, 0);
    }
    return out;
}

juce::String syncResultMessage (int result, int deviceHandle)
{
    // syncDone and syncFailed give no message.
    if (result == syncTracksCut)
        return "Up to 1000 tracks can be added in one playlist";
    if (result == syncListLimit)
        return deviceHandle == 1 ? "The number of lists and folders cannot exceed 1000 on one mobile device."
                                 : "The number of lists and folders cannot exceed 1000 on one USB device.";
    return {};
}

void syncItunesImport (ItunesImportTarget& target, ItunesSyncSetting* setting, bool automatic)
{
    if (setting == nullptr)
        return;
    std::vector<int> imports, refresh;
    std::vector<int64_t> gone;
    for (auto& node : setting->getNodes())
    {
        int64_t rowNodeId = 0;
        int listId = 0;
        // A playlist whose imported row is gone, or belongs to another node id, is dropped. Its id
        // is removed after the loop so getNodes() does not change while it is iterated.
        if (! target.findImportedPlaylist (node->id, rowNodeId, listId) || rowNodeId != node->id)
        {
            gone.push_back (node->id);
            continue;
        }
        const auto tracks = target.tracksOfList (listId);
        // Tracks are walked from the last one. Across all playlists, each track id goes once to
        // refresh when it is already in the collection, otherwise to imports.
        for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
        {
            auto& list = it->inCollection ? refresh : imports;
            if (std::find (list.begin(), list.end(), it->trackId) == list.end())
                list.push_back (it->trackId);
        }
        node->timestamp = juce::Time::currentTimeMillis();
    }
    if (! imports.empty())
        target.addToCollection (imports, ! automatic);
    if (! refresh.empty())
        target.refreshFromItunes (refresh, automatic);
    for (auto id : gone)
        setting->removeNode (id);
    setting->save (getItunesSyncSettingFile());
}
