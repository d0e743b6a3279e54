/*
 * Tests row sets (cursors) and DML statements on two kinds of table storage. TwoStores uses an
 * Engine to build the table "Mem" on the memory store MASTER and the table "Dev" on the page-file
 * store External. Each table gets a unique hash index on ID and a tree index on NAME, and twelve
 * committed rows. A cursor is opened by edb_rs_Open with a table, an optional index, a filter with
 * its destructor and data, an operator, its keys and an incremental flag; it is read with
 * edb_rs_Next until that returns null, then closed. The tests check that every scan kind, filter
 * and sort gives the same rows, that a failed open leaves nothing behind, and how delete and
 * update statements work with the open transaction and with rollback.
 */
#include "cellar/engine/edb_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/tests/TableTestSupport.h"

using namespace tabletest;

namespace
{
using Ids = std::vector<int32_t>;

// A filter gets its filter data, unused here, and a row; evenId keeps the rows whose ID is even.
bool evenId (void*, const edb_Row* r) { return idOf (r->table, r->record) % 2 == 0; }
bool everyRow (void*, const edb_Row*) { return true; }

// Counts calls to countDestroy, the destructor passed for filter data or update state. The tests
// reset the count to 0 and then expect exactly 1 after an open, a close or a statement, whether
// that call succeeds or fails.
int destroyed = 0;
void countDestroy (void*) { ++destroyed; }
// Only the address of token is passed, as filter data; its value is never read.
int token = 0;   // filter data: any non-null pointer

/** The library store with table "Mem" and the device page file with table "Dev", both with a
    hash index on ID and a tree index on NAME, holding ids 1..12 named "n01".."n12". */
struct TwoStores
{
    // Setup order: stores and index kinds are registered, the tables are created, PGM1 is opened,
    // and only then are the indexes created and the rows inserted. pageFile registers PGM1 with
    // INIT_CLOSED, which is why it is opened here. The rows go in from id 12 down to 1, so the
    // ascending order of tree scans is not insertion order.
    explicit TwoStores (Engine& engine) : e (engine)
    {
        e.memoryStore ("MASTER", "/datafile.edb");
        e.pageFile ("/export.tdb");
        EXPECT_TRUE (e.indexKind ("HashId", "MAJ=7,UNIQUE=T") && e.indexKind ("AVLTreeName")
                     && e.indexKind ("MPHashId", "MAJ=7,UNIQUE=T") && e.indexKind ("MPAVLTreeName"));
        mem = e.table ("Mem", "MASTER");
        dev = e.table ("Dev", "External");
        EXPECT_TRUE (edb_pager_open_named (e.ctx, "PGM1", nullptr));
        EXPECT_NE (e.index ("HashId", "idxId", "Mem", "ID"), nullptr);
        EXPECT_NE (e.index ("AVLTreeName", "idxName", "Mem", "NAME"), nullptr);
        EXPECT_NE (e.index ("MPHashId", "idxId", "Dev", "ID"), nullptr);
        EXPECT_NE (e.index ("MPAVLTreeName", "idxName", "Dev", "NAME"), nullptr);
        for (auto* t : { mem, dev })
            for (int32_t id = 12; id >= 1; --id) EXPECT_TRUE (e.insert (t, id, name (id)));
        // One commit makes all 24 rows the committed state that later rollbacks return to.
        EXPECT_TRUE (edb_tx_Commit (e.ctx));
    }
    // Pads ids below 10 with a zero, as in 3 → "n03" and 12 → "n12", so the text order of the
    // names follows the numeric order of the ids.
    static std::string name (int32_t id) { return std::string ("n") + (id < 10 ? "0" : "") + std::to_string (id); }

    Engine& e;
    edb_Table* mem = nullptr;
    edb_Table* dev = nullptr;
};

// Reads on from the cursor's current position; it neither rewinds nor closes the cursor.
Ids readAll (edb_Cursor* c)
{
    Ids out;
    while (const edb_Row* r = edb_rs_Next (c)) out.push_back (idOf (r->table, r->record));
    return out;
}

Ids sorted (Ids v) { std::sort (v.begin(), v.end()); return v; }
}

TEST (RowSets, EveryScanKindSeesTheSameRows)
{
    Engine e;
    TwoStores s (e);
    // The open transaction deleted 4 and inserted 13: every scan skips the one and sees the other.
    for (auto* t : { s.mem, s.dev })
    {
        ASSERT_TRUE (edb_dml_DeleteWhere (t, [] (void*, const edb_Row* r) { return idOf (r->table, r->record) == 4; }, nullptr, nullptr));
        ASSERT_TRUE (e.insert (t, 13, "n13"));
    }
    const EngineText n03 ("n03"), n08 ("n08");
    const int32_t six = 6, four = 4;
    struct Case { const char* what; const char* index; const char* op; std::vector<const void*> keys; bool ordered; Ids all; Ids even; };
    // The hash lookup is given two keys, 6 and 4, and the deleted 4 adds nothing. The BR range is
    // inclusive at both ends and runs downward, so it gives 8 to 3 without the deleted 4. Results
    // of unordered cases are sorted before they are compared.
    const Case cases[] = {
        { "whole table",        nullptr,   nullptr, {},                false, { 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13 }, { 2, 6, 8, 10, 12 } },
        { "hash lookup",        "idxId",   "=",     { &six, &four },   false, { 6 },                                     { 6 } },
        { "tree, all keys",     "idxName", "ALL",   {},                true,  { 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13 }, { 2, 6, 8, 10, 12 } },
        { "tree, range down",   "idxName", "BR",    { n03.p, n08.p },  true,  { 8, 7, 6, 5, 3 },                         { 8, 6 } },
    };
    // Each case runs four ways, materialised or incremental and with or without the evenId filter,
    // and every way must give the same rows.
    for (const char* table : { "Mem", "Dev" })
        for (const auto& c : cases)
            for (const bool incremental : { false, true })
                for (const bool filtered : { false, true })
                {
                    SCOPED_TRACE (std::string (table) + ", " + c.what + (incremental ? ", incremental" : ", materialised")
                                  + (filtered ? ", even ids" : ""));
                    auto* cursor = edb_rs_Open (e.ctx, table, c.index, filtered ? &evenId : nullptr, nullptr, nullptr,
                                                c.op, int32_t (c.keys.size()), c.keys.data(), incremental);
                    ASSERT_NE (cursor, nullptr);
                    // The last argument of edb_rs_Open chooses an incremental cursor, and
                    // IsMaterialised reports the opposite.
                    EXPECT_EQ (edb_rs_IsMaterialised (cursor), ! incremental);
                    // Before the first Next there is no current row; after the end there is none
                    // either, and Next keeps returning null.
                    EXPECT_EQ (edb_rs_Current (cursor), nullptr);
                    const Ids got = readAll (cursor);
                    const Ids& want = filtered ? c.even : c.all;
                    EXPECT_EQ (c.ordered ? got : sorted (got), want);
                    EXPECT_EQ (edb_rs_Current (cursor), nullptr);
                    EXPECT_EQ (edb_rs_Next (cursor), nullptr);
                    EXPECT_TRUE (edb_rs_Close (cursor));
                }
    // Once every cursor is closed, the context's cursor list is empty and Mem's open-cursor count
    // is back at 0.
    EXPECT_TRUE (e.ctx->cursors.empty());
    EXPECT_EQ (s.mem->openCursors, 0);
}

TEST (RowSets, CountRewindAndCurrent)
{
    Engine e;
    TwoStores s (e);
    for (const char* table : { "Mem", "Dev" })
    {
        SCOPED_TRACE (table);
        auto* inc = edb_rs_Open (e.ctx, table, "idxName", nullptr, nullptr, nullptr, "ALL", 0, nullptr, true);
        ASSERT_NE (inc, nullptr);
        const edb_Row* first = edb_rs_Next (inc);
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (edb_rs_Current (inc), first);
        EXPECT_EQ (edb_rs_RowReference (inc)->table, edb_table_find (e.ctx, table));
        EXPECT_EQ (idOf (first->table, first->record), 1);
        // Of the 12 ids, two have been read by this point, so 10 are left to count.
        ASSERT_NE (edb_rs_Next (inc), nullptr);
        EXPECT_EQ (edb_rs_Count (inc), 10);             // the rows not read yet
        EXPECT_EQ (edb_rs_Next (inc), nullptr);         // and the cursor is at its end
        // Rewind restarts the incremental scan at the first key, so all twelve ids come back in
        // name order.
        ASSERT_TRUE (edb_rs_Rewind (inc));
        EXPECT_EQ (readAll (inc), (Ids { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
        edb_rs_Close (inc);

        // The materialised cursor with the evenId filter collects 6 of the 12 rows at open.
        auto* mat = edb_rs_Open (e.ctx, table, nullptr, &evenId, nullptr, nullptr, nullptr, 0, nullptr, false);
        ASSERT_NE (mat, nullptr);
        ASSERT_NE (edb_rs_Next (mat), nullptr);
        EXPECT_EQ (edb_rs_Count (mat), 6);              // all collected rows, wherever the cursor is
        ASSERT_TRUE (edb_rs_Rewind (mat));
        EXPECT_EQ (sorted (readAll (mat)), (Ids { 2, 4, 6, 8, 10, 12 }));
        edb_rs_Close (mat);
    }
}

TEST (RowSets, SortedByColumnsWithNullsAndCollation)
{
    Engine e;
    const char* names[] = { "ID", "NAME", "N" };
    const char* types[] = { "INT32", "VARCHAR", "INT32" };
    // Table S has no store; it has three columns, with N a second INT32 column.
    auto* t = edb_table_create (e.ctx, "S", nullptr, false, true, 3, names, types, nullptr);
    ASSERT_NE (t, nullptr);
    // -1 stands for null in INT32 columns.
    static const int32_t nullInt = -1;
    // The context's registry is created if it is missing. Sentinels clears the null sentinels when
    // the test leaves this scope, even after a failed ASSERT.
    if (e.ctx->registry == nullptr) e.ctx->registry = std::make_unique<edb_ComponentRegistry>();
    struct Sentinels
    {
        edb_ComponentRegistry& r;
        ~Sentinels() { r.nullSentinels.clear(); }
    } const sentinels { *e.ctx->registry };
    // Of the 25 entries, only the INT32 one is set; it points at nullInt, so -1 in N reads as
    // null.
    sentinels.r.nullSentinels.assign (25, nullptr);
    sentinels.r.nullSentinels[EDB_TYPE_INT32] = const_cast<int32_t*> (&nullInt);
    struct Row { int32_t id; const char* name; int32_t n; };
    const Row rows[] = { { 1, "beta", 3 }, { 2, "Alpha", -1 }, { 3, "", 1 }, { 4, "7up", 3 }, { 5, "alpha", 2 }, { 6, "#x", -1 } };
    for (const auto& r : rows)
    {
        const EngineText text (r.name);
        const void* values[] = { &r.id, text.p, &r.n };
        ASSERT_TRUE (edb_row_insert (t, values));
    }
    struct Case { const char* what; std::vector<int32_t> columns; std::vector<uint8_t> ascending; Ids order; };
    // Trace of the first case, with N values 1→3, 2→null, 3→1, 4→3, 5→2, 6→null: 3 (1), then 5
    // (2), then 1 and 4 (both 3, ordered by ID), then the nulls 2 and 6 last.
    const Case cases[] = {
        { "N ascending, then ID",        { 2, 0 }, { 1, 1 }, { 3, 5, 1, 4, 2, 6 } },   // nulls last
        { "N descending, then ID",       { 2, 0 }, { 0, 1 }, { 2, 6, 1, 4, 5, 3 } },   // nulls first
        { "NAME in collation order",     { 1, 0 }, { 1, 1 }, { 2, 5, 1, 4, 6, 3 } },   // letters, digits, punctuation, empty
        { "NAME descending, ID descending", { 1, 0 }, { 0, 0 }, { 3, 6, 4, 1, 5, 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto* cursor = edb_rs_Open (e.ctx, "S", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, false);
        ASSERT_NE (cursor, nullptr);
        // ascending holds one byte per sort column: 1 sorts that column ascending, 0 descending.
        ASSERT_TRUE (edb_rs_Sort (cursor, int32_t (c.columns.size()), c.columns.data(), c.ascending.data()));
        EXPECT_EQ (readAll (cursor), c.order);
        edb_rs_Close (cursor);
    }
    auto* inc = edb_rs_Open (e.ctx, "S", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, true);
    const int32_t byN = 2;
    // A null ascending array is accepted.
    EXPECT_TRUE (edb_rs_Sort (inc, 1, &byN, nullptr));     // a row-by-row cursor is left as it is
    EXPECT_EQ (readAll (inc), (Ids { 1, 2, 3, 4, 5, 6 }));
    edb_rs_Close (inc);
    auto* mat = edb_rs_Open (e.ctx, "S", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, false);
    // Column 3 lies past S's columns 0 to 2, so Sort fails and reports EDB_ERR_COMPONENT.
    const int32_t bad = 3;
    EXPECT_FALSE (edb_rs_Sort (mat, 1, &bad, nullptr));
    EXPECT_EQ (e.takeError(), EDB_ERR_COMPONENT);
    edb_rs_Close (mat);
}

TEST (RowSets, AFailedOpenLeavesNoCursorAndFreesTheFilterData)
{
    Engine e;
    TwoStores s (e);
    // LATER is registered with INIT_CLOSED, so the table "Closed" sits on a store that is not
    // open.
    e.memoryStore ("LATER", "/later.edb", "VALIDATE=T,INIT_CLOSED=T");
    ASSERT_NE (e.table ("Closed", "LATER"), nullptr);
    // With idxName closed, Mem's tree index cannot be used; a name that has no index gives the
    // same error.
    ASSERT_TRUE (edb_index_close (edb_index_find (s.mem, "idxName")));
    struct Case { const char* table; const char* index; int32_t error; };
    const Case cases[] = {
        { "Mem",     "idxName",  EDB_ERR_INDEX_NOT_OPEN },
        { "Mem",     "noIndex",  EDB_ERR_INDEX_NOT_OPEN },
        { "Nothing", nullptr,    EDB_ERR_UNKNOWN_STORE },
        { "Closed",  nullptr,    EDB_ERR_TABLE_STORE_CLOSED },
    };
    for (const auto& c : cases)
        for (const bool incremental : { false, true })
        {
            SCOPED_TRACE (std::string (c.table) + (incremental ? " incremental" : " materialised"));
            destroyed = 0;
            EXPECT_EQ (edb_rs_Open (e.ctx, c.table, c.index, &everyRow, &countDestroy, &token, "ALL", 0, nullptr, incremental), nullptr);
            EXPECT_EQ (e.takeError(), c.error);
            // Each failed open, materialised or incremental, still calls the filter-data
            // destructor exactly once and adds no cursor.
            EXPECT_EQ (destroyed, 1);
            EXPECT_TRUE (e.ctx->cursors.empty());
        }
    // Out of memory while collecting private copies of store rows: nothing is left half-built.
    for (const int skip : { 0, 3 })
    {
        SCOPED_TRACE (skip);
        destroyed = 0;
        // The out-of-memory flag is cleared before each attempt. Allocation failure is armed with
        // skip 0 and then 3 around one materialised open of Dev, and is disarmed with (0, 0)
        // straight after.
        e.ctx->outOfMemory = false;
        edb_heap_FailAllocations (skip, 1000);
        EXPECT_EQ (edb_rs_Open (e.ctx, "Dev", nullptr, &everyRow, &countDestroy, &token, nullptr, 0, nullptr, false), nullptr);
        edb_heap_FailAllocations (0, 0);
        EXPECT_TRUE (e.reported (EDB_ERR_OUT_OF_MEMORY));
        e.takeError();
        EXPECT_EQ (destroyed, 1);
        EXPECT_TRUE (e.ctx->cursors.empty());
        // Dev's open-cursor count is back at 0 after the failed open.
        EXPECT_EQ (s.dev->openCursors, 0);
    }
    destroyed = 0;
    // After a successful open the destructor waits for Close. The handle finds the cursor while it
    // is open and finds nothing once it is closed.
    auto* c = edb_rs_Open (e.ctx, "Mem", nullptr, &everyRow, &countDestroy, &token, nullptr, 0, nullptr, true);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (destroyed, 0);
    EXPECT_EQ (edb_rs_Find (e.ctx, c->handle), c);
    const uint32_t handle = c->handle;
    EXPECT_TRUE (edb_rs_Close (c));
    EXPECT_EQ (destroyed, 1);
    EXPECT_EQ (edb_rs_Find (e.ctx, handle), nullptr);
}

TEST (Statements, DeletingEveryRowReportsTheOldCount)
{
    Engine e;
    TwoStores s (e);
    for (auto* t : { s.mem, s.dev })
    {
        SCOPED_TRACE (t->name);
        destroyed = 0;
        // Deleting every row inside the transaction sets rowsAffected to the old count of 12 and
        // calls the destructor once. Both indexes and scans come back empty, and the commit keeps
        // the rows gone.
        ASSERT_TRUE (edb_dml_DeleteWhere (t, &everyRow, &token, &countDestroy));
        EXPECT_EQ (e.ctx->rowsAffected, 12);
        EXPECT_EQ (destroyed, 1);
        EXPECT_EQ (edb_table_row_count (t), 0);
        EXPECT_TRUE (e.rows (t->name.c_str()).empty());
        EXPECT_TRUE (e.lookup (t->name.c_str(), "idxId", "=", { 5 }).empty());
    }
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    EXPECT_TRUE (e.rows ("Mem").empty() && e.rows ("Dev").empty());
}

TEST (Statements, UpdatingTheScannedKeyTouchesEachRowOnce)
{
    Engine e;
    TwoStores s (e);
    // NAME := NAME + "x" through the tree index on NAME: a row that moves up in key order
    // must not be met again by the same scan.
    const edb_ValueFn appendX = [] (void* state, const edb_Row* row) -> const void* {
        auto* keep = static_cast<std::vector<std::unique_ptr<EngineText>>*> (state);
        keep->push_back (std::make_unique<EngineText> (textOf (edb_column_address (row->table, row->record, 1)) + "x"));
        return keep->back()->p;
    };
    for (auto* t : { s.mem, s.dev })
    {
        SCOPED_TRACE (t->name);
        std::vector<std::unique_ptr<EngineText>> keep;
        const int32_t column = 1;
        void* state = &keep;
        edb_UpdateSet set = computeOneColumn (&column, &appendX, &state);
        destroyed = 0;
        // The state destructor is called once per statement, not once per row.
        const edb_DestroyFn stateDestructor = &countDestroy;
        set.stateDestructors = &stateDestructor;
        ASSERT_TRUE (edb_dml_UpdateByIndex (t, nullptr, nullptr, nullptr, edb_index_find (t, "idxName"), "ALL", 0, nullptr, set));
        EXPECT_EQ (e.ctx->rowsAffected, 12);
        EXPECT_EQ (keep.size(), 12u);
        EXPECT_EQ (destroyed, 1);
        Rows expected;
        for (int32_t id = 1; id <= 12; ++id) expected[id] = TwoStores::name (id) + "x";
        EXPECT_EQ (e.rows (t->name.c_str()), expected);
        // The tree index holds the new names too: "n05x" finds row 5 and "n05" finds nothing.
        EXPECT_EQ (e.lookupText (t->name.c_str(), "idxName", "=", { "n05x" }), Ids { 5 });
        EXPECT_TRUE (e.lookupText (t->name.c_str(), "idxName", "=", { "n05" }).empty());
    }
}

TEST (Statements, AFailingStatementLeavesItsChangesToTheTransaction)
{
    Engine e;
    TwoStores s (e);
    for (auto* t : { s.mem, s.dev })
    {
        SCOPED_TRACE (t->name);
        // Every row gets ID 99: the second breaks the unique key.
        const int32_t column = 0, same = 99;
        const void* value = &same;
        const edb_UpdateSet set = setOneColumn (&column, &value);
        destroyed = 0;
        // rowsAffected is preset to 5 to show that a failing statement sets it to 0 rather than
        // leaving it as it was.
        e.ctx->rowsAffected = 5;
        EXPECT_FALSE (edb_dml_UpdateWhere (t, &everyRow, &token, &countDestroy, set));
        EXPECT_EQ (e.takeError(), EDB_ERR_DUPLICATE_KEY);
        EXPECT_EQ (e.ctx->rowsAffected, 0);
        EXPECT_EQ (destroyed, 1);
        // The first row's change stays pending in the transaction, and only the rollback below
        // undoes it in both tables.
        EXPECT_TRUE (edb_tx_Pending (e.ctx));
        EXPECT_EQ (e.lookup (t->name.c_str(), "idxId", "=", { 99 }).size(), 1u);   // the first row changed
        EXPECT_EQ (e.rows (t->name.c_str()).size(), 12u);
    }
    ASSERT_TRUE (edb_tx_Rollback (e.ctx));
    Rows expected;
    for (int32_t id = 1; id <= 12; ++id) expected[id] = TwoStores::name (id);
    EXPECT_EQ (e.rows ("Mem"), expected);
    EXPECT_EQ (e.rows ("Dev"), expected);
    EXPECT_TRUE (e.lookup ("Dev", "idxId", "=", { 99 }).empty());
}

TEST (Statements, InPlaceUpdatesAreUndoneByARollback)
{
    Engine e;
    TwoStores s (e);
    const int32_t column = 0, big = 1000;
    const void* value = &big;
    const edb_UpdateSet set = setOneColumn (&column, &value);
    // The in-place update changes row 3's ID to 1000 in Dev. The rollback restores both the row
    // and its hash entry, so ID 3 is found again.
    ASSERT_TRUE (edb_dml_UpdateInPlace (s.dev, [] (void*, const edb_Row* r) { return idOf (r->table, r->record) == 3; }, nullptr, nullptr, set));
    EXPECT_EQ (e.rows ("Dev").count (1000), 1u);
    ASSERT_TRUE (edb_tx_Rollback (e.ctx));
    EXPECT_EQ (e.rows ("Dev").count (1000), 0u);
    EXPECT_EQ (e.rows ("Dev").at (3), "n03");
    EXPECT_EQ (e.lookup ("Dev", "idxId", "=", { 3 }), Ids { 3 });

    EXPECT_FALSE (edb_dml_UpdateInPlace (s.mem, nullptr, nullptr, nullptr, set));   // only a store table
    EXPECT_EQ (e.takeError(), EDB_ERR_STORE_BOUND);
}

TEST (Statements, ATableWithoutTransactionRecordIsEmptiedAtOnce)
{
    Engine e;
    ASSERT_TRUE (e.indexKind ("HashWork"));
    // Work has no store and is not logged.
    auto* t = e.table ("Work", nullptr, false);
    ASSERT_NE (e.index ("HashWork", "idxId", "Work", "ID"), nullptr);
    for (int32_t id = 1; id <= 20; ++id) ASSERT_TRUE (e.insert (t, id, "w"));
    // The inserts leave no pending transaction, and a rollback does not remove them.
    EXPECT_FALSE (edb_tx_Pending (e.ctx));               // counted, not logged
    ASSERT_TRUE (edb_tx_Rollback (e.ctx));
    EXPECT_EQ (edb_table_row_count (t), 20);             // no rollback undoes them
    // rowsAffected is preset to 77 to show that emptying the whole table leaves it unchanged. The
    // emptying also drops the table's blocks, so firstBlock is null, while the index keeps working
    // for a new insert.
    e.ctx->rowsAffected = 77;
    ASSERT_TRUE (edb_dml_DeleteWhere (t, nullptr, nullptr, nullptr));
    EXPECT_EQ (e.ctx->rowsAffected, 77);                 // untouched
    EXPECT_EQ (edb_table_row_count (t), 0);
    EXPECT_EQ (t->firstBlock, nullptr);
    EXPECT_TRUE (e.lookup ("Work", "idxId", "=", { 5 }).empty());
    ASSERT_TRUE (e.insert (t, 5, "again"));
    EXPECT_EQ (e.lookup ("Work", "idxId", "=", { 5 }), Ids { 5 });

    // With a row set open on it the rows go one by one; the row set's rows stay readable.
    auto* c = edb_rs_Open (e.ctx, "Work", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, false);
    ASSERT_NE (c, nullptr);
    // With a row set open, the delete removes rows one at a time. The materialised row set can
    // still read "again" afterwards, and the table's row count is 0.
    ASSERT_TRUE (edb_dml_DeleteWhere (t, nullptr, nullptr, nullptr));
    const edb_Row* r = edb_rs_Next (c);
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (textOf (edb_column_address (t, r->record, 1)), "again");
    edb_rs_Close (c);
    EXPECT_EQ (edb_table_row_count (t), 0);
}
