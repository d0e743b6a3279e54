/*
 * Drives the client's content, artwork, cue, history and list functions against a library and a
 * device export database started by ClientTestDb. makeTrack builds one filled track row and
 * resolves its artist, genre, album and key IDs through the lookup functions for the given kind,
 * so the matching database must be open first. The library test writes tracks, restarts, and reads
 * them back with the words and names derived on read. The device test writes an export only
 * through client functions, closes it, restarts and reopens it. Further tests cover paths refused
 * outside the device root, artwork paths and ids, and playlist trees and tag lists; kind 0
 * addresses the library and kind 1 the device.
 */
#include "library/client/tests/ClientTestDb.h"

#include "library/client/Artwork.h"
#include "library/client/ContentQueries.h"
#include "library/client/Cues.h"
#include "library/client/Histories.h"
#include "library/client/ListChanges.h"
#include "library/client/ListRows.h"
#include "library/client/SettingRows.h"

using clienttest::ClientTestDb;
using db::RowDataTrack;

namespace
{
// Every path, name and code varies with n, so tracks can be told apart on read-back. The ID
// lookups run against the database of the given kind at the time of the call.
RowDataTrack makeTrack (int kind, int n)
{
    RowDataTrack t;
    t.filePath = "/Contents/Artist " + juce::String (n) + "/track" + juce::String (n) + ".mp3";
    t.fileName = "track" + juce::String (n) + ".mp3";
    t.setName ("Title " + juce::String (n));
    // n % 2 makes tracks 1 and 3 share "Artist 1" while track 2 gets "Artist 0"; the library test
    // checks both names.
    t.artist.id = db::dsql_get_artist_id (kind, "Artist " + juce::String (n % 2));
    t.genre.id = db::dsql_get_genre_id (kind, "House");
    t.album.id = db::dsql_get_album_id (kind, "Album", 0, "Artist 0", t.artist.id);
    t.key.id = db::dsql_get_key_id (kind, "8A");
    t.bpm = 12800;
    t.duration = 40000;
    t.trackNumber = n;
    t.bitrate = 320;
    t.comment.setString (juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")));
    t.year = 2024;
    t.playCount = int16_t (uint16_t (40000));   // above 32767: must come back unsigned
    t.masterDatabaseId = 7;
    t.masterContentId = 100 + n;
    // Each track gets its own analysis folder, numbered from n.
    t.analysisFilePath = "/VANTORM/USBANLZ/P0" + juce::String (n) + "/ANLZ0000.DAT";
    t.analysedByte = 0x41;
    // Only track 1 gets a 12-character code. The 11-character one given to the other tracks is
    // expected to read back empty.
    t.isrc = n == 1 ? "USRC17607839" : "SHORTCODE01";
    t.hotCueAutoLoad = n == 1 ? 1 : 0;
    t.publicFlag = 1;
    t.cueUpdatedStamp = "1";
    t.colour.id = 2;
    return t;
}
}

using ContentQueries = ClientTestDb;

TEST_F (ContentQueries, LibraryTracksAcrossARestart)
{
    juce::Array<int32_t> ids;
    for (int n = 1; n <= 3; ++n)
    {
        // Each add must return a positive id. The ids are kept in insertion order for every later
        // check.
        const int32_t id = db::dsql_add_content (0, makeTrack (0, n));
        ASSERT_GT (id, 0);
        ids.add (id);
    }
    // The library stores neither play count nor BPM through the add; they are set afterwards.
    ASSERT_EQ (MstModifyDJPlayCount_ (ids[0], int16_t (uint16_t (40000))), 0);
    // The link word and analysed byte are set directly through the procedures, so that the reads
    // after the restart have to derive values from them.
    ASSERT_EQ (MstModifyContentLink_ (ids[1], 0x11), 0);
    ASSERT_EQ (MstModifyAnalysed_ (ids[2], 0x03), 0);
    int32_t image = 0;
    juce::String artwork;
    // Under base /home/dj/lib the track image gets the relative form Artwork/0/tr_<id>.jpg, with
    // the same path rules the Artwork test checks.
    ASSERT_EQ (db::mstAddImage (1, ids[0], "/home/dj/lib", &image, artwork), 0);
    EXPECT_EQ (artwork, "/home/dj/lib/Artwork/0/tr_" + juce::String (ids[0]) + ".jpg");
    // restart closes and starts the library again, so everything below is read from the files
    // rather than from state held by the open database.
    restart();

    db::TrackRowArray tracks;
    tracks.add (new RowDataTrack());
    ASSERT_EQ (db::dsqlGetAllContent (0, &tracks), 0);
    EXPECT_TRUE (sawLine ("db::dsqlGetAllContent Warning:Track list is not emptyMaster"));
    ASSERT_EQ (tracks.size(), 3);
    const RowDataTrack* previous = nullptr;
    for (auto* t : tracks)
    {
        // Each track is resolved with the track before it (null for the first), and each resolve
        // must return 0.
        EXPECT_EQ (db::resolveTrackSubRows (0, *t, previous), 0);
        previous = t;
    }
    const RowDataTrack& a = *tracks[0];
    EXPECT_EQ (a.id, ids[0]);
    EXPECT_EQ (a.getName(), "Title 1");
    EXPECT_EQ (a.fileName, "track1.mp3");
    EXPECT_EQ (a.artist.getName(), "Artist 1");
    EXPECT_EQ (tracks[1]->artist.getName(), "Artist 0");
    EXPECT_EQ (a.album.getName(), "Album");
    EXPECT_EQ (a.album.albumArtist.getName(), "Artist 0");
    EXPECT_EQ (a.genre.getName(), "House");
    EXPECT_EQ (a.key.getName(), "8A");
    EXPECT_EQ (a.comment.getText(), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")));
    EXPECT_EQ (a.duration, 40000);
    EXPECT_EQ (uint16_t (a.playCount), 40000);   // the row keeps the 16 bits; read unsigned
    EXPECT_EQ (a.bpm, 0);              // the library add passes 0
    // The 0x11 written through MstModifyContentLink_ reads back as 14, so the value is derived on
    // read and not returned as stored.
    EXPECT_EQ (a.contentLink, 14);
    EXPECT_EQ (a.isrc, "USRC17607839");
    EXPECT_EQ (tracks[1]->isrc, "");  // 11 characters: not a code
    EXPECT_EQ (a.hotCueAutoLoad, 1);
    EXPECT_EQ (a.publicFlag, 1);
    EXPECT_EQ (a.imageId, image);
    EXPECT_EQ (a.artworkPath, artwork);
    EXPECT_TRUE (a.cueUpdatedStamp.isEmpty());   // the library add stores no stamps

    // Analysis word and status bit 1 from the analysed byte and the content link word.
    ASSERT_EQ (MstModifyAnalysed_ (ids[0], 0x01), 0);
    ASSERT_EQ (MstModifyContentLink_ (ids[0], 0), 0);
    RowDataTrack one;
    ASSERT_EQ (db::dsqlGetContentData (0, ids[0], &one), 0);
    EXPECT_EQ (one.status & 2u, 2u);
    // The int8_t cast passes the bit pattern 0xFF (value -1), and the read checks only bits.
    ASSERT_EQ (MstModifyAnalysed_ (ids[0], int8_t (0xFF)), 0);
    ASSERT_EQ (db::dsqlGetContentData (0, ids[0], &one), 0);
    EXPECT_EQ (one.analysisWord & 0xFFu, 0x7Bu);
    EXPECT_EQ (one.status & 2u, 0u);
    RowDataTrack linked;
    ASSERT_EQ (db::dsqlGetContentData (0, ids[1], &linked), 0);
    EXPECT_EQ (linked.status & 2u, 0u);
    EXPECT_EQ (linked.analysisWord & 0x1000u, 0x1000u);

    // Library words, names and stamps.
    int32_t link = 0;
    // The link word of ids[1] goes from 0x11 to 0x31, so 0x20 is added and returned through link.
    // An id with no row returns -1 instead.
    EXPECT_EQ (db::mstSetContentLinkBit5 (ids[1], &link), 0);
    EXPECT_EQ (link, 0x31);
    EXPECT_EQ (db::mstSetContentLinkBit5 (9999, &link), -1);
    juce::Array<int32_t> modified;
    // Only ids[1], whose link word now holds 0x31, is listed.
    ASSERT_EQ (db::mstGetModifiedBeatGridTracks (&modified), 0);
    EXPECT_EQ (modified, juce::Array<int32_t> ({ ids[1] }));
    // ids[2] held 0x03 and reads 0x4B afterwards, so the call added the bits 0x48.
    ASSERT_EQ (db::mstSetAnalysedBits (ids[2]), 0);
    uint8_t analysed = 0;
    ASSERT_EQ (db::mst_get_analyzed (ids[2], &analysed), 0);
    EXPECT_EQ (analysed, 0x4B);

    juce::StringArray names;
    // Two lookups of "house" return the same id, so a new name is added once and then reused. The
    // list of names shows it is kept apart from "House".
    ASSERT_EQ (db::dsql_get_genre_id (0, "house"), db::dsql_get_genre_id (0, "house"));
    ASSERT_EQ (db::mstGetAllGenreNames (&names), 0);
    EXPECT_EQ (names, juce::StringArray ({ "House", "house" }));   // case counts
    EXPECT_EQ (db::dsqlGetNumOfTableRow (0, db::TABLE_CONTENT), 3);

    ASSERT_EQ (MstModifyCueUpdated_ (ids[0], u"5"), 0);
    // The compare returns 0 when the given text equals the stored cue stamp and nonzero otherwise.
    EXPECT_EQ (db::dsqlCompareCueUpdated ("5", 0, ids[0]), 0);
    EXPECT_NE (db::dsqlCompareCueUpdated ("6", 0, ids[0]), 0);
    juce::String info, anl, cue;
    ASSERT_EQ (db::dsqlGetUpdatedInfo (0, ids[0], &info, &anl, &cue), 0);
    EXPECT_EQ (cue, "5");

    // An artist row that is gone: the track keeps the ID and shows no name.
    ASSERT_EQ (edb_dyn_Delete_ ("djmdArtist", nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
    RowDataTrack orphan;
    ASSERT_EQ (db::dsqlGetContentData (0, ids[0], &orphan), 0);
    // The track keeps its artist ID after every artist row is deleted, and the name resolves to
    // empty rather than failing the read.
    EXPECT_NE (orphan.artist.id, 0);
    EXPECT_TRUE (orphan.artist.getName().isEmpty());
}

using DeviceExport = ClientTestDb;

// A device database written only through the client's functions (and the procedures they
// wrap), closed, the program restarted, reopened: it holds exactly what was written.
TEST_F (DeviceExport, WrittenClosedAndReadBack)
{
    createDevice();
    juce::Array<int32_t> ids;
    int32_t folder = 0, playlist = 0, bank = 0, history = 0, image = 0, listImage = 0;
    juce::String artworkPath, listArtworkPath;
    {
        // All writes happen inside one scope for the device path. makeTrack runs inside it too, so
        // its lookups with kind 1 create IDs in the device database.
        db::ScopedDeviceDatabase scope (1, devicePath());
        for (int n = 1; n <= 3; ++n)
        {
            auto t = makeTrack (1, n);
            const int32_t id = db::dsql_add_content (1, t);
            ASSERT_GT (id, 0);
            ids.add (id);
        }
        // The arguments are sequence, name, a third value, attribute and parent: the folder sits
        // at root with attribute 1, and the playlist with attribute 0 sits under it.
        folder = DevAddPlaylist_ (0, u"Folder", 0, 1, 0);
        playlist = DevAddPlaylist_ (0, u"Set", 0, 0, folder);
        ASSERT_GT (playlist, 0);
        // Tracks go in as ids[2], ids[0], ids[1], and the read-back expects that same order, so
        // membership keeps insertion order rather than sorting by id.
        ASSERT_EQ (db::dsqlAddMultiTracksToPlaylist (1, playlist, { ids[2], ids[0], ids[1] }, 3, 1), 0);
        bank = DevAddHotCueBanklist_ (u"Bank", 0, 0, 0, 0);
        ASSERT_GT (bank, 0);
        analyzer::CueRecord cue;
        cue.inTime = 1500;
        cue.inPosition150 = 225;
        // Cue id 10 is set for ids[0] in bank slot 1 at 1500 ms, and the track is then added to
        // the bank with that cue. A second cue id for the same slot is refused with -1, and an
        // error line is logged.
        ASSERT_EQ (db::devSetHotCueBanklistCueInfoWitnID (bank, 10, ids[0], 1, cue), 0);
        ASSERT_EQ (DevAddTrackToHotCueBanklist_ (bank, 1, ids[0], 10), 0);
        EXPECT_EQ (db::devSetHotCueBanklistCueInfoWitnID (bank, 11, ids[0], 1, cue), -1);   // slot taken
        EXPECT_TRUE (sawLine ("db::devSetHotCueBanklistCueInfoWitnID Check HCBL TABLE ERROR"));
        history = DevAddHistory_ (u"2026-12-17");
        ASSERT_GT (history, 0);
        ASSERT_GT (DevAddTrackToHistory_ (history, ids[1]), 0);
        ASSERT_GT (DevAddTrackToHistory_ (history, ids[0]), 0);
        // The track image uses kind 1 and the playlist image kind 3. Both ids and paths come back
        // through the output arguments for the checks after the reopen.
        ASSERT_EQ (db::devAddImage (1, ids[0], true, &image, artworkPath), 0);
        ASSERT_EQ (db::devAddImage (3, playlist, false, &listImage, listArtworkPath), 0);
        ASSERT_EQ (db::dev_modify_dev_name ("DJ STICK"), 0);
    }
    // The device is closed before restart so the reopen reads the file from disk.
    saveDevice();
    restart();

    db::ScopedDeviceDatabase scope (1, devicePath());
    EXPECT_EQ (db::devTableCheck(), 0);
    db::TrackRowArray tracks;
    ASSERT_EQ (db::dsqlGetAllContent (1, &tracks), 0);
    ASSERT_EQ (tracks.size(), 3);
    // Play count, BPM and master content id survive on the device, whereas the library add in the
    // test above stores BPM as 0.
    EXPECT_EQ (uint16_t (tracks[0]->playCount), 40000);
    EXPECT_EQ (tracks[0]->bpm, 12800);
    EXPECT_EQ (tracks[0]->masterContentId, 101);
    EXPECT_EQ (tracks[0]->analysedByte, 0x01);   // bit 6 cleared on the way out
    EXPECT_TRUE (tracks[0]->cueUpdatedStamp.isEmpty());   // stamps are read on their own
    juce::String info, analysis, cueStamp;
    ASSERT_EQ (db::dsqlGetUpdatedInfo (1, ids[0], &info, &analysis, &cueStamp), 0);
    // The cue stamp "1" set by makeTrack is found through dsqlGetUpdatedInfo even though the
    // content read left it empty.
    EXPECT_EQ (cueStamp, "1");
    EXPECT_EQ (tracks[0]->colour.id, 2);
    EXPECT_EQ (tracks[0]->imageId, image);
    // All three tracks had publicFlag 1, and all three are counted.
    EXPECT_EQ (db::devGetNumOfPublic(), 3);

    int32_t count = 0;
    juce::Array<int32_t> members;
    ASSERT_EQ (db::dsqlGetPlaylistTrack (1, playlist, &count, &members), 0);
    EXPECT_EQ (members, juce::Array<int32_t> ({ ids[2], ids[0], ids[1] }));
    db::ListRowArray children;
    ASSERT_EQ (db::dsqlGetPlaylistItem (1, folder, &children), 0);
    ASSERT_EQ (children.size(), 1);
    EXPECT_EQ (children[0]->getName(), "Set");
    // The child playlist carries the image path that devAddImage returned for it.
    EXPECT_EQ (children[0]->imagePath, listArtworkPath);

    db::CueRecordArray cues;
    ASSERT_EQ (db::devGetContentCueInfo (ids[0], &cues), 0);
    ASSERT_EQ (cues.size(), 1);
    // The bank cue reads back as kind 101 with in time 1500 and out time 0.
    EXPECT_EQ (cues[0]->kind, 101);
    EXPECT_EQ (cues[0]->inTime, 1500);
    EXPECT_EQ (cues[0]->outTime, 0);
    int32_t content = 0, inMs = 0, inFrames = 0, outMs = 0, outFrames = 0;
    ASSERT_EQ (db::dsqlGetHCBLCueInfo_byCueID (1, 10, &content, &inMs, &inFrames, &outMs, &outFrames), 0);
    EXPECT_EQ (outMs, -1);   // stored as no out point
    EXPECT_FALSE (db::dsql_has_cue_point (1, ids[0]));   // bank list cues are not the track's own
    juce::Array<int32_t> cueIds, trackNos;
    ASSERT_EQ (db::dsqlGetHCBListCue (1, bank, &cueIds, &trackNos), 0);
    EXPECT_EQ (cueIds, juce::Array<int32_t> ({ 10 }));

    juce::Array<int> played;
    ASSERT_EQ (db::dsqlGetHistoryTrack (1, history, played), 0);
    // Played tracks come back in the order they were added to the history, not by id.
    EXPECT_EQ (played, juce::Array<int> ({ ids[1], ids[0] }));
    EXPECT_EQ (db::devGetNumOfHistory(), 1);

    int32_t readImage = 0;
    juce::String readPath;
    ASSERT_EQ (db::dsqlGetImageInfo (1, 1, ids[0], &readImage, &readPath), 0);
    EXPECT_EQ (readImage, image);
    EXPECT_EQ (readPath, artworkPath);
    // The track artwork lies in folder 00001 under a dotted top folder, with the image id in the
    // file name.
    EXPECT_EQ (artworkPath, "/.VANTORM/Artwork/00001/a" + juce::String (image) + ".jpg");

    juce::String name;
    uint8_t colour = 0;
    int32_t songs = 0;
    ASSERT_EQ (db::devGetProperty (&name, &colour, &songs), 0);
    EXPECT_EQ (name, "DJ STICK");
    EXPECT_EQ (colour, 1);
    saveDevice();
}

TEST_F (DeviceExport, PathsLeavingTheDeviceRootAreRefused)
{
    createDevice();
    db::ScopedDeviceDatabase scope (1, devicePath());
    auto good = makeTrack (1, 1);
    auto bad = makeTrack (1, 2);
    // The file path climbs out of the root through ".." segments. Track 3 keeps a valid file path,
    // but its analysis path carries a drive letter.
    bad.filePath = "/Contents/../../home/dj/.ssh/id_rsa";
    auto drive = makeTrack (1, 3);
    drive.analysisFilePath = "C:/Windows/system.ini";
    const int32_t goodId = db::dsql_add_content (1, good);
    const int32_t badId = db::dsql_add_content (1, bad);
    // The add accepts a drive-letter analysis path, and the refusal comes only when rows are read.
    ASSERT_GT (db::dsql_add_content (1, drive), 0);

    db::TrackRowArray tracks;
    // The read returns -1 yet still delivers the good track, and it logs one error for each of the
    // two bad rows.
    EXPECT_EQ (db::dsqlGetAllContent (1, &tracks), -1);
    ASSERT_EQ (tracks.size(), 1);
    EXPECT_EQ (tracks[0]->id, goodId);
    EXPECT_EQ (countLines ("db::readContentRows Path outside device root ERROR"), 2);

    juce::String path ("unchanged");
    EXPECT_EQ (db::dsqlGetFilePath (1, badId, &path), -1);
    // On refusal the output string is left as it was.
    EXPECT_EQ (path, "unchanged");
    EXPECT_TRUE (sawLine ("db::dsqlGetFilePath Path outside device root ERROR"));
    RowDataTrack row;
    EXPECT_NE (db::dsqlGetContentData (1, badId, &row), 0);
    // The failed read leaves the record's id at 0.
    EXPECT_EQ (row.id, 0);

    // An image row pointing outside the root.
    const int32_t imageId = 50;
    // The image row is inserted directly, not through the client, so only the read side's root
    // check can refuse its path.
    insert ("djdbImage", { &imageId, u"/../../etc/passwd" });
    EXPECT_EQ (db::dsql_get_image_path (1, imageId, path), -1);
    EXPECT_EQ (path, "unchanged");
    saveDevice();
}

using Artwork = ClientTestDb;

TEST_F (Artwork, PathsIdsAndDetaching)
{
    // The folder number grows with the id: 0 for the small ids used elsewhere, 2 for 513 and 3 for
    // 1000. Kind 3 uses the pl_ prefix and kind 1 the tr_ prefix.
    EXPECT_EQ (db::mst_get_artwork_relative_path (3, 513), "/Artwork/2/pl_513.jpg");
    EXPECT_EQ (db::mst_get_artwork_relative_path (1, 1000), "/Artwork/3/tr_1000.jpg");
    // Kind 5 has no path form. mstAddImage refuses it, and an empty base as well, with -1, zeroes
    // the id output, and adds no image row.
    EXPECT_EQ (db::mst_get_artwork_relative_path (5, 1), "");
    int32_t image = 9;
    juce::String path;
    EXPECT_EQ (db::mstAddImage (5, 1, "/base", &image, path), -1);
    EXPECT_EQ (image, 0);
    EXPECT_EQ (db::mstAddImage (3, 1, "", &image, path), -1);
    EXPECT_EQ (rowCount ("djmdImage"), 0);

    // On an empty image table the next id is 1. The two adds below then take 1 and 2.
    EXPECT_EQ (db::dsql_get_next_image_id (0), 1);
    const int32_t list = MstAddPlaylist_ (0, u"A", 0, 0, 0);
    const int32_t list2 = MstAddPlaylist_ (1, u"B", 0, 0, 0);
    ASSERT_EQ (db::mstAddImage (3, list, "/b", &image, path), 0);
    EXPECT_EQ (image, 1);
    int32_t image2 = 0;
    ASSERT_EQ (db::mstAddImage (3, list2, "/b", &image2, path), 0);
    EXPECT_EQ (image2, 2);

    int32_t detached = 0;
    juce::String removedPath ("x");
    // Detaching list2's image reports the image id it held and the path that image had under base
    // /b.
    ASSERT_EQ (db::dsqlDeleteImage (0, 3, list2, &detached, &removedPath), 0);
    EXPECT_EQ (detached, 2);
    EXPECT_EQ (removedPath, "/b/Artwork/0/pl_" + juce::String (list2) + ".jpg");
    EXPECT_EQ (db::dsql_get_next_image_id (0), 2);   // the highest id is given out again
    ASSERT_EQ (db::dsqlDeleteImage (0, 3, list2, &detached, &removedPath), 0);   // no image any more
    EXPECT_EQ (detached, 0);
    EXPECT_TRUE (removedPath.isEmpty());

    // Image 1 remains. Its path is replaced, and mstGetAllImagePath returns it as the entry's
    // name.
    ASSERT_EQ (db::mstModifyImagePath (1, "/moved/a.jpg"), 0);
    juce::OwnedArray<db::ListDataCommon> all;
    ASSERT_EQ (db::mstGetAllImagePath (all), 0);
    ASSERT_EQ (all.size(), 1);
    EXPECT_EQ (all[0]->getName(), "/moved/a.jpg");

    // Device: twenty images a folder, the hot cue bank list found without an index.
    createDevice();
    db::ScopedDeviceDatabase scope (1, devicePath());
    // With ids 1 to 19 present, the next device image takes id 20, which lands in folder 00002.
    for (int32_t id = 1; id <= 19; ++id)
        insert ("djdbImage", { &id, u"/VANTORM/Artwork/00001/x.jpg" });
    db::dev_make_artwork_path (true, &image, path);
    EXPECT_EQ (image, 20);
    EXPECT_EQ (path, "/.VANTORM/Artwork/00002/a20.jpg");
    const int32_t bank = DevAddHotCueBanklist_ (u"Bank", 0, 0, 0, 0);
    // The bank image (kind 4) returns its path without the leading dot that dev_make_artwork_path
    // gave above, and dsqlGetImageInfo finds it again by bank id.
    ASSERT_EQ (db::devAddImage (4, bank, false, &image, path), 0);
    EXPECT_EQ (path, "/VANTORM/Artwork/00002/a20.jpg");
    int32_t found = 0;
    juce::String foundPath;
    ASSERT_EQ (db::dsqlGetImageInfo (1, 4, bank, &found, &foundPath), 0);
    EXPECT_EQ (found, 20);
    EXPECT_EQ (foundPath, path);
    saveDevice();
}

using ListRows = ClientTestDb;

TEST_F (ListRows, TreesNamesAndMembership)
{
    // Root: A (folder) { B (playlist), C (folder) { D }, E (attribute 7: an old folder) }, F.
    const int32_t a = MstAddPlaylist_ (0, u"A", 0, 1, 0);
    const int32_t f = MstAddPlaylist_ (1, u"F", 0, 0, 0);
    const int32_t b = MstAddPlaylist_ (0, u"B", 0, 0, a);
    const int32_t c = MstAddPlaylist_ (1, u"C", 0, 1, a);
    const int32_t d = MstAddPlaylist_ (0, u"D", 0, 0, c);
    // E is added with sequence 2 and attribute 7 under A, after B (sequence 0) and C (sequence 1).
    const int32_t e = MstAddPlaylist_ (2, u"E", 0, 7, a);
    ASSERT_GT (e, 0);

    db::ListRowArray out;
    // Descendants come level by level: A's children B, C, E in sequence order, then C's child D.
    ASSERT_EQ (db::collectDescendantLists (0, 2, a, &out, true, false), 0);
    std::vector<int32_t> order;
    for (auto* r : out)
        order.push_back (r->id);
    EXPECT_EQ (order, (std::vector<int32_t> { b, c, e, d }));
    EXPECT_EQ (out[2]->attribute, 1);   // 7 reads as a folder

    db::ListDataPlaylist row;
    ASSERT_EQ (db::dsqlGetPlaylistData (0, e, &row), 0);
    EXPECT_EQ (row.attribute, 7);   // as stored
    // dsqlGetListData with list kinds 3 and 1 refuses the playlist row e with -1.
    EXPECT_EQ (db::dsqlGetListData (0, 3, e, &row), -1);
    EXPECT_EQ (db::dsqlGetListData (0, 1, e, &row), -1);
    uint8_t attribute = 0;
    int32_t seq = -1;
    // The match returns C's id and writes its sequence, 1, as passed to MstAddPlaylist_.
    EXPECT_EQ (db::dsqlExistsListName (0, 2, a, "C", &attribute, &seq), c);
    EXPECT_EQ (seq, 1);
    EXPECT_EQ (db::dsqlExistsListName (0, 2, a, "c", &attribute, &seq), 0);   // case counts
    juce::Array<int32_t> childIds;
    // For list kind 8 the children of root are A and F, the two rows with parent 0, in sequence
    // order.
    ASSERT_EQ (db::dsqlGetListChildren (0, 8, 0, &childIds), 0);
    EXPECT_EQ (childIds, juce::Array<int32_t> ({ a, f }));
    EXPECT_EQ (db::mstGetPlaylistCount ({}), 0);
    // Counting by attribute gives 0 for an empty set and 3 for attributes 1 and 7: A and C with 1,
    // and E with 7.
    EXPECT_EQ (db::mstGetPlaylistCount ({ 1, 7 }), 3);

    db::ListRowArray items;
    items.add (new db::ListDataPlaylist());
    ASSERT_EQ (db::dsqlGetPlaylistItem (0, a, &items), 0);
    EXPECT_TRUE (sawLine ("db::dsqlGetPlaylistItem Warning:Playlist is not emptyMaster"));
    // The placeholder is cleared and a warning logged, leaving A's three children B, C and E.
    EXPECT_EQ (items.size(), 3);
    db::ListRowArray none;
    EXPECT_EQ (db::dsql_get_list_children (0, 5, 4, &none, true, false), 0);
    EXPECT_TRUE (none.isEmpty());

    // Track 11 goes into B twice and is kept twice, so B counts 3 tracks and mstGetBelongPlaylist
    // reports B twice. The lookup for 11 and 12 is sorted before comparing, since it yields B and
    // D.
    ASSERT_EQ (db::dsqlAddMultiTracksToPlaylist (0, b, { 11, 12, 11 }, 3, 1), 0);
    ASSERT_EQ (db::dsqlAddMultiTracksToPlaylist (0, d, { 12 }, 1, 1), 0);
    int32_t count = 0;
    EXPECT_EQ (db::dsqlGetPlaylistTrack (0, b, &count, nullptr), 0);
    EXPECT_EQ (count, 3);
    juce::Array<int32_t> lists;
    ASSERT_EQ (db::mstGetBelongPlaylist (11, &lists), 0);
    EXPECT_EQ (lists, juce::Array<int32_t> ({ b, b }));
    lists.clear();
    ASSERT_EQ (db::dsqlGetBelongPlaylist (0, { 11, 12 }, &lists), 0);
    lists.sort();
    EXPECT_EQ (lists, juce::Array<int32_t> ({ b, d }));
    EXPECT_TRUE (db::dsqlExistsInAnyOfLists (0, 12));
    EXPECT_FALSE (db::dsqlExistsInAnyOfLists (0, 13));

    // With flag 0 the tag list returns insertion order 30, 20, 10, and with flag 1 it returns
    // ascending ids. Renumbering by the given order makes the insertion order 10, 20, 30.
    ASSERT_EQ (db::mstAddMultiTracksToTagList ({ 30, 20, 10 }, 3, 1), 0);
    juce::Array<int32_t> tagged;
    ASSERT_EQ (db::mstGetTaglistTrack (&tagged, 0), 0);
    EXPECT_EQ (tagged, juce::Array<int32_t> ({ 30, 20, 10 }));
    ASSERT_EQ (db::mstGetTaglistTrack (&tagged, 1), 0);
    EXPECT_EQ (tagged, juce::Array<int32_t> ({ 10, 20, 30 }));
    EXPECT_TRUE (db::mstIsRegistertedTaglist (20));
    ASSERT_EQ (db::mstRenumberTaglistTrack ({ 10, 20, 30 }), 0);
    ASSERT_EQ (db::mstGetTaglistTrack (&tagged, 0), 0);
    EXPECT_EQ (tagged, juce::Array<int32_t> ({ 10, 20, 30 }));
}
