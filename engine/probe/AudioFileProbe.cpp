/*
 * Identifies an audio file from its extension and fills an AudioFileInfo from its headers, read
 * through a block-cached reader. MPEG and ADTS streams are located by three consistent frames in a
 * row after any ID3v2 tag, MP4 files by walking their box tree down to the sample tables, and WAV
 * and AIFF files by their chunk lists. Durations are stored in 1/75 second units, derived from
 * sample counts and the RATE_TABLE index. scanMp3Frames walks frames one by one to find a frame's
 * byte offset, and fillMp3SeekTable uses it to build an evenly spaced seek index for variable bit
 * rate MPEG files.
 */
#include "engine/probe/AudioFileProbe.h"
#include "app/core/ByteOrder.h"
#include "engine/reader/ReaderSupport.h"
#include <algorithm>
#include <cstring>
#include <string>

namespace
{
// Sample rates a file may have. Each probe stores the position of its rate here as info.rateIndex,
// and a rate that is not listed makes the probe fail.
const int RATE_TABLE[12] = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000 };

// Linear search of RATE_TABLE, e.g. 44100 gives 4 and 22000 gives -1.
int rateIndexOf (int64_t rate)
{
    for (int i = 0; i < 12; ++i)
        if (RATE_TABLE[i] == rate)
            return i;
    return -1;
}

using common::readU16BE;
using common::readU32BE;
using common::readU16LE;
using common::readU32LE;

/** Reads a FILE in aligned blocks, each call with its own cache. */
class BlockReader
{
public:
    // The cache holds one aligned block; cachedStart begins at -1, so the first read always loads
    // a block.
    BlockReader (FILE* f, int block) : file (f), blockSize (block), cache ((size_t) block) {}

    /** Copies up to n bytes at pos; returns the bytes available. */
    int read (int64_t pos, uint8_t* out, int n)
    {
        int got = 0;
        while (got < n)
        {
            const int64_t at = pos + got;
            // Aligns down to the block holding this byte, e.g. with 2048-byte blocks byte 5000
            // lies in the block starting at 4096.
            const int64_t blockStart = at - at % blockSize;
            // Only a change of block refills the cache, so consecutive small reads within one
            // block cost a single seek and fread.
            if (blockStart != cachedStart)
            {
                cachedStart = blockStart;
                // A null file or a failed seek leaves the block empty, so the loop stops below
                // instead of copying stale bytes.
                cachedLength = 0;
                if (file != nullptr && fseeko (file, (off_t) blockStart, SEEK_SET) == 0)
                    cachedLength = (int) std::fread (cache.data(), 1, (size_t) blockSize, file);
            }
            const int offset = (int) (at - blockStart);
            // Past the end of the file the block is short and the copy stops early; callers
            // compare the returned count with what they asked for.
            if (offset >= cachedLength)
                break;
            // Copies up to the end of the cached block; a read spanning two blocks continues in
            // the next pass with the following block.
            const int take = std::min (n - got, cachedLength - offset);
            std::memcpy (out + got, cache.data() + offset, (size_t) take);
            got += take;
        }
        return got;
    }

private:
    FILE* file;
    int blockSize;
    std::vector<uint8_t> cache;
    int64_t cachedStart = -1;
    int cachedLength = 0;
};

// Measures the file by seeking to its end, then rewinds to offset 0; returns -1 for a null file or
// a failed seek.
int64_t fileSizeOf (FILE* f)
{
    if (f == nullptr || fseeko (f, 0, SEEK_END) != 0)
        return -1;
    const auto s = (int64_t) ftello (f);
    fseeko (f, 0, SEEK_SET);
    return s;
}

// --- MPEG headers --------------------------------------------------------------------------
struct MpegHeader
{
    int kind = 0;   // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
    int layer = 0;  // 1..3
    int bitRate = 0; // kbit/s
    int rate = 0;
    int rateIndex = 0;
    int padding = 0;
    // Frame length in bytes as computed by parse; samples is the number of samples per frame.
    int length = 0;
    int samples = 0;

    // Decodes four header bytes using the MPEG audio header layout. It fails on the reserved
    // version, the reserved layer, bit rate index 0 or 15, the reserved sample rate index, and a
    // resulting rate that is not in RATE_TABLE.
    bool parse (const uint8_t* b)
    {
        // A second byte of at least 0xE0 has its top three bits set, which completes the frame
        // sync begun by the 0xFF byte.
        if (b[0] != 0xFF || b[1] < 0xE0)
            return false;
        const int v = (b[1] >> 3) & 3;
        const int l = (b[1] >> 1) & 3;
        const int bi = b[2] >> 4, si = (b[2] >> 2) & 3;
        if (v == 1 || l == 0 || bi == 0 || bi == 15 || si == 3)
            return false;
        // Version bits 3, 2 and 0 map to kind 1, 2 and 3. The layer bits run in reverse, so bits 3
        // give layer 1.
        kind = v == 3 ? 1 : (v == 2 ? 2 : 3);
        layer = 4 - l;
        static const int r1[3] = { 44100, 48000, 32000 };
        // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it, e.g. rate index 0 gives 22050
        // for MPEG-2.
        rate = r1[si] / (kind == 1 ? 1 : (kind == 2 ? 2 : 4));
        static const int b1[3][15] = {
            { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
            { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } };
        static const int b2[2][15] = {
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } };
        // MPEG-1 has one bit rate row per layer; the other versions share one row for layer 1 and
        // another for layers 2 and 3.
        bitRate = kind == 1 ? b1[layer - 1][bi] : b2[layer == 1 ? 0 : 1][bi];
        padding = (b[2] >> 1) & 1;
        rateIndex = rateIndexOf (rate);
        // Worked example for layer 3: MPEG-1 at 128 kbit/s and 44100 Hz gives 128*144000/44100 =
        // 417 bytes, or 418 with padding.
        if (layer == 1)
            length = (bitRate * 12000 / rate + padding) * 4;
        else
            length = bitRate * 144000 / rate / (kind == 1 ? 1 : 2) + padding;
        samples = layer == 1 ? 384 : (kind == 1 ? 1152 : 576);
        // The header counts only with a positive length and a listed rate.
        return length > 0 && rateIndex >= 0;
    }
};

// Two headers match when their second bytes agree apart from the lowest bit, their sample rate
// bits agree, and their fourth bytes agree outside bits 4 and 5. Bit rate and padding may differ
// between them.
bool mpegConsistent (const uint8_t* h, const uint8_t* first)
{
    return h[0] == 0xFF && first[0] == 0xFF && (h[1] | 1) == (first[1] | 1) && ((h[2] >> 2) & 3) == ((first[2] >> 2) & 3)
        && (h[3] & 0xCF) == (first[3] & 0xCF);
}

// Checks a 12-bit sync, layer bits of 0, and a sampling index of at most 11, the last index of
// RATE_TABLE.
bool adtsValid (const uint8_t* b)
{
    return b[0] == 0xFF && (b[1] & 0xF0) == 0xF0 && ((b[1] >> 1) & 3) == 0 && ((b[2] >> 2) & 0xF) <= 11;
}

// The 13-bit frame length, spread over bytes 3 to 5.
int adtsLength (const uint8_t* b) { return ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5); }

// Clears the low four bits of byte 3, which include the top two frame length bits, so frames of
// one stream compare equal despite different lengths.
uint32_t adtsMasked (const uint8_t* b) { return readU32LE (b) & 0xF0FFFFFFu; }

/** Frame length at a byte for the scans; 0 when no frame consistent with the first starts there. */
int frameLengthAt (const AudioFileInfo& info, const uint8_t* b)
{
    // For ADTS, the masked first four bytes must equal the stored first header, so a stray sync or
    // a frame of another stream is rejected. Lengths of 11 bytes or less count as no frame.
    if (info.kind == 4)
    {
        if (adtsMasked (b) == readU32LE (info.firstHeader) && adtsValid (b) && adtsLength (b) > 11)
            return adtsLength (b);
        return 0;
    }
    MpegHeader h;
    // An MPEG frame must match the first header and be 25 to 1441 bytes long.
    if (h.parse (b) && mpegConsistent (b, info.firstHeader) && h.length >= 25 && h.length <= 1441)
        return h.length;
    return 0;
}

// Rounds samples*75/rate up, e.g. 44100 samples at 44100 Hz give 75. A rate of 0 gives the
// all-ones value that marks an unknown duration.
uint32_t durationOf (uint64_t samples, int rate)
{
    return rate > 0 ? (uint32_t) ((samples * 75 + (uint64_t) rate - 1) / (uint64_t) rate) : 0xFFFFFFFFu;
}

/** Sample count and duration from a frame count. */
uint64_t samplesFromFrames (AudioFileInfo& info, uint64_t n, bool setDuration)
{
    uint64_t samples;
    // A rate index past the table gives rate 0 and so the all-ones duration. MPEG frames count
    // 1152 samples for kind 1 and 576 otherwise, whatever the layer.
    int rate = info.rateIndex < 12 ? RATE_TABLE[info.rateIndex] : 0;
    if (info.kind == 4)
    {
        // ADTS frames hold 1024 samples. At index 6 or higher without sbr, both the sample count
        // and the rate double, so the duration stays the same: 10 frames at 22050 Hz become 20480
        // samples at 44100 Hz, still 35 units.
        samples = n * 1024;
        if (info.rateIndex >= 6 && info.sbr == 0)
        {
            samples *= 2;
            rate *= 2;
        }
    }
    else
        samples = n * 1152 / (info.kind == 1 ? 1 : 2);
    if (setDuration)
        info.duration = durationOf (samples, rate);
    return samples;
}

// Shrinks dataLength by a trailing 128-byte ID3v1 tag and moves dataStart past a leading ID3v2
// tag. id3v1From is the smallest file size at which the tail check is made.
void applyTags (BlockReader& r, AudioFileInfo& info, int64_t fileSize, int64_t id3v1From)
{
    uint8_t t[10];
    if (fileSize >= id3v1From && r.read (fileSize - 128, t, 3) == 3 && std::memcmp (t, "TAG", 3) == 0)
        info.dataLength -= 128;
    if (r.read (0, t, 10) == 10 && std::memcmp (t, "ID3", 3) == 0)
    {
        // Only major versions 2 to 4 with revision 0 are accepted, plus revision 1 on version 3.
        // The synchsafe size excludes the 10-byte tag header, which is added here.
        const bool known = (t[3] == 2 || t[3] == 3 || t[3] == 4) && (t[4] == 0 || (t[3] == 3 && t[4] == 1));
        const uint32_t size = common::readersupport::synchsafe32 (t + 6);
        if (known && size != 0)
            info.dataStart = 10 + size;
    }
}

/** Finds three consistent frames in a row from the data start; -1 when none within 0x80000 bytes. */
int64_t findFirstFrame (BlockReader& r, AudioFileInfo& info, bool adts, int64_t end)
{
    // Candidates are tried one byte at a time, at most 0x80000 bytes past the data start.
    const int64_t limit = (int64_t) info.dataStart + 0x80000;
    int64_t p = info.dataStart;
    uint8_t b[8];
    while (p < end && p <= limit)
    {
        // A read of fewer than 6 bytes means the end of the file, so no frame is found.
        if (r.read (p, b, 8) < 6)
            return -1;
        MpegHeader h;
        const bool valid = adts ? adtsValid (b) && adtsLength (b) > 11 : h.parse (b);
        if (! valid)
        {
            ++p;
            continue;
        }
        // The candidate becomes the reference header that frameLengthAt compares later frames to.
        // For ADTS it is stored in masked form so it matches adtsMasked.
        std::memcpy (info.firstHeader, b, 4);
        if (adts)
        {
            const uint32_t m = adtsMasked (b);
            info.firstHeader[0] = (uint8_t) (m & 0xFF); info.firstHeader[1] = (uint8_t) (m >> 8);
            info.firstHeader[2] = (uint8_t) (m >> 16); info.firstHeader[3] = (uint8_t) (m >> 24);
        }
        // kind is set to the candidate's so that frameLengthAt takes the right branch; it is
        // restored if the candidate fails.
        const int kindSave = info.kind;
        info.kind = adts ? 4 : h.kind;
        // Two more frames are needed, each where the previous one ends. A mismatch steps one byte
        // on, and more than 10 misses reject the candidate.
        int count = 1, misses = 0;
        int64_t q = p + (adts ? adtsLength (b) : h.length);
        while (count < 3 && misses <= 10)
        {
            uint8_t c[8];
            // Running out of data while confirming gives up the whole search, not just this
            // candidate.
            if (q >= end || r.read (q, c, 8) < 6)
                return -1;
            const int len = adts ? (adtsMasked (c) == adtsMasked (b) && adtsValid (c) ? adtsLength (c) : 0) : frameLengthAt (info, c);
            if (len > (adts ? 11 : 0))
            {
                ++count;
                q += len;
            }
            else
            {
                ++misses;
                ++q;
            }
        }
        if (count >= 3)
            return p;
        info.kind = kindSave;
        ++p;
    }
    return -1;
}

// Returns 0 and fills info on success, or -1. The returned count is the frame count times 1152 or
// 576.
int probeMpeg (BlockReader& r, AudioFileInfo& info, int64_t fileSize, uint32_t* count)
{
    if (fileSize < 24)
        return -1;
    info.fileSize = (int32_t) fileSize;
    info.dataLength = (uint32_t) fileSize;
    // For files of 128 bytes or fewer, the threshold lies above the file size, so no ID3v1 check
    // is made.
    if (fileSize > 128)
        applyTags (r, info, fileSize, 129);
    else
        applyTags (r, info, fileSize, fileSize + 1);
    // The data runs from the first frame to the end of the file or to a trailing ID3v1 tag; an
    // ID3v2 tag in front is no part of it.
    const int64_t end = info.dataLength;
    // The search starts at dataStart, which applyTags may have moved past an ID3v2 tag.
    const int64_t first = findFirstFrame (r, info, false, end);
    if (first < 0)
        return -1;
    uint8_t b[4];
    r.read (first, b, 4);
    MpegHeader h;
    // The confirmed first frame is reparsed; info takes its version, layer, flag bits and rate
    // index.
    h.parse (b);
    info.kind = (uint8_t) h.kind;
    info.layer = (uint8_t) h.layer;
    info.copyright = (b[3] >> 3) & 1;
    info.original = (b[3] >> 2) & 1;
    info.emphasis = (b[3] & 3) == 1;
    // Channel mode 3 is a single channel; every other mode counts as two.
    info.channels = (b[3] >> 6) == 3 ? 1 : 2;
    info.rateIndex = (uint8_t) h.rateIndex;
    info.dataLength = (uint32_t) (end - first);
    info.dataStart = (uint32_t) first;
    std::memcpy (info.firstHeader, b, 4);

    std::vector<uint8_t> head (2048, 0);
    r.read (first, head.data(), 2048);
    // Looks for a Xing tag at six fixed offsets into the first frame and for a VBRI tag at offset
    // 36; either one marks the file as variable bit rate.
    for (int off : { 13, 21, 36, 11, 19, 34 })
        if (std::memcmp (head.data() + off, "Xing", 4) == 0)
            info.variableBitRate = true;
    if (std::memcmp (head.data() + 36, "VBRI", 4) == 0)
        info.variableBitRate = true;

    info.bitRate = (int16_t) h.bitRate;
    if (! info.variableBitRate)
    {
        // Without such a tag, up to 51 consecutive frames are sampled from the start of the data
        // and then from its middle. A frame whose bit rate index differs from the first header's
        // marks the file as variable and ends the sampling.
        for (int64_t from : { (int64_t) info.dataStart, (int64_t) info.dataStart + info.dataLength / 2 })
        {
            int64_t p = from, firstAt = -1, lastAt = -1;
            int seen = 0;
            const int64_t stop = (int64_t) info.dataStart + info.dataLength;
            while (seen < 51 && p < stop)
            {
                uint8_t c[4];
                if (r.read (p, c, 4) < 4)
                    break;
                const int len = frameLengthAt (info, c);
                if (len == 0)
                {
                    if (seen > 0)
                        break; // consecutive frames only
                    ++p;
                    continue;
                }
                if ((c[2] >> 4) != (info.firstHeader[2] >> 4))
                    info.variableBitRate = true;
                if (firstAt < 0)
                    firstAt = p;
                lastAt = p;
                ++seen;
                p += len;
            }
            // When the first header's sample rate bits are 0 and the sampled frames are evenly
            // spaced, that spacing becomes the constant frame length, e.g. 51 frames spanning
            // 20850 bytes give 417.
            if (((info.firstHeader[2] >> 2) & 3) == 0 && seen >= 2 && (lastAt - firstAt) % (seen - 1) == 0)
                info.constantFrameLength = (uint16_t) ((lastAt - firstAt) / (seen - 1));
            if (info.variableBitRate)
                break;
        }
    }
    if (info.variableBitRate)
    {
        // A variable bit rate file keeps an unknown duration until scanMp3Frames counts its
        // frames.
        info.bitRate = -1;
        info.duration = 0xFFFFFFFFu;
    }
    else
    {
        const int rate = RATE_TABLE[info.rateIndex];
        uint64_t frames;
        // With a constant frame length the frame count is an exact division. Otherwise the nominal
        // length, plus one byte when padded and the rate bits are non-zero, divides dataLength,
        // with a 0.1 nudge before truncation.
        if (info.constantFrameLength != 0)
            frames = info.dataLength / info.constantFrameLength;
        else
        {
            double len = (double) h.bitRate * (info.kind == 1 ? 144000.0 : 72000.0) / rate;
            if (((b[2] >> 2) & 3) != 0 && h.padding)
                len += 1.0;
            if (len <= 0)
                return -1;
            frames = (uint64_t) (info.dataLength / len + 0.1);
        }
        // Duration uses the header's samples per frame, e.g. 1000 frames of 1152 at 44100 Hz give
        // 1960 units.
        info.duration = durationOf (frames * (uint64_t) h.samples, rate);
        if (count != nullptr)
            *count = (uint32_t) (frames * (info.kind == 1 ? 1152 : 576));
    }
    info.probed = true;
    return 0;
}

// ADTS data is delimited like MPEG data. The frame count is not computed here, so the duration and
// bit rate stay unknown and the stream counts as variable.
int probeAdts (BlockReader& r, AudioFileInfo& info, int64_t fileSize)
{
    // Files under 15 bytes are refused; the ID3v1 check is made only from 144 bytes on.
    if (fileSize < 15)
        return -1;
    if (fileSize >= 144)
        applyTags (r, info, fileSize, 144);
    else
        applyTags (r, info, fileSize, fileSize + 1);
    const int64_t end = info.dataLength; // as for MPEG: up to the end or a trailing ID3v1 tag
    const int64_t first = findFirstFrame (r, info, true, end);
    if (first < 0)
        return -1;
    uint8_t b[4];
    r.read (first, b, 4);
    info.kind = 4;
    info.layer = 3;
    // The channel configuration spans the low bit of byte 2 and the top two bits of byte 3.
    info.channels = (uint8_t) (((b[2] & 1) << 2) | (b[3] >> 6));
    // The 4-bit sampling index maps straight into RATE_TABLE, which adtsValid limited to 0..11.
    info.rateIndex = (uint8_t) ((b[2] >> 2) & 0xF);
    info.dataLength = (uint32_t) (end - first);
    info.dataStart = (uint32_t) first;
    info.duration = 0xFFFFFFFFu;
    info.variableBitRate = true;
    info.bitRate = -1;
    info.probed = true;
    return 0;
}

// --- MP4 -------------------------------------------------------------------------------------
struct Mp4Walk
{
    BlockReader& r;
    AudioFileInfo& info;
    int64_t fileSize;
    // haveOffset is set once a chunk offset table has set dataStart, haveSizes once stsz was seen,
    // videoSeen once a video handler was found, and trackIsSound for the current track's handler.
    bool haveOffset = false, haveSizes = false, videoSeen = false, soundTrack = false, trackIsSound = false;
    bool isMp4a = false, hasData = false;
    // timeScale keeps the first mdhd time scale. soundRate is that value when the first sound
    // handler appears, halved by sbrFromEsds when the config rate is half of it.
    uint32_t timeScale = 0, soundRate = 0, sampleCount = 0, sampleSize = 0;
    int depth = 0;

    // Walks the boxes of one level and recurses only along moov, trak, mdia, minf and stbl, with
    // parent numbering the levels 0 to 5. Each box directly inside stbl goes to table, and nesting
    // deeper than 16 fails.
    bool walk (int64_t start, int64_t length, uint32_t parent)
    {
        if (++depth > 16)
            return false;
        int64_t d = 0;
        while (d + 8 <= length)
        {
            uint8_t h[8];
            if (r.read (start + d, h, 8) < 8)
                break;
            const uint32_t size = readU32BE (h);
            // An empty box (size 8, such as "free") is legal and skipped; smaller sizes and
            // boxes reaching past their parent end the walk.
            if (size < 8 || (int64_t) size > length - d)
                return false;
            // Box sizes are read as 32 bits only; size 1 is below 8 and so ends the walk.
            const int64_t payload = start + d + 8, plen = size - 8;
            const std::string type (reinterpret_cast<const char*> (h + 4), 4);
            bool ok = true;
            if (type == "moov" && parent == 0)
                ok = walk (payload, plen, 1);
            else if (type == "mdat" && parent == 0 && ! hasData)
            {
                // Only the first top-level mdat counts. Its payload becomes the data unless a
                // chunk offset table has already set dataStart.
                hasData = true;
                info.dataLength = (uint32_t) plen;
                if (! haveOffset)
                    info.dataStart = (uint32_t) payload;
            }
            else if (type == "trak" && parent == 1 && ! videoSeen)
                ok = walk (payload, plen, 2);
            else if (type == "mdia" && parent == 2)
                ok = walk (payload, plen, 3);
            else if (type == "mdhd" && parent == 3)
            {
                // mdhd must be 32 or 44 bytes, the sizes for version 0 and version 1; the time
                // scale sits at payload offset 12 or 20 by version.
                if (size != 32 && size != 44)
                    return false;
                uint8_t m[24];
                if (r.read (payload, m, 24) < 24)
                    return false;
                if (timeScale == 0)
                    timeScale = readU32BE (m + (m[0] == 1 ? 20 : 12));
            }
            else if (type == "hdlr" && parent == 3)
            {
                uint8_t m[12];
                if (r.read (payload, m, 12) < 12)
                    return false;
                // A video handler marks the file as having no sound track, clears isMp4a and ends
                // this mdia walk early; later trak boxes are then not entered.
                if (std::memcmp (m + 8, "vide", 4) == 0)
                {
                    videoSeen = true;
                    info.noSoundTrack = 1;
                    isMp4a = false;
                    return true;
                }
                // Only the first sound handler sets soundRate, and minf is entered only under a
                // sound handler.
                trackIsSound = std::memcmp (m + 8, "soun", 4) == 0 && soundRate == 0;
                if (trackIsSound)
                    soundRate = timeScale;
            }
            else if (type == "minf" && parent == 3 && trackIsSound)
                ok = walk (payload, plen, 4);
            else if (type == "stbl" && parent == 4)
                ok = walk (payload, plen, 5);
            else if (parent == 5)
                ok = table (type, payload, size);
            if (! ok)
                return false;
            d += size;
        }
        --depth;
        return true;
    }

    bool table (const std::string& type, int64_t payload, uint32_t size)
    {
        uint8_t m[16];
        // With sample size 0, stsz lists one 4-byte size per sample after 12 header bytes, so the
        // box must be exactly 20 + 4*count bytes. Its table position and count go to mp4Tables[0]
        // and [1].
        if (type == "stsz")
        {
            if (r.read (payload, m, 12) < 12)
                return false;
            sampleSize = readU32BE (m + 4);
            if (sampleSize == 0)
            {
                sampleCount = readU32BE (m + 8);
                if ((uint64_t) sampleCount * 4 + 20 != size)
                    return false;
                info.mp4Tables[0] = (uint32_t) payload + 12;
                info.mp4Tables[1] = sampleCount;
            }
            // A fixed sample size leaves probeMp4 to derive the frame count from dataLength.
            haveSizes = true;
        }
        else if (type == "stsc" || type == "stco" || type == "co64")
        {
            if (r.read (payload, m, 12) < 8)
                return false;
            // stsc entries are 12 bytes, stco entries 4 and co64 entries 8, and the box size must
            // equal 16 + n*width, e.g. 416 bytes for an stco with 100 entries.
            const uint32_t n = readU32BE (m + 4);
            const uint64_t width = type == "stsc" ? 12 : (type == "stco" ? 4 : 8);
            if ((uint64_t) n * width + 16 != size)
                return false;
            if (type == "stsc")
            {
                info.mp4Tables[2] = (uint32_t) payload + 8;
                info.mp4Tables[3] = n;
            }
            else
            {
                info.chunkOffsets64 = type == "co64";
                info.mp4Tables[4] = (uint32_t) payload + 8;
                info.mp4Tables[5] = n;
                // The first chunk offset moves dataStart. If mdat came first, dataLength shrinks
                // by the gap so the data still ends where mdat ends.
                if (n > 0 && ! haveOffset)
                {
                    // For co64, only the low 32 bits of the first offset are used.
                    const uint32_t off = type == "stco" ? readU32BE (m + 8) : (r.read (payload + 8, m, 8) == 8 ? readU32BE (m + 4) : 0);
                    if (hasData && off > info.dataStart)
                        info.dataLength -= std::min (info.dataLength, off - info.dataStart);
                    info.dataStart = off;
                    haveOffset = true;
                }
            }
        }
        else if (type == "stsd")
        {
            // The first sample entry begins 8 bytes into stsd: its type is at offset 12 and its
            // channel count at offset 32.
            uint8_t e[44];
            if (r.read (payload, e, 44) < 44)
                return false;
            isMp4a = std::memcmp (e + 12, "mp4a", 4) == 0;
            if (isMp4a)
            {
                const uint16_t ch = readU16BE (e + 16 + 16);
                if (ch == 1 || ch == 2)
                    info.channels = (uint8_t) ch;
                // The esds search starts 36 bytes into the sample entry and covers the rest of its
                // stated size.
                sbrFromEsds (payload + 8 + 36, (int64_t) readU32BE (e + 8) - 36);
            }
        }
        return true;
    }

    /** Follows esds to the AudioSpecificConfig's sampling index. */
    void sbrFromEsds (int64_t at, int64_t len)
    {
        // Reads at most 4096 bytes and scans for the esds name. Descriptor lengths use 7-bit
        // groups with a continuation bit, read by the length lambda, at most four bytes.
        std::vector<uint8_t> box ((size_t) std::clamp<int64_t> (len, 0, 4096));
        const int n = r.read (at, box.data(), (int) box.size());
        for (int i = 0; i + 8 < n; ++i)
        {
            if (std::memcmp (box.data() + i + 4, "esds", 4) != 0)
                continue;
            size_t p = (size_t) i + 12;
            auto length = [&] {
                uint32_t v = 0;
                for (int k = 0; k < 4 && p < (size_t) n; ++k)
                {
                    const uint8_t c = box[p++];
                    v = (v << 7) | (c & 0x7F);
                    if (! (c & 0x80))
                        break;
                }
                return v;
            };
            if (p >= (size_t) n)
                return;
            // A descriptor tagged 3 is skipped with 3 more bytes, any other tag with 2. Then a tag
            // 4 descriptor with 13 fixed bytes must follow, then a tag 5 descriptor.
            if (box[p++] == 3) { length(); p += 3; } else { length(); p += 2; }
            if (p >= (size_t) n || box[p++] != 4)
                return;
            length();
            p += 13;
            if (p >= (size_t) n || box[p++] != 5)
                return;
            length();
            if (p + 2 > (size_t) n)
                return;
            // The 4-bit sampling index straddles two bytes: the low 3 bits of the first and the
            // top bit of the second.
            const int idx = ((box[p] & 7) << 1) | (box[p + 1] >> 7);
            // When the config rate is exactly half the track time scale, soundRate drops to it and
            // sbr is set, e.g. index 6 (24000 Hz) against a time scale of 48000.
            if (idx < 12 && (uint32_t) RATE_TABLE[idx] * 2 == soundRate)
            {
                soundRate = (uint32_t) RATE_TABLE[idx];
                info.sbr = 1;
            }
            return;
        }
    }
};

int probeMp4 (BlockReader& r, AudioFileInfo& info, int64_t fileSize, uint32_t* count)
{
    info.dataLength = (uint32_t) fileSize;
    info.fileSize = (int32_t) fileSize;
    Mp4Walk w { r, info, fileSize };
    // Fails when the walk meets a malformed box or finds no stsz.
    if (! w.walk (0, fileSize, 0) || ! w.haveSizes)
        return -1;
    std::memset (info.firstHeader, 0, 4);
    info.kind = 4;
    // Layer 3 marks an mp4a sample entry with an mdat present; otherwise the layer is 0.
    info.layer = (w.isMp4a && w.hasData) ? 3 : 0;
    // Without a sound track rate, neither a duration nor a count is set.
    if (w.soundRate != 0)
    {
        const int idx = rateIndexOf (w.soundRate);
        if (idx < 0)
            return -1;
        info.rateIndex = (uint8_t) idx;
        // Frames are the stsz count, or dataLength divided by a fixed sample size.
        // samplesFromFrames then turns them into samples and a duration.
        const uint64_t frames = w.sampleSize == 0 ? w.sampleCount : info.dataLength / w.sampleSize;
        const uint64_t samples = samplesFromFrames (info, frames, true);
        if (count != nullptr)
            *count = (uint32_t) samples;
    }
    info.variableBitRate = true;
    info.bitRate = -1;
    info.probed = true;
    return 0;
}

// --- WAV and AIFF ----------------------------------------------------------------------------
int probeWav (BlockReader& r, AudioFileInfo& info, uint32_t* count)
{
    // Only the first 2048 bytes are read, so the fmt and data chunk headers must both lie within
    // them.
    uint8_t b[2048] {};
    const int n = r.read (0, b, 2048);
    if (n < 44 || std::memcmp (b, "RIFF", 4) != 0 || std::memcmp (b + 8, "WAVE", 4) != 0)
        return -1;
    int bits = 0, ch = 0;
    int64_t off = 12;
    while (off + 8 <= n)
    {
        const uint32_t size = readU32LE (b + off + 4);
        if (std::memcmp (b + off, "fmt ", 4) == 0)
        {
            if (off + 24 > n)
                break;
            // Accepts only format tag 1, one or two channels, a listed rate, and 16 or 24 bits.
            // The bit rate is in kbit/s, e.g. 1411 for 16-bit stereo at 44100 Hz.
            const int tag = readU16LE (b + off + 8), c = readU16LE (b + off + 10), bt = readU16LE (b + off + 22);
            const uint32_t rate = readU32LE (b + off + 12);
            const int idx = rateIndexOf (rate);
            if (tag != 1 || (c != 1 && c != 2) || idx < 0 || (bt != 16 && bt != 24))
                return -1;
            bits = bt;
            ch = c;
            info.channels = (uint8_t) c;
            info.rateIndex = (uint8_t) idx;
            info.bitRate = (int16_t) ((int64_t) rate * bt * c / 1000);
        }
        else if (std::memcmp (b + off, "data", 4) == 0)
        {
            info.dataLength = size;
            info.dataStart = (uint32_t) off + 8;
        }
        else
            break;
        // Any chunk other than fmt and data has already ended the scan; a data chunk with no fmt
        // fails the check below.
        const int64_t next = off + 8 + (int64_t) size;
        if (next <= off)
            break;
        off = next;
    }
    if ((bits != 16 && bits != 24) || ch == 0)
        return -1;
    // Frames are data bytes divided by bytes per frame, e.g. 176400 bytes of 16-bit stereo give
    // 44100.
    if (count != nullptr)
        *count = info.dataLength / (uint32_t) (bits / 8 * ch);
    return 0;
}

int probeAiff (BlockReader& r, AudioFileInfo& info, uint32_t* count)
{
    uint8_t b[2048] {};
    const int n = r.read (0, b, 2048);
    if (n < 44 || std::memcmp (b, "FORM", 4) != 0 || std::memcmp (b + 8, "AIFF", 4) != 0)
        return -1;
    int bits = 0, ch = 0;
    int64_t rate = 0;
    int64_t off = 12;
    info.kind = 6;
    while (off + 8 <= n)
    {
        const uint32_t size = readU32BE (b + off + 4);
        if (std::memcmp (b + off, "COMM", 4) == 0)
        {
            if (off + 26 > n)
                break;
            ch = readU16BE (b + off + 8);
            if (ch > 2)
                return 0;
            bits = readU16BE (b + off + 14);
            // The COMM rate is stored as an 80-bit extended float and converted to an integer.
            rate = common::readersupport::extendedToInt (b + off + 16);
            const int idx = rateIndexOf (rate);
            if (idx < 0)
                return -1;
            info.rateIndex = (uint8_t) idx;
            info.channels = (uint8_t) ch;
        }
        else if (std::memcmp (b + off, "SSND", 4) == 0)
        {
            // The chunk's size counts its 8 bytes of offset and block size before the samples.
            info.dataLength = size >= 8 ? size - 8 : 0;
            info.dataStart = (uint32_t) off + 16;
        }
        // Chunks are padded to even length, so an odd size skips one extra byte.
        const int64_t next = off + 8 + (int64_t) size + (size & 1);
        if (next <= off)
            break;
        off = next;
    }
    // Channels and bits are checked before anything divides by them.
    if (bits == 0 || ch == 0)
        return -1;
    // Duration in 1/75 s: data bits over bits per second, times 75, rounded up. E.g. 1764000 bytes
    // of 16-bit stereo at 44100 Hz give 1764000*600/1411200 = 750.
    if (info.dataStart > 45 && rate != 0)
    {
        info.duration = (uint32_t) (((uint64_t) info.dataLength * 600 + (uint64_t) (rate * ch * bits) - 1) / (uint64_t) (rate * ch * bits));
        info.layer = 3;
    }
    else
        info.duration = 0xFFFFFFFFu;
    // Bit rate in kbit/s rounded to the nearest, e.g. 1411200 bit/s gives 1411.
    info.bitRate = (int16_t) ((rate * ch * bits + 500) / 1000);
    // Bits are rounded up to whole bytes per sample, so 24-bit samples take 3 bytes.
    if (count != nullptr)
        *count = info.dataLength / (uint32_t) (ch * ((bits + 7) / 8));
    return 0;
}

// Returns the last n characters with ASCII capitals lowered; a string shorter than n gives an
// empty string, which matches no extension.
std::string lowerTail (const std::string& s, size_t n)
{
    if (s.size() < n)
        return {};
    std::string t = s.substr (s.size() - n);
    for (auto& c : t)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return t;
}
}

// Returns the extension's code (1 mp3, 2 aac, 3 mp4, 4 m4a, 11 wav, 12 aif or aiff) on success. It
// returns 0 for a null argument, an unknown extension, a file over 0x7FFFFFFF bytes or a failed
// probe.
int probeAudioFile (const char* path, AudioFileInfo* info, uint32_t* sampleCount)
{
    if (path == nullptr || info == nullptr || info->file == nullptr)
        return 0;
    const std::string p (path);
    const std::string t4 = lowerTail (p, 4), t5 = lowerTail (p, 5);
    int kind = 0;
    if (t4 == ".mp3") kind = 1;
    else if (t4 == ".aac") kind = 2;
    else if (t4 == ".mp4") kind = 3;
    else if (t4 == ".m4a") kind = 4;
    else if (t4 == ".wav") kind = 11;
    else if (t4 == ".aif" || t5 == ".aiff") kind = 12;
    if (kind == 0)
        return 0;
    // MPEG and MP4-family files already probed are not read again; WAV and AIFF are read on every
    // call.
    if ((kind <= 4) && info->probed)
        return kind;
    const int64_t size = fileSizeOf (info->file);
    if (size < 0 || size > 0x7FFFFFFF)
        return 0;
    BlockReader r (info->file, 2048);
    int result = -1;
    if (kind == 1)
        result = probeMpeg (r, *info, size, sampleCount);
    else if (kind <= 4)
    {
        uint8_t b[4];
        if (r.read (4, b, 4) < 4)
            return 0;
        info->dataLength = (uint32_t) size;
        info->fileSize = (int32_t) size;
        // The aac, mp4 and m4a extensions are told apart by content: ftyp at byte 4 means an MP4
        // box tree, anything else is read as ADTS.
        result = std::memcmp (b, "ftyp", 4) == 0 ? probeMp4 (r, *info, size, sampleCount) : probeAdts (r, *info, size);
    }
    else if (kind == 11)
        result = probeWav (r, *info, sampleCount);
    else
        result = probeAiff (r, *info, sampleCount);
    return result < 0 ? 0 : kind;
}

// Walks frames from frame a at offset b, counted from dataStart, to frame *target and returns that
// frame's offset. With *target at -1 it walks to the last frame, stores its index in *target and
// returns its offset. An unreached target returns -1.
int64_t scanMp3Frames (int32_t* target, int32_t a, uint32_t b, AudioFileInfo* info, std::vector<Mp3FramePair>* pairs)
{
    if (target == nullptr || info == nullptr || info->file == nullptr)
        return -1;
    const int32_t t = *target;
    // Starting exactly at the target returns b without reading anything.
    if (a == t)
        return b;
    if (t != -1 && (a / 2 >= t || t < a))
    {
        // Targets behind the start are found by a forward walk from the first frame.
        a = 0;
        b = 0;
    }
    BlockReader r (info->file, 32768);
    const int64_t start = info->dataStart, end = (int64_t) info->dataStart + info->dataLength;
    // With pairs given, a checkpoint is recorded about every 1/128 of the data, e.g. every 40000
    // bytes of 5120000; the mark is then advanced past the frame, so one frame records at most one
    // pair.
    const uint32_t step = std::max<uint32_t> (1, info->dataLength / 128);
    uint32_t nextMark = step;
    int64_t p = start + b;
    int32_t frame = a - 1;
    int64_t lastPos = -1;
    uint8_t h[8];
    while (p + 4 <= end)
    {
        if (r.read (p, h, 8) < 6)
            break;
        const int len = frameLengthAt (*info, h);
        // Bytes that start no frame matching the first header are skipped one at a time.
        if (len == 0)
        {
            ++p;
            continue;
        }
        ++frame;
        lastPos = p - start;
        if (frame == t)
            return lastPos;
        if (pairs != nullptr && (uint64_t) lastPos >= nextMark)
        {
            pairs->push_back ({ frame, (uint32_t) lastPos });
            while (nextMark <= (uint64_t) lastPos)
                nextMark += step;
        }
        p += len;
    }
    // A walk that found frames fills in an unknown duration from the frame count.
    if (frame >= 0 && info->duration == 0xFFFFFFFFu)
        samplesFromFrames (*info, (uint64_t) frame + 1, true);
    // The last frame reached is appended as a final pair.
    if (pairs != nullptr && frame >= 0)
        pairs->push_back ({ frame, (uint32_t) lastPos });
    if (t == -1)
    {
        *target = frame;
        return lastPos;
    }
    return -1;
}

void fillMp3SeekTable (uint32_t* index, AudioFileInfo* info, uint32_t* sampleCount)
{
    // Runs only for variable bit rate files whose first header begins with 0xFF; MP4 files, whose
    // first header is zeroed, are left alone.
    if (index == nullptr || info == nullptr || ! info->variableBitRate || info->firstHeader[0] != 0xFF)
        return;
    std::vector<Mp3FramePair> pairs;
    int32_t last = -1;
    // A first full walk counts the frames and collects checkpoints about every 1/128 of the data.
    if (scanMp3Frames (&last, 0, 0, info, &pairs) < 0 || last < 0)
        return;
    const uint64_t n = (uint64_t) last + 1;
    const uint64_t samples = samplesFromFrames (*info, n, false);
    if (sampleCount != nullptr)
        *sampleCount = (uint32_t) samples;
    int32_t prevFrame = 0;
    uint32_t prevPos = 0;
    for (int i = 1; i <= MP3_SEEK_TABLE_ENTRIES; ++i)
    {
        // Entry i targets frame c-8, where c is i*n divided by the entry count; entries with c
        // below 9 stay 0. E.g. with 1000 frames and a 100-entry table, entry 1 has c=10 and
        // targets frame 2.
        const uint64_t c = (uint64_t) i * n / MP3_SEEK_TABLE_ENTRIES;
        if (c < 9)
        {
            index[i - 1] = 0;
            continue;
        }
        int32_t wanted = (int32_t) (c - 8);
        int32_t fromFrame = prevFrame;
        uint32_t fromPos = prevPos;
        // Each walk starts from the latest checkpoint before the wanted frame, or from the
        // previous entry's frame if that is later, so the table is built from short walks.
        for (const auto& pr : pairs)
            if (pr.frame < wanted && pr.frame > fromFrame)
            {
                fromFrame = pr.frame;
                fromPos = pr.position;
            }
        const int64_t pos = scanMp3Frames (&wanted, fromFrame, fromPos, info, nullptr);
        // An unreached target stores 0 and keeps the previous starting point for the next entry.
        index[i - 1] = pos < 0 ? 0 : (uint32_t) pos;
        if (pos >= 0)
        {
            prevFrame = (int32_t) (c - 8);
            prevPos = (uint32_t) pos;
        }
    }
}
