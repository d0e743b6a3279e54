#pragma once
#include <cstdint>

/*  ByteOrder.h: numbers into and out of byte arrays in a stated byte order, whatever the host's
    byte order or alignment. The audio file readers, the probe and the analysis files share these;
    a reader names the order the format uses (BE most significant byte first, LE least).
    Writers store the low bits of value, so a negative value is stored as its two's complement.  */
namespace common
{
/** The byte at src. */
inline uint8_t readU8 (const uint8_t* src) noexcept { return src[0]; }

/** The big-endian 16-bit value at src, 0 to 65535. */
inline uint16_t readU16BE (const uint8_t* src) noexcept
{
    return static_cast<uint16_t> ((uint32_t (src[0]) << 8) | uint32_t (src[1]));
}

/** The big-endian 32-bit value at src. */
inline uint32_t readU32BE (const uint8_t* src) noexcept
{
    return (uint32_t (src[0]) << 24) | (uint32_t (src[1]) << 16) | (uint32_t (src[2]) << 8) | uint32_t (src[3]);
}

/** The little-endian 16-bit value at src, 0 to 65535. */
inline uint16_t readU16LE (const uint8_t* src) noexcept
{
    return static_cast<uint16_t> (uint32_t (src[0]) | (uint32_t (src[1]) << 8));
}

/** The little-endian 32-bit value at src. */
inline uint32_t readU32LE (const uint8_t* src) noexcept
{
    return uint32_t (src[0]) | (uint32_t (src[1]) << 8) | (uint32_t (src[2]) << 16) | (uint32_t (src[3]) << 24);
}

/** Stores the low 8 bits of value at dest. */
inline void writeU8 (uint8_t* dest, int64_t value) noexcept { dest[0] = static_cast<uint8_t> (value); }

/** Stores the low 16 bits of value at dest, most significant byte first. */
inline void writeU16BE (uint8_t* dest, int64_t value) noexcept
{
    const auto v = static_cast<uint32_t> (value);
    dest[0] = static_cast<uint8_t> (v >> 8);
    dest[1] = static_cast<uint8_t> (v);
}

/** Stores the low 32 bits of value at dest, most significant byte first. */
inline void writeU32BE (uint8_t* dest, int64_t value) noexcept
{
    const auto v = static_cast<uint32_t> (value);
    dest[0] = static_cast<uint8_t> (v >> 24);
    dest[1] = static_cast<uint8_t> (v >> 16);
    dest[2] = static_cast<uint8_t> (v >> 8);
    dest[3] = static_cast<uint8_t> (v);
}

/** Stores the low 16 bits of value at dest, least significant byte first. */
inline void writeU16LE (uint8_t* dest, int64_t value) noexcept
{
    const auto v = static_cast<uint32_t> (value);
    dest[0] = static_cast<uint8_t> (v);
    dest[1] = static_cast<uint8_t> (v >> 8);
}

/** Stores the low 32 bits of value at dest, least significant byte first. */
inline void writeU32LE (uint8_t* dest, int64_t value) noexcept
{
    const auto v = static_cast<uint32_t> (value);
    dest[0] = static_cast<uint8_t> (v);
    dest[1] = static_cast<uint8_t> (v >> 8);
    dest[2] = static_cast<uint8_t> (v >> 16);
    dest[3] = static_cast<uint8_t> (v >> 24);
}
}
