// Changing one column of a library track: every plain member in one table of cases, the
// members that resolve names to side rows, the album and artist pair and the artwork.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cellar/procedures/library/tests/LibraryTestSupport.h"

using namespace cellartest;

namespace
{
/** Every column of every DJMDCONTENT row, by id, as text. */
std::vector<std::vector<std::string>> tracks()
{
    std::vector<std::vector<std::string>> out;
    int32_t error = 0;
    // Reads the whole table with no filter; a null row set gives back the empty vector, which the
    // size check of 3 in the first test then reports.
    edb_dyn_RowSet rows = edb_dyn_SelectMaterialized_ (&error, "DJMDCONTENT", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    if (rows == nullptr)
        return out;
    // Sorting on column 0 with the ascending flag set puts rows in id order, so snapshots taken
    // before and after a change line up row by row.
    const int32_t byId = 0;
    const uint8_t up = 1;
    edb_dyn_SortRowSet_ (rows, 1, &byId, &up);
    // The loop ends when the next row comes back null.
    while (edb_dyn_Row row = edb_dyn_GetNextRow_ (rows, &error))
    {
        std::vector<std::string> values;
        // Exactly 50 columns are read per row, so every column index in the cases below must stay
        // under 50.
        for (int32_t c = 0; c < 50; ++c)
        {
            int32_t type = 0;
            // Columns whose type id is 19 are read as char16_t text; every other column is read as
            // a number further down.
            edb_dyn_RowSetGetColumnTypeId_ (rows, c, &type);
            if (type == 19)
            {
                uint8_t copied = 0;
                // The copied flag tells whether the value handed back is a separate copy; only
                // then is it freed with DeleteDllHeap.
                auto* text = static_cast<char16_t*> (const_cast<void*> (edb_dyn_GetColumnValue_ (row, c, &copied)));
                std::string s;
                // Each code unit is cut to a char, which keeps the ASCII texts of these tests
                // intact; a null pointer leaves the string empty, which is why the Title to null
                // case expects ''.
                for (const char16_t* p = text; p != nullptr && *p != 0; ++p)
                    s += char (*p);
                if (copied)
                    DeleteDllHeap (text);
                // Quotes keep text and numbers apart in the comparison, e.g. the text NEW renders
                // as 'NEW' while the number 17450 renders as 17450.
                values.push_back ("'" + s + "'");
                continue;
            }
            const void* v = edb_dyn_GetColumnValueInternal_ (row, c);
            // Type 11 is read as int8 and type 5 as int16, both widened to int32; any other type
            // is read as int32.
            const int32_t x = type == 11 ? *static_cast<const int8_t*> (v)
                            : type == 5 ? *static_cast<const int16_t*> (v) : *static_cast<const int32_t*> (v);
            values.push_back (std::to_string (x));
        }
        out.push_back (values);
    }
    edb_dyn_CloseRowSet_ (rows);
    return out;
}
}

// Applies each single-column procedure to the middle of three tracks and checks after every call
// that only the named cell of that track changed.
TEST (LibraryModify, EachPlainMemberChangesItsColumnOnly)
{
    // One table entry: column is the cell index in a tracks() row, change runs the procedure on a
    // track id, and stored is that cell as tracks() renders it afterwards.
    struct Case
    {
        const char* procedure;
        int32_t column;
        std::function<int16_t (int32_t)> change;
        std::string stored;
    };
    // Turns a procedure taking an id and a text into one taking only the id, always passing NEW,
    // so every text case fits the same change member.
    auto text = [] (int16_t (*f) (int32_t, const char16_t*)) {
        return [f] (int32_t id) { return f (id, u"NEW"); };
    };
    // The order matters: Title to null follows Title on the same column 4, so that cell goes from
    // 'NEW' to ''; negative values such as -2, -1 and -128 must come back unchanged.
    const Case cases[] = {
        { "FolderPath", 1, text (MstModifyFolderPath_), "'NEW'" },
        { "FileNameL", 2, text (MstModifyFileNameL_), "'NEW'" },
        { "FileNameS", 3, text (MstModifyFileNameS_), "'NEW'" },
        { "Title", 4, text (MstModifyTitle_), "'NEW'" },
        { "Comment", 13, text (MstModifyComment_), "'NEW'" },
        { "StockDate", 21, text (MstModifyStockDate_), "'NEW'" },
        { "SetAnalysisData", 27, text (MstSetAnalysisData_), "'NEW'" },
        { "SearchStr", 28, text (MstModifySearchStr_), "'NEW'" },
        { "Subtitle", 32, text (MstModifySubtitle_), "'NEW'" },
        { "ReleaseDate", 36, text (MstModifyReleaseDate_), "'NEW'" },
        { "DateCreated", 37, text (MstModifyDateCreated_), "'NEW'" },
        { "ModifiedByTVM", 40, text (MstModifyModifiedByTVM_), "'NEW'" },
        { "HotCueAutoLoad", 41, text (MstModifyHotCueAutoLoad_), "'NEW'" },
        { "DeliveryControl", 42, text (MstModifyDeliveryControl_), "'NEW'" },
        { "DeliveryComment", 43, text (MstModifyDeliveryComment_), "'NEW'" },
        { "CueUpdated", 44, text (MstModifyCueUpdated_), "'NEW'" },
        { "AnalysisUpdated", 45, text (MstModifyAnalysisUpdated_), "'NEW'" },
        { "TrackInfoUpdated", 46, text (MstModifyTrackInfoUpdated_), "'NEW'" },
        { "Lyricist", 47, text (MstModifyLyricist_), "'NEW'" },
        { "Title to null", 4, [] (int32_t id) { return MstModifyTitle_ (id, nullptr); }, "''" },
        { "BPM", 8, [] (int32_t id) { return MstModifyBPM_ (id, 17450); }, "17450" },
        { "Length", 9, [] (int32_t id) { return MstModifyLength_ (id, -2); }, "-2" },
        { "TrackNo", 10, [] (int32_t id) { return MstModifyTrackNo_ (id, 11); }, "11" },
        { "BitRate", 11, [] (int32_t id) { return MstModifyBitRate_ (id, 1411); }, "1411" },
        { "BitDepth", 12, [] (int32_t id) { return MstModifyBitDepth_ (id, 32); }, "32" },
        { "FileType", 14, [] (int32_t id) { return MstModifyFileType_ (id, 5); }, "5" },
        { "Rating", 15, [] (int32_t id) { return MstModifyRating_ (id, -1); }, "-1" },
        { "ReleaseYear", 16, [] (int32_t id) { return MstModifyReleaseYear_ (id, 2025); }, "2025" },
        { "ColorID", 22, [] (int32_t id) { return MstModifyColorID_ (id, 8); }, "8" },
        { "DJPlayCount", 23, [] (int32_t id) { return MstModifyDJPlayCount_ (id, 300); }, "300" },
        { "FileSize", 29, [] (int32_t id) { return MstModifyFileSize_ (id, 9999999); }, "9999999" },
        { "DiscNo", 30, [] (int32_t id) { return MstModifyDiscNo_ (id, 3); }, "3" },
        { "SampleRate", 33, [] (int32_t id) { return MstModifySampleRate_ (id, 96000); }, "96000" },
        { "DisableQuantize", 34, [] (int32_t id) { return MstModifyDisableQuantize_ (id, 0); }, "0" },
        { "Analysed", 35, [] (int32_t id) { return MstModifyAnalysed_ (id, -128); }, "-128" },
        { "ContentLink", 38, [] (int32_t id) { return MstModifyContentLink_ (id, 77); }, "77" },
    };
    CellarTestDb db;
    db.createLibrary();
    // Three tracks with the changed one in the middle, so both neighbours show that no other row
    // moved.
    addTrack (u"first");
    const int32_t id = addTrack (u"second");
    addTrack (u"third");
    // The baseline snapshot, updated by one cell per case below.
    auto expected = tracks();
    ASSERT_EQ (expected.size(), 3u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.procedure);
        // Changes accumulate: earlier cases' cells stay in expected, since the database keeps them
        // too.
        expected[1][size_t (c.column)] = c.stored;
        // 0 is success for every case.
        EXPECT_EQ (c.change (id), 0);
        EXPECT_EQ (tracks(), expected);   // one column of one track, nothing else
        // A track id that no row has changes nothing and is no failure.
        EXPECT_EQ (c.change (99), 0);
        EXPECT_EQ (tracks(), expected);
    }
    // No case, not even those with the unknown id 99, leaves error text behind.
    EXPECT_EQ (lastError(), "");
}

// Each of these procedures stores the id of a side row named by its text, shares one row among
// tracks using the same name, and deletes a row once no track refers to it.
TEST (LibraryModify, NameMembersShareAndCleanUpTheirSideRows)
{
    struct Case
    {
        const char* procedure;
        int16_t (*change) (int32_t, const char16_t*);
        int32_t column;
        const char* table;
    };
    // Remixer, OrgArtist and Composer all keep their names in DJMDARTIST, each through its own
    // column.
    const Case cases[] = { { "Genre", MstModifyGenre_, 7, "DJMDGENRE" },
                           { "Remixer", MstModifyRemixer_, 17, "DJMDARTIST" },
                           { "OrgArtist", MstModifyOrgArtist_, 19, "DJMDARTIST" },
                           { "Composer", MstModifyComposer_, 31, "DJMDARTIST" },
                           { "Label", MstModifyLabel_, 18, "DJMDLABEL" },
                           { "KeyScaleName", MstModifyKeyScaleName_, 20, "DJMDKEY" } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.procedure);
        // A fresh database per case, so side row ids start at 1 and the hard-coded ids below hold.
        CellarTestDb db;
        db.createLibrary();
        const int32_t a = addTrack (u"a"), b = addTrack (u"b");
        EXPECT_EQ (c.change (a, u"X"), 0);
        EXPECT_EQ (c.change (b, u"X"), 0);
        // Both tracks point at the one row created for X.
        EXPECT_EQ (intColumns ("DJMDCONTENT", { c.column }, { 0 }), (Rows { { 1 }, { 1 } }));
        EXPECT_EQ (c.change (a, u"X"), 0);   // the same name: no row added, none removed
        EXPECT_EQ (rowCount (c.table), 1);
        EXPECT_EQ (c.change (a, u"Y"), 0);   // X stays while b uses it
        // Rows 1 (X, still used by b) and 2 (Y) exist side by side.
        EXPECT_EQ (intColumns (c.table, { 0 }, { 0 }), (Rows { { 1 }, { 2 } }));
        EXPECT_EQ (c.change (b, u""), 0);    // no name: 0, and X goes
        EXPECT_EQ (intColumns ("DJMDCONTENT", { c.column }, { 0 }), (Rows { { 2 }, { 0 } }));
        EXPECT_EQ (intColumns (c.table, { 0 }), (Rows { { 2 } }));
        // A missing track fails before any name row is added.
        EXPECT_EQ (c.change (99, u"Z"), -1);
        // The error text is built from the procedure name, e.g. MstModifyGenre failed - SQL Error
        // Code -100, while the plain members return 0 for id 99.
        EXPECT_EQ (lastError(), std::string ("Mst") + "Modify" + c.procedure + " failed - SQL Error Code -100");
        // Only Y is left, so no Z row was created.
        EXPECT_EQ (rowCount (c.table), 1);
    }
}

// One call sets a track's artist, its album and the album's artist, with the same sharing and
// removal rules as the name members.
TEST (LibraryModify, AlbumAndArtistTogether)
{
    CellarTestDb db;
    db.createLibrary();
    const int32_t a = addTrack (u"a"), b = addTrack (u"b");
    EXPECT_EQ (MstModifyAlbumAndArtist_ (a, u"Artist", u"Album", 0, u"Band"), 0);
    EXPECT_EQ (MstModifyAlbumAndArtist_ (b, u"Artist", u"Album", 0, u"Band"), 0);
    // ARTISTID, ALBUMID; artists: Artist 1, Band 2 (album artist); one album shared.
    EXPECT_EQ (intColumns ("DJMDCONTENT", { 5, 6 }, { 0 }), (Rows { { 1, 1 }, { 1, 1 } }));
    EXPECT_EQ (intColumns ("DJMDALBUM", { 0, 2 }), (Rows { { 1, 2 } }));
    // Other becomes artist 3 for a.
    EXPECT_EQ (MstModifyAlbumAndArtist_ (a, u"Other", u"Album", 0, u"Band"), 0);
    EXPECT_EQ (rowCount ("DJMDARTIST"), 3);   // Artist still used by b
    EXPECT_EQ (MstModifyAlbumAndArtist_ (b, u"", u"", 0, u""), 0);
    // Artist and nothing else went: the album is still a's, and keeps Band.
    EXPECT_EQ (intColumns ("DJMDARTIST", { 0 }, { 0 }), (Rows { { 2 }, { 3 } }));
    // a keeps Other (3) and the album (1); b points at nothing.
    EXPECT_EQ (intColumns ("DJMDCONTENT", { 5, 6 }, { 0 }), (Rows { { 3, 1 }, { 0, 0 } }));
    EXPECT_EQ (MstModifyAlbumAndArtist_ (a, u"", u"", 0, u""), 0);
    // Clearing a removes Other, the album and with it Band, which only the album still used.
    EXPECT_EQ (rowCount ("DJMDALBUM") + rowCount ("DJMDARTIST"), 0);
    EXPECT_EQ (MstModifyAlbumAndArtist_ (99, u"New", u"New", 0, u""), -1);
    EXPECT_EQ (lastError(), "MstModifyAlbumAndArtist failed - SQL Error Code -100");
    // The missing track fails before New is added as an artist.
    EXPECT_EQ (rowCount ("DJMDARTIST"), 0);
}

// Track images follow the same path-to-row sharing; a new row's id is the largest id plus one, not
// the row count plus one.
TEST (LibraryModify, TrackArtwork)
{
    CellarTestDb db;
    db.createLibrary();
    const int32_t a = addTrack (u"a"), b = addTrack (u"b");
    EXPECT_EQ (MstModifyTrackImage_ (a, u"/art/1.jpg"), 0);
    EXPECT_EQ (MstModifyTrackImage_ (b, u"/art/1.jpg"), 0);   // shared path, one row
    EXPECT_EQ (intColumns ("DJMDIMAGE", { 0 }), (Rows { { 1 } }));
    // Rows 2 and 7 are inserted directly, both with the same path, to make a gap in the ids and a
    // duplicate path.
    for (const int32_t id : { 2, 7 })
    {
        const void* const image[] = { &id, u"/art/other.jpg" };
        ASSERT_EQ (edb_dyn_Insert_ ("djmdImage", 2, image), 0);
    }
    // With rows 1, 2 and 7 present, 7 + 1 gives 8; the row count plus one would have given 4.
    EXPECT_EQ (MstModifyTrackImage_ (a, u"/art/new.jpg"), 0);   // the largest id + 1
    EXPECT_EQ (MstModifyTrackImage_ (b, u"/art/other.jpg"), 0);   // the first of two rows with that path
    EXPECT_EQ (intColumns ("DJMDCONTENT", { 24 }, { 0 }), (Rows { { 8 }, { 2 } }));
    EXPECT_EQ (intColumns ("DJMDIMAGE", { 0 }, { 0 }), (Rows { { 2 }, { 7 }, { 8 } }));   // 1 went with its last user
    EXPECT_EQ (MstModifyTrackImage_ (a, u""), 0);
    // An empty path stores 0 for a, and row 8 goes with it.
    EXPECT_EQ (intColumns ("DJMDCONTENT", { 24 }, { 0 }), (Rows { { 0 }, { 2 } }));
    EXPECT_EQ (intColumns ("DJMDIMAGE", { 0 }, { 0 }), (Rows { { 2 }, { 7 } }));
    EXPECT_EQ (MstModifyTrackImage_ (99, u"/art/x.jpg"), -1);
    // Still rows 2 and 7 only: a missing track adds no image row.
    EXPECT_EQ (rowCount ("DJMDIMAGE"), 2);
}
