#pragma once
/*  edb_type.h: the engine's 24 value types. Every column value has one of these types and
    one internal form per type (little-endian, written verbatim into records and files).
    Size is the width in bytes, -1 for a variable-size value (an engine string, edb_str.h)
    and -2 for BOOL and LOCALINT, which only exist as operator results.  */
#include <cstddef>
#include <cstdint>

constexpr int32_t EDB_TYPE_INT32     = 1;
constexpr int32_t EDB_TYPE_FLOAT64   = 2;
constexpr int32_t EDB_TYPE_VARCHAR   = 3;
constexpr int32_t EDB_TYPE_BLOB      = 4;
constexpr int32_t EDB_TYPE_INT16     = 5;
constexpr int32_t EDB_TYPE_ENUM      = 6;
constexpr int32_t EDB_TYPE_BOOL      = 7;
constexpr int32_t EDB_TYPE_LOCALINT  = 8;
constexpr int32_t EDB_TYPE_RATIONAL  = 9;
constexpr int32_t EDB_TYPE_DATE      = 10;
constexpr int32_t EDB_TYPE_INT8      = 11;
constexpr int32_t EDB_TYPE_UINT8     = 12;
constexpr int32_t EDB_TYPE_UINT16    = 13;
constexpr int32_t EDB_TYPE_UINT32    = 14;
constexpr int32_t EDB_TYPE_BIT8      = 15;
constexpr int32_t EDB_TYPE_BIT16     = 16;
constexpr int32_t EDB_TYPE_BIT32     = 17;
constexpr int32_t EDB_TYPE_NUMCHAR   = 18;
constexpr int32_t EDB_TYPE_NVARCHAR  = 19;
constexpr int32_t EDB_TYPE_BINARY    = 20;
constexpr int32_t EDB_TYPE_PHONECHAR = 21;
constexpr int32_t EDB_TYPE_FLOAT32   = 22;
constexpr int32_t EDB_TYPE_INT64     = 23;
constexpr int32_t EDB_TYPE_BIT64     = 24;

constexpr int32_t EDB_SIZE_VARIABLE  = -1;
constexpr int32_t EDB_SIZE_RESULT    = -2;

/** One row of the constant type table. */
struct edb_TypeInfo
{
    const char* name;
    int32_t id;
    int32_t size;
};

/** The 24 rows in id order (row i has id i + 1). */
const edb_TypeInfo* edb_type_table() noexcept;
constexpr int32_t EDB_TYPE_COUNT = 24;

/** Row of a type name (ASCII letters compared without case), or null. */
const edb_TypeInfo* edb_type_by_name (const char* name) noexcept;

/** Row of a type id, or null. */
const edb_TypeInfo* edb_type_by_id (int32_t id) noexcept;

/** True for the integer and bit types of 8, 16 and 32 bits, whose values are their bytes. */
constexpr bool edb_type_is_fixed_integer (int32_t id) noexcept
{
    return id == EDB_TYPE_INT8 || id == EDB_TYPE_INT16 || id == EDB_TYPE_INT32 || id == EDB_TYPE_UINT8
           || id == EDB_TYPE_UINT16 || id == EDB_TYPE_UINT32 || id == EDB_TYPE_BIT8 || id == EDB_TYPE_BIT16
           || id == EDB_TYPE_BIT32;
}

/** Byte length of a value of the type in internal form: the type's size, or the engine
    string's total length for variable-size types; 0 for a null value or an unknown or
    result-only type. */
size_t edb_value_length (const void* value, const edb_TypeInfo* type) noexcept;

/** An owned copy (engine heap) of a value in internal form, or null for a null value, an
    unknown or result-only type, or out of memory. */
void* edb_value_copy (const void* value, const edb_TypeInfo* type) noexcept;

/** Equality function of a type id for comparing a value with a registered null sentinel:
    INT32, FLOAT64, VARCHAR, INT16, DATE, INT8, BIT8, BIT16, BIT32, NVARCHAR, BINARY and
    PHONECHAR have one; every other id (and ids outside 0..21) gives null. */
using edb_EqualFn = bool (*) (const void* a, const void* b);
edb_EqualFn edb_type_equality (int32_t id) noexcept;

/** The external form of a value at the exported interface, on the engine heap: VARCHAR a
    zero-terminated 8-bit string (null for a 16-bit value), NVARCHAR zero-terminated UTF-16,
    DATE its zero-terminated text, PHONECHAR its zero-terminated phone text, every other
    type a copy of its internal bytes. Null for a null value or an unknown or result-only
    type. */
void* edb_value_ToExternal (const void* value, int32_t type) noexcept;

/** The internal form of an external value (the reverse of edb_value_ToExternal). Date or
    phone text that does not convert reports -6498, sets *error and gives null. Variable-size
    types other than text take an engine string, whose length is checked against
    `externalSize` (the bytes the caller has; pass the block's size). */
void* edb_value_FromExternal (const void* external, int32_t type, size_t externalSize, bool* error) noexcept;
