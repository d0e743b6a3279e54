// The device database written with the add procedures: ids, positions, what each row holds,
// and what a device file keeps after the database is closed and started again.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "cellar/testing/CellarTestDb.h"

using namespace cellartest;

namespace
{
/** A device track with the fields these tests look at; every other argument null or 0. */
int32_t addTrack (const char16_t* folder, const char16_t* file, int32_t artistId = 0, int32_t albumId = 0,
                  int32_t genreId = 0, int32_t keyId = 0, int32_t labelId = 0, int32_t masterDbId = 0,
                  int32_t masterContentId = 0)
{
    // The fixed values here are the ones ContentRowHoldsItsArgumentsAndEmptyTags reads back column
    // by column, for example 12800, 215, 123456 and 44100. If one of them changes, that test's
    // expectations must change too. The third argument is passed as nullptr, and that test expects
    // it back in column 3 as an empty string.
    return DevAddContent_ (folder, file, nullptr, u"Title", artistId, albumId, genreId, 12800, 215, 3, 320, 16,
                           u"comment", 1, 4, 2021, 0, labelId, 0, keyId, u"2024-01-02", 2, 5, 0, masterDbId,
                           masterContentId, u"/VANTORM/USBANLZ/P000/0000/ANLZ0000.DAT", nullptr, 123456, 1, 0,
                           u"Extended Mix", 44100, 0, 0, u"2021-03-04", u"2024-01-01", 0, nullptr, u"ON", nullptr,
                           nullptr, u"A", u"B", u"1", u"Lyricist", u"code");
}

// Writes a list row directly with the dynamic insert and skips the add procedures, so a test can
// choose ids, positions and parents that the procedures would not pick. The values are, in order:
// id, seq, name, a zero, attribute, parent. Column 4 is the attribute (1 marks a folder) and
// column 5 is the parent, as WrittenDatabaseReadsBackAfterCloseAndReopen reads them.
int32_t insertList (const char* table, int32_t id, int32_t seq, int32_t parentId, uint8_t attribute = 0)
{
    const int32_t zero = 0;
    const void* const values[] = { &id, &seq, u"list", &zero, &attribute, &parentId };
    return edb_dyn_Insert_ (table, 6, values);
}

// Creates the single property row with SONGNUMBER (column 2) set to 0. The track adds count up
// from this row, so tests that check the count call this first.
void insertPropertyRow()
{
    const int32_t songs = 0;
    const int8_t zero = 0;
    const void* const values[] = { u"", u"1000", &songs, u"2024-01-01", &zero, &zero };
    ASSERT_EQ (edb_dyn_Insert_ ("djdbProperty", 6, values), 0);
}

/** A started database with a device store on a fresh export.tdb. */
struct Device : CellarTestDb
{
    // The library comes first and the device store is opened on top of it. A failed open is only
    // an EXPECT, so the test still runs and reports its own failures.
    Device()
    {
        createLibrary();
        EXPECT_EQ (openDevice(), 0);
    }
};
}

TEST (DeviceAdd, WrittenDatabaseReadsBackAfterCloseAndReopen)
{
    Device db;
    insertPropertyRow();
    // The arguments are seq, name, a zero, attribute and parent. The folder gets attribute 1; Warm
    // up and Peak sit under it at seq 0 and 1. Each add takes the lowest free id, so the three ids
    // come out as 1, 2 and 3.
    const int32_t folder = DevAddPlaylist_ (0, u"Sets", 0, 1, 0);
    const int32_t warmUp = DevAddPlaylist_ (0, u"Warm up", 0, 0, folder);
    const int32_t peak = DevAddPlaylist_ (1, u"Peak", 0, 0, folder);
    EXPECT_EQ (std::vector<int32_t> ({ folder, warmUp, peak }), std::vector<int32_t> ({ 1, 2, 3 }));

    // Each lookup on an empty table adds the name and answers the new id, so every kind starts at
    // 1.
    const int32_t artist = DevGetArtistID_ (u"Artist");
    const int32_t genre = DevGetGenreID_ (u"House");
    const int32_t key = DevGetKeyID_ (u"Am");
    const int32_t label = DevGetLabelID_ (u"Label");
    // The album row then holds 2 in column 2. That is the id of the name "Album Artist", not the
    // artist id passed last.
    const int32_t album = DevGetAlbumID_ (u"Album", 0, u"Album Artist", artist);
    EXPECT_EQ (std::vector<int32_t> ({ artist, genre, key, label }), std::vector<int32_t> ({ 1, 1, 1, 1 }));
    EXPECT_EQ (album, 1);
    EXPECT_EQ (DevGetArtistID_ (u"Album Artist"), 2);   // added by the album lookup

    // The master pair (7, 101..103) is used further down to find the tracks again through
    // DevGetContentID_ByMasterID_ and DevGetMasterID_ByContentID_.
    const int32_t t1 = addTrack (u"/music/", u"one.mp3", artist, album, genre, key, label, 7, 101);
    const int32_t t2 = addTrack (u"/music/", u"two.mp3", artist, 0, genre, 0, 0, 7, 102);
    const int32_t t3 = addTrack (u"/music/", u"three.mp3", 0, 0, 0, 0, 0, 7, 103);
    EXPECT_EQ (std::vector<int32_t> ({ t1, t2, t3 }), std::vector<int32_t> ({ 1, 2, 3 }));
    // The third argument is the position. After these three calls Warm up holds t3 at 1, t1 at 2
    // and t2 at 3, which matches the rows checked below as (playlist, track, position).
    EXPECT_EQ (DevAddTrackToPlaylist_ (warmUp, t1, 1), 0);
    EXPECT_EQ (DevAddTrackToPlaylist_ (warmUp, t2, 2), 0);
    EXPECT_EQ (DevAddTrackToPlaylist_ (warmUp, t3, 1), 0);   // in front: t1 and t2 move on
    EXPECT_EQ (DevAddTrackToPlaylist_ (peak, t2, 1), 0);

    // The arguments are name, parent, a zero, seq and attribute. On an empty table the new id is
    // 1.
    const int32_t bank = DevAddHotCueBanklist_ (u"Bank", 0, 0, 1, 0);
    // Answers the id of the new cue point. The next call stores that id in the slot as its cue.
    const int32_t point = DevSetHotCueBanklistCueInfo_ (bank, 1, t1, 1000, 150, 38, 4096, 0, 0, 0, 0, 101);
    EXPECT_EQ (point, 1);
    // The arguments are list, slot, track and cue point, which give the row (1, 1, 1, 1).
    EXPECT_EQ (DevAddTrackToHotCueBanklist_ (bank, 1, t1, point), 0);
    const int32_t history = DevAddHistory_ (u"Gig");
    // Answers the history id, not the entry's position. Entries are numbered in the order they are
    // added: t2 gets 1 and t1 gets 2.
    EXPECT_EQ (DevAddTrackToHistory_ (history, t2), history);
    EXPECT_EQ (DevAddTrackToHistory_ (history, t1), history);
    // Closing, restarting and reopening means every check below reads what was stored in the
    // device file.
    EXPECT_EQ (db.closeDevice(), 0);
    tvtest::saveArtifact (db.deviceFile());   // closed, as a player finds it
    db.restart();
    ASSERT_EQ (db.openDevice(), 0);

    // Sorted by id, the rows are (id, seq, attribute, parent): the folder is at the root, and both
    // lists are under folder 1 at seq 0 and 1.
    EXPECT_EQ (intColumns ("DJDBPLAYLIST", { 0, 1, 4, 5 }, { 0 }),
               (Rows { { 1, 0, 1, 0 }, { 2, 0, 0, 1 }, { 3, 1, 0, 1 } }));
    EXPECT_EQ (intColumns ("DJDBSONGPLAYLIST", { 0, 1, 2 }, { 0, 2 }),
               (Rows { { 2, 3, 1 }, { 2, 1, 2 }, { 2, 2, 3 }, { 3, 2, 1 } }));
    // ID, ARTISTID, ALBUMID, GENREID, KEYID, LABELID, MASTERDBID, MASTERCONTENTID
    EXPECT_EQ (intColumns ("DJDBCONTENT", { 0, 5, 6, 7, 20, 18, 25, 26 }, { 0 }),
               (Rows { { 1, 1, 1, 1, 1, 1, 7, 101 }, { 2, 1, 0, 1, 0, 0, 7, 102 }, { 3, 0, 0, 0, 0, 0, 7, 103 } }));
    EXPECT_EQ (intColumns ("DJDBPROPERTY", { 2 }), (Rows { { 3 } }));   // SONGNUMBER counts the tracks
    // The columns are id, album artist and two zero columns. The album artist is the id of "Album
    // Artist", which is 2.
    EXPECT_EQ (intColumns ("DJDBALBUM", { 0, 2, 3, 4 }), (Rows { { 1, 2, 0, 0 } }));
    EXPECT_EQ (intColumns ("DJDBHOTCUEBANKPOINT", { 0, 1, 2, 3, 4, 5, 10 }), (Rows { { 1, 1, 1000, 150, 38, 4096, 101 } }));
    EXPECT_EQ (intColumns ("DJDBSONGHOTCUEBANKLIST", { 0, 1, 2, 3 }), (Rows { { 1, 1, 1, 1 } }));
    // Rows are (history, seq, track, 0) sorted by seq, so t2 comes before t1.
    EXPECT_EQ (intColumns ("DJDBSONGHISTORY", { 0, 1, 2, 3 }, { 1 }), (Rows { { 1, 1, 2, 0 }, { 1, 2, 1, 0 } }));

    // The lookups see the same database.
    EXPECT_EQ (DevGetSongPlaylistCount_ (warmUp), 3);
    // Peak's parent is the folder.
    EXPECT_EQ (DevGetPlaylistParentID_ (peak), folder);
    // The highest seq among the folder's children: Warm up is at 0 and Peak at 1.
    EXPECT_EQ (DevGetPlaylistFolderSeqMax_ (folder), 1);
    EXPECT_EQ (DevGetContentID_ByMasterID_ (7, 102), t2);
    EXPECT_EQ (DevGetContentID_ByFullPath_ (u"/music/", u"three.mp3"), t3);
    EXPECT_EQ (DevGetMasterID_ByContentID_ (7, t1), 101);
    EXPECT_EQ (DevGetGenreID_ (u"House"), genre);
    // The lookup finds the existing album by its name and album artist name even with artist id 0.
    // The row count of 2 below shows that no third artist was added.
    EXPECT_EQ (DevGetAlbumID_ (u"Album", 0, u"Album Artist", 0), album);
    EXPECT_EQ (rowCount ("DJDBGENRE"), 1);
    EXPECT_EQ (rowCount ("DJDBARTIST"), 2);
}

// Ids above 16383 do not count as taken. A gap, including a missing id 1, is reused before any
// higher id.
TEST (DeviceAdd, PlaylistTakesTheLowestFreeIdUpTo16383)
{
    struct Case { const char* what; std::vector<int32_t> ids; int32_t expected; };
    const Case cases[] = { { "empty table", {}, 1 },
                           { "gap at 3", { 1, 2, 4 }, 3 },
                           { "only ids above the range", { 16384, 20000 }, 1 },
                           { "deleted first id", { 2, 3 }, 1 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh database for each case, so rows from one case never occupy ids in the next.
        Device db;
        for (const int32_t id : c.ids)
            ASSERT_EQ (insertList ("djdbPlaylist", id, 0, 0), 0);
        EXPECT_EQ (DevAddPlaylist_ (0, u"new", 0, 0, 0), c.expected);
    }
}

// With all 16383 ids taken the add answers 0, not -1. It writes no row, moves no sibling and
// leaves lastError as it was.
TEST (DeviceAdd, PlaylistWithEveryIdTakenWritesNothing)
{
    Device db;
    // All 16383 inserts are written in one transaction and committed before the add.
    ASSERT_EQ (edb_dyn_StartTransaction_ (1), 0);
    for (int32_t id = 1; id <= 16383; ++id)
        ASSERT_EQ (insertList ("djdbPlaylist", id, id, 0), 0);
    ASSERT_EQ (edb_dyn_CommitTransaction_(), 0);
    const std::string before = lastError();
    EXPECT_EQ (DevAddPlaylist_ (1, u"one too many", 0, 0, 0), 0);
    EXPECT_EQ (rowCount ("DJDBPLAYLIST"), 16383);
    // An insert at seq 1 would have moved the row at seq 1 on. Row 1 still at seq 1 shows that the
    // make-room step did not run either.
    EXPECT_EQ (intColumns ("DJDBPLAYLIST", { 1 }, { 0 }).front(), std::vector<int32_t> { 1 });   // nothing renumbered
    EXPECT_EQ (lastError(), before);
}

// Four siblings under parent 50 sit at seq 0..3, and row 20 under parent 60 sits at seq 2.
// Inserting at seq 2 under 50 moves 12 and 13 to 3 and 4, while 20 stays at 2.
TEST (DeviceAdd, ListsMakeRoomAmongTheirSiblingsOnly)
{
    for (const char* table : { "djdbPlaylist", "djdbHotCueBankList" })
    {
        SCOPED_TRACE (table);
        Device db;
        for (int32_t seq = 0; seq < 4; ++seq)
            ASSERT_EQ (insertList (table, 10 + seq, seq, 50), 0);
        ASSERT_EQ (insertList (table, 20, 2, 60), 0);   // another parent
        const int32_t id = std::string (table) == "djdbPlaylist" ? DevAddPlaylist_ (2, u"new", 0, 0, 50)
                                                                 : DevAddHotCueBanklist_ (u"new", 50, 0, 2, 0);
        // Playlists take the lowest free id, so 1 here, while hot cue bank lists take the largest
        // id plus one, 20 + 1 = 21.
        EXPECT_EQ (id, std::string (table) == "djdbPlaylist" ? 1 : 21);
        Rows expected = { { 10, 0 }, { 11, 1 }, { 12, 3 }, { 13, 4 }, { 20, 2 }, { id, 2 } };
        // Sorted because the new id falls at a different place in id order for the two tables.
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (intColumns (table, { 0, 1 }, { 0 }), expected);
    }
}

TEST (DeviceAdd, PlaylistMembersMoveOnFromTheInsertPosition)
{
    Device db;
    for (int32_t trackNo = 1; trackNo <= 5; ++trackNo)
    {
        ASSERT_EQ (DevAddTrackToPlaylist_ (1, 100 + trackNo, trackNo), 0);
        ASSERT_EQ (DevAddTrackToPlaylist_ (2, 200 + trackNo, trackNo), 0);
    }
    // Inserting at 3 moves 103, 104 and 105 to 4, 5 and 6. Playlist 2 has the same positions and
    // stays untouched.
    EXPECT_EQ (DevAddTrackToPlaylist_ (1, 999, 3), 0);
    EXPECT_EQ (intColumns ("DJDBSONGPLAYLIST", { 1, 2 }, { 0, 2 }),
               (Rows { { 101, 1 }, { 102, 2 }, { 999, 3 }, { 103, 4 }, { 104, 5 }, { 105, 6 },
                       { 201, 1 }, { 202, 2 }, { 203, 3 }, { 204, 4 }, { 205, 5 } }));
}

// Hot cue bank lists, histories and tracks all take the largest id plus one: with ids 1 and 5
// present, each add answers 6 even though 2 to 4 are free.
TEST (DeviceAdd, LargestIdPlusOneAndItsLimit)
{
    Device db;
    for (const int32_t id : { 1, 5 })
    {
        ASSERT_EQ (insertList ("djdbHotCueBankList", id, id, 0), 0);
        const void* const history[] = { &id, u"h" };
        ASSERT_EQ (edb_dyn_Insert_ ("djdbHistory", 2, history), 0);
        // The content row gets only its id, and the other 49 columns are null.
        std::vector<const void*> track (50, nullptr);
        track[0] = &id;
        ASSERT_EQ (edb_dyn_Insert_ ("djdbContent", 50, track.data()), 0);
    }
    EXPECT_EQ (DevAddHotCueBanklist_ (u"b", 0, 0, 9, 0), 6);
    EXPECT_EQ (DevAddHistory_ (u"h"), 6);
    EXPECT_EQ (addTrack (u"/m/", u"x.mp3"), 6);

    // At the top of the id range there is no next id: the add fails instead of wrapping.
    const int32_t top = INT32_MAX;
    const void* const history[] = { &top, u"last" };
    ASSERT_EQ (edb_dyn_Insert_ ("djdbHistory", 2, history), 0);
    EXPECT_EQ (DevAddHistory_ (u"wraps"), -1);
    EXPECT_EQ (lastError(), "DevAddHistory failed - SQL Error Code 6498");
    // The error text is set while the row count stays unchanged.
    EXPECT_EQ (rowCount ("DJDBHISTORY"), 4);   // 1, 5, 6 and the top one: nothing added
}

TEST (DeviceAdd, ContentRowHoldsItsArgumentsAndEmptyTags)
{
    Device db;
    insertPropertyRow();
    const int32_t id = addTrack (u"/music/", u"one.mp3", 3, 4, 5, 6, 7, 8, 9);
    ASSERT_EQ (id, 1);
    int32_t error = 0;
    // Reads the raw row so that text columns can be compared as UTF-16, including the empty ones.
    edb_dyn_RowSet rows = edb_dyn_SelectMaterialized_ (&error, "DJDBCONTENT", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE (rows, nullptr);
    edb_dyn_Row row = edb_dyn_GetNextRow_ (rows, &error);
    ASSERT_NE (row, nullptr);
    auto text = [row] (int32_t column) {
        uint8_t copied = 0;
        // When the value is marked as copied, the caller owns it and frees it with DeleteDllHeap
        // once it has been turned into a string. A null value becomes "(null)", so a null column
        // cannot pass as an empty string.
        const auto* v = static_cast<const char16_t*> (edb_dyn_GetColumnValue_ (row, column, &copied));
        std::u16string s = v != nullptr ? v : u"(null)";
        if (copied)
            DeleteDllHeap (const_cast<char16_t*> (v));
        return s;
    };
    struct Case { int32_t column; std::u16string expected; };
    const Case texts[] = { { 1, u"/music/" }, { 2, u"one.mp3" }, { 3, u"" } /* null argument */, { 13, u"comment" },
                           { 27, u"/VANTORM/USBANLZ/P000/0000/ANLZ0000.DAT" }, { 32, u"Extended Mix" },
                           { 39, u"" } /* TAG */, { 40, u"" }, { 41, u"ON" }, { 47, u"Lyricist" }, { 48, u"code" },
                           { 49, u"" } /* RESERVED10 */ };
    for (const Case& c : texts)
        EXPECT_EQ (text (c.column), c.expected) << "column " << c.column;
    edb_dyn_CloseRowSet_ (rows);
    // Fixed columns in their widths: LENGTH, BITDEPTH, FILETYPE, RATING, RELEASEYEAR, COLORID, DJPLAYCOUNT, DISCNO.
    EXPECT_EQ (intColumns ("DJDBCONTENT", { 8, 9, 12, 14, 15, 16, 22, 23, 29, 30, 33 }),
               (Rows { { 12800, 215, 16, 1, 4, 2021, 2, 5, 123456, 1, 44100 } }));
    // Adding one track raised SONGNUMBER from 0 to 1.
    EXPECT_EQ (intColumns ("DJDBPROPERTY", { 2 }), (Rows { { 1 } }));
}

TEST (DeviceAdd, HotCueSlotsAndHistories)
{
    Device db;
    // The arguments are list, slot, track and cue. Rows read back as (list, track, slot, cue).
    EXPECT_EQ (DevAddTrackToHotCueBanklist_ (4, 2, 11, 71), 0);
    EXPECT_EQ (DevAddTrackToHotCueBanklist_ (4, 2, 12, 72), 0);   // same slot: new track, old cue
    EXPECT_EQ (DevAddTrackToHotCueBanklist_ (5, 2, 13, 73), 0);
    EXPECT_EQ (intColumns ("DJDBSONGHOTCUEBANKLIST", { 0, 1, 2, 3 }, { 0 }), (Rows { { 4, 12, 2, 71 }, { 5, 13, 2, 73 } }));
    // A cue point for a taken slot is not written.
    EXPECT_EQ (DevSetHotCueBanklistCueInfo_ (4, 2, 12, 1, 2, 3, 4, 5, 6, 7, 8, 0), 0);
    EXPECT_EQ (rowCount ("DJDBHOTCUEBANKPOINT"), 0);
    EXPECT_EQ (DevSetHotCueBanklistCueInfo_ (4, 3, 12, 1, 2, 3, 4, 5, 6, 7, 8, 0), 1);

    // Each history numbers its own entries from 1, so history 8 starts again at 1.
    EXPECT_EQ (DevAddTrackToHistory_ (9, 30), 9);
    EXPECT_EQ (DevAddTrackToHistory_ (9, 31), 9);
    EXPECT_EQ (DevAddTrackToHistory_ (8, 32), 8);
    EXPECT_EQ (intColumns ("DJDBSONGHISTORY", { 0, 1, 2, 3 }, { 0, 1 }), (Rows { { 8, 1, 32, 0 }, { 9, 1, 30, 0 }, { 9, 2, 31, 0 } }));
}
