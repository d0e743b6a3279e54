#pragma once
/*  edb_Context.h: the engine's database context and the records its component registrars
    keep. One context per process (edb_rt.h creates, resets and destroys it); everything the
    engine knows at run time hangs off it.

    Ownership: the context owns the registry, the store, page-manager, page-allocator,
    index-kind, session-access, mutex and section records (unique_ptr). Tables and cursors
    belong to their own layers: the context only lists them, and the layer that made them
    frees them from `storageClose` (called first when the context is reset or destroyed).
    The `instance` / `state` pointers inside component records are the live objects of the
    component's own code, created and freed through its operation slots.

    Concurrency: registration and start run on one thread before any other thread uses the
    engine; afterwards every access happens under the data-store section (edb_cs.h).  */
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct edb_Context;
struct edb_Table;        // record format and table rows
struct edb_Cursor;       // row-set execution
struct edb_Operator;     // edb_op.h
struct edb_MutexHandle;  // edb_mx.h
struct edb_Index;        // index life cycle (edb_index.h)

/** A participant told how each transaction ends (edb_txn.h). */
struct edb_TxParticipant
{
    bool enabled = true;
    bool (*commit) (void* value) = nullptr;
    bool (*rollback) (void* value) = nullptr;
    void* value = nullptr;
};

/** Generic operation slot: each component kind casts its slots to its own signatures. A
    missing slot is null. */
using edb_OpFn = void (*)();

/** Error callback: receives every reported code, the formatted text (or null) and the
    installed callback value. */
using edb_ErrorCallback = void (*) (int32_t code, const char* text, void* value);

/** Init callbacks by the kind's option-string count; return 0, or -1 after reporting. */
using edb_InitFn1 = int32_t (*) (edb_Context*, const char* name, const char* s1, int32_t index);
using edb_InitFn2 = int32_t (*) (edb_Context*, const char* name, const char* s1, const char* s2, int32_t index);
using edb_InitFn4 = int32_t (*) (edb_Context*, const char* name, const char* s1, const char* s2,
                                 const char* s3, const char* s4, int32_t index);

/** One registered component: "KIND:NAME", its init callback and owned option strings. */
struct edb_ComponentEntry
{
    std::string name;
    edb_OpFn init = nullptr;          // an edb_InitFn1/2/4 by args.size()
    int32_t argCount = 0;
    std::vector<std::string> args;
};

/** The component registry attached to the context. */
struct edb_ComponentRegistry
{
    int32_t lastError = 0;            // latest reported code not yet taken
    std::vector<std::unique_ptr<edb_ComponentEntry>> entries;   // registration order
    int32_t databaseState = 0;        // 0 not started, 1 started, 2 active
    std::vector<void*> nullSentinels;           // 25 per-type null values, made on first use
    std::vector<void*> nullSentinelTexts;       // 25 texts, made on first use
};

/** Store kinds by type name. */
constexpr int32_t EDB_STORE_MMAP       = 0;   // "SM_DATA_MMAP", memory data store
constexpr int32_t EDB_STORE_PERS       = 1;   // "SM_DATA_PERS", persistent data store
constexpr int32_t EDB_STORE_INDEX_PERS = 2;   // "SM_INDEX_PERS"
constexpr int32_t EDB_STORE_SLOTS      = 16;
constexpr int32_t EDB_PGM_SLOTS        = 35;
constexpr int32_t EDB_PGA_SLOTS        = 5;
constexpr int32_t EDB_INDEX_KIND_SLOTS = 16;
constexpr int32_t EDB_MX_SLOTS         = 4;   // open, lock, unlock, close

struct edb_PageManager;

/** A declared store (kind SM), and a per-table copy of a page-manager store. */
struct edb_Store
{
    std::string name;                 // after "SM:"; empty for the default store
    std::string path;                 // first string; empty for a page-manager store
    std::string secondString;
    std::string temporaryPath;        // used by defragmentation
    std::string options;
    int32_t errorCode = 0;            // recorded when an open fails
    bool openAtStart = true;          // false with INIT_CLOSED (or an INIT_CLOSED page manager)
    bool perTableCopies = false;      // page-manager store without MULTITAB
    bool isCopy = false;
    bool boundToPageManager = false;  // PGMGR given
    int32_t kind = EDB_STORE_MMAP;
    std::array<edb_OpFn, EDB_STORE_SLOTS> slots {};
    void* instance = nullptr;         // the open store instance (slot 0 / slot 1)
    edb_PageManager* pageManager = nullptr;
    edb_Store* declaredStore = nullptr;   // for a copy: the store as declared
    bool open = false;
    int32_t componentIndex = 0;
};

/** A session-access service (kind SAS; none is configured in this system). */
struct edb_SessionAccess
{
    std::string name;
    std::string options;
};

/** A registered page manager (kind PGM). */
struct edb_PageManager
{
    std::string name;                 // compared exactly
    std::string options;
    uint32_t flags = 0;               // bit 0 kept from registration
    edb_SessionAccess* sessionAccess = nullptr;
    std::array<edb_OpFn, EDB_PGM_SLOTS> slots {};
    bool initClosed = false;          // not opened at activation
    bool open = false;
    bool started = false;             // counts for commit, rollback and flush
    void* state = nullptr;            // the open page manager's state, owned by its slots
    int32_t componentIndex = 0;
};

/** A registered page allocator (kind PGA). */
struct edb_PageAllocator
{
    std::string name;
    std::string options;
    std::array<edb_OpFn, EDB_PGA_SLOTS> slots {};
    int32_t componentIndex = 0;
};

/** A registered index kind (kind INDEX). */
struct edb_IndexKind
{
    std::string name;
    int32_t failureCode = 0;
    uint32_t kindFlags = 0;
    std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS> slots {};
    void* optionRecord = nullptr;     // owned by the index kind's code
    int32_t componentIndex = 0;
};

/** A registered mutex (kind MX). */
struct edb_Mutex
{
    edb_Context* context = nullptr;
    std::string name;
    std::string options;
    std::array<edb_OpFn, EDB_MX_SLOTS> slots {};
    int32_t componentIndex = 0;
    edb_MutexHandle* handle = nullptr;    // set once opened
};

constexpr int32_t EDB_SECTION_DATASTORE = 0;
constexpr int32_t EDB_SECTION_GLOBAL    = 1;

/** A registered critical section (kind CS), bound to a mutex. */
struct edb_CriticalSection
{
    std::string name;
    std::string options;
    int32_t kind = EDB_SECTION_DATASTORE;
    int32_t componentIndex = 0;
    edb_Mutex* mutex = nullptr;
};

/** The database context. Zeroed at creation except autocommit (on) and the error callback
    (one that does nothing). */
struct edb_Context
{
    edb_Context();
    ~edb_Context();
    edb_Context (const edb_Context&) = delete;
    edb_Context& operator= (const edb_Context&) = delete;

    // Storage side
    std::vector<std::unique_ptr<edb_Store>> stores;
    std::vector<edb_Table*> unboundTables;            // by table number; free slots null
    std::vector<edb_Table*> boundTables;              // by table number; free slots null
    std::array<std::vector<edb_Table*>, 13> tableNameChains {};
    int32_t nextBoundTableNumber = 1;
    int32_t nextUnboundTableNumber = 1;
    bool storesNotYetOpened = true;
    std::vector<std::unique_ptr<edb_PageManager>> pageManagers;
    std::vector<std::unique_ptr<edb_PageAllocator>> pageAllocators;
    std::vector<std::unique_ptr<edb_IndexKind>> indexKinds;
    std::vector<std::unique_ptr<edb_SessionAccess>> sessionAccess;
    std::vector<edb_Cursor*> cursors;                 // open cursors, oldest first

    // Tables, row sets and transactions (edb_table.h, edb_cursor.h, edb_txn.h). Reset by
    // storageClose, which those layers install.
    uint32_t cursorCounter = 0;                       // handle number of the next cursor
    bool changesPending = false;                      // the open transaction changed something
    std::vector<edb_Index*> changedIndexes;           // indexes with changes to commit or roll back
    std::vector<edb_TxParticipant> participants;

    /** Frees tables, cursors and live store / page-manager state; installed by the storage
        layer, called before the lists above are emptied. */
    void (*storageClose) (edb_Context*) = nullptr;

    // Error reporting
    edb_ErrorCallback errorCallback;
    void* callbackValue = nullptr;
    bool fatal = false;
    int32_t fatalCode = 0;
    bool outOfMemory = false;                         // cleared by a rollback

    // Database and transaction state
    bool active = false;
    bool autocommit = true;
    bool explicitTransaction = false;
    int32_t transactionState = 0;                     // 0 none, 1 read, 2 write
    int64_t rowsAffected = 0;

    // Locks: lists newest first, and the two section slots
    std::vector<std::unique_ptr<edb_Mutex>> mutexes;
    std::vector<std::unique_ptr<edb_CriticalSection>> sections;
    edb_CriticalSection* dataStoreSection = nullptr;
    edb_CriticalSection* globalSection = nullptr;

    // Registry
    int32_t failedComponent = 0;                      // 1-based; 0 when none failed
    std::unique_ptr<edb_ComponentRegistry> registry;

    // Operators (edb_op.h)
    const edb_Operator* operators = nullptr;
    int32_t operatorCount = 0;
};
