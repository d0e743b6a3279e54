#pragma once
/*  edb_txt.h: text utilities under the option strings and component names.  */
#include <cstddef>
#include <cstdint>

constexpr size_t EDB_TXT_NO_LIMIT = size_t (-1);

/** 0 when a and b match with ASCII letters compared case-insensitively over the shorter
    length (or over limit when smaller) and, without a limit, have equal lengths. Same
    pointer or two nulls give 0, one null non-zero. Only zero/non-zero is meaningful. */
int32_t edb_txt_CompareNoCase (const char* a, const char* b, size_t limit = EDB_TXT_NO_LIMIT) noexcept;

/** Same pointer, or both non-null and equal without regard to ASCII case. */
bool edb_txt_Equal (const char* a, const char* b) noexcept;

/** Skips leading blanks, reads decimal digits up to the first non-digit; 0 on overflow of
    32 bits. */
int32_t edb_txt_ParseInt (const char* text) noexcept;

/** Engine-heap copy of a C string, or null. */
char* edb_txt_Duplicate (const char* text) noexcept;
