#pragma once
/*  edb_rtproc.h: the runtime operations that procedure bodies and the dynamic row interface
    call: cursors and their rows, statements, tables, indexes, stores, page managers and
    transactions, each found by name; and the trampolines through which the runtime calls a
    body's predicates and row callbacks.

    Every operation checks what it needs (the table, its store, the index), reports an engine
    code through edb_rt_Error when something is missing, and returns false or null; with a
    procedure frame installed the code arrives in that frame as a condition. Names of tables,
    columns, indexes and stores compare without regard to letter case.

    Values in internal form: a fixed-size value is pointed to (little-endian bytes of the
    column's width); a text or other variable-size value is the engine string itself
    (uint8_t*, edb_str.h). A null text pointer stands for the empty text.

    Cursor lifetime: every commit and rollback closes every cursor of the context, so a body
    keeps {cursor, handle} and the runtime checks the handle before every use.

    Callers hold the data-store section (section 0); nothing here locks.  */
#include <cstdint>

#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_cursor.h"
#include "cellar/engine/edb_proc.h"
#include "cellar/engine/edb_str.h"

/** A row as row filters, value setters and column readers see it: {table, record, ...}
    (edb_cursor.h). Valid until the cursor or statement that handed it out moves on. */
using edb_RowRef = edb_Row;
/** Keeps a row when it returns true: (filterData, row). */
using edb_RowFilterFn = edb_RowFilter;
// edb_DestroyFn (void (*) (void*)) frees filter data or setter data and runs exactly once per
// statement or cursor; edb_ValueFn (const void* (*) (void* setterData, const edb_Row*))
// computes the new value of one column from the row being updated, in internal form (text as
// an engine string), valid until the same setter is called again (edb_cursor.h).

/** What a body keeps of an open cursor. */
struct edb_CursorRef
{
    edb_Cursor* cursor = nullptr;
    int32_t handle = 0;
};

// ---- trampolines of generated bodies -------------------------------------------------
// A generated body's predicates and row callbacks are nested routines: they reach their
// body's variables through a frame slot, which the trampoline fills with the block's frame
// before every call. The blocks belong to the body and outlive the call that uses them; the
// runtime never frees them. An exception of a predicate, callback or continuation passes
// through to the caller.

/** The filter data of a filtered cursor, delete or update whose test is a predicate of the
    body. `row` is the row under test while edb_rt_FilterBlockRow asks; a predicate that needs
    it reads it through its value. */
struct edb_FilterBlock
{
    edb_ProcFrame* frame = nullptr;
    const edb_RowRef* row = nullptr;
    bool (*predicate) (void* value) = nullptr;
    edb_ProcFrame** frameSlot = nullptr;
    void* value = nullptr;
    uint8_t enabled = 0;
};

/** Stores the block's frame into its frame slot (when it has one), then 1 when the block is
    enabled and its predicate, called with the block's value, returns true; else 0 (also for
    a block without predicate). A disabled block does not call the predicate. */
uint8_t runFilterCallback (edb_FilterBlock* block);

/** A filter block as the row filter of the cursor and statement calls (edb_RowFilterFn): the
    row goes into the block, then runFilterCallback decides. Pass the block as filter data and
    no destructor. */
bool edb_rt_FilterBlockRow (void* block, const edb_RowRef* row);

/** The block a row callback's continuation works on; the frame is stored into it before the
    continuation runs. */
struct edb_RowContinuationBlock
{
    edb_ProcFrame* frame = nullptr;
    void* value = nullptr;
};

/** A row callback with the continuation that goes on with its result. */
struct edb_RowCallbackBlock
{
    edb_ProcFrame* frame = nullptr;
    int32_t (*continuation) (edb_RowContinuationBlock* block, int32_t callbackResult, void* out) = nullptr;
    edb_RowContinuationBlock* continuationBlock = nullptr;
    int32_t (*callback) (void* value) = nullptr;
    edb_ProcFrame** frameSlot = nullptr;
    void* value = nullptr;
};

/** Stores the block's frame into its frame slot and calls the callback with the block's
    value. When no condition is pending in the frame afterwards, stores the frame into the
    continuation block and returns continuation (continuation block, callback result, out);
    otherwise, or without a continuation, returns the callback's result. A block without
    callback counts as a callback that returned 0; a null block gives 0. */
int32_t runRowCallback (edb_RowCallbackBlock* block, void* out);

// ---- cursors -------------------------------------------------------------------------

/** Opens a cursor on a table, through an index (operator "=" with the keys, "ALL" in
    ascending key order, "ALLR" descending; ordered kinds also take "<", "<=", ">=", ">",
    "B") or over every row in stored order, keeping only the rows the filter accepts. With
    incremental 0 the rows are collected at once (the cursor can be sorted and counted);
    otherwise they are read as the body advances. deferred is not used. The filter data is
    destroyed when the cursor closes (also when opening fails). Null after reporting:
    -6510 unknown table, -6503 its store is not open, -10004 unknown index, -6521 index not
    open, -604. */
edb_Cursor* edb_rt_OpenCursor (edb_Context* context, const char* table, const char* index,
                               edb_RowFilterFn filter, void* filterData, edb_DestroyFn destructor,
                               const char* op, int32_t keyCount, const void* const* keys,
                               int32_t incremental, int32_t deferred) noexcept;
/** The cursor's handle number; true. */
bool edb_rt_CursorHandle (edb_Cursor* cursor, int32_t* handle) noexcept;
/** Opens a cursor and fills the reference (cursor and handle); false when opening failed. */
bool edb_rt_OpenCursorRef (edb_CursorRef* ref, edb_Context* context, const char* table, const char* index,
                           edb_RowFilterFn filter, void* filterData, edb_DestroyFn destructor,
                           const char* op, int32_t keyCount, const void* const* keys,
                           int32_t incremental) noexcept;

/** The next row. At the end raises EDB_COND_NO_DATA (code 100) in the frame; on a cursor
    the context no longer knows (closed by a commit) raises EDB_COND_CURSOR_GONE (-7015);
    both return null. Null without raising when an error was reported while advancing. */
const edb_RowRef* edb_rt_FetchNext (edb_ProcFrame* frame, edb_CursorRef* ref) noexcept;
/** Closes the cursor when the context still knows its handle; otherwise does nothing.
    The reference is cleared. True. */
bool edb_rt_CloseCursor (edb_ProcFrame* frame, edb_CursorRef* ref) noexcept;
/** Destroys the cursor's filter data now (the filter is then no longer called). True. */
bool edb_rt_ReleaseCursorFilter (edb_Cursor* cursor) noexcept;
/** Sorts a collected cursor by the columns in turn: direction 0 descending, non-zero
    ascending. A cursor read row by row is left as it is. True. */
bool edb_rt_SortCursor (edb_Cursor* cursor, int32_t columnCount, const int32_t* columns,
                        const uint8_t* directions) noexcept;
/** The cursor's row count (a row-by-row cursor is read to its end); 0 for a cursor the
    context no longer knows. */
int32_t edb_rt_CursorRowCount (edb_CursorRef* ref) noexcept;
/** The number of rows of a table; 0 after reporting -6510 or -6503. */
int32_t edb_rt_TableRowCount (edb_ProcFrame* frame, const char* table) noexcept;
/** The cursor's current row, or null. */
const edb_RowRef* edb_rt_CurrentRow (edb_CursorRef* ref) noexcept;
/** Back before the first row. False for an unknown cursor. */
bool edb_rt_RewindCursor (edb_CursorRef* ref) noexcept;

// ---- column readers (row, column number in declaration order) -------------------------

/** The column's value in internal form (pointer into the record). */
const void* edb_rt_ColumnValue (const edb_RowRef* row, int32_t column) noexcept;
/** A text column's engine string (pointer into the record; valid while the row is). */
const uint8_t* edb_rt_ColumnString (const edb_RowRef* row, int32_t column) noexcept;
/** A new counted handle owning a copy of a text column's value; null on out of memory. */
edb_StringHandle* edb_rt_ColumnStringCopy (const edb_RowRef* row, int32_t column) noexcept;
/** Integer columns sign-extended (unsigned types zero-extended); 0 for a text column. */
int32_t edb_rt_ColumnInt32 (const edb_RowRef* row, int32_t column) noexcept;
int16_t edb_rt_ColumnInt16 (const edb_RowRef* row, int32_t column) noexcept;
int8_t edb_rt_ColumnInt8 (const edb_RowRef* row, int32_t column) noexcept;
/** A FLOAT64 column. */
double edb_rt_ColumnFloat64 (const edb_RowRef* row, int32_t column) noexcept;
/** The column number of a name in a table, or -1. */
int32_t edb_rt_ColumnNumber (const edb_Table* table, const char* column) noexcept;

// ---- statements ----------------------------------------------------------------------

/** Inserts one row: values[i] for column i in declaration order (a null text is the empty
    text; a null fixed value is zero). Reports -6510, -6503, a unique-key refusal, -604. */
bool edb_rt_Insert (edb_Context* context, const char* table, int32_t count, const void* const* values) noexcept;

/** Deletes every row the filter accepts (no filter: every row). A table whose changes are
    not logged can only be emptied: a filter on it reports -6500. */
bool edb_rt_DeleteWhere (edb_Context* context, const char* table, edb_RowFilterFn filter,
                         void* filterData, edb_DestroyFn destructor) noexcept;
/** Deletes the rows an index lookup finds and the filter (when given) accepts; none found
    is no failure. A not-logged table reports -6500. */
bool edb_rt_DeleteByIndex (edb_Context* context, const char* table, const char* index,
                           edb_RowFilterFn filter, void* filterData, edb_DestroyFn destructor,
                           const char* op, int32_t keyCount, const void* const* keys) noexcept;

/** Sets columns[i] of every row the filter accepts (no filter: every row): to
    setters[i](setterData, row) when setters and setters[i] are given, else to values[i].
    No matching row is no failure. setterDestructor runs on setterData at the end. A
    not-logged table reports -6500. */
bool edb_rt_UpdateWhere (edb_Context* context, const char* table, edb_RowFilterFn filter,
                         void* filterData, edb_DestroyFn filterDestructor, int32_t columnCount,
                         const int32_t* columns, const edb_ValueFn* setters, void* setterData,
                         const void* const* values, edb_DestroyFn setterDestructor) noexcept;
/** The same for the rows an index lookup finds. */
bool edb_rt_UpdateByIndex (edb_Context* context, const char* table, const char* index,
                           edb_RowFilterFn filter, void* filterData, edb_DestroyFn filterDestructor,
                           const char* op, int32_t keyCount, const void* const* keys,
                           int32_t columnCount, const int32_t* columns, const edb_ValueFn* setters,
                           void* setterData, const void* const* values,
                           edb_DestroyFn setterDestructor) noexcept;

/** Rows changed by the last statement. */
int64_t edb_rt_RowsAffected (const edb_Context* context) noexcept;

// ---- tables and indexes --------------------------------------------------------------

/** Creates a table of count columns (type names "INT8", "INT16", "INT32", "BIT8", "BIT16",
    "BIT32", "NVARCHAR", "VARCHAR", "FLOAT64", ...; defaults in internal form, null: none).
    Bound: on the named store (-6510 when unknown; unbound when the context has no store at
    all); otherwise bound to no store. logged false: a table whose changes no rollback can
    undo. Bound tables are numbered 1, 2, ... in creation order over the whole context. */
bool edb_rt_CreateTable (edb_Context* context, const char* table, const char* store, bool bound,
                         bool logged, int32_t count, const char* const* columnNames,
                         const char* const* typeNames, const void* const* defaults) noexcept;
/** Drops a table with its rows and indexes. */
bool edb_rt_DropTable (edb_Context* context, const char* table) noexcept;
/** Creates an index of the registered index-kind instance (-6517 when unknown) on the
    table's columns (only the first is used). */
bool edb_rt_CreateIndex (edb_Context* context, const char* table, const char* index,
                         const char* kindInstance, int32_t count, const char* const* columns) noexcept;
/** Opens (fills) or closes an index on request: only scan-built kinds (-6523); the table's
    store must be open (-6503). */
bool edb_rt_OpenIndex (edb_Context* context, const char* table, const char* index) noexcept;
bool edb_rt_CloseIndex (edb_Context* context, const char* table, const char* index) noexcept;

// ---- stores and page managers ---------------------------------------------------------

/** Opens a store on a file: -6510 unknown, -6501 open, -6514 it belongs to a page manager;
    the file name replaces the store's (and is dropped again when opening fails). */
bool edb_rt_StoreOpen (edb_Context* context, const char* store, const char* file) noexcept;
/** Closes it: -6510, -6502 not open, -6504 a table of it has an open cursor. */
bool edb_rt_StoreClose (edb_Context* context, const char* store) noexcept;
/** Query 4: open flag (of the page manager for a store that belongs to one); 3: the file
    name length in *out (see edb_rt_StoreFileName); others go to the open store. */
bool edb_rt_StoreQuery (edb_Context* context, const char* store, int32_t query, int64_t* out) noexcept;
/** The page manager a store belongs to (its name), or null for none or an unknown store. */
const char* edb_rt_StorePageManager (edb_Context* context, const char* store) noexcept;
/** Defragments a store: -6510, -6504 with uncommitted changes. */
bool edb_rt_StoreDefrag (edb_Context* context, const char* store) noexcept;

/** Opens a page manager on a file (UTF-8 path) with its stores and indexes: -6510 unknown,
    -6501 open, -6500 bad file name. */
bool edb_rt_PageManagerOpen (edb_Context* context, const char* name, const char* file) noexcept;
/** Closes it: -6510, -6502 not open, -6514 bound to a session-access service, -6504 while
    the transaction holds uncommitted changes. */
bool edb_rt_PageManagerClose (edb_Context* context, const char* name) noexcept;
/** Its open flag: -6510 unknown. */
bool edb_rt_PageManagerIsOpen (edb_Context* context, const char* name, bool* open) noexcept;
/** Flushes it (-6502 when not open), or every open page manager when name is null. */
bool edb_rt_PageManagerFlush (edb_Context* context, const char* name) noexcept;

// ---- transactions --------------------------------------------------------------------

/** Starts an explicit transaction: -10200 when one is open; every page manager's begin. */
bool edb_rt_BeginRead (edb_Context* context) noexcept;
bool edb_rt_BeginWrite (edb_Context* context) noexcept;
/** 0 none, 1 read, 2 write (3, 4 read as 1, 2); another state reports -500001. */
bool edb_rt_TransactionState (edb_Context* context, int32_t* state) noexcept;
/** Ends the transaction: closes every cursor of the context first; a fatal context does
    nothing and fails. Clears the explicit-transaction flag and the state. */
bool edb_rt_Commit (edb_Context* context) noexcept;
bool edb_rt_Rollback (edb_Context* context) noexcept;
/** Act only while autocommit is in effect; true otherwise. */
bool edb_rt_CommitIfAutoCommit (edb_Context* context) noexcept;
bool edb_rt_RollbackIfAutoCommit (edb_Context* context) noexcept;

// ---- database ------------------------------------------------------------------------

/** Activates a started database: recovers the open page managers, opens and fills the
    indexes, starts the page managers, opens the section mutexes; then database state 2. */
bool edb_rt_Activate (edb_Context* context) noexcept;
/** Closes the database: cursors, rollback, stores, tables, indexes, page managers,
    sections; the context is reset and its database state becomes 0. False when a part of
    it reported a failure. */
bool edb_rt_DatabaseClose (edb_Context* context) noexcept;
