/*
 * Decides from the header alone whether an embedded picture is small enough to decode.
 * artworkWithinDecodeBounds caps the byte count first. It then sends PNG data to pngFits, which
 * reads the IHDR size, and JPEG data to jpegFits, which walks marker segments to the first frame
 * header. Both checks hand the sides to fits, and any other input is refused.
 */
#include "analysis/tags/ArtworkBounds.h"

#include <cstdint>
#include <cstring>

namespace analyzer
{
namespace
{
unsigned be16 (const uint8_t* p) { return (unsigned) p[0] << 8 | p[1]; }
uint32_t be32 (const uint8_t* p) { return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3]; }

// A side of 0 counts as unreadable, so both sides must lie between 1 and maxArtworkSide.
bool fits (uint64_t w, uint64_t h) { return w > 0 && h > 0 && w <= maxArtworkSide && h <= maxArtworkSide; }

bool pngFits (const uint8_t* p, size_t n)
{
    // Signature, then the IHDR chunk first: length 13, type, width, height.
    if (n < 24 || std::memcmp (p + 12, "IHDR", 4) != 0)
        return false;
    return fits (be32 (p + 16), be32 (p + 20));
}

bool jpegFits (const uint8_t* p, size_t n)
{
    size_t at = 2;
    while (at + 4 <= n)
    {
        if (p[at] != 0xFF)
            return false;
        const uint8_t marker = p[at + 1];
        if (marker == 0xFF)
        {
            ++at; // fill byte
            continue;
        }
        // Start, restart and TEM markers carry no length field, so only their two marker bytes are
        // stepped over.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
        {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return false; // image data before any frame header
        const unsigned segment = be16 (p + at + 2);
        if (segment < 2 || at + 2 + segment > n)
            return false;
        // Frame headers are the markers C0 to CF, except C4, C8 and CC. After the length come the
        // precision, then the height, then the width; for example, height bytes 01 E0 give 480.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
            return segment >= 7 && fits (be16 (p + at + 7), be16 (p + at + 5));
        at += 2 + segment;
    }
    return false;
}
}

bool artworkWithinDecodeBounds (const void* data, size_t length)
{
    if (data == nullptr || length == 0 || length > maxArtworkBytes)
        return false;
    const auto* p = static_cast<const uint8_t*> (data);
    static const uint8_t pngSignature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    if (length >= 8 && std::memcmp (p, pngSignature, 8) == 0)
        return pngFits (p, length);
    if (length >= 2 && p[0] == 0xFF && p[1] == 0xD8)
        return jpegFits (p, length);
    return false;
}
}
