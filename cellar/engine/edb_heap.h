#pragma once
/*  edb_heap.h: the engine heap. All engine memory comes from one allocate and free pair over
    the C run-time heap. A failed allocation records out of memory (-604) in the current
    context (once until a rollback clears it) and returns null.  */
#include <cstddef>

/** Zero-filled block of size bytes (size 0 gives a 1-byte block), or null on failure. Any thread. */
void* edb_heap_Alloc (size_t size) noexcept;

/** Frees a block from edb_heap_Alloc; null is ignored. */
void edb_heap_Free (void* block) noexcept;

/** Test hook: the next `count` allocations after `skip` successful ones fail as if the heap
    were exhausted. edb_heap_FailAllocations (0, 0) turns the hook off. */
void edb_heap_FailAllocations (int skip, int count) noexcept;
