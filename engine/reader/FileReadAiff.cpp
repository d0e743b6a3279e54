#include "engine/reader/FileReadAiff.h"
#include "engine/reader/PcmFrames.h"
#include <cstdio>
#include <cmath>
#include <cstring>

namespace common
{
namespace
{
uint32_t be32 (const uint8_t* p) { return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3]; }
uint16_t be16 (const uint8_t* p) { return (uint16_t) ((p[0] << 8) | p[1]); }

void diag (const char* text)
{
    std::printf ("%s\n", text);
    std::fflush (stdout);
}

void tagDiag (const char* tags)
{
    std::printf ("%s文字列異常\n", tags);
    std::fflush (stdout);
}

/** 80-bit IEEE 754 extended value, truncated to an integer (0 for anything out of range). */
int64_t extendedToInt (const uint8_t* p)
{
    const int exponent = ((p[0] & 0x7F) << 8) | p[1];
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = (mantissa << 8) | p[2 + i];
    if ((p[0] & 0x80) != 0 || mantissa == 0)
        return 0;
    const int shift = exponent - 16383 - 63;
    if (shift >= 0 || shift < -127)
        return 0; // far outside any sample rate
    const long double v = std::ldexp ((long double) mantissa, shift);
    return (int64_t) v;
}
}

bool FileReadAiff::open()
{
    dataOffset = 0;
    uint8_t b[18];
    if (readAt (0, b, 8) < 8 || std::memcmp (b, "FORM", 4) != 0)
    {
        tagDiag ("\"FORM\"");
        return false;
    }
    bool isAifc = false;
    if (readAt (8, b, 4) < 4 || (std::memcmp (b, "AIFF", 4) != 0 && std::memcmp (b, "AIFC", 4) != 0))
    {
        tagDiag ("\"AIFF\",\"AIFC\"");
        return false;
    }
    isAifc = std::memcmp (b, "AIFC", 4) == 0;
    const int64_t fileLength = input->getTotalLength();

    // A zero first id byte is the pad after an odd-sized chunk: step one byte.
    auto findChunk = [&] (int64_t offset, const char* id, uint32_t& size) -> int64_t {
        uint8_t h[8];
        while (offset >= 0 && offset + 8 <= fileLength && readAt (offset, h, 8) == 8)
        {
            size = be32 (h + 4);
            if (std::memcmp (h, id, 4) == 0)
                return offset;
            offset += h[0] == 0 ? 1 : (int64_t) size + 8;
        }
        return -1;
    };

    uint32_t commSize = 0;
    const int64_t commAt = findChunk (12, "COMM", commSize);
    if (commAt < 0)
    {
        tagDiag ("\"COMM\"");
        return false;
    }
    if (commSize < 18 || readAt (commAt + 8, b, 18) < 18)
    {
        diag ("フォーマット情報異常");
        return false;
    }
    const uint16_t ch = be16 (b);
    const uint16_t bits = be16 (b + 6);
    const int64_t rate = extendedToInt (b + 8);
    if ((rate != 44100 && rate != 48000) || (ch != 1 && ch != 2) || (bits != 16 && bits != 24))
    {
        diag ("フォーマット未サポート");
        return false;
    }
    sampleRate = (int) rate;
    channels = ch;
    bitsPerSample = (int16_t) bits;
    bytesPerSample = (uint16_t) (bits / 8);
    bitRate = (int) bits * ch * (int) rate;
    setScaleTo16Bit();

    if (isAifc && commSize >= 22)
    {
        uint8_t type[4];
        if (readAt (commAt + 8 + 18, type, 4) < 4)
        {
            tagDiag ("\"NONE\",\"twos\",\"sowt\"");
            input.reset();
            return false;
        }
        if (std::memcmp (type, "NONE", 4) == 0 || std::memcmp (type, "twos", 4) == 0)
            bigEndian = true;
        else if (std::memcmp (type, "sowt", 4) == 0)
            bigEndian = false;
        else
        {
            tagDiag ("\"NONE\",\"twos\",\"sowt\"");
            return false;
        }
    }

    uint32_t ssndSize = 0;
    const int64_t ssndAt = findChunk (commAt + (int64_t) commSize + 8, "SSND", ssndSize);
    if (ssndAt < 0)
    {
        tagDiag ("\"SSND\"");
        return false;
    }
    if (ssndSize == 0)
    {
        totalFrames = 0;
        return false;
    }
    dataOffset = ssndAt + 16;
    totalFrames = ssndSize < 8 ? 0 : (ssndSize - 8) / (uint32_t) (channels * bytesPerSample);
    conversion.assign ((size_t) bytesPerSample * channels * 512, 0);
    return true;
}

void FileReadAiff::read (uint32_t start, EngineFrame* destination, uint32_t count)
{
    readPcmFrames (input.get(), dataOffset, channels, bytesPerSample, bigEndian, totalFrames, conversion, scale,
                   start, destination, count);
}
}
