#include "cellar/procedures/ProcStatements.h"

#include <array>
#include <cassert>
#include <limits>
#include <utility>
#include <vector>

#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_rtproc.h"

namespace cellar::proc
{
namespace
{
/** Ends a write statement as the runtime expects: its statement-level commit when it
    succeeded, its rollback when not (both do nothing while autocommit is off). */
bool endStatement (edb_ProcFrame* frame, bool ok)
{
    if (ok)
        edb_rt_CommitIfAutoCommit (frame->context);
    else
        edb_rt_RollbackIfAutoCommit (frame->context);
    return ok && ! failed (frame);
}

/** Setter data of one update: the column updates and the value each last computed (which the
    runtime reads before it calls the same setter again). */
struct UpdateState
{
    std::vector<ColumnUpdate> updates;
    std::vector<Value> results;
};

void destroyUpdateState (void* state) { delete static_cast<UpdateState*> (state); }

template <size_t I>
const void* setColumn (void* data, const edb_RowRef* row)
{
    auto* const state = static_cast<UpdateState*> (data);
    state->results[I] = state->updates[I].value (Row (row));
    return state->results[I].pointer();
}

/** One setter per column position: the runtime's setters carry no column number. */
constexpr size_t MAX_UPDATED_COLUMNS = 16;

template <size_t... I>
constexpr std::array<edb_ValueFn, sizeof... (I)> makeSetters (std::index_sequence<I...>)
{
    return { setColumn<I>... };
}

constexpr auto SETTERS = makeSetters (std::make_index_sequence<MAX_UPDATED_COLUMNS>());

/** The pieces every update call takes: the filter with its data and the setters with theirs,
    each owned by the runtime once handed over. */
struct UpdateCall
{
    edb_RowFilterFn filter = nullptr;
    RowTest* test = nullptr;
    UpdateState* state = nullptr;
    int32_t columns[MAX_UPDATED_COLUMNS] {};
    int32_t count = 0;

    UpdateCall (RowTest rowTest, std::initializer_list<ColumnUpdate> updates)
    {
        if (rowTest)
        {
            test = new RowTest (std::move (rowTest));
            filter = runRowTest;
        }
        state = new UpdateState();
        for (const ColumnUpdate& update : updates)
        {
            if (size_t (count) == MAX_UPDATED_COLUMNS)
                break;
            columns[count++] = update.column;
            state->updates.push_back (update);
        }
        state->results.resize (state->updates.size());
    }

    /** More columns than setters: refused rather than cut short. */
    static bool fits (edb_ProcFrame* frame, std::initializer_list<ColumnUpdate> updates)
    {
        if (updates.size() <= MAX_UPDATED_COLUMNS)
            return true;
        assert (! "an update of more columns than there are setters");
        edb_rt_Error (frame->context, EDB_ERR_INTERNAL, "too many columns in one update");
        return false;
    }
};
}

bool insertRow (edb_ProcFrame* frame, const char* table, std::initializer_list<Value> values)
{
    return insertRow (frame, table, values.begin(), int32_t (values.size()));
}

bool insertRow (edb_ProcFrame* frame, const char* table, const Value* values, int32_t count)
{
    std::vector<const void*> pointers (static_cast<size_t> (count));
    for (int32_t i = 0; i < count; ++i)
        pointers[size_t (i)] = values[i].pointer();
    return insertColumnValues (frame, table, pointers.data(), count);
}

bool insertColumnValues (edb_ProcFrame* frame, const char* table, const void* const* values, int32_t count)
{
    if (failed (frame))
        return false;
    return endStatement (frame, edb_rt_Insert (frame->context, table, count, values));
}

bool updateWhere (edb_ProcFrame* frame, const char* table, RowTest test, std::initializer_list<ColumnUpdate> updates)
{
    if (failed (frame) || ! UpdateCall::fits (frame, updates))
        return false;
    UpdateCall call (std::move (test), updates);
    const bool ok = edb_rt_UpdateWhere (frame->context, table, call.filter, call.test,
                                        call.test != nullptr ? destroyRowTest : nullptr, call.count, call.columns,
                                        SETTERS.data(), call.state, nullptr, destroyUpdateState);
    return endStatement (frame, ok);
}

bool updateByIndex (edb_ProcFrame* frame, const char* table, const char* index, Value key,
                    std::initializer_list<ColumnUpdate> updates, RowTest test)
{
    if (failed (frame) || ! UpdateCall::fits (frame, updates))
        return false;
    UpdateCall call (std::move (test), updates);
    const void* const keys[1] = { key.pointer() };
    const bool ok = edb_rt_UpdateByIndex (frame->context, table, index, call.filter, call.test,
                                          call.test != nullptr ? destroyRowTest : nullptr, "=", 1, keys,
                                          call.count, call.columns, SETTERS.data(), call.state, nullptr,
                                          destroyUpdateState);
    return endStatement (frame, ok);
}

bool updateById (edb_ProcFrame* frame, const char* table, const char* idIndex, int32_t id,
                 std::initializer_list<ColumnUpdate> updates)
{
    return idIndex != nullptr ? updateByIndex (frame, table, idIndex, id, updates)
                              : updateWhere (frame, table, columnIs (0, id), updates);
}

ColumnUpdate setTo (int32_t column, Value value)
{
    return { column, [value] (const Row&) { return value; } };
}

bool deleteWhere (edb_ProcFrame* frame, const char* table, RowTest test)
{
    if (failed (frame))
        return false;
    RowTest* const owned = test ? new RowTest (std::move (test)) : nullptr;
    const bool ok = edb_rt_DeleteWhere (frame->context, table, owned != nullptr ? runRowTest : nullptr, owned,
                                        owned != nullptr ? destroyRowTest : nullptr);
    return endStatement (frame, ok);
}

bool deleteByIndex (edb_ProcFrame* frame, const char* table, const char* index, Value key)
{
    if (failed (frame))
        return false;
    const void* const keys[1] = { key.pointer() };
    const bool ok = edb_rt_DeleteByIndex (frame->context, table, index, nullptr, nullptr, nullptr, "=", 1, keys);
    return endStatement (frame, ok);
}

bool deleteById (edb_ProcFrame* frame, const char* table, const char* idIndex, int32_t id)
{
    return idIndex != nullptr ? deleteByIndex (frame, table, idIndex, id) : deleteWhere (frame, table, columnIs (0, id));
}

int32_t tableRowCount (edb_ProcFrame* frame, const char* table)
{
    if (failed (frame))
        return 0;
    const int32_t rows = edb_rt_TableRowCount (frame, table);
    if (takeNoData (frame))
        return 0;
    return rows;
}

int32_t countWhere (edb_ProcFrame* frame, const char* table, RowTest test)
{
    // The filter counts and keeps nothing: no row is collected, none of a file's records copied.
    int32_t kept = 0;
    Cursor rows = Cursor::scan (frame, table, [&kept, test = std::move (test)] (const Row& r) {
        if (! test || test (r))
            ++kept;
        return false;
    });
    return rows.isOpen() ? kept : 0;
}

bool anyWhere (edb_ProcFrame* frame, const char* table, RowTest test)
{
    Cursor rows = Cursor::stream (frame, table, std::move (test));
    Row row;
    return rows.first (row);
}

namespace
{
/** The largest value of the column among the rows the test keeps, in one pass that keeps no
    row. Only for columns whose values are all present and not negative, where every integer
    type orders as int32 does: `plain` is false when a row breaks that, and the caller sorts. */
bool largestByPass (edb_ProcFrame* frame, const char* table, int32_t column, const RowTest& test, int32_t& value,
                    int32_t& rows, bool& plain)
{
    rows = 0;
    plain = true;
    value = 0;
    Cursor pass = Cursor::scan (frame, table, [&, column] (const Row& r) {
        if (test && ! test (r))
            return false;
        ++rows;
        if (! plain)
            return false;
        if (edb_rt_ColumnValue (static_cast<const edb_RowRef*> (r.runtimeRow()), column) == nullptr)
        {
            plain = false;
            return false;
        }
        const int32_t v = r.i32 (column);
        if (v < 0)
            plain = false;
        else if (v > value)
            value = v;
        return false;
    });
    return pass.isOpen();
}
}

bool largestValue (edb_ProcFrame* frame, const char* table, int32_t column, RowTest test, int32_t& value, bool& found)
{
    found = false;
    int32_t rows = 0, largest = 0;
    bool plain = true;
    if (! largestByPass (frame, table, column, test, largest, rows, plain) || rows == 0)
        return false;
    if (plain)
    {
        value = largest;
        found = true;
        return true;
    }

    // Nulls or values below 0: the first row of a descending sort decides, as the column's own
    // comparison orders them.
    Cursor sorted = Cursor::scan (frame, table, std::move (test));
    if (sorted.count() == 0)
        return false;
    sorted.sort ({ { column, false } });
    Row row;
    if (! sorted.first (row))
        return false;
    value = row.i32 (column);
    found = true;
    return true;
}

int32_t nextLargestId (edb_ProcFrame* frame, const char* table, int32_t idColumn)
{
    const int32_t rows = tableRowCount (frame, table);
    if (failed (frame))
        return 0;
    if (rows == 0)
        return 1;
    int32_t largest = 0;
    bool found = false;
    if (! largestValue (frame, table, idColumn, {}, largest, found))
    {
        // Rows were counted but none could be read.
        if (! failed (frame))
            raiseNoData (frame);
        return 0;
    }
    if (largest == std::numeric_limits<int32_t>::max())
    {
        raiseNoIdLeft (frame, "no id left above the largest");
        return 0;
    }
    return largest + 1;
}

void raiseNoIdLeft (edb_ProcFrame* frame, const char* message) noexcept
{
    edb_rt_Error (frame->context, EDB_ERR_CONVERSION, message);
    if (! failed (frame))
        edb_proc_Raise (frame, EDB_ERR_CONVERSION, EDB_ERR_CONVERSION);
}

void raiseNoData (edb_ProcFrame* frame) noexcept
{
    edb_proc_Raise (frame, EDB_COND_NO_DATA, EDB_CODE_NO_DATA);
}

bool takeNoData (edb_ProcFrame* frame) noexcept
{
    if (frame->condition != EDB_COND_NO_DATA)
        return false;
    edb_proc_Clear (frame);
    return true;
}
}
