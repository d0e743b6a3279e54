// Reading single device rows back through the getters: what the add procedures wrote, the
// names a track refers to, missing rows, and the property row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellar/testing/MaintenanceTestSupport.h"

using namespace maintest;

namespace
{
/** Every out-parameter of DevGetContentInfo_, texts taken over ("(null)" for null). */
struct ContentInfo
{
    // The status starts at 99, a value the procedure never returns, so a test can tell whether it
    // was written at all.
    int16_t status = 99;
    // Each entry is `take` applied to t[k], so texts[k] is the k-th text out-parameter. For
    // example, texts[4] through texts[7] are the artist, album, album artist and genre names.
    std::vector<std::string> texts;        // in parameter order, 31 of them
    // The int8_t, int16_t and int32_t outputs are widened to int64_t so that they compare in one
    // vector. Their order is fixed at the `numbers` assignment below.
    std::vector<int64_t> numbers;          // in parameter order, 18 of them
};

// Runs DevGetContentInfo_ once with all 49 out-parameters, 31 texts and 18 numbers, then gathers
// them into a ContentInfo.
ContentInfo contentInfo (int32_t id)
{
    ContentInfo i;
    // Every text slot is preset to the non-null pointer 1. A test expecting "(null)" therefore
    // proves that the procedure itself nulled that slot, since `take` later reads every slot.
    char16_t* t[31];
    for (auto*& p : t)
        p = reinterpret_cast<char16_t*> (1);   // must be overwritten
    // The numeric outputs start at 99 so that the all-zero expectation for a missing row shows the
    // procedure cleared each one.
    int8_t compilation = 99, fileType = 99, rating = 99, disableQuantize = 99, analysed = 99;
    int16_t length = 99, bitDepth = 99, releaseYear = 99, djPlayCount = 99, discNo = 99;
    int32_t bpm = 99, trackNo = 99, bitRate = 99, masterDbId = 99, masterContentId = 99, fileSize = 99, sampleRate = 99,
            contentLink = 99;
    // The text slots are numbered only among the text parameters. For example, t[7] is the
    // parameter right after `compilation`, and t[8] follows `bitDepth`.
    i.status = DevGetContentInfo_ (id, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &compilation, &t[7], &bpm, &length,
                                   &trackNo, &bitRate, &bitDepth, &t[8], &fileType, &rating, &releaseYear, &t[9], &t[10],
                                   &t[11], &t[12], &t[13], &t[14], &djPlayCount, &t[15], &masterDbId, &masterContentId,
                                   &t[16], &t[17], &fileSize, &discNo, &t[18], &t[19], &sampleRate, &disableQuantize,
                                   &analysed, &t[20], &t[21], &contentLink, &t[22], &t[23], &t[24], &t[25], &t[26],
                                   &t[27], &t[28], &t[29], &t[30]);
    for (char16_t* p : t)
        i.texts.push_back (take (p));
    // The numbers are gathered in the order the procedure takes them, not grouped by width.
    i.numbers = { compilation, bpm, length, trackNo, bitRate, bitDepth, fileType, rating, releaseYear, djPlayCount,
                  masterDbId, masterContentId, fileSize, discNo, sampleRate, disableQuantize, analysed, contentLink };
    return i;
}

/** A device track through the add procedure, with every column given. */
int32_t addTrack (int32_t artist, int32_t album, int32_t genre, int32_t remixer, int32_t label, int32_t orgArtist,
                  int32_t key, int8_t colour, int32_t image, int32_t composer)
{
    // The numbers are distinct so the read-back can be matched field by field: 12800 bpm, 215
    // length, 3 track number, 320 bit rate, 16 bit depth, and so on. No compilation flag is
    // passed, so the flag read back comes from the album row.
    return DevAddContent_ (u"/music/", u"long name.mp3", u"SHORT.MP3", u"Title", artist, album, genre, 12800, 215, 3, 320,
                           16, u"comment", 1, 4, 2021, remixer, label, orgArtist, key, u"2024-01-02", colour, 5, image, 7,
                           101, u"/ANLZ/A.DAT", u"search", 123456, 2, composer, u"Extended Mix", 44100, 1, 1,
                           u"2021-03-04", u"2024-01-01", 9, u"r1", u"r2", u"r3", u"r4", u"r5", u"r6", u"r7", u"r8", u"r9");
}
}

// The names are filled through the lookup procedures, and the colour through a DJDBCOLOR row, so
// the read-back shows each id being resolved to its name.
TEST (DeviceInfo, ContentInfoReadsBackWhatTheAddWroteWithItsNames)
{
    // A Device holds a fresh device store for this test alone.
    Device db;
    const int32_t artist = DevGetArtistID_ (u"Artist");
    // The album is added with flag 1 and an album artist. This is where the read-back gets
    // compilation 1 and "Album Artist".
    const int32_t album = DevGetAlbumID_ (u"Album", 1, u"Album Artist", 0);
    const int32_t remixer = DevGetArtistID_ (u"Remixer");
    const int32_t orgArtist = DevGetArtistID_ (u"Original");
    const int32_t composer = DevGetArtistID_ (u"Composer");
    const int8_t colour = 3;
    insertColour ("DJDBCOLOR", colour, u"Orange");
    const int32_t track = addTrack (artist, album, DevGetGenreID_ (u"House"), remixer, DevGetLabelID_ (u"Label"), orgArtist,
                                    DevGetKeyID_ (u"Am"), colour, DevGetImageID_ (u"/art.jpg"), composer);
    // The later checks only make sense if the add gave a real id.
    ASSERT_GT (track, 0);

    const ContentInfo info = contentInfo (track);
    EXPECT_EQ (info.status, 0);
    EXPECT_EQ (info.texts, (std::vector<std::string> {
                               "/music/", "long name.mp3", "SHORT.MP3", "Title", "Artist", "Album", "Album Artist", "House",
                               "comment", "Remixer", "Label", "Original", "Am", "2024-01-02", "Orange", "/art.jpg",
                               "/ANLZ/A.DAT", "search", "Composer", "Extended Mix", "2021-03-04", "2024-01-01", "r1", "r2",
                               "r3", "r4", "r5", "r6", "r7", "r8", "r9" }));
    // The first value, 1, is the album's compilation flag. The rest are the literals from
    // addTrack, in the order they are read back.
    EXPECT_EQ (info.numbers, (std::vector<int64_t> { 1, 12800, 215, 3, 320, 16, 1, 4, 2021, 5, 7, 101, 123456, 2, 44100, 1, 1, 9 }));

    int32_t ids[9];
    int8_t colourId = 0;
    // Genre, label, image and key are each the only row in their table, hence id 1. The
    // artist-table ids are taken from the lookups, because "Album Artist" was also added there.
    EXPECT_EQ (DevGetIDsFromContent_ (track, &ids[0], &ids[1], &ids[2], &ids[3], &ids[4], &ids[5], &ids[6], &ids[7], &ids[8],
                                      &colourId), 0);
    // ARTISTID, GENREID, ALBUMID, REMIXERID, LABELID, ORGARTISTID, IMAGEID, COMPOSERID, KEYID
    EXPECT_EQ (std::vector<int32_t> (ids, ids + 9), (std::vector<int32_t> { artist, 1, album, remixer, 1, orgArtist, 1, composer, 1 }));
    // 3 is the colour id handed to addTrack, not a lookup result.
    EXPECT_EQ (colourId, 3);
}

TEST (DeviceInfo, ReferencesThatNameNoRowGiveNullNames)
{
    Device db;
    insertArtist ("DJDBARTIST", 1, u"Artist");
    // The trailing 1 sets the album's compilation flag. Track 1 reads it back even though the
    // album's artist row is missing.
    insertAlbum ("DJDBALBUM", 1, u"Orphan", 9, 0, 1);       // album artist 9 is gone
    insertAlbum ("DJDBALBUM", 2, u"Plain", 0);
    // Track 1 has artist 0 and genre 4, and neither names a row. Only its album, 1, exists.
    insertTrack ("DJDBCONTENT", { 1, 0, 1, 4, 4, 4, 4, 4, 4, 4 });
    insertTrack ("DJDBCONTENT", { 2, 1, 2 });
    insertTrack ("DJDBCONTENT", { 3, 1, 5 });                // album 5 does not exist

    ContentInfo info = contentInfo (1);
    EXPECT_EQ (info.status, 0);
    // Texts 4 to 7 are the artist, album, album artist and genre names. Only "Orphan" resolves.
    EXPECT_EQ (std::vector<std::string> (info.texts.begin() + 4, info.texts.begin() + 8),
               (std::vector<std::string> { "(null)", "Orphan", "(null)", "(null)" }));
    EXPECT_EQ (info.numbers[0], 1);                          // the compilation flag still comes
    info = contentInfo (2);
    // Artist 1 exists and album 2 has album artist 0, so only the album artist is null.
    EXPECT_EQ (std::vector<std::string> (info.texts.begin() + 4, info.texts.begin() + 7),
               (std::vector<std::string> { "Artist", "Plain", "(null)" }));
    info = contentInfo (3);
    // A missing album leaves both its name and its album artist name null.
    EXPECT_EQ (std::vector<std::string> (info.texts.begin() + 5, info.texts.begin() + 7),
               (std::vector<std::string> { "(null)", "(null)" }));
    // With no album row there is no flag to read, so compilation is 0, unlike track 1.
    EXPECT_EQ (info.numbers[0], 0);
}

// Every output is preset to a nonzero value, so each zero or null below shows the failing path
// cleared it.
TEST (DeviceInfo, MissingRowsFailWithNoDataAndEmptyOutputs)
{
    Device db;
    const ContentInfo info = contentInfo (5);
    EXPECT_EQ (info.status, -1);
    EXPECT_EQ (lastError(), noDataText ("DevGetContentInfo"));
    // All 31 texts come back null, not just the first.
    EXPECT_EQ (info.texts, std::vector<std::string> (31, "(null)"));
    EXPECT_EQ (info.numbers, std::vector<int64_t> (18, 0));

    int32_t ids[9] = { 9, 9, 9, 9, 9, 9, 9, 9, 9 };
    int8_t colour = 9;
    EXPECT_EQ (DevGetIDsFromContent_ (5, &ids[0], &ids[1], &ids[2], &ids[3], &ids[4], &ids[5], &ids[6], &ids[7], &ids[8], &colour), -1);
    EXPECT_EQ (std::vector<int32_t> (ids, ids + 9), std::vector<int32_t> (9, 0));
    EXPECT_EQ (colour, 0);

    // The pointer is reset to the sentinel 1 so the null check after DevGetPlaylistInfo_ proves
    // that call wrote it.
    char16_t* name = reinterpret_cast<char16_t*> (1);
    int32_t seq = 9, image = 9, parent = 9;
    uint8_t attribute = 9;
    EXPECT_EQ (DevGetPlaylistInfo_ (3, &name, &seq, &image, &attribute, &parent), -1);
    EXPECT_EQ (lastError(), noDataText ("DevGetPlaylistInfo"));
    EXPECT_EQ (name, nullptr);
    EXPECT_EQ (seq + image + attribute + parent, 0);
    // The same out-variables are reused. Only the status and the error text are checked for these
    // calls.
    EXPECT_EQ (DevGetHotCueBanklistInfo_ (3, &name, &seq, &image, &attribute, &parent), -1);
    EXPECT_EQ (lastError(), noDataText ("DevGetHotCueBanklistInfo"));
    EXPECT_EQ (DevGetHistoryInfo_ (3, &name), -1);
    EXPECT_EQ (lastError(), noDataText ("DevGetHistoryInfo"));
    EXPECT_EQ (DevLookupImagePath_ (3, &name), -1);
    EXPECT_EQ (lastError(), noDataText ("DevLookupImagePath"));
    EXPECT_EQ (name, nullptr);

    // The property getters on a device without a property row.
    EXPECT_EQ (DevGetBGColor_(), -1);
    EXPECT_EQ (lastError(), noDataText ("DevGetBGColor"));
    EXPECT_EQ (DevGetDeviceProtectedStatus_(), -1);
    EXPECT_EQ (lastError(), noDataText ("DevGetDeviceProtectedStatus"));
    name = reinterpret_cast<char16_t*> (1);
    EXPECT_EQ (DevGetDeviceName_ (&name), -1);
    // The error text names "DevGetDevName", not the procedure's own name.
    EXPECT_EQ (lastError(), noDataText ("DevGetDevName"));
    EXPECT_EQ (name, nullptr);
}

TEST (DeviceInfo, ListsHistoriesImagesAndHotCuePoints)
{
    Device db;
    // The arguments are sequence, name, image, attribute and parent. Attribute 1 marks the folder,
    // and the list below is placed under it.
    const int32_t folder = DevAddPlaylist_ (0, u"Folder", 0, 1, 0);
    // /list.jpg is the first image row, so the list's image id is 1.
    const int32_t list = DevAddPlaylist_ (0, u"List", DevGetImageID_ (u"/list.jpg"), 0, folder);
    const int32_t bank = DevAddHotCueBanklist_ (u"Bank", 0, 0, 3, 0);
    const int32_t history = DevAddHistory_ (u"Gig");
    // The eight values between the leading bank, slot and 8 arguments and the last one come back
    // from DevGetHotCueBankPointInfo_ in the same order.
    const int32_t point = DevSetHotCueBanklistCueInfo_ (bank, 2, 8, 1000, 150, 38, 4096, 2000, 300, 76, 8192, 101);
    // Links the returned cue into slot 2 of the bank. The point reads below are made on that slot.
    ASSERT_EQ (DevAddTrackToHotCueBanklist_ (bank, 2, 8, point), 0);

    char16_t* name = nullptr;
    // The outputs are preset so that the zeros read back must come from the procedure.
    int32_t seq = -1, image = -1, parent = -1;
    uint8_t attribute = 9;
    EXPECT_EQ (DevGetPlaylistInfo_ (list, &name, &seq, &image, &attribute, &parent), 0);
    EXPECT_EQ (take (name), "List");
    // The sequence and attribute are 0 as passed, image 1 is the /list.jpg row, and the parent is
    // the folder's id.
    EXPECT_EQ ((std::vector<int32_t> { seq, image, attribute, parent }), (std::vector<int32_t> { 0, 1, 0, folder }));
    EXPECT_EQ (DevGetPlaylistInfo_ (folder, &name, &seq, &image, &attribute, &parent), 0);
    EXPECT_EQ (take (name), "Folder");
    EXPECT_EQ (attribute, 1);
    EXPECT_EQ (DevGetHotCueBanklistInfo_ (bank, &name, &seq, &image, &attribute, &parent), 0);
    EXPECT_EQ (take (name), "Bank");
    // 3 is the fourth argument of DevAddHotCueBanklist_.
    EXPECT_EQ (seq, 3);
    EXPECT_EQ (DevGetHistoryInfo_ (history, &name), 0);
    EXPECT_EQ (take (name), "Gig");
    // Image id 1 is the row DevGetImageID_ added for the list.
    EXPECT_EQ (DevLookupImagePath_ (1, &name), 0);
    EXPECT_EQ (take (name), "/list.jpg");

    int32_t p[8];
    EXPECT_EQ (DevGetHotCueBankPointInfo_ (bank, 2, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]), 0);
    EXPECT_EQ (std::vector<int32_t> (p, p + 8), (std::vector<int32_t> { 1000, 150, 38, 4096, 2000, 300, 76, 8192 }));
    // Slot 1 was never filled. The call fails and zeroes all eight outputs, as the next check
    // shows.
    EXPECT_EQ (DevGetHotCueBankPointInfo_ (bank, 1, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]), -1);
    EXPECT_EQ (std::vector<int32_t> (p, p + 8), std::vector<int32_t> (8, 0));
    EXPECT_EQ (lastError(), noDataText ("DevGetHotCueBankPointInfo"));
    ASSERT_EQ (DevDeleteCue_ (point), 0);                    // the slot's cue is gone
    // Slot 2 still holds its link to the deleted cue, yet the read fails. So the point info
    // depends on the cue row existing.
    EXPECT_EQ (DevGetHotCueBankPointInfo_ (bank, 2, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]), -1);
}

TEST (DeviceInfo, PropertyRow)
{
    Device db;
    // The arguments are name, version, created date, background colour -4 and protected flag 1. No
    // song count is given.
    ASSERT_EQ (DevInitPropertyTable_ (u"Stick", u"1000", u"2024-05-06", -4, 1), 0);
    char16_t *devName = nullptr, *version = nullptr, *created = nullptr;
    int32_t songs = -1;
    int8_t colour = 0, protectedFlag = 0;
    EXPECT_EQ (DevGetPropertyInfo_ (&devName, &version, &songs, &created, &colour, &protectedFlag), 0);
    EXPECT_EQ (take (devName) + "|" + take (version) + "|" + take (created), "Stick|1000|2024-05-06");
    // The song count reads 0 because DevInitPropertyTable_ takes none.
    EXPECT_EQ ((std::vector<int32_t> { songs, colour, protectedFlag }), (std::vector<int32_t> { 0, -4, 1 }));
    EXPECT_EQ (DevGetDeviceName_ (&devName), 0);
    EXPECT_EQ (take (devName), "Stick");
    // The background colour and protected flag come back as the return values, not through
    // out-parameters.
    EXPECT_EQ (DevGetBGColor_(), -4);
    EXPECT_EQ (DevGetDeviceProtectedStatus_(), 1);
}
