#include "engine/reader/FileReadMp3.h"
#include "app/core/ByteOrder.h"
#include "app/core/Logging.h"
#include "engine/reader/DynamicLibraryHandle.h"
#include "engine/reader/Mp3Header.h"
#include "engine/reader/ReaderSupport.h"
#include <mpg123.h>
#include <cstring>
#include <limits>

namespace common
{
using namespace readersupport;

namespace
{
constexpr size_t FEED_SIZE = 8192;
constexpr uint32_t TOTAL_FRAMES_UNKNOWN = 2147483647u; // until the scan has counted them
constexpr int64_t MAX_FRAME_POSITION = 0xFFFFFFFF;     // frame positions are kept in 32 bits
constexpr uint64_t MAX_OUTPUT_FRAMES = 0x7FFFF000u;    // output frames stay below 2^31
constexpr int ID3V1_TAG_SIZE = 128;                    // "TAG" and its fixed fields
constexpr int START_FRAMES = 3;          // frames in a row with one signature make a start
constexpr size_t MIN_RUN_FRAMES = 4;     // a run this short ending in a format change was no start
constexpr int MAX_MISMATCHES = 3;        // headers of another format skipped before the map ends
constexpr int ENCODER_TAG_BYTES = 12;    // "Xing"/"Info", its flags and a frame count
constexpr int VBRI_TAG_POSITION = 36;    // "VBRI" sits 32 bytes after the 4-byte frame header
constexpr size_t SILENCE_VALUES = 1152 * 2; // one MPEG-1 frame of stereo 16-bit values

template <typename Fn>
Fn mpg (const char* name)
{
    return reinterpret_cast<Fn> (Mpg123DynamicLibraryHandle::instance().entry (name));
}

using NewFn = mpg123_handle* (*) (const char*, int*);
using ParamFn = int (*) (mpg123_handle*, enum mpg123_parms, long, double);
using HandleFn = int (*) (mpg123_handle*);
using FormatFn = int (*) (mpg123_handle*, long, int, int);
using FeedFn = int (*) (mpg123_handle*, const unsigned char*, size_t);
using DecodeFrameFn = int (*) (mpg123_handle*, off_t*, unsigned char**, size_t*);
using DeleteFn = void (*) (mpg123_handle*);
}

FileReadMp3::FileReadMp3() : AbstractFileReadDec (FEED_SIZE), silence (SILENCE_VALUES, 0) {}

FileReadMp3::~FileReadMp3()
{
    deleteDecoder();
}

void FileReadMp3::deleteDecoder()
{
    if (decoder != nullptr)
        if (auto del = mpg<DeleteFn> ("mpg123_delete"))
            del (static_cast<mpg123_handle*> (decoder));
    decoder = nullptr;
}

int FileReadMp3::frameLengthOf (const uint8_t header[4]) noexcept
{
    Mp3Header h;
    return h.parse (header) ? h.frameLength : 0;
}

bool FileReadMp3::analyze (int64_t pos, const uint8_t* header)
{
    Mp3Header h;
    h.parse (header);
    uint8_t tag[ENCODER_TAG_BYTES];
    if (readAt (pos + 4 + h.sideInfoSize(), tag, ENCODER_TAG_BYTES) < ENCODER_TAG_BYTES)
        return false;
    if (std::memcmp (tag, "Xing", 4) == 0 || std::memcmp (tag, "Info", 4) == 0)
    {
        if (std::memcmp (tag, "Info", 4) == 0)
            infoFound = true;
        else if ((readU32BE (tag + 4) & 1) != 0)
            frameCountFound = true;
        return true;
    }
    uint8_t vbri[4];
    if (readAt (pos + VBRI_TAG_POSITION, vbri, 4) < 4)
        return false;
    if (std::memcmp (vbri, "VBRI", 4) == 0)
        frameCountFound = true;
    return true;
}

// The scan's position and progress: the next byte to look at, the output frames mapped so far,
// and the reference format of the run being followed.
struct FileReadMp3::Scan
{
    int64_t position = 0;
    uint64_t outputFrames = 0;
    bool searching = true;
    int mismatches = 0;
    Mp3Header reference;
};

bool FileReadMp3::open()
{
    if (input == nullptr)
        return false;
    frameMap.clear();
    totalFrames = TOTAL_FRAMES_UNKNOWN;
    Scan scan;
    if (! scanFrames (scan))
        return false;
    return finishOpen (scan.outputFrames);
}

bool FileReadMp3::scanFrames (Scan& scan)
{
    const int64_t length = input->getTotalLength();
    uint8_t b[4];
    while (scan.position < length && scan.position <= MAX_FRAME_POSITION && scan.outputFrames < MAX_OUTPUT_FRAMES)
    {
        int64_t& p = scan.position;
        if (readAt (p, b, 4) < 4)
            break;
        if (std::memcmp (b, "TAG", 3) == 0)
        {
            p += ID3V1_TAG_SIZE;
            continue;
        }
        if (std::memcmp (b, "ID3", 3) == 0)
        {
            p = id3v2TagEnd (p);
            if (p < 0)
                return false;
            continue;
        }
        Mp3Header h;
        if (! h.parse (b))
        {
            p += 1;
            continue;
        }
        if (scan.searching)
        {
            const auto start = findStart (p, h, b);
            if (start == Start::endOfData)
                break;
            if (start == Start::none)
            {
                p += 1;
                continue;
            }
            if (! analyze (p, b))
                break;
            takeFirstFrame (scan, h, Mp3Header::signature (b));
            continue;
        }
        if (h.version == scan.reference.version && h.layerBits == scan.reference.layerBits
            && h.rateIndex == scan.reference.rateIndex && h.channelMode == scan.reference.channelMode)
        {
            headerSignature = Mp3Header::signature (b);
            scan.mismatches = 0;
            mapFrame (scan, h);
            continue;
        }
        if (frameMap.size() < MIN_RUN_FRAMES)
        {
            restartScan (scan);
            continue;
        }
        const Mp3Header& ref = scan.reference;
        format = { ref.version, ref.layerBits, ref.channelMode, ref.rateIndex };
        if (scan.mismatches >= MAX_MISMATCHES)
            break;
        ++scan.mismatches;
        p += 1;
    }
    return true;
}

FileReadMp3::Start FileReadMp3::findStart (int64_t p, const Mp3Header& h, const uint8_t* b)
{
    const uint32_t sig = Mp3Header::signature (b);
    int64_t q = p;
    Mp3Header run = h;
    for (int k = 0; k < START_FRAMES; ++k)
    {
        uint8_t c[4];
        if (readAt (q, c, 4) < 4 || std::memcmp (c, "TAG", 3) == 0)
            return Start::endOfData;
        if (! run.parse (c) || Mp3Header::signature (c) != sig)
            return Start::none;
        q += run.frameLength;
    }
    return Start::found;
}

void FileReadMp3::takeFirstFrame (Scan& scan, const Mp3Header& h, uint32_t signature)
{
    format = { h.version, h.layerBits, h.channelMode, h.rateIndex };
    headerSignature = signature;
    sampleRate = h.sampleRate;
    channels = (uint16_t) h.channels();
    framesPerBlock = (uint32_t) h.samplesPerFrame;
    mapFrame (scan, h);
    if (infoFound || frameCountFound)
        silenceThreshold = (uint32_t) h.samplesPerFrame;
    if (frameCountFound)
        variableBitRate = true;
    bitRate = h.bitRate;
    scan.reference = h;
    scan.searching = false;
}

void FileReadMp3::mapFrame (Scan& scan, const Mp3Header& h)
{
    frameMap.push_back ({ (uint32_t) scan.position, (uint32_t) scan.outputFrames, (uint32_t) h.frameLength });
    scan.position += h.frameLength;
    scan.outputFrames += (uint64_t) h.samplesPerFrame;
}

void FileReadMp3::restartScan (Scan& scan)
{
    scan.position = (int64_t) frameMap.back().position + 1;
    frameMap.clear();
    scan.outputFrames = 0;
    infoFound = frameCountFound = false;
    silenceThreshold = 0;
    variableBitRate = false;
    scan.searching = true;
    scan.mismatches = 0;
}

bool FileReadMp3::finishOpen (uint64_t outputFrames)
{
    if (frameMap.empty())
    {
        totalFrames = 0;
        diag ("フレームマップ取得失敗");
        return false;
    }
    bitsPerSample = 16;
    bytesPerSample = 2;
    fullBlockSize = (uint32_t) channels * framesPerBlock * 2;
    setScaleTo16Bit();
    totalFrames = (uint32_t) outputFrames;
    if (! createDecoder())
    {
        diag ("デコーダ作成失敗");
        return false;
    }
    return true;
}

bool FileReadMp3::createDecoder()
{
    auto newFn = mpg<NewFn> ("mpg123_new");
    auto param = mpg<ParamFn> ("mpg123_param");
    auto formatNone = mpg<HandleFn> ("mpg123_format_none");
    auto formatFn = mpg<FormatFn> ("mpg123_format");
    auto openFeed = mpg<HandleFn> ("mpg123_open_feed");
    if (newFn == nullptr || param == nullptr || formatNone == nullptr || formatFn == nullptr || openFeed == nullptr)
        return false;
    int err = 0;
    auto* h = newFn (nullptr, &err);
    if (h == nullptr)
        return false;
    decoder = h;
    if (param (h, MPG123_VERBOSE, 0, 0.0) != 0
        // Seek buffer and fuzzy seeking; gapless decoding stays off, so every frame of the map
        // gives its full output and frame positions stay those of the map. Quiet: the library
        // would print its complaints about damaged frames into our debugger output.
        || param (h, MPG123_FLAGS, MPG123_SEEKBUFFER | MPG123_FUZZY | MPG123_QUIET, 0.0) != 0
        || param (h, MPG123_INDEX_SIZE, -1, 0.0) != 0
        || formatNone (h) != 0
        || formatFn (h, sampleRate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) != 0
        || openFeed (h) != 0)
    {
        deleteDecoder();
        return false;
    }
    auto feed = mpg<FeedFn> ("mpg123_feed");
    auto decodeFrame = mpg<DecodeFrameFn> ("mpg123_decode_frame");
    if (feed == nullptr || decodeFrame == nullptr)
        return true; // decodeBlock fails for each block; the file reads as silence
    // Prime: feed frames until the decoder answers something other than "need more".
    for (const auto& e : frameMap)
    {
        if (e.firstFrame < silenceThreshold)
            continue;
        const int n = readAt (e.position, feedBuffer.data(), (int) juce::jmin<uint32_t> (e.size, FEED_SIZE));
        if (n > 0)
            feed (h, feedBuffer.data(), (size_t) n);
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        if (decodeFrame (h, &num, &audio, &bytes) != MPG123_NEED_MORE)
            break;
    }
    return true;
}

int FileReadMp3::cursorFor (int a, uint32_t firstFrame) const noexcept
{
    // Each block held back moves the wanted output one block later. A damaged file can hold
    // back very many; a cursor past every block only means the frame is not in this one.
    const int64_t c = (int64_t) channels * ((int64_t) decodingLag + a - (int64_t) firstFrame);
    return (int) juce::jlimit<int64_t> (-1, std::numeric_limits<int>::max() / 2, c);
}

bool FileReadMp3::decodeBlock (int a, unsigned b, bool restart)
{
    auto feed = mpg<FeedFn> ("mpg123_feed");
    auto decodeFrame = mpg<DecodeFrameFn> ("mpg123_decode_frame");
    if (decoder == nullptr || feed == nullptr || decodeFrame == nullptr)
        return false;
    auto* h = static_cast<mpg123_handle*> (decoder);
    decodedCursor = decodedCount = 0;
    if (restart)
    {
        if (auto openFeed = mpg<HandleFn> ("mpg123_open_feed"))
            if (openFeed (h) != 0) // the next frames then decode to nothing
                engineTrace ("[Err] FileReadMp3::decodeBlock reopen of the feed failed");
        decodingLag = 0;
    }
    const size_t count = frameMap.size();
    for (; b < count; ++b)
    {
        const auto& e = frameMap[b];
        const uint32_t next = b + 1 < count ? frameMap[b + 1].firstFrame : e.firstFrame + framesPerBlock;
        if (e.firstFrame < silenceThreshold)
        {
            if ((int) b >= m_mapPos)
            {
                m_mapPos = (int) b + 1;
                decodedCursor = cursorFor (a, e.firstFrame);
                decodedData = silence.data();
                const uint32_t end = b + 1 < count ? frameMap[b + 1].firstFrame : silenceThreshold;
                decodedCount = (int) juce::jmin<uint32_t> ((end - e.firstFrame) * channels, (uint32_t) silence.size());
                return decodedCount != 0;
            }
            continue;
        }
        const int n = readAt (e.position, feedBuffer.data(), (int) juce::jmin<uint32_t> (e.size, FEED_SIZE));
        if (n > 0 && feed (h, feedBuffer.data(), (size_t) n) != 0)
            engineTrace ("[Err] FileReadMp3::decodeBlock feed of block %u failed", b);
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        int ret = decodeFrame (h, &num, &audio, &bytes);
        // A format message carries no audio; the frame itself follows without more data.
        for (int tries = 0; ret == MPG123_NEW_FORMAT && tries < 2; ++tries)
            ret = decodeFrame (h, &num, &audio, &bytes);
        if (ret == MPG123_NEED_MORE)
        {
            // The decoder holds this frame back: the wanted output comes one block later.
            decodingLag += (int) (next - e.firstFrame);
            m_mapPos = juce::jmax (m_mapPos, (int) b) + 1;
            continue;
        }
        if (takeOutput (a, b, e.firstFrame, audio, bytes))
            return decodedCount != 0;
    }
    return drainBlock (a, b);
}

bool FileReadMp3::takeOutput (int a, unsigned b, uint32_t firstFrame, const unsigned char* audio, size_t bytes) noexcept
{
    if ((int) b < m_mapPos)
        return false;
    if (bytes < fullBlockSize || audio == nullptr)
        bytes = 0;
    m_mapPos = (int) b + 1;
    decodedCursor = cursorFor (a, firstFrame);
    decodedData = reinterpret_cast<const int16_t*> (audio);
    decodedCount = (int) (bytes / 2);
    return true;
}

bool FileReadMp3::drainBlock (int a, unsigned b)
{
    // Past the map only the frames the decoder still holds come out, one per block, as if the
    // map went on with blocks of the usual length. The decoder hands out one frame per call, so
    // the last frame fed is in hand and one more call gives it.
    const size_t count = frameMap.size();
    if (b < count || decodingLag <= 0 || framesPerBlock == 0)
        return false;
    const uint64_t extra = (uint64_t) (b - count);
    if (extra >= (uint64_t) decodingLag / framesPerBlock)
        return false;
    auto feed = mpg<FeedFn> ("mpg123_feed");
    auto decodeFrame = mpg<DecodeFrameFn> ("mpg123_decode_frame");
    auto* h = static_cast<mpg123_handle*> (decoder);
    off_t num = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    int ret = decodeFrame (h, &num, &audio, &bytes);
    if (ret == MPG123_NEED_MORE && extra == 0)
    {
        // A decoder that has not yet confirmed its first frame waits for the header after it:
        // a copy of the last frame's header is that header. Its frame never comes, so it
        // decodes to nothing.
        uint8_t header[4];
        if (readAt (frameMap.back().position, header, 4) == 4 && feed (h, header, 4) == 0)
            ret = decodeFrame (h, &num, &audio, &bytes);
    }
    for (int tries = 0; ret == MPG123_NEW_FORMAT && tries < 2; ++tries)
        ret = decodeFrame (h, &num, &audio, &bytes);
    if (ret != MPG123_OK)
        audio = nullptr;
    const uint32_t firstFrame = (uint32_t) ((uint64_t) totalFrames + extra * framesPerBlock);
    return takeOutput (a, b, firstFrame, audio, bytes) && decodedCount != 0;
}
}
