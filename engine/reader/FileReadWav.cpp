#include "engine/reader/FileReadWav.h"
#include "engine/reader/PcmFrames.h"
#include <cstdio>
#include <cmath>
#include <cstring>

namespace common
{
namespace
{
uint32_t le32 (const uint8_t* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }
uint16_t le16 (const uint8_t* p) { return (uint16_t) (p[0] | (p[1] << 8)); }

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

}

bool FileReadWav::open()
{
    dataOffset = 0;
    uint8_t b[18];
    if (readAt (0, b, 8) < 8 || std::memcmp (b, "RIFF", 4) != 0)
    {
        tagDiag ("\"RIFF\"");
        return false;
    }
    if (readAt (8, b, 4) < 4 || std::memcmp (b, "WAVE", 4) != 0)
    {
        tagDiag ("\"WAVE\"");
        return false;
    }
    const int64_t fileLength = input->getTotalLength();

    // Chunk walk: stops when a chunk does not fit in the file.
    auto findChunk = [&] (int64_t offset, const char* id, uint32_t& size) -> int64_t {
        uint8_t h[8];
        while (offset >= 0 && offset + 8 <= fileLength && readAt (offset, h, 8) == 8)
        {
            size = le32 (h + 4);
            if (std::memcmp (h, id, 4) == 0)
                return offset;
            offset += (int64_t) size + 8;
        }
        return -1;
    };

    uint32_t fmtSize = 0;
    const int64_t fmtAt = findChunk (12, "fmt ", fmtSize);
    if (fmtAt < 0)
    {
        tagDiag ("\"fmt\"");
        return false;
    }
    // 18 bytes are read even from the common 16-byte chunk (the last two are ignored); a chunk
    // too short to hold the format fields is refused.
    if (fmtSize < 16 || readAt (fmtAt + 8, b, 18) < 18)
    {
        diag ("フォーマット情報異常");
        return false;
    }
    const uint16_t formatTag = le16 (b);
    const uint16_t ch = le16 (b + 2);
    const uint32_t rate = le32 (b + 4);
    const uint16_t bits = le16 (b + 14);
    if ((rate != 44100 && rate != 48000) || (ch != 1 && ch != 2) || formatTag != 1 || (bits != 16 && bits != 24))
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

    uint32_t dataSize = 0;
    const int64_t dataAt = findChunk (fmtAt + (int64_t) fmtSize + 8, "data", dataSize);
    if (dataAt < 0)
    {
        tagDiag ("\"data\"");
        return false;
    }
    dataOffset = dataAt + 8;
    totalFrames = dataSize / (uint32_t) (channels * bytesPerSample);
    conversion.assign ((size_t) bitsPerSample * channels * 512, 0);
    return true;
}

void FileReadWav::read (uint32_t start, EngineFrame* destination, uint32_t count)
{
    readPcmFrames (input.get(), dataOffset, channels, bytesPerSample, false, totalFrames, conversion, scale,
                   start, destination, count);
}

}
