#pragma once
/*  edb_table.h: stores and tables in the engine context. Opening stores (at the first table
    creation, by name at run time, with their page manager), creating tables on a store or on
    none, loading a memory store's rows into its tables, inserting and deleting rows with their
    indexes kept in step, emptying, dropping and reloading tables, and closing the context.

    Rows of a table of a memory store, or of a table bound to no store, are row slots in
    blocks of eight (edb_record.h). A logged insert builds its record on the engine heap and
    marks the slot uncommitted; the transaction end (edb_txn.h) moves it into store memory or
    drops it. Rows of a persistent store live on its pages only, named by (page, slot); such a
    table keeps no row slots and reaches its rows through the store and the indexes.

    Table numbers: tables bound to a store are numbered 1, 2, ... in creation order over all
    stores together (the number is in every record header and picks the table of a loaded
    record), tables bound to no store by a counter of their own. A record loaded before its
    table exists goes to a placeholder for its number, which the table created with that
    number later adopts together with its rows.

    A store declared on a page manager without MULTITAB gives every table a copy of its own
    (its own instance and chain); copies are opened in table-creation order, so chains keep
    their numbers from one start to the next.

    Invariants, true whenever no call of this layer is running:
    (1) A memory table's rowCount is the number of its slots that hold a record and are not
        marked free.
    (2) A slot with the uncommitted bit is on a block of the table's changedBlocks (block
        counter bit 4), and no other slot of the table has that bit.
    (3) Every open index of a table holds exactly the table's rows that are not yet finally
        deleted: rows deleted by the open transaction stay in it until the transaction ends.
    (4) Every record of an open memory store that belongs to one of that store's tables (or to
        a placeholder for its number) is in exactly one row slot, whose header slot is the slot
        the record lies in.

    Callers hold the data-store section; nothing here locks.  */
#include <cstddef>
#include <cstdint>
#include <string>

#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_record.h"

/** A unique index already holds the key of a row being inserted. */
constexpr int32_t EDB_ERR_DUPLICATE_KEY = -6519;

/** Why a store is opened (passed to the store's open slot). */
constexpr int32_t EDB_OPEN_AT_START = 1;
constexpr int32_t EDB_OPEN_AT_RUN_TIME = 4;

// ---- database start ------------------------------------------------------------------------

/** Opens every page manager that is not INIT_CLOSED on the page allocator its PGA option names
    (-6506 when there is none). False at the first failure. */
bool edb_pager_bind_all (edb_Context* context);

/** Opens every store that opens at start and is not open yet (declared stores with per-table
    copies are not opened themselves; their copies are). False at the first failure. */
bool edb_store_open_all (edb_Context* context, int32_t reason);

/** The storage part of activating a database: recovers every open page manager, opens (and
    fills) the indexes that are not open yet of every table whose store is open and of every
    table bound to no store, then starts every open page manager that is not INIT_CLOSED and
    counts it as started. False at the first failure. */
bool edb_storage_start (edb_Context* context);

// ---- stores at run time --------------------------------------------------------------------

/** Opens a store instance through its open slot and, for a memory store, loads its rows into
    the tables; false after recording the failure (the store's errorCode keeps its code). */
bool edb_store_open (edb_Context* context, edb_Store* store, int32_t reason);

/** Run-time open of a memory store by name on a file: -6510 unknown, -6501 open, -6514 bound to
    a page manager, -500001 no path. The path replaces the store's (and is dropped when opening
    fails); the store's tables are loaded and their indexes opened and filled. */
bool edb_store_open_named (edb_Context* context, const char* name, const char* path);

/** Run-time close of a store by name: -6510 unknown, -6502 not open, -6504 while a table of it
    has an open row set. Its tables are emptied (rows and index entries dropped, descriptors
    kept), then the instance is closed. */
bool edb_store_close_named (edb_Context* context, const char* name);

/** Defragments a memory store by name: -6510 unknown, -6514 for a store of another kind or one
    bound to a page manager, -6504 while the transaction holds changes. Open row sets are
    ended; the store is closed, defragmented into its temporary file and reopened with its
    tables reloaded and their indexes rebuilt. */
bool edb_store_defragment (edb_Context* context, const char* name);

/** Store facts: kind 3 the path (in *text), kind 4 the open flag (of the page manager for a
    store bound to one) in *value; other kinds go to the information slot of the open store.
    -6510 unknown, -6502 not open, -6514 not supported. */
bool edb_store_info (edb_Context* context, const char* name, int32_t kind, int64_t* value, const char** text);

/** Reloads every open memory store from its file: instances closed, tables emptied, stores
    reopened, rows loaded and indexes rebuilt. Persistent stores are left alone. */
bool edb_stores_reload (edb_Context* context);

/** Run-time open of a page manager on a file (null or empty: its FILE option): -6510 unknown,
    -6501 open. Then its stores (and per-table copies, in table-creation order) are opened, the
    indexes of their tables filled, and the page manager started. On failure everything opened
    here is closed again. */
bool edb_pager_open_named (edb_Context* context, const char* name, const char* path);

/** Run-time close of a page manager: -6510 unknown, -6502 not open, -6514 bound to a
    session-access service, -6504 while the transaction holds changes or a table of it has an
    open row set. Its stores are closed and their tables emptied, then the file is closed. */
bool edb_pager_close_named (edb_Context* context, const char* name);

/** True when a store (a per-table copy answers for its declared store) is open; for a store
    bound to a page manager, when that page manager is open. */
bool edb_store_is_open (const edb_Store* store);

// ---- tables --------------------------------------------------------------------------------

/** Creates a table: count columns with names, type names and default values (internal form,
    null: none). bound: on the store named storeName (-6510 when unknown; when the context has
    no store at all the table is bound to no store). logged false: rows are counted but no
    transaction record is kept, so no rollback undoes them. The first table of a context
    binds the page managers and opens the stores first (a failure there fails the creation).
    Null after recording the failure. */
edb_Table* edb_table_create (edb_Context* context, const char* name, const char* storeName, bool bound,
                             bool logged, int32_t count, const char* const* columnNames,
                             const char* const* typeNames, const void* const* defaults);

/** The same with column declarations; storeName null or empty creates a table bound to no
    store. */
edb_Table* edb_table_create_in (edb_Context* context, const char* name, const char* storeName, bool logged,
                                const edb_ColumnDecl* columns, size_t count);

/** Engine name equality: the parts before '(' compared without ASCII case; false for a null
    b. Inline because it runs for every table, column and index named at the interface, so
    it walks both names once. */
inline bool edb_table_name_equal (const std::string& a, const char* b) noexcept
{
    if (b == nullptr) return false;
    auto fold = [] (char c) { return c >= 'a' && c <= 'z' ? char (c - 32) : c; };
    for (const char* p = a.c_str();; ++p, ++b)
    {
        const char x = *p == '(' ? 0 : *p, y = *b == '(' ? 0 : *b;
        if (x == 0 || y == 0) return x == y;
        if (x != y && fold (x) != fold (y)) return false;
    }
}

/** The table (bound or unbound) of a name (engine name equality), or null. Placeholders are
    never found. */
edb_Table* edb_table_find (edb_Context* context, const char* name);

/** Index of a column by name (engine name equality), or -1. */
int32_t edb_table_column (const edb_Table* table, const char* name);

/** Removes a table from the context and frees it with its indexes, rows and, when it has one,
    its own store copy (closed first). */
void edb_table_drop (edb_Table* table);

/** Drops every row and index entry of a table (its indexes are closed; they reopen with the
    store); the descriptor stays. */
void edb_table_empty (edb_Table* table);

/** The number of rows: the kept count of a memory table, a visit of the store for a table of
    a persistent store (rows deleted by the open transaction are not counted). -1 after
    recording -6503 when the table's store is not open. */
int64_t edb_table_row_count (edb_Table* table);

/** True when the table's store is open (always for a table bound to no store). */
bool edb_table_store_open (const edb_Table* table);

/** False after recording the fatal code once the context is in its fatal state. */
bool edb_table_writable (const edb_Table* table);

/** True for a table of a persistent store (rows on pages, named by page and slot). */
bool edb_table_on_pages (const edb_Table* table);

/** True when a store record belongs to the table: the table has a store copy of its own, or
    the record header carries the table's number. */
bool edb_table_owns_record (const edb_Table* table, const uint8_t* record);

/** A column's value in a record, or null when it equals the null sentinel registered for the
    column's type. */
const void* edb_table_column_value (const edb_Table* table, const uint8_t* record, int32_t column);

/** Loads every record of an open memory store into its tables (placeholders for numbers not
    yet created). False after recording an error. */
bool edb_store_load_rows (edb_Context* context, edb_Store* store);

// ---- rows ----------------------------------------------------------------------------------

/** Where a new row went: its row slot (memory table) or its (page, slot) (persistent store). */
struct edb_RowPlace
{
    edb_RowSlot* row = nullptr;
    uint32_t block = 0;
    uint32_t slot = 0;
};

/** Inserts a row: one value per column in internal form; EDB_VALUE_DEFAULT gives the column's
    default, a null pointer (or a default that is none) the null sentinel registered for the
    column's type, else zero or the empty text. A key already held by a unique index of the
    table is refused with -6519; `replacing`, when given, is the row that the new one replaces
    (its key does not count). Every open index gets the row. False after recording an error
    (nothing is kept). */
bool edb_row_insert (edb_Table* table, const void* const* values, edb_RowPlace* out = nullptr,
                     const edb_RowPlace* replacing = nullptr);

/** Deletes a row at once: from every open index, then the heap record is freed or, with
    releaseStore, the store record. Memory table: row names its slot; persistent store: pass
    (block, slot) and row null. No transaction record is kept (see edb_tx_MarkDeleted). */
bool edb_row_delete (edb_Table* table, edb_RowSlot* row, uint32_t block, uint32_t slot, bool releaseStore);

/** Moves a committed heap record into store memory (transaction end). */
bool edb_row_commit_to_store (edb_Table* table, edb_RowSlot* row);

/** The record of a persistent store's row, pinned until edb_row_release, or null. */
uint8_t* edb_row_record (edb_Table* table, uint32_t block, uint32_t slot);
bool edb_row_release (edb_Table* table, uint32_t block, uint32_t slot);

/** Frees an emptied row block of a table (unlinks it from the table's lists). */
void edb_table_free_block (edb_Table* table, edb_RowBlock* block);

// ---- the context ---------------------------------------------------------------------------

/** Closes everything this layer owns: open row sets are ended and the transaction rolled back,
    every store instance and page manager closed, every table freed, the index kinds' option
    records freed, and the layer's context fields reset. Installed as the context's
    storageClose; safe to call twice. */
void edb_context_close (edb_Context* context);

/** Makes sure edb_context_close runs when the context is reset or destroyed. */
void edb_table_layer_attach (edb_Context* context);

/** Watches the errors reported to a context while it lives: the first code seen (0 when none)
    is kept, and every report still reaches the installed callback with the callback value of
    the moment. Watches nest; one thread only (the one holding the data-store section). */
class edb_ErrorWatch
{
public:
    explicit edb_ErrorWatch (edb_Context* context);
    ~edb_ErrorWatch();
    edb_ErrorWatch (const edb_ErrorWatch&) = delete;
    edb_ErrorWatch& operator= (const edb_ErrorWatch&) = delete;

    int32_t firstCode() const { return first; }
    bool failed() const { return first != 0; }

private:
    static void relay (int32_t code, const char* text, void* value);
    edb_Context* context;
    edb_ErrorCallback previous = nullptr;
    edb_ErrorWatch* outer = nullptr;
    int32_t first = 0;
};
