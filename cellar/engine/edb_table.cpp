#include "cellar/engine/edb_table.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <new>

#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_index.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/mmap.h"
#include "cellar/engine/pers.h"

namespace
{
using AllocFn = uint8_t* (*) (void*, uint32_t, uint32_t*, uint32_t*);
using RecordFn = uint8_t* (*) (void*, uint32_t, uint32_t);
using FreeFn = bool (*) (void*, uint32_t, uint32_t);
using NextFn = uint8_t* (*) (void*, uint32_t*, uint32_t*);
using ReleaseFn = bool (*) (void*, uint32_t, uint32_t);

bool nameEqual (const std::string& a, const char* b)
{
    if (b == nullptr) return false;
    const std::string ha = a.substr (0, a.find ('('));
    const char* paren = std::strchr (b, '(');
    const size_t lenB = paren != nullptr ? size_t (paren - b) : std::strlen (b);
    if (ha.size() != lenB) return false;
    for (size_t i = 0; i < lenB; ++i)
        if (std::toupper (static_cast<unsigned char> (ha[i])) != std::toupper (static_cast<unsigned char> (b[i])))
            return false;
    return true;
}

bool isPersistent (const edb_Table* t) { return t->store != nullptr && t->store->kind == EDB_STORE_PERS; }

bool isPlaceholder (const edb_Table* t) { return t->columns.empty() && t->name.empty(); }

edb_RowBlock* blockOf (edb_RowSlot* row)
{
    edb_RowSlot* first = row - (row->word & 7);
    return reinterpret_cast<edb_RowBlock*> (reinterpret_cast<char*> (first) - offsetof (edb_RowBlock, slots));
}

/** Gives a row slot back to its block: the slot is cleared and the block has room again. */
void releaseSlot (edb_Table* t, edb_RowSlot* row)
{
    edb_rowslot_clear (row);
    auto* b = blockOf (row);
    const uint32_t used = b->counter & 0xF;
    if (used > 0)
    {
        b->counter = (b->counter & ~0xFu) | (used - 1);
        if (used == 8) t->freeBlocks.push_back (b);
    }
}

void freeHeapRecords (edb_Table* t)
{
    for (auto* b = t->firstBlock; b != nullptr; b = b->next)
        for (auto& s : b->slots)
        {
            if (s.record != nullptr && (s.word & EDB_ROW_IN_STORE) == 0) edb_heap_Free (s.record);
            s.record = nullptr;
        }
}

void dropBlocks (edb_Table* t)
{
    for (auto* b = t->firstBlock; b != nullptr;)
    {
        auto* next = b->next;
        delete b;
        b = next;
    }
    t->firstBlock = t->lastBlock = nullptr;
    t->freeBlocks.clear();
}

/** A placeholder descriptor for a table number met in a store before its table exists. */
edb_Table* placeholderFor (edb_Context* ctx, edb_Store* store, uint32_t number)
{
    if (auto* t = edb_table_by_number (ctx, number)) return t;
    auto* t = new (std::nothrow) edb_Table;
    if (t == nullptr) { edb_rt_OutOfMemory (ctx); return nullptr; }
    t->context = ctx;
    t->number = number;
    t->store = store;
    if (ctx->boundTables.size() < number) ctx->boundTables.resize (number, nullptr);
    ctx->boundTables[number - 1] = t;
    return t;
}
}

edb_Table* edb_table_find (edb_Context* ctx, const char* name)
{
    if (ctx == nullptr) return nullptr;
    for (auto* list : { &ctx->boundTables, &ctx->unboundTables })
        for (auto* t : *list)
            if (t != nullptr && ! isPlaceholder (t) && nameEqual (t->name, name)) return t;
    return nullptr;
}

edb_Table* edb_table_create_in (edb_Context* ctx, const char* name, const char* storeName, bool logged,
                                const edb_ColumnDecl* columns, size_t count)
{
    edb_Store* store = nullptr;
    if (storeName != nullptr && storeName[0] != 0 && ! ctx->stores.empty())
    {
        store = edb_rt_FindStore (ctx, storeName);
        if (store == nullptr)
        {
            edb_rt_Error (ctx, EDB_ERR_UNKNOWN_STORE, storeName);
            return nullptr;
        }
    }
    edb_Table* placeholder = nullptr;
    if (store != nullptr)
    {
        auto* existing = edb_table_by_number (ctx, uint32_t (ctx->nextBoundTableNumber));
        if (existing != nullptr && isPlaceholder (existing)) placeholder = existing;
    }
    auto* t = edb_table_create (ctx, name, columns, count, store);
    if (t == nullptr) return nullptr;
    if (! logged) t->flags |= EDB_TABLE_NOT_LOGGED;
    if (placeholder != nullptr)
    {
        if (placeholder->store == store)
        {
            t->firstBlock = placeholder->firstBlock;
            t->lastBlock = placeholder->lastBlock;
            t->freeBlocks = std::move (placeholder->freeBlocks);
            placeholder->firstBlock = placeholder->lastBlock = nullptr;
        }
        else
        {
            // Rows of another store under this number: they cannot belong to this table.
            freeHeapRecords (placeholder);
            dropBlocks (placeholder);
        }
        delete placeholder;   // its list slot now holds the new table
    }
    return t;
}

void edb_table_empty (edb_Table* t)
{
    edb_index_close_all (t);
    freeHeapRecords (t);
    dropBlocks (t);
}

void edb_table_drop (edb_Table* t)
{
    if (t == nullptr) return;
    edb_index_drop_all (t);
    freeHeapRecords (t);
    edb_table_free (t);
}

size_t edb_table_row_count (const edb_Table* t)
{
    size_t n = 0;
    for (auto* b = t->firstBlock; b != nullptr; b = b->next)
        for (const auto& s : b->slots)
            if (s.record != nullptr && (s.word & EDB_ROW_FREE) == 0) ++n;
    return n;
}

bool edb_store_load_rows (edb_Context* ctx, edb_Store* store)
{
    if (store->kind != EDB_STORE_MMAP) return true;
    if (store->instance == nullptr) { edb_rt_Error (ctx, EDB_ERR_STORE_NOT_OPEN, store->name.c_str()); return false; }
    auto next = reinterpret_cast<NextFn> (store->slots[9]);
    if (next == nullptr) return false;
    static_cast<edb_MmapStore*> (store->instance)->iterationStarted = false;
    uint32_t chunk = 0, slot = 0;
    while (uint8_t* r = next (store->instance, &chunk, &slot))
    {
        const uint32_t number = edb_record_table_number (r);
        if (number == 0 || chunk >= (1u << 26))
        {
            edb_rt_Error (ctx, EDB_ERR_FILE_DAMAGED, "record without table");
            return false;
        }
        auto* t = placeholderFor (ctx, store, number);
        if (t == nullptr) return false;
        if (t->store != store)
        {
            edb_rt_Error (ctx, EDB_ERR_FILE_DAMAGED, "record of a table of another store");
            return false;
        }
        auto* row = edb_rowslot_alloc (t);
        if (row == nullptr) return false;
        row->word = (row->word & 7) | (chunk << 3) | EDB_ROW_IN_STORE;
        row->record = r;
    }
    return true;
}

bool edb_row_insert (edb_Table* t, const void* const* values, edb_RowSlot** outRow, uint32_t* outBlock, uint32_t* outSlot)
{
    auto* ctx = t->context;
    if (ctx != nullptr && ctx->fatal)
    {
        edb_rt_Error (ctx, ctx->fatalCode, "database in fatal state");
        return false;
    }
    if (t->store != nullptr && t->store->instance == nullptr)
    {
        edb_rt_Error (ctx, EDB_ERR_TABLE_STORE_CLOSED, t->name.c_str());
        return false;
    }
    if (isPersistent (t))
    {
        if (ctx != nullptr) ctx->transactionState = 2;
        uint32_t page = 0, slot = 0;
        uint8_t* r = edb_record_build (t, values, t->store, &page, &slot, nullptr);
        if (r == nullptr) return false;
        if ((t->flags & EDB_TABLE_HEADERLESS) == 0) edb_record_set_slot (r, slot);
        edb_RowSlot row { (page << 3) | EDB_ROW_IN_STORE, r };
        bool ok = true;
        size_t done = 0;
        for (; done < t->indexes.size() && ok; ++done)
            ok = edb_index_insert (static_cast<edb_Index*> (t->indexes[done]), &row, page, slot);
        if (! ok)
        {
            for (size_t i = 0; i + 1 < done; ++i)
                edb_index_delete (static_cast<edb_Index*> (t->indexes[i]), &row, page, slot);
            reinterpret_cast<FreeFn> (t->store->slots[6]) (t->store->instance, page, slot);
        }
        if (auto release = reinterpret_cast<ReleaseFn> (t->store->slots[12]))
            release (t->store->instance, page, slot);
        if (! ok) return false;
        if (outBlock != nullptr) *outBlock = page;
        if (outSlot != nullptr) *outSlot = slot;
        if (outRow != nullptr) *outRow = nullptr;
        return true;
    }
    auto* row = edb_rowslot_alloc (t);
    if (row == nullptr) return false;
    edb_rowslot_clear (row);
    uint8_t* r = edb_record_build (t, values, nullptr, nullptr, nullptr, nullptr);
    if (r == nullptr)
    {
        releaseSlot (t, row);
        return false;
    }
    row->record = r;
    if ((t->flags & EDB_TABLE_NOT_LOGGED) == 0)
    {
        row->word |= EDB_ROW_UNCOMMITTED;
        blockOf (row)->counter |= 0x10;   // on the changed-block list until the transaction ends
        if (ctx != nullptr) ctx->transactionState = 2;
    }
    size_t done = 0;
    bool ok = true;
    for (; done < t->indexes.size() && ok; ++done)
        ok = edb_index_insert (static_cast<edb_Index*> (t->indexes[done]), row, 0, 0);
    if (! ok)
    {
        for (size_t i = 0; i + 1 < done; ++i) edb_index_delete (static_cast<edb_Index*> (t->indexes[i]), row, 0, 0);
        edb_heap_Free (r);
        releaseSlot (t, row);
        return false;
    }
    if (outRow != nullptr) *outRow = row;
    if (outBlock != nullptr) *outBlock = 0;
    if (outSlot != nullptr) *outSlot = 0;
    return true;
}

bool edb_row_delete (edb_Table* t, edb_RowSlot* row, uint32_t block, uint32_t slot, bool releaseStore)
{
    auto* ctx = t->context;
    if (ctx != nullptr && ctx->fatal)
    {
        edb_rt_Error (ctx, ctx->fatalCode, "database in fatal state");
        return false;
    }
    if (isPersistent (t))
    {
        auto* store = t->store;
        if (store->instance == nullptr) { edb_rt_Error (ctx, EDB_ERR_TABLE_STORE_CLOSED, t->name.c_str()); return false; }
        uint8_t* r = reinterpret_cast<RecordFn> (store->slots[5]) (store->instance, block, slot);
        if (r == nullptr) return false;
        edb_RowSlot tmp { (block << 3) | EDB_ROW_IN_STORE, r };
        const bool ok = edb_index_delete_all (t, &tmp, block, slot);
        if (auto release = reinterpret_cast<ReleaseFn> (store->slots[12])) release (store->instance, block, slot);
        if (! ok) return false;
        if (ctx != nullptr) ctx->transactionState = 2;
        return reinterpret_cast<FreeFn> (store->slots[6]) (store->instance, block, slot);
    }
    if (row == nullptr || row->record == nullptr) { edb_rt_Error (ctx, EDB_ERR_INTERNAL, "no row"); return false; }
    if (! edb_index_delete_all (t, row, 0, 0)) return false;
    row->word &= ~EDB_ROW_UNCOMMITTED;
    if ((row->word & EDB_ROW_IN_STORE) == 0) edb_heap_Free (row->record);
    else if (releaseStore && t->store != nullptr && t->store->instance != nullptr)
    {
        const uint32_t chunk = (row->word >> 3) & 0x3FFFFFF;
        if (! reinterpret_cast<FreeFn> (t->store->slots[6]) (t->store->instance, chunk, edb_record_slot (row->record)))
            return false;
    }
    releaseSlot (t, row);
    return true;
}

bool edb_row_commit_to_store (edb_Table* t, edb_RowSlot* row)
{
    auto* store = t->store;
    if (store == nullptr || store->instance == nullptr || row->record == nullptr) return false;
    const uint32_t size = edb_record_length (t, row->record);
    uint32_t chunk = 0, slot = 0;
    uint8_t* r = reinterpret_cast<AllocFn> (store->slots[4]) (store->instance, size, &chunk, &slot);
    if (r == nullptr) return false;
    std::memcpy (r, row->record, size);
    edb_heap_Free (row->record);
    row->record = r;
    row->word = (row->word & 7) | (chunk << 3) | EDB_ROW_IN_STORE;
    edb_record_set_slot (r, slot);
    return true;
}

uint8_t* edb_row_record (edb_Table* t, uint32_t block, uint32_t slot)
{
    if (t->store == nullptr || t->store->instance == nullptr) return nullptr;
    return reinterpret_cast<RecordFn> (t->store->slots[5]) (t->store->instance, block, slot);
}

bool edb_row_release (edb_Table* t, uint32_t block, uint32_t slot)
{
    if (t->store == nullptr || t->store->instance == nullptr) return false;
    auto release = reinterpret_cast<ReleaseFn> (t->store->slots[12]);
    return release == nullptr || release (t->store->instance, block, slot);
}
