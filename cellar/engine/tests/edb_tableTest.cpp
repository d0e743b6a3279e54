/*
 * Tests table management on the Engine fixture from the table test support, which runs a context
 * over an in-memory file system with named memory stores and page files. Tables bound to stores
 * share one number sequence, while store-less tables count on their own. Tables are found by name
 * through chains keyed on the first character, and their stores open and close by name. Committed
 * rows reach the store files and survive restart; a test then registers the stores and recreates
 * the tables in the same order to read its rows back. Many checks read the error code a failing
 * call left, through takeError.
 */
#include "cellar/engine/edb_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/tests/TableTestSupport.h"

using namespace tabletest;

namespace
{
/** The library side of a schema: MASTER and EXTENDED memory stores. */
void libraryStores (Engine& e)
{
    // Called again after each restart, because the stores must be registered before the tables
    // that load from them.
    e.memoryStore ("MASTER", "/datafile.edb");
    e.memoryStore ("EXTENDED", "/ExtData.edb");
}
}

TEST (Tables, NumberedOverAllStoresFilledEmptiedAndReloaded)
{
    Engine e;
    libraryStores (e);
    // Tables in the two memory stores take numbers 1, 2 and 3 in creation order across stores. The
    // store-less table starts its own count at 1 and carries EDB_TABLE_UNBOUND.
    auto* a = e.table ("djmdA", "MASTER");
    auto* b = e.table ("djedB", "EXTENDED");
    auto* c = e.table ("djmdC", "master");           // store names ignore case
    auto* tmp = e.table ("Work", nullptr);
    ASSERT_TRUE (a && b && c && tmp);
    EXPECT_EQ (a->number, 1u);
    EXPECT_EQ (b->number, 2u);
    EXPECT_EQ (c->number, 3u);
    EXPECT_EQ (tmp->number, 1u);                      // a counter of its own
    EXPECT_NE (tmp->flags & EDB_TABLE_UNBOUND, 0u);
    // Lookup ignores case and any '(' suffix.
    EXPECT_EQ (edb_table_find (e.ctx, "DJMDC"), c);
    EXPECT_EQ (edb_table_find (e.ctx, "djmdc(ID)"), c);

    for (int32_t i = 1; i <= 20; ++i) ASSERT_TRUE (e.insert (a, i, "a" + std::to_string (i)));
    ASSERT_TRUE (e.insert (b, 7, "b7"));
    ASSERT_TRUE (e.insert (tmp, 1, "scratch"));
    // Commit writes the rows into the store files. The Work row has no file to go to.
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    EXPECT_EQ (edb_table_row_count (a), 20);

    // Emptied: every row of djmdC goes, those of djmdA stay.
    ASSERT_TRUE (e.insert (c, 1, "c1"));
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    // A null condition deletes every row of djmdC. The delete is committed, so the file holds the
    // emptied table.
    ASSERT_TRUE (edb_dml_DeleteWhere (c, nullptr, nullptr, nullptr));
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    storagetest::saveBytesArtifact ("datafile.edb", e.fs.files()["/datafile.edb"]);

    // After restart the stores are registered and the tables recreated in the same order, so each
    // gets back the number its file records carry.
    e.restart();
    libraryStores (e);
    a = e.table ("djmdA", "MASTER");
    b = e.table ("djedB", "EXTENDED");
    c = e.table ("djmdC", "MASTER");
    tmp = e.table ("Work", nullptr);
    ASSERT_TRUE (a && b && c && tmp);
    Rows expected;
    for (int32_t i = 1; i <= 20; ++i) expected[i] = "a" + std::to_string (i);
    EXPECT_EQ (e.rows ("djmdA"), expected);
    EXPECT_EQ (e.rows ("djedB"), (Rows { { 7, "b7" } }));
    EXPECT_TRUE (e.rows ("djmdC").empty());
    EXPECT_TRUE (e.rows ("Work").empty());            // a table bound to no store keeps nothing
    EXPECT_EQ (edb_table_row_count (a), 20);
}

TEST (Tables, LoadedRowsWaitForTheTableOfTheirNumber)
{
    Engine e;
    e.memoryStore ("MASTER", "/datafile.edb");
    auto* one = e.table ("One", "MASTER");
    ASSERT_NE (e.table ("Two", "MASTER"), nullptr);
    auto* three = e.table ("Three", "MASTER");
    ASSERT_TRUE (e.insert (one, 1, "first") && e.insert (three, 3, "third"));
    ASSERT_TRUE (edb_tx_Commit (e.ctx));

    // The file now holds records of tables 1 and 3 only.
    e.restart();
    // Only One and Two are created before reading. Three's records stay in the loaded data until a
    // table numbered 3 appears.
    e.memoryStore ("MASTER", "/datafile.edb");
    ASSERT_NE (e.table ("One", "MASTER"), nullptr);
    ASSERT_NE (e.table ("Two", "MASTER"), nullptr);
    EXPECT_EQ (e.rows ("One"), (Rows { { 1, "first" } }));
    EXPECT_TRUE (e.rows ("Two").empty());
    EXPECT_EQ (edb_table_find (e.ctx, "Three"), nullptr);   // its rows wait unseen
    // Created third, it gets number 3 and the waiting rows.
    ASSERT_NE (e.table ("Three", "MASTER"), nullptr);
    EXPECT_EQ (e.rows ("Three"), (Rows { { 3, "third" } }));
}

TEST (Tables, NameChainsByFirstCharacterKeptThroughDropAndClose)
{
    Engine e;
    // Chain = class of the first character modulo 13: digits 1-10, letters 11-36.
    struct Case { const char* name; size_t chain; };
    // Worked chains: 'A' is class 11, so chain 11; 'c' is class 13, so 13 mod 13 = 0; 'M' is class
    // 23, so chain 10; 'z' is class 36, so 36 mod 13 = 10. '_' and the non-ASCII first byte land
    // on chain 1, like '0'.
    const Case cases[] = {
        { "0zero", 1 },  { "9nine", 10 }, { "Alpha", 11 }, { "alpha2", 11 }, { "Bravo", 12 },
        { "charlie", 0 }, { "Mike", 10 },  { "zulu", 10 },  { "_under", 1 },  { "\xc3\xa9t\xc3\xa9", 1 },
    };
    std::vector<edb_Table*> made;
    for (const auto& c : cases)
    {
        made.push_back (e.table (c.name, nullptr));
        ASSERT_NE (made.back(), nullptr) << c.name;
    }
    size_t entries = 0;
    // The chain sizes sum to the table count, and each table is found in its own chain, so each
    // table sits in exactly one chain.
    for (const auto& chain : e.ctx->tableNameChains) entries += chain.size();
    EXPECT_EQ (entries, made.size());
    for (size_t i = 0; i < made.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        const auto& chain = e.ctx->tableNameChains[cases[i].chain];
        EXPECT_NE (std::find (chain.begin(), chain.end(), made[i]), chain.end());
        EXPECT_EQ (edb_table_find (e.ctx, cases[i].name), made[i]);
    }
    // Names compare without case and up to a '(': equal names share a chain whatever the case.
    EXPECT_EQ (edb_table_find (e.ctx, "ALPHA"), made[2]);
    EXPECT_EQ (edb_table_find (e.ctx, "ALPHA2(ID)"), made[3]);
    EXPECT_EQ (edb_table_find (e.ctx, "ZULU"), made[7]);
    EXPECT_EQ (edb_table_find (e.ctx, "\xc3\x89t\xc3\xa9"), nullptr);   // no folding beyond ASCII
    EXPECT_EQ (edb_table_find (e.ctx, "Alph"), nullptr);
    EXPECT_EQ (edb_table_find (e.ctx, ""), nullptr);

    // Of two tables with one name the older is found, whatever was looked up in between.
    auto* second = e.table ("MIKE", nullptr);
    ASSERT_NE (second, nullptr);
    for (const char* name : { "mike", "zulu", "9nine", "MIKE" }) ASSERT_NE (edb_table_find (e.ctx, name), nullptr);
    EXPECT_EQ (edb_table_find (e.ctx, "mike"), made[6]);
    // Dropping the older table unlinks it, so the lookup falls through to MIKE. Chain 10 keeps
    // 9nine, zulu and MIKE.
    edb_table_drop (made[6]);
    EXPECT_EQ (edb_table_find (e.ctx, "mike"), second);
    const auto& ten = e.ctx->tableNameChains[10];
    EXPECT_EQ (std::count (ten.begin(), ten.end(), made[6]), 0);
    EXPECT_EQ (ten.size(), 3u);

    // Closing the context empties every chain, and a table made afterwards is found again.
    edb_context_close (e.ctx);
    for (const auto& chain : e.ctx->tableNameChains) EXPECT_TRUE (chain.empty());
    EXPECT_EQ (edb_table_find (e.ctx, "Alpha"), nullptr);
    auto* again = e.table ("alpha", nullptr);
    EXPECT_EQ (edb_table_find (e.ctx, "Alpha"), again);
}

TEST (Tables, EveryTableOfAPageStoreGetsItsOwnChainInCreationOrder)
{
    Engine e;
    e.pageFile ("/export.tdb");
    // Each table of the page-file store gets its own copy of the store.
    auto* d1 = e.table ("djdbFirst", "External");
    auto* d2 = e.table ("djdbSecond", "External");
    ASSERT_TRUE (d1 && d2);
    ASSERT_NE (d1->store, d2->store);                  // one copy of the store each
    EXPECT_FALSE (edb_table_store_open (d1));          // the page manager starts closed
    // An insert while the page manager is closed fails with EDB_ERR_TABLE_STORE_CLOSED.
    EXPECT_FALSE (e.insert (d1, 1, "x"));
    EXPECT_EQ (e.takeError(), EDB_ERR_TABLE_STORE_CLOSED);

    ASSERT_TRUE (edb_pager_open_named (e.ctx, "PGM1", "/export.tdb"));
    ASSERT_TRUE (e.insert (d1, 1, "one") && e.insert (d2, 2, "two") && e.insert (d2, 3, "three"));
    // Uncommitted changes keep the page manager open.
    EXPECT_FALSE (edb_pager_close_named (e.ctx, "PGM1"));
    EXPECT_EQ (e.takeError(), EDB_ERR_UNCOMMITTED);
    EXPECT_TRUE (edb_table_store_open (d1));
    EXPECT_EQ (e.rows ("djdbSecond"), (Rows { { 2, "two" }, { 3, "three" } }));
    // After the commit the close succeeds, and the tables' store reads as closed again.
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    ASSERT_TRUE (edb_pager_close_named (e.ctx, "PGM1"));
    EXPECT_FALSE (edb_table_store_open (d2));
    storagetest::saveBytesArtifact ("export.tdb", e.fs.files()["/export.tdb"]);

    // Chain 0 belongs to the first table created, chain 1 to the second.
    const auto file = e.fs.files()["/export.tdb"];
    // At least one 4096-byte page is written. The header's entry count of 2 is one chain per
    // table, in creation order.
    ASSERT_GE (file.size(), 4096u);
    EXPECT_EQ (storagetest::getU32 (file, PGM_H_ENTRIES), 2u);

    e.restart();
    e.pageFile ("/export.tdb");
    d1 = e.table ("djdbFirst", "External");
    d2 = e.table ("djdbSecond", "External");
    // Reopened under the same name and path, the page manager gives each table back its own rows.
    ASSERT_TRUE (edb_pager_open_named (e.ctx, "PGM1", "/export.tdb"));
    EXPECT_EQ (e.rows ("djdbFirst"), (Rows { { 1, "one" } }));
    EXPECT_EQ (e.rows ("djdbSecond"), (Rows { { 2, "two" }, { 3, "three" } }));
    EXPECT_EQ (edb_table_row_count (d2), 2);
}

TEST (Tables, StoresOpenedAndClosedByName)
{
    Engine e;
    // With INIT_CLOSED=T, MASTER stays closed after registration, so T's store starts closed.
    e.memoryStore ("MASTER", "/datafile.edb", "VALIDATE=T,INIT_CLOSED=T");
    e.pageFile ("/export.tdb");
    auto* t = e.table ("T", "MASTER");
    ASSERT_NE (t, nullptr);
    EXPECT_FALSE (edb_table_store_open (t));

    struct Case { const char* what; bool open; const char* store; const char* path; int32_t error; };
    // The cases run in order and share state: open must come before open twice and close. close
    // uses a lowercase name to show that store names ignore case. Each case checks both the
    // boolean and the error code.
    const Case cases[] = {
        { "unknown store",             true,  "Nowhere",  "/x.edb",        EDB_ERR_UNKNOWN_STORE },
        { "page-manager store",        true,  "External", "/x.edb",        EDB_ERR_STORE_BOUND },
        { "no path",                   true,  "MASTER",   "",              EDB_ERR_INTERNAL },
        { "close before open",         false, "MASTER",   nullptr,         EDB_ERR_STORE_NOT_OPEN },
        { "open",                      true,  "MASTER",   "/datafile.edb", 0 },
        { "open twice",                true,  "MASTER",   "/datafile.edb", EDB_ERR_STORE_OPEN },
        { "close",                     false, "master",   nullptr,         0 },
        { "close twice",               false, "MASTER",   nullptr,         EDB_ERR_STORE_NOT_OPEN },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const bool ok = c.open ? edb_store_open_named (e.ctx, c.store, c.path) : edb_store_close_named (e.ctx, c.store);
        EXPECT_EQ (ok, c.error == 0);
        EXPECT_EQ (e.takeError(), c.error);
    }

    // A row set open on one of its tables keeps a store open.
    ASSERT_TRUE (edb_store_open_named (e.ctx, "MASTER", "/datafile.edb"));
    ASSERT_TRUE (e.insert (t, 1, "kept"));
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    // The open row set on T makes closing MASTER fail with EDB_ERR_UNCOMMITTED until the cursor is
    // closed.
    auto* cursor = edb_rs_Open (e.ctx, "T", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, true);
    ASSERT_NE (cursor, nullptr);
    EXPECT_FALSE (edb_store_close_named (e.ctx, "MASTER"));
    EXPECT_EQ (e.takeError(), EDB_ERR_UNCOMMITTED);
    edb_rs_Close (cursor);
    ASSERT_TRUE (edb_store_close_named (e.ctx, "MASTER"));
    // With MASTER closed, the row count is -1 and the error is EDB_ERR_TABLE_STORE_CLOSED.
    // Reopening brings back the committed row.
    EXPECT_EQ (edb_table_row_count (t), -1);
    EXPECT_EQ (e.takeError(), EDB_ERR_TABLE_STORE_CLOSED);
    ASSERT_TRUE (edb_store_open_named (e.ctx, "MASTER", "/datafile.edb"));
    EXPECT_EQ (e.rows ("T"), (Rows { { 1, "kept" } }));
}

TEST (Tables, FirstTableFailsWhenAStoreFileCannotBeOpened)
{
    Engine e;
    e.memoryStore ("MASTER", "/datafile.edb");
    // With reads failing from the start, the store file cannot be opened during creation: no table
    // is made and EDB_ERR_FILE_IO is left.
    e.fs.failReadsAfter (0);
    EXPECT_EQ (e.table ("T", "MASTER"), nullptr);
    e.fs.failReadsAfter (-1);
    EXPECT_EQ (e.takeError(), EDB_ERR_FILE_IO);
    EXPECT_EQ (edb_table_find (e.ctx, "T"), nullptr);
    EXPECT_NE (e.table ("T", "MASTER"), nullptr);   // the next creation tries the stores again
}

TEST (Tables, UnknownStoreAndBadColumnTypesCreateNothing)
{
    Engine e;
    e.memoryStore ("MASTER", "/datafile.edb");
    // Neither an unknown store nor a BOOL column type creates a table.
    EXPECT_EQ (e.table ("T", "NoSuchStore"), nullptr);
    EXPECT_EQ (e.takeError(), EDB_ERR_UNKNOWN_STORE);
    const char* names[] = { "A" };
    const char* types[] = { "BOOL" };                 // an operator result, never a column type
    EXPECT_EQ (edb_table_create (e.ctx, "T", "MASTER", true, true, 1, names, types, nullptr), nullptr);
    EXPECT_EQ (e.takeError(), EDB_ERR_COMPONENT);
    // Neither failure used up a table number.
    auto* t = e.table ("T", "MASTER");
    ASSERT_NE (t, nullptr);
    // t still gets number 1, so failed creations leave the counter untouched.
    EXPECT_EQ (t->number, 1u);
}

TEST (Tables, ColumnsWithoutValueGetTheirDefaultOrTheNullSentinel)
{
    Engine e;
    e.memoryStore ("MASTER", "/datafile.edb");
    const int32_t seven = 7;
    const EngineText dflt ("none");
    const char* names[] = { "ID", "NAME", "N" };
    const char* types[] = { "INT32", "VARCHAR", "INT32" };
    // ID has no default, NAME defaults to "none", and N defaults to 7.
    const void* defaults[] = { nullptr, dflt.p, &seven };
    auto* t = edb_table_create (e.ctx, "T", "MASTER", true, true, 3, names, types, defaults);
    ASSERT_NE (t, nullptr);
    const int32_t id = 1;
    // EDB_VALUE_DEFAULT asks for NAME's default. The null pointer for N does not, so N reads back
    // 0 rather than 7.
    const void* values[] = { &id, EDB_VALUE_DEFAULT, nullptr };
    ASSERT_TRUE (edb_row_insert (t, values));
    auto* c = edb_rs_Open (e.ctx, "T", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, false);
    ASSERT_NE (c, nullptr);
    const edb_Row* r = edb_rs_Next (c);
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (textOf (edb_column_address (t, r->record, 1)), "none");
    EXPECT_EQ (idOf (t, r->record, 2), 0);            // no value and no sentinel registered: zero
    edb_rs_Close (c);
}

TEST (Tables, ALoadedRowThatDoesNotFitItsTableIsRefused)
{
    // The one record of table 1 lies at file offset 20 (file header) + 164 (chunk header): its
    // header word, ID at +4, then NAME in short form at +8, whose first byte gives the length.
    struct Case { const char* what; size_t at; uint8_t byte; int32_t error; };
    // The record starts at 20 + 164 = 184, and its NAME length byte is at 184+8. Writing 255 there
    // claims 2n+3 = 255, so n = 126 characters in a record sized for "abc". The other case writes
    // into the record's header word.
    const Case cases[] = {
        { "intact",                        0,            0,    0 },
        { "text longer than its room",     184 + 8,      255,  EDB_ERR_FILE_DAMAGED },
        { "header names another slot",     184 + 3,      0x20, EDB_ERR_FILE_DAMAGED },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Engine e;
        e.memoryStore ("MASTER", "/datafile.edb", "VALIDATE=F");
        auto* t = e.table ("T", "MASTER");
        ASSERT_TRUE (e.insert (t, 1, "abc"));
        ASSERT_TRUE (edb_tx_Commit (e.ctx));
        const auto bytes = e.fs.files()["/datafile.edb"];
        // The table number sits in the header word from bit 5, 16 bits wide. The NAME length byte
        // for "abc" is 2*3+3 = 9.
        ASSERT_EQ (storagetest::getU32 (bytes, 184) >> 5 & 0xFFFF, 1u);   // table 1's record where expected
        ASSERT_EQ (bytes[184 + 8], 2 * 3 + 3);
        // The byte is patched after restart and before the store is registered again, so the next
        // load reads the damaged file.
        e.restart();
        if (c.at != 0)
        {
            platform::OpenMode mode;
            mode.writable = true;
            auto f = e.fs.open ("/datafile.edb", mode);
            ASSERT_NE (f, nullptr);
            ASSERT_EQ (f->write (int64_t (c.at), &c.byte, 1), 1);
        }
        e.memoryStore ("MASTER", "/datafile.edb", "VALIDATE=F");
        t = e.table ("T", "MASTER");
        // A damaged record makes table creation fail with EDB_ERR_FILE_DAMAGED; the intact file
        // loads its row.
        EXPECT_EQ (t != nullptr, c.error == 0);
        EXPECT_EQ (e.takeError(), c.error);
        if (t != nullptr) EXPECT_EQ (e.rows ("T"), (Rows { { 1, "abc" } }));
    }
}

TEST (Tables, DefragmentationKeepsRowsAndRebuildsIndexes)
{
    Engine e;
    e.memoryStore ("MASTER", "/datafile.edb");
    e.pageFile ("/export.tdb");
    // The HashId index kind must be registered before an index of that kind can be built on ID.
    ASSERT_TRUE (e.indexKind ("HashId"));
    auto* t = e.table ("T", "MASTER");
    ASSERT_NE (e.index ("HashId", "idxId", "T", "ID"), nullptr);
    for (int32_t id = 1; id <= 300; ++id) ASSERT_TRUE (e.insert (t, id, "row " + std::to_string (id)));
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    // Deletes every ID not divisible by 3, leaving 100 rows (3, 6, ..., 300) as pending changes.
    ASSERT_TRUE (edb_dml_DeleteWhere (t, [] (void*, const edb_Row* r) { return idOf (r->table, r->record) % 3 != 0; }, nullptr, nullptr));

    EXPECT_FALSE (edb_store_defragment (e.ctx, "MASTER"));   // not with changes pending
    EXPECT_EQ (e.takeError(), EDB_ERR_UNCOMMITTED);
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    const size_t before = e.fs.files()["/datafile.edb"].size();
    // Defragmenting the committed store shrinks the file but keeps all 100 rows. The rebuilt index
    // finds 150, a multiple of 3, but not 151.
    ASSERT_TRUE (edb_store_defragment (e.ctx, "MASTER"));
    EXPECT_LT (e.fs.files()["/datafile.edb"].size(), before);
    EXPECT_EQ (e.rows ("T").size(), 100u);
    EXPECT_EQ (e.lookup ("T", "idxId", "=", { 150 }), std::vector<int32_t> { 150 });
    EXPECT_TRUE (e.lookup ("T", "idxId", "=", { 151 }).empty());

    // External is a page-file store, so it is refused with EDB_ERR_STORE_BOUND.
    EXPECT_FALSE (edb_store_defragment (e.ctx, "External"));
    EXPECT_EQ (e.takeError(), EDB_ERR_STORE_BOUND);
    const char* path = nullptr;
    int64_t open = -1;
    // As called here, item 3 returns a store's path and item 4 whether its page manager is open: 0
    // before PGM1 opens, 1 after.
    ASSERT_TRUE (edb_store_info (e.ctx, "MASTER", 3, nullptr, &path));
    EXPECT_STREQ (path, "/datafile.edb");
    ASSERT_TRUE (edb_store_info (e.ctx, "External", 4, &open, nullptr));
    EXPECT_EQ (open, 0);                                       // its page manager is closed
    ASSERT_TRUE (edb_pager_open_named (e.ctx, "PGM1", nullptr));
    ASSERT_TRUE (edb_store_info (e.ctx, "External", 4, &open, nullptr));
    EXPECT_EQ (open, 1);
}

TEST (Tables, ADroppedTableLeavesNothingBehind)
{
    Engine e;
    // An index on Second's NAME, a pending insert and an open row set all depend on Second before
    // it is dropped.
    ASSERT_TRUE (e.indexKind ("AVLTreeName"));
    auto* first = e.table ("First", nullptr);
    auto* second = e.table ("Second", nullptr);
    ASSERT_EQ (second->number, 2u);
    ASSERT_NE (e.index ("AVLTreeName", "idxName", "Second", "NAME"), nullptr);
    ASSERT_TRUE (e.insert (second, 1, "x"));
    auto* c = edb_rs_Open (e.ctx, "Second", "idxName", nullptr, nullptr, nullptr, "ALL", 0, nullptr, true);
    ASSERT_NE (c, nullptr);
    // Dropping removes the row set, the pending index change, the name and the unbound number 2.
    edb_table_drop (second);
    EXPECT_TRUE (e.ctx->cursors.empty());              // its row set went with it
    EXPECT_TRUE (e.ctx->changedIndexes.empty());
    EXPECT_EQ (edb_table_find (e.ctx, "Second"), nullptr);
    EXPECT_EQ (edb_rt_UnboundTable (e.ctx, 2), nullptr);
    // Number 2 was the highest in use, so the next table reuses it. The commit then runs with
    // Second gone, and First is still found.
    auto* again = e.table ("Again", nullptr);
    EXPECT_EQ (again->number, 2u);                      // the trailing number is free again
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    EXPECT_EQ (edb_table_find (e.ctx, "First"), first);
}
