#pragma once
/*  edb_rat.h: RATIONAL values: numerator then denominator, signed 32-bit little-endian;
    denominators are positive.  */
#include <cstdint>

struct edb_Rational
{
    int32_t numerator = 0;
    int32_t denominator = 1;
};

edb_Rational edb_rat_Read (const uint8_t* bytes) noexcept;
void edb_rat_Write (uint8_t* bytes, edb_Rational r) noexcept;

/** Sign (-1, 0, 1) of x - y over the gcd of the denominators, in 32-bit arithmetic. */
int32_t edb_rat_Compare (edb_Rational x, edb_Rational y) noexcept;
