#include "cellar/engine/edb_index.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <new>

#include "cellar/engine/edb_opt.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/edb_str.h"
#include "cellar/engine/pers.h"

/*  The table layer's side of the indexes. Every call into a kind goes through its slot
    table; a missing slot means the kind does not do that. Indexes changed in the current
    transaction by a kind with commit / rollback slots are kept per context until the
    transaction ends.  */

namespace
{
using StoreRecordFn = uint8_t* (*) (void*, uint32_t, uint32_t);
using StoreNextFn = uint8_t* (*) (void*, uint32_t*, uint32_t*);
using StoreReleaseFn = bool (*) (void*, uint32_t, uint32_t);
using StoreScanFn = bool (*) (void*);

std::map<const edb_Context*, std::vector<edb_Index*>>& changedLists()
{
    static std::map<const edb_Context*, std::vector<edb_Index*>> lists;
    return lists;
}

void forgetChanged (edb_Index* index)
{
    auto& lists = changedLists();
    auto it = lists.find (index->table != nullptr ? index->table->context : nullptr);
    if (it == lists.end()) return;
    auto& v = it->second;
    v.erase (std::remove (v.begin(), v.end(), index), v.end());
    if (v.empty()) lists.erase (it);
}

template <typename Fn>
Fn slotOf (const edb_IndexKind* kind, int32_t slot)
{
    return reinterpret_cast<Fn> (kind->slots[size_t (slot)]);
}

/** ASCII case-insensitive equality of the parts before '(' (names of tables, columns and
    indexes). */
bool nameEqual (const std::string& a, const char* b)
{
    if (b == nullptr) return false;
    const auto endA = a.find ('(');
    const std::string ha = a.substr (0, endA);
    const char* paren = std::strchr (b, '(');
    const size_t lenB = paren != nullptr ? size_t (paren - b) : std::strlen (b);
    if (ha.size() != lenB) return false;
    for (size_t i = 0; i < lenB; ++i)
        if (std::toupper (static_cast<unsigned char> (ha[i])) != std::toupper (static_cast<unsigned char> (b[i])))
            return false;
    return true;
}

bool storeIsPersistent (const edb_Table* t)
{
    return t->store != nullptr && t->store->kind == EDB_STORE_PERS;
}

bool storeIsOpen (const edb_Table* t)
{
    return t->store == nullptr || t->store->instance != nullptr;
}

bool databaseStarted (const edb_Context* ctx)
{
    return ctx != nullptr && (ctx->active || (ctx->registry != nullptr && ctx->registry->databaseState >= 1));
}

edb_Table* tableByName (edb_Context* ctx, const char* name)
{
    for (auto* list : { &ctx->boundTables, &ctx->unboundTables })
        for (auto* t : *list)
            if (t != nullptr && nameEqual (t->name, name)) return t;
    return nullptr;
}

bool hasInstanceSlots (const edb_IndexKind* k)
{
    return k->slots[EDB_IX_CREATE] != nullptr && k->slots[EDB_IX_DESTROY] != nullptr;
}

bool createInstance (edb_Index* index)
{
    const auto* kind = index->kind;
    if (! hasInstanceSlots (kind))
    {
        edb_rt_Error (index->table->context, kind->failureCode != 0 ? kind->failureCode : EDB_ERR_INTERNAL, "index kind without instance");
        return false;
    }
    index->instance = slotOf<edb_IxCreateFn> (kind, EDB_IX_CREATE) (index->table, index);
    return index->instance != nullptr;
}

void destroyInstance (edb_Index* index)
{
    if (index->instance != nullptr) slotOf<edb_IxDestroyFn> (index->kind, EDB_IX_DESTROY) (index->instance);
    index->instance = nullptr;
    index->open = false;
    forgetChanged (index);
    index->onChangedList = false;
}

bool fillOne (edb_Index* ix, edb_RowSlot* row, const uint8_t* record, uint32_t block, uint32_t slot)
{
    if (auto f = slotOf<edb_IxRowFn> (ix->kind, EDB_IX_FILL_ROW)) return f (ix->instance, row);
    if (auto f = slotOf<edb_IxRecordFn> (ix->kind, EDB_IX_FILL_RECORD)) return f (ix->instance, record, block, slot);
    edb_rt_Error (ix->table->context, EDB_ERR_INTERNAL, "index kind cannot be filled");
    return false;
}

bool fillTargets (edb_Table* t, edb_Index* only, std::vector<edb_Index*>& out)
{
    for (auto* p : t->indexes)
    {
        auto* ix = static_cast<edb_Index*> (p);
        if (only != nullptr && ix != only) continue;
        if (ix->open && ix->instance != nullptr && (ix->kind->kindFlags & EDB_INDEX_SCAN_BUILT) != 0) out.push_back (ix);
    }
    return ! out.empty();
}

void noteChanged (edb_Index* ix)
{
    if ((ix->kind->kindFlags & EDB_INDEX_TRACKED) == 0 || ix->onChangedList) return;
    changedLists()[ix->table->context].push_back (ix);
    ix->onChangedList = true;
}

bool settleChanged (edb_Context* ctx, int32_t slot)
{
    auto& lists = changedLists();
    auto it = lists.find (ctx);
    if (it == lists.end()) return true;
    const auto list = std::move (it->second);
    lists.erase (it);
    bool ok = true;
    for (auto* ix : list)
    {
        ix->onChangedList = false;
        if (ix->instance == nullptr) continue;
        if (auto f = slotOf<edb_IxSettleFn> (ix->kind, slot))
            if (! f (ix->instance)) ok = false;
    }
    return ok;
}
}

edb_IndexOptions* edb_index_parse_options (edb_Context* ctx, const char* options, bool persistent)
{
    auto* o = new (std::nothrow) edb_IndexOptions;
    if (o == nullptr) { edb_rt_OutOfMemory (ctx); return nullptr; }
    if (persistent) o->major = 1811;
    const char* s = options != nullptr ? options : "";
    bool error = false;
    std::string v;
    auto intOption = [&] (const char* name, uint32_t& field, uint32_t lo, uint32_t hi, bool* given) {
        if (! edb_opt_GetString (s, name, &v, &error)) return;
        bool bad = false;
        const int32_t n = edb_opt_GetInt (s, name, &bad);
        if (bad || n < int32_t (lo) || uint32_t (n) > hi) { error = true; return; }
        field = uint32_t (n);
        if (given != nullptr) *given = true;
    };
    intOption ("MAJ", o->major, 1, 0x7FFFFFFF, nullptr);
    intOption ("MIN", o->minor, 1, 0x7FFFFFFF, nullptr);
    intOption ("VMIN", o->vmin, 0, 255, &o->radix8);
    intOption ("VMAX", o->vmax, 0, 255, &o->radix8);
    intOption ("NVMIN", o->nvmin, 0, 65535, nullptr);
    intOption ("NVMAX", o->nvmax, 0, 65535, nullptr);
    uint32_t flag = 0;
    bool given = false;
    intOption ("UNIQUE", flag, 0, 1, &given);
    o->unique = given && flag != 0;
    flag = 0; given = false;
    intOption ("INIT_CLOSED", flag, 0, 1, &given);
    o->initClosed = given && flag != 0;
    if (o->vmax < o->vmin || o->nvmax < o->nvmin) error = true;
    if (error)
    {
        edb_rt_Error (ctx, EDB_ERR_COMPONENT, options);
        delete o;
        return nullptr;
    }
    return o;
}

bool edb_index_kind_register (edb_Context* ctx, const char* name, uint32_t kindFlags,
                              const std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS>& slots,
                              edb_IndexOptions* options, int32_t failureCode, int32_t componentIndex)
{
    if (slots[EDB_IX_COMMIT] != nullptr || slots[EDB_IX_ROLLBACK] != nullptr) kindFlags |= EDB_INDEX_TRACKED;
    if (! edb_rt_RegisterIndexKind (ctx, name, failureCode, kindFlags, EDB_INDEX_KIND_SLOTS, slots.data(),
                                    options, componentIndex))
    {
        delete options;
        return false;
    }
    return true;
}

edb_IndexKind* edb_index_kind_find (edb_Context* ctx, const char* name)
{
    if (ctx == nullptr || name == nullptr) return nullptr;
    const char* colon = std::strchr (name, ':');
    const std::string wanted = colon != nullptr ? std::string (name, size_t (colon - name)) : std::string (name);
    for (auto& k : ctx->indexKinds)
        if (nameEqual (k->name, wanted.c_str())) return k.get();
    return nullptr;
}

const edb_IndexOptions* edb_index_kind_options (const edb_IndexKind* kind)
{
    static const edb_IndexOptions defaults;
    return kind != nullptr && kind->optionRecord != nullptr ? static_cast<const edb_IndexOptions*> (kind->optionRecord) : &defaults;
}

edb_Index* edb_index_create (edb_Context* ctx, const char* kindName, const char* indexName, const char* secondName,
                             const char* tableName, int32_t keyCount, const char* const* keyColumns)
{
    if (edb_index_kind_find (ctx, kindName) == nullptr)
    {
        edb_rt_Error (ctx, EDB_ERR_UNKNOWN_INDEX_KIND, kindName);
        return nullptr;
    }
    auto* t = tableByName (ctx, tableName);
    if (t == nullptr)
    {
        edb_rt_Error (ctx, EDB_ERR_UNKNOWN_STORE, tableName);
        return nullptr;
    }
    return edb_index_create_on (ctx, kindName, indexName, secondName, t, keyCount, keyColumns);
}

edb_Index* edb_index_create_on (edb_Context* ctx, const char* kindName, const char* indexName, const char* secondName,
                                edb_Table* t, int32_t keyCount, const char* const* keyColumns)
{
    auto* kind = edb_index_kind_find (ctx, kindName);
    if (kind == nullptr)
    {
        edb_rt_Error (ctx, EDB_ERR_UNKNOWN_INDEX_KIND, kindName);
        return nullptr;
    }
    const bool forPersistent = (kind->kindFlags & EDB_INDEX_PERSISTENT) != 0;
    if (forPersistent != storeIsPersistent (t))
    {
        edb_rt_Error (ctx, kind->failureCode, "index kind not allowed on this store");
        return nullptr;
    }
    if (keyCount < 1 || keyColumns == nullptr)
    {
        edb_rt_Error (ctx, EDB_ERR_COMPONENT, "index without key column");
        return nullptr;
    }
    auto* ix = new (std::nothrow) edb_Index;
    if (ix == nullptr) { edb_rt_OutOfMemory (ctx); return nullptr; }
    ix->kind = kind;
    ix->table = t;
    ix->keyCount = keyCount;
    ix->name = indexName != nullptr ? indexName : "";
    ix->secondName = secondName != nullptr ? secondName : "";
    for (int32_t k = 0; k < keyCount; ++k)
    {
        const char* wanted = keyColumns[k];
        int32_t found = -1;
        for (size_t c = 0; c < t->columns.size() && found < 0; ++c)
            if (nameEqual (t->columns[c].name, wanted)) found = int32_t (c);
        if (found < 0)
        {
            edb_rt_Error (ctx, EDB_ERR_COMPONENT, wanted);
            delete ix;
            return nullptr;
        }
        int32_t prefix = 0;
        if (const char* paren = wanted != nullptr ? std::strchr (wanted, '(') : nullptr)
            prefix = std::atoi (paren + 1);
        ix->keyColumns.push_back (found);
        ix->prefixLengths.push_back (prefix);
        ix->keyTypes.push_back (t->columns[size_t (found)].type);
    }
    const bool initClosed = edb_index_kind_options (kind)->initClosed;
    if (! initClosed && storeIsOpen (t))
    {
        ix->open = true;
        if (! createInstance (ix))
        {
            delete ix;
            return nullptr;
        }
        if (databaseStarted (ctx) && (kind->kindFlags & EDB_INDEX_SCAN_BUILT) != 0 && ! edb_index_fill (t, ix))
        {
            destroyInstance (ix);
            delete ix;
            return nullptr;
        }
    }
    t->indexes.insert (t->indexes.begin(), ix);
    if (kind->slots[EDB_IX_COMMIT] != nullptr) t->flags |= EDB_TABLE_INDEX_COMMIT;
    if (kind->slots[EDB_IX_ROLLBACK] != nullptr) t->flags |= EDB_TABLE_INDEX_ROLLBACK;
    return ix;
}

edb_Index* edb_index_find (edb_Table* t, const char* name)
{
    if (t == nullptr) return nullptr;
    for (auto* p : t->indexes)
        if (nameEqual (static_cast<edb_Index*> (p)->name, name)) return static_cast<edb_Index*> (p);
    return nullptr;
}

bool edb_index_open (edb_Index* ix)
{
    auto* ctx = ix->table->context;
    if ((ix->kind->kindFlags & EDB_INDEX_SCAN_BUILT) == 0) { edb_rt_Error (ctx, EDB_ERR_INDEX_NOT_REOPENABLE, ix->name.c_str()); return false; }
    if (ix->open) { edb_rt_Error (ctx, EDB_ERR_INDEX_OPEN, ix->name.c_str()); return false; }
    if (! createInstance (ix)) return false;
    ix->open = true;
    if (! edb_index_fill (ix->table, ix))
    {
        destroyInstance (ix);
        return false;
    }
    return true;
}

bool edb_index_close (edb_Index* ix)
{
    auto* ctx = ix->table->context;
    if ((ix->kind->kindFlags & EDB_INDEX_SCAN_BUILT) == 0) { edb_rt_Error (ctx, EDB_ERR_INDEX_NOT_REOPENABLE, ix->name.c_str()); return false; }
    if (! ix->open) { edb_rt_Error (ctx, EDB_ERR_INDEX_NOT_OPEN, ix->name.c_str()); return false; }
    destroyInstance (ix);
    return true;
}

void edb_index_drop (edb_Index* ix)
{
    if (ix == nullptr) return;
    auto& list = ix->table->indexes;
    list.erase (std::remove (list.begin(), list.end(), static_cast<void*> (ix)), list.end());
    destroyInstance (ix);
    delete ix;
}

void edb_index_close_all (edb_Table* t)
{
    for (auto* p : t->indexes) destroyInstance (static_cast<edb_Index*> (p));
}

void edb_index_drop_all (edb_Table* t)
{
    while (! t->indexes.empty()) edb_index_drop (static_cast<edb_Index*> (t->indexes.front()));
}

bool edb_index_fill (edb_Table* t, edb_Index* only)
{
    std::vector<edb_Index*> targets;
    if (! fillTargets (t, only, targets)) return true;
    if (storeIsPersistent (t))
    {
        auto* store = t->store;
        if (store->instance == nullptr) { edb_rt_Error (t->context, EDB_ERR_STORE_NOT_OPEN, t->name.c_str()); return false; }
        if (auto before = reinterpret_cast<StoreScanFn> (store->slots[13]))
            if (! before (store->instance)) return false;
        auto next = reinterpret_cast<StoreNextFn> (store->slots[9]);
        if (next == nullptr) return false;
        const bool headerless = (t->flags & EDB_TABLE_HEADERLESS) != 0;
        uint32_t block = PERS_START, slot = 0;
        while (uint8_t* r = next (store->instance, &block, &slot))
        {
            if (! headerless && edb_record_table_number (r) != t->number) continue;
            edb_RowSlot row { (block << 3) | EDB_ROW_IN_STORE, r };
            for (auto* ix : targets)
                if (! fillOne (ix, &row, r, block, slot)) return false;
        }
        // A walk that stopped on an error has recorded it; the index would be incomplete.
        return true;
    }
    for (auto* b = t->firstBlock; b != nullptr; b = b->next)
        for (auto& s : b->slots)
        {
            if (s.record == nullptr || (s.word & EDB_ROW_FREE) != 0) continue;
            for (auto* ix : targets)
                if (! fillOne (ix, &s, s.record, 0, 0)) return false;
        }
    return true;
}

bool edb_index_insert (edb_Index* ix, edb_RowSlot* row, uint32_t block, uint32_t slot)
{
    if (! ix->open || ix->instance == nullptr) return true;
    bool ok = false;
    if (auto f = slotOf<edb_IxRowFn> (ix->kind, EDB_IX_INSERT_ROW)) ok = f (ix->instance, row);
    else if (auto g = slotOf<edb_IxRecordFn> (ix->kind, EDB_IX_INSERT_RECORD)) ok = g (ix->instance, row->record, block, slot);
    else { edb_rt_Error (ix->table->context, EDB_ERR_INTERNAL, "index kind cannot insert"); return false; }
    if (ok) noteChanged (ix);
    return ok;
}

bool edb_index_delete (edb_Index* ix, edb_RowSlot* row, uint32_t block, uint32_t slot)
{
    if (! ix->open || ix->instance == nullptr) return true;
    bool ok = false;
    if (auto f = slotOf<edb_IxRowFn> (ix->kind, EDB_IX_DELETE_ROW)) ok = f (ix->instance, row);
    else if (auto g = slotOf<edb_IxRecordFn> (ix->kind, EDB_IX_DELETE_RECORD)) ok = g (ix->instance, row->record, block, slot);
    else { edb_rt_Error (ix->table->context, EDB_ERR_INTERNAL, "index kind cannot delete"); return false; }
    if (ok) noteChanged (ix);
    return ok;
}

bool edb_index_insert_all (edb_Table* t, edb_RowSlot* row, uint32_t block, uint32_t slot)
{
    for (auto* p : t->indexes)
        if (! edb_index_insert (static_cast<edb_Index*> (p), row, block, slot)) return false;
    return true;
}

bool edb_index_delete_all (edb_Table* t, edb_RowSlot* row, uint32_t block, uint32_t slot)
{
    for (auto* p : t->indexes)
        if (! edb_index_delete (static_cast<edb_Index*> (p), row, block, slot)) return false;
    return true;
}

edb_IndexCursor* edb_index_cursor_open (edb_Index* ix, const char* op, int32_t keyCount, const void* const* keys)
{
    auto* ctx = ix->table->context;
    if (ix->instance == nullptr) { edb_rt_Error (ctx, EDB_ERR_INDEX_NOT_OPEN, ix->name.c_str()); return nullptr; }
    if (op != nullptr && (op[0] == 'A' || op[0] == 'a') && (ix->kind->kindFlags & EDB_INDEX_ORDERED) == 0)
    {
        edb_rt_Error (ctx, EDB_ERR_RANGE_ON_UNORDERED, op);
        return nullptr;
    }
    auto open = slotOf<edb_IxOpenFn> (ix->kind, EDB_IX_CURSOR_OPEN);
    if (open == nullptr) { edb_rt_Error (ctx, EDB_ERR_INTERNAL, "index kind without cursors"); return nullptr; }
    void* c = open (ix->instance, op != nullptr ? op : "=", keyCount, keys);
    if (c == nullptr) return nullptr;
    auto* cursor = new (std::nothrow) edb_IndexCursor;
    if (cursor == nullptr)
    {
        slotOf<edb_IxFreeFn> (ix->kind, EDB_IX_CURSOR_FREE) (c);
        edb_rt_OutOfMemory (ctx);
        return nullptr;
    }
    cursor->index = ix;
    cursor->cursor = c;
    return cursor;
}

edb_RowSlot* edb_index_cursor_next (edb_IndexCursor* cursor, uint32_t* block, uint32_t* slot)
{
    auto* ix = cursor->index;
    if (auto f = slotOf<edb_IxNextRowFn> (ix->kind, EDB_IX_NEXT_ROW)) return f (cursor->cursor);
    auto g = slotOf<edb_IxNextPosFn> (ix->kind, EDB_IX_NEXT_POS);
    if (g == nullptr) return nullptr;
    uint32_t b = 0, s = 0;
    if (! g (cursor->cursor, &b, &s)) return nullptr;
    auto* store = ix->table->store;
    auto recordOf = store != nullptr ? reinterpret_cast<StoreRecordFn> (store->slots[5]) : nullptr;
    if (recordOf == nullptr || store->instance == nullptr)
    {
        edb_rt_Error (ix->table->context, EDB_ERR_STORE_NOT_OPEN, ix->table->name.c_str());
        return nullptr;
    }
    uint8_t* r = recordOf (store->instance, b, s);
    if (r == nullptr) return nullptr;
    cursor->row = edb_RowSlot { (b << 3) | EDB_ROW_IN_STORE, r };
    if (block != nullptr) *block = b;
    if (slot != nullptr) *slot = (ix->table->flags & EDB_TABLE_HEADERLESS) != 0 ? EDB_NO_SLOT : s;
    return &cursor->row;
}

bool edb_index_cursor_reposition (edb_IndexCursor* cursor, int32_t keyCount, const void* const* keys)
{
    auto f = slotOf<edb_IxRepositionFn> (cursor->index->kind, EDB_IX_REPOSITION);
    return f != nullptr && f (cursor->cursor, keyCount, keys);
}

void edb_index_cursor_free (edb_IndexCursor* cursor)
{
    if (cursor == nullptr) return;
    if (auto f = slotOf<edb_IxFreeFn> (cursor->index->kind, EDB_IX_CURSOR_FREE)) f (cursor->cursor);
    delete cursor;
}

bool edb_index_has_column (const edb_Table* t, int32_t column)
{
    for (auto* p : t->indexes)
    {
        const auto* ix = static_cast<const edb_Index*> (p);
        if (std::find (ix->keyColumns.begin(), ix->keyColumns.end(), column) != ix->keyColumns.end()) return true;
    }
    return false;
}

bool edb_index_commit_changed (edb_Context* ctx) { return settleChanged (ctx, EDB_IX_COMMIT); }
bool edb_index_rollback_changed (edb_Context* ctx) { return settleChanged (ctx, EDB_IX_ROLLBACK); }

const uint8_t* edb_index_key_of (const edb_Index* ix, const uint8_t* record)
{
    return edb_column_address (ix->table, record, ix->keyColumns[0]);
}

uint32_t edb_index_key_length (const edb_Index* ix, const uint8_t* key)
{
    const auto* type = ix->keyTypes[0];
    return type->size > 0 ? uint32_t (type->size) : uint32_t (edb_str_TotalLength (key));
}
