/*
 * Computes CRC-32 a byte at a time through a lookup table built on first use. computeCrc32 seeds
 * updateCrc32 with all ones and complements the result.
 */
#include "app/core/Crc32.h"

#include <atomic>

namespace
{
uint32_t crcTable[256];
std::atomic<bool> crcTableBuilt { false };
}

const uint32_t* buildCrc32Table() noexcept
{
    if (crcTableBuilt.load (std::memory_order_acquire))
        return crcTable;
    // Two threads may both build it; they write the same values.
    for (uint32_t n = 0; n < 256; ++n)
    {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[n] = c;
    }
    crcTableBuilt.store (true, std::memory_order_release);
    return crcTable;
}

uint32_t updateCrc32 (uint32_t value, const void* bytes, size_t length) noexcept
{
    const auto* table = buildCrc32Table();
    const auto* p = static_cast<const uint8_t*> (bytes);
    // A null buffer leaves the running value unchanged, whatever the length.
    if (p == nullptr)
        return value;
    for (size_t i = 0; i < length; ++i)
        value = table[(value ^ p[i]) & 0xFFu] ^ (value >> 8);
    return value;
}

uint32_t computeCrc32 (const void* bytes, size_t length) noexcept
{
    return ~updateCrc32 (0xFFFFFFFFu, bytes, length);
}
