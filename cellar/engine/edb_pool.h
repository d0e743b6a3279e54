#pragma once
/*  edb_pool.h: the memory of an index's nodes. Objects of one kind are handed out from
    chunks owned by the pool and taken back onto a free list (the link lives in the freed
    object's first bytes, so T is trivially copyable and at least a pointer wide). Everything
    is released with the pool at once, which is how an index is dropped: no walk over its
    nodes. Objects made one after the other lie one after the other.

    Not thread-safe; the indexes that hold one run under the data-store section.  */
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

/** Objects of one kind, handed out from chunks and taken back onto a free list (the link
    lives in the freed object's bytes). Everything is released with the pool. */
template <typename T>
class edb_Pool
{
    static_assert (std::is_trivially_copyable_v<T> && sizeof (T) >= sizeof (T*), "objects hold the free-list link");

public:
    /** A fresh object, or null when memory is short. */
    T* make() noexcept
    {
        T* p = nullptr;
        if (freed != nullptr)
        {
            p = freed;
            std::memcpy (&freed, static_cast<void*> (p), sizeof (T*));
        }
        else
        {
            if (used == capacity && ! grow()) return nullptr;
            p = chunks.back().get() + used++;
        }
        *p = T {};
        ++live;
        ++made;
        return p;
    }

    void drop (T* p) noexcept
    {
        std::memcpy (static_cast<void*> (p), &freed, sizeof (T*));
        freed = p;
        --live;
    }

    size_t liveCount() const noexcept { return live; }
    size_t heldCount() const noexcept { return held; }
    /** Objects made since the count was last restarted. */
    size_t madeCount() const noexcept { return made; }
    void restartMadeCount() noexcept { made = 0; }

    /** Room for n more objects in one chunk (a bulk fill); false when memory is short. */
    bool reserve (size_t n) noexcept { return capacity - used >= n || grow (n); }

    void swap (edb_Pool& other) noexcept
    {
        chunks.swap (other.chunks);
        std::swap (freed, other.freed);
        std::swap (used, other.used);
        std::swap (capacity, other.capacity);
        std::swap (live, other.live);
        std::swap (held, other.held);
        std::swap (made, other.made);
    }

private:
    bool grow (size_t atLeast = 0) noexcept
    {
        const size_t n = std::max (atLeast, std::clamp<size_t> (held / 2, 16, 4096));
        std::unique_ptr<T[]> chunk (new (std::nothrow) T[n]);
        if (chunk == nullptr) return false;
        try
        {
            chunks.push_back (std::move (chunk));
        }
        catch (...)
        {
            return false;
        }
        used = 0;
        capacity = n;
        held += n;
        return true;
    }

    std::vector<std::unique_ptr<T[]>> chunks;
    T* freed = nullptr;
    size_t used = 0, capacity = 0;   // of the last chunk
    size_t live = 0, held = 0, made = 0;
};

