/*
 * Checks list deletion, track positions within playlists and sibling renumbering, on the master
 * database and, where a test asks for it, on the device database. The two helpers read one list
 * row and a playlist's track ids, and record a test failure when the read itself fails. Tests that
 * use the device create it, open it through ScopedDeviceDatabase and save it at the end.
 */
#include "library/client/tests/ClientTestDb.h"

#include "library/client/Artwork.h"
#include "library/client/ListChanges.h"
#include "library/client/ListRows.h"

#include <algorithm>

using clienttest::ClientTestDb;
using db::ListDataPlaylist;

namespace
{
// A failed read is recorded as a test failure and a default row is returned.
ListDataPlaylist listRow (int db, int kind, int32_t id)
{
    ListDataPlaylist row;
    EXPECT_EQ (db::dsqlGetListDataLite (db, kind, id, &row), 0);
    return row;
}

juce::Array<int32_t> playlistTracks (int db, int32_t playlist)
{
    int32_t count = 0;
    juce::Array<int32_t> ids;
    EXPECT_EQ (db::dsqlGetPlaylistTrack (db, playlist, &count, &ids), 0);
    return ids;
}
}

using ListChanges = ClientTestDb;

TEST_F (ListChanges, DeletingAFolderTakesEverythingBelowIt)
{
    // Root: X, Folder { P1, P2, Sub { P3 } }, Y
    const int32_t x = MstAddPlaylist_ (0, u"X", 0, 0, 0);
    const int32_t folder = MstAddPlaylist_ (1, u"Folder", 0, 1, 0);
    const int32_t y = MstAddPlaylist_ (2, u"Y", 0, 0, 0);
    const int32_t p1 = MstAddPlaylist_ (0, u"P1", 0, 0, folder);
    const int32_t p2 = MstAddPlaylist_ (1, u"P2", 0, 0, folder);
    const int32_t sub = MstAddPlaylist_ (2, u"Sub", 0, 1, folder);
    const int32_t p3 = MstAddPlaylist_ (0, u"P3", 0, 0, sub);
    ASSERT_EQ (db::dsqlAddMultiTracksToPlaylist (0, p1, { 1, 2 }, 2, 1), 0);
    ASSERT_EQ (db::dsqlAddMultiTracksToPlaylist (0, p3, { 3 }, 1, 1), 0);
    ASSERT_EQ (db::dsqlAddMultiTracksToPlaylist (0, x, { 4 }, 1, 1), 0);
    int32_t image = 0;
    juce::String path;
    ASSERT_EQ (db::mstAddImage (3, p2, "/lib", &image, path), 0);
    ListDataPlaylist target = listRow (0, 2, folder);

    db::ListRowArray removed;
    juce::Array<int32_t> contents, cues;
    // Deleting the folder hands back every removed row, the track ids its playlists held and, for
    // bank lists, their cue ids.
    ASSERT_EQ (db::dsqlDeleteList (0, target, &removed, &contents, &cues), 0);
    std::vector<int32_t> order;
    for (auto* r : removed)
        order.push_back (r->id);
    // Children first (in stored order), then the grandchildren, then the folder itself.
    ASSERT_EQ (order.size(), 5u);
    // Only the set of the first three is checked, so they are sorted before comparison.
    std::vector<int32_t> children (order.begin(), order.begin() + 3);
    std::sort (children.begin(), children.end());
    EXPECT_EQ (children, (std::vector<int32_t> { p1, p2, sub }));
    EXPECT_EQ (order[3], p3);
    EXPECT_EQ (order[4], folder);
    for (auto* r : removed)
        if (r->id == p2)
            EXPECT_EQ (r->imagePath, path);   // the deleted image's stored path comes back
    contents.sort();
    // Tracks 1, 2 and 3 came from P1 and P3; X's track 4 and its link stay.
    EXPECT_EQ (contents, juce::Array<int32_t> ({ 1, 2, 3 }));
    // P2's image row goes with P2.
    EXPECT_EQ (rowCount ("djmdImage"), 0);
    EXPECT_EQ (playlistTracks (0, x), juce::Array<int32_t> ({ 4 }));
    EXPECT_EQ (rowCount ("djmdSongPlaylist"), 1);
    // Former siblings renumbered 0..n-1.
    EXPECT_EQ (listRow (0, 2, x).order, 0);
    // Y moves up from 2 to 1, into the place the folder held.
    EXPECT_EQ (listRow (0, 2, y).order, 1);
}

TEST_F (ListChanges, HotCueBankListsGiveBackTheirCues)
{
    const int32_t bank = MstAddHotCueBanklist_ (u"Bank", 0, 0, 0, 0);
    ASSERT_EQ (MstAddTrackToHotCueBanklist_ (bank, 1, 5, 70), 0);
    ASSERT_EQ (MstAddTrackToHotCueBanklist_ (bank, 2, 6, 71), 0);
    ListDataPlaylist row = listRow (0, 4, bank);
    db::ListRowArray removed;
    juce::Array<int32_t> contents, cues;
    ASSERT_EQ (db::dsqlDeleteList (0, row, &removed, &contents, &cues), 0);
    cues.sort();
    // The cue ids 70 and 71 given with the tracks come back, and the bank's track links are gone.
    EXPECT_EQ (cues, juce::Array<int32_t> ({ 70, 71 }));
    EXPECT_EQ (rowCount ("djmdSongHotCueBanklist"), 0);
}

TEST_F (ListChanges, TrackPositionsOnBothDatabases)
{
    // The same steps run on database 0 and then on the device database, which is created on the
    // second pass.
    for (int db = 0; db <= 1; ++db)
    {
        SCOPED_TRACE (db);
        if (db == 1)
            createDevice();
        db::ScopedDeviceDatabase scope (db, devicePath());
        const int32_t list = db == 0 ? MstAddPlaylist_ (0, u"L", 0, 0, 0) : DevAddPlaylist_ (0, u"L", 0, 0, 0);
        ASSERT_EQ (db::dsqlAddMultiTracksToPlaylist (db, list, { 10, 20, 30 }, 3, 1), 0);
        juce::Array<int32_t> removedIds;
        // Removing position 2 of tracks 10, 20 and 30 drops 20, and the remaining positions close
        // up to 1 and 2.
        ASSERT_EQ (db::dsqlDeleteTracksFromList (db, 2, list, { 2 }, &removedIds), 0);
        EXPECT_EQ (removedIds, juce::Array<int32_t> ({ 20 }));
        EXPECT_EQ (playlistTracks (db, list), juce::Array<int32_t> ({ 10, 30 }));
        const auto positions = intRows (db::dsql_get_table_name (db, db::TABLE_SONG_PLAYLIST), { 1, 2 }, { 2 });
        EXPECT_EQ (positions, (std::vector<std::vector<int32_t>> { { 10, 1 }, { 30, 2 } }));
        // A position with no track returns 0 and removes nothing. Kind 3 and an empty position
        // list are refused with -1.
        ASSERT_EQ (db::dsqlDeleteTracksFromList (db, 2, list, { 9 }, &removedIds), 0);   // nothing there
        EXPECT_EQ (db::dsqlDeleteTracksFromList (db, 3, list, { 1 }, &removedIds), -1);
        EXPECT_EQ (db::dsqlDeleteTracksFromList (db, 2, list, {}, &removedIds), -1);

        // Renumbering sets the stored order to the given sequence of track ids.
        ASSERT_EQ (db::dsqlRenumberPlaylistTrack (db, list, { 30, 10 }), 0);
        EXPECT_EQ (playlistTracks (db, list), juce::Array<int32_t> ({ 30, 10 }));
        juce::Array<int32_t> gone;
        ASSERT_EQ (db::dsqlDeleteAllTracksFromPlaylist (db, { list }, &gone), 0);
        gone.sort();
        EXPECT_EQ (gone, juce::Array<int32_t> ({ 10, 30 }));
        EXPECT_TRUE (playlistTracks (db, list).isEmpty());
    }
    saveDevice();
}

TEST_F (ListChanges, SiblingOrderAndRenewedDevicePlaylistIds)
{
    const int32_t a = MstAddPlaylist_ (0, u"A", 0, 0, 0);
    const int32_t b = MstAddPlaylist_ (1, u"B", 0, 0, 0);
    const int32_t c = MstAddPlaylist_ (2, u"C", 0, 0, 0);
    // With 8 and parent 0, the siblings take SEQ in the given order: c 0, a 1, b 2. Passing 9
    // instead is refused with -1.
    ASSERT_EQ (db::dsqlRenumberListOrder (0, 8, 0, { c, a, b }), 0);
    EXPECT_EQ (listRow (0, 2, c).order, 0);
    EXPECT_EQ (listRow (0, 2, b).order, 2);
    EXPECT_EQ (db::dsqlRenumberListOrder (0, 9, 0, { a }), -1);

    createDevice();
    db::ScopedDeviceDatabase scope (1, devicePath());
    struct Row { int32_t id, parent; uint8_t attribute; };
    // A folder changed on a player (16400) with two children and tracks; IDs 1, 2 and 4 used.
    for (const Row& r : { Row { 1, 0, 0 }, Row { 2, 0, 0 }, Row { 4, 0, 0 }, Row { 16400, 0, 1 }, Row { 5, 16400, 0 },
                          Row { 6, 16400, 0 } })
    {
        const int32_t seq = 0, image = 0;
        insert ("djdbPlaylist", { &r.id, &seq, u"l", &image, &r.attribute, &r.parent });
    }
    ASSERT_EQ (db::dsqlAddMultiTracksToPlaylist (1, 16400, { 8, 9 }, 2, 1), 0);
    // Renewing 16400 gives 3, the lowest unused ID, because 1, 2 and 4 are taken. The folder's
    // children and tracks move to the new ID with it.
    EXPECT_EQ (db::devRenewModifiedPlaylistID (16400), 3);
    EXPECT_EQ (listRow (1, 2, 3).isFolder(), true);
    EXPECT_EQ (listRow (1, 2, 5).parentId, 3);   // the children follow the renamed folder
    EXPECT_EQ (listRow (1, 2, 6).parentId, 3);
    EXPECT_EQ (playlistTracks (1, 3), juce::Array<int32_t> ({ 8, 9 }));
    EXPECT_TRUE (playlistTracks (1, 16400).isEmpty());
    // Now that 1 to 6 are all in use, renewing 6 gives 7.
    EXPECT_EQ (db::devRenewModifiedPlaylistID (6), 7);
    saveDevice();
}
