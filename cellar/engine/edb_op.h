#pragma once
/*  edb_op.h: the operator table. Conditions, expressions, indexes and sorts never switch on
    types themselves: they look an operator or function up by name, argument count and
    argument types and call the implementation found there.

    Calling forms, by row (all values by pointer to their internal form, little-endian;
    strings are engine strings; a null argument gives a null / false result with no error
    unless the function says otherwise):
    - conditions (result BOOL):       edb_CondFn (left, right) -> true or false
    - comparators (no name, LOCALINT): edb_CmpFn (left, right) -> negative, 0, positive
    - arithmetic and named functions: edb_FuncFn (args, result, error) -> the result: for a
      fixed-size result the slot given (or a new engine-heap block when result is null), for
      a string result a new engine string; null on failure (with *error set for -6498 and
      -1476, which are also reported in the current context).
    The table is constant and the implementations keep no state.  */
#include <cstdint>
#include "cellar/engine/edb_Context.h"

using edb_CondFn = bool (*) (const void* left, const void* right);
using edb_CmpFn  = int32_t (*) (const void* left, const void* right);
using edb_FuncFn = void* (*) (const void* const* args, void* result, bool* error);

/** One row: name (null for comparator rows), implementation, argument count (1 to 4),
    result type id, argument type ids (unused bytes 0). */
struct edb_Operator
{
    const char* name;
    edb_OpFn function;
    uint8_t argCount;
    uint8_t resultType;
    uint8_t argTypes[10];

    edb_CondFn condition() const noexcept  { return reinterpret_cast<edb_CondFn> (function); }
    edb_CmpFn comparator() const noexcept  { return reinterpret_cast<edb_CmpFn> (function); }
    edb_FuncFn func() const noexcept       { return reinterpret_cast<edb_FuncFn> (function); }
};

/** The constant table and its row count. */
const edb_Operator* edb_op_Table() noexcept;
int32_t edb_op_TableSize() noexcept;

/** Stores the table in the context (always succeeds). */
bool edb_op_RegisterTable (edb_Context* context, const edb_Operator* table, int32_t count) noexcept;

/** First row whose name equals name (ASCII case-insensitive; a null name matches only the
    comparator rows), with argCount arguments of exactly these types; null when none. Uses
    the context's table, or the constant table when the context has none. */
const edb_Operator* edb_op_Lookup (const edb_Context* context, const char* name, int32_t argCount,
                                   const uint8_t* argTypes) noexcept;

/** The comparator row of a type (no name, two arguments of that type); null when none. */
const edb_Operator* edb_op_LookupComparator (const edb_Context* context, int32_t type) noexcept;

/** LIKE on two engine strings: "%" any run, "_" one unit, "\" makes the next unit literal;
    case-sensitive, unit by unit. An 8-bit value never matches a 16-bit pattern; a binary
    value or pattern never matches. */
bool edb_op_Like (const uint8_t* value, const uint8_t* pattern) noexcept;
