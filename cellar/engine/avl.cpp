#include "cellar/engine/avl.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_op.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/edb_str.h"

/*  One tree shape serves both kinds; they differ in their entries. A node holds the entries
    of one key (newest first), two children and its balance (height of the right subtree
    minus height of the left). Insert and delete rebalance on the way back up with single
    and double rotations. A node with children that loses its last entry takes over the
    entries of its in-order predecessor when it leans left, else of its successor, and that
    node is removed instead.

    An MPAVLTree entry carries the change bits of the open transaction (16 inserted, 17
    deleted); its removal waits for the commit (deleted) or the rollback (inserted).

    Entries of a node are doubly linked, and each tree maps its rows (row slot, or block and
    slot) to their entries, so removing one row costs the same however many rows share its
    key. The map holds exactly the entries not marked deleted.  */

namespace
{
constexpr uint32_t MP_SLOT_MASK = 0xFFFF;
constexpr uint32_t MP_INSERTED = 1u << 16;
constexpr uint32_t MP_DELETED = 1u << 17;

struct Entry
{
    Entry* next = nullptr;
    Entry* prev = nullptr;
    edb_RowSlot* row = nullptr;       // AVLTree
    uint32_t block = 0;               // MPAVLTree
    uint32_t flags = 0;
    std::vector<uint8_t> key;
};

struct Node
{
    Entry* entries = nullptr;
    Node* left = nullptr;
    Node* right = nullptr;
    int8_t balance = 0;
};

struct Tree
{
    edb_Context* context = nullptr;
    edb_Table* table = nullptr;
    edb_Index* index = nullptr;
    bool persistent = false;
    edb_CmpFn compare = nullptr;
    int32_t maxDepth = EDB_AVL_MAX_DEPTH;
    int32_t height = 0;                      // levels of the tree
    Node* root = nullptr;
    std::vector<Entry*> changed;
    std::unordered_map<const edb_RowSlot*, Entry*> byRow;     // AVLTree
    std::unordered_map<uint64_t, Entry*> byPosition;          // MPAVLTree, entries not marked deleted

    static uint64_t position (uint32_t block, uint32_t slot) { return (uint64_t (block) << 16) | (slot & MP_SLOT_MASK); }
    uint64_t position (const Entry* e) const { return position (e->block, e->flags); }

    const uint8_t* keyOfEntry (const Entry* e) const
    {
        return persistent ? e->key.data() : edb_index_key_of (index, e->row->record);
    }
    const uint8_t* keyOf (const Node* n) const { return keyOfEntry (n->entries); }
    int32_t cmp (const uint8_t* a, const uint8_t* b) const { return compare (a, b); }

    Node* find (const uint8_t* key) const
    {
        Node* n = root;
        while (n != nullptr)
        {
            const int32_t c = cmp (key, keyOf (n));
            if (c == 0) return n;
            n = c < 0 ? n->left : n->right;
        }
        return nullptr;
    }
};

// ---- rotations (balances for any child balance) -----------------------------------------

void rotateLeft (Node*& a)
{
    Node* b = a->right;
    a->right = b->left;
    b->left = a;
    a->balance = int8_t (a->balance - 1 - std::max<int> (b->balance, 0));
    b->balance = int8_t (b->balance - 1 + std::min<int> (a->balance, 0));
    a = b;
}

void rotateRight (Node*& a)
{
    Node* b = a->left;
    a->left = b->right;
    b->right = a;
    a->balance = int8_t (a->balance + 1 - std::min<int> (b->balance, 0));
    b->balance = int8_t (b->balance + 1 + std::max<int> (a->balance, 0));
    a = b;
}

/** Rebalances a node at ±2. */
void rebalance (Node*& n)
{
    if (n->balance > 1)
    {
        if (n->right->balance < 0) rotateRight (n->right);
        rotateLeft (n);
    }
    else if (n->balance < -1)
    {
        if (n->left->balance > 0) rotateLeft (n->left);
        rotateRight (n);
    }
}

// ---- insert ------------------------------------------------------------------------------

enum class InsertResult { Done, Grew, NoMemory };

InsertResult insertAt (Tree& t, Node*& n, const uint8_t* key, Entry* e)
{
    if (n == nullptr)
    {
        n = new (std::nothrow) Node;
        if (n == nullptr) return InsertResult::NoMemory;
        n->entries = e;
        return InsertResult::Grew;
    }
    const int32_t c = t.cmp (key, t.keyOf (n));
    if (c == 0)
    {
        e->next = n->entries;
        n->entries->prev = e;
        n->entries = e;
        return InsertResult::Done;
    }
    const auto r = insertAt (t, c < 0 ? n->left : n->right, key, e);
    if (r != InsertResult::Grew) return r;
    n->balance = int8_t (n->balance + (c < 0 ? -1 : 1));
    if (n->balance == 0) return InsertResult::Done;
    if (n->balance == 1 || n->balance == -1) return InsertResult::Grew;
    rebalance (n);
    return InsertResult::Done;
}

bool removeEntry (Tree& t, const uint8_t* key, Entry* e);

/** Inserts an entry (deleted on failure). A tree that would get more levels than the search
    path and the cursor stack hold refuses the entry and stays as it was. */
bool insertEntry (Tree& t, const uint8_t* key, Entry* e)
{
    switch (insertAt (t, t.root, key, e))
    {
        case InsertResult::Done: return true;
        case InsertResult::Grew:
            if (++t.height <= t.maxDepth) return true;
            removeEntry (t, key, e);
            edb_rt_Error (t.context, EDB_ERR_FULL, "index tree too deep");
            return false;
        case InsertResult::NoMemory: edb_rt_OutOfMemory (t.context); break;
    }
    delete e;
    return false;
}

// ---- delete ------------------------------------------------------------------------------

/** After the left (-1) or right (+1) subtree of n lost height: true when n's subtree lost
    height too. */
bool shrunk (Node*& n, int direction)
{
    n->balance = int8_t (n->balance - direction);
    if (n->balance == 1 || n->balance == -1) return false;
    if (n->balance == 0) return true;
    rebalance (n);
    return n->balance == 0;
}

/** Unlinks the rightmost (or leftmost) node of a subtree; its entries. */
Entry* removeExtreme (Node*& n, bool rightmost, bool& lostHeight)
{
    Node*& child = rightmost ? n->right : n->left;
    if (child != nullptr)
    {
        bool lower = false;
        Entry* e = removeExtreme (child, rightmost, lower);
        lostHeight = lower && shrunk (n, rightmost ? 1 : -1);
        return e;
    }
    Entry* e = n->entries;
    Node* rest = rightmost ? n->left : n->right;
    delete n;
    n = rest;
    lostHeight = true;
    return e;
}

/** Removes the node n (its entry list is empty). */
bool removeNode (Node*& n)
{
    if (n->left == nullptr && n->right == nullptr)
    {
        delete n;
        n = nullptr;
        return true;
    }
    bool lower = false;
    if (n->balance < 0)
    {
        n->entries = removeExtreme (n->left, true, lower);
        return lower && shrunk (n, -1);
    }
    n->entries = removeExtreme (n->right, false, lower);
    return lower && shrunk (n, 1);
}

enum class DeleteResult { NotFound, Done, Shrunk };

/** Unlinks entry e from the node of key and removes the node when it is left empty. */
DeleteResult deleteAt (Tree& t, Node*& n, const uint8_t* key, const Entry* e)
{
    if (n == nullptr) return DeleteResult::NotFound;
    const int32_t c = t.cmp (key, t.keyOf (n));
    if (c == 0)
    {
        if (e->prev != nullptr) e->prev->next = e->next;
        else if (n->entries == e) n->entries = e->next;
        else return DeleteResult::NotFound;
        if (e->next != nullptr) e->next->prev = e->prev;
        if (n->entries != nullptr) return DeleteResult::Done;
        return removeNode (n) ? DeleteResult::Shrunk : DeleteResult::Done;
    }
    const auto r = deleteAt (t, c < 0 ? n->left : n->right, key, e);
    if (r != DeleteResult::Shrunk) return r;
    return shrunk (n, c < 0 ? -1 : 1) ? DeleteResult::Shrunk : DeleteResult::Done;
}

/** Removes an entry whose key is the given key (a copy that outlives the entry). */
bool removeEntry (Tree& t, const uint8_t* key, Entry* e)
{
    const auto r = deleteAt (t, t.root, key, e);
    if (r == DeleteResult::NotFound) return false;
    if (r == DeleteResult::Shrunk) --t.height;
    delete e;
    return true;
}

void freeNodes (Node* n)
{
    if (n == nullptr) return;
    freeNodes (n->left);
    freeNodes (n->right);
    for (Entry* e = n->entries; e != nullptr;)
    {
        Entry* next = e->next;
        delete e;
        e = next;
    }
    delete n;
}

// ---- cursors -----------------------------------------------------------------------------

struct Cursor
{
    Tree* tree = nullptr;
    int32_t mode = 0;
    bool descending = false;
    bool sortAll = false;                     // AVLTree sorts every key list without "R"
    bool listOperator = false;                // "I": the keys are taken in key order
    std::vector<std::vector<uint8_t>> keys;
    size_t nextKey = 0;
    bool empty = false;
    std::vector<Node*> stack;
    bool walking = false;
    bool passedStart = false;                 // the walk has yielded its first node
    Node* current = nullptr;
    Entry* entry = nullptr;

    const uint8_t* lo() const { return keys[0].data(); }
    const uint8_t* hi() const { return keys.size() > 1 ? keys[1].data() : keys[0].data(); }
    bool hasLower() const { return mode >= 5; }
    bool hasUpper() const { return mode == 1 || mode == 2 || (mode >= 7 && mode <= 10); }

    bool lowerOk (const uint8_t* k) const
    {
        switch (mode)
        {
            case 5: case 8: case 10: return tree->cmp (k, lo()) >= 0;
            case 6: case 7: case 9: return tree->cmp (k, lo()) > 0;
            default: return true;
        }
    }
    bool upperOk (const uint8_t* k) const
    {
        switch (mode)
        {
            case 1: return tree->cmp (k, lo()) < 0;
            case 2: return tree->cmp (k, lo()) <= 0;
            case 7: case 8: return tree->cmp (k, hi()) < 0;
            case 9: case 10: return tree->cmp (k, hi()) <= 0;
            default: return true;
        }
    }

    /** Pushes the path to the first node of a subtree that can match. Once the walk has
        yielded a node, every later node lies beyond it, so the bound on that side holds
        without comparing. */
    void descend (Node* n)
    {
        while (n != nullptr)
        {
            if (passedStart)
            {
                stack.push_back (n);
                n = descending ? n->right : n->left;
                continue;
            }
            const uint8_t* k = tree->keyOf (n);
            if (! descending)
            {
                if (! lowerOk (k)) { n = n->right; continue; }
                stack.push_back (n);
                n = ! hasLower() || tree->cmp (k, lo()) > 0 ? n->left : nullptr;
            }
            else
            {
                if (! upperOk (k)) { n = n->left; continue; }
                stack.push_back (n);
                // A walk without upper bound (all keys, or only a lower one) has no key to read.
                n = ! hasUpper() || tree->cmp (k, mode == 1 || mode == 2 ? lo() : hi()) < 0 ? n->right : nullptr;
            }
        }
    }

    /** The next node that matches, or null. */
    Node* nextNode()
    {
        if (empty) return nullptr;
        if (mode == 3 || mode == 4)
        {
            while (nextKey < keys.size())
                if (Node* n = tree->find (keys[nextKey++].data())) return n;
            return nullptr;
        }
        if (! walking) { walking = true; descend (tree->root); }
        if (stack.empty()) return nullptr;
        Node* n = stack.back();
        stack.pop_back();
        if (descending ? hasLower() && ! lowerOk (tree->keyOf (n)) : hasUpper() && ! upperOk (tree->keyOf (n)))
        {
            stack.clear();
            return nullptr;
        }
        passedStart = true;
        descend (descending ? n->left : n->right);
        return n;
    }

    /** The next visible entry, or null at the end. */
    Entry* nextEntry()
    {
        for (;;)
        {
            while (entry != nullptr)
            {
                Entry* e = entry;
                entry = e->next;
                const bool gone = tree->persistent ? (e->flags & MP_DELETED) != 0
                                                   : (e->row->word & EDB_ROW_FREE) != 0;
                if (! gone) return e;
            }
            current = nextNode();
            if (current == nullptr) return nullptr;
            entry = current->entries;
        }
    }

    void setKeys (const edb_TypeInfo* type, int32_t count, const void* const* values)
    {
        keys.clear();
        bool anyNull = false;
        for (int32_t i = 0; i < count && values != nullptr; ++i)
        {
            const auto* p = static_cast<const uint8_t*> (values[i]);
            const size_t len = p != nullptr ? edb_value_length (p, type) : 0;
            if (len == 0) { anyNull = true; continue; }      // a null key matches nothing
            keys.emplace_back (p, p + len);
        }
        if (listOperator || (sortAll && ! descending))
            std::stable_sort (keys.begin(), keys.end(), [this] (const auto& a, const auto& b) {
                const int32_t c = tree->cmp (a.data(), b.data());
                return listOperator && descending ? c > 0 : c < 0;
            });
        const bool equality = mode == 3 || mode == 4;
        empty = (mode != 0 && keys.empty()) || (! equality && mode != 0 && anyNull)
             || (mode >= 7 && mode <= 10 && keys.size() != 2);
        nextKey = 0;
        stack.clear();
        walking = false;
        passedStart = false;
        current = nullptr;
        entry = nullptr;
    }
};

/** Mode and direction of an operator text; false for an unknown text. */
bool parseOperator (const char* op, int32_t keyCount, int32_t* mode, bool* descending)
{
    if (op == nullptr || op[0] == 0) return false;
    const size_t len = std::char_traits<char>::length (op);
    *descending = len > 1 && op[len - 1] == 'R';
    switch (op[0])
    {
        case 'A': case 'a': *mode = 0; return true;
        case '<':
            if (op[1] == '=') *mode = 2;
            else if (op[1] == 0 || op[1] == 'R') *mode = 1;
            else return false;
            return true;
        case '>': *mode = op[1] == '=' ? 5 : 6; return true;
        case '=': *mode = keyCount > 1 ? 4 : 3; return true;
        case 'I': case 'i': *mode = 4; return true;
        case 'B': case 'b': *mode = 10; return true;
        default: return false;
    }
}

Tree* makeTree (edb_Table* table, edb_Index* index, bool persistent)
{
    const auto* cmpRow = edb_op_LookupComparator (table->context, index->keyTypes[0]->id);
    if (cmpRow == nullptr)
    {
        edb_rt_Error (table->context, EDB_ERR_NO_COMPARATOR, index->name.c_str());
        return nullptr;
    }
    auto* t = new (std::nothrow) Tree;
    if (t == nullptr) { edb_rt_OutOfMemory (table->context); return nullptr; }
    t->context = table->context;
    t->table = table;
    t->index = index;
    t->persistent = persistent;
    t->compare = cmpRow->comparator();
    return t;
}

Cursor* openCursor (void* instance, const char* op, int32_t keyCount, const void* const* keys, bool sortAll)
{
    auto* t = static_cast<Tree*> (instance);
    int32_t mode = 0;
    bool descending = false;
    if (! parseOperator (op, keyCount, &mode, &descending))
    {
        edb_rt_Error (t->context, EDB_ERR_RANGE_ON_UNORDERED, op);
        return nullptr;
    }
    auto* c = new (std::nothrow) Cursor;
    if (c == nullptr) { edb_rt_OutOfMemory (t->context); return nullptr; }
    c->tree = t;
    c->mode = mode;
    c->descending = descending;
    c->sortAll = sortAll;
    c->listOperator = op[0] == 'I' || op[0] == 'i';
    c->setKeys (t->index->keyTypes[0], keyCount, keys);
    return c;
}

bool mpSettle (Tree* t, bool commit)
{
    const auto list = std::move (t->changed);
    t->changed.clear();
    bool ok = true;
    for (Entry* e : list)
    {
        const bool ins = (e->flags & MP_INSERTED) != 0, del = (e->flags & MP_DELETED) != 0;
        const bool remove = (ins && del) || (ins && ! commit) || (del && commit);
        if (! remove)
        {
            if (! commit) t->byPosition[t->position (e)] = e;   // a delete undone: the entry counts again
            e->flags &= ~(commit ? MP_INSERTED : MP_DELETED);
            continue;
        }
        if (! del) t->byPosition.erase (t->position (e));
        const std::vector<uint8_t> key = e->key;
        if (! removeEntry (*t, key.data(), e))
        {
            edb_rt_Error (t->context, EDB_ERR_INTERNAL, "tree entry lost");
            ok = false;
        }
    }
    return ok;
}

bool mpInsert (void* instance, const uint8_t* record, uint32_t block, uint32_t slot, bool tracked)
{
    auto* t = static_cast<Tree*> (instance);
    const uint8_t* key = edb_index_key_of (t->index, record);
    auto* e = new (std::nothrow) Entry;
    if (e == nullptr) { edb_rt_OutOfMemory (t->context); return false; }
    e->key.assign (key, key + edb_index_key_length (t->index, key));
    e->block = block;
    e->flags = (slot & MP_SLOT_MASK) | (tracked ? MP_INSERTED : 0);
    if (! insertEntry (*t, e->key.data(), e)) return false;
    t->byPosition[t->position (e)] = e;
    if (tracked) t->changed.push_back (e);
    return true;
}

bool checkNode (const Tree& t, const Node* n, int* height, std::string* shape, bool* ok)
{
    if (n == nullptr) { *height = 0; return true; }
    const uint8_t* k = t.keyOf (n);
    const auto* type = t.index->keyTypes[0];
    std::string text = "?";
    if (type->size == 4) text = std::to_string (edb_le_I32 (k));
    else if (type->size == 2) text = std::to_string (edb_le_I16 (k));
    if (! shape->empty()) *shape += ' ';
    *shape += text + ":" + std::to_string (int (n->balance));
    int hl = 0, hr = 0;
    if (n->left == nullptr && n->right != nullptr) *shape += " ()";
    checkNode (t, n->left, &hl, shape, ok);
    if (n->right == nullptr && n->left != nullptr) *shape += " ()";
    checkNode (t, n->right, &hr, shape, ok);
    if (n->balance != hr - hl || n->balance < -1 || n->balance > 1) *ok = false;
    *height = 1 + std::max (hl, hr);
    return *ok;
}
}

// ---- AVLTree -----------------------------------------------------------------------------

void* avl_create (edb_Table* table, edb_Index* index) { return makeTree (table, index, false); }

bool avl_insert (void* instance, edb_RowSlot* row)
{
    auto* t = static_cast<Tree*> (instance);
    auto* e = new (std::nothrow) Entry;
    if (e == nullptr) { edb_rt_OutOfMemory (t->context); return false; }
    e->row = row;
    if (! insertEntry (*t, edb_index_key_of (t->index, row->record), e)) return false;
    t->byRow[row] = e;
    return true;
}

bool avl_delete (void* instance, edb_RowSlot* row)
{
    auto* t = static_cast<Tree*> (instance);
    const auto it = t->byRow.find (row);
    // The key is read from the row, which stays valid while the tree changes.
    if (it != t->byRow.end() && removeEntry (*t, edb_index_key_of (t->index, row->record), it->second))
    {
        t->byRow.erase (it);
        return true;
    }
    edb_rt_Error (t->context, EDB_ERR_INTERNAL, "row not in tree index");
    return false;
}

void avl_destroy (void* instance)
{
    auto* t = static_cast<Tree*> (instance);
    if (t == nullptr) return;
    freeNodes (t->root);
    delete t;
}

void* avl_cursor_open (void* instance, const char* op, int32_t keyCount, const void* const* keys)
{
    return openCursor (instance, op, keyCount, keys, true);
}

edb_RowSlot* avl_next (void* cursor)
{
    Entry* e = static_cast<Cursor*> (cursor)->nextEntry();
    return e != nullptr ? e->row : nullptr;
}

bool avl_cursor_reposition (void* cursor, int32_t keyCount, const void* const* keys)
{
    auto* c = static_cast<Cursor*> (cursor);
    c->setKeys (c->tree->index->keyTypes[0], keyCount, keys);
    return true;
}

void avl_cursor_free (void* cursor) { delete static_cast<Cursor*> (cursor); }

// ---- MPAVLTree ---------------------------------------------------------------------------

void* mpavl_create (edb_Table* table, edb_Index* index) { return makeTree (table, index, true); }

bool mpavl_insert_untracked (void* instance, const uint8_t* record, uint32_t block, uint32_t slot)
{
    return mpInsert (instance, record, block, slot, false);
}

bool mpavl_insert (void* instance, const uint8_t* record, uint32_t block, uint32_t slot)
{
    return mpInsert (instance, record, block, slot, true);
}

bool mpavl_delete (void* instance, const uint8_t*, uint32_t block, uint32_t slot)
{
    auto* t = static_cast<Tree*> (instance);
    const auto it = t->byPosition.find (Tree::position (block, slot));
    if (it == t->byPosition.end())
    {
        edb_rt_Error (t->context, EDB_ERR_INTERNAL, "row not in tree index");
        return false;
    }
    Entry* e = it->second;
    t->byPosition.erase (it);
    e->flags |= MP_DELETED;
    if ((e->flags & MP_INSERTED) == 0) t->changed.push_back (e);
    return true;
}

void mpavl_destroy (void* instance) { avl_destroy (instance); }

void* mpavl_cursor_open (void* instance, const char* op, int32_t keyCount, const void* const* keys)
{
    return openCursor (instance, op, keyCount, keys, false);
}

bool mpavl_next (void* cursor, uint32_t* block, uint32_t* slot)
{
    Entry* e = static_cast<Cursor*> (cursor)->nextEntry();
    if (e == nullptr) return false;
    *block = e->block;
    *slot = e->flags & MP_SLOT_MASK;
    return true;
}

bool mpavl_cursor_reposition (void* cursor, int32_t keyCount, const void* const* keys)
{
    return avl_cursor_reposition (cursor, keyCount, keys);
}

void mpavl_cursor_free (void* cursor) { avl_cursor_free (cursor); }

bool mpavl_commit (void* instance) { return mpSettle (static_cast<Tree*> (instance), true); }
bool mpavl_rollback (void* instance) { return mpSettle (static_cast<Tree*> (instance), false); }

void avl_set_depth_limit (void* instance, int32_t levels)
{
    static_cast<Tree*> (instance)->maxDepth = std::clamp<int32_t> (levels, 1, EDB_AVL_MAX_DEPTH);
}

bool avl_check (void* instance, bool, std::string* shape)
{
    auto* t = static_cast<Tree*> (instance);
    shape->clear();
    int height = 0;
    bool ok = true;
    checkNode (*t, t->root, &height, shape, &ok);
    return ok && height == t->height;
}

void avl_operations (std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS>& s)
{
    s = {};
    s[EDB_IX_CREATE] = reinterpret_cast<edb_OpFn> (&avl_create);
    s[EDB_IX_FILL_ROW] = reinterpret_cast<edb_OpFn> (&avl_insert);
    s[EDB_IX_DESTROY] = reinterpret_cast<edb_OpFn> (&avl_destroy);
    s[EDB_IX_INSERT_ROW] = reinterpret_cast<edb_OpFn> (&avl_insert);
    s[EDB_IX_DELETE_ROW] = reinterpret_cast<edb_OpFn> (&avl_delete);
    s[EDB_IX_CURSOR_OPEN] = reinterpret_cast<edb_OpFn> (&avl_cursor_open);
    s[EDB_IX_NEXT_ROW] = reinterpret_cast<edb_OpFn> (&avl_next);
    s[EDB_IX_REPOSITION] = reinterpret_cast<edb_OpFn> (&avl_cursor_reposition);
    s[EDB_IX_CURSOR_FREE] = reinterpret_cast<edb_OpFn> (&avl_cursor_free);
}

void mpavl_operations (std::array<edb_OpFn, EDB_INDEX_KIND_SLOTS>& s)
{
    s = {};
    s[EDB_IX_CREATE] = reinterpret_cast<edb_OpFn> (&mpavl_create);
    s[EDB_IX_FILL_RECORD] = reinterpret_cast<edb_OpFn> (&mpavl_insert_untracked);
    s[EDB_IX_DESTROY] = reinterpret_cast<edb_OpFn> (&mpavl_destroy);
    s[EDB_IX_INSERT_RECORD] = reinterpret_cast<edb_OpFn> (&mpavl_insert);
    s[EDB_IX_DELETE_RECORD] = reinterpret_cast<edb_OpFn> (&mpavl_delete);
    s[EDB_IX_CURSOR_OPEN] = reinterpret_cast<edb_OpFn> (&mpavl_cursor_open);
    s[EDB_IX_NEXT_POS] = reinterpret_cast<edb_OpFn> (&mpavl_next);
    s[EDB_IX_REPOSITION] = reinterpret_cast<edb_OpFn> (&mpavl_cursor_reposition);
    s[EDB_IX_CURSOR_FREE] = reinterpret_cast<edb_OpFn> (&mpavl_cursor_free);
    s[EDB_IX_COMMIT] = reinterpret_cast<edb_OpFn> (&mpavl_commit);
    s[EDB_IX_ROLLBACK] = reinterpret_cast<edb_OpFn> (&mpavl_rollback);
}
