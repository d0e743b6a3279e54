/*
 * Checks that transactions over table T and its indexes roll back to exactly the committed state,
 * and that commits reach the store file. Each check runs against both the library memory store and
 * the device page file. Helpers build the schema, take a Snapshot of everything a reader can
 * observe, and apply a fixed mix of inserts, deletes and updates in one open transaction, by
 * predicate and by index. The first test compares snapshots around a rollback and after a restart.
 * Later tests cover rows born and deleted in one transaction, tables without a store, block
 * freeing, a failed commit, and what ending a transaction resets in the context.
 */
#include "cellar/engine/edb_txn.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/tests/TableTestSupport.h"

using namespace tabletest;

namespace
{
using Ids = std::vector<int32_t>;

// Prints the prefix and the id padded to three digits, so ("r", 7) gives "r007"; the 16-byte
// buffer truncates anything longer.
std::string nameOf (const char* prefix, int32_t id)
{
    char text[16];
    std::snprintf (text, sizeof (text), "%s%03d", prefix, int (id));
    return text;
}

/** One table "T" (ID with a unique hash index, NAME with a tree index) in the library store or
    in the device page file. */
edb_Table* schema (Engine& e, bool pages)
{
    e.memoryStore ("MASTER", "/datafile.edb");
    e.pageFile ("/export.tdb");
    // In page mode the MP-prefixed index kinds are used and T is bound to "External" rather than
    // "MASTER"; both stores are registered either way.
    const char* hash = pages ? "MPHashId" : "HashId";
    const char* tree = pages ? "MPAVLTreeName" : "AVLTreeName";
    EXPECT_TRUE (e.indexKind (hash, "MAJ=31,UNIQUE=T") && e.indexKind (tree));
    auto* t = e.table ("T", pages ? "External" : "MASTER");
    EXPECT_NE (e.index (hash, "idxId", "T", "ID"), nullptr);
    EXPECT_NE (e.index (tree, "idxName", "T", "NAME"), nullptr);
    // As at a start: the device file is attached after the schema, and its indexes are built
    // by scanning the table's chain.
    if (pages) EXPECT_TRUE (edb_pager_open_named (e.ctx, "PGM1", nullptr));
    return t;
}

/** Everything a reader can observe of T: its rows, where each lives, the tree order, every
    hash lookup and the row count. */
struct Snapshot
{
    Rows rows;
    // Each id's block and slot, so a rollback can be checked to put rows back in their old places.
    std::map<int32_t, std::pair<uint32_t, uint32_t>> places;
    Ids treeOrder;
    // Only ids with at least one hit are kept, so absent keys compare equal.
    std::map<int32_t, Ids> hashHits;
    int64_t count = 0;

    bool operator== (const Snapshot& o) const
    {
        return rows == o.rows && places == o.places && treeOrder == o.treeOrder && hashHits == o.hashHits && count == o.count;
    }
};

// Reads T four ways: the row view, a full cursor walk for places, an ALL scan of the name tree,
// and a hash probe for each id from 1 to maxId. maxId must reach every id the test can create: 320
// covers 1..310 and 9200 covers 9150.
Snapshot snapshot (Engine& e, edb_Table* t, int32_t maxId)
{
    Snapshot s;
    s.rows = e.rows ("T");
    auto* c = edb_rs_Open (e.ctx, "T", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, false);
    while (const edb_Row* r = edb_rs_Next (c)) s.places[idOf (t, r->record)] = { r->block, r->slot };
    edb_rs_Close (c);
    s.treeOrder = e.lookup ("T", "idxName", "ALL");
    for (int32_t id = 1; id <= maxId; ++id)
    {
        auto hits = e.lookup ("T", "idxId", "=", { id });
        if (! hits.empty()) s.hashHits[id] = hits;
    }
    s.count = edb_table_row_count (t);
    return s;
}

// The bound arrives through the untyped state pointer of DeleteWhere and UpdateWhere; the id is
// read from each row's record.
bool idAtMost (void* limit, const edb_Row* r) { return idOf (r->table, r->record) <= *static_cast<int32_t*> (limit); }
bool idAbove (void* limit, const edb_Row* r) { return idOf (r->table, r->record) > *static_cast<int32_t*> (limit); }
struct Range { int32_t lo, hi; };
bool idIn (void* range, const edb_Row* r)
{
    const auto* g = static_cast<Range*> (range);
    const int32_t id = idOf (r->table, r->record);
    return id >= g->lo && id <= g->hi;
}

/** Many changes of every kind in one transaction; the rows they leave, applied to `rows`. */
void manyChanges (Engine& e, edb_Table* t, Rows& rows)
{
    for (int32_t id = 201; id <= 300; ++id) { ASSERT_TRUE (e.insert (t, id, nameOf ("r", id))); rows[id] = nameOf ("r", id); }
    int32_t fifty = 50;
    ASSERT_TRUE (edb_dml_DeleteWhere (t, &idAtMost, &fifty, nullptr));
    for (int32_t id = 1; id <= 50; ++id) rows.erase (id);

    // New names for 51..100, computed from each row.
    Range renamed { 51, 100 };
    // Owns each computed name, so the pointer the value function returns stays valid after the
    // lambda returns, until manyChanges ends.
    std::vector<std::unique_ptr<EngineText>> keep;
    const edb_ValueFn rename = [] (void* state, const edb_Row* r) -> const void* {
        auto* k = static_cast<std::vector<std::unique_ptr<EngineText>>*> (state);
        k->push_back (std::make_unique<EngineText> (nameOf ("u", idOf (r->table, r->record))));
        return k->back()->p;
    };
    const int32_t nameColumn = 1, idColumn = 0;
    void* state = &keep;
    const edb_UpdateSet set = computeOneColumn (&nameColumn, &rename, &state);
    ASSERT_TRUE (edb_dml_UpdateWhere (t, &idIn, &renamed, nullptr, set));
    for (int32_t id = 51; id <= 100; ++id) rows[id] = nameOf ("u", id);

    // A key changes through its own index.
    const int32_t newId = 9150;
    const void* newValue = &newId;
    const edb_UpdateSet rekey = setOneColumn (&idColumn, &newValue);
    const int32_t oldId = 150;
    const void* key = &oldId;
    // Finds row 150 by one equality key on idxId and sets its ID to 9150, so the hash index must
    // move its entry inside the transaction.
    ASSERT_TRUE (edb_dml_UpdateByIndex (t, nullptr, nullptr, nullptr, edb_index_find (t, "idxId"), "=", 1, &key, rekey));
    rows[9150] = rows[150];
    rows.erase (150);

    // Rows inserted and deleted again in the same transaction, and new rows deleted by index.
    for (int32_t id = 301; id <= 310; ++id) ASSERT_TRUE (e.insert (t, id, nameOf ("gone", id)));
    // Deletes every id above 300: the ten rows 301..310 just inserted and the rekeyed 9150.
    int32_t three = 300;
    ASSERT_TRUE (edb_dml_DeleteWhere (t, &idAbove, &three, nullptr));
    // Worked result on the 200 committed rows: 51..149, 151..200 and 221..300 remain, 229 rows in
    // all.
    for (int32_t id = 201; id <= 220; ++id)
    {
        const void* k = &id;
        ASSERT_TRUE (edb_dml_DeleteByIndex (t, nullptr, nullptr, nullptr, edb_index_find (t, "idxId"), "=", 1, &k));
        rows.erase (id);
    }
    rows.erase (9150);   // ids above 300 went, the rekeyed row among them
}
}

TEST (Transactions, ARollbackRestoresRowsAndIndexesExactlyAndACommitSurvivesReopening)
{
    for (const bool pages : { false, true })
    {
        SCOPED_TRACE (pages ? "page store" : "memory store");
        Engine e;
        auto* t = schema (e, pages);
        ASSERT_NE (t, nullptr);
        Rows rows;
        for (int32_t id = 1; id <= 200; ++id) { ASSERT_TRUE (e.insert (t, id, nameOf ("r", id))); rows[id] = nameOf ("r", id); }
        // Commits the 200 rows first, so the rollback below has a committed state to return to.
        ASSERT_TRUE (edb_tx_Commit (e.ctx));
        const Snapshot before = snapshot (e, t, 320);
        ASSERT_EQ (before.rows, rows);

        Rows changed = rows;
        manyChanges (e, t, changed);
        ASSERT_TRUE (edb_tx_Pending (e.ctx));
        EXPECT_EQ (e.rows ("T"), changed);
        ASSERT_TRUE (edb_tx_Rollback (e.ctx));
        EXPECT_FALSE (edb_tx_Pending (e.ctx));
        const Snapshot after = snapshot (e, t, 320);
        EXPECT_EQ (after.rows, before.rows);
        EXPECT_EQ (after.places, before.places);       // deleted rows come back where they were
        EXPECT_EQ (after.treeOrder, before.treeOrder);
        EXPECT_EQ (after.hashHits, before.hashHits);
        EXPECT_EQ (after.count, before.count);

        // The same changes committed, then one more change rolled back: reopening shows the commit.
        Rows committed = rows;
        manyChanges (e, t, committed);
        ASSERT_TRUE (edb_tx_Commit (e.ctx));
        const Snapshot done = snapshot (e, t, 9200);
        EXPECT_EQ (done.rows, committed);
        // A bound above every id makes idAtMost delete all rows; together with row 7777 this
        // transaction is rolled back, so the reopened file must still show the commit.
        int32_t all = 100000;
        ASSERT_TRUE (edb_dml_DeleteWhere (t, &idAtMost, &all, nullptr));
        ASSERT_TRUE (e.insert (t, 7777, "rolled back"));
        ASSERT_TRUE (edb_tx_Rollback (e.ctx));
        storagetest::saveBytesArtifact (pages ? "export.tdb" : "datafile.edb", e.fs.files()[pages ? "/export.tdb" : "/datafile.edb"]);

        // The schema is declared again as at a start; in page mode the indexes are rebuilt from
        // the table chain, so their results are compared with the committed snapshot.
        e.restart();
        t = schema (e, pages);
        ASSERT_NE (t, nullptr);
        const Snapshot reopened = snapshot (e, t, 9200);
        EXPECT_EQ (reopened.rows, committed);
        EXPECT_EQ (reopened.treeOrder, done.treeOrder);
        EXPECT_EQ (reopened.hashHits, done.hashHits);
        EXPECT_EQ (reopened.count, int64_t (committed.size()));
    }
}

TEST (Transactions, ARowInsertedAndDeletedInOneTransactionIsGoneEitherWay)
{
    for (const bool commit : { false, true })
        for (const bool bound : { false, true })
        {
            SCOPED_TRACE (std::string (commit ? "commit" : "rollback") + (bound ? ", memory store" : ", no store"));
            Engine e;
            e.memoryStore ("MASTER", "/datafile.edb");
            ASSERT_TRUE (e.indexKind ("HashId"));
            auto* t = e.table ("T", bound ? "MASTER" : nullptr);
            ASSERT_NE (e.index ("HashId", "idxId", "T", "ID"), nullptr);
            ASSERT_TRUE (e.insert (t, 1, "kept"));
            ASSERT_TRUE (edb_tx_Commit (e.ctx));
            ASSERT_TRUE (e.insert (t, 2, "brief"));
            int32_t one = 1;
            // Bound 1 removes only row 2, which was inserted in this same transaction.
            ASSERT_TRUE (edb_dml_DeleteWhere (t, &idAbove, &one, nullptr));
            ASSERT_TRUE (commit ? edb_tx_Commit (e.ctx) : edb_tx_Rollback (e.ctx));
            // Whichever way the transaction ends, only committed row 1 remains, in the rows, the
            // hash index and the count.
            EXPECT_EQ (e.rows ("T"), (Rows { { 1, "kept" } }));
            EXPECT_TRUE (e.lookup ("T", "idxId", "=", { 2 }).empty());
            EXPECT_EQ (edb_table_row_count (t), 1);
        }
}

TEST (Transactions, ATableWithoutStoreWritesNothingAtCommit)
{
    Engine e;
    e.memoryStore ("MASTER", "/datafile.edb");
    auto* t = e.table ("Scratch", nullptr);
    ASSERT_NE (t, nullptr);
    // Taken after the store is set up, so only writes caused by this commit could change it.
    const size_t writes = e.fs.writeCount();
    ASSERT_TRUE (e.insert (t, 1, "a") && e.insert (t, 2, "b"));
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    EXPECT_EQ (e.fs.writeCount(), writes);
    EXPECT_EQ (e.rows ("Scratch").size(), 2u);
}

TEST (Transactions, BlocksEmptiedByACommitAreFreed)
{
    Engine e;
    e.memoryStore ("MASTER", "/datafile.edb");
    auto* t = e.table ("T", "MASTER");
    for (int32_t id = 1; id <= 9; ++id) ASSERT_TRUE (e.insert (t, id, "x"));   // 8 slots a block: two blocks
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    ASSERT_NE (t->firstBlock, t->lastBlock);
    int32_t eight = 8;
    ASSERT_TRUE (edb_dml_DeleteWhere (t, &idAbove, &eight, nullptr));
    ASSERT_NE (t->firstBlock, t->lastBlock);          // a delete is only marked until the end
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    // The commit unlinks the block emptied by deleting id 9, leaving one block.
    EXPECT_EQ (t->firstBlock, t->lastBlock);
    // A block that lost some rows offers its slots again.
    int32_t two = 2;
    // Deleting ids 1 and 2 leaves two free slots in that block, which puts it on the free list.
    ASSERT_TRUE (edb_dml_DeleteWhere (t, &idAtMost, &two, nullptr));
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    ASSERT_EQ (t->freeBlocks.size(), 1u);
    // The inserts fill those two slots instead of starting a new block, and the now-full block
    // leaves the free list.
    ASSERT_TRUE (e.insert (t, 10, "y") && e.insert (t, 11, "y"));
    EXPECT_EQ (t->firstBlock, t->lastBlock);
    EXPECT_TRUE (t->freeBlocks.empty());
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    int32_t all = 100;
    ASSERT_TRUE (edb_dml_DeleteWhere (t, &idAtMost, &all, nullptr));
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    EXPECT_EQ (t->firstBlock, nullptr);
    EXPECT_TRUE (t->freeBlocks.empty());
}

TEST (Transactions, AFailedStoreCommitReloadsTheLastCommittedState)
{
    Engine e;
    auto* t = schema (e, false);
    ASSERT_TRUE (e.insert (t, 1, "one") && e.insert (t, 2, "two"));
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    ASSERT_TRUE (e.insert (t, 3, "three"));
    int32_t one = 1;
    ASSERT_TRUE (edb_dml_DeleteWhere (t, &idAtMost, &one, nullptr));
    // Every write fails from the first one on, so the commit cannot reach the file; -1 lifts the
    // failure.
    e.fs.failWritesAfter (0);
    EXPECT_FALSE (edb_tx_Commit (e.ctx));
    e.fs.failWritesAfter (-1);
    // T is reloaded as last committed: row 1 is back though it was deleted, row 3 is gone, and
    // both indexes agree.
    EXPECT_FALSE (edb_tx_Pending (e.ctx));
    EXPECT_EQ (e.rows ("T"), (Rows { { 1, "one" }, { 2, "two" } }));
    EXPECT_EQ (e.lookup ("T", "idxId", "=", { 1 }), Ids { 1 });
    EXPECT_TRUE (e.lookup ("T", "idxId", "=", { 3 }).empty());
    EXPECT_EQ (e.lookup ("T", "idxName", "ALL"), (Ids { 1, 2 }));
    EXPECT_EQ (edb_table_row_count (t), 2);
    // The engine goes on: the next commit writes.
    ASSERT_TRUE (e.insert (t, 3, "three"));
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    e.restart();
    ASSERT_NE (schema (e, false), nullptr);
    EXPECT_EQ (e.rows ("T").size(), 3u);
}

TEST (Transactions, EndingATransactionClosesCursorsAndClearsItsFlags)
{
    Engine e;
    auto* t = schema (e, false);
    // Counts how often ending a transaction reaches the participant's commit and rollback.
    struct Counts { int commits = 0, rollbacks = 0; } counts;
    edb_TxParticipant p;
    p.value = &counts;
    p.commit = [] (void* v) { ++static_cast<Counts*> (v)->commits; return true; };
    p.rollback = [] (void* v) { ++static_cast<Counts*> (v)->rollbacks; return true; };
    edb_tx_AddParticipant (e.ctx, p);

    ASSERT_TRUE (e.insert (t, 1, "a"));
    e.ctx->explicitTransaction = true;
    e.ctx->transactionState = 2;
    auto* c = edb_rs_Open (e.ctx, "T", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, true);
    ASSERT_NE (c, nullptr);
    const uint32_t handle = c->handle;
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    // Committing closes the cursor opened inside the transaction: its handle no longer resolves
    // and the table's open-cursor count drops to zero.
    EXPECT_EQ (edb_rs_Find (e.ctx, handle), nullptr);
    EXPECT_EQ (t->openCursors, 0);
    EXPECT_FALSE (e.ctx->explicitTransaction);
    EXPECT_EQ (e.ctx->transactionState, 0);
    EXPECT_EQ (counts.commits, 1);

    // A context in its fatal state ends nothing.
    ASSERT_TRUE (e.insert (t, 2, "b"));
    // In the fatal state, commit and rollback both return false and row 2 stays pending.
    e.ctx->fatal = true;
    e.ctx->fatalCode = -602;
    e.ctx->transactionState = 2;
    EXPECT_FALSE (edb_tx_Rollback (e.ctx));
    EXPECT_FALSE (edb_tx_Commit (e.ctx));
    EXPECT_TRUE (edb_tx_Pending (e.ctx));
    e.ctx->fatal = false;
    e.ctx->transactionState = 2;
    // Once fatal is cleared, the rollback succeeds, calls the participant once, clears outOfMemory
    // and undoes row 2.
    e.ctx->outOfMemory = true;
    ASSERT_TRUE (edb_tx_Rollback (e.ctx));
    EXPECT_EQ (counts.rollbacks, 1);
    EXPECT_FALSE (e.ctx->outOfMemory);
    EXPECT_EQ (e.ctx->transactionState, 0);
    EXPECT_EQ (e.rows ("T"), (Rows { { 1, "a" } }));
}
