#pragma once
#include <cstddef>
#include <cstdint>

/*  The standard CRC-32 (ISO-HDLC, as zlib): reflected polynomial 0xEDB88320, initial value and
    final XOR 0xFFFFFFFF. "123456789" gives 0xCBF43926; no bytes give 0.
    The table is built on first use; building it twice from two threads gives the same table.  */

/** Fills the 256-entry table (once; later calls do nothing) and returns it. */
const uint32_t* buildCrc32Table() noexcept;

/** Continues a running (not complemented) CRC over the bytes. */
uint32_t updateCrc32 (uint32_t value, const void* bytes, size_t length) noexcept;

/** The CRC-32 of the bytes. */
uint32_t computeCrc32 (const void* bytes, size_t length) noexcept;
