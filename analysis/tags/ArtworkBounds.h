#pragma once
#include <cstddef>

namespace analyzer
{
/** Largest embedded picture the artwork code decodes: its bytes, and each side in pixels. */
constexpr size_t maxArtworkBytes = 32u * 1024u * 1024u;
constexpr unsigned maxArtworkSide = 10000;

/** Whether a JPEG or PNG picture may be decoded: at most maxArtworkBytes long, and its header
    claims no side above maxArtworkSide. Reads only the header; a picture whose size cannot be
    found there (not JPEG or PNG, cut short, malformed) is refused. */
bool artworkWithinDecodeBounds (const void* data, size_t length);
}
