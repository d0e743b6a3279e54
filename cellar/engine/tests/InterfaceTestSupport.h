#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cellar/include/cellar/Cellar.h"
#include "platform/testing/TestSupport.h"

/*  Shared pieces of the tests of the exported interface: a small schema of the tests' own,
    registered through the same module hooks the real schemas use, and a started database on
    real files in a private folder.

    The test schema, in creation order (bound tables are numbered in this order):
      device schema module:  DJDBTEST (ID INT32, NAME NVARCHAR) on "External", IDXDBTEST
                             (MPHashContent) on ID                                  table 1
      library schema:        DJMDTEST (ID INT32, TITLE NVARCHAR, BPM INT32) on "MASTER",
                             IDXMASTEST (HashMasContent, unique) on ID,
                             IDXMASTESTTITLE (AVLTreeMasContentTitle) on TITLE      table 2
                             DJEDTEST (CONTENTID INT32, NOTE VARCHAR) on "EXTENDED" table 3
                             djmdBPMRange, djmdLeftBuf (+ idxMasLeftBufCond), djmdHistory:
                             memory only  */
namespace ifacetest
{
/** Registers the test schema's hooks (idempotent). */
void registerTestSchema();
/** Removes them again (tests that need an empty module set). */
void clearTestSchema();

/** What the test schema's hooks saw, for the start-up tests. */
struct HookLog
{
    std::vector<std::string> calls;        // "init:<module>", "reinit:<module>", "close:<module>", "library"
    bool failLibrarySchema = false;        // the library schema creator reports -6510 and fails
};
HookLog& hookLog();

/** A started database on datafile.edb and ExtData.edb in a private folder; closed at the end. */
class Database
{
public:
    Database();
    ~Database();
    Database (const Database&) = delete;
    Database& operator= (const Database&) = delete;

    int32_t start();                       // StartupDB again on the same files
    int32_t close();                       // CloseDB
    std::string library() const { return folder.file ("datafile.edb"); }
    std::string extension() const { return folder.file ("ExtData.edb"); }
    std::string file (const std::string& name) const { return folder.file (name); }

    int32_t startResult = 0;

private:
    tvtest::TempFolder folder;
    bool open = false;
};

/** Frees a Cellar block at scope end. */
struct CellarFree
{
    void operator() (void* p) const noexcept { DeleteDllHeap (p); }
};
using CellarText = std::unique_ptr<char, CellarFree>;

/** The last-error text, freed. */
std::string lastError();

/** The rows of a table collected through edb_dyn_SelectMaterialized_ (index optional). */
int32_t countRows (const char* table, const char* index = nullptr, const char* op = nullptr,
                   const void* key = nullptr);

/** Inserts a DJMDTEST row through the dynamic interface; 0 or the code. */
int32_t insertTest (int32_t id, const char16_t* title, int32_t bpm);

/** The titles of DJMDTEST in the order of a select (through an index when given). */
std::vector<std::u16string> titles (const char* index = nullptr, const char* op = nullptr);

/** The UTF-16 text of a value returned by edb_dyn_GetColumnValue_. */
std::u16string text16 (const void* value);
}
