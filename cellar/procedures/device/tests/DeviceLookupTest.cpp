// Device lookups: names to ids (added when missing), albums, colours, content, list maxima,
// parents and counts; and opening and closing the device store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellar/testing/CellarTestDb.h"

using namespace cellartest;

namespace
{
struct Device : CellarTestDb
{
    Device() { EXPECT_EQ (openDevice(), 0); }
};
}

TEST (DeviceLookup, NamesMatchExactlyAndNewRowsFollowTheLargestId)
{
    Device db;
    EXPECT_EQ (DevGetGenreID_ (u"House"), 1);
    EXPECT_EQ (DevGetGenreID_ (u"House"), 1);
    EXPECT_EQ (DevGetGenreID_ (u"house"), 2);     // case counts
    EXPECT_EQ (DevGetGenreID_ (u"House "), 3);    // and so do blanks
    EXPECT_EQ (rowCount ("DJDBGENRE"), 3);
    // The empty text is no name: nothing is added.
    for (auto lookup : { DevGetGenreID_, DevGetArtistID_, DevGetLabelID_, DevGetKeyID_, DevGetImageID_ })
    {
        EXPECT_EQ (lookup (u""), 0);
        EXPECT_EQ (lookup (nullptr), 0);
    }
    EXPECT_EQ (rowCount ("DJDBARTIST") + rowCount ("DJDBLABEL") + rowCount ("DJDBKEY") + rowCount ("DJDBIMAGE"), 0);

    // Gaps below the largest id are never filled.
    insertName ("djdbLabel", 1, u"a");
    insertName ("djdbLabel", 2, u"b");
    insertName ("djdbLabel", 7, u"c");
    EXPECT_EQ (DevGetLabelID_ (u"d"), 8);
    EXPECT_EQ (DevGetLabelID_ (u"c"), 7);
    // A new artist has an empty search text; a new image row holds the path.
    EXPECT_EQ (DevGetArtistID_ (u"Artist"), 1);
    EXPECT_EQ (DevGetImageID_ (u"/VANTORM/Artwork/a.jpg"), 1);
    EXPECT_EQ (DevGetImageID_ (u"/VANTORM/Artwork/a.jpg"), 1);
}

TEST (DeviceLookup, KeySequenceCountsInEightBits)
{
    Device db;
    EXPECT_EQ (DevGetKeyID_ (u"Am"), 1);
    EXPECT_EQ (DevGetKeyID_ (u"C"), 2);
    EXPECT_EQ (intColumns ("DJDBKEY", { 0, 2 }, { 0 }), (Rows { { 1, 1 }, { 2, 2 } }));
    // Fill up to 255 keys; the 256th gets SEQ 0.
    ASSERT_EQ (edb_dyn_StartTransaction_ (1), 0);
    for (int32_t id = 3; id <= 255; ++id)
    {
        const int8_t seq = int8_t (id);
        const std::u16string name = u"k" + std::u16string (1, char16_t (0x100 + id));
        const void* const values[] = { &id, name.c_str(), &seq };
        ASSERT_EQ (edb_dyn_Insert_ ("djdbKey", 3, values), 0);
    }
    ASSERT_EQ (edb_dyn_CommitTransaction_(), 0);
    EXPECT_EQ (DevGetKeyID_ (u"Gm"), 256);
    EXPECT_EQ (intColumns ("DJDBKEY", { 0, 2 }, { 0 }).back(), (std::vector<int32_t> { 256, 0 }));
}

TEST (DeviceLookup, AlbumsByNameFlagAndAlbumArtist)
{
    Device db;
    // No album artist, flag 0: an album is reused only while a track refers to it.
    const int32_t first = DevGetAlbumID_ (u"A", 0, u"", 0);
    EXPECT_EQ (first, 1);
    EXPECT_EQ (DevGetAlbumID_ (u"A", 0, nullptr, 0), 2);
    std::vector<const void*> track (50, nullptr);
    const int32_t trackId = 1;
    track[0] = &trackId;
    track[6] = &first;
    ASSERT_EQ (edb_dyn_Insert_ ("djdbContent", 50, track.data()), 0);
    EXPECT_EQ (DevGetAlbumID_ (u"A", 0, u"", 0), first);
    // Any flag but 1 looks for and adds plain albums.
    EXPECT_EQ (DevGetAlbumID_ (u"A", 2, u"", 0), first);
    // Flag 1: compilations, reused whatever refers to them.
    EXPECT_EQ (DevGetAlbumID_ (u"A", 1, u"", 0), 3);
    EXPECT_EQ (DevGetAlbumID_ (u"A", 1, u"", 0), 3);
    // With an album artist: the artist is found or added, the flag is stored but not compared.
    EXPECT_EQ (DevGetAlbumID_ (u"A", 1, u"R", 99), 4);
    EXPECT_EQ (DevGetAlbumID_ (u"A", 0, u"R", 0), 4);
    EXPECT_EQ (DevGetArtistID_ (u"R"), 1);
    // An empty album name is no album, and its album artist is not looked up.
    EXPECT_EQ (DevGetAlbumID_ (u"", 0, u"Nobody", 0), 0);
    EXPECT_EQ (rowCount ("DJDBARTIST"), 1);
    // ID, ALBUMARTISTID, IMAGEID, COMPILATION
    EXPECT_EQ (intColumns ("DJDBALBUM", { 0, 2, 3, 4 }, { 0 }),
               (Rows { { 1, 0, 0, 0 }, { 2, 0, 0, 0 }, { 3, 0, 0, 1 }, { 4, 1, 0, 1 } }));
}

TEST (DeviceLookup, ContentListsAndColours)
{
    Device db;
    EXPECT_EQ (DevGetContentID_ByMasterID_ (7, 101), 0);
    EXPECT_EQ (DevGetContentID_ByFullPath_ (u"/m/", u"a.mp3"), 0);
    const int32_t id = DevAddContent_ (u"/m/", u"a.mp3", nullptr, u"A", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0,
                                       0, 0, 0, nullptr, 0, 0, 0, 7, 101, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0,
                                       0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    EXPECT_EQ (DevGetContentID_ByMasterID_ (7, 101), id);
    EXPECT_EQ (DevGetContentID_ByMasterID_ (8, 101), 0);
    EXPECT_EQ (DevGetMasterID_ByContentID_ (7, id), 101);
    EXPECT_EQ (DevGetMasterID_ByContentID_ (8, id), 0);
    EXPECT_EQ (DevGetContentID_ByFullPath_ (u"/m/", u"a.mp3"), id);
    EXPECT_EQ (DevGetContentID_ByFullPath_ (u"/m/", u"A.mp3"), 0);

    EXPECT_EQ (DevGetPlaylistSeqMax_(), 0);
    EXPECT_EQ (DevGetPlaylistFolderSeqMax_ (3), 0);
    EXPECT_EQ (DevAddPlaylist_ (1, u"a", 0, 0, 3), 1);
    EXPECT_EQ (DevAddPlaylist_ (5, u"b", 0, 0, 3), 2);
    EXPECT_EQ (DevAddPlaylist_ (9, u"c", 0, 0, 4), 3);
    EXPECT_EQ (DevAddHotCueBanklist_ (u"h", 3, 0, 6, 0), 1);
    EXPECT_EQ (DevGetPlaylistFolderSeqMax_ (3), 5);
    EXPECT_EQ (DevGetPlaylistSeqMax_(), 9);
    EXPECT_EQ (DevGetHotCueBanklistFolderSeqMax_ (3), 6);
    EXPECT_EQ (DevGetHotCueBanklistFolderSeqMax_ (4), 0);

    const std::string before = lastError();
    EXPECT_EQ (DevGetPlaylistParentID_ (3), 4);
    EXPECT_EQ (DevGetPlaylistParentID_ (77), -1);
    EXPECT_EQ (DevGetHotCueBanklistParentID_ (1), 3);
    EXPECT_EQ (DevGetHotCueBanklistParentID_ (77), -1);
    EXPECT_EQ (lastError(), before);   // not found is an answer, not a failure

    EXPECT_EQ (DevGetSongPlaylistCount_ (1), 0);
    DevAddTrackToPlaylist_ (1, id, 1);
    DevAddTrackToPlaylist_ (1, id, 2);
    EXPECT_EQ (DevGetSongPlaylistCount_ (1), 2);
    EXPECT_EQ (DevGetSongPlaylistCount_ (2), 0);

    insertColour ("djdbColor", 3, u"Red", 0xff0000);
    EXPECT_EQ (DevLookupColorID_ (u"Red"), 3);
    EXPECT_EQ (DevLookupColorID_ (u"Blue"), -1);
    EXPECT_EQ (lastError(), "DevLookupColorID failed - SQL Error Code -100");
}

TEST (DeviceStore, OpenAndCloseFollowThePageManager)
{
    CellarTestDb db;
    // With the page manager closed there is no file for the store to open on.
    EXPECT_EQ (DevOpenSM_ (db.deviceFile().c_str()), -1);
    EXPECT_EQ (lastError(), "DevOpenSM failed - SQL Error Code 6502");
    EXPECT_EQ (DevOpenSM_ (nullptr), -1);
    EXPECT_EQ (DevCloseSM_(), -1);
    EXPECT_EQ (lastError(), "DevCloseSM failed - SQL Error Code 6502");
    // A device procedure on the closed store fails with the store's code.
    EXPECT_EQ (DevAddPlaylist_ (0, u"x", 0, 0, 0), -1);
    EXPECT_EQ (lastError(), "DevAddPlaylist failed - SQL Error Code 6503");

    // Open, the page manager has opened the store with it; the store is not opened on its own.
    ASSERT_EQ (db.openDevice(), 0);
    EXPECT_EQ (DevOpenSM_ (db.deviceFile().c_str()), -1);
    EXPECT_EQ (lastError(), "DevOpenSM failed - SQL Error Code 6514");
    EXPECT_EQ (DevAddPlaylist_ (0, u"x", 0, 0, 0), 1);
}
