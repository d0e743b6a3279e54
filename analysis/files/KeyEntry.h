#pragma once
#include <cstdint>

namespace analyzer
{
/** One 12-byte TKEY entry. The system never makes these itself; it carries the entries of an
    existing file over when it rebuilds the file. The middle four bytes are kept as they are on
    disk (no byte-order conversion). */
struct KeyEntry
{
    uint32_t first = 0;
    uint8_t carried[4] = { 0, 0, 0, 0 };
    uint32_t last = 0;
};
}
