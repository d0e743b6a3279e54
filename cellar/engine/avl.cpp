#include "cellar/engine/avl.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_op.h"
#include "cellar/engine/edb_pool.h"
#include "cellar/engine/edb_rowmap.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/edb_str.h"
#include "cellar/engine/edb_type.h"

/*  One tree shape serves both kinds; they differ in their entries. A node holds the entries
    of one key (newest first), two children and its balance (height of the right subtree
    minus height of the left). Insert and delete rebalance on the way back up with single
    and double rotations. A node with children that loses its last entry takes over the
    entries of its in-order predecessor when it leans left, else of its successor, and that
    node is removed instead.

    An MPAVLTree entry carries the change bits of the open transaction (16 inserted, 17
    deleted); its removal waits for the commit (deleted) or the rollback (inserted).

    Entries of a node are doubly linked, and rows are mapped to their entries, so removing one
    row costs the same however many rows share its key: an MPAVLTree maps every (block, slot)
    whose entry is not marked deleted; an AVLTree maps the row slots of keys with
    CROWDED_KEY rows or more (one with fewer is found by walking its node's list, and the map
    costs nothing for the usual index of nearly unique keys).

    Nodes and entries come from pools of the tree. A tree filled from a table at once is built
    balanced from the sorted rows, its nodes and entries laid out in key order, so walks in key
    order read memory in order. A tree that grew by many single inserts since (a bulk import)
    is laid out afresh the same way when its transaction ends (avl_tidy), which keeps every
    node's entries and their order and only changes the shape, within the balance rule.  */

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
    uint8_t* key = nullptr;           // MPAVLTree: the key copy (owned)
    uint32_t block = 0;               // MPAVLTree
    uint32_t flags = 0;
};

struct Node
{
    Entry* entries = nullptr;
    const void* head = nullptr;       // of the first entry: its row slot (AVLTree), its key copy (MPAVLTree)
    Node* left = nullptr;
    Node* right = nullptr;
    int8_t balance = 0;
    uint32_t count = 0;               // entries in the list
};

/** A plain tree's entry that is in its tree's row map (flags bit 0). */
constexpr uint32_t ENTRY_MAPPED = 1u;
/** A plain tree maps the rows of a key to their entries once the key has this many rows: a
    delete finds a row of a rarer key by walking its node's short list. */
constexpr uint32_t CROWDED_KEY = 16;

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
    edb_Pool<Node> nodes;
    edb_Pool<Entry> entries;
    int32_t openCursors = 0;                 // a layout change waits until none is open
    std::vector<Entry*> changed;
    edb_RowMap<Entry> byRow;                 // AVLTree: row slot -> entry, for crowded keys
    edb_RowMap<Entry> byPosition;            // MPAVLTree, entries not marked deleted

    uint64_t position (const Entry* e) const { return edb_rowmap_position (e->block, e->flags); }

    const uint8_t* keyOfEntry (const Entry* e) const
    {
        return persistent ? e->key : edb_index_key_of (index, e->row->record);
    }
    // Searches read the node's key through `head`, one load fewer than through its entry.
    const uint8_t* keyOf (const Node* n) const
    {
        return persistent ? static_cast<const uint8_t*> (n->head)
                          : edb_index_key_of (index, static_cast<const edb_RowSlot*> (n->head)->record);
    }
    void setEntries (Node* n, Entry* e) const
    {
        n->entries = e;
        n->head = e == nullptr ? nullptr : persistent ? static_cast<const void*> (e->key) : static_cast<const void*> (e->row);
    }

    /** Puts a plain tree's entry into the row map. A map that cannot grow only costs a delete
        of that row a walk of its node's list. */
    void mapRow (Entry* e) noexcept
    {
        try
        {
            byRow.put (edb_rowmap_key (e->row), e);
            e->flags |= ENTRY_MAPPED;
        }
        catch (...)
        {
        }
    }

    /** A plain tree's node that has just got entry e: from CROWDED_KEY entries on, its rows
        are in the row map. */
    void joined (Node* n, Entry* e) noexcept
    {
        if (persistent || n->count < CROWDED_KEY) return;
        if (n->count == CROWDED_KEY)
        {
            for (Entry* x = n->entries; x != nullptr; x = x->next)
                if ((x->flags & ENTRY_MAPPED) == 0) mapRow (x);
        }
        else
            mapRow (e);
    }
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

    void dropEntry (Entry* e) noexcept
    {
        delete[] e->key;
        entries.drop (e);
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
        n = t.nodes.make();
        if (n == nullptr) return InsertResult::NoMemory;
        t.setEntries (n, e);
        n->count = 1;
        return InsertResult::Grew;
    }
    const int32_t c = t.cmp (key, t.keyOf (n));
    if (c == 0)
    {
        e->next = n->entries;
        n->entries->prev = e;
        t.setEntries (n, e);
        ++n->count;
        t.joined (n, e);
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
    t.dropEntry (e);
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

/** Unlinks the rightmost (or leftmost) node of a subtree; its entries and their count. */
Entry* removeExtreme (Tree& t, Node*& n, bool rightmost, bool& lostHeight, uint32_t& count)
{
    Node*& child = rightmost ? n->right : n->left;
    if (child != nullptr)
    {
        bool lower = false;
        Entry* e = removeExtreme (t, child, rightmost, lower, count);
        lostHeight = lower && shrunk (n, rightmost ? 1 : -1);
        return e;
    }
    Entry* e = n->entries;
    count = n->count;
    Node* rest = rightmost ? n->left : n->right;
    t.nodes.drop (n);
    n = rest;
    lostHeight = true;
    return e;
}

/** Removes the node n (its entry list is empty). */
bool removeNode (Tree& t, Node*& n)
{
    if (n->left == nullptr && n->right == nullptr)
    {
        t.nodes.drop (n);
        n = nullptr;
        return true;
    }
    bool lower = false;
    if (n->balance < 0)
    {
        t.setEntries (n, removeExtreme (t, n->left, true, lower, n->count));
        return lower && shrunk (n, -1);
    }
    t.setEntries (n, removeExtreme (t, n->right, false, lower, n->count));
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
        else if (n->entries == e) t.setEntries (n, e->next);
        else return DeleteResult::NotFound;
        if (e->next != nullptr) e->next->prev = e->prev;
        --n->count;
        if (n->entries != nullptr) return DeleteResult::Done;
        return removeNode (t, n) ? DeleteResult::Shrunk : DeleteResult::Done;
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
    t.dropEntry (e);
    return true;
}

/** Frees the key copies of a persistent tree's entries (the pools hold everything else). */
void freeKeys (Node* n)
{
    while (n != nullptr)
    {
        freeKeys (n->left);
        for (Entry* e = n->entries; e != nullptr; e = e->next)
        {
            delete[] e->key;
            e->key = nullptr;
        }
        n = n->right;
    }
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
        const bool first = ! passedStart;
        passedStart = true;
        descend (descending ? n->left : n->right);
        if (first && ! tree->persistent) ahead.start (stack);
        ahead.step (descending);
        return n;
    }

    /*  A walk reads, for every node, its entry's row slot and then the record: two loads that
        each wait on memory, the second on the first. A second iterator runs some nodes ahead
        of the walk and starts those loads early: the row slot of the node FAR steps ahead and,
        once that has arrived, the record of the node NEAR steps ahead. It reads only nodes the
        walk reads too (or, past the walk's end, nodes of the tree), and what it asks for are
        hints: nothing depends on them.  */
    struct Lookahead
    {
        static constexpr size_t FAR = 8, NEAR = 3, RING = 16;
        std::vector<Node*> path;
        const edb_RowSlot* rows[RING] {};
        size_t produced = 0, consumed = 0;
        bool on = false;

        void start (const std::vector<Node*>& walkPath)
        {
            on = true;
            path = walkPath;
            produced = consumed = 0;
        }

        /** After the walk yielded a node: ring index `consumed` is the node after it. */
        void step (bool descending)
        {
            if (! on) return;
            while (produced < consumed + FAR && ! path.empty())
            {
                Node* n = path.back();
                path.pop_back();
                const auto* row = static_cast<const edb_RowSlot*> (n->head);
                __builtin_prefetch (row);
                rows[produced++ % RING] = row;
                for (Node* c = descending ? n->left : n->right; c != nullptr; c = descending ? c->right : c->left)
                    path.push_back (c);
            }
            const size_t near = consumed + NEAR - 1;
            if (near < produced) __builtin_prefetch (rows[near % RING]->record);
            ++consumed;
        }
    };
    Lookahead ahead;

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
        ahead.on = false;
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
    ++t->openCursors;
    return c;
}

void freeCursor (void* cursor)
{
    auto* c = static_cast<Cursor*> (cursor);
    if (c == nullptr) return;
    --c->tree->openCursors;
    delete c;
}

/** Maps a row to its entry; false after recording -604 (the map could not grow). */
bool mapEntry (Tree& t, edb_RowMap<Entry>& map, uint64_t key, Entry* e)
{
    try
    {
        map.put (key, e);
        return true;
    }
    catch (...)
    {
        edb_rt_OutOfMemory (t.context);
        return false;
    }
}

// ---- layout ------------------------------------------------------------------------------

/** Height of a balanced tree of n nodes. */
int32_t balancedHeight (size_t n)
{
    int32_t h = 0;
    for (; n != 0; n >>= 1) ++h;
    return h;
}

/** Links nodes[lo, hi) (in key order) into a balanced subtree; its root. The middle node
    (the lower one of two) is the root, so a left subtree is never lower than the right. */
Node* linkBalanced (Node* const* nodes, size_t lo, size_t hi)
{
    if (lo >= hi) return nullptr;
    const size_t mid = lo + (hi - lo) / 2;
    Node* n = nodes[mid];
    n->left = linkBalanced (nodes, lo, mid);
    n->right = linkBalanced (nodes, mid + 1, hi);
    n->balance = int8_t (balancedHeight (hi - mid - 1) - balancedHeight (mid - lo));
    return n;
}

/** Every node in key order. */
std::vector<Node*> nodesInOrder (const Tree& t)
{
    std::vector<Node*> out;
    out.reserve (t.nodes.liveCount());
    std::vector<Node*> path;
    for (Node* n = t.root; n != nullptr || ! path.empty();)
    {
        if (n != nullptr)
        {
            path.push_back (n);
            n = n->left;
            continue;
        }
        n = path.back();
        path.pop_back();
        out.push_back (n);
        n = n->right;
    }
    return out;
}

/** Lays a plain tree out afresh: new nodes and entries in key order, balanced, every node's
    entries in their order. Nothing changes when memory is short. */
bool relayout (Tree& t)
{
    if (t.persistent || t.openCursors > 0) return false;
    try
    {
        const std::vector<Node*> old = nodesInOrder (t);
        edb_Pool<Node> nodes;
        edb_Pool<Entry> entries;
        if (! nodes.reserve (old.size()) || ! entries.reserve (t.entries.liveCount())) return false;
        std::vector<Node*> fresh (old.size());
        for (size_t i = 0; i < old.size(); ++i)
        {
            Node* n = nodes.make();
            n->count = old[i]->count;
            Entry* last = nullptr;
            for (const Entry* e = old[i]->entries; e != nullptr; e = e->next)
            {
                Entry* copy = entries.make();
                copy->row = e->row;
                copy->flags = e->flags;
                copy->prev = last;
                if (last != nullptr) last->next = copy;
                else t.setEntries (n, copy);
                last = copy;
            }
            fresh[i] = n;
        }
        t.root = linkBalanced (fresh.data(), 0, fresh.size());
        t.height = balancedHeight (fresh.size());
        for (Node* n : fresh)
            for (Entry* e = n->entries; e != nullptr; e = e->next)
                if ((e->flags & ENTRY_MAPPED) != 0) t.byRow.replace (edb_rowmap_key (e->row), e);
        t.nodes.swap (nodes);
        t.entries.swap (entries);
        t.nodes.restartMadeCount();
        return true;
    }
    catch (...)
    {
        return false;    // the vectors could not be had: the old layout stays
    }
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
            if (! commit && ! mapEntry (*t, t->byPosition, t->position (e), e)) ok = false;   // a delete undone: the entry counts again
            e->flags &= ~(commit ? MP_INSERTED : MP_DELETED);
            continue;
        }
        if (! del) t->byPosition.erase (t->position (e));
        if (! removeEntry (*t, e->key, e))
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
    const uint32_t length = edb_index_key_length (t->index, key);
    auto* e = t->entries.make();
    uint8_t* copy = e != nullptr ? new (std::nothrow) uint8_t[length] : nullptr;
    if (copy == nullptr)
    {
        if (e != nullptr) t->entries.drop (e);
        edb_rt_OutOfMemory (t->context);
        return false;
    }
    std::memcpy (copy, key, length);
    e->key = copy;
    e->block = block;
    e->flags = (slot & MP_SLOT_MASK) | (tracked ? MP_INSERTED : 0);
    if (! mapEntry (*t, t->byPosition, t->position (e), e))
    {
        t->dropEntry (e);
        return false;
    }
    if (! insertEntry (*t, e->key, e))
    {
        t->byPosition.erase (edb_rowmap_position (block, slot));
        return false;
    }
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
    auto* e = t->entries.make();
    if (e == nullptr) { edb_rt_OutOfMemory (t->context); return false; }
    e->row = row;
    // A refused entry went into a node of its own and was never mapped.
    return insertEntry (*t, edb_index_key_of (t->index, row->record), e);
}

namespace
{
/** A row of a bulk fill. Its order: (hi, lo) where they differ, else the tree's comparator,
    else the order the rows came in. hi and lo hold what of the key can be had without the
    comparator: for text the weights of the eight units behind the prefix every key shares
    (16 bits each: weight + 1, 0 behind the end, at most 0xFFFF; all ones for the empty text,
    which sorts last), for integer keys their value. Both mappings keep the comparator's
    order, so a difference in them is its answer; equal ones leave the answer to it. */
struct FillRow
{
    uint64_t hi = 0, lo = 0;
    const uint8_t* key = nullptr;
    edb_RowSlot* row = nullptr;
    size_t ordinal = 0;
};

/** The units of a text key. */
struct TextView
{
    const uint8_t* p = nullptr;
    size_t n = 0;
    bool wide = false;

    explicit TextView (const uint8_t* key)
        : p (edb_str_Payload (key)), n (edb_str_Length (key)), wide (edb_str_Kind (key) == EDB_STR_KIND_TEXT16) {}
    uint16_t operator[] (size_t i) const { return wide ? edb_le_U16 (p + 2 * i) : p[i]; }
};

void textPrefixes (std::vector<FillRow>& rows)
{
    for (const auto& r : rows)
    {
        const int32_t kind = edb_str_Kind (r.key);
        if (kind != EDB_STR_KIND_TEXT8 && kind != EDB_STR_KIND_TEXT16) return;
    }
    // The units every key shares, by weight; the empty text takes no part.
    const FillRow* firstRow = nullptr;
    for (const auto& r : rows)
        if (edb_str_Length (r.key) != 0) { firstRow = &r; break; }
    if (firstRow == nullptr) return;   // only empty texts: all equal, in the order they came
    const TextView first (firstRow->key);
    size_t shared = first.n;
    for (const auto& r : rows)
    {
        const TextView v (r.key);
        if (v.n == 0) continue;
        size_t i = 0;
        const size_t n = std::min (shared, v.n);
        while (i < n && (v[i] == first[i] || edb_str_SortWeight (v[i]) == edb_str_SortWeight (first[i]))) ++i;
        shared = i;
    }
    for (auto& r : rows)
    {
        const TextView v (r.key);
        if (v.n == 0) { r.hi = r.lo = ~uint64_t (0); continue; }
        uint64_t packed[2] = { 0, 0 };
        for (size_t k = 0; k < 8 && shared + k < v.n; ++k)
        {
            const uint32_t w = std::min<uint32_t> (uint32_t (edb_str_SortWeight (v[shared + k])) + 1, 0xFFFF);
            packed[k / 4] |= uint64_t (w) << (48 - 16 * (k % 4));
        }
        r.hi = packed[0];
        r.lo = packed[1];
    }
}

void integerPrefixes (std::vector<FillRow>& rows, const edb_TypeInfo* type)
{
    if (! edb_type_is_fixed_integer (type->id)) return;
    const bool isSigned = type->id == EDB_TYPE_INT8 || type->id == EDB_TYPE_INT16 || type->id == EDB_TYPE_INT32;
    for (auto& r : rows)
    {
        int64_t v = 0;
        switch (type->size)
        {
            case 1: v = isSigned ? int64_t (int8_t (r.key[0])) : int64_t (r.key[0]); break;
            case 2: v = isSigned ? int64_t (edb_le_I16 (r.key)) : int64_t (edb_le_U16 (r.key)); break;
            case 4: v = isSigned ? int64_t (edb_le_I32 (r.key)) : int64_t (edb_le_U32 (r.key)); break;
            default: return;
        }
        r.hi = uint64_t (v) ^ (uint64_t (1) << 63);
    }
}
}

bool avl_fill_rows (void* instance, edb_RowSlot* const* rows, size_t count)
{
    auto* t = static_cast<Tree*> (instance);
    if (t->root != nullptr || t->persistent)
    {
        for (size_t i = 0; i < count; ++i)
            if (! avl_insert (instance, rows[i])) return false;
        return true;
    }
    try
    {
        std::vector<FillRow> sorted (count);
        for (size_t i = 0; i < count; ++i)
            sorted[i] = { 0, 0, edb_index_key_of (t->index, rows[i]->record), rows[i], i };
        const auto* type = t->index->keyTypes[0];
        if (type->id == EDB_TYPE_VARCHAR || type->id == EDB_TYPE_NVARCHAR) textPrefixes (sorted);
        else integerPrefixes (sorted, type);
        // Rows of one key stay in the order they came in, and the newest (the last) heads the
        // node's list, as one insert after the other would have left it.
        std::sort (sorted.begin(), sorted.end(), [t] (const FillRow& a, const FillRow& b) {
            if (a.hi != b.hi) return a.hi < b.hi;
            if (a.lo != b.lo) return a.lo < b.lo;
            const int32_t c = t->cmp (a.key, b.key);
            return c != 0 ? c < 0 : a.ordinal < b.ordinal;
        });
        auto sameKey = [t] (const FillRow& a, const FillRow& b) { return a.hi == b.hi && a.lo == b.lo && t->cmp (a.key, b.key) == 0; };
        size_t groups = 0;
        for (size_t i = 0; i < count; ++i)
            if (i == 0 || ! sameKey (sorted[i - 1], sorted[i])) ++groups;
        if (balancedHeight (groups) > t->maxDepth)
        {
            for (size_t i = 0; i < count; ++i)
                if (! avl_insert (instance, rows[i])) return false;
            return true;
        }
        if (! t->nodes.reserve (groups) || ! t->entries.reserve (count))
        {
            edb_rt_OutOfMemory (t->context);
            return false;
        }
        std::vector<Node*> nodes;
        nodes.reserve (groups);
        for (size_t i = 0; i < count;)
        {
            size_t end = i + 1;
            while (end < count && sameKey (sorted[i], sorted[end])) ++end;
            Node* n = t->nodes.make();
            n->count = uint32_t (end - i);
            Entry* last = nullptr;
            for (size_t k = end; k-- > i;)
            {
                Entry* e = t->entries.make();
                e->row = sorted[k].row;
                e->prev = last;
                if (last != nullptr) last->next = e;
                else t->setEntries (n, e);
                last = e;
                if (n->count >= CROWDED_KEY) t->mapRow (e);
            }
            nodes.push_back (n);
            i = end;
        }
        t->root = linkBalanced (nodes.data(), 0, nodes.size());
        t->height = balancedHeight (nodes.size());
        t->nodes.restartMadeCount();
        return true;
    }
    catch (...)
    {
        edb_rt_OutOfMemory (t->context);
        return false;    // the caller destroys the half-filled instance
    }
}

void avl_tidy (void* instance)
{
    auto* t = static_cast<Tree*> (instance);
    if (t == nullptr || t->persistent) return;
    // Worth it once a bulk of the nodes came by single inserts (their memory follows the
    // order they came in, not the key order), or when the pools hold mostly freed objects.
    constexpr size_t MIN_NODES = 4096;
    const size_t live = t->nodes.liveCount();
    const size_t scattered = t->nodes.madeCount();
    const bool spread = scattered >= MIN_NODES && 2 * scattered >= live;
    const bool sparse = t->nodes.heldCount() >= 4 * MIN_NODES && t->nodes.heldCount() > 3 * live;
    if (spread || sparse) relayout (*t);
}

bool avl_delete (void* instance, edb_RowSlot* row)
{
    auto* t = static_cast<Tree*> (instance);
    // The key is read from the row, which stays valid while the tree changes.
    const uint8_t* key = edb_index_key_of (t->index, row->record);
    Entry* e = t->byRow.find (edb_rowmap_key (row));
    if (e == nullptr)
        if (const Node* n = t->find (key))
            for (Entry* x = n->entries; x != nullptr && e == nullptr; x = x->next)
                if (x->row == row) e = x;
    const bool mapped = e != nullptr && (e->flags & ENTRY_MAPPED) != 0;
    if (e != nullptr && removeEntry (*t, key, e))
    {
        if (mapped) t->byRow.erase (edb_rowmap_key (row));
        return true;
    }
    edb_rt_Error (t->context, EDB_ERR_INTERNAL, "row not in tree index");
    return false;
}

void avl_destroy (void* instance)
{
    auto* t = static_cast<Tree*> (instance);
    if (t == nullptr) return;
    if (t->persistent) freeKeys (t->root);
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

void avl_cursor_free (void* cursor) { freeCursor (cursor); }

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
    Entry* e = t->byPosition.find (edb_rowmap_position (block, slot));
    if (e == nullptr)
    {
        edb_rt_Error (t->context, EDB_ERR_INTERNAL, "row not in tree index");
        return false;
    }
    t->byPosition.erase (edb_rowmap_position (block, slot));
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
