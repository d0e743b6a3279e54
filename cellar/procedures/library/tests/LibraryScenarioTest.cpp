// A library and a device database built up, read back after a restart through the lookups and
// streams, and taken apart again with the cascading deletes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellar/procedures/library/tests/LibraryTestSupport.h"

using namespace cellartest;

// Builds a library with playlists, bank lists, tracks, cues and a tag list plus one device track,
// restarts, checks that everything reads back, then deletes a track and the folders and checks
// what is left, also after a second restart.
TEST (LibraryScenario, BuildRestartReadBackAndTakeApart)
{
    CellarTestDb db;
    // 4711 is the library's database id: MstGetDBID_ returns it after the restart, and the device
    // track records it as its origin.
    db.createLibrary (4711);
    ASSERT_EQ (db.openDevice(), 0);

    // Folders come first so that their ids can be passed as the parent of the lists inside them.
    const int32_t folder = MstAddPlaylist_ (1, u"Sets", 0, 1, 0);
    const int32_t list = MstAddPlaylist_ (1, u"Friday", 0, 0, folder);
    const int32_t bankFolder = MstAddHotCueBanklist_ (u"Banks", 0, 1, 1, 0);
    const int32_t bank = MstAddHotCueBanklist_ (u"Bank A", bankFolder, 0, 1, 0);
    std::vector<int32_t> ids;
    for (const char16_t* title : { u"One", u"Two", u"Three" })
    {
        TrackRefs refs;
        refs.artist = MstGetArtistID_ (u"Artist");
        refs.album = MstGetAlbumID_ (u"Album", 0, u"Artist", refs.artist);
        refs.genre = MstGetGenreID_ (u"House");
        refs.label = MstGetLabelID_ (u"Label");
        // Titles starting with T get Am, so One gets C while Two and Three get Am, as checked
        // after the restart.
        refs.key = MstGetKeyID_ (title[0] == u'T' ? u"Am" : u"C");
        ids.push_back (addTrack (u"/music/", title, title, refs));
        // Playlist and tag list positions run 1, 2, 3 in insert order.
        ASSERT_EQ (MstAddTrackToPlaylist_ (list, ids.back(), int32_t (ids.size())), 0);
        ASSERT_EQ (MstAddTrackToSongTagList_ (ids.back(), int16_t (ids.size())), 0);
    }
    EXPECT_EQ (ids, (std::vector<int32_t> { 1, 2, 3 }));
    const int32_t loop = MstSetMemoryCue_ (ids[0], 1000, 0, 0, 0, 5000, 0, 0, 0, 4);
    const int32_t hot = MstSetHotCue_ (0, 0, ids[0], 2000, 0, 0, 0, 0, 0, 0, 0, 1);
    // The slot cue belongs to slot 1 of the bank list and to the second track; its position 3000
    // is what the bank point info returns later.
    const int32_t slotCue = MstSetHotCue_ (bank, 1, ids[1], 3000, 0, 0, 0, 0, 0, 0, 0, 101);
    ASSERT_EQ (MstAddTrackToHotCueBanklist_ (bank, 1, ids[1], slotCue), 0);
    EXPECT_EQ (std::vector<int32_t> ({ loop, hot, slotCue }), std::vector<int32_t> ({ 1, 2, 3 }));

    // The first track goes to the device, named by its library origin.
    const int32_t devPlaylist = DevAddPlaylist_ (0, u"Friday", 0, 0, 0);
    // 4711 and ids[0] mark the device track as a copy of the first library track, which
    // DevGetContentID_ByMasterID_ finds again below.
    const int32_t devTrack = DevAddContent_ (u"/music/", u"One", nullptr, u"One", DevGetArtistID_ (u"Artist"),
                                             DevGetAlbumID_ (u"Album", 0, u"Artist", 0), DevGetGenreID_ (u"House"),
                                             0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, DevGetLabelID_ (u"Label"), 0,
                                             DevGetKeyID_ (u"C"), nullptr, 0, 0, 0, 4711, ids[0], nullptr, nullptr,
                                             0, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ (DevAddTrackToPlaylist_ (devPlaylist, devTrack, 1), 0);
    for (const std::string& f : { db.libraryFile(), db.extensionFile(), db.deviceFile() })
        tvtest::saveArtifact (f);

    // The device is closed before the restart and opened again after it, so the reads below come
    // from what was written.
    ASSERT_EQ (db.closeDevice(), 0);
    db.restart();
    ASSERT_EQ (db.openDevice(), 0);

    EXPECT_EQ (MstGetDBID_(), 4711);
    const ContentInfo first = contentInfo (ids[0]);
    EXPECT_EQ (first.status, 0);
    EXPECT_EQ (first.title, "One");
    EXPECT_EQ (first.artist, "Artist");
    EXPECT_EQ (first.album, "Album");
    // The album artist is Artist because the album was looked up with Artist and its id.
    EXPECT_EQ (first.albumArtist, "Artist");
    EXPECT_EQ (first.genre, "House");
    EXPECT_EQ (first.label, "Label");
    EXPECT_EQ (first.key, "C");
    EXPECT_EQ (contentInfo (ids[1]).key, "Am");
    EXPECT_EQ (MstGetContentID_ByFullPath_ (u"/music/", u"Three"), ids[2]);
    EXPECT_EQ (MstGetSongPlaylistCount_ (list), 3);
    EXPECT_EQ (MstGetPlaylistParentID_ (list), folder);
    EXPECT_EQ (MstGetHotCueBanklistParentID_ (bank), bankFolder);
    EXPECT_EQ (MstGetTagListCount_(), 3);
    int32_t p[8];
    ASSERT_EQ (MstGetHotCueBankPointInfo_ (bank, 1, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]), 0);
    EXPECT_EQ (p[0], 3000);

    ASSERT_EQ (MstOpenSongPlaylistDataStream_PlaylistIDFilter_ (list), 0);
    std::vector<int32_t> members;
    int32_t playlistId = 0, contentId = 0, trackNo = 0;
    while (MstFetchNextSongPlaylistRow_ (&playlistId, &contentId, &trackNo) == 0)
        members.push_back (contentId);
    EXPECT_EQ (members, ids);
    ASSERT_EQ (MstOpenCueDataStream_ContentIDFilter_ (ids[0]), 0);
    std::vector<int32_t> cues;
    int32_t v[10];
    int8_t kind = 0;
    while (MstFetchNextCueRow_ (&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &kind) == 0)
        cues.push_back (kind);
    // The loop (kind 4) and the hot cue (kind 1) of the first track, in creation order; the
    // bank-list cue belongs to the second track.
    EXPECT_EQ (cues, (std::vector<int32_t> { 4, 1 }));

    EXPECT_EQ (DevGetContentID_ByMasterID_ (4711, ids[0]), devTrack);
    // The second track never went to the device.
    EXPECT_EQ (DevGetContentID_ByMasterID_ (4711, ids[1]), 0);
    EXPECT_EQ (DevGetSongPlaylistCount_ (devPlaylist), 1);

    // Taking a track out: its cues, its list entries, its tag-list entry, then its side rows.
    const int32_t gone = ids[1];
    EXPECT_EQ (MstTrackCascadeDeleteFromPlaylist_ (gone), 0);
    EXPECT_EQ (MstTrackCascadeDeleteFromHotCueBankList_ (gone), 0);
    EXPECT_EQ (MstDeleteTrackReferencesFromSongTagList_ (gone), 0);
    EXPECT_EQ (MstDeleteContent_ (gone), 0);
    // Entries after the removed one close up: Three moves from position 3 to 2 in both the
    // playlist and the tag list.
    EXPECT_EQ (intColumns ("DJMDSONGPLAYLIST", { 1, 2 }, { 2 }), (Rows { { ids[0], 1 }, { ids[2], 2 } }));
    EXPECT_EQ (intColumns ("DJMDSONGTAGLIST", { 0, 1 }, { 1 }), (Rows { { ids[0], 1 }, { ids[2], 2 } }));
    // Only the first track's loop and hot cue remain; the slot cue went with the second track.
    EXPECT_EQ (rowCount ("DJMDCUE"), 2);
    EXPECT_EQ (MstDeleteKey_ (MstGetKeyID_ (u"C")), -1);   // still used by the first track
    EXPECT_EQ (MstDeleteHotCueBanklistFolder_ (bankFolder), 0);
    EXPECT_EQ (MstDeletePlaylistFolder_ (folder), 0);
    // Deleting the folders takes the lists inside them and their entries along.
    EXPECT_EQ (rowCount ("DJMDPLAYLIST") + rowCount ("DJMDHOTCUEBANKLIST") + rowCount ("DJMDSONGPLAYLIST"), 0);
    // A second removal finds no entry and fails, while the modify members return 0 for an unknown
    // track.
    EXPECT_EQ (MstDeleteTrackReferencesFromSongTagList_ (gone), -1);
    EXPECT_EQ (lastError(), "MstDeleteTrackReferencesFromSongTagList failed - SQL Error Code -100");

    db.restart();
    // The deletions survive a restart.
    EXPECT_EQ (rowCount ("DJMDCONTENT"), 2);
    EXPECT_EQ (rowCount ("DJMDPLAYLIST"), 0);
    EXPECT_EQ (contentInfo (gone).status, -1);
    EXPECT_EQ (lastError(), "MstGetContentInfo failed - SQL Error Code -100");
}
