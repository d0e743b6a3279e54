/*
 * Opens a RIFF WAVE file by checking the RIFF and WAVE tags and reading the format fields from the
 * first "fmt " chunk, which it hands to takePcmFormat for acceptance. It then finds the "data"
 * chunk after the format chunk and sets dataOffset, totalFrames and the conversion buffer that the
 * inherited read uses.
 */
#include "engine/reader/FileReadWav.h"
#include "app/core/ByteOrder.h"
#include "engine/reader/ReaderSupport.h"
#include <cstring>

namespace common
{
using namespace readersupport;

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
    uint32_t fmtSize = 0;
    // Chunks are walked from offset 12, just past the RIFF header and WAVE tag, with little-endian
    // sizes and no pad-byte handling.
    const int64_t fmtAt = findChunk (12, "fmt ", fmtSize, false, false);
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
    const uint16_t formatTag = readU16LE (b);
    const uint16_t ch = readU16LE (b + 2);
    const uint32_t rate = readU32LE (b + 4);
    const uint16_t bits = readU16LE (b + 14);
    if (! takePcmFormat (rate, ch, bits, formatTag == 1))
        return false;

    uint32_t dataSize = 0;
    // The data chunk is searched for only after the format chunk: its offset, plus its 8-byte
    // header, plus fmtSize.
    const int64_t dataAt = findChunk (fmtAt + (int64_t) fmtSize + 8, "data", dataSize, false, false);
    if (dataAt < 0)
    {
        tagDiag ("\"data\"");
        return false;
    }
    dataOffset = dataAt + 8;
    // A partial frame at the end is dropped. For example, 16-bit stereo uses 4 bytes a frame, so a
    // data size of 10 gives 2 frames.
    totalFrames = dataSize / (uint32_t) (channels * bytesPerSample);
    conversion.assign ((size_t) bytesPerSample * channels * 512, 0);
    return true;
}
}
