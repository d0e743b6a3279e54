/*
 * Exercises the client access layer: table and index name lookup by kind, date text parsing, cue
 * kind mapping, the device-root path check, the scoped opening of the device export database, and
 * reading sort, category, option and colour rows. The first three tests call plain functions with
 * no fixture. The others use ClientTestDb, which starts a fresh library and captures debugger
 * output lines so a test can assert on a logged error. Most checks are tables of inputs walked in
 * a loop under SCOPED_TRACE, so a failure names its case.
 */
#include "library/client/tests/ClientTestDb.h"

#include "library/client/ExtOptions.h"
#include "library/client/SettingRows.h"

using clienttest::ClientTestDb;

TEST (CellarAccess, NameTablesByKind)
{
    // The table lookup is compared with STREQ against an empty string, while the index lookups
    // below are compared with nullptr, so each lookup's form of "none" is pinned separately.
    EXPECT_STREQ (db::dsql_get_table_name (1, db::TABLE_SONG_TAG_LIST), "");
    EXPECT_STREQ (db::dsql_get_table_name (1, db::TABLE_CUE), "djdbHotCueBankPoint");
    EXPECT_EQ (db::dsql_get_index_name (1, db::TABLE_SONG_PLAYLIST, 0), nullptr);
    EXPECT_EQ (db::dsql_get_index_name (1, db::TABLE_HOT_CUE_BANKLIST, 0), nullptr);
    // Index 0 of the song playlist table gives nullptr while index 3 has a name, so not every
    // index number of a table is filled.
    EXPECT_STREQ (db::dsql_get_index_name (1, db::TABLE_SONG_PLAYLIST, 3), "idxSongPlaylistTrackNo");
    EXPECT_EQ (db::dsql_get_index_name (0, db::TABLE_SORT, 0), nullptr);

    // Both outputs start as non-null sentinels, so each nullptr check proves the call wrote the
    // output rather than leaving it alone.
    const char* table = "x";
    const char* index = "x";
    EXPECT_EQ (db::dsql_get_songlist_table (0, 3, &table, &index), 0);
    EXPECT_EQ (table, nullptr);
    // The list lookup fails with -1 for kind 1 and list 3 and still clears index. It also fails
    // when the table output pointer is null.
    EXPECT_EQ (db::dsql_get_list_table (1, 3, &table, &index), -1);
    EXPECT_EQ (index, nullptr);
    EXPECT_EQ (db::dsql_get_list_table (0, 2, nullptr, &index), -1);
    EXPECT_EQ (db::dsql_get_songlist_table (0, 5, &table, &index), 0);
    EXPECT_STREQ (table, "djmdSongHistory");
    EXPECT_EQ (index, nullptr);
}

TEST (CellarAccess, DateTextsAndKindMaps)
{
    struct Case { const char* text; int result; };
    // Only the first text parses. A day past the month's end is normalised, while a pre-1970 time,
    // month 13, a short field, a 'T' in place of the blank, hour 24 and null text are all refused
    // with -1.
    const Case cases[] = { { "2015-02-31 00:00:00", 0 },   // the day carries into March
                           { "1969-12-31 23:59:59", -1 },
                           { "2015-13-01 00:00:00", -1 },
                           { "2015-1-01 00:00:00", -1 },    // too short
                           { "2015-01-01T00:00:00", -1 },   // no blank at 10
                           { "2015-01-01 24:00:00", -1 },
                           { nullptr, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text != nullptr ? c.text : "null");
        int64_t ms = -5;
        EXPECT_EQ (db::dsql_parse_date_text (c.text, &ms), c.result);
    }
    int64_t ms = 0;
    ASSERT_EQ (db::dsql_parse_date_text ("2015-02-31 00:00:00", &ms), 0);
    // juce::Time counts months from 0 and the last argument selects local time, so the expected
    // value is 3 March 2015 at local midnight: February 2015 has 28 days, and 31 carries 3 days
    // over.
    EXPECT_EQ (ms, juce::Time (2015, 2, 3, 0, 0, 0, 0, true).toMilliseconds());

    // With the flag true, kind 0 becomes -1 and kind 7 becomes 0. With it false, 0 and 101 pass
    // through unchanged.
    EXPECT_EQ (db::dsql_map_cue_kind (0, true), -1);
    EXPECT_EQ (db::dsql_map_cue_kind (0, false), 0);
    EXPECT_EQ (db::dsql_map_cue_kind (101, false), 101);
    EXPECT_EQ (db::dsql_map_cue_kind (7, true), 0);
    // For hot cues, kind 5 maps to 0 and kind 4 keeps its value.
    EXPECT_EQ (db::dsql_map_hot_cue_kind (5), 0);
    EXPECT_EQ (db::dsql_map_hot_cue_kind (4), 4);
}

TEST (CellarAccess, DevicePathsMustStayBelowTheRoot)
{
    struct Case { const char* path; bool inside; };
    // Accepted are a rooted path under Contents, the empty string and a segment that only begins
    // with "..". Refused are any ".." segment behind either kind of slash, a drive letter, and a
    // UNC prefix written with forward slashes or backslashes.
    const Case cases[] = { { "/Contents/Artist/track.mp3", true }, { "", true },
                           { "/Contents/../../etc/passwd", false }, { "..", false },
                           { "C:/Windows/x.mp3", false }, { "//server/share/x.mp3", false },
                           { "\\\\server\\share", false }, { "/Contents\\..\\x", false },
                           { "/Contents/..x/y", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (db::isInsideDeviceRoot (c.path), c.inside);
    }
}

using DeviceScope = ClientTestDb;

TEST_F (DeviceScope, OpensOnceKeepsOpenAndSwitchesFiles)
{
    // createDevice opens and closes its own scope, yet the open path still equals devicePath
    // afterwards, so ending a scope does not close the device database.
    createDevice();
    EXPECT_EQ (db::deviceDatabaseOpenPath(), devicePath());
    {
        db::ScopedDeviceDatabase again (1, devicePath());   // same device: kept open
        // Opening the path that is already open returns 0, and the table check passes on it.
        EXPECT_EQ (db::dsqlOpenDeviceDB (devicePath()), 0);
        EXPECT_EQ (db::devTableCheck(), 0);
    }
    EXPECT_EQ (db::deviceDatabaseOpenPath(), devicePath());
    EXPECT_EQ (db::dsqlCloseDeviceDB (devicePath() + ".other"), 0);   // another path: left alone
    int32_t error = 0;
    // The page manager named PGM1 is still open, which shows the close of another path did
    // nothing.
    EXPECT_TRUE (edb_dyn_PageManagerIsOpen_ ("PGM1", &error));

    const juce::String second (dir.file ("second.tdb"));
    {
        // A scope with a different path switches the single open device file to second.
        db::ScopedDeviceDatabase b (1, second);
        EXPECT_EQ (db::deviceDatabaseOpenPath(), second);
        EXPECT_EQ (DevInitPropertyTable_ (u"SECOND", u"1000", u"2026-12-17", 0, 0), 0);
    }
    {
        db::ScopedDeviceDatabase library (0, devicePath());   // library mode: nothing happens
        EXPECT_EQ (db::deviceDatabaseOpenPath(), second);
    }
    // Closing by the path that is actually open shuts the page manager and resets the open path to
    // an empty string.
    EXPECT_EQ (db::dsqlCloseDeviceDB (second), 0);
    tvtest::saveArtifact (second.toStdString());
    EXPECT_FALSE (edb_dyn_PageManagerIsOpen_ ("PGM1", &error));
    EXPECT_EQ (db::deviceDatabaseOpenPath(), juce::String());

    // Nested scopes on one thread: reported once, and the flag is gone after the inner one.
    {
        db::ScopedDeviceDatabase outer (1, devicePath());
        {
            db::ScopedDeviceDatabase inner (1, devicePath());
        }
        // This scope starts after inner has ended while outer is still alive, and the count of one
        // below shows it was not reported as re-entrant.
        db::ScopedDeviceDatabase third (1, devicePath());
    }
    EXPECT_EQ (countLines ("Re-Entrant!"), 1);
    // The nested scopes leave the device open, and saveDevice expects its close to return 0.
    saveDevice();
}

using SettingRows = ClientTestDb;

// One table of cases for the setting rows and the option rows, each a fresh table.
TEST_F (SettingRows, SortCategoryAndOptionRows)
{
    // Fields follow the inserted column order: id, menu item, sequence, disable. Category rows get
    // a fifth column, infoOrder, fixed at 0.
    struct Row { int16_t id, menuItem; int8_t seq, disable; };
    struct Case
    {
        const char* name;
        bool sort;
        std::vector<Row> rows;
        std::vector<uint16_t> enabled, disabled;
        uint16_t rightColumn;
        const char* line;
    };
    // In case one every row is disabled, and the menu items 3, 26, 2, 7 come back rather than the
    // rows' own items. In case two a sequence 0 row that is not disabled goes to the disabled list
    // and logs an error. In case three two rows have disable 2, and menu 1 (sequence 1) wins the
    // right column over menu 5 (sequence 2). In case four the disable 3 row is both the right
    // column and disabled.
    const Case cases[] = {
        { "all disabled: default order", true, { { 1, 7, 0, 1 }, { 2, 3, 0, 1 }, { 3, 26, 0, 1 }, { 4, 2, 0, 1 } },
          {}, { 3, 26, 2, 7 }, 0, nullptr },
        { "order 0 not disabled", true, { { 1, 5, 1, 0 }, { 2, 1, 0, 0 } }, { 5 }, { 1 }, 0,
          "ERROR Mismatch Category Setting djmdSort" },
        { "two right columns: first in SEQ order wins", true, { { 1, 5, 2, 2 }, { 2, 1, 1, 2 }, { 3, 4, 3, 0 } },
          { 1, 5, 4 }, {}, 1, "ERROR Right Column multiply-selected" },
        { "one right column", true, { { 1, 9, 1, 0 }, { 2, 11, 0, 3 } }, { 9 }, { 11 }, 11, nullptr },
        { "categories", false, { { 1, 2, 2, 0 }, { 2, 3, 1, 0 }, { 3, 1, 0, 1 } }, { 3, 2 }, { 1 }, 0, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clearing the captured lines lets sawLine see only this case's output.
        clearLines();
        const char* table = c.sort ? "djmdSort" : "djmdCategory";
        // Deletes every row with no filter, so each case starts from an empty table instead of the
        // defaults written in SetUp.
        ASSERT_EQ (edb_dyn_Delete_ (table, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
        for (const auto& r : c.rows)
        {
            const int8_t infoOrder = 0;
            if (c.sort)
                insert (table, { &r.id, &r.menuItem, &r.seq, &r.disable });
            else
                insert (table, { &r.id, &r.menuItem, &r.seq, &r.disable, &infoOrder });
        }
        juce::OwnedArray<db::SettingRecord> enabled, disabled;
        enabled.add (new db::SettingRecord());   // emptied by the read
        // 99 is a sentinel, so the cases expecting 0 prove the read wrote right.
        uint16_t right = 99;
        ASSERT_EQ (c.sort ? db::dsqlGetSortSetting (0, &enabled, &disabled, &right)
                          : db::dsqlGetCategorySetting (0, &enabled, &disabled),
                   0);
        std::vector<uint16_t> e, d;
        for (auto* s : enabled)
            e.push_back (s->menuItem);
        for (auto* s : disabled)
            d.push_back (s->menuItem);
        EXPECT_EQ (e, c.enabled);
        EXPECT_EQ (d, c.disabled);
        if (c.sort)
            EXPECT_EQ (right, c.rightColumn);
        if (c.line != nullptr)
            EXPECT_TRUE (sawLine (c.line));
    }

    // Option rows: property option, cue options and colour rows.
    int32_t masterId = 0;
    juce::String version;
    // The read returns 0 while no property option row exists and 1 once one has been added.
    EXPECT_EQ (db::extGetDBPropertyOption (&masterId, version), 0);
    ASSERT_EQ (db::extAddDBPropertyOption (DB_ID, "6.0.1"), 0);
    EXPECT_EQ (db::extGetDBPropertyOption (&masterId, version), 1);
    EXPECT_EQ (masterId, DB_ID);
    EXPECT_EQ (version, "6.0.1");

    db::CueOption option;
    option.cueId = -3;
    EXPECT_EQ (db::extGetCueOption (41, &option), 0);
    EXPECT_EQ (option.cueId, -3);   // no row: record untouched
    // After the add, the comment is changed to multi-byte UTF-8 text and the colour to 7, so the
    // read checks that both modifies took effect and the text round-trips.
    ASSERT_EQ (db::extAddCueOption (41, 5, "drop"), 0);
    ASSERT_EQ (db::extModifyCueComment (41, juce::String (juce::CharPointer_UTF8 ("br\xc3\xbc" "cke"))), 0);
    ASSERT_EQ (db::extModifyCueColor (41, 7), 0);
    EXPECT_EQ (db::extGetCueOption (41, &option), 0);
    EXPECT_EQ (option.cueId, 41);
    EXPECT_EQ (option.colour, 7);
    EXPECT_EQ (option.comment, juce::String (juce::CharPointer_UTF8 ("br\xc3\xbc" "cke")));
    ASSERT_EQ (db::extDeleteCueOption (41), 0);
    // cueId is reset to 0 so that the read after the delete is seen to leave the record alone.
    option.cueId = 0;
    EXPECT_EQ (db::extGetCueOption (41, &option), 0);
    EXPECT_EQ (option.cueId, 0);

    juce::OwnedArray<db::ListDataKeyColor> colours;
    colours.add (new db::ListDataKeyColor());
    ASSERT_EQ (db::dsqlGetColorSetting (0, &colours), 0);
    ASSERT_GT (colours.size(), 2);   // appended after what was there
    // Index 0 is the placeholder added above. The read appends colour rows in id order from 1.
    EXPECT_EQ (colours[1]->id, 1);
    EXPECT_EQ (colours[2]->id, 2);

    EXPECT_EQ (db::mstGetDBID(), DB_ID);
    // The library property row's highest content id becomes 1234. mst_get_property_info reads it
    // back together with the version string that SetUp passed to MstCreatePCDB_.
    EXPECT_EQ (db::mstSetDBCntentIDMax (DB_ID, 1234), 0);
    int32_t id = 0, highest = 0;
    ASSERT_EQ (db::mst_get_property_info (&id, &highest, version), 0);
    EXPECT_EQ (highest, 1234);
    EXPECT_EQ (version, "1000");
}

