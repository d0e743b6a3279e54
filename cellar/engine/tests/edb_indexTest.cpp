/*
 * Exercises the hash and AVL tree index families, plain and page-backed (MP), through the
 * tabletest Engine helper and, for the MP kinds, directly through the mphash_ and mpavl_
 * functions. KeyedTable and FilledAndGrown create unbound INT32-keyed tables with an index;
 * PersistentKindOnHeap fills an edb_Index by hand so heap-built records can go in under made-up
 * block numbers without pages; slotOfId and positions turn cursors into row slots and (block,
 * slot) pairs. Tree shapes come from avl_check, which verifies the tree and returns it as a
 * string.
 */
#include "cellar/engine/edb_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/tests/TableTestSupport.h"

using namespace tabletest;

namespace
{
using Ids = std::vector<int32_t>;

/** An unbound table (INT32 ID, INT32 K) with one index of a kind on K; rows added with
    id and key. */
struct KeyedTable
{
    // Registers the kind with its options, creates the two-column table Keyed and an index idxK of
    // that kind on K; failures are only reported through EXPECT, so later asserts meet a null
    // index.
    KeyedTable (Engine& engine, const char* kind, const char* options = "") : e (engine)
    {
        EXPECT_TRUE (e.indexKind (kind, options));
        const char* names[] = { "ID", "K" };
        const char* types[] = { "INT32", "INT32" };
        table = edb_table_create (e.ctx, "Keyed", nullptr, false, true, 2, names, types, nullptr);
        index = e.index (kind, "idxK", "Keyed", "K");
        EXPECT_NE (index, nullptr);
    }
    // Values go in column order, ID then K; the result is returned so a test can expect a refusal.
    bool add (int32_t id, int32_t key)
    {
        const void* values[] = { &id, &key };
        return edb_row_insert (table, values);
    }
    // Looks rows up through idxK with an operator and its key list, returning their ids.
    Ids find (const char* op, std::vector<int32_t> keys = {}) { return e.lookup ("Keyed", "idxK", op, std::move (keys)); }
    // Runs avl_check on the index and returns its shape, failing the test with the shape if the
    // check fails; it fits only tree kinds.
    std::string shape()
    {
        std::string s;
        EXPECT_TRUE (avl_check (index->instance, false, &s)) << s;
        return s;
    }

    Engine& e;
    edb_Table* table = nullptr;
    edb_Index* index = nullptr;
};

/** A record of a table built on the heap, for the persistent kinds' own operations. */
struct HeapRecord
{
    // Builds a record of the table from the two values with edb_record_build; copying is deleted
    // so the buffer is freed exactly once.
    HeapRecord (edb_Table* t, int32_t id, int32_t key)
    {
        const void* values[] = { &id, &key };
        p = edb_record_build (t, values, nullptr, nullptr, nullptr, nullptr);
    }
    ~HeapRecord() { edb_heap_Free (p); }
    HeapRecord (const HeapRecord&) = delete;
    HeapRecord& operator= (const HeapRecord&) = delete;
    uint8_t* p = nullptr;
};

/** The row slot of the row with id, found by a filtered scan of the table; null when none. */
edb_RowSlot* slotOfId (edb_Context* ctx, const char* table, int32_t id)
{
    // The filter compares each row's ID with the int32_t behind want; only the first match is
    // taken, and the cursor is closed before returning.
    auto* c = edb_rs_Open (ctx, table, nullptr, [] (void* want, const edb_Row* r) { return idOf (r->table, r->record) == *static_cast<int32_t*> (want); },
                           nullptr, &id, nullptr, 0, nullptr, false);
    if (c == nullptr) { ADD_FAILURE() << "no cursor on " << table; return nullptr; }
    const edb_Row* row = edb_rs_Next (c);
    edb_RowSlot* slot = row != nullptr ? row->rowSlot : nullptr;
    edb_rs_Close (c);
    return slot;
}

/** (block, slot) pairs an MPHash or MPAVLTree cursor yields. */
std::vector<std::pair<uint32_t, uint32_t>> positions (bool tree, void* instance, const char* op, std::vector<int32_t> keys)
{
    // Pointers into keys are taken only after keys is complete, so they stay valid while the
    // cursor is open; the tree flag picks the mpavl_ or mphash_ functions throughout.
    std::vector<const void*> p;
    for (auto& k : keys) p.push_back (&k);
    void* c = tree ? mpavl_cursor_open (instance, op, int32_t (p.size()), p.data())
                   : mphash_cursor_open (instance, op, int32_t (p.size()), p.data());
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t b = 0, s = 0;
    while (tree ? mpavl_next (c, &b, &s) : mphash_next (c, &b, &s)) out.emplace_back (b, s);
    tree ? mpavl_cursor_free (c) : mphash_cursor_free (c);
    return out;
}

/** An index record of a persistent kind on an unbound table: the kinds' own operations take
    records and positions, so they can be driven without pages. */
struct PersistentKindOnHeap
{
    // Fills the index record by hand: one key on column 1 (K) with no prefix and K's type, then
    // creates a tree or hash instance as the kind's EDB_INDEX_TREE flag says.
    PersistentKindOnHeap (Engine& e, const char* kind, const char* options)
    {
        EXPECT_TRUE (e.indexKind (kind, options));
        const char* names[] = { "ID", "K" };
        const char* types[] = { "INT32", "INT32" };
        table = edb_table_create (e.ctx, "Heap", nullptr, false, true, 2, names, types, nullptr);
        index.kind = edb_index_kind_find (e.ctx, kind);
        index.table = table;
        index.keyCount = 1;
        index.keyColumns = { 1 };
        index.prefixLengths = { 0 };
        index.keyTypes = { table->columns[1].type };
        tree = (index.kind->kindFlags & EDB_INDEX_TREE) != 0;
        instance = tree ? mpavl_create (table, &index) : mphash_create (table, &index);
    }
    ~PersistentKindOnHeap() { tree ? mpavl_destroy (instance) : mphash_destroy (instance); }
    // Slot is always 0. Tracked inserts belong to the open transaction and go with a rollback;
    // untracked ones, as the later tests show, survive it.
    bool insert (const HeapRecord& r, uint32_t block, bool tracked = true)
    {
        if (tree) return tracked ? mpavl_insert (instance, r.p, block, 0) : mpavl_insert_untracked (instance, r.p, block, 0);
        return tracked ? mphash_insert (instance, r.p, block, 0) : mphash_insert_untracked (instance, r.p, block, 0);
    }
    bool remove (const HeapRecord& r, uint32_t block) { return tree ? mpavl_delete (instance, r.p, block, 0) : mphash_delete (instance, r.p, block, 0); }
    bool commit() { return tree ? mpavl_commit (instance) : mphash_commit (instance); }
    bool rollback() { return tree ? mpavl_rollback (instance) : mphash_rollback (instance); }
    // Keeps only the block of each (block, slot) pair, since every insert here uses slot 0.
    std::vector<uint32_t> blocks (const char* op, std::vector<int32_t> keys)
    {
        std::vector<uint32_t> out;
        for (auto& p : positions (tree, instance, op, std::move (keys))) out.push_back (p.first);
        return out;
    }

    edb_Table* table = nullptr;
    edb_Index index;
    bool tree = false;
    void* instance = nullptr;
};
}

// ---- kinds ---------------------------------------------------------------------------------

TEST (IndexKinds, OptionsAndFlagsOfTheFourKinds)
{
    // A MAJ that is not a number or is zero, VMIN above VMAX, NVMAX of 70000 and an INIT_CLOSED
    // that is not a truth value make registration fail.
    struct Case { const char* name; const char* options; bool ok; uint32_t flags; uint32_t major; bool unique; };
    const Case cases[] = {
        { "HashMasContent",   "MAJ=5987,UNIQUE=T",        true,  0x0A, 5987, true },
        { "SHashMasLeftBuf",  "MAJ=307,MIN=127,UNIQUE=F", true,  0x0A, 307,  false },
        { "MPHashContent",    "",                          true,  0x3A, 1811, false },   // the persistent default
        { "AVLTreeTitle",     "",                          true,  0x89, 259,  false },
        { "MPAVLTreeTitle",   "MAJ=nonsense",              true,  0xB9, 1811, false },   // trees read INIT_CLOSED only
        { "HashBadMaj",       "MAJ=x",                     false, 0,    0,    false },
        { "HashZeroMaj",      "MAJ=0",                     false, 0,    0,    false },
        { "HashRange",        "VMIN=20,VMAX=10",           false, 0,    0,    false },
        { "HashWide",         "NVMAX=70000",               false, 0,    0,    false },
        { "AVLTreeBad",       "INIT_CLOSED=maybe",         false, 0,    0,    false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Engine e;
        EXPECT_EQ (e.indexKind (c.name, c.options), c.ok);
        auto* kind = edb_index_kind_find (e.ctx, c.name);
        // A rejected kind is not registered and raises EDB_ERR_COMPONENT.
        if (! c.ok)
        {
            EXPECT_EQ (kind, nullptr);
            EXPECT_EQ (e.takeError(), EDB_ERR_COMPONENT);
            continue;
        }
        ASSERT_NE (kind, nullptr);
        EXPECT_EQ (kind->kindFlags, c.flags);
        // Without MAJ the major falls back to a default: 1811 for the MPHash and MPAVLTree cases
        // here, 259 for AVLTree.
        EXPECT_EQ (edb_index_kind_options (kind)->major, c.major);
        EXPECT_EQ (edb_index_kind_options (kind)->unique, c.unique);
    }
}

TEST (IndexKinds, AKindMustFitTheTablesStore)
{
    Engine e;
    // MASTER is a memory store and the page file backs the store named External, on which the Page
    // table is made.
    e.memoryStore ("MASTER", "/datafile.edb");
    e.pageFile ("/export.tdb");
    ASSERT_TRUE (e.indexKind ("HashMem") && e.indexKind ("MPHashPage") && e.indexKind ("MPAVLTreePage"));
    ASSERT_TRUE (e.table ("Mem", "MASTER") && e.table ("Page", "External"));
    struct Case { const char* kind; const char* table; int32_t error; };
    // Page-backed kinds are refused on the memory-store table and the plain hash on the page-store
    // table, all with EDB_ERR_INDEX_KIND_STORE; an unknown kind and a table name that does not
    // exist get the codes listed.
    const Case cases[] = {
        { "MPHashPage",    "Mem",  EDB_ERR_INDEX_KIND_STORE },
        { "MPAVLTreePage", "Mem",  EDB_ERR_INDEX_KIND_STORE },
        { "HashMem",       "Page", EDB_ERR_INDEX_KIND_STORE },
        { "NoSuchKind",    "Mem",  EDB_ERR_UNKNOWN_INDEX_KIND },
        { "HashMem",       "Nope", EDB_ERR_UNKNOWN_STORE },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.kind) + " on " + c.table);
        EXPECT_EQ (e.index (c.kind, "idx", c.table, "ID"), nullptr);
        EXPECT_EQ (e.takeError(), c.error);
    }
    EXPECT_EQ (e.index ("HashMem", "idx", "Mem", "NOSUCHCOLUMN"), nullptr);
    EXPECT_EQ (e.takeError(), EDB_ERR_COMPONENT);
    // None of the refused attempts left an index behind on Mem.
    EXPECT_TRUE (edb_table_find (e.ctx, "Mem")->indexes.empty());
}

TEST (IndexLifeCycle, ClosedOnRequestAndRefilledWhenOpened)
{
    Engine e;
    KeyedTable t (e, "AVLTreeK");
    for (int32_t i = 1; i <= 5; ++i) ASSERT_TRUE (t.add (i, i * 10));
    ASSERT_TRUE (edb_index_close (t.index));
    // Closing twice fails with EDB_ERR_INDEX_NOT_OPEN, and so does opening a cursor through the
    // closed index.
    EXPECT_FALSE (edb_index_close (t.index));
    EXPECT_EQ (e.takeError(), EDB_ERR_INDEX_NOT_OPEN);
    EXPECT_EQ (edb_rs_Open (e.ctx, "Keyed", "idxK", nullptr, nullptr, nullptr, "ALL", 0, nullptr, false), nullptr);
    EXPECT_EQ (e.takeError(), EDB_ERR_INDEX_NOT_OPEN);
    ASSERT_TRUE (t.add (6, 60));                       // a closed index misses nothing: it is filled when opened
    ASSERT_TRUE (edb_index_open (t.index));
    // Opening an index that is already open fails with EDB_ERR_INDEX_OPEN.
    EXPECT_FALSE (edb_index_open (t.index));
    EXPECT_EQ (e.takeError(), EDB_ERR_INDEX_OPEN);
    EXPECT_EQ (t.find ("ALL"), (Ids { 1, 2, 3, 4, 5, 6 }));
}

TEST (IndexLifeCycle, TablesSharingOnePageStoreIndexOnlyTheirOwnRows)
{
    // Both tables keep their records on the one chain of a MULTITAB store, with ids in
    // common: an index filled with the other table's records would find rows that are not
    // its table's and walk them in key order.
    Engine e;
    // Declares the page file, two kinds, two tables on External and one index on each; run again
    // after the restart so the same declarations exist before the file is opened.
    auto declare = [&e] {
        e.pageFile ("/export.tdb", false, true);
        EXPECT_TRUE (e.indexKind ("MPHashId", "MAJ=7,UNIQUE=T") && e.indexKind ("MPAVLTreeName"));
        auto* a = e.table ("djdbAlpha", "External");
        auto* b = e.table ("djdbBeta", "External");
        EXPECT_TRUE (a && b);
        EXPECT_NE (e.index ("MPHashId", "idxAlphaId", "djdbAlpha", "ID"), nullptr);
        EXPECT_NE (e.index ("MPAVLTreeName", "idxBetaName", "djdbBeta", "NAME"), nullptr);
        return std::make_pair (a, b);
    };
    auto [alpha, beta] = declare();
    ASSERT_EQ (alpha->store, beta->store);
    ASSERT_TRUE (edb_pager_open_named (e.ctx, "PGM1", "/export.tdb"));
    // Interleaved, so the records of the two tables alternate on the chain.
    for (int32_t id = 1; id <= 6; ++id)
    {
        ASSERT_TRUE (e.insert (alpha, id, "alpha" + std::to_string (id)));
        // Beta gets ids 3 to 8 named with single letters from h down to c: the first round gives
        // 'a' + 7, h, to id 3, the last gives c to id 8. Ids 3 to 6 are thus in both tables.
        ASSERT_TRUE (e.insert (beta, id + 2, std::string (1, char ('a' + 8 - id))));
    }
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    // Committed and closed, so the next open must build both indexes from the file's chain alone.
    ASSERT_TRUE (edb_pager_close_named (e.ctx, "PGM1"));

    // Opening the page manager again fills both indexes from the shared chain.
    auto check = [&e] (const char* when) {
        SCOPED_TRACE (when);
        EXPECT_EQ (e.lookup ("djdbAlpha", "idxAlphaId", "=", { 7 }), Ids {});   // a Beta id only
        EXPECT_EQ (e.lookup ("djdbAlpha", "idxAlphaId", "=", { 3 }), Ids { 3 });
        // Names c to h ascending belong to ids 8 down to 3.
        EXPECT_EQ (e.lookup ("djdbBeta", "idxBetaName", "ALL"), (Ids { 8, 7, 6, 5, 4, 3 }));
        // alpha3 is the name of an Alpha row; Beta's index must not hold it.
        EXPECT_EQ (e.lookupText ("djdbBeta", "idxBetaName", "=", { "alpha3" }), Ids {});
        EXPECT_EQ (edb_table_row_count (edb_table_find (e.ctx, "djdbAlpha")), 6);
        EXPECT_EQ (e.rows ("djdbBeta").size(), 6u);
        EXPECT_EQ (e.takeError(), 0);
    };
    // Reopening at run time must fill the indexes again from the chain.
    ASSERT_TRUE (edb_pager_open_named (e.ctx, "PGM1", "/export.tdb"));
    check ("reopened at run time");
    ASSERT_TRUE (edb_pager_close_named (e.ctx, "PGM1"));

    e.restart();
    std::tie (alpha, beta) = declare();
    ASSERT_TRUE (edb_pager_open_named (e.ctx, "PGM1", "/export.tdb"));
    check ("after a restart");
}

// ---- hash ----------------------------------------------------------------------------------

TEST (HashIndex, KeyHashes)
{
    // Owns an engine string made from a C string, freed with edb_heap_Free.
    auto text = [] (const char* s) { return std::unique_ptr<uint8_t, void (*) (void*)> (edb_str_FromCString (s), edb_heap_Free); };
    const char16_t wide[] = { 0xE9, 0xE9 };
    const std::unique_ptr<uint8_t, void (*) (void*)> eAcute (edb_str_Make (nullptr, wide, 2, EDB_STR_KIND_TEXT16), edb_heap_Free);
    const uint8_t binary[] = { 0x60, 6, 0, 0, 1, 2 };   // long form, binary, two bytes
    const auto ab = text ("AB"), lower = text ("ab");
    const int32_t negative = -5;
    const int8_t minusOne = -1;
    const double onePointFive = 1.5;
    // plain holds default options; radix differs only in VMIN, VMAX and radix8, so the two AB
    // cases differ only through them.
    edb_IndexOptions plain, radix;
    radix.vmin = 65;
    radix.vmax = 90;
    radix.radix8 = true;
    struct Case { const char* what; const void* key; int32_t type; uint32_t m; const edb_IndexOptions& options; uint32_t bucket; };
    const Case cases[] = {
        { "negative INT32 wraps to 2^32 + k", &negative,      EDB_TYPE_INT32,    259, plain, 76 },
        { "INT8 read signed",                 &minusOne,      EDB_TYPE_INT8,     7,   plain, 3 },
        { "8-bit classes: A=11 B=12",         ab.get(),       EDB_TYPE_VARCHAR,  259, plain, 198 },
        { "8-bit classes: a=37 b=38",         lower.get(),    EDB_TYPE_VARCHAR,  259, plain, 75 },
        { "radix hash with VMIN and VMAX",    ab.get(),       EDB_TYPE_VARCHAR,  259, radix, 1 },
        { "16-bit units",                     eAcute.get(),   EDB_TYPE_NVARCHAR, 259, plain, 25 },
        { "binary bytes",                     binary,         EDB_TYPE_BINARY,   259, plain, 258 },
        { "8-byte value byte by byte",        &onePointFive,  EDB_TYPE_FLOAT64,  259, plain, 96 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // hash_key takes the key bytes, its type entry, the bucket count m and the options; each
        // expected bucket lies below its m.
        EXPECT_EQ (hash_key (static_cast<const uint8_t*> (c.key), edb_type_by_id (c.type), c.m, c.options), c.bucket);
    }
}

TEST (HashIndex, KeysByExactEqualityNewestFirstAcrossAKeyList)
{
    // One major and one minor bucket: every key meets every other, so only equality separates them.
    Engine e;
    ASSERT_TRUE (e.indexKind ("HashOne", "MAJ=1,MIN=1"));
    auto* t = e.table ("T", nullptr);
    ASSERT_NE (e.index ("HashOne", "idxName", "T", "NAME"), nullptr);
    ASSERT_TRUE (e.insert (t, 1, "AB") && e.insert (t, 2, "ab") && e.insert (t, 3, "AB") && e.insert (t, 4, "cd"));
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    // The two AB rows come newest first; ab stays apart, so this equality keeps letter case.
    EXPECT_EQ (e.lookupText ("T", "idxName", "=", { "AB" }), (Ids { 3, 1 }));
    EXPECT_EQ (e.lookupText ("T", "idxName", "=", { "ab" }), (Ids { 2 }));
    // For a list of keys the rows come key by key in list order, a key without rows adding
    // nothing.
    EXPECT_EQ (e.lookupText ("T", "idxName", "=", { "none", "cd", "AB" }), (Ids { 4, 3, 1 }));
    EXPECT_TRUE (e.lookupText ("T", "idxName", "=", {}).empty());
    EXPECT_EQ (edb_rs_Open (e.ctx, "T", "idxName", nullptr, nullptr, nullptr, "ALL", 0, nullptr, true), nullptr);
    EXPECT_EQ (e.takeError(), EDB_ERR_RANGE_ON_UNORDERED);   // a hash has no key order to walk

    // Rows the open transaction deleted stay in the index until it ends, unseen.
    ASSERT_TRUE (edb_dml_DeleteWhere (t, [] (void*, const edb_Row* r) { return idOf (r->table, r->record) == 3; }, nullptr, nullptr));
    EXPECT_EQ (e.lookupText ("T", "idxName", "=", { "AB" }), (Ids { 1 }));
    ASSERT_TRUE (edb_tx_Rollback (e.ctx));
    // The rollback brings row 3 back to the lookup.
    EXPECT_EQ (e.lookupText ("T", "idxName", "=", { "AB" }), (Ids { 3, 1 }));
}

TEST (HashIndex, UniqueKeysRefuseASecondRow)
{
    Engine e;
    e.memoryStore ("MASTER", "/datafile.edb");
    ASSERT_TRUE (e.indexKind ("HashUnique", "MAJ=7,UNIQUE=T") && e.indexKind ("HashMany", "MAJ=7,UNIQUE=F"));
    auto* t = e.table ("T", "MASTER");
    ASSERT_NE (e.index ("HashUnique", "idxId", "T", "ID"), nullptr);
    ASSERT_NE (e.index ("HashMany", "idxName", "T", "NAME"), nullptr);
    ASSERT_TRUE (e.insert (t, 1, "same") && e.insert (t, 2, "same"));   // not unique: accepted
    // ID 1 is taken in the unique index, so the insert fails with EDB_ERR_DUPLICATE_KEY and the
    // table keeps two rows.
    EXPECT_FALSE (e.insert (t, 1, "other"));
    EXPECT_EQ (e.takeError(), EDB_ERR_DUPLICATE_KEY);
    EXPECT_EQ (e.rows ("T").size(), 2u);
    EXPECT_EQ (e.lookupText ("T", "idxName", "=", { "other" }), Ids {});   // the refused row left no entry
    ASSERT_TRUE (edb_tx_Commit (e.ctx));

    // Updating a row keeps its own key; deleting a row frees its key at once.
    const EngineText renamed ("renamed");
    const int32_t column = 1;
    const void* value = renamed.p;
    // Sets column 1, NAME, of each matched row to renamed.
    const edb_UpdateSet set = setOneColumn (&column, &value);
    // Row 1 keeps ID 1 through the update, and the unique index does not count its own entry as a
    // clash.
    ASSERT_TRUE (edb_dml_UpdateWhere (t, [] (void*, const edb_Row* r) { return idOf (r->table, r->record) == 1; }, nullptr, nullptr, set));
    EXPECT_EQ (e.rows ("T"), (Rows { { 1, "renamed" }, { 2, "same" } }));
    ASSERT_TRUE (edb_dml_DeleteWhere (t, [] (void*, const edb_Row* r) { return idOf (r->table, r->record) == 2; }, nullptr, nullptr));
    // ID 2 can be taken again in the same transaction, right after its row was deleted.
    EXPECT_TRUE (e.insert (t, 2, "again"));
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    EXPECT_EQ (e.rows ("T"), (Rows { { 1, "renamed" }, { 2, "again" } }));
}

TEST (MPHashIndex, UniqueLookupsReturnTheNewestRowOfAKey)
{
    Engine e;
    // A unique kind with five major buckets; both records carry key 42 and go in untracked under
    // blocks 100 and 200.
    PersistentKindOnHeap k (e, "MPHashU", "MAJ=5,UNIQUE=T");
    const HeapRecord r1 (k.table, 1, 42), r2 (k.table, 2, 42);
    ASSERT_TRUE (k.insert (r1, 100, false) && k.insert (r2, 200, false));
    // Only the later insert, block 200, is returned for the key.
    EXPECT_EQ (k.blocks ("=", { 42 }), (std::vector<uint32_t> { 200 }));
}

TEST (MPHashIndex, ChangesOfTheOpenTransactionSettleAtItsEnd)
{
    // commitFirst commits the insert before the delete; present says whether the entry is back
    // after the rollback: a rolled-back insert is gone, a rolled-back delete restores it.
    struct Step { bool commitFirst; bool present; };
    for (const char* kind : { "MPHashT", "MPAVLTreeT" })
        for (const Step step : { Step { false, false }, Step { true, true } })
        {
            SCOPED_TRACE (std::string (kind) + (step.commitFirst ? ": insert, commit, delete, roll back" : ": insert, delete, roll back"));
            Engine e;
            PersistentKindOnHeap k (e, kind, "");
            const HeapRecord r (k.table, 1, 7);
            ASSERT_TRUE (k.insert (r, 9));
            EXPECT_EQ (k.blocks ("=", { 7 }), (std::vector<uint32_t> { 9 }));   // the transaction sees its insert
            if (step.commitFirst) ASSERT_TRUE (k.commit());
            ASSERT_TRUE (k.remove (r, 9));
            EXPECT_TRUE (k.blocks ("=", { 7 }).empty());                        // and not its delete
            EXPECT_FALSE (k.remove (r, 9));                                     // a deleted entry is gone for deletes too
            ASSERT_TRUE (k.rollback());
            EXPECT_EQ (k.blocks ("=", { 7 }).size(), step.present ? 1u : 0u);
            // For the hash, the entry count agrees with the lookup.
            if (! k.tree) EXPECT_EQ (mphash_count_entries (k.instance, 0), step.present ? 1u : 0u);
        }
}

// ---- AVL -----------------------------------------------------------------------------------

TEST (AvlIndex, RotationsKeepTheTreeBalanced)
{
    // A shape lists nodes in pre-order as key:balance, balance being right height minus left
    // height, and () stands for the missing child of a node with one child. In 5:-1 3:-1 1:1 ()
    // 2:0 ..., the left side of 5 is three levels deep and its right two, and node 1 has only the
    // right child 2.
    struct Case { std::vector<int32_t> keys; const char* shape; };
    const Case cases[] = {
        { { 1, 2, 3 },                "2:0 1:0 3:0" },            // single left rotation
        { { 3, 2, 1 },                "2:0 1:0 3:0" },            // single right rotation
        { { 3, 1, 2 },                "2:0 1:0 3:0" },            // double rotation
        { { 1, 3, 2 },                "2:0 1:0 3:0" },
        { { 5, 3, 8, 1, 4, 7, 9, 2 }, "5:-1 3:-1 1:1 () 2:0 4:0 8:0 7:0 9:0" },
        { { 1, 2, 3, 4, 5, 6, 7 },    "4:0 2:0 1:0 3:0 6:0 5:0 7:0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        Engine e;
        KeyedTable t (e, "AVLTreeR");
        for (auto k : c.keys) ASSERT_TRUE (t.add (k, k));
        EXPECT_EQ (t.shape(), c.shape);
    }
}

TEST (AvlIndex, DeletingANodeWithTwoChildren)
{
    struct Case { const char* what; std::vector<int32_t> keys; int32_t removed; const char* shape; };
    const Case cases[] = {
        // 4 leans left: its in-order predecessor 3 takes its place.
        { "leaning left: predecessor",  { 4, 2, 5, 1, 3 }, 4, "3:-1 2:-1 1:0 () 5:0" },
        // 2 leans right: its in-order successor 3 takes its place.
        { "leaning right: successor",   { 2, 1, 4, 3, 5 }, 2, "3:1 1:0 4:1 () 5:0" },
        // The predecessor 2 has a child: the child's entries move up into it.
        { "replacement with a child",   { 3, 2, 4, 1 },    3, "2:0 1:0 4:0" },
        { "last node",                  { 1 },             1, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Engine e;
        KeyedTable t (e, "AVLTreeD");
        for (auto k : c.keys) ASSERT_TRUE (t.add (k, k));
        // Finds the row holding the key to remove through an = lookup and takes its slot; the
        // cursor is closed before the delete.
        auto* r = edb_rs_Open (e.ctx, "Keyed", "idxK", nullptr, nullptr, nullptr, "=", 1, std::vector<const void*> { &c.removed }.data(), false);
        ASSERT_NE (r, nullptr);
        const edb_Row* row = edb_rs_Next (r);
        ASSERT_NE (row, nullptr);
        edb_RowSlot* slot = row->rowSlot;
        edb_rs_Close (r);
        ASSERT_TRUE (edb_row_delete (t.table, slot, 0, 0, true));
        EXPECT_EQ (t.shape(), c.shape);
    }
}

TEST (AvlIndex, OperatorsAndDirections)
{
    struct Case { const char* op; std::vector<int32_t> keys; Ids plain; Ids persistent; };
    const Ids all { 1, 2, 3, 4, 5, 6, 7, 8 };
    const Case cases[] = {
        { "ALL",  {},        all,                          all },
        { "ALLR", {},        { 8, 7, 6, 5, 4, 3, 2, 1 },   { 8, 7, 6, 5, 4, 3, 2, 1 } },
        { "<",    { 3 },     { 1, 2 },                     { 1, 2 } },
        { "<R",   { 3 },     { 2, 1 },                     { 2, 1 } },
        { "<=R",  { 3 },     { 3, 2, 1 },                  { 3, 2, 1 } },
        { ">=",   { 6 },     { 6, 7, 8 },                  { 6, 7, 8 } },
        { ">R",   { 6 },     { 8, 7 },                     { 8, 7 } },
        { "B",    { 3, 5 },  { 3, 4, 5 },                  { 3, 4, 5 } },
        { "BR",   { 3, 5 },  { 5, 4, 3 },                  { 5, 4, 3 } },
        { "B",    { 5, 3 },  { 3, 4, 5 },                  {} },            // only the plain kind sorts the bounds
        { "B",    { 3 },     {},                           {} },            // a range needs both bounds
        { "=",    { 5, 3 },  { 3, 5 },                     { 5, 3 } },
        { "I",    { 7, 3 },  { 3, 7 },                     { 3, 7 } },
        { "IR",   { 3, 7 },  { 7, 3 },                     { 7, 3 } },
        { "=",    { 9 },     {},                           {} },
        { "<",    {},        {},                           {} },
    };
    for (const bool persistent : { false, true })
    {
        Engine e;
        e.pageFile ("/export.tdb");
        const char* kind = persistent ? "MPAVLTreeOps" : "AVLTreeOps";
        ASSERT_TRUE (e.indexKind (kind));
        const char* names[] = { "ID", "K" };
        const char* types[] = { "INT32", "INT32" };
        // Only the persistent table lives on the External page store; the plain one is unbound.
        auto* t = edb_table_create (e.ctx, "Ops", persistent ? "External" : nullptr, persistent, true, 2, names, types, nullptr);
        ASSERT_NE (t, nullptr);
        // The page manager is opened with no file before the index is declared.
        if (persistent) ASSERT_TRUE (edb_pager_open_named (e.ctx, "PGM1", nullptr));
        ASSERT_NE (e.index (kind, "idxK", "Ops", "K"), nullptr);
        // Keys go in out of order, so every ordered result comes from the index and not from
        // insertion order; ID equals K in each row.
        for (int32_t k : { 5, 2, 8, 1, 3, 7, 4, 6 })
        {
            const void* values[] = { &k, &k };
            ASSERT_TRUE (edb_row_insert (t, values));
        }
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (kind) + " " + c.op);
            EXPECT_EQ (e.lookup ("Ops", "idxK", c.op, c.keys), persistent ? c.persistent : c.plain);
        }
        // The unknown operators X and <x are refused with the same error the hash gives for ALL.
        for (const char* bad : { "X", "<x" })
        {
            EXPECT_EQ (edb_rs_Open (e.ctx, "Ops", "idxK", nullptr, nullptr, nullptr, bad, 0, nullptr, true), nullptr);
            EXPECT_EQ (e.takeError(), EDB_ERR_RANGE_ON_UNORDERED);
        }
        // No cursor may remain open in the context after the lookups and the refused opens.
        EXPECT_TRUE (e.ctx->cursors.empty());
    }
}

TEST (AvlIndex, EqualKeysShareANodeNewestFirst)
{
    Engine e;
    KeyedTable t (e, "AVLTreeDup");
    for (int32_t id = 1; id <= 5; ++id) ASSERT_TRUE (t.add (id, 9));
    ASSERT_TRUE (t.add (6, 4));
    // Five rows of key 9 fill one node: the tree has only the nodes 9 and 4, so 9 leans left with
    // an empty right side.
    EXPECT_EQ (t.shape(), "9:-1 4:0 ()");
    EXPECT_EQ (t.find ("=", { 9 }), (Ids { 5, 4, 3, 2, 1 }));
    // Descending, the key-9 group comes first, newest to oldest, then row 6 with key 4.
    EXPECT_EQ (t.find ("ALLR"), (Ids { 5, 4, 3, 2, 1, 6 }));
}

TEST (AvlIndex, TextKeysInCollationOrder)
{
    Engine e;
    ASSERT_TRUE (e.indexKind ("AVLTreeName"));
    auto* t = e.table ("T", nullptr);
    ASSERT_NE (e.index ("AVLTreeName", "idxName", "T", "NAME"), nullptr);
    const std::pair<int32_t, const char*> rows[] = { { 1, "b" }, { 2, "" }, { 3, "A" }, { 4, "10" }, { 5, "_x" }, { 6, "a" }, { 7, "B2" } };
    for (const auto& [id, name] : rows) ASSERT_TRUE (e.insert (t, id, name));
    // Letters without case before digits before punctuation, the empty text last.
    EXPECT_EQ (e.lookupText ("T", "idxName", "ALL", {}), (Ids { 6, 3, 1, 7, 4, 5, 2 }));
    // Unlike the hash above, the tree's = finds a and A together, newest first.
    EXPECT_EQ (e.lookupText ("T", "idxName", "=", { "a" }), (Ids { 6, 3 }));
}

TEST (AvlIndex, StaysBalancedThroughInsertsAndDeletes)
{
    Engine e;
    KeyedTable t (e, "AVLTreeChurn");
    std::mt19937 random (20240117);
    std::multiset<int32_t> expected;
    std::vector<std::pair<int32_t, int32_t>> live;   // (id, key)
    for (int32_t id = 1; id <= 600; ++id)
    {
        // 600 keys from 0 to 299, so many keys repeat.
        const int32_t key = int32_t (random() % 300);
        ASSERT_TRUE (t.add (id, key));
        expected.insert (key);
        live.emplace_back (id, key);
    }
    std::shuffle (live.begin(), live.end(), random);
    for (size_t i = 0; i < 350; ++i)
    {
        edb_RowSlot* slot = slotOfId (e.ctx, "Keyed", live[i].first);
        ASSERT_NE (slot, nullptr) << "row " << live[i].first;
        ASSERT_TRUE (edb_row_delete (t.table, slot, 0, 0, true));
        // erase(find) drops one copy of the key, as one row went, not every row sharing it.
        expected.erase (expected.find (live[i].second));
        if (i % 50 == 0) t.shape();                  // avl_check verifies every balance on the way
    }
    t.shape();
    std::vector<int32_t> keys;
    auto* c = edb_rs_Open (e.ctx, "Keyed", "idxK", nullptr, nullptr, nullptr, "ALL", 0, nullptr, true);
    while (const edb_Row* r = edb_rs_Next (c)) keys.push_back (idOf (r->table, r->record, 1));
    edb_rs_Close (c);
    EXPECT_EQ (keys, std::vector<int32_t> (expected.begin(), expected.end()));
}

TEST (AvlIndex, AnInsertBeyondTheLevelLimitIsRefused)
{
    Engine e;
    KeyedTable t (e, "AVLTreeDeep");
    // Four levels hold at most 15 nodes.
    avl_set_depth_limit (t.index->instance, 4);
    for (int32_t k = 1; k <= 15; ++k) ASSERT_TRUE (t.add (k, k));   // ascending keys: a full tree of 4 levels
    const std::string full = t.shape();
    // Key 16 would need a fifth level: the insert is refused with EDB_ERR_FULL, the tree keeps its
    // shape and the table its 15 rows.
    EXPECT_FALSE (t.add (16, 16));
    EXPECT_EQ (e.takeError(), EDB_ERR_FULL);
    EXPECT_EQ (t.shape(), full);
    EXPECT_EQ (edb_table_row_count (t.table), 15);
    EXPECT_TRUE (t.add (17, 8));                        // an existing key needs no level
    // The new row 17 comes before row 8 in the shared node.
    EXPECT_EQ (t.find ("=", { 8 }), (Ids { 17, 8 }));
}

namespace
{
/** An NVARCHAR value of 16-bit units; all-ASCII text is kept 8-bit, as the engine keeps it. */
struct WideText
{
    // Makes the string from the units with EDB_STR_KIND_TEXT16 and frees it on destruction;
    // copying is deleted.
    explicit WideText (const std::u16string& s) : p (edb_str_Make (nullptr, s.data(), s.size(), EDB_STR_KIND_TEXT16)) {}
    ~WideText() { edb_heap_Free (p); }
    WideText (const WideText&) = delete;
    WideText& operator= (const WideText&) = delete;
    uint8_t* p;
};

/** Two tables of the same rows (INT32 ID, the key column): "Filled" gets its index once the
    rows are in (built at once from them), "Grown" before (one insert after the other). */
struct FilledAndGrown
{
    // Both tables are created alike; only Grown gets its index now, Filled in check().
    FilledAndGrown (Engine& engine, const char* keyType) : e (engine)
    {
        EXPECT_TRUE (e.indexKind ("AVLTreeKey"));
        const char* names[] = { "ID", "K" };
        const char* types[] = { "INT32", keyType };
        for (const char* name : { "Filled", "Grown" })
            EXPECT_NE (edb_table_create (e.ctx, name, nullptr, false, true, 2, names, types, nullptr), nullptr);
        grownIndex = e.index ("AVLTreeKey", "idxK", "Grown", "K");
    }
    void add (int32_t id, const void* key)
    {
        const void* values[] = { &id, key };
        // The same values go into both tables, so the two indexes must end up walking the same
        // ids.
        for (const char* name : { "Filled", "Grown" }) ASSERT_TRUE (edb_row_insert (edb_table_find (e.ctx, name), values));
    }
    /** Builds the filled index, then compares both ways of walking both trees. */
    void check()
    {
        // Declared over rows already present, this index is built from them at once.
        filledIndex = e.index ("AVLTreeKey", "idxK", "Filled", "K");
        ASSERT_NE (filledIndex, nullptr);
        std::string shape;
        EXPECT_TRUE (avl_check (filledIndex->instance, false, &shape)) << shape;
        for (const char* op : { "ALL", "ALLR" })
        {
            SCOPED_TRACE (op);
            const Ids grown = e.lookup ("Grown", "idxK", op);
            EXPECT_EQ (e.lookup ("Filled", "idxK", op), grown);
            // The walk must also hold every row of the table.
            EXPECT_EQ (grown.size(), size_t (edb_table_row_count (edb_table_find (e.ctx, "Grown"))));
        }
    }

    Engine& e;
    edb_Index* grownIndex = nullptr;
    edb_Index* filledIndex = nullptr;
};
}

TEST (AvlIndex, ATreeFilledAtOnceWalksAsOneGrownByInserts)
{
    // Text keys with long shared beginnings that differ in letter case only, in one late unit
    // or only in length; keys that weigh the same in 8-bit and 16-bit form; equal keys whose
    // rows come newest first; and empty texts, which sort last.
    {
        SCOPED_TRACE ("NVARCHAR");
        Engine e;
        FilledAndGrown t (e, "NVARCHAR");
        const std::u16string base = u"/Music/Library/Artist/Album/";
        std::vector<std::u16string> keys = {
            base + u"track01.mp3", base + u"TRACK01.MP3", base + u"track1.mp3", base + u"track01.mp3x", base,
            u"", u"/music/library/artist/album/track01.mp3", base + u"Track02.mp3", base + u"track0",
            base + u"\uff34rack01.mp3", base + u"\u3000x", base + u" x", base + u"~", base + u"\u00e9t\u00e9",
            u"", base + u"{", base + u"[", base + u"9", base + u"\u4e00", u"a", u"A", u"\uff41",
        };
        std::mt19937 random (20240620);
        for (int i = 0; i < 300; ++i)
        {
            // A random prefix of base, possibly empty, then 0 to 5 units picked from the nine
            // units of the alphabet literal, whose terminator at index 9 is never reached.
            std::u16string k = base.substr (0, random() % base.size());
            for (size_t n = random() % 6; n > 0; --n) k += u"aAbB0_ \u00e9\uff21"[random() % 9];
            keys.push_back (k);
        }
        int32_t id = 0;
        for (const auto& k : keys)
        {
            const WideText text (k);
            t.add (++id, text.p);
        }
        t.check();
    }
    {
        SCOPED_TRACE ("INT32");
        Engine e;
        FilledAndGrown t (e, "INT32");
        std::mt19937 random (20240621);
        for (int32_t id = 1; id <= 400; ++id)
        {
            // Keys run from -75 to 74; every seventh id is shifted by INT32_MIN + 75 to between
            // INT32_MIN and INT32_MIN + 149. The sum is taken left to right, so (r - 75) +
            // (INT32_MIN + 75) never overflows.
            const int32_t key = int32_t (random() % 150) - 75 + (id % 7 == 0 ? INT32_MIN + 75 : 0);
            t.add (id, &key);
        }
        t.check();
    }
    {
        SCOPED_TRACE ("VARCHAR, all empty");
        Engine e;
        FilledAndGrown t (e, "VARCHAR");
        for (int32_t id = 1; id <= 5; ++id)
        {
            const EngineText empty ("");
            t.add (id, empty.p);
        }
        t.check();
        // Five equal empty keys walk newest first.
        EXPECT_EQ (e.lookup ("Filled", "idxK", "ALL"), (Ids { 5, 4, 3, 2, 1 }));
    }
}

TEST (AvlIndex, ABulkOfInsertsIsLaidOutAgainWhenItsTransactionEnds)
{
    // A commit of thousands of single inserts lays the tree out afresh in key order: perfectly
    // balanced (the middle key at the root), with every row and order kept, and the tree goes
    // on taking inserts and deletes.
    Engine e;
    e.memoryStore ("MASTER", "/datafile.edb");
    ASSERT_TRUE (e.indexKind ("AVLTreeBulk"));
    const char* names[] = { "ID", "K" };
    const char* types[] = { "INT32", "INT32" };
    // The table sits on the memory store MASTER.
    auto* t = edb_table_create (e.ctx, "Bulk", "MASTER", true, true, 2, names, types, nullptr);
    ASSERT_NE (t, nullptr);
    auto* ix = e.index ("AVLTreeBulk", "idxK", "Bulk", "K");
    ASSERT_NE (ix, nullptr);
    // 5001 keys leave 2500 on each side of the middle key 2501.
    constexpr int32_t N = 5001;
    std::vector<int32_t> keys (N);
    for (int32_t i = 0; i < N; ++i) keys[size_t (i)] = i + 1;
    std::mt19937 random (20240622);
    std::shuffle (keys.begin(), keys.end(), random);
    for (int32_t i = 0; i < N; ++i)
    {
        const int32_t id = keys[size_t (i)];
        // ID and K are the same shuffled number.
        const void* values[] = { &id, &keys[size_t (i)] };
        ASSERT_TRUE (edb_row_insert (t, values));
    }
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    std::string shape;
    ASSERT_TRUE (avl_check (ix->instance, false, &shape));
    // The shape's first token is the root: 2501 with balance 0.
    EXPECT_EQ (shape.substr (0, shape.find (' ')), "2501:0");
    Ids ascending (N);
    for (int32_t i = 0; i < N; ++i) ascending[size_t (i)] = i + 1;
    EXPECT_EQ (e.lookup ("Bulk", "idxK", "ALL"), ascending);
    const int32_t lo = 100, hi = 120;
    // BR from 100 to 120 is inclusive at both ends: 21 ids, highest first.
    EXPECT_EQ (e.lookup ("Bulk", "idxK", "BR", { lo, hi }), (Ids { 120, 119, 118, 117, 116, 115, 114, 113, 112, 111, 110,
                                                                   109, 108, 107, 106, 105, 104, 103, 102, 101, 100 }));

    // Deletes and inserts after the layout, rolled back and committed.
    int32_t odd = 0;
    auto isOdd = [] (void*, const edb_Row* r) { return idOf (r->table, r->record) % 2 == 1; };
    ASSERT_TRUE (edb_dml_DeleteWhere (t, isOdd, &odd, nullptr));
    const int32_t extra = 0;
    const void* values[] = { &extra, &extra };
    // Row 0 with key 0 goes in after the deletes, in the same transaction.
    ASSERT_TRUE (edb_row_insert (t, values));
    ASSERT_TRUE (edb_tx_Rollback (e.ctx));
    // The rollback undoes both the deletes and the insert.
    EXPECT_EQ (e.lookup ("Bulk", "idxK", "ALL"), ascending);
    ASSERT_TRUE (edb_dml_DeleteWhere (t, isOdd, &odd, nullptr));
    ASSERT_TRUE (edb_row_insert (t, values));
    ASSERT_TRUE (edb_tx_Commit (e.ctx));
    // After the commit the walk holds 0 and the even keys 2 to 5000.
    Ids evens { 0 };
    for (int32_t k = 2; k <= N; k += 2) evens.push_back (k);
    EXPECT_EQ (e.lookup ("Bulk", "idxK", "ALL"), evens);
    EXPECT_TRUE (avl_check (ix->instance, false, &shape));
}

TEST (IndexKinds, RowsOfACrowdedKeyLeaveOneByOne)
{
    // Sixty rows share one key among rows of rarer keys; they leave in a random order, from
    // an index grown by inserts and from one filled at once, of both kinds. Each lookup gives
    // the rows still there, newest first.
    for (const char* kind : { "AVLTreeCrowd", "HashCrowd" })
        for (const bool filled : { false, true })
        {
            SCOPED_TRACE (std::string (kind) + (filled ? ", filled" : ", grown"));
            Engine e;
            ASSERT_TRUE (e.indexKind (kind));
            const char* names[] = { "ID", "K" };
            const char* types[] = { "INT32", "INT32" };
            auto* t = edb_table_create (e.ctx, "Crowd", nullptr, false, true, 2, names, types, nullptr);
            ASSERT_NE (t, nullptr);
            // In the grown case the index exists before any row arrives.
            if (! filled) ASSERT_NE (e.index (kind, "idxK", "Crowd", "K"), nullptr);
            Ids crowd;
            for (int32_t id = 1; id <= 90; ++id)
            {
                // Ids divisible by 3 keep their own key, the other 60 share key 7; crowd holds
                // those ids newest first, each new one at the front.
                const int32_t key = id % 3 == 0 ? id : 7;
                const void* values[] = { &id, &key };
                ASSERT_TRUE (edb_row_insert (t, values));
                if (key == 7) crowd.insert (crowd.begin(), id);
            }
            // In the filled case the index is declared only after all 90 rows are in.
            if (filled) ASSERT_NE (e.index (kind, "idxK", "Crowd", "K"), nullptr);
            ASSERT_EQ (e.lookup ("Crowd", "idxK", "=", { 7 }), crowd);
            std::mt19937 random (20240624);
            Ids leaving = crowd;
            std::shuffle (leaving.begin(), leaving.end(), random);
            for (size_t i = 0; i < leaving.size(); ++i)
            {
                const int32_t id = leaving[i];
                edb_RowSlot* slot = slotOfId (e.ctx, "Crowd", id);
                ASSERT_NE (slot, nullptr) << "row " << id;
                ASSERT_TRUE (edb_row_delete (t, slot, 0, 0, true)) << "row " << id;
                crowd.erase (std::find (crowd.begin(), crowd.end(), id));
                // Lookups run after every seventh delete and after each one once fewer than 18
                // rows are left.
                if (i % 7 == 0 || crowd.size() < 18) ASSERT_EQ (e.lookup ("Crowd", "idxK", "=", { 7 }), crowd);
            }
            EXPECT_TRUE (e.lookup ("Crowd", "idxK", "=", { 7 }).empty());
            // The row of key 30 is untouched by the crowd leaving.
            EXPECT_EQ (e.lookup ("Crowd", "idxK", "=", { 30 }), Ids { 30 });
        }
}

TEST (MPAvlIndex, EntriesDeletedInTheOpenTransactionAreHidden)
{
    Engine e;
    PersistentKindOnHeap k (e, "MPAVLTreeHidden", "");
    const HeapRecord a (k.table, 1, 10), b (k.table, 2, 20), c (k.table, 3, 20);
    // Blocks 1, 2 and 3 carry keys 10, 20 and 20; the inserts are untracked, so the rollback below
    // keeps them.
    ASSERT_TRUE (k.insert (a, 1, false) && k.insert (b, 2, false) && k.insert (c, 3, false));
    ASSERT_TRUE (k.remove (b, 2) && k.remove (a, 1));
    for (const char* op : { "ALL", "ALLR", ">=" })
    {
        SCOPED_TRACE (op);
        // With blocks 1 and 2 deleted in the open transaction, every walk from 10 up shows block 3
        // only.
        EXPECT_EQ (k.blocks (op, { 10 }), (std::vector<uint32_t> { 3 }));
    }
    EXPECT_EQ (k.blocks ("=", { 20 }), (std::vector<uint32_t> { 3 }));
    ASSERT_TRUE (k.rollback());
    // Back after the rollback: key 10's block, then key 20's two blocks newest first.
    EXPECT_EQ (k.blocks ("ALL", {}), (std::vector<uint32_t> { 1, 3, 2 }));
    ASSERT_TRUE (k.remove (b, 2) && k.commit());
    EXPECT_EQ (k.blocks ("ALL", {}), (std::vector<uint32_t> { 1, 3 }));
    std::string shape;
    EXPECT_TRUE (avl_check (k.instance, true, &shape));
    // Once the commit has removed block 2, key 10 at the root has only its right child 20.
    EXPECT_EQ (shape, "10:1 () 20:0");
}

TEST (HashIndex, RowsSharingAKeyLeaveInAnyOrder)
{
    for (const bool pages : { false, true })
    {
        SCOPED_TRACE (pages ? "MPHash" : "Hash");
        Engine e;
        e.memoryStore ("MASTER", "/datafile.edb");
        e.pageFile ("/export.tdb");
        const char* kind = pages ? "MPHashK" : "HashK";
        ASSERT_TRUE (e.indexKind (kind, "MAJ=3"));
        const char* names[] = { "ID", "K" };
        const char* types[] = { "INT32", "INT32" };
        // The page variant puts the table on External and opens PGM1 after the index; the plain
        // one puts it on MASTER.
        auto* t = edb_table_create (e.ctx, "T", pages ? "External" : "MASTER", true, true, 2, names, types, nullptr);
        ASSERT_NE (e.index (kind, "idxK", "T", "K"), nullptr);
        if (pages) ASSERT_TRUE (edb_pager_open_named (e.ctx, "PGM1", nullptr));
        for (int32_t id = 1; id <= 6; ++id)
        {
            const int32_t key = id == 4 ? 8 : 5;             // 8 lands in the same bucket as 5
            const void* values[] = { &id, &key };
            ASSERT_TRUE (edb_row_insert (t, values));
        }
        ASSERT_TRUE (edb_tx_Commit (e.ctx));
        // Key 5 holds rows 6, 5, 3, 2 and 1, newest first; row 4 with key 8 shares their bucket
        // but not the lookup.
        EXPECT_EQ (e.lookup ("T", "idxK", "=", { 5 }), (Ids { 6, 5, 3, 2, 1 }));
        // The newest, one in the middle and the oldest.
        for (int32_t gone : { 6, 3, 1 })
        {
            // The loop variable's address is the filter's want, compared with each row's ID.
            const void* key = &gone;
            ASSERT_TRUE (edb_dml_DeleteWhere (t, [] (void* want, const edb_Row* r) { return idOf (r->table, r->record) == *static_cast<const int32_t*> (want); },
                                              const_cast<void*> (key), nullptr));
        }
        ASSERT_TRUE (edb_tx_Commit (e.ctx));
        // Deleting the newest, a middle and the oldest row leaves 5 and 2, and key 8's row is
        // untouched.
        EXPECT_EQ (e.lookup ("T", "idxK", "=", { 5 }), (Ids { 5, 2 }));
        EXPECT_EQ (e.lookup ("T", "idxK", "=", { 8 }), (Ids { 4 }));
    }
}
