#pragma once
/*  CellarTestDb.h: a started library database on fresh files in a private folder, for the
    schema and procedure tests, with small helpers over the exported interface. One database
    context serves the process, so one CellarTestDb at a time.  */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/procedures/library/LibraryModules.h"
#include "cellar/schema/SchemaModules.h"
#include "platform/testing/TestSupport.h"

namespace cellartest
{
/** A UTF-16 out-text taken over (freed with DeleteDllHeap); null reads as "(null)". */
inline std::string take (char16_t* text)
{
    if (text == nullptr)
        return "(null)";
    std::string s;
    for (const char16_t* p = text; *p != 0; ++p)
        s += *p < 128 ? char (*p) : '?';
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
inline std::vector<std::vector<int32_t>> intColumns (const char* table, std::vector<int32_t> columns,
                                                     std::vector<int32_t> sortBy = {})
{
    std::vector<std::vector<int32_t>> out;
    int32_t error = 0;
    edb_dyn_RowSet rows = edb_dyn_SelectMaterialized_ (&error, table, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    if (rows == nullptr)
        return out;
    if (! sortBy.empty())
    {
        std::vector<uint8_t> up (sortBy.size(), 1);
        edb_dyn_SortRowSet_ (rows, int32_t (sortBy.size()), sortBy.data(), up.data());
    }
    while (edb_dyn_Row row = edb_dyn_GetNextRow_ (rows, &error))
    {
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
    }
    edb_dyn_CloseRowSet_ (rows);
    return out;
}
}
