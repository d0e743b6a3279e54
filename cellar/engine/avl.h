#pragma once
/*  avl.h: the ordered index kinds, height-balanced binary search trees on one key column.
    "AVLTree" (kind flags 0x89) indexes tables of memory stores and tables bound to no store
    through row slots; "MPAVLTree" (0xB9) indexes tables of the persistent store by (page,
    slot), keeps a copy of every key and marks each change of the open transaction until its
    commit or rollback.

    Order: the key type's three-way comparator (for text the collation: ASCII letters
    without case, letters before digits before punctuation, empty strings last). Keys that
    compare equal share one node, whose rows come newest first. A tree has at most 32
    levels; an insert that would need a 33rd is refused.

    Cursor operators: "ALL"/"A" every row, "<", "<=", "=", ">=", ">", "I" (any of the keys),
    "B" (two keys: lo <= key <= hi); a trailing "R" walks in descending order. The plain kind
    sorts every key list of an ascending query, the persistent kind only that of "I". Rows
    deleted by the open transaction stay in the tree until it ends but are never returned.

    Callers hold the data-store section; nothing here locks.  */
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cellar/engine/edb_index.h"

constexpr int32_t EDB_AVL_MAX_DEPTH = 32;

void* avl_create (edb_Table* table, edb_Index* index);
bool avl_insert (void* instance, edb_RowSlot* row);
void avl_destroy (void* instance);
bool avl_delete (void* instance, edb_RowSlot* row);
void* avl_cursor_open (void* instance, const char* op, int32_t keyCount, const void* const* keys);
edb_RowSlot* avl_next (void* cursor);
bool avl_cursor_reposition (void* cursor, int32_t keyCount, const void* const* keys);
void avl_cursor_free (void* cursor);

/** Fills an empty tree with a table's rows at once (rows in the order the table holds them):
    the same entries and lists as inserting them one after the other, built balanced and laid
    out in key order. A tree that is not empty takes them one by one. False after recording
    the failure (the caller drops the instance). */
bool avl_fill_rows (void* instance, edb_RowSlot* const* rows, size_t count);

/** At the end of a transaction: lays the tree out afresh in key order when most of its nodes
    came by single inserts since it was last laid out, or its pools are mostly empty. Never
    while a cursor of the tree is open; nothing is reported. */
void avl_tidy (void* instance);

void* mpavl_create (edb_Table* table, edb_Index* index);
bool mpavl_insert_untracked (void* instance, const uint8_t* record, uint32_t block, uint32_t slot);
bool mpavl_insert (void* instance, const uint8_t* record, uint32_t block, uint32_t slot);
void mpavl_destroy (void* instance);
bool mpavl_delete (void* instance, const uint8_t* record, uint32_t block, uint32_t slot);
void* mpavl_cursor_open (void* instance, const char* op, int32_t keyCount, const void* const* keys);
bool mpavl_next (void* cursor, uint32_t* block, uint32_t* slot);
bool mpavl_cursor_reposition (void* cursor, int32_t keyCount, const void* const* keys);
void mpavl_cursor_free (void* cursor);
bool mpavl_commit (void* instance);
bool mpavl_rollback (void* instance);

void avl_operations (std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS>& slots);
void mpavl_operations (std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS>& slots);

/** Lowers the level limit of one tree (1..32), so that tests reach the limit with a few keys. */
void avl_set_depth_limit (void* instance, int32_t levels);

/** Shape of a tree for tests and diagnostics: the nodes in pre-order as
    "key-text:balance" where key-text is the decimal value of an integer key, else "?";
    children of a missing node are not written; "()" marks an absent child of a node with
    one child. Returns false when any node's balance is outside -1..1 or disagrees with the
    subtree heights, or the tree's kept level count is not its height. */
bool avl_check (void* instance, bool persistent, std::string* shape);
