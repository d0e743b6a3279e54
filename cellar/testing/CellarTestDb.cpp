/*
 * Implements the test database and the helpers declared with it. The constructor registers the
 * schema and library procedure modules and then starts the database on the files in dir, and
 * restart closes and starts again over the same files. The row helpers read through a collected
 * dynamic select, copy values out and free engine-owned memory with DeleteDllHeap.
 */
#include "cellar/testing/CellarTestDb.h"

namespace cellartest
{
// Keeps ASCII as is and turns every other UTF-16 unit into '?', so a surrogate pair becomes two
// '?'. It stops at the first zero unit.
std::string narrow (const char16_t* text)
{
    std::string s;
    for (const char16_t* p = text; *p != 0; ++p)
        s += *p < 128 ? char (*p) : '?';
    return s;
}

// Frees the text after narrowing it; a null pointer is reported and not freed.
std::string take (char16_t* text)
{
    if (text == nullptr)
        return "(null)";
    const std::string s = narrow (text);
    DeleteDllHeap (text);
    return s;
}

std::string lastError()
{
    char* const text = DB_GetLastSqlError_();
    std::string s = text != nullptr ? text : "(null)";
    DeleteDllHeap (text);
    return s;
}

CellarTestDb::CellarTestDb()
{
    // Both registrations come before start(), so the first StartupDB already sees the modules.
    cellar::schema::registerSchemaModules();
    cellar::proc::registerLibraryModules();
    start();
}

CellarTestDb::~CellarTestDb() { CloseDB(); }

// ASSERT in a void function ends only this function, so a failed start still lets the constructor
// return, with the database not started.
void CellarTestDb::start() { ASSERT_EQ (StartupDB (libraryFile().c_str(), extensionFile().c_str()), 0); }

void CellarTestDb::restart()
{
    ASSERT_EQ (CloseDB(), 0);
    start();
}

int32_t CellarTestDb::openDevice() { return edb_dyn_PageManagerOpen_ ("PGM1", deviceFile().c_str()); }
int32_t CellarTestDb::closeDevice() { return edb_dyn_PageManagerClose_ ("PGM1"); }

void CellarTestDb::createLibrary (int32_t dbId)
{
    ASSERT_EQ (MstCreatePCDB_ (dbId, u"1000"), 0);
}

int32_t rowCount (const char* table)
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

Rows intColumns (const char* table, std::vector<int32_t> columns, std::vector<int32_t> sortBy)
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
                // Reads by the column's engine type id: one-byte and two-byte types are
                // sign-extended from their own width and everything else is read as 32 bits, so a
                // UINT8 of 200 comes out as -56.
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

std::vector<std::u16string> textColumn16 (const char* table, int32_t column, std::vector<int32_t> sortBy)
{
    std::vector<std::u16string> out;
    forEachRow (table, sortBy, [&] (edb_dyn_RowSet, edb_dyn_Row row) {
        uint8_t copied = 0;
        const auto* value = static_cast<const char16_t*> (edb_dyn_GetColumnValue_ (row, column, &copied));
        // Null shows up either as a null pointer or through ColumnIsNull_, and both read as
        // u"(null)"; a copied value is freed after the string has taken it.
        out.emplace_back (value != nullptr && edb_dyn_ColumnIsNull_ (row, column) != 1 ? value : u"(null)");
        if (copied != 0)
            DeleteDllHeap (const_cast<char16_t*> (value));
    });
    return out;
}

std::vector<std::string> textColumn (const char* table, int32_t column, std::vector<int32_t> sortBy)
{
    std::vector<std::string> out;
    for (const std::u16string& text : textColumn16 (table, column, std::move (sortBy)))
        out.push_back (narrow (text.c_str()));
    return out;
}

void insert (const char* table, std::vector<const void*> values)
{
    ASSERT_EQ (edb_dyn_Insert_ (table, int32_t (values.size()), values.data()), 0) << table;
}

void insertName (const char* table, int32_t id, const char16_t* name)
{
    insert (table, { &id, name });
}

void insertColour (const char* table, int8_t id, const char16_t* comment, uint32_t code, int8_t sortKey)
{
    // Values follow COLOR_COLUMNS order (ID, COLORCODE, SORTKEY, COMMNT), although the parameters
    // put the comment second.
    insert (table, { &id, &code, &sortKey, comment });
}
}
