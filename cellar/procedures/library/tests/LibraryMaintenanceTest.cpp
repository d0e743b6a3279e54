// The default rows of a new library, list, colour and version updates, the active loop and the
// tag list. (The ordering twins are tested with the device procedures, ListOrderingTest.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellar/testing/MaintenanceTestSupport.h"

using namespace maintest;

namespace
{
/** U+FFFA, the key word, U+FFFB: how a menu item name is stored, written out by hand. */
std::u16string marked (const char16_t* word) { return std::u16string (u"\uFFFA") + word + u"\uFFFB"; }
}

// Each init procedure fills its empty table with fixed default rows, and the rows remain after a
// restart.
TEST (LibraryDefaults, NewLibraryGetsItsColoursMenusCategoriesAndSorts)
{
    Device db;
    EXPECT_EQ (MstInitColorTable_(), 0);
    EXPECT_EQ (MstInitMenuItemsTable_(), 0);
    EXPECT_EQ (MstInitCategoryTable_(), 0);
    EXPECT_EQ (MstInitSortTable_(), 0);

    // Eight colours, ids 1 to 8, with 0 in columns 1 and 2. Their names are in column 3.
    EXPECT_EQ (intColumns ("DJMDCOLOR", { 0, 1, 2 }, { 0 }),
               (Rows { { 1, 0, 0 }, { 2, 0, 0 }, { 3, 0, 0 }, { 4, 0, 0 }, { 5, 0, 0 }, { 6, 0, 0 }, { 7, 0, 0 }, { 8, 0, 0 } }));
    EXPECT_EQ (textColumn ("DJMDCOLOR", 3),
               (std::vector<std::string> { "Pink", "Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple" }));

    // ID, CLASS (a signed byte: 0x80 reads back as -128)
    EXPECT_EQ (intColumns ("DJMDMENUITEMS", { 0, 1 }, { 0 }),
               (Rows { { 1, -128 }, { 2, -127 }, { 3, -126 }, { 4, -125 }, { 5, -123 }, { 6, -122 }, { 7, -121 },
                       { 8, -120 }, { 9, -119 }, { 10, -118 }, { 11, -117 }, { 12, -115 }, { 13, -114 }, { 14, -110 },
                       { 15, -109 }, { 16, -108 }, { 17, -124 }, { 18, -104 }, { 19, -107 }, { 20, -111 }, { 21, -106 },
                       { 22, -116 }, { 23, -105 }, { 24, -112 }, { 25, -95 }, { 26, -94 } }));
    // Read as UTF-16, so the U+FFFA and U+FFFB marks can be compared exactly.
    const std::vector<std::u16string> names = textColumn16 ("DJMDMENUITEMS", 2);
    const char16_t* const words[] = { u"GENRE", u"ARTIST", u"ALBUM", u"TRACK", u"BPM", u"RATING", u"YEAR", u"REMIXER",
                                      u"LABEL", u"ORIGINAL ARTIST", u"KEY", u"CUE", u"COLOR", u"TIME", u"BITRATE",
                                      u"FILENAME", u"PLAYLIST", u"HOT CUE BANK", u"HISTORY", u"SEARCH", u"COMMENTS",
                                      u"DATE ADDED", u"DJ PLAY COUNT", u"FOLDER", u"DEFAULT", u"ALPHABET" };
    // One stored name per word: 26 menu items.
    ASSERT_EQ (names.size(), std::size (words));
    // Each stored name must be its word wrapped in the marks by marked().
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ (names[i], marked (words[i])) << "menu item " << i + 1;
    EXPECT_EQ (names[0].size(), 7u);   // U+FFFA GENRE U+FFFB

    // ID, MENUITEMID, SEQ, DISABLE, INFOORDER
    EXPECT_EQ (intColumns ("DJMDCATEGORY", { 0, 1, 2, 3, 4 }, { 0 }),
               (Rows { { 1, 1, 0, 1, 99 }, { 2, 2, 1, 0, 2 }, { 3, 3, 2, 0, 3 }, { 4, 4, 3, 0, 1 }, { 5, 17, 5, 0, 99 },
                       { 6, 5, 0, 1, 5 }, { 7, 6, 0, 1, 99 }, { 8, 7, 0, 1, 99 }, { 9, 8, 0, 1, 99 }, { 10, 9, 0, 1, 99 },
                       { 11, 10, 0, 1, 99 }, { 12, 11, 4, 0, 99 }, { 15, 13, 0, 1, 99 }, { 17, 24, 8, 0, 99 },
                       { 18, 20, 7, 0, 99 }, { 19, 14, 0, 1, 4 }, { 20, 15, 0, 1, 6 }, { 21, 16, 0, 1, 99 },
                       { 22, 19, 6, 0, 99 }, { 23, 18, 0, 1, 99 } }));
    // ID, MENUITEMID, SEQ, DISABLE (the first entry is number 0)
    EXPECT_EQ (intColumns ("DJMDSORT", { 0, 1, 2, 3 }, { 0 }),
               (Rows { { 0, 25, 1, 0 }, { 1, 26, 2, 0 }, { 2, 2, 3, 0 }, { 3, 3, 4, 0 }, { 4, 5, 5, 0 }, { 5, 6, 6, 0 },
                       { 6, 1, 0, 1 }, { 7, 21, 0, 1 }, { 8, 14, 0, 1 }, { 9, 8, 0, 1 }, { 10, 9, 0, 1 }, { 11, 10, 0, 1 },
                       { 12, 11, 7, 0 }, { 13, 15, 0, 1 }, { 15, 13, 0, 1 }, { 16, 23, 0, 1 }, { 17, 22, 0, 1 } }));

    // The rows survive a restart of the database.
    db.restart();
    // The counts after the restart match the rows listed above: 8, 26, 20 and 17.
    EXPECT_EQ (rowCount ("DJMDCOLOR"), 8);
    EXPECT_EQ (rowCount ("DJMDMENUITEMS"), 26);
    EXPECT_EQ (rowCount ("DJMDCATEGORY"), 20);
    EXPECT_EQ (rowCount ("DJMDSORT"), 17);
    // Passes the library file to tvtest::saveArtifact once all the checks have run.
    tvtest::saveArtifact (db.libraryFile());
}

// The colour and sort init procedures add nothing to a table that already has a row. The category
// init needs no menu items and adds its rows only once.
TEST (LibraryDefaults, ATableWithAnyRowIsLeftAsItIs)
{
    Device db;
    const int8_t id = 9, sortKey = 0;
    const uint32_t code = 0xFF00FF;
    // A single colour row with id 9, stored before any init runs.
    insert ("DJMDCOLOR", { &id, &code, &sortKey, u"Mine" });
    const int16_t item = 3, menuItem = 3;
    const int8_t seq = 1, zero = 0;
    insert ("DJMDSORT", { &item, &menuItem, &seq, &zero });
    // Both procedures answer 0 even though they add nothing.
    EXPECT_EQ (MstInitColorTable_(), 0);
    EXPECT_EQ (MstInitSortTable_(), 0);
    EXPECT_EQ (intColumns ("DJMDCOLOR", { 0 }), (Rows { { 9 } }));
    EXPECT_EQ (intColumns ("DJMDSORT", { 0 }), (Rows { { 3 } }));
    // Categories do not need the menu items to be there.
    EXPECT_EQ (MstInitCategoryTable_(), 0);
    EXPECT_EQ (rowCount ("DJMDCATEGORY"), 20);
    // The menu item init never ran, so that table stays empty.
    EXPECT_EQ (rowCount ("DJMDMENUITEMS"), 0);
    // Run again: nothing is added.
    EXPECT_EQ (MstInitCategoryTable_(), 0);
    EXPECT_EQ (rowCount ("DJMDCATEGORY"), 20);
}

// Renames lists and colours and updates the version text. An unknown list id changes nothing and
// still answers 0.
TEST (LibraryListUpdates, NamesColoursAndVersion)
{
    Device db;
    insertList ("DJMDPLAYLIST", 1, 0, 0);
    insertList ("DJMDPLAYLIST", 2, 1, 0);
    insertList ("DJMDHOTCUEBANKLIST", 5, 0, 0);
    const int8_t colour = 3, other = 4, sortKey = 2;
    const uint32_t code = 0x123456;
    insert ("DJMDCOLOR", { &colour, &code, &sortKey, u"Orange" });
    insert ("DJMDCOLOR", { &other, &code, &sortKey, u"Yellow" });

    EXPECT_EQ (MstModifyPlaylistName_ (1, u"Warm up"), 0);
    EXPECT_EQ (MstModifyPlaylistName_ (2, u"Warm up"), 0);       // names need not be unique
    EXPECT_EQ (MstModifyPlaylistName_ (9, u"nobody"), 0);        // no such list: nothing changes
    EXPECT_EQ (MstModifyHotCueBanklistName_ (5, nullptr), 0);    // null is the empty text
    EXPECT_EQ (MstModifyHotCueBanklistName_ (9, u"nobody"), 0);
    // Renames colour 3 only. Colour 4 and both rows' numeric columns stay as they were.
    EXPECT_EQ (MstModifyColorComment_ (3, u"Amber"), 0);
    // Replaces the version text in the property row, and the property id stays Device::DB_ID.
    EXPECT_EQ (MstModifyDBVersion_ (u"2000"), 0);

    EXPECT_EQ (textColumn ("DJMDPLAYLIST", 2), (std::vector<std::string> { "Warm up", "Warm up" }));
    EXPECT_EQ (textColumn ("DJMDHOTCUEBANKLIST", 2), (std::vector<std::string> { "" }));
    EXPECT_EQ (textColumn ("DJMDCOLOR", 3), (std::vector<std::string> { "Amber", "Yellow" }));
    EXPECT_EQ (intColumns ("DJMDCOLOR", { 0, 1, 2 }, { 0 }), (Rows { { 3, 0x123456, 2 }, { 4, 0x123456, 2 } }));
    EXPECT_EQ (textColumn ("DJMDPROPERTY", 2), (std::vector<std::string> { "2000" }));
    EXPECT_EQ (intColumns ("DJMDPROPERTY", { 0 }), (Rows { { Device::DB_ID } }));
}

// Runs the same steps for playlists and for hot cue bank lists, each with a fresh database.
TEST (LibraryListUpdates, ListImagesShareAndCleanUpImageRows)
{
    for (const bool hotCue : { false, true })
    {
        SCOPED_TRACE (hotCue ? "hot cue bank list" : "playlist");
        Device db;
        const char* table = hotCue ? "DJMDHOTCUEBANKLIST" : "DJMDPLAYLIST";
        // Picks the image procedure for the list kind. The name string builds the expected error
        // text.
        const auto setImage = hotCue ? MstModifyHotCueBanklistImage_ : MstModifyPlaylistImage_;
        const std::string name = hotCue ? "MstModifyHotCueBanklistImage" : "MstModifyPlaylistImage";
        insertName ("DJMDIMAGE", 1, u"/art/track.jpg");
        insertName ("DJMDIMAGE", 7, u"/art/old.jpg");
        insertTrack ("DJMDCONTENT", { 1, 0, 0, 0, 0, 0, 0, 0, 0, 1 });   // the track uses image 1
        // List 3 starts with image 7, old.jpg, which nothing else uses.
        insertList (table, 3, 0, 0, 0, 7);

        EXPECT_EQ (setImage (3, u"/art/track.jpg"), 0);   // the track's image is shared; old.jpg goes
        // The list now refers to image 1, the row the track already uses.
        EXPECT_EQ (intColumns (table, { 0, 3 }), (Rows { { 3, 1 } }));
        EXPECT_EQ (intColumns ("DJMDIMAGE", { 0 }, { 0 }), (Rows { { 1 } }));
        EXPECT_EQ (setImage (3, u"/art/track.jpg"), 0);   // unchanged: still used, stays
        EXPECT_EQ (setImage (3, u"/art/TRACK.jpg"), 0);   // case counts: a new row 2 (largest + 1)
        EXPECT_EQ (intColumns (table, { 0, 3 }), (Rows { { 3, 2 } }));
        EXPECT_EQ (setImage (3, u""), 0);                 // no artwork; TRACK.jpg is unused now
        EXPECT_EQ (intColumns (table, { 0, 3 }), (Rows { { 3, 0 } }));
        // Only the track's image remains.
        EXPECT_EQ (textColumn ("DJMDIMAGE", 1), (std::vector<std::string> { "/art/track.jpg" }));

        // List 99 does not exist, so the procedure answers -1 and leaves the no-data error text.
        EXPECT_EQ (setImage (99, u"/art/new.jpg"), -1);
        EXPECT_EQ (lastError(), noDataText (name));
        EXPECT_EQ (rowCount ("DJMDIMAGE"), 1);            // nothing added
    }
}

// Making a cue the active loop sets 4 in its column 10 and resets to 0 any other cue of the same
// track that holds 4. Cues of other tracks are left alone.
TEST (LibraryActiveLoop, OneActiveLoopPerTrack)
{
    Device db;
    // The last argument is the value stored in column 10. Cues 10 and 12 start as track 1's active
    // loops.
    insertCue ("DJMDCUE", 10, 1, 1000, 4);
    insertCue ("DJMDCUE", 11, 1, 2000, 0);
    insertCue ("DJMDCUE", 12, 1, 3000, 4);
    insertCue ("DJMDCUE", 13, 1, 4000, 1);   // a hot cue
    insertCue ("DJMDCUE", 20, 2, 1000, 4);   // another track's loop
    // Reads each cue's id and column 10, sorted by id.
    auto kinds = [] { return intColumns ("DJMDCUE", { 0, 10 }, { 0 }); };

    // Cue 11 becomes 4, and cues 10 and 12 drop to 0. Cue 13 keeps 1 and cue 20 of track 2 keeps
    // 4.
    EXPECT_EQ (MstSetActiveLoop_ (11), 0);
    EXPECT_EQ (kinds(), (Rows { { 10, 0 }, { 11, 4 }, { 12, 0 }, { 13, 1 }, { 20, 4 } }));
    EXPECT_EQ (MstSetActiveLoop_ (11), 0);   // already the active loop: stays
    EXPECT_EQ (kinds(), (Rows { { 10, 0 }, { 11, 4 }, { 12, 0 }, { 13, 1 }, { 20, 4 } }));
    EXPECT_EQ (MstSetActiveLoop_ (13), 0);   // any cue of the track can become it
    EXPECT_EQ (kinds(), (Rows { { 10, 0 }, { 11, 0 }, { 12, 0 }, { 13, 4 }, { 20, 4 } }));
    // Cue 99 does not exist, so the procedure answers -1 and leaves the no-data error text.
    EXPECT_EQ (MstSetActiveLoop_ (99), -1);
    EXPECT_EQ (lastError(), noDataText ("MstSetActiveLoop"));

    // Only cue 13 drops back to 0. Cue 20 of the other track stays 4.
    EXPECT_EQ (MstResetActiveLoop_ (13), 0);
    EXPECT_EQ (MstResetActiveLoop_ (99), 0); // an unknown cue is no failure
    EXPECT_EQ (kinds(), (Rows { { 10, 0 }, { 11, 0 }, { 12, 0 }, { 13, 0 }, { 20, 4 } }));
}

// Moving an entry takes it out of its position and inserts it at the target, and the entries
// between shift by one. A missing source position answers -1 and changes nothing.
TEST (LibraryTagList, EntriesMoveToTheirFinalPosition)
{
    struct Case { const char* what; int16_t from, to; int16_t result; std::vector<int32_t> contents; };
    // Moving 2 to 4 shifts 3 and 4 up one place. Moving 4 to 2 shifts 2 and 3 down one place.
    const Case cases[] = { { "2 to 4", 2, 4, 0, { 1, 3, 4, 2, 5 } },
                           { "4 to 2", 4, 2, 0, { 1, 4, 2, 3, 5 } },
                           { "no entry at 9", 9, 1, -1, { 1, 2, 3, 4, 5 } } };
    Device db;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The table is emptied before each case, so every case starts from tracks 1 to 5 at
        // positions 1 to 5.
        clear ({ "DJMDSONGTAGLIST" });
        for (int16_t n = 1; n <= 5; ++n)
        {
            const int32_t content = n, reserved = 0;
            // Each row stores the track, the position and 0.
            insert ("DJMDSONGTAGLIST", { &content, &n, &reserved });
        }
        // The error text before the move is kept, so a declined move can be shown to write none.
        const std::string before = lastError();
        EXPECT_EQ (MstMoveTrackWithinTagList_ (c.from, c.to), c.result);
        Rows expected;
        for (size_t n = 0; n < c.contents.size(); ++n)
            expected.push_back ({ int32_t (n + 1), c.contents[n] });
        // Reads position then track, sorted by position, to match the expected pairs built above.
        EXPECT_EQ (intColumns ("DJMDSONGTAGLIST", { 1, 0 }, { 1 }), expected);
        if (c.result != 0)
            EXPECT_EQ (lastError(), before);   // declining is no failure
    }
}
