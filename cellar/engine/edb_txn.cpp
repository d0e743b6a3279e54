/*
 * Ends transactions over memory tables by walking each table's changedBlocks and settling every
 * slot marked uncommitted, then committing or undoing stores, page managers and changed indexes.
 * edb_tx_LogChange and edb_tx_MarkDeleted fill those lists during the transaction. edb_tx_End
 * settles store-bound tables first and unbound tables last. A failure part-way turns the rest of
 * the end into a rollback.
 */
#include "cellar/engine/edb_txn.h"

#include <algorithm>
#include <vector>

#include "cellar/engine/edb_cursor.h"
#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_index.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_table.h"

namespace
{
// Counter bit set while the block is on its table's changedBlocks; the counter's low four bits
// count occupied slots, 8 full and 0 empty.
constexpr uint32_t ON_CHANGED_LIST = 0x10;

/** Settles every changed slot of a table's changed blocks. False at the first record that
    cannot be finalised (the caller then reloads the memory stores). */
bool settleTable (edb_Table* t, bool commit)
{
    // The list is taken out and emptied first, so a failure part-way leaves the remaining blocks
    // to the caller's reload rather than to a later end.
    const auto blocks = std::move (t->changedBlocks);
    t->changedBlocks.clear();
    auto* store = t->store;
    for (auto* b : blocks)
    {
        const bool wasFull = (b->counter & 0xF) == 8;
        bool discarded = false;
        for (uint32_t i = 0; i < 8; ++i)
        {
            auto& s = b->slots[i];
            if ((s.word & EDB_ROW_UNCOMMITTED) == 0) continue;
            const bool deleted = (s.word & EDB_ROW_FREE) != 0;
            const bool inserted = (b->inserted & (1u << i)) != 0;
            // An old row survives a rollback of its delete; a new row survives a commit unless
            // the transaction deleted it again.
            const bool keep = commit ? ! deleted : deleted && ! inserted;
            // Example: rolling back the delete of an old row keeps it and restores the 1 that
            // edb_tx_LogChange took off rowCount; committing a new row keeps it and moves a heap
            // record into store memory.
            if (keep)
            {
                s.word &= ~(EDB_ROW_UNCOMMITTED | EDB_ROW_FREE);
                if (! commit) ++t->rowCount;
                else if (store != nullptr && (s.word & EDB_ROW_IN_STORE) == 0 && ! edb_row_commit_to_store (t, &s))
                    return false;
                continue;
            }
            // Only a rolled-back insert still counts; a deleted slot was already subtracted, so a
            // row inserted then deleted (+1, -1) needs nothing.
            if (! commit && ! deleted) --t->rowCount;
            if (! edb_index_delete_all (t, &s, 0, 0)) return false;
            // A record not yet in store memory is on the engine heap; a store record is freed only
            // on commit, so a rollback never writes to a store.
            if ((s.word & EDB_ROW_IN_STORE) == 0) edb_heap_Free (s.record);
            else if (commit && store != nullptr && store->instance != nullptr)
            {
                auto free = store->methods.freeRecord;
                if (free == nullptr || ! free (store->instance, (s.word >> 3) & 0x3FFFFFF, edb_record_slot (s.record)))
                    return false;
            }
            s.record = nullptr;
            // The slot keeps its low three bits, drops its record and becomes free; the block's
            // occupied count falls by one.
            s.word = (s.word & 7) | EDB_ROW_FREE;
            b->counter = (b->counter & ~0xFu) | ((b->counter & 0xF) - 1);
            discarded = true;
        }
        b->inserted = 0;
        b->counter &= ~ON_CHANGED_LIST;
        if (! discarded) continue;
        // An emptied block is freed; a block that was full now has a free slot and is pushed onto
        // freeBlocks.
        if ((b->counter & 0xF) == 0) edb_table_free_block (t, b);
        else if (wasFull) t->freeBlocks.push_back (b);
    }
    return true;
}

/** Forgets the changes of a table that a reload is about to replace. */
void abandonChanges (edb_Table* t)
{
    // Only the list and block marks are cleared; the slots are left for edb_stores_reload to
    // replace.
    for (auto* b : t->changedBlocks)
    {
        b->counter &= ~ON_CHANGED_LIST;
        b->inserted = 0;
    }
    t->changedBlocks.clear();
}

bool isPlaceholderOrNull (const edb_Table* t) { return t == nullptr || t->columns.empty(); }

void addOnce (std::vector<edb_Store*>& stores, edb_Store* s)
{
    if (s != nullptr && std::find (stores.begin(), stores.end(), s) == stores.end()) stores.push_back (s);
}

void clearTransactionFlags (edb_Context* ctx)
{
    ctx->explicitTransaction = false;
    ctx->transactionState = 0;
}
}

void edb_tx_LogChange (edb_Context* ctx, edb_Table* t, edb_RowSlot* slot, bool isDelete)
{
    if (ctx != nullptr) ctx->changesPending = true;
    t->rowCount += isDelete ? -1 : 1;
    auto* b = edb_row_block_of (slot);
    if ((b->counter & ON_CHANGED_LIST) == 0)
    {
        b->counter |= ON_CHANGED_LIST;
        t->changedBlocks.push_back (b);
    }
}

void edb_tx_LogInsert (edb_Context* ctx, edb_Table* t, edb_RowSlot* slot)
{
    edb_tx_LogChange (ctx, t, slot, false);
}

bool edb_tx_MarkDeleted (edb_Context* ctx, edb_Table* t, edb_RowSlot* slot)
{
    if (slot == nullptr || (slot->word & EDB_ROW_FREE) != 0) return true;
    if ((t->flags & EDB_TABLE_NOT_LOGGED) != 0) return edb_row_delete (t, slot, 0, 0, true);
    edb_tx_LogChange (ctx, t, slot, true);
    slot->word |= EDB_ROW_UNCOMMITTED | EDB_ROW_FREE;
    return true;
}

bool edb_tx_End (edb_Context* ctx, bool commit)
{
    if (ctx == nullptr) return false;
    if (ctx->fatal)
    {
        edb_rt_Error (ctx, ctx->fatalCode, "database in fatal state");
        return false;
    }
    edb_rs_CloseAll (ctx);
    if (! ctx->changesPending && ctx->changedIndexes.empty()) return true;

    bool failed = false;
    bool rollingBack = ! commit;
    // Forgets the changes of every store-bound table and reloads the memory stores; all later
    // steps run as a rollback.
    auto reload = [&] {
        for (auto* t : ctx->boundTables)
            if (! isPlaceholderOrNull (t)) abandonChanges (t);
        edb_stores_reload (ctx);
        failed = true;
        rollingBack = true;
    };

    std::vector<edb_Store*> toCommit;
    std::vector<edb_Table*> touched;
    for (auto* t : ctx->boundTables)
    {
        if (isPlaceholderOrNull (t)) continue;
        // After a reload every bound table's list is already empty, so remaining tables take the
        // branch below.
        if (! t->changedBlocks.empty())
        {
            touched.push_back (t);
            if (! settleTable (t, ! rollingBack))
            {
                reload();
                continue;
            }
            // Each store is committed once however many tables changed; a persistent store not
            // bound to a page manager is added even without changed slots.
            if (! rollingBack) addOnce (toCommit, t->store);
        }
        else if (t->store != nullptr && t->store->kind == EDB_STORE_PERS && ! t->store->boundToPageManager)
            addOnce (toCommit, t->store);
    }

    if (! rollingBack)
        for (auto* s : toCommit)
        {
            auto storeCommit = s->methods.commit;
            if (s->instance != nullptr && storeCommit != nullptr && ! storeCommit (s->instance))
            {
                reload();
                break;
            }
        }

    // Pages of the persistent stores: committed as one update, or undone.
    for (auto& p : ctx->pageManagers)
    {
        // A commit failure rolls back this page manager and every later one.
        if (! p->started || p->state == nullptr) continue;
        if (! rollingBack)
        {
            if (auto pgmCommit = p->methods.commit; pgmCommit != nullptr && ! pgmCommit (p.get()))
            {
                failed = true;
                rollingBack = true;
            }
        }
        if (rollingBack)
            if (auto pgmRollback = p->methods.rollback; pgmRollback != nullptr && ! pgmRollback (p.get()))
                failed = true;
    }

    // Tables bound to no store have nothing to write: settling them cannot fail on a store.
    for (auto* t : ctx->unboundTables)
    {
        if (isPlaceholderOrNull (t) || t->changedBlocks.empty()) continue;
        touched.push_back (t);
        if (! settleTable (t, ! rollingBack)) failed = true;
    }

    if (! (rollingBack ? edb_index_rollback_changed (ctx) : edb_index_commit_changed (ctx))) failed = true;
    ctx->changesPending = false;
    for (auto* t : touched) edb_index_tidy (t);
    return ! failed;
}

bool edb_tx_Commit (edb_Context* ctx)
{
    if (ctx == nullptr) return false;
    const bool ok = edb_tx_End (ctx, true);
    if (ok)
        for (auto& p : std::vector<edb_TxParticipant> (ctx->participants))
            if (p.enabled && p.commit != nullptr) p.commit (p.value);
    clearTransactionFlags (ctx);
    return ok;
}

bool edb_tx_Rollback (edb_Context* ctx)
{
    if (ctx == nullptr) return false;
    if (! edb_tx_End (ctx, false)) return false;
    for (auto& p : std::vector<edb_TxParticipant> (ctx->participants))
        if (p.enabled && p.rollback != nullptr) p.rollback (p.value);
    clearTransactionFlags (ctx);
    ctx->outOfMemory = false;
    return true;
}

bool edb_tx_Pending (const edb_Context* ctx)
{
    return ctx != nullptr && ctx->changesPending;
}

void edb_tx_AddParticipant (edb_Context* ctx, const edb_TxParticipant& participant)
{
    if (ctx != nullptr) ctx->participants.push_back (participant);
}
