#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cellar/engine/edb_storage_errors.h"
#include "cellar/engine/mmap.h"
#include "cellar/engine/pers.h"
#include "cellar/engine/pgm.h"
#include "cellar/engine/tests/StorageTestSupport.h"

/*  The two kinds of store as the table layer binds them, each with one table
    (INT32 id, VARCHAR name): enough to insert, delete, commit and read rows back.  */
namespace storagetest
{
using Rows = std::map<int32_t, std::string>;
using Where = std::pair<uint32_t, uint32_t>;

/** The pages of one store's chain: page number -> payload (P - 24 bytes). */
using ChainPages = std::map<uint32_t, Bytes>;

/** What is wrong with the free-space bookkeeping of one store's chain, or "" when nothing:
    - a data page's registered bit (bit 28 of its word 0) is set exactly when one directory entry
      that is not marked removed names it, and no page is named by two such entries;
    - the root's registered count counts its directory's entries;
    - every page on the free-page lists (entries not marked removed) is an empty data page whose
      bit is clear, that no directory entry names and no other list entry names; each list page
      counts its entries. */
inline std::string freeSpaceProblems (const ChainPages& pages, uint32_t rootPage)
{
    constexpr uint32_t NONE = 0x3FFFFFF, REMOVED = 4;
    auto word0 = [] (const Bytes& p) { return edb_le_U32 (p.data()); };
    auto kind = [&] (const Bytes& p) { return word0 (p) >> 29; };
    const auto rootAt = pages.find (rootPage);
    if (rootAt == pages.end() || kind (rootAt->second) != 3) return "no root on page " + std::to_string (rootPage);
    const Bytes& r = rootAt->second;
    const uint32_t high = edb_le_U16 (r.data() + 14);
    std::map<uint32_t, int> listed;
    uint32_t entries = 0;
    for (uint32_t i = 0; i < high; ++i)
    {
        const uint32_t v = edb_le_U32 (r.data() + 36 + 4 * i);
        if ((v >> 3) == NONE) continue;
        ++entries;
        if ((v & REMOVED) == 0) ++listed[v >> 3];
    }
    if (entries != edb_le_U16 (r.data() + 32))
        return "root counts " + std::to_string (edb_le_U16 (r.data() + 32)) + " registered pages, its directory holds " + std::to_string (entries);
    for (const auto& [page, times] : listed)
    {
        const auto at = pages.find (page);
        if (at == pages.end() || kind (at->second) != 1) return "directory names page " + std::to_string (page) + ", not a data page of the chain";
        if (times > 1) return "directory names page " + std::to_string (page) + " " + std::to_string (times) + " times";
    }
    for (const auto& [page, p] : pages)
    {
        if (kind (p) != 1) continue;
        const bool bit = (word0 (p) & (1u << 28)) != 0;
        if (bit != (listed.count (page) != 0))
            return "page " + std::to_string (page) + (bit ? ": registered bit set, no directory entry" : ": directory entry, registered bit clear");
    }
    std::map<uint32_t, int> onLists;
    uint32_t at = edb_le_U32 (r.data() + 24), last = NONE;
    for (size_t steps = 0; at != NONE; ++steps)
    {
        const auto list = pages.find (at);
        if (steps > pages.size() || list == pages.end() || kind (list->second) != 2) return "free-page list reaches page " + std::to_string (at);
        const Bytes& l = list->second;
        uint32_t nonEmpty = 0;
        for (uint32_t i = 0; i < (word0 (l) & 0x1FFF); ++i)
        {
            const uint32_t v = edb_le_U32 (l.data() + 20 + 4 * i);
            if ((v >> 3) == NONE) continue;
            ++nonEmpty;
            if ((v & REMOVED) == 0) ++onLists[v >> 3];
        }
        if (nonEmpty != ((word0 (l) >> 13) & 0x1FFF)) return "free-page list page " + std::to_string (at) + " miscounts its entries";
        last = at;
        at = edb_le_U32 (l.data() + 16);
    }
    if (last != NONE && last != edb_le_U32 (r.data() + 28)) return "root names the wrong last free-page list page";
    for (const auto& [page, times] : onLists)
    {
        const auto data = pages.find (page);
        const std::string what = "free-page list names page " + std::to_string (page);
        if (data == pages.end() || kind (data->second) != 1) return what + ", not a data page of the chain";
        if (times > 1) return what + " " + std::to_string (times) + " times";
        if (((word0 (data->second) >> 13) & 0x1FFF) != 0) return what + ", which holds rows";
        if ((word0 (data->second) & (1u << 28)) != 0 || listed.count (page) != 0) return what + ", which the directory names too";
    }
    return {};
}

/** The chains of a page file as its bytes hold them: the first page of each chain (its store's
    root) -> the chain's pages. */
inline std::map<uint32_t, ChainPages> chainsOfFile (const Bytes& file, uint32_t pageSize = 4096)
{
    std::map<uint32_t, ChainPages> out;
    if (file.size() < pageSize) return out;
    const uint32_t count = edb_le_U32 (file.data() + 8);
    for (uint32_t c = 0; c < count; ++c)
    {
        const uint8_t* e = file.data() + 28 + 16 * c;
        const uint32_t reserved = edb_le_U32 (e + 4), first = edb_le_U32 (e + 8);
        if (first == 0x3FFFFFF) continue;
        auto& chain = out[first];
        for (uint32_t at = first, steps = 0; at != 0x3FFFFFF && at != reserved && steps < file.size() / pageSize; ++steps)
        {
            if (size_t (at + 1) * pageSize > file.size()) break;
            const uint8_t* page = file.data() + size_t (at) * pageSize;
            chain[at] = Bytes (page + 24, page + pageSize);
            at = edb_le_U32 (page + 12);
        }
    }
    return out;
}

/** freeSpaceProblems for every chain of a page file, or "". */
inline std::string freeSpaceProblemsOfFile (const Bytes& file)
{
    for (const auto& [root, chain] : chainsOfFile (file))
        if (auto problem = freeSpaceProblems (chain, root); ! problem.empty()) return problem;
    return {};
}

/** What both stores share: the table (INT32 id, VARCHAR name) on the store, rows inserted
    through the record layer and read back in store order. Store provides walk (fn), which
    calls fn (record, where) for every row, and released (where), which the record layer
    leaves to the store after it built a row. */
template <typename Store>
struct IdNameStore
{
    /** Inserts a row; where it lives. */
    Where insert (int32_t id, const std::string& name)
    {
        Where where;
        EXPECT_TRUE (tryInsert (id, name, &where));
        return where;
    }
    bool tryInsert (int32_t id, const std::string& name, Where* where)
    {
        const EngineText text (name);
        const void* values[] = { &id, text.p };
        uint32_t at = 0, slot = 0;
        auto* r = edb_record_build (table, values, &store, &at, &slot, nullptr);
        if (r != nullptr) { edb_record_set_slot (r, slot); self().released ({ at, slot }); }
        *where = { at, slot };
        return r != nullptr;
    }

    /** Every row in store order, id -> name. */
    Rows rows()
    {
        Rows out;
        self().walk ([&] (const uint8_t* r, Where) { out[idOf (r)] = textOf (edb_column_address (table, r, 1)); });
        return out;
    }

    /** Where each row lives, id -> where. */
    std::map<int32_t, Where> positions()
    {
        std::map<int32_t, Where> out;
        self().walk ([&] (const uint8_t* r, Where where) { out[idOf (r)] = where; });
        return out;
    }

    edb_Store store;
    edb_Table* table = nullptr;

protected:
    void createTable (edb_Context* ctx, const char* name)
    {
        const std::vector<edb_ColumnDecl> cols { { "id", "INT32" }, { "name", "VARCHAR" } };
        table = edb_table_create (ctx, name, cols.data(), cols.size(), &store);
    }

private:
    Store& self() { return static_cast<Store&> (*this); }
    int32_t idOf (const uint8_t* r) const { return edb_le_I32 (edb_column_address (table, r, 0)); }
};

/** A memory store on path with one table (INT32 id, VARCHAR name), as the table layer binds it;
    a row lives at (chunk, slot). */
struct MemStore : IdNameStore<MemStore>
{
    MemStore (edb_Context* ctx, const std::string& p, const std::string& opts = "VALIDATE=T")
        : context (ctx), path (p), options (opts)
    {
        store.methods = mmap_methods();
        store.kind = EDB_STORE_MMAP;
        createTable (ctx, "T");
    }
    ~MemStore()
    {
        close();
        edb_table_free (table);
    }
    bool open()
    {
        s = mmap_open (context, path.c_str(), nullptr, options.c_str(), 8, nullptr, nullptr);
        store.instance = s;
        return s != nullptr;
    }
    void close() { mmap_close (s); s = nullptr; store.instance = nullptr; }

    bool remove (Where where) { return mmap_free (s, where.first, where.second); }
    bool commit() { return mmap_commit (s); }

    template <typename Fn>
    void walk (Fn&& fn)
    {
        s->iterationStarted = false;
        uint32_t chunk = 0, slot = 0;
        while (const uint8_t* r = mmap_next (s, &chunk, &slot))
            fn (r, Where { chunk, slot });
    }
    void released (Where) {}

    edb_Context* context;
    std::string path, options;
    edb_MmapStore* s = nullptr;
};

/** A persistent store on its own chain of a page file, with the page manager around it; a row
    lives at (page, slot). */
struct PageStore : IdNameStore<PageStore>
{
    PageStore (edb_Context* ctx, const std::string& p, const std::string& pgmOptions = "PAGESZ=4096,NBUFS=64",
               const std::string& storeOptions = "")
        : context (ctx), path (p), storeOpts (storeOptions)
    {
        component.name = "PGM1";
        component.options = pgmOptions;
        allocator.name = "SINGLE";
        allocator.options = "ONEFD=T";
        store.methods = pers_methods();
        store.kind = EDB_STORE_PERS;
        store.perTableCopies = true;
        createTable (ctx, "D");
    }
    ~PageStore()
    {
        close();
        edb_table_free (table);
    }
    /** Opens the page file, the store's chain, and starts the page manager. */
    bool open()
    {
        if (! pgm_open (&component, &allocator, path.c_str())) return false;
        s = pers_open (context, nullptr, nullptr, storeOpts.c_str(), 8, nullptr, &component);
        store.instance = s;
        if (s == nullptr) { pgm_close (&component); return false; }
        s->table = table;
        if (! pgm_start (&component)) { close(); return false; }
        return true;
    }
    void close()
    {
        pers_close (s);
        s = nullptr;
        store.instance = nullptr;
        pgm_close (&component);
    }
    bool remove (Where where) { return pers_free (s, where.first, where.second); }
    bool commit() { return pgm_commit (&component); }
    bool rollback() { return pgm_rollback (&component); }

    template <typename Fn>
    void walk (Fn&& fn)
    {
        uint32_t page = PERS_START, slot = 0;
        while (const uint8_t* r = pers_next (s, &page, &slot))
            fn (r, Where { page, slot });
    }
    void released (Where where) { pers_release (s, where.first, where.second); }

    /** Every page of the store's chain as it is in memory now, payloads copied. */
    ChainPages chainPages()
    {
        ChainPages out;
        uint32_t last = EDB_NO_PAGE, at = EDB_NO_PAGE;
        pgm_chain_ends (s->chain, &last, &at);
        while (at != EDB_NO_PAGE && out.count (at) == 0)
        {
            edb_PgmFrame* f = nullptr;
            if (! pgm_fetch_page (s->chain, at, &f)) break;
            const uint8_t* p = pgm_page_data (s->chain, f);
            out[at] = Bytes (p, p + s->payload);
            pgm_next_page (s->chain, f, &at);
        }
        return out;
    }
    /** freeSpaceProblems of the store as it is in memory now, or "". */
    std::string freeSpaceProblems() { return storagetest::freeSpaceProblems (chainPages(), s->rootPage); }

    /** The payload of a page as it is in memory now. */
    const uint8_t* payload (uint32_t page)
    {
        edb_PgmFrame* f = nullptr;
        return pgm_fetch_page (s->chain, page, &f) ? pgm_page_data (s->chain, f) : nullptr;
    }

    edb_Context* context;
    std::string path, storeOpts;
    edb_PageManager component;
    edb_PageAllocator allocator;
    edb_PersStore* s = nullptr;
};
}
