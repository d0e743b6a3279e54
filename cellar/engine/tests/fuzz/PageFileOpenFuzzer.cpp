/*  A libFuzzer harness for the device page file (export.tdb) as it comes from a drive: the input
    is the whole file. It is opened the way the device store opens it (page manager, one store
    chain, the table (INT32 id, VARCHAR name) bound to it), every row is read, one row inserted
    and committed, a row deleted and rolled back, and the file closed and opened once more. No
    input may crash, hang, leak or touch memory it does not own, and none may grow the file by
    more than the few pages the insert can need.

    Not part of the build or of ctest; built and run by hand from the source root (clang 14 with
    its runtime, tools/setup.sh installs both):
      clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
          -I. cellar/engine/[a-z]*.cpp platform/linux/LinuxFile.cpp platform/linux/LinuxFileReplace.cpp \
          cellar/engine/tests/fuzz/PageFileOpenFuzzer.cpp -lpthread -o /tmp/PageFileOpenFuzzer
      mkdir -p /tmp/pagefile-corpus
      TV_FUZZ_SEEDS=/tmp/pagefile-corpus /tmp/PageFileOpenFuzzer     # writes sound files as seeds
      /tmp/PageFileOpenFuzzer -max_len=65536 -max_total_time=300 -timeout=10 /tmp/pagefile-corpus
    A crashing input is saved as crash-<hash> in the working folder; run the harness on that
    file alone to reproduce.  */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_file.h"
#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_record.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_str.h"
#include "cellar/engine/pers.h"
#include "cellar/engine/pgm.h"
#include "platform/testing/RecordingFileSystem.h"

namespace
{
constexpr const char* PATH = "/export.tdb";
constexpr size_t P = 4096;

void ignoreError (int32_t, const char*, void*) {}

/** One open of the file: page manager, store, table; closed by the destructor. */
struct Session
{
    explicit Session (edb_Context* c) : ctx (c)
    {
        component.name = "PGM1";
        component.options = "PAGESZ=4096,NBUFS=4";
        allocator.name = "SINGLE";
        allocator.options = "ONEFD=T";
        store.methods = pers_methods();
        store.kind = EDB_STORE_PERS;
        store.perTableCopies = true;
        const edb_ColumnDecl cols[] = { { "id", "INT32" }, { "name", "VARCHAR" } };
        table = edb_table_create (ctx, "D", cols, 2, &store);
    }
    ~Session()
    {
        close();
        edb_table_free (table);
    }
    bool open()
    {
        if (table == nullptr || ! pgm_open (&component, &allocator, PATH)) return false;
        s = pers_open (ctx, nullptr, nullptr, "", 8, nullptr, &component);
        store.instance = s;
        if (s == nullptr) { pgm_close (&component); return false; }
        s->table = table;
        if (! pgm_start (&component)) { close(); return false; }
        return true;
    }
    void close()
    {
        if (s != nullptr) pers_close (s);
        s = nullptr;
        store.instance = nullptr;
        pgm_close (&component);
    }
    /** Reads every row; the place of the last one read. */
    size_t readAll (uint32_t* lastPage, uint32_t* lastSlot)
    {
        uint32_t page = PERS_START, slot = 0;
        size_t n = 0;
        while (pers_next (s, &page, &slot) != nullptr && n < 100000)
        {
            *lastPage = page;
            *lastSlot = slot;
            ++n;
        }
        return n;
    }
    bool insert (int32_t id, const char* name)
    {
        uint8_t* text = edb_str_FromCString (name);
        const void* values[] = { &id, text };
        uint32_t at = 0, slot = 0;
        uint8_t* r = edb_record_build (table, values, &store, &at, &slot, nullptr);
        if (r != nullptr)
        {
            edb_record_set_slot (r, slot);
            pers_release (s, at, slot);
        }
        edb_heap_Free (text);
        return r != nullptr;
    }

    edb_Context* ctx;
    edb_PageManager component;
    edb_PageAllocator allocator;
    edb_Store store;
    edb_Table* table = nullptr;
    edb_PersStore* s = nullptr;
};

/** What the open, the reads and the changes leave of file, in a fake file system. */
std::vector<uint8_t> exercise (const std::vector<uint8_t>& file)
{
    platform::testing::RecordingFileSystem fs ({ { PATH, file } });
    auto* previous = edb_file_set_filesystem (&fs);
    edb_rt_DestroyContext();
    auto* ctx = edb_rt_GetOrCreateContext();
    edb_rt_SetErrorCallback (ctx, &ignoreError, nullptr);
    for (int round = 0; round < 2; ++round)
    {
        Session session (ctx);
        if (! session.open()) break;
        uint32_t page = 0, slot = 0;
        const bool someRow = session.readAll (&page, &slot) > 0;
        if (session.insert (77, "a row written after the open") && pgm_commit (&session.component) && someRow)
        {
            pers_free (session.s, page, slot);
            pgm_rollback (&session.component);
        }
    }
    edb_rt_DestroyContext();
    edb_file_set_filesystem (previous);
    return fs.files()[PATH];
}

/** Sound files of a few shapes, written to folder as a starting corpus. */
void writeSeeds (const char* folder)
{
    auto save = [folder] (const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream (std::string (folder) + "/" + name, std::ios::binary)
            .write (reinterpret_cast<const char*> (bytes.data()), std::streamsize (bytes.size()));
    };
    // Each shape: rows inserted and committed, some deleted and committed, maybe an update left
    // pending on the file (needs recovery at the next open).
    struct Shape { const char* name; int rows; int deleted; bool pending; };
    const Shape shapes[] = { { "empty-store", 0, 0, false }, { "six-rows", 6, 0, false },
                             { "holes", 12, 5, false }, { "emptied-pages", 12, 12, false },
                             { "pending-update", 9, 0, true } };
    for (const auto& shape : shapes)
    {
        platform::testing::RecordingFileSystem fs;
        auto* previous = edb_file_set_filesystem (&fs);
        edb_rt_DestroyContext();
        auto* ctx = edb_rt_GetOrCreateContext();
        edb_rt_SetErrorCallback (ctx, &ignoreError, nullptr);
        std::vector<uint8_t> bytes;
        {
            Session session (ctx);
            if (session.open())
            {
                const std::string big (900, 'x');
                for (int i = 0; i < shape.rows; ++i) session.insert (i, i % 3 == 0 ? big.c_str() : "short name");
                pgm_commit (&session.component);
                for (int i = 0; i < shape.deleted; ++i)
                {
                    uint32_t page = PERS_START, slot = 0;
                    if (pers_next (session.s, &page, &slot) == nullptr || ! pers_free (session.s, page, slot)) break;
                }
                pgm_commit (&session.component);
                if (shape.pending)
                {
                    session.insert (100, "never committed");
                    uint32_t page = PERS_START, slot = 0;
                    if (pers_next (session.s, &page, &slot) != nullptr) pers_free (session.s, page, slot);
                    pgm_flush (&session.component);
                    bytes = fs.files()[PATH];   // as a kill would leave it
                }
            }
        }
        if (bytes.empty()) bytes = fs.files()[PATH];
        edb_rt_DestroyContext();
        edb_file_set_filesystem (previous);
        save (shape.name, bytes);
    }
}
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (const char* folder = std::getenv ("TV_FUZZ_SEEDS"))
    {
        writeSeeds (folder);
        std::exit (0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 256 * 1024) return -1;
    const std::vector<uint8_t> file (data, data + size);
    const auto after = exercise (file);
    // The insert may add a data page, a free-page list page and, for a file without the store's
    // chain, a root and its reserved successor; nothing more.
    const size_t wholePages = (size + P - 1) / P;
    if (after.size() > (wholePages + 6) * P)
    {
        std::fprintf (stderr, "a %zu-byte file grew to %zu bytes\n", size, after.size());
        std::abort();
    }
    return 0;
}
