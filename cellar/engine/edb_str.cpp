/*
 * Reads, builds, converts and compares engine strings in the short and long forms, and keeps
 * counted handles to them. The readers take the form from bit 0 of the first byte without checking
 * anything, while edb_str_CheckedLength validates bytes that come from outside. Every kind is
 * built through edb_str_Make, which chooses short, long 8-bit or long 16-bit storage. Comparison
 * folds ASCII letters and maps units to collation weights through a table built at compile time,
 * and all text comparisons share one end rule for length. Released handle blocks go to a
 * mutex-guarded process-wide free list whose size edb_str_SetFreeListLimit caps.
 */
#include "cellar/engine/edb_str.h"

#include <cstring>
#include <mutex>
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_rt.h"

// ---- reading ---------------------------------------------------------------------------

size_t edb_str_TotalLength (const uint8_t* s) noexcept
{
    // Bit 0 set marks the short form, where byte0 >> 1 is n + 1: byte 13 gives a total of 6 for a
    // 5-byte payload.
    if ((s[0] & 1) != 0)
        return size_t (s[0] >> 1);
    // In the long form the 24-bit total sits above the low header byte: header 0x00000A40 gives a
    // total of 10, which is 6 payload bytes.
    return size_t (edb_le_U32 (s) >> 8);
}

int32_t edb_str_Kind (const uint8_t* s) noexcept
{
    if ((s[0] & 1) != 0)
        return EDB_STR_KIND_TEXT8;
    // Only bits 4-5 are read here; the unit-size bits 6-7 are not consulted, so the header must
    // already be well formed.
    return int32_t ((s[0] >> 4) & 3);
}

const uint8_t* edb_str_Payload (const uint8_t* s) noexcept
{
    return (s[0] & 1) != 0 ? s + 1 : s + 4;
}

size_t edb_str_PayloadBytes (const uint8_t* s) noexcept
{
    const size_t total = edb_str_TotalLength (s);
    // Returning 0 when the total does not exceed the header keeps a malformed total from
    // underflowing.
    const size_t header = (s[0] & 1) != 0 ? 1 : 4;
    return total > header ? total - header : 0;
}

size_t edb_str_Length (const uint8_t* s) noexcept
{
    const size_t bytes = edb_str_PayloadBytes (s);
    // 16-bit text counts two bytes per unit, and the division drops an odd trailing byte.
    return edb_str_Kind (s) == EDB_STR_KIND_TEXT16 ? bytes / 2 : bytes;
}

uint16_t edb_str_Unit (const uint8_t* s, size_t i) noexcept
{
    const uint8_t* p = edb_str_Payload (s);
    // Units are read little-endian whatever the host byte order.
    if (edb_str_Kind (s) == EDB_STR_KIND_TEXT16)
        return edb_le_U16 (p + 2 * i);
    return p[i];
}

size_t edb_str_CheckedLength (const uint8_t* s, size_t available) noexcept
{
    // Every failure returns 0, so callers read 0 as malformed; a valid string is never shorter
    // than 1 byte.
    if (s == nullptr || available < 1)
        return 0;
    if ((s[0] & 1) != 0)
    {
        const size_t total = size_t (s[0] >> 1);
        // In the short form the total is n + 1 and must fit within the available bytes.
        return (total >= 1 && total <= available) ? total : 0;
    }
    if (available < 4)
        return 0;
    const uint32_t h = edb_le_U32 (s);
    // Bits 0-3 of a long header must be zero, and bit 0 being clear is also what separates it from
    // the short form.
    if ((h & 15) != 0)
        return 0;
    const uint32_t kind = (h >> 4) & 3;
    const uint32_t unit = (h >> 6) & 3;
    // Kind 3 is rejected, and the unit size must match the kind: 2 for kind 1, 1 for kinds 0 and
    // 2. For example, low byte 0x90 is kind 1 with unit 2, and 0x60 is kind 2 with unit 1.
    if (kind > 2 || unit != (kind == 1 ? 2u : 1u))
        return 0;
    const size_t total = size_t (h >> 8);
    // The payload after the 4-byte header must hold whole units, so 16-bit text with an odd
    // payload length fails.
    if (total < 4 || total > available || (total - 4) % unit != 0)
        return 0;
    return total;
}

// ---- building --------------------------------------------------------------------------

namespace
{
// The single header byte is 2n + 3: n = 0 gives the byte 3 alone, and n = 126 gives 255, the
// largest odd byte.
uint8_t* makeShort (const uint8_t* payload, size_t n) noexcept
{
    auto* s = static_cast<uint8_t*> (edb_heap_Alloc (n + 1));
    if (s == nullptr)
        return nullptr;
    s[0] = uint8_t (2 * n + 3);
    if (n > 0)
        std::memcpy (s + 1, payload, n);
    return s;
}

/** Long form of payloadBytes bytes; the payload is left zeroed for the caller. */
uint8_t* makeLong (size_t payloadBytes, uint32_t lowByte) noexcept
{
    // The limit keeps payloadBytes + 4 within the 24-bit length field; a larger input is reported
    // as a conversion error and gives null instead of being truncated.
    if (payloadBytes > EDB_STR_MAX_TOTAL - 4)
    {
        edb_rt_Error (edb_rt_CurrentContext(), EDB_ERR_CONVERSION, "string too long");
        return nullptr;
    }
    auto* s = static_cast<uint8_t*> (edb_heap_Alloc (payloadBytes + 4));
    if (s != nullptr)
        edb_le_PutU32 (s, (uint32_t (payloadBytes + 4) << 8) | lowByte);
    return s;
}

uint8_t* make8 (const uint8_t* bytes, size_t n, uint32_t lowByte) noexcept
{
    // Only 8-bit text (0x40) can take the short form, because the short form always reads as kind
    // 0. Binary (0x60) is therefore always long, even when empty.
    if (lowByte == 0x40 && n <= EDB_STR_SHORT_MAX)
        return makeShort (bytes, n);
    uint8_t* s = makeLong (n, lowByte);
    if (s != nullptr && n > 0)
        std::memcpy (s + 4, bytes, n);
    return s;
}

uint8_t* narrow (const char16_t* units, size_t n) noexcept
{
    if (n <= EDB_STR_SHORT_MAX)
    {
        // A stack buffer is enough here because n is at most EDB_STR_SHORT_MAX.
        uint8_t payload[EDB_STR_SHORT_MAX];
        // Only the low byte of each unit is kept; any higher bits are lost.
        for (size_t i = 0; i < n; ++i)
            payload[i] = uint8_t (units[i]);
        return makeShort (payload, n);
    }
    uint8_t* s = makeLong (n, 0x40);
    if (s != nullptr)
        for (size_t i = 0; i < n; ++i)
            s[4 + i] = uint8_t (units[i]);
    return s;
}

uint8_t* wide (const char16_t* units, size_t n) noexcept
{
    // The limit is checked on the unit count so that 2 * n cannot overflow before makeLong checks
    // the byte count.
    if (n > (EDB_STR_MAX_TOTAL - 4) / 2)
    {
        edb_rt_Error (edb_rt_CurrentContext(), EDB_ERR_CONVERSION, "string too long");
        return nullptr;
    }
    uint8_t* s = makeLong (2 * n, 0x90);
    if (s != nullptr)
        for (size_t i = 0; i < n; ++i)
            edb_le_PutU16 (s + 4 + 2 * i, uint16_t (units[i]));
    return s;
}
}

// A null input with n = 0 is accepted and yields an empty string. A null input with n > 0 yields
// null without any error report.
uint8_t* edb_str_Make (const uint8_t* bytes, const char16_t* units, size_t n, int32_t kind) noexcept
{
    switch (kind)
    {
        case EDB_STR_KIND_TEXT8:
            return (bytes != nullptr || n == 0) ? make8 (bytes, n, 0x40) : nullptr;
        case EDB_STR_KIND_BINARY:
            return (bytes != nullptr || n == 0) ? make8 (bytes, n, 0x60) : nullptr;
        case EDB_STR_MAKE_TEXT16_ASCII:
            return (units != nullptr || n == 0) ? narrow (units, n) : nullptr;
        case EDB_STR_KIND_TEXT16:
        {
            if (units == nullptr && n != 0)
                return nullptr;
            // At the first unit of 128 or more the whole text goes to the 16-bit form; otherwise
            // it is narrowed, so built 16-bit text always holds a wide unit.
            for (size_t i = 0; i < n; ++i)
                if (units[i] >= 128)
                    return wide (units, n);
            return narrow (units, n);
        }
        case EDB_STR_MAKE_TEXT16_WIDE:
            return (units != nullptr || n == 0) ? wide (units, n) : nullptr;
        // An unknown kind returns null without reporting an error.
        default:
            return nullptr;
    }
}

uint8_t* edb_str_FromCString (const char* text) noexcept
{
    if (text == nullptr)
        return nullptr;
    return edb_str_Make (reinterpret_cast<const uint8_t*> (text), nullptr, std::strlen (text), EDB_STR_KIND_TEXT8);
}

uint8_t* edb_str_FromWide (const char16_t* text) noexcept
{
    if (text == nullptr)
        return nullptr;
    size_t n = 0;
    bool ascii = true;
    // One pass both measures the text and decides whether it can be narrowed, so edb_str_Make is
    // told the result and does not scan again.
    for (; text[n] != 0; ++n)
        if (text[n] >= 128)
            ascii = false;
    return edb_str_Make (nullptr, text, n, ascii ? EDB_STR_MAKE_TEXT16_ASCII : EDB_STR_MAKE_TEXT16_WIDE);
}

uint8_t* edb_str_Copy (const uint8_t* s) noexcept
{
    if (s == nullptr)
        return nullptr;
    // The copy length comes from the header, so the header and payload are copied together.
    const size_t n = edb_str_TotalLength (s);
    auto* copy = static_cast<uint8_t*> (edb_heap_Alloc (n));
    if (copy != nullptr)
        std::memcpy (copy, s, n);
    return copy;
}

uint8_t* edb_str_FromInt (int32_t n) noexcept
{
    char digits[16];
    size_t length = 0;
    // Negating in unsigned arithmetic covers INT32_MIN: -2147483648 gives magnitude 2147483648,
    // which is 10 digits, 11 bytes with the sign, and fits the 16-byte buffers.
    uint32_t magnitude = n < 0 ? uint32_t (0) - uint32_t (n) : uint32_t (n);
    do
    {
        // Digits come out least significant first and are reversed into text below; the do loop
        // makes zero produce "0".
        digits[length++] = char ('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    uint8_t text[16];
    size_t used = 0;
    if (n < 0)
        text[used++] = '-';
    while (length > 0)
        text[used++] = uint8_t (digits[--length]);
    return edb_str_Make (text, nullptr, used, EDB_STR_KIND_TEXT8);
}

// ---- converting ------------------------------------------------------------------------

char* edb_str_ToCString (const uint8_t* s) noexcept
{
    // 16-bit text gets null; binary payloads are copied byte for byte and may contain zero bytes.
    if (s == nullptr || edb_str_Kind (s) == EDB_STR_KIND_TEXT16)
        return nullptr;
    const size_t n = edb_str_PayloadBytes (s);
    auto* text = static_cast<char*> (edb_heap_Alloc (n + 1));
    if (text != nullptr && n > 0)
        std::memcpy (text, edb_str_Payload (s), n);
    return text;
}

char16_t* edb_str_ToWide (const uint8_t* s, bool upper) noexcept
{
    if (s == nullptr)
        return nullptr;
    const size_t n = edb_str_Length (s);
    auto* text = static_cast<char16_t*> (edb_heap_Alloc ((n + 1) * sizeof (char16_t)));
    if (text == nullptr)
        return nullptr;
    const uint8_t* p = edb_str_Payload (s);
    if (edb_str_Kind (s) == EDB_STR_KIND_TEXT16)
        for (size_t i = 0; i < n; ++i)
            text[i] = char16_t (edb_le_U16 (p + 2 * i));
    else
        for (size_t i = 0; i < n; ++i)
            text[i] = char16_t (p[i]);
    // Upper-casing runs after widening and touches only ASCII a-z, so full-width letters and every
    // other unit stay as they are.
    if (upper)
        for (size_t i = 0; i < n; ++i)
            if (text[i] >= 'a' && text[i] <= 'z')
                text[i] = char16_t (text[i] - 32);
    return text;
}

uint8_t* edb_str_UpperAscii (const uint8_t* s) noexcept
{
    if (s == nullptr || edb_str_Kind (s) != EDB_STR_KIND_TEXT8)
        return nullptr;
    uint8_t* copy = edb_str_Copy (s);
    if (copy == nullptr)
        return nullptr;
    // The payload offset (1 or 4) is taken from the original and applied to the copy, which has
    // the same layout.
    uint8_t* p = copy + (edb_str_Payload (s) - s);
    for (size_t i = 0, n = edb_str_PayloadBytes (s); i < n; ++i)
        if (p[i] >= 'a' && p[i] <= 'z')
            p[i] = uint8_t (p[i] - 32);
    return copy;
}

// ---- comparing -------------------------------------------------------------------------

bool edb_str_Equal (const uint8_t* a, const uint8_t* b) noexcept
{
    // The pointer test comes before the null tests, so two nulls are equal.
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    const size_t n = edb_str_PayloadBytes (a);
    // A short and a long 8-bit string both read as kind 0, so they are equal when their payload
    // bytes match.
    return edb_str_Kind (a) == edb_str_Kind (b) && n == edb_str_PayloadBytes (b)
        && std::memcmp (edb_str_Payload (a), edb_str_Payload (b), n) == 0;
}

namespace
{
// Letters A-Z weigh 32-57, digits 83-92, codes 32-47 weigh 93-108, 58-64 weigh 109-115 and 91-96
// weigh 116-121. Codes below 32 and from 123 up weigh themselves. Unfolded a-z weigh 58-83, so 'z'
// and '0' would both weigh 83; callers therefore fold first.
constexpr uint16_t collationWeight (uint16_t c) noexcept
{
    if (c >= 32 && c <= 47)  return uint16_t (c + 61);
    if (c >= 48 && c <= 57)  return uint16_t (c + 35);
    if (c >= 58 && c <= 64)  return uint16_t (c + 51);
    if (c >= 65 && c <= 90)  return uint16_t (c - 33);
    if (c >= 91 && c <= 96)  return uint16_t (c + 25);
    if (c >= 97 && c <= 122) return uint16_t (c - 39);
    return c;
}
}

// Gives the raw weight without folding; a caller that wants case-insensitive order folds the code
// before calling.
uint16_t edb_str_CollationKey (uint16_t c) noexcept { return collationWeight (c); }

namespace
{
constexpr uint16_t foldAscii (uint16_t u) noexcept { return (u >= 'a' && u <= 'z') ? uint16_t (u - 32) : u; }

/** The collation weight of every code below 256 with ASCII letters folded first. The weights
    of folded codes are all different, so two codes weigh the same exactly when they fold to
    the same code. */
struct FoldedWeights
{
    // One byte per entry is enough because every weight of a code below 256 is itself below 256.
    uint8_t w[256] {};
    constexpr FoldedWeights() noexcept
    {
        for (uint16_t c = 0; c < 256; ++c)
            w[c] = uint8_t (collationWeight (foldAscii (c)));
    }
};
// Being constexpr, the table is built at compile time, and readers never build it or lock it.
constexpr FoldedWeights folded;

/** Full-width ASCII forms and the ideographic space count as ASCII, then letters fold, then
    the weight; codes from 256 up weigh themselves. */
inline uint16_t wideWeight (uint16_t u) noexcept
{
    if (u < 256)
        return folded.w[u];
    // Full-width 0xFF01-0xFF5E map onto ASCII 0x21-0x7E: 0xFF21 gives 0x21 + 0x20 = 0x41, the
    // weight of 'A'.
    if (u >= 0xFF01 && u <= 0xFF5E)
        return folded.w[(u & 0xFF) + 0x20];
    if (u == 0x3000)
        return folded.w[32];
    // Codes from 256 up weigh themselves. That is above every weight in the table, so they sort
    // after all codes below 256.
    return u;
}

/** The end rule once all compared units are equal: the shorter string first, but an empty
    string after every other. */
inline int32_t compareLengths (size_t na, size_t nb) noexcept
{
    if (na == nb)
        return 0;
    if (na != 0 && nb != 0)
        return na < nb ? -1 : 1;
    // Lengths 0 and 3 give 1, so the empty text comes last; lengths 2 and 3 give -1, so the proper
    // prefix comes first.
    return na == 0 ? 1 : -1;
}

/** Two 8-bit texts: equal bytes are skipped eight at a time; at a differing byte the folded
    weights decide, and when they agree (letters of another case) the walk goes on. */
int32_t compareText8 (const uint8_t* a, size_t na, const uint8_t* b, size_t nb) noexcept
{
    // Only the common prefix is compared unit by unit; the lengths decide afterwards.
    const size_t n = na < nb ? na : nb;
    size_t i = 0;
    while (i < n)
    {
        // The 8-byte step runs only while a full word fits; the tail is compared one byte at a
        // time.
        if (i + 8 <= n)
        {
            uint64_t wa, wb;
            std::memcpy (&wa, a + i, 8);
            std::memcpy (&wb, b + i, 8);
            const uint64_t diff = wa ^ wb;
            if (diff == 0)
            {
                i += 8;
                continue;
            }
            // Step to the first differing byte in memory order.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            i += size_t (__builtin_clzll (diff) >> 3);
#else
            // On little-endian hosts the lowest set bit of the XOR lies in the first differing
            // byte, and its bit index divided by 8 is that byte's offset.
            i += size_t (__builtin_ctzll (diff) >> 3);
#endif
        }
        else if (a[i] == b[i])
        {
            ++i;
            continue;
        }
        // Differing bytes can still weigh the same, as 'a' and 'A' do, so only unequal weights end
        // the walk. The result is the weight difference itself, not just -1 or 1.
        const int32_t ka = folded.w[a[i]], kb = folded.w[b[i]];
        if (ka != kb)
            return ka - kb;
        ++i;
    }
    return compareLengths (na, nb);
}

/** Texts of which at least one is 16-bit; an 8-bit side's bytes count as codes 0-255. */
template <bool WideA, bool WideB>
int32_t compareUnits (const uint8_t* a, size_t na, const uint8_t* b, size_t nb) noexcept
{
    const size_t n = na < nb ? na : nb;
    for (size_t i = 0; i < n; ++i)
    {
        // The template decides at compile time which side reads 16-bit units, so one loop serves
        // all three mixed cases.
        const uint16_t ua = WideA ? edb_le_U16 (a + 2 * i) : a[i];
        const uint16_t ub = WideB ? edb_le_U16 (b + 2 * i) : b[i];
        if (ua == ub)
            continue;
        const int32_t ka = wideWeight (ua), kb = wideWeight (ub);
        if (ka != kb)
            return ka - kb;
    }
    return compareLengths (na, nb);
}

int32_t compareText (const uint8_t* a, const uint8_t* b, int32_t ka, int32_t kb) noexcept
{
    const uint8_t* pa = edb_str_Payload (a);
    const uint8_t* pb = edb_str_Payload (b);
    // These are unit counts, so a 16-bit side's length is its number of units, not its bytes.
    const size_t na = edb_str_Length (a), nb = edb_str_Length (b);
    const bool wa = ka == EDB_STR_KIND_TEXT16, wb = kb == EDB_STR_KIND_TEXT16;
    if (! wa && ! wb)
        return compareText8 (pa, na, pb, nb);
    if (wa && wb)
        return compareUnits<true, true> (pa, na, pb, nb);
    return wa ? compareUnits<true, false> (pa, na, pb, nb) : compareUnits<false, true> (pa, na, pb, nb);
}

int32_t compareBytes (const uint8_t* a, const uint8_t* b) noexcept
{
    const size_t na = edb_str_PayloadBytes (a), nb = edb_str_PayloadBytes (b);
    const int r = std::memcmp (edb_str_Payload (a), edb_str_Payload (b), na < nb ? na : nb);
    if (r != 0)
        return r < 0 ? -1 : 1;
    // With equal common bytes the shorter payload sorts first; unlike text, an empty binary string
    // is not moved to the end.
    return na == nb ? 0 : (na < nb ? -1 : 1);
}
}

uint16_t edb_str_SortWeight (uint16_t unit) noexcept { return wideWeight (unit); }

int32_t edb_str_Compare (const uint8_t* a, const uint8_t* b) noexcept
{
    if (a == b)
        return 0;
    // A null sorts before any string; two nulls were already caught by the pointer test.
    if (a == nullptr || b == nullptr)
        return a == nullptr ? -1 : 1;
    const int32_t ka = edb_str_Kind (a), kb = edb_str_Kind (b);
    if (ka != EDB_STR_KIND_BINARY && kb != EDB_STR_KIND_BINARY)
        return compareText (a, b, ka, kb);
    if (ka == kb)
        return compareBytes (a, b);
    if (ka == EDB_STR_KIND_TEXT8 || kb == EDB_STR_KIND_TEXT8)
        return compareBytes (a, b);         // 8-bit text against binary: plain bytes
    // Because this returns 0, such pairs tie in any order built on this function.
    return 0;                               // 16-bit text against binary
}

bool edb_str_NameEqual (const uint8_t* a, const uint8_t* b) noexcept
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    const int32_t ka = edb_str_Kind (a), kb = edb_str_Kind (b);
    // A pair that is not both 8-bit text is equal only as exact strings of one kind, so a 16-bit
    // name never matches an 8-bit one.
    if (ka != EDB_STR_KIND_TEXT8 || kb != EDB_STR_KIND_TEXT8)
        return ka == kb && edb_str_Equal (a, b);
    auto stem = [] (const uint8_t* s) {
        const auto* p = edb_str_Payload (s);
        const size_t n = edb_str_PayloadBytes (s);
        // The stem ends at the first '(' or covers the whole payload when there is none:
        // "Orders(x)" and "ORDERS" both have stem length 6 and compare equal.
        const void* paren = std::memchr (p, '(', n);
        return paren != nullptr ? size_t (static_cast<const uint8_t*> (paren) - p) : n;
    };
    const size_t na = stem (a);
    if (na != stem (b))
        return false;
    const uint8_t* pa = edb_str_Payload (a);
    const uint8_t* pb = edb_str_Payload (b);
    for (size_t i = 0; i < na; ++i)
        if (foldAscii (pa[i]) != foldAscii (pb[i]))
            return false;
    return true;
}

bool edb_str_EqualsText (const uint8_t* s, const char* text, bool check) noexcept
{
    if (s == nullptr || edb_str_Kind (s) != EDB_STR_KIND_TEXT8)
        return false;
    if (! check)
        return true;
    if (text == nullptr)
        return false;
    const size_t n = edb_str_PayloadBytes (s);
    // The length test comes first, so a text that is only a prefix of the other never matches.
    if (std::strlen (text) != n)
        return false;
    const uint8_t* p = edb_str_Payload (s);
    for (size_t i = 0; i < n; ++i)
        if (foldAscii (p[i]) != foldAscii (uint8_t (text[i])))
            return false;
    return true;
}

// ---- handles ---------------------------------------------------------------------------

namespace
{
// Process-wide free list of released handle blocks. Callers already hold the data-store
// section; the lock keeps the list sound for a caller that does not.
std::mutex freeListLock;
// The list is singly linked through each block's next field, and freeListCount tracks its length
// against freeListLimit.
edb_StringHandle* freeList = nullptr;
size_t freeListCount = 0;
// The limit is zero until edb_str_SetFreeListLimit is called, and with zero every released block
// is freed.
size_t freeListLimit = 0;
}

edb_StringHandle* edb_str_NewHandle (uint8_t* string, bool owns) noexcept
{
    edb_StringHandle* h = nullptr;
    {
        // Only the pop from the list happens under the lock; allocating and filling the block
        // happen outside it.
        const std::lock_guard<std::mutex> lock (freeListLock);
        if (freeList != nullptr)
        {
            h = freeList;
            freeList = h->next;
            --freeListCount;
        }
    }
    if (h == nullptr)
        h = static_cast<edb_StringHandle*> (edb_heap_Alloc (sizeof (edb_StringHandle)));
    if (h == nullptr)
        return nullptr;
    h->owns = owns ? 1 : 0;
    h->refCount = 1;
    h->string = string;
    h->next = nullptr;
    return h;
}

bool edb_str_Release (edb_StringHandle* h) noexcept
{
    // A static handle's count is never changed, so its block and string are never freed.
    if (h == nullptr || h->refCount == EDB_STR_STATIC_HANDLE)
        return false;
    if (h->refCount > 1)
    {
        --h->refCount;
        return false;
    }
    // Only an owning handle frees its string; a non-owning handle leaves the string to whoever
    // supplied it.
    if (h->owns != 0 && h->string != nullptr)
        edb_heap_Free (h->string);
    h->string = nullptr;
    h->refCount = 0;
    {
        const std::lock_guard<std::mutex> lock (freeListLock);
        // A block is kept only while the list is below its limit; past the limit it is freed
        // below.
        if (freeListCount < freeListLimit)
        {
            h->next = freeList;
            freeList = h;
            ++freeListCount;
            return true;
        }
    }
    edb_heap_Free (h);
    return true;
}

edb_StringHandle* edb_str_AddRef (edb_StringHandle* h) noexcept
{
    if (h == nullptr)
        return nullptr;
    if (h->refCount == EDB_STR_STATIC_HANDLE)
    {
        // A static handle is not counted. The caller gets a private owning copy instead, and a
        // failed copy returns null unless the string itself was null.
        uint8_t* copy = edb_str_Copy (h->string);
        if (copy == nullptr && h->string != nullptr)
            return nullptr;
        edb_StringHandle* fresh = edb_str_NewHandle (copy, true);
        if (fresh == nullptr)
            edb_heap_Free (copy);
        return fresh;
    }
    if (h->refCount == EDB_STR_STATIC_HANDLE - 1)
        return nullptr;             // one more reference would read as a static handle
    ++h->refCount;
    return h;
}

void edb_str_SetFreeListLimit (size_t limit) noexcept
{
    const std::lock_guard<std::mutex> lock (freeListLock);
    freeListLimit = limit;
}

void edb_str_FlushFreeList() noexcept
{
    const std::lock_guard<std::mutex> lock (freeListLock);
    // Every waiting block is freed whatever the limit, and the limit itself stays as it was set.
    while (freeList != nullptr)
    {
        edb_StringHandle* h = freeList;
        freeList = h->next;
        edb_heap_Free (h);
    }
    freeListCount = 0;
}

size_t edb_str_FreeListCount() noexcept
{
    const std::lock_guard<std::mutex> lock (freeListLock);
    return freeListCount;
}
