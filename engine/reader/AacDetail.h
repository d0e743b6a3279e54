#pragma once
#include "app/core/ByteOrder.h"
#include "engine/reader/DynamicLibraryHandle.h"
#include "engine/reader/ReaderSupport.h"
#include <neaacdec.h>
#include <cstdint>
#include <cstring>

/*  The AAC decoder's entry points, resolved by name at every call, and the small helpers the
    two AAC readers share. Included by the AAC reader sources only.  */
namespace common
{
namespace aacdetail
{

inline constexpr size_t FEED_SIZE = 2048; // an AAC frame holds at most 6144 bits per channel
inline const int ADTS_RATES[12] = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000 };

using readersupport::diag;

template <typename Fn>
inline Fn faad (const char* name)
{
    return reinterpret_cast<Fn> (FaadDynamicLibraryHandle::instance().entry (name));
}

using OpenFn = NeAACDecHandle (*) ();
using GetConfFn = NeAACDecConfigurationPtr (*) (NeAACDecHandle);
using SetConfFn = unsigned char (*) (NeAACDecHandle, NeAACDecConfigurationPtr);
using InitFn = long (*) (NeAACDecHandle, unsigned char*, unsigned long, unsigned long*, unsigned char*);
using Init2Fn = char (*) (NeAACDecHandle, unsigned char*, unsigned long, unsigned long*, unsigned char*);
using DecodeFn = void* (*) (NeAACDecHandle, NeAACDecFrameInfo*, unsigned char*, unsigned long);
using CloseFn = void (*) (NeAACDecHandle);

inline constexpr uint32_t fourcc (const char* t) { return ((uint32_t) (uint8_t) t[0] << 24) | ((uint32_t) (uint8_t) t[1] << 16) | ((uint32_t) (uint8_t) t[2] << 8) | (uint8_t) t[3]; }

struct AdtsHeader
{
    int profile = 0, rateIndex = 0, channelConfig = 0, frameLength = 0;
    /** The first 4 bytes: sync, layer 0, rate index at most 11. */
    bool parse4 (const uint8_t* b)
    {
        if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0 || ((b[1] >> 1) & 3) != 0)
            return false;
        profile = b[2] >> 6;
        rateIndex = (b[2] >> 2) & 0xF;
        channelConfig = ((b[2] & 1) << 2) | (b[3] >> 6);
        return rateIndex <= 11;
    }
};

class BitReader
{
public:
    BitReader (const uint8_t* d, size_t n) : data (d), bits (n * 8) {}
    bool has (size_t pos, int count) const { return pos + (size_t) count <= bits; }
    uint32_t get (size_t pos, int count) const
    {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i)
        {
            const size_t b = pos + (size_t) i;
            v = (v << 1) | ((data[b / 8] >> (7 - b % 8)) & 1u);
        }
        return v;
    }

private:
    const uint8_t* data;
    size_t bits;
};
}
}
