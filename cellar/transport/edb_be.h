#pragma once
/*  edb_be.h: big-endian (network order) readers and writers for the transport's wire fields
    and the rendezvous requests of Signpost. Every multi-byte number the transport and the
    daemons put on the wire by hand goes through these.  */
#include <cstdint>

inline uint16_t edb_be_U16 (const uint8_t* p) noexcept { return uint16_t ((uint16_t (p[0]) << 8) | p[1]); }
inline uint32_t edb_be_U32 (const uint8_t* p) noexcept
{ return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]); }

inline void edb_be_PutU16 (uint8_t* p, uint16_t v) noexcept { p[0] = uint8_t (v >> 8); p[1] = uint8_t (v); }
inline void edb_be_PutU32 (uint8_t* p, uint32_t v) noexcept
{ p[0] = uint8_t (v >> 24); p[1] = uint8_t (v >> 16); p[2] = uint8_t (v >> 8); p[3] = uint8_t (v); }
