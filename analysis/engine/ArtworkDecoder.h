#pragma once
#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace analyzer
{
/** Decodes an artwork picture from outside input (tags, image files from drives): JPEG and PNG
    only, within the decode bounds. A JPEG is decoded with errors caught and refused when the
    decoder had to repair its data (cut short, corrupt entropy data), so a damaged cover gives
    an empty image rather than a grey-padded one. Empty image for anything else. Any thread. */
juce::Image decodeArtwork (const void* data, size_t size);
}
