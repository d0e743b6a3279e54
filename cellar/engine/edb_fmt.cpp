/*
 * Formats engine messages into fixed caller buffers. A small printf-like interpreter takes
 * edb_FmtArg values in order and writes through a bounded appender that truncates silently and
 * keeps the text terminated. Integers go through edb_fmt_Int. Strings are written as C text or
 * engine string payloads, and type ids as their names from the type table.
 */
#include "cellar/engine/edb_fmt.h"

#include <cstring>
#include "cellar/engine/edb_str.h"
#include "cellar/engine/edb_type.h"

namespace
{
/** Appends to a bounded buffer, always leaving it terminated. */
struct Out
{
    char* buffer;
    size_t size;
    size_t used = 0;

    void put (char c) noexcept
    {
        // One byte is always held back for the terminator. Once the buffer is full, characters are
        // dropped, but the terminator is rewritten.
        if (used + 1 < size)
            buffer[used++] = c;
        buffer[used] = 0;
    }
    void put (const char* s, size_t n) noexcept { for (size_t i = 0; i < n; ++i) put (s[i]); }
    void put (const char* s) noexcept { put (s, std::strlen (s)); }
};
}

size_t edb_fmt_Int (char* buffer, size_t bufferSize, int64_t value, int width, char fill) noexcept
{
    if (buffer == nullptr || bufferSize == 0)
        return 0;
    // Big enough for the 19 digits of the largest magnitude, 2^63.
    char digits[24];
    size_t n = 0;
    const bool negative = value < 0;
    // Work on the unsigned magnitude so the most negative value keeps all its digits.
    uint64_t magnitude = negative ? uint64_t (0) - uint64_t (value) : uint64_t (value);
    // Digits are collected least significant first and emitted in reverse. The do-while gives 0
    // its single digit.
    do
    {
        digits[n++] = char ('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    Out out { buffer, bufferSize };
    // Writes just the terminator, so the buffer is a valid empty string even if nothing fits.
    out.put ("");
    const int length = int (n) + (negative ? 1 : 0);
    // Zero fill puts the sign before the padding, and other fills put it after: -42 at width 5
    // gives "-0042" or "  -42".
    if (fill == '0' && negative)
        out.put ('-');
    for (int i = length; i < width; ++i)
        out.put (fill);
    if (fill != '0' && negative)
        out.put ('-');
    while (n > 0)
        out.put (digits[--n]);
    // The count is what fit in the buffer, not the untruncated length.
    return out.used;
}

bool edb_fmt_Format (char* buffer, size_t bufferSize, const char* format, int argCount,
                     const edb_FmtArg* args) noexcept
{
    if (buffer == nullptr || bufferSize == 0)
        return false;
    Out out { buffer, bufferSize };
    out.put ("");
    // A null format yields an empty string and succeeds only with no arguments.
    if (format == nullptr)
        return argCount == 0;
    int used = 0;
    for (const char* p = format; *p != 0; ++p)
    {
        if (*p != '%')
        {
            out.put (*p);
            continue;
        }
        // A lone trailing % leaves p on the terminator, which reaches the !FMT! case and ends the
        // loop.
        ++p;
        if (*p == '%')
        {
            out.put ('%');
            continue;
        }
        // Width, with a leading 0 for zero padding.
        char fill = ' ';
        if (*p == '0')
        {
            fill = '0';
            ++p;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + (*p++ - '0');
        if (*p == 'l')
        {
            ++p;
            if (*p != 'd')
            {
                out.put ("!FMT!");
                if (*p == 0)
                    break;
                --p;            // the character after "%l" is ordinary text again
                continue;
            }
        }
        const char directive = *p;
        // An unknown directive is marked in the output and consumes no argument.
        if (directive != 'd' && directive != 's' && directive != 'S' && directive != 'T')
        {
            out.put ("!FMT!");
            if (directive == 0)
                break;
            continue;
        }
        if (used >= argCount || args == nullptr)
            return false;
        const edb_FmtArg& arg = args[used++];
        switch (directive)
        {
            case 'd':
            {
                char digits[48];
                const int64_t v = arg.i;
                // The width cap keeps the padded number within the 48-byte buffer.
                edb_fmt_Int (digits, sizeof (digits), v, width > 40 ? 40 : width, fill);
                out.put (digits);
                break;
            }
            case 's':
                out.put (arg.s != nullptr ? arg.s : "(null)");
                break;
            case 'S':
                // Non-UTF-16 payloads are copied by byte count, so they need no terminator.
                if (arg.str == nullptr)
                    out.put ("(null)");
                else if (edb_str_Kind (arg.str) == EDB_STR_KIND_TEXT16)
                    out.put ("<unicode>");
                else
                    out.put (reinterpret_cast<const char*> (edb_str_Payload (arg.str)), edb_str_PayloadBytes (arg.str));
                break;
            case 'T':
            {
                const edb_TypeInfo* type = edb_type_by_id (int32_t (arg.i));
                out.put (type != nullptr ? type->name : "(bogus type)");
                break;
            }
        }
    }
    // Leftover arguments also give false, even though the text is complete.
    return used == argCount;
}
