#pragma once
/*  edb_rowmap.h: the map from a row's identity to the entry an index keeps for it, so that
    removing one row costs the same however many rows share its key or bucket. The identity is
    a 64-bit number: a row slot's address, or a (block, slot) position.

    Open addressing with linear probing in a power-of-two table, at most 3/4 full; a removal
    shifts the later members of its run back, so a lookup stops at the first empty slot and no
    tombstones build up. One flat array instead of a node per row: a million rows cost 16 to
    32 MB and no allocation per insert.

    Not thread-safe; the indexes that hold one run under the data-store section.  */
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename V>
class edb_RowMap
{
public:
    /** The entry of a row, or null. */
    V* find (uint64_t key) const noexcept
    {
        if (count == 0) return nullptr;
        for (size_t i = home (key);; i = (i + 1) & mask)
        {
            const Slot& s = slots[i];
            if (s.value == nullptr) return nullptr;
            if (s.key == key) return s.value;
        }
    }

    /** Sets the entry of a row (value not null). Throws std::bad_alloc when the table cannot
        grow; the map is unchanged then. */
    void put (uint64_t key, V* value)
    {
        if ((count + 1) * 4 > slots.size() * 3) grow();
        for (size_t i = home (key);; i = (i + 1) & mask)
        {
            Slot& s = slots[i];
            if (s.value == nullptr)
            {
                s = { key, value };
                ++count;
                return;
            }
            if (s.key == key)
            {
                s.value = value;
                return;
            }
        }
    }

    /** Replaces the entry of a row that is in the map; never allocates. */
    void replace (uint64_t key, V* value) noexcept
    {
        for (size_t i = home (key);; i = (i + 1) & mask)
            if (slots[i].key == key && slots[i].value != nullptr)
            {
                slots[i].value = value;
                return;
            }
    }

    /** Removes a row; false when it was not in the map. */
    bool erase (uint64_t key) noexcept
    {
        if (count == 0) return false;
        size_t i = home (key);
        for (;; i = (i + 1) & mask)
        {
            if (slots[i].value == nullptr) return false;
            if (slots[i].key == key) break;
        }
        // Later members of the run move into the hole when their home does not lie between
        // the hole and them.
        for (size_t j = (i + 1) & mask;; j = (j + 1) & mask)
        {
            if (slots[j].value == nullptr) break;
            const size_t h = home (slots[j].key);
            const bool stays = i <= j ? (h > i && h <= j) : (h > i || h <= j);
            if (stays) continue;
            slots[i] = slots[j];
            i = j;
        }
        slots[i] = {};
        --count;
        return true;
    }

    size_t size() const noexcept { return count; }

    void clear() noexcept
    {
        std::vector<Slot>().swap (slots);
        count = 0;
        mask = 0;
        shift = 64;
    }

private:
    struct Slot
    {
        uint64_t key = 0;
        V* value = nullptr;
    };

    size_t home (uint64_t key) const noexcept
    {
        return size_t ((key * 0x9E3779B97F4A7C15ull) >> shift) & mask;
    }

    void grow()
    {
        const size_t capacity = slots.empty() ? 16 : slots.size() * 2;
        std::vector<Slot> old (capacity);
        old.swap (slots);
        mask = capacity - 1;
        shift = 64;
        for (size_t c = capacity; c > 1; c >>= 1) --shift;
        count = 0;
        for (const Slot& s : old)
            if (s.value != nullptr)
                for (size_t i = home (s.key);; i = (i + 1) & mask)
                    if (slots[i].value == nullptr)
                    {
                        slots[i] = s;
                        ++count;
                        break;
                    }
    }

    std::vector<Slot> slots;
    size_t count = 0;
    size_t mask = 0;
    int shift = 64;
};

/** The identity of a row slot in an edb_RowMap. */
inline uint64_t edb_rowmap_key (const void* row) noexcept { return uint64_t (reinterpret_cast<uintptr_t> (row)); }

/** The identity of a store row's (block, slot) position in an edb_RowMap (slots are 16 bits;
    higher bits of `slot`, such as an entry's flags, are dropped). */
inline uint64_t edb_rowmap_position (uint32_t block, uint32_t slot) noexcept { return (uint64_t (block) << 16) | (slot & 0xFFFFu); }
