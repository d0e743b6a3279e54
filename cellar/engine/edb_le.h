#pragma once
/*  edb_le.h: little-endian readers and writers for the engine's byte formats (records,
    values, page files). Every field on disk or in a record goes through these; never a
    memcpy of a struct or a cast of a byte pointer to a wider type.  */
#include <cstdint>
#include <cstring>

inline uint16_t edb_le_U16 (const uint8_t* p) noexcept { return uint16_t (p[0] | (uint16_t (p[1]) << 8)); }
inline uint32_t edb_le_U32 (const uint8_t* p) noexcept
{ return uint32_t (p[0]) | (uint32_t (p[1]) << 8) | (uint32_t (p[2]) << 16) | (uint32_t (p[3]) << 24); }
inline uint64_t edb_le_U64 (const uint8_t* p) noexcept
{ return uint64_t (edb_le_U32 (p)) | (uint64_t (edb_le_U32 (p + 4)) << 32); }
inline int16_t  edb_le_I16 (const uint8_t* p) noexcept { return int16_t (edb_le_U16 (p)); }
inline int32_t  edb_le_I32 (const uint8_t* p) noexcept { return int32_t (edb_le_U32 (p)); }
inline int64_t  edb_le_I64 (const uint8_t* p) noexcept { return int64_t (edb_le_U64 (p)); }
inline double   edb_le_F64 (const uint8_t* p) noexcept
{ const uint64_t bits = edb_le_U64 (p); double d; std::memcpy (&d, &bits, 8); return d; }
inline float    edb_le_F32 (const uint8_t* p) noexcept
{ const uint32_t bits = edb_le_U32 (p); float f; std::memcpy (&f, &bits, 4); return f; }

inline void edb_le_PutU16 (uint8_t* p, uint16_t v) noexcept { p[0] = uint8_t (v); p[1] = uint8_t (v >> 8); }
inline void edb_le_PutU32 (uint8_t* p, uint32_t v) noexcept
{ p[0] = uint8_t (v); p[1] = uint8_t (v >> 8); p[2] = uint8_t (v >> 16); p[3] = uint8_t (v >> 24); }
inline void edb_le_PutU64 (uint8_t* p, uint64_t v) noexcept
{ edb_le_PutU32 (p, uint32_t (v)); edb_le_PutU32 (p + 4, uint32_t (v >> 32)); }
inline void edb_le_PutI16 (uint8_t* p, int16_t v) noexcept { edb_le_PutU16 (p, uint16_t (v)); }
inline void edb_le_PutI32 (uint8_t* p, int32_t v) noexcept { edb_le_PutU32 (p, uint32_t (v)); }
inline void edb_le_PutI64 (uint8_t* p, int64_t v) noexcept { edb_le_PutU64 (p, uint64_t (v)); }
inline void edb_le_PutF64 (uint8_t* p, double v) noexcept
{ uint64_t bits; std::memcpy (&bits, &v, 8); edb_le_PutU64 (p, bits); }
inline void edb_le_PutF32 (uint8_t* p, float v) noexcept
{ uint32_t bits; std::memcpy (&bits, &v, 4); edb_le_PutU32 (p, bits); }
