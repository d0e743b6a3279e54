#pragma once
/*  CellarTestDb.h: a started library database on fresh files in a private folder, for the
    schema and procedure tests, with small helpers over the exported interface. One database
    context serves the process, so one CellarTestDb at a time. Part of cellar_testing.  */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/procedures/library/LibraryModules.h"
#include "cellar/schema/SchemaModules.h"
#include "platform/testing/TestSupport.h"

namespace cellartest
{
/** Integer columns of table rows, as intColumns reads them. */
using Rows = std::vector<std::vector<int32_t>>;

/** A UTF-16 text in 8 bits: characters above 127 read as '?'. */
std::string narrow (const char16_t* text);

/** A UTF-16 out-text taken over (freed with DeleteDllHeap); null reads as "(null)". */
std::string take (char16_t* text);

std::string lastError();

class CellarTestDb
{
public:
    CellarTestDb();
    ~CellarTestDb();

    void start();
    void restart();

    std::string libraryFile() const { return dir.file ("datafile.edb"); }
    std::string extensionFile() const { return dir.file ("ExtData.edb"); }
    std::string deviceFile() const { return dir.file ("export.tdb"); }

    /** Attaches the device store to export.tdb in the folder (created when missing). */
    int32_t openDevice();
    int32_t closeDevice();

    /** A new library with its property row. */
    void createLibrary (int32_t dbId = 7);

    tvtest::TempFolder dir;
};

/** Runs visit (rowSet, row) on every row of a table through a collected dynamic select,
    sorted ascending by the columns `sortBy` (in stored order when there are none). */
template <typename Visit>
void forEachRow (const char* table, const std::vector<int32_t>& sortBy, Visit visit)
{
    int32_t error = 0;
    edb_dyn_RowSet rows = edb_dyn_SelectMaterialized_ (&error, table, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    if (rows == nullptr)
        return;
    if (! sortBy.empty())
    {
        std::vector<uint8_t> up (sortBy.size(), 1);
        edb_dyn_SortRowSet_ (rows, int32_t (sortBy.size()), sortBy.data(), up.data());
    }
    while (edb_dyn_Row row = edb_dyn_GetNextRow_ (rows, &error))
        visit (rows, row);
    edb_dyn_CloseRowSet_ (rows);
}

/** Rows of a table through a collected dynamic select; -1 on failure. */
int32_t rowCount (const char* table);

/** The integer columns of every row of a table (null reads 0), sorted by the columns `sortBy`. */
Rows intColumns (const char* table, std::vector<int32_t> columns, std::vector<int32_t> sortBy = {});

/** A text column of every row in UTF-16, sorted by `sortBy` ascending; u"(null)" for null. */
std::vector<std::u16string> textColumn16 (const char* table, int32_t column, std::vector<int32_t> sortBy = { 0 });

/** A text column of every row, sorted by `sortBy` ascending; "(null)" for null. Characters
    above 127 read as '?'. */
std::vector<std::string> textColumn (const char* table, int32_t column, std::vector<int32_t> sortBy = { 0 });

/** Inserts one row through the dynamic interface (values in external form). */
void insert (const char* table, std::vector<const void*> values);

/** An (ID, NAME) row: genres, labels, images, histories. */
void insertName (const char* table, int32_t id, const char16_t* name);

/** A colour row (ID, COLORCODE, SORTKEY, COMMNT). */
void insertColour (const char* table, int8_t id, const char16_t* comment, uint32_t code = 0, int8_t sortKey = 0);
}
