/*
 * Drives syncPlaylistsWithDevice against the fixture's one device. Each test builds collection
 * playlists with makeLibraryList, syncs them as root entries through sync, and compares the device
 * list ids it returns with device rows found by master id. Tracks reach the device through a
 * background export, so tests call waitForExports before reading device list contents. Setting
 * holdExport freezes the per-track step, which keeps an export running long enough to see the
 * sync.temp marker. Device controller calls here take the mediator's device lock.
 */
#include "library/mediator/tests/MediatorPlaylistsTestSupport.h"

namespace
{
class MediatorPlaylistsSync : public playliststest::PlaylistsFixture
{
protected:
    void SetUp() override
    {
        // An ASSERT inside the base SetUp only leaves that function, so the fatal-failure check
        // stops addDevice from running on a mediator that failed to start.
        PlaylistsFixture::SetUp();
        if (HasFatalFailure())
            return;
        addDevice();
    }

    // Creating the list through the playlists group applies its naming rules. Tracks go in
    // directly through the library controller, and the truncated flag is not checked. The id is
    // returned even when creation failed, because EXPECT does not stop the test.
    int32_t makeLibraryList (const juce::String& name, const juce::Array<int32_t>& tracks)
    {
        const int32_t id = playlists().createLibraryList (0, db::ATTRIBUTE_PLAYLIST, name);
        EXPECT_GT (id, 0);
        bool truncated = false;
        if (! tracks.isEmpty())
            EXPECT_EQ (library().addTracksToList (db::LIST_PLAYLISTS, tracks, id, truncated), 0);
        return id;
    }

    int sync (const juce::Array<int32_t>& lists, juce::Array<int32_t>& out)
    {
        // The parent and order arrays must have the same length as lists; RefusesMalformedRuns
        // shows a run with mismatched lengths is refused. Parent 0 puts each list at the device
        // root, and order -1 goes with it.
        juce::Array<int32_t> parents, orders;
        for (int i = 0; i < lists.size(); ++i)
        {
            parents.add (0);
            orders.add (-1);
        }
        return playlists().syncPlaylistsWithDevice (1, lists, {}, deviceHandle, parents, orders, out);
    }

    /** The device copies of collection tracks, in the same order (0 where there is none). */
    juce::Array<int32_t> deviceIdsOf (const juce::Array<int32_t>& contentIds)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        juce::Array<int32_t> ids;
        // Device rows are matched by the collection's database id together with each content id,
        // so a device row with other stamps maps to 0.
        device().getDeviceIdsByMasterIds (mediator->getLibraryDatabaseId(), contentIds, ids);
        return ids;
    }

    int32_t deviceListNamed (const juce::String& name, uint8_t& attribute)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        int32_t seq = 0;
        // Searches only the device root (parent 0). Returns the matching list id or 0, fills
        // attribute with the list's kind and discards seq.
        return device().existsListName (db::LIST_PLAYLISTS, 0, name, attribute, seq);
    }

    // The marker lives next to the device database; the tests expect it only while an export
    // started by a sync is running.
    juce::File marker() const { return driveFolder().getChildFile ("VANTORM/tunevault/sync.temp"); }
};

// The first run creates the device playlists and exports their tracks behind the marker; a
// run with nothing changed writes nothing; a reordered list is emptied and refilled.
TEST_F (MediatorPlaylistsSync, FollowsEditsOfMarkedPlaylists)
{
    const int32_t t1 = addLibraryTrack (1), t2 = addLibraryTrack (2), t3 = addLibraryTrack (3);
    const int32_t a = makeLibraryList ("A", { t1, t2 }), b = makeLibraryList ("B", { t3 });

    // While hold is true, each per-track export spins in the fixture's exportTrack, so the run
    // stays active for the marker checks.
    std::atomic<bool> hold { true };
    holdExport = &hold;
    juce::Array<int32_t> out;
    ASSERT_EQ (sync ({ a, b }, out), db::MediatorPlaylists::syncDone);
    ASSERT_EQ (out.size(), 2);
    EXPECT_GT (out[0], 0);
    EXPECT_GT (out[1], 0);
    // While the export runs the marker says so.
    EXPECT_TRUE (marker().existsAsFile());
    // Only the first argument the run used (1) reports the marker; 3 and 2 do not.
    EXPECT_TRUE (playlists().hasSyncTempFile (1, deviceHandle));
    EXPECT_FALSE (playlists().hasSyncTempFile (3, deviceHandle));
    EXPECT_FALSE (playlists().hasSyncTempFile (2, deviceHandle));
    hold = false;
    ASSERT_TRUE (waitForExports());
    EXPECT_FALSE (playlists().hasSyncTempFile (1, deviceHandle));
    EXPECT_EQ (deviceListTracks (out[0]), deviceIdsOf ({ t1, t2 }));
    EXPECT_EQ (deviceListTracks (out[1]), deviceIdsOf ({ t3 }));

    // Nothing changed: the same lists, no export, no marker.
    juce::Array<int32_t> again;
    // An unchanged run returns the same device list ids and starts no export, so no marker
    // appears.
    ASSERT_EQ (sync ({ a, b }, again), db::MediatorPlaylists::syncDone);
    EXPECT_EQ (again, out);
    EXPECT_FALSE (mediator->exportGroup().isBackgroundProcessRunning (deviceHandle));
    EXPECT_FALSE (marker().existsAsFile());

    // The same tracks in another order count as changed.
    ASSERT_EQ (library().renumberListTracks (db::LIST_PLAYLISTS, { t2, t1 }, a), 0);
    ASSERT_EQ (libraryListTracks (a), juce::Array<int32_t> ({ t2, t1 }));
    juce::Array<int32_t> third;
    ASSERT_EQ (sync ({ a, b }, third), db::MediatorPlaylists::syncDone);
    EXPECT_EQ (third, out);
    ASSERT_TRUE (waitForExports());
    EXPECT_EQ (deviceListTracks (out[0]), deviceIdsOf ({ t2, t1 }));
    EXPECT_EQ (deviceListTracks (out[1]), deviceIdsOf ({ t3 }));

    // A track added to the collection list reaches the device list.
    const int32_t t4 = addLibraryTrack (4);
    bool truncated = false;
    // Growing list B changes only out[1]; the ids from the first run still address both device
    // lists.
    ASSERT_EQ (library().addTracksToList (db::LIST_PLAYLISTS, { t4 }, b, truncated), 0);
    juce::Array<int32_t> fourth;
    ASSERT_EQ (sync ({ a, b }, fourth), db::MediatorPlaylists::syncDone);
    ASSERT_TRUE (waitForExports());
    EXPECT_EQ (deviceListTracks (out[1]), deviceIdsOf ({ t3, t4 }));
}

// A device folder with the name of a synced list is the user's: it stays with its contents,
// that list is not synced (the run reports it), the others are.
TEST_F (MediatorPlaylistsSync, NeverDeletesADeviceFolderItDidNotMake)
{
    const int32_t t1 = addLibraryTrack (1), t2 = addLibraryTrack (2);
    const int32_t a = makeLibraryList ("A", { t1 }), b = makeLibraryList ("B", { t2 });
    int32_t folder = 0, inside = 0;
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        // The user's folder has the same root name as collection list "B", which clashes with the
        // sync target.
        folder = device().addList (db::LIST_PLAYLISTS, db::ATTRIBUTE_FOLDER, "B", 0, -1);
        inside = device().addList (db::LIST_PLAYLISTS, db::ATTRIBUTE_PLAYLIST, "Mine", folder, -1);
    }
    ASSERT_TRUE (folder > 0 && inside > 0);

    juce::Array<int32_t> out;
    // The clash makes the whole run answer syncError, yet A is still created and exported; B gets
    // 0 in out.
    EXPECT_EQ (sync ({ a, b }, out), db::MediatorPlaylists::syncError);
    ASSERT_EQ (out.size(), 2);
    EXPECT_GT (out[0], 0);
    EXPECT_EQ (out[1], 0);
    ASSERT_TRUE (waitForExports());
    EXPECT_EQ (deviceListTracks (out[0]), deviceIdsOf ({ t1 }));

    db::ListDataPlaylist row;
    const juce::ScopedLock sl (mediator->getDeviceLock());
    // getPlaylistData answers 0 on success, so both the folder and the playlist inside it survive
    // the run.
    ASSERT_EQ (device().getPlaylistData (folder, row), 0);
    EXPECT_EQ (row.id, folder);
    ASSERT_EQ (device().getPlaylistData (inside, row), 0);
    EXPECT_EQ (row.id, inside);
}

// The device's list table holds at most 1000 lists and folders: the list that makes the
// 999th and the 1000th are created, the one that would make the 1001st is not.
TEST_F (MediatorPlaylistsSync, StopsCreatingAtThousandListsAndFolders)
{
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        // 998 existing rows make each case add exactly one row: L999 brings the count to 999,
        // L1000 to 1000, and L1001 is refused with syncListTableFull while the count stays 1000.
        for (int i = 0; i < 998; ++i)
            ASSERT_GT (device().addList (db::LIST_PLAYLISTS, db::ATTRIBUTE_PLAYLIST, "Old " + juce::String (i), 0, -1), 0);
        ASSERT_EQ (device().getTableRowCount (db::LIST_PLAYLISTS), 998);
    }
    const int32_t t1 = addLibraryTrack (1);
    struct Case
    {
        const char* name;
        int expected;
        int rowsAfter;
    };
    const Case cases[] = {
        { "L999", db::MediatorPlaylists::syncDone, 999 },
        { "L1000", db::MediatorPlaylists::syncDone, 1000 },
        { "L1001", db::MediatorPlaylists::syncListTableFull, 1000 },
    };
    for (const auto& c : cases)
    {
        const int32_t list = makeLibraryList (c.name, { t1 });
        juce::Array<int32_t> out;
        EXPECT_EQ (sync ({ list }, out), c.expected) << c.name;
        ASSERT_TRUE (waitForExports());
        uint8_t attribute = 0;
        const juce::ScopedLock sl (mediator->getDeviceLock());
        EXPECT_EQ (device().getTableRowCount (db::LIST_PLAYLISTS), c.rowsAfter) << c.name;
        // out[0] is nonzero exactly when the device list was created.
        EXPECT_EQ (out[0] != 0, c.expected == db::MediatorPlaylists::syncDone) << c.name;
        EXPECT_EQ (deviceListNamed (c.name, attribute) > 0, c.expected == db::MediatorPlaylists::syncDone) << c.name;
    }
}

// A list of 1000 tracks is synced whole; one of 1001 is left off the device (result 2).
TEST_F (MediatorPlaylistsSync, SkipsListsOfMoreThanThousandTracks)
{
    juce::Array<int32_t> tracks;
    // 1001 tracks are made; first drops the last one and so holds exactly 1000.
    for (int i = 0; i < 1001; ++i)
        tracks.add (addLibraryTrack (i));
    juce::Array<int32_t> first (tracks);
    first.removeLast();
    const int32_t full = makeLibraryList ("Full", first), over = makeLibraryList ("Over", tracks);

    juce::Array<int32_t> out;
    // syncListsTooLong still syncs the other lists. "Over" gets no device list at all, so out[1]
    // is 0.
    EXPECT_EQ (sync ({ full, over }, out), db::MediatorPlaylists::syncListsTooLong);
    ASSERT_EQ (out.size(), 2);
    EXPECT_GT (out[0], 0);
    EXPECT_EQ (out[1], 0);
    uint8_t attribute = 0;
    EXPECT_EQ (deviceListNamed ("Over", attribute), 0);
    // A longer timeout covers 1000 per-track exports.
    ASSERT_TRUE (waitForExports (120000));
    EXPECT_EQ (deviceListTracks (out[0]).size(), 1000);
}

TEST_F (MediatorPlaylistsSync, RefusesMalformedRuns)
{
    const int32_t a = makeLibraryList ("A", { addLibraryTrack (1) });
    juce::Array<int32_t> out;
    // Each run breaks one input and must answer syncError: no lists, two parents for one list, an
    // unknown device handle, a first argument of 2, and an unknown list id. A refused run leaves
    // no marker for the unknown device.
    EXPECT_EQ (playlists().syncPlaylistsWithDevice (1, {}, {}, deviceHandle, {}, {}, out), db::MediatorPlaylists::syncError);
    EXPECT_EQ (playlists().syncPlaylistsWithDevice (1, { a }, {}, deviceHandle, { 0, 0 }, { -1 }, out), db::MediatorPlaylists::syncError);
    EXPECT_EQ (playlists().syncPlaylistsWithDevice (1, { a }, {}, deviceHandle + 5, { 0 }, { -1 }, out), db::MediatorPlaylists::syncError);
    EXPECT_EQ (playlists().syncPlaylistsWithDevice (2, { a }, {}, deviceHandle, { 0 }, { -1 }, out), db::MediatorPlaylists::syncError);
    EXPECT_EQ (playlists().syncPlaylistsWithDevice (1, { 4711 }, {}, deviceHandle, { 0 }, { -1 }, out), db::MediatorPlaylists::syncError);
    EXPECT_FALSE (playlists().hasSyncTempFile (1, deviceHandle + 5));
}
}
