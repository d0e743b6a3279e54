#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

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
