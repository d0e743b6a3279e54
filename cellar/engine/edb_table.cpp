/*
 * Runs the table layer of an engine context: it starts page managers and stores, creates, finds
 * and drops tables, and inserts and deletes rows. Storage starts lazily with the first table
 * creation, which binds the page managers and opens stores; edb_storage_start then recovers page
 * managers, opens requested indexes and starts the page managers. Tables are held by number in the
 * bound and unbound lists and by name in 13 move-to-front chains. Rows of non-persistent tables
 * sit in linked row blocks whose slots point at heap records or mapped-store records, while
 * persistent tables keep their rows only in store pages. Rows met in a mapped store before their
 * table exists are held by placeholders that a later creation adopts.
 */
#include "cellar/engine/edb_table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cellar/engine/edb_cursor.h"
#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_index.h"
#include "cellar/engine/edb_opt.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/edb_str.h"
#include "cellar/engine/edb_txn.h"
#include "cellar/engine/edb_type.h"
#include "cellar/engine/mmap.h"
#include "cellar/engine/pers.h"
#include "cellar/engine/pgm.h"

namespace
{
/** Layer-private table flag: a descriptor made for a table number met in a store before the
    table was created. */
constexpr uint32_t TABLE_PLACEHOLDER = 1u << 16;

/** Which of the 13 name chains a name belongs to: the class of its first character (digits
    1-10, ASCII letters 11-36 without case, anything else 1), modulo 13. ASCII only and no
    locale, as the name comparison folds: two names that compare equal share a chain. */
size_t chainOf (const char* name)
{
    // A null name falls into class 1, together with names that begin with a character that is
    // neither a digit nor an ASCII letter.
    const char c = name != nullptr ? name[0] : 0;
    uint32_t k = 1;
    if (c >= '0' && c <= '9') k = uint32_t (c - '0') + 1;
    else if (c >= 'A' && c <= 'Z') k = uint32_t (c - 'A') + 11;
    else if (c >= 'a' && c <= 'z') k = uint32_t (c - 'a') + 11;
    // "orders" and "Orders" both give 'o' - 'a' + 11 = 25, and 25 % 13 = 12; a leading '5' gives
    // chain 6.
    return k % 13;
}

bool isPlaceholder (const edb_Table* t) { return (t->flags & TABLE_PLACEHOLDER) != 0; }
bool isPersistent (const edb_Table* t) { return t->store != nullptr && t->store->kind == EDB_STORE_PERS; }
bool isLogged (const edb_Table* t) { return (t->flags & EDB_TABLE_NOT_LOGGED) == 0; }

edb_Index* indexAt (const edb_Table* t, size_t i) { return static_cast<edb_Index*> (t->indexes[i]); }

/** Gives a row slot back to its block: the slot is cleared and the block has room again. */
void releaseSlot (edb_Table* t, edb_RowSlot* row)
{
    edb_rowslot_clear (row);
    auto* b = edb_row_block_of (row);
    // The slot's index within its block is the low 3 bits of its word, and clearing that bit
    // removes the slot from the block's insert mask.
    b->inserted = uint8_t (b->inserted & ~(1u << (row->word & 7)));
    // The low 4 bits of counter hold the used-slot count; the other bits are kept unchanged.
    const uint32_t used = b->counter & 0xF;
    if (used > 0)
    {
        b->counter = (b->counter & ~0xFu) | (used - 1);
        // The block is pushed onto freeBlocks again only when its count falls from 8.
        if (used == 8) t->freeBlocks.push_back (b);
    }
}

void freeHeapRecords (edb_Table* t)
{
    for (auto* b = t->firstBlock; b != nullptr; b = b->next)
        for (auto& s : b->slots)
        {
            // Records marked EDB_ROW_IN_STORE lie in the store's file, so they are only forgotten
            // here, never freed.
            if (s.record != nullptr && (s.word & EDB_ROW_IN_STORE) == 0) edb_heap_Free (s.record);
            s.record = nullptr;
        }
}

void dropBlocks (edb_Table* t)
{
    // The blocks are deleted but their records are not; callers free heap records first or leave
    // store records where they are.
    for (auto* b = t->firstBlock; b != nullptr;)
    {
        auto* next = b->next;
        delete b;
        b = next;
    }
    t->firstBlock = t->lastBlock = nullptr;
    t->freeBlocks.clear();
    t->changedBlocks.clear();
    t->rowCount = 0;
}

bool anyTable (edb_Context* ctx, bool (*test) (const edb_Table*, const void*), const void* arg)
{
    // Bound tables are searched before unbound ones, and the first match ends the search.
    for (auto* list : { &ctx->boundTables, &ctx->unboundTables })
        for (auto* t : *list)
            if (t != nullptr && test (t, arg)) return true;
    return false;
}

/** Every table, bound then unbound, copied first so the lists may change meanwhile. */
std::vector<edb_Table*> allTables (edb_Context* ctx)
{
    std::vector<edb_Table*> out;
    for (auto* list : { &ctx->boundTables, &ctx->unboundTables })
        for (auto* t : *list)
            if (t != nullptr) out.push_back (t);
    return out;
}

/** A placeholder descriptor for a table number met in a store before its table exists. */
edb_Table* tableForNumber (edb_Context* ctx, edb_Store* store, uint32_t number)
{
    // An existing table or placeholder of this number is reused, so every record carrying that
    // number joins one descriptor.
    if (auto* t = edb_table_by_number (ctx, number)) return t;
    auto* t = new (std::nothrow) edb_Table;
    if (t == nullptr) { edb_rt_OutOfMemory (ctx); return nullptr; }
    t->context = ctx;
    t->number = number;
    t->store = store;
    t->flags = TABLE_PLACEHOLDER;
    // Bound tables are indexed by their number, so the list grows, with null gaps, until it
    // reaches that index.
    if (ctx->boundTables.size() <= number) ctx->boundTables.resize (size_t (number) + 1, nullptr);
    ctx->boundTables[number] = t;
    return t;
}

/** The table of a per-table store copy, or null. */
edb_Table* tableOfCopy (edb_Context* ctx, const edb_Store* copy)
{
    for (auto* t : ctx->boundTables)
        if (t != nullptr && t->store == copy) return t;
    return nullptr;
}

/** Frees a table that could not be completed and gives its number back. */
void undoCreation (edb_Context* ctx, edb_Table* t)
{
    const bool unbound = (t->flags & EDB_TABLE_UNBOUND) != 0;
    const auto number = int32_t (t->number);
    freeHeapRecords (t);
    edb_table_free (t);
    auto& next = unbound ? ctx->nextUnboundTableNumber : ctx->nextBoundTableNumber;
    // The number is given back only when it was the last one handed out: with next at 5, number 4
    // sets next back to 4, and any earlier number stays used.
    if (number == next - 1) --next;
}

/** Rows loaded for a table number before the table existed could not be checked against its
    columns: every record must lie within its room in the store. */
bool adoptedRowsFit (const edb_Table* placeholder, edb_Table* t)
{
    auto* store = placeholder->store;
    // Only open mapped stores are checked; rows held for any other store pass.
    if (store == nullptr || store->kind != EDB_STORE_MMAP || store->instance == nullptr) return true;
    auto* mmap = static_cast<edb_MmapStore*> (store->instance);
    for (auto* b = placeholder->firstBlock; b != nullptr; b = b->next)
        for (const auto& s : b->slots)
        {
            if (s.record == nullptr || (s.word & EDB_ROW_IN_STORE) == 0) continue;
            // The chunk is bits 3-28 of the row word. A room of 0, or a record that is not valid
            // for t's columns within that room, fails the whole adoption.
            const uint32_t room = mmap_record_room (mmap, (s.word >> 3) & 0x3FFFFFF, edb_record_slot (s.record));
            if (room == 0 || edb_record_checked_length (t, s.record, room) == 0)
            {
                edb_rt_ErrorF (t->context, EDB_ERR_FILE_DAMAGED, "a stored row does not fit table %s", t->name.c_str());
                return false;
            }
        }
    return true;
}

// A declared store that has per-table copies is never opened itself; only its copies are opened.
bool storeOpenable (const edb_Store* s) { return ! (s->perTableCopies && ! s->isCopy); }

void closeInstance (edb_Store* s)
{
    if (s->instance != nullptr)
        if (auto close = s->methods.close) close (s->instance);
    // The store is marked closed even when it had no instance or no close method.
    s->instance = nullptr;
    s->open = false;
}

/** Tables whose rows live in a store (a copy counts for itself). */
std::vector<edb_Table*> tablesOf (edb_Context* ctx, const edb_Store* s)
{
    std::vector<edb_Table*> out;
    for (auto* t : ctx->boundTables)
        if (t != nullptr && t->store == s) out.push_back (t);
    return out;
}

bool hasOpenCursor (edb_Context* ctx, const edb_Store* s)
{
    for (auto* t : tablesOf (ctx, s))
        if (t->openCursors > 0) return true;
    return false;
}

/** Closes a store after emptying its tables. */
void closeStoreAndEmpty (edb_Context* ctx, edb_Store* s)
{
    // The tables are emptied first, so no row slot still points into the store after it closes.
    for (auto* t : tablesOf (ctx, s)) edb_table_empty (t);
    closeInstance (s);
}

edb_PageAllocator* allocatorOf (edb_Context* ctx, const edb_PageManager* p)
{
    std::string name;
    bool bad = false;
    // The PGA option names the page allocator; a missing or malformed option gives null.
    if (! edb_opt_GetString (p->options.c_str(), "PGA", &name, &bad) || bad) return nullptr;
    return edb_rt_FindPageAllocator (ctx, name.c_str());
}

/** Opens a page manager's file through its open slot (path null: its FILE option). */
bool openPager (edb_Context* ctx, edb_PageManager* p, const char* path)
{
    auto* pga = allocatorOf (ctx, p);
    if (pga == nullptr) { edb_rt_ComponentError (ctx, EDB_ERR_COMPONENT, p->name.c_str(), "no page allocator"); return false; }
    auto open = p->methods.open;
    if (open == nullptr) { edb_rt_Error (ctx, EDB_ERR_STORE_BOUND, p->name.c_str()); return false; }
    if (! open (p, pga, path)) return false;
    p->open = true;
    return true;
}

void closePager (edb_PageManager* p)
{
    if (p->state != nullptr)
        if (auto close = p->methods.close) close (p);
    // Both flags are cleared whether or not the page manager had any state to close.
    p->open = false;
    p->started = false;
}

bool onPager (const edb_Table* t, const void* pgm)
{
    // Matches tables whose store uses page manager pgm and that have open cursors; anyTable uses
    // it to refuse a close.
    return t->store != nullptr && t->store->pageManager == pgm && t->openCursors > 0;
}

/** Zero bytes and the empty text: the values of columns that get none. */
const uint8_t ZERO_VALUE[16] = {};
// The short-form empty string, which is the single byte 3.
const uint8_t EMPTY_TEXT[1] = { 3 };

const void* nullSentinel (const edb_Context* ctx, int32_t typeId)
{
    if (ctx == nullptr || ctx->registry == nullptr) return nullptr;
    const auto& s = ctx->registry->nullSentinels;
    // A type id outside the registry's table has no sentinel.
    return typeId >= 0 && size_t (typeId) < s.size() ? s[size_t (typeId)] : nullptr;
}

/** The value a column gets for a value pointer as the caller gave it. */
const void* resolveValue (const edb_Table* t, const void* const* values, size_t column)
{
    const auto& c = t->columns[column];
    const void* v = values != nullptr ? values[column] : nullptr;
    // EDB_VALUE_DEFAULT takes the column's default, which may itself be null and then falls
    // through to the steps below.
    if (v == EDB_VALUE_DEFAULT) v = c.defaultValue;
    if (v != nullptr) return v;
    // The fallback order is the type's null sentinel, then the empty text for a type of negative
    // size, and otherwise zero bytes.
    if (const void* s = nullSentinel (t->context, c.type->id)) return s;
    return c.type->size < 0 ? static_cast<const void*> (EMPTY_TEXT) : static_cast<const void*> (ZERO_VALUE);
}

bool checkUnique (edb_Table* t, const std::vector<const void*>& values, const edb_RowPlace* replacing)
{
    for (size_t i = 0; i < t->indexes.size(); ++i)
    {
        auto* ix = indexAt (t, i);
        // Only unique indexes that have an open instance are checked, and only on the value of
        // their first key column.
        if (ix->instance == nullptr || ! edb_index_is_unique (ix)) continue;
        // replacing names the row being replaced, so that row's own key does not count as taken.
        if (edb_index_key_taken (ix, values[size_t (ix->keyColumns[0])], replacing))
        {
            edb_rt_ErrorF (t->context, EDB_ERR_DUPLICATE_KEY, "duplicate key in unique index %s", ix->name.c_str());
            return false;
        }
    }
    return true;
}

/** Opens a store and, for a persistent store copy, tells it the one table whose records it
    holds, so every record read from the file is checked against that table. */
bool openStore (edb_Context* ctx, edb_Store* s, int32_t reason)
{
    if (! edb_store_open (ctx, s, reason)) return false;
    if (s->isCopy && s->kind == EDB_STORE_PERS)
        static_cast<edb_PersStore*> (s->instance)->table = tableOfCopy (ctx, s);
    return true;
}

bool openRequestedIndexes (edb_Context* ctx, const edb_Store* s)
{
    for (auto* t : tablesOf (ctx, s))
        if (! edb_index_open_requested (t)) return false;
    return true;
}

/** Records the layer's state as at creation. */
void resetLayerFields (edb_Context* ctx)
{
    // Table numbers restart at 1 and storesNotYetOpened is set again, so the next table creation
    // starts the storage anew.
    ctx->cursors.clear();
    ctx->cursorCounter = 0;
    ctx->changesPending = false;
    ctx->changedIndexes.clear();
    ctx->participants.clear();
    ctx->boundTables.clear();
    ctx->unboundTables.clear();
    for (auto& chain : ctx->tableNameChains) chain.clear();
    ctx->nextBoundTableNumber = 1;
    ctx->nextUnboundTableNumber = 1;
    ctx->storesNotYetOpened = true;
}

// The innermost error watch of this thread; each watch links outward to the one it was created
// inside.
thread_local edb_ErrorWatch* innermostWatch = nullptr;
}

// ---- error watch -------------------------------------------------------------------------

edb_ErrorWatch::edb_ErrorWatch (edb_Context* c) : context (c)
{
    // A watch made without a context does nothing, either when it is built or when it is
    // destroyed.
    if (context == nullptr) return;
    previous = context->errorCallback;
    outer = innermostWatch;
    innermostWatch = this;
    // The destructor restores the saved callback and the outer watch, so watches must end in the
    // reverse order of their creation, as scoped objects do.
    context->errorCallback = &edb_ErrorWatch::relay;
}

edb_ErrorWatch::~edb_ErrorWatch()
{
    if (context == nullptr) return;
    context->errorCallback = previous;
    innermostWatch = outer;
}

void edb_ErrorWatch::relay (int32_t code, const char* text, void* value)
{
    auto* w = innermostWatch;
    if (w == nullptr) return;
    // Every enclosing watch keeps its own first code, so an outer watch also sees an error raised
    // under an inner one.
    for (auto* o = w; o != nullptr; o = o->outer)
        if (o->first == 0) o->first = code;
    // The error is then passed to the callback that was installed when the innermost watch began.
    if (w->previous != nullptr) w->previous (code, text, value);
}

// ---- database start ------------------------------------------------------------------------

bool edb_pager_bind_all (edb_Context* ctx)
{
    if (ctx == nullptr) return false;
    edb_table_layer_attach (ctx);
    // Page managers marked initClosed stay closed; each other closed one opens on its FILE option,
    // and the first failure ends the bind.
    for (auto& p : ctx->pageManagers)
        if (! p->initClosed && ! p->open && ! openPager (ctx, p.get(), nullptr)) return false;
    return true;
}

bool edb_store_open_all (edb_Context* ctx, int32_t reason)
{
    if (ctx == nullptr) return false;
    for (size_t i = 0; i < ctx->stores.size(); ++i)
    {
        auto* s = ctx->stores[i].get();
        // Skipped here are stores not marked to open at start, declared stores with per-table
        // copies, and stores that are already open.
        if (! s->openAtStart || ! storeOpenable (s) || s->open) continue;
        // A store bound to a page manager waits until that page manager is open.
        if (s->boundToPageManager && (s->pageManager == nullptr || ! s->pageManager->open)) continue;
        if (! openStore (ctx, s, reason)) return false;
    }
    return true;
}

bool edb_storage_start (edb_Context* ctx)
{
    if (ctx == nullptr) return false;
    // Every open page manager is recovered first, then the requested indexes of tables with an
    // open store are opened, and only then are the page managers started.
    for (auto& p : ctx->pageManagers)
        if (p->open)
            if (auto recover = p->methods.recover; recover != nullptr && ! recover (p.get()))
                return false;
    for (auto* t : allTables (ctx))
    {
        // Placeholders, tables without indexes and tables whose store is closed are skipped.
        if (isPlaceholder (t) || t->indexes.empty() || ! edb_table_store_open (t)) continue;
        if (! edb_index_open_requested (t)) return false;
    }
    for (auto& p : ctx->pageManagers)
    {
        if (p->initClosed) continue;
        if (p->open)
            if (auto start = p->methods.start; start != nullptr && ! start (p.get()))
                return false;
        // started is set for each page manager not marked initClosed, even one that is closed and
        // so was not asked to start.
        p->started = true;
    }
    return true;
}

// ---- stores --------------------------------------------------------------------------------

bool edb_store_is_open (const edb_Store* s)
{
    if (s == nullptr) return false;
    // A bound store counts as open exactly when its page manager is open, whatever its own flag
    // says.
    if (s->boundToPageManager) return s->pageManager != nullptr && s->pageManager->open;
    return s->open;
}

bool edb_store_open (edb_Context* ctx, edb_Store* s, int32_t reason)
{
    if (s->open) { edb_rt_Error (ctx, EDB_ERR_STORE_OPEN, s->name.c_str()); return false; }
    // A bound store needs its page manager's state to exist, not merely the page manager itself.
    if (s->boundToPageManager && (s->pageManager == nullptr || s->pageManager->state == nullptr))
    {
        edb_rt_Error (ctx, EDB_ERR_STORE_NOT_OPEN, s->name.c_str());
        return false;
    }
    auto open = s->methods.open;
    if (open == nullptr) { edb_rt_Error (ctx, EDB_ERR_STORE_BOUND, s->name.c_str()); return false; }
    (void) reason;   // neither store kind distinguishes why it is opened
    void* instance = nullptr;
    {
        // The watch keeps the first code raised during the open, so errorCode holds it even when
        // the store reports only through the callback.
        edb_ErrorWatch watch (ctx);
        instance = open (ctx, s->path.c_str(), s->secondString.c_str(), s->options.c_str(), 8, nullptr, s->pageManager);
        s->errorCode = watch.firstCode();
    }
    if (instance == nullptr)
    {
        // An open that fails without reporting anything gets EDB_ERR_FILE_IO, so errorCode is
        // never 0 after a failure.
        if (s->errorCode == 0)
        {
            s->errorCode = EDB_ERR_FILE_IO;
            edb_rt_Error (ctx, s->errorCode, s->name.c_str());
        }
        return false;
    }
    s->instance = instance;
    s->open = true;
    // A mapped store loads all its rows into row slots as it opens. If the load fails, the tables
    // it reached are emptied and the store is closed again.
    if (s->kind == EDB_STORE_MMAP && ! edb_store_load_rows (ctx, s))
    {
        closeStoreAndEmpty (ctx, s);
        return false;
    }
    return true;
}

bool edb_store_open_named (edb_Context* ctx, const char* name, const char* path)
{
    auto* s = edb_rt_FindStore (ctx, name);
    if (s == nullptr) { edb_rt_Error (ctx, EDB_ERR_UNKNOWN_STORE, name); return false; }
    if (s->open) { edb_rt_Error (ctx, EDB_ERR_STORE_OPEN, name); return false; }
    // Bound stores open only together with their page manager, never by name.
    if (s->boundToPageManager) { edb_rt_Error (ctx, EDB_ERR_STORE_BOUND, name); return false; }
    if (path == nullptr || path[0] == 0) { edb_rt_Error (ctx, EDB_ERR_INCONSISTENT, "store open without a path"); return false; }
    edb_table_layer_attach (ctx);
    s->path = path;
    if (! openStore (ctx, s, EDB_OPEN_AT_RUN_TIME))
    {
        // The path is cleared on failure, so a later open has to supply a path again.
        s->path.clear();
        return false;
    }
    // If the requested indexes cannot be opened, the store is closed and its tables emptied again.
    if (! openRequestedIndexes (ctx, s))
    {
        closeStoreAndEmpty (ctx, s);
        return false;
    }
    return true;
}

bool edb_store_close_named (edb_Context* ctx, const char* name)
{
    auto* s = edb_rt_FindStore (ctx, name);
    if (s == nullptr) { edb_rt_Error (ctx, EDB_ERR_UNKNOWN_STORE, name); return false; }
    if (! s->open) { edb_rt_Error (ctx, EDB_ERR_STORE_NOT_OPEN, name); return false; }
    // A row set open on any table of the store blocks the close.
    if (hasOpenCursor (ctx, s)) { edb_rt_Error (ctx, EDB_ERR_UNCOMMITTED, "row set open on a table of the store"); return false; }
    closeStoreAndEmpty (ctx, s);
    return true;
}

bool edb_store_defragment (edb_Context* ctx, const char* name)
{
    auto* s = edb_rt_FindStore (ctx, name);
    if (s == nullptr) { edb_rt_Error (ctx, EDB_ERR_UNKNOWN_STORE, name); return false; }
    auto defrag = s->methods.defragReplace;
    if (s->kind != EDB_STORE_MMAP || s->boundToPageManager || defrag == nullptr)
    {
        edb_rt_Error (ctx, EDB_ERR_STORE_BOUND, name);
        return false;
    }
    // Pending changes block the defragmentation, and every row set is closed first because the
    // store's rows are about to be dropped.
    if (ctx->changesPending) { edb_rt_Error (ctx, EDB_ERR_UNCOMMITTED, name); return false; }
    edb_rs_CloseAll (ctx);
    const bool wasOpen = s->open;
    if (wasOpen) closeStoreAndEmpty (ctx, s);
    // The defragmentation runs on the closed file, with path as the store and temporaryPath as its
    // work file.
    bool ok = defrag (ctx, s->path.c_str(), s->temporaryPath.c_str());
    if (wasOpen)
        ok = openStore (ctx, s, EDB_OPEN_AT_RUN_TIME) && openRequestedIndexes (ctx, s) && ok;
    return ok;
}

bool edb_store_info (edb_Context* ctx, const char* name, int32_t kind, int64_t* value, const char** text)
{
    auto* s = edb_rt_FindStore (ctx, name);
    if (s == nullptr) { edb_rt_Error (ctx, EDB_ERR_UNKNOWN_STORE, name); return false; }
    // Kinds 3 and 4 are answered from the descriptor without needing an open store; for kind 4 a
    // bound store counts as open when its page manager is.
    if (kind == 3)
    {
        if (text != nullptr) *text = s->path.c_str();
        return true;
    }
    if (kind == 4)
    {
        if (value != nullptr) *value = edb_store_is_open (s) ? 1 : 0;
        return true;
    }
    if (! s->open) { edb_rt_Error (ctx, EDB_ERR_STORE_NOT_OPEN, name); return false; }
    auto info = s->methods.info;
    if (info == nullptr) { edb_rt_Error (ctx, EDB_ERR_STORE_BOUND, name); return false; }
    int64_t scratch = 0;
    // A null value pointer is replaced by a scratch slot, so the info method always has somewhere
    // to write.
    return info (s->instance, kind, value != nullptr ? value : &scratch);
}

bool edb_stores_reload (edb_Context* ctx)
{
    bool ok = true;
    // This works in two passes: every open mapped store is first closed and emptied, then each is
    // reopened with its requested indexes. A failure makes the result false, but the loop still
    // goes on.
    std::vector<edb_Store*> reopened;
    for (auto& s : ctx->stores)
        if (s->kind == EDB_STORE_MMAP && s->open)
        {
            closeStoreAndEmpty (ctx, s.get());
            reopened.push_back (s.get());
        }
    for (auto* s : reopened)
        if (! openStore (ctx, s, EDB_OPEN_AT_RUN_TIME) || ! openRequestedIndexes (ctx, s)) ok = false;
    return ok;
}

bool edb_pager_open_named (edb_Context* ctx, const char* name, const char* path)
{
    auto* p = edb_rt_FindPageManager (ctx, name);
    if (p == nullptr) { edb_rt_Error (ctx, EDB_ERR_UNKNOWN_STORE, name); return false; }
    if (p->open || p->state != nullptr) { edb_rt_Error (ctx, EDB_ERR_STORE_OPEN, name); return false; }
    edb_table_layer_attach (ctx);
    // An empty path counts as none, and the page manager's FILE option is used instead.
    if (! openPager (ctx, p, path != nullptr && path[0] != 0 ? path : nullptr)) return false;
    // The undo closes every open store of p, emptying their tables, then closes p; it returns
    // false so that a failing step can return it directly.
    auto undo = [&] {
        for (auto& s : ctx->stores)
            if (s->pageManager == p && s->open) closeStoreAndEmpty (ctx, s.get());
        closePager (p);
        return false;
    };
    // Copies were appended in table-creation order, so each table finds its own chain again.
    for (size_t i = 0; i < ctx->stores.size(); ++i)
    {
        auto* s = ctx->stores[i].get();
        if (s->pageManager != p || ! storeOpenable (s) || s->open) continue;
        if (! openStore (ctx, s, EDB_OPEN_AT_RUN_TIME)) return undo();
    }
    for (size_t i = 0; i < ctx->stores.size(); ++i)
        if (ctx->stores[i]->pageManager == p && ctx->stores[i]->open && ! openRequestedIndexes (ctx, ctx->stores[i].get()))
            return undo();
    // The page manager starts only after all its stores and their indexes are open.
    if (auto start = p->methods.start; start != nullptr && ! start (p)) return undo();
    p->started = true;
    return true;
}

bool edb_pager_close_named (edb_Context* ctx, const char* name)
{
    auto* p = edb_rt_FindPageManager (ctx, name);
    if (p == nullptr) { edb_rt_Error (ctx, EDB_ERR_UNKNOWN_STORE, name); return false; }
    if (! p->open) { edb_rt_Error (ctx, EDB_ERR_STORE_NOT_OPEN, name); return false; }
    // A page manager with session access set cannot be closed by name.
    if (p->sessionAccess != nullptr) { edb_rt_Error (ctx, EDB_ERR_STORE_BOUND, name); return false; }
    if (ctx->changesPending) { edb_rt_Error (ctx, EDB_ERR_UNCOMMITTED, name); return false; }
    if (anyTable (ctx, &onPager, p)) { edb_rt_Error (ctx, EDB_ERR_UNCOMMITTED, "row set open on a table of the page manager"); return false; }
    // Stores close before the page manager that holds their file.
    for (auto& s : ctx->stores)
        if (s->pageManager == p && s->open) closeStoreAndEmpty (ctx, s.get());
    closePager (p);
    return true;
}

// ---- tables --------------------------------------------------------------------------------

edb_Table* edb_table_find (edb_Context* ctx, const char* name)
{
    if (ctx == nullptr || name == nullptr) return nullptr;
    // Most calls name the table the call before named: a table found moves to the front of
    // its chain (the order within a chain means nothing else).
    auto& chain = ctx->tableNameChains[chainOf (name)];
    for (size_t i = 0; i < chain.size(); ++i)
        if (edb_table_name_equal (chain[i]->name, name))
        {
            edb_Table* t = chain[i];
            // With the chain [A, B, C], finding C at i = 2 rotates the chain to [C, A, B].
            if (i > 0) std::rotate (chain.begin(), chain.begin() + std::ptrdiff_t (i), chain.begin() + std::ptrdiff_t (i) + 1);
            return t;
        }
    return nullptr;
}

int32_t edb_table_column (const edb_Table* t, const char* name)
{
    for (size_t i = 0; i < t->columns.size(); ++i)
        if (edb_table_name_equal (t->columns[i].name, name)) return int32_t (i);
    // Returns -1 when no column has the name; names compare as edb_table_name_equal decides.
    return -1;
}

edb_Table* edb_table_create (edb_Context* ctx, const char* name, const char* storeName, bool bound, bool logged,
                             int32_t count, const char* const* columnNames, const char* const* typeNames,
                             const void* const* defaults)
{
    if (ctx == nullptr) return nullptr;
    if (count < 1 || columnNames == nullptr || typeNames == nullptr)
    {
        edb_rt_Error (ctx, EDB_ERR_COMPONENT, "table without columns");
        return nullptr;
    }
    std::vector<edb_ColumnDecl> decls;
    // defaults is optional, and without it every column's default is null.
    for (int32_t i = 0; i < count; ++i)
        decls.push_back ({ columnNames[i], typeNames[i], defaults != nullptr ? defaults[i] : nullptr });
    // An unbound table passes a null store name, while a bound table with no name passes an empty
    // one.
    const char* on = bound ? (storeName != nullptr ? storeName : "") : nullptr;
    // An empty store name is refused only when stores are declared; with no stores at all the
    // table simply gets none.
    if (bound && on[0] == 0 && ! ctx->stores.empty())
    {
        edb_rt_Error (ctx, EDB_ERR_UNKNOWN_STORE, "table bound to no named store");
        return nullptr;
    }
    return edb_table_create_in (ctx, name, on, logged, decls.data(), decls.size());
}

namespace
{
/** Step 1 of a creation: every column has a name and a type. */
bool columnsDeclared (edb_Context* ctx, const edb_ColumnDecl* columns, size_t count)
{
    if (count == 0 || columns == nullptr)
    {
        edb_rt_Error (ctx, EDB_ERR_COMPONENT, "table without columns");
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        if (columns[i].name == nullptr || columns[i].typeName == nullptr)
        {
            edb_rt_Error (ctx, EDB_ERR_COMPONENT, "column without name or type");
            return false;
        }
    return true;
}

/** Step 2: the first table starts the storage: page files and store files open here. */
bool storageStarted (edb_Context* ctx)
{
    // Storage starts only once: the flag is cleared before starting and set back on failure, so
    // the next creation tries again.
    if (! ctx->storesNotYetOpened) return true;
    ctx->storesNotYetOpened = false;
    if (! edb_pager_bind_all (ctx) || ! edb_store_open_all (ctx, EDB_OPEN_AT_START))
    {
        ctx->storesNotYetOpened = true;
        return false;
    }
    return true;
}

/** Step 3: the declared store the table goes to; null for none. False for an unknown name. */
bool findDeclaredStore (edb_Context* ctx, const char* storeName, edb_Store*& store)
{
    store = nullptr;
    // No name, an empty name or a context without stores means the table gets no store, which is
    // not an error.
    if (storeName == nullptr || storeName[0] == 0 || ctx->stores.empty()) return true;
    store = edb_rt_FindStore (ctx, storeName);
    if (store != nullptr) return true;
    edb_rt_Error (ctx, EDB_ERR_UNKNOWN_STORE, storeName);
    return false;
}

/** Step 4: a store with per-table copies gets one for this table, listed with the context's
    stores and not yet open. False when out of memory; copy stays null for other stores. */
bool makeStoreCopy (edb_Context* ctx, edb_Store* store, edb_Store*& copy)
{
    copy = nullptr;
    if (store == nullptr || ! store->perTableCopies) return true;
    // The copy starts as a field copy of the declared store; it is then marked as a copy, pointed
    // back at the declared store and detached from any instance.
    auto made = std::unique_ptr<edb_Store> (new (std::nothrow) edb_Store (*store));
    if (made == nullptr) { edb_rt_OutOfMemory (ctx); return false; }
    made->isCopy = true;
    made->declaredStore = store;
    made->instance = nullptr;
    made->open = false;
    copy = made.get();
    // The context owns the copy, and the raw pointer stays valid until the copy is erased from
    // ctx->stores.
    ctx->stores.push_back (std::move (made));
    return true;
}

/** Undoes step 4. */
void forgetStoreCopy (edb_Context* ctx, edb_Store* copy)
{
    if (copy == nullptr) return;
    closeInstance (copy);
    auto& v = ctx->stores;
    // Every entry owning this copy is erased, which also destroys the copy.
    v.erase (std::remove_if (v.begin(), v.end(), [copy] (const auto& s) { return s.get() == copy; }), v.end());
}

/** Step 6: the new table t takes over the rows a placeholder of its number collected from
    its store, and the placeholder goes. False (t undone, placeholder gone) when those rows
    do not fit the table's columns. */
bool adoptPlaceholder (edb_Context* ctx, edb_Table* placeholder, edb_Table* t, const edb_Store* store)
{
    // Rows are adopted only when the placeholder collected them from this table's declared store.
    if (placeholder->store == store)
    {
        if (! adoptedRowsFit (placeholder, t))
        {
            dropBlocks (placeholder);   // the rows stay in their file as they are
            delete placeholder;
            undoCreation (ctx, t);
            return false;
        }
        // The row blocks move to t, and the placeholder's block pointers are cleared so that
        // deleting it leaves them alone.
        t->firstBlock = placeholder->firstBlock;
        t->lastBlock = placeholder->lastBlock;
        t->freeBlocks = std::move (placeholder->freeBlocks);
        t->rowCount = placeholder->rowCount;
        placeholder->firstBlock = placeholder->lastBlock = nullptr;
    }
    else
    {
        // Records of another store under this number cannot be this table's rows; they
        // stay in their file untouched and unseen.
        dropBlocks (placeholder);
    }
    delete placeholder;   // its slot in the number array now holds the new table
    return true;
}
}

edb_Table* edb_table_create_in (edb_Context* ctx, const char* name, const char* storeName, bool logged,
                                const edb_ColumnDecl* columns, size_t count)
{
    if (ctx == nullptr) return nullptr;
    edb_table_layer_attach (ctx);
    if (! columnsDeclared (ctx, columns, count) || ! storageStarted (ctx)) return nullptr;
    edb_Store* store = nullptr;
    edb_Store* copy = nullptr;
    if (! findDeclaredStore (ctx, storeName, store) || ! makeStoreCopy (ctx, store, copy)) return nullptr;

    // Step 5: the descriptor, in the place of a placeholder of the same number if there is one.
    edb_Table* placeholder = nullptr;
    if (store != nullptr)
    {
        // A placeholder is looked up only for a table with a store, and only at
        // nextBoundTableNumber.
        auto* existing = edb_table_by_number (ctx, uint32_t (ctx->nextBoundTableNumber));
        if (existing != nullptr && isPlaceholder (existing)) placeholder = existing;
    }
    // The table is given its own copy when one was made, otherwise the declared store.
    auto* t = edb_table_create (ctx, name, columns, count, copy != nullptr ? copy : store);
    if (t == nullptr) { forgetStoreCopy (ctx, copy); return nullptr; }
    if (! logged) t->flags |= EDB_TABLE_NOT_LOGGED;
    if (copy != nullptr) t->flags |= EDB_TABLE_OWN_STORE_COPY;
    if (placeholder != nullptr && ! adoptPlaceholder (ctx, placeholder, t, store))
    {
        forgetStoreCopy (ctx, copy);
        return nullptr;
    }

    // Step 7: the table's own store copy opens now when its page manager already is.
    if (copy != nullptr && copy->pageManager != nullptr && copy->pageManager->open
        && ! openStore (ctx, copy, EDB_OPEN_AT_START))
    {
        // Reached only when the copy's page manager was already open but the copy failed to open;
        // a copy whose page manager is still closed opens later with it in edb_pager_open_named.
        undoCreation (ctx, t);
        forgetStoreCopy (ctx, copy);
        return nullptr;
    }
    // The table joins its name chain only after creation can no longer fail, so a creation that
    // was undone can never be found by name.
    ctx->tableNameChains[chainOf (t->name.c_str())].push_back (t);
    return t;
}

void edb_table_empty (edb_Table* t)
{
    if (t == nullptr) return;
    // Indexes close, heap records are freed and blocks are dropped, but the descriptor and its
    // columns remain.
    edb_index_close_all (t);
    freeHeapRecords (t);
    dropBlocks (t);
}

void edb_table_drop (edb_Table* t)
{
    if (t == nullptr) return;
    auto* ctx = t->context;
    if (ctx != nullptr)
    {
        // A copy of the cursor list is walked because closing a cursor may change ctx->cursors.
        const std::vector<edb_Cursor*> open (ctx->cursors);
        for (auto* c : open)
            if (c->table == t) edb_rs_Close (c);
        auto& chain = ctx->tableNameChains[chainOf (t->name.c_str())];
        chain.erase (std::remove (chain.begin(), chain.end(), t), chain.end());
    }
    edb_index_drop_all (t);
    freeHeapRecords (t);
    // Read before edb_table_free, after which t is no longer used.
    edb_Store* copy = (t->flags & EDB_TABLE_OWN_STORE_COPY) != 0 ? t->store : nullptr;
    const bool unbound = (t->flags & EDB_TABLE_UNBOUND) != 0;
    edb_table_free (t);
    if (ctx == nullptr) return;
    if (copy != nullptr)
    {
        // Only the table's own store copy is closed and removed; a shared store stays as it is.
        closeInstance (copy);
        auto& v = ctx->stores;
        v.erase (std::remove_if (v.begin(), v.end(), [copy] (const auto& s) { return s.get() == copy; }), v.end());
    }
    if (unbound)
    {
        auto& list = ctx->unboundTables;
        while (! list.empty() && list.back() == nullptr) list.pop_back();
        // Trailing null entries are trimmed and the next number follows the new size, with a
        // minimum of 1: [x, y, null, null] gives size 2 and next number 2.
        ctx->nextUnboundTableNumber = std::max<int32_t> (1, int32_t (list.size()));
    }
}

bool edb_table_store_open (const edb_Table* t)
{
    // A table without a store counts as open.
    return t->store == nullptr || t->store->open;
}

bool edb_table_on_pages (const edb_Table* t) { return isPersistent (t); }

bool edb_table_owns_record (const edb_Table* t, const uint8_t* record)
{
    // Tables with their own store copy or with headerless records own every record they meet; any
    // other table checks the table number in the record header.
    return (t->flags & (EDB_TABLE_OWN_STORE_COPY | EDB_TABLE_HEADERLESS)) != 0
        || edb_record_table_number (record) == t->number;
}

int64_t edb_table_row_count (edb_Table* t)
{
    if (! edb_table_store_open (t))
    {
        edb_rt_Error (t->context, EDB_ERR_TABLE_STORE_CLOSED, t->name.c_str());
        return -1;
    }
    // Non-persistent tables answer from the count kept in memory.
    if (! isPersistent (t)) return t->rowCount;
    auto next = t->store->methods.next;
    if (next == nullptr) return 0;
    edb_ErrorWatch watch (t->context);
    int64_t n = 0;
    uint32_t page = PERS_START, slot = 0;
    // Persistent tables count by walking every record of the store from PERS_START and keeping
    // those the table owns; any error raised during the walk gives -1.
    while (const uint8_t* r = next (t->store->instance, &page, &slot))
        if (edb_table_owns_record (t, r)) ++n;
    return watch.failed() ? -1 : n;
}

bool edb_table_writable (const edb_Table* t)
{
    auto* ctx = t->context;
    // Only a fatal context refuses writes, and it reports its fatal code.
    if (ctx != nullptr && ctx->fatal)
    {
        edb_rt_Error (ctx, ctx->fatalCode, "database in fatal state");
        return false;
    }
    return true;
}

const void* edb_table_column_value (const edb_Table* t, const uint8_t* record, int32_t column)
{
    if (record == nullptr || column < 0 || size_t (column) >= t->columns.size()) return nullptr;
    const uint8_t* v = edb_column_address (t, record, column);
    const auto* type = t->columns[size_t (column)].type;
    // A value equal to its type's null sentinel reads as null; a type without a sentinel or
    // without an equality never reads as null.
    if (const void* sentinel = nullSentinel (t->context, type->id))
        if (auto equal = edb_type_equality (type->id); equal != nullptr && equal (v, sentinel)) return nullptr;
    return v;
}

bool edb_store_load_rows (edb_Context* ctx, edb_Store* store)
{
    if (store->kind != EDB_STORE_MMAP) return true;
    if (store->instance == nullptr) { edb_rt_Error (ctx, EDB_ERR_STORE_NOT_OPEN, store->name.c_str()); return false; }
    auto next = store->methods.next;
    if (next == nullptr) return false;
    // Resets the store's iteration, so the walk below starts at the store's first record.
    static_cast<edb_MmapStore*> (store->instance)->iterationStarted = false;
    uint32_t chunk = 0, slot = 0;
    while (uint8_t* r = next (store->instance, &chunk, &slot))
    {
        const uint32_t number = edb_record_table_number (r);
        // Table number 0, or a chunk too large for the 26 bits of a row word, marks the file as
        // damaged and stops the load.
        if (number == 0 || chunk >= (1u << 26))
        {
            edb_rt_Error (ctx, EDB_ERR_FILE_DAMAGED, "record without table");
            return false;
        }
        // Deletes at commit find a record by the slot in its header: it must be the slot it is in.
        if (edb_record_slot (r) != slot)
        {
            edb_rt_Error (ctx, EDB_ERR_FILE_DAMAGED, "record in the wrong slot");
            return false;
        }
        auto* t = tableForNumber (ctx, store, number);
        if (t == nullptr) return false;
        if (t->store != store) continue;   // a record of a table of another store: left as it is
        auto* row = edb_rowslot_alloc (t);
        if (row == nullptr) return false;
        // The slot's own index bits 0-2 are kept, the chunk is stored above them, and the record
        // is marked as lying in the store.
        row->word = (row->word & 7) | (chunk << 3) | EDB_ROW_IN_STORE;
        row->record = r;
        ++t->rowCount;
    }
    return true;
}

// ---- rows ----------------------------------------------------------------------------------

bool edb_row_insert (edb_Table* t, const void* const* values, edb_RowPlace* out, const edb_RowPlace* replacing)
{
    auto* ctx = t->context;
    if (! edb_table_writable (t)) return false;
    if (! edb_table_store_open (t))
    {
        edb_rt_Error (ctx, EDB_ERR_TABLE_STORE_CLOSED, t->name.c_str());
        return false;
    }
    std::vector<const void*> vals (t->columns.size());
    for (size_t i = 0; i < vals.size(); ++i) vals[i] = resolveValue (t, values, i);
    // Values are resolved and unique keys checked before anything is built, so a refused insert
    // changes nothing.
    if (! checkUnique (t, vals, replacing)) return false;

    if (isPersistent (t))
    {
        // changesPending is set before the record is built, so it stays set even when the build
        // fails.
        if (ctx != nullptr) ctx->changesPending = true;
        uint32_t page = 0, slot = 0;
        uint8_t* r = edb_record_build (t, vals.data(), t->store, &page, &slot, nullptr);
        if (r == nullptr) return false;
        // Headerless records carry no slot; any other record gets the slot it was placed in.
        if ((t->flags & EDB_TABLE_HEADERLESS) == 0) edb_record_set_slot (r, slot);
        edb_RowSlot row { (page << 3) | EDB_ROW_IN_STORE, r };
        const bool ok = edb_index_insert_all (t, &row, page, slot);
        // When the index insert fails, the newly built record is freed in the store.
        if (! ok) t->store->methods.freeRecord (t->store->instance, page, slot);
        // The store's hold on the record is released whether or not indexing succeeded.
        if (auto release = t->store->methods.release) release (t->store->instance, page, slot);
        if (! ok) return false;
        // Persistent rows have no row slot, so out names them by page and slot.
        if (out != nullptr) *out = { nullptr, page, slot };
        return true;
    }
    auto* row = edb_rowslot_alloc (t);
    if (row == nullptr) return false;
    edb_rowslot_clear (row);
    uint8_t* r = edb_record_build (t, vals.data(), nullptr, nullptr, nullptr, nullptr);
    // The build failed, so the row slot is given back unused.
    if (r == nullptr)
    {
        releaseSlot (t, row);
        return false;
    }
    row->record = r;
    if (! edb_index_insert_all (t, row, 0, 0))
    {
        // The indexes refused the row, so the heap record and the slot are both given back.
        edb_heap_Free (r);
        releaseSlot (t, row);
        return false;
    }
    if (isLogged (t))
    {
        // A logged insert is marked uncommitted in its row word and in its block's insert mask,
        // goes into the transaction log, and leaves rowCount unchanged. An unlogged insert adds to
        // rowCount at once.
        row->word |= EDB_ROW_UNCOMMITTED;
        edb_RowBlock* b = edb_row_block_of (row);
        b->inserted = uint8_t (b->inserted | (1u << (row->word & 7)));
        edb_tx_LogInsert (ctx, t, row);
    }
    else
        ++t->rowCount;
    if (out != nullptr) *out = { row, 0, 0 };
    return true;
}

bool edb_row_delete (edb_Table* t, edb_RowSlot* row, uint32_t block, uint32_t slot, bool releaseStore)
{
    auto* ctx = t->context;
    if (! edb_table_writable (t)) return false;
    if (isPersistent (t))
    {
        auto* store = t->store;
        if (store->instance == nullptr) { edb_rt_Error (ctx, EDB_ERR_TABLE_STORE_CLOSED, t->name.c_str()); return false; }
        uint8_t* r = store->methods.record (store->instance, block, slot);
        if (r == nullptr)
        {
            edb_rt_Error (ctx, EDB_ERR_INTERNAL, "no such row");
            return false;
        }
        edb_RowSlot tmp { (block << 3) | EDB_ROW_IN_STORE, r };
        const bool ok = edb_index_delete_all (t, &tmp, block, slot);
        // The store's hold is released before the result is checked, so a failed index delete
        // still releases the record.
        if (auto release = store->methods.release) release (store->instance, block, slot);
        if (! ok) return false;
        // changesPending is set only after the indexes have accepted the delete.
        if (ctx != nullptr) ctx->changesPending = true;
        return store->methods.freeRecord (store->instance, block, slot);
    }
    if (row == nullptr || row->record == nullptr) { edb_rt_Error (ctx, EDB_ERR_INTERNAL, "no row"); return false; }
    if (! edb_index_delete_all (t, row, 0, 0)) return false;
    // A heap record is freed. A store record is freed in the store only when releaseStore is set,
    // using the chunk from the row word and the slot from the record header.
    if ((row->word & EDB_ROW_IN_STORE) == 0) edb_heap_Free (row->record);
    else if (releaseStore && t->store != nullptr && t->store->instance != nullptr)
    {
        const uint32_t chunk = (row->word >> 3) & 0x3FFFFFF;
        t->store->methods.freeRecord (t->store->instance, chunk, edb_record_slot (row->record));
    }
    // Rows flagged EDB_ROW_FREE are not in rowCount, so nothing is subtracted for them.
    if ((row->word & EDB_ROW_FREE) == 0) --t->rowCount;
    releaseSlot (t, row);
    return true;
}

bool edb_row_commit_to_store (edb_Table* t, edb_RowSlot* row)
{
    auto* store = t->store;
    auto alloc = store != nullptr ? store->methods.alloc : nullptr;
    if (alloc == nullptr || store->instance == nullptr || row->record == nullptr)
    {
        edb_rt_Error (t->context, EDB_ERR_TABLE_STORE_CLOSED, t->name.c_str());
        return false;
    }
    // Moves a heap record into the store: space of the record's length is allocated, the bytes are
    // copied, the heap block is freed and the row slot is pointed at the new copy.
    const uint32_t size = edb_record_length (t, row->record);
    uint32_t chunk = 0, slot = 0;
    uint8_t* r = alloc (store->instance, size, &chunk, &slot);
    if (r == nullptr) return false;
    // A chunk beyond the 26 bits of a row word cannot be addressed, so the allocation is undone
    // and reported as EDB_ERR_FULL.
    if (chunk >= (1u << 26))
    {
        store->methods.freeRecord (store->instance, chunk, slot);
        edb_rt_Error (t->context, EDB_ERR_FULL, t->name.c_str());
        return false;
    }
    std::memcpy (r, row->record, size);
    edb_heap_Free (row->record);
    row->record = r;
    row->word = (row->word & 7) | (chunk << 3) | EDB_ROW_IN_STORE;
    // The slot goes into the record header, which is where a delete at commit looks for it.
    edb_record_set_slot (r, slot);
    return true;
}

uint8_t* edb_row_record (edb_Table* t, uint32_t block, uint32_t slot)
{
    if (t->store == nullptr || t->store->instance == nullptr) return nullptr;
    return t->store->methods.record (t->store->instance, block, slot);
}

bool edb_row_release (edb_Table* t, uint32_t block, uint32_t slot)
{
    if (t->store == nullptr || t->store->instance == nullptr) return false;
    auto release = t->store->methods.release;
    // A store without a release method needs no release, and that counts as success.
    return release == nullptr || release (t->store->instance, block, slot);
}

void edb_table_free_block (edb_Table* t, edb_RowBlock* b)
{
    // Unlinks b from the block list, moving firstBlock or lastBlock when b is at an end; the
    // records in its slots are not freed here.
    if (b->prev != nullptr) b->prev->next = b->next;
    else t->firstBlock = b->next;
    if (b->next != nullptr) b->next->prev = b->prev;
    else t->lastBlock = b->prev;
    auto& f = t->freeBlocks;
    f.erase (std::remove (f.begin(), f.end(), b), f.end());
    delete b;
}

// ---- the context ---------------------------------------------------------------------------

void edb_table_layer_attach (edb_Context* ctx)
{
    // Installs edb_context_close as the context's storage close hook; the entry points that start
    // storage or open it by name call this first.
    if (ctx != nullptr) ctx->storageClose = &edb_context_close;
}

void edb_context_close (edb_Context* ctx)
{
    if (ctx == nullptr) return;
    edb_rs_CloseAll (ctx);
    // A context in a fatal state skips ending the transaction.
    if (! ctx->fatal) edb_tx_End (ctx, false);
    // A copy of the table list is walked because freeing tables changes the lists.
    for (auto* t : allTables (ctx))
    {
        edb_index_drop_all (t);
        freeHeapRecords (t);
        edb_table_free (t);
    }
    // Persistent stores close their chains before their page manager closes the file.
    for (auto& s : ctx->stores) closeInstance (s.get());
    auto& v = ctx->stores;
    // Store copies are removed, while declared stores stay for a later start.
    v.erase (std::remove_if (v.begin(), v.end(), [] (const auto& s) { return s->isCopy; }), v.end());
    for (auto& p : ctx->pageManagers) closePager (p.get());
    edb_index_free_kind_options (ctx);
    // Resetting the fields sets storesNotYetOpened, so the next table creation starts the storage
    // again.
    resetLayerFields (ctx);
}
