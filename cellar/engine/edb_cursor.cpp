/*
 * Implements row cursors and the delete and update statements over a table whose rows live either
 * in memory blocks of row slots or as records in a page store. A cursor is either materialised,
 * collecting every matching row into an edb_RowList when it opens, or incremental, keeping an
 * edb_ScanState that advances one row per edb_rs_Next. Both kinds pass rows through the same
 * optional filter and index cursor. Open cursors are listed in the context and counted on their
 * table, and edb_rs_Close undoes both. Statements first collect their target rows with visitRows
 * and only then change them, and each statement path releases the caller's filter data and value
 * states through AtEnd and StatesAtEnd, failing through statementFailed.
 */
#include "cellar/engine/edb_cursor.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_op.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/edb_table.h"
#include "cellar/engine/edb_txn.h"
#include "cellar/engine/edb_type.h"
#include "cellar/engine/pers.h"

namespace
{

/** Rows handed out as private copies: store records are valid only while fetched, and the
    rows of a table without transaction record can be freed by any delete. */
bool needsCopies (const edb_Table* t)
{
    // Paged tables and not-logged tables both get copies; a logged memory table hands out its slot
    // records directly.
    return edb_table_on_pages (t) || (t->flags & EDB_TABLE_NOT_LOGGED) != 0;
}

edb_Row rowOfSlot (edb_Table* t, edb_RowSlot* s)
{
    edb_Row r;
    r.table = t;
    r.record = s->record;
    r.word = s->word;
    // The low 3 bits of the word are flags, and the next 26 bits are the block. For example, word
    // (5 << 3) | flags gives block 5. rowOfStore builds words in the same layout.
    r.block = (s->word >> 3) & 0x3FFFFFF;
    // The slot is read from the record header only for store-resident rows of tables that have
    // headers; otherwise it is 0.
    r.slot = (s->word & EDB_ROW_IN_STORE) != 0 && (t->flags & EDB_TABLE_HEADERLESS) == 0 ? edb_record_slot (s->record) : 0;
    r.rowSlot = s;
    return r;
}

edb_Row rowOfStore (edb_Table* t, const uint8_t* record, uint32_t page, uint32_t slot)
{
    edb_Row r;
    r.table = t;
    r.record = record;
    r.word = (page << 3) | EDB_ROW_IN_STORE;
    r.block = page;
    r.slot = slot;
    return r;
}

bool passes (edb_RowFilter filter, void* data, const edb_Row& row)
{
    // With no filter, every row passes.
    return filter == nullptr || filter (data, &row);
}

/** Calls take (row) for every row of the table (or of an index lookup on it) that the filter
    passes; a store record is valid only during the call. Stops with false when take does,
    or after an error was reported during the walk. */
template <typename Take>
bool visitRows (edb_Table* t, edb_Index* ix, const char* op, int32_t keyCount, const void* const* keys,
                edb_RowFilter filter, void* data, Take&& take)
{
    // The watch makes the walk fail when an error was reported during it, even if take never
    // refused a row.
    edb_ErrorWatch watch (t->context);
    if (ix != nullptr)
    {
        auto* it = edb_index_cursor_open (ix, op, keyCount, keys);
        if (it == nullptr) return false;
        bool ok = true;
        uint32_t block = 0, slot = 0;
        while (edb_RowSlot* s = edb_index_cursor_next (it, &block, &slot))
        {
            // On memory tables the index can yield slots of deleted rows, so those are skipped. On
            // paged tables the index supplies block and slot for the store record.
            if (! edb_table_on_pages (t) && ! edb_rowslot_live (*s)) continue;
            const edb_Row row = edb_table_on_pages (t) ? rowOfStore (t, s->record, block, slot) : rowOfSlot (t, s);
            if (! passes (filter, data, row)) continue;
            if (! take (row)) { ok = false; break; }
        }
        // The index cursor is freed both when take stops the walk and when the walk ends.
        edb_index_cursor_free (it);
        return ok && ! watch.failed();
    }
    if (edb_table_on_pages (t))
    {
        auto next = t->store->methods.next;
        if (next == nullptr) return false;
        // The store walk starts at PERS_START; next advances page and slot in place and returns
        // null at the end.
        uint32_t page = PERS_START, slot = 0;
        while (const uint8_t* r = next (t->store->instance, &page, &slot))
        {
            if (! edb_table_owns_record (t, r)) continue;
            const edb_Row row = rowOfStore (t, r, page, slot);
            if (! passes (filter, data, row)) continue;
            if (! take (row)) return false;
        }
        return ! watch.failed();
    }
    // Plain memory walk along the block chain, skipping slots that are not live.
    for (auto* b = t->firstBlock; b != nullptr; b = b->next)
        for (auto& s : b->slots)
        {
            if (! edb_rowslot_live (s)) continue;
            const edb_Row row = rowOfSlot (t, &s);
            if (! passes (filter, data, row)) continue;
            if (! take (row)) return false;
        }
    return ! watch.failed();
}

const uint8_t* copyRecord (const edb_Table* t, const uint8_t* record)
{
    // Returns null when the allocation fails; the collecting lambda then returns false, which
    // stops the walk.
    const uint32_t n = edb_record_length (t, record);
    auto* copy = static_cast<uint8_t*> (edb_heap_Alloc (n));
    if (copy != nullptr) std::memcpy (copy, record, n);
    return copy;
}

void freeRowList (edb_RowList* list)
{
    if (list == nullptr) return;
    // Records are freed only when they are private copies; otherwise they still belong to the
    // table.
    if (list->privateCopies)
        for (auto& r : list->rows) edb_heap_Free (const_cast<uint8_t*> (r.record));
    delete list;
}

void freeScan (edb_ScanState* scan)
{
    if (scan == nullptr) return;
    edb_index_cursor_free (scan->iteration);
    delete scan;
}

void runFilterDestructor (edb_Cursor* c)
{
    if (c->filterDestructor != nullptr && c->filterData != nullptr) c->filterDestructor (c->filterData);
    c->filterDestructor = nullptr;
    c->filterData = nullptr;
    c->filter = nullptr;
}

/** Collects a materialised row list. */
bool collect (edb_Cursor* c, edb_Index* ix, const char* op, int32_t keyCount, const void* const* keys)
{
    auto* t = c->table;
    auto list = std::unique_ptr<edb_RowList> (new (std::nothrow) edb_RowList);
    if (list == nullptr) { edb_rt_OutOfMemory (t->context); return false; }
    list->current.table = t;
    list->privateCopies = needsCopies (t);
    bool ok = true;
    // Fast path: a logged memory table with no index and no filter keeps plain slot references
    // without a visitRows walk.
    if (ix == nullptr && c->filter == nullptr && ! list->privateCopies)
    {
        // The whole memory table: only slot references are gathered.
        for (auto* b = t->firstBlock; b != nullptr; b = b->next)
            for (auto& s : b->slots)
                if (edb_rowslot_live (s)) list->rows.push_back (rowOfSlot (t, &s));
    }
    else
    {
        auto* raw = list.get();
        ok = visitRows (t, ix, op, keyCount, keys, c->filter, c->filterData, [raw] (const edb_Row& row) {
            edb_Row kept = row;
            if (raw->privateCopies)
            {
                kept.record = copyRecord (row.table, row.record);
                if (kept.record == nullptr) return false;
            }
            raw->rows.push_back (kept);
            return true;
        });
    }
    // The list goes to the cursor even when collection failed, so edb_rs_Open's cleanup frees any
    // copies already made.
    c->rows = list.release();
    return ok;
}

bool openScan (edb_Cursor* c, edb_Index* ix, const char* op, int32_t keyCount, const void* const* keys)
{
    auto* t = c->table;
    auto* scan = new (std::nothrow) edb_ScanState;
    if (scan == nullptr) { edb_rt_OutOfMemory (t->context); return false; }
    c->scan = scan;
    scan->current.table = t;
    const bool onPages = edb_table_on_pages (t);
    if (ix == nullptr)
    {
        // Scan kinds are 0 for a memory walk, 1 for a memory index lookup, 2 for a store walk and
        // 3 for a store index lookup; scanNext switches on these.
        scan->kind = onPages ? 2 : 0;
        return true;
    }
    scan->kind = onPages ? 3 : 1;
    scan->index = ix;
    // A null op defaults to "=".
    scan->op = op != nullptr ? op : "=";
    const auto* type = ix->keyTypes[0];
    // Keys are copied into scan->keys, so the caller's buffers need not outlive the open. Each
    // key's length is measured with the first key column's type. A null key stays an empty vector
    // and is passed on as nullptr again.
    for (int32_t i = 0; i < keyCount && keys != nullptr; ++i)
    {
        const auto* p = static_cast<const uint8_t*> (keys[i]);
        const size_t n = p != nullptr ? edb_value_length (p, type) : 0;
        scan->keys.emplace_back (p, p + n);
    }
    std::vector<const void*> pointers;
    for (auto& k : scan->keys) pointers.push_back (k.empty() ? nullptr : k.data());
    scan->iteration = edb_index_cursor_open (ix, scan->op.c_str(), int32_t (pointers.size()), pointers.data());
    // The scan is already attached to the cursor, so on failure edb_rs_Open frees it.
    return scan->iteration != nullptr;
}

/** Makes the row current, as a private copy where the table needs one. */
const edb_Row* setCurrent (edb_ScanState* scan, const edb_Row& row)
{
    scan->current = row;
    // The copy lives in scan->copy, which the next setCurrent overwrites, so a row pointer from an
    // earlier Next no longer holds the old record.
    if (needsCopies (row.table))
    {
        const uint32_t n = edb_record_length (row.table, row.record);
        scan->copy.assign (row.record, row.record + n);
        scan->current.record = scan->copy.data();
    }
    return &scan->current;
}

const edb_Row* scanEnd (edb_ScanState* scan)
{
    // Once ended, Next returns null until edb_rs_Rewind clears the flag.
    scan->ended = true;
    scan->current.record = nullptr;
    return nullptr;
}

const edb_Row* scanNext (edb_Cursor* c)
{
    auto* scan = c->scan;
    auto* t = c->table;
    if (scan->ended) return nullptr;
    // A store walk that fails ends like one that is done; the failure is reported on the way.
    switch (scan->kind)
    {
        case 0:
        {
            edb_RowBlock* b = scan->memBlock;
            uint32_t i = scan->memSlot;
            // A null memBlock means the walk has not started. Otherwise it resumes at the slot
            // after memSlot.
            if (b == nullptr) { b = t->firstBlock; i = 0; }
            else ++i;
            for (; b != nullptr; b = b->next, i = 0)
                for (; i < 8; ++i)
                {
                    auto& s = b->slots[i];
                    if (! edb_rowslot_live (s)) continue;
                    const edb_Row row = rowOfSlot (t, &s);
                    if (! passes (c->filter, c->filterData, row)) continue;
                    scan->memBlock = b;
                    scan->memSlot = uint8_t (i);
                    return setCurrent (scan, row);
                }
            return scanEnd (scan);
        }
        case 1:
        case 3:
        {
            uint32_t block = 0, slot = 0;
            while (edb_RowSlot* s = edb_index_cursor_next (scan->iteration, &block, &slot))
            {
                // Only memory index scans (kind 1) skip dead slots, matching visitRows.
                if (scan->kind == 1 && ! edb_rowslot_live (*s)) continue;
                const edb_Row row = scan->kind == 3 ? rowOfStore (t, s->record, block, slot) : rowOfSlot (t, s);
                if (! passes (c->filter, c->filterData, row)) continue;
                return setCurrent (scan, row);
            }
            return scanEnd (scan);
        }
        default:
        {
            auto next = t->store->methods.next;
            // The first call starts the store at PERS_START. Later calls continue from the block
            // and slot that next left in scan->storeBlock and scan->storeSlot.
            if (! scan->storeStarted) { scan->storeBlock = PERS_START; scan->storeStarted = true; }
            while (const uint8_t* r = next (t->store->instance, &scan->storeBlock, &scan->storeSlot))
            {
                if (! edb_table_owns_record (t, r)) continue;
                const edb_Row row = rowOfStore (t, r, scan->storeBlock, scan->storeSlot);
                if (! passes (c->filter, c->filterData, row)) continue;
                return setCurrent (scan, row);
            }
            return scanEnd (scan);
        }
    }
}

// A cursor without a table has no context.
edb_Context* contextOf (const edb_Cursor* c) { return c->table != nullptr ? c->table->context : nullptr; }

/** Ends a failed statement: nothing is reported as affected, and the transaction knows it
    holds whatever the statement changed before it failed. */
bool statementFailed (edb_Context* ctx)
{
    if (ctx != nullptr)
    {
        // Nothing is counted as affected, the transaction is marked as holding changes, and the
        // out-of-memory flag is cleared. Returning false lets callers write return statementFailed
        // (ctx).
        ctx->rowsAffected = 0;
        ctx->changesPending = true;
        ctx->outOfMemory = false;
    }
    return false;
}

/** Runs a destructor on its data when the statement ends, whatever way it ends. */
struct AtEnd
{
    edb_DestroyFn fn;
    void* data;
    // Runs only when both the function and its data are non-null.
    ~AtEnd() { if (fn != nullptr && data != nullptr) fn (data); }
};

/** The same for every value state of an update. */
struct StatesAtEnd
{
    const edb_UpdateSet& set;
    ~StatesAtEnd()
    {
        // Both arrays must be present; entries with a null destructor or null state are skipped.
        if (set.valueStates == nullptr || set.stateDestructors == nullptr) return;
        for (int32_t j = 0; j < set.count; ++j)
            if (set.stateDestructors[j] != nullptr && set.valueStates[j] != nullptr) set.stateDestructors[j] (set.valueStates[j]);
    }
};

/** Refuses an update before it runs: reports code and text, and releases the filter's data
    and the value states as a finished statement would. */
bool refuseUpdate (edb_Table* t, edb_DestroyFn destructor, void* data, const edb_UpdateSet& set, int32_t code,
                   const char* text)
{
    // These locals are destroyed after the return value is computed, so the data is released after
    // the error is reported and the statement is marked failed.
    const AtEnd end { destructor, data };
    const StatesAtEnd states { set };
    edb_rt_Error (t->context, code, text);
    return statementFailed (t->context);
}

bool checkStatement (edb_Table* t)
{
    if (! edb_table_writable (t)) return false;
    if (! edb_table_store_open (t))
    {
        edb_rt_Error (t->context, EDB_ERR_TABLE_STORE_CLOSED, t->name.c_str());
        return false;
    }
    return true;
}

bool checkIndex (edb_Table* t, edb_Index* ix)
{
    // The index must belong to this table and be open.
    if (ix == nullptr || ix->table != t || ix->instance == nullptr)
    {
        edb_rt_Error (t->context, EDB_ERR_INDEX_NOT_OPEN, ix != nullptr ? ix->name.c_str() : "no index");
        return false;
    }
    return true;
}

/** The rows a statement changes, collected before any of them changes. */
bool collectTargets (edb_Table* t, edb_Index* ix, const char* op, int32_t keyCount, const void* const* keys,
                     edb_RowFilter filter, void* data, std::vector<edb_Row>& out)
{
    return visitRows (t, ix, op, keyCount, keys, filter, data, [&out] (const edb_Row& row) {
        out.push_back (row);
        // Update fetches records again by block and slot or through rowSlot, and deleteRow uses
        // only those, so no stale record pointer is kept.
        out.back().record = nullptr;   // store records are fetched again when changed
        return true;
    });
}

bool deleteRow (edb_Table* t, const edb_Row& row)
{
    // Paged rows are deleted by block and slot; memory rows are marked deleted through the
    // transaction.
    if (edb_table_on_pages (t)) return edb_row_delete (t, nullptr, row.block, row.slot, true);
    return edb_tx_MarkDeleted (t->context, t, row.rowSlot);
}

/** Empties a table whose changes are not logged, at once and without transaction record. */
bool emptyNotLogged (edb_Table* t)
{
    // With cursors open, materialised lists may point into the blocks, so the blocks are kept and
    // each row is deleted through edb_row_delete.
    if (t->openCursors > 0)
    {
        // Open row sets keep their blocks: the rows go one by one.
        std::vector<edb_Row> rows;
        if (! collectTargets (t, nullptr, nullptr, 0, nullptr, nullptr, nullptr, rows)) return false;
        for (auto& r : rows)
            if (! edb_row_delete (t, r.rowSlot, 0, 0, true)) return false;
        return true;
    }
    // Indexes are closed before the rows go; edb_index_open_requested at the end reopens them and
    // gives the result.
    edb_index_close_all (t);
    for (auto* b = t->firstBlock; b != nullptr; b = b->next)
        for (auto& s : b->slots)
        {
            if (s.record == nullptr) continue;
            // Heap records are freed directly. Store records are freed by page and slot unless the
            // word already carries EDB_ROW_FREE.
            if ((s.word & EDB_ROW_IN_STORE) == 0) edb_heap_Free (s.record);
            else if ((s.word & EDB_ROW_FREE) == 0 && t->store != nullptr && t->store->instance != nullptr)
                t->store->methods.freeRecord (t->store->instance, (s.word >> 3) & 0x3FFFFFF,
                                                                     edb_record_slot (s.record));
            s.record = nullptr;
        }
    while (t->firstBlock != nullptr) edb_table_free_block (t, t->firstBlock);
    t->changedBlocks.clear();
    t->rowCount = 0;
    return edb_index_open_requested (t);
}

bool runDelete (edb_Table* t, edb_RowFilter filter, void* data, edb_DestroyFn destructor,
                edb_Index* ix, const char* op, int32_t keyCount, const void* const* keys)
{
    const AtEnd end { destructor, data };
    auto* ctx = t->context;
    if (! checkStatement (t)) return statementFailed (ctx);
    // Fast path for emptying a whole not-logged memory table: no index and no filter.
    if (ix == nullptr && filter == nullptr && (t->flags & EDB_TABLE_NOT_LOGGED) != 0 && ! edb_table_on_pages (t))
        return emptyNotLogged (t) || statementFailed (ctx);
    if (ix != nullptr && ! checkIndex (t, ix)) return statementFailed (ctx);
    std::vector<edb_Row> rows;
    // All targets are collected before any is deleted, so deleting never disturbs the walk.
    if (! collectTargets (t, ix, op, keyCount, keys, filter, data, rows)) return statementFailed (ctx);
    for (const auto& r : rows)
        if (! deleteRow (t, r)) return statementFailed (ctx);
    // The affected count is the number of collected rows.
    edb_rs_SetRowsAffected (int64_t (rows.size()), ctx);
    return true;
}

struct HeapFree
{
    void operator() (void* p) const noexcept { edb_heap_Free (p); }
};

bool runUpdate (edb_Table* t, edb_RowFilter filter, void* data, edb_DestroyFn destructor,
                edb_Index* ix, const char* op, int32_t keyCount, const void* const* keys, const edb_UpdateSet& set)
{
    const AtEnd end { destructor, data };
    const StatesAtEnd states { set };

    auto* ctx = t->context;
    if (! checkStatement (t)) return statementFailed (ctx);
    // Columns are checked before any row is touched. A null columns array fails when count is
    // above 0; a count of 0 passes.
    for (int32_t j = 0; j < set.count; ++j)
        if (set.columns == nullptr || set.columns[j] < 0 || size_t (set.columns[j]) >= t->columns.size())
        {
            edb_rt_Error (ctx, EDB_ERR_COMPONENT, "update of a column the table does not have");
            return statementFailed (ctx);
        }
    if (ix != nullptr && ! checkIndex (t, ix)) return statementFailed (ctx);
    std::vector<edb_Row> rows;
    if (! collectTargets (t, ix, op, keyCount, keys, filter, data, rows)) return statementFailed (ctx);

    const bool onPages = edb_table_on_pages (t);
    // One pointer per table column, first set to the old record's values, so columns not in the
    // set carry over unchanged.
    std::vector<const void*> values (t->columns.size());
    std::vector<std::unique_ptr<void, HeapFree>> computed;
    for (auto& r : rows)
    {
        edb_Row row = r;
        row.record = onPages ? edb_row_record (t, r.block, r.slot) : r.rowSlot->record;
        if (row.record == nullptr)
        {
            edb_rt_Error (ctx, EDB_ERR_INTERNAL, "row to update is gone");
            return statementFailed (ctx);
        }
        // Clearing here frees the previous row's computed copies once its insert has used them.
        computed.clear();
        for (size_t c = 0; c < values.size(); ++c) values[c] = edb_column_address (t, row.record, int32_t (c));
        bool ok = true;
        for (int32_t j = 0; j < set.count && ok; ++j)
        {
            const auto column = size_t (set.columns[j]);
            const void* v = nullptr;
            if (set.valueFns != nullptr && set.valueFns[j] != nullptr)
            {
                // A value function's result lives only until its next call: keep a copy.
                v = set.valueFns[j] (set.valueStates != nullptr ? set.valueStates[j] : nullptr, &row);
                if (v != nullptr)
                {
                    computed.emplace_back (edb_value_copy (v, t->columns[column].type));
                    v = computed.back().get();
                    // A failed copy skips the remaining columns and fails the statement after the
                    // release below.
                    ok = v != nullptr;
                }
            }
            else if (set.newValues != nullptr)
                v = set.newValues[j];
            values[column] = v;
        }
        // An update is an insert of the new values, passed the old row's place, followed by a
        // delete of the old row.
        const edb_RowPlace old { r.rowSlot, r.block, r.slot };
        ok = ok && edb_row_insert (t, values.data(), nullptr, &old);
        // The record fetched by edb_row_record is released before the old row is deleted,
        // including when the insert failed.
        if (onPages) edb_row_release (t, r.block, r.slot);
        if (! ok || ! deleteRow (t, r)) return statementFailed (ctx);
    }
    edb_rs_SetRowsAffected (int64_t (rows.size()), ctx);
    return true;
}
}

// ---- cursors -------------------------------------------------------------------------------

edb_Cursor* edb_rs_Open (edb_Context* ctx, const char* tableName, const char* indexName,
                         edb_RowFilter filter, edb_DestroyFn filterDestructor, void* filterData,
                         const char* op, int32_t keyCount, const void* const* keys, bool incremental)
{
    // The cursor never takes over the filter data on these paths, so refuse frees it. A code of 0
    // skips the error report.
    auto refuse = [&] (int32_t code, const char* text) -> edb_Cursor* {
        if (code != 0) edb_rt_Error (ctx, code, text);
        if (filterDestructor != nullptr && filterData != nullptr) filterDestructor (filterData);
        return nullptr;
    };
    if (ctx == nullptr) return refuse (0, nullptr);
    auto* t = edb_table_find (ctx, tableName);
    if (t == nullptr) return refuse (EDB_ERR_UNKNOWN_STORE, tableName);
    if (! edb_table_store_open (t)) return refuse (EDB_ERR_TABLE_STORE_CLOSED, tableName);
    edb_Index* ix = nullptr;
    if (indexName != nullptr)
    {
        ix = edb_index_find (t, indexName);
        // An index that is found but not open is refused the same way as an unknown one.
        if (ix == nullptr || ix->instance == nullptr) return refuse (EDB_ERR_INDEX_NOT_OPEN, indexName);
    }
    auto* c = new (std::nothrow) edb_Cursor;
    if (c == nullptr) { edb_rt_OutOfMemory (ctx); return refuse (0, nullptr); }
    c->table = t;
    c->filter = filter;
    c->filterData = filterData;
    c->filterDestructor = filterDestructor;
    const bool ok = incremental ? openScan (c, ix, op, keyCount, keys) : collect (c, ix, op, keyCount, keys);
    if (! ok)
    {
        // Either pointer may hold a partial result; both free functions accept null.
        freeRowList (c->rows);
        freeScan (c->scan);
        runFilterDestructor (c);
        delete c;
        return nullptr;
    }
    // Handles come from a post-incremented counter; edb_rs_Find searches the list linearly by
    // handle.
    c->handle = ctx->cursorCounter++;
    ctx->cursors.push_back (c);
    ++t->openCursors;
    return c;
}

edb_Cursor* edb_rs_Find (edb_Context* ctx, uint32_t handle)
{
    if (ctx == nullptr) return nullptr;
    for (auto* c : ctx->cursors)
        if (c->handle == handle) return c;
    return nullptr;
}

const edb_Row* edb_rs_Next (edb_Cursor* c)
{
    if (c->scan != nullptr) return scanNext (c);
    auto* list = c->rows;
    if (list == nullptr) return nullptr;
    const auto n = int64_t (list->rows.size());
    // The position is capped at n. With 2 rows, Next moves to positions 0 and 1, then to 2, which
    // returns null, and further calls stay at 2.
    if (list->position < n) ++list->position;
    if (list->position >= n)
    {
        list->current.record = nullptr;
        return nullptr;
    }
    list->current = list->rows[size_t (list->position)];
    return &list->current;
}

const edb_Row* edb_rs_Current (edb_Cursor* c)
{
    const edb_Row* r = edb_rs_RowReference (c);
    // Current needs a row with a record; RowReference returns the holder even after the end.
    return r != nullptr && r->record != nullptr ? r : nullptr;
}

const edb_Row* edb_rs_RowReference (edb_Cursor* c)
{
    if (c->scan != nullptr) return &c->scan->current;
    return c->rows != nullptr ? &c->rows->current : nullptr;
}

bool edb_rs_Rewind (edb_Cursor* c)
{
    if (auto* list = c->rows)
    {
        list->position = -1;
        list->current.record = nullptr;
        return true;
    }
    auto* scan = c->scan;
    if (scan == nullptr) return true;
    scan->ended = false;
    scan->current.record = nullptr;
    scan->memBlock = nullptr;
    // memSlot 255 is never read, because the null memBlock restarts the walk at slot 0.
    scan->memSlot = 255;
    scan->storeStarted = false;
    if (scan->iteration == nullptr) return true;
    std::vector<const void*> pointers;
    for (auto& k : scan->keys) pointers.push_back (k.empty() ? nullptr : k.data());
    // The index iteration is repositioned with the stored keys instead of being reopened.
    return edb_index_cursor_reposition (scan->iteration, int32_t (pointers.size()), pointers.data());
}

int64_t edb_rs_Count (edb_Cursor* c)
{
    // A materialised count is the list size, whatever the position.
    if (c->rows != nullptr) return int64_t (c->rows->rows.size());
    if (c->scan == nullptr) return 0;
    edb_ErrorWatch watch (contextOf (c));
    int64_t n = 0;
    while (edb_rs_Next (c) != nullptr) ++n;
    return watch.failed() ? -1 : n;
}

bool edb_rs_IsMaterialised (const edb_Cursor* c) { return c->scan == nullptr; }

bool edb_rs_Sort (edb_Cursor* c, int32_t keyCount, const int32_t* columns, const uint8_t* ascending)
{
    auto* list = c->rows;
    // Incremental cursors and a keyCount of 0 or less are left unsorted and report success.
    if (list == nullptr || keyCount <= 0) return true;
    auto* t = c->table;
    struct Key { int32_t column; bool ascending; edb_CmpFn compare; };
    std::vector<Key> keys;
    for (int32_t i = 0; i < keyCount; ++i)
    {
        const int32_t column = columns != nullptr ? columns[i] : -1;
        if (column < 0 || size_t (column) >= t->columns.size())
        {
            edb_rt_Error (t->context, EDB_ERR_COMPONENT, "sort by a column the table does not have");
            return false;
        }
        // The comparator is looked up by the column type's id.
        const auto* row = edb_op_LookupComparator (t->context, t->columns[size_t (column)].type->id);
        if (row == nullptr)
        {
            edb_rt_Error (t->context, EDB_ERR_NO_COMPARATOR, t->columns[size_t (column)].name.c_str());
            return false;
        }
        // A null ascending array sorts every key ascending.
        keys.push_back ({ column, ascending == nullptr || ascending[i] != 0, row->comparator() });
    }
    auto order = [&keys, t] (const edb_Row& a, const edb_Row& b) {
        for (const auto& k : keys)
        {
            const void* va = edb_table_column_value (t, a.record, k.column);
            const void* vb = edb_table_column_value (t, b.record, k.column);
            if (va == nullptr && vb == nullptr) continue;
            if (va == nullptr) return k.ascending ? 1 : -1;   // nulls last ascending, first descending
            if (vb == nullptr) return k.ascending ? -1 : 1;
            const int32_t r = k.compare (va, vb);
            // The comparator result is reduced to -1 or 1 and inverted for descending keys.
            if (r != 0) return k.ascending ? (r < 0 ? -1 : 1) : (r < 0 ? 1 : -1);
        }
        return 0;
    };
    auto less = [&order] (const edb_Row& a, const edb_Row& b) { return order (a, b) < 0; };
    // A heap sort: in place, no memory beyond the key list.
    std::make_heap (list->rows.begin(), list->rows.end(), less);
    // Heap sort is not stable, so rows whose keys compare equal may change order.
    std::sort_heap (list->rows.begin(), list->rows.end(), less);
    // The current row is refreshed to the row now at the same position.
    if (list->position >= 0 && list->position < int64_t (list->rows.size()))
        list->current = list->rows[size_t (list->position)];
    return true;
}

void edb_rs_ReleaseFilter (edb_Cursor* c) { runFilterDestructor (c); }

bool edb_rs_Close (edb_Cursor* c)
{
    if (c == nullptr) return false;
    auto* ctx = contextOf (c);
    if (ctx == nullptr) return false;
    auto& v = ctx->cursors;
    const auto it = std::find (v.begin(), v.end(), c);
    // A cursor missing from its context's list is left alone and false is returned.
    if (it == v.end()) return false;
    v.erase (it);
    --c->table->openCursors;
    // The filter data is released before the row list and scan are freed.
    runFilterDestructor (c);
    freeRowList (c->rows);
    freeScan (c->scan);
    delete c;
    return true;
}

void edb_rs_CloseAll (edb_Context* ctx)
{
    if (ctx == nullptr) return;
    while (! ctx->cursors.empty()) edb_rs_Close (ctx->cursors.back());
}

int64_t edb_rs_TableRowCount (edb_Table* t) { return edb_table_row_count (t); }

void edb_rs_SetRowsAffected (int64_t count, edb_Context* ctx)
{
    if (ctx != nullptr) ctx->rowsAffected = count;
}

// ---- statements ----------------------------------------------------------------------------

bool edb_dml_DeleteWhere (edb_Table* t, edb_RowFilter filter, void* data, edb_DestroyFn destructor)
{
    return runDelete (t, filter, data, destructor, nullptr, nullptr, 0, nullptr);
}

bool edb_dml_DeleteByIndex (edb_Table* t, edb_RowFilter filter, void* data, edb_DestroyFn destructor,
                            edb_Index* ix, const char* op, int32_t keyCount, const void* const* keys)
{
    // With a null index, runDelete would delete every row the filter passes, so the call is
    // refused here and the filter data released.
    if (ix == nullptr)
    {
        const AtEnd end { destructor, data };
        edb_rt_Error (t->context, EDB_ERR_INDEX_NOT_OPEN, "no index");
        return statementFailed (t->context);
    }
    return runDelete (t, filter, data, destructor, ix, op, keyCount, keys);
}

bool edb_dml_UpdateWhere (edb_Table* t, edb_RowFilter filter, void* data, edb_DestroyFn destructor,
                          const edb_UpdateSet& set)
{
    return runUpdate (t, filter, data, destructor, nullptr, nullptr, 0, nullptr, set);
}

bool edb_dml_UpdateByIndex (edb_Table* t, edb_RowFilter filter, void* data, edb_DestroyFn destructor,
                            edb_Index* ix, const char* op, int32_t keyCount, const void* const* keys,
                            const edb_UpdateSet& set)
{
    if (ix == nullptr)
        return refuseUpdate (t, destructor, data, set, EDB_ERR_INDEX_NOT_OPEN, "no index");
    return runUpdate (t, filter, data, destructor, ix, op, keyCount, keys, set);
}

bool edb_dml_UpdateInPlace (edb_Table* t, edb_RowFilter filter, void* data, edb_DestroyFn destructor,
                            const edb_UpdateSet& set)
{
    // Memory tables are refused. Paged tables run the same insert-and-delete path as
    // edb_dml_UpdateWhere.
    if (! edb_table_on_pages (t))
        return refuseUpdate (t, destructor, data, set, EDB_ERR_STORE_BOUND, "in-place update of a memory table");
    return runUpdate (t, filter, data, destructor, nullptr, nullptr, 0, nullptr, set);
}

bool edb_dml_UpdateInPlaceByIndex (edb_Table* t, edb_RowFilter filter, void* data, edb_DestroyFn destructor,
                                   edb_Index* ix, const char* op, int32_t keyCount, const void* const* keys,
                                   const edb_UpdateSet& set)
{
    if (! edb_table_on_pages (t))
        return refuseUpdate (t, destructor, data, set, EDB_ERR_STORE_BOUND, "in-place update of a memory table");
    // Delegating means a null index is refused there as well.
    return edb_dml_UpdateByIndex (t, filter, data, destructor, ix, op, keyCount, keys, set);
}
