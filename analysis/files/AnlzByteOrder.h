#pragma once
#include <cstdint>

/*  AnlzByteOrder.h: the byte-order helpers of the analysis files. Every number wider than one
    byte in an analysis file is big-endian; these put values into byte arrays and take them out
    again without regard to the host's byte order or alignment.  */

/** Stores the low 32 bits of value at dest, most significant byte first. */
inline void writeU32BE (uint8_t* dest, int64_t value) noexcept
{
    const auto v = static_cast<uint32_t> (value);
    dest[0] = static_cast<uint8_t> (v >> 24);
    dest[1] = static_cast<uint8_t> (v >> 16);
    dest[2] = static_cast<uint8_t> (v >> 8);
    dest[3] = static_cast<uint8_t> (v);
}

/** Stores the low 16 bits of value at dest, most significant byte first. */
inline void writeU16BE (uint8_t* dest, int64_t value) noexcept
{
    const auto v = static_cast<uint32_t> (value);
    dest[0] = static_cast<uint8_t> (v >> 8);
    dest[1] = static_cast<uint8_t> (v);
}

/** Stores the low 8 bits of value at dest. */
inline void writeU8 (uint8_t* dest, int64_t value) noexcept { dest[0] = static_cast<uint8_t> (value); }

/** The big-endian 32-bit value at src. */
inline uint32_t readU32BE (const uint8_t* src) noexcept
{
    return (uint32_t (src[0]) << 24) | (uint32_t (src[1]) << 16) | (uint32_t (src[2]) << 8) | uint32_t (src[3]);
}

/** The big-endian 16-bit value at src, 0 to 65535. */
inline uint16_t readU16BE (const uint8_t* src) noexcept
{
    return static_cast<uint16_t> ((uint32_t (src[0]) << 8) | uint32_t (src[1]));
}

/** The byte at src. */
inline uint8_t readU8 (const uint8_t* src) noexcept { return src[0]; }
