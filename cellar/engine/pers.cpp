/*  pers.cpp: the persistent data store, on the payload (P - 24 bytes) of one page chain.

    Every payload starts with a 16-byte page header (little-endian):
      0 u32 bits 0-12 slots used (data) or entries used (list); 13-25 live count; 26 always 1;
            28 registered in the free-space directory (data); 29-31 kind (1 data, 2 list, 3 root)
      4 u16 free bytes (data pages; C = payload - 16 when empty)
      6 u16 data end, from payload + 16
      8 u32 change marks: bits 0-13 slots or entries changed in the page's update (0x1FFF none),
            bits 16-29 lowest changed one (0x1FFF none)
     12 root only: u16 directory capacity N, u16 directory high-water mark.
    Data page: records from payload + 16 up, 4-aligned; slot groups of 16 from the payload end
    down, 36 bytes each: 16 u16 offsets (slot 16g + k at 6 + 2k before the group's end), then
    u16 present bits, u16 changed bits.
    Root (first page of the chain): 16 own page | 20 first data page | 24 first list page |
    28 last list page | 32 u16 registered pages | 34 u16 lowest free entry | 36 N u32 entries.
    List page: 16 u32 next list page | 20 entries. An entry is page << 3 with bit 0 changed,
    bit 1 added, bit 2 removed in the current update; 0x3FFFFFF << 3 is empty.

    Invariants, true whenever no pers_* call is running:
    (1) A slot's present and changed bits say what the page's last update did to it (1/1 added,
        0/1 deleted, 1/0 settled, 0/0 free); undoing flips the present bit of every changed slot.
    (2) A page is settled (its changed marks folded in) on its first change in a newer update,
        so the marks on disk always belong to the page's own stamp.
    (3) Directory and list entries added in an update are emptied by its undo; entries removed
        in it stay until the removal is settled.
    (4) Every count, offset and link read from a page is checked against the page before it is
        used; a page that fails is refused with an engine error and never rewritten.
    (5) A data page's registered bit is set exactly when a directory entry not marked removed
        names it. An undo sets the bit from the directory as the undo leaves it, so the two agree
        whichever of the root and the data page is undone first.  */
#include "cellar/engine/pers.h"

#include <algorithm>
#include <cstring>

#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_opt.h"
#include "cellar/engine/edb_record.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/pgm.h"

namespace
{
constexpr uint32_t KIND_DATA = 1, KIND_LIST = 2, KIND_ROOT = 3;
constexpr uint32_t BIT26 = 1u << 26, REGISTERED = 1u << 28;
constexpr uint32_t NONE13 = 0x1FFF;
constexpr uint32_t EMPTY_ENTRY = EDB_NO_PAGE << 3;
constexpr uint32_t MAX_SLOTS = 2048;
constexpr uint32_t E_CHANGED = 1, E_ADDED = 2, E_REMOVED = 4;

bool fail (edb_PersStore* s, int32_t code, const char* text = nullptr)
{
    // A damaged page is never written back: the page manager stops writing this file.
    if (code == EDB_ERR_FILE_DAMAGED && s->chain != nullptr && s->chain->pgm != nullptr) s->chain->pgm->damaged = true;
    edb_rt_Error (s->context, code, text);
    return false;
}

// ---- page header ---------------------------------------------------------------------------
uint32_t w0 (const uint8_t* p) { return edb_le_U32 (p); }
uint32_t kindOf (const uint8_t* p) { return w0 (p) >> 29; }
uint32_t usedOf (const uint8_t* p) { return w0 (p) & 0x1FFF; }
uint32_t liveOf (const uint8_t* p) { return (w0 (p) >> 13) & 0x1FFF; }
bool registered (const uint8_t* p) { return (w0 (p) & REGISTERED) != 0; }
void setW0 (uint8_t* p, uint32_t kind, uint32_t used, uint32_t live, bool reg)
{
    edb_le_PutU32 (p, (kind << 29) | BIT26 | (reg ? REGISTERED : 0) | ((live & 0x1FFF) << 13) | (used & 0x1FFF));
}
void setUsed (uint8_t* p, uint32_t u) { setW0 (p, kindOf (p), u, liveOf (p), registered (p)); }
void setLive (uint8_t* p, uint32_t l) { setW0 (p, kindOf (p), usedOf (p), l, registered (p)); }
void setRegistered (uint8_t* p, bool r) { setW0 (p, kindOf (p), usedOf (p), liveOf (p), r); }
uint32_t freeBytes (const uint8_t* p) { return edb_le_U16 (p + 4); }
void setFreeBytes (uint8_t* p, uint32_t v) { edb_le_PutU16 (p + 4, uint16_t (v)); }
uint32_t dataEnd (const uint8_t* p) { return edb_le_U16 (p + 6); }
void setDataEnd (uint8_t* p, uint32_t v) { edb_le_PutU16 (p + 6, uint16_t (v)); }
uint32_t changedCount (const uint8_t* p) { return edb_le_U32 (p + 8) & 0x3FFF; }
uint32_t lowestChanged (const uint8_t* p) { return (edb_le_U32 (p + 8) >> 16) & 0x3FFF; }
bool hasMarks (const uint8_t* p) { return changedCount (p) != NONE13; }
void clearMarks (uint8_t* p) { edb_le_PutU32 (p + 8, NONE13 | (NONE13 << 16)); }
void addMark (uint8_t* p, uint32_t index)
{
    uint32_t n = changedCount (p), low = lowestChanged (p);
    if (n == NONE13) { n = 1; low = index; }
    else { ++n; low = std::min (low, index); }
    edb_le_PutU32 (p + 8, (n & 0x3FFF) | ((low & 0x3FFF) << 16));
}
void dropMark (uint8_t* p)
{
    const uint32_t n = changedCount (p);
    if (n == NONE13 || n <= 1) clearMarks (p);
    else edb_le_PutU32 (p + 8, (n - 1) | (lowestChanged (p) << 16));
}

void initPage (uint8_t* p, uint32_t kind, uint32_t capacity)
{
    setW0 (p, kind, 0, 0, false);
    setFreeBytes (p, kind == KIND_DATA ? capacity : 0);
    setDataEnd (p, 0);
    clearMarks (p);
    if (kind == KIND_LIST) edb_le_PutU32 (p + 16, EDB_NO_PAGE);
}

bool allZero (const uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) if (p[i] != 0) return false;
    return true;
}

// ---- data-page slots -----------------------------------------------------------------------
struct Slots
{
    uint8_t* p;
    uint32_t payload;
    uint8_t* groupEnd (uint32_t g) const { return p + payload - 36 * g; }
    uint32_t offset (uint32_t s) const { return edb_le_U16 (groupEnd (s / 16) - 6 - 2 * (s % 16)); }
    void setOffset (uint32_t s, uint32_t v) const { edb_le_PutU16 (groupEnd (s / 16) - 6 - 2 * (s % 16), uint16_t (v)); }
    bool bit (uint32_t s, uint32_t back) const { return (edb_le_U16 (groupEnd (s / 16) - back) >> (s % 16)) & 1; }
    void setBit (uint32_t s, uint32_t back, bool on) const
    {
        auto* at = groupEnd (s / 16) - back;
        const uint16_t v = edb_le_U16 (at), m = uint16_t (1u << (s % 16));
        edb_le_PutU16 (at, on ? uint16_t (v | m) : uint16_t (v & ~m));
    }
    bool present (uint32_t s) const { return bit (s, 4); }
    bool changed (uint32_t s) const { return bit (s, 2); }
    void setPresent (uint32_t s, bool on) const { setBit (s, 4, on); }
    void setChanged (uint32_t s, bool on) const { setBit (s, 2, on); }
    /** Room of slot s: up to the next slot's offset, or the data end. */
    uint32_t room (uint32_t s) const { return (s + 1 < usedOf (p) ? offset (s + 1) : dataEnd (p)) - offset (s); }
};

// ---- entries (root directory and list pages) ---------------------------------------------
struct Entries
{
    uint8_t* at;                          // first entry
    uint32_t get (uint32_t i) const { return edb_le_U32 (at + 4 * i); }
    void set (uint32_t i, uint32_t v) const { edb_le_PutU32 (at + 4 * i, v); }
    static bool empty (uint32_t e) { return (e >> 3) == EDB_NO_PAGE; }
};

uint32_t rootN (const uint8_t* r) { return edb_le_U16 (r + 12); }
uint32_t rootHigh (const uint8_t* r) { return edb_le_U16 (r + 14); }
void setRootHigh (uint8_t* r, uint32_t v) { edb_le_PutU16 (r + 14, uint16_t (v)); }
uint32_t rootRegistered (const uint8_t* r) { return edb_le_U16 (r + 32); }
void setRootRegistered (uint8_t* r, uint32_t v) { edb_le_PutU16 (r + 32, uint16_t (v)); }
uint32_t rootLowestFree (const uint8_t* r) { return edb_le_U16 (r + 34); }
void setRootLowestFree (uint8_t* r, uint32_t v) { edb_le_PutU16 (r + 34, uint16_t (v)); }
Entries rootEntries (uint8_t* r) { return { r + 36 }; }
Entries listEntries (uint8_t* p) { return { p + 20 }; }
void lowerRootFree (uint8_t* r, uint32_t i) { if (rootLowestFree (r) == NONE13 || i < rootLowestFree (r)) setRootLowestFree (r, i); }

// ---- checks of pages read from the file ----------------------------------------------------
bool dataPageIsSound (const edb_PersStore* s, uint8_t* p)
{
    const uint32_t used = usedOf (p), end = dataEnd (p);
    if ((w0 (p) & BIT26) == 0 || used > MAX_SLOTS || liveOf (p) > used) return false;
    if (end > s->capacity || end % 4 != 0 || freeBytes (p) > s->capacity) return false;
    // A group's unused offset entries may hold record bytes: it takes 4 + 2 bytes per slot so far.
    const uint32_t groups = (used + 15) / 16;
    const uint32_t directory = used == 0 ? 0 : 36 * (groups - 1) + 4 + 2 * (used - 16 * (groups - 1));
    // Free bytes are what an append may use: more than lies between the data end and the slot
    // directory would put a record over the directory or past the page.
    if (16 + end + directory > s->payload || freeBytes (p) > s->capacity - end - directory) return false;
    if (hasMarks (p) && (changedCount (p) > used || lowestChanged (p) >= std::max (used, 1u))) return false;
    const Slots sl { p, s->payload };
    uint32_t present = 0;
    for (uint32_t i = 0; i < used; ++i)
    {
        const uint32_t off = sl.offset (i);
        if (off % 4 != 0 || off >= end || (i > 0 && off <= sl.offset (i - 1))) return false;
        if (sl.present (i)) ++present;
    }
    return present == liveOf (p);
}

bool listPageIsSound (const edb_PersStore* s, uint8_t* p)
{
    return (w0 (p) & BIT26) != 0 && usedOf (p) <= s->listCapacity && liveOf (p) <= usedOf (p);
}

bool rootIsSound (const edb_PersStore* s, const uint8_t* r)
{
    const uint32_t n = rootN (r);
    return kindOf (r) == KIND_ROOT && (w0 (r) & BIT26) != 0 && n == (s->rootSize - 40) / 4 && rootHigh (r) <= n
        && rootRegistered (r) <= rootHigh (r) && (rootLowestFree (r) == NONE13 || rootLowestFree (r) < rootHigh (r));
}

/** A record handed out must lie inside its slot's room: against its table's layout once the
    table layer has named the table, else at least its header. */
bool recordFits (const edb_PersStore* s, const uint8_t* record, uint32_t room)
{
    if (s->table != nullptr) return edb_record_checked_length (s->table, record, room) != 0;
    return room >= 4;
}

bool pageIsSound (const edb_PersStore* s, uint8_t* p)
{
    switch (kindOf (p))
    {
        case KIND_DATA: return dataPageIsSound (s, p);
        case KIND_LIST: return listPageIsSound (s, p);
        case KIND_ROOT: return rootIsSound (s, p);
        default: return allZero (p, 16);   // a page appended but not yet initialised
    }
}

// ---- page access ---------------------------------------------------------------------------
struct Page
{
    edb_PgmFrame* frame = nullptr;
    uint8_t* p = nullptr;
    uint32_t number = EDB_NO_PAGE;
};

bool load (edb_PersStore* s, uint32_t number, Page& out)
{
    edb_PgmFrame* f = nullptr;
    if (! pgm_fetch_page (s->chain, number, &f)) return false;
    out.frame = f;
    out.p = pgm_page_data (s->chain, f);
    out.number = number;
    if (! pageIsSound (s, out.p)) return fail (s, EDB_ERR_FILE_DAMAGED, "store page");
    return true;
}

bool isCurrent (edb_PersStore* s, const Page& pg)
{
    uint8_t cur = 0;
    pgm_page_is_current (s->chain, pg.frame, &cur);
    return cur != 0;
}

/** Folds a data page's marks in, on its first change in this update. */
void settleData (edb_PersStore* s, uint8_t* p)
{
    if (! hasMarks (p)) return;
    const Slots sl { p, s->payload };
    for (uint32_t i = lowestChanged (p); i < usedOf (p); ++i) sl.setChanged (i, false);
    clearMarks (p);
    if (liveOf (p) == usedOf (p)) setRegistered (p, false);
}

/** Folds entry marks in: removed entries are emptied, flags cleared. */
void settleEntries (uint8_t* p, Entries e, uint32_t count, bool isRoot)
{
    if (! hasMarks (p)) return;
    for (uint32_t i = lowestChanged (p); i < count; ++i)
    {
        uint32_t v = e.get (i);
        if (Entries::empty (v) || (v & 7) == 0) continue;
        if ((v & E_REMOVED) != 0)
        {
            e.set (i, EMPTY_ENTRY);
            if (isRoot) { setRootRegistered (p, rootRegistered (p) - 1); lowerRootFree (p, i); }
            else setLive (p, liveOf (p) - 1);
        }
        else e.set (i, v & ~7u);
    }
    clearMarks (p);
}

/** A page is changed in this update: settled first when its marks are older, then marked dirty. */
bool touch (edb_PersStore* s, Page& pg)
{
    if (! isCurrent (s, pg))
    {
        if (kindOf (pg.p) == KIND_DATA) settleData (s, pg.p);
        else if (kindOf (pg.p) == KIND_LIST) settleEntries (pg.p, listEntries (pg.p), usedOf (pg.p), false);
    }
    return pgm_mark_dirty (s->chain, pg.frame);
}

bool writeRoot (edb_PersStore* s, bool through)
{
    Page r;
    if (! load (s, s->rootPage, r)) return false;
    std::memcpy (r.p, s->root.data(), s->rootSize);
    return through ? pgm_write_page (s->chain, r.frame) : pgm_mark_dirty (s->chain, r.frame);
}

/** The root is changed in this update: settled first when its marks are from an earlier one. */
void touchRoot (edb_PersStore* s)
{
    if (! s->rootTouched) settleEntries (s->root.data(), rootEntries (s->root.data()), rootHigh (s->root.data()), true);
    s->rootTouched = true;
}

// ---- free-page lists -----------------------------------------------------------------------
bool appendChainPage (edb_PersStore* s, uint32_t kind, Page& out)
{
    edb_PgmFrame* f = nullptr;
    if (! pgm_alloc_page (s->chain, &f)) return false;
    out.frame = f;
    out.p = pgm_page_data (s->chain, f);
    pgm_page_number (s->chain, f, &out.number);
    initPage (out.p, kind, s->capacity);
    return true;
}

bool listEmptyPage (edb_PersStore* s, uint32_t page)
{
    uint8_t* r = s->root.data();
    uint32_t at = edb_le_U32 (r + 24);
    const uint32_t limit = pgm_page_count (s->chain->pgm);
    Page pg;
    bool found = false;
    for (uint32_t steps = 0; at != EDB_NO_PAGE; ++steps)
    {
        if (steps >= limit) return fail (s, EDB_ERR_FILE_DAMAGED, "free-page list loops");
        if (! load (s, at, pg)) return false;
        if (kindOf (pg.p) != KIND_LIST) return fail (s, EDB_ERR_FILE_DAMAGED, "free-page list");
        if (! isCurrent (s, pg)) settleEntries (pg.p, listEntries (pg.p), usedOf (pg.p), false);
        if (usedOf (pg.p) < s->listCapacity || liveOf (pg.p) + (hasMarks (pg.p) ? changedCount (pg.p) : 0) < usedOf (pg.p))
        { found = true; break; }
        at = edb_le_U32 (pg.p + 16);
    }
    if (! found)
    {
        if (! appendChainPage (s, KIND_LIST, pg) || ! pgm_write_page (s->chain, pg.frame)) return false;
        const uint32_t last = edb_le_U32 (r + 28);
        if (edb_le_U32 (r + 24) == EDB_NO_PAGE) edb_le_PutU32 (r + 24, pg.number);
        else
        {
            Page prev;
            if (! load (s, last, prev)) return false;
            edb_le_PutU32 (prev.p + 16, pg.number);
            if (! pgm_write_page (s->chain, prev.frame)) return false;
        }
        edb_le_PutU32 (r + 28, pg.number);
        if (! writeRoot (s, true)) return false;
        if (! load (s, pg.number, pg)) return false;
    }
    if (! touch (s, pg)) return false;
    const Entries e = listEntries (pg.p);
    uint32_t slot = usedOf (pg.p);
    for (uint32_t i = 0; i < usedOf (pg.p); ++i)
        if (Entries::empty (e.get (i))) { slot = i; break; }
    if (slot == usedOf (pg.p)) setUsed (pg.p, slot + 1);
    e.set (slot, page * 8 + (E_CHANGED | E_ADDED));
    setLive (pg.p, liveOf (pg.p) + 1);
    addMark (pg.p, slot);
    return true;
}

/** An empty page from the free-page lists, or EDB_NO_PAGE. False on error. */
bool takeEmptyPage (edb_PersStore* s, uint32_t* page)
{
    *page = EDB_NO_PAGE;
    uint32_t at = edb_le_U32 (s->root.data() + 24);
    const uint32_t limit = pgm_page_count (s->chain->pgm);
    for (uint32_t steps = 0; at != EDB_NO_PAGE; ++steps)
    {
        Page pg;
        if (steps >= limit) return fail (s, EDB_ERR_FILE_DAMAGED, "free-page list loops");
        if (! load (s, at, pg)) return false;
        if (kindOf (pg.p) != KIND_LIST) return fail (s, EDB_ERR_FILE_DAMAGED, "free-page list");
        const Entries e = listEntries (pg.p);
        const bool current = isCurrent (s, pg);
        for (uint32_t i = 0; i < usedOf (pg.p); ++i)
        {
            const uint32_t v = e.get (i);
            if (Entries::empty (v) || (current && (v & E_CHANGED) != 0)) continue;
            if (! touch (s, pg)) return false;
            const uint32_t candidate = e.get (i);   // settling may have emptied it
            if (Entries::empty (candidate)) continue;
            const uint32_t number = candidate >> 3;
            if (number == 0 || number >= limit) return fail (s, EDB_ERR_FILE_DAMAGED, "free-page entry");
            e.set (i, (candidate & ~7u) | E_CHANGED | E_REMOVED);
            addMark (pg.p, i);
            *page = number;
            return true;
        }
        at = edb_le_U32 (pg.p + 16);
    }
    return true;
}

/** A fresh empty data page: from the free-page lists, else appended. */
bool freshPage (edb_PersStore* s, Page& out)
{
    uint32_t reuse = EDB_NO_PAGE;
    if (! takeEmptyPage (s, &reuse)) return false;
    if (reuse != EDB_NO_PAGE)
    {
        if (! load (s, reuse, out) || ! touch (s, out)) return false;
        std::memset (out.p, 0, s->payload);
        initPage (out.p, KIND_DATA, s->capacity);
    }
    else
    {
        if (! appendChainPage (s, KIND_DATA, out) || ! pgm_mark_dirty (s->chain, out.frame)) return false;
        if (edb_le_U32 (s->root.data() + 20) == EDB_NO_PAGE)
        {
            edb_le_PutU32 (s->root.data() + 20, out.number);
            if (! writeRoot (s, true)) return false;
            if (! load (s, out.number, out)) return false;
        }
    }
    s->fillPage = out.number;
    return true;
}

uint32_t extraFor (const uint8_t* p) { return usedOf (p) % 16 == 0 ? 6 : 2; }

uint8_t* append (edb_PersStore* s, Page& pg, uint32_t size, uint32_t* slot)
{
    const Slots sl { pg.p, s->payload };
    const uint32_t i = usedOf (pg.p);
    const uint32_t extra = extraFor (pg.p);
    if (i % 16 == 0)
        std::memset (sl.groupEnd (i / 16) - 6, 0, 6);   // bits and first entry of a new group; the rest may hold records
    setW0 (pg.p, kindOf (pg.p), i + 1, liveOf (pg.p) + 1, registered (pg.p));
    addMark (pg.p, i);
    setFreeBytes (pg.p, freeBytes (pg.p) - size - extra);
    sl.setPresent (i, true);
    sl.setChanged (i, true);
    sl.setOffset (i, dataEnd (pg.p));
    uint8_t* record = pg.p + 16 + dataEnd (pg.p);
    setDataEnd (pg.p, dataEnd (pg.p) + size);
    *slot = i;
    pgm_pin (s->chain, pg.frame);
    return record;
}

bool fitsAppend (const uint8_t* p, uint32_t size) { return freeBytes (p) >= size + extraFor (p) && usedOf (p) < MAX_SLOTS; }

void removeDirectoryEntry (edb_PersStore* s, uint32_t page)
{
    uint8_t* r = s->root.data();
    const Entries e = rootEntries (r);
    for (uint32_t i = 0; i < rootHigh (r); ++i)
        if (! Entries::empty (e.get (i)) && (e.get (i) >> 3) == page)
        {
            e.set (i, e.get (i) | E_CHANGED | E_REMOVED);
            addMark (r, i);
            return;
        }
}

/** Tries the free-space directory: at most two registered pages. */
uint8_t* allocFromDirectory (edb_PersStore* s, uint32_t size, uint32_t* page, uint32_t* slot, bool* failed)
{
    uint8_t* r = s->root.data();
    if (! s->rootTouched && hasMarks (r)) { touchRoot (s); s->rootTouched = false; }
    const uint32_t high = rootHigh (r);
    if (rootRegistered (r) == 0 || high == 0) return nullptr;
    const Entries e = rootEntries (r);
    int tried = 0;
    for (uint32_t step = 0; step < high && tried < 2; ++step)
    {
        const uint32_t i = (s->scan + step) % high;
        const uint32_t v = e.get (i);
        if (Entries::empty (v) || (s->rootTouched && (v & E_CHANGED) != 0)) continue;
        ++tried;
        Page pg;
        const uint32_t number = v >> 3;
        if (! load (s, number, pg)) { *failed = true; return nullptr; }
        if (kindOf (pg.p) != KIND_DATA) { *failed = true; fail (s, EDB_ERR_FILE_DAMAGED, "directory entry"); return nullptr; }
        if (! touch (s, pg)) { *failed = true; return nullptr; }
        uint8_t* record = nullptr;
        if (fitsAppend (pg.p, size)) record = append (s, pg, size, slot);
        else
        {
            const Slots sl { pg.p, s->payload };
            for (uint32_t k = 0; k < usedOf (pg.p); ++k)
                if (! sl.present (k) && ! sl.changed (k) && sl.room (k) >= size)
                {
                    sl.setPresent (k, true);
                    sl.setChanged (k, true);
                    setLive (pg.p, liveOf (pg.p) + 1);
                    addMark (pg.p, k);
                    record = pg.p + 16 + sl.offset (k);
                    *slot = k;
                    pgm_pin (s->chain, pg.frame);
                    touchRoot (s);
                    if (liveOf (pg.p) == usedOf (pg.p))
                    {
                        removeDirectoryEntry (s, number);
                        setRegistered (pg.p, false);
                        s->scan = (i + 1) % high;
                    }
                    if (! writeRoot (s, false)) { *failed = true; return nullptr; }
                    break;
                }
        }
        if (record != nullptr) { *page = number; return record; }
        s->scan = (i + 1) % high;
    }
    return nullptr;
}

/** Whether the directory lists page once the update being undone is undone everywhere. While
    the root is changed in that update and not yet undone itself, its undo will empty the entries
    the update added and keep those it removed. Otherwise the root holds no marks of that update:
    marks left from an earlier, committed update are final, so an entry it removed is gone. */
bool listedOnceUndone (const edb_PersStore* s, uint32_t page)
{
    const uint8_t* r = s->root.data();
    const uint32_t high = std::min (rootHigh (r), rootN (r));
    for (uint32_t i = 0; i < high; ++i)
    {
        const uint32_t v = edb_le_U32 (r + 36 + 4 * i);
        if (Entries::empty (v) || (v >> 3) != page) continue;
        if ((v & (s->rootTouched ? E_ADDED : E_REMOVED)) == 0) return true;
    }
    return false;
}

void onCommitOrRollback (void* user)
{
    auto* s = static_cast<edb_PersStore*> (user);
    s->rootTouched = false;
}

void onRollback (void* user)
{
    auto* s = static_cast<edb_PersStore*> (user);
    s->rootTouched = false;
    s->fillPage = EDB_NO_PAGE;   // the page may have gone back to a free list
    s->scan = 0;
}

void onReload (void* user)
{
    auto* s = static_cast<edb_PersStore*> (user);
    Page r;
    if (load (s, s->rootPage, r)) std::memcpy (s->root.data(), r.p, s->rootSize);
    s->fillPage = EDB_NO_PAGE;
}
}

//==============================================================================
edb_PersStore* pers_open (edb_Context* ctx, const char*, const char*, const char* options, int32_t,
                          const char*, edb_PageManager* pageManager)
{
    auto* s = new edb_PersStore;
    s->context = ctx;
    edb_PgmCallbacks cb;
    cb.commitNotice = &onCommitOrRollback;
    cb.rollbackNotice = &onRollback;
    cb.undoPage = &pers_undo_page;
    cb.undoPageOnLoad = &pers_undo_page;
    cb.reloadNotice = &onReload;
    s->chain = pgm_open_chain (pageManager, cb, s);
    auto refuse = [s]() -> edb_PersStore* { pers_close (s); return nullptr; };
    if (s->chain == nullptr) return refuse();
    pgm_page_capacity (s->chain, &s->payload);
    s->capacity = s->payload - 16;
    bool bad = false;
    const int32_t hdr = edb_opt_GetInt (options != nullptr ? options : "", "HDRSZ", &bad);
    if (bad || hdr < 0 || (hdr != 0 && (hdr < 64 || uint32_t (hdr) > s->capacity)))
    { fail (s, EDB_ERR_COMPONENT, "HDRSZ"); return refuse(); }
    s->rootSize = hdr == 0 ? s->capacity : uint32_t (hdr);
    s->listCapacity = (s->rootSize - 20) / 4;

    edb_PgmFrame* f = nullptr;
    if (! pgm_first_page (s->chain, &f, true)) return refuse();
    if (f == nullptr)
    {
        Page r;
        if (! appendChainPage (s, KIND_ROOT, r)) return refuse();
        edb_le_PutU32 (r.p + 16, r.number);
        edb_le_PutU32 (r.p + 20, EDB_NO_PAGE);
        edb_le_PutU32 (r.p + 24, EDB_NO_PAGE);
        edb_le_PutU16 (r.p + 34, uint16_t (NONE13));
        edb_le_PutU16 (r.p + 12, uint16_t ((s->rootSize - 40) / 4));
        for (uint32_t i = 0; i < (s->rootSize - 40) / 4; ++i) edb_le_PutU32 (r.p + 36 + 4 * i, EMPTY_ENTRY);
        if (! pgm_write_page (s->chain, r.frame)) return refuse();
        if (! pgm_first_page (s->chain, &f, true)) return refuse();
        if (f == nullptr) { fail (s, EDB_ERR_INTERNAL, "no root"); return refuse(); }
    }
    pgm_page_number (s->chain, f, &s->rootPage);
    const uint8_t* r = pgm_page_data (s->chain, f);
    s->root.assign (r, r + s->rootSize);
    if (! rootIsSound (s, s->root.data())) { fail (s, EDB_ERR_FILE_DAMAGED, "store root"); return refuse(); }
    const uint32_t count = pgm_page_count (s->chain->pgm);
    for (uint32_t at : { 16u, 20u, 24u, 28u })
    {
        const uint32_t v = edb_le_U32 (s->root.data() + at);
        if (v != EDB_NO_PAGE && (v == 0 || v >= count) && ! (at == 28 && v == 0))
        { fail (s, EDB_ERR_FILE_DAMAGED, "store root link"); return refuse(); }
    }
    return s;
}

bool pers_close (edb_PersStore* s)
{
    if (s == nullptr) return true;
    pgm_close_chain (s->chain);
    delete s;
    return true;
}

uint8_t* pers_alloc (edb_PersStore* s, uint32_t size, uint32_t* page, uint32_t* slot)
{
    size = (size + 3) & ~3u;
    if (size == 0 || size > s->capacity - 6) { fail (s, EDB_ERR_RECORD_TOO_LARGE); return nullptr; }
    bool failed = false;
    if (auto* r = allocFromDirectory (s, size, page, slot, &failed)) return r;
    if (failed) return nullptr;
    Page pg;
    if (s->fillPage != EDB_NO_PAGE)
    {
        if (! load (s, s->fillPage, pg)) return nullptr;
        if (kindOf (pg.p) != KIND_DATA) { fail (s, EDB_ERR_INTERNAL, "fill page"); return nullptr; }
        if (fitsAppend (pg.p, size))
        {
            if (! touch (s, pg)) return nullptr;
            *page = pg.number;
            return append (s, pg, size, slot);
        }
    }
    if (! freshPage (s, pg)) return nullptr;
    *page = pg.number;
    return append (s, pg, size, slot);
}

namespace
{
/** Walks the chain from its first page to its end once after the open: a chain that loops, or
    a first data page outside the chain, is refused before any scan follows the links. Links are
    set when a page is appended and never changed, so one walk vouches for every later one. */
bool checkChain (edb_PersStore* s)
{
    if (s->chainChecked) return true;
    uint32_t last = EDB_NO_PAGE, at = EDB_NO_PAGE;
    pgm_chain_ends (s->chain, &last, &at);
    const uint32_t firstData = edb_le_U32 (s->root.data() + 20);
    bool sawFirstData = firstData == EDB_NO_PAGE;
    const uint32_t limit = pgm_page_count (s->chain->pgm);
    for (uint32_t steps = 0; at != EDB_NO_PAGE; ++steps)
    {
        if (steps >= limit) return fail (s, EDB_ERR_FILE_DAMAGED, "chain loops");
        edb_PgmFrame* f = nullptr;
        if (! pgm_fetch_page (s->chain, at, &f)) return false;
        sawFirstData = sawFirstData || at == firstData;
        pgm_next_page (s->chain, f, &at);
    }
    if (! sawFirstData) return fail (s, EDB_ERR_FILE_DAMAGED, "first data page outside its chain");
    s->chainChecked = true;
    return true;
}
}

uint8_t* pers_record (edb_PersStore* s, uint32_t page, uint32_t slot)
{
    Page pg;
    if (! load (s, page, pg)) return nullptr;
    if (kindOf (pg.p) != KIND_DATA) { fail (s, EDB_ERR_FILE_DAMAGED, "record page"); return nullptr; }
    if (slot >= usedOf (pg.p)) return nullptr;
    const Slots sl { pg.p, s->payload };
    uint8_t* record = pg.p + 16 + sl.offset (slot);
    if (! recordFits (s, record, sl.room (slot)))
    { fail (s, EDB_ERR_FILE_DAMAGED, "record"); return nullptr; }
    pgm_pin (s->chain, pg.frame);
    return record;
}

bool pers_release (edb_PersStore* s, uint32_t page, uint32_t)
{
    edb_PgmFrame* f = nullptr;
    if (! pgm_fetch_page (s->chain, page, &f)) return false;
    return pgm_unpin (s->chain, f);
}

bool pers_free (edb_PersStore* s, uint32_t page, uint32_t slot)
{
    Page pg;
    if (! load (s, page, pg)) return false;
    if (kindOf (pg.p) != KIND_DATA) return fail (s, EDB_ERR_FILE_DAMAGED, "record page");
    const Slots sl { pg.p, s->payload };
    if (slot >= usedOf (pg.p) || ! sl.present (slot)) return fail (s, EDB_ERR_INTERNAL, "no such record");
    pgm_pin (s->chain, pg.frame);
    if (! touch (s, pg)) { pgm_unpin (s->chain, pg.frame); return false; }
    if (! registered (pg.p))
    {
        touchRoot (s);
        uint8_t* r = s->root.data();
        if (rootRegistered (r) < rootN (r))
        {
            const Entries e = rootEntries (r);
            uint32_t i = rootLowestFree (r);
            if (i == NONE13 || i >= rootHigh (r) || ! Entries::empty (e.get (i))) i = rootHigh (r);
            if (i >= rootN (r))
            {
                // The counts say there is room but every entry is taken: the root is damaged.
                pgm_unpin (s->chain, pg.frame);
                return fail (s, EDB_ERR_FILE_DAMAGED, "store root counts");
            }
            if (i == rootHigh (r)) setRootHigh (r, i + 1);
            e.set (i, page * 8 + (E_CHANGED | E_ADDED));
            setRootRegistered (r, rootRegistered (r) + 1);
            addMark (r, i);
            // the next free entry below the high-water mark
            uint32_t next = NONE13;
            for (uint32_t k = 0; k < rootHigh (r); ++k) if (Entries::empty (e.get (k))) { next = k; break; }
            setRootLowestFree (r, next);
            if (! writeRoot (s, false)) { pgm_unpin (s->chain, pg.frame); return false; }
            setRegistered (pg.p, true);
        }
    }
    setLive (pg.p, liveOf (pg.p) - 1);
    if (liveOf (pg.p) == 0 && ! registered (pg.p))
    {
        if (s->fillPage == page) s->fillPage = EDB_NO_PAGE;
        if (! listEmptyPage (s, page)) { pgm_unpin (s->chain, pg.frame); return false; }
    }
    if (sl.changed (slot))
    {
        sl.setChanged (slot, false);
        dropMark (pg.p);
    }
    else
    {
        sl.setChanged (slot, true);
        addMark (pg.p, slot);
    }
    sl.setPresent (slot, false);
    return pgm_unpin (s->chain, pg.frame);
}

uint8_t* pers_next (edb_PersStore* s, uint32_t* page, uint32_t* slot)
{
    uint32_t at = *page, from = 0;
    if (at == PERS_START)
    {
        if (! checkChain (s)) return nullptr;
        at = edb_le_U32 (s->root.data() + 20);
    }
    else from = *slot + 1;
    // The chain's links were followed to its end once (checkChain) and are never rewritten, so
    // this walk ends; scans of one store may interleave freely.
    while (at != EDB_NO_PAGE)
    {
        Page pg;
        if (! load (s, at, pg)) return nullptr;
        if (kindOf (pg.p) == KIND_DATA)
        {
            const Slots sl { pg.p, s->payload };
            for (uint32_t i = from; i < usedOf (pg.p); ++i)
                if (sl.present (i))
                {
                    *page = at;
                    *slot = i;
                    uint8_t* record = pg.p + 16 + sl.offset (i);
                    if (! recordFits (s, record, sl.room (i)))
                    { fail (s, EDB_ERR_FILE_DAMAGED, "record"); return nullptr; }
                    return record;
                }
        }
        uint32_t next = EDB_NO_PAGE;
        pgm_next_page (s->chain, pg.frame, &next);
        at = next;
        from = 0;
    }
    return nullptr;
}

bool pers_mark_lazy (edb_PersStore* s) { return pgm_mark_lazy_recovery (s->chain); }

bool pers_undo_page (void* user, edb_PgmFrame* frame)
{
    auto* s = static_cast<edb_PersStore*> (user);
    uint8_t* p = frame->buffer.get() + PGM_PAGE_HEADER;
    if (! pageIsSound (s, p)) return false;
    switch (kindOf (p))
    {
        case KIND_DATA:
        {
            if (! hasMarks (p)) return true;
            const Slots sl { p, s->payload };
            int32_t live = int32_t (liveOf (p));
            for (uint32_t i = lowestChanged (p); i < usedOf (p); ++i)
            {
                if (! sl.changed (i)) continue;
                const bool nowPresent = ! sl.present (i);
                sl.setPresent (i, nowPresent);
                sl.setChanged (i, false);
                live += nowPresent ? 1 : -1;
            }
            if (live < 0 || live > int32_t (usedOf (p))) return false;
            setLive (p, uint32_t (live));
            clearMarks (p);
            // The bit follows the directory as the undo leaves it, whichever of the two pages
            // is undone first; the record counts say nothing about it.
            if (s->root.size() == s->rootSize) setRegistered (p, listedOnceUndone (s, frame->page));
            return true;
        }
        case KIND_LIST:
        {
            if (! hasMarks (p)) return true;
            const Entries e = listEntries (p);
            for (uint32_t i = lowestChanged (p); i < usedOf (p); ++i)
            {
                const uint32_t v = e.get (i);
                if (Entries::empty (v) || (v & 7) == 0) continue;
                if ((v & E_ADDED) != 0) { e.set (i, EMPTY_ENTRY); if (liveOf (p) > 0) setLive (p, liveOf (p) - 1); }
                else e.set (i, v & ~7u);
            }
            clearMarks (p);
            return true;
        }
        case KIND_ROOT:
        {
            if (hasMarks (p))
            {
                const Entries e = rootEntries (p);
                for (uint32_t i = lowestChanged (p); i < rootHigh (p); ++i)
                {
                    const uint32_t v = e.get (i);
                    if (Entries::empty (v) || (v & 7) == 0) continue;
                    if ((v & E_ADDED) != 0)
                    {
                        e.set (i, EMPTY_ENTRY);
                        if (rootRegistered (p) > 0) setRootRegistered (p, rootRegistered (p) - 1);
                        lowerRootFree (p, i);
                    }
                    else e.set (i, v & ~7u);
                }
                clearMarks (p);
            }
            if (s->root.size() == s->rootSize) std::memcpy (s->root.data(), p, s->rootSize);
            s->rootTouched = false;
            return true;
        }
        default:
            return true;
    }
}

namespace
{
edb_PersStore* as (void* instance) { return static_cast<edb_PersStore*> (instance); }
bool notSupported() { edb_rt_Error (edb_rt_CurrentContext(), EDB_ERR_STORE_BOUND, nullptr); return false; }

edb_StoreMethods makeMethods()
{
    edb_StoreMethods m;
    m.open = [] (edb_Context* c, const char* path, const char* second, const char* options, int32_t version,
                 const char* unused, edb_PageManager* pgm) -> void* {
        return pers_open (c, path, second, options, version, unused, pgm);
    };
    m.close = [] (void* s) { return pers_close (as (s)); };
    m.defragReplace = [] (edb_Context*, const char*, const char*) { return notSupported(); };
    m.defragNeeded = [] (edb_Context*, const char*, int32_t, bool*) { return notSupported(); };
    m.alloc = [] (void* s, uint32_t size, uint32_t* page, uint32_t* slot) { return pers_alloc (as (s), size, page, slot); };
    m.record = [] (void* s, uint32_t page, uint32_t slot) { return pers_record (as (s), page, slot); };
    m.freeRecord = [] (void* s, uint32_t page, uint32_t slot) { return pers_free (as (s), page, slot); };
    m.commit = [] (void*) { return true; };      // the page manager commits
    m.rollback = [] (void*) { return false; };   // the page manager rolls back
    m.next = [] (void* s, uint32_t* page, uint32_t* slot) { return pers_next (as (s), page, slot); };
    m.defragCopy = [] (edb_Context*, const char*, const char*) { return notSupported(); };
    m.info = [] (void*, int32_t, int64_t*) { return notSupported(); };
    m.release = [] (void* s, uint32_t page, uint32_t slot) { return pers_release (as (s), page, slot); };
    m.markLazy = [] (void* s) { return pers_mark_lazy (as (s)); };
    return m;
}
}

const edb_StoreMethods& pers_methods()
{
    static const edb_StoreMethods methods = makeMethods();
    return methods;
}
