#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cellar/engine/edb_Context.h"

struct edb_PgaInstance;
struct edb_PageManager;    // the registered component (edb_Context.h)
struct edb_PageAllocator;
struct edb_PgmState;

/*  The page manager: a file of fixed-size pages, chained per client, cached in NBUFS frames,
    committed in one step. See pgm.cpp for the file format and the invariants.
    Callers hold the data-store section; nothing here locks.  */

/** A buffer-pool frame. */
struct edb_PgmFrame
{
    uint32_t flags = 0;                    ///< bit 1 dirty; bits 5..15 pin count
    uint32_t page = 0x3FFFFFF;
    std::unique_ptr<uint8_t[]> buffer;     ///< P bytes, allocated on first use
    edb_PgmFrame* nextInBucket = nullptr;
};

/** What a client of a chain is told. Any pointer may be null. */
struct edb_PgmCallbacks
{
    void (*commitNotice) (void* user) = nullptr;
    void (*rollbackNotice) (void* user) = nullptr;
    bool (*undoPage) (void* user, edb_PgmFrame* frame) = nullptr;
    bool (*undoPageOnLoad) (void* user, edb_PgmFrame* frame) = nullptr;
    bool (*recoverChain) (void* user) = nullptr;
    void (*reloadNotice) (void* user) = nullptr;
};

/** What a client holds: one chain of the page file. */
struct edb_ChainHandle
{
    edb_PgmState* pgm = nullptr;
    uint32_t chain = 0;
    uint32_t current = 0x3FFFFFF;
    bool recoverLazily = false;
    void* user = nullptr;
    edb_PgmCallbacks callbacks;
};

/** An open page manager: the state its component keeps in edb_PageManager::state. */
struct edb_PgmState
{
    edb_Context* context = nullptr;
    std::string path;
    uint32_t pageSize = 0, maxPages = 0, nbufs = 0, dirCapacity = 0;
    bool isOpen = false, readOnly = false, commitWriteOnly = false, commitOpt = false;
    bool newFile = false, recoveryNeeded = false, updatePending = false, updateHeaderWritten = false;
    bool damaged = false;                  ///< a check of the file failed: nothing more is written
    bool pathClaimed = false;              ///< path is listed as in use by this process
    std::vector<uint8_t> header;           ///< page 0 image
    uint64_t stamp = 0;                    ///< current update stamp
    edb_PgaInstance* pga = nullptr;
    std::vector<uint32_t> changed;         ///< pages changed by the current update, newest last
    std::vector<uint32_t> touched;         ///< chains touched by the current update
    std::vector<edb_ChainHandle*> chains;  ///< open handles
    uint32_t chainsOpened = 0;
    std::vector<edb_PgmFrame> frames;
    std::vector<edb_PgmFrame*> buckets;
    uint32_t clockHand = 0;
};

constexpr uint32_t PGM_PAGE_HEADER = 24;
constexpr uint32_t PGM_HEADER_FIXED = 28;

// Page-0 fields.
constexpr uint32_t PGM_H_PAGESIZE = 4, PGM_H_ENTRIES = 8, PGM_H_PAGECOUNT = 12, PGM_H_STATE = 16, PGM_H_STAMP = 20;
// Page-header fields.
constexpr uint32_t PGM_P_OWN = 4, PGM_P_CHAIN = 8, PGM_P_NEXT = 12, PGM_P_STAMP = 16;

/** Opens the page file of a component: path, or its option FILE when path is null, through the
    page allocator (null: -6506). Records -6506 (options, page size, recovery of a read-only
    file), -6505 (file), -6509 (damaged header), -999999 (the path is open already in this
    process). The open state goes into component->state. */
bool pgm_open (edb_PageManager* component, edb_PageAllocator* allocator, const char* path);
/** Writes the closing header (state 5, or 6 with an update pending) and frees everything. */
bool pgm_close (edb_PageManager* component);
/** Ends the open phase; a pending recovery is carried out in full first. */
bool pgm_start (edb_PageManager* component);
bool pgm_needs_recovery (edb_PageManager* component, uint8_t* out);
/** Undoes every page of an update that never committed. */
bool pgm_recover (edb_PageManager* component);
bool pgm_commit (edb_PageManager* component);
bool pgm_rollback (edb_PageManager* component);
bool pgm_flush (edb_PageManager* component);
bool pgm_begin (edb_PageManager* component, int32_t kind);

/** A handle on the next chain of the file. Null with -6506 when the directory is full. */
edb_ChainHandle* pgm_open_chain (edb_PageManager* component, const edb_PgmCallbacks& callbacks, void* user);
bool pgm_close_chain (edb_ChainHandle* handle);
bool pgm_first_page (edb_ChainHandle* handle, edb_PgmFrame** out, bool flag);
bool pgm_alloc_page (edb_ChainHandle* handle, edb_PgmFrame** out);
bool pgm_fetch_page (edb_ChainHandle* handle, uint32_t page, edb_PgmFrame** out);
bool pgm_mark_dirty (edb_ChainHandle* handle, edb_PgmFrame* frame);
bool pgm_pin (edb_ChainHandle* handle, edb_PgmFrame* frame);
bool pgm_unpin (edb_ChainHandle* handle, edb_PgmFrame* frame);
uint8_t* pgm_page_data (edb_ChainHandle* handle, edb_PgmFrame* frame);
bool pgm_page_capacity (edb_ChainHandle* handle, uint32_t* out);
bool pgm_page_stamp (edb_ChainHandle* handle, edb_PgmFrame* frame, uint64_t* out);
bool pgm_page_number (edb_ChainHandle* handle, edb_PgmFrame* frame, uint32_t* out);
bool pgm_page_is_current (edb_ChainHandle* handle, edb_PgmFrame* frame, uint8_t* out);
bool pgm_write_page (edb_ChainHandle* handle, edb_PgmFrame* frame);
bool pgm_chain_ends (edb_ChainHandle* handle, uint32_t* last, uint32_t* first);
bool pgm_set_current_page (edb_ChainHandle* handle, uint32_t page);
bool pgm_count_pinned (edb_ChainHandle* handle, uint32_t* out);
bool pgm_mark_lazy_recovery (edb_ChainHandle* handle);
bool pgm_flush_deferred (edb_ChainHandle* handle);
bool pgm_next_page (edb_ChainHandle* handle, edb_PgmFrame* frame, uint32_t* out);
bool pgm_can_allocate (edb_ChainHandle* handle, uint32_t count);

/** The page-manager operations (unsupported slots 2, 3, 5 answer false; slot 7 does nothing). */
const edb_PageManagerMethods& pgm_methods();

/** The header's page count (next page number to hand out). */
uint32_t pgm_page_count (const edb_PgmState* pgm);
/** The open state of a component, or null. */
edb_PgmState* pgm_state (edb_PageManager* component);
