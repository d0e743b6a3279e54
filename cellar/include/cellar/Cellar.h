#pragma once
/*  Cellar.h: the exported C interface of libCellar.so.

    Every export is a plain C symbol that never throws. Results declared `int32_t` are the
    32-bit "long" results of the interface; text crosses it as UTF-16 C strings (`char16_t`)
    for procedure arguments and results, as 8-bit C strings for the names of tables,
    columns, indexes and stores, and as UTF-8 for file paths. Every block Cellar hands out
    (texts, copies, arrays) is freed with DeleteDllHeap, never with the caller's own
    allocator.

    Threads. One database context serves the whole process. Every procedure and every DB_*
    function holds the data-store critical section (section 0) for its whole call; the
    edb_dyn_* functions take no lock of their own, so a caller that shares Cellar between
    threads brackets each unit of work with edb_dyn_CriticalSectionOn_(0) and
    edb_dyn_CriticalSectionOff_(0). The section is recursive for its owning thread: a thread
    that holds it may call procedures, and must unlock as often as it locked. StartupDB and
    CloseDB run while no other thread uses Cellar.

    The last-error text rule. A failing procedure replaces one process-wide last-error text
    ("<name> failed - SQL Error Code <digits>"). To read the text that belongs to your own
    failed call, take section 0 before the call and call DB_GetLastSqlError_ before you let
    the section go: between two calls made without holding it another thread's failure may
    have replaced the text. The same holds for the engine's last error code behind the
    edb_dyn_* results.

    Results of procedures. A procedure that fails returns its failure value (-1 for the
    short, long and signed char results, 0 for counts), also when it runs inside a
    transaction of the caller's (autocommit off): then nothing is rolled back, and the caller
    decides whether to roll back.

    Before the database is started (and after it is closed) the procedure and DB_* exports do
    nothing and return their failure value; DB_GetLastSqlError_ returns an empty text and
    DeleteDllHeap works at any time.

    A unit of work through the dynamic row interface:
        edb_dyn_CriticalSectionOn_ (0);
        edb_dyn_GetAutoCommitState_ (&saved);  edb_dyn_SetAutoCommitState_ (0);
        ... edb_dyn_Insert_ / edb_dyn_Select_ + edb_dyn_GetNextRow_ + edb_dyn_CloseRowSet_ ...
        edb_dyn_CommitTransaction_ () (or edb_dyn_RollbackTransaction_ () after a failure);
        edb_dyn_SetAutoCommitState_ (saved);
        edb_dyn_CriticalSectionOff_ (0);
    Every commit and rollback closes every open row set.  */
#include <stdint.h>

#if defined(__cplusplus)
 #define CELLAR_EXTERN_C extern "C"
 #define CELLAR_NOEXCEPT noexcept
#else
 #include <stdbool.h>
 #define CELLAR_EXTERN_C
 #define CELLAR_NOEXCEPT
#endif
/** Marks one export of libCellar.so; the library is built with hidden visibility otherwise. */
#define CELLAR_API CELLAR_EXTERN_C __attribute__ ((visibility ("default")))

#if !defined(__cplusplus)
typedef uint16_t char16_t;
#endif

/** A row set of the dynamic row interface (never null when valid). */
typedef void* edb_dyn_RowSet;
/** A row of a row set: always designates the row set's current row. */
typedef const void* edb_dyn_Row;
/** A row filter: non-zero keeps the row. Runs inside the caller's section bracket and must
    not wait for another thread that uses Cellar. */
typedef uint8_t (*edb_dyn_RowFilter) (void* filterValue, edb_dyn_Row row);
/** Called with the filter value when a row set opened by edb_dyn_Select_ closes. */
typedef void (*edb_dyn_FilterDestructor) (void* filterValue);
/** A comparison operator found by edb_dyn_CmpLookup_ (values in internal form). */
typedef bool (*edb_dyn_Comparison) (const void* left, const void* right);

/* ---- memory ------------------------------------------------------------------------ */

/** Frees a block that a Cellar export handed out; null is ignored. */
CELLAR_API void DeleteDllHeap (void* block) CELLAR_NOEXCEPT;

/* ---- start-up and close -------------------------------------------------------------- */

/** Starts the database on the library file and the extension file (UTF-8 paths; created
    when missing): 0; -1 when a component cannot be registered; -10500 for a runtime version
    other than 8; or the engine code of the first failure (the database is then closed). */
CELLAR_API int32_t StartupDB (const char* libraryFile, const char* extensionFile) CELLAR_NOEXCEPT;
/** Closes the database: 0 when it closed cleanly, 1 when closing reported a failure; 0 when
    no database was started. */
CELLAR_API int32_t CloseDB (void) CELLAR_NOEXCEPT;

/* ---- last error and transactions ---------------------------------------------------- */

/** A new copy of the last-error text (empty when no procedure failed since start-up);
    free it with DeleteDllHeap. Null only when out of memory. Read it while you still hold
    section 0 (see the rule above). */
CELLAR_API char* DB_GetLastSqlError_ (void) CELLAR_NOEXCEPT;
/** 1 when autocommit was in effect and this call switched it off, else 0. A caller that
    got 1 ends its transaction with one of the next two functions. */
CELLAR_API int8_t DB_SetAutoCommitOff_IfOn_ (void) CELLAR_NOEXCEPT;
/** Commits the open transaction and puts autocommit back in effect: 1 on success; 0 when
    autocommit was already in effect (nothing is done) or when the commit, or the rollback
    after it, failed. */
CELLAR_API int8_t DB_CommitAndSetAutoCommitOn_ (void) CELLAR_NOEXCEPT;
/** The same with a rollback. */
CELLAR_API int8_t DB_RollbackAndSetAutoCommitOn_ (void) CELLAR_NOEXCEPT;

/* ---- left-buffer procedures ---------------------------------------------------------- */

/** The number of left-buffer rows of a condition; 0 on failure. */
CELLAR_API int32_t djeplCountLeftBuf_ (int32_t condition) CELLAR_NOEXCEPT;
/** Deletes the left-buffer rows of a condition. */
CELLAR_API void djeplCleanupLeftBuf_ (int32_t condition) CELLAR_NOEXCEPT;
/** Appends one text row (null text: the empty text) with a sort key. */
CELLAR_API void djeplAddItem_String_ (int32_t condition, const char16_t* text, int32_t key) CELLAR_NOEXCEPT;

/* ---- dynamic row interface: rows ------------------------------------------------------
   Values cross in their external form: VARCHAR, DATE and PHONECHAR as 8-bit C strings,
   NVARCHAR as UTF-16 C strings, every other type as a pointer to its little-endian bytes;
   a null pointer is a null value. Results are 0 or a negative code (-10000 unknown table,
   -10001 no database, -10002 unknown column, -10004 unknown index, -10005 invalid
   argument, -10025 wrong database state, or the engine's code). */

/** Inserts one row: values[i] for column i in declaration order. */
CELLAR_API int32_t edb_dyn_Insert_ (const char* table, int32_t count, const void* const* values) CELLAR_NOEXCEPT;
/** Deletes the rows an index lookup (index null: every row) finds and the filter keeps. */
CELLAR_API int32_t edb_dyn_Delete_ (const char* table, const char* index, edb_dyn_RowFilter filter,
                                    void* filterValue, const char* op, int32_t keyCount,
                                    const void* const* keys) CELLAR_NOEXCEPT;
/** Sets columns[i] to values[i] in the rows an index lookup (or every row) finds and the
    filter keeps. */
CELLAR_API int32_t edb_dyn_Update_ (const char* table, const char* index, edb_dyn_RowFilter filter,
                                    void* filterValue, const char* op, int32_t keyCount,
                                    const void* const* keys, int32_t columnCount, const int32_t* columns,
                                    const void* const* values) CELLAR_NOEXCEPT;
/** A row set read row by row (null with *error on failure; *error is not written on
    success, set it to 0 first). The destructor runs on the filter value exactly once: when
    the row set closes, or before a select that fails returns. */
CELLAR_API edb_dyn_RowSet edb_dyn_Select_ (int32_t* error, const char* table, const char* index,
                                           edb_dyn_RowFilter filter, void* filterValue,
                                           edb_dyn_FilterDestructor destructor, const char* op,
                                           int32_t keyCount, const void* const* keys) CELLAR_NOEXCEPT;
/** A row set collected in full at once (can be sorted and counted). */
CELLAR_API edb_dyn_RowSet edb_dyn_SelectMaterialized_ (int32_t* error, const char* table, const char* index,
                                                       edb_dyn_RowFilter filter, void* filterValue,
                                                       const char* op, int32_t keyCount,
                                                       const void* const* keys) CELLAR_NOEXCEPT;
/** Sorts a collected row set by the columns in turn (direction non-zero ascending); -10024
    for a row set read row by row. */
CELLAR_API int32_t edb_dyn_SortRowSet_ (edb_dyn_RowSet rowSet, int32_t count, const int32_t* columns,
                                        const uint8_t* directions) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_RewindRowSet_ (edb_dyn_RowSet rowSet) CELLAR_NOEXCEPT;
/** The number of rows of a collected row set; -10024 for a row set read row by row. */
CELLAR_API int32_t edb_dyn_CountRowSet_ (edb_dyn_RowSet rowSet, int32_t* count) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_CloseRowSet_ (edb_dyn_RowSet rowSet) CELLAR_NOEXCEPT;
/** Advances: the row, or null at the end (*error 0) or on failure (*error the code). */
CELLAR_API edb_dyn_Row edb_dyn_GetNextRow_ (edb_dyn_RowSet rowSet, int32_t* error) CELLAR_NOEXCEPT;
/** The current row, null before the first and after the last. */
CELLAR_API edb_dyn_Row edb_dyn_GetCurrentRow_ (edb_dyn_RowSet rowSet, int32_t* error) CELLAR_NOEXCEPT;
/** A column of the current row in external form. Texts and dates come as new copies
    (*copied 1: free with DeleteDllHeap); other values point into the row (*copied 0) and
    stay valid until the row set moves on. */
CELLAR_API const void* edb_dyn_GetColumnValue_ (edb_dyn_Row row, int32_t column, uint8_t* copied) CELLAR_NOEXCEPT;
/** A column of the current row in internal form (pointer into the row). */
CELLAR_API const void* edb_dyn_GetColumnValueInternal_ (edb_dyn_Row row, int32_t column) CELLAR_NOEXCEPT;
/** 1 when the value equals the null sentinel registered for the column's type, else 0. */
CELLAR_API int32_t edb_dyn_ColumnIsNull_ (edb_dyn_Row row, int32_t column) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_RowSetIsValid_ (edb_dyn_RowSet rowSet, uint8_t* valid) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_RowSetGetColumnTypeId_ (edb_dyn_RowSet rowSet, int32_t column, int32_t* typeId) CELLAR_NOEXCEPT;
/** A new 8-bit copy of a column's name, or null with *error. */
CELLAR_API char* edb_dyn_RowSetGetColumnName_ (edb_dyn_RowSet rowSet, int32_t column, int32_t* error) CELLAR_NOEXCEPT;

/* ---- dynamic row interface: transactions and sections ------------------------------- */

/** Starts an explicit transaction (kind 0 read, non-zero write): 0, -10001 without a
    database, -10200 when one is open, or a page manager's code. */
CELLAR_API int32_t edb_dyn_StartTransaction_ (uint8_t kind) CELLAR_NOEXCEPT;
/** Ends the transaction with commit or rollback; every open row set is closed first.
    0, -10001 without a database, or the reported code. */
CELLAR_API int32_t edb_dyn_CommitTransaction_ (void) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_RollbackTransaction_ (void) CELLAR_NOEXCEPT;
/** Writes 0 none, 1 read, 2 write. 0, -10001, or -600 for an inconsistent state. */
CELLAR_API int32_t edb_dyn_GetTransactionState_ (int32_t* state) CELLAR_NOEXCEPT;
/** Sets (non-zero) or clears (0) the autocommit flag. 0 or -10001. */
CELLAR_API int32_t edb_dyn_SetAutoCommitState_ (uint8_t on) CELLAR_NOEXCEPT;
/** Writes 1 when autocommit is in effect (flag set and no explicit transaction), else 0. */
CELLAR_API int32_t edb_dyn_GetAutoCommitState_ (uint8_t* state) CELLAR_NOEXCEPT;
/** Locks (On) or unlocks (Off) section 0 (data store) or 1 (global): 0; -10005 for another
    kind; -10001 without a database; -10021 when no section of that kind is configured; a
    lock that cannot be taken gives the reported code, or -600 when none was reported; a
    failing unlock gives -602. */
CELLAR_API int32_t edb_dyn_CriticalSectionOn_ (int32_t kind) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_CriticalSectionOff_ (int32_t kind) CELLAR_NOEXCEPT;

/* ---- dynamic row interface: catalogue, tables, indexes ------------------------------- */

CELLAR_API int32_t edb_dyn_GetNTables_ (int32_t* count) CELLAR_NOEXCEPT;
/** The i-th table's name (unbound tables first), a new copy in *name. */
CELLAR_API int32_t edb_dyn_GetIthTableName_ (int32_t i, char** name) CELLAR_NOEXCEPT;
/** Describes a table; every array and text handed out is a new block (free each name, then
    the array). defaults is null when no column has a default. */
CELLAR_API int32_t edb_dyn_TableDescribe_ (const char* table, int32_t* columnCount, uint8_t* temporary,
                                           char** storeName, char*** columnNames, char*** typeNames,
                                           void*** defaults, int32_t** indexCounts) CELLAR_NOEXCEPT;
/** The names of the one-column indexes on a column (count 0 and null when none). */
CELLAR_API int32_t edb_dyn_IndexDescribe_ (const char* table, const char* column, int32_t* count,
                                           char*** names) CELLAR_NOEXCEPT;
/** Creates a table while the database is started and not yet active; flag must be 0. */
CELLAR_API int32_t edb_dyn_CreateTable_ (const char* table, const char* store, int32_t unused, uint8_t logged,
                                         int32_t columnCount, const char* const* columnNames,
                                         const char* const* typeNames, int32_t flag) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_CreateTmpTable_ (const char* table, uint8_t logged, int32_t columnCount,
                                            const char* const* columnNames, const char* const* typeNames,
                                            int32_t flag) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_DropTmpTable_ (const char* table) CELLAR_NOEXCEPT;
/** Creates a one-column index (version must be 1) of a registered index-kind instance. */
CELLAR_API int32_t edb_dyn_CreateIndex_ (const char* index, const char* table, int32_t version,
                                         const char* const* columns, const char* kindInstance) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_DropIndex_ (const char* index, const char* table) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_OpenIndex_ (const char* index, const char* table) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_CloseIndex_ (const char* index, const char* table) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_IndexIsOpen_ (const char* index, const char* table, uint8_t* open) CELLAR_NOEXCEPT;

/* ---- dynamic row interface: stores and page managers --------------------------------- */

CELLAR_API int32_t edb_dyn_StorageManagerOpen_ (const char* store, const char* file) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_StorageManagerClose_ (const char* store) CELLAR_NOEXCEPT;
CELLAR_API uint8_t edb_dyn_StorageManagerIsOpen_ (const char* store, int32_t* error) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_StorageManagerDefrag_ (const char* store) CELLAR_NOEXCEPT;
/** Opens a page manager (such as "PGM1") on a page file (UTF-8 path) with its stores and
    indexes: 0, -6510 unknown, -6501 already open, -6500 bad file name, or the file's code. */
CELLAR_API int32_t edb_dyn_PageManagerOpen_ (const char* pageManager, const char* file) CELLAR_NOEXCEPT;
/** Closes it: 0, -6510, -6502 not open, -6504 while the transaction holds changes. */
CELLAR_API int32_t edb_dyn_PageManagerClose_ (const char* pageManager) CELLAR_NOEXCEPT;
CELLAR_API uint8_t edb_dyn_PageManagerIsOpen_ (const char* pageManager, int32_t* error) CELLAR_NOEXCEPT;
/** Flushes one page manager, or every open one when the name is null. */
CELLAR_API int32_t edb_dyn_PageManagerFlush_ (const char* pageManager) CELLAR_NOEXCEPT;

/* ---- dynamic row interface: database state ------------------------------------------- */

/** Runs every registered component's init: 0, -10025 unless the database is not started,
    -10500 for a runtime version other than 8, or the code the failing component reported
    (the database is then closed). */
CELLAR_API int32_t edb_dyn_DatabaseStartup_ (void) CELLAR_NOEXCEPT;
/** Activates a started database: 0, -1 without a context, -10025 unless started, or the
    reported code (the database then stays started). */
CELLAR_API int32_t edb_dyn_DatabaseActivate_ (void) CELLAR_NOEXCEPT;
/** Writes 0 (not started), 1 (started) or 2 (active); 0 without a context. Returns 0. */
CELLAR_API int32_t edb_dyn_DatabaseState_ (int32_t* state) CELLAR_NOEXCEPT;
/** Closes the database: -1 without a context, 0 when it was not started, else the last
    error code taken (0 when none). */
CELLAR_API int32_t edb_dyn_DatabaseClose_ (void) CELLAR_NOEXCEPT;
/** The init callback of the "DAPI" component (context, name, options, index): installs the
    operator table. 0. */
CELLAR_API int32_t edb_dyn_Register_ (void* context, const char* name, const char* options, int32_t index) CELLAR_NOEXCEPT;

/* ---- dynamic row interface: types and values ----------------------------------------- */

/** A type's name (a constant text: not freed), or null with *error -10005. */
CELLAR_API const char* edb_dyn_TypeIDGetTypeName_ (int32_t typeId, int32_t* error) CELLAR_NOEXCEPT;
CELLAR_API int32_t edb_dyn_TypeNameGetTypeID_ (const char* typeName, int32_t* typeId) CELLAR_NOEXCEPT;
/** Converts one value between the external and the internal form of a type; *copied 1 when
    the result is a new block (free it with DeleteDllHeap). */
CELLAR_API void* edb_dyn_DFFIToInternalFormat_ (int32_t* error, const void* value, const char* typeName,
                                                uint8_t* copied) CELLAR_NOEXCEPT;
CELLAR_API void* edb_dyn_InternalFormatToDFFI_ (int32_t* error, const void* value, const char* typeName,
                                                uint8_t* copied) CELLAR_NOEXCEPT;
/** The comparison operator of a name for two type ids, or null with *error -10014. */
CELLAR_API edb_dyn_Comparison edb_dyn_CmpLookup_ (const char* op, int32_t typeId1, int32_t typeId2,
                                                  int32_t* error) CELLAR_NOEXCEPT;
/** Registers the value that stands for null of a type (text form). */
CELLAR_API int32_t edb_dyn_RegisterNullSentinelValue_ (const char* text, int32_t typeId) CELLAR_NOEXCEPT;
/** The same for NVARCHAR (type 19) from UTF-16 text. */
CELLAR_API int32_t edb_dyn_RegisterNullSentinalValueUnicode_ (const char16_t* text, int32_t typeId) CELLAR_NOEXCEPT;

/* ---- procedures of the two databases --------------------------------------------------- */
#if defined(__has_include)
 #if __has_include("cellar/include/cellar/CellarProcedures.h")
  #include "cellar/include/cellar/CellarProcedures.h"
 #endif
#endif

/* ---- SQL text statements ---------------------------------------------------------------
   One statement a call, 8-bit or UTF-16 text, run at once on the database (which must be
   active; while it is started but not yet active only CREATE statements run):
       CREATE TABLE [IN MEMORY] [TRANSACTIONLESS] [SM_NAME 'store'] name (column type, ...)
       CREATE [ORDER] INDEX name ON table (column) USING 'index kind'
       DROP TABLE name                 DROP INDEX name ON table
       INSERT INTO table [(column, ...)] VALUES (value, ...)
       UPDATE table SET column = value, ... [WHERE condition]
       DELETE [FROM] table [WHERE condition]
       SELECT [MATERIALIZED] column, ... | * | COUNT(*) FROM table [WHERE condition]
              [ORDER BY column [ASC | DESC], ...]
       SELECT t.column [AS name], ... | COUNT(*) FROM table [alias], table [alias] ...
              [WHERE condition] [ORDER BY column, ...]            (a join; needs the join service)
   A condition is terms joined by AND and OR (AND binds first): [NOT] a op b with op one of
   = <> < <= > >= LIKE, column [NOT] IN (constant, ...), column [NOT] BETWEEN a AND b,
   column IS [NOT] NULL. Values and constants are literals of the column's type: integers
   (a leading "-" allowed), decimals, hex (0x..) for the BIT types, 'strings' ('' for a
   quote) for texts, dates and phone numbers, or NULL, which stands for the null value
   registered for the column's type. Keywords are case-insensitive; ";" may end the text.
   Results are read through the dynamic row interface (the row set of a result is an
   edb_dyn_RowSet); free every result with edb_sql_QueryResultDestroy_ before CloseDB.
   Codes: -10000 unknown table, -10002 unknown column, -10006 statement or operand form not
   supported, -10008 lexical error, -10010 syntax error, -10011 more values than columns,
   -10012 COUNT(*) with other result columns, -10013 more ORDER BY keys than result columns,
   -10014 no operator for the operand types, -10015 fewer values than columns, -10016 SM_NAME
   with IN MEMORY or TRANSACTIONLESS, -10020 a literal equal to its type's null value,
   -10025 database not active, -10026 join service not installed, -500003 a name in CREATE
   TABLE that is not 7-bit text, -1400 NULL for a type without a null value, -6498 a literal
   that does not convert; other codes come from the layers below. */

/** What a statement produced (kind). */
enum
{
    EDB_SQL_ROWSET = 0, EDB_SQL_DELETE = 1, EDB_SQL_UPDATE = 2, EDB_SQL_INSERT = 3,
    EDB_SQL_CREATE_TABLE = 4, EDB_SQL_DROP_TABLE = 5, EDB_SQL_CREATE_INDEX = 6,
    EDB_SQL_DROP_INDEX = 7, EDB_SQL_COUNT = 8
};

/** A join result's current combination: result column i is column columnNumbers[i] of the
    current row (edb_dyn_GetCurrentRow_) of columnRowSets[i]. Valid after each
    edb_sql_JoinNext_ that did not end. */
typedef struct edb_sql_Join
{
    int32_t columnCount;
    const edb_dyn_RowSet* columnRowSets;
} edb_sql_Join;

/** The result of one statement. Everything it points to belongs to it. */
typedef struct edb_sql_QueryResult
{
    int32_t kind;                  /**< EDB_SQL_* */
    int32_t count;                 /**< rows affected or counted, rows of a MATERIALIZED select, or -1 */
    edb_dyn_RowSet rowSet;         /**< a SELECT's rows (null for other statements and lazy joins) */
    int32_t columnCount;           /**< result columns of a SELECT */
    char** columnNames;            /**< their names (8-bit) */
    int32_t* columnNumbers;        /**< their column numbers in the row set's rows */
    void* reserved;                /**< not used */
    char* text;                    /**< the name of the table the statement worked on (a sorted or
                                        MATERIALIZED join: its temporary table "_tmp<n>") */
    edb_sql_Join* join;            /**< a join SELECT's rows, or null */
} edb_sql_QueryResult;

/** Receives the plan of every join: one item per table, each followed by a blank:
    "(TABLE N S)" scan, "(TABLE N I INDEX)" index with constant keys, "(TABLE J I INDEX OUTER)"
    index keyed from a table earlier in the FROM list. */
typedef void (*edb_sql_PlanPrinter) (const char* plan, void* value);

/** Runs one statement. Fills the given result block (cleared first), or a new one when
    result is null (free it with edb_sql_QueryResultDestroy_ (r, 1)). Returns the block, or
    null with *error set (a block allocated here is freed then); *error is 0 on success. */
CELLAR_API edb_sql_QueryResult* edb_sql_ExecAsciiSQL_ (const char* statement, int32_t* error,
                                                       edb_sql_QueryResult* result) CELLAR_NOEXCEPT;
CELLAR_API edb_sql_QueryResult* edb_sql_ExecUnicodeSQL_ (const char16_t* statement, int32_t* error,
                                                         edb_sql_QueryResult* result) CELLAR_NOEXCEPT;
/** Moves a SELECT result to its next row (a join to its next combination); *end is 1 when
    no row is left. 0, or the code (-10005 when the rows went with a commit or rollback). */
CELLAR_API int32_t edb_sql_JoinNext_ (edb_sql_QueryResult* result, uint8_t* end) CELLAR_NOEXCEPT;
/** Closes the result's row set or join and frees what it holds; frees the block itself when
    freeBlock is non-zero. Null is ignored. */
CELLAR_API void edb_sql_QueryResultDestroy_ (edb_sql_QueryResult* result, uint8_t freeBlock) CELLAR_NOEXCEPT;
/** Installs the join service (without it a join SELECT fails with -10026). 0. */
CELLAR_API int32_t edb_sql_RegisterJoinService_ (void) CELLAR_NOEXCEPT;
/** Installs a plan printer (null removes it). 0. */
CELLAR_API int32_t edb_sql_RegisterQueryPlanService_ (edb_sql_PlanPrinter printer, void* value) CELLAR_NOEXCEPT;
