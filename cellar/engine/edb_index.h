#pragma once
/*  edb_index.h: index kinds and the life cycle of the indexes on a table.

    An index kind is an engine component ("INDEX:NAME") with 16 operation slots and an option
    record; the schema creates indexes of a kind on one table and key column. The four
    implementations are the hash kinds (hash.h) and the AVL tree kinds (avl.h). All of them
    keep their entries in memory; indexes built by scanning are filled from the table's rows
    whenever the table's store opens.

    Plain kinds take and give row slots (edb_record.h); the persistent kinds take the record
    with its (block, slot) identity and give back (block, slot), which this layer turns into
    the record through store slot 5.

    An index is open when it has an instance. `openRequested` says whether it should be: it is
    set at creation (unless the kind starts its indexes closed) and by edb_index_open, cleared
    by edb_index_close; emptying a table closes its indexes but keeps the request, so they
    open again (and are filled) when the store opens again.

    Kinds with commit and rollback slots keep the changes of the open transaction marked; an
    index changed by such a kind is on the context's changedIndexes until the transaction
    ends (edb_index_commit_changed / edb_index_rollback_changed).

    Callers hold the data-store section; nothing here locks.  */
#include <cstdint>
#include <string>
#include <vector>

#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_record.h"

// Kind flags.
constexpr uint32_t EDB_INDEX_ORDERED    = 1u << 0;   // supports range operators
constexpr uint32_t EDB_INDEX_HASHED     = 1u << 1;
constexpr uint32_t EDB_INDEX_SCAN_BUILT = 1u << 3;   // filled from the rows when opened
constexpr uint32_t EDB_INDEX_PERSISTENT = 1u << 4;   // only on persistent stores
constexpr uint32_t EDB_INDEX_TRACKED    = 1u << 5;   // has commit / rollback slots
constexpr uint32_t EDB_INDEX_TREE       = 1u << 7;

constexpr uint32_t EDB_KIND_HASH    = 0x0A;
constexpr uint32_t EDB_KIND_MPHASH  = 0x3A;
constexpr uint32_t EDB_KIND_AVL     = 0x89;
constexpr uint32_t EDB_KIND_MPAVL   = 0xB9;

/** The code the four kinds record when they do not fit a table's store. */
constexpr int32_t EDB_ERR_INDEX_KIND_STORE   = -6514;
constexpr int32_t EDB_ERR_RANGE_ON_UNORDERED = -6516;
constexpr int32_t EDB_ERR_INDEX_NOT_OPEN     = -6521;
constexpr int32_t EDB_ERR_INDEX_OPEN         = -6522;
constexpr int32_t EDB_ERR_INDEX_NOT_REOPENABLE = -6523;

struct edb_Index;
struct edb_RowPlace;   // edb_table.h

/** The option record every kind makes from its option string. Hash kinds read all fields,
    tree kinds only initClosed. */
struct edb_IndexOptions
{
    bool initClosed = false;
    uint32_t major = 259;
    uint32_t minor = 7;
    uint32_t vmin = 0, vmax = 255;
    uint32_t nvmin = 0, nvmax = 65535;
    bool radix8 = false;          // VMIN or VMAX given: 8-bit keys use the radix hash
    bool unique = false;
};

// Slot signatures.
using edb_IxCreateFn  = void* (*) (edb_Table* table, edb_Index* index);                                     // 0
using edb_IxRowFn     = bool (*) (void* instance, edb_RowSlot* row);                                        // 1, 4, 6
using edb_IxRecordFn  = bool (*) (void* instance, const uint8_t* record, uint32_t block, uint32_t slot);     // 2, 5, 7
using edb_IxDestroyFn = void (*) (void* instance);                                                          // 3
using edb_IxOpenFn    = void* (*) (void* instance, const char* op, int32_t keyCount, const void* const* keys); // 8
using edb_IxNextRowFn = edb_RowSlot* (*) (void* cursor);                                                    // 9
using edb_IxNextPosFn = bool (*) (void* cursor, uint32_t* block, uint32_t* slot);                           // 10
using edb_IxRepositionFn = bool (*) (void* cursor, int32_t keyCount, const void* const* keys);              // 11
using edb_IxFreeFn    = void (*) (void* cursor);                                                            // 12
using edb_IxSettleFn  = bool (*) (void* instance);                                                          // 13, 14

enum edb_IndexSlot : int32_t
{
    EDB_IX_CREATE = 0, EDB_IX_FILL_ROW = 1, EDB_IX_FILL_RECORD = 2, EDB_IX_DESTROY = 3,
    EDB_IX_INSERT_ROW = 4, EDB_IX_INSERT_RECORD = 5, EDB_IX_DELETE_ROW = 6, EDB_IX_DELETE_RECORD = 7,
    EDB_IX_CURSOR_OPEN = 8, EDB_IX_NEXT_ROW = 9, EDB_IX_NEXT_POS = 10, EDB_IX_REPOSITION = 11,
    EDB_IX_CURSOR_FREE = 12, EDB_IX_COMMIT = 13, EDB_IX_ROLLBACK = 14
};

/** One index on a table. Only the first key column is used by the implementations. */
struct edb_Index
{
    void* instance = nullptr;
    edb_IndexKind* kind = nullptr;
    edb_Table* table = nullptr;
    int32_t keyCount = 0;
    std::vector<int32_t> keyColumns;
    std::vector<int32_t> prefixLengths;
    std::vector<const edb_TypeInfo*> keyTypes;
    std::string name;
    std::string secondName;
    bool onChangedList = false;
    bool openRequested = true;
};

/** A query over an index: the kind's cursor and what the table layer needs to turn
    positions into rows. */
struct edb_IndexCursor
{
    edb_Index* index = nullptr;
    void* cursor = nullptr;
    edb_RowSlot row;              // the row handed out by a persistent kind's cursor
    bool pinned = false;          // row.record is pinned in the store until the next step
    uint32_t block = 0, slot = 0; // where that record lies
};

/** Parses a kind's option string into an option record on the C++ heap (the hash
    defaults, or the MPHash default MAJ=1811 when persistent is set; a tree kind reads only
    INIT_CLOSED). Null after recording -6506 for a malformed or out-of-range value. */
edb_IndexOptions* edb_index_parse_options (edb_Context* context, const char* options, bool persistent, bool tree = false);

/** Frees the option records of the context's index kinds (context close). */
void edb_index_free_kind_options (edb_Context* context);

/** Init callbacks of the INDEX components (name "INDEX:<instance>", the option string, an
    unused second string, the 1-based component index): each parses the options and
    registers the instance with its kind's slots and flags. 0, or -1 after reporting -6506. */
int32_t edb_index_init_hash (edb_Context* context, const char* name, const char* options, const char* second, int32_t index);
int32_t edb_index_init_mphash (edb_Context* context, const char* name, const char* options, const char* second, int32_t index);
int32_t edb_index_init_avl (edb_Context* context, const char* name, const char* options, const char* second, int32_t index);
int32_t edb_index_init_mpavl (edb_Context* context, const char* name, const char* options, const char* second, int32_t index);

/** Registers an index kind: flag bit 5 is added when slot 13 or 14 is present. */
bool edb_index_kind_register (edb_Context* context, const char* name, uint32_t kindFlags,
                              const std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS>& slots,
                              edb_IndexOptions* options, int32_t failureCode, int32_t componentIndex);

/** The kind named by the text before ':' of name, or null. */
edb_IndexKind* edb_index_kind_find (edb_Context* context, const char* name);

/** Options of a kind (never null for a registered kind of ours). */
const edb_IndexOptions* edb_index_kind_options (const edb_IndexKind* kind);

/** Creates an index of a kind on a table. Key column names may carry a prefix length in
    parentheses ("TITLE(20)"). Null after recording -6517 (unknown kind), -6510 (unknown
    table), -6506 (unknown column), the kind's failure code (kind not allowed on the table's
    store) or the instance's own failure. */
edb_Index* edb_index_create (edb_Context* context, const char* kindName, const char* indexName,
                             const char* secondName, const char* tableName, int32_t keyCount,
                             const char* const* keyColumns);
/** The same on a table already at hand. */
edb_Index* edb_index_create_on (edb_Context* context, const char* kindName, const char* indexName,
                                const char* secondName, edb_Table* table, int32_t keyCount,
                                const char* const* keyColumns);

/** The index of a table with a name (engine name equality), or null. */
edb_Index* edb_index_find (edb_Table* table, const char* name);

/** Opens (creates the instance and fills it) or closes an index on request; only scan-built
    kinds (-6523). -6522 when already open, -6521 when already closed, -6503 when the table's
    store is not open. */
bool edb_index_open (edb_Index* index);
bool edb_index_close (edb_Index* index);

/** Opens and fills every index of a table that should be open and is not (after its store
    opened). False at the first failure. */
bool edb_index_open_requested (edb_Table* table);

/** True when an index refuses a second row with the same key (a hash kind with UNIQUE). */
bool edb_index_is_unique (const edb_Index* index);

/** True when an open hash index holds a row with this key (internal form of the key column's
    type) that the open transaction has not deleted, other than the row at `except` (memory
    table: its row slot; persistent store: its block and slot). Other kinds answer false. */
bool edb_index_key_taken (edb_Index* index, const void* key, const edb_RowPlace* except);

/** Removes an index from its table and frees it. */
void edb_index_drop (edb_Index* index);

/** Fills one open scan-built index (or every open scan-built index of the table when index
    is null) from the table's rows. */
bool edb_index_fill (edb_Table* table, edb_Index* index);

/** After a transaction changed the table's rows: lets its tree indexes lay themselves out
    afresh where many single inserts scattered them (see avl_tidy). */
void edb_index_tidy (edb_Table* table);

/** Keeps one open index in step with an insert or delete. For a persistent kind the row
    slot's record is used with (block, slot). A tracked kind joins the context's list of
    indexes changed in the current transaction. */
bool edb_index_insert (edb_Index* index, edb_RowSlot* row, uint32_t block, uint32_t slot);
bool edb_index_delete (edb_Index* index, edb_RowSlot* row, uint32_t block, uint32_t slot);

/** The same for every open index of a table, false when one fails: a failed insert is taken
    back from the indexes that got the row before it; a delete goes on past a failure. */
bool edb_index_insert_all (edb_Table* table, edb_RowSlot* row, uint32_t block, uint32_t slot);
bool edb_index_delete_all (edb_Table* table, edb_RowSlot* row, uint32_t block, uint32_t slot);

/** Query cursors. Open: -6521 without instance, -6516 for a range operator ("A...") on an
    unordered kind. Next: the next row, or null at the end; block and slot are set for a
    persistent kind, whose record stays pinned in the store until the next step or the free. */
edb_IndexCursor* edb_index_cursor_open (edb_Index* index, const char* op, int32_t keyCount, const void* const* keys);
edb_RowSlot* edb_index_cursor_next (edb_IndexCursor* cursor, uint32_t* block, uint32_t* slot);
bool edb_index_cursor_reposition (edb_IndexCursor* cursor, int32_t keyCount, const void* const* keys);
void edb_index_cursor_free (edb_IndexCursor* cursor);

/** True when an index of the table has the column among its key columns. */
bool edb_index_has_column (const edb_Table* table, int32_t column);

/** Transaction end: every index changed in the current transaction gets its commit or
    rollback slot; the list is emptied. False when one of them failed (the rest still run). */
bool edb_index_commit_changed (edb_Context* context);
bool edb_index_rollback_changed (edb_Context* context);

/** Closes every index of a table (used when the table is emptied); the requests stay. */
void edb_index_close_all (edb_Table* table);
/** Frees every index of a table (used when the table is dropped or freed). */
void edb_index_drop_all (edb_Table* table);

// ---- helpers shared by the implementations ----------------------------------------------

/** The address of an index's key value in a record. */
const uint8_t* edb_index_key_of (const edb_Index* index, const uint8_t* record);
/** Byte length of a key value of the index's key type. */
uint32_t edb_index_key_length (const edb_Index* index, const uint8_t* key);
