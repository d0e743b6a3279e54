/*
 * Connects tables to their index kinds. Kinds are registered from component init callbacks, each
 * with a parsed option record and a slot table of operations, and every index operation dispatches
 * through those slots: the row-slot form is tried first, then the record-with-position form that
 * persistent kinds use. An index has an instance only while open; openAndFill creates it and, for
 * scan-built kinds, fills it by walking the persistent store or by collecting the live memory
 * rows. Inserts and deletes keep every open index in step, and tracked kinds wait on the context's
 * changedIndexes until commit or rollback settles them. Cursors wrap a kind's cursor and turn a
 * (block, slot) position into a store record that stays pinned until the next step or the free.
 */
#include "cellar/engine/edb_index.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cellar/engine/avl.h"
#include "cellar/engine/edb_opt.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/edb_str.h"
#include "cellar/engine/edb_table.h"
#include "cellar/engine/hash.h"
#include "cellar/engine/pers.h"

/*  The table layer's side of the indexes. Every call into a kind goes through its slot
    table; a missing slot means the kind does not do that.  */

namespace
{
// Casts the kind's stored generic pointer to the signature the caller names, which must match the
// slot number listed in edb_index.h. A missing slot comes back as a null function pointer, and
// callers test for it.
template <typename Fn>
Fn slotOf (const edb_IndexKind* kind, int32_t slot)
{
    return reinterpret_cast<Fn> (kind->slots[size_t (slot)]);
}

// A table without a store counts as non-persistent, so only kinds without EDB_INDEX_PERSISTENT fit
// it.
bool storeIsPersistent (const edb_Table* t)
{
    return t->store != nullptr && t->store->kind == EDB_STORE_PERS;
}

edb_Context* contextOf (const edb_Index* ix) { return ix->table->context; }

// Removes every occurrence of the index from the context's changed list so settleChanged never
// calls into a destroyed instance. The flag is cleared even when there is no context.
void forgetChanged (edb_Index* ix)
{
    if (auto* ctx = contextOf (ix))
    {
        auto& v = ctx->changedIndexes;
        v.erase (std::remove (v.begin(), v.end(), ix), v.end());
    }
    ix->onChangedList = false;
}

// Only tracked kinds are queued, and onChangedList keeps an index from being queued twice however
// many rows change in one transaction. Without a context nothing is queued and the flag stays
// false, so a later change tries again.
void noteChanged (edb_Index* ix)
{
    if ((ix->kind->kindFlags & EDB_INDEX_TRACKED) == 0 || ix->onChangedList) return;
    if (auto* ctx = contextOf (ix))
    {
        ctx->changedIndexes.push_back (ix);
        ix->onChangedList = true;
    }
}

// Both create and destroy are required, because an instance with no destroy slot could never be
// released when the index closes; the report uses the kind's failure code when it has one. A null
// result from the create slot counts as failure, with no further report here.
bool createInstance (edb_Index* ix)
{
    const auto* kind = ix->kind;
    auto* ctx = contextOf (ix);
    if (kind->slots[EDB_IX_CREATE] == nullptr || kind->slots[EDB_IX_DESTROY] == nullptr)
    {
        edb_rt_Error (ctx, kind->failureCode != 0 ? kind->failureCode : EDB_ERR_INTERNAL, "index kind without instance");
        return false;
    }
    ix->instance = slotOf<edb_IxCreateFn> (kind, EDB_IX_CREATE) (ix->table, ix);
    return ix->instance != nullptr;
}

// Callable on a closed index: the destroy slot runs only for a live instance, and the index always
// leaves the changed list so a later settle does not reach it.
void destroyInstance (edb_Index* ix)
{
    if (ix->instance != nullptr) slotOf<edb_IxDestroyFn> (ix->kind, EDB_IX_DESTROY) (ix->instance);
    ix->instance = nullptr;
    forgetChanged (ix);
}

// Kinds that fill from a record get the raw record with its block and slot; the memory-table path
// passes 0, 0 for these.
bool fillOne (edb_Index* ix, edb_RowSlot* row, const uint8_t* record, uint32_t block, uint32_t slot)
{
    if (auto f = slotOf<edb_IxRowFn> (ix->kind, EDB_IX_FILL_ROW)) return f (ix->instance, row);
    if (auto f = slotOf<edb_IxRecordFn> (ix->kind, EDB_IX_FILL_RECORD)) return f (ix->instance, record, block, slot);
    edb_rt_Error (contextOf (ix), EDB_ERR_INTERNAL, "index kind cannot be filled");
    return false;
}

/** The index being filled (also one not yet on its table's list), or every open scan-built
    index of the table. */
std::vector<edb_Index*> fillTargets (edb_Table* t, edb_Index* only)
{
    // An index qualifies only when it is open and scan-built. When `only` does not qualify, the
    // result is empty and edb_index_fill succeeds with nothing done.
    auto fillable = [] (const edb_Index* ix) { return ix->instance != nullptr && (ix->kind->kindFlags & EDB_INDEX_SCAN_BUILT) != 0; };
    std::vector<edb_Index*> out;
    if (only != nullptr)
    {
        if (fillable (only)) out.push_back (only);
        return out;
    }
    for (auto* p : t->indexes)
        if (fillable (static_cast<edb_Index*> (p))) out.push_back (static_cast<edb_Index*> (p));
    return out;
}

/** Opens an index instance and fills it from the table's rows. */
bool openAndFill (edb_Index* ix)
{
    if (! createInstance (ix)) return false;
    // A failed fill destroys the partly filled instance, so an index is never left open holding
    // only some of the rows.
    if ((ix->kind->kindFlags & EDB_INDEX_SCAN_BUILT) != 0 && ! edb_index_fill (ix->table, ix))
    {
        destroyInstance (ix);
        return false;
    }
    return true;
}

// Each index is unmarked before its slot runs, and closed indexes are skipped. A failing slot does
// not stop the rest; it only turns the overall result false.
bool settleChanged (edb_Context* ctx, int32_t slot)
{
    if (ctx == nullptr) return true;
    // The list is moved out before the walk, so anything a settle slot queues lands on the
    // context's fresh list, not on the one being walked.
    const auto list = std::move (ctx->changedIndexes);
    // A moved-from vector is only valid but unspecified, so clear makes it certainly empty.
    ctx->changedIndexes.clear();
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

// The pin is cleared before the store is called, so a second call does nothing. If the store has
// closed or has no release method, only the flag is cleared.
void releasePinned (edb_IndexCursor* c)
{
    if (! c->pinned) return;
    c->pinned = false;
    auto* store = c->index->table->store;
    if (store != nullptr && store->instance != nullptr)
        if (auto release = store->methods.release) release (store->instance, c->block, c->slot);
}

using OperationsFn = void (*) (std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS>&);

// Shared body of the four init callbacks. A failed option parse marks the component as failed and
// returns -1 without registering. Otherwise the kind's operations function fills a zeroed slot
// table, so any slot it leaves alone stays null. If registration fails, edb_index_kind_register
// frees the record.
int32_t initKind (edb_Context* ctx, const char* name, const char* options, int32_t index,
                  uint32_t flags, OperationsFn operations, bool persistent, bool tree)
{
    if (ctx == nullptr) return -1;
    auto* record = edb_index_parse_options (ctx, options, persistent, tree);
    if (record == nullptr)
    {
        edb_rt_NoteFailedComponent (ctx, index);
        return -1;
    }
    std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS> slots {};
    operations (slots);
    return edb_index_kind_register (ctx, name, flags, slots, record, EDB_ERR_INDEX_KIND_STORE, index) ? 0 : -1;
}
}

// ---- kinds ---------------------------------------------------------------------------------

edb_IndexOptions* edb_index_parse_options (edb_Context* ctx, const char* options, bool persistent, bool tree)
{
    auto* o = new (std::nothrow) edb_IndexOptions;
    if (o == nullptr) { edb_rt_OutOfMemory (ctx); return nullptr; }
    // Set before the string is read, so an explicit MAJ still overrides it for hash kinds; a
    // persistent tree kind keeps 1811 unread.
    if (persistent) o->major = 1811;
    const char* s = options != nullptr ? options : "";
    bool error = false;
    std::string v;
    // An absent option leaves field and `given` untouched. A present one must parse as an integer
    // within [lo, hi]; otherwise error is set and the field keeps its value. VMIN and VMAX both
    // write radix8, so giving either one sets it.
    auto intOption = [&] (const char* name, uint32_t& field, int64_t lo, int64_t hi, bool* given) {
        if (! edb_opt_GetString (s, name, &v, &error)) return;
        bool bad = false;
        const int32_t n = edb_opt_GetInt (s, name, &bad);
        if (bad || n < lo || n > hi) { error = true; return; }
        field = uint32_t (n);
        if (given != nullptr) *given = true;
    };
    uint32_t flag = 0;
    bool given = false;
    intOption ("INIT_CLOSED", flag, 0, 0x7FFFFFFF, &given);
    // Any nonzero INIT_CLOSED makes new indexes of the kind start closed; INIT_CLOSED=0 and an
    // absent option both leave them open.
    o->initClosed = given && flag != 0;
    if (! tree)
    {
        intOption ("MAJ", o->major, 1, 0x7FFFFFFF, nullptr);
        intOption ("MIN", o->minor, 1, 0x7FFFFFFF, nullptr);
        intOption ("VMIN", o->vmin, 0, 255, &o->radix8);
        intOption ("VMAX", o->vmax, 0, 255, &o->radix8);
        intOption ("NVMIN", o->nvmin, 0, 65535, nullptr);
        intOption ("NVMAX", o->nvmax, 0, 65535, nullptr);
        flag = 0;
        given = false;
        intOption ("UNIQUE", flag, 0, 0x7FFFFFFF, &given);
        o->unique = given && flag != 0;
        // Checked after every option is read, against defaults where an option was not given. For
        // example, VMIN=200 alone passes against VMAX 255, while VMIN=200 with VMAX=100 fails.
        if (o->vmax < o->vmin || o->nvmax < o->nvmin) error = true;
    }
    // However many options are bad, the whole string is reported once, and the record is deleted
    // so the caller has nothing to free.
    if (error)
    {
        edb_rt_ComponentError (ctx, EDB_ERR_COMPONENT, "index options", options);
        delete o;
        return nullptr;
    }
    return o;
}

bool edb_index_kind_register (edb_Context* ctx, const char* name, uint32_t kindFlags,
                              const std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS>& slots,
                              edb_IndexOptions* options, int32_t failureCode, int32_t componentIndex)
{
    // The tracked flag is derived from the slots, so a kind does not set it itself, and
    // noteChanged queues only kinds that can be settled.
    if (slots[EDB_IX_COMMIT] != nullptr || slots[EDB_IX_ROLLBACK] != nullptr) kindFlags |= EDB_INDEX_TRACKED;
    edb_table_layer_attach (ctx);
    if (! edb_rt_RegisterIndexKind (ctx, name, failureCode, kindFlags, EDB_INDEX_KIND_SLOTS, slots.data(),
                                    options, componentIndex))
    {
        // On failure this function deletes the record. On success it stays with the registered
        // kind until edb_index_free_kind_options.
        delete options;
        return false;
    }
    return true;
}

// None of the init callbacks reads the second string. The two bools select the persistent MAJ
// default and whether only INIT_CLOSED is read.
int32_t edb_index_init_hash (edb_Context* ctx, const char* name, const char* options, const char*, int32_t index)
{
    return initKind (ctx, name, options, index, EDB_KIND_HASH, &hash_operations, false, false);
}

int32_t edb_index_init_mphash (edb_Context* ctx, const char* name, const char* options, const char*, int32_t index)
{
    return initKind (ctx, name, options, index, EDB_KIND_MPHASH, &mphash_operations, true, false);
}

int32_t edb_index_init_avl (edb_Context* ctx, const char* name, const char* options, const char*, int32_t index)
{
    return initKind (ctx, name, options, index, EDB_KIND_AVL, &avl_operations, false, true);
}

int32_t edb_index_init_mpavl (edb_Context* ctx, const char* name, const char* options, const char*, int32_t index)
{
    return initKind (ctx, name, options, index, EDB_KIND_MPAVL, &mpavl_operations, true, true);
}

void edb_index_free_kind_options (edb_Context* ctx)
{
    if (ctx == nullptr) return;
    for (auto& k : ctx->indexKinds)
    {
        // Each record came from new in edb_index_parse_options, so it is deleted as that type. The
        // pointer is nulled so that edb_index_kind_options falls back to the defaults afterwards.
        delete static_cast<edb_IndexOptions*> (k->optionRecord);
        k->optionRecord = nullptr;
    }
}

edb_IndexKind* edb_index_kind_find (edb_Context* ctx, const char* name)
{
    if (ctx == nullptr || name == nullptr) return nullptr;
    const char* colon = std::strchr (name, ':');
    // Only the text before the first ':' is compared, so "X:Y" finds kind X, and a name without a
    // colon is compared whole.
    const std::string wanted = colon != nullptr ? std::string (name, size_t (colon - name)) : std::string (name);
    for (auto& k : ctx->indexKinds)
        if (edb_table_name_equal (k->name, wanted.c_str())) return k.get();
    return nullptr;
}

const edb_IndexOptions* edb_index_kind_options (const edb_IndexKind* kind)
{
    // One static record holding the struct defaults stands in for a kind with no record or a null
    // kind, so the result is never null.
    static const edb_IndexOptions defaults;
    return kind != nullptr && kind->optionRecord != nullptr ? static_cast<const edb_IndexOptions*> (kind->optionRecord) : &defaults;
}

// ---- indexes on tables ---------------------------------------------------------------------

edb_Index* edb_index_create (edb_Context* ctx, const char* kindName, const char* indexName, const char* secondName,
                             const char* tableName, int32_t keyCount, const char* const* keyColumns)
{
    // The kind is checked before the table, so an unknown kind reports -6517 even when the table
    // is unknown too.
    if (edb_index_kind_find (ctx, kindName) == nullptr)
    {
        edb_rt_Error (ctx, EDB_ERR_UNKNOWN_INDEX_KIND, kindName);
        return nullptr;
    }
    auto* t = edb_table_find (ctx, tableName);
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
    // The kind's persistence must match the store's: a persistent kind on a memory table and a
    // plain kind on a persistent store are both refused.
    if (forPersistent != storeIsPersistent (t))
    {
        edb_rt_ErrorF (ctx, kind->failureCode, "index kind %s does not fit the table's store", kind->name.c_str());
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
    // Every key name is resolved to a column before the index joins the table. The first unknown
    // or null name frees the partly built index and is reported by its own text.
    for (int32_t k = 0; k < keyCount; ++k)
    {
        const char* wanted = keyColumns[k];
        const int32_t found = wanted != nullptr ? edb_table_column (t, wanted) : -1;
        if (found < 0)
        {
            edb_rt_Error (ctx, EDB_ERR_COMPONENT, wanted);
            delete ix;
            return nullptr;
        }
        int32_t prefix = 0;
        // The prefix is whatever atoi reads after the first '('; for example, TITLE(20) gives 20,
        // and a name without a parenthesis keeps 0.
        if (const char* paren = std::strchr (wanted, '(')) prefix = std::atoi (paren + 1);
        ix->keyColumns.push_back (found);
        ix->prefixLengths.push_back (prefix);
        ix->keyTypes.push_back (t->columns[size_t (found)].type);
    }
    // When the store is closed, no instance is made here; edb_index_open_requested opens the index
    // later. A failed open or fill frees the index before it is listed, so the table never holds a
    // half-made index.
    ix->openRequested = ! edb_index_kind_options (kind)->initClosed;
    // An index of a store that is not open yet opens (and is filled) with its store.
    if (ix->openRequested && edb_table_store_open (t) && ! openAndFill (ix))
    {
        delete ix;
        return nullptr;
    }
    // New indexes go to the front, so each newly created index is the first one
    // edb_index_insert_all updates.
    t->indexes.insert (t->indexes.begin(), ix);
    // These table flags record that some index of the table needs commit or rollback settling.
    if (kind->slots[EDB_IX_COMMIT] != nullptr) t->flags |= EDB_TABLE_INDEX_COMMIT;
    if (kind->slots[EDB_IX_ROLLBACK] != nullptr) t->flags |= EDB_TABLE_INDEX_ROLLBACK;
    return ix;
}

edb_Index* edb_index_find (edb_Table* t, const char* name)
{
    if (t == nullptr) return nullptr;
    for (auto* p : t->indexes)
        if (edb_table_name_equal (static_cast<edb_Index*> (p)->name, name)) return static_cast<edb_Index*> (p);
    return nullptr;
}

bool edb_index_open (edb_Index* ix)
{
    auto* ctx = contextOf (ix);
    // Only scan-built kinds can be reopened, because openAndFill can rebuild only their entries
    // from the rows; another kind would come back empty.
    if ((ix->kind->kindFlags & EDB_INDEX_SCAN_BUILT) == 0) { edb_rt_Error (ctx, EDB_ERR_INDEX_NOT_REOPENABLE, ix->name.c_str()); return false; }
    if (ix->instance != nullptr) { edb_rt_Error (ctx, EDB_ERR_INDEX_OPEN, ix->name.c_str()); return false; }
    if (! edb_table_store_open (ix->table)) { edb_rt_Error (ctx, EDB_ERR_TABLE_STORE_CLOSED, ix->table->name.c_str()); return false; }
    if (! openAndFill (ix)) return false;
    // The request is set only after success, so a failed open leaves the earlier request
    // unchanged.
    ix->openRequested = true;
    return true;
}

bool edb_index_close (edb_Index* ix)
{
    auto* ctx = contextOf (ix);
    if ((ix->kind->kindFlags & EDB_INDEX_SCAN_BUILT) == 0) { edb_rt_Error (ctx, EDB_ERR_INDEX_NOT_REOPENABLE, ix->name.c_str()); return false; }
    if (ix->instance == nullptr) { edb_rt_Error (ctx, EDB_ERR_INDEX_NOT_OPEN, ix->name.c_str()); return false; }
    destroyInstance (ix);
    ix->openRequested = false;
    return true;
}

bool edb_index_open_requested (edb_Table* t)
{
    // With the store closed there is nothing to fill, so this succeeds and leaves the requests
    // pending.
    if (! edb_table_store_open (t)) return true;
    for (auto* p : t->indexes)
    {
        auto* ix = static_cast<edb_Index*> (p);
        if (ix->openRequested && ix->instance == nullptr && ! openAndFill (ix)) return false;
    }
    return true;
}

bool edb_index_is_unique (const edb_Index* ix)
{
    // Only hashed kinds can be unique. Tree kinds never parse UNIQUE, so they answer false.
    return (ix->kind->kindFlags & EDB_INDEX_HASHED) != 0 && edb_index_kind_options (ix->kind)->unique;
}

bool edb_index_key_taken (edb_Index* ix, const void* key, const edb_RowPlace* except)
{
    if (ix->instance == nullptr || key == nullptr || (ix->kind->kindFlags & EDB_INDEX_HASHED) == 0) return false;
    // A persistent hash kind excludes a row by block and slot, and only when except carries no row
    // slot. A memory hash kind excludes by row slot, where null excludes nothing.
    if ((ix->kind->kindFlags & EDB_INDEX_PERSISTENT) != 0)
        return mphash_key_taken (ix->instance, key, except != nullptr && except->row == nullptr,
                                 except != nullptr ? except->block : 0, except != nullptr ? except->slot : 0);
    return hash_key_taken (ix->instance, key, except != nullptr ? except->row : nullptr);
}

void edb_index_drop (edb_Index* ix)
{
    if (ix == nullptr) return;
    auto& list = ix->table->indexes;
    // The index leaves the table's list before its instance is destroyed and the object deleted.
    list.erase (std::remove (list.begin(), list.end(), static_cast<void*> (ix)), list.end());
    destroyInstance (ix);
    delete ix;
}

void edb_index_close_all (edb_Table* t)
{
    // Only the instances go. openRequested is left as it is, which is what lets
    // edb_index_open_requested reopen these indexes later.
    for (auto* p : t->indexes) destroyInstance (static_cast<edb_Index*> (p));
}

// Drops from the front until the list is empty, because edb_index_drop erases from the very list a
// range loop would be walking.
void edb_index_drop_all (edb_Table* t)
{
    while (! t->indexes.empty()) edb_index_drop (static_cast<edb_Index*> (t->indexes.front()));
}

bool edb_index_fill (edb_Table* t, edb_Index* only)
{
    const auto targets = fillTargets (t, only);
    if (targets.empty()) return true;
    if (storeIsPersistent (t))
    {
        auto* store = t->store;
        if (store->instance == nullptr) { edb_rt_Error (t->context, EDB_ERR_TABLE_STORE_CLOSED, t->name.c_str()); return false; }
        // markLazy, when the store has it, runs before the walk; if it returns false, the fill is
        // abandoned.
        if (auto before = store->methods.markLazy)
            if (! before (store->instance)) return false;
        auto next = store->methods.next;
        if (next == nullptr) return false;
        // The walk ends on an error as at the end of the chain: only the watch tells them apart,
        // and an index missing the rest of the rows must not be taken for a whole one.
        edb_ErrorWatch watch (t->context);
        // The walk starts at PERS_START with slot 0, and next advances block and slot in place
        // until it returns null.
        uint32_t block = PERS_START, slot = 0;
        while (uint8_t* r = next (store->instance, &block, &slot))
        {
            // Records the table does not own are skipped, so only this table's rows reach the
            // indexes.
            if (! edb_table_owns_record (t, r)) continue;
            // The block is shifted left by 3 with the EDB_ROW_IN_STORE tag in the low bits; for
            // example, block 5 becomes 40 ORed with the tag.
            edb_RowSlot row { (block << 3) | EDB_ROW_IN_STORE, r };
            for (auto* ix : targets)
                if (! fillOne (ix, &row, r, block, slot)) return false;
        }
        return ! watch.failed();
    }
    // Memory tables: the live rows are gathered once from every block, so each target takes them
    // in the same order. A negative rowCount reserves nothing.
    std::vector<edb_RowSlot*> rows;
    rows.reserve (size_t (std::max<int64_t> (t->rowCount, 0)));
    for (auto* b = t->firstBlock; b != nullptr; b = b->next)
        for (auto& s : b->slots)
            if (edb_rowslot_live (s)) rows.push_back (&s);
    for (auto* ix : targets)
    {
        // A tree is built at once from all the rows; the other kinds take them one by one.
        if (ix->kind->slots[EDB_IX_FILL_ROW] == reinterpret_cast<edb_OpFn> (&avl_insert))
        {
            if (! avl_fill_rows (ix->instance, rows.data(), rows.size())) return false;
            continue;
        }
        // The hash kind reserves room for every row before the single inserts.
        if (ix->kind->slots[EDB_IX_FILL_ROW] == reinterpret_cast<edb_OpFn> (&hash_insert)) hash_reserve (ix->instance, rows.size());
        for (auto* row : rows)
            if (! fillOne (ix, row, row->record, 0, 0)) return false;
    }
    return true;
}

void edb_index_tidy (edb_Table* t)
{
    for (auto* p : t->indexes)
    {
        auto* ix = static_cast<edb_Index*> (p);
        // Only tree indexes are tidied; they are recognised by avl_insert in the fill slot, and
        // closed ones are passed over.
        if (ix->instance != nullptr && ix->kind->slots[EDB_IX_FILL_ROW] == reinterpret_cast<edb_OpFn> (&avl_insert))
            avl_tidy (ix->instance);
    }
}

bool edb_index_insert (edb_Index* ix, edb_RowSlot* row, uint32_t block, uint32_t slot)
{
    // A closed index counts as success, so table writes go on past it.
    if (ix->instance == nullptr) return true;
    bool ok = false;
    if (auto f = slotOf<edb_IxRowFn> (ix->kind, EDB_IX_INSERT_ROW)) ok = f (ix->instance, row);
    else if (auto g = slotOf<edb_IxRecordFn> (ix->kind, EDB_IX_INSERT_RECORD)) ok = g (ix->instance, row->record, block, slot);
    else { edb_rt_Error (contextOf (ix), EDB_ERR_INTERNAL, "index kind cannot insert"); return false; }
    // Only a successful change queues a tracked kind for settlement.
    if (ok) noteChanged (ix);
    return ok;
}

bool edb_index_delete (edb_Index* ix, edb_RowSlot* row, uint32_t block, uint32_t slot)
{
    // As with insert, a closed index succeeds without change, and only success queues the index.
    if (ix->instance == nullptr) return true;
    bool ok = false;
    if (auto f = slotOf<edb_IxRowFn> (ix->kind, EDB_IX_DELETE_ROW)) ok = f (ix->instance, row);
    else if (auto g = slotOf<edb_IxRecordFn> (ix->kind, EDB_IX_DELETE_RECORD)) ok = g (ix->instance, row->record, block, slot);
    else { edb_rt_Error (contextOf (ix), EDB_ERR_INTERNAL, "index kind cannot delete"); return false; }
    if (ok) noteChanged (ix);
    return ok;
}

bool edb_index_insert_all (edb_Table* t, edb_RowSlot* row, uint32_t block, uint32_t slot)
{
    for (size_t i = 0; i < t->indexes.size(); ++i)
        if (! edb_index_insert (static_cast<edb_Index*> (t->indexes[i]), row, block, slot))
        {
            // For example, with three indexes and a failing third insert, the row is deleted from
            // the first two; the results of those deletes are not checked.
            for (size_t k = 0; k < i; ++k) edb_index_delete (static_cast<edb_Index*> (t->indexes[k]), row, block, slot);
            return false;
        }
    return true;
}

bool edb_index_delete_all (edb_Table* t, edb_RowSlot* row, uint32_t block, uint32_t slot)
{
    // Every index is tried even after a failure, so one failing index does not leave the others
    // still holding the row.
    bool ok = true;
    for (auto* p : t->indexes)
        if (! edb_index_delete (static_cast<edb_Index*> (p), row, block, slot)) ok = false;
    return ok;
}

edb_IndexCursor* edb_index_cursor_open (edb_Index* ix, const char* op, int32_t keyCount, const void* const* keys)
{
    auto* ctx = contextOf (ix);
    if (ix->instance == nullptr) { edb_rt_Error (ctx, EDB_ERR_INDEX_NOT_OPEN, ix->name.c_str()); return nullptr; }
    // A range operator is recognised only by its first letter, 'A' or 'a'. A null op reaches the
    // kind as "=".
    if (op != nullptr && (op[0] == 'A' || op[0] == 'a') && (ix->kind->kindFlags & EDB_INDEX_ORDERED) == 0)
    {
        edb_rt_Error (ctx, EDB_ERR_RANGE_ON_UNORDERED, op);
        return nullptr;
    }
    auto open = slotOf<edb_IxOpenFn> (ix->kind, EDB_IX_CURSOR_OPEN);
    auto free = slotOf<edb_IxFreeFn> (ix->kind, EDB_IX_CURSOR_FREE);
    // The free slot is required as well as open, so that every wrapper made here can release its
    // kind cursor.
    if (open == nullptr || free == nullptr) { edb_rt_Error (ctx, EDB_ERR_INTERNAL, "index kind without cursors"); return nullptr; }
    void* c = open (ix->instance, op != nullptr ? op : "=", keyCount, keys);
    if (c == nullptr) return nullptr;
    auto* cursor = new (std::nothrow) edb_IndexCursor;
    if (cursor == nullptr)
    {
        free (c);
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
    // The previous step's pin is released first, even when the index has since closed.
    releasePinned (cursor);
    if (ix->instance == nullptr) return nullptr;
    // Row-giving kinds return their own row slot and leave block and slot untouched.
    if (auto f = slotOf<edb_IxNextRowFn> (ix->kind, EDB_IX_NEXT_ROW)) return f (cursor->cursor);
    auto g = slotOf<edb_IxNextPosFn> (ix->kind, EDB_IX_NEXT_POS);
    if (g == nullptr) return nullptr;
    uint32_t b = 0, s = 0;
    if (! g (cursor->cursor, &b, &s)) return nullptr;
    auto* store = ix->table->store;
    auto recordOf = store != nullptr ? store->methods.record : nullptr;
    if (recordOf == nullptr || store->instance == nullptr)
    {
        edb_rt_Error (contextOf (ix), EDB_ERR_TABLE_STORE_CLOSED, ix->table->name.c_str());
        return nullptr;
    }
    // The position is turned into a record through the store. A position with no record is
    // reported as an internal error, not treated as the end.
    uint8_t* r = recordOf (store->instance, b, s);
    if (r == nullptr)
    {
        edb_rt_Error (contextOf (ix), EDB_ERR_INTERNAL, "index entry without row");
        return nullptr;
    }
    // The returned row slot lives in the cursor and is overwritten by the next step, and its
    // record stays pinned until then or until the free.
    cursor->pinned = true;
    cursor->block = b;
    cursor->slot = s;
    cursor->row = edb_RowSlot { (b << 3) | EDB_ROW_IN_STORE, r };
    if (block != nullptr) *block = b;
    if (slot != nullptr) *slot = s;
    return &cursor->row;
}

bool edb_index_cursor_reposition (edb_IndexCursor* cursor, int32_t keyCount, const void* const* keys)
{
    releasePinned (cursor);
    // A kind without a reposition slot yields false, with no report.
    auto f = slotOf<edb_IxRepositionFn> (cursor->index->kind, EDB_IX_REPOSITION);
    return f != nullptr && f (cursor->cursor, keyCount, keys);
}

void edb_index_cursor_free (edb_IndexCursor* cursor)
{
    if (cursor == nullptr) return;
    releasePinned (cursor);
    // The kind's cursor is released only through the kind's free slot; cursors are opened here
    // only for kinds that have one.
    if (auto f = slotOf<edb_IxFreeFn> (cursor->index->kind, EDB_IX_CURSOR_FREE)) f (cursor->cursor);
    delete cursor;
}

bool edb_index_has_column (const edb_Table* t, int32_t column)
{
    for (auto* p : t->indexes)
    {
        const auto* ix = static_cast<const edb_Index*> (p);
        // Every key column counts, not only the first one the implementations use.
        if (std::find (ix->keyColumns.begin(), ix->keyColumns.end(), column) != ix->keyColumns.end()) return true;
    }
    return false;
}

// Commit and rollback share one routine and differ only in the slot number they pass.
bool edb_index_commit_changed (edb_Context* ctx) { return settleChanged (ctx, EDB_IX_COMMIT); }
bool edb_index_rollback_changed (edb_Context* ctx) { return settleChanged (ctx, EDB_IX_ROLLBACK); }

const uint8_t* edb_index_key_of (const edb_Index* ix, const uint8_t* record)
{
    // Only the first key column is used, matching implementations that read a single key.
    return edb_column_address (ix->table, record, ix->keyColumns[0]);
}

uint32_t edb_index_key_length (const edb_Index* ix, const uint8_t* key)
{
    const auto* type = ix->keyTypes[0];
    // A type with a positive size gives that size. Any other type is measured as an engine string
    // by edb_str_TotalLength.
    return type->size > 0 ? uint32_t (type->size) : uint32_t (edb_str_TotalLength (key));
}
