/*
 * Checks how edb_record lays out a row. Fixed columns are sorted from 4-byte down to 1-byte, and
 * variable columns follow them. Every variable column but the first is reached through an offset
 * table. A 4-byte header holds the table number and the slot, unless the table is headerless. Each
 * test builds a table through BoundTable and a record through HeapRecord, then compares the raw
 * bytes with the addresses and lengths the read functions report. Defaults, the width class of
 * offset entries, alignment of long-form values and the eight-slot row blocks are covered as well.
 */
#include "cellar/engine/edb_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cellar/engine/edb_heap.h"
#include "cellar/engine/tests/StorageTestSupport.h"

using namespace storagetest;

namespace
{
/** A bound table (numbered 1, 2, ...) on a dummy store record that only carries its kind. */
struct BoundTable
{
    // Only the store's kind is set, since that is what decides whether the table's records carry a
    // header.
    BoundTable (const std::vector<edb_ColumnDecl>& cols, edb_Context* ctx, int32_t kind = EDB_STORE_MMAP)
    {
        store.kind = kind;
        // Creation can return null, so callers check table with ASSERT_NE before using it.
        table = edb_table_create (ctx, "T", cols.data(), cols.size(), &store);
    }
    ~BoundTable() { edb_table_free (table); }
    // Lives as long as the table, because the table is created with its address.
    edb_Store store;
    edb_Table* table = nullptr;
};

struct HeapRecord
{
    // Passes null for the three extra arguments and takes the size the builder reports. That size
    // can exceed the record length: in the first test it is 27 while edb_record_length gives 24.
    HeapRecord (edb_Table* t, const std::vector<const void*>& values) { p = edb_record_build (t, values.data(), nullptr, nullptr, nullptr, &size); }
    // Records come from the engine heap, so they are returned through edb_heap_Free.
    ~HeapRecord() { edb_heap_Free (p); }
    // Copies the first n bytes of the record for comparison with an expected Bytes list.
    Bytes bytes (size_t n) const { return Bytes (p, p + n); }
    uint8_t* p = nullptr;
    uint32_t size = 0;
};
}

TEST (Record, LayoutSortsBySizeClassAndFillsTheOffsetTable)
{
    const EngineScope engine;
    BoundTable t ({ { "a", "INT32" }, { "b", "INT8" }, { "c", "INT32" }, { "d", "VARCHAR" }, { "e", "INT16" }, { "f", "VARCHAR" } },
                  engine.context);
    ASSERT_NE (t.table, nullptr);
    const auto* tb = t.table;
    // layout lists declared column numbers in storage order: c and a, then e, then b, then f and
    // d.
    EXPECT_EQ (tb->layout, (std::vector<int32_t> { 2, 0, 4, 1, 5, 3 }));   // c, a, e, b, f, d
    // Offsets start after the 4-byte header: 4 and 8 for the INT32 columns, 12 for e and 14 for b.
    // f sits at 16, after one padding byte at 15.
    EXPECT_EQ (tb->offsets[0], 4u);
    EXPECT_EQ (tb->offsets[1], 8u);
    EXPECT_EQ (tb->offsets[2], 12u);
    EXPECT_EQ (tb->offsets[3], 14u);
    EXPECT_EQ (tb->offsets[4], 16u);
    // The fixed part ends at 16. direct 5 means the first five layout entries are found by these
    // offsets, while d, the sixth, is found only through the offset table.
    EXPECT_EQ (tb->baseSize, 16u);
    EXPECT_EQ (tb->direct, 5);

    const int32_t a = 1, c = 3;
    const int8_t b = 2;
    const int16_t e = 5;
    const EngineText d ("xy"), f ("abc");
    const HeapRecord r (t.table, { &a, &b, &c, d.p, &e, f.p });
    ASSERT_NE (r.p, nullptr);
    EXPECT_EQ (r.size, 27u);                              // 16 + "abc" 4 = 20, + "xy" 3 = 23, + 4 for the table
    const Bytes expected = { 0x20, 0, 0, 0,               // table 1 in bits 5..20, 1-byte entries
                             3, 0, 0, 0,   1, 0, 0, 0,    // c, a
                             5, 0,   2,   0,              // e, b, padding
                             9, 'a', 'b', 'c',            // f: short form, total 4
                             21,                          // the offset entry of d
                             7, 'x', 'y' };               // d right behind the table
    EXPECT_EQ (r.bytes (expected.size()), expected);
    // Column numbers here are declaration numbers. 3 is d at 21, read from the entry at 20; 5 is f
    // at its fixed 16; 4 is e at 12.
    EXPECT_EQ (edb_column_address (tb, r.p, 3), r.p + 21);
    EXPECT_EQ (edb_column_address (tb, r.p, 5), r.p + 16);
    EXPECT_EQ (edb_column_address (tb, r.p, 4), r.p + 12);
    // The length ends at d's last byte, 21 + 3 = 24, not at the reported size of 27.
    EXPECT_EQ (edb_record_length (tb, r.p), 24u);
    EXPECT_EQ (edb_record_length_any (engine.context, r.p), 24u);
    // A room as large as the record gives back its length.
    EXPECT_EQ (edb_record_checked_length (tb, r.p, 24), 24u);
    EXPECT_EQ (edb_record_checked_length (tb, r.p, 23), 0u);   // d would reach past the room

    // The slot shares the header word with the table number, which still reads 1 afterwards.
    edb_record_set_slot (r.p, 2047);
    EXPECT_EQ (edb_record_slot (r.p), 2047u);
    EXPECT_EQ (edb_record_table_number (r.p), 1u);
}

TEST (Record, VariableColumnForms)
{
    const EngineScope engine;
    // One variable column: no offset table, header bits 2-3 unused.
    {
        // The fixed part is 4 header bytes plus 4 for id, so name sits at 8 with no entry before
        // it. The total of 14 is 8 plus the 6 bytes of "hello".
        BoundTable t ({ { "id", "INT32" }, { "name", "VARCHAR" } }, engine.context);
        const int32_t id = 7;
        const EngineText name ("hello");
        const HeapRecord r (t.table, { &id, name.p });
        EXPECT_EQ (r.size, 14u);
        EXPECT_EQ (r.bytes (14), (Bytes { 0x20, 0, 0, 0, 7, 0, 0, 0, 13, 'h', 'e', 'l', 'l', 'o' }));
        r.p[0] |= 0x0C;                                  // width class 3 would be nonsense, but is not read
        EXPECT_EQ (edb_column_address (t.table, r.p, 1), r.p + 8);
    }
    // Size reaching 256: 2-byte entries at an even address, width class 1.
    {
        BoundTable t ({ { "v1", "VARCHAR" }, { "v2", "VARCHAR" } }, engine.context);
        const EngineText v1 ("hi"), v2 (std::string (240, 'z'));
        ASSERT_EQ (edb_str_TotalLength (v2.p), 244u);    // long form
        const HeapRecord r (t.table, { v1.p, v2.p });
        EXPECT_EQ (r.size, 255u);
        // Width class 1 in header bits 2-3 selects 2-byte offset entries.
        EXPECT_EQ ((r.p[0] >> 2) & 3, 1);
        EXPECT_EQ (Bytes (r.p + 4, r.p + 248), Bytes (v2.p, v2.p + 244));   // v2 is laid out first
        // The 2-byte entry at 248 is at an even address and points at 250, where "hi" starts; the
        // record ends at 250 + 3 = 253.
        EXPECT_EQ (getU16 (r.bytes (250), 248), 250u);
        EXPECT_EQ (edb_column_address (t.table, r.p, 0), r.p + 250);
        EXPECT_EQ (textOf (edb_column_address (t.table, r.p, 0)), "hi");
        EXPECT_EQ (edb_record_length (t.table, r.p), 253u);
    }
    // A long-form value behind the table starts 4-aligned.
    {
        BoundTable t ({ { "v1", "VARCHAR" }, { "v2", "VARCHAR" } }, engine.context);
        const EngineText v1 (std::string (200, 'q')), v2 ("abcd");
        const HeapRecord r (t.table, { v1.p, v2.p });
        EXPECT_EQ (r.size, 220u);
        // Class 0 here, so the entry is the single byte at 9.
        EXPECT_EQ ((r.p[0] >> 2) & 3, 0);
        EXPECT_EQ (r.p[9], 12);                          // the entry, behind "abcd" (4..8)
        // Bytes 10 and 11 are zero padding, which puts the long-form v1 at 12, a multiple of 4.
        EXPECT_EQ (r.p[10], 0);
        EXPECT_EQ (r.p[11], 0);
        EXPECT_EQ (textOf (edb_column_address (t.table, r.p, 0)), std::string (200, 'q'));
    }
}

TEST (Record, DefaultsAndHeaderlessTables)
{
    const EngineScope engine;
    const int32_t fallback = 0x01020304;
    const EngineText none ("none");
    // The third field of each declaration is the column's default, used wherever EDB_VALUE_DEFAULT
    // is passed.
    BoundTable t ({ { "n", "INT32", &fallback }, { "s", "VARCHAR", none.p } }, engine.context);
    const int32_t given = 9;
    const HeapRecord r (t.table, { EDB_VALUE_DEFAULT, EDB_VALUE_DEFAULT });
    // The INT32 default is stored little-endian, so 0x01020304 appears as 4, 3, 2, 1.
    EXPECT_EQ (r.bytes (8), (Bytes { 0x20, 0, 0, 0, 4, 3, 2, 1 }));
    EXPECT_EQ (textOf (edb_column_address (t.table, r.p, 1)), "none");
    // A given value and a default can be mixed in one record.
    const HeapRecord r2 (t.table, { &given, EDB_VALUE_DEFAULT });
    EXPECT_EQ (edb_le_I32 (edb_column_address (t.table, r2.p, 0)), 9);

    struct Case { int32_t storeKind; bool unbound; bool perTable; bool headerless; };
    const Case cases[] = { { 0, true, false, true },                       // bound to no store
                           { EDB_STORE_INDEX_PERS, false, false, true },
                           { EDB_STORE_PERS, false, true, true },          // own chain per table
                           { EDB_STORE_PERS, false, false, false },        // shared chain: tables told apart by header
                           { EDB_STORE_MMAP, false, false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.storeKind);
        edb_Store store;
        store.kind = c.storeKind;
        store.perTableCopies = c.perTable;
        const std::vector<edb_ColumnDecl> cols { { "x", "INT32" }, { "y", "INT16" } };
        // An unbound case passes a null store.
        auto* tb = edb_table_create (engine.context, "F", cols.data(), cols.size(), c.unbound ? nullptr : &store);
        ASSERT_NE (tb, nullptr);
        EXPECT_EQ ((tb->flags & EDB_TABLE_HEADERLESS) != 0, c.headerless);
        const int32_t x = -2;
        const int16_t y = 0x0506;
        const HeapRecord rec (tb, { &x, &y });
        // Neither column is variable, so a headerless record holds just the 4 + 2 column bytes,
        // and a headered one adds the 4-byte header for 10.
        if (c.headerless)
        {
            EXPECT_EQ (rec.size, 6u);
            EXPECT_EQ (rec.bytes (6), (Bytes { 0xFE, 0xFF, 0xFF, 0xFF, 6, 5 }));
        }
        else
        {
            EXPECT_EQ (rec.size, 10u);
            EXPECT_EQ (Bytes (rec.p + 4, rec.p + 10), (Bytes { 0xFE, 0xFF, 0xFF, 0xFF, 6, 5 }));
        }
        edb_table_free (tb);
    }
    const std::vector<edb_ColumnDecl> bad { { "x", "BOOL" } };       // operator results are no column type
    // A type that is not a column type makes creation return null.
    EXPECT_EQ (edb_table_create (engine.context, "B", bad.data(), 1, nullptr), nullptr);
}

TEST (Record, RowSlotsFillBlocksOfEight)
{
    const EngineScope engine;
    BoundTable t ({ { "x", "INT32" } }, engine.context);
    std::vector<edb_RowSlot*> slots;
    for (int i = 0; i < 9; ++i)
    {
        // Setting record to a non-null value marks the slot as in use.
        auto* s = edb_rowslot_alloc (t.table);
        ASSERT_NE (s, nullptr);
        s->record = reinterpret_cast<uint8_t*> (uintptr_t (0x1000 + i));   // in use
        slots.push_back (s);
    }
    // The low three bits of word give the slot's place in its block: 7 is the last of eight, and
    // the ninth slot starts a second block at 0.
    EXPECT_EQ (slots[7]->word & 7, 7u);
    EXPECT_EQ (slots[8]->word & 7, 0u);                 // a new block
    EXPECT_NE (t.table->firstBlock, t.table->lastBlock);
    // Bits above the low three are set so that the clear is seen to reset the whole word.
    slots[8]->word |= 5u << 3;
    edb_rowslot_clear (slots[8]);
    EXPECT_EQ (slots[8]->word, 0u);
    EXPECT_EQ (slots[8]->record, nullptr);
    slots[3]->word |= EDB_ROW_FREE;                     // deleted
    // The first block's counter is set to 7 and the block is queued on freeBlocks, matching the
    // one freed slot. The next allocation then reuses slots[3] and takes the block off the list.
    t.table->firstBlock->counter = 7;
    t.table->freeBlocks.push_back (t.table->firstBlock);
    EXPECT_EQ (edb_rowslot_alloc (t.table), slots[3]);
    EXPECT_TRUE (t.table->freeBlocks.empty());          // full again
}
