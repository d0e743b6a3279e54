/*  edb_sql_join.cpp: the built-in join service of the SQL text layer: compiles a join SELECT
    into nested loops over one cursor per table and runs them.

    Tables are visited in FROM order, the first one outermost. Each table is reached by a scan,
    by an index with constant keys, or by an index keyed from a column of a table earlier in the
    FROM list; the first condition term that allows an index lookup on a table decides (with OR
    in the condition, every table is scanned). The plan is reported to the plan printer.

    Every combination of rows passes through the whole condition, also the terms an index
    already answered, so a lookup can never let through a row the condition refuses.

    A join that is sorted, MATERIALIZED or counted is run to its end at once; sorted and
    MATERIALIZED ones write their rows into a temporary memory table "_tmp<n>" (the lowest n
    not in use, without transaction log, so no commit or rollback of the caller touches it),
    whose columns c0, c1, ... have the result columns' types; the result reads that table.
    Other joins advance one combination per edb_sql_JoinNext_.

    Invariants while a join is open: every cursor it holds is known by its handle (a commit or
    rollback closes them all: the join then answers -10005); columnRowSets[i] names the cursor
    that holds result column i of the current combination.  */
#include "cellar/engine/edb_sql.h"

#include <cstring>
#include <new>

#include "cellar/engine/edb_dyn.h"
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_index.h"
#include "cellar/engine/edb_record.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_rtproc.h"
#include "cellar/engine/edb_table.h"

namespace
{
enum class Access : uint8_t { Scan, ConstantKeys, OuterKey };

/** One table of the join and how it is reached. */
struct Level
{
    edb_Table* table = nullptr;
    Access access = Access::Scan;
    edb_SqlLookup lookup;
    edb_SqlColumn outer;                  ///< OuterKey: the earlier table's column giving the key
    edb_Cursor* cursor = nullptr;
    uint32_t handle = 0;
    const edb_Row* row = nullptr;         ///< the level's row of the current combination
};

struct JoinState : edb_sql_Join
{
    edb_Context* context = nullptr;
    std::vector<Level> levels;
    edb_SqlCondition condition;
    std::vector<edb_SqlColumn> columns;   ///< result columns
    std::vector<edb_dyn_RowSet> rowSets;  ///< behind columnRowSets
    bool started = false;
    bool ended = false;
    // A join collected into its temporary table:
    edb_Table* temp = nullptr;
    std::string tempName;
    edb_Cursor* tempCursor = nullptr;
    uint32_t tempHandle = 0;
};

constexpr int32_t GONE = EDB_SQL_INVALID_ARGUMENT;   // the rows went with a commit or rollback

bool alive (edb_Context* c, edb_Cursor* cursor, uint32_t handle)
{
    // A context that was closed and destroyed since is not to be touched.
    return cursor != nullptr && c != nullptr && c == edb_rt_CurrentContext() && edb_rs_Find (c, handle) == cursor;
}

void closeLevel (JoinState& j, Level& level)
{
    if (alive (j.context, level.cursor, level.handle))
        edb_rs_Close (level.cursor);
    level.cursor = nullptr;
    level.row = nullptr;
}

bool sameKind (int32_t a, int32_t b)
{
    const auto text = [] (int32_t t) { return t == EDB_TYPE_VARCHAR || t == EDB_TYPE_NVARCHAR; };
    return a == b || (text (a) && text (b));
}

/** How level k is reached: the first term that allows an index lookup on its table decides. */
void chooseAccess (JoinState& j, size_t k)
{
    Level& level = j.levels[k];
    if (j.condition.any.size() != 1)
        return;
    for (const edb_SqlTerm& t : j.condition.any[0])
    {
        if (edb_sql_TermLookup (t, j.context, level.table, int32_t (k), level.lookup, nullptr))
        {
            level.access = Access::ConstantKeys;
            return;
        }
        if (t.negated || t.kind != edb_SqlTermKind::ColumnColumn || t.op != "=")
            continue;
        for (int side = 0; side < 2; ++side)
        {
            const edb_SqlOperand& mine = side == 0 ? t.left : t.right;
            const edb_SqlOperand& other = side == 0 ? t.right : t.left;
            if (mine.column.table != int32_t (k) || other.column.table >= int32_t (k)
                || ! sameKind (mine.typeId, other.typeId))
                continue;
            for (void* p : level.table->indexes)
            {
                auto* ix = static_cast<edb_Index*> (p);
                if (ix->instance != nullptr && ! ix->keyColumns.empty() && ix->keyColumns[0] == mine.column.column)
                {
                    level.access = Access::OuterKey;
                    level.lookup.index = ix;
                    level.lookup.op = "=";
                    level.outer = other.column;
                    return;
                }
            }
        }
    }
}

std::string planOf (const JoinState& j)
{
    std::string plan;
    for (const Level& level : j.levels)
    {
        switch (level.access)
        {
            case Access::Scan: plan += "(" + level.table->name + " N S) "; break;
            case Access::ConstantKeys:
                plan += "(" + level.table->name + " N I " + level.lookup.index->name + ") ";
                break;
            case Access::OuterKey:
                plan += "(" + level.table->name + " J I " + level.lookup.index->name + " "
                        + j.levels[size_t (level.outer.table)].table->name + ") ";
                break;
        }
    }
    return plan;
}

int32_t failure (edb_Context* c)
{
    const int32_t code = edb_rt_TakeLastError();
    if (code != 0)
        return code;
    return c != nullptr && c->fatal && c->fatalCode != 0 ? c->fatalCode : EDB_ERR_INTERNAL;
}

/** Puts level k before its first row for the current rows of the levels outside it. */
int32_t startLevel (JoinState& j, size_t k)
{
    Level& level = j.levels[k];
    level.row = nullptr;
    if (level.access == Access::OuterKey)
    {
        closeLevel (j, level);
        const Level& outer = j.levels[size_t (level.outer.table)];
        const void* key = edb_sql_ColumnValue (outer.row, level.outer.column);
        // "=" between columns refuses the null value: no row matches it.
        if (key == nullptr || edb_sql_IsNullValue (j.context, key, level.outer.type))
            return 0;
        const void* const keys[1] = { key };
        level.cursor = edb_rt_OpenCursor (j.context, level.table->name.c_str(), level.lookup.index->name.c_str(), nullptr,
                                          nullptr, nullptr, "=", 1, keys, 1, 0);
        if (level.cursor == nullptr)
            return failure (j.context);
        level.handle = level.cursor->handle;
        return 0;
    }
    if (level.cursor == nullptr)
    {
        const std::vector<const void*> keys = level.lookup.keyPointers();
        const bool byIndex = level.access == Access::ConstantKeys;
        level.cursor = edb_rt_OpenCursor (j.context, level.table->name.c_str(),
                                          byIndex ? level.lookup.index->name.c_str() : nullptr, nullptr, nullptr, nullptr,
                                          byIndex ? level.lookup.op.c_str() : nullptr, int32_t (keys.size()),
                                          keys.data(), 1, 0);
        if (level.cursor == nullptr)
            return failure (j.context);
        level.handle = level.cursor->handle;
        return 0;
    }
    if (! alive (j.context, level.cursor, level.handle))
        return GONE;
    return edb_rs_Rewind (level.cursor) ? 0 : failure (j.context);
}

/** The level's next row, or null at its end; *code set on failure. */
const edb_Row* nextRow (JoinState& j, Level& level, int32_t* code)
{
    *code = 0;
    if (level.cursor == nullptr)
        return nullptr;                           // an outer key without rows
    if (! alive (j.context, level.cursor, level.handle))
    {
        *code = GONE;
        return nullptr;
    }
    edb_rt_TakeLastError();
    const edb_Row* row = edb_rs_Next (level.cursor);
    if (row != nullptr && row->record != nullptr)
        return row;
    *code = edb_rt_TakeLastError();
    return nullptr;
}

void refreshRowSets (JoinState& j)
{
    for (size_t i = 0; i < j.columns.size(); ++i)
        j.rowSets[i] = edb_dyn_RowSetOf (j.levels[size_t (j.columns[i].table)].cursor);
    j.columnRowSets = j.rowSets.data();
}

/** The next combination of rows that passes the condition. */
int32_t step (JoinState& j, bool* end)
{
    *end = true;
    if (j.ended)
        return 0;
    const size_t n = j.levels.size();
    size_t k = n - 1;
    if (! j.started)
    {
        j.started = true;
        k = 0;
        if (const int32_t code = startLevel (j, 0); code != 0)
            return code;
    }
    std::vector<const edb_Row*> rows (n, nullptr);
    for (;;)
    {
        int32_t code = 0;
        const edb_Row* row = nextRow (j, j.levels[k], &code);
        if (code != 0)
            return code;
        j.levels[k].row = row;
        if (row == nullptr)
        {
            if (k == 0)
            {
                j.ended = true;
                return 0;
            }
            --k;
            continue;
        }
        if (k + 1 < n)
        {
            ++k;
            if (const int32_t c = startLevel (j, k); c != 0)
                return c;
            continue;
        }
        for (size_t i = 0; i < n; ++i)
            rows[i] = j.levels[i].row;
        if (edb_sql_Evaluate (j.condition, rows.data()))
        {
            refreshRowSets (j);
            *end = false;
            return 0;
        }
    }
}

void destroyJoin (edb_sql_Join* join)
{
    auto* j = static_cast<JoinState*> (join);
    if (j == nullptr)
        return;
    for (Level& level : j->levels)
        closeLevel (*j, level);
    if (alive (j->context, j->tempCursor, j->tempHandle))
        edb_rs_Close (j->tempCursor);
    // Drop the temporary table only while it is still this join's (not after a close).
    if (j->temp != nullptr && j->context == edb_rt_CurrentContext()
        && edb_table_find (j->context, j->tempName.c_str()) == j->temp)
        edb_table_drop (j->temp);
    delete j;
}

int32_t advanceJoin (edb_sql_Join* join, bool* end)
{
    auto* j = static_cast<JoinState*> (join);
    *end = true;
    if (j == nullptr)
        return EDB_SQL_INVALID_ARGUMENT;
    if (j->temp == nullptr)
        return step (*j, end);
    if (! alive (j->context, j->tempCursor, j->tempHandle))
        return GONE;
    edb_rt_TakeLastError();
    const edb_Row* row = edb_rs_Next (j->tempCursor);
    *end = row == nullptr || row->record == nullptr;
    return *end ? edb_rt_TakeLastError() : 0;
}

/** Runs the join to its end into a new temporary table and opens a sorted row set on it. */
int32_t collect (JoinState& j, const edb_SqlJoinRequest& request, edb_sql_QueryResult& r)
{
    for (int n = 0; j.tempName.empty(); ++n)
    {
        const std::string name = "_tmp" + std::to_string (n);
        if (edb_table_find (j.context, name.c_str()) == nullptr)
            j.tempName = name;
    }
    const size_t columns = request.items.size();
    std::vector<std::string> names, types;
    std::vector<const char*> np, tp;
    for (size_t i = 0; i < columns; ++i)
    {
        names.push_back ("c" + std::to_string (i));
        types.push_back (request.items[i].column.type->name);
    }
    for (size_t i = 0; i < columns; ++i)
    {
        np.push_back (names[i].c_str());
        tp.push_back (types[i].c_str());
    }
    if (! edb_rt_CreateTable (j.context, j.tempName.c_str(), "DEFAULT", false, false, int32_t (columns), np.data(),
                              tp.data(), nullptr))
        return failure (j.context);
    j.temp = edb_table_find (j.context, j.tempName.c_str());
    std::vector<const void*> values (columns, nullptr);
    for (;;)
    {
        bool end = true;
        if (const int32_t code = step (j, &end); code != 0)
            return code;
        if (end)
            break;
        for (size_t i = 0; i < columns; ++i)
            values[i] = edb_sql_ColumnValue (j.levels[size_t (j.columns[i].table)].row, j.columns[i].column);
        if (! edb_rt_Insert (j.context, j.tempName.c_str(), int32_t (columns), values.data()))
            return failure (j.context);
    }
    for (Level& level : j.levels)
        closeLevel (j, level);
    j.tempCursor = edb_rt_OpenCursor (j.context, j.tempName.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                      nullptr, 0, 0);
    if (j.tempCursor == nullptr)
        return failure (j.context);
    j.tempHandle = j.tempCursor->handle;
    if (! request.keys.empty())
    {
        std::vector<int32_t> keyColumns;
        std::vector<uint8_t> ascending;
        for (const auto& k : request.keys)
        {
            keyColumns.push_back (k.item);
            ascending.push_back (k.ascending ? 1 : 0);
        }
        if (! edb_rs_Sort (j.tempCursor, int32_t (keyColumns.size()), keyColumns.data(), ascending.data()))
            return failure (j.context);
    }
    const int64_t rows = edb_rs_Count (j.tempCursor);
    if (rows < 0)
        return failure (j.context);
    r.count = rows > INT32_MAX ? INT32_MAX : int32_t (rows);
    r.rowSet = edb_dyn_RowSetOf (j.tempCursor);
    std::fill (j.rowSets.begin(), j.rowSets.end(), r.rowSet);
    j.columnRowSets = j.rowSets.data();
    return 0;
}

int32_t compileJoin (edb_SqlCall& call, edb_SqlJoinRequest& request, edb_sql_QueryResult& r)
{
    std::unique_ptr<JoinState> j (new JoinState);
    j->context = call.context;
    j->condition = std::move (request.condition);
    for (const auto& t : request.tables)
    {
        Level level;
        level.table = t.table;
        j->levels.push_back (std::move (level));
    }
    for (size_t k = 0; k < j->levels.size(); ++k)
        chooseAccess (*j, k);
    edb_sql_PrintPlan (planOf (*j));
    for (const auto& item : request.items)
        j->columns.push_back (item.column);
    j->rowSets.assign (j->columns.size(), nullptr);
    j->columnCount = int32_t (j->columns.size());
    j->columnRowSets = j->rowSets.data();
    const std::string firstTable = request.tables.front().table->name;

    if (request.count)
    {
        int64_t n = 0;
        for (;;)
        {
            bool end = true;
            if (const int32_t code = step (*j, &end); code != 0)
            {
                destroyJoin (j.release());
                return code;
            }
            if (end)
                break;
            ++n;
        }
        destroyJoin (j.release());
        r.kind = EDB_SQL_COUNT;
        r.count = n > INT32_MAX ? INT32_MAX : int32_t (n);
        r.text = edb_sql_CopyText (firstTable);
        return r.text != nullptr ? 0 : EDB_ERR_OUT_OF_MEMORY;
    }
    std::vector<std::string> names;
    std::vector<int32_t> numbers;
    const bool collected = request.materialized || ! request.keys.empty();
    for (size_t i = 0; i < request.items.size(); ++i)
    {
        names.push_back (request.items[i].name);
        numbers.push_back (collected ? int32_t (i) : request.items[i].column.column);
    }
    r.kind = EDB_SQL_ROWSET;
    r.count = -1;
    if (collected)
        if (const int32_t code = collect (*j, request, r); code != 0)
        {
            destroyJoin (j.release());
            r.rowSet = nullptr;
            return code;
        }
    r.text = edb_sql_CopyText (collected ? j->tempName : firstTable);
    r.join = j.release();                          // from here on the result's clean-up ends it
    if (r.text == nullptr || ! edb_sql_SetColumns (r, names, numbers))
    {
        edb_rt_OutOfMemory (call.context);
        return EDB_ERR_OUT_OF_MEMORY;
    }
    return 0;
}
}

edb_SqlJoinService edb_sql_BuiltInJoinService() noexcept
{
    edb_SqlJoinService s;
    s.compile = &compileJoin;
    s.advance = &advanceJoin;
    s.destroy = &destroyJoin;
    return s;
}
