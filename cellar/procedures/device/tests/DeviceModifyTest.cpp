// Changing device tracks, lists, colours and the property row: the column each procedure
// writes, names found or added and cleaned up, artwork paths, and missing rows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cellar/testing/MaintenanceTestSupport.h"

using namespace maintest;

namespace
{
/** One plain member: writes `value` (a number, or the text "v" + value) into column. */
struct PlainMember
{
    // Printed through SCOPED_TRACE so a failing check names the procedure.
    const char* name;
    // The DJDBCONTENT column the member is expected to write.
    int32_t column;
    // Decides whether the check reads a text column or a number column.
    bool text;
    // Writes `value` to track `id` and returns the procedure's status.
    std::function<int16_t (int32_t id, int32_t value)> set;
};

// Builds u"v" followed by the decimal digits of value, widening each ASCII digit. For example, 45
// gives u"v45", which the checks compare with "v" + std::to_string(45).
std::u16string textOf (int32_t value)
{
    std::u16string s = u"v";
    for (const char c : std::to_string (value))
        s += char16_t (c);
    return s;
}

// Stringizes proc for the trace. The temporary from textOf lives until the call returns, so the
// pointer passed stays valid during it.
#define TV_TEXT(proc, column) { #proc, column, true, [] (int32_t id, int32_t v) { return proc (id, textOf (v).c_str()); } }
// Casts the test value to the procedure's parameter type. The 35 members give values 40 to 74,
// which fit even in int8_t.
#define TV_NUMBER(proc, column, type) { #proc, column, false, [] (int32_t id, int32_t v) { return proc (id, type (v)); } }

// The order here fixes each member's value, 40 plus its index, which the second loop of the test
// checks again.
const PlainMember PLAIN_MEMBERS[] = {
    TV_TEXT (DevModifyFolderPath_, 1),       TV_TEXT (DevModifyFileNameL_, 2),      TV_TEXT (DevModifyFileNameS_, 3),
    TV_TEXT (DevModifyTitle_, 4),            TV_NUMBER (DevModifyBPM_, 8, int32_t), TV_NUMBER (DevModifyLength_, 9, int16_t),
    TV_NUMBER (DevModifyTrackNo_, 10, int32_t), TV_NUMBER (DevModifyBitRate_, 11, int32_t),
    TV_NUMBER (DevModifyBitDepth_, 12, int16_t), TV_TEXT (DevModifyComment_, 13),
    TV_NUMBER (DevModifyFileType_, 14, int8_t), TV_NUMBER (DevModifyRating_, 15, int8_t),
    TV_NUMBER (DevModifyReleaseYear_, 16, int16_t), TV_TEXT (DevModifyStockDate_, 21),
    TV_NUMBER (DevModifyColorID_, 22, int8_t), TV_NUMBER (DevModifyDJPlayCount_, 23, int16_t),
    TV_TEXT (DevSetAnalysisData_, 27),       TV_TEXT (DevModifySearchStr_, 28),
    TV_NUMBER (DevModifyFileSize_, 29, int32_t), TV_NUMBER (DevModifyDiscNo_, 30, int16_t),
    TV_TEXT (DevModifySubtitle_, 32),        TV_NUMBER (DevModifySampleRate_, 33, int32_t),
    TV_NUMBER (DevModifyDisableQuantize_, 34, int8_t), TV_NUMBER (DevModifyAnalysed_, 35, int8_t),
    TV_TEXT (DevModifyReleaseDate_, 36),     TV_TEXT (DevModifyDateCreated_, 37),
    TV_NUMBER (DevModifyContentLink_, 38, int32_t), TV_TEXT (DevModifyModifiedByTVM_, 40),
    TV_TEXT (DevModifyHotCueAutoLoad_, 41),  TV_TEXT (DevModifyDeliveryControl_, 42),
    TV_TEXT (DevModifyDeliveryComment_, 43), TV_TEXT (DevModifyCueUpdated_, 44),
    TV_TEXT (DevModifyAnalysisUpdated_, 45), TV_TEXT (DevModifyTrackInfoUpdated_, 46),
    TV_TEXT (DevModifyLyricist_, 47),
};
#undef TV_TEXT
#undef TV_NUMBER

// Returns each row's id next to one column, ordered by id.
Rows oneColumn (const char* table, int32_t column) { return intColumns (table, { 0, column }, { 0 }); }
}

TEST (DeviceModify, EachPlainMemberWritesItsOwnColumnOfTheOneTrack)
{
    Device db;
    // A second track shows that a member changes only the track it is given.
    insertTrack ("DJDBCONTENT", { 1 });
    insertTrack ("DJDBCONTENT", { 2 });
    for (size_t i = 0; i < std::size (PLAIN_MEMBERS); ++i)
    {
        const PlainMember& m = PLAIN_MEMBERS[i];
        SCOPED_TRACE (m.name);
        // Each member writes a distinct value, so a later member overwriting the same column would
        // be caught.
        const int32_t value = 40 + int32_t (i);
        // Track 2's text is captured first so the check does not depend on what insertTrack puts
        // there. Track 2's number columns are expected to be 0.
        const std::string otherText = m.text ? textColumn ("DJDBCONTENT", m.column)[1] : "";
        EXPECT_EQ (m.set (1, value), 0);
        // A missing track returns 0 for plain members. The name members below return -1 instead.
        EXPECT_EQ (m.set (99, value + 1), 0);   // no such track: nothing changes, no failure
        if (m.text)
            EXPECT_EQ (textColumn ("DJDBCONTENT", m.column), (std::vector<std::string> { "v" + std::to_string (value), otherText }));
        else
            EXPECT_EQ (intColumns ("DJDBCONTENT", { m.column }, { 0 }), (Rows { { value }, { 0 } }));
    }
    // Every member wrote a column of its own: none was overwritten by a later one.
    for (size_t i = 0; i < std::size (PLAIN_MEMBERS); ++i)
        if (! PLAIN_MEMBERS[i].text)
            EXPECT_EQ (intColumns ("DJDBCONTENT", { PLAIN_MEMBERS[i].column }, { 0 })[0][0], 40 + int32_t (i)) << PLAIN_MEMBERS[i].name;
    // The empty string comes back as "" rather than "(null)".
    EXPECT_EQ (DevModifyComment_ (1, u""), 0);   // the empty text is stored as such
    EXPECT_EQ (textColumn ("DJDBCONTENT", 13)[0], "");
}

TEST (DeviceModify, NameMembersFindAddAndCleanUpSideRows)
{
    struct Case
    {
        const char* name;
        // A procedure that sets a name-table reference of one track.
        int16_t (*modify) (int32_t, const char16_t*);
        const char* table;
        int32_t column;
    };
    const Case cases[] = { { "DevModifyGenre", DevModifyGenre_, "DJDBGENRE", 7 },
                           { "DevModifyLabel", DevModifyLabel_, "DJDBLABEL", 18 },
                           { "DevModifyKeyScaleName", DevModifyKeyScaleName_, "DJDBKEY", 20 },
                           { "DevModifyRemixer", DevModifyRemixer_, "DJDBARTIST", 17 },
                           { "DevModifyOrgArtist", DevModifyOrgArtist_, "DJDBARTIST", 19 },
                           { "DevModifyComposer", DevModifyComposer_, "DJDBARTIST", 31 } };
    Device db;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both tables are emptied each round so ids restart at 1.
        clear ({ "DJDBCONTENT", c.table });
        insertTrack ("DJDBCONTENT", { 1 });
        insertTrack ("DJDBCONTENT", { 2 });
        const int32_t nameColumn = 1;   // NAME, or SCALENAME of a key

        EXPECT_EQ (c.modify (1, u"First"), 0);                       // added: id 1
        EXPECT_EQ (c.modify (2, u"First"), 0);                       // found
        EXPECT_EQ (oneColumn ("DJDBCONTENT", c.column), (Rows { { 1, 1 }, { 2, 1 } }));
        // "first" differs by case, so it gets a new row, id 2. "First" stays because track 2 still
        // refers to it.
        EXPECT_EQ (c.modify (1, u"first"), 0);                       // case counts: id 2; First stays (track 2)
        EXPECT_EQ (textColumn (c.table, nameColumn), (std::vector<std::string> { "First", "first" }));
        EXPECT_EQ (c.modify (1, u"first"), 0);                       // the same name: kept
        EXPECT_EQ (rowCount (c.table), 2);
        // Track 2 is set to 0. "First" then has no reference left and is removed.
        EXPECT_EQ (c.modify (2, u""), 0);                            // no name: 0, First goes
        EXPECT_EQ (oneColumn ("DJDBCONTENT", c.column), (Rows { { 1, 2 }, { 2, 0 } }));
        EXPECT_EQ (textColumn (c.table, nameColumn), (std::vector<std::string> { "first" }));

        // The missing track fails before any lookup, so the row count stays 1.
        EXPECT_EQ (c.modify (99, u"Nobody"), -1);                    // no track: nothing added
        EXPECT_EQ (lastError(), noDataText (c.name));
        EXPECT_EQ (rowCount (c.table), 1);
    }
}

TEST (DeviceModify, AnArtistStaysWhileAnyColumnRefersToIt)
{
    Device db;
    insertArtist ("DJDBARTIST", 1, u"Old");
    insertArtist ("DJDBARTIST", 2, u"Album Artist");
    // Artist 1 is referenced twice, as track 1's remixer and as track 2's composer.
    insertTrack ("DJDBCONTENT", { 1, 0, 0, 0, 1 });             // remixer 1
    insertTrack ("DJDBCONTENT", { 2, 0, 0, 0, 0, 0, 0, 0, 1 }); // composer 1
    insertAlbum ("DJDBALBUM", 1, u"Album", 2);
    insertTrack ("DJDBCONTENT", { 3, 0, 0, 0, 2 });             // remixer 2, the album artist
    // "New" is added as id 3. Artist 1 survives because track 2's composer column still names it.
    EXPECT_EQ (DevModifyRemixer_ (1, u"New"), 0);
    EXPECT_EQ (rowCount ("DJDBARTIST"), 3);                       // 1 is still a composer
    // With its last reference gone, artist 1 is removed. "New" is found, not added again.
    EXPECT_EQ (DevModifyComposer_ (2, u"New"), 0);
    // Artist 2 loses its remixer reference but stays because album 1 names it as its album artist.
    EXPECT_EQ (DevModifyRemixer_ (3, u"New"), 0);
    EXPECT_EQ (intColumns ("DJDBARTIST", { 0 }, { 0 }), (Rows { { 2 }, { 3 } }));   // 2 is an album artist
}

TEST (DeviceModify, AlbumAndArtistChangeTogether)
{
    Device db;
    insertArtist ("DJDBARTIST", 1, u"Artist");
    insertAlbum ("DJDBALBUM", 1, u"Old Album", 0);
    insertAlbum ("DJDBALBUM", 2, u"Shared Album", 0);
    // Columns are id, artist, album. Tracks 2 and 3 share album 2.
    insertTrack ("DJDBCONTENT", { 1, 1, 1 });
    insertTrack ("DJDBCONTENT", { 2, 1, 2 });
    insertTrack ("DJDBCONTENT", { 3, 0, 2 });

    // Only the album changes: the artist is not offered for removal, the old album goes.
    EXPECT_EQ (DevModifyAlbumAndArtist_ (1, u"Artist", u"New Album", 0, u""), 0);
    // Columns 5 and 6 are the artist and album ids. Track 1 moves to the new album 3 and keeps
    // artist 1.
    EXPECT_EQ (intColumns ("DJDBCONTENT", { 0, 5, 6 }, { 0 }), (Rows { { 1, 1, 3 }, { 2, 1, 2 }, { 3, 0, 2 } }));
    // Album 1 had only track 1, so it is removed.
    EXPECT_EQ (intColumns ("DJDBALBUM", { 0 }, { 0 }), (Rows { { 2 }, { 3 } }));
    // The shared album stays while track 3 has it.
    EXPECT_EQ (DevModifyAlbumAndArtist_ (2, u"Artist", u"New Album", 0, u""), 0);
    EXPECT_EQ (intColumns ("DJDBALBUM", { 0 }, { 0 }), (Rows { { 2 }, { 3 } }));
    // A new artist: the previous one goes once no track names it.
    EXPECT_EQ (DevModifyAlbumAndArtist_ (1, u"Other", u"New Album", 0, u""), 0);
    // Track 2 leaves "Artist" too, so that row goes.
    EXPECT_EQ (DevModifyAlbumAndArtist_ (2, u"Other", u"New Album", 0, u""), 0);
    EXPECT_EQ (textColumn ("DJDBARTIST", 1), (std::vector<std::string> { "Other" }));
    EXPECT_EQ (DevModifyAlbumAndArtist_ (9, u"X", u"Y", 0, u""), -1);
    EXPECT_EQ (lastError(), noDataText ("DevModifyAlbumAndArtist"));
    // The failed call added no album.
    EXPECT_EQ (rowCount ("DJDBALBUM"), 2);
}

TEST (DeviceModify, TrackImagePathsShareRowsAndTakeTheLargestIdPlusOne)
{
    Device db;
    insertName ("DJDBIMAGE", 1, u"/one.jpg");
    insertName ("DJDBIMAGE", 7, u"/seven.jpg");
    insertTrack ("DJDBCONTENT", { 1, 0, 0, 0, 0, 0, 0, 0, 0, 7 });
    insertTrack ("DJDBCONTENT", { 2, 0, 0, 0, 0, 0, 0, 0, 0, 1 });
    // Reads the image id, column 24, of a track. This relies on rows coming back ordered by id,
    // starting at track 1.
    auto image = [] (int32_t track) { return intColumns ("DJDBCONTENT", { 24 }, { 0 })[size_t (track - 1)][0]; };

    EXPECT_EQ (DevModifyTrackImage_ (1, u"/new.jpg"), 0);
    // The largest id is 7, so the new row gets 8 even though ids 2 to 6 are free.
    EXPECT_EQ (image (1), 8);                                   // largest + 1, never a gap below it
    EXPECT_EQ (intColumns ("DJDBIMAGE", { 0 }, { 0 }), (Rows { { 1 }, { 8 } }));   // 7 unused now
    // "/ONE.jpg" is a new row, 9, and row 8 loses its only reference.
    EXPECT_EQ (DevModifyTrackImage_ (1, u"/ONE.jpg"), 0);       // case counts: a new row
    EXPECT_EQ (image (1), 9);
    // Track 1 reuses row 1, which track 2 already has. Row 9 is then unused.
    EXPECT_EQ (DevModifyTrackImage_ (1, u"/one.jpg"), 0);       // shared with track 2
    EXPECT_EQ (image (1), 1);
    EXPECT_EQ (DevModifyTrackImage_ (2, u""), 0);               // no artwork; 1 stays for track 1
    EXPECT_EQ (image (2), 0);
    // Only row 1 is left: 7, 8 and 9 were each removed once no track used them.
    EXPECT_EQ (intColumns ("DJDBIMAGE", { 0 }, { 0 }), (Rows { { 1 } }));

    // A track whose image row is gone can still be given another one.
    clear ({ "DJDBIMAGE" });
    // The track still holds the gone id 1, yet the new path gets a row. In an empty table that row
    // is 1.
    EXPECT_EQ (DevModifyTrackImage_ (1, u"/fresh.jpg"), 0);
    EXPECT_EQ (image (1), 1);                                   // an empty table starts at 1
    // A missing track fails and leaves the image table as it was.
    EXPECT_EQ (DevModifyTrackImage_ (9, u"/x.jpg"), -1);
    EXPECT_EQ (rowCount ("DJDBIMAGE"), 1);
}

TEST (DeviceListUpdates, NamesColoursAndImages)
{
    Device db;
    insertList ("DJDBPLAYLIST", 1, 0, 0, 1);   // a folder's name changes like a list's
    insertList ("DJDBHOTCUEBANKLIST", 4, 0, 0);
    const int8_t colour = 1, sortKey = 0;
    const uint32_t code = 7;
    // The values are id, colour code, sort key and the comment text.
    insert ("DJDBCOLOR", { &colour, &code, &sortKey, u"Pink" });
    insertTrack ("DJDBCONTENT", { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 });   // colour 1

    EXPECT_EQ (DevModifyPlaylistName_ (1, u"Sets"), 0);
    // Renaming a missing list returns 0 and changes nothing, unlike the image setters below.
    EXPECT_EQ (DevModifyPlaylistName_ (2, u"none"), 0);
    EXPECT_EQ (DevModifyHotCueBanklistName_ (4, u"Bank"), 0);
    EXPECT_EQ (DevModifyHotCueBanklistName_ (5, u"none"), 0);
    EXPECT_EQ (DevModifyColorComment_ (1, u"Rose"), 0);
    EXPECT_EQ (textColumn ("DJDBPLAYLIST", 2), (std::vector<std::string> { "Sets" }));
    EXPECT_EQ (textColumn ("DJDBHOTCUEBANKLIST", 2), (std::vector<std::string> { "Bank" }));
    EXPECT_EQ (textColumn ("DJDBCOLOR", 3), (std::vector<std::string> { "Rose" }));
    // Only the comment column changed. The id, code and sort key are kept.
    EXPECT_EQ (intColumns ("DJDBCOLOR", { 0, 1, 2 }), (Rows { { 1, 7, 0 } }));
    // Renaming the colour leaves the track's colour id as it was.
    EXPECT_EQ (intColumns ("DJDBCONTENT", { 22 }), (Rows { { 1 } }));

    for (const bool hotCue : { false, true })
    {
        SCOPED_TRACE (hotCue ? "hot cue bank list image" : "playlist image");
        // Each round starts from an empty image table, so the ids in both rounds match.
        clear ({ "DJDBIMAGE" });
        const char* table = hotCue ? "DJDBHOTCUEBANKLIST" : "DJDBPLAYLIST";
        const int32_t id = hotCue ? 4 : 1;
        const auto setImage = hotCue ? DevModifyHotCueBanklistImage_ : DevModifyPlaylistImage_;
        insertName ("DJDBIMAGE", 3, u"/track.jpg");
        EXPECT_EQ (DevModifyTrackImage_ (1, u"/track.jpg"), 0);
        // A path already in DJDBIMAGE is reused, so the list gets id 3 and no row is added.
        EXPECT_EQ (setImage (id, u"/track.jpg"), 0);            // the track's artwork: no new row
        EXPECT_EQ (intColumns (table, { 3 }), (Rows { { 3 } }));
        // The new path gets 4, the largest id 3 plus one.
        EXPECT_EQ (setImage (id, u"/own.jpg"), 0);
        EXPECT_EQ (intColumns (table, { 3 }), (Rows { { 4 } }));
        // Row 4 has no reference left and is removed. Row 3 stays because track 1 uses it.
        EXPECT_EQ (setImage (id, u""), 0);                       // own.jpg unused: removed
        EXPECT_EQ (intColumns (table, { 3 }), (Rows { { 0 } }));
        EXPECT_EQ (intColumns ("DJDBIMAGE", { 0 }), (Rows { { 3 } }));
        // A missing list fails and adds no image row.
        EXPECT_EQ (setImage (42, u"/other.jpg"), -1);
        EXPECT_EQ (lastError(), noDataText (hotCue ? "DevModifyHotCueBanklistImage" : "DevModifyPlaylistImage"));
        EXPECT_EQ (rowCount ("DJDBIMAGE"), 1);
    }
}

TEST (DeviceListUpdates, PropertyRowColumns)
{
    Device db;
    // Without a property row nothing is written and nothing is added.
    EXPECT_EQ (DevModifyPropertyInfo_ (u"USB", u"1000", 3, u"2024", 1, 1), 0);
    EXPECT_EQ (DevModifyDevName_ (u"USB"), 0);
    EXPECT_EQ (rowCount ("DJDBPROPERTY"), 0);

    insertDeviceProperty (5, 2, 0, u"Stick", u"1000");
    EXPECT_EQ (DevModifyPropertyInfo_ (u"Name", u"1100", 42, u"2025-02-03", -3, 1), 0);
    // Columns 2, 4 and 5 are the song count, background colour and protected flag. Columns 0, 1
    // and 3 hold the name, version and created date.
    EXPECT_EQ (intColumns ("DJDBPROPERTY", { 2, 4, 5 }), (Rows { { 42, -3, 1 } }));
    EXPECT_EQ (textColumn ("DJDBPROPERTY", 0), (std::vector<std::string> { "Name" }));
    EXPECT_EQ (textColumn ("DJDBPROPERTY", 1), (std::vector<std::string> { "1100" }));
    EXPECT_EQ (textColumn ("DJDBPROPERTY", 3), (std::vector<std::string> { "2025-02-03" }));

    EXPECT_EQ (DevModifyDevName_ (u"Stage USB"), 0);
    EXPECT_EQ (DevModifyDBVersion_ (u"1200"), 0);              // the version column, not the name
    EXPECT_EQ (DevModifyDBCreatedDate_ (u"2026-01-01"), 0);
    EXPECT_EQ (DevModifySongNum_ (7), 0);
    EXPECT_EQ (DevModifyBGColor_ (-8), 0);
    EXPECT_EQ (DevModifyProtected_ (-1), 0);
    EXPECT_EQ (textColumn ("DJDBPROPERTY", 0), (std::vector<std::string> { "Stage USB" }));
    EXPECT_EQ (textColumn ("DJDBPROPERTY", 1), (std::vector<std::string> { "1200" }));
    EXPECT_EQ (textColumn ("DJDBPROPERTY", 3), (std::vector<std::string> { "2026-01-01" }));
    // Each single-column setter wrote only its own column. This includes the negative colour and
    // protected values.
    EXPECT_EQ (intColumns ("DJDBPROPERTY", { 2, 4, 5 }), (Rows { { 7, -8, -1 } }));
}
