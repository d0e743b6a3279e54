#pragma once
/*  edb_Context.h: the engine's database context and the records its component registrars
    keep. One context per process (edb_rt.h creates, resets and destroys it); everything the
    engine knows at run time hangs off it.

    Ownership: the context owns the registry, the store, page-manager, page-allocator,
    index-kind, session-access, mutex and section records (unique_ptr). Tables and cursors
    belong to their own layers: the context only lists them, and the layer that made them
    frees them from `storageClose` (called first when the context is reset or destroyed).
    The `instance` / `state` pointers inside component records are the live objects of the
    component's own code, created and freed through its operations.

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

/** Generic operation slot of the kinds registered through a table of slots (index kinds,
    mutexes, init callbacks): each casts its slots to its own signatures. A missing slot is
    null. Stores, page managers and page allocators have typed operation tables below. */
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
constexpr int32_t EDB_INDEX_KIND_SLOTS = 16;
constexpr int32_t EDB_MX_SLOTS         = 4;   // open, lock, unlock, close

struct edb_PageManager;
struct edb_PageAllocator;
struct edb_ChainHandle;    // pgm.h
struct edb_PgmFrame;       // pgm.h
struct edb_PgmCallbacks;   // pgm.h
struct edb_PgaInstance;    // pga.h

/** The operations of a store kind, in slot order (0-13; slots 14 and 15 are unused). The
    instance is the one open returned. A missing operation is null. */
struct edb_StoreMethods
{
    void* (*open) (edb_Context*, const char* path, const char* second, const char* options, int32_t version,
                   const char* unused, edb_PageManager* pageManager) = nullptr;                           // 0
    bool (*close) (void* instance) = nullptr;                                                            // 1
    bool (*defragReplace) (edb_Context*, const char* path, const char* temporaryPath) = nullptr;         // 2
    bool (*defragNeeded) (edb_Context*, const char* path, int32_t percent, bool* needed) = nullptr;      // 3
    uint8_t* (*alloc) (void* instance, uint32_t size, uint32_t* block, uint32_t* slot) = nullptr;        // 4
    uint8_t* (*record) (void* instance, uint32_t block, uint32_t slot) = nullptr;                        // 5
    bool (*freeRecord) (void* instance, uint32_t block, uint32_t slot) = nullptr;                        // 6
    bool (*commit) (void* instance) = nullptr;                                                           // 7
    bool (*rollback) (void* instance) = nullptr;                                                         // 8
    uint8_t* (*next) (void* instance, uint32_t* block, uint32_t* slot) = nullptr;                        // 9
    bool (*defragCopy) (edb_Context*, const char* path, const char* temporaryPath) = nullptr;            // 10
    bool (*info) (void* instance, int32_t kind, int64_t* out) = nullptr;                                 // 11
    bool (*release) (void* instance, uint32_t block, uint32_t slot) = nullptr;                           // 12
    bool (*markLazy) (void* instance) = nullptr;                                                         // 13
};

/** The operations of a page manager (kind PGM), in slot order (0-34). Handle operations work
    on one chain; component operations on the whole page file. */
struct edb_PageManagerMethods
{
    edb_ChainHandle* (*openChain) (edb_PageManager*, void*, void*, edb_PgmCallbacks*, void* user) = nullptr; // 0
    bool (*closeChain) (edb_ChainHandle*) = nullptr;                                               // 1
    bool (*unsupported2) (edb_ChainHandle*) = nullptr;                                             // 2
    bool (*unsupported3) (edb_ChainHandle*) = nullptr;                                             // 3
    bool (*firstPage) (edb_ChainHandle*, edb_PgmFrame** out, bool flag) = nullptr;                  // 4
    bool (*unsupported5) (edb_ChainHandle*) = nullptr;                                             // 5
    bool (*allocPage) (edb_ChainHandle*, edb_PgmFrame** out) = nullptr;                             // 6
    bool (*noOperation) (edb_ChainHandle*) = nullptr;                                              // 7
    bool (*fetchPage) (edb_ChainHandle*, uint32_t page, edb_PgmFrame** out) = nullptr;              // 8
    bool (*markDirty) (edb_ChainHandle*, edb_PgmFrame*) = nullptr;                                 // 9
    bool (*pin) (edb_ChainHandle*, edb_PgmFrame*) = nullptr;                                       // 10
    bool (*pinAgain) (edb_ChainHandle*, edb_PgmFrame*) = nullptr;                                  // 11
    bool (*unpin) (edb_ChainHandle*, edb_PgmFrame*) = nullptr;                                     // 12
    bool (*commit) (edb_PageManager*) = nullptr;                                                   // 13
    bool (*rollback) (edb_PageManager*) = nullptr;                                                 // 14
    bool (*open) (edb_PageManager*, edb_PageAllocator*, const char* path) = nullptr;               // 15
    bool (*close) (edb_PageManager*) = nullptr;                                                    // 16
    bool (*needsRecovery) (edb_PageManager*, uint8_t* out) = nullptr;                              // 17
    bool (*recover) (edb_PageManager*) = nullptr;                                                  // 18
    uint8_t* (*pageData) (edb_ChainHandle*, edb_PgmFrame*) = nullptr;                              // 19
    bool (*pageCapacity) (edb_ChainHandle*, uint32_t* out) = nullptr;                              // 20
    bool (*pageStamp) (edb_ChainHandle*, edb_PgmFrame*, uint64_t* out) = nullptr;                  // 21
    bool (*pageNumber) (edb_ChainHandle*, edb_PgmFrame*, uint32_t* out) = nullptr;                 // 22
    bool (*pageIsCurrent) (edb_ChainHandle*, edb_PgmFrame*, uint8_t* out) = nullptr;               // 23
    bool (*writePage) (edb_ChainHandle*, edb_PgmFrame*) = nullptr;                                 // 24
    bool (*chainEnds) (edb_ChainHandle*, uint32_t* last, uint32_t* first) = nullptr;               // 25
    bool (*setCurrentPage) (edb_ChainHandle*, uint32_t page) = nullptr;                            // 26
    bool (*countPinned) (edb_ChainHandle*, uint32_t* out) = nullptr;                               // 27
    bool (*markLazyRecovery) (edb_ChainHandle*) = nullptr;                                         // 28
    bool (*start) (edb_PageManager*) = nullptr;                                                    // 29
    bool (*flushDeferred) (edb_ChainHandle*) = nullptr;                                            // 30
    bool (*begin) (edb_PageManager*, int32_t kind) = nullptr;                                      // 31
    bool (*nextPage) (edb_ChainHandle*, edb_PgmFrame*, uint32_t* out) = nullptr;                   // 32
    bool (*canAllocate) (edb_ChainHandle*, uint32_t count) = nullptr;                              // 33
    bool (*flush) (edb_PageManager*) = nullptr;                                                    // 34
};

/** The operations of a page allocator (kind PGA), in slot order (0-4). */
struct edb_PageAllocatorMethods
{
    edb_PgaInstance* (*open) (edb_Context*, const char* path, const char* options, uint32_t pageSize,
                              bool readOnly) = nullptr;                                            // 0
    bool (*read) (edb_PgaInstance*, void* buffer, uint32_t page, uint8_t* error) = nullptr;        // 1
    bool (*write) (edb_PgaInstance*, const void* buffer, uint32_t page) = nullptr;                 // 2
    void (*close) (edb_PgaInstance*) = nullptr;                                                    // 3
    void (*setHeaderLength) (edb_PgaInstance*, uint32_t length) = nullptr;                         // 4
};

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
    edb_StoreMethods methods {};
    void* instance = nullptr;         // the open store instance (methods.open / methods.close)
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
    edb_PageManagerMethods methods {};
    bool initClosed = false;          // not opened at activation
    bool open = false;
    bool started = false;             // counts for commit, rollback and flush
    void* state = nullptr;            // the open page manager's state, owned by its methods
    int32_t componentIndex = 0;
};

/** A registered page allocator (kind PGA). */
struct edb_PageAllocator
{
    std::string name;
    std::string options;
    edb_PageAllocatorMethods methods {};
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
