#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cellar/engine/edb_type.h"

struct edb_Context;
struct edb_Store;

/*  Records and table rows. A row is one record: a 4-byte header, the fixed columns at offsets
    fixed per table, then the variable columns behind a small offset table. The same bytes live
    in memory, in the memory store's chunks and on the persistent store's pages.

    Record header (u32, little-endian): bits 2-3 offset-table width class (0: 1-byte entries,
    1: 2-byte, 2: 4-byte; meaningless without an offset table), bit 4 a memory-store flag,
    bits 5-20 table number, bits 21-31 slot within the store block.
    Layout order: 8-byte columns, then 4-, 2- and 1-byte columns, then variable columns; within
    a class the last declared column comes first. Fixed columns start at offset 4 without
    padding; the first variable column lies at the end of the fixed part rounded up to 4 (the
    base size). With V > 1 variable columns, V - 1 offset entries follow the first value; the
    later values follow each other, a long-form value (4-byte header) 4-aligned.
    Headerless tables (all columns fixed, bound to no store, to an index store or to a
    persistent store without shared chains) keep bare fixed-size records from offset 0.  */

/** The value pointer that asks edb_record_build for the column's default. */
inline const void* const EDB_VALUE_DEFAULT = reinterpret_cast<const void*> (uintptr_t (2));

struct edb_Column
{
    std::string name;
    const edb_TypeInfo* type = nullptr;
    void* defaultValue = nullptr;     ///< owned copy (engine heap), or null
    int32_t position = 0;             ///< layout position
};

/** A row slot: the row word and the record's address. Row word: bits 0-2 index in the block,
    3-28 store block number, 29 inserted by the open transaction, 30 record in store memory,
    31 free. */
struct edb_RowSlot
{
    uint32_t word = 0;
    uint8_t* record = nullptr;
};

constexpr uint32_t EDB_ROW_UNCOMMITTED = 1u << 29;
constexpr uint32_t EDB_ROW_IN_STORE = 1u << 30;
constexpr uint32_t EDB_ROW_FREE = 1u << 31;

/** True for a slot that holds a row: it has a record and is not marked free. */
inline bool edb_rowslot_live (const edb_RowSlot& s) noexcept { return s.record != nullptr && (s.word & EDB_ROW_FREE) == 0; }

/** Eight row slots. counter: bits 0-3 used slots, bit 4 on the changed-block list. */
struct edb_RowBlock
{
    edb_RowBlock* next = nullptr;
    edb_RowBlock* prev = nullptr;
    uint32_t counter = 0;
    uint8_t inserted = 0;             ///< slots whose rows the open transaction inserted (bit per slot)
    edb_RowSlot slots[8];
};

/** The block a row slot lies in (bits 0-2 of the row word are the slot's index there). */
inline edb_RowBlock* edb_row_block_of (edb_RowSlot* row) noexcept
{
    edb_RowSlot* first = row - (row->word & 7);
    return reinterpret_cast<edb_RowBlock*> (reinterpret_cast<char*> (first) - offsetof (edb_RowBlock, slots));
}

// Table flags.
constexpr uint32_t EDB_TABLE_HAS_VARIABLE = 1u << 0;
constexpr uint32_t EDB_TABLE_HEADERLESS = 1u << 1;
constexpr uint32_t EDB_TABLE_UNBOUND = 1u << 2;
constexpr uint32_t EDB_TABLE_NOT_LOGGED = 1u << 3;
constexpr uint32_t EDB_TABLE_OWN_STORE_COPY = 1u << 4;
constexpr uint32_t EDB_TABLE_INDEX_COMMIT = 1u << 5;
constexpr uint32_t EDB_TABLE_INDEX_ROLLBACK = 1u << 6;

struct edb_Table
{
    uint32_t number = 0;
    uint32_t flags = 0;
    std::vector<edb_Column> columns;       ///< declaration order
    std::vector<int32_t> layout;           ///< layout position -> column index
    std::vector<uint32_t> offsets;         ///< by layout position
    int32_t direct = 0;                    ///< positions addressed directly
    int32_t lastColumn = -1;               ///< column at the last layout position
    uint32_t baseSize = 0;
    std::string name;
    edb_Store* store = nullptr;
    std::vector<void*> indexes;
    edb_RowBlock* firstBlock = nullptr;
    edb_RowBlock* lastBlock = nullptr;
    std::vector<edb_RowBlock*> freeBlocks; ///< blocks with free slots, oldest first
    edb_Context* context = nullptr;
    // Kept by the table layer (edb_table.h, edb_txn.h):
    int64_t rowCount = 0;                  ///< rows of a memory table, deleted ones not counted
    std::vector<edb_RowBlock*> changedBlocks; ///< blocks with rows changed by the open transaction
    int32_t openCursors = 0;               ///< row sets open on the table
};

/** A column as declared: name, type name, optional default value in internal form. */
struct edb_ColumnDecl
{
    const char* name;
    const char* typeName;
    const void* defaultValue = nullptr;
};

/** Computes layout order, offsets and the number of directly addressed positions. Returns the
    base size. Columns must have types. */
uint32_t edb_layout_columns (std::vector<edb_Column>& columns, std::vector<int32_t>& layout,
                             std::vector<uint32_t>& offsets, int32_t* direct);

/** Offsets recomputed from 0; base size = end of the last column. */
void edb_layout_headerless (edb_Table* table);

/** Marks the table headerless when its rule holds. */
void edb_table_choose_access (edb_Table* table);

/** A table of the given columns. With store null the table is unbound (numbered separately).
    The table is listed in the context at its number (context->boundTables[number], or
    unboundTables for a table bound to no store; slot 0 stays unused). Null on a bad type (-6506) or no memory. */
edb_Table* edb_table_create (edb_Context* context, const char* name, const edb_ColumnDecl* columns,
                             size_t count, edb_Store* store);

/** Unlists and frees a table, its row blocks and its column defaults (not the records). */
void edb_table_free (edb_Table* table);

/** The bound table with that number, or null. */
edb_Table* edb_table_by_number (edb_Context* context, uint32_t number);

/** The size edb_record_build allocates for these values (one per column, EDB_VALUE_DEFAULT
    allowed); 0 for a missing value. */
uint32_t edb_record_size (const edb_Table* table, const void* const* values, uint32_t* widthClass);

/** Builds a record: through the store's allocation slot when store is given (out block and
    slot from the store), else zero-filled on the engine heap (-604 when out of memory). */
uint8_t* edb_record_build (edb_Table* table, const void* const* values, edb_Store* store,
                           uint32_t* outBlock, uint32_t* outSlot, uint32_t* outSize);

/** Address of a column's value in a record of the table. */
const uint8_t* edb_column_address (const edb_Table* table, const uint8_t* record, int32_t column);

/** Used length of a record. */
uint32_t edb_record_length (const edb_Table* table, const uint8_t* record);

/** Used length of a record read from a file, checked to lie inside available bytes: every
    offset entry and every value length is checked. 0 when the record does not fit. */
uint32_t edb_record_checked_length (const edb_Table* table, const uint8_t* record, size_t available);

/** Looks the table up by the header's table number; 0 for an unknown table. */
uint32_t edb_record_length_any (edb_Context* context, const uint8_t* record);

/** Writes bits 21-31 of the header. */
void edb_record_set_slot (uint8_t* record, uint32_t slot);
/** Table number (bits 5-20) and slot (21-31) of a record header. */
uint32_t edb_record_table_number (const uint8_t* record);
uint32_t edb_record_slot (const uint8_t* record);

/** A free row slot of the table. Null when out of memory. */
edb_RowSlot* edb_rowslot_alloc (edb_Table* table);
/** Keeps bits 0-2 of the row word; clears the rest and the address. */
void edb_rowslot_clear (edb_RowSlot* slot);
