/*  pgm.cpp: the page manager. Numbered pages of one file, chained per client, cached in
    NBUFS frames, committed in one step.

    File format (little-endian). Page n lies at byte n * P. Page 0 is the header:
      0 u32 0 | 4 u32 page size (0 until first opened) | 8 u32 directory entries in use
      12 u32 page count (next page number to hand out) | 16 u32 state | 20 u64 update stamp
      28 directory: 16 bytes per chain {chain number, reserved successor, first, last}.
    Every other page: 0 u32 0 | 4 u32 own number | 8 u32 chain | 12 u32 next | 16 u64 stamp,
    then P - 24 bytes of client payload. 0x3FFFFFF means no page.

    Invariants, true whenever no pgm_* call is running:
    (1) Pages are never freed; the page count only grows. A page is written when it is handed
        out, so the count is at most the file's whole pages plus each chain's reserved successor.
    (2) A chain's last page has next == its directory entry's reserved successor, and that
        page number has not been written yet.
    (3) A page whose stamp equals the header's stamp belongs to an update that never
        committed; it is undone before any client sees it.
    (4) The header gets state 1 and stamp S + 1 only after every dirty page of update S has
        reached the file (writes are write-through, so the order on disk is the order here).
    (5) Every page number, link and directory field read from the file is checked against the
        page count before it is used, and every walk of a chain stops after page-count steps:
        a damaged file is refused with an engine error, never followed or "repaired".
    (6) One path is open in at most one page manager of the process.
    Crash safety counts on each page write (one write of P bytes, one file-system block)
    reaching the file whole or not at all: a client's undo marks may sit at both ends of a page.
    Callers hold the data-store section; nothing in this file locks.  */
#include "cellar/engine/pgm.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_file.h"
#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_opt.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/pga.h"

namespace
{
constexpr uint32_t FRAME_DIRTY = 2;
constexpr uint32_t PIN_UNIT = 32;
constexpr uint32_t PIN_MASK = 0xFFE0;

constexpr uint32_t STATE_NEW = 0, STATE_COMMITTED = 1, STATE_OPEN = 4, STATE_CLOSED = 5,
                   STATE_CLOSED_PENDING = 6, STATE_WRITING = 7;

bool fail (edb_PgmState* pgm, int32_t code, const char* text = nullptr)
{
    if (pgm != nullptr && code == EDB_ERR_FILE_DAMAGED) pgm->damaged = true;
    edb_rt_Error (pgm != nullptr ? pgm->context : edb_rt_CurrentContext(), code, text);
    return false;
}

uint32_t hdr (const edb_PgmState* pgm, uint32_t offset) { return edb_le_U32 (pgm->header.data() + offset); }
void setHdr (edb_PgmState* pgm, uint32_t offset, uint32_t v) { edb_le_PutU32 (pgm->header.data() + offset, v); }
uint64_t headerStamp (const edb_PgmState* pgm) { return edb_le_U64 (pgm->header.data() + PGM_H_STAMP); }

uint8_t* dirEntry (edb_PgmState* pgm, uint32_t chain) { return pgm->header.data() + PGM_HEADER_FIXED + 16 * chain; }
uint32_t entryReserved (edb_PgmState* pgm, uint32_t chain) { return edb_le_U32 (dirEntry (pgm, chain) + 4); }
uint32_t entryFirst (edb_PgmState* pgm, uint32_t chain) { return edb_le_U32 (dirEntry (pgm, chain) + 8); }
uint32_t entryLast (edb_PgmState* pgm, uint32_t chain) { return edb_le_U32 (dirEntry (pgm, chain) + 12); }

uint32_t pageField (const edb_PgmFrame* f, uint32_t offset) { return edb_le_U32 (f->buffer.get() + offset); }
uint64_t pageStamp (const edb_PgmFrame* f) { return edb_le_U64 (f->buffer.get() + PGM_P_STAMP); }
void setPageStamp (edb_PgmFrame* f, uint64_t s) { edb_le_PutU64 (f->buffer.get() + PGM_P_STAMP, s); }

bool isDirty (const edb_PgmFrame* f) { return (f->flags & FRAME_DIRTY) != 0; }
uint32_t pins (const edb_PgmFrame* f) { return (f->flags & PIN_MASK) / PIN_UNIT; }
void resetPins (edb_PgmFrame* f) { f->flags &= ~PIN_MASK; }

/** True when page is a number a chain may use: inside the file and not the header. */
bool pageInRange (const edb_PgmState* pgm, uint32_t page)
{
    return page != 0 && page != EDB_NO_PAGE && page < hdr (pgm, PGM_H_PAGECOUNT);
}

bool writeHeader (edb_PgmState* pgm)
{
    if (pgm->newFile) return true;
    if (pgm->damaged) return fail (pgm, EDB_ERR_FILE_DAMAGED, "damaged page file is not written");
    if (! pga_write (pgm->pga, pgm->header.data(), 0)) return fail (pgm, EDB_ERR_FILE_IO, "page file header write");
    return true;
}

bool writePage (edb_PgmState* pgm, edb_PgmFrame* f)
{
    if (pgm->damaged) return fail (pgm, EDB_ERR_FILE_DAMAGED, "damaged page file is not written");
    if (pgm->commitOpt && ! pgm->updateHeaderWritten && ! pgm->newFile)
    {
        setHdr (pgm, PGM_H_STATE, STATE_WRITING);
        if (! writeHeader (pgm)) return false;
        pgm->updateHeaderWritten = true;
    }
    if (! pga_write (pgm->pga, f->buffer.get(), f->page)) return fail (pgm, EDB_ERR_FILE_IO, "page write");
    return true;
}

void unlinkFrame (edb_PgmState* pgm, edb_PgmFrame* f)
{
    if (f->page == EDB_NO_PAGE) return;
    auto** link = &pgm->buckets[f->page % pgm->nbufs];
    while (*link != nullptr && *link != f) link = &(*link)->nextInBucket;
    if (*link == f) *link = f->nextInBucket;
    f->nextInBucket = nullptr;
    f->page = EDB_NO_PAGE;
}

void linkFrame (edb_PgmState* pgm, edb_PgmFrame* f, uint32_t page)
{
    f->page = page;
    auto& head = pgm->buckets[page % pgm->nbufs];
    f->nextInBucket = head;
    head = f;
}

edb_PgmFrame* findCached (edb_PgmState* pgm, uint32_t page)
{
    for (auto* f = pgm->buckets[page % pgm->nbufs]; f != nullptr; f = f->nextInBucket)
        if (f->page == page) return f;
    return nullptr;
}

/** An unpinned frame, cleaned and unlinked, with a buffer; null with -6520 or a write error. */
edb_PgmFrame* takeVictim (edb_PgmState* pgm)
{
    for (uint32_t tries = 0; tries < pgm->nbufs; ++tries)
    {
        pgm->clockHand = (pgm->clockHand + 1) % pgm->nbufs;
        auto* f = &pgm->frames[pgm->clockHand];
        if (pins (f) != 0) continue;
        if (f->buffer == nullptr)
        {
            f->buffer.reset (new (std::nothrow) uint8_t[pgm->pageSize]);
            if (f->buffer == nullptr) { edb_rt_OutOfMemory (pgm->context); return nullptr; }
            f->page = EDB_NO_PAGE;
        }
        if (isDirty (f))
        {
            // An eviction may put a page of an unfinished update on disk; its stamp marks it.
            if (! writePage (pgm, f)) return nullptr;
            f->flags &= ~FRAME_DIRTY;
        }
        unlinkFrame (pgm, f);
        return f;
    }
    fail (pgm, EDB_ERR_ALL_PINNED);
    return nullptr;
}

edb_ChainHandle* handleOf (edb_PgmState* pgm, uint32_t chain)
{
    for (auto* h : pgm->chains)
        if (h->chain == chain) return h;
    return nullptr;
}

/** Settles a page of the crashed update: the client undoes it, then it is written back clean. */
bool undoAndSettle (edb_PgmState* pgm, edb_ChainHandle* h, edb_PgmFrame* f, bool onLoad)
{
    auto fn = onLoad ? h->callbacks.undoPageOnLoad : h->callbacks.undoPage;
    if (fn != nullptr && ! fn (h->user, f)) return fail (pgm, EDB_ERR_FILE_DAMAGED, "page cannot be undone");
    f->flags &= ~FRAME_DIRTY;
    setPageStamp (f, 0);
    return writePage (pgm, f);
}

/** The frame of page, read when not cached. With a handle the page must belong to its chain. */
edb_PgmFrame* fetch (edb_PgmState* pgm, uint32_t page, edb_ChainHandle* h)
{
    if (! pageInRange (pgm, page)) { fail (pgm, EDB_ERR_FILE_DAMAGED, "page number outside the file"); return nullptr; }
    if (auto* cached = findCached (pgm, page))
    {
        if (h != nullptr && pageField (cached, PGM_P_CHAIN) != h->chain) { fail (pgm, EDB_ERR_BAD_CHAIN); return nullptr; }
        return cached;
    }
    auto* f = takeVictim (pgm);
    if (f == nullptr) return nullptr;
    uint8_t err = 0;
    if (! pga_read (pgm->pga, f->buffer.get(), page, &err))
    {
        fail (pgm, EDB_ERR_FILE_IO, "page read");
        return nullptr;
    }
    // A page must name itself, a chain of the directory and a link inside the file.
    const uint32_t chain = pageField (f, PGM_P_CHAIN);
    const uint32_t next = pageField (f, PGM_P_NEXT);
    if (pageField (f, PGM_P_OWN) != page || chain >= hdr (pgm, PGM_H_ENTRIES) || ! pageInRange (pgm, next))
    {
        fail (pgm, EDB_ERR_FILE_DAMAGED, "page header");
        return nullptr;
    }
    if (h != nullptr && chain != h->chain) { fail (pgm, EDB_ERR_BAD_CHAIN); return nullptr; }
    linkFrame (pgm, f, page);
    f->flags = 0;
    if (pgm->recoveryNeeded && pageStamp (f) == headerStamp (pgm))
    {
        auto* owner = h != nullptr ? h : handleOf (pgm, chain);
        if (owner == nullptr || ! undoAndSettle (pgm, owner, f, true))
        {
            if (owner == nullptr) fail (pgm, EDB_ERR_FILE_DAMAGED, "uncommitted page of an unknown chain");
            unlinkFrame (pgm, f);
            return nullptr;
        }
    }
    return f;
}

bool markDirty (edb_PgmState* pgm, edb_PgmFrame* f)
{
    if (isDirty (f)) return true;
    if (std::find (pgm->changed.begin(), pgm->changed.end(), f->page) == pgm->changed.end())
        pgm->changed.push_back (f->page);
    const uint32_t chain = pageField (f, PGM_P_CHAIN);
    if (std::find (pgm->touched.begin(), pgm->touched.end(), chain) == pgm->touched.end())
        pgm->touched.push_back (chain);
    pgm->updatePending = true;
    f->flags |= FRAME_DIRTY;
    setPageStamp (f, pgm->stamp);
    return true;
}

bool writeAllDirty (edb_PgmState* pgm, bool resetAllPins)
{
    bool ok = true;
    for (auto& f : pgm->frames)
    {
        if (isDirty (&f) && f.page != EDB_NO_PAGE)
        {
            if (! writePage (pgm, &f)) ok = false;
            else f.flags &= ~FRAME_DIRTY;
        }
        if (resetAllPins) resetPins (&f);
    }
    return ok;
}

void notifyTouched (edb_PgmState* pgm, bool commit)
{
    for (const auto chain : pgm->touched)
        if (auto* h = handleOf (pgm, chain))
        {
            auto fn = commit ? h->callbacks.commitNotice : h->callbacks.rollbackNotice;
            if (fn != nullptr) fn (h->user);
        }
    pgm->touched.clear();
}

/** Paths of the page files open in this process. Two page managers on one file would each
    take the other's pages for their own, so a second open of a path is refused. */
std::set<std::string>& pathsInUse()
{
    static std::set<std::string> paths;
    return paths;
}

void freeState (edb_PgmState* pgm)
{
    pga_close (pgm->pga);
    if (pgm->pathClaimed) pathsInUse().erase (pgm->path);
    for (auto* h : pgm->chains) h->pgm = nullptr;   // handles are freed by their clients
    delete pgm;
}

/** Reads and checks one option; false after recording -6506. */
bool intOption (edb_PgmState* pgm, const std::string& options, const char* name, int64_t* out)
{
    bool bad = false;
    *out = edb_opt_GetInt (options.c_str(), name, &bad);
    if (bad) return fail (pgm, EDB_ERR_COMPONENT, name);
    return true;
}

/** The header as read from a file must describe a page file this code can follow. */
bool headerIsSound (edb_PgmState* pgm)
{
    const uint32_t entries = hdr (pgm, PGM_H_ENTRIES);
    const uint32_t count = hdr (pgm, PGM_H_PAGECOUNT);
    const uint32_t state = hdr (pgm, PGM_H_STATE);
    if (hdr (pgm, 0) != 0 || entries > pgm->dirCapacity || count == 0 || count >= EDB_NO_PAGE) return false;
    if (int64_t (count) * pgm->pageSize > int64_t (0x7FFFFFFF) + pgm->pageSize) return false;
    // A page is written when it is handed out, so every number below the count lies in the file
    // but the reserved successor of each chain. A larger count would send the next page far past
    // the end of the file, which is then grown to reach it.
    const int64_t size = edb_file_size (pgm->pga->primary);
    if (size < 0 || int64_t (count) > size / pgm->pageSize + int64_t (entries)) return false;
    if (state != STATE_NEW && state != STATE_COMMITTED && state != STATE_OPEN && state != STATE_CLOSED
        && state != STATE_CLOSED_PENDING && state != STATE_WRITING) return false;
    for (uint32_t c = 0; c < entries; ++c)
    {
        const auto* e = dirEntry (pgm, c);
        const uint32_t reserved = edb_le_U32 (e + 4), first = edb_le_U32 (e + 8), last = edb_le_U32 (e + 12);
        if (edb_le_U32 (e) != c) return false;
        if ((first == EDB_NO_PAGE) != (last == EDB_NO_PAGE)) return false;
        if (first == EDB_NO_PAGE) continue;
        if (! pageInRange (pgm, first) || ! pageInRange (pgm, last) || ! pageInRange (pgm, reserved)) return false;
    }
    return true;
}
}

//==============================================================================
edb_PgmState* pgm_state (edb_PageManager* component)
{
    return component != nullptr ? static_cast<edb_PgmState*> (component->state) : nullptr;
}

uint32_t pgm_page_count (const edb_PgmState* pgm) { return hdr (pgm, PGM_H_PAGECOUNT); }

bool pgm_open (edb_PageManager* component, edb_PageAllocator* allocator, const char* path)
{
    auto* ctx = edb_rt_CurrentContext();
    if (component == nullptr || component->options.empty())
    { edb_rt_Error (ctx, EDB_ERR_COMPONENT, "page manager options"); return false; }
    if (component->state != nullptr) { edb_rt_Error (ctx, EDB_ERR_STORE_OPEN, nullptr); return false; }
    if (allocator == nullptr) { edb_rt_Error (ctx, EDB_ERR_COMPONENT, "PGA"); return false; }

    auto* pgm = new edb_PgmState;
    pgm->context = ctx;
    const auto& opts = component->options;
    auto refuse = [&] (int32_t code, const char* text) { if (code != 0) fail (pgm, code, text); freeState (pgm); return false; };

    int64_t pageSize = 0, maxPages = 0, nbufs = 0, readOnly = 0, commitWriteOnly = 0, commitOpt = 0;
    if (! intOption (pgm, opts, "PAGESZ", &pageSize) || ! intOption (pgm, opts, "MAXPAGES", &maxPages)
        || ! intOption (pgm, opts, "NBUFS", &nbufs) || ! intOption (pgm, opts, "READ_ONLY", &readOnly)
        || ! intOption (pgm, opts, "COMMIT_WRITE_ONLY", &commitWriteOnly) || ! intOption (pgm, opts, "COMMITOPT", &commitOpt))
        return refuse (0, nullptr);
    pageSize &= ~int64_t (7);
    if (pageSize < 44 || pageSize > 65520) return refuse (EDB_ERR_COMPONENT, "PAGESZ");
    if (maxPages < 0 || (maxPages >= 1 && maxPages <= 3)) return refuse (EDB_ERR_COMPONENT, "MAXPAGES");
    if (nbufs < 0 || (nbufs >= 1 && nbufs <= 3)) return refuse (EDB_ERR_COMPONENT, "NBUFS");
    if (nbufs == 0) nbufs = 64;
    if (commitOpt != 0 && commitOpt != 1) return refuse (EDB_ERR_COMPONENT, "COMMITOPT");

    std::string file;
    if (path != nullptr && *path != 0) file = path;
    else
    {
        bool bad = false;
        if (! edb_opt_GetString (opts.c_str(), "FILE", &file, &bad) || bad || file.empty())
            return refuse (EDB_ERR_COMPONENT, "FILE");
    }
    pgm->path = file;
    pgm->pageSize = uint32_t (pageSize);
    pgm->maxPages = uint32_t (maxPages);
    pgm->nbufs = uint32_t (nbufs);
    pgm->readOnly = readOnly != 0;
    pgm->commitWriteOnly = commitWriteOnly != 0;
    pgm->commitOpt = commitOpt == 1;
    pgm->dirCapacity = (pgm->pageSize - PGM_HEADER_FIXED) / 16;

    if (! pathsInUse().insert (file).second) return refuse (EDB_ERR_FILE_IN_USE, "page file already open");
    pgm->pathClaimed = true;
    pgm->pga = pga_open (ctx, file.c_str(), allocator->options.c_str(), pgm->pageSize, pgm->readOnly);
    if (pgm->pga == nullptr) return refuse (EDB_ERR_FILE_IO, "page file open");

    pgm->header.assign (pgm->pageSize, 0);
    uint8_t err = 0;
    if (! pga_read (pgm->pga, pgm->header.data(), 0, &err))
    {
        // Only an empty file is new; anything shorter than a page is refused.
        if (err != 0 || edb_file_size (pgm->pga->primary) != 0 || pgm->readOnly) return refuse (EDB_ERR_FILE_IO, "page file header read");
        std::fill (pgm->header.begin(), pgm->header.end(), 0);
        setHdr (pgm, PGM_H_PAGECOUNT, 1);
        if (! pga_write (pgm->pga, pgm->header.data(), 0)) return refuse (EDB_ERR_FILE_IO, "page file header write");
        pgm->newFile = true;
    }
    const uint32_t storedSize = hdr (pgm, PGM_H_PAGESIZE);
    if (storedSize != 0 && storedSize != pgm->pageSize) return refuse (EDB_ERR_COMPONENT, "page size mismatch");
    if (! headerIsSound (pgm)) return refuse (EDB_ERR_FILE_DAMAGED, "page file header");

    const uint32_t state = hdr (pgm, PGM_H_STATE);
    pgm->recoveryNeeded = state == STATE_COMMITTED ? ! pgm->commitOpt : ! (state == STATE_NEW || state == STATE_CLOSED);
    if (pgm->recoveryNeeded && pgm->readOnly) return refuse (EDB_ERR_COMPONENT, "read-only page file needs recovery");
    setHdr (pgm, PGM_H_PAGESIZE, pgm->pageSize);

    pgm->frames = std::vector<edb_PgmFrame> (pgm->nbufs);
    pgm->buckets.assign (pgm->nbufs, nullptr);
    pgm->stamp = headerStamp (pgm);
    if (! pgm->readOnly && ! pgm->recoveryNeeded)
    {
        ++pgm->stamp;
        edb_le_PutU64 (pgm->header.data() + PGM_H_STAMP, pgm->stamp);
        setHdr (pgm, PGM_H_STATE, STATE_OPEN);
    }
    pgm->isOpen = true;
    component->state = pgm;
    return true;
}

bool pgm_close (edb_PageManager* component)
{
    auto* pgm = pgm_state (component);
    if (pgm == nullptr) return true;
    bool ok = true;
    // A file that was never started keeps the header it got when it was created (page count 1,
    // no chains): its clients' pages never reached it, so the next open starts it afresh.
    if (! pgm->readOnly && ! pgm->damaged && ! pgm->newFile)
    {
        if (pgm->updatePending || pgm->recoveryNeeded) setHdr (pgm, PGM_H_STATE, STATE_CLOSED_PENDING);
        else
        {
            setHdr (pgm, PGM_H_STATE, STATE_CLOSED);
            edb_le_PutU64 (pgm->header.data() + PGM_H_STAMP, headerStamp (pgm) + 1);
        }
        ok = writeHeader (pgm);
    }
    component->state = nullptr;
    freeState (pgm);
    return ok;
}

bool pgm_needs_recovery (edb_PageManager* component, uint8_t* out)
{
    auto* pgm = pgm_state (component);
    *out = pgm != nullptr && pgm->recoveryNeeded ? 1 : 0;
    return pgm != nullptr;
}

namespace
{
/** Walks one chain from its first page, undoing every page of the crashed update. */
bool recoverChain (edb_PgmState* pgm, edb_ChainHandle* h)
{
    const uint32_t reserved = entryReserved (pgm, h->chain);
    uint32_t page = entryFirst (pgm, h->chain);
    const uint32_t limit = hdr (pgm, PGM_H_PAGECOUNT);
    for (uint32_t steps = 0; page != EDB_NO_PAGE && page != reserved; ++steps)
    {
        if (steps >= limit) return fail (pgm, EDB_ERR_FILE_DAMAGED, "chain loops");
        auto* f = fetch (pgm, page, h);   // a fetch while recovery is pending undoes the page
        if (f == nullptr) return false;
        if (pageStamp (f) == headerStamp (pgm) && ! undoAndSettle (pgm, h, f, false)) return false;
        page = pageField (f, PGM_P_NEXT);
    }
    return true;
}

bool recoverAll (edb_PgmState* pgm, bool allowLazy, bool* pending)
{
    *pending = false;
    if (hdr (pgm, PGM_H_ENTRIES) > pgm->chains.size())
    {
        // A chain nobody opened could hold uncommitted pages nobody can undo.
        for (uint32_t c = 0; c < hdr (pgm, PGM_H_ENTRIES); ++c)
            if (handleOf (pgm, c) == nullptr && entryFirst (pgm, c) != EDB_NO_PAGE)
                return fail (pgm, EDB_ERR_FILE_DAMAGED, "chain without a client needs recovery");
    }
    for (auto* h : pgm->chains)
    {
        if (entryFirst (pgm, h->chain) == EDB_NO_PAGE) continue;
        if (allowLazy && h->recoverLazily)
        {
            if (h->callbacks.recoverChain != nullptr) h->callbacks.recoverChain (h->user);
            *pending = true;
            continue;
        }
        if (! recoverChain (pgm, h)) return false;
    }
    return true;
}

/** Recovery is over: new updates get a stamp no page of the crashed update carries. */
bool finishRecovery (edb_PgmState* pgm)
{
    pgm->recoveryNeeded = false;
    pgm->stamp = headerStamp (pgm) + 1;
    edb_le_PutU64 (pgm->header.data() + PGM_H_STAMP, pgm->stamp);
    setHdr (pgm, PGM_H_STATE, STATE_OPEN);
    return writeHeader (pgm);
}
}

bool pgm_recover (edb_PageManager* component)
{
    auto* pgm = pgm_state (component);
    if (pgm == nullptr) return false;
    if (! pgm->recoveryNeeded) return true;
    bool pending = false;
    if (! recoverAll (pgm, true, &pending)) return false;
    return pending || finishRecovery (pgm);
}

bool pgm_start (edb_PageManager* component)
{
    auto* pgm = pgm_state (component);
    if (pgm == nullptr) return false;
    if (pgm->recoveryNeeded)
    {
        // Every chain is recovered in full before the flag is cleared, lazily marked ones too:
        // otherwise a page of the crashed update would look committed under the next stamp.
        bool pending = false;
        if (! recoverAll (pgm, false, &pending) || ! finishRecovery (pgm)) return false;
    }
    else if (pgm->newFile)
    {
        pgm->newFile = false;
        if (! writeAllDirty (pgm, true) || ! writeHeader (pgm)) return false;
        pgm->changed.clear();
        pgm->updatePending = false;
        notifyTouched (pgm, true);
    }
    else if (! pgm->readOnly)
    {
        if (! writeHeader (pgm)) return false;
    }
    const uint32_t used = PGM_HEADER_FIXED + 16 * hdr (pgm, PGM_H_ENTRIES);
    if (used < pgm->pageSize) pga_set_header_length (pgm->pga, used);
    return true;
}

bool pgm_commit (edb_PageManager* component)
{
    auto* pgm = pgm_state (component);
    if (pgm == nullptr) return false;
    if (! pgm->updatePending) return true;
    // A failed page write leaves the update pending and the header untouched, so the
    // header is never marked committed over pages that did not reach the file.
    if (! writeAllDirty (pgm, false)) return false;
    const uint64_t next = pgm->stamp + 1;
    const uint32_t oldState = hdr (pgm, PGM_H_STATE);
    setHdr (pgm, PGM_H_STATE, STATE_COMMITTED);
    edb_le_PutU64 (pgm->header.data() + PGM_H_STAMP, next);
    if (! writeHeader (pgm))
    {
        setHdr (pgm, PGM_H_STATE, oldState);
        edb_le_PutU64 (pgm->header.data() + PGM_H_STAMP, pgm->stamp);
        return false;
    }
    for (auto& f : pgm->frames) resetPins (&f);
    pgm->updatePending = false;
    pgm->stamp = next;
    pgm->changed.clear();
    notifyTouched (pgm, true);
    pgm->updateHeaderWritten = false;
    return true;
}

bool pgm_rollback (edb_PageManager* component)
{
    auto* pgm = pgm_state (component);
    if (pgm == nullptr) return false;
    if (! pgm->updatePending) return true;
    bool ok = true;
    for (auto it = pgm->changed.rbegin(); it != pgm->changed.rend() && ok; ++it)
    {
        auto* f = fetch (pgm, *it, nullptr);
        if (f == nullptr) { ok = false; break; }
        const uint32_t chain = pageField (f, PGM_P_CHAIN);
        auto* h = std::find (pgm->touched.begin(), pgm->touched.end(), chain) != pgm->touched.end() ? handleOf (pgm, chain) : nullptr;
        if (h == nullptr) { ok = fail (pgm, EDB_ERR_INTERNAL, "changed page of no touched chain"); break; }
        if (h->callbacks.undoPage != nullptr && ! h->callbacks.undoPage (h->user, f)) { ok = fail (pgm, EDB_ERR_INTERNAL); break; }
        setPageStamp (f, 0);
        f->flags &= ~FRAME_DIRTY;
        if (! writePage (pgm, f)) ok = false;
    }
    if (! ok) return false;   // still pending: a later rollback or recovery finishes the job
    pgm->updatePending = false;
    pgm->changed.clear();
    ok = writeAllDirty (pgm, true);
    notifyTouched (pgm, false);
    return ok;
}

bool pgm_flush (edb_PageManager* component)
{
    auto* pgm = pgm_state (component);
    if (pgm == nullptr) return false;
    if (! pgm->updatePending) return true;
    return writeAllDirty (pgm, false) && writeHeader (pgm);
}

bool pgm_begin (edb_PageManager*, int32_t) { return true; }

//==============================================================================
edb_ChainHandle* pgm_open_chain (edb_PageManager* component, const edb_PgmCallbacks& callbacks, void* user)
{
    auto* pgm = pgm_state (component);
    if (pgm == nullptr) { edb_rt_Error (edb_rt_CurrentContext(), EDB_ERR_STORE_NOT_OPEN, nullptr); return nullptr; }
    const uint32_t chain = pgm->chainsOpened;
    if (chain >= pgm->dirCapacity) { fail (pgm, EDB_ERR_COMPONENT, "chain directory full"); return nullptr; }
    if (chain == hdr (pgm, PGM_H_ENTRIES))
    {
        auto* e = dirEntry (pgm, chain);
        edb_le_PutU32 (e, chain);
        edb_le_PutU32 (e + 4, EDB_NO_PAGE);
        edb_le_PutU32 (e + 8, EDB_NO_PAGE);
        edb_le_PutU32 (e + 12, EDB_NO_PAGE);
        setHdr (pgm, PGM_H_ENTRIES, chain + 1);
    }
    // A chain opened after the start lies behind the part of page 0 that header writes cover.
    const uint32_t used = PGM_HEADER_FIXED + 16 * hdr (pgm, PGM_H_ENTRIES);
    if (pgm->pga->headerLength != 0 && used > pgm->pga->headerLength)
        pga_set_header_length (pgm->pga, used < pgm->pageSize ? used : 0);
    auto* h = new edb_ChainHandle;
    h->pgm = pgm;
    h->chain = chain;
    h->callbacks = callbacks;
    h->user = user;
    pgm->chainsOpened++;
    pgm->chains.push_back (h);
    return h;
}

bool pgm_close_chain (edb_ChainHandle* handle)
{
    if (handle == nullptr) return true;
    if (auto* pgm = handle->pgm)
        pgm->chains.erase (std::remove (pgm->chains.begin(), pgm->chains.end(), handle), pgm->chains.end());
    delete handle;
    return true;
}

bool pgm_first_page (edb_ChainHandle* h, edb_PgmFrame** out, bool flag)
{
    *out = nullptr;
    auto* pgm = h->pgm;
    if (! flag) return fail (pgm, EDB_ERR_STORE_EXISTS);
    const uint32_t first = entryFirst (pgm, h->chain);
    if (first == EDB_NO_PAGE) return true;
    auto* f = fetch (pgm, first, h);
    if (f == nullptr) return false;
    h->current = pageField (f, PGM_P_NEXT);
    *out = f;
    return true;
}

bool pgm_alloc_page (edb_ChainHandle* h, edb_PgmFrame** out)
{
    *out = nullptr;
    auto* pgm = h->pgm;
    uint32_t count = hdr (pgm, PGM_H_PAGECOUNT);
    if (pgm->maxPages != 0 && count >= pgm->maxPages) return fail (pgm, EDB_ERR_FULL);
    if (int64_t (count + 2) * pgm->pageSize > int64_t (0x7FFFFFFF)) return fail (pgm, EDB_ERR_FULL, "page file at its size limit");
    auto* e = dirEntry (pgm, h->chain);
    uint32_t page, next;
    if (entryFirst (pgm, h->chain) == EDB_NO_PAGE)
    {
        page = count;
        next = count + 1;
        edb_le_PutU32 (e + 8, page);
        count += 2;
    }
    else
    {
        page = entryReserved (pgm, h->chain);
        next = count;
        count += 1;
    }
    auto* f = takeVictim (pgm);
    if (f == nullptr) return false;
    // The reserved page has never been part of the chain; a frame holding it came from a link
    // of a damaged file and must not shadow the new page.
    if (auto* stale = findCached (pgm, page))
    {
        if (pins (stale) != 0) return fail (pgm, EDB_ERR_FILE_DAMAGED, "reserved page is in use");
        stale->flags = 0;
        unlinkFrame (pgm, stale);
    }
    edb_le_PutU32 (e + 4, next);
    edb_le_PutU32 (e + 12, page);
    setHdr (pgm, PGM_H_PAGECOUNT, count);
    pgm->updatePending = true;
    linkFrame (pgm, f, page);
    f->flags = 0;
    std::memset (f->buffer.get(), 0, pgm->pageSize);
    edb_le_PutU32 (f->buffer.get() + PGM_P_OWN, page);
    edb_le_PutU32 (f->buffer.get() + PGM_P_CHAIN, h->chain);
    edb_le_PutU32 (f->buffer.get() + PGM_P_NEXT, next);
    if (! writePage (pgm, f) || ! writeHeader (pgm)) return false;
    *out = f;
    return true;
}

bool pgm_fetch_page (edb_ChainHandle* h, uint32_t page, edb_PgmFrame** out)
{
    *out = fetch (h->pgm, page, h);
    return *out != nullptr;
}

bool pgm_mark_dirty (edb_ChainHandle* h, edb_PgmFrame* f) { return markDirty (h->pgm, f); }
bool pgm_pin (edb_ChainHandle*, edb_PgmFrame* f) { if (pins (f) < 2047) f->flags += PIN_UNIT; return true; }
bool pgm_unpin (edb_ChainHandle*, edb_PgmFrame* f) { if (pins (f) > 0) f->flags -= PIN_UNIT; return true; }
uint8_t* pgm_page_data (edb_ChainHandle*, edb_PgmFrame* f) { return f->buffer.get() + PGM_PAGE_HEADER; }
bool pgm_page_capacity (edb_ChainHandle* h, uint32_t* out) { *out = h->pgm->pageSize - PGM_PAGE_HEADER; return true; }

bool pgm_page_stamp (edb_ChainHandle* h, edb_PgmFrame* f, uint64_t* out)
{
    if (f == nullptr) return fail (h->pgm, EDB_ERR_STORE_EXISTS);
    *out = pageStamp (f);
    return true;
}

bool pgm_page_number (edb_ChainHandle*, edb_PgmFrame* f, uint32_t* out) { *out = pageField (f, PGM_P_OWN); return true; }
bool pgm_page_is_current (edb_ChainHandle* h, edb_PgmFrame* f, uint8_t* out) { *out = pageStamp (f) == h->pgm->stamp ? 1 : 0; return true; }

bool pgm_write_page (edb_ChainHandle* h, edb_PgmFrame* f)
{
    auto* pgm = h->pgm;
    if (pgm->commitWriteOnly || pgm->newFile) return markDirty (pgm, f);
    f->flags &= ~FRAME_DIRTY;
    return writePage (pgm, f);
}

bool pgm_chain_ends (edb_ChainHandle* h, uint32_t* last, uint32_t* first)
{
    *last = entryLast (h->pgm, h->chain);
    *first = entryFirst (h->pgm, h->chain);
    return true;
}

bool pgm_set_current_page (edb_ChainHandle* h, uint32_t page)
{
    if (page == EDB_NO_PAGE) return fail (h->pgm, EDB_ERR_BAD_CHAIN);
    h->current = page;
    return true;
}

bool pgm_count_pinned (edb_ChainHandle* h, uint32_t* out)
{
    uint32_t n = 0;
    for (const auto& f : h->pgm->frames)
        if (pins (&f) != 0 && f.page != EDB_NO_PAGE && pageField (&f, PGM_P_CHAIN) == h->chain) ++n;
    *out = n;
    return true;
}

bool pgm_mark_lazy_recovery (edb_ChainHandle* h) { h->recoverLazily = true; return true; }

bool pgm_flush_deferred (edb_ChainHandle* h)
{
    auto* pgm = h->pgm;
    if (pgm->commitWriteOnly || pgm->newFile) return true;
    return writeHeader (pgm);
}

bool pgm_next_page (edb_ChainHandle* h, edb_PgmFrame* f, uint32_t* out)
{
    const uint32_t next = pageField (f, PGM_P_NEXT);
    *out = next == entryReserved (h->pgm, h->chain) ? EDB_NO_PAGE : next;
    return true;
}

bool pgm_can_allocate (edb_ChainHandle* h, uint32_t count)
{
    return h->pgm->maxPages == 0 || hdr (h->pgm, PGM_H_PAGECOUNT) + count < h->pgm->maxPages;
}

namespace
{
bool unsupported (edb_ChainHandle*) { return false; }
bool nothingToDo (edb_ChainHandle*) { return true; }
edb_ChainHandle* openChainSlot (edb_PageManager* component, void*, void*, edb_PgmCallbacks* callbacks, void* user)
{
    return pgm_open_chain (component, callbacks != nullptr ? *callbacks : edb_PgmCallbacks {}, user);
}
}

const edb_PageManagerMethods& pgm_methods()
{
    static const edb_PageManagerMethods methods {
        &openChainSlot,     &pgm_close_chain,     &unsupported,          &unsupported,
        &pgm_first_page,    &unsupported,         &pgm_alloc_page,       &nothingToDo,
        &pgm_fetch_page,    &pgm_mark_dirty,      &pgm_pin,              &pgm_pin,
        &pgm_unpin,         &pgm_commit,          &pgm_rollback,         &pgm_open,
        &pgm_close,         &pgm_needs_recovery,  &pgm_recover,          &pgm_page_data,
        &pgm_page_capacity, &pgm_page_stamp,      &pgm_page_number,      &pgm_page_is_current,
        &pgm_write_page,    &pgm_chain_ends,      &pgm_set_current_page, &pgm_count_pinned,
        &pgm_mark_lazy_recovery, &pgm_start,      &pgm_flush_deferred,   &pgm_begin,
        &pgm_next_page,     &pgm_can_allocate,    &pgm_flush,
    };
    return methods;
}
