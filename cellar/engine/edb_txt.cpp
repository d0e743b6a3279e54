/*
 * Case-insensitive ASCII comparison, decimal parsing and heap duplication of C strings.
 */
#include "cellar/engine/edb_txt.h"

#include <cstring>
#include "cellar/engine/edb_heap.h"

namespace
{
inline char foldAscii (char c) noexcept { return (c >= 'a' && c <= 'z') ? char (c - 32) : c; }
inline bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}

int32_t edb_txt_CompareNoCase (const char* a, const char* b, size_t limit) noexcept
{
    if (a == b)
        return 0;
    if (a == nullptr || b == nullptr)
        return 1;
    for (size_t i = 0; i < limit; ++i)
    {
        const char ca = a[i], cb = b[i];
        // Example: "ab" and "ABC" give 0 with a limit of 5 but 1 without a limit.
        if (ca == 0 || cb == 0)
        {
            // Over the shorter length they matched; without a limit the lengths must agree.
            if (limit == EDB_TXT_NO_LIMIT && ca != cb)
                return 1;
            return 0;
        }
        if (foldAscii (ca) != foldAscii (cb))
            return 1;
    }
    return 0;
}

bool edb_txt_Equal (const char* a, const char* b) noexcept
{
    if (a == b)
        return true;
    return a != nullptr && b != nullptr && edb_txt_CompareNoCase (a, b) == 0;
}

int32_t edb_txt_ParseInt (const char* text) noexcept
{
    if (text == nullptr)
        return 0;
    while (isBlank (*text))
        ++text;
    int64_t value = 0;
    // No sign is read; the check after each digit keeps value within int64, since at most
    // INT32_MAX * 10 + 9 is reached.
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        value = value * 10 + (*text - '0');
        if (value > INT32_MAX)
            return 0;
    }
    return int32_t (value);
}

char* edb_txt_Duplicate (const char* text) noexcept
{
    if (text == nullptr)
        return nullptr;
    const size_t n = std::strlen (text);
    auto* copy = static_cast<char*> (edb_heap_Alloc (n + 1));
    // The copy includes the terminator; null when the heap allocation fails.
    if (copy != nullptr)
        std::memcpy (copy, text, n + 1);
    return copy;
}
