/*
 * Maps a raw ADTS stream once at open, then decodes it block by block through the dynamically
 * loaded AAC decoder. open walks the file frame by frame, skipping ID3v2 tags and resynchronising
 * one byte at a time on anything that is not an ADTS header. For every frame it records the byte
 * position, the first output frame and the length in frameMap, and the format taken from the
 * headers configures a decoder handle. decodeBlock later feeds mapped frames from a given block
 * onward, and takeWantedBlock decides which block's output is handed out.
 */
#include "engine/reader/FileReadAac.h"
#include "engine/reader/AacDetail.h"

namespace common
{
using namespace aacdetail;

bool FileReadAac::open()
{
    if (input == nullptr)
        return false;
    frameMap.clear();
    int64_t p = 0;
    uint64_t s = 0;
    bool sbrAssumed = false;
    const int64_t length = input->getTotalLength();
    uint8_t b[7];
    // Positions are stored in 32 bits and output frames are kept below 0x7FFFF000, so the scan
    // stops at either limit even when the file goes on.
    while (p < length && p <= (int64_t) 0xFFFFFFFFu && s < 0x7FFFF000u)
    {
        if (readAt (p, b, 4) < 4)
            break;
        // An ID3v1 "TAG" or an "ADIF" header ends the map, and the frames found so far are kept.
        if (std::memcmp (b, "TAG", 3) == 0 || std::memcmp (b, "ADIF", 4) == 0)
            break;
        if (std::memcmp (b, "ID3", 3) == 0)
        {
            p = id3v2TagEnd (p);
            // A negative end means a damaged ID3v2 tag, which fails the whole open.
            if (p < 0)
                return false;
            continue;
        }
        AdtsHeader h;
        if (! h.parse4 (b))
        {
            p += 1;
            continue;
        }
        // Every accepted header overwrites the profile and the rate, so the last mapped frame's
        // values are kept; once a rate of 24000 Hz or below has been seen, framesPerBlock stays
        // 2048.
        profile = h.profile;
        sampleRate = ADTS_RATES[h.rateIndex];
        // Implicit SBR is assumed here: a 22050 Hz header gives 44100 Hz output and 2048 output
        // frames per AAC frame instead of 1024.
        if (sampleRate <= 24000)
        {
            sampleRate *= 2;
            sbrAssumed = true;
        }
        framesPerBlock = sbrAssumed ? 2048 : 1024;
        if (h.channelConfig == 0 || h.channelConfig > 2)
        {
            diag ("フォーマット未サポート");
            return false;
        }
        channels = 2; // the decoder delivers mono as two channels
        if (readAt (p + 4, b + 4, 3) < 3)
            break;
        // The 13-bit frame length, header included, spans bytes 3 to 5: the low 2 bits of b[3],
        // all of b[4] and the top 3 bits of b[5]. For example, b[3]&3 = 0, b[4] = 0x2E and b[5] =
        // 0x00 give 368.
        const int frameLength = ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5);
        // A zero length would never advance p, so it is treated as a false sync.
        if (frameLength == 0)
        {
            p += 1;
            continue;
        }
        frameMap.push_back ({ (uint32_t) p, (uint32_t) s, (uint32_t) frameLength });
        p += frameLength;
        s += framesPerBlock;
    }
    if (frameMap.empty())
    {
        diag ("フレームマップ取得失敗");
        return false;
    }
    bitsPerSample = 16;
    bytesPerSample = 2;
    setScaleTo16Bit();
    totalFrames = (uint32_t) s;
    return createDecoder();
}

bool FileReadAac::createDecoder()
{
    const char* failure = nullptr;
    void* h = openConfiguredDecoder (failure);
    if (h == nullptr)
    {
        diag (failure);
        return false;
    }
    decoder = h;
    return true;
}

void* FileReadAac::openConfiguredDecoder (const char*& failure) const
{
    // Each library entry is looked up by name; a missing one counts as a failure, and a handle
    // already opened is closed before returning.
    auto openFn = faad<OpenFn> ("NeAACDecOpen");
    NeAACDecHandle h = openFn != nullptr ? openFn() : nullptr;
    if (h == nullptr)
    {
        failure = "デコーダ作成失敗";
        return nullptr;
    }
    auto close = faad<CloseFn> ("NeAACDecClose");
    auto getConf = faad<GetConfFn> ("NeAACDecGetCurrentConfiguration");
    NeAACDecConfigurationPtr conf = getConf != nullptr ? getConf (h) : nullptr;
    if (conf == nullptr)
    {
        failure = "デコーダ設定取得失敗";
        if (close != nullptr)
            close (h);
        return nullptr;
    }
    // ADTS profiles 0 to 3 select object types 1, 2, 3 and 23, so profile 1 configures object type
    // 2.
    static const unsigned char objectTypes[4] = { 1, 2, 3, 23 };
    conf->defObjectType = objectTypes[profile & 3];
    conf->defSampleRate = (unsigned long) sampleRate;
    conf->outputFormat = FAAD_FMT_16BIT;
    conf->downMatrix = 1;
    conf->useOldADTSFormat = 0;
    conf->dontUpSampleImplicitSBR = 0;
    auto setConf = faad<SetConfFn> ("NeAACDecSetConfiguration");
    if (setConf == nullptr || setConf (h, conf) == 0)
    {
        failure = "デコーダ設定失敗";
        if (close != nullptr)
            close (h);
        return nullptr;
    }
    return h;
}

bool FileReadAac::decodeBlock (int a, unsigned b, bool restart)
{
    if (decoder == nullptr || ! FaadDynamicLibraryHandle::instance().isLoaded())
        return false;
    // Cleared first so that every false return leaves no decoded values behind.
    decodedCursor = decodedCount = 0;
    for (bool first = true; b < frameMap.size(); ++b, first = false)
    {
        const auto& e = frameMap[b];
        int n = readAt (e.position, feedBuffer.data(), (int) juce::jmin<uint32_t> (e.size, (uint32_t) feedBuffer.size()));
        if (n <= 0)
            return false;
        int skip = 0;
        if (restart && first)
        {
            // The decoder library does not release what an earlier initialisation allocated,
            // so every restart starts on a fresh, identically configured handle.
            const char* failure = nullptr;
            // When no fresh handle can be opened, the current handle is initialised again instead.
            if (void* fresh = openConfiguredDecoder (failure))
            {
                closeDecoder();
                decoder = fresh;
            }
            auto init = faad<InitFn> ("NeAACDecInit");
            unsigned long rate = 0;
            unsigned char ch = 0;
            const long r = init != nullptr ? init (static_cast<NeAACDecHandle> (decoder), feedBuffer.data(), (unsigned long) n, &rate, &ch) : -1;
            // The init call returns how many leading bytes it consumed; a negative value, or one
            // that leaves nothing of this frame to decode, fails the block.
            if (r < 0 || r >= n)
                return false;
            skip = (int) r;
        }
        int values = 0;
        if (! decodeBytes (feedBuffer.data() + skip, n - skip, values))
            return false;
        // Later mapped frames are fed in turn until takeWantedBlock accepts one; running past the
        // map returns false.
        if (takeWantedBlock (a, b, e.firstFrame, values))
            return decodedCount != 0;
    }
    return false;
}

}
