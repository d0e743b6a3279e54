// Deleting device rows: the side-row rule, track removal and its cascades, list and folder
// deletes with their positions, and failures that must undo the whole call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellar/testing/MaintenanceTestSupport.h"

using namespace maintest;

TEST (DeviceDelete, SideRowsGoOnlyWhenNothingRefersToThem)
{
    // What keeps each side row, and the answer for a row in use and for id 0.
    struct Case
    {
        const char* what;
        // The delete procedure under test. It is called with the row id, 5 or 0.
        int16_t (*remove) (int32_t);
        const char* table;
        // The position of the 5 in the brace list picks which field of the track refers to row 5.
        // An empty list leaves the id at 0, so no track is inserted.
        Track user;            // a track that refers to row 5 (id 0: none)
        bool albumArtist;      // an album refers to artist 5
        // The answers when row 5 is in use and when id 0 is asked for. The genre delete answers 0
        // in both cases yet keeps the row, which is checked through the row count.
        int16_t inUse, zero;
    };
    const Case cases[] = {
        { "genre", DevDeleteGenre_, "DJDBGENRE", { 1, 0, 0, 5 }, false, 0, 0 },
        { "label", DevDeleteLabel_, "DJDBLABEL", { 1, 0, 0, 0, 0, 5 }, false, -1, -1 },
        { "key", DevDeleteKey_, "DJDBKEY", { 1, 0, 0, 0, 0, 0, 0, 5 }, false, -1, -1 },
        { "artist of a track", DevDeleteArtist_, "DJDBARTIST", { 1, 5 }, false, -1, -1 },
        { "remixer", DevDeleteArtist_, "DJDBARTIST", { 1, 0, 0, 0, 5 }, false, -1, -1 },
        { "original artist", DevDeleteArtist_, "DJDBARTIST", { 1, 0, 0, 0, 0, 0, 5 }, false, -1, -1 },
        { "composer", DevDeleteArtist_, "DJDBARTIST", { 1, 0, 0, 0, 0, 0, 0, 0, 5 }, false, -1, -1 },
        { "album artist only", DevDeleteArtist_, "DJDBARTIST", {}, true, -1, -1 },
        { "image of a track", DevDeleteImage_, "DJDBIMAGE", { 1, 0, 0, 0, 0, 0, 0, 0, 0, 5 }, false, -1, -1 },
    };
    Device db;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The Device is shared by all cases, so every table is cleared first; otherwise one case's
        // rows would keep another's row in use.
        clear ({ "DJDBGENRE", "DJDBLABEL", "DJDBKEY", "DJDBARTIST", "DJDBIMAGE", "DJDBCONTENT", "DJDBALBUM" });
        const std::string table = c.table;
        if (table == "DJDBARTIST")
            insertArtist (c.table, 5, u"five");
        else
            insertName (c.table, 5, u"five");
        if (c.user.id != 0)
            insertTrack ("DJDBCONTENT", c.user);
        if (c.albumArtist)
            insertAlbum ("DJDBALBUM", 1, u"Album", 5);
        const std::string before = lastError();
        EXPECT_EQ (c.remove (5), c.inUse);
        EXPECT_EQ (rowCount (c.table), 1);
        EXPECT_EQ (c.remove (0), c.zero);
        EXPECT_EQ (lastError(), before);   // declining is no failure

        // Once its users are gone the row is removed. Deleting it again answers 0 rather than an
        // error.
        clear ({ "DJDBCONTENT", "DJDBALBUM" });
        EXPECT_EQ (c.remove (5), 0);
        EXPECT_EQ (rowCount (c.table), 0);
        EXPECT_EQ (c.remove (5), 0);       // gone already: nothing to remove
    }
}

TEST (DeviceDelete, ImagesOfListsAndAlbumsKeepThemToo)
{
    Device db;
    insertName ("DJDBIMAGE", 1, u"/a.jpg");
    insertName ("DJDBIMAGE", 2, u"/b.jpg");
    insertName ("DJDBIMAGE", 3, u"/c.jpg");
    insertAlbum ("DJDBALBUM", 1, u"Album", 0, 1);
    // The last two arguments are attribute and image, so the playlist uses image 2 and the hot cue
    // bank list uses image 3.
    insertList ("DJDBPLAYLIST", 1, 0, 0, 0, 2);
    insertList ("DJDBHOTCUEBANKLIST", 1, 0, 0, 0, 3);
    for (const int32_t id : { 1, 2, 3 })
        EXPECT_EQ (DevDeleteImage_ (id), -1) << id;
    EXPECT_EQ (rowCount ("DJDBIMAGE"), 3);
}

// Album 1 alone uses artist 1 and image 4, so both go with it. Album 2's artist 2 stays because
// album 3 names it too, and album 3 itself is used by a track.
TEST (DeviceDelete, UnusedAlbumTakesItsArtistAndArtworkAlong)
{
    Device db;
    insertArtist ("DJDBARTIST", 1, u"Album Artist");
    insertArtist ("DJDBARTIST", 2, u"Shared Artist");
    insertName ("DJDBIMAGE", 4, u"/cover.jpg");
    insertAlbum ("DJDBALBUM", 1, u"One", 1, 4);
    insertAlbum ("DJDBALBUM", 2, u"Two", 2);
    insertAlbum ("DJDBALBUM", 3, u"Three", 2);
    insertTrack ("DJDBCONTENT", { 1, 0, 3 });   // uses album 3

    EXPECT_EQ (DevDeleteAlbum_ (3), -1);        // in use
    EXPECT_EQ (DevDeleteAlbum_ (0), -1);
    EXPECT_EQ (DevDeleteAlbum_ (1), 0);
    EXPECT_EQ (DevDeleteAlbum_ (2), 0);         // artist 2 stays: album 3 still names it
    EXPECT_EQ (intColumns ("DJDBALBUM", { 0 }, { 0 }), (Rows { { 3 } }));
    EXPECT_EQ (intColumns ("DJDBARTIST", { 0 }, { 0 }), (Rows { { 2 } }));
    EXPECT_EQ (rowCount ("DJDBIMAGE"), 0);
}

// The property row starts with a song count of 2. A missing track answers -1 and leaves the count
// unchanged.
TEST (DeviceDelete, TrackRemovalCountsOffAndLeavesItsEntriesForTheCascades)
{
    Device db;
    insertDeviceProperty (2);
    insertTrack ("DJDBCONTENT", { 1 });
    insertTrack ("DJDBCONTENT", { 2 });
    insertCue ("DJDBHOTCUEBANKPOINT", 1, 1, 100, 1);
    insertCue ("DJDBHOTCUEBANKPOINT", 2, 2, 100, 1);
    insertEntry ("DJDBSONGPLAYLIST", 1, 1, 1);

    EXPECT_EQ (DevDeleteContent_ (9), -1);
    EXPECT_EQ (intColumns ("DJDBPROPERTY", { 2 }), (Rows { { 2 } }));
    // Removing track 1 also removes its cue point and lowers the count to 1. Its playlist entry is
    // left for the playlist cascade.
    EXPECT_EQ (DevDeleteContent_ (1), 0);
    EXPECT_EQ (intColumns ("DJDBCONTENT", { 0 }), (Rows { { 2 } }));
    EXPECT_EQ (intColumns ("DJDBHOTCUEBANKPOINT", { 0 }), (Rows { { 2 } }));
    EXPECT_EQ (intColumns ("DJDBPROPERTY", { 2 }), (Rows { { 1 } }));
    EXPECT_EQ (rowCount ("DJDBSONGPLAYLIST"), 1);
}

TEST (DeviceDelete, PlaylistCascadesRenumberOrKeepTheGaps)
{
    for (const bool renumber : { true, false })
    {
        SCOPED_TRACE (renumber ? "renumbering" : "keeping the numbers");
        Device db;
        // Playlist A: 7 at 2 and 4 among 1..5; playlist B: 3, 5, 9; playlist C shares a number.
        for (int32_t n = 1; n <= 5; ++n)
            insertEntry ("DJDBSONGPLAYLIST", 1, n == 2 || n == 4 ? 7 : 10 + n, n);
        for (const int32_t n : { 3, 5, 9 })
            insertEntry ("DJDBSONGPLAYLIST", 2, 20 + n, n);
        insertEntry ("DJDBSONGPLAYLIST", 3, 31, 4);
        insertEntry ("DJDBSONGPLAYLIST", 3, 32, 4);
        // Track 7 sits at positions 2 and 4 of playlist 1. With renumbering, every playlist is
        // closed up from 1: playlist 1's 1, 3, 5 become 1, 2, 3, and playlist 2's 3, 5, 9 become
        // 1, 2, 3 even though it never held track 7. Without renumbering the gaps stay.
        EXPECT_EQ ((renumber ? DevTrackCascadeDeleteFromPlaylist_ : DevTrackCascadeDeleteFromPlaylistNoUpdateTrackNumber_) (7), 0);
        const Rows after = intColumns ("DJDBSONGPLAYLIST", { 0, 2 }, { 0, 2 });
        if (renumber)
            EXPECT_EQ (after, (Rows { { 1, 1 }, { 1, 2 }, { 1, 3 }, { 2, 1 }, { 2, 2 }, { 2, 3 }, { 3, 1 }, { 3, 2 } }));
        else
            EXPECT_EQ (after, (Rows { { 1, 1 }, { 1, 3 }, { 1, 5 }, { 2, 3 }, { 2, 5 }, { 2, 9 }, { 3, 4 }, { 3, 4 } }));
        // The order of the entries is kept.
        EXPECT_EQ (intColumns ("DJDBSONGPLAYLIST", { 1 }, { 0, 2 }).front(), std::vector<int32_t> { 11 });
    }
}

TEST (DeviceDelete, HistoryCascadeClosesUpEachHistory)
{
    Device db;
    for (int16_t seq = 1; seq <= 7; ++seq)
        insertHistoryEntry (1, seq, seq == 2 || seq == 5 ? 9 : 10 + seq);
    insertHistoryEntry (2, 1, 9);
    insertHistoryEntry (2, 2, 21);
    // History 1 loses track 9 at seq 2 and 5, and the remaining five entries are renumbered 1 to
    // 5. History 2 loses its first entry, so 21 moves to 1.
    EXPECT_EQ (DevTrackCascadeDeleteFromHistory_ (9), 0);
    EXPECT_EQ (intColumns ("DJDBSONGHISTORY", { 0, 1, 2 }, { 0, 1 }),
               (Rows { { 1, 1, 11 }, { 1, 2, 13 }, { 1, 3, 14 }, { 1, 4, 16 }, { 1, 5, 17 }, { 2, 1, 21 } }));
    const std::string before = lastError();
    // A second cascade finds nothing and answers -1 without setting lastError.
    EXPECT_EQ (DevTrackCascadeDeleteFromHistory_ (9), -1);   // nothing left of it
    EXPECT_EQ (lastError(), before);
}

TEST (DeviceDelete, HotCueBankListEntriesAreSlots)
{
    Device db;
    insertCue ("DJDBHOTCUEBANKPOINT", 1, 5, 100, 1);
    insertCue ("DJDBHOTCUEBANKPOINT", 2, 5, 200, 2);
    insertCue ("DJDBHOTCUEBANKPOINT", 3, 6, 300, 1);
    // The arguments are list, track, slot and cue. List 1 holds tracks 5 and 6 in slots 1 and 2
    // with cues 1 and 3; list 2 holds track 5 in slot 4 with cue 2.
    insertSlot ("DJDBSONGHOTCUEBANKLIST", 1, 5, 1, 1);
    insertSlot ("DJDBSONGHOTCUEBANKLIST", 1, 6, 2, 3);
    insertSlot ("DJDBSONGHOTCUEBANKLIST", 2, 5, 4, 2);

    EXPECT_EQ (DevDeleteTrackFromHotCueBanklist_ (1, 7), -1);   // an empty slot
    EXPECT_EQ (lastError(), noDataText ("DevDeleteTrackFromHotCueBanklist"));
    // Emptying slot 1 of list 1 also removes its cue 1. Slot 2 keeps its number.
    EXPECT_EQ (DevDeleteTrackFromHotCueBanklist_ (1, 1), 0);
    EXPECT_EQ (intColumns ("DJDBSONGHOTCUEBANKLIST", { 0, 2 }, { 0, 2 }), (Rows { { 1, 2 }, { 2, 4 } }));   // no renumbering
    EXPECT_EQ (intColumns ("DJDBHOTCUEBANKPOINT", { 0 }, { 0 }), (Rows { { 2 }, { 3 } }));

    // The cascade for track 5 removes list 2's slot 4 and its cue 2.
    EXPECT_EQ (DevTrackCascadeDeleteFromHotCueBankList_ (5), 0);
    EXPECT_EQ (intColumns ("DJDBSONGHOTCUEBANKLIST", { 0, 2 }), (Rows { { 1, 2 } }));
    EXPECT_EQ (intColumns ("DJDBHOTCUEBANKPOINT", { 0 }), (Rows { { 3 } }));
    // Deleting a cue that does not exist answers 0.
    EXPECT_EQ (DevDeleteCue_ (42), 0);
}

TEST (DeviceDelete, TrackFromPlaylistClosesTheGap)
{
    Device db;
    for (int32_t n = 1; n <= 5; ++n)
        insertEntry ("DJDBSONGPLAYLIST", 1, 10 + n, n);
    insertEntry ("DJDBSONGPLAYLIST", 2, 21, 3);
    // Removing position 2 moves 13, 14 and 15 back to 2, 3 and 4. Playlist 2 keeps its entry at 3.
    EXPECT_EQ (DevDeleteTrackFromPlaylist_ (1, 2), 0);
    EXPECT_EQ (intColumns ("DJDBSONGPLAYLIST", { 0, 2, 1 }, { 0, 2 }),
               (Rows { { 1, 1, 11 }, { 1, 2, 13 }, { 1, 3, 14 }, { 1, 4, 15 }, { 2, 3, 21 } }));
    // Every entry of playlist 1 above position 0 moves down by one, so positions 1 to 4 become 0
    // to 3.
    EXPECT_EQ (DevDeleteTrackFromPlaylist_ (1, 0), 0);   // no entry at 0: the others still move back
    EXPECT_EQ (intColumns ("DJDBSONGPLAYLIST", { 2 }, { 0, 2 }), (Rows { { 0 }, { 1 }, { 2 }, { 3 }, { 3 } }));
}

TEST (DeviceDelete, FolderGoesWithEverythingUnderIt)
{
    for (const bool hotCue : { false, true })
    {
        SCOPED_TRACE (hotCue ? "hot cue bank lists" : "playlists");
        Device db;
        const char* lists = hotCue ? "DJDBHOTCUEBANKLIST" : "DJDBPLAYLIST";
        // Root: 1 (0), folder 2 (1), 3 (2). Folder 2: list 4 (0), folder 5 (1) with lists 6 and 7.
        insertList (lists, 1, 0, 0);
        insertList (lists, 2, 1, 0, 1);
        insertList (lists, 3, 2, 0);
        insertList (lists, 4, 0, 2);
        insertList (lists, 5, 1, 2, 1);
        insertList (lists, 6, 0, 5);
        insertList (lists, 7, 1, 5);
        for (const int32_t list : { 3, 4, 6, 7 })
        {
            if (hotCue)
            {
                insertCue ("DJDBHOTCUEBANKPOINT", list, 100 + list, 0, 1);
                insertSlot ("DJDBSONGHOTCUEBANKLIST", list, 100 + list, 1, list);
            }
            else
                insertEntry ("DJDBSONGPLAYLIST", list, 100 + list, 1);
        }
        // Deleting folder 2 removes lists 4 to 7 and their entries, slots and cues. At the root,
        // list 3 closes up from seq 2 to 1.
        EXPECT_EQ ((hotCue ? DevDeleteHotCueBanklistFolder_ : DevDeletePlaylistFolder_) (2), 0);
        EXPECT_EQ (intColumns (lists, { 0, 1 }, { 0 }), (Rows { { 1, 0 }, { 3, 1 } }));
        if (hotCue)
        {
            EXPECT_EQ (intColumns ("DJDBSONGHOTCUEBANKLIST", { 0 }), (Rows { { 3 } }));
            EXPECT_EQ (intColumns ("DJDBHOTCUEBANKPOINT", { 0 }), (Rows { { 3 } }));
        }
        else
            EXPECT_EQ (intColumns ("DJDBSONGPLAYLIST", { 0 }), (Rows { { 3 } }));

        EXPECT_EQ ((hotCue ? DevDeleteHotCueBanklistFolder_ : DevDeletePlaylistFolder_) (9), -1);
        // A missing folder answers -1, and the error is named after the contents procedure.
        EXPECT_EQ (lastError(), noDataText (hotCue ? "DevDeleteHotCueBanklistFolderContents" : "DevDeletePlaylistFolderContents"));
    }
}

TEST (DeviceDelete, AListDeleteLeavesAFoldersChildrenAndClosesUp)
{
    for (const bool hotCue : { false, true })
    {
        SCOPED_TRACE (hotCue ? "hot cue bank lists" : "playlists");
        Device db;
        const char* lists = hotCue ? "DJDBHOTCUEBANKLIST" : "DJDBPLAYLIST";
        insertName ("DJDBIMAGE", 8, u"/folder.jpg");
        insertList (lists, 1, 0, 0, 1, 8);   // a folder with artwork
        insertList (lists, 2, 0, 1);
        insertList (lists, 3, 1, 0);
        const auto remove = hotCue ? DevDeleteHotCueBanklist_ : DevDeletePlaylist_;
        // Deleting a list that is a folder leaves its child 2 in place, still pointing at parent
        // 1. List 3 closes up to seq 0, and artwork 8, now unused, is removed.
        EXPECT_EQ (remove (1), 0);
        EXPECT_EQ (intColumns (lists, { 0, 5, 1 }, { 0 }), (Rows { { 2, 1, 0 }, { 3, 0, 0 } }));
        EXPECT_EQ (rowCount ("DJDBIMAGE"), 0);   // nothing uses the artwork any more
        EXPECT_EQ (remove (1), -1);               // a failure answers -1
        EXPECT_EQ (lastError(), noDataText (hotCue ? "DevDeleteHotCueBanklistContentsInternal" : "DevDeletePlaylistInternal"));
    }
}

TEST (DeviceDelete, AFolderCircleIsRemovedWithoutWalkingForever)
{
    // Files from a drive may hold anything: folder 2 is its own parent, folder 3 and 4 are
    // each other's.
    Device db;
    insertList ("DJDBPLAYLIST", 1, 0, 0, 1);
    insertList ("DJDBPLAYLIST", 2, 0, 2, 1);
    insertList ("DJDBPLAYLIST", 3, 1, 4, 1);
    insertList ("DJDBPLAYLIST", 4, 0, 3, 1);
    insertList ("DJDBPLAYLIST", 5, 1, 3);
    // Each circle is removed without the delete looping. List 5 under folder 3 goes with it, and
    // only root list 1 remains.
    EXPECT_EQ (DevDeletePlaylistFolder_ (2), 0);
    EXPECT_EQ (DevDeletePlaylistFolder_ (3), 0);
    EXPECT_EQ (intColumns ("DJDBPLAYLIST", { 0 }), (Rows { { 1 } }));
}

TEST (DeviceDelete, FailureUndoesTheWholeFolderDelete)
{
    // Lists 2 and 3 hang under folder 9, whose own row is missing: the children go first, then
    // the folder cannot be read. With autocommit on the call is undone; inside the caller's
    // transaction it answers -1 under the folder procedure's own name and rolls nothing back.
    for (const bool ownTransaction : { true, false })
    {
        SCOPED_TRACE (ownTransaction ? "autocommit on" : "caller's transaction");
        Device db;
        insertList ("DJDBPLAYLIST", 2, 0, 9);
        insertList ("DJDBPLAYLIST", 3, 1, 9);
        insertEntry ("DJDBSONGPLAYLIST", 2, 5, 1);
        if (! ownTransaction)
            ASSERT_EQ (DB_SetAutoCommitOff_IfOn_(), 1);
        EXPECT_EQ (DevDeletePlaylistFolder_ (9), -1);
        EXPECT_EQ (lastError(), noDataText (ownTransaction ? "DevDeletePlaylistFolderContents" : "DevDeletePlaylistFolder"));
        if (! ownTransaction)
        {
            // The children are already gone when the folder read fails, and they stay gone until
            // the caller rolls back.
            EXPECT_EQ (rowCount ("DJDBPLAYLIST"), 0);   // still the caller's to undo
            ASSERT_EQ (DB_RollbackAndSetAutoCommitOn_(), 1);
        }
        // In both modes, lists 2 and 3 and their entry are back at the end.
        EXPECT_EQ (intColumns ("DJDBPLAYLIST", { 0 }, { 0 }), (Rows { { 2 }, { 3 } }));
        EXPECT_EQ (rowCount ("DJDBSONGPLAYLIST"), 1);
    }
    {
        SCOPED_TRACE ("a hot cue bank list met twice");
        Device db;
        insertList ("DJDBHOTCUEBANKLIST", 1, 0, 0, 1);
        insertList ("DJDBHOTCUEBANKLIST", 2, 0, 1);
        insertList ("DJDBHOTCUEBANKLIST", 2, 1, 1);   // the same id again: gone with the first
        // Deleting the first list with id 2 removes both rows with that id, so the second read
        // finds nothing. The call fails and is undone, and all three rows remain.
        EXPECT_EQ (DevDeleteHotCueBanklistFolder_ (1), -1);
        EXPECT_EQ (lastError(), noDataText ("DevDeleteHotCueBanklistFolderContents"));
        EXPECT_EQ (rowCount ("DJDBHOTCUEBANKLIST"), 3);
    }
}
