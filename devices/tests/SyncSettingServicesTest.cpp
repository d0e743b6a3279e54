/*
 * Tests the services around sync settings: where the device file is found, how the master setting
 * is built and stamped from a library tree, how device settings are stamped by device list id, how
 * automatic sync is checked over the imported tree, and the default library file path. FakeLibrary
 * serves a local tree and an imported tree, both keyed by parent id. It maps only list id 7 to an
 * imported node. tree() builds the shared fixture.
 */
#include "devices/SyncSettingServices.h"

#include "app/core/ApplicationSettings.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
struct FakeLibrary : SyncLibrary
{
    std::map<int64_t, std::vector<SyncListRow>> local, imported;
    std::map<int, juce::String> roots;
    int localAsks = 0;

    std::vector<SyncListRow> localListsBelow (int64_t parent) override
    {
        ++localAsks;
        return local.count (parent) ? local[parent] : std::vector<SyncListRow>();
    }
    std::vector<SyncListRow> importedChildren (int64_t node) override { return imported.count (node) ? imported[node] : std::vector<SyncListRow>(); }
    // List 7 is the only one with an imported node, the same one tree() places under the imported
    // folder.
    bool importedNodeIdOfList (int listId, int64_t& nodeId) override
    {
        if (listId != 7)
            return false;
        nodeId = 0x100000001LL;
        return true;
    }
    int databaseId() override { return 31; }
    // An unknown handle gives an empty root path.
    juce::String deviceRootPath (int handle) override { return roots.count (handle) ? roots[handle] : juce::String(); }
};

// At the root are Folder 1 and Top 2. Folder holds Inside 3 and Sub 4, and Sub holds Smart 5. The
// imported root holds one folder containing one list.
FakeLibrary tree()
{
    FakeLibrary lib;
    lib.local[0] = { { 1, 1, 0, "Folder" }, { 2, 0, 0, "Top" } };
    lib.local[1] = { { 3, 0, 1, "Inside" }, { 4, 1, 1, "Sub" } };
    lib.local[4] = { { 5, 4, 4, "Smart" } };
    lib.imported[0] = { { 0x100000000LL, 1, 0, "iFolder" } };
    lib.imported[0x100000000LL] = { { 0x100000001LL, 0, 0x100000000LL, "iList" } };
    return lib;
}
}

TEST (SyncSettingServicesTest, DeviceFileIsFoundOnlyInAnExistingProgramFolder)
{
    tvtest::TempFolder tmp;
    const juce::File root (tmp.path());
    // A relative root gives an empty File, and so does an existing root with no program folder in
    // it.
    EXPECT_EQ (getDeviceSyncSettingFile ("relative/root"), juce::File());
    EXPECT_EQ (getDeviceSyncSettingFile (tmp.path()), juce::File());
    ASSERT_TRUE (root.getChildFile (".VANTORM/tunevault").createDirectory().wasOk());
    EXPECT_EQ (getDeviceSyncSettingFile (tmp.path()), root.getChildFile (".VANTORM/tunevault/playlists3.sync"));
    // When both the dotted and the plain program folder exist, the plain one is chosen.
    ASSERT_TRUE (root.getChildFile ("VANTORM/tunevault").createDirectory().wasOk());
    EXPECT_EQ (getDeviceSyncSettingFile (tmp.path()), root.getChildFile ("VANTORM/tunevault/playlists3.sync"));
    // Finding the path does not create the file.
    EXPECT_FALSE (root.getChildFile ("VANTORM/tunevault/playlists3.sync").exists());

    EXPECT_EQ (loadDeviceSyncSettingFrom (root.getChildFile ("VANTORM")), nullptr);   // a folder
    EXPECT_EQ (loadDeviceSyncSettingFrom (juce::File()), nullptr);
}

TEST (SyncSettingServicesTest, MasterSettingMirrorsTheListTreeAndIsStamped)
{
    auto lib = tree();
    auto master = buildMasterSyncSetting (lib);
    std::vector<int64_t> ids;
    for (auto& n : master->getNodes())
    {
        ids.push_back (n->id);
        // A freshly built master carries no stamps.
        EXPECT_EQ (n->timestamp, 0);
    }
    // Each folder's children stand together, followed by each child's subtree.
    EXPECT_EQ (ids, (std::vector<int64_t> { 1, 2, 3, 4, 5, 0x100000000LL, 0x100000001LL }));
    // Nodes from the imported tree get libType 1.
    EXPECT_EQ (master->findNode (0x100000001LL)->libType, 1);
    EXPECT_EQ (master->findNode (5)->parentId, 4);

    const auto file = getMasterSyncSettingFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());   // made at program start
    // The file is deleted so the next update has to write it anew.
    file.deleteFile();
    // An unknown list with no name changes nothing, but the file is written from the tree.
    updateMasterSyncSetting (lib, 99, 0, 0, "", 0);
    ASSERT_TRUE (file.existsAsFile());
    tvtest::saveArtifact (file.getFullPathName().toStdString());
    auto loaded = loadMasterSyncSettingFrom (file);
    ASSERT_NE (loaded, nullptr);
    // The file read back matches the built tree in ids, attributes and stamps.
    EXPECT_FALSE (loaded->differsFrom (master.get()));

    const auto before = juce::Time::currentTimeMillis();
    // Moving list 3 under Top stamps it and records the new parent. A new list 6 enters without a
    // stamp.
    updateMasterSyncSetting (lib, 3, 0, 2, "Inside", 0);
    updateMasterSyncSetting (lib, 6, 0, 0, "New", 0);
    loaded = loadMasterSyncSettingFrom (file);
    EXPECT_GE (loaded->getTimestamp (3), before);
    EXPECT_EQ (loaded->findNode (3)->parentId, 2);
    EXPECT_EQ (loaded->getTimestamp (6), 0);
    EXPECT_TRUE (loaded->containsId (6));
    file.deleteFile();
}

TEST (SyncSettingServicesTest, DeviceSettingIsStampedByDeviceListId)
{
    tvtest::TempFolder tmp;
    auto lib = tree();
    lib.roots[1] = tmp.path();
    ASSERT_TRUE (juce::File (tmp.path()).getChildFile ("VANTORM/tunevault").createDirectory().wasOk());
    const auto file = getDeviceSyncSettingFile (tmp.path());

    updateDeviceSyncSetting (lib, 5, 1);   // no file: nothing happens
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (isDeviceAutoSyncEnabled (lib, 1));

    // The database id comes from the library, which gives 31. The last addNode argument is the
    // device list id: 50 for Top and 51 for Inside.
    auto setting = createDeviceSyncSetting (lib, true, true, false);
    EXPECT_EQ (setting->getDbId(), 31);
    setting->addNode (2, 0, 0, 0, "Top", 0, 50);
    setting->addNode (3, 0, 0, 1, "Inside", 0, 51);
    setting->save (file);
    EXPECT_TRUE (isDeviceAutoSyncEnabled (lib, 1));

    const auto before = juce::Time::currentTimeMillis();
    // The file is dated back so that any write would show up.
    ASSERT_TRUE (file.setLastModificationTime (juce::Time (2001, 0, 1, 0, 0)));
    updateDeviceSyncSetting (lib, 77, 1);   // no node carries 77: nothing written
    EXPECT_EQ (file.getLastModificationTime(), juce::Time (2001, 0, 1, 0, 0));

    // Device id 51 belongs to node 3, so only node 3 is stamped and node 2 stays at 0.
    updateDeviceSyncSetting (lib, 51, 1);
    auto back = loadDeviceSyncSettingFrom (file);
    EXPECT_GE (back->getTimestamp (3), before);
    EXPECT_EQ (back->getTimestamp (2), 0);
    // The test expects a device id of 0 to stamp node 2.
    updateDeviceSyncSetting (lib, 0, 1);
    back = loadDeviceSyncSettingFrom (file);
    EXPECT_GE (back->getTimestamp (2), before);
    tvtest::saveArtifact (file.getFullPathName().toStdString());
}

TEST (SyncSettingServicesTest, ItunesAutoSyncFollowsTheSettingAndCoversFolders)
{
    auto lib = tree();
    ItunesSyncSetting setting ("p", "v");
    setting.addNode (0x100000001LL, 0, 0, 0x100000000LL, "iList", 1, 0);
    EXPECT_FALSE (isItunesListAutoSynced (lib, 0x100000001LL, &setting));   // automatic sync off
    setting.setAutomaticSync (true);
    EXPECT_TRUE (isItunesListAutoSynced (lib, 0x100000001LL, &setting));
    // A folder counts as synced when a list below it is in the setting.
    EXPECT_TRUE (isItunesListAutoSynced (lib, 0x100000000LL, &setting));   // the folder above it
    EXPECT_FALSE (isItunesListAutoSynced (lib, 0x200000000LL, &setting));
    // List 7 maps to the imported node the setting holds. List 8 has no imported node.
    EXPECT_TRUE (containsPlaylist (lib, setting, 7));
    EXPECT_FALSE (containsPlaylist (lib, setting, 8));

    ASSERT_TRUE (getItunesSyncSettingFile().getParentDirectory().createDirectory().wasOk());
    getItunesSyncSettingFile().deleteFile();
    // With a null setting, the checks read the saved file, so with no file the answer is false.
    EXPECT_FALSE (isItunesAutoSyncEnabled());
    EXPECT_FALSE (isItunesListAutoSynced (lib, 0x100000001LL, nullptr));
    setting.save (getItunesSyncSettingFile());
    EXPECT_TRUE (isItunesAutoSyncEnabled());
    EXPECT_TRUE (isItunesListAutoSynced (lib, 0x100000000LL, nullptr));
    getItunesSyncSettingFile().deleteFile();

    // A cycle in the imported tree ends.
    lib.imported[0x300000000LL] = { { 0x300000001LL, 1, 0x300000000LL, "a" } };
    lib.imported[0x300000001LL] = { { 0x300000000LL, 1, 0x300000001LL, "b" } };
    // The two imported nodes are each other's child. The check must still return, here with false.
    EXPECT_FALSE (isItunesListAutoSynced (lib, 0x300000000LL, &setting));
}

TEST (SyncSettingServicesTest, ItunesLibraryFileDefaultIsStoredWhenFirstAsked)
{
    auto* settings = ApplicationSettings::getInstance();
    const auto file = getItunesLibraryFile();
    EXPECT_TRUE (file.getFullPathName().endsWith ("iTunes/iTunes Music Library.xml"));
    // Asking once for the library file is enough to store its default under this key.
    EXPECT_TRUE (settings->containsKey ("itunesLibraryFile"));
    EXPECT_FALSE (itunesLibraryFileExists());
}
