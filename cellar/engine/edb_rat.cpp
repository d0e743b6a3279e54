/*
 * Reads and writes RATIONAL values as two little-endian 32-bit words, and orders two values by
 * cross-multiplying with the denominators reduced by their gcd.
 */
#include "cellar/engine/edb_rat.h"

#include "cellar/engine/edb_le.h"

edb_Rational edb_rat_Read (const uint8_t* bytes) noexcept
{
    return { edb_le_I32 (bytes), edb_le_I32 (bytes + 4) };
}

void edb_rat_Write (uint8_t* bytes, edb_Rational r) noexcept
{
    edb_le_PutI32 (bytes, r.numerator);
    edb_le_PutI32 (bytes + 4, r.denominator);
}

int32_t edb_rat_Compare (edb_Rational x, edb_Rational y) noexcept
{
    // Euclid's algorithm on the absolute denominators; when one denominator is zero, the other is
    // the gcd.
    uint32_t a = x.denominator < 0 ? uint32_t (0) - uint32_t (x.denominator) : uint32_t (x.denominator);
    uint32_t b = y.denominator < 0 ? uint32_t (0) - uint32_t (y.denominator) : uint32_t (y.denominator);
    while (b != 0)
    {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    const int32_t g = a == 0 ? 1 : int32_t (a);     // a stored zero denominator must not trap
    // The products wrap in 32 bits, as the stored values have always been compared.
    const uint32_t left = uint32_t (x.numerator) * uint32_t (y.denominator / g);
    const uint32_t right = uint32_t (y.numerator) * uint32_t (x.denominator / g);
    // Example: 1/2 against 1/3 gives gcd 1, left 1*3 = 3, right 1*2 = 2, so the result is 1.
    const int32_t diff = int32_t (left - right);
    return diff < 0 ? -1 : (diff > 0 ? 1 : 0);
}
