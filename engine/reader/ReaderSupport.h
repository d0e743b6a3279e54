#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>

/*  Small helpers the audio file readers and the probe share: the header number formats that are
    not plain byte orders (those are in app/core/ByteOrder.h), and the readers' diagnostic lines.
    Every reader prints the same texts for the same faults, so a log reads alike whichever format
    failed.  */
namespace common
{
namespace readersupport
{
/** The 28-bit size of an ID3v2 header: four bytes of seven bits each (the tag's own 10-byte
    header not included). */
inline uint32_t synchsafe32 (const uint8_t* p)
{
    return ((uint32_t) (p[0] & 0x7F) << 21) | ((uint32_t) (p[1] & 0x7F) << 14) | ((uint32_t) (p[2] & 0x7F) << 7)
         | (uint32_t) (p[3] & 0x7F);
}

/** An 80-bit IEEE 754 extended value (an AIFF sample rate), truncated to an integer; 0 for a
    negative value, a zero mantissa or anything far outside a sample rate. */
inline int64_t extendedToInt (const uint8_t* p)
{
    const int exponent = ((p[0] & 0x7F) << 8) | p[1];
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = (mantissa << 8) | p[2 + i];
    if ((p[0] & 0x80) != 0 || mantissa == 0)
        return 0;
    const int shift = exponent - 16383 - 63;
    if (shift >= 0 || shift < -127)
        return 0;
    return (int64_t) std::ldexp ((long double) mantissa, shift);
}

/** One diagnostic line on standard output, flushed at once so it survives a crash after it. */
inline void diag (const char* text)
{
    std::printf ("%s\n", text);
    std::fflush (stdout);
}

/** The diagnostic for a header tag that is not one of tags (a quoted, comma-separated list). */
inline void tagDiag (const char* tags)
{
    std::printf ("%s文字列異常\n", tags);
    std::fflush (stdout);
}
}
}
