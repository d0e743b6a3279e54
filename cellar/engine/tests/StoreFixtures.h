#pragma once
#include <map>
#include <string>
#include <utility>

#include "cellar/engine/mmap.h"
#include "cellar/engine/pers.h"
#include "cellar/engine/pgm.h"
#include "cellar/engine/tests/StorageTestSupport.h"

/*  The two kinds of store as the table layer binds them, each with one table
    (INT32 id, VARCHAR name): enough to insert, delete, commit and read rows back.  */
namespace storagetest
{
using Rows = std::map<int32_t, std::string>;

/** A memory store on path with one table (INT32 id, VARCHAR name), as the table layer binds it. */
struct MemStore
{
    MemStore (edb_Context* ctx, const std::string& p, const std::string& opts = "VALIDATE=T")
        : context (ctx), path (p), options (opts)
    {
        mmap_operations (store.slots);
        store.kind = EDB_STORE_MMAP;
        const std::vector<edb_ColumnDecl> cols { { "id", "INT32" }, { "name", "VARCHAR" } };
        table = edb_table_create (ctx, "T", cols.data(), cols.size(), &store);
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

    /** Inserts a row; its (chunk, slot). */
    std::pair<uint32_t, uint32_t> insert (int32_t id, const std::string& name)
    {
        std::pair<uint32_t, uint32_t> where;
        EXPECT_TRUE (tryInsert (id, name, &where));
        return where;
    }
    bool tryInsert (int32_t id, const std::string& name, std::pair<uint32_t, uint32_t>* where)
    {
        const EngineText text (name);
        const void* values[] = { &id, text.p };
        uint32_t chunk = 0, slot = 0;
        auto* r = edb_record_build (table, values, &store, &chunk, &slot, nullptr);
        if (r != nullptr) edb_record_set_slot (r, slot);
        *where = { chunk, slot };
        return r != nullptr;
    }

    bool remove (std::pair<uint32_t, uint32_t> where) { return mmap_free (s, where.first, where.second); }
    bool commit() { return mmap_commit (s); }

    /** Where each row lives, id -> (chunk, slot). */
    std::map<int32_t, std::pair<uint32_t, uint32_t>> positions()
    {
        std::map<int32_t, std::pair<uint32_t, uint32_t>> out;
        s->iterationStarted = false;
        uint32_t chunk = 0, slot = 0;
        while (const uint8_t* r = mmap_next (s, &chunk, &slot))
            out[edb_le_I32 (edb_column_address (table, r, 0))] = { chunk, slot };
        return out;
    }

    /** Every row in store order, id -> name. */
    Rows rows()
    {
        Rows out;
        s->iterationStarted = false;
        uint32_t chunk = 0, slot = 0;
        while (const uint8_t* r = mmap_next (s, &chunk, &slot))
            out[edb_le_I32 (edb_column_address (table, r, 0))] = textOf (edb_column_address (table, r, 1));
        return out;
    }

    edb_Context* context;
    std::string path, options;
    edb_Store store;
    edb_Table* table = nullptr;
    edb_MmapStore* s = nullptr;
};

/** A persistent store on its own chain of a page file, with the page manager around it. */
struct PageStore
{
    PageStore (edb_Context* ctx, const std::string& p, const std::string& pgmOptions = "PAGESZ=4096,NBUFS=64",
               const std::string& storeOptions = "")
        : context (ctx), path (p), storeOpts (storeOptions)
    {
        component.name = "PGM1";
        component.options = pgmOptions;
        allocator.name = "SINGLE";
        allocator.options = "ONEFD=T";
        pers_operations (store.slots);
        store.kind = EDB_STORE_PERS;
        store.perTableCopies = true;
        const std::vector<edb_ColumnDecl> cols { { "id", "INT32" }, { "name", "VARCHAR" } };
        table = edb_table_create (ctx, "D", cols.data(), cols.size(), &store);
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
    std::pair<uint32_t, uint32_t> insert (int32_t id, const std::string& name)
    {
        std::pair<uint32_t, uint32_t> where;
        EXPECT_TRUE (tryInsert (id, name, &where));
        return where;
    }
    bool tryInsert (int32_t id, const std::string& name, std::pair<uint32_t, uint32_t>* where)
    {
        const EngineText text (name);
        const void* values[] = { &id, text.p };
        uint32_t page = 0, slot = 0;
        auto* r = edb_record_build (table, values, &store, &page, &slot, nullptr);
        if (r != nullptr) { edb_record_set_slot (r, slot); pers_release (s, page, slot); }
        *where = { page, slot };
        return r != nullptr;
    }
    bool remove (std::pair<uint32_t, uint32_t> where) { return pers_free (s, where.first, where.second); }
    bool commit() { return pgm_commit (&component); }
    bool rollback() { return pgm_rollback (&component); }
    Rows rows()
    {
        Rows out;
        uint32_t page = PERS_START, slot = 0;
        while (const uint8_t* r = pers_next (s, &page, &slot))
            out[edb_le_I32 (edb_column_address (table, r, 0))] = textOf (edb_column_address (table, r, 1));
        return out;
    }
    /** Where each row lives, id -> (page, slot). */
    std::map<int32_t, std::pair<uint32_t, uint32_t>> positions()
    {
        std::map<int32_t, std::pair<uint32_t, uint32_t>> out;
        uint32_t page = PERS_START, slot = 0;
        while (const uint8_t* r = pers_next (s, &page, &slot))
            out[edb_le_I32 (edb_column_address (table, r, 0))] = { page, slot };
        return out;
    }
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
    edb_Store store;
    edb_Table* table = nullptr;
    edb_PersStore* s = nullptr;
};
}
