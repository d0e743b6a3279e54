#pragma once
#include <cstdint>
#include <vector>

#include "cellar/engine/edb_Context.h"

struct edb_ChainHandle;
struct edb_PgmFrame;
struct edb_Table;

/*  The persistent data store ("SM_DATA_PERS"): records on the pages of one page-manager chain,
    read only when needed. Crash safety comes from the page manager; every page carries the marks
    that let this store undo the changes of an update that did not commit. The page layout and
    the invariants are described in pers.cpp.
    Callers hold the data-store section; nothing here locks.  */
struct edb_PersStore
{
    edb_Context* context = nullptr;
    edb_ChainHandle* chain = nullptr;
    uint32_t payload = 0;                 ///< P - 24
    uint32_t capacity = 0;                ///< C = payload - 16
    uint32_t rootSize = 0;                ///< HDRSZ
    uint32_t listCapacity = 0;            ///< entries per free-page list page
    uint32_t rootPage = 0x3FFFFFF;
    uint32_t fillPage = 0x3FFFFFF;
    uint32_t scan = 0;                    ///< directory scan position (memory only)
    bool chainChecked = false;            ///< the chain has been walked to its end once since the open
    bool rootTouched = false;             ///< root changed in this update
    std::vector<uint8_t> root;            ///< copy of the root payload (rootSize bytes)
    const edb_Table* table = nullptr;     ///< when set, every record handed out is checked against it
};

/** Opens the next chain of the page manager and loads or creates the root. Options: HDRSZ.
    Null after recording an error. */
edb_PersStore* pers_open (edb_Context* context, const char* path, const char* ignored, const char* options,
                          int32_t version, const char* ignored2, edb_PageManager* pageManager);
bool pers_close (edb_PersStore* store);
/** Room for a record of size bytes; out its page and slot. The page stays pinned until released. */
uint8_t* pers_alloc (edb_PersStore* store, uint32_t size, uint32_t* page, uint32_t* slot);
/** The record of (page, slot), or null (also for a slot that holds none). The page stays pinned. */
uint8_t* pers_record (edb_PersStore* store, uint32_t page, uint32_t slot);
/** Deletes the record of (page, slot). */
bool pers_free (edb_PersStore* store, uint32_t page, uint32_t slot);
/** Unpins the page of (page, slot). */
bool pers_release (edb_PersStore* store, uint32_t page, uint32_t slot);
/** The next record in chain order; page 0x3FFFFFFF... (-1) starts. Null at the end or on error. */
uint8_t* pers_next (edb_PersStore* store, uint32_t* page, uint32_t* slot);
/** Marks the chain for lazy recovery. */
bool pers_mark_lazy (edb_PersStore* store);
/** Undoes a page changed by an update that is rolled back or never committed. */
bool pers_undo_page (void* store, edb_PgmFrame* frame);

/** The store operations of this kind. Defragmentation and store facts answer false with
    -6503: the page manager keeps this kind's file. */
const edb_StoreMethods& pers_methods();

constexpr uint32_t PERS_START = 0xFFFFFFFF;
