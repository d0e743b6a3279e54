#pragma once
/*  edb_cursor.h: row sets. Everything that visits the rows of one table: cursors read row by
    row as the caller advances (incremental) or collected in full when opened (materialised),
    over the whole table or through an index lookup, with an optional row filter; counting,
    rewinding, sorting and closing them; and the statements that delete or update the rows
    that a filter, an index lookup or both select.

    Row visiting, one rule for every scan: a slot of a memory table is live when its row word
    has bit 31 clear and it holds a record; a store record belongs to the scanned table when
    the table has a store copy of its own or the record header carries the table's number.
    Each live row is offered to the filter; it passes when there is no filter or the filter
    returns true. Rows deleted by the open transaction are never visited, rows it inserted
    are.

    What a row handed out stays valid for: for a memory table the record is the table's own,
    valid until the transaction ends (every commit and rollback closes every cursor first);
    for a table of a persistent store it is a private copy, valid until the cursor moves on
    (incremental) or closes (materialised).

    Statements work in two phases: the matching rows are collected first, then changed, so a
    scan never meets a row the same statement wrote and no index changes under its own
    iteration. A failing statement leaves the rows it changed before the failure to the
    transaction (edb_txn.h), marks the context as holding changes and sets rows affected to 0.

    Callers hold the data-store section; nothing here locks. Filters and value functions run
    inside that section.  */
#include <cstdint>
#include <string>
#include <vector>

#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_index.h"
#include "cellar/engine/edb_record.h"

/** A row as filters, value functions and readers see it. Starts like the runtime's row
    reference {table, record}. */
struct edb_Row
{
    edb_Table* table = nullptr;
    const uint8_t* record = nullptr;   ///< null: no row
    uint32_t word = 0;                 ///< row word (bit 31 deleted, 30 in store, 29 changed, 3-28 store block)
    uint32_t block = 0;                ///< the record's store block or page (store tables)
    uint32_t slot = 0;                 ///< the record's slot in it (store tables)
    edb_RowSlot* rowSlot = nullptr;    ///< the table's row slot (memory tables)
};

/** Keeps a row when it returns true. */
using edb_RowFilter = bool (*) (void* data, const edb_Row* row);
/** Frees filter data or a value state; runs exactly once. */
using edb_DestroyFn = void (*) (void* data);
/** The new value of one column computed from the row being updated, in internal form (text as
    an engine string); null for a null value. Valid until the same function is called again. */
using edb_ValueFn = const void* (*) (void* state, const edb_Row* row);

/** A materialised row list. `current` comes first, so a pointer to the list is also a row
    reference whose first field is the table. */
struct edb_RowList
{
    edb_Row current;                   ///< the row at `position` (record null when none)
    std::vector<edb_Row> rows;         ///< in visiting order, then as sorted
    int64_t position = -1;             ///< -1 before the first row, rows.size() at the end
    bool privateCopies = false;        ///< records are copies owned here (store tables)
};

/** The state of an incremental scan. `current` comes first, as in edb_RowList. */
struct edb_ScanState
{
    edb_Row current;
    int32_t kind = 0;                  ///< 0 memory scan, 1 memory index scan, 2 store scan, 3 store index scan
    bool ended = false;
    edb_Index* index = nullptr;
    edb_IndexCursor* iteration = nullptr;
    std::vector<std::vector<uint8_t>> keys;   ///< private copies of the key values
    std::string op;                    ///< private copy of the operator text
    uint32_t storeBlock = 0, storeSlot = 0;   ///< store position (kind 2)
    bool storeStarted = false;
    edb_RowBlock* memBlock = nullptr;  ///< memory position: block and slot (255 before the first)
    uint8_t memSlot = 255;
    std::vector<uint8_t> copy;         ///< private copy of the current store record
};

/** An open cursor, listed in the context's registry from edb_rs_Open to edb_rs_Close. */
struct edb_Cursor
{
    uint32_t handle = 0;               ///< from the context's cursor counter
    edb_Table* table = nullptr;
    edb_RowList* rows = nullptr;       ///< materialised, or
    edb_ScanState* scan = nullptr;     ///< incremental
    void* filterData = nullptr;
    edb_RowFilter filter = nullptr;
    edb_DestroyFn filterDestructor = nullptr;
};

/** Opens a cursor on a table (engine name equality), through the named index (null: the
    whole table) with the operator text and keys, keeping the rows the filter accepts. With
    incremental false the rows are collected now. The filter data's destructor runs exactly
    once: at edb_rs_Close, or here when opening fails. Null after recording: -6510 unknown
    table, -6503 its store is not open, -6521 the index is unknown or not open, -6516 an
    operator the index cannot answer, -604. */
edb_Cursor* edb_rs_Open (edb_Context* context, const char* table, const char* index,
                         edb_RowFilter filter, edb_DestroyFn filterDestructor, void* filterData,
                         const char* op, int32_t keyCount, const void* const* keys, bool incremental);

/** The open cursor with that handle, or null. */
edb_Cursor* edb_rs_Find (edb_Context* context, uint32_t handle);

/** Advances; the new current row, or null at the end (and after a failure, which is
    recorded). */
const edb_Row* edb_rs_Next (edb_Cursor* cursor);

/** The current row, or null before the first row and after the end. */
const edb_Row* edb_rs_Current (edb_Cursor* cursor);

/** The row reference of a cursor: its row list or scan state, whose first field is the table
    and which designates the current row. */
const edb_Row* edb_rs_RowReference (edb_Cursor* cursor);

/** Back before the first row; an incremental cursor over an index restarts its iteration with
    the same operator and keys (false when that fails). */
bool edb_rs_Rewind (edb_Cursor* cursor);

/** Materialised: the row count. Incremental: the rows not read yet, counted by reading to the
    end (the cursor is then at its end). -1 after a failure. */
int64_t edb_rs_Count (edb_Cursor* cursor);

/** True for a cursor whose rows were collected when it was opened. */
bool edb_rs_IsMaterialised (const edb_Cursor* cursor);

/** Sorts a materialised cursor's rows by the columns in turn (ascending[i] non-zero:
    ascending); nulls sort last ascending and first descending; not stable. Does nothing for
    an incremental cursor. False after recording -6518 for a column type without comparator,
    or -6506 for a column number out of range. */
bool edb_rs_Sort (edb_Cursor* cursor, int32_t keyCount, const int32_t* columns, const uint8_t* ascending);

/** Runs the filter-data destructor now (the filter is not called any more). */
void edb_rs_ReleaseFilter (edb_Cursor* cursor);

/** Unlinks and frees a cursor (false when the context does not know it): runs the filter-data
    destructor, frees the row list with its copies and the scan state. */
bool edb_rs_Close (edb_Cursor* cursor);

/** Closes every cursor of the context (before a transaction ends). */
void edb_rs_CloseAll (edb_Context* context);

/** The number of rows of a table (see edb_table_row_count); -1 after recording -6503. */
int64_t edb_rs_TableRowCount (edb_Table* table);

/** Records the rows affected by the last statement. */
void edb_rs_SetRowsAffected (int64_t count, edb_Context* context);

// ---- statements ----------------------------------------------------------------------------

/** Deletes the rows the filter accepts (no filter: every row). A table whose changes are not
    logged is emptied at once by a delete without filter (indexes cleared, no transaction
    record, rows affected untouched). The destructor runs at the end in every case. */
bool edb_dml_DeleteWhere (edb_Table* table, edb_RowFilter filter, void* filterData, edb_DestroyFn destructor);

/** Deletes the rows an index lookup yields that the filter (when given) accepts. */
bool edb_dml_DeleteByIndex (edb_Table* table, edb_RowFilter filter, void* filterData, edb_DestroyFn destructor,
                            edb_Index* index, const char* op, int32_t keyCount, const void* const* keys);

/** What an update writes: for each of `count` columns (`columns[i]`, declaration order) the
    value function's result when valueFns and valueFns[i] are given, else newValues[i]
    (internal form; null: the null value). Each valueStates[i] is destroyed by
    stateDestructors[i] (when both are given) at the end of the statement. */
struct edb_UpdateSet
{
    int32_t count = 0;
    const int32_t* columns = nullptr;
    const edb_ValueFn* valueFns = nullptr;
    void* const* valueStates = nullptr;
    const edb_DestroyFn* stateDestructors = nullptr;
    const void* const* newValues = nullptr;
};

/** Updates the rows the filter accepts (no filter: every row): each becomes a new row built
    from the old one with the set's columns changed, inserted (unique keys checked, the old
    row's own key excepted), then the old row is deleted. */
bool edb_dml_UpdateWhere (edb_Table* table, edb_RowFilter filter, void* filterData, edb_DestroyFn destructor,
                          const edb_UpdateSet& set);

/** The same for the rows an index lookup yields. */
bool edb_dml_UpdateByIndex (edb_Table* table, edb_RowFilter filter, void* filterData, edb_DestroyFn destructor,
                            edb_Index* index, const char* op, int32_t keyCount, const void* const* keys,
                            const edb_UpdateSet& set);

/** In-place variants, for fixed-size columns that no index keys. They take the same
    undoable path as the general update (a new row replaces the old one), so a rollback
    restores the old values in both kinds of store. */
bool edb_dml_UpdateInPlace (edb_Table* table, edb_RowFilter filter, void* filterData, edb_DestroyFn destructor,
                            const edb_UpdateSet& set);
bool edb_dml_UpdateInPlaceByIndex (edb_Table* table, edb_RowFilter filter, void* filterData, edb_DestroyFn destructor,
                                   edb_Index* index, const char* op, int32_t keyCount, const void* const* keys,
                                   const edb_UpdateSet& set);
