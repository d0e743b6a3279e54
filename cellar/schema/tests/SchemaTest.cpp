// The two schemas as a database start creates them: tables in their stored order with their
// numbers, columns and stores, indexes with their kinds, and what survives a restart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cellar/engine/edb_index.h"
#include "cellar/engine/edb_proc.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_table.h"
#include "cellar/testing/CellarTestDb.h"
#include "cellar/schema/DeviceSchema.h"
#include "cellar/schema/LibrarySchema.h"
#include "cellar/schema/SchemaCreator.h"

using cellartest::CellarTestDb;

namespace
{
// Looks a table up by name in the current context; the tests treat a null result as "not created".
edb_Table* table (const char* name) { return edb_table_find (edb_rt_CurrentContext(), name); }

// What describe reads back about one table; columns stays -1 when the describe call fails.
struct Described
{
    int32_t columns = -1;
    std::string store;
    std::vector<std::string> names, types;
    std::vector<bool> hasDefault;
};

// Copies the engine's description into owned strings and frees each out-string and out-array with
// DeleteDllHeap, so callers get plain values. A failed describe returns a default Described, so
// any ASSERT on the column count fails before names or types are indexed.
Described describe (const char* name)
{
    Described d;
    uint8_t temporary = 0;
    char* store = nullptr;
    char** names = nullptr;
    char** types = nullptr;
    void** defaults = nullptr;
    int32_t* indexCounts = nullptr;
    if (edb_dyn_TableDescribe_ (name, &d.columns, &temporary, &store, &names, &types, &defaults, &indexCounts) != 0)
        return Described();
    // A null store reads as the empty text, which matches none of the expected store names.
    d.store = store != nullptr ? store : "";
    for (int32_t i = 0; i < d.columns; ++i)
    {
        d.names.emplace_back (names[i]);
        d.types.emplace_back (types[i]);
        DeleteDllHeap (names[i]);
        DeleteDllHeap (types[i]);
        // A column counts as having a default when the engine hands back a non-null default
        // pointer for it; a null defaults array means no column has one.
        d.hasDefault.push_back (defaults != nullptr && defaults[i] != nullptr);
        if (defaults != nullptr)
            DeleteDllHeap (defaults[i]);
    }
    // The arrays themselves are freed last, after the loop has freed their elements.
    DeleteDllHeap (store);
    DeleteDllHeap (names);
    DeleteDllHeap (types);
    DeleteDllHeap (defaults);
    DeleteDllHeap (indexCounts);
    return d;
}
}

// Runs the same checks twice, before and after db.restart(), because the schemas are created anew
// at every start and the numbers must come out the same both times.
TEST (Schema, StoredTablesTakeTheirFixedNumbers)
{
    // Written out from the stored format: the number every record of a table carries.
    struct Case { const char* table; uint32_t number; };
    // Device tables take 1 to 20 and library tables take 21 onwards, because the device schema is
    // created first and its 20 bound tables draw the low numbers from the counter.
    const Case stored[] = {
        { "DJDBCONTENT", 1 }, { "DJDBGENRE", 2 }, { "DJDBARTIST", 3 }, { "DJDBALBUM", 4 }, { "DJDBLABEL", 5 },
        { "DJDBKEY", 6 }, { "DJDBCOLOR", 7 }, { "DJDBPLAYLIST", 8 }, { "DJDBSONGPLAYLIST", 9 },
        { "DJDBHOTCUEBANKLIST", 10 }, { "DJDBSONGHOTCUEBANKLIST", 11 }, { "DJDBHISTORY", 12 },
        { "DJDBSONGHISTORY", 13 }, { "DJDBIMAGE", 14 }, { "DJDBMIXERPARAM", 15 }, { "DJDBHOTCUEBANKPOINT", 16 },
        { "DJDBMENUITEMS", 17 }, { "DJDBCATEGORY", 18 }, { "DJDBSORT", 19 }, { "DJDBPROPERTY", 20 },
        { "DJMDPROPERTY", 21 }, { "DJMDCONTENT", 22 }, { "DJMDGENRE", 23 }, { "DJMDARTIST", 24 },
        { "DJMDALBUM", 25 }, { "DJMDLABEL", 26 }, { "DJMDKEY", 27 }, { "DJMDCOLOR", 28 }, { "DJMDPLAYLIST", 29 },
        { "DJMDSONGPLAYLIST", 30 }, { "DJMDHOTCUEBANKLIST", 31 }, { "DJMDSONGHOTCUEBANKLIST", 32 },
        { "DJMDIMAGE", 33 }, { "DJMDMIXERPARAM", 34 }, { "DJMDCUE", 35 }, { "DJMDSONGTAGLIST", 36 },
        { "DJMDMENUITEMS", 37 }, { "DJMDCATEGORY", 38 }, { "DJMDSORT", 39 }, { "DJEDRECOMMENDLIKE", 40 },
        { "DJEDHISTORY", 41 }, { "DJEDSONGHISTORY", 42 }, { "DJEDMYTAG", 43 }, { "DJEDSONGMYTAG", 44 },
        { "DJEDCUEOPTION", 45 }, { "DJEDCONTENTOPTION", 46 }, { "DJEDDBPROPERTYOPTION", 47 },
        { "DJEDGENERALOPTION", 48 } };
    // Memory tables take no bound number; each must instead be found among the unbound tables
    // under its own number.
    const char* const memoryOnly[] = { "DJDBTRACKCUE", "DJMDSORTMENU", "DJMDBPMRANGE", "DJMDLEFTBUF",
                                       "DJMDWORKCATEGORYSORT", "DJMDTRACKSORT", "DJMDTMPKEYVALUE", "DJMDHISTORY",
                                       "DJMDSONGHISTORY" };
    CellarTestDb db;
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass == 0 ? "first start" : "after a restart");
        for (const Case& c : stored)
        {
            SCOPED_TRACE (c.table);
            edb_Table* const t = table (c.table);
            ASSERT_NE (t, nullptr);
            EXPECT_EQ (t->number, c.number);
            // The number must also lead back from the context's bound-table list to the same
            // table, not only sit in the table record.
            EXPECT_EQ (edb_rt_BoundTable (edb_rt_CurrentContext(), c.number), t);
            const std::string store = describe (c.table).store;
            // The store follows from the number: DJMDCUE, number 35, falls in 21..39 and must live
            // in MASTER; DJEDHISTORY, number 41, must live in EXTENDED.
            const char* expected = c.number <= 20 ? "EXTERNAL" : c.number <= 39 ? "MASTER" : "EXTENDED";
            EXPECT_EQ (strcasecmp (store.c_str(), expected), 0) << store;
        }
        for (const char* name : memoryOnly)
        {
            SCOPED_TRACE (name);
            edb_Table* const t = table (name);
            ASSERT_NE (t, nullptr);
            EXPECT_EQ (edb_rt_UnboundTable (edb_rt_CurrentContext(), t->number), t);
        }
        // The restart comes after the checks, so the second pass sees a restarted database, and
        // the last restart leaves a started one for the destructor to close.
        db.restart();
    }
}

TEST (Schema, ColumnsOfTheTracksAndTheirTwins)
{
    CellarTestDb db;
    const Described library = describe ("djmdContent");   // names compare without case
    const Described device = describe ("DJDBCONTENT");
    // 50 is the length of CONTENT_COLUMNS; asserting it first keeps the spot-check indexes below
    // in range.
    ASSERT_EQ (library.columns, 50);
    // Rows are copied between the twins column by column: same names, same types, same order.
    EXPECT_EQ (library.names, device.names);
    EXPECT_EQ (library.types, device.types);
    struct Column { int32_t number; const char* name; const char* type; };
    // Numbers are positions in CONTENT_COLUMNS, counted from 0: LENGTH at 9 is the tenth entry and
    // RESERVED10 at 49 the last.
    const Column spotChecks[] = { { 0, "ID", "INT32" }, { 9, "LENGTH", "INT16" }, { 14, "FILETYPE", "INT8" },
                                  { 22, "COLORID", "INT8" }, { 25, "MASTERDBID", "INT32" },
                                  { 26, "MASTERCONTENTID", "INT32" }, { 35, "ANALYSED", "INT8" },
                                  { 39, "TAG", "NVARCHAR" }, { 40, "RESERVED1", "NVARCHAR" },
                                  { 49, "RESERVED10", "NVARCHAR" } };
    for (const Column& c : spotChecks)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (library.names[size_t (c.number)], c.name);
        EXPECT_EQ (library.types[size_t (c.number)], c.type);
    }
    // Library table first and device twin second; DJMDCUE pairs with DJDBHOTCUEBANKPOINT because
    // both are built from CUE_COLUMNS.
    const std::pair<const char*, const char*> twins[] = {
        { "DJMDGENRE", "DJDBGENRE" }, { "DJMDARTIST", "DJDBARTIST" }, { "DJMDALBUM", "DJDBALBUM" },
        { "DJMDLABEL", "DJDBLABEL" }, { "DJMDKEY", "DJDBKEY" }, { "DJMDCOLOR", "DJDBCOLOR" },
        { "DJMDIMAGE", "DJDBIMAGE" }, { "DJMDPLAYLIST", "DJDBPLAYLIST" }, { "DJMDSONGPLAYLIST", "DJDBSONGPLAYLIST" },
        { "DJMDHOTCUEBANKLIST", "DJDBHOTCUEBANKLIST" }, { "DJMDSONGHOTCUEBANKLIST", "DJDBSONGHOTCUEBANKLIST" },
        { "DJMDMIXERPARAM", "DJDBMIXERPARAM" }, { "DJMDMENUITEMS", "DJDBMENUITEMS" },
        { "DJMDCATEGORY", "DJDBCATEGORY" }, { "DJMDSORT", "DJDBSORT" }, { "DJMDCUE", "DJDBHOTCUEBANKPOINT" } };
    for (const auto& [mst, dev] : twins)
    {
        SCOPED_TRACE (mst);
        const Described a = describe (mst), b = describe (dev);
        // Guards against two failed describes, whose empty name lists would otherwise compare
        // equal.
        EXPECT_GT (a.columns, 0);
        EXPECT_EQ (a.names, b.names);
        EXPECT_EQ (a.types, b.types);
    }
    // The memory cue table has the cue columns, its first one renamed.
    const Described trackCue = describe ("DJDBTRACKCUE");
    // 11 is the length of CUE_COLUMNS.
    ASSERT_EQ (trackCue.columns, 11);
    EXPECT_EQ (trackCue.names[0], "CUEID");
    const Described bankPoint = describe ("DJDBHOTCUEBANKPOINT");
    ASSERT_EQ (bankPoint.columns, 11);
    EXPECT_EQ (std::vector<std::string> (trackCue.names.begin() + 1, trackCue.names.end()),
               std::vector<std::string> (bankPoint.names.begin() + 1, bankPoint.names.end()));
}

// Each kind is the registered index-kind instance its IndexDef names. keyColumns holds positions
// in the table's column list, so the key's name is read through t->columns.
TEST (Schema, IndexesWithTheirKindsAndKeys)
{
    CellarTestDb db;
    struct Case { const char* index; const char* table; const char* column; const char* kind; };
    const Case cases[] = {
        { "IDXCONTENT", "DJDBCONTENT", "ID", "MPHashContent" },
        { "IDXCONTENTTITLE", "DJDBCONTENT", "TITLE", "MPAVLTreeContentTitle" },
        { "IDXSONGPLAYLISTTRACKNO", "DJDBSONGPLAYLIST", "TRACKNO", "MPAVLTreeTrackNo" },
        { "IDXPLAYLIST", "DJDBPLAYLIST", "ID", "MPHashPlaylist" },
        { "IDXCUE", "DJDBHOTCUEBANKPOINT", "ID", "MPHashHotCueBankPoint" },
        { "IDXMASCONTENT", "DJMDCONTENT", "ID", "HashMasContent" },
        { "IDXMASCONTENTTITLE", "DJMDCONTENT", "TITLE", "AVLTreeMasContentTitle" },
        { "IDXMASSONGPLAYLIST", "DJMDSONGPLAYLIST", "PLAYLISTID", "HashMasSongPlaylist" },
        { "IDXMASHOTCUEBANKLIST", "DJMDHOTCUEBANKLIST", "ID", "HashMasHotCueBankList" },
        { "IDXMASLEFTBUFCOND", "DJMDLEFTBUF", "CONDITION", "SHashMasLeftBufCond" },
        { "IDXEXTCUEOPTION", "DJEDCUEOPTION", "CUEID", "HashExtCueOption" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.index);
        edb_Table* const t = table (c.table);
        ASSERT_NE (t, nullptr);
        edb_Index* const index = edb_index_find (t, c.index);
        ASSERT_NE (index, nullptr);
        ASSERT_NE (index->kind, nullptr);
        EXPECT_EQ (index->kind->name, c.kind);
        // Every IndexDef describes a single-column index, so each key list must have exactly one
        // entry.
        ASSERT_EQ (index->keyColumns.size(), 1u);
        EXPECT_EQ (t->columns[size_t (index->keyColumns[0])].name, c.column);
    }
    // Every index of both schemas exists on its table, and no table has one more.
    size_t total = 0;
    // Walks the schema lists themselves, so a new index in either list is checked here
    // automatically, but it also changes the expected 45 below.
    for (const auto* schema : { &cellar::schema::deviceSchema(), &cellar::schema::librarySchema() })
        for (size_t i = 0; i < schema->indexCount; ++i)
        {
            SCOPED_TRACE (schema->indexes[i].name);
            EXPECT_NE (edb_index_find (table (schema->indexes[i].table), schema->indexes[i].name), nullptr);
            ++total;
        }
    size_t onTables = 0;
    // Counts the indexes the tables actually hold; this equals the list count only if no table
    // carries an index beyond the lists.
    for (const auto* schema : { &cellar::schema::deviceSchema(), &cellar::schema::librarySchema() })
        for (size_t i = 0; i < schema->tableCount; ++i)
            onTables += table (schema->tables[i].name)->indexes.size();
    // 45 is the combined length of the device and library index lists.
    EXPECT_EQ (total, 45u);
    EXPECT_EQ (onTables, total);
}

TEST (Schema, UniqueIdIndexesRefuseASecondRow)
{
    CellarTestDb db;
    db.createLibrary();
    ASSERT_EQ (db.openDevice(), 0);
    // IDXMASPLAYLIST and IDXCONTENT are unique; IDXMASHOTCUEBANKLIST is not.
    const int32_t id = 5, seq = 1, zero = 0;
    const uint8_t attribute = 0;
    // Values in LIST_COLUMNS order: ID 5, SEQ 1, NAME "A", IMAGEID 0, ATTRIBUTE as one byte for
    // BIT8, and PARENTID 0, with one zero serving both INT32 columns.
    const void* const list[] = { &id, &seq, u"A", &zero, &attribute, &zero };
    EXPECT_EQ (edb_dyn_Insert_ ("djmdPlaylist", 6, list), 0);
    // Inserting the same row again must fail on the unique playlist ID index, leaving one row.
    EXPECT_NE (edb_dyn_Insert_ ("djmdPlaylist", 6, list), 0);
    EXPECT_EQ (cellartest::rowCount ("DJMDPLAYLIST"), 1);
    // The hot cue bank list has the same six columns, so the same values fit; its ID index accepts
    // the duplicate, giving 2 rows.
    EXPECT_EQ (edb_dyn_Insert_ ("djmdHotCueBankList", 6, list), 0);
    EXPECT_EQ (edb_dyn_Insert_ ("djmdHotCueBankList", 6, list), 0);
    EXPECT_EQ (cellartest::rowCount ("DJMDHOTCUEBANKLIST"), 2);

    // Adds one device track through the exported call; the assert ties it to ID 1, which the
    // duplicate insert below reuses.
    const int32_t trackId = DevAddContent_ (u"/m/", u"a.mp3", nullptr, u"A", 0, 0, 0, 12800, 200, 1, 320, 16, nullptr,
                                            1, 0, 2020, 0, 0, 0, 0, nullptr, 0, 0, 0, 7, 1, nullptr, nullptr, 100, 1, 0,
                                            nullptr, 44100, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ (trackId, 1);
    // 50 slots, the width of CONTENT_COLUMNS, all null except ID; the insert must fail on the
    // unique IDXCONTENT and leave the one track.
    std::vector<const void*> track (50, nullptr);
    track[0] = &trackId;
    EXPECT_NE (edb_dyn_Insert_ ("djdbContent", 50, track.data()), 0);
    EXPECT_EQ (cellartest::rowCount ("DJDBCONTENT"), 1);
}

TEST (Schema, WorkTablesStartEmptyAndTheLeftBufferHasDefaults)
{
    CellarTestDb db;
    const int32_t condition = 3, key = 9;
    // Only columns 0, 3 and 9 get values; columns 5 and 6 stay null so that their defaults fill
    // in.
    std::vector<const void*> leftBuf (14, nullptr);
    leftBuf[0] = &condition;
    leftBuf[3] = u"item";
    leftBuf[9] = &key;
    ASSERT_EQ (edb_dyn_Insert_ ("djmdLeftBuf", 14, leftBuf.data()), 0);
    const int32_t historyId = 1;
    const void* const history[] = { &historyId, nullptr };
    // djmdHistory takes two values, and the second is left null.
    ASSERT_EQ (edb_dyn_Insert_ ("djmdHistory", 2, history), 0);

    int32_t error = 0;
    // Reads the left-buffer row back through a collected select with no filter and no order.
    edb_dyn_RowSet rows = edb_dyn_SelectMaterialized_ (&error, "DJMDLEFTBUF", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE (rows, nullptr);
    edb_dyn_Row row = edb_dyn_GetNextRow_ (rows, &error);
    ASSERT_NE (row, nullptr);
    // RK and RV left out read 0 and the empty text: the only defaults of the library schema.
    const void* rk = edb_dyn_GetColumnValueInternal_ (row, 5);
    ASSERT_NE (rk, nullptr);
    EXPECT_EQ (*static_cast<const int32_t*> (rk), 0);
    uint8_t copied = 0;
    // GetColumnValue_ may hand back a copy, flagged in copied, and only a copy is freed.
    const void* rv = edb_dyn_GetColumnValue_ (row, 6, &copied);
    ASSERT_NE (rv, nullptr);
    EXPECT_EQ (*static_cast<const char16_t*> (rv), u'\0');
    if (copied)
        DeleteDllHeap (const_cast<void*> (rv));
    edb_dyn_CloseRowSet_ (rows);
    const Described leftBufColumns = describe ("DJMDLEFTBUF");
    ASSERT_EQ (leftBufColumns.columns, 14);
    // Only columns 5 and 6 may report a default, and every other column must report none.
    for (int32_t c = 0; c < 14; ++c)
        EXPECT_EQ (leftBufColumns.hasDefault[size_t (c)], c == 5 || c == 6) << leftBufColumns.names[size_t (c)];
    // The content list sets no defaults, so no DJMDCONTENT column may report one.
    for (const bool d : describe ("DJMDCONTENT").hasDefault)
        EXPECT_FALSE (d);

    // After the restart the memory tables come back without the rows inserted above; DJMDBPMRANGE
    // is the exception and must hold 7 rows.
    db.restart();
    for (const char* memory : { "DJMDLEFTBUF", "DJMDHISTORY", "DJMDSONGHISTORY", "DJMDTRACKSORT", "DJDBTRACKCUE" })
        EXPECT_EQ (cellartest::rowCount (memory), 0) << memory;
    EXPECT_EQ (cellartest::rowCount ("DJMDBPMRANGE"), 7);
}

TEST (Schema, CreationStopsAtTheFirstFailure)
{
    CellarTestDb db;
    using namespace cellar::schema;
    const ColumnDef columns[] = { { "ID", "INT32" } };
    // Three bound tables with an unknown store in the middle: TESTBEFORE is created, TESTBROKEN
    // fails, and TESTAFTER must never be reached.
    const TableDef tables[] = { { "TESTBEFORE", MASTER_STORE, true, columns, 1 },
                                { "TESTBROKEN", "NOSUCHSTORE", true, columns, 1 },
                                { "TESTAFTER", MASTER_STORE, true, columns, 1 } };
    // The index is on a table that does get created, yet it must be missing too: indexes come
    // after all tables, so the stop at TESTBROKEN skips them as well.
    const IndexDef indexes[] = { { "IDXTESTBEFORE", "TESTBEFORE", "ID", "HashMasGenre", "" } };
    const SchemaDefinition broken { tables, 3, indexes, 1 };
    const int32_t result = edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        const int32_t r = createSchema (f, broken);
        // The condition is cleared from the frame after createSchema returns it, so only the
        // returned value carries it out.
        edb_proc_Clear (f);
        return r;
    });
    EXPECT_EQ (result, -6510);
    EXPECT_NE (table ("TESTBEFORE"), nullptr);
    EXPECT_EQ (table ("TESTBROKEN"), nullptr);
    EXPECT_EQ (table ("TESTAFTER"), nullptr);
    EXPECT_EQ (edb_index_find (table ("TESTBEFORE"), "IDXTESTBEFORE"), nullptr);
}
