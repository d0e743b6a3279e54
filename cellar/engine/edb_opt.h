#pragma once
/*  edb_opt.h: component option strings: comma-separated items NAME=value; blanks before an
    item are skipped, names compare ASCII case-insensitively, a value in single quotes may
    hold blanks and commas; integer options also accept T (1) and F (0).  */
#include <cstddef>
#include <cstdint>
#include <string>

/** Finds option `name`. True with *out set when found. A matched name not followed by '='
    (FILE against FILESZ=10) or an unterminated quote sets *error and gives false; not found
    gives false with *error left alone. */
bool edb_opt_GetString (const char* options, const char* name, std::string* out, bool* error) noexcept;

/** Integer option: a value starting with a digit is parsed as a decimal integer, T/t is 1,
    F/f is 0, an empty value or any other first character sets *error and gives 0. Not
    found gives 0 with *error left alone. */
int32_t edb_opt_GetInt (const char* options, const char* name, bool* error) noexcept;

/** The instance part of "KIND:NAME" (after the first ':', leading blanks skipped), or
    "DEFAULT" when there is no ':' or nothing follows it. Returns the length copied, or 0
    (nothing copied) when it does not fit outSize including the terminator. */
size_t edb_opt_ComponentName (const char* spec, char* out, size_t outSize) noexcept;
/** The same as a std::string. */
std::string edb_opt_ComponentName (const char* spec);
