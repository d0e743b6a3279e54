#pragma once
/*  CellarTestDb.h: a started library database on fresh files in a private folder, for the
    schema and procedure tests, with small helpers over the exported interface. One database
    context serves the process, so one CellarTestDb at a time.  */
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
inline std::string narrow (const char16_t* text)
{
    std::string s;
    for (const char16_t* p = text; *p != 0; ++p)
        s += *p < 128 ? char (*p) : '?';
    return s;
}

/** A UTF-16 out-text taken over (freed with DeleteDllHeap); null reads as "(null)". */
inline std::string take (char16_t* text)
{
    if (text == nullptr)
        return "(null)";
    const std::string s = narrow (text);
    DeleteDllHeap (text);
    return s;
}

inline std::string lastError()
{
    char* const text = DB_GetLastSqlError_();
    std::string s = text != nullptr ? text : "(null)";
    DeleteDllHeap (text);
    return s;
}

class CellarTestDb
{
public:
    CellarTestDb()
    {
        cellar::schema::registerSchemaModules();
        cellar::proc::registerLibraryModules();
        start();
    }

    ~CellarTestDb() { CloseDB(); }

    void start() { ASSERT_EQ (StartupDB (libraryFile().c_str(), extensionFile().c_str()), 0); }
    void restart()
    {
        ASSERT_EQ (CloseDB(), 0);
        start();
    }

    std::string libraryFile() const { return dir.file ("datafile.edb"); }
    std::string extensionFile() const { return dir.file ("ExtData.edb"); }
    std::string deviceFile() const { return dir.file ("export.tdb"); }

    /** Attaches the device store to export.tdb in the folder (created when missing). */
    int32_t openDevice() { return edb_dyn_PageManagerOpen_ ("PGM1", deviceFile().c_str()); }
    int32_t closeDevice() { return edb_dyn_PageManagerClose_ ("PGM1"); }

    /** A new library with its property row. */
    void createLibrary (int32_t dbId = 7)
    {
        ASSERT_EQ (MstCreatePCDB_ (dbId, u"1000"), 0);
    }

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
inline int32_t rowCount (const char* table)
{
    int32_t error = 0;
    edb_dyn_RowSet rows = edb_dyn_SelectMaterialized_ (&error, table, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    if (rows == nullptr)
        return -1;
    int32_t count = -1;
    edb_dyn_CountRowSet_ (rows, &count);
    edb_dyn_CloseRowSet_ (rows);
    return count;
}

/** The integer columns of every row of a table (null reads 0), sorted by the columns `sortBy`. */
inline Rows intColumns (const char* table, std::vector<int32_t> columns, std::vector<int32_t> sortBy = {})
{
    Rows out;
    forEachRow (table, sortBy, [&] (edb_dyn_RowSet rows, edb_dyn_Row row) {
        std::vector<int32_t> values;
        for (const int32_t c : columns)
        {
            int32_t typeId = 0;
            edb_dyn_RowSetGetColumnTypeId_ (rows, c, &typeId);
            const void* v = edb_dyn_GetColumnValueInternal_ (row, c);
            int32_t x = 0;
            if (v != nullptr)
            {
                switch (typeId)
                {
                    case 11: case 12: case 15: x = *static_cast<const int8_t*> (v); break;   // INT8, UINT8, BIT8
                    case 5: case 13: case 16: x = *static_cast<const int16_t*> (v); break;   // INT16 family
                    default: x = *static_cast<const int32_t*> (v); break;
                }
            }
            values.push_back (x);
        }
        out.push_back (values);
    });
    return out;
}

/** A text column of every row in UTF-16, sorted by `sortBy` ascending; u"(null)" for null. */
inline std::vector<std::u16string> textColumn16 (const char* table, int32_t column, std::vector<int32_t> sortBy = { 0 })
{
    std::vector<std::u16string> out;
    forEachRow (table, sortBy, [&] (edb_dyn_RowSet, edb_dyn_Row row) {
        uint8_t copied = 0;
        const auto* value = static_cast<const char16_t*> (edb_dyn_GetColumnValue_ (row, column, &copied));
        out.emplace_back (value != nullptr && edb_dyn_ColumnIsNull_ (row, column) != 1 ? value : u"(null)");
        if (copied != 0)
            DeleteDllHeap (const_cast<char16_t*> (value));
    });
    return out;
}

/** A text column of every row, sorted by `sortBy` ascending; "(null)" for null. Characters
    above 127 read as '?'. */
inline std::vector<std::string> textColumn (const char* table, int32_t column, std::vector<int32_t> sortBy = { 0 })
{
    std::vector<std::string> out;
    for (const std::u16string& text : textColumn16 (table, column, std::move (sortBy)))
        out.push_back (narrow (text.c_str()));
    return out;
}

/** Inserts one row through the dynamic interface (values in external form). */
inline void insert (const char* table, std::vector<const void*> values)
{
    ASSERT_EQ (edb_dyn_Insert_ (table, int32_t (values.size()), values.data()), 0) << table;
}

/** An (ID, NAME) row: genres, labels, images, histories. */
inline void insertName (const char* table, int32_t id, const char16_t* name)
{
    insert (table, { &id, name });
}

/** A colour row (ID, COLORCODE, SORTKEY, COMMNT). */
inline void insertColour (const char* table, int8_t id, const char16_t* comment, uint32_t code = 0, int8_t sortKey = 0)
{
    insert (table, { &id, &code, &sortKey, comment });
}
}
