// Reading the library: a track with the names it refers to, cues and hot cue bank points,
// lists, counts and the property row, and names turned into ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellar/procedures/library/tests/LibraryTestSupport.h"

using namespace cellartest;

namespace
{
// Starts from 0, so the helper reports autocommit off whenever the call leaves the state
// untouched. The call's own answer is not checked.
bool autocommitInEffect()
{
    uint8_t state = 0;
    edb_dyn_GetAutoCommitState_ (&state);
    return state != 0;
}
}

// Every field of a track, including the names behind its ids, reads back after a restart.
// MstGetIDsFromContent_ returns the raw ids in its own order.
TEST (LibraryLookup, ContentInfoWithTheNamesItRefersTo)
{
    CellarTestDb db;
    db.createLibrary();
    TrackRefs refs;
    refs.artist = MstGetArtistID_ (u"Artist");
    refs.album = MstGetAlbumID_ (u"Album", 1, u"Album Artist", 0);
    refs.genre = MstGetGenreID_ (u"Techno");
    refs.remixer = MstGetArtistID_ (u"Remixer");
    refs.label = MstGetLabelID_ (u"Label");
    refs.orgArtist = MstGetArtistID_ (u"Original");
    refs.key = MstGetKeyID_ (u"Fm");
    refs.composer = MstGetArtistID_ (u"Composer");
    refs.image = MstGetImageID_ (u"/art/a.jpg");
    refs.color = 3;
    // Stores colour 3 as "Yellow", so the track's colour id resolves to that name.
    insertColour ("djmdColor", 3, u"Yellow");
    // Fields not set through refs, such as the short file name, comment and dates, are checked
    // below against fixed expected values.
    const int32_t id = addTrack (u"/music/", u"track.mp3", u"Title", refs);
    // Restarting first means the values are read from what was stored, not from anything held in
    // memory.
    db.restart();

    const ContentInfo i = contentInfo (id);
    ASSERT_EQ (i.status, 0);
    EXPECT_EQ (i.folderPath, "/music/");
    EXPECT_EQ (i.fileNameL, "track.mp3");
    EXPECT_EQ (i.fileNameS, "SHORT");
    EXPECT_EQ (i.title, "Title");
    EXPECT_EQ (i.artist, "Artist");
    EXPECT_EQ (i.album, "Album");
    EXPECT_EQ (i.albumArtist, "Album Artist");
    EXPECT_EQ (i.compilation, 1);
    EXPECT_EQ (i.genre, "Techno");
    EXPECT_EQ (i.remixer, "Remixer");
    EXPECT_EQ (i.label, "Label");
    EXPECT_EQ (i.orgArtist, "Original");
    EXPECT_EQ (i.key, "Fm");
    EXPECT_EQ (i.composer, "Composer");
    EXPECT_EQ (i.imagePath, "/art/a.jpg");
    EXPECT_EQ (i.colorComment, "Yellow");
    EXPECT_EQ (i.comment, "a comment");
    EXPECT_EQ (i.stockDate, "2024-05-06");
    EXPECT_EQ (i.analysisDataPath, "/anlz/a.dat");
    EXPECT_EQ (i.searchStr, "SEARCH");
    EXPECT_EQ (i.subtitle, "Original Mix");
    EXPECT_EQ (i.releaseDate, "1999-01-01");
    EXPECT_EQ (i.dateCreated, "2023-12-31");
    // The nine RESERVED text fields, checked one by one. A failure names the field number,
    // counting from 1.
    const std::string reserved[9] = { "", "ON", "", "comment for the service", "a", "b", "3", "Writer", "code" };
    for (int n = 0; n < 9; ++n)
        EXPECT_EQ (i.reserved[n], reserved[n]) << "RESERVED" << n + 1;
    EXPECT_EQ (std::vector<int32_t> ({ i.bpm, i.trackNo, i.bitRate, i.fileSize, i.sampleRate, i.contentLink }),
               std::vector<int32_t> ({ 12600, 4, 256, 654321, 48000, 5 }));
    EXPECT_EQ (std::vector<int32_t> ({ i.length, i.bitDepth, i.releaseYear, i.djPlayCount, i.discNo }),
               std::vector<int32_t> ({ 301, 24, 1999, 12, 2 }));
    EXPECT_EQ (std::vector<int32_t> ({ i.fileType, i.rating, i.disableQuantize, i.analysed }),
               std::vector<int32_t> ({ 2, 3, 1, 64 }));

    int32_t ids[9] {};
    int8_t colorId = 0;
    // The procedure writes nine ids and a separate 8-bit colour id through pointers.
    ASSERT_EQ (MstGetIDsFromContent_ (id, &ids[0], &ids[1], &ids[2], &ids[3], &ids[4], &ids[5], &ids[6], &ids[7],
                                      &ids[8], &colorId), 0);
    EXPECT_EQ (std::vector<int32_t> (ids, ids + 9),   // genre before album
               std::vector<int32_t> ({ refs.artist, refs.genre, refs.album, refs.remixer, refs.label, refs.orgArtist,
                                       refs.image, refs.composer, refs.key }));
    EXPECT_EQ (colorId, 3);
}

// Ids that name no row read back as the text "(null)" without failing. An unknown track answers
// -1, zeroes the numbers and leaves the text "(null)", both with autocommit on and inside a
// transaction.
TEST (LibraryLookup, MissingRowsAndDanglingReferences)
{
    CellarTestDb db;
    db.createLibrary();
    // Album 40 and artist 41 are never created.
    TrackRefs dangling;
    dangling.album = 40;   // no such album
    dangling.artist = 41;
    const int32_t id = addTrack (u"/m/", u"f.mp3", u"T", dangling);

    const ContentInfo i = contentInfo (id);
    EXPECT_EQ (i.status, 0);   // names that are not there are null, not a failure
    EXPECT_EQ (i.album, "(null)");
    EXPECT_EQ (i.albumArtist, "(null)");
    EXPECT_EQ (i.artist, "(null)");
    EXPECT_EQ (i.compilation, 0);
    EXPECT_EQ (i.colorComment, "(null)");   // COLORID 0 names no colour

    // With autocommit off too, a failed lookup answers -1 and writes 0 and null.
    for (const bool inTransaction : { false, true })
    {
        SCOPED_TRACE (inTransaction ? "inside a transaction" : "autocommit");
        if (inTransaction)
            ASSERT_EQ (DB_SetAutoCommitOff_IfOn_(), 1);
        // No track has id 99.
        const ContentInfo missing = contentInfo (99);
        EXPECT_EQ (missing.status, -1);
        EXPECT_EQ (missing.title, "(null)");
        EXPECT_EQ (missing.bpm, 0);
        EXPECT_EQ (missing.length, 0);
        EXPECT_EQ (missing.rating, 0);
        EXPECT_EQ (lastError(), "MstGetContentInfo failed - SQL Error Code -100");
        if (inTransaction)
        {
            // The failed lookup leaves autocommit off. The test then commits and switches
            // autocommit back on itself.
            EXPECT_FALSE (autocommitInEffect());
            ASSERT_EQ (DB_CommitAndSetAutoCommitOn_(), 1);
        }
    }
    // Every output is set to 5 first, so the test can see that a failed call overwrites it.
    int32_t ids[9] = { 5, 5, 5, 5, 5, 5, 5, 5, 5 };
    int8_t colorId = 5;
    EXPECT_EQ (MstGetIDsFromContent_ (99, &ids[0], &ids[1], &ids[2], &ids[3], &ids[4], &ids[5], &ids[6], &ids[7],
                                      &ids[8], &colorId), -1);
    // The first id, the last id and the colour id must all have been set to 0.
    EXPECT_EQ (ids[0] + ids[8] + colorId, 0);
    EXPECT_EQ (lastError(), "MstGetIDsFromContent failed - SQL Error Code -100");

    EXPECT_EQ (MstGetContentID_ByFullPath_ (u"/m/", u"f.mp3"), id);
    // The folder path matches only with the same case. A miss answers 0, not -1.
    EXPECT_EQ (MstGetContentID_ByFullPath_ (u"/M/", u"f.mp3"), 0);   // case counts
    // The 0 answer writes no error text, so the text from the failed id lookup above remains.
    EXPECT_EQ (lastError(), "MstGetIDsFromContent failed - SQL Error Code -100");
}

// A hot cue's fields read back through its cue id. A bank slot's eight points read back through
// the cue the slot names.
TEST (LibraryLookup, CuesAndHotCueBankPoints)
{
    CellarTestDb db;
    // The first cue gets id 1. It belongs to track 8 and carries eight values and kind 2.
    const int32_t cue = MstSetHotCue_ (0, 0, 8, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 2);
    ASSERT_EQ (cue, 1);
    int32_t v[9] {};
    int8_t kind = 0;
    // The first output is the track. The other eight are the values in the order they were set.
    ASSERT_EQ (MstGetCueInfo_ (cue, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &kind), 0);
    EXPECT_EQ (std::vector<int32_t> (v, v + 9), std::vector<int32_t> ({ 8, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000 }));
    EXPECT_EQ (kind, 2);
    // Cue 7 does not exist. The failed read zeroes the outputs, as the sum shows.
    EXPECT_EQ (MstGetCueInfo_ (7, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &kind), -1);
    EXPECT_EQ (v[0] + v[8] + kind, 0);

    // Puts the cue into slot 2 of bank list 3.
    ASSERT_EQ (MstAddTrackToHotCueBanklist_ (3, 2, 8, cue), 0);
    ASSERT_EQ (MstAddTrackToHotCueBanklist_ (3, 4, 8, 55), 0);   // names no cue
    int32_t p[8] {};
    // Returns the eight values of the cue stored in slot 2.
    EXPECT_EQ (MstGetHotCueBankPointInfo_ (3, 2, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]), 0);
    EXPECT_EQ (std::vector<int32_t> (p, p + 8), std::vector<int32_t> ({ 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000 }));
    // Slot 4 names cue 55, which does not exist, so the read fails and zeroes the outputs.
    EXPECT_EQ (MstGetHotCueBankPointInfo_ (3, 4, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]), -1);
    EXPECT_EQ (lastError(), "MstGetHotCueBankPointInfo failed - SQL Error Code -100");
    EXPECT_EQ (p[0], 0);
    // Slot 3 was never filled, and the read also answers -1.
    EXPECT_EQ (MstGetHotCueBankPointInfo_ (3, 3, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]), -1);
}

// Covers the property row, parent ids, largest sequence numbers, member counts and the tag list
// count.
TEST (LibraryLookup, ListsCountsAndTheProperty)
{
    CellarTestDb db;
    // There is no property row before createLibrary. This procedure's error text has no "SQL Error
    // Code" part.
    EXPECT_EQ (MstGetDBID_(), -1);
    EXPECT_EQ (lastError(), "MstGetDBID failed-100");
    // Both outputs start at 5, so the test can see that the failure zeroes them.
    int32_t dbId = 5, counter = 5;
    char16_t* version = nullptr;
    EXPECT_EQ (MstGetPropertyInfo_ (&dbId, &counter, &version), -1);
    EXPECT_EQ (lastError(), "MstGetPropertyInfo failed-100");
    EXPECT_EQ (dbId + counter, 0);
    EXPECT_EQ (version, nullptr);
    // The library is created with database id 31.
    db.createLibrary (31);
    EXPECT_EQ (MstGetDBID_(), 31);
    EXPECT_EQ (MstGetPropertyInfo_ (&dbId, &counter, &version), 0);
    EXPECT_EQ (dbId, 31);
    EXPECT_EQ (counter, 0);
    // The counter starts at 0, and take turns the returned UTF-16 text into a string.
    EXPECT_EQ (take (version), "1000");

    const int32_t folder = MstAddPlaylist_ (1, u"Folder", 0, 1, 0);
    // A is a list inside the folder with artwork 4. B and C take sequence 2 and 5, so the largest
    // sequence in the folder is 5, not the child count of 3.
    const int32_t a = MstAddPlaylist_ (1, u"A", 4, 0, folder);
    MstAddPlaylist_ (2, u"B", 0, 0, folder);
    MstAddPlaylist_ (5, u"C", 0, 0, folder);
    EXPECT_EQ (MstGetPlaylistFolderSeqMax_ (folder), 5);
    // A has no children, so the answer is 0.
    EXPECT_EQ (MstGetPlaylistFolderSeqMax_ (a), 0);
    EXPECT_EQ (MstGetPlaylistParentID_ (a), folder);
    EXPECT_EQ (MstGetPlaylistParentID_ (folder), 0);   // a root list
    // The last error text is kept so the test can see the unknown-list case below writes none.
    const std::string before = lastError();
    EXPECT_EQ (MstGetPlaylistParentID_ (77), -1);
    EXPECT_EQ (lastError(), before);
    char16_t* name = nullptr;
    int32_t seq = 0, image = 0, parent = 0;
    uint8_t attribute = 0;
    EXPECT_EQ (MstGetPlaylistInfo_ (a, &name, &seq, &image, &attribute, &parent), 0);
    EXPECT_EQ (take (name), "A");
    EXPECT_EQ (std::vector<int32_t> ({ seq, image, attribute, parent }), std::vector<int32_t> ({ 1, 4, 0, folder }));
    // An unknown list answers -1, sets the name to null and zeroes every number.
    EXPECT_EQ (MstGetPlaylistInfo_ (77, &name, &seq, &image, &attribute, &parent), -1);
    EXPECT_EQ (name, nullptr);
    EXPECT_EQ (seq + image + attribute + parent, 0);
    EXPECT_EQ (lastError(), "MstGetPlaylistInfo failed - SQL Error Code -100");

    // The bank list is created with parent id folder, which is a playlist id. The bank list
    // procedures compare that number only as a parent.
    const int32_t bank = MstAddHotCueBanklist_ (u"Bank", folder, 0, 3, 0);
    EXPECT_EQ (MstGetHotCueBanklistFolderSeqMax_ (folder), 3);
    EXPECT_EQ (MstGetHotCueBanklistParentID_ (bank), folder);
    EXPECT_EQ (MstGetHotCueBanklistParentID_ (77), -1);
    EXPECT_EQ (MstGetHotCueBanklistInfo_ (bank, &name, &seq, &image, &attribute, &parent), 0);
    EXPECT_EQ (take (name), "Bank");

    // A has no members yet, so both the count and the largest position are 0.
    EXPECT_EQ (MstGetSongPlaylistCount_ (a), 0);
    EXPECT_EQ (MstGetSongPlaylistTrackNoMax_ (a), 0);
    MstAddTrackToPlaylist_ (a, 1, 1);
    MstAddTrackToPlaylist_ (a, 2, 2);
    // List a + 1 gets one member at position 7. Neither A's count nor A's largest position may
    // include it.
    MstAddTrackToPlaylist_ (a + 1, 3, 7);
    EXPECT_EQ (MstGetSongPlaylistCount_ (a), 2);
    EXPECT_EQ (MstGetSongPlaylistTrackNoMax_ (a), 2);
    EXPECT_EQ (MstGetSongPlaylistTrackNoMax_ (a + 1), 7);
    MstAddTrackToHotCueBanklist_ (bank, 1, 1, 0);
    MstAddTrackToHotCueBanklist_ (bank, 5, 2, 0);
    // The bank list id is passed narrowed to int16_t. Slots 1 and 5 count as two members.
    EXPECT_EQ (MstGetSongHotCueBanklistCount_ (int16_t (bank)), 2);
    EXPECT_EQ (MstGetTagListCount_(), 0);
    MstAddTrackToSongTagList_ (1, 1);
    EXPECT_EQ (MstGetTagListCount_(), 1);
}

// A name's first lookup makes a row with id largest plus 1, and later lookups return that id.
// Album lookups depend on the compilation flag and the album artist.
TEST (LibraryLookup, NamesToIds)
{
    CellarTestDb db;
    EXPECT_EQ (MstGetArtistID_ (u"First"), 1);
    EXPECT_EQ (MstGetArtistID_ (u"Second"), 2);
    EXPECT_EQ (MstGetArtistID_ (u"First"), 1);
    // Names match only with the same case, so "first" becomes a third artist.
    EXPECT_EQ (MstGetArtistID_ (u"first"), 3);
    // A null name answers 0 and stores no row; the table still holds only 3 rows.
    EXPECT_EQ (MstGetArtistID_ (nullptr), 0);
    EXPECT_EQ (rowCount ("DJMDARTIST"), 3);
    for (const int32_t id : { 4, 9 })
    {
        const void* const genre[] = { &id, u"g" };
        ASSERT_EQ (edb_dyn_Insert_ ("djmdGenre", 2, genre), 0);
    }
    // Genres 4 and 9 exist, so the new genre gets 9 plus 1, which is 10.
    EXPECT_EQ (MstGetGenreID_ (u"New"), 10);
    EXPECT_EQ (MstGetLabelID_ (u"L"), 1);
    EXPECT_EQ (MstGetImageID_ (u"/a.jpg"), 1);
    EXPECT_EQ (MstGetImageID_ (u"/b.jpg"), 2);
    for (const char16_t* k : { u"C", u"D", u"E", u"F" })
        MstGetKeyID_ (k);
    // Each key row holds its id in column 2 as well.
    EXPECT_EQ (intColumns ("DJMDKEY", { 0, 2 }, { 0 }), (Rows { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 } }));

    // Albums: compilations are shared, an unused artist-less album is not, and an album artist
    // makes an album of its own.
    EXPECT_EQ (MstGetAlbumID_ (u"Hits", 1, u"", 0), 1);
    // The same compilation name returns album 1 even with a null album artist and another last
    // argument.
    EXPECT_EQ (MstGetAlbumID_ (u"Hits", 1, nullptr, 123), 1);
    EXPECT_EQ (MstGetAlbumID_ (u"Solo", 0, u"", 0), 2);
    // Album 2 has no tracks, so it is not reused; "Solo" gets a new album, 3.
    EXPECT_EQ (MstGetAlbumID_ (u"Solo", 2, u"", 0), 3);   // 2 looks for plain albums
    // An album artist gives "Hits" a separate album, 4, and creates the artist "Band" as artist 4.
    EXPECT_EQ (MstGetAlbumID_ (u"Hits", 0, u"Band", 0), 4);
    EXPECT_EQ (MstGetArtistID_ (u"Band"), 4);
    // An empty album name answers 0 and makes no album.
    EXPECT_EQ (MstGetAlbumID_ (u"", 1, u"Nobody", 0), 0);
    // Column 2 holds the album artist id and column 4 holds 1 only for the compilation. Album 3,
    // made with 2, holds 0 there.
    EXPECT_EQ (intColumns ("DJMDALBUM", { 0, 2, 4 }, { 0 }),
               (Rows { { 1, 0, 1 }, { 2, 0, 0 }, { 3, 0, 0 }, { 4, 4, 0 } }));

    insertColour ("djmdColor", 6, u"Purple");
    EXPECT_EQ (MstLookupColorID_ (u"Purple"), 6);
    // Colour names match only with the same case.
    EXPECT_EQ (MstLookupColorID_ (u"purple"), -1);
    EXPECT_EQ (lastError(), "MstLookupColorID failed - SQL Error Code -100");
    char16_t* path = nullptr;
    EXPECT_EQ (MstLookupImagePath_ (2, &path), 0);
    EXPECT_EQ (take (path), "/b.jpg");
    // Image 3 does not exist. The failed read sets the path to null.
    EXPECT_EQ (MstLookupImagePath_ (3, &path), -1);
    EXPECT_EQ (path, nullptr);
    EXPECT_EQ (lastError(), "MstLookupImagePath failed - SQL Error Code -100");
}

// New ids are the largest stored id plus 1, whatever order the rows were stored in. Lookups of a
// repeated name return the first row in stored order.
TEST (LibraryLookup, NewIdsFollowTheLargestIdInAnyStoredOrder)
{
    CellarTestDb db;
    db.createLibrary();
    // The ASSERT stops only this lambda. The test then carries on with the next insert.
    auto insertNamed = [] (const char* table, int32_t id, const char16_t* name) {
        const void* const row[] = { &id, name };
        ASSERT_EQ (edb_dyn_Insert_ (table, 2, row), 0);
    };
    // The largest id is not the last row stored.
    for (const int32_t id : { 7, 12, 3 })
        insertNamed ("djmdGenre", id, u"g");
    // The largest id is 12, so the new genre gets 13. The last row stored has id 3.
    EXPECT_EQ (MstGetGenreID_ (u"New"), 13);
    EXPECT_EQ (MstGetGenreID_ (u"g"), 7);   // the first of equal names in stored order

    // Ids below 0 order as the column's values do: the largest still decides.
    insertNamed ("djmdLabel", -5, u"Minus");
    // The largest label id is -5, so the next label gets -4.
    EXPECT_EQ (MstGetLabelID_ (u"Next"), -4);
    insertNamed ("djmdLabel", 2, u"Two");
    // Id 2 is now the largest, so the next label gets 3.
    EXPECT_EQ (MstGetLabelID_ (u"Third"), 3);
    EXPECT_EQ (intColumns ("DJMDLABEL", { 0 }, { 0 }), (Rows { { -5 }, { -4 }, { 2 }, { 3 } }));
}

// A plain album name returns the same album while any track uses it, even when that track comes
// last in stored order. Once no track uses it, the same name makes a new album.
TEST (LibraryLookup, PlainAlbumIsSharedWhileAnyTrackUsesIt)
{
    CellarTestDb db;
    db.createLibrary();
    const int32_t solo = MstGetAlbumID_ (u"Solo", 0, u"", 0);
    ASSERT_GT (solo, 0);
    // Tracks without the album come first in stored order; the one that uses it comes last.
    for (const char16_t* title : { u"A", u"B", u"C" })
        ASSERT_GT (addTrack (title), 0);
    // This track is stored after three tracks without an album, so the lookup must search past
    // them to find a user.
    TrackRefs refs;
    refs.album = solo;
    const int32_t user = addTrack (u"/music/", u"solo.mp3", u"Solo Track", refs);
    ASSERT_GT (user, 0);
    // Asked twice to show the lookup returns the same album each time and creates no new row.
    EXPECT_EQ (MstGetAlbumID_ (u"Solo", 0, u"", 0), solo);
    EXPECT_EQ (MstGetAlbumID_ (u"Solo", 0, u"", 0), solo);

    // Without its last track the name gets an album of its own.
    ASSERT_EQ (MstDeleteContent_ (user), 0);
    // Without a track using "Solo", the lookup makes a new album with a larger id.
    const int32_t fresh = MstGetAlbumID_ (u"Solo", 0, u"", 0);
    EXPECT_GT (fresh, solo);
    // The old album row is still stored beside the new one.
    EXPECT_EQ (rowCount ("DJMDALBUM"), 2);
}
