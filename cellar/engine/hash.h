#pragma once
/*  hash.h: the hash index kinds. "Hash" / "SHash" (kind flags 0x0A) index tables of memory
    stores and tables bound to no store through row slots; "MPHash" (0x3A) indexes tables of
    the persistent store by (page, slot), keeps a copy of every key, and marks each change
    of the current transaction until its commit or rollback. Both live only in memory.

    Key equality is the "=" function of the key type (exact for text: letter case counts).
    A lookup returns a key's rows newest first; an MPHash kind with UNIQUE returns only the
    newest row of each key. Rows deleted by the open transaction are never returned.

    Callers hold the data-store section; nothing here locks.  */
#include <array>
#include <cstddef>
#include <cstdint>

#include "cellar/engine/edb_index.h"

/** The bucket number of a key value of a type for modulus m, under the kind's options. */
uint32_t hash_key (const uint8_t* key, const edb_TypeInfo* type, uint32_t m, const edb_IndexOptions& options);

void* hash_create (edb_Table* table, edb_Index* index);
bool hash_insert (void* instance, edb_RowSlot* row);
void hash_destroy (void* instance);
bool hash_delete (void* instance, edb_RowSlot* row);
void* hash_cursor_open (void* instance, const char* op, int32_t keyCount, const void* const* keys);
edb_RowSlot* hash_next (void* cursor);
bool hash_cursor_reposition (void* cursor, int32_t keyCount, const void* const* keys);
void hash_cursor_free (void* cursor);
/** Makes room for `rows` more rows before a fill; a hint (false when memory is short, and the
    inserts then grow the index as they go). */
bool hash_reserve (void* instance, size_t rows);

void* mphash_create (edb_Table* table, edb_Index* index);
bool mphash_insert_untracked (void* instance, const uint8_t* record, uint32_t block, uint32_t slot);
bool mphash_insert (void* instance, const uint8_t* record, uint32_t block, uint32_t slot);
void mphash_destroy (void* instance);
bool mphash_delete (void* instance, const uint8_t* record, uint32_t block, uint32_t slot);
void* mphash_cursor_open (void* instance, const char* op, int32_t keyCount, const void* const* keys);
bool mphash_next (void* cursor, uint32_t* block, uint32_t* slot);
bool mphash_cursor_reposition (void* cursor, int32_t keyCount, const void* const* keys);
void mphash_cursor_free (void* cursor);
bool mphash_commit (void* instance);
bool mphash_rollback (void* instance);

/** True when the index holds a row with this key (internal form of the key type) that the open
    transaction has not deleted, other than `except` (null: none); the unique-key check of an
    insert. */
bool hash_key_taken (void* instance, const void* key, const edb_RowSlot* except);
/** The same for MPHash; the row at (exceptBlock, exceptSlot) does not count when hasExcept. */
bool mphash_key_taken (void* instance, const void* key, bool hasExcept, uint32_t exceptBlock, uint32_t exceptSlot);

/** The slot tables of the two kinds. */
void hash_operations (std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS>& slots);
void mphash_operations (std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS>& slots);

/** Entries of an MPHash instance that carry the given flag bits (16 inserted, 17 deleted);
    for tests and diagnostics. */
uint32_t mphash_count_entries (void* instance, uint32_t flagMask);
