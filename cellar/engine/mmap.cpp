/*  mmap.cpp: the memory data store. One file, read whole at open, kept in memory as chunks.

    File (little-endian): a 20-byte header {u32 chunk count, u32 committed generation,
    u16 version 8, u16 0, u32 end offset (behind the last committed chunk), u32 size limit},
    then chunks end to end from offset 20.
    Small chunk (up to 64 records): 0 u32 length | 4 u32 generation | 8 u32 flags (bit 4 listed
    as having free space, bit 5 large = 0) and index << 6 | 12 u32 used << 16, free << 23 |
    16 u16 data end (0 = closed to appends) | 18 u16 checksum | 20, 24 allocated bits |
    28, 32 changed bits | 36 64 x u16 record offsets | 164 records, 4-aligned.
    Large chunk (one record of 32768 bytes or more): 0 length | 4 generation | 8 flags (bit 4
    deleted, bit 5 large = 1) and index << 6 | 12 the record.

    Invariants, true whenever no mmap_* call is running:
    (1) The header is written only after every chunk of its generation is durable (the file is
        synced between the chunks and the header, and after the header); a chunk whose
        generation is newer than the header's belongs to a commit that did not finish and is
        undone slot by slot (its changed bits say what changed) when the file is opened.
    (2) Committed records are never rewritten in place: a commit only appends records, flips
        slot bits and grows counts, so a chunk torn after its header still undoes to exactly the
        committed state.
    (3) Slot states (allocated A, changed C): 1/0 committed, 1/1 written in the chunk's
        generation, 0/1 deleted in it, 0/0 free; the free count is the number of used slots
        with A = 0.
    (4) Only the chunk that ends at the store's file end is open to appends.
    (5) Everything read from the file (lengths, indexes, counts, offsets, record lengths) is
        checked against the chunk and the file before it is used; a file that fails is refused
        with an engine error and left as it was.
    Callers hold the data-store section; nothing in this file locks.  */
#include "cellar/engine/mmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cellar/engine/edb_file.h"
#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_opt.h"
#include "cellar/engine/edb_record.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_storage_errors.h"

namespace
{
constexpr uint32_t FLAG_LISTED = 1u << 4;
constexpr uint32_t FLAG_LARGE = 1u << 5;
constexpr uint32_t LAST_GENERATION = 0xFFFFFFFE;

// ---- field access ------------------------------------------------------------------------
uint32_t u32 (const edb_MmapChunk& c, uint32_t at) { return edb_le_U32 (c.bytes.data() + at); }
void put32 (edb_MmapChunk& c, uint32_t at, uint32_t v) { edb_le_PutU32 (c.bytes.data() + at, v); }
uint16_t u16 (const edb_MmapChunk& c, uint32_t at) { return edb_le_U16 (c.bytes.data() + at); }
void put16 (edb_MmapChunk& c, uint32_t at, uint16_t v) { edb_le_PutU16 (c.bytes.data() + at, v); }

uint32_t length (const edb_MmapChunk& c) { return u32 (c, 0); }
uint32_t generationOf (const edb_MmapChunk& c) { return u32 (c, 4); }
uint32_t flags (const edb_MmapChunk& c) { return u32 (c, 8) & 0x3F; }
uint32_t indexOf (const edb_MmapChunk& c) { return u32 (c, 8) >> 6; }
bool isLarge (const edb_MmapChunk& c) { return (flags (c) & FLAG_LARGE) != 0; }
void setFlag (edb_MmapChunk& c, uint32_t f, bool on) { put32 (c, 8, on ? (u32 (c, 8) | f) : (u32 (c, 8) & ~f)); }
uint32_t used (const edb_MmapChunk& c) { return (u32 (c, 12) >> 16) & 0x7F; }
uint32_t freeCount (const edb_MmapChunk& c) { return (u32 (c, 12) >> 23) & 0x7F; }
void setCounts (edb_MmapChunk& c, uint32_t u, uint32_t f) { put32 (c, 12, (u << 16) | (f << 23)); }
uint32_t dataEnd (const edb_MmapChunk& c) { return u16 (c, 16); }
uint64_t allocBits (const edb_MmapChunk& c) { return uint64_t (u32 (c, 20)) | (uint64_t (u32 (c, 24)) << 32); }
uint64_t changedBits (const edb_MmapChunk& c) { return uint64_t (u32 (c, 28)) | (uint64_t (u32 (c, 32)) << 32); }
void setAllocBits (edb_MmapChunk& c, uint64_t b) { put32 (c, 20, uint32_t (b)); put32 (c, 24, uint32_t (b >> 32)); }
void setChangedBits (edb_MmapChunk& c, uint64_t b) { put32 (c, 28, uint32_t (b)); put32 (c, 32, uint32_t (b >> 32)); }
uint32_t slotOffset (const edb_MmapChunk& c, uint32_t slot) { return u16 (c, 36 + 2 * slot); }

uint16_t checksum (const edb_MmapChunk& c)
{
    uint32_t sum = 0;
    for (uint32_t at : { 0u, 4u, 8u, 12u, 20u, 24u, 28u, 32u }) sum += u32 (c, at) & 0xFFFF;
    const uint32_t end = dataEnd (c);
    sum += end;
    const uint32_t limit = (end == 0 || end >= length (c)) ? length (c) : end;
    for (uint32_t at = 38; at + 1 < limit; at += 2) sum += u16 (c, at);
    return uint16_t (sum);
}

bool fail (edb_Context* ctx, int32_t code, const char* text = nullptr)
{
    edb_rt_Error (ctx, code, text);
    return false;
}

// ---- file access -------------------------------------------------------------------------
/*  Writes are not write-through: the store orders them itself. A commit writes its chunks,
    syncs, writes the header and syncs again, so the header never reaches the disk before a
    chunk it counts, and the commit is durable when it returns. Every other write (a closed
    append chunk, an undo, a load's repair) either belongs to a generation the header does not
    name yet or is synced before its operation returns.  */

/** Keeps the file open for a group of writes. With COMMITCLOSE the file is closed between
    groups, so it is reopened here and closed again when the group ends. */
class WriteGroup
{
public:
    explicit WriteGroup (edb_MmapStore* store) : s (store)
    {
        if (s->readOnly) return;
        reopened = s->commitClose && s->file->handle == nullptr;
        open = ! reopened || edb_file_reopen (s->file);
    }
    ~WriteGroup()
    {
        if (reopened && open) edb_file_suspend (s->file);
    }
    WriteGroup (const WriteGroup&) = delete;
    WriteGroup& operator= (const WriteGroup&) = delete;

    bool ok() const { return open; }

private:
    edb_MmapStore* s;
    bool reopened = false;
    bool open = false;
};

bool writeAt (edb_MmapStore* s, uint32_t offset, const uint8_t* data, uint32_t n)
{
    if (s->readOnly) return false;
    const WriteGroup group (s);
    return group.ok() && edb_file_seek (s->file, offset) && edb_file_write (s->file, data, n) == int32_t (n);
}

bool syncFile (edb_MmapStore* s)
{
    if (s->readOnly) return false;
    const WriteGroup group (s);
    return group.ok() && edb_file_sync (s->file);
}

bool writeChunk (edb_MmapStore* s, edb_MmapChunk& c)
{
    if (! isLarge (c) && s->validate) put16 (c, 18, checksum (c));
    return writeAt (s, c.offset, c.bytes.data(), length (c));
}

bool writeHeader (edb_MmapStore* s) { return writeAt (s, 0, s->header, MMAP_FILE_HEADER); }

uint32_t hdrCount (const edb_MmapStore* s) { return edb_le_U32 (s->header); }

// ---- lists ---------------------------------------------------------------------------------
void listFree (edb_MmapStore* s, uint32_t index)
{
    auto& c = *s->chunks[index];
    if ((flags (c) & FLAG_LISTED) != 0) return;
    setFlag (c, FLAG_LISTED, true);
    s->freeList.push_back (index);
}

void unlistFree (edb_MmapStore* s, uint32_t index)
{
    setFlag (*s->chunks[index], FLAG_LISTED, false);
    s->freeList.erase (std::remove (s->freeList.begin(), s->freeList.end(), index), s->freeList.end());
}

void touch (edb_MmapStore* s, uint32_t index)
{
    auto& c = *s->chunks[index];
    if (generationOf (c) == s->generation) return;
    if (! isLarge (c)) setChangedBits (c, 0);
    put32 (c, 4, s->generation);
    s->changedList.push_back (index);
}

/** Takes back every change of the chunk's generation. Returns false when a write failed. */
bool undoChunk (edb_MmapStore* s, uint32_t index, bool write)
{
    auto& c = *s->chunks[index];
    put32 (c, 4, 0);
    if (isLarge (c))
    {
        if (length (c) >= 16) c.bytes[12] ^= 0x10;
        const bool deleted = (flags (c) & FLAG_LISTED) == 0;   // it was live: the undo deletes it
        if (deleted) listFree (s, index);
        else unlistFree (s, index);
    }
    else
    {
        uint64_t a = allocBits (c), ch = changedBits (c);
        uint32_t fc = freeCount (c);
        for (uint32_t slot = 0; slot < used (c); ++slot)
        {
            const uint64_t bit = uint64_t (1) << slot;
            if ((ch & bit) == 0) continue;
            c.bytes[slotOffset (c, slot)] ^= 0x10;
            a ^= bit;
            if ((a & bit) == 0) ++fc;
            else --fc;
        }
        setAllocBits (c, a);
        setChangedBits (c, 0);
        setCounts (c, used (c), fc);
        if (fc > 0) listFree (s, index);
        else if ((flags (c) & FLAG_LISTED) != 0) unlistFree (s, index);
    }
    return ! write || writeChunk (s, c);
}

/** Undoes the whole current generation, in memory and on disk. */
void undoGeneration (edb_MmapStore* s)
{
    const WriteGroup group (s);
    for (const auto index : s->changedList) undoChunk (s, index, true);
    s->changedList.clear();
    if (! s->readOnly) syncFile (s);
}

// ---- loading -------------------------------------------------------------------------------
/** A record inside a chunk must fit the room it was given, when its table is known. */
bool recordFits (edb_MmapStore* s, const uint8_t* record, size_t room)
{
    if (room < 4) return false;
    const auto* t = edb_table_by_number (s->context, edb_record_table_number (record));
    // A table known only by number (rows met before the schema) is checked when it is created.
    return t == nullptr || t->columns.empty() || edb_record_checked_length (t, record, room) != 0;
}

/** The structure of a small chunk; unfinished: the chunk is to be undone, so the records that
    count are those its undo keeps (a torn write may have left garbage in the others). */
bool smallChunkIsSound (edb_MmapStore* s, const edb_MmapChunk& c, bool unfinished)
{
    const uint32_t len = length (c), u = used (c), end = dataEnd (c);
    if (len < MMAP_CHUNK_HEADER || len > MMAP_MAX_SMALL_CHUNK || u > MMAP_SLOTS) return false;
    if ((u32 (c, 12) & 0xC000FFFF) != 0 || (flags (c) & ~(FLAG_LISTED)) != 0) return false;
    if (end != 0 && (end < MMAP_CHUNK_HEADER || end > len)) return false;
    const uint64_t mask = u == 64 ? ~uint64_t (0) : (uint64_t (1) << u) - 1;
    const uint64_t a = allocBits (c), ch = changedBits (c);
    if ((a & ~mask) != 0 || (ch & ~mask) != 0) return false;
    if (freeCount (c) != u - uint32_t (__builtin_popcountll (a))) return false;
    const uint32_t limit = end != 0 ? end : len;
    const uint64_t kept = unfinished ? (a ^ ch) : a;
    for (uint32_t slot = 0; slot < u; ++slot)
    {
        const uint32_t at = slotOffset (c, slot);
        const uint32_t next = slot + 1 < u ? slotOffset (c, slot + 1) : limit;
        if (at < MMAP_CHUNK_HEADER || at % 4 != 0 || next <= at || next > limit) return false;
        const uint64_t bit = uint64_t (1) << slot;
        if ((kept & bit) != 0 && ! recordFits (s, c.bytes.data() + at, next - at)) return false;
    }
    return true;
}

bool loadChunks (edb_MmapStore* s)
{
    auto* ctx = s->context;
    const uint32_t count = hdrCount (s);
    const uint32_t committed = edb_le_U32 (s->header + 4);
    const uint32_t end = edb_le_U32 (s->header + 12);
    const int64_t fileSize = edb_file_size (s->file);
    if (end < MMAP_FILE_HEADER || int64_t (end) > fileSize || (end - MMAP_FILE_HEADER) / 12 < count)
        return fail (ctx, EDB_ERR_FILE_DAMAGED, "store header");
    s->chunks.resize (count);
    uint32_t offset = MMAP_FILE_HEADER;
    bool repaired = false;
    for (uint32_t n = 0; n < count; ++n)
    {
        uint8_t lenBytes[4];
        if (! edb_file_seek (s->file, offset)) return fail (ctx, EDB_ERR_FILE_DAMAGED);
        const auto got = edb_file_read (s->file, lenBytes, 4);
        if (got < 0 || (got > 0 && got < 4)) return fail (ctx, EDB_ERR_FILE_IO, "chunk read");
        if (got == 0) return fail (ctx, EDB_ERR_FILE_DAMAGED, "chunk missing");
        const uint32_t len = edb_le_U32 (lenBytes);
        if (len < 12 || len % 4 != 0 || uint64_t (offset) + len > end) return fail (ctx, EDB_ERR_FILE_DAMAGED, "chunk length");
        auto chunk = std::make_unique<edb_MmapChunk>();
        chunk->offset = offset;
        chunk->bytes.resize (len);
        std::memcpy (chunk->bytes.data(), lenBytes, 4);
        if (edb_file_read (s->file, chunk->bytes.data() + 4, len - 4) != int32_t (len - 4))
            return fail (ctx, EDB_ERR_FILE_IO, "chunk read");
        auto& c = *chunk;
        const uint32_t index = indexOf (c);
        if (index >= count || s->chunks[index] != nullptr) return fail (ctx, EDB_ERR_FILE_DAMAGED, "chunk index");
        const bool unfinished = generationOf (c) > committed;
        if (isLarge (c))
        {
            // Its record counts when it is live after the load: a deleted (listed) chunk comes
            // back only when an unfinished commit's undo restores it.
            const bool live = ((flags (c) & FLAG_LISTED) != 0) == unfinished;
            if ((flags (c) & ~(FLAG_LISTED | FLAG_LARGE)) != 0 || len < 16
                || (live && ! recordFits (s, c.bytes.data() + 12, len - 12)))
                return fail (ctx, EDB_ERR_FILE_DAMAGED, "large chunk");
        }
        else
        {
            // A chunk of an unfinished commit may be torn behind its header; it is undone and
            // rewritten with a fresh checksum below, so only its structure is checked.
            if (s->validate && ! unfinished && u16 (c, 18) != checksum (c)) return fail (ctx, EDB_ERR_CHECKSUM);
            if (! smallChunkIsSound (s, c, unfinished)) return fail (ctx, EDB_ERR_FILE_DAMAGED, "chunk");
        }
        // The listed flag is rebuilt from the chunk's own state.
        const bool hasRoom = isLarge (c) ? (flags (c) & FLAG_LISTED) != 0 : freeCount (c) > 0;
        setFlag (c, FLAG_LISTED, false);
        s->chunks[index] = std::move (chunk);
        if (hasRoom) listFree (s, index);
        if (unfinished && ! undoChunk (s, index, ! s->readOnly)) return fail (ctx, EDB_ERR_FILE_IO, "chunk undo");
        repaired = repaired || unfinished;
        offset += len;
    }
    if (repaired && ! s->readOnly && ! syncFile (s)) return fail (ctx, EDB_ERR_FILE_IO, "chunk undo");
    s->fileEnd = offset;
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto& c = *s->chunks[i];
        if (! isLarge (c) && dataEnd (c) != 0 && c.offset + length (c) == s->fileEnd) s->appendChunk = i;
    }
    return true;
}

bool readOptions (edb_Context* ctx, const char* options, int64_t* fileSize, bool* validate, bool* readOnly, bool* commitClose)
{
    bool bad = false;
    const char* o = options != nullptr ? options : "";
    *fileSize = uint32_t (edb_opt_GetInt (o, "FILESZ", &bad));
    *validate = edb_opt_GetInt (o, "VALIDATE", &bad) != 0;
    *readOnly = edb_opt_GetInt (o, "READ_ONLY", &bad) != 0;
    *commitClose = edb_opt_GetInt (o, "COMMITCLOSE", &bad) != 0;
    return ! bad || fail (ctx, EDB_ERR_COMPONENT, "store options");
}

// ---- new chunks ----------------------------------------------------------------------------
/** Size of a new chunk for a record of c bytes, or 0 with -6511 when the size limit leaves no room. */
uint32_t newChunkSize (edb_MmapStore* s, uint32_t c, uint32_t index)
{
    const uint64_t d = s->fileEnd, e = edb_le_U32 (s->header + 16);
    const bool large = c >= MMAP_LARGE_RECORD;
    uint64_t size;
    if (large) size = uint64_t (c) + 12;
    else
    {
        size = 64ull * c + MMAP_CHUNK_HEADER;
        if (index > 0 && (d - MMAP_FILE_HEADER) % size != 0)
        {
            const uint32_t f = index > 0 && s->chunks[index - 1] != nullptr && ! isLarge (*s->chunks[index - 1])
                                   ? MMAP_SLOTS - used (*s->chunks[index - 1]) : 0;
            const int64_t avg = (int64_t (d) - int64_t (MMAP_CHUNK_HEADER) * index - int64_t (MMAP_FILE_HEADER)) / int64_t (index);
            size = avg < int64_t (c) ? uint64_t (c) + c / 64 + MMAP_CHUNK_HEADER
                                     : uint64_t (avg) + uint64_t (avg / 64) * (f + 1);
        }
    }
    size = (size + 3) & ~uint64_t (3);
    if (! large) size = std::min<uint64_t> (size, MMAP_MAX_SMALL_CHUNK);
    if (e != 0 && d + size > e)
    {
        if (e < d + c + (large ? 12 : MMAP_CHUNK_HEADER)) { edb_rt_Error (s->context, EDB_ERR_FULL, nullptr); return 0; }
        size = (e - d) & ~uint64_t (3);
    }
    if (d + size > uint64_t (EDB_FILE_MAX_OFFSET)) { edb_rt_Error (s->context, EDB_ERR_FULL, "store file at its size limit"); return 0; }
    if (! large) size = std::max<uint64_t> (size, uint64_t (MMAP_CHUNK_HEADER) + c);
    return uint32_t (size);
}

std::unique_ptr<edb_MmapChunk> makeChunk (uint32_t size, uint32_t generation, uint32_t index, bool large, uint32_t offset)
{
    auto c = std::make_unique<edb_MmapChunk>();
    c->offset = offset;
    c->bytes.assign (size, 0);
    put32 (*c, 0, size);
    put32 (*c, 4, generation);
    put32 (*c, 8, (index << 6) | (large ? FLAG_LARGE : 0));
    if (! large) put16 (*c, 16, uint16_t (MMAP_CHUNK_HEADER));
    return c;
}

bool closeAppendChunk (edb_MmapStore* s)
{
    if (s->appendChunk < 0) return true;
    auto& c = *s->chunks[size_t (s->appendChunk)];
    s->appendChunk = -1;
    put32 (c, 0, dataEnd (c));
    put16 (c, 16, 0);
    s->fileEnd = c.offset + length (c);
    // A chunk changed in this generation reaches the file with its commit. One of an earlier
    // generation is written now: it only gives up the room behind its last record.
    if (generationOf (c) != s->generation && ! writeChunk (s, c))
    {
        undoGeneration (s);
        return fail (s->context, EDB_ERR_FILE_IO, "chunk write");
    }
    return true;
}

void checkedSlot (edb_MmapChunk& c, uint32_t slot)
{
    const uint64_t bit = uint64_t (1) << slot;
    setAllocBits (c, allocBits (c) | bit);
    setChangedBits (c, changedBits (c) | bit);
}
}

//==============================================================================
edb_MmapStore* mmap_open (edb_Context* ctx, const char* path, const char*, const char* options,
                          int32_t version, const char*, edb_PageManager*)
{
    int64_t fileSize = 0;
    bool validate = false, readOnly = false, commitClose = false;
    if (! readOptions (ctx, options, &fileSize, &validate, &readOnly, &commitClose)) return nullptr;
    auto s = std::make_unique<edb_MmapStore>();
    s->context = ctx;
    s->validate = validate;
    s->readOnly = readOnly;
    s->commitClose = commitClose;
    s->file = edb_file_open_synced_by_caller (path, commitClose, readOnly);
    if (s->file == nullptr) { fail (ctx, EDB_ERR_FILE_IO, "store file open"); return nullptr; }
    auto refuse = [&s]() -> edb_MmapStore* { edb_file_close (s->file); s->file = nullptr; return nullptr; };

    const auto got = edb_file_read (s->file, s->header, MMAP_FILE_HEADER);
    if (got < 0) { fail (ctx, EDB_ERR_FILE_IO, "store header read"); return refuse(); }
    if (got == 0)
    {
        std::memset (s->header, 0, sizeof (s->header));
        edb_le_PutU16 (s->header + 8, uint16_t (version > 0 ? version : int32_t (MMAP_VERSION)));
        edb_le_PutU32 (s->header + 12, MMAP_FILE_HEADER);
        edb_le_PutU32 (s->header + 16, uint32_t (fileSize));
        s->fileEnd = MMAP_FILE_HEADER;
        s->generation = 1;
        s->createdReadOnly = readOnly;
        if (! readOnly && ! (writeHeader (s.get()) && syncFile (s.get()))) { fail (ctx, EDB_ERR_FILE_IO, "store header write"); return refuse(); }
    }
    else if (got < int32_t (MMAP_FILE_HEADER)) { fail (ctx, EDB_ERR_FILE_DAMAGED, "store header"); return refuse(); }
    else if (edb_le_U16 (s->header + 8) != MMAP_VERSION) { fail (ctx, EDB_ERR_FILE_VERSION); return refuse(); }
    else
    {
        const uint32_t committed = edb_le_U32 (s->header + 4);
        if (committed >= LAST_GENERATION) { fail (ctx, EDB_ERR_FILE_DAMAGED, "store generation"); return refuse(); }
        s->generation = committed + 1;
        if (! loadChunks (s.get())) { s->chunks.clear(); return refuse(); }
    }
    if (commitClose) edb_file_suspend (s->file);
    return s.release();
}

bool mmap_close (edb_MmapStore* s)
{
    if (s == nullptr) return true;
    edb_file_close (s->file);
    delete s;
    return true;
}

uint8_t* mmap_alloc (edb_MmapStore* s, uint32_t size, uint32_t* chunk, uint32_t* slot)
{
    if (s->readOnly) { fail (s->context, EDB_ERR_FILE_IO, "read-only store"); return nullptr; }
    if (size == 0 || size > 0x7FFFFF00) { fail (s->context, EDB_ERR_RECORD_TOO_LARGE); return nullptr; }
    size = (size + 3) & ~3u;
    const bool large = size >= MMAP_LARGE_RECORD;

    if (s->appendChunk >= 0 && ! large)
    {
        const auto index = uint32_t (s->appendChunk);
        auto& c = *s->chunks[index];
        if (used (c) < MMAP_SLOTS && length (c) >= dataEnd (c) + size)
        {
            touch (s, index);
            const uint32_t sl = used (c), at = dataEnd (c);
            put16 (c, 36 + 2 * sl, uint16_t (at));
            checkedSlot (c, sl);
            setCounts (c, sl + 1, freeCount (c));
            put16 (c, 16, uint16_t (at + size));
            *chunk = index;
            *slot = sl;
            return c.bytes.data() + at;
        }
    }
    if (! closeAppendChunk (s)) return nullptr;

    for (auto it = s->freeList.rbegin(); it != s->freeList.rend(); ++it)
    {
        const uint32_t index = *it;
        auto& c = *s->chunks[index];
        if (isLarge (c))
        {
            if (! large || length (c) - 12 < size) continue;
            unlistFree (s, index);
            touch (s, index);
            *chunk = index;
            *slot = 0;
            return c.bytes.data() + 12;
        }
        if (large) continue;
        // Changed bits of an older generation are stale: they clear when the chunk is touched.
        const uint64_t a = allocBits (c), ch = generationOf (c) == s->generation ? changedBits (c) : 0;
        const uint32_t limit = dataEnd (c) != 0 ? dataEnd (c) : length (c);
        for (uint32_t sl = 0; sl < used (c); ++sl)
        {
            const uint64_t bit = uint64_t (1) << sl;
            if (((a | ch) & bit) != 0) continue;
            const uint32_t at = slotOffset (c, sl);
            const uint32_t room = (sl + 1 < used (c) ? slotOffset (c, sl + 1) : limit) - at;
            if (room < size) continue;
            touch (s, index);
            checkedSlot (c, sl);
            setCounts (c, used (c), freeCount (c) - 1);
            if (freeCount (c) == 0) unlistFree (s, index);
            *chunk = index;
            *slot = sl;
            return c.bytes.data() + at;
        }
    }

    const uint32_t index = hdrCount (s);
    const uint32_t chunkSize = newChunkSize (s, size, index);
    if (chunkSize == 0) { undoGeneration (s); return nullptr; }
    auto c = makeChunk (chunkSize, s->generation, index, large, s->fileEnd);
    if (large)
    {
        *slot = 0;
    }
    else
    {
        put16 (*c, 36, uint16_t (MMAP_CHUNK_HEADER));
        checkedSlot (*c, 0);
        setCounts (*c, 1, 0);
        put16 (*c, 16, uint16_t (MMAP_CHUNK_HEADER + size));
        *slot = 0;
    }
    s->fileEnd += chunkSize;
    edb_le_PutU32 (s->header, index + 1);
    s->chunks.push_back (std::move (c));
    s->changedList.push_back (index);
    if (! large) s->appendChunk = index;
    *chunk = index;
    return s->chunks[index]->bytes.data() + (large ? 12 : MMAP_CHUNK_HEADER);
}

uint8_t* mmap_record (edb_MmapStore* s, uint32_t chunk, uint32_t slot)
{
    if (chunk >= hdrCount (s) || chunk >= s->chunks.size()) return nullptr;
    auto& c = *s->chunks[chunk];
    if (isLarge (c)) return slot == 0 ? c.bytes.data() + 12 : nullptr;
    if (slot >= used (c)) return nullptr;
    return c.bytes.data() + slotOffset (c, slot);
}

uint32_t mmap_record_room (edb_MmapStore* s, uint32_t chunk, uint32_t slot)
{
    if (s == nullptr || chunk >= hdrCount (s) || chunk >= s->chunks.size()) return 0;
    const auto& c = *s->chunks[chunk];
    if (isLarge (c)) return slot == 0 ? length (c) - 12 : 0;
    const uint32_t u = used (c);
    if (slot >= u) return 0;
    const uint32_t limit = dataEnd (c) != 0 ? dataEnd (c) : length (c);
    const uint32_t next = slot + 1 < u ? slotOffset (c, slot + 1) : limit;
    return next > slotOffset (c, slot) ? next - slotOffset (c, slot) : 0;
}

bool mmap_free (edb_MmapStore* s, uint32_t chunk, uint32_t slot)
{
    if (mmap_record (s, chunk, slot) == nullptr) return fail (s->context, EDB_ERR_INTERNAL, "no such record");
    auto& c = *s->chunks[chunk];
    if (! isLarge (c))
    {
        const uint64_t bit = uint64_t (1) << slot;
        if ((allocBits (c) & bit) == 0) return fail (s->context, EDB_ERR_INTERNAL, "record already deleted");
        touch (s, chunk);
        setAllocBits (c, allocBits (c) & ~bit);
        setChangedBits (c, changedBits (c) | bit);
        setCounts (c, used (c), freeCount (c) + 1);
    }
    else
    {
        touch (s, chunk);
    }
    listFree (s, chunk);   // for a large chunk, being listed is its deleted mark
    return true;
}

bool mmap_commit (edb_MmapStore* s)
{
    if (s->readOnly) return s->changedList.empty() || fail (s->context, EDB_ERR_FILE_IO, "read-only store");
    if (s->generation >= LAST_GENERATION)
    {
        undoGeneration (s);
        return fail (s->context, EDB_ERR_STORE_EXISTS, "generation counter exhausted");
    }
    const WriteGroup group (s);
    if (! group.ok())
    {
        undoGeneration (s);
        return fail (s->context, EDB_ERR_FILE_IO, "store file open");
    }
    // In file order, so the chunks of a large commit go out as one sweep.
    std::vector<uint32_t> order (s->changedList);
    std::sort (order.begin(), order.end(), [s] (uint32_t a, uint32_t b) { return s->chunks[a]->offset < s->chunks[b]->offset; });
    for (const auto index : order)
        if (! writeChunk (s, *s->chunks[index]))
        {
            undoGeneration (s);
            return fail (s->context, EDB_ERR_FILE_IO, "chunk write");
        }
    // Every chunk of the generation is durable before the header that names it is written.
    if (! syncFile (s))
    {
        undoGeneration (s);
        return fail (s->context, EDB_ERR_FILE_IO, "store file sync");
    }
    uint8_t saved[MMAP_FILE_HEADER];
    std::memcpy (saved, s->header, sizeof (saved));
    edb_le_PutU32 (s->header + 12, s->fileEnd);
    edb_le_PutU32 (s->header + 4, s->generation);
    if (! writeHeader (s) || ! syncFile (s))
    {
        std::memcpy (s->header, saved, sizeof (saved));
        undoGeneration (s);
        return fail (s->context, EDB_ERR_FILE_IO, "store header write");
    }
    ++s->generation;
    s->changedList.clear();
    return true;
}

bool mmap_rollback (edb_MmapStore*) { return false; }

uint8_t* mmap_next (edb_MmapStore* s, uint32_t* chunk, uint32_t* slot)
{
    if (! s->iterationStarted) { s->iterationStarted = true; s->iterChunk = 0; s->iterSlot = 0; }
    while (s->iterChunk < s->chunks.size())
    {
        auto& c = *s->chunks[s->iterChunk];
        if (isLarge (c))
        {
            const uint32_t index = s->iterChunk++;
            s->iterSlot = 0;
            if ((flags (c) & FLAG_LISTED) == 0) { *chunk = index; *slot = 0; return c.bytes.data() + 12; }
            continue;
        }
        while (s->iterSlot < used (c))
        {
            const uint32_t sl = s->iterSlot++;
            if ((allocBits (c) & (uint64_t (1) << sl)) != 0) { *chunk = s->iterChunk; *slot = sl; return c.bytes.data() + slotOffset (c, sl); }
        }
        ++s->iterChunk;
        s->iterSlot = 0;
    }
    return nullptr;
}

bool mmap_info (edb_MmapStore* s, int32_t kind, int64_t* out)
{
    switch (kind)
    {
        case 1: *out = 0; return true;
        case 2: *out = s->validate ? 1 : 0; return true;
        case 5: *out = MMAP_SLOTS; return true;
        case 6: *out = MMAP_CHUNK_HEADER; return true;
        case 7: *out = MMAP_FILE_HEADER; return true;
        case 8: *out = s->appendChunk >= 0 ? length (*s->chunks[size_t (s->appendChunk)]) : 0; return true;
        case 9: *out = edb_le_U32 (s->header + 12); return true;
        case 10: *out = edb_le_U32 (s->header + 16); return true;
        case 11: *out = edb_le_U16 (s->header + 8); return true;
        case 12: *out = s->createdReadOnly ? 1 : 0; return true;
        default: return false;
    }
}

//==============================================================================
namespace
{
/** The temporary file lies beside the store file unless its path is absolute. */
std::string besideStore (const char* path, const char* temporary)
{
    const std::string t = temporary != nullptr ? temporary : "";
    if (t.empty() || t[0] == '/') return t;
    const std::string p = path;
    const auto slash = p.find_last_of ('/');
    return slash == std::string::npos ? t : p.substr (0, slash + 1) + t;
}

bool writeBatch (edb_MmapStore* dst, const std::vector<std::pair<const uint8_t*, uint32_t>>& batch, bool keepOpen)
{
    const auto n = uint32_t (batch.size());
    uint64_t t = 0;
    for (const auto& r : batch) t += r.second;
    if (n < MMAP_SLOTS)
    {
        const uint64_t raised = (t / n) * MMAP_SLOTS;
        if (raised < 65408 && raised > t) t = raised;
    }
    uint32_t size = uint32_t (std::min<uint64_t> ((t + MMAP_CHUNK_HEADER + 3) & ~uint64_t (3), MMAP_MAX_SMALL_CHUNK));
    const uint32_t index = hdrCount (dst);
    auto c = makeChunk (size, 0, index, false, dst->fileEnd);
    uint32_t at = MMAP_CHUNK_HEADER;
    uint64_t a = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        std::memcpy (c->bytes.data() + at, batch[i].first, batch[i].second);
        edb_record_set_slot (c->bytes.data() + at, i);
        put16 (*c, 36 + 2 * i, uint16_t (at));
        a |= uint64_t (1) << i;
        at += batch[i].second;
    }
    setAllocBits (*c, a);
    setCounts (*c, n, 0);
    // A closed chunk keeps the size it was given; the room behind its last record stays that
    // record's room.
    put16 (*c, 16, keepOpen && n < MMAP_SLOTS ? uint16_t (at) : uint16_t (0));
    if (! writeChunk (dst, *c)) return false;
    dst->fileEnd += length (*c);
    edb_le_PutU32 (dst->header, index + 1);
    edb_le_PutU32 (dst->header + 12, dst->fileEnd);
    dst->chunks.push_back (std::move (c));
    return true;
}

bool defragment (edb_Context* ctx, const char* path, const char* temporary, bool replace)
{
    const std::string temp = besideStore (path, temporary);
    if (temp.empty()) return fail (ctx, EDB_ERR_FILE_IO, "temporary path");
    if (edb_file_exists (temp.c_str()))
    {
        if (! replace || ! edb_file_delete (temp.c_str())) return fail (ctx, EDB_ERR_FILE_IO, "temporary file exists");
    }
    if (! edb_file_exists (path)) return fail (ctx, EDB_ERR_FILE_IO, "store file missing");
    auto* src = mmap_open (ctx, path, nullptr, "", int32_t (MMAP_VERSION), nullptr, nullptr);
    if (src == nullptr) return false;
    char opts[64];
    std::snprintf (opts, sizeof (opts), "VALIDATE=t,FILESZ=%u", edb_le_U32 (src->header + 16));
    auto* dst = mmap_open (ctx, temp.c_str(), nullptr, opts, int32_t (MMAP_VERSION), nullptr, nullptr);
    if (dst == nullptr) { mmap_close (src); return false; }

    bool ok = true;
    std::vector<std::pair<const uint8_t*, uint32_t>> batch;
    uint64_t total = 0;
    uint32_t chunk = 0, slot = 0;
    while (ok)
    {
        const uint8_t* r = mmap_next (src, &chunk, &slot);
        if (r == nullptr) break;
        const uint32_t len = (edb_record_length_any (ctx, r) + 3) & ~3u;
        if (len == 0) { ok = fail (ctx, EDB_ERR_FILE_DAMAGED, "record of an unknown table"); break; }
        if (len >= MMAP_LARGE_RECORD)
        {
            uint32_t ci = 0, si = 0;
            auto* dstRecord = mmap_alloc (dst, len, &ci, &si);
            if (dstRecord == nullptr) { ok = false; break; }
            std::memcpy (dstRecord, r, len);
            edb_record_set_slot (dstRecord, 0);
            put32 (*dst->chunks[ci], 4, 0);
            ok = writeChunk (dst, *dst->chunks[ci]);
            dst->changedList.clear();
            edb_le_PutU32 (dst->header + 12, dst->fileEnd);
            continue;
        }
        if (! batch.empty() && (total + len > 65364 || batch.size() == MMAP_SLOTS))
        {
            ok = writeBatch (dst, batch, false);
            batch.clear();
            total = 0;
        }
        batch.emplace_back (r, len);
        total += len;
    }
    if (ok && ! batch.empty()) ok = writeBatch (dst, batch, true);
    if (ok)
    {
        edb_le_PutU32 (dst->header + 4, 0);
        ok = writeHeader (dst) && edb_file_sync (dst->file);
        if (! ok) fail (ctx, EDB_ERR_FILE_IO, "temporary file write");
    }
    mmap_close (src);
    mmap_close (dst);
    if (ok && replace && ! edb_file_rename (temp.c_str(), path))
    {
        edb_file_delete (temp.c_str());
        return fail (ctx, EDB_ERR_FILE_IO, "rename");
    }
    if (! ok) edb_file_delete (temp.c_str());
    return ok;
}
}

bool mmap_defrag_replace (edb_Context* ctx, const char* path, const char* temporaryPath)
{
    return defragment (ctx, path, temporaryPath, true);
}

bool mmap_defrag_copy (edb_Context* ctx, const char* path, const char* temporaryPath)
{
    return defragment (ctx, path, temporaryPath, false);
}

bool mmap_defrag_needed (edb_Context* ctx, const char* path, int32_t percent, bool* needed)
{
    *needed = false;
    auto* s = mmap_open (ctx, path, nullptr, "READ_ONLY=T", int32_t (MMAP_VERSION), nullptr, nullptr);
    if (s == nullptr) return false;
    uint64_t freeSlots = 0, slots = 0;
    for (const auto& c : s->chunks)
    {
        if (isLarge (*c)) { slots += 1; freeSlots += (flags (*c) & FLAG_LISTED) != 0 ? 64 : 0; }
        else { slots += used (*c); freeSlots += freeCount (*c); }
    }
    *needed = double (freeSlots) >= double (percent) / 100.0 * double (slots);
    mmap_close (s);
    return true;
}

namespace
{
edb_MmapStore* as (void* instance) { return static_cast<edb_MmapStore*> (instance); }

edb_StoreMethods makeMethods()
{
    edb_StoreMethods m;
    m.open = [] (edb_Context* c, const char* path, const char* second, const char* options, int32_t version,
                 const char* unused, edb_PageManager* pgm) -> void* {
        return mmap_open (c, path, second, options, version, unused, pgm);
    };
    m.close = [] (void* s) { return mmap_close (as (s)); };
    m.defragReplace = &mmap_defrag_replace;
    m.defragNeeded = &mmap_defrag_needed;
    m.alloc = [] (void* s, uint32_t size, uint32_t* chunk, uint32_t* slot) { return mmap_alloc (as (s), size, chunk, slot); };
    m.record = [] (void* s, uint32_t chunk, uint32_t slot) { return mmap_record (as (s), chunk, slot); };
    m.freeRecord = [] (void* s, uint32_t chunk, uint32_t slot) { return mmap_free (as (s), chunk, slot); };
    m.commit = [] (void* s) { return mmap_commit (as (s)); };
    m.rollback = [] (void* s) { return mmap_rollback (as (s)); };
    m.next = [] (void* s, uint32_t* chunk, uint32_t* slot) { return mmap_next (as (s), chunk, slot); };
    m.defragCopy = &mmap_defrag_copy;
    m.info = [] (void* s, int32_t kind, int64_t* out) { return mmap_info (as (s), kind, out); };
    return m;
}
}

const edb_StoreMethods& mmap_methods()
{
    static const edb_StoreMethods methods = makeMethods();
    return methods;
}
