/*
 * Turns artwork bytes into a juce::Image. decodeArtwork refuses short or out-of-bounds input,
 * sends data opening with FF D8 down the libjpeg path and anything else to JUCE's PNG reader. On
 * the JPEG path, decodeJpegRgb runs libjpeg with a handler that jumps back out of any fatal error
 * and a message hook that counts warnings. Its rows are accepted only when every scanline was read
 * without a warning, and decodeJpeg then copies those RGB rows into an image.
 */
#include "analysis/engine/ArtworkDecoder.h"

#include "analysis/tags/ArtworkBounds.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace analyzer
{
namespace
{
struct JpegErrors
{
    // First member, so the error pointer libjpeg holds can be cast back to the whole struct to
    // reach jump.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires error_exit not to return; the jump lands at the setjmp in decodeJpegRgb, which
// destroys the decoder and returns false.
extern "C" void onJpegError (j_common_ptr info) { std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1); }

extern "C" void onJpegMessage (j_common_ptr info, int level)
{
    // Negative levels are warnings about data libjpeg worked around; counting them lets
    // decodeJpegRgb refuse such images. Trace messages are ignored.
    if (level < 0)
        ++info->err->num_warnings;
}

// Replaces the default printing of messages with nothing.
extern "C" void onJpegOutput (j_common_ptr) {}

// The decoding proper, in C terms: no object with a destructor lives in this frame, so the
// error jump skips nothing. RGB rows into pixels; false on any error or repaired data.
bool decodeJpegRgb (const unsigned char* data, size_t size, std::vector<unsigned char>& pixels, unsigned& width,
                    unsigned& height)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = onJpegError;
    errors.manager.emit_message = onJpegMessage;
    errors.manager.output_message = onJpegOutput;
    // Nonzero only when onJpegError jumps back here from a libjpeg call below.
    if (setjmp (errors.jump) != 0)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }
    jpeg_create_decompress (&info);
    jpeg_mem_src (&info, data, (unsigned long) size);
    // The sides are checked from the header before decompression, so the pixel buffer stays within
    // maxArtworkSide squared times 3 bytes.
    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0
        || info.image_width > maxArtworkSide || info.image_height > maxArtworkSide)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress (&info);
    if (info.output_components != 3)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }
    width = info.output_width;
    height = info.output_height;
    pixels.resize ((size_t) width * height * 3);
    while (info.output_scanline < info.output_height)
    {
        // Each scanline is written straight into its place in pixels, width times 3 bytes per row.
        JSAMPROW row = pixels.data() + (size_t) info.output_scanline * width * 3;
        // A short read ends the loop; the scanline count below then marks the image incomplete.
        if (jpeg_read_scanlines (&info, &row, 1) != 1)
            break;
    }
    // finish_decompress runs only for a complete image; destroy releases the decoder either way.
    const bool complete = info.output_scanline == info.output_height;
    if (complete)
        jpeg_finish_decompress (&info);
    const bool clean = complete && errors.manager.num_warnings == 0;
    jpeg_destroy_decompress (&info);
    return clean;
}

juce::Image decodeJpeg (const void* data, size_t size)
{
    std::vector<unsigned char> pixels;
    unsigned width = 0, height = 0;
    if (! decodeJpegRgb (static_cast<const unsigned char*> (data), size, pixels, width, height))
        return {};
    // Not cleared, since every pixel is set below.
    juce::Image image (juce::Image::RGB, (int) width, (int) height, false);
    juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
    for (unsigned y = 0; y < height; ++y)
    {
        const unsigned char* source = pixels.data() + (size_t) y * width * 3;
        for (unsigned x = 0; x < width; ++x, source += 3)
            bitmap.setPixelColour ((int) x, (int) y, juce::Colour (source[0], source[1], source[2]));
    }
    return image;
}
}

juce::Image decodeArtwork (const void* data, size_t size)
{
    if (data == nullptr || size < 4 || ! artworkWithinDecodeBounds (data, size))
        return {};
    const auto* b = static_cast<const unsigned char*> (data);
    if (b[0] == 0xFF && b[1] == 0xD8)
        return decodeJpeg (data, size);
    juce::PNGImageFormat png;
    juce::MemoryInputStream in (data, size, false);
    // Anything that is not a JPEG is decoded only when JUCE's PNG format recognises its header.
    return png.canUnderstand (in) ? juce::ImageFileFormat::loadFrom (data, size) : juce::Image();
}
}
