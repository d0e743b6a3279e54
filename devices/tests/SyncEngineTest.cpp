/*
 * Drives the sync engine end to end against two in-memory fakes. Library serves a list tree and
 * each list's track names, and FolderDevice keeps device rows in a map and writes each exported
 * list as a text file in a temporary folder. The fixture's sync helper runs one complete sync: it
 * rebuilds the master setting from the library and keeps the stamps from the stored master file,
 * selects the given ids, deletes device lists that the previous device setting made and that are
 * now dropped, and then runs the sync. Tests can call it repeatedly and inspect the rows, the
 * files and the saved device setting.
 */
#include "devices/SyncEngine.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace
{
// The library: a list tree and each list's tracks.
struct Library : SyncLibrary
{
    // Children are keyed by parent id and add only appends, so moving a list means clearing its
    // old parent's entry first, as the moved-list test does.
    std::map<int64_t, std::vector<SyncListRow>> below;
    std::map<int64_t, juce::StringArray> tracks;
    juce::String root;

    // Track names are numbered from 1, so trackCount 3 gives "Mix track 1" to "Mix track 3". A
    // second call for the same id appends more names.
    void add (int64_t id, int attribute, int64_t parent, const juce::String& name, int trackCount = 0)
    {
        below[parent].push_back ({ id, attribute, parent, name });
        for (int i = 0; i < trackCount; ++i)
            tracks[id].add (name + " track " + juce::String (i + 1));
    }
    // The count check keeps operator[] from inserting an empty entry for every parent the engine
    // asks about.
    std::vector<SyncListRow> localListsBelow (int64_t parent) override { return below.count (parent) ? below[parent] : std::vector<SyncListRow>(); }
    std::vector<SyncListRow> importedChildren (int64_t) override { return {}; }
    bool importedNodeIdOfList (int, int64_t&) override { return false; }
    // This matches the database id of 5 that the fixture gives every DeviceSyncSetting it builds.
    int databaseId() override { return 5; }
    // Every handle resolves to the one temporary root that SetUp stores.
    juce::String deviceRootPath (int) override { return root; }
};

// A device in a temporary folder: each list is a file of its tracks, named by its device id.
struct FolderDevice : SyncTarget
{
    Library& library;
    juce::File folder;
    // Device lists keyed by device id. Because it is a std::map, deviceLists reports them in
    // ascending id order.
    std::map<int, DeviceListRow> rows;
    // Maps a library list id to the last device id it received. Entries survive deleteList, so
    // callers also check rows to see whether the mapping is still live.
    std::map<int64_t, int> bySource;
    // Ids start at 1 and are never reused, so a list that is deleted and made again gets a new id.
    int nextId = 1;
    // The id sequence from the last reorderLists call.
    std::vector<int> order;

    FolderDevice (Library& lib, const juce::File& f) : library (lib), folder (f) {}

    std::vector<DeviceListRow> deviceLists() override
    {
        std::vector<DeviceListRow> out;
        for (auto& [id, row] : rows)
            out.push_back (row);
        return out;
    }
    // The device list id is simply the library id cast to int. The call succeeds only when that id
    // occurs somewhere in the library tree.
    bool resolveSourceList (int, int64_t id, int& listId) override
    {
        listId = (int) id;
        for (auto& [parent, list] : library.below)
            for (auto& row : list)
                if (row.id == id)
                    return true;
        return false;
    }
    // Creates the folder, or replaces the one made before for the same library folder.
    int createFolder (int, int sourceListId, int parentDevId, int& newDevId) override
    {
        // A live earlier folder keeps its id. Otherwise the limit is checked before anything
        // changes, so a refused call leaves rows and bySource untouched. Folder rows carry
        // attribute 1.
        if (bySource.count (sourceListId) && rows.count (bySource[sourceListId]))
            newDevId = bySource[sourceListId];
        else if (rows.size() >= (size_t) MAX_DEVICE_LISTS)
            return syncListLimit;
        else
            newDevId = nextId++;
        rows[newDevId] = { newDevId, 1, parentDevId };
        bySource[sourceListId] = newDevId;
        return 0;
    }
    // Each id reuses its live device id or receives a new one. The limit check comes before each
    // new id, so lists already written in this call stay when a later one is refused. A trimmed
    // list sets syncTracksCut, but the loop still writes the rest.
    int exportLists (int, const std::vector<int64_t>& ids, const std::vector<int>& parents, std::vector<int>& out) override
    {
        int result = 0;
        for (size_t k = 0; k < ids.size(); ++k)
        {
            int devId = bySource.count (ids[k]) && rows.count (bySource[ids[k]]) ? bySource[ids[k]] : 0;
            if (devId == 0)
            {
                if (rows.size() >= (size_t) MAX_DEVICE_LISTS)
                    return syncListLimit;
                devId = nextId++;
            }
            rows[devId] = { devId, 0, parents[k] };
            bySource[ids[k]] = devId;
            // This is a copy, so trimming never shortens the library's own track list. operator[]
            // gives a list without tracks an empty entry and an empty file.
            auto list = library.tracks[ids[k]];
            if (list.size() > MAX_TRACKS_PER_LIST)
            {
                // For example, MAX_TRACKS_PER_LIST + 5 names keep only the first
                // MAX_TRACKS_PER_LIST.
                list.removeRange (MAX_TRACKS_PER_LIST, list.size());
                result = syncTracksCut;
            }
            // Every export rewrites the file, so its modification time shows whether a sync
            // exported the list again.
            EXPECT_TRUE (file (devId).replaceWithText (list.joinIntoString ("\n")));
            out.push_back (devId);
        }
        return result;
    }
    bool deleteList (int devListId) override
    {
        file (devListId).deleteFile();
        // Only a list that had a row counts as deleted. The file is removed either way.
        return rows.erase (devListId) == 1;
    }
    bool reorderLists (const std::vector<int>& ids, const std::vector<int>&) override
    {
        order = ids;
        return true;
    }
    bool hasUnfinishedExport() override { return false; }

    // Device id 3, for example, is stored as "3.list" in the lists folder.
    juce::File file (int devId) const { return folder.getChildFile (juce::String (devId) + ".list"); }
    juce::StringArray tracksOf (int devId) const { return juce::StringArray::fromLines (file (devId).loadFileAsString()); }
};

struct SyncEngineTest : ::testing::Test
{
    tvtest::TempFolder tmp;
    Library library;
    std::unique_ptr<FolderDevice> device;
    juce::File deviceFile;

    // The master file's directory is created and any old master file is removed, so each test
    // starts from unstamped lists. The program folder under the root must exist before
    // getDeviceSyncSettingFile returns a path for it.
    void SetUp() override
    {
        ASSERT_TRUE (getMasterSyncSettingFile().getParentDirectory().createDirectory().wasOk());
        getMasterSyncSettingFile().deleteFile();
        library.root = tmp.path();
        const juce::File root (tmp.path());
        ASSERT_TRUE (root.getChildFile ("VANTORM/tunevault").createDirectory().wasOk());
        ASSERT_TRUE (root.getChildFile ("lists").createDirectory().wasOk());
        device = std::make_unique<FolderDevice> (library, root.getChildFile ("lists"));
        deviceFile = getDeviceSyncSettingFile (tmp.path());
        // The device was prepared for sync: an empty setting of this library.
        DeviceSyncSetting (5, true, false, true).save (deviceFile);
    }

    // Removes the master file so its stamps do not carry into the next test.
    void TearDown() override { getMasterSyncSettingFile().deleteFile(); }

    // Selects the master's lists with these ids and syncs, as the Sync Manager would.
    int sync (const std::vector<int64_t>& selected)
    {
        // The library keeps the master file in step with its lists: new lists join it, the
        // stamps of known ones stay.
        auto master = buildMasterSyncSetting (library);
        if (auto stored = loadMasterSyncSettingFrom (getMasterSyncSettingFile()))
            for (auto& n : stored->getNodes())
                master->updateNode (n->id, n->libType, n->timestamp, -1);
        master->save (getMasterSyncSettingFile());
        // Value copies of the nodes, in the form the deletion and sync calls take them.
        std::vector<SyncNode> masterNodes, oldNodes;
        for (auto& n : master->getNodes())
            masterNodes.push_back (*n);
        // The setting saved by the previous sync. Its nodes tell deleteRemovedDeviceLists which
        // device lists that sync created.
        auto old = loadDeviceSyncSettingFrom (deviceFile);
        for (auto& n : old->getNodes())
            oldNodes.push_back (*n);
        // A fresh selection with no device ids. Selected ids that the master lacks are skipped.
        DeviceSyncSetting setting (5, true, false, true);
        for (auto id : selected)
            if (auto* n = master->findNode (id))
                setting.addNode (*n);
        // Removal runs before the sync, so lists that left the selection are gone before anything
        // new is counted against the device limit.
        deleteRemovedDeviceLists (*device, 5, oldNodes, &setting);
        return runDeviceSync (library, *device, 5, 1, masterNodes, &setting);
    }

    // Reads the saved device setting; an id without a device list gives 0.
    int devIdOf (int64_t id)
    {
        auto s = loadDeviceSyncSettingFrom (deviceFile);
        return s->getDevId (0, id);
    }
};
}

TEST_F (SyncEngineTest, MarkedPlaylistReachesTheDeviceAndFollowsEdits)
{
    // Folder 1 sits at the root and holds Mix 2 with three tracks. Unmarked 3 is never selected.
    library.add (1, 1, 0, "Folder");
    library.add (2, 0, 1, "Mix", 3);
    library.add (3, 0, 0, "Unmarked", 2);

    ASSERT_EQ (sync ({ 1, 2 }), syncDone);
    const int folderId = devIdOf (1), mixId = devIdOf (2);
    ASSERT_NE (folderId, 0);
    ASSERT_NE (mixId, 0);
    EXPECT_EQ (device->rows[mixId].parentId, folderId);
    EXPECT_EQ (device->tracksOf (mixId), juce::StringArray ({ "Mix track 1", "Mix track 2", "Mix track 3" }));
    EXPECT_EQ (device->rows.size(), 2u);   // the unmarked list stays at home
    // The folder is ordered before the list inside it.
    EXPECT_EQ (device->order, std::vector<int> ({ folderId, mixId }));
    tvtest::saveArtifact (deviceFile.getFullPathName().toStdString());
    tvtest::saveArtifact (getMasterSyncSettingFile().getFullPathName().toStdString());

    // Unchanged: nothing is written again.
    ASSERT_TRUE (device->file (mixId).setLastModificationTime (juce::Time (2001, 0, 1, 0, 0)));
    ASSERT_EQ (sync ({ 1, 2 }), syncDone);
    EXPECT_EQ (device->file (mixId).getLastModificationTime(), juce::Time (2001, 0, 1, 0, 0));

    // An edit in the library stamps the list; the next sync carries it over.
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    library.tracks[2].add ("Mix track 4");
    // This stamps list 2 in the master file. The merge in sync keeps that stamp, so the engine
    // sees a change.
    updateMasterSyncSetting (library, 2, 0, 1, "Mix", 0);
    ASSERT_EQ (sync ({ 1, 2 }), syncDone);
    EXPECT_EQ (devIdOf (2), mixId);
    EXPECT_EQ (device->tracksOf (mixId).size(), 4);

    // Unmarking deletes only what this sync made: a list the DJ exported by hand stays.
    device->rows[900] = { 900, 0, 0 };
    ASSERT_EQ (sync ({ 1 }), syncDone);
    EXPECT_EQ (device->rows.count (mixId), 0u);
    const int keptFolder = devIdOf (1);   // still selected: emptied, then written again
    EXPECT_EQ (device->rows.count (keptFolder), 1u);
    EXPECT_EQ (device->rows.count (900), 1u);
    ASSERT_EQ (sync ({}), syncDone);
    EXPECT_EQ (device->rows.count (keptFolder), 0u);   // empty and no longer selected
    EXPECT_EQ (device->rows.count (900), 1u);
}

TEST_F (SyncEngineTest, MovedListIsWrittenAgainUnderItsNewFolder)
{
    library.add (1, 1, 0, "A");
    library.add (2, 1, 0, "B");
    library.add (3, 0, 1, "Mix", 1);
    ASSERT_EQ (sync ({ 1, 2, 3 }), syncDone);
    const int oldMix = devIdOf (3);
    // Mix moves from A to B. The second add passes no tracks, so Mix keeps its single track.
    library.below[1].clear();
    library.add (3, 0, 2, "Mix", 0);
    updateMasterSyncSetting (library, 3, 0, 2, "Mix", 0);
    ASSERT_EQ (sync ({ 1, 2, 3 }), syncDone);
    const int newMix = devIdOf (3);
    ASSERT_NE (newMix, 0);
    // The engine may keep or replace the device id. The old row may remain only if the id is
    // unchanged.
    EXPECT_EQ (device->rows.count (oldMix), oldMix == newMix ? 1u : 0u);
    EXPECT_EQ (device->rows[newMix].parentId, devIdOf (2));
}

TEST_F (SyncEngineTest, SyncStopsAtTheDeviceLimits)
{
    library.add (1, 0, 0, "Long", MAX_TRACKS_PER_LIST + 5);
    ASSERT_EQ (sync ({ 1 }), syncTracksCut);
    EXPECT_EQ (device->tracksOf (devIdOf (1)).size(), MAX_TRACKS_PER_LIST);

    // 1000 lists pass; one more is refused before anything is written.
    std::vector<int64_t> ids;
    // The ids run from 100 up. "Long" is not among them, so the sync deletes it and exactly
    // MAX_DEVICE_LISTS rows remain.
    for (int i = 0; i < MAX_DEVICE_LISTS; ++i)
    {
        library.add (100 + i, 0, 0, "L" + juce::String (i));
        ids.push_back (100 + i);
    }
    ASSERT_EQ (sync (ids), syncDone);
    EXPECT_EQ (device->rows.size(), (size_t) MAX_DEVICE_LISTS);   // "Long" left the selection
    const auto before = deviceFile.loadFileAsString();
    library.add (5000, 0, 0, "One too many");
    ids.push_back (5000);
    EXPECT_EQ (sync (ids), syncListLimit);
    EXPECT_EQ (device->rows.size(), (size_t) MAX_DEVICE_LISTS);
    // The refused sync leaves the saved device setting unchanged, byte for byte.
    EXPECT_EQ (deviceFile.loadFileAsString(), before);
}

TEST_F (SyncEngineTest, AutomaticSelectionTakesNewLocalListsInSyncedFolders)
{
    library.add (1, 1, 0, "Folder");
    library.add (2, 0, 1, "Old");
    library.add (3, 0, 1, "New");
    library.add (4, 0, 0, "Elsewhere");
    auto master = buildMasterSyncSetting (library);
    // The previous selection: folder 1 and list 2 inside it. List 3 joins because it is new inside
    // a synced folder. List 4 sits at the root and stays out.
    std::vector<SyncNode> old (2);
    old[0].id = 1;
    old[0].attribute = 1;
    old[1].id = 2;
    old[1].parentId = 1;
    auto selection = buildAutoSyncSelection (library, *master, old);
    std::vector<int64_t> ids;
    for (auto& n : selection->getNodes())
        ids.push_back (n->id);
    EXPECT_EQ (ids, (std::vector<int64_t> { 1, 2, 3 }));
    EXPECT_EQ (selection->getDbId(), 5);
    EXPECT_TRUE (selection->isAutomaticSync());
}

TEST (SyncResultTest, LimitMessages)
{
    // The list-limit text depends on the second argument: 1 ends with the mobile wording and 2
    // with the USB wording. Done and failed results give no text.
    EXPECT_EQ (syncResultMessage (syncTracksCut, 2), "Up to 1000 tracks can be added in one playlist");
    EXPECT_TRUE (syncResultMessage (syncListLimit, 1).endsWith ("on one mobile device."));
    EXPECT_TRUE (syncResultMessage (syncListLimit, 2).endsWith ("on one USB device."));
    EXPECT_TRUE (syncResultMessage (syncDone, 2).isEmpty());
    EXPECT_TRUE (syncResultMessage (syncFailed, 2).isEmpty());
}

namespace
{
struct FakeImport : ItunesImportTarget
{
    // Tracks of each imported list, keyed by node id, which also serves as the list id.
    std::map<int64_t, std::vector<ImportedTrack>> lists;
    std::vector<int> added, refreshed;
    bool asked = false;

    // Succeeds only for node ids present in lists, and returns the same value as both the row node
    // id and the list id.
    bool findImportedPlaylist (int64_t nodeId, int64_t& rowNodeId, int& listId) override
    {
        if (! lists.count (nodeId))
            return false;
        rowNodeId = nodeId;
        listId = (int) nodeId;
        return true;
    }
    // operator[] gives an unknown list an empty, newly inserted entry.
    std::vector<ImportedTrack> tracksOfList (int listId) override { return lists[listId]; }
    void addToCollection (const std::vector<int>& ids, bool askUser) override
    {
        added = ids;
        asked = askUser;
    }
    void refreshFromItunes (const std::vector<int>& ids, bool) override { refreshed = ids; }
};
}

TEST (ItunesImportTest, ImportsNewTracksRefreshesKnownOnesAndDropsGoneLists)
{
    ASSERT_TRUE (getItunesSyncSettingFile().getParentDirectory().createDirectory().wasOk());
    FakeImport target;
    // Node 9 is the folder, with no tracks of its own. Node 12 has no entry, so the import treats
    // it as gone.
    target.lists[9] = {};
    // The test expects tracks flagged true to be refreshed and tracks flagged false to be added.
    target.lists[10] = { { 1, false }, { 2, true }, { 3, false } };
    target.lists[11] = { { 3, false }, { 4, true } };
    ItunesSyncSetting setting ("p", "v");
    setting.addNode (9, 1, 5, 0, "Folder", 1, 0);
    setting.addNode (10, 0, 0, 9, "A", 1, 0);
    setting.addNode (11, 0, 0, 9, "B", 1, 0);
    setting.addNode (12, 0, 0, 9, "Gone", 1, 0);
    const auto before = juce::Time::currentTimeMillis();
    syncItunesImport (target, &setting, true);
    EXPECT_EQ (target.added, std::vector<int> ({ 3, 1 }));   // last to first, once each
    EXPECT_EQ (target.refreshed, std::vector<int> ({ 2, 4 }));
    EXPECT_FALSE (target.asked);
    EXPECT_FALSE (setting.containsId (12));
    EXPECT_GE (setting.getTimestamp (9), before);   // the folder of the removed list is stamped
    EXPECT_GE (setting.getTimestamp (10), before);
    auto saved = loadItunesSyncSettingFrom (getItunesSyncSettingFile());
    ASSERT_NE (saved, nullptr);
    EXPECT_FALSE (saved->containsId (12));
    getItunesSyncSettingFile().deleteFile();
}
