#include "cellar/engine/hash.h"

#include <cstring>
#include <new>
#include <vector>

#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_op.h"
#include "cellar/engine/edb_pool.h"
#include "cellar/engine/edb_rowmap.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_str.h"
#include "cellar/engine/edb_type.h"

/*  Plain hash: a major bucket array of MAJ entries, each made on first use as an array of
    MIN minor buckets; a minor bucket is a list of key groups, a group one key's rows (newest
    first). A lookup hashes twice and compares only the group keys of one minor bucket.

    MPHash: MAJ bucket lists of entries, newest first; each entry holds (page, slot), the
    change bits of the open transaction (16 inserted, 17 deleted) and a copy of its key, so
    nothing here reads the store's pages.

    Rows are mapped to their nodes or entries, so a delete costs the same however many rows
    share a key: MPHash maps every (page, slot) whose entry is not marked deleted; the plain
    hash maps the row slots of keys with CROWDED_KEY rows or more, and finds a row of a rarer
    key in its group's short list. A group keeps a print of its key, so groups of other keys
    in the same minor bucket are passed without reading their rows (integer keys).

    Groups and row nodes come from pools of the index.  */

namespace
{
constexpr uint32_t MP_SLOT_MASK = 0xFFFF;
constexpr uint32_t MP_INSERTED = 1u << 16;
constexpr uint32_t MP_DELETED = 1u << 17;

uint32_t mix (uint32_t h, uint32_t factor, uint32_t add, uint32_t sub, uint32_t m)
{
    return (add + factor * h - sub) % m;   // unsigned 32-bit, wrapping, then reduced
}

/** One unit of an 8-bit text into the hash: its value within the options' range (radix8),
    else its place among digits and letters (1..62; any other unit counts 0) in base 64. */
uint32_t mixTextUnit (uint32_t h, uint8_t c, const edb_IndexOptions& o, uint32_t m)
{
    if (o.radix8) return mix (h, o.vmax - o.vmin, c, o.vmin, m);
    uint32_t k = 0;
    if (c >= '0' && c <= '9') k = uint32_t (c - '0') + 1;
    else if (c >= 'A' && c <= 'Z') k = uint32_t (c - 'A') + 11;
    else if (c >= 'a' && c <= 'z') k = uint32_t (c - 'a') + 37;
    return mix (h, 64, k, 0, m);
}

using EqualFn = bool (*) (const void*, const void*);

/** The "=" function of a type; byte equality when the table holds none. */
struct KeyEquality
{
    edb_CondFn condition = nullptr;
    const edb_TypeInfo* type = nullptr;

    bool operator() (const void* a, const void* b) const
    {
        if (condition != nullptr) return condition (a, b);
        const size_t la = edb_value_length (a, type), lb = edb_value_length (b, type);
        return la == lb && std::memcmp (a, b, la) == 0;
    }
};

KeyEquality equalityFor (const edb_Context* ctx, const edb_TypeInfo* type)
{
    KeyEquality eq;
    eq.type = type;
    const uint8_t types[2] = { uint8_t (type->id), uint8_t (type->id) };
    if (const auto* op = edb_op_Lookup (ctx, "=", 2, types)) eq.condition = op->condition();
    return eq;
}

/** Private copies of a cursor's keys. */
struct KeyList
{
    std::vector<std::vector<uint8_t>> keys;

    bool assign (const edb_TypeInfo* type, int32_t count, const void* const* values)
    {
        keys.clear();
        for (int32_t i = 0; i < count && values != nullptr; ++i)
        {
            if (values[i] == nullptr) continue;      // a null key matches nothing
            const size_t len = edb_value_length (values[i], type);
            if (len == 0) continue;
            const auto* p = static_cast<const uint8_t*> (values[i]);
            keys.emplace_back (p, p + len);
        }
        return true;
    }
};

// ---- plain hash ---------------------------------------------------------------------------

struct RowNode
{
    edb_RowSlot* row = nullptr;
    RowNode* next = nullptr;
    RowNode* prev = nullptr;
};

struct Group
{
    RowNode* rows = nullptr;
    Group* next = nullptr;
    uint32_t print = 0;               // the key's print (HashIndex::printOf)
    uint32_t count = 0;               // rows in the list
};

/** The rows of a key are mapped to their nodes once the key has this many rows: a delete
    finds a row of a rarer key by walking its group's short list. */
constexpr uint32_t CROWDED_KEY = 16;

struct HashIndex
{
    edb_Context* context = nullptr;
    edb_Table* table = nullptr;
    edb_Index* index = nullptr;
    edb_IndexOptions options;
    uint32_t major = 0, minor = 0;
    KeyEquality equal;
    std::vector<Group**> buckets;    // major -> MIN minor heads, or null
    edb_Pool<Group> groups;
    edb_Pool<RowNode> nodes;
    edb_RowMap<RowNode> byRow;       // rows of crowded keys -> their nodes
    bool integerKeys = false;        // equal keys are equal bytes: prints tell keys apart

    const uint8_t* keyOf (const edb_RowSlot* row) const { return edb_index_key_of (index, row->record); }
    /** Keys with different prints differ, so a group whose print differs from the key's is
        passed without reading its row. Integer keys print as their bytes; others all as 0. */
    uint32_t printOf (const uint8_t* key) const
    {
        if (! integerKeys) return 0;
        switch (index->keyTypes[0]->size)
        {
            case 1: return key[0];
            case 2: return edb_le_U16 (key);
            default: return edb_le_U32 (key);
        }
    }
    bool holds (const Group* g, const uint8_t* key, uint32_t print) const
    {
        return g->print == print && equal (keyOf (g->rows->row), key);
    }
    /** A map that cannot grow only costs a delete of the row a walk of its group. */
    void mapRow (RowNode* n) noexcept
    {
        try
        {
            byRow.put (edb_rowmap_key (n->row), n);
        }
        catch (...)
        {
        }
    }
    Group** minorHead (const uint8_t* key, bool make)
    {
        const uint32_t a = hash_key (key, index->keyTypes[0], major, options);
        if (buckets[a] == nullptr)
        {
            if (! make) return nullptr;
            buckets[a] = new (std::nothrow) Group*[minor] ();
            if (buckets[a] == nullptr) { edb_rt_OutOfMemory (context); return nullptr; }
        }
        return &buckets[a][hash_key (key, index->keyTypes[0], minor, options)];
    }
    Group* findGroup (const uint8_t* key)
    {
        Group** head = minorHead (key, false);
        if (head == nullptr) return nullptr;
        const uint32_t print = printOf (key);
        for (Group* g = *head; g != nullptr; g = g->next)
            if (holds (g, key, print)) return g;
        return nullptr;
    }
};

struct HashCursor
{
    HashIndex* hash = nullptr;
    KeyList keys;
    size_t nextKey = 0;
    RowNode* current = nullptr;

    void restart() { nextKey = 0; current = nullptr; }
};

// ---- MPHash -------------------------------------------------------------------------------

struct MpEntry
{
    MpEntry* next = nullptr;
    MpEntry* prev = nullptr;
    uint32_t block = 0;
    uint32_t flags = 0;
    uint32_t bucket = 0;
    std::vector<uint8_t> key;
};

struct MpHashIndex
{
    edb_Context* context = nullptr;
    edb_Table* table = nullptr;
    edb_Index* index = nullptr;
    edb_IndexOptions options;
    uint32_t major = 0;
    KeyEquality equal;
    std::vector<MpEntry*> buckets;
    std::vector<MpEntry*> changed;
    edb_RowMap<MpEntry> byPosition;   // entries not marked deleted

    void unlink (MpEntry* e)
    {
        if ((e->flags & MP_DELETED) == 0) byPosition.erase (edb_rowmap_position (e->block, e->flags));
        if (e->prev != nullptr) e->prev->next = e->next;
        else buckets[e->bucket] = e->next;
        if (e->next != nullptr) e->next->prev = e->prev;
        delete e;
    }
};

struct MpHashCursor
{
    MpHashIndex* hash = nullptr;
    KeyList keys;
    size_t nextKey = 0;
    MpEntry* current = nullptr;       // next entry to hand out
    const uint8_t* matchKey = nullptr;

    void restart() { nextKey = 0; current = nullptr; matchKey = nullptr; }
};

bool visible (const MpEntry* e) { return (e->flags & MP_DELETED) == 0; }

/** A new index of either hash kind on table: its kind's options, the "=" of its key type and
    `major` empty buckets; null, reported, when memory runs out. */
template <typename Index>
Index* newIndex (edb_Table* table, edb_Index* index)
{
    auto* h = new (std::nothrow) Index;
    if (h == nullptr) { edb_rt_OutOfMemory (table->context); return nullptr; }
    h->context = table->context;
    h->table = table;
    h->index = index;
    h->options = *edb_index_kind_options (index->kind);
    h->major = h->options.major;
    h->equal = equalityFor (table->context, index->keyTypes[0]);
    h->buckets.assign (h->major, nullptr);
    return h;
}

/** A cursor of either hash kind over the keys of a lookup; null, reported, when memory runs out. */
template <typename Cursor, typename Index>
void* openCursor (void* instance, int32_t keyCount, const void* const* keys)
{
    auto* h = static_cast<Index*> (instance);
    auto* c = new (std::nothrow) Cursor;
    if (c == nullptr) { edb_rt_OutOfMemory (h->context); return nullptr; }
    c->hash = h;
    c->keys.assign (h->index->keyTypes[0], keyCount, keys);
    return c;
}
}

uint32_t hash_key (const uint8_t* key, const edb_TypeInfo* type, uint32_t m, const edb_IndexOptions& o)
{
    if (m == 0) return 0;
    switch (type->size)
    {
        case 1: return uint32_t (int32_t (int8_t (key[0]))) % m;
        case 2: return uint32_t (int32_t (edb_le_I16 (key))) % m;
        case 4: return uint32_t (edb_le_I32 (key)) % m;
        default: break;
    }
    uint32_t h = 0;
    if (type->size > 0)
    {
        for (int32_t i = 0; i < type->size; ++i) h = mix (h, 256, key[i], 0, m);
        return h;
    }
    if ((key[0] & 1) != 0)
    {
        if (key[0] < 3) return 0;
        const uint32_t n = key[0] / 2u - 1u;
        for (uint32_t i = 0; i < n; ++i) h = mixTextUnit (h, key[1 + i], o, m);
        return h;
    }
    const uint32_t header = edb_le_U32 (key);
    const uint32_t total = header >> 8;
    const uint32_t unit = (header >> 6) & 3;
    const uint32_t encoding = (header >> 4) & 3;
    if (total < 4 || unit == 0) return 0;
    const uint8_t* p = key + 4;
    const uint32_t bytes = total - 4;
    if (encoding == 1)
    {
        for (uint32_t i = 0; i + 2 <= bytes; i += 2)
            h = mix (h, o.nvmax - o.nvmin, edb_le_U16 (p + i), o.nvmin, m);
        return h;
    }
    if (encoding == 2)
    {
        for (uint32_t i = 0; i < bytes; ++i) h = mix (h, 256, p[i], 0, m);
        return h;
    }
    for (uint32_t i = 0; i < bytes; ++i) h = mixTextUnit (h, p[i], o, m);
    return h;
}

// ---- plain hash ---------------------------------------------------------------------------

void* hash_create (edb_Table* table, edb_Index* index)
{
    auto* h = newIndex<HashIndex> (table, index);
    if (h == nullptr) return nullptr;
    h->minor = h->options.minor;
    h->integerKeys = edb_type_is_fixed_integer (index->keyTypes[0]->id);
    return h;
}

bool hash_insert (void* instance, edb_RowSlot* row)
{
    auto* h = static_cast<HashIndex*> (instance);
    const uint8_t* key = h->keyOf (row);
    Group** head = h->minorHead (key, true);
    if (head == nullptr) return false;
    auto* node = h->nodes.make();
    if (node == nullptr) { edb_rt_OutOfMemory (h->context); return false; }
    node->row = row;
    const uint32_t print = h->printOf (key);
    Group** link = head;
    for (Group* g = *head; g != nullptr; link = &g->next, g = g->next)
        if (h->holds (g, key, print))
        {
            node->next = g->rows;
            g->rows->prev = node;
            g->rows = node;
            if (++g->count == CROWDED_KEY)
                for (RowNode* n = g->rows; n != nullptr; n = n->next) h->mapRow (n);
            else if (g->count > CROWDED_KEY)
                h->mapRow (node);
            return true;
        }
    auto* g = h->groups.make();
    if (g == nullptr)
    {
        h->nodes.drop (node);
        edb_rt_OutOfMemory (h->context);
        return false;
    }
    g->rows = node;
    g->print = print;
    g->count = 1;
    *link = g;
    return true;
}

bool hash_delete (void* instance, edb_RowSlot* row)
{
    auto* h = static_cast<HashIndex*> (instance);
    const uint8_t* key = h->keyOf (row);
    Group** head = h->minorHead (key, false);
    const uint32_t print = h->printOf (key);
    if (head != nullptr)
        for (Group** gl = head; *gl != nullptr; gl = &(*gl)->next)
        {
            Group* g = *gl;
            if (! h->holds (g, key, print)) continue;
            RowNode* n = h->byRow.find (edb_rowmap_key (row));
            for (RowNode* x = n == nullptr ? g->rows : nullptr; x != nullptr && n == nullptr; x = x->next)
                if (x->row == row) n = x;
            if (n == nullptr) break;
            if (n->prev != nullptr) n->prev->next = n->next;
            else if (g->rows == n) g->rows = n->next;
            else break;
            if (n->next != nullptr) n->next->prev = n->prev;
            h->nodes.drop (n);
            h->byRow.erase (edb_rowmap_key (row));
            --g->count;
            if (g->rows == nullptr)
            {
                *gl = g->next;
                h->groups.drop (g);
            }
            return true;
        }
    edb_rt_Error (h->context, EDB_ERR_INTERNAL, "row not in hash index");
    return false;
}

void hash_destroy (void* instance)
{
    auto* h = static_cast<HashIndex*> (instance);
    if (h == nullptr) return;
    for (auto* minors : h->buckets) delete[] minors;   // groups and row nodes go with their pools
    delete h;
}

void* hash_cursor_open (void* instance, const char*, int32_t keyCount, const void* const* keys)
{
    return openCursor<HashCursor, HashIndex> (instance, keyCount, keys);
}

edb_RowSlot* hash_next (void* cursor)
{
    auto* c = static_cast<HashCursor*> (cursor);
    for (;;)
    {
        while (c->current != nullptr)
        {
            RowNode* n = c->current;
            c->current = n->next;
            if ((n->row->word & EDB_ROW_FREE) == 0) return n->row;
        }
        if (c->nextKey >= c->keys.keys.size()) return nullptr;
        const Group* g = c->hash->findGroup (c->keys.keys[c->nextKey++].data());
        if (g != nullptr) c->current = g->rows;
    }
}

bool hash_cursor_reposition (void* cursor, int32_t keyCount, const void* const* keys)
{
    auto* c = static_cast<HashCursor*> (cursor);
    c->restart();
    return c->keys.assign (c->hash->index->keyTypes[0], keyCount, keys);
}

void hash_cursor_free (void* cursor) { delete static_cast<HashCursor*> (cursor); }

bool hash_reserve (void* instance, size_t rows)
{
    return static_cast<HashIndex*> (instance)->nodes.reserve (rows);
}

// ---- MPHash -------------------------------------------------------------------------------

void* mphash_create (edb_Table* table, edb_Index* index)
{
    return newIndex<MpHashIndex> (table, index);
}

namespace
{
bool mpInsert (MpHashIndex* h, const uint8_t* record, uint32_t block, uint32_t slot, bool tracked)
{
    const uint8_t* key = edb_index_key_of (h->index, record);
    auto* e = new (std::nothrow) MpEntry;
    if (e == nullptr) { edb_rt_OutOfMemory (h->context); return false; }
    try
    {
        e->key.assign (key, key + edb_index_key_length (h->index, key));
        h->byPosition.put (edb_rowmap_position (block, slot), e);
    }
    catch (...)
    {
        delete e;
        edb_rt_OutOfMemory (h->context);
        return false;
    }
    e->block = block;
    e->flags = slot & MP_SLOT_MASK;
    e->bucket = hash_key (key, h->index->keyTypes[0], h->major, h->options);
    if (tracked)
    {
        e->flags |= MP_INSERTED;
        h->changed.push_back (e);
    }
    e->next = h->buckets[e->bucket];
    if (e->next != nullptr) e->next->prev = e;
    h->buckets[e->bucket] = e;
    return true;
}

bool mpSettle (MpHashIndex* h, bool commit)
{
    const auto list = std::move (h->changed);
    h->changed.clear();
    for (auto* e : list)
    {
        const bool ins = (e->flags & MP_INSERTED) != 0, del = (e->flags & MP_DELETED) != 0;
        if (ins && del) h->unlink (e);
        else if (ins) { if (commit) e->flags &= ~MP_INSERTED; else h->unlink (e); }
        else if (del)
        {
            if (commit) h->unlink (e);
            else
            {
                e->flags &= ~MP_DELETED;   // the delete undone: the entry counts again
                h->byPosition.put (edb_rowmap_position (e->block, e->flags), e);
            }
        }
    }
    return true;
}

MpEntry* mpMatchFrom (MpHashCursor* c, MpEntry* e, const uint8_t* key)
{
    for (; e != nullptr; e = e->next)
        if (visible (e) && c->hash->equal (e->key.data(), key)) return e;
    return nullptr;
}
}

bool mphash_insert_untracked (void* instance, const uint8_t* record, uint32_t block, uint32_t slot)
{
    return mpInsert (static_cast<MpHashIndex*> (instance), record, block, slot, false);
}

bool mphash_insert (void* instance, const uint8_t* record, uint32_t block, uint32_t slot)
{
    return mpInsert (static_cast<MpHashIndex*> (instance), record, block, slot, true);
}

bool mphash_delete (void* instance, const uint8_t*, uint32_t block, uint32_t slot)
{
    auto* h = static_cast<MpHashIndex*> (instance);
    MpEntry* e = h->byPosition.find (edb_rowmap_position (block, slot));
    if (e == nullptr)
    {
        edb_rt_Error (h->context, EDB_ERR_INTERNAL, "row not in hash index");
        return false;
    }
    h->byPosition.erase (edb_rowmap_position (block, slot));
    e->flags |= MP_DELETED;
    if ((e->flags & MP_INSERTED) == 0) h->changed.push_back (e);
    return true;
}

void mphash_destroy (void* instance)
{
    auto* h = static_cast<MpHashIndex*> (instance);
    if (h == nullptr) return;
    for (auto* e : h->buckets)
        while (e != nullptr)
        {
            auto* next = e->next;
            delete e;
            e = next;
        }
    delete h;
}

void* mphash_cursor_open (void* instance, const char*, int32_t keyCount, const void* const* keys)
{
    return openCursor<MpHashCursor, MpHashIndex> (instance, keyCount, keys);
}

bool mphash_next (void* cursor, uint32_t* block, uint32_t* slot)
{
    auto* c = static_cast<MpHashCursor*> (cursor);
    auto* h = c->hash;
    while (c->current == nullptr)
    {
        if (c->nextKey >= c->keys.keys.size()) return false;
        const uint8_t* key = c->keys.keys[c->nextKey++].data();
        const uint32_t b = hash_key (key, h->index->keyTypes[0], h->major, h->options);
        c->current = mpMatchFrom (c, h->buckets[b], key);
        c->matchKey = c->current != nullptr ? c->current->key.data() : nullptr;
    }
    MpEntry* e = c->current;
    *block = e->block;
    *slot = e->flags & MP_SLOT_MASK;
    c->current = h->options.unique ? nullptr : mpMatchFrom (c, e->next, c->matchKey);
    return true;
}

bool mphash_cursor_reposition (void* cursor, int32_t keyCount, const void* const* keys)
{
    auto* c = static_cast<MpHashCursor*> (cursor);
    c->restart();
    return c->keys.assign (c->hash->index->keyTypes[0], keyCount, keys);
}

void mphash_cursor_free (void* cursor) { delete static_cast<MpHashCursor*> (cursor); }

bool mphash_commit (void* instance) { return mpSettle (static_cast<MpHashIndex*> (instance), true); }
bool mphash_rollback (void* instance) { return mpSettle (static_cast<MpHashIndex*> (instance), false); }

uint32_t mphash_count_entries (void* instance, uint32_t flagMask)
{
    auto* h = static_cast<MpHashIndex*> (instance);
    uint32_t n = 0;
    for (auto* e : h->buckets)
        for (; e != nullptr; e = e->next)
            if (flagMask == 0 || (e->flags & flagMask) == flagMask) ++n;
    return n;
}

bool hash_key_taken (void* instance, const void* key, const edb_RowSlot* except)
{
    auto* h = static_cast<HashIndex*> (instance);
    const Group* g = h->findGroup (static_cast<const uint8_t*> (key));
    for (const RowNode* n = g != nullptr ? g->rows : nullptr; n != nullptr; n = n->next)
        if (n->row != except && (n->row->word & EDB_ROW_FREE) == 0) return true;
    return false;
}

bool mphash_key_taken (void* instance, const void* key, bool hasExcept, uint32_t exceptBlock, uint32_t exceptSlot)
{
    auto* h = static_cast<MpHashIndex*> (instance);
    const auto* k = static_cast<const uint8_t*> (key);
    const uint32_t b = hash_key (k, h->index->keyTypes[0], h->major, h->options);
    for (const MpEntry* e = h->buckets[b]; e != nullptr; e = e->next)
        if (visible (e) && h->equal (e->key.data(), k)
            && ! (hasExcept && e->block == exceptBlock && (e->flags & MP_SLOT_MASK) == (exceptSlot & MP_SLOT_MASK)))
            return true;
    return false;
}

void hash_operations (std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS>& s)
{
    s = {};
    s[EDB_IX_CREATE] = reinterpret_cast<edb_OpFn> (&hash_create);
    s[EDB_IX_FILL_ROW] = reinterpret_cast<edb_OpFn> (&hash_insert);
    s[EDB_IX_DESTROY] = reinterpret_cast<edb_OpFn> (&hash_destroy);
    s[EDB_IX_INSERT_ROW] = reinterpret_cast<edb_OpFn> (&hash_insert);
    s[EDB_IX_DELETE_ROW] = reinterpret_cast<edb_OpFn> (&hash_delete);
    s[EDB_IX_CURSOR_OPEN] = reinterpret_cast<edb_OpFn> (&hash_cursor_open);
    s[EDB_IX_NEXT_ROW] = reinterpret_cast<edb_OpFn> (&hash_next);
    s[EDB_IX_REPOSITION] = reinterpret_cast<edb_OpFn> (&hash_cursor_reposition);
    s[EDB_IX_CURSOR_FREE] = reinterpret_cast<edb_OpFn> (&hash_cursor_free);
}

void mphash_operations (std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS>& s)
{
    s = {};
    s[EDB_IX_CREATE] = reinterpret_cast<edb_OpFn> (&mphash_create);
    s[EDB_IX_FILL_RECORD] = reinterpret_cast<edb_OpFn> (&mphash_insert_untracked);
    s[EDB_IX_DESTROY] = reinterpret_cast<edb_OpFn> (&mphash_destroy);
    s[EDB_IX_INSERT_RECORD] = reinterpret_cast<edb_OpFn> (&mphash_insert);
    s[EDB_IX_DELETE_RECORD] = reinterpret_cast<edb_OpFn> (&mphash_delete);
    s[EDB_IX_CURSOR_OPEN] = reinterpret_cast<edb_OpFn> (&mphash_cursor_open);
    s[EDB_IX_NEXT_POS] = reinterpret_cast<edb_OpFn> (&mphash_next);
    s[EDB_IX_REPOSITION] = reinterpret_cast<edb_OpFn> (&mphash_cursor_reposition);
    s[EDB_IX_CURSOR_FREE] = reinterpret_cast<edb_OpFn> (&mphash_cursor_free);
    s[EDB_IX_COMMIT] = reinterpret_cast<edb_OpFn> (&mphash_commit);
    s[EDB_IX_ROLLBACK] = reinterpret_cast<edb_OpFn> (&mphash_rollback);
}
