/*
 * Validates the FORM header and the AIFF or AIFC form type, then reads the channels, the sample
 * size and the extended-precision rate from COMM. For AIFC it takes the byte order from the
 * compression type, then locates the SSND samples. It leaves dataOffset, totalFrames and a
 * conversion buffer for the PCM base class.
 */
#include "engine/reader/FileReadAiff.h"
#include "app/core/ByteOrder.h"
#include "engine/reader/ReaderSupport.h"
#include <cstring>

namespace common
{
using namespace readersupport;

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
    uint32_t commSize = 0;
    const int64_t commAt = findChunk (12, "COMM", commSize, true, true);
    if (commAt < 0)
    {
        tagDiag ("\"COMM\"");
        return false;
    }
    // COMM must hold at least the channels (2 bytes), the frame count (4), the sample size (2) and
    // the 10-byte rate.
    if (commSize < 18 || readAt (commAt + 8, b, 18) < 18)
    {
        diag ("フォーマット情報異常");
        return false;
    }
    const uint16_t ch = readU16BE (b);
    const uint16_t bits = readU16BE (b + 6);
    const int64_t rate = extendedToInt (b + 8);
    if (! takePcmFormat (rate, ch, bits))
        return false;

    // Plain AIFF, or an AIFC COMM too short to hold a type, keeps the big-endian order set by the
    // constructor.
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
    // SSND is searched only after the COMM chunk's 8-byte header and its payload.
    const int64_t ssndAt = findChunk (commAt + (int64_t) commSize + 8, "SSND", ssndSize, true, true);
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
    // The SSND payload opens with a 4-byte offset and a 4-byte block size, so the samples start 16
    // bytes after the chunk header begins.
    dataOffset = ssndAt + 16;
    // For example, an SSND size of 4008 in 16-bit stereo gives (4008 - 8) / 4 = 1000 frames.
    totalFrames = ssndSize < 8 ? 0 : (ssndSize - 8) / (uint32_t) (channels * bytesPerSample);
    conversion.assign ((size_t) bytesPerSample * channels * 512, 0);
    return true;
}
}
