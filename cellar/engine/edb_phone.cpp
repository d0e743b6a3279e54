/*
 * Converts between PHONECHAR text and its nibble-packed form, and orders packed values by their
 * text. edb_phone_Pack checks every character against codes before it packs anything.
 * edb_phone_Unpack and edb_phone_Compare both go through unpackInto, which rebuilds the text into
 * a stack buffer, so a comparison never allocates.
 */
#include "cellar/engine/edb_phone.h"

#include <cstring>
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_str.h"

namespace
{
const char codes[] = "0123456789#()*+-";

int codeOf (uint8_t c) noexcept
{
    // strchr would find the terminator for 0 and give index 16, so a NUL byte is rejected first.
    if (c == 0)
        return -1;
    const char* p = std::strchr (codes, c);
    return p != nullptr ? int (p - codes) : -1;
}

uint8_t* fail (bool* error) noexcept
{
    edb_rt_Error (edb_rt_CurrentContext(), EDB_ERR_CONVERSION, "invalid phone text");
    if (error != nullptr)
        *error = true;
    return nullptr;
}

/** Unpacks into out (at least 2 * 126 bytes); returns the character count, or -1 when the
    value is not a short string. */
int unpackInto (const uint8_t* value, char* out) noexcept
{
    if ((value[0] & 1) == 0)
        return -1;
    const uint8_t* p = edb_str_Payload (value);
    const size_t n = edb_str_PayloadBytes (value);
    size_t i = 0;
    int used = 0;
    for (; i < n && p[i] == 0; ++i)
        out[used++] = '0';
    if (i < n)
    {
        // After the leading 0x00 bytes, a byte below 16 can only be the single code of an odd
        // count. In the even case the first character is not '0', so its high nibble is nonzero:
        // 0x05 gives "5" and 0xA5 gives "#5".
        if (p[i] < 16)
            out[used++] = codes[p[i]];
        else
        {
            out[used++] = codes[p[i] >> 4];
            out[used++] = codes[p[i] & 15];
        }
        for (++i; i < n; ++i)
        {
            out[used++] = codes[p[i] >> 4];
            out[used++] = codes[p[i] & 15];
        }
    }
    return used;
}
}

uint8_t* edb_phone_Pack (const uint8_t* text, bool* error) noexcept
{
    if (text == nullptr)
        return nullptr;
    if ((text[0] & 1) == 0)
        return fail (error);            // long or 16-bit strings are not phone text
    const uint8_t* p = edb_str_Payload (text);
    const size_t n = edb_str_PayloadBytes (text);
    for (size_t i = 0; i < n; ++i)
        if (codeOf (p[i]) < 0)
            return fail (error);

    uint8_t packed[EDB_STR_SHORT_MAX];
    size_t used = 0, i = 0;
    // Example "0012#": two 0x00 bytes, then the odd rest "12#" gives 0x01 and 0x2A. Each character
    // yields at most one byte, so packed never outgrows the input payload.
    for (; i < n && p[i] == '0'; ++i)
        packed[used++] = 0;
    const size_t rest = n - i;
    if (rest % 2 == 1)
        packed[used++] = uint8_t (codeOf (p[i++]));
    for (; i < n; i += 2)
        packed[used++] = uint8_t ((codeOf (p[i]) << 4) | codeOf (p[i + 1]));
    return edb_str_Make (packed, nullptr, used, EDB_STR_KIND_TEXT8);
}

uint8_t* edb_phone_Unpack (const uint8_t* value) noexcept
{
    if (value == nullptr)
        return nullptr;
    char text[2 * EDB_STR_SHORT_MAX + 2];
    const int n = unpackInto (value, text);
    if (n < 0)
        return nullptr;
    return edb_str_Make (reinterpret_cast<const uint8_t*> (text), nullptr, size_t (n), EDB_STR_KIND_TEXT8);
}

int32_t edb_phone_Compare (const uint8_t* a, const uint8_t* b) noexcept
{
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    char ta[2 * EDB_STR_SHORT_MAX + 2], tb[2 * EDB_STR_SHORT_MAX + 2];
    const int na = unpackInto (a, ta), nb = unpackInto (b, tb);
    // A value that is not a short string sorts before one that is; two such values compare equal.
    if (na < 0 || nb < 0)
        return na == nb ? 0 : (na < nb ? -1 : 1);
    const int r = std::memcmp (ta, tb, size_t (na < nb ? na : nb));
    if (r != 0)
        return r < 0 ? -1 : 1;
    return na == nb ? 0 : (na < nb ? -1 : 1);
}
