#pragma once
/*  edb_table.h: tables in the engine context: creating them on a store (or on none), finding
    them, loading a memory store's rows into them, emptying and dropping them, and inserting
    and deleting rows with their indexes kept in step.

    A memory store's rows are loaded when the store opens: each record's table number
    (header bits 5-20) picks the bound table; a number not yet created gets a placeholder
    that the table created later with that number adopts together with its rows.

    Rows of a table bound to a memory store or to no store are row slots in blocks of eight
    (edb_record.h); a logged insert keeps its record on the heap, marked uncommitted, until
    the transaction end moves it into store memory. Rows of a persistent store live on its
    pages and are addressed by (page, slot).

    Callers hold the data-store section; nothing here locks.  */
#include <cstddef>
#include <cstdint>

#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_record.h"

/** A table on the store named storeName (null or empty: on no store). With logged false the
    table keeps no transaction record of its rows. A bound table adopts the placeholder that
    a store load made for its number. Null after recording -6510 (unknown store) or the
    record layer's error. */
edb_Table* edb_table_create_in (edb_Context* context, const char* name, const char* storeName, bool logged,
                                const edb_ColumnDecl* columns, size_t count);

/** The table (bound or unbound) with a name (ASCII case-insensitive, up to a '('), or null. */
edb_Table* edb_table_find (edb_Context* context, const char* name);

/** Frees a table with its indexes, row blocks and the heap records not in store memory. */
void edb_table_drop (edb_Table* table);

/** Drops every index entry (indexes closed) and every row of a table; the descriptor stays. */
void edb_table_empty (edb_Table* table);

/** Rows of a memory table (row slots with a record that are not free). */
size_t edb_table_row_count (const edb_Table* table);

/** Loads every record of an open memory store into its tables (placeholders for numbers not
    yet created). False after recording an error. */
bool edb_store_load_rows (edb_Context* context, edb_Store* store);

/** Inserts a row (one value per column, EDB_VALUE_DEFAULT for the default). Out, when given:
    the row slot of a memory table, or (block, slot) of a persistent store's record. Every
    open index gets the row. False after recording an error (the row is not kept). */
bool edb_row_insert (edb_Table* table, const void* const* values, edb_RowSlot** outRow,
                     uint32_t* outBlock, uint32_t* outSlot);

/** Deletes a row: from every open index, then the heap record is freed or, with
    releaseStore, the store record. For a persistent store pass (block, slot) and row null. */
bool edb_row_delete (edb_Table* table, edb_RowSlot* row, uint32_t block, uint32_t slot, bool releaseStore);

/** Moves a committed heap record into store memory (transaction end). */
bool edb_row_commit_to_store (edb_Table* table, edb_RowSlot* row);

/** The record of a persistent store's row (pinned until edb_row_release), or null. */
uint8_t* edb_row_record (edb_Table* table, uint32_t block, uint32_t slot);
bool edb_row_release (edb_Table* table, uint32_t block, uint32_t slot);
