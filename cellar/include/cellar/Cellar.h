#pragma once
/*  Cellar.h: the exported C interface of libCellar.so.

    Every export is a plain C symbol that never throws. Results declared `int32_t` are the
    32-bit "long" results of the interface; text crosses it as UTF-16 C strings (`char16_t`)
    for procedure arguments and results, and as 8-bit C strings for the names of tables,
    columns, indexes and stores. Every block Cellar hands out (texts, copies) is freed with
    DeleteDllHeap, never with the caller's own allocator.

    Threads. One database context serves the whole process. Every procedure and every DB_*
    function holds the data-store critical section (section 0) for its whole call; the
    edb_dyn_* functions take no lock of their own, so a caller that shares Cellar between
    threads brackets each unit of work with edb_dyn_CriticalSectionOn_(0) and
    edb_dyn_CriticalSectionOff_(0). The section is recursive for its owning thread: a thread
    that holds it may call procedures, and must unlock as often as it locked.

    The last-error text rule. A failing procedure replaces one process-wide last-error text
    ("<name> failed - SQL Error Code <digits>"). To read the text that belongs to your own
    failed call, take section 0 before the call and call DB_GetLastSqlError_ before you let
    the section go: between two calls made without holding it another thread's failure may
    have replaced the text. The same holds for the engine's last error code behind the
    edb_dyn_* results.

    Before the database is started (and after it is closed) the procedure and DB_* exports do
    nothing and return their failure value; DB_GetLastSqlError_ returns an empty text and
    DeleteDllHeap works at any time.  */
#include <stdint.h>

#if defined(__cplusplus)
 #define CELLAR_EXTERN_C extern "C"
 #define CELLAR_NOEXCEPT noexcept
#else
 #define CELLAR_EXTERN_C
 #define CELLAR_NOEXCEPT
#endif
/** Marks one export of libCellar.so; the library is built with hidden visibility otherwise. */
#define CELLAR_API CELLAR_EXTERN_C __attribute__ ((visibility ("default")))

#if !defined(__cplusplus)
typedef uint16_t char16_t;
#endif

/* ---- memory ------------------------------------------------------------------------ */

/** Frees a block that a Cellar export handed out; null is ignored. */
CELLAR_API void DeleteDllHeap (void* block) CELLAR_NOEXCEPT;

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

/* ---- dynamic row interface: database state, transactions, sections ------------------- */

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
