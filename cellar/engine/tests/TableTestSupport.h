#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cellar/engine/avl.h"
#include "cellar/engine/edb_cursor.h"
#include "cellar/engine/edb_index.h"
#include "cellar/engine/edb_table.h"
#include "cellar/engine/edb_txn.h"
#include "cellar/engine/hash.h"
#include "cellar/engine/mmap.h"
#include "cellar/engine/pers.h"
#include "cellar/engine/pga.h"
#include "cellar/engine/pgm.h"
#include "cellar/engine/tests/StorageTestSupport.h"

/*  An engine assembled the way the database start-up assembles it: stores, page file and
    index kinds registered through the real registrars, on a fake file system that outlives
    restarts, so a test can close the database, start it again on the same files and compare.
    Tables here have the columns (INT32 ID, VARCHAR NAME) unless a test says otherwise.  */
namespace tabletest
{
using storagetest::EngineText;
using storagetest::textOf;
using Rows = std::map<int32_t, std::string>;

inline int32_t idOf (const edb_Table* t, const uint8_t* record, int32_t column = 0)
{
    return edb_le_I32 (edb_column_address (t, record, column));
}

/** An update that sets one column to *value; column and value must outlive it. */
inline edb_UpdateSet setOneColumn (const int32_t* column, const void* const* value)
{
    edb_UpdateSet set;
    set.count = 1;
    set.columns = column;
    set.newValues = value;
    return set;
}

/** An update that sets one column to what (*fn) (*state, row) gives; all must outlive it. */
inline edb_UpdateSet computeOneColumn (const int32_t* column, const edb_ValueFn* fn, void* const* state)
{
    edb_UpdateSet set;
    set.count = 1;
    set.columns = column;
    set.valueFns = fn;
    set.valueStates = state;
    return set;
}

class Engine
{
public:
    Engine() : use (fs) { start(); }

    /** Closes the database (everything freed, nothing committed) and starts a new context on
        the same files; the test then declares its components and schema again. */
    void restart()
    {
        scope.reset();
        start();
    }

    void memoryStore (const char* name, const std::string& path, const char* options = "VALIDATE=T")
    {
        const std::string component = std::string ("SM:") + name;
        ASSERT_TRUE (edb_rt_RegisterStore (ctx, component.c_str(), options, path.c_str(), "",
                                           (path + ".tmp").c_str(), "SM_DATA_MMAP", &mmap_methods(), ++componentIndex));
    }

    /** "PGA:SINGLE", "PGM:PGM1" on `file` (INIT_CLOSED unless openAtStart) and the store
        "SM:External" on it (MULTITAB when asked). */
    void pageFile (const std::string& file, bool openAtStart = false, bool multitab = false)
    {
        ASSERT_TRUE (edb_rt_RegisterPageAllocator (ctx, "PGA:SINGLE", "ONEFD=T", &pga_methods(), ++componentIndex));
        const std::string options = "PGA=SINGLE,PAGESZ=4096,NBUFS=64,FILE='" + file + "'"
                                  + (openAtStart ? "" : ",INIT_CLOSED=T");
        ASSERT_TRUE (edb_rt_RegisterPageManager (ctx, "PGM:PGM1", options.c_str(), &pgm_methods(), 0, ++componentIndex));
        ASSERT_TRUE (edb_rt_RegisterStore (ctx, "SM:External", multitab ? "PGMGR=PGM1,MULTITAB=T" : "PGMGR=PGM1",
                                           "", "", "", "SM_DATA_PERS", &pers_methods(), ++componentIndex));
    }

    /** Registers an index kind through the init callback its name selects. */
    bool indexKind (const std::string& name, const char* options = "")
    {
        const std::string component = "INDEX:" + name;
        auto init = &edb_index_init_hash;
        if (name.rfind ("MPHash", 0) == 0) init = &edb_index_init_mphash;
        else if (name.rfind ("MPAVLTree", 0) == 0) init = &edb_index_init_mpavl;
        else if (name.rfind ("AVLTree", 0) == 0) init = &edb_index_init_avl;
        return init (ctx, component.c_str(), options, "", ++componentIndex) == 0;
    }

    /** A table (INT32 ID, VARCHAR NAME) on a store, or on none when store is null. */
    edb_Table* table (const char* name, const char* store, bool logged = true)
    {
        const char* names[] = { "ID", "NAME" };
        const char* types[] = { "INT32", "VARCHAR" };
        return edb_table_create (ctx, name, store, store != nullptr, logged, 2, names, types, nullptr);
    }

    edb_Index* index (const char* kind, const char* indexName, const char* table, const char* column)
    {
        const char* columns[] = { column };
        return edb_index_create (ctx, kind, indexName, "", table, 1, columns);
    }

    bool insert (edb_Table* t, int32_t id, const std::string& name)
    {
        const EngineText text (name);
        const void* values[] = { &id, text.p };
        return edb_row_insert (t, values);
    }

    /** Every row as a materialised scan sees it. */
    Rows rows (const char* table)
    {
        Rows out;
        auto* c = edb_rs_Open (ctx, table, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, false);
        if (c == nullptr) { ADD_FAILURE() << "no cursor on " << table; return out; }
        while (const edb_Row* r = edb_rs_Next (c))
            out[idOf (r->table, r->record)] = textOf (edb_column_address (r->table, r->record, 1));
        edb_rs_Close (c);
        return out;
    }

    /** The ids an index lookup yields, in the order it yields them. */
    std::vector<int32_t> lookup (const char* table, const char* index, const char* op, std::vector<int32_t> keys = {})
    {
        std::vector<const void*> p;
        for (auto& k : keys) p.push_back (&k);
        return lookupKeys (table, index, op, p);
    }

    /** Ids found through an index on a VARCHAR column by text keys. */
    std::vector<int32_t> lookupText (const char* table, const char* index, const char* op, const std::vector<std::string>& keys)
    {
        std::vector<std::unique_ptr<EngineText>> texts;
        std::vector<const void*> p;
        for (auto& k : keys) { texts.push_back (std::make_unique<EngineText> (k)); p.push_back (texts.back()->p); }
        return lookupKeys (table, index, op, p);
    }

    int32_t takeError() { return scope->takeError(); }
    bool reported (int32_t code) const { return scope->reported (code); }

    platform::testing::RecordingFileSystem fs;
    edb_Context* ctx = nullptr;

private:
    /** The ids an index lookup by keys in internal form yields, in its order. */
    std::vector<int32_t> lookupKeys (const char* table, const char* index, const char* op, std::vector<const void*>& keys)
    {
        std::vector<int32_t> out;
        auto* c = edb_rs_Open (ctx, table, index, nullptr, nullptr, nullptr, op, int32_t (keys.size()), keys.data(), true);
        if (c == nullptr) { ADD_FAILURE() << "no cursor on " << index; return out; }
        while (const edb_Row* r = edb_rs_Next (c)) out.push_back (idOf (r->table, r->record));
        edb_rs_Close (c);
        return out;
    }

    void start()
    {
        scope = std::make_unique<storagetest::EngineScope>();
        ctx = scope->context;
        componentIndex = 0;
    }

    storagetest::UseFileSystem use;
    std::unique_ptr<storagetest::EngineScope> scope;
    int32_t componentIndex = 0;
};
}
