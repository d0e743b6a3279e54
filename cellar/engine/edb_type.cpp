/*
 * Describes the engine's column types and converts their values between internal form and the
 * external form given at the interface. typeTable is indexed by id - 1, so lookup by id is direct
 * while lookup by name is a linear case-insensitive search. Value length, copying and conversion
 * all read the table's size field: a fixed byte count, or a marker for variable-length or result
 * values.
 */
#include "cellar/engine/edb_type.h"

#include <cstring>
#include "cellar/engine/edb_date.h"
#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_phone.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_str.h"
#include "cellar/engine/edb_txt.h"

namespace
{
// Entries stay in id order 1 to EDB_TYPE_COUNT, which edb_type_by_id relies on to index by id - 1.
const edb_TypeInfo typeTable[EDB_TYPE_COUNT] = {
    { "INT32", 1, 4 },       { "FLOAT64", 2, 8 },    { "VARCHAR", 3, -1 },   { "BLOB", 4, -1 },
    { "INT16", 5, 2 },       { "ENUM", 6, 1 },       { "BOOL", 7, -2 },      { "LOCALINT", 8, -2 },
    { "RATIONAL", 9, 8 },    { "DATE", 10, 8 },      { "INT8", 11, 1 },      { "UINT8", 12, 1 },
    { "UINT16", 13, 2 },     { "UINT32", 14, 4 },    { "BIT8", 15, 1 },      { "BIT16", 16, 2 },
    { "BIT32", 17, 4 },      { "NUMCHAR", 18, -1 },  { "NVARCHAR", 19, -1 }, { "BINARY", 20, -1 },
    { "PHONECHAR", 21, -1 }, { "FLOAT32", 22, 4 },   { "INT64", 23, 8 },     { "BIT64", 24, 8 },
};

const uint8_t* bytes (const void* v) noexcept { return static_cast<const uint8_t*> (v); }

bool eqInt32 (const void* a, const void* b)   { return edb_le_I32 (bytes (a)) == edb_le_I32 (bytes (b)); }
bool eqFloat64 (const void* a, const void* b) { return edb_le_F64 (bytes (a)) == edb_le_F64 (bytes (b)); }
bool eqInt16 (const void* a, const void* b)   { return edb_le_I16 (bytes (a)) == edb_le_I16 (bytes (b)); }
bool eqByte (const void* a, const void* b)    { return bytes (a)[0] == bytes (b)[0]; }
bool eqU16 (const void* a, const void* b)     { return edb_le_U16 (bytes (a)) == edb_le_U16 (bytes (b)); }
bool eqU32 (const void* a, const void* b)     { return edb_le_U32 (bytes (a)) == edb_le_U32 (bytes (b)); }
bool eqString (const void* a, const void* b)  { return edb_str_Equal (bytes (a), bytes (b)); }
bool eqDate (const void* a, const void* b)
{
    const edb_Date x = edb_date_Read (bytes (a)), y = edb_date_Read (bytes (b));
    return edb_date_Compare (&x, &y) == 0;
}
}

const edb_TypeInfo* edb_type_table() noexcept { return typeTable; }

const edb_TypeInfo* edb_type_by_name (const char* name) noexcept
{
    if (name == nullptr)
        return nullptr;
    for (const auto& t : typeTable)
        if (edb_txt_CompareNoCase (t.name, name) == 0)
            return &t;
    return nullptr;
}

const edb_TypeInfo* edb_type_by_id (int32_t id) noexcept
{
    return (id >= 1 && id <= EDB_TYPE_COUNT) ? &typeTable[id - 1] : nullptr;
}

size_t edb_value_length (const void* value, const edb_TypeInfo* type) noexcept
{
    // Result-sized types have no stored value and give 0; variable-length values report their
    // whole length including any header edb_str_TotalLength counts.
    if (value == nullptr || type == nullptr || type->size == EDB_SIZE_RESULT)
        return 0;
    if (type->size == EDB_SIZE_VARIABLE)
        return edb_str_TotalLength (bytes (value));
    return size_t (type->size);
}

void* edb_value_copy (const void* value, const edb_TypeInfo* type) noexcept
{
    const size_t n = edb_value_length (value, type);
    // A zero length (null value, unknown type, result type) gives null, the same as a failed
    // allocation.
    if (n == 0)
        return nullptr;
    void* copy = edb_heap_Alloc (n);
    if (copy != nullptr)
        std::memcpy (copy, value, n);
    return copy;
}

edb_EqualFn edb_type_equality (int32_t id) noexcept
{
    // Fixed-size values are compared as little-endian numbers, text-like types through
    // edb_str_Equal; ids not listed give null, which callers must handle.
    switch (id)
    {
        case EDB_TYPE_INT32:     return eqInt32;
        case EDB_TYPE_FLOAT64:   return eqFloat64;
        case EDB_TYPE_VARCHAR:   return eqString;
        case EDB_TYPE_INT16:     return eqInt16;
        case EDB_TYPE_DATE:      return eqDate;
        case EDB_TYPE_INT8:      return eqByte;
        case EDB_TYPE_BIT8:      return eqByte;
        case EDB_TYPE_BIT16:     return eqU16;
        case EDB_TYPE_BIT32:     return eqU32;
        case EDB_TYPE_NVARCHAR:  return eqString;
        case EDB_TYPE_BINARY:    return eqString;
        case EDB_TYPE_PHONECHAR: return eqString;
        default:                 return nullptr;
    }
}

void* edb_value_ToExternal (const void* value, int32_t typeId) noexcept
{
    const edb_TypeInfo* type = edb_type_by_id (typeId);
    if (value == nullptr || type == nullptr || type->size == EDB_SIZE_RESULT)
        return nullptr;
    switch (typeId)
    {
        case EDB_TYPE_VARCHAR:
            // A VARCHAR holding 16-bit text gives null instead of a narrow C string.
            return edb_str_Kind (bytes (value)) == EDB_STR_KIND_TEXT16 ? nullptr : edb_str_ToCString (bytes (value));
        case EDB_TYPE_NVARCHAR:
            return edb_str_ToWide (bytes (value), false);
        case EDB_TYPE_DATE:
        {
            // The intermediate formatted text is freed after conversion, so only the C string is
            // returned.
            uint8_t* text = edb_date_Format (edb_date_Read (bytes (value)));
            char* c = edb_str_ToCString (text);
            edb_heap_Free (text);
            return c;
        }
        case EDB_TYPE_PHONECHAR:
        {
            uint8_t* text = edb_phone_Unpack (bytes (value));
            char* c = edb_str_ToCString (text);
            edb_heap_Free (text);
            return c;
        }
        default:
            return edb_value_copy (value, type);
    }
}

void* edb_value_FromExternal (const void* external, int32_t typeId, size_t externalSize, bool* error) noexcept
{
    const edb_TypeInfo* type = edb_type_by_id (typeId);
    if (external == nullptr || type == nullptr || type->size == EDB_SIZE_RESULT)
        return nullptr;
    switch (typeId)
    {
        case EDB_TYPE_VARCHAR:
            return edb_str_FromCString (static_cast<const char*> (external));
        case EDB_TYPE_NVARCHAR:
            return edb_str_FromWide (static_cast<const char16_t*> (external));
        case EDB_TYPE_DATE:
        {
            edb_Date d;
            // Parse failures return null; the parser reports through error.
            if (! edb_date_ParseC (static_cast<const char*> (external), &d, error))
                return nullptr;
            auto* out = static_cast<uint8_t*> (edb_heap_Alloc (8));
            if (out != nullptr)
                edb_date_Write (out, d);
            return out;
        }
        case EDB_TYPE_PHONECHAR:
        {
            uint8_t* text = edb_str_FromCString (static_cast<const char*> (external));
            if (text == nullptr)
                return nullptr;
            uint8_t* packed = edb_phone_Pack (text, error);
            edb_heap_Free (text);
            return packed;
        }
        default:
            // Variable-length values must pass edb_str_CheckedLength within externalSize; a zero
            // result counts as malformed and sets error.
            if (type->size == EDB_SIZE_VARIABLE && edb_str_CheckedLength (bytes (external), externalSize) == 0)
            {
                edb_rt_Error (edb_rt_CurrentContext(), EDB_ERR_CONVERSION, "malformed string value");
                if (error != nullptr)
                    *error = true;
                return nullptr;
            }
            // Example: an INT32 (4 bytes) offered with externalSize 2 is refused here rather than
            // read past its end.
            if (type->size > 0 && size_t (type->size) > externalSize)
            {
                edb_rt_Error (edb_rt_CurrentContext(), EDB_ERR_CONVERSION, "value shorter than its type");
                if (error != nullptr)
                    *error = true;
                return nullptr;
            }
            return edb_value_copy (external, type);
    }
}
