#pragma once
#include "app/core/ByteOrder.h"
#include <cstdint>

namespace common
{
/** An MPEG audio frame header as the MP3 reader accepts it: MPEG-1 or MPEG-2 (not 2.5). */
struct Mp3Header
{
    int version = 0;     ///< 1 MPEG-1, 0 MPEG-2
    int layerBits = 0;   ///< 3 Layer I, 2 Layer II, 1 Layer III
    int bitRateIndex = 0, rateIndex = 0, padding = 0, channelMode = 0;
    int bitRate = 0;     ///< bit/s
    int sampleRate = 0;
    int samplesPerFrame = 0;
    int frameLength = 0; ///< bytes
    int channels() const noexcept { return channelMode == 3 ? 1 : 2; }
    int sideInfoSize() const noexcept { return version == 1 ? (channelMode == 3 ? 17 : 32) : (channelMode == 3 ? 9 : 17); }

    /** Parses 4 bytes; false when they are not an accepted header. */
    bool parse (const uint8_t* b) noexcept
    {
        static const int rates[2][3] = { { 22050, 24000, 16000 }, { 44100, 48000, 32000 } };
        static const int mpeg1[4][15] = {
            { 0 },
            { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },       // Layer III
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },      // Layer II
            { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 } }; // Layer I
        static const int mpeg2[15] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
        if (b[0] != 0xFF || b[1] < 0xF0)
            return false;
        version = (b[1] >> 3) & 1;
        layerBits = (b[1] >> 1) & 3;
        bitRateIndex = b[2] >> 4;
        rateIndex = (b[2] >> 2) & 3;
        padding = (b[2] >> 1) & 1;
        channelMode = b[3] >> 6;
        if (layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex > 2)
            return false;
        sampleRate = rates[version][rateIndex];
        bitRate = 1000 * (version == 1 ? mpeg1[layerBits][bitRateIndex] : mpeg2[bitRateIndex]);
        samplesPerFrame = version == 1 ? 1152 : 576;
        frameLength = padding + (int) ((samplesPerFrame / 8.0) * bitRate / sampleRate);
        return frameLength > 0;
    }

    static uint32_t signature (const uint8_t* b) noexcept
    {
        return readU32BE (b) & 0xFFFE0CC0u;
    }
};
}
