/*  edb_dyn.cpp: the dynamic row interface (edb_dyn_*): rows, row sets, transactions,
    critical sections, catalogue, stores, page managers, database state, types and values.

    Every function validates its arguments, installs a zeroed frame of its own for the call
    (so an error reported meanwhile is never recorded into the frame of some procedure call
    that is not running), calls the runtime, and returns 0 or a code: an interface code, or
    the engine code the runtime reported (taken from the registry's last error).

    Values cross in their external form; this file converts texts, dates and phone texts to
    the internal form for the engine and back, and frees every converted copy on every path.

    Row-set handles are the cursor's handle number + 1 (never null) and are looked up among
    the context's open cursors on every use; a row is the cursor's row reference, a pointer
    to its current-row holder.

    No function here takes a lock: callers bracket their units of work with
    edb_dyn_CriticalSectionOn_ / edb_dyn_CriticalSectionOff_.  */
#include "cellar/engine/edb_dyn.h"

#include "cellar/include/cellar/Cellar.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cellar/engine/edb_cs.h"
#include "cellar/engine/edb_cursor.h"
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_index.h"
#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_op.h"
#include "cellar/engine/edb_proc.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_rtproc.h"
#include "cellar/engine/edb_table.h"
#include "cellar/engine/edb_txt.h"
#include "cellar/engine/edb_type.h"

namespace
{
// ---- codes of this interface -------------------------------------------------------------

constexpr int32_t NO_CONTEXT_STATE   = -1;
// These are the interface's own codes; each call answers one of them, 0, or the engine code taken
// through call.failure().
constexpr int32_t UNKNOWN_TABLE      = -10000;
constexpr int32_t NO_DATABASE        = -10001;
constexpr int32_t UNKNOWN_COLUMN     = -10002;
constexpr int32_t NOT_8BIT           = -10003;
constexpr int32_t UNKNOWN_INDEX      = -10004;
constexpr int32_t INVALID_ARGUMENT   = -10005;
constexpr int32_t UNSUPPORTED_VALUE  = -10006;
constexpr int32_t TABLE_EXISTS       = -10007;
constexpr int32_t UNKNOWN_TYPE_NAME  = -10009;
constexpr int32_t NO_COMPARATOR      = -10014;
constexpr int32_t NOT_TEMPORARY      = -10017;
constexpr int32_t INDEX_EXISTS       = -10018;
constexpr int32_t UNKNOWN_KIND       = -10019;
constexpr int32_t NO_SECTION         = -10021;
constexpr int32_t INDEX_OPEN         = -10022;
constexpr int32_t INDEX_NOT_OPEN     = -10023;
constexpr int32_t ROW_BY_ROW         = -10024;
constexpr int32_t WRONG_STATE        = -10025;
constexpr int32_t RUNTIME_VERSION    = -10500;

// Database states compared against call.state() and the registry's databaseState: 0 not started, 1
// started (tables are created and the database can be activated), 2 active (rows are read and
// changed).
constexpr int32_t STATE_STARTED = 1;
constexpr int32_t STATE_ACTIVE  = 2;
// Null-sentinel slots exist for type ids 0..24; registering rejects any id at or above this.
constexpr size_t  SENTINEL_TYPES = 25;
// Passed as the length limit of every conversion to internal form, one above EDB_STR_MAX_TOTAL.
constexpr size_t  ANY_LENGTH = size_t (EDB_STR_MAX_TOTAL) + 1;

using DynCall = edb_InterfaceCall;

/** The common shape of a call that needs only the database: NO_DATABASE without one, else 0
    when work (context) succeeds and the code the runtime reported when it fails. */
template <typename Work>
int32_t withDatabase (Work&& work) noexcept
{
    // The frame comes from DynCall, so any error the work reports lands in this call's own frame,
    // and call.failure() then reads it.
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        if (call.context == nullptr)
            return NO_DATABASE;
        return work (call.context) ? 0 : call.failure();
    });
}

/** The shape of the is-open queries: query (context, open) answers whether it could ask;
    *error gets the code (NO_DATABASE without a database), and the result is 1 only when
    the query succeeded and said open. */
template <typename Query>
uint8_t askIsOpen (int32_t* error, Query&& query) noexcept
{
    // code stays NO_DATABASE without a context; when the query fails, open is ignored and the
    // answer is 0.
    return edb_proc_Guarded (uint8_t (0), [&] () -> uint8_t {
        DynCall call;
        bool open = false;
        int32_t code = NO_DATABASE;
        if (call.context != nullptr)
            code = query (call.context, open) ? 0 : call.failure();
        if (error != nullptr)
            *error = code;
        return code == 0 && open ? 1 : 0;
    });
}

// ---- values ----------------------------------------------------------------------------

bool externalDiffers (int32_t typeId) noexcept
{
    // Only these four types have an external form different from the internal one; every other
    // value crosses as the same pointer.
    return typeId == EDB_TYPE_VARCHAR || typeId == EDB_TYPE_NVARCHAR || typeId == EDB_TYPE_DATE
           || typeId == EDB_TYPE_PHONECHAR;
}

// Deleter for the converted copies, so each one goes back to the engine heap when its Converted is
// destroyed.
struct HeapFree
{
    void operator() (void* p) const noexcept { edb_heap_Free (p); }
};
using HeapBlock = std::unique_ptr<void, HeapFree>;

/** Converted copies of values, freed together. */
class Converted
{
public:
    /** value in external form of the type -> a pointer to its internal form (the caller's
        pointer when the forms agree); null for null; sets failed when it does not convert. */
    const void* internal (const void* external, const edb_TypeInfo* type)
    {
        // Passes the caller's pointer through for a null value, an unknown type (convertKeys
        // without an index) or a type whose forms agree.
        if (external == nullptr || type == nullptr || ! externalDiffers (type->id))
            return external;
        bool error = false;
        void* v = edb_value_FromExternal (external, type->id, ANY_LENGTH, &error);
        // Null marks a failed conversion; callers check failed once after converting and answer
        // call.failure().
        if (v == nullptr)
        {
            failed = true;
            return nullptr;
        }
        // The copy now belongs to this object and lives until it goes out of scope, which is after
        // the runtime call that reads it.
        blocks.emplace_back (v);
        return v;
    }

    // Sticky: once set it stays set, so a single check after a loop of conversions covers every
    // value.
    bool failed = false;

private:
    std::vector<HeapBlock> blocks;
};

/** The key values in the internal form of the index's first key column. */
bool convertKeys (Converted& conv, std::vector<const void*>& out, const edb_Index* index, int32_t keyCount,
                  const void* const* keys)
{
    // One slot per key (none for a negative count), so keyValues.data() always has keyCount
    // entries.
    out.assign (size_t (keyCount > 0 ? keyCount : 0), nullptr);
    // Every key is converted to the first key column's type; without an index or key types the
    // keys pass unconverted.
    const edb_TypeInfo* type = index != nullptr && ! index->keyTypes.empty() ? index->keyTypes[0] : nullptr;
    for (int32_t i = 0; i < keyCount; ++i)
        out[size_t (i)] = conv.internal (keys != nullptr ? keys[i] : nullptr, type);
    return ! conv.failed;
}

// ---- filters ---------------------------------------------------------------------------

/** The caller's filter behind the engine's: the row it sees is the engine's row reference. */
struct FilterBridge
{
    edb_dyn_RowFilter filter = nullptr;
    void* value = nullptr;
    edb_dyn_FilterDestructor destructor = nullptr;
};

bool bridgeFilter (void* data, const edb_Row* row)
{
    // The engine row reference is handed to the caller's filter unchanged; any nonzero answer
    // keeps the row.
    auto* b = static_cast<FilterBridge*> (data);
    return b->filter (b->value, row) != 0;
}

void bridgeDestroy (void* data)
{
    // The caller's destructor runs on the caller's value before the bridge itself is deleted; the
    // engine calls this once per bridge.
    auto* b = static_cast<FilterBridge*> (data);
    if (b->destructor != nullptr)
        b->destructor (b->value);
    delete b;
}

/** A bridge for a filter (null when there is neither filter nor destructor); the destructor
    runs on the caller's value when the engine releases the bridge. */
FilterBridge* makeBridge (edb_dyn_RowFilter filter, void* value, edb_dyn_FilterDestructor destructor)
{
    // With no bridge the engine gets neither a filter nor a destructor; delete and update pass no
    // destructor, so for them a bridge exists only when there is a filter.
    if (filter == nullptr && destructor == nullptr)
        return nullptr;
    auto* b = new FilterBridge;
    b->filter = filter;
    b->value = value;
    b->destructor = destructor;
    return b;
}

// ---- row sets --------------------------------------------------------------------------

const edb_Row* rowOf (edb_dyn_Row row) noexcept
{
    // A row reference without a table or a record (no current row) counts as no row, and the
    // column functions then answer null or 0.
    const auto* r = static_cast<const edb_Row*> (row);
    return r != nullptr && r->table != nullptr && r->record != nullptr ? r : nullptr;
}

bool validColumn (const edb_Table* t, int32_t column) noexcept
{
    return t != nullptr && column >= 0 && size_t (column) < t->columns.size();
}

// The table keeps its indexes untyped; each entry is an edb_Index.
edb_Index* indexAt (const edb_Table* t, size_t i) noexcept { return static_cast<edb_Index*> (t->indexes[i]); }

/** Opens a cursor for a select: validates, converts the keys, bridges the filter. */
edb_dyn_RowSet openSelect (int32_t* error, const char* table, const char* index, edb_dyn_RowFilter filter,
                           void* filterValue, edb_dyn_FilterDestructor destructor, const char* op,
                           int32_t keyCount, const void* const* keys, bool incremental) noexcept
{
    DynCall call;
    // Used only before the engine has seen the caller's value, so it runs the caller's destructor
    // itself.
    const auto fail = [&] (int32_t code) -> edb_dyn_RowSet {
        if (error != nullptr)
            *error = code;
        if (destructor != nullptr)
            destructor (filterValue);
        return nullptr;
    };
    if (call.context == nullptr)
        return fail (NO_DATABASE);
    // Only an incremental select needs the active state; a materialised one skips this check.
    if (incremental && call.state() != STATE_ACTIVE)
        return fail (WRONG_STATE);
    if (table == nullptr || keyCount < 0)
        return fail (INVALID_ARGUMENT);
    // Table and index are looked up here so unknown names give interface codes before the runtime
    // records anything.
    edb_Table* t = edb_table_find (call.context, table);
    if (t == nullptr)
        return fail (UNKNOWN_TABLE);
    edb_Index* ix = nullptr;
    if (index != nullptr)
    {
        ix = edb_index_find (t, index);
        if (ix == nullptr)
            return fail (UNKNOWN_INDEX);
    }
    try
    {
        Converted conv;
        std::vector<const void*> keyValues;
        // The conversion fails before any bridge exists, so fail() still owns the caller's value.
        if (! convertKeys (conv, keyValues, ix, keyCount, keys))
            return fail (call.failure());
        // From here the bridge owns the caller's value: the engine runs bridgeDestroy once, at
        // close or when the open fails, so fail() must not be used after this point.
        FilterBridge* bridge = makeBridge (filter, filterValue, destructor);
        edb_Cursor* cursor = edb_rt_OpenCursor (call.context, table, index, filter != nullptr ? bridgeFilter : nullptr,
                                                bridge, bridge != nullptr ? bridgeDestroy : nullptr, op, keyCount,
                                                keyValues.data(), incremental ? 1 : 0, 0);
        if (cursor == nullptr)
        {
            // The cursor's failure code is taken before the rollback, which can record an error of
            // its own.
            const int32_t code = call.failure();
            // After a failed index select an autocommit transaction is rolled back; a failing
            // rollback's error is taken and dropped so the select's own code is the answer.
            if (ix != nullptr && ! edb_rt_RollbackIfAutoCommit (call.context))
                edb_rt_TakeLastError();
            if (error != nullptr)
                *error = code;
            return nullptr;         // the bridge (and with it the caller's value) is released
        }
        // The row set is the cursor's handle + 1, looked up again on every later use.
        return edb_dyn_RowSetOf (cursor);
    }
    catch (...)
    {
        // A throwing allocation lands here; out of memory is recorded on the context before the
        // caller's destructor runs.
        edb_rt_OutOfMemory (call.context);
        return fail (EDB_ERR_OUT_OF_MEMORY);
    }
}

/** Ends a changing statement: commit when autocommit is in effect, or roll back after a
    failure (a failing rollback's code is dropped: the statement's own code is the answer). */
int32_t finishStatement (DynCall& call, bool ok) noexcept
{
    if (ok)
    {
        if (edb_rt_CommitIfAutoCommit (call.context))
            return 0;
        return call.failure();
    }
    // As in openSelect, the code is read before the rollback can replace the last error.
    const int32_t code = call.failure();
    if (! edb_rt_RollbackIfAutoCommit (call.context))
        edb_rt_TakeLastError();
    return code;
}

/** Shared checks of delete and update: the table and the index; the keys converted. */
int32_t prepareChange (DynCall& call, const char* table, const char* index, int32_t keyCount, const void* const* keys,
                       edb_Table** outTable, Converted& conv, std::vector<const void*>& keyValues)
{
    // The order of the checks decides which code wins: an unknown table while the database is not
    // active answers WRONG_STATE.
    if (call.context == nullptr)
        return NO_DATABASE;
    if (call.state() != STATE_ACTIVE)
        return WRONG_STATE;
    if (table == nullptr || keyCount < 0)
        return INVALID_ARGUMENT;
    edb_Table* t = edb_table_find (call.context, table);
    if (t == nullptr)
        return UNKNOWN_TABLE;
    edb_Index* ix = nullptr;
    if (index != nullptr && (ix = edb_index_find (t, index)) == nullptr)
        return UNKNOWN_INDEX;
    // The converted keys live in the caller's conv, so they stay valid until the statement has
    // finished.
    if (! convertKeys (conv, keyValues, ix, keyCount, keys))
        return call.failure();
    *outTable = t;
    return 0;
}

// ---- catalogue -------------------------------------------------------------------------

template <typename Fn>
void forEachTable (edb_Context* c, Fn&& fn)
{
    // Unbound tables come before bound ones and null or nameless entries are skipped; this order
    // is what the index i of edb_dyn_GetIthTableName_ counts.
    for (const auto* list : { &c->unboundTables, &c->boundTables })
        for (edb_Table* t : *list)
            if (t != nullptr && ! t->name.empty())
                fn (t);
}

bool isEightBit (const std::string& s) noexcept
{
    // Any byte of 0x80 or above makes the name fail.
    for (const unsigned char ch : s)
        if (ch >= 0x80)
            return false;
    return true;
}

// ---- null sentinels --------------------------------------------------------------------

void ensureSentinels (edb_ComponentRegistry* r)
{
    // Grows both lists to one null slot per sentinel type and never shrinks them, so
    // replaceSentinel can index any type below SENTINEL_TYPES.
    if (r->nullSentinels.size() < SENTINEL_TYPES)
        r->nullSentinels.resize (SENTINEL_TYPES, nullptr);
    if (r->nullSentinelTexts.size() < SENTINEL_TYPES)
        r->nullSentinelTexts.resize (SENTINEL_TYPES, nullptr);
}

void replaceSentinel (edb_ComponentRegistry* r, int32_t type, void* value, void* text)
{
    // The type's previous value and text are freed before the new pair is stored, so registering
    // again replaces the sentinel.
    edb_heap_Free (r->nullSentinels[size_t (type)]);
    edb_heap_Free (r->nullSentinelTexts[size_t (type)]);
    r->nullSentinels[size_t (type)] = value;
    r->nullSentinelTexts[size_t (type)] = text;
}

/** One numeric literal, with an optional leading minus: the value of a number-typed
    sentinel. */
bool parseNumber (const char* text, int32_t type, std::vector<uint8_t>& out)
{
    // Blanks, an optional minus, more blanks, the number, trailing blanks: " - 42 " gives -42. The
    // minus is taken here so that blanks may follow it.
    while (*text == ' ' || *text == '\t')
        ++text;
    const bool negative = *text == '-';
    if (negative)
    {
        ++text;
        while (*text == ' ' || *text == '\t')
            ++text;
    }
    if (*text == 0)
        return false;
    char* end = nullptr;
    errno = 0;
    const bool floating = type == EDB_TYPE_FLOAT64 || type == EDB_TYPE_FLOAT32;
    double d = 0;
    long long i = 0;
    if (floating)
        d = std::strtod (text, &end);
    else
        i = std::strtoll (text, &end, 10);
    while (end != nullptr && (*end == ' ' || *end == '\t'))
        ++end;
    // Anything left after the number, or a range error from the conversion, rejects the text.
    if (end == nullptr || *end != 0 || errno != 0)
        return false;
    if (negative)
    {
        d = -d;
        i = -i;
    }
    // The value's width comes from the type; a type without a positive size cannot hold a number.
    const edb_TypeInfo* info = edb_type_by_id (type);
    if (info == nullptr || info->size <= 0)
        return false;
    out.assign (size_t (info->size), 0);
    // Floats are stored as the little-endian bit pattern of their IEEE value.
    if (type == EDB_TYPE_FLOAT64)
    {
        uint64_t bits;
        std::memcpy (&bits, &d, 8);
        edb_le_PutU64 (out.data(), bits);
        return true;
    }
    if (type == EDB_TYPE_FLOAT32)
    {
        const float f = float (d);
        uint32_t bits;
        std::memcpy (&bits, &f, 4);
        edb_le_PutU32 (out.data(), bits);
        return true;
    }
    // An integer is stored as the low bytes of its two's-complement value, little-endian; -1 in a
    // 2-byte type gives FF FF.
    const uint64_t u = uint64_t (i);
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = uint8_t (u >> (8 * k));
    return true;
}
}

// ==== rows =====================================================================================

int32_t edb_dyn_Insert_ (const char* table, int32_t count, const void* const* values) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        if (call.context == nullptr)
            return NO_DATABASE;
        if (call.state() != STATE_ACTIVE)
            return WRONG_STATE;
        if (table == nullptr)
            return INVALID_ARGUMENT;
        edb_Table* t = edb_table_find (call.context, table);
        if (t == nullptr)
            return UNKNOWN_TABLE;
        // count may be lower than the column count; the values fill the leading columns in
        // declaration order.
        if (count < 0 || size_t (count) > t->columns.size() || (count > 0 && values == nullptr))
            return INVALID_ARGUMENT;
        try
        {
            Converted conv;
            std::vector<const void*> internal (size_t (count), nullptr);
            // Each value is converted to the type of its own column.
            for (int32_t i = 0; i < count; ++i)
                internal[size_t (i)] = conv.internal (values[i], t->columns[size_t (i)].type);
            if (conv.failed)
                return call.failure();
            // The insert's result goes through finishStatement: a commit under autocommit, or a
            // rollback after a failure.
            return finishStatement (call, edb_rt_Insert (call.context, table, count, internal.data()));
        }
        catch (...)
        {
            edb_rt_OutOfMemory (call.context);
            return EDB_ERR_OUT_OF_MEMORY;
        }
    });
}

int32_t edb_dyn_Delete_ (const char* table, const char* index, edb_dyn_RowFilter filter, void* filterValue,
                         const char* op, int32_t keyCount, const void* const* keys) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        try
        {
            Converted conv;
            std::vector<const void*> keyValues;
            edb_Table* t = nullptr;
            if (const int32_t code = prepareChange (call, table, index, keyCount, keys, &t, conv, keyValues); code != 0)
                return code;
            // The bridge has no destructor: the caller keeps ownership of the filter value, and
            // bridgeDestroy only deletes the bridge.
            FilterBridge* bridge = makeBridge (filter, filterValue, nullptr);
            const auto f = bridge != nullptr ? bridgeFilter : nullptr;
            const auto d = bridge != nullptr ? bridgeDestroy : nullptr;
            // An index name chooses the index lookup; op and the keys are used only on that path.
            const bool ok = index != nullptr
                                ? edb_rt_DeleteByIndex (call.context, table, index, f, bridge, d, op, keyCount, keyValues.data())
                                : edb_rt_DeleteWhere (call.context, table, f, bridge, d);
            return finishStatement (call, ok);
        }
        catch (...)
        {
            edb_rt_OutOfMemory (call.context);
            return EDB_ERR_OUT_OF_MEMORY;
        }
    });
}

int32_t edb_dyn_Update_ (const char* table, const char* index, edb_dyn_RowFilter filter, void* filterValue,
                         const char* op, int32_t keyCount, const void* const* keys, int32_t columnCount,
                         const int32_t* columns, const void* const* values) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        try
        {
            Converted conv;
            std::vector<const void*> keyValues;
            edb_Table* t = nullptr;
            if (const int32_t code = prepareChange (call, table, index, keyCount, keys, &t, conv, keyValues); code != 0)
                return code;
            // A column list and a value list are needed as soon as there is a column to set.
            if (columnCount < 0 || (columnCount > 0 && (columns == nullptr || values == nullptr)))
                return INVALID_ARGUMENT;
            std::vector<const void*> newValues (size_t (columnCount), nullptr);
            for (int32_t i = 0; i < columnCount; ++i)
            {
                // Each target column is checked before its value is converted to that column's
                // type, so a bad column never reaches the runtime.
                if (! validColumn (t, columns[i]))
                    return INVALID_ARGUMENT;
                newValues[size_t (i)] = conv.internal (values[i], t->columns[size_t (columns[i])].type);
            }
            if (conv.failed)
                return call.failure();
            // As in delete, the caller keeps ownership of the filter value.
            FilterBridge* bridge = makeBridge (filter, filterValue, nullptr);
            const auto f = bridge != nullptr ? bridgeFilter : nullptr;
            const auto d = bridge != nullptr ? bridgeDestroy : nullptr;
            const bool ok = index != nullptr
                                ? edb_rt_UpdateByIndex (call.context, table, index, f, bridge, d, op, keyCount, keyValues.data(),
                                                        columnCount, columns, nullptr, nullptr, newValues.data(), nullptr)
                                : edb_rt_UpdateWhere (call.context, table, f, bridge, d, columnCount, columns, nullptr, nullptr,
                                                      newValues.data(), nullptr);
            return finishStatement (call, ok);
        }
        catch (...)
        {
            edb_rt_OutOfMemory (call.context);
            return EDB_ERR_OUT_OF_MEMORY;
        }
    });
}

edb_dyn_RowSet edb_dyn_Select_ (int32_t* error, const char* table, const char* index, edb_dyn_RowFilter filter,
                                void* filterValue, edb_dyn_FilterDestructor destructor, const char* op,
                                int32_t keyCount, const void* const* keys) noexcept
{
    // The caller's destructor travels with the select, so the engine frees the filter value when
    // the row set closes.
    return openSelect (error, table, index, filter, filterValue, destructor, op, keyCount, keys, true);
}

edb_dyn_RowSet edb_dyn_SelectMaterialized_ (int32_t* error, const char* table, const char* index,
                                            edb_dyn_RowFilter filter, void* filterValue, const char* op,
                                            int32_t keyCount, const void* const* keys) noexcept
{
    // No destructor: the caller keeps the filter value and must keep it valid until the row set
    // closes.
    return openSelect (error, table, index, filter, filterValue, nullptr, op, keyCount, keys, false);
}

int32_t edb_dyn_SortRowSet_ (edb_dyn_RowSet rowSet, int32_t count, const int32_t* columns,
                             const uint8_t* directions) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        edb_Cursor* cursor = edb_dyn_CursorOf (call.context, rowSet);
        if (cursor == nullptr || count < 0 || (count > 0 && (columns == nullptr || directions == nullptr)))
            return INVALID_ARGUMENT;
        // Sorting is refused for incremental row sets; edb_rs_Sort would leave them unchanged.
        if (! edb_rs_IsMaterialised (cursor))
            return ROW_BY_ROW;
        // Every column is checked first, so edb_rs_Sort is never reached with a column out of
        // range.
        for (int32_t i = 0; i < count; ++i)
            if (! validColumn (cursor->table, columns[i]))
                return INVALID_ARGUMENT;
        return edb_rs_Sort (cursor, count, columns, directions) ? 0 : call.failure();
    });
}

int32_t edb_dyn_RewindRowSet_ (edb_dyn_RowSet rowSet) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        edb_Cursor* cursor = edb_dyn_CursorOf (call.context, rowSet);
        if (cursor == nullptr)
            return INVALID_ARGUMENT;
        return edb_rs_Rewind (cursor) ? 0 : call.failure();
    });
}

int32_t edb_dyn_CountRowSet_ (edb_dyn_RowSet rowSet, int32_t* count) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        edb_Cursor* cursor = edb_dyn_CursorOf (call.context, rowSet);
        if (cursor == nullptr)
            return INVALID_ARGUMENT;
        // Counting an incremental row set would read it to its end, so only materialised row sets
        // are counted.
        if (! edb_rs_IsMaterialised (cursor))
            return ROW_BY_ROW;
        const int64_t n = edb_rs_Count (cursor);
        if (n < 0)
            return call.failure();
        if (count != nullptr)
            *count = int32_t (n);
        return 0;
    });
}

int32_t edb_dyn_CloseRowSet_ (edb_dyn_RowSet rowSet) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        edb_Cursor* cursor = edb_dyn_CursorOf (call.context, rowSet);
        if (cursor == nullptr)
            return INVALID_ARGUMENT;
        // Once closed, the handle is no longer found, and every later use answers
        // INVALID_ARGUMENT.
        return edb_rs_Close (cursor) ? 0 : call.failure();
    });
}

edb_dyn_Row edb_dyn_GetNextRow_ (edb_dyn_RowSet rowSet, int32_t* error) noexcept
{
    return edb_proc_Guarded (static_cast<edb_dyn_Row> (nullptr), [&] () -> edb_dyn_Row {
        DynCall call;
        edb_Cursor* cursor = edb_dyn_CursorOf (call.context, rowSet);
        if (cursor == nullptr)
        {
            if (error != nullptr)
                *error = INVALID_ARGUMENT;
            return nullptr;
        }
        // Clearing the last error first means a null result with *error 0 is the end of the rows,
        // while a nonzero *error is a failure edb_rs_Next recorded.
        edb_rt_TakeLastError();
        if (error != nullptr)
            *error = 0;
        const edb_Row* row = edb_rs_Next (cursor);
        // The answer is the cursor's row reference, the same pointer on every call, now showing
        // the new current row; it stays valid as long as the cursor rules allow.
        if (row != nullptr && row->record != nullptr)
            return edb_rs_RowReference (cursor);
        if (error != nullptr)
            *error = edb_rt_TakeLastError();
        return nullptr;
    });
}

edb_dyn_Row edb_dyn_GetCurrentRow_ (edb_dyn_RowSet rowSet, int32_t* error) noexcept
{
    return edb_proc_Guarded (static_cast<edb_dyn_Row> (nullptr), [&] () -> edb_dyn_Row {
        DynCall call;
        edb_Cursor* cursor = edb_dyn_CursorOf (call.context, rowSet);
        if (error != nullptr)
            *error = cursor != nullptr ? 0 : INVALID_ARGUMENT;
        if (cursor == nullptr)
            return nullptr;
        // No current row (before the first or after the end) gives null with *error 0.
        const edb_Row* row = edb_rs_Current (cursor);
        return row != nullptr && row->record != nullptr ? edb_rs_RowReference (cursor) : nullptr;
    });
}

const void* edb_dyn_GetColumnValue_ (edb_dyn_Row row, int32_t column, uint8_t* copied) noexcept
{
    return edb_proc_Guarded (static_cast<const void*> (nullptr), [&] () -> const void* {
        // *copied starts at 0, so the caller frees the result only when a converted copy was
        // handed out.
        if (copied != nullptr)
            *copied = 0;
        const edb_Row* r = rowOf (row);
        if (r == nullptr || ! validColumn (r->table, column))
            return nullptr;
        const void* value = edb_table_column_value (r->table, r->record, column);
        const edb_TypeInfo* type = r->table->columns[size_t (column)].type;
        if (value == nullptr || type == nullptr || ! externalDiffers (type->id))
            return value;
        // Texts, dates and phone texts come back as a converted external copy, and *copied becomes
        // 1; other types return the pointer into the record.
        void* external = edb_value_ToExternal (value, type->id);
        if (external != nullptr && copied != nullptr)
            *copied = 1;
        return external;
    });
}

const void* edb_dyn_GetColumnValueInternal_ (edb_dyn_Row row, int32_t column) noexcept
{
    return edb_proc_Guarded (static_cast<const void*> (nullptr), [&] () -> const void* {
        const edb_Row* r = rowOf (row);
        if (r == nullptr || ! validColumn (r->table, column))
            return nullptr;
        // No conversion: the value as stored, valid as long as the row it came from.
        return edb_table_column_value (r->table, r->record, column);
    });
}

int32_t edb_dyn_ColumnIsNull_ (edb_dyn_Row row, int32_t column) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        const edb_Row* r = rowOf (row);
        // An invalid row or column answers 0, not an error code.
        if (r == nullptr || ! validColumn (r->table, column))
            return 0;
        // The table layer answers null for a value equal to its type's registered sentinel.
        return edb_table_column_value (r->table, r->record, column) == nullptr ? 1 : 0;
    });
}

int32_t edb_dyn_RowSetIsValid_ (edb_dyn_RowSet rowSet, uint8_t* valid) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        if (call.context == nullptr)
            return NO_DATABASE;
        if (valid != nullptr)
            *valid = edb_dyn_CursorOf (call.context, rowSet) != nullptr ? 1 : 0;
        return 0;
    });
}

int32_t edb_dyn_RowSetGetColumnTypeId_ (edb_dyn_RowSet rowSet, int32_t column, int32_t* typeId) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        edb_Cursor* cursor = edb_dyn_CursorOf (call.context, rowSet);
        if (cursor == nullptr || ! validColumn (cursor->table, column))
            return INVALID_ARGUMENT;
        const edb_TypeInfo* type = cursor->table->columns[size_t (column)].type;
        if (typeId != nullptr)
            *typeId = type != nullptr ? type->id : 0;
        return 0;
    });
}

char* edb_dyn_RowSetGetColumnName_ (edb_dyn_RowSet rowSet, int32_t column, int32_t* error) noexcept
{
    return edb_proc_Guarded (static_cast<char*> (nullptr), [&] () -> char* {
        DynCall call;
        edb_Cursor* cursor = edb_dyn_CursorOf (call.context, rowSet);
        if (cursor == nullptr || ! validColumn (cursor->table, column))
        {
            if (error != nullptr)
                *error = INVALID_ARGUMENT;
            return nullptr;
        }
        // A copy for the caller, who frees it.
        char* name = edb_txt_Duplicate (cursor->table->columns[size_t (column)].name.c_str());
        if (error != nullptr)
            *error = name != nullptr ? 0 : EDB_ERR_OUT_OF_MEMORY;
        return name;
    });
}

// ==== transactions and sections ================================================================

int32_t edb_dyn_StartTransaction_ (uint8_t kind) noexcept
{
    // Kind 0 starts a read transaction; every other kind starts a write transaction.
    return withDatabase ([&] (edb_Context* c) { return kind == 0 ? edb_rt_BeginRead (c) : edb_rt_BeginWrite (c); });
}

int32_t edb_dyn_CommitTransaction_() noexcept
{
    DynCall call;
    if (call.context == nullptr)
        return NO_DATABASE;
    // Every commit and rollback first closes every cursor of the context, so every row-set handle
    // becomes invalid here.
    return edb_rt_Commit (call.context) ? 0 : call.failure();
}

int32_t edb_dyn_RollbackTransaction_() noexcept
{
    DynCall call;
    if (call.context == nullptr)
        return NO_DATABASE;
    return edb_rt_Rollback (call.context) ? 0 : call.failure();
}

int32_t edb_dyn_GetTransactionState_ (int32_t* state) noexcept
{
    return withDatabase ([&] (edb_Context* c) { return edb_rt_TransactionState (c, state); });
}

int32_t edb_dyn_SetAutoCommitState_ (uint8_t on) noexcept
{
    // Autocommit works on the current context directly, without a call frame.
    edb_Context* c = edb_rt_CurrentContext();
    if (c == nullptr)
        return NO_DATABASE;
    if (on != 0)
        edb_rt_AutoCommitOn (c);
    else
        edb_rt_AutoCommitOff (c);
    return 0;
}

int32_t edb_dyn_GetAutoCommitState_ (uint8_t* state) noexcept
{
    edb_Context* c = edb_rt_CurrentContext();
    if (c == nullptr)
        return NO_DATABASE;
    if (state != nullptr)
        *state = edb_rt_IsAutoCommit (c) ? 1 : 0;
    return 0;
}

int32_t edb_dyn_CriticalSectionOn_ (int32_t kind) noexcept
{
    // The kind is checked first; a known kind without a section gives NO_SECTION rather than a
    // lock failure.
    if (kind != EDB_SECTION_DATASTORE && kind != EDB_SECTION_GLOBAL)
        return INVALID_ARGUMENT;
    edb_Context* c = edb_rt_CurrentContext();
    if (c == nullptr)
        return NO_DATABASE;
    if (! edb_cs_Exists (c, kind))
        return NO_SECTION;
    if (edb_cs_Lock (c, kind))
        return 0;
    // Not holding the section is never success: the caller would go on unprotected.
    const int32_t code = c->registry != nullptr ? c->registry->lastError : 0;
    return code != 0 ? code : EDB_ERR_INTERNAL;
}

int32_t edb_dyn_CriticalSectionOff_ (int32_t kind) noexcept
{
    if (kind != EDB_SECTION_DATASTORE && kind != EDB_SECTION_GLOBAL)
        return INVALID_ARGUMENT;
    edb_Context* c = edb_rt_CurrentContext();
    if (c == nullptr)
        return NO_DATABASE;
    if (! edb_cs_Exists (c, kind))
        return NO_SECTION;
    if (edb_cs_Unlock (c, kind))
        return 0;
    // A failed unlock answers the context's fatal code when it has one, else the generic unlock
    // failure.
    return c->fatal && c->fatalCode != 0 ? c->fatalCode : EDB_ERR_UNLOCK_FAILED;
}

// ==== catalogue, tables, indexes ===============================================================

int32_t edb_dyn_GetNTables_ (int32_t* count) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        if (call.context == nullptr)
            return NO_DATABASE;
        int32_t n = 0;
        // Counts exactly the tables forEachTable visits, the same set edb_dyn_GetIthTableName_
        // indexes.
        forEachTable (call.context, [&] (edb_Table*) { ++n; });
        if (count != nullptr)
            *count = n;
        return 0;
    });
}

int32_t edb_dyn_GetIthTableName_ (int32_t i, char** name) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        if (call.context == nullptr)
            return NO_DATABASE;
        const edb_Table* found = nullptr;
        int32_t k = 0;
        // Every table is visited; a negative or too large i leaves found null.
        forEachTable (call.context, [&] (edb_Table* t) {
            if (k++ == i)
                found = t;
        });
        if (found == nullptr || i < 0)
            return INVALID_ARGUMENT;
        if (! isEightBit (found->name))
            return NOT_8BIT;
        // The copy goes to the caller, or is freed when the caller passed no place for it.
        char* copy = edb_txt_Duplicate (found->name.c_str());
        if (copy == nullptr)
            return EDB_ERR_OUT_OF_MEMORY;
        if (name != nullptr)
            *name = copy;
        else
            edb_heap_Free (copy);
        return 0;
    });
}

int32_t edb_dyn_TableDescribe_ (const char* table, int32_t* columnCount, uint8_t* temporary, char** storeName,
                                char*** columnNames, char*** typeNames, void*** defaults,
                                int32_t** indexCounts) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        if (call.context == nullptr || table == nullptr)
            return NO_DATABASE;
        const edb_Table* t = edb_table_find (call.context, table);
        if (t == nullptr)
            return UNKNOWN_TABLE;
        const size_t n = t->columns.size();
        // Each array has one entry per column plus one.
        auto* names = static_cast<char**> (edb_heap_Alloc (sizeof (char*) * (n + 1)));
        auto* types = static_cast<char**> (edb_heap_Alloc (sizeof (char*) * (n + 1)));
        auto* counts = static_cast<int32_t*> (edb_heap_Alloc (sizeof (int32_t) * (n + 1)));
        bool anyDefault = false;
        for (const auto& c : t->columns)
            anyDefault = anyDefault || c.defaultValue != nullptr;
        // The defaults array exists only when some column has a default; otherwise *defaults gets
        // null.
        auto* values = anyDefault ? static_cast<void**> (edb_heap_Alloc (sizeof (void*) * (n + 1))) : nullptr;
        // Only a table with a store has a store name; the same test answers *temporary below.
        char* store = t->store != nullptr ? edb_txt_Duplicate (t->store->name.c_str()) : nullptr;
        bool ok = names != nullptr && types != nullptr && counts != nullptr && (! anyDefault || values != nullptr)
                  && (t->store == nullptr || store != nullptr);
        // The loop stops at the first failed copy, and the whole call then answers out of memory.
        for (size_t i = 0; ok && i < n; ++i)
        {
            const edb_Column& c = t->columns[i];
            names[i] = edb_txt_Duplicate (c.name.c_str());
            types[i] = edb_txt_Duplicate (c.type != nullptr ? c.type->name : "");
            if (values != nullptr && c.defaultValue != nullptr && c.type != nullptr)
                values[i] = edb_value_ToExternal (c.defaultValue, c.type->id);
            // Counts every key position of every index that names the column: column 2 keyed by an
            // index on (2) and by one on (0, 2) counts 2.
            int32_t k = 0;
            for (size_t x = 0; x < t->indexes.size(); ++x)
                for (const int32_t key : indexAt (t, x)->keyColumns)
                    if (size_t (key) == i)
                        ++k;
            counts[i] = k;
            ok = names[i] != nullptr && types[i] != nullptr;
        }
        if (! ok)
        {
            for (size_t i = 0; i < n; ++i)
            {
                if (names != nullptr) edb_heap_Free (names[i]);
                if (types != nullptr) edb_heap_Free (types[i]);
                if (values != nullptr) edb_heap_Free (values[i]);
            }
            edb_heap_Free (names);
            edb_heap_Free (types);
            edb_heap_Free (values);
            edb_heap_Free (counts);
            edb_heap_Free (store);
            return EDB_ERR_OUT_OF_MEMORY;
        }
        if (columnCount != nullptr) *columnCount = int32_t (n);
        if (temporary != nullptr) *temporary = t->store == nullptr ? 1 : 0;
        // Hands a block to the caller's out-parameter; when none is given, the lines below free
        // the block and its entries.
        const auto give = [] (auto* out, auto* block) {
            if (out != nullptr)
                *out = block;
            return out != nullptr;
        };
        if (! give (storeName, store)) edb_heap_Free (store);
        if (! give (columnNames, names)) { for (size_t i = 0; i < n; ++i) edb_heap_Free (names[i]); edb_heap_Free (names); }
        if (! give (typeNames, types)) { for (size_t i = 0; i < n; ++i) edb_heap_Free (types[i]); edb_heap_Free (types); }
        if (! give (defaults, values) && values != nullptr) { for (size_t i = 0; i < n; ++i) edb_heap_Free (values[i]); edb_heap_Free (values); }
        if (! give (indexCounts, counts)) edb_heap_Free (counts);
        return 0;
    });
}

int32_t edb_dyn_IndexDescribe_ (const char* table, const char* column, int32_t* count, char*** names) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        if (call.context == nullptr)
            return NO_DATABASE;
        if (table == nullptr || column == nullptr)
            return INVALID_ARGUMENT;
        const edb_Table* t = edb_table_find (call.context, table);
        if (t == nullptr)
            return UNKNOWN_TABLE;
        // Column names are resolved by the table layer; a missing one gives UNKNOWN_COLUMN.
        const int32_t col = edb_table_column (t, column);
        if (col < 0)
            return UNKNOWN_COLUMN;
        std::vector<const edb_Index*> found;
        for (size_t x = 0; x < t->indexes.size(); ++x)
        {
            const edb_Index* ix = indexAt (t, x);
            // Any index of the table with more than one key column makes the whole call answer
            // NOT_8BIT, whatever the column asked for.
            if (ix->keyColumns.size() > 1)
                return NOT_8BIT;
            // Lists the indexes whose first key column is the given column.
            if (! ix->keyColumns.empty() && ix->keyColumns[0] == col)
                found.push_back (ix);
        }
        char** list = nullptr;
        if (! found.empty())
        {
            list = static_cast<char**> (edb_heap_Alloc (sizeof (char*) * (found.size() + 1)));
            if (list == nullptr)
                return EDB_ERR_OUT_OF_MEMORY;
            for (size_t i = 0; i < found.size(); ++i)
                list[i] = edb_txt_Duplicate (found[i]->name.c_str());
        }
        if (count != nullptr)
            *count = int32_t (found.size());
        // With no matching index *names gets null and *count 0.
        if (names != nullptr)
            *names = list;
        else if (list != nullptr)
        {
            for (size_t i = 0; i < found.size(); ++i)
                edb_heap_Free (list[i]);
            edb_heap_Free (list);
        }
        return 0;
    });
}

namespace
{
int32_t createTable (const char* table, const char* store, bool checkState, uint8_t logged, int32_t columnCount,
                     const char* const* columnNames, const char* const* typeNames, int32_t flag) noexcept
{
    DynCall call;
    // Without a context createTable answers NO_CONTEXT_STATE, unlike most calls here.
    if (call.context == nullptr)
        return NO_CONTEXT_STATE;
    // Only the public create of a stored table requires the started state; a temporary table can
    // be created in any state.
    if (checkState && call.state() != STATE_STARTED)
        return WRONG_STATE;
    if (flag != 0)
        return UNSUPPORTED_VALUE;
    if (table == nullptr || columnCount <= 0 || columnNames == nullptr || typeNames == nullptr)
        return INVALID_ARGUMENT;
    if (edb_table_find (call.context, table) != nullptr)
        return TABLE_EXISTS;
    // A stored table's store must already be known to the runtime.
    if (store != nullptr && edb_rt_FindStore (call.context, store) == nullptr)
        return EDB_ERR_UNKNOWN_STORE;
    // A null column name, a null type name and an unknown type name all answer UNKNOWN_TYPE_NAME.
    for (int32_t i = 0; i < columnCount; ++i)
        if (columnNames[i] == nullptr || typeNames[i] == nullptr || edb_type_by_name (typeNames[i]) == nullptr)
            return UNKNOWN_TYPE_NAME;
    // Whether a store was named is passed as the table's persistence.
    const bool ok = edb_rt_CreateTable (call.context, table, store, store != nullptr, logged != 0, columnCount,
                                        columnNames, typeNames, nullptr);
    return ok ? 0 : call.failure();
}

/** Finds an index of a table for the index functions. */
int32_t findIndex (DynCall& call, const char* index, const char* table, edb_Index** out) noexcept
{
    // The argument checks come before the database check, so null names answer INVALID_ARGUMENT
    // even without a database.
    if (index == nullptr || table == nullptr)
        return INVALID_ARGUMENT;
    if (call.context == nullptr)
        return NO_DATABASE;
    edb_Table* t = edb_table_find (call.context, table);
    if (t == nullptr)
        return UNKNOWN_TABLE;
    *out = edb_index_find (t, index);
    return *out != nullptr ? 0 : UNKNOWN_INDEX;
}

/** The frame and the index lookup of the index functions, then work (call, index). */
template <typename Work>
int32_t withIndex (const char* index, const char* table, Work&& work) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        edb_Index* ix = nullptr;
        if (const int32_t code = findIndex (call, index, table, &ix); code != 0)
            return code;
        return work (call, ix);
    });
}
}

int32_t edb_dyn_CreateTable_ (const char* table, const char* store, int32_t, uint8_t logged, int32_t columnCount,
                              const char* const* columnNames, const char* const* typeNames, int32_t flag) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        // The third parameter is ignored.
        return createTable (table, store, true, logged, columnCount, columnNames, typeNames, flag);
    });
}

int32_t edb_dyn_CreateTmpTable_ (const char* table, uint8_t logged, int32_t columnCount,
                                 const char* const* columnNames, const char* const* typeNames, int32_t flag) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        return createTable (table, nullptr, false, logged, columnCount, columnNames, typeNames, flag);
    });
}

int32_t edb_dyn_DropTmpTable_ (const char* table) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        if (call.context == nullptr)
            return NO_DATABASE;
        edb_Table* t = table != nullptr ? edb_table_find (call.context, table) : nullptr;
        if (t == nullptr)
            return UNKNOWN_TABLE;
        // Only tables without a store can be dropped here.
        if (t->store != nullptr)
            return NOT_TEMPORARY;
        edb_table_drop (t);
        return 0;
    });
}

int32_t edb_dyn_CreateIndex_ (const char* index, const char* table, int32_t version, const char* const* columns,
                              const char* kindInstance) noexcept
{
    return edb_proc_Guarded (int32_t (EDB_ERR_OUT_OF_MEMORY), [&] () -> int32_t {
        DynCall call;
        // Only version 1 is accepted, and only columns[0] is checked and passed on: one key
        // column.
        if (version != 1)
            return UNSUPPORTED_VALUE;
        if (index == nullptr || table == nullptr || columns == nullptr || columns[0] == nullptr || kindInstance == nullptr)
            return INVALID_ARGUMENT;
        if (call.context == nullptr)
            return NO_DATABASE;
        edb_Table* t = edb_table_find (call.context, table);
        if (t == nullptr)
            return UNKNOWN_TABLE;
        const edb_IndexKind* kind = edb_index_kind_find (call.context, kindInstance);
        if (kind == nullptr)
            return UNKNOWN_KIND;
        // While the database is active, only index kinds flagged EDB_INDEX_SCAN_BUILT can be
        // created.
        if (call.state() == STATE_ACTIVE && (kind->kindFlags & EDB_INDEX_SCAN_BUILT) == 0)
            return WRONG_STATE;
        if (edb_index_find (t, index) != nullptr)
            return INDEX_EXISTS;
        if (edb_table_column (t, columns[0]) < 0)
            return UNKNOWN_COLUMN;
        return edb_rt_CreateIndex (call.context, table, index, kindInstance, 1, columns) ? 0 : call.failure();
    });
}

int32_t edb_dyn_DropIndex_ (const char* index, const char* table) noexcept
{
    return withIndex (index, table, [] (DynCall&, edb_Index* ix) -> int32_t {
        // No state check: the index is dropped whatever the database state.
        edb_index_drop (ix);
        return 0;
    });
}

int32_t edb_dyn_OpenIndex_ (const char* index, const char* table) noexcept
{
    return withIndex (index, table, [] (DynCall& call, edb_Index* ix) -> int32_t {
        // An index counts as open while it has an instance.
        if (ix->instance != nullptr)
            return INDEX_OPEN;
        return edb_index_open (ix) ? 0 : call.failure();
    });
}

int32_t edb_dyn_CloseIndex_ (const char* index, const char* table) noexcept
{
    return withIndex (index, table, [] (DynCall& call, edb_Index* ix) -> int32_t {
        if (ix->instance == nullptr)
            return INDEX_NOT_OPEN;
        return edb_index_close (ix) ? 0 : call.failure();
    });
}

int32_t edb_dyn_IndexIsOpen_ (const char* index, const char* table, uint8_t* open) noexcept
{
    return withIndex (index, table, [&] (DynCall&, edb_Index* ix) -> int32_t {
        if (open != nullptr)
            *open = ix->instance != nullptr ? 1 : 0;
        return 0;
    });
}

// ==== stores and page managers =================================================================

int32_t edb_dyn_StorageManagerOpen_ (const char* store, const char* file) noexcept
{
    return withDatabase ([&] (edb_Context* c) { return edb_rt_StoreOpen (c, store, file); });
}

int32_t edb_dyn_StorageManagerClose_ (const char* store) noexcept
{
    return withDatabase ([&] (edb_Context* c) { return edb_rt_StoreClose (c, store); });
}

uint8_t edb_dyn_StorageManagerIsOpen_ (const char* store, int32_t* error) noexcept
{
    return askIsOpen (error, [&] (edb_Context* c, bool& open) {
        int64_t state = 0;
        // Any nonzero state the store query reports counts as open.
        const bool ok = edb_rt_StoreQuery (c, store, 4, &state);
        open = state != 0;
        return ok;
    });
}

int32_t edb_dyn_StorageManagerDefrag_ (const char* store) noexcept
{
    return withDatabase ([&] (edb_Context* c) { return edb_rt_StoreDefrag (c, store); });
}

int32_t edb_dyn_PageManagerOpen_ (const char* pageManager, const char* file) noexcept
{
    return withDatabase ([&] (edb_Context* c) { return edb_rt_PageManagerOpen (c, pageManager, file); });
}

int32_t edb_dyn_PageManagerClose_ (const char* pageManager) noexcept
{
    return withDatabase ([&] (edb_Context* c) { return edb_rt_PageManagerClose (c, pageManager); });
}

uint8_t edb_dyn_PageManagerIsOpen_ (const char* pageManager, int32_t* error) noexcept
{
    return askIsOpen (error, [&] (edb_Context* c, bool& open) {
        return edb_rt_PageManagerIsOpen (c, pageManager, &open);
    });
}

int32_t edb_dyn_PageManagerFlush_ (const char* pageManager) noexcept
{
    return withDatabase ([&] (edb_Context* c) { return edb_rt_PageManagerFlush (c, pageManager); });
}

// ==== database state ===========================================================================

int32_t edb_dyn_DatabaseStartup_() noexcept
{
    edb_Context* c = edb_rt_GetOrCreateContext();
    if (c == nullptr)
        return EDB_ERR_OUT_OF_MEMORY;
    try
    {
        // The context and its registry are created on the first startup and kept after a close.
        if (c->registry == nullptr)
            c->registry = std::make_unique<edb_ComponentRegistry>();
    }
    catch (...)
    {
        return EDB_ERR_OUT_OF_MEMORY;
    }
    // Startup works only from state 0.
    if (c->registry->databaseState != 0)
        return WRONG_STATE;
    // The runtime must report the one version this interface accepts.
    if (edb_rt_RuntimeVersion() != 8)
        return RUNTIME_VERSION;
    edb_table_layer_attach (c);
    // The error callback is installed and the last error cleared before initialisation, so an init
    // failure lands in lastError.
    edb_rt_SetErrorCallback (c, edb_rt_KeepLastErrorCallback, nullptr);
    c->registry->lastError = 0;
    if (edb_registry_init_all (c) == 0)
        return 0;
    // After a failed initialisation the database is closed and the callback installed again; -1
    // answers when no error was recorded.
    const int32_t code = edb_rt_TakeLastError();
    edb_rt_DatabaseClose (c);
    edb_rt_SetErrorCallback (c, edb_rt_KeepLastErrorCallback, nullptr);
    return code != 0 ? code : -1;
}

int32_t edb_dyn_DatabaseActivate_() noexcept
{
    edb_Context* c = edb_rt_CurrentContext();
    if (c == nullptr)
        return NO_CONTEXT_STATE;
    // Activation needs the started state.
    if (c->registry == nullptr || c->registry->databaseState != STATE_STARTED)
        return WRONG_STATE;
    DynCall call;
    // The last error is cleared so that the code read afterwards belongs to this activation;
    // success needs both a true result and no recorded error.
    edb_rt_TakeLastError();
    const bool ok = edb_rt_Activate (c);
    const int32_t code = edb_rt_TakeLastError();
    if (ok && code == 0)
        return 0;
    // On failure the context is marked inactive and the state returns to started, so activation
    // can be tried again.
    c->active = false;
    c->registry->databaseState = STATE_STARTED;
    return code != 0 ? code : EDB_ERR_INTERNAL;
}

int32_t edb_dyn_DatabaseState_ (int32_t* state) noexcept
{
    edb_Context* c = edb_rt_CurrentContext();
    // Always succeeds; without a context or registry the state reads 0.
    if (state != nullptr)
        *state = c != nullptr && c->registry != nullptr ? c->registry->databaseState : 0;
    return 0;
}

int32_t edb_dyn_DatabaseClose_() noexcept
{
    edb_Context* c = edb_rt_CurrentContext();
    if (c == nullptr)
        return NO_CONTEXT_STATE;
    // A database never started is closed with success.
    if (c->registry == nullptr || c->registry->databaseState == 0)
        return 0;
    edb_rt_TakeLastError();
    edb_rt_DatabaseClose (c);
    return edb_rt_TakeLastError();
}

int32_t edb_dyn_Register_ (void* context, const char*, const char*, int32_t) noexcept
{
    // The other parameters are ignored; the operator table is registered on the given context.
    edb_op_RegisterTable (static_cast<edb_Context*> (context), edb_op_Table(), edb_op_TableSize());
    return 0;
}

// ==== types and values =========================================================================

const char* edb_dyn_TypeIDGetTypeName_ (int32_t typeId, int32_t* error) noexcept
{
    const edb_TypeInfo* type = edb_type_by_id (typeId);
    if (error != nullptr)
        *error = type != nullptr ? 0 : INVALID_ARGUMENT;
    // The name belongs to the type table and is not a copy.
    return type != nullptr ? type->name : nullptr;
}

int32_t edb_dyn_TypeNameGetTypeID_ (const char* typeName, int32_t* typeId) noexcept
{
    const edb_TypeInfo* type = typeName != nullptr ? edb_type_by_name (typeName) : nullptr;
    if (type == nullptr)
        return INVALID_ARGUMENT;
    if (typeId != nullptr)
        *typeId = type->id;
    return 0;
}

namespace
{
/** The common part of the two value conversions: a null value, and one whose forms agree, is
    handed back as it is (*copied 0); else convert (typeId) gives the converted copy (*copied
    1), or null, and then *error gets failureCode (call). */
template <typename Convert, typename FailureCode>
void* convertValue (int32_t* error, const void* value, const char* typeName, uint8_t* copied, Convert&& convert,
                    FailureCode&& failureCode) noexcept
{
    return edb_proc_Guarded (static_cast<void*> (nullptr), [&] () -> void* {
        DynCall call;
        if (copied != nullptr)
            *copied = 0;
        if (error != nullptr)
            *error = 0;
        const edb_TypeInfo* type = typeName != nullptr ? edb_type_by_name (typeName) : nullptr;
        if (type == nullptr)
        {
            if (error != nullptr)
                *error = UNKNOWN_TYPE_NAME;
            return nullptr;
        }
        // A null value, or one whose forms agree, is the caller's own pointer; with *copied 0 the
        // caller must not free it.
        if (value == nullptr || ! externalDiffers (type->id))
            return const_cast<void*> (value);
        void* converted = convert (type->id);
        if (converted == nullptr)
        {
            if (error != nullptr)
                *error = failureCode (call);
            return nullptr;
        }
        if (copied != nullptr)
            *copied = 1;
        return converted;
    });
}
}

void* edb_dyn_DFFIToInternalFormat_ (int32_t* error, const void* value, const char* typeName, uint8_t* copied) noexcept
{
    return convertValue (
        error, value, typeName, copied,
        [&] (int32_t typeId) {
            bool failed = false;
            // A failed conversion to internal form answers the code the runtime recorded.
            return edb_value_FromExternal (value, typeId, ANY_LENGTH, &failed);
        },
        [] (const DynCall& call) { return call.failure(); });
}

void* edb_dyn_InternalFormatToDFFI_ (int32_t* error, const void* value, const char* typeName, uint8_t* copied) noexcept
{
    return convertValue (
        error, value, typeName, copied, [&] (int32_t typeId) { return edb_value_ToExternal (value, typeId); },
        [] (const DynCall&) { return EDB_ERR_CONVERSION; });
}

edb_dyn_Comparison edb_dyn_CmpLookup_ (const char* op, int32_t t1, int32_t t2, int32_t* error) noexcept
{
    const auto fail = [error] () -> edb_dyn_Comparison {
        if (error != nullptr)
            *error = NO_COMPARATOR;
        return nullptr;
    };
    const auto isText = [] (int32_t t) { return t == EDB_TYPE_VARCHAR || t == EDB_TYPE_NVARCHAR; };
    // Mixed types are normalised: two text types both become VARCHAR, and text against PHONECHAR
    // makes the text side VARCHAR, so (NVARCHAR, PHONECHAR) becomes (VARCHAR, PHONECHAR). Other
    // mismatched pairs reach the lookup unchanged.
    if (t1 != t2)
    {
        if (isText (t1))
        {
            if (isText (t2))
                t1 = t2 = EDB_TYPE_VARCHAR;
            else if (t2 == EDB_TYPE_PHONECHAR)
                t1 = EDB_TYPE_VARCHAR;
            else
                return fail();
        }
        else if (t1 == EDB_TYPE_PHONECHAR)
        {
            if (! isText (t2))
                return fail();
            t2 = EDB_TYPE_VARCHAR;
        }
    }
    // Both type ids must fit the byte-wide operator table key.
    if (op == nullptr || t1 < 0 || t1 > 255 || t2 < 0 || t2 > 255)
        return fail();
    const uint8_t types[2] = { uint8_t (t1), uint8_t (t2) };
    const edb_Operator* row = edb_op_Lookup (edb_rt_CurrentContext(), op, 2, types);
    // Only an operator with a boolean result counts as a comparison.
    if (row == nullptr || row->resultType != EDB_TYPE_BOOL)
        return fail();
    if (error != nullptr)
        *error = 0;
    return reinterpret_cast<edb_dyn_Comparison> (row->function);
}

int32_t edb_dyn_RegisterNullSentinelValue_ (const char* text, int32_t typeId) noexcept
{
    // Only types below SENTINEL_TYPES that have an equality function can have a null sentinel.
    if (text == nullptr || typeId < 0 || size_t (typeId) >= SENTINEL_TYPES || edb_type_equality (typeId) == nullptr)
        return INVALID_ARGUMENT;
    DynCall call;
    if (call.context == nullptr || call.context->registry == nullptr)
        return WRONG_STATE;
    edb_ComponentRegistry* r = call.context->registry.get();
    try
    {
        ensureSentinels (r);
        void* value = nullptr;
        void* second = nullptr;
        // Each type stores two forms: the internal value the table layer compares against, and a
        // second copy (a text copy for VARCHAR, DATE and PHONECHAR, a wide copy for NVARCHAR, a
        // binary copy for BINARY, the same bytes for numbers).
        switch (typeId)
        {
            case EDB_TYPE_VARCHAR:
            case EDB_TYPE_NVARCHAR:
                value = edb_str_FromCString (text);
                if (typeId == EDB_TYPE_NVARCHAR)
                {
                    uint8_t* s = static_cast<uint8_t*> (value);
                    second = s != nullptr ? edb_str_ToWide (s, false) : nullptr;
                }
                else
                    second = edb_txt_Duplicate (text);
                break;
            case EDB_TYPE_BINARY:
                value = edb_str_Make (reinterpret_cast<const uint8_t*> (text), nullptr, std::strlen (text), EDB_STR_KIND_BINARY);
                second = value != nullptr ? edb_str_Copy (static_cast<uint8_t*> (value)) : nullptr;
                break;
            case EDB_TYPE_DATE:
            case EDB_TYPE_PHONECHAR:
            {
                bool failed = false;
                value = edb_value_FromExternal (text, typeId, ANY_LENGTH, &failed);
                if (value == nullptr)
                {
                    // A failed date or phone conversion answers the code the runtime recorded,
                    // else the conversion code.
                    const int32_t code = edb_rt_TakeLastError();
                    return code != 0 ? code : EDB_ERR_CONVERSION;
                }
                second = edb_txt_Duplicate (text);
                break;
            }
            default:
            {
                std::vector<uint8_t> bytes;
                if (! parseNumber (text, typeId, bytes))
                    return EDB_ERR_CONVERSION;
                value = edb_heap_Alloc (bytes.size());
                second = edb_heap_Alloc (bytes.size());
                if (value != nullptr && second != nullptr)
                {
                    std::memcpy (value, bytes.data(), bytes.size());
                    std::memcpy (second, bytes.data(), bytes.size());
                }
                break;
            }
        }
        // When either form is missing both are freed and the type's previous sentinel stays in
        // place.
        if (value == nullptr || second == nullptr)
        {
            edb_heap_Free (value);
            edb_heap_Free (second);
            return EDB_ERR_OUT_OF_MEMORY;
        }
        replaceSentinel (r, typeId, value, second);
        return 0;
    }
    catch (...)
    {
        return EDB_ERR_OUT_OF_MEMORY;
    }
}

edb_dyn_RowSet edb_dyn_RowSetOf (const edb_Cursor* cursor) noexcept
{
    // Adding 1 keeps handle 0 from becoming a null row set.
    return cursor != nullptr ? reinterpret_cast<edb_dyn_RowSet> (uintptr_t (cursor->handle) + 1) : nullptr;
}

edb_Cursor* edb_dyn_CursorOf (edb_Context* context, edb_dyn_RowSet rowSet) noexcept
{
    const uintptr_t h = reinterpret_cast<uintptr_t> (rowSet);
    // Null, and values that cannot be a 32-bit handle + 1, are refused before the lookup; a closed
    // cursor's handle is simply not found.
    if (context == nullptr || h == 0 || h - 1 > UINT32_MAX)
        return nullptr;
    return edb_rs_Find (context, uint32_t (h - 1));
}

void edb_dyn_FreeNullSentinels (edb_Context* context) noexcept
{
    if (context == nullptr || context->registry == nullptr)
        return;
    // Both lists are freed and emptied; the next registration grows them again through
    // ensureSentinels.
    for (auto* list : { &context->registry->nullSentinels, &context->registry->nullSentinelTexts })
    {
        for (void* p : *list)
            edb_heap_Free (p);
        list->clear();
    }
}

int32_t edb_dyn_RegisterNullSentinalValueUnicode_ (const char16_t* text, int32_t typeId) noexcept
{
    // Only NVARCHAR accepts a 16-bit sentinel text.
    if (typeId != EDB_TYPE_NVARCHAR || text == nullptr)
        return INVALID_ARGUMENT;
    edb_Context* c = edb_rt_CurrentContext();
    // Without a context or registry this answers 0 and registers nothing, where the 8-bit form
    // answers WRONG_STATE.
    if (c == nullptr || c->registry == nullptr)
        return 0;
    try
    {
        ensureSentinels (c->registry.get());
    }
    catch (...)
    {
        return EDB_ERR_OUT_OF_MEMORY;
    }
    uint8_t* value = edb_str_FromWide (text);
    // The internal value is built from the 16-bit text, and a 16-bit copy of that value is kept as
    // the second form.
    char16_t* second = value != nullptr ? edb_str_ToWide (value, false) : nullptr;
    if (value == nullptr || second == nullptr)
    {
        edb_heap_Free (value);
        edb_heap_Free (second);
        return EDB_ERR_OUT_OF_MEMORY;
    }
    replaceSentinel (c->registry.get(), typeId, value, second);
    return 0;
}
