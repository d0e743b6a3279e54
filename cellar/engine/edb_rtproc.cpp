/*  edb_rtproc.cpp: the runtime over tables, indexes, row sets, stores and transactions.

    Each operation finds what it names, checks it, and then hands the work to the table,
    index and row-set layers. What must stay true:
    (1) A cursor is only touched after its handle has been found among the context's open
        cursors: commits and rollbacks close every cursor and a body may still hold one.
    (2) The transaction state and the explicit-transaction flag are cleared by every commit
        and rollback, whatever the outcome, so a failed end never leaves a transaction that
        nobody can end.  */
#include "cellar/engine/edb_rtproc.h"

#include <cstring>
#include <vector>

#include "cellar/engine/edb_cs.h"
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_index.h"
#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_record.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/edb_table.h"
#include "cellar/engine/edb_txn.h"
#include "cellar/engine/edb_type.h"

namespace
{
// Finds a table by name. A null name or an unknown table is reported as EDB_ERR_UNKNOWN_STORE,
// with the name or "(no table)" as text, and gives null. A null context gives null with no report.
edb_Table* findTable (edb_Context* c, const char* name) noexcept
{
    if (c == nullptr)
        return nullptr;
    edb_Table* t = name != nullptr ? edb_table_find (c, name) : nullptr;
    if (t == nullptr)
        edb_rt_Error (c, EDB_ERR_UNKNOWN_STORE, name != nullptr ? name : "(no table)");
    return t;
}

/** The checks every statement makes before it changes a table. */
edb_Table* writableTable (edb_Context* c, const char* name, bool refuseNotLogged) noexcept
{
    // The order of checks is fixed: the table must exist, edb_table_writable must accept it, and
    // its store must be open. When edb_table_writable refuses, nothing more is reported here.
    edb_Table* t = findTable (c, name);
    if (t == nullptr || ! edb_table_writable (t))
        return nullptr;
    if (! edb_table_store_open (t))
    {
        edb_rt_Error (c, EDB_ERR_TABLE_STORE_CLOSED, t->name.c_str());
        return nullptr;
    }
    // The not-logged refusal is checked last, so a missing table or a closed store is reported
    // before it. Insert passes false here, DeleteWhere passes true only when it has a filter, and
    // the by-index and update statements always pass true.
    if (refuseNotLogged && (t->flags & EDB_TABLE_NOT_LOGGED) != 0)
    {
        edb_rt_Error (c, EDB_ERR_STORE_EXISTS, "the changes of this table cannot be undone");
        return nullptr;
    }
    return t;
}

// Resolves an index within one table. The caller must pass a non-null table; every caller here
// only calls it after the table was found.
edb_Index* findIndex (edb_Context* c, edb_Table* t, const char* name) noexcept
{
    edb_Index* index = name != nullptr ? edb_index_find (t, name) : nullptr;
    if (index == nullptr)
        edb_rt_Error (c, EDB_ERR_INDEX_NOT_OPEN, name != nullptr ? name : "(no index)");
    return index;
}

// Used on each statement path where the filter or setter data is never handed to a lower layer. On
// those paths the data is released here; on the success paths the lower layer receives the
// destructor instead.
void destroy (edb_DestroyFn destructor, void* data) noexcept
{
    if (destructor != nullptr && data != nullptr)
        destructor (data);
}

// Keeps invariant (1). The ref's handle is looked up among the open cursors, and the result is
// accepted only if it is the very pointer the ref holds. Example: the ref holds {cursor A, handle
// 7}, a commit closes A, and handle 7 now belongs to another cursor B. edb_rs_Find returns B, B
// differs from A, and null is returned.
edb_Cursor* knownCursor (edb_Context* c, const edb_CursorRef* ref) noexcept
{
    if (c == nullptr || ref == nullptr || ref->cursor == nullptr)
        return nullptr;
    edb_Cursor* found = edb_rs_Find (c, uint32_t (ref->handle));
    return found == ref->cursor ? found : nullptr;
}

// Gives the column's type only when the row has a table and a record and the column is in range.
// With 5 columns, column 5 is rejected. After a non-null result, callers may use row->table and
// row->record directly.
const edb_TypeInfo* columnType (const edb_RowRef* row, int32_t column) noexcept
{
    if (row == nullptr || row->table == nullptr || row->record == nullptr || column < 0
        || size_t (column) >= row->table->columns.size())
        return nullptr;
    return row->table->columns[size_t (column)].type;
}

/** An integer column's value, sign-extended (unsigned types zero-extended). */
int64_t integerOf (const edb_RowRef* row, int32_t column) noexcept
{
    const edb_TypeInfo* type = columnType (row, column);
    if (type == nullptr)
        return 0;
    // A column without a value pointer reads as 0, the same as an invalid column.
    const auto* p = static_cast<const uint8_t*> (edb_table_column_value (row->table, row->record, column));
    if (p == nullptr)
        return 0;
    // Values are decoded little-endian through the edb_le helpers. Signed types are first cast to
    // their narrow signed type, so the sign extends. Example: the bytes FF FF read as INT16 give
    // -1, but as UINT16 give 65535. Non-integer types give 0.
    switch (type->id)
    {
        case EDB_TYPE_INT8:    return int8_t (p[0]);
        case EDB_TYPE_UINT8:
        case EDB_TYPE_BIT8:    return p[0];
        case EDB_TYPE_INT16:   return int16_t (edb_le_U16 (p));
        case EDB_TYPE_UINT16:
        case EDB_TYPE_BIT16:   return edb_le_U16 (p);
        case EDB_TYPE_INT32:
        // ENUM columns are read as signed 32-bit values.
        case EDB_TYPE_ENUM:    return int32_t (edb_le_U32 (p));
        case EDB_TYPE_UINT32:
        case EDB_TYPE_BIT32:   return edb_le_U32 (p);
        case EDB_TYPE_INT64:
        // INT64 and BIT64 both reinterpret the 64 bits as signed, so a value with its top bit set
        // comes back negative.
        case EDB_TYPE_BIT64:   return int64_t (edb_le_U64 (p));
        default:               return 0;
    }
}

/** The same filter and setter states given to each column of an update. */
struct UpdateArrays
{
    // Holds one entry per updated column, each equal to setterData. edb_UpdateSet takes a state
    // per column, but a statement supplies a single shared state.
    std::vector<void*> states;
    // Points into states and into the caller's column, setter and value arrays. It is valid only
    // while this struct and those arrays live.
    edb_UpdateSet set;
};

// A negative count gives an empty state array. A failed allocation is caught and gives false, so
// the statement reports failure.
bool makeUpdate (UpdateArrays& u, int32_t count, const int32_t* columns, const edb_ValueFn* setters,
                 void* setterData, const void* const* values) noexcept
{
    try
    {
        u.states.assign (size_t (count > 0 ? count : 0), setterData);
    }
    catch (...)
    {
        return false;
    }
    u.set.count = count;
    u.set.columns = columns;
    u.set.valueFns = setters;
    u.set.valueStates = u.states.data();
    // The per-column destructors are left null because every column shares the same state;
    // destroying it once per column would free it count times. The statements destroy the setter
    // data once, themselves, after the update.
    u.set.stateDestructors = nullptr;
    u.set.newValues = values;
    return true;
}

// A count of 0 is accepted with null arrays. For count > 0, columns must be non-null and either
// setters or values must be given, and each column number must lie in [0, column count). Example:
// with 3 columns, {0, 3} fails on 3 with EDB_ERR_COMPONENT.
bool checkUpdateColumns (edb_Context* c, const edb_Table* t, int32_t count, const int32_t* columns,
                         const edb_ValueFn* setters, const void* const* values) noexcept
{
    if (count < 0 || (count > 0 && columns == nullptr) || (count > 0 && setters == nullptr && values == nullptr))
    {
        edb_rt_Error (c, EDB_ERR_INTERNAL, "update without columns or values");
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
        if (columns[i] < 0 || size_t (columns[i]) >= t->columns.size())
        {
            edb_rt_Error (c, EDB_ERR_COMPONENT, "column number out of range");
            return false;
        }
    return true;
}

// Calls step for each open page manager in list order and skips closed ones. It stops at the first
// step that returns false, so later managers are not visited.
bool forEachOpenPageManager (edb_Context* c, bool (*step) (edb_PageManager*, void*), void* value) noexcept
{
    for (const auto& pm : c->pageManagers)
        if (pm->open && ! step (pm.get(), value))
            return false;
    return true;
}

// Kind 0 opens a read transaction and kind 1 a write transaction. Only one may be open: a nonzero
// state is reported as EDB_ERR_TRANSACTION_OPEN. Each open page manager's begin receives the kind,
// and a manager without begin counts as success. On failure, transactionState stays 0.
bool beginTransaction (edb_Context* c, int32_t kind) noexcept
{
    if (c == nullptr)
        return false;
    if (c->transactionState != 0)
    {
        edb_rt_Error (c, EDB_ERR_TRANSACTION_OPEN, "a transaction is already open");
        return false;
    }
    // The lambda captures nothing, so it converts to the plain function pointer that
    // forEachOpenPageManager takes. The kind reaches it through the void* argument.
    const bool ok = forEachOpenPageManager (c, [] (edb_PageManager* pm, void* k) {
        const auto begin = pm->methods.begin;
        return begin == nullptr || begin (pm, *static_cast<int32_t*> (k));
    }, &kind);
    if (! ok)
        return false;
    // State 1 means read and 2 means write; edb_rt_TransactionState reports them as 1 and 2.
    c->transactionState = kind == 0 ? 1 : 2;
    c->explicitTransaction = true;
    return true;
}

// Closes every cursor first, then commits or rolls back. A fatal context, set by a -602 report,
// skips that work and returns false. The flags are then cleared whatever happened, which keeps
// invariant (2).
bool endTransaction (edb_Context* c, bool commit) noexcept
{
    if (c == nullptr)
        return false;
    bool ok = false;
    try
    {
        // Closing before the commit or rollback means no cursor outlives the transaction. A body
        // that still holds a ref afterwards gets null from knownCursor rather than a dangling
        // cursor.
        edb_rs_CloseAll (c);
        if (! c->fatal)
            ok = commit ? edb_tx_Commit (c) : edb_tx_Rollback (c);
    }
    catch (...)
    {
        // An exception from the lower layers becomes a single out-of-memory report and a false
        // result.
        edb_rt_OutOfMemory (c);
        ok = false;
    }
    c->explicitTransaction = false;
    c->transactionState = 0;
    // Only a rollback clears outOfMemory, which lets edb_rt_OutOfMemory report -604 again
    // afterwards.
    if (! commit)
        c->outOfMemory = false;
    return ok;
}
}

// ---- trampolines of generated bodies ---------------------------------------------------------

uint8_t runFilterCallback (edb_FilterBlock* block)
{
    // Stores the block's frame in the slot before the predicate runs, so anything reading that
    // slot during the call sees this block's frame.
    if (block == nullptr)
        return 0;
    if (block->frameSlot != nullptr)
        *block->frameSlot = block->frame;
    // A disabled block or one without a predicate rejects every row; it does not accept them.
    return block->enabled != 0 && block->predicate != nullptr && block->predicate (block->value) ? 1 : 0;
}

// Adapts a filter block to the row-filter signature. The predicate receives only block->value, so
// the row is left in block->row for the body to read. A null block rejects the row.
bool edb_rt_FilterBlockRow (void* data, const edb_RowRef* row)
{
    auto* block = static_cast<edb_FilterBlock*> (data);
    if (block == nullptr)
        return false;
    block->row = row;
    return runFilterCallback (block) != 0;
}

// Publishes the frame, runs the callback (0 when there is none) and then passes its result and out
// on to the continuation, if any. A null block gives 0.
int32_t runRowCallback (edb_RowCallbackBlock* block, void* out)
{
    if (block == nullptr)
        return 0;
    if (block->frameSlot != nullptr)
        *block->frameSlot = block->frame;
    const int32_t result = block->callback != nullptr ? block->callback (block->value) : 0;
    // A condition in the frame ends the row here: the continuation would work on a row the
    // callback did not finish.
    if (block->continuation == nullptr || (block->frame != nullptr && block->frame->condition != 0))
        return result;
    // The continuation block is given the same frame, so every step of the chain works on one
    // frame.
    if (block->continuationBlock != nullptr)
        block->continuationBlock->frame = block->frame;
    return block->continuation (block->continuationBlock, result, out);
}

// ---- cursors ---------------------------------------------------------------------------------

edb_Cursor* edb_rt_OpenCursor (edb_Context* context, const char* table, const char* index,
                               edb_RowFilterFn filter, void* filterData, edb_DestroyFn destructor,
                               const char* op, int32_t keyCount, const void* const* keys,
                               int32_t incremental, int32_t) noexcept
{
    return edb_proc_Guarded (static_cast<edb_Cursor*> (nullptr), [&] () -> edb_Cursor* {
        if (context == nullptr)
        {
            // Without a context, edb_rs_Open never takes over filterData, so it is destroyed here.
            // Otherwise the data and its destructor go to edb_rs_Open.
            destroy (destructor, filterData);
            return nullptr;
        }
        return edb_rs_Open (context, table, index, filter, destructor, filterData, op, keyCount, keys, incremental != 0);
    });
}

// Always returns true. A null cursor writes handle 0, so the ref of a failed open holds {null, 0},
// which knownCursor rejects.
bool edb_rt_CursorHandle (edb_Cursor* cursor, int32_t* handle) noexcept
{
    if (handle != nullptr)
        *handle = cursor != nullptr ? int32_t (cursor->handle) : 0;
    return true;
}

bool edb_rt_OpenCursorRef (edb_CursorRef* ref, edb_Context* context, const char* table, const char* index,
                           edb_RowFilterFn filter, void* filterData, edb_DestroyFn destructor,
                           const char* op, int32_t keyCount, const void* const* keys,
                           int32_t incremental) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        edb_Cursor* cursor = edb_rt_OpenCursor (context, table, index, filter, filterData, destructor, op, keyCount,
                                                keys, incremental, 0);
        // The ref is written even when the open fails, so a later fetch or close sees an empty ref
        // rather than an old cursor.
        if (ref != nullptr)
        {
            ref->cursor = cursor;
            edb_rt_CursorHandle (cursor, &ref->handle);
        }
        return cursor != nullptr;
    });
}

// Returns the next row of a known cursor. A ref that is no longer among the open cursors, such as
// one held across a commit, raises EDB_COND_CURSOR_GONE.
const edb_RowRef* edb_rt_FetchNext (edb_ProcFrame* frame, edb_CursorRef* ref) noexcept
{
    return edb_proc_Guarded (static_cast<const edb_RowRef*> (nullptr), [&] () -> const edb_RowRef* {
        if (frame == nullptr)
            return nullptr;
        edb_Cursor* cursor = knownCursor (frame->context, ref);
        if (cursor == nullptr)
        {
            edb_proc_Raise (frame, EDB_COND_CURSOR_GONE, EDB_CODE_CURSOR_GONE);
            return nullptr;
        }
        // The condition is read before advancing so that an error raised by edb_rs_Next can be
        // told apart from plain end of data.
        const int32_t before = frame->condition;
        const edb_Row* row = edb_rs_Next (cursor);
        if (row != nullptr && row->record != nullptr)
            return row;
        // Example: the condition is 0 before, edb_rs_Next returns null and sets a condition. That
        // new condition is kept, and no NO_DATA is raised over it.
        if (frame->condition != 0 && frame->condition != before)
            return nullptr;                // advancing reported an error
        // A condition already set before the call, and left unchanged, is not overwritten with
        // NO_DATA.
        if (frame->condition != 0 && before != 0)
            return nullptr;                // a failure is pending already
        // Only a clean end of rows, with the condition still 0, raises EDB_COND_NO_DATA.
        edb_proc_Raise (frame, EDB_COND_NO_DATA, EDB_CODE_NO_DATA);
        return nullptr;
    });
}

// A null ref succeeds. A cursor no longer known, for example one already closed by a commit, is
// not closed again, but the ref is cleared either way. Closing twice is therefore harmless and
// always gives true.
bool edb_rt_CloseCursor (edb_ProcFrame* frame, edb_CursorRef* ref) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        if (ref == nullptr)
            return true;
        if (edb_Cursor* cursor = knownCursor (frame != nullptr ? frame->context : edb_rt_CurrentContext(), ref))
            edb_rs_Close (cursor);
        ref->cursor = nullptr;
        ref->handle = 0;
        return true;
    });
}

// Takes a raw cursor, not a ref, so no knownCursor check is made. The caller must hold a cursor
// that is still open.
bool edb_rt_ReleaseCursorFilter (edb_Cursor* cursor) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        if (cursor != nullptr)
            edb_rs_ReleaseFilter (cursor);
        return true;
    });
}

// Only materialised cursors are sorted. A null or incremental cursor is left as it is and reported
// as success.
bool edb_rt_SortCursor (edb_Cursor* cursor, int32_t columnCount, const int32_t* columns,
                        const uint8_t* directions) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        if (cursor == nullptr || ! edb_rs_IsMaterialised (cursor))
            return true;
        return edb_rs_Sort (cursor, columnCount, columns, directions);
    });
}

// A cursor that is not known gives 0, and a negative count from edb_rs_Count is turned into 0.
int32_t edb_rt_CursorRowCount (edb_CursorRef* ref) noexcept
{
    return edb_proc_Guarded (int32_t (0), [&] () -> int32_t {
        edb_Cursor* cursor = knownCursor (edb_rt_CurrentContext(), ref);
        if (cursor == nullptr)
            return 0;
        const int64_t n = edb_rs_Count (cursor);
        return n > 0 ? int32_t (n) : 0;
    });
}

// The context comes from the frame when there is one, else from the current context. An unknown
// table is reported through findTable and gives 0.
int32_t edb_rt_TableRowCount (edb_ProcFrame* frame, const char* table) noexcept
{
    return edb_proc_Guarded (int32_t (0), [&] () -> int32_t {
        edb_Context* c = frame != nullptr ? frame->context : edb_rt_CurrentContext();
        edb_Table* t = findTable (c, table);
        if (t == nullptr)
            return 0;
        const int64_t n = edb_table_row_count (t);
        return n > 0 ? int32_t (n) : 0;
    });
}

// Unlike edb_rt_FetchNext, this raises no condition: an unknown cursor or one not on a record
// gives null.
const edb_RowRef* edb_rt_CurrentRow (edb_CursorRef* ref) noexcept
{
    return edb_proc_Guarded (static_cast<const edb_RowRef*> (nullptr), [&] () -> const edb_RowRef* {
        edb_Cursor* cursor = knownCursor (edb_rt_CurrentContext(), ref);
        if (cursor == nullptr)
            return nullptr;
        const edb_Row* row = edb_rs_Current (cursor);
        return row != nullptr && row->record != nullptr ? row : nullptr;
    });
}

// Returns false for a cursor that is not known, as well as when edb_rs_Rewind fails.
bool edb_rt_RewindCursor (edb_CursorRef* ref) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        edb_Cursor* cursor = knownCursor (edb_rt_CurrentContext(), ref);
        return cursor != nullptr && edb_rs_Rewind (cursor);
    });
}

// ---- column readers --------------------------------------------------------------------------

const void* edb_rt_ColumnValue (const edb_RowRef* row, int32_t column) noexcept
{
    // Only the row and the column range are checked; the pointer is the raw value from the table
    // layer, whatever its type.
    if (columnType (row, column) == nullptr)
        return nullptr;
    return edb_table_column_value (row->table, row->record, column);
}

// Only variable-size columns qualify; a fixed-size column gives null.
const uint8_t* edb_rt_ColumnString (const edb_RowRef* row, int32_t column) noexcept
{
    const edb_TypeInfo* type = columnType (row, column);
    if (type == nullptr || type->size != EDB_SIZE_VARIABLE)
        return nullptr;
    return static_cast<const uint8_t*> (edb_table_column_value (row->table, row->record, column));
}

// On success the copy belongs to the new handle; it is freed here only when no handle could be
// made. A non-string column, or a failed copy, gives null.
edb_StringHandle* edb_rt_ColumnStringCopy (const edb_RowRef* row, int32_t column) noexcept
{
    const uint8_t* s = edb_rt_ColumnString (row, column);
    if (s == nullptr)
        return nullptr;
    uint8_t* copy = edb_str_Copy (s);
    if (copy == nullptr)
        return nullptr;
    edb_StringHandle* handle = edb_str_NewHandle (copy, true);
    if (handle == nullptr)
        edb_heap_Free (copy);
    return handle;
}

// These narrow the 64-bit value by plain conversion. Example: an INT16 column holding 300 (0x12C)
// read through edb_rt_ColumnInt8 gives 44 (0x2C).
int32_t edb_rt_ColumnInt32 (const edb_RowRef* row, int32_t column) noexcept { return int32_t (integerOf (row, column)); }
int16_t edb_rt_ColumnInt16 (const edb_RowRef* row, int32_t column) noexcept { return int16_t (integerOf (row, column)); }
int8_t edb_rt_ColumnInt8 (const edb_RowRef* row, int32_t column) noexcept { return int8_t (integerOf (row, column)); }

// Only FLOAT64 columns are read; any other type gives 0.0. The 8 bytes are decoded little-endian
// and then copied bit for bit into the double.
double edb_rt_ColumnFloat64 (const edb_RowRef* row, int32_t column) noexcept
{
    const edb_TypeInfo* type = columnType (row, column);
    if (type == nullptr || type->id != EDB_TYPE_FLOAT64)
        return 0.0;
    const auto* p = static_cast<const uint8_t*> (edb_table_column_value (row->table, row->record, column));
    if (p == nullptr)
        return 0.0;
    const uint64_t bits = edb_le_U64 (p);
    double d;
    std::memcpy (&d, &bits, sizeof d);
    return d;
}

// Gives -1 for a null table or column name; otherwise it gives whatever edb_table_column returns.
int32_t edb_rt_ColumnNumber (const edb_Table* table, const char* column) noexcept
{
    return table != nullptr && column != nullptr ? edb_table_column (table, column) : -1;
}

// ---- statements ------------------------------------------------------------------------------

bool edb_rt_Insert (edb_Context* context, const char* table, int32_t count, const void* const* values) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        // Inserts are not refused on not-logged tables.
        edb_Table* t = writableTable (context, table, false);
        if (t == nullptr)
            return false;
        const size_t columns = t->columns.size();
        // The same error text covers a negative count and null values, not only too many values.
        if (count < 0 || size_t (count) > columns || (count > 0 && values == nullptr))
        {
            edb_rt_Error (context, EDB_ERR_INTERNAL, "more values than columns");
            return false;
        }
        // When every column has a value, the caller's array is used as it is, without a copy.
        if (size_t (count) == columns)
            return edb_row_insert (t, values);
        try
        {
            // Columns without a value take their defaults.
            std::vector<const void*> all (columns, EDB_VALUE_DEFAULT);
            // Example: a table of 4 columns with count 2 inserts {v0, v1, DEFAULT, DEFAULT}.
            for (int32_t i = 0; i < count; ++i)
                all[size_t (i)] = values[i];
            return edb_row_insert (t, all.data());
        }
        catch (...)
        {
            // Reached when the padded array cannot be allocated.
            edb_rt_OutOfMemory (context);
            return false;
        }
    });
}

bool edb_rt_DeleteWhere (edb_Context* context, const char* table, edb_RowFilterFn filter,
                         void* filterData, edb_DestroyFn destructor) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        // Not-logged tables are refused only when a filter is given; an unfiltered delete of such
        // a table is accepted.
        edb_Table* t = writableTable (context, table, filter != nullptr);
        if (t == nullptr)
        {
            destroy (destructor, filterData);
            return false;
        }
        return edb_dml_DeleteWhere (t, filter, filterData, destructor);
    });
}

bool edb_rt_DeleteByIndex (edb_Context* context, const char* table, const char* index,
                           edb_RowFilterFn filter, void* filterData, edb_DestroyFn destructor,
                           const char* op, int32_t keyCount, const void* const* keys) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        edb_Table* t = writableTable (context, table, true);
        // A missing table skips the index look-up, so a null ix covers both failures and the
        // filter data is destroyed once.
        edb_Index* ix = t != nullptr ? findIndex (context, t, index) : nullptr;
        if (ix == nullptr)
        {
            destroy (destructor, filterData);
            return false;
        }
        return edb_dml_DeleteByIndex (t, filter, filterData, destructor, ix, op, keyCount, keys);
    });
}

bool edb_rt_UpdateWhere (edb_Context* context, const char* table, edb_RowFilterFn filter,
                         void* filterData, edb_DestroyFn filterDestructor, int32_t columnCount,
                         const int32_t* columns, const edb_ValueFn* setters, void* setterData,
                         const void* const* values, edb_DestroyFn setterDestructor) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        edb_Table* t = writableTable (context, table, true);
        // u is declared before the update runs, so the pointers in u.set stay valid for the whole
        // edb_dml_UpdateWhere call.
        UpdateArrays u;
        bool ok = t != nullptr && checkUpdateColumns (context, t, columnCount, columns, setters, values)
                  && makeUpdate (u, columnCount, columns, setters, setterData, values);
        if (ok)
            ok = edb_dml_UpdateWhere (t, filter, filterData, filterDestructor, u.set);
        else
            destroy (filterDestructor, filterData);
        // The setter data is destroyed here on every path, once, after the update has finished.
        // The filter data goes to the lower layer on success and is destroyed above otherwise.
        destroy (setterDestructor, setterData);
        return ok;
    });
}

bool edb_rt_UpdateByIndex (edb_Context* context, const char* table, const char* index,
                           edb_RowFilterFn filter, void* filterData, edb_DestroyFn filterDestructor,
                           const char* op, int32_t keyCount, const void* const* keys,
                           int32_t columnCount, const int32_t* columns, const edb_ValueFn* setters,
                           void* setterData, const void* const* values,
                           edb_DestroyFn setterDestructor) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        edb_Table* t = writableTable (context, table, true);
        edb_Index* ix = t != nullptr ? findIndex (context, t, index) : nullptr;
        UpdateArrays u;
        // ix is only non-null when t was found, so checkUpdateColumns always receives a table
        // here.
        bool ok = ix != nullptr && checkUpdateColumns (context, t, columnCount, columns, setters, values)
                  && makeUpdate (u, columnCount, columns, setters, setterData, values);
        if (ok)
            ok = edb_dml_UpdateByIndex (t, filter, filterData, filterDestructor, ix, op, keyCount, keys, u.set);
        else
            destroy (filterDestructor, filterData);
        destroy (setterDestructor, setterData);
        return ok;
    });
}

int64_t edb_rt_RowsAffected (const edb_Context* context) noexcept
{
    // Reads the count kept in the context; without a context it is 0.
    return context != nullptr ? context->rowsAffected : 0;
}

// ---- tables and indexes ----------------------------------------------------------------------

bool edb_rt_CreateTable (edb_Context* context, const char* table, const char* store, bool bound,
                         bool logged, int32_t count, const char* const* columnNames,
                         const char* const* typeNames, const void* const* defaults) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        if (context == nullptr)
            return false;
        // The table layer is attached to the context before any table is created.
        edb_table_layer_attach (context);
        // A bound table asked for while no store is registered is created as bound to no store.
        // Example: bound true with an empty store list gives onStore false.
        const bool onStore = bound && ! context->stores.empty();
        return edb_table_create (context, table, store, onStore, logged, count, columnNames, typeNames, defaults) != nullptr;
    });
}

bool edb_rt_DropTable (edb_Context* context, const char* table) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        edb_Table* t = findTable (context, table);
        if (t == nullptr)
            return false;
        // Once the table is found, the drop is always reported as success.
        edb_table_drop (t);
        return true;
    });
}

bool edb_rt_CreateIndex (edb_Context* context, const char* table, const char* index,
                         const char* kindInstance, int32_t count, const char* const* columns) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        if (context == nullptr)
            return false;
        // The table is resolved by name in the index layer, and the index is built on the named
        // kind instance.
        return edb_index_create (context, kindInstance, index, nullptr, table, count, columns) != nullptr;
    });
}

bool edb_rt_OpenIndex (edb_Context* context, const char* table, const char* index) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        edb_Table* t = findTable (context, table);
        edb_Index* ix = t != nullptr ? findIndex (context, t, index) : nullptr;
        // Fails when the table or the index is unknown, both reported, or when edb_index_open
        // fails.
        return ix != nullptr && edb_index_open (ix);
    });
}

bool edb_rt_CloseIndex (edb_Context* context, const char* table, const char* index) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        edb_Table* t = findTable (context, table);
        edb_Index* ix = t != nullptr ? findIndex (context, t, index) : nullptr;
        return ix != nullptr && edb_index_close (ix);
    });
}

// ---- stores and page managers ----------------------------------------------------------------

bool edb_rt_StoreOpen (edb_Context* context, const char* store, const char* file) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        // The store is resolved by name in the store layer; a null context gives false.
        return context != nullptr && edb_store_open_named (context, store, file);
    });
}

bool edb_rt_StoreClose (edb_Context* context, const char* store) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        // The store is resolved by name in the store layer; a null context gives false.
        return context != nullptr && edb_store_close_named (context, store);
    });
}

bool edb_rt_StoreQuery (edb_Context* context, const char* store, int32_t query, int64_t* out) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        if (context == nullptr)
            return false;
        const char* text = nullptr;
        int64_t value = 0;
        if (! edb_store_info (context, store, query, &value, &text))
            return false;
        // Query 3 gives the length of the store's text and the other queries give its number.
        // Example: text "abc" gives 3, and a null text gives 0. A null out is allowed.
        if (out != nullptr)
            *out = query == 3 ? int64_t (text != nullptr ? std::strlen (text) : 0) : value;
        return true;
    });
}

const char* edb_rt_StorePageManager (edb_Context* context, const char* store) noexcept
{
    // Gives the name of the page manager bound to the store, or null for an unknown store or one
    // without a page manager. No error is reported. The pointer lives as long as the page
    // manager's name string.
    const edb_Store* s = context != nullptr && store != nullptr ? edb_rt_FindStore (context, store) : nullptr;
    return s != nullptr && s->pageManager != nullptr ? s->pageManager->name.c_str() : nullptr;
}

bool edb_rt_StoreDefrag (edb_Context* context, const char* store) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        return context != nullptr && edb_store_defragment (context, store);
    });
}

bool edb_rt_PageManagerOpen (edb_Context* context, const char* name, const char* file) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        if (context == nullptr)
            return false;
        // A null or empty file name is refused before the page manager is looked up.
        if (file == nullptr || file[0] == 0)
        {
            edb_rt_Error (context, EDB_ERR_STORE_EXISTS, "no page file name");
            return false;
        }
        return edb_pager_open_named (context, name, file);
    });
}

bool edb_rt_PageManagerClose (edb_Context* context, const char* name) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        return context != nullptr && edb_pager_close_named (context, name);
    });
}

bool edb_rt_PageManagerIsOpen (edb_Context* context, const char* name, bool* open) noexcept
{
    // An unknown name is reported, and *open is written only when the page manager was found.
    edb_PageManager* pm = context != nullptr && name != nullptr ? edb_rt_FindPageManager (context, name) : nullptr;
    if (pm == nullptr)
    {
        edb_rt_Error (context, EDB_ERR_UNKNOWN_STORE, name != nullptr ? name : "(no page manager)");
        return false;
    }
    if (open != nullptr)
        *open = pm->open;
    return true;
}

bool edb_rt_PageManagerFlush (edb_Context* context, const char* name) noexcept
{
    if (context == nullptr)
        return false;
    // A page manager without a flush method counts as flushed.
    const auto flush = [] (edb_PageManager* pm, void*) {
        const auto f = pm->methods.flush;
        return f == nullptr || f (pm);
    };
    // A null name flushes every open page manager and stops at the first failure. A named one must
    // exist and be open.
    if (name == nullptr)
        return forEachOpenPageManager (context, flush, nullptr);
    edb_PageManager* pm = edb_rt_FindPageManager (context, name);
    if (pm == nullptr)
    {
        edb_rt_Error (context, EDB_ERR_UNKNOWN_STORE, name);
        return false;
    }
    if (! pm->open)
    {
        edb_rt_Error (context, EDB_ERR_STORE_NOT_OPEN, name);
        return false;
    }
    return flush (pm, nullptr);
}

// ---- transactions ----------------------------------------------------------------------------

bool edb_rt_BeginRead (edb_Context* context) noexcept { return beginTransaction (context, 0); }
bool edb_rt_BeginWrite (edb_Context* context) noexcept { return beginTransaction (context, 1); }

// Maps the internal states: 0 is none, 1 and 3 are read, 2 and 4 are write. Any other value is
// reported as inconsistent and gives false without writing *state.
bool edb_rt_TransactionState (edb_Context* context, int32_t* state) noexcept
{
    if (context == nullptr)
        return false;
    int32_t s = 0;
    switch (context->transactionState)
    {
        case 0:  s = 0; break;
        case 1:
        case 3:  s = 1; break;
        case 2:
        case 4:  s = 2; break;
        default:
            edb_rt_Error (context, EDB_ERR_INCONSISTENT, "inconsistent transaction state");
            return false;
    }
    if (state != nullptr)
        *state = s;
    return true;
}

// Commit and rollback share endTransaction and differ only in which end they run and in clearing
// the out-of-memory flag.
bool edb_rt_Commit (edb_Context* context) noexcept { return endTransaction (context, true); }
bool edb_rt_Rollback (edb_Context* context) noexcept { return endTransaction (context, false); }

// In non-autocommit mode nothing happens and the result is true. Otherwise this is a full commit,
// which closes every cursor.
bool edb_rt_CommitIfAutoCommit (edb_Context* context) noexcept
{
    return ! edb_rt_IsAutoCommit (context) || edb_rt_Commit (context);
}

bool edb_rt_RollbackIfAutoCommit (edb_Context* context) noexcept
{
    return ! edb_rt_IsAutoCommit (context) || edb_rt_Rollback (context);
}

// ---- database --------------------------------------------------------------------------------

bool edb_rt_Activate (edb_Context* context) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        if (context == nullptr)
            return false;
        // The order is fixed: attach the table layer, start storage, then open the critical
        // sections, the last only when any are registered. Any failure leaves active false.
        edb_table_layer_attach (context);
        if (! edb_storage_start (context))
            return false;
        if (! context->sections.empty() && ! edb_cs_OpenAll (context))
            return false;
        context->active = true;
        // Registration leaves the database state at 1; a successful activation raises it to 2.
        if (context->registry != nullptr)
            context->registry->databaseState = 2;
        return true;
    });
}

bool edb_rt_DatabaseClose (edb_Context* context) noexcept
{
    return edb_proc_Guarded (false, [&] () -> bool {
        if (context == nullptr)
            return false;
        bool ok = true;
        {
            // The watch is scoped to the close alone, so only errors reported while the context
            // closes count against the result.
            edb_ErrorWatch watch (context);
            edb_context_close (context);
            ok = ! watch.failed();
        }
        // The sections are freed even if the close failed, and a failure here also makes the
        // result false.
        if (! edb_cs_FreeAll (context))
            ok = false;
        // The context is reset on every path and keeps only its registry and failed-component
        // index. The result still carries any earlier failure.
        edb_rt_ResetContext (context);
        return ok;
    });
}
