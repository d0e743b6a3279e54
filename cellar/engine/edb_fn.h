/*
 * Declares every built-in function and arithmetic operator with one identical signature, so any of
 * them can sit in the same function-pointer slot and be called in the same way. `a` receives the
 * argument value pointers in order, `r` an optional result buffer and `e` the error flag. The
 * functions are grouped by what they work on. When one operation comes in several typed forms, the
 * name's suffix selects the operand types.
 */
#pragma once
/*  edb_fn.h: the named built-in functions and the arithmetic operators behind the operator
    table (edb_op.h), in its edb_FuncFn calling form: (args, result, error). A fixed-size
    result goes into `result` (a new engine-heap block when null); a string result is a new
    engine string. Null on failure; -6498 (conversion) and -1476 (division by zero) are
    reported in the current context and set *error.  */
#include <cstdint>

// Arithmetic
void* edb_fn_AddInt32 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_SubInt32 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_MulInt32 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_DivInt32 (const void* const* a, void* r, bool* e) noexcept;
// The same four operations as the INT32 group above, as separate entry points, so the caller
// chooses by operand type before the call.
void* edb_fn_AddInt16 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_SubInt16 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_MulInt16 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_DivInt16 (const void* const* a, void* r, bool* e) noexcept;
// FLOAT64 results; the operand types are given by the suffix (I int32, F float64)
void* edb_fn_AddIF (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_AddFI (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_AddFF (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_SubIF (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_SubFI (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_SubFF (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_MulIF (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_MulFI (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_MulFF (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_DivIF (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_DivFI (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_DivFF (const void* const* a, void* r, bool* e) noexcept;
// Date arithmetic has one entry point per operand order because `a` is read by position: days plus
// date and date plus days need different functions even though the result is the same.
void* edb_fn_AddDateDays (const void* const* a, void* r, bool* e) noexcept;   // DATE, INT32
void* edb_fn_AddDaysDate (const void* const* a, void* r, bool* e) noexcept;   // INT32, DATE
void* edb_fn_SubDateDays (const void* const* a, void* r, bool* e) noexcept;   // DATE, INT32

// Conversions
void* edb_fn_ToStrInt32 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_ToStrFloat64 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_ToStrDate (const void* const* a, void* r, bool* e) noexcept;
// One conversion per source type; the function cannot inspect the argument's type at run time, so
// the wrong one would misread the bytes behind `a[0]`.
void* edb_fn_ToIntFloat64 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_ToIntInt16 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_ToIntText (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_ToShort (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_ToFloatInt32 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_ToFloatText (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_ToDate (const void* const* a, void* r, bool* e) noexcept;

// Dates
void* edb_fn_AddDays (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_AddMonths (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_Trunc (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_LastDay (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_DaysBetween (const void* const* a, void* r, bool* e) noexcept;

// Strings
void* edb_fn_Substr (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_Upper (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_Lower (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_Concat (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_Length (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_Ascii (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_Chr (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_NChr (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_InitCap (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_Instr2 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_Instr3 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_Instr4 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_LPad2 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_LPad3 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_RPad2 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_RPad3 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_LTrim1 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_LTrim2 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_RTrim1 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_RTrim2 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_Replace2 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_Replace3 (const void* const* a, void* r, bool* e) noexcept;
void* edb_fn_Translate (const void* const* a, void* r, bool* e) noexcept;
