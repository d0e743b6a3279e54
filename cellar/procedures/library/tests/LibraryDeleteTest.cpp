// Deleting from the library: side rows only when unused, cascades of tracks, lists, folders,
// hot cue bank lists, the tag list and histories, with positions closed up.
#include <gtest/gtest.h>

#include <vector>

#include "cellar/procedures/library/tests/LibraryTestSupport.h"

using namespace cellartest;

// The genre, label, key and artist delete procedures answer -1 and keep their row while the track
// refers to it, then remove the row once the track is deleted.
TEST (LibraryDelete, SideRowsGoOnlyWhenNothingRefersToThem)
{
    CellarTestDb db;
    db.createLibrary();
    TrackRefs refs;
    refs.genre = MstGetGenreID_ (u"House");
    refs.label = MstGetLabelID_ (u"Label");
    refs.key = MstGetKeyID_ (u"Am");
    refs.remixer = MstGetArtistID_ (u"Remixer");
    const int32_t track = addTrack (u"/m/", u"a.mp3", u"A", refs);

    // Each case pairs a delete procedure with the id to remove, the answer it must give, and the
    // table whose row count is checked after it. Id 0 is tried for genre and artist: the genre
    // procedure answers -1 and the artist procedure answers 0, and neither changes a row count.
    struct Case { const char* what; int16_t (*remove) (int32_t); int32_t id; int16_t expected; const char* table; int32_t rowsAfter; };
    const Case inUse[] = {
        { "genre in use", MstDeleteGenre_, refs.genre, -1, "DJMDGENRE", 1 },
        { "label in use", MstDeleteLabel_, refs.label, -1, "DJMDLABEL", 1 },
        { "key in use", MstDeleteKey_, refs.key, -1, "DJMDKEY", 1 },
        { "remixer in use", MstDeleteArtist_, refs.remixer, -1, "DJMDARTIST", 1 },
        { "genre 0", MstDeleteGenre_, 0, -1, "DJMDGENRE", 1 },
        { "artist 0", MstDeleteArtist_, 0, 0, "DJMDARTIST", 1 },
    };
    // In the first pass every table still holds its one row, because the track refers to each of
    // the four rows and id 0 is not one of them.
    for (const Case& c : inUse)
    {
        // SCOPED_TRACE adds the case name to any failure message, so a failing row of the table
        // can be told apart.
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.remove (c.id), c.expected);
        EXPECT_EQ (rowCount (c.table), c.rowsAfter);
    }
    // Read after all six cases, so none of the -1 answers above wrote error text.
    EXPECT_EQ (lastError(), "");   // declining is no failure
    // Once the track is gone they can go.
    EXPECT_EQ (MstDeleteContent_ (track), 0);
    // The second delete of the same id finds nothing and answers -1.
    EXPECT_EQ (MstDeleteContent_ (track), -1);   // no such track
    // Skips the two id-0 cases. Each of the four remaining rows now goes and leaves its table
    // empty; the artist table held only the remixer, since refs.artist was never set.
    for (const Case& c : inUse)
        if (c.id != 0)
        {
            SCOPED_TRACE (c.what);
            EXPECT_EQ (c.remove (c.id), 0);
            EXPECT_EQ (rowCount (c.table), 0);
        }
    // An artist is also kept by an album that names it as album artist.
    const int32_t album = MstGetAlbumID_ (u"Album", 0, u"Band", 0);
    // MstGetArtistID_ returns the id of the artist row that MstGetAlbumID_ made for the name. The
    // album still refers to that row, so the delete declines.
    EXPECT_EQ (MstDeleteArtist_ (MstGetArtistID_ (u"Band")), -1);
    // The band is named by nothing else, so deleting the album also removes it, and the artist
    // table ends empty.
    EXPECT_EQ (MstDeleteAlbum_ (album), 0);
    EXPECT_EQ (rowCount ("DJMDARTIST"), 0);   // the album took its album artist along
}

// MstModifyAlbumAndArtist_ detaches a track from its album. The album row and its artwork then go,
// but the album artist stays while the same track still names it as composer.
TEST (LibraryDelete, AlbumTakesItsArtistAndArtworkWhenUnused)
{
    CellarTestDb db;
    db.createLibrary();
    const int32_t album = MstGetAlbumID_ (u"Album", 0, u"Band", 0);
    const int32_t band = MstGetArtistID_ (u"Band");
    const int32_t image = MstGetImageID_ (u"/art/album.jpg");
    // Column 3 of the album row receives the image id, so that the album refers to the artwork.
    const int32_t column = 3;
    const void* const values[] = { &image };
    const void* const key[] = { &album };
    // Updates the album row found through the "idxMasAlbum" index with an "=" match on the album
    // id. It writes one column, and the test stops here if the update does not answer 0.
    ASSERT_EQ (edb_dyn_Update_ ("djmdAlbum", "idxMasAlbum", nullptr, nullptr, "=", 1, key, 1, &column, values), 0);
    TrackRefs refs;
    refs.album = album;
    refs.composer = band;   // the band also composed a track
    const int32_t track = addTrack (u"/m/", u"a.mp3", u"A", refs);

    EXPECT_EQ (MstDeleteAlbum_ (album), -1);   // a track uses it
    // Empty album and album artist names take the track off its album.
    ASSERT_EQ (MstModifyAlbumAndArtist_ (track, u"", u"", 0, u""), 0);
    // The track no longer uses the album, so it went; its artwork went too, but the band stays:
    // the track still names it as composer.
    EXPECT_EQ (rowCount ("DJMDALBUM"), 0);
    EXPECT_EQ (rowCount ("DJMDIMAGE"), 0);
    // Exactly one artist row is left, and its id is the band's.
    EXPECT_EQ (intColumns ("DJMDARTIST", { 0 }), (Rows { { band } }));
}

// Deletes and re-tags succeed when the rows they refer to were never stored, and they leave no
// error text.
TEST (LibraryDelete, MissingSideRowsAreNothingToRemove)
{
    CellarTestDb db;
    db.createLibrary();
    // A playlist and a track that point at artwork and an album that are gone: deleting the
    // playlist and re-tagging the track still work.
    const int32_t playlist = MstAddPlaylist_ (1, u"P", 77, 0, 0);
    // Album 66 and image 78 name rows that do not exist, and neither does artwork 77 for the
    // playlist.
    TrackRefs refs;
    refs.album = 66;
    refs.image = 78;
    const int32_t track = addTrack (u"/m/", u"a.mp3", u"A", refs);
    // Image 79 and album 65 were never created. Deleting them still answers 0.
    EXPECT_EQ (MstDeleteImage_ (79), 0);
    EXPECT_EQ (MstDeleteAlbum_ (65), 0);
    // The track's dangling image reference is replaced by a new image row.
    EXPECT_EQ (MstModifyTrackImage_ (track, u"/art/new.jpg"), 0);
    // Re-tags the track with the album name "New" in place of the dangling album 66.
    EXPECT_EQ (MstModifyAlbumAndArtist_ (track, u"", u"New", 0, u""), 0);
    EXPECT_EQ (MstDeletePlaylist_ (playlist), 0);
    EXPECT_EQ (rowCount ("DJMDPLAYLIST"), 0);
    // Columns 6 and 24 of the track both hold 1 afterwards. The image and album tables were empty,
    // so each new row got id 1.
    EXPECT_EQ (intColumns ("DJMDCONTENT", { 6, 24 }), (Rows { { 1, 1 } }));
    EXPECT_EQ (lastError(), "");
}

// Deleting a track removes its cues but not its playlist entries. The cascade procedures remove
// entries and close the gaps in positions, except the NoUpdateTrackNumber variant.
TEST (LibraryDelete, TracksCuesAndPlaylistMembers)
{
    CellarTestDb db;
    db.createLibrary();
    const int32_t a = addTrack (u"A"), b = addTrack (u"B");
    // Gives a and b one memory cue each. Then a also gets a hot cue that belongs to no bank list.
    MstSetMemoryCue_ (a, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    MstSetMemoryCue_ (b, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    MstSetHotCue_ (0, 0, a, 2, 0, 0, 0, 0, 0, 0, 0, 1);
    // Playlist 1 holds a at positions 2 and 4, and tracks 101, 103 and 105 at 1, 3 and 5.
    for (int32_t n = 1; n <= 5; ++n)
        MstAddTrackToPlaylist_ (1, n == 2 || n == 4 ? a : 100 + n, n);
    // Playlist 2 holds 201 at 1, 202 at 2 and 203 at 5.
    for (int32_t n = 1; n <= 3; ++n)
        MstAddTrackToPlaylist_ (2, 200 + n, n == 3 ? 5 : n);   // a gap at 3 and 4

    // Removes both of a's cues and leaves b's.
    EXPECT_EQ (MstDeleteContent_ (a), 0);
    EXPECT_EQ (intColumns ("DJMDCUE", { 1 }), (Rows { { b } }));
    EXPECT_EQ (MstDeleteAllCues_ (b), 0);
    EXPECT_EQ (rowCount ("DJMDCUE"), 0);
    // Cue 12345 does not exist, and the delete still answers 0.
    EXPECT_EQ (MstDeleteCue_ (12345), 0);
    // Eight entries: five in playlist 1 plus three in playlist 2. Track a's two entries are still
    // among them.
    EXPECT_EQ (rowCount ("DJMDSONGPLAYLIST"), 8);   // members are left to their own delete

    // Removing the track from every playlist closes up every playlist, the other one included.
    EXPECT_EQ (MstTrackCascadeDeleteFromPlaylist_ (a), 0);
    // Sorted by playlist and position. Playlist 1 closes to 101, 103, 105 at 1 to 3. Playlist 2
    // holds no a, yet 203 still moves from 5 to 3.
    EXPECT_EQ (intColumns ("DJMDSONGPLAYLIST", { 0, 1, 2 }, { 0, 2 }),
               (Rows { { 1, 101, 1 }, { 1, 103, 2 }, { 1, 105, 3 }, { 2, 201, 1 }, { 2, 202, 2 }, { 2, 203, 3 } }));
    // Removes position 2 of playlist 1, which is track 103. Track 105 then moves up from 3 to 2.
    EXPECT_EQ (MstDeleteTrackFromPlaylist_ (1, 2), 0);
    EXPECT_EQ (intColumns ("DJMDSONGPLAYLIST", { 1, 2 }, { 0, 2 }),
               (Rows { { 101, 1 }, { 105, 2 }, { 201, 1 }, { 202, 2 }, { 203, 3 } }));
    // The variant that leaves positions as they are.
    EXPECT_EQ (MstTrackCascadeDeleteFromPlaylistNoUpdateTrackNumber_ (202), 0);
    // 202 is gone, but 203 keeps position 3, so playlist 2 is left with positions 1 and 3.
    EXPECT_EQ (intColumns ("DJMDSONGPLAYLIST", { 0, 2 }, { 0, 2 }), (Rows { { 1, 1 }, { 1, 2 }, { 2, 1 }, { 2, 3 } }));
}

// Deleting a folder takes its whole subtree and the subtree's members, and renumbers the root
// lists' sequence numbers. Unknown ids answer -1 with error text.
TEST (LibraryDelete, PlaylistsAndFolderTrees)
{
    CellarTestDb db;
    db.createLibrary();
    const int32_t before = MstAddPlaylist_ (1, u"Before", 0, 0, 0);
    // Top sits at sequence 2 between Before and After. Inner is a folder inside Top, and P1 and P2
    // sit inside Inner.
    const int32_t top = MstAddPlaylist_ (2, u"Top", 0, 1, 0);
    const int32_t after = MstAddPlaylist_ (3, u"After", 0, 0, 0);
    const int32_t inner = MstAddPlaylist_ (1, u"Inner", 0, 1, top);
    const int32_t p1 = MstAddPlaylist_ (1, u"P1", 0, 0, inner);
    const int32_t p2 = MstAddPlaylist_ (2, u"P2", 0, 0, inner);
    MstAddTrackToPlaylist_ (p1, 1, 1);
    MstAddTrackToPlaylist_ (p2, 2, 1);
    MstAddTrackToPlaylist_ (after, 3, 1);

    // Removes Top, Inner, P1, P2 and the members of P1 and P2.
    EXPECT_EQ (MstDeletePlaylistFolder_ (top), 0);
    // After moves from sequence 3 to 2, so the root sequence numbers have no gap.
    EXPECT_EQ (intColumns ("DJMDPLAYLIST", { 0, 1 }, { 0 }), (Rows { { before, 1 }, { after, 2 } }));
    EXPECT_EQ (intColumns ("DJMDSONGPLAYLIST", { 0 }), (Rows { { after } }));

    // Deleting Before moves After down again, to sequence 1. After's single member is kept.
    EXPECT_EQ (MstDeletePlaylist_ (before), 0);
    EXPECT_EQ (intColumns ("DJMDPLAYLIST", { 0, 1 }), (Rows { { after, 1 } }));
    EXPECT_EQ (rowCount ("DJMDSONGPLAYLIST"), 1);
    EXPECT_EQ (MstDeletePlaylist_ (999), -1);
    // The error text names the procedure's inner step, not the procedure that was called.
    EXPECT_EQ (lastError(), "MstDeletePlaylistInternal failed - SQL Error Code -100");
    EXPECT_EQ (MstDeletePlaylistFolder_ (999), -1);
    EXPECT_EQ (lastError(), "MstDeletePlaylistFolderContents failed - SQL Error Code -100");

    // A damaged file whose folder names itself as parent: the delete ends and removes it.
    const int32_t looped = 50, seqOne = 1;
    const int32_t zero = 0;
    const uint8_t isFolder = 1;
    const void* const self[] = { &looped, &seqOne, u"loop", &zero, &isFolder, &looped };
    // Inserted directly, bypassing MstAddPlaylist_, so the row can name itself as parent.
    ASSERT_EQ (edb_dyn_Insert_ ("djmdPlaylist", 6, self), 0);
    EXPECT_EQ (MstDeletePlaylistFolder_ (looped), 0);
    EXPECT_EQ (intColumns ("DJMDPLAYLIST", { 0 }), (Rows { { after } }));

    // Only the direct children of a folder go; the folder stays.
    const int32_t folder = MstAddPlaylist_ (2, u"F", 0, 1, 0);
    // A folder with no children answers -1.
    EXPECT_EQ (MstPlaylistCascadeDeleteFromFolder_ (folder), -1);   // no children
    MstAddPlaylist_ (1, u"c1", 0, 0, folder);
    MstAddPlaylist_ (2, u"c2", 0, 0, folder);
    EXPECT_EQ (MstPlaylistCascadeDeleteFromFolder_ (folder), 0);
    // c1 and c2 are gone. The folder and After remain.
    EXPECT_EQ (intColumns ("DJMDPLAYLIST", { 0 }, { 0 }), (Rows { { after }, { folder } }));
}

// Removing a slot from a bank list also removes the slot's cue. Removing a track does so for every
// list that holds it, and removing a list or folder does so for everything inside it.
TEST (LibraryDelete, HotCueBankListsWithTheirCues)
{
    CellarTestDb db;
    db.createLibrary();
    // F is a folder at the root. B sits inside F, and O is a second root list.
    const int32_t folder = MstAddHotCueBanklist_ (u"F", 0, 1, 1, 0);
    const int32_t bank = MstAddHotCueBanklist_ (u"B", folder, 0, 1, 0);
    const int32_t other = MstAddHotCueBanklist_ (u"O", 0, 0, 2, 0);
    for (const auto& [list, slot, track] : { std::tuple { bank, 1, 10 }, { bank, 2, 11 }, { other, 1, 10 } })
    {
        // Each slot gets its own hot cue at position 100 times the slot number. The cue id must be
        // positive before it can go into the slot.
        const int32_t cue = MstSetHotCue_ (list, slot, track, 100 * slot, 0, 0, 0, 0, 0, 0, 0, 101);
        ASSERT_GT (cue, 0);
        ASSERT_EQ (MstAddTrackToHotCueBanklist_ (list, slot, track, cue), 0);
    }
    EXPECT_EQ (rowCount ("DJMDCUE"), 3);

    EXPECT_EQ (MstDeleteTrackFromHotCueBanklist_ (bank, 2), 0);   // the slot and its cue
    // Slot 2 of B is gone; slot 1 of B and slot 1 of O remain.
    EXPECT_EQ (intColumns ("DJMDSONGHOTCUEBANKLIST", { 0, 2 }, { 0 }), (Rows { { bank, 1 }, { other, 1 } }));
    EXPECT_EQ (rowCount ("DJMDCUE"), 2);
    // Removing the same slot again finds nothing.
    EXPECT_EQ (MstDeleteTrackFromHotCueBanklist_ (bank, 2), -1);
    EXPECT_EQ (lastError(), "MstDeleteTrackFromHotCueBanklist failed - SQL Error Code -100");

    // Track 10 fills slot 1 of both B and O, so the cascade removes both slots and both cues.
    EXPECT_EQ (MstTrackCascadeDeleteFromHotCueBankList_ (10), 0);
    EXPECT_EQ (rowCount ("DJMDSONGHOTCUEBANKLIST"), 0);
    EXPECT_EQ (rowCount ("DJMDCUE"), 0);
    EXPECT_EQ (MstTrackCascadeDeleteFromHotCueBankList_ (10), -1);   // in no list: no text
    // The error text is still the one left by the failed slot delete above.
    EXPECT_EQ (lastError(), "MstDeleteTrackFromHotCueBanklist failed - SQL Error Code -100");

    const int32_t cue = MstSetHotCue_ (other, 1, 12, 5, 0, 0, 0, 0, 0, 0, 0, 101);
    MstAddTrackToHotCueBanklist_ (other, 1, 12, cue);
    // Deleting O also removes the cue of its only slot.
    EXPECT_EQ (MstDeleteHotCueBanklist_ (other), 0);
    EXPECT_EQ (rowCount ("DJMDCUE"), 0);
    EXPECT_EQ (MstDeleteHotCueBanklist_ (other), -1);
    // B is empty by now, and deleting the folder removes F and B together.
    EXPECT_EQ (MstDeleteHotCueBanklistFolder_ (folder), 0);
    EXPECT_EQ (rowCount ("DJMDHOTCUEBANKLIST"), 0);
}

// Deleting from the tag list or from histories closes the gap in positions. Deleting a history
// also removes its entries.
TEST (LibraryDelete, TagListAndHistories)
{
    CellarTestDb db;
    // Tracks 11 to 14 sit at positions 1 to 4.
    for (int16_t n = 1; n <= 4; ++n)
        MstAddTrackToSongTagList_ (10 + n, n);
    // Removes position 2, which is track 12.
    EXPECT_EQ (MstDeleteEntryFromSongTagList_ (2), 0);
    EXPECT_EQ (MstDeleteTrackReferencesFromSongTagList_ (13), 0);
    // Sorted by position: 11 stays at 1, and 14 moves up to 2 after both removals.
    EXPECT_EQ (intColumns ("DJMDSONGTAGLIST", { 0, 1 }, { 1 }), (Rows { { 11, 1 }, { 14, 2 } }));
    // Track 13 is no longer in the list, so the delete answers -1.
    EXPECT_EQ (MstDeleteTrackReferencesFromSongTagList_ (13), -1);
    EXPECT_EQ (lastError(), "MstDeleteTrackReferencesFromSongTagList failed - SQL Error Code -100");

    // Two histories, 1 and 2. Each has three entries, holding tracks 11 to 13 and 21 to 23 at
    // positions 1 to 3.
    for (const int32_t h : { 1, 2 })
    {
        const void* const history[] = { &h, u"h" };
        ASSERT_EQ (edb_dyn_Insert_ ("djmdHistory", 2, history), 0);
        for (int16_t seq = 1; seq <= 3; ++seq)
        {
            const int32_t content = 10 * h + seq;
            const int8_t onAir = 0;
            const void* const entry[] = { &h, &seq, &content, &onAir };
            ASSERT_EQ (edb_dyn_Insert_ ("djmdSongHistory", 4, entry), 0);
        }
    }
    EXPECT_EQ (MstDeleteTrackFromHistory_ (2), 0);   // position 2 of every history
    // In both histories the third entry moves up to position 2.
    EXPECT_EQ (intColumns ("DJMDSONGHISTORY", { 0, 1, 2 }, { 0, 1 }), (Rows { { 1, 1, 11 }, { 1, 2, 13 }, { 2, 1, 21 }, { 2, 2, 23 } }));
    // Only history 2's two entries and its row remain.
    EXPECT_EQ (MstDeleteHistory_ (1), 0);
    EXPECT_EQ (intColumns ("DJMDSONGHISTORY", { 0 }), (Rows { { 2 }, { 2 } }));
    EXPECT_EQ (intColumns ("DJMDHISTORY", { 0 }), (Rows { { 2 } }));
}
