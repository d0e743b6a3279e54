#pragma once
/*  edb_phone.h: PHONECHAR values, short-form engine strings packing phone characters as
    4-bit codes ('0'-'9' 0-9, '#' 10, '(' 11, ')' 12, '*' 13, '+' 14, '-' 15). Every leading
    '0' becomes a whole 0x00 byte; the other characters are packed two per byte, high nibble
    first, right-aligned (an odd count leaves the first packed byte's high nibble 0).  */
#include <cstdint>

/** Packs a short-form 8-bit text of phone characters. Anything else (a 16-bit or long
    string, another character) reports -6498, sets *error when given and gives null. */
uint8_t* edb_phone_Pack (const uint8_t* text, bool* error) noexcept;
/** Unpacks a phone value to 8-bit text; null for null, or for a value that is not a short
    string. */
uint8_t* edb_phone_Unpack (const uint8_t* value) noexcept;
/** Byte-wise order of the unpacked texts (-1, 0, 1); a proper prefix is smaller. */
int32_t edb_phone_Compare (const uint8_t* a, const uint8_t* b) noexcept;
