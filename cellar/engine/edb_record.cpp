/*
 * Builds the byte records of table rows, finds column values inside them, and keeps the context's
 * table registry and each table's row slots. edb_table_create lays the columns out by size class,
 * registers the table, and may then drop the header word. edb_record_size and edb_record_build
 * produce the layout that edb_column_address, edb_record_length and edb_record_checked_length read
 * back, so all five must agree. A record with a header starts with a little-endian 32-bit word
 * that holds the entry width class, the table number and the slot.
 */
#include "cellar/engine/edb_record.h"

#include <algorithm>
#include <cstring>

#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_str.h"

namespace
{
uint32_t roundUp4 (uint64_t x) { return uint32_t ((x + 3) & ~uint64_t (3)); }

// Layout order by class: any fixed size other than 1, 2 or 4 comes first, then 4-, 2- and 1-byte
// columns, then variable-length columns (negative size).
int32_t classOf (const edb_TypeInfo* t)
{
    switch (t->size)
    {
        case 4: return 1;
        case 2: return 2;
        case 1: return 3;
        default: return t->size < 0 ? 4 : 0;
    }
}

bool isVariable (const edb_Column& c) { return c.type->size < 0; }

// The values array is indexed by column number; EDB_VALUE_DEFAULT selects the column's stored
// default, which may be null.
const void* valueFor (const edb_Table* t, const void* const* values, int32_t column)
{
    const void* v = values[column];
    return v == EDB_VALUE_DEFAULT ? t->columns[size_t (column)].defaultValue : v;
}

uint32_t varLength (const void* v) { return uint32_t (edb_str_TotalLength (static_cast<const uint8_t*> (v))); }
// Only long-form variable values, those whose first byte has its low bit clear, are aligned to 4
// bytes by edb_record_build.
bool isLongForm (const uint8_t* v) { return (v[0] & 1) == 0; }

uint32_t entryWidth (uint32_t widthClass) { return widthClass == 0 ? 1u : widthClass == 1 ? 2u : 4u; }
uint32_t alignTo (uint32_t x, uint32_t width) { return (x + width - 1) & ~(width - 1); }

// Counts the variable columns, which take the positions from direct - 1 on. With no variable
// column this gives 1, so callers test EDB_TABLE_HAS_VARIABLE first.
int32_t variableCount (const edb_Table* t) { return int32_t (t->columns.size()) - (t->direct - 1); }

uint32_t widthClassOf (const uint8_t* record) { return (edb_le_U32 (record) >> 2) & 3; }

uint32_t readEntry (const uint8_t* p, uint32_t width)
{
    return width == 1 ? p[0] : width == 2 ? edb_le_U16 (p) : edb_le_U32 (p);
}
}

// Columns fill their class's range from the top, so columns of the same class end up in reverse
// declaration order. Example: A int4, B int2, C int4 get C at 0, A at 1, B at 2, with offsets 4,
// 8, 12, and 14 is returned. Fixed offsets start after the 4-byte header. The first variable
// column gets a 4-aligned offset and direct = its position + 1, and the returned size stops before
// the variable data.
uint32_t edb_layout_columns (std::vector<edb_Column>& columns, std::vector<int32_t>& layout,
                             std::vector<uint32_t>& offsets, int32_t* direct)
{
    const auto n = columns.size();
    int32_t counts[5] = {};
    for (const auto& c : columns) ++counts[classOf (c.type)];
    int32_t next[5];   // highest still free position of each class
    int32_t start = 0;
    for (int k = 0; k < 5; ++k) { start += counts[k]; next[k] = start - 1; }
    layout.assign (n, 0);
    for (size_t i = 0; i < n; ++i)
    {
        const int32_t pos = next[classOf (columns[i].type)]--;
        columns[i].position = pos;
        layout[size_t (pos)] = int32_t (i);
    }
    offsets.assign (n, 0);
    uint32_t offset = 4;
    *direct = int32_t (n);
    for (size_t pos = 0; pos < n; ++pos)
    {
        const auto& c = columns[size_t (layout[pos])];
        if (isVariable (c))
        {
            offset = roundUp4 (offset);
            offsets[pos] = offset;
            *direct = int32_t (pos) + 1;
            break;
        }
        offsets[pos] = offset;
        offset += uint32_t (c.type->size);
    }
    return offset;
}

// Same positions, but offsets start at 0 with no padding, so the base size is just the sum of the
// column sizes.
void edb_layout_headerless (edb_Table* t)
{
    uint32_t offset = 0;
    for (size_t pos = 0; pos < t->layout.size(); ++pos)
    {
        t->offsets[pos] = offset;
        offset += uint32_t (t->columns[size_t (t->layout[pos])].type->size);
    }
    t->baseSize = offset;
}

// Only a non-empty table without variable columns, whose store is absent, index-pers, or pers with
// per-table copies, loses its header word.
void edb_table_choose_access (edb_Table* t)
{
    if ((t->flags & EDB_TABLE_HAS_VARIABLE) != 0) return;
    const auto* s = t->store;
    const bool bare = s == nullptr || s->kind == EDB_STORE_INDEX_PERS || (s->kind == EDB_STORE_PERS && s->perTableCopies);
    if (! bare || t->columns.empty()) return;
    t->flags |= EDB_TABLE_HEADERLESS;
    edb_layout_headerless (t);
}

// An unknown type name, or a type of size EDB_SIZE_RESULT, is reported as EDB_ERR_COMPONENT and
// the table is freed, giving null. Tables with and without a store are numbered by separate
// counters into separate registries. Without a context the table is neither numbered nor
// registered.
edb_Table* edb_table_create (edb_Context* ctx, const char* name, const edb_ColumnDecl* decls, size_t count, edb_Store* store)
{
    auto* t = new edb_Table;
    t->context = ctx;
    t->name = name != nullptr ? name : "";
    t->store = store;
    for (size_t i = 0; i < count; ++i)
    {
        edb_Column c;
        c.name = decls[i].name;
        c.type = edb_type_by_name (decls[i].typeName);
        if (c.type == nullptr || c.type->size == EDB_SIZE_RESULT)
        {
            edb_rt_Error (ctx, EDB_ERR_COMPONENT, decls[i].typeName);
            edb_table_free (t);
            return nullptr;
        }
        if (decls[i].defaultValue != nullptr)
            c.defaultValue = edb_value_copy (decls[i].defaultValue, c.type);
        if (c.type->size < 0) t->flags |= EDB_TABLE_HAS_VARIABLE;
        t->columns.push_back (std::move (c));
    }
    t->baseSize = edb_layout_columns (t->columns, t->layout, t->offsets, &t->direct);
    // The last laid-out column is variable whenever any column is, which edb_record_length relies
    // on.
    t->lastColumn = t->layout.empty() ? -1 : t->layout.back();
    if (ctx != nullptr)
    {
        if (store == nullptr)
        {
            t->flags |= EDB_TABLE_UNBOUND;
            t->number = uint32_t (ctx->nextUnboundTableNumber++);
            if (ctx->unboundTables.size() <= t->number) ctx->unboundTables.resize (t->number + 1, nullptr);
            ctx->unboundTables[t->number] = t;
        }
        else
        {
            t->number = uint32_t (ctx->nextBoundTableNumber++);
            if (ctx->boundTables.size() <= t->number) ctx->boundTables.resize (t->number + 1, nullptr);
            ctx->boundTables[t->number] = t;
        }
    }
    edb_table_choose_access (t);
    return t;
}

void edb_table_free (edb_Table* t)
{
    if (t == nullptr) return;
    // Number 0 skips unregistering, and a registry entry that now holds another table is left
    // alone.
    if (auto* ctx = t->context; ctx != nullptr && t->number != 0)
    {
        auto& list = (t->flags & EDB_TABLE_UNBOUND) != 0 ? ctx->unboundTables : ctx->boundTables;
        if (t->number < list.size() && list[t->number] == t) list[t->number] = nullptr;
    }
    for (auto* b = t->firstBlock; b != nullptr;)
    {
        auto* next = b->next;
        delete b;
        b = next;
    }
    for (auto& c : t->columns) edb_heap_Free (c.defaultValue);
    delete t;
}

edb_Table* edb_table_by_number (edb_Context* ctx, uint32_t number)
{
    return ctx != nullptr ? edb_rt_BoundTable (ctx, number) : nullptr;
}

// Each variable value is counted as if it started on a 4-byte boundary; a missing value gives 0.
// Example: base 8, values of 10 and 20 bytes give size 40. The one entry then takes width 1, since
// 4 + 40 + 4 < 256, and the result is 44.
uint32_t edb_record_size (const edb_Table* t, const void* const* values, uint32_t* widthClass)
{
    *widthClass = 0;
    if ((t->flags & EDB_TABLE_HAS_VARIABLE) == 0) return t->baseSize;
    uint64_t size = t->baseSize;
    for (size_t pos = size_t (t->direct - 1); pos < t->layout.size(); ++pos)
    {
        const void* v = valueFor (t, values, t->layout[pos]);
        if (v == nullptr) return 0;
        size = roundUp4 (size) + varLength (v);
    }
    const uint32_t entries = uint32_t (variableCount (t) - 1);
    if (entries > 0)
    {
        uint32_t width = 4;
        if (roundUp4 (entries) + size + 4 < 256) width = 1;
        else if (roundUp4 (2 * entries) + size + 4 < 65536) width = 2;
        *widthClass = width == 1 ? 0 : width == 2 ? 1 : 2;
        size += roundUp4 (uint64_t (width) * entries);
    }
    return size > 0x7FFFFFFF ? 0 : uint32_t (size);
}

// The record comes zero-filled from the store's alloc method, or from the engine heap with block
// and slot 0.
uint8_t* edb_record_build (edb_Table* t, const void* const* values, edb_Store* store,
                           uint32_t* outBlock, uint32_t* outSlot, uint32_t* outSize)
{
    uint32_t widthClass = 0;
    const uint32_t size = edb_record_size (t, values, &widthClass);
    if (size == 0) { edb_rt_Error (t->context, EDB_ERR_INTERNAL, "record value missing"); return nullptr; }
    uint8_t* r = nullptr;
    uint32_t block = 0, slot = 0;
    if (store != nullptr)
    {
        auto alloc = store->methods.alloc;
        if (alloc == nullptr) { edb_rt_Error (t->context, EDB_ERR_INTERNAL, "store without allocation"); return nullptr; }
        r = alloc (store->instance, size, &block, &slot);
        if (r == nullptr) return nullptr;
        std::memset (r, 0, size);
    }
    else
    {
        r = static_cast<uint8_t*> (edb_heap_Alloc (size));
        if (r == nullptr) return nullptr;
    }
    if (outBlock != nullptr) *outBlock = block;
    if (outSlot != nullptr) *outSlot = slot;
    if (outSize != nullptr) *outSize = size;

    // The width class goes into bits 2-3 only when there are entries to read, and the table
    // number's low 16 bits into bits 5-20.
    if ((t->flags & EDB_TABLE_HEADERLESS) == 0)
        edb_le_PutU32 (r, (variableCount (t) > 1 && (t->flags & EDB_TABLE_HAS_VARIABLE) != 0 ? widthClass << 2 : 0)
                              | ((t->number & 0xFFFF) << 5));

    const size_t fixedEnd = (t->flags & EDB_TABLE_HAS_VARIABLE) != 0 ? size_t (t->direct - 1) : t->layout.size();
    for (size_t pos = 0; pos < fixedEnd; ++pos)
    {
        const int32_t col = t->layout[pos];
        const auto* v = static_cast<const uint8_t*> (valueFor (t, values, col));
        const auto width = size_t (t->columns[size_t (col)].type->size);
        if (v != nullptr) std::memcpy (r + t->offsets[pos], v, width);   // internal forms are little-endian bytes
    }
    if ((t->flags & EDB_TABLE_HAS_VARIABLE) == 0) return r;

    // The first variable value sits at its fixed offset. The entry table follows, aligned to its
    // entry width, and then the other values; each entry holds its value's byte offset from the
    // record start.
    const size_t firstVar = size_t (t->direct - 1);
    const auto* first = static_cast<const uint8_t*> (valueFor (t, values, t->layout[firstVar]));
    uint32_t at = t->offsets[firstVar];
    std::memcpy (r + at, first, varLength (first));
    at += varLength (first);
    const uint32_t entries = uint32_t (variableCount (t) - 1);
    if (entries == 0) return r;
    const uint32_t width = entryWidth (widthClass);
    const uint32_t table = alignTo (at, width);
    at = table + width * entries;
    for (uint32_t k = 0; k < entries; ++k)
    {
        const auto* v = static_cast<const uint8_t*> (valueFor (t, values, t->layout[firstVar + 1 + k]));
        if (isLongForm (v)) at = roundUp4 (at);
        uint8_t* e = r + table + width * k;
        if (width == 1) e[0] = uint8_t (at);
        else if (width == 2) edb_le_PutU16 (e, uint16_t (at));
        else edb_le_PutU32 (e, at);
        std::memcpy (r + at, v, varLength (v));
        at += varLength (v);
    }
    return r;
}

// Positions from direct on locate the entry table after the first variable value, as
// edb_record_build placed it, and read entry pos - direct.
const uint8_t* edb_column_address (const edb_Table* t, const uint8_t* record, int32_t column)
{
    const auto pos = t->columns[size_t (column)].position;
    if ((t->flags & EDB_TABLE_HEADERLESS) != 0 || pos < t->direct) return record + t->offsets[size_t (pos)];
    const uint32_t firstAt = t->offsets[size_t (t->direct - 1)];
    const uint32_t width = entryWidth (widthClassOf (record));
    const uint32_t table = alignTo (firstAt + varLength (record + firstAt), width);
    return record + readEntry (record + table + width * uint32_t (pos - t->direct), width);
}

// Values are written in layout order, so the record ends where the last laid-out column's value
// ends.
uint32_t edb_record_length (const edb_Table* t, const uint8_t* record)
{
    if ((t->flags & EDB_TABLE_HAS_VARIABLE) == 0) return t->baseSize;
    const auto* last = edb_column_address (t, record, t->lastColumn);
    return uint32_t (last - record) + varLength (last);
}

// Follows the same walk as edb_column_address, bounded by available. Width class 3, a table past
// the end, or an entry before the table's end or beyond available gives 0; otherwise the result is
// the furthest value end.
uint32_t edb_record_checked_length (const edb_Table* t, const uint8_t* record, size_t available)
{
    if (available < t->baseSize || available > 0x7FFFFFFF) return 0;
    if ((t->flags & EDB_TABLE_HAS_VARIABLE) == 0) return t->baseSize;
    const uint32_t firstAt = t->offsets[size_t (t->direct - 1)];
    const size_t firstLen = edb_str_CheckedLength (record + firstAt, available - firstAt);
    if (firstLen == 0) return 0;
    const uint32_t entries = uint32_t (variableCount (t) - 1);
    uint64_t end = firstAt + firstLen;
    if (entries == 0) return uint32_t (end);
    const uint32_t widthClass = widthClassOf (record);
    if (widthClass == 3) return 0;
    const uint32_t width = entryWidth (widthClass);
    const uint64_t table = alignTo (uint32_t (end), width);
    const uint64_t tableEnd = table + uint64_t (width) * entries;
    if (tableEnd > available) return 0;
    end = tableEnd;
    for (uint32_t k = 0; k < entries; ++k)
    {
        const uint64_t at = readEntry (record + table + width * k, width);
        if (at < tableEnd || at >= available) return 0;
        const size_t len = edb_str_CheckedLength (record + at, available - size_t (at));
        if (len == 0) return 0;
        end = std::max<uint64_t> (end, at + len);
    }
    return uint32_t (end);
}

// Table number is in bits 5-20 of the header word, slot in bits 21-31.
uint32_t edb_record_table_number (const uint8_t* record) { return (edb_le_U32 (record) >> 5) & 0xFFFF; }
uint32_t edb_record_slot (const uint8_t* record) { return edb_le_U32 (record) >> 21; }

uint32_t edb_record_length_any (edb_Context* ctx, const uint8_t* record)
{
    const auto* t = edb_table_by_number (ctx, edb_record_table_number (record));
    return t != nullptr ? edb_record_length (t, record) : 0;
}

// Keeps bits 0-20 and stores the slot's low 11 bits.
void edb_record_set_slot (uint8_t* record, uint32_t slot)
{
    edb_le_PutU32 (record, (edb_le_U32 (record) & 0x1FFFFF) | ((slot & 0x7FF) << 21));
}

namespace
{
bool slotTakeable (const edb_RowSlot& s)
{
    return ! edb_rowslot_live (s) && (s.word & EDB_ROW_UNCOMMITTED) == 0;
}

// The counter's low 4 bits count the slots taken from this block; at 8 the block leaves the free
// list.
edb_RowSlot* takeFrom (edb_Table* t, edb_RowBlock* b)
{
    for (auto& s : b->slots)
        if (slotTakeable (s))
        {
            b->counter = (b->counter & ~0xFu) | ((b->counter & 0xF) + 1);
            if ((b->counter & 0xF) >= 8)
                t->freeBlocks.erase (std::remove (t->freeBlocks.begin(), t->freeBlocks.end(), b), t->freeBlocks.end());
            return &s;
        }
    return nullptr;
}
}

// Tries the first free block, then the last block while its count is under 8, and only then
// appends a new block.
edb_RowSlot* edb_rowslot_alloc (edb_Table* t)
{
    if (! t->freeBlocks.empty())
        if (auto* s = takeFrom (t, t->freeBlocks.front())) return s;
    if (t->lastBlock != nullptr && (t->lastBlock->counter & 0xF) < 8)
        if (auto* s = takeFrom (t, t->lastBlock)) return s;
    auto* b = new (std::nothrow) edb_RowBlock;
    if (b == nullptr) { edb_rt_OutOfMemory (t->context); return nullptr; }
    // Each slot word starts with its index in the low 3 bits, which edb_rowslot_clear keeps. Slot
    // 0 is handed out at once, hence the count of 1.
    for (uint32_t i = 0; i < 8; ++i) b->slots[i].word = i;
    b->prev = t->lastBlock;
    if (t->lastBlock != nullptr) t->lastBlock->next = b;
    else t->firstBlock = b;
    t->lastBlock = b;
    b->counter = 1;
    return &b->slots[0];
}

void edb_rowslot_clear (edb_RowSlot* s)
{
    s->word &= 7;
    s->record = nullptr;
}
