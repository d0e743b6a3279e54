#pragma once
/*  edb_txn.h: change logging and the end of a transaction.

    Changes to memory tables are made in place at once and remembered per row block: an
    insert keeps its record on the heap with the slot marked changed (row word bit 29) and
    inserted (the block's `inserted` bit); a delete marks the slot changed and deleted (bit
    31), leaving record and index entries in place. Each block with such slots is once on its
    table's changedBlocks (counter bit 4). Scans skip deleted slots and see inserted ones.

    Ending the transaction walks those lists: a commit writes inserted records into their
    store and removes deleted ones from their indexes and store; a rollback drops inserted
    records and brings deleted ones back, with their old place. A row both inserted and
    deleted by the transaction goes in both cases. Rows of persistent stores are changed on
    their pages at once; their page manager commits or undoes the pages, and the persistent
    index kinds settle their own marks (edb_index.h). Every commit and rollback closes every
    open row set of the context first.

    When finalising a record or committing a store fails, the rest of the transaction is
    rolled back, every memory store is reloaded from its file (so memory and file agree
    again) and the end reports failure. A rollback never writes to a store.

    Callers hold the data-store section; nothing here locks.  */
#include <cstdint>

#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_record.h"

/** Logs a change of a slot: changes pending, the table's row count adjusted (+1 insert, -1
    delete), the slot's block put on the table's changed list (once). */
void edb_tx_LogChange (edb_Context* context, edb_Table* table, edb_RowSlot* slot, bool isDelete);

/** Logs an insert the table layer has just placed (slot marked changed and inserted). */
void edb_tx_LogInsert (edb_Context* context, edb_Table* table, edb_RowSlot* slot);

/** Deletes a row of a memory table for the open transaction: a slot already deleted is left
    alone; a table whose changes are not logged loses the row at once (indexes, record, slot);
    otherwise the change is logged and the slot marked changed and deleted. False only when
    the immediate delete of a not-logged row fails. */
bool edb_tx_MarkDeleted (edb_Context* context, edb_Table* table, edb_RowSlot* slot);

/** Ends the transaction (commit true: commit, else roll back); true on success. A context in
    its fatal state does nothing and fails. */
bool edb_tx_End (edb_Context* context, bool commit);

/** Commit: edb_tx_End (commit), then, on success, every enabled participant's commit. The
    explicit-transaction flag and the transaction state are cleared in every case. */
bool edb_tx_Commit (edb_Context* context);

/** Rollback: edb_tx_End (rollback); on failure false at once with the transaction flags left
    as they are; otherwise every enabled participant's rollback, the flags and the
    out-of-memory flag cleared. */
bool edb_tx_Rollback (edb_Context* context);

/** True while the open transaction holds changes. */
bool edb_tx_Pending (const edb_Context* context);

/** Adds a participant told how every transaction ends. */
void edb_tx_AddParticipant (edb_Context* context, const edb_TxParticipant& participant);
