/*
 * Opens an MP4 audio file by walking its box tree into a flat atom list, keeping only the boxes
 * named in BOX_RULES under their expected parent and only the first box of each type. From that
 * list it takes the esds decoder configuration and bit rate and the rate and channels from mdhd
 * and mp4a. It builds frameMap from the stts, stsc and stsz tables and stco or co64. It then opens
 * the decoder, initialises it with the configuration, and brings the rate and the map in line with
 * what the decoder reports. decodeBlock feeds mapped samples from a block onward.
 */
#include "engine/reader/FileReadMp4.h"
#include "app/core/ByteOrder.h"
#include "engine/reader/AacDetail.h"

namespace common
{
using namespace aacdetail;

namespace
{
// One box type the walk records, the parent it must sit in, and the offset inside its payload
// where its children begin.
struct BoxRule
{
    const char* type;
    const char* parent; // nullptr: any level
    int childOffset;    // -1: no children
};

// The children of stsd follow its 8-byte version, flags and entry count, and those of mp4a follow
// 28 bytes of sample-entry fields.
const BoxRule BOX_RULES[] = {
    { "ftyp", nullptr, -1 }, { "moov", nullptr, 0 }, { "mvhd", "moov", -1 }, { "trak", "moov", 0 },
    { "tkhd", "trak", -1 }, { "mdia", "trak", 0 }, { "mdhd", "mdia", -1 }, { "hdlr", "mdia", -1 },
    { "minf", "mdia", 0 }, { "smhd", "minf", -1 }, { "stbl", "minf", 0 }, { "stsd", "stbl", 8 },
    { "mp4a", "stsd", 28 }, { "esds", "mp4a", -1 }, { "alac", "stsd", -1 }, { "drms", "stsd", -1 },
    { "stts", "stbl", -1 }, { "stsc", "stbl", -1 }, { "stsz", "stbl", -1 }, { "stco", "stbl", -1 },
    { "co64", "stbl", -1 }, { "mdat", nullptr, -1 },
};
}

void FileReadMp4::walk (int64_t start, int64_t length, uint32_t parent, int depth)
{
    // Nesting deeper than 16 levels is not walked, which bounds the recursion.
    if (depth > 16)
        return;
    const int64_t fileLength = input->getTotalLength();
    int64_t d = 0;
    while (d + 8 <= length)
    {
        uint8_t h[8];
        if (readAt (start + d, h, 8) < 8)
            return;
        const uint32_t size = readU32BE (h);
        const uint32_t type = readU32BE (h + 4);
        if (size < 8)
            return; // 0 ends the level; 1 (a 64-bit size) and 2..7 cannot be walked
        for (const auto& rule : BOX_RULES)
        {
            if (fourcc (rule.type) != type)
                continue;
            // A known type under the wrong parent is skipped, not recorded.
            if (rule.parent != nullptr && fourcc (rule.parent) != parent)
                break;
            // Only the first box of a type is kept, so a second trak and everything inside it are
            // passed over.
            if (find (rule.type) != nullptr)
                break;
            // A box reaching past its parent or the file is cut to what is there.
            const int64_t avail = juce::jmin<int64_t> ((int64_t) size - 8, length - d - 8, fileLength - (start + d + 8));
            Atom atom { type, (uint32_t) juce::jmax<int64_t> (0, avail), start + d + 8 };
            atoms.push_back (atom);
            // Children are walked within the smaller of what remains of this level and the
            // recorded payload; a negative length walks nothing.
            if (rule.childOffset >= 0)
                walk (atom.payloadPosition + rule.childOffset,
                      juce::jmin<int64_t> (length - rule.childOffset - 8 - d, (int64_t) atom.payloadSize - rule.childOffset),
                      type, depth + 1);
            break;
        }
        // Unlisted boxes are stepped over whole by their declared size.
        d += size;
    }
}

const FileReadMp4::Atom* FileReadMp4::find (const char* type) const
{
    const uint32_t t = fourcc (type);
    for (const auto& a : atoms)
        if (a.type == t)
            return &a;
    return nullptr;
}

int FileReadMp4::chooseBitRate (uint32_t average, uint32_t maximum)
{
    // The average counts as a constant rate only when it is a multiple of 32000 or 80000 or equals
    // the maximum: 128000 is kept, while 131000 with a 160000 maximum gives 0.
    if (average % 32000 == 0 || average % 80000 == 0 || average == maximum)
        return (int) average;
    return 0;
}

bool FileReadMp4::readConfiguration()
{
    const Atom* esds = find ("esds");
    if (esds == nullptr)
        return false;
    // The descriptors are a few dozen bytes; a box claiming more is read only as far as they
    // could reach, and every length below is checked against what was read.
    std::vector<uint8_t> box (juce::jmin<uint32_t> (esds->payloadSize, 65536));
    if (box.size() < 4 || readAt (esds->payloadPosition, box.data(), (int) box.size()) < (int) box.size())
        return false;
    // Skips the box's 4-byte version and flags.
    size_t at = 4;
    auto byte = [&] (uint8_t& v) { if (at >= box.size()) return false; v = box[at++]; return true; };
    // Descriptor lengths use up to four bytes of 7 bits each, a set top bit meaning another byte
    // follows: 0x80 0x80 0x80 0x22 reads as 34.
    auto length = [&] (uint32_t& len) {
        len = 0;
        for (int i = 0; i < 4; ++i)
        {
            uint8_t v;
            if (! byte (v))
                return false;
            len = (len << 7) | (v & 0x7F);
            if ((v & 0x80) == 0)
                break;
        }
        return true;
    };
    uint8_t tag;
    uint32_t len;
    if (! byte (tag) || ! length (len))
        return false;
    // Tag 3 is followed here by a 2-byte id and a flags byte; any other tag skips only 2 bytes.
    if (tag == 3)
    {
        if (len < 20)
            return false;
        at += 3;
    }
    else
        at += 2;
    // Tag 4 must come next: its object type, 4 skipped bytes, then the 32-bit maximum and average
    // bit rates.
    if (! byte (tag) || tag != 4 || ! length (len) || len <= 12)
        return false;
    uint8_t objectType;
    if (! byte (objectType))
        return false;
    at += 4;
    if (at + 8 > box.size())
        return false;
    const uint32_t maxRate = readU32BE (box.data() + at);
    const uint32_t avgRate = readU32BE (box.data() + at + 4);
    at += 8;
    bitRate = chooseBitRate (avgRate, maxRate);
    // Tag 5 holds the decoder-specific configuration that is later passed to the decoder's
    // initialisation.
    if (! byte (tag) || tag != 5 || ! length (len))
        return false;
    // The configuration must lie inside the box.
    if (len == 0 || at + len > box.size())
        return false;
    configuration.assign (box.begin() + (long) at, box.begin() + (long) (at + len));
    return true;
}

bool FileReadMp4::configRulesOutSbr (const uint8_t* config, size_t length)
{
    // Fields are read at fixed bit offsets, and each has() check confirms the bits exist before
    // get() reads them.
    BitReader r (config, length);
    if (! r.has (0, 5))
        return false;
    const uint32_t objectType = r.get (0, 5);
    // Object type 0 or 5 returns true, so no rate doubling follows.
    if (objectType == 0 || objectType == 5)
        return true;
    const bool celp = objectType >= 8 && objectType <= 16;
    // For object type 4, a set bit 13 also returns true.
    if (! celp && r.has (13, 1) && r.get (13, 1) == 1 && objectType == 4)
        return true;
    size_t e;
    if (celp)
        e = 13;
    else
    {
        if (! r.has (14, 1))
            return false;
        // A set bit 14 means 14 more bits precede the extension flag, which then sits at bit 29
        // instead of bit 15.
        const size_t extensionFlagAt = r.get (14, 1) == 1 ? 29 : 15;
        if (! r.has (extensionFlagAt, 1))
            return false;
        e = extensionFlagAt + 1;
        // For object types above 16, two more bits follow the flag, and three more again when the
        // flag is set.
        if (objectType > 16)
        {
            e += 2;
            if (r.get (extensionFlagAt, 1) == 1)
                e += 3;
        }
    }
    // Too few bits to hold the 17-bit trailer returns false, which leaves SBR assumed.
    if (! r.has (e, 17))
        return false;
    // True only when the trailer reads 0x2B7 in 11 bits, 5 in the next 5 bits and 0 in the last
    // bit.
    return r.get (e, 11) == 0x2B7 && r.get (e + 11, 5) == 5 && r.get (e + 16, 1) == 0;
}

bool FileReadMp4::readFormat (bool& sbrAssumed)
{
    uint32_t timeScale = 0;
    if (const Atom* mdhd = find ("mdhd"))
    {
        uint8_t m[24] {};
        const int n = readAt (mdhd->payloadPosition, m, (int) juce::jmin<uint32_t> (24, mdhd->payloadSize));
        if (n >= 1)
        {
            // mdhd version 1 uses 64-bit creation and modification times, which moves the time
            // scale from byte 12 to byte 20.
            const int at = m[0] == 1 ? 20 : 12;
            if (n >= at + 4)
                timeScale = readU32BE (m + at);
        }
    }
    const Atom* mp4a = find ("mp4a");
    // Without mp4a the format fields are left as they are, and open's checks then decide.
    if (mp4a == nullptr)
        return true;
    uint8_t a[26] {};
    // The 26 bytes reach the channel count at offset 16, the sample size at 18 and the integer
    // part of the 16.16 rate at 24.
    if (readAt (mp4a->payloadPosition, a, (int) juce::jmin<uint32_t> (26, mp4a->payloadSize)) < 26)
        return false;
    channels = readU16BE (a + 16);
    bitsPerSample = (int16_t) readU16BE (a + 18);
    // The time scale keeps its 32 bits: rates above 65535 Hz are read correctly.
    int rate = timeScale != 0 ? (int) juce::jmin<uint32_t> (timeScale, 1000000) : (int) readU16BE (a + 24);
    containerRate = rate;
    // Unless the configuration rules SBR out, a rate of 24000 Hz or below is doubled; open
    // corrects this once the decoder reports its own rate.
    if (rate <= 24000 && ! configRulesOutSbr (configuration.data(), configuration.size()))
    {
        rate *= 2;
        sbrAssumed = true;
    }
    sampleRate = rate;
    return true;
}

bool FileReadMp4::buildFrameMap (bool sbrAssumed)
{
    frameMap.clear();
    const Atom* stts = find ("stts");
    const Atom* stsc = find ("stsc");
    const Atom* stsz = find ("stsz");
    const Atom* stco = find ("stco");
    // co64 is looked for only when stco is absent.
    const Atom* co64 = stco == nullptr ? find ("co64") : nullptr;
    const Atom* mdat = find ("mdat");
    if (stts == nullptr || stsc == nullptr || stsz == nullptr || (stco == nullptr && co64 == nullptr))
        return false;
    auto load = [&] (const Atom* atom, std::vector<uint8_t>& out) {
        out.resize (atom->payloadSize);
        return readAt (atom->payloadPosition, out.data(), (int) out.size()) == (int) out.size();
    };
    std::vector<uint8_t> t, c, z, o;
    if (! load (stts, t) || ! load (stsc, c) || ! load (stsz, z) || ! load (co64 != nullptr ? co64 : stco, o))
        return false;
    // Every count is bounded by the bytes its table holds.
    if (t.size() < 16)
        return false;
    // stts has an 8-byte header, then 8-byte entries of sample count and duration; the first
    // entry's duration becomes the block length.
    const uint32_t sttsCount = juce::jmin<uint32_t> (readU32BE (t.data() + 4), (uint32_t) ((t.size() - 8) / 8));
    if (sttsCount == 0)
        return false;
    framesPerBlock = readU32BE (t.data() + 12);
    if (framesPerBlock == 0 || framesPerBlock > 65536)
        return false;
    uint64_t total = 0;
    // For example, entries (100, 1024) and (1, 512) total 102912 frames.
    for (uint32_t i = 0; i < sttsCount; ++i)
        total += (uint64_t) readU32BE (t.data() + 8 + 8 * i) * readU32BE (t.data() + 12 + 8 * i);
    if (sbrAssumed)
    {
        framesPerBlock *= 2;
        total *= 2;
    }
    totalFrames = (uint32_t) juce::jmin<uint64_t> (total, 0x7FFFFFFFu);

    const size_t offsetWidth = co64 != nullptr ? 8 : 4;
    if (o.size() < 8)
        return false;
    // The declared count is capped by the entries the table can actually hold.
    const uint32_t chunkCount = juce::jmin<uint32_t> (readU32BE (o.data() + 4), (uint32_t) ((o.size() - 8) / offsetWidth));
    if (chunkCount == 0)
        return false;
    auto chunkOffset = [&] (uint32_t i) -> uint32_t {
        const uint8_t* p = o.data() + 8 + offsetWidth * i;
        return offsetWidth == 8 ? readU32BE (p + 4) : readU32BE (p);
    };
    if (c.size() < 8)
        return false;
    const uint32_t stscCount = juce::jmin<uint32_t> (readU32BE (c.data() + 4), (uint32_t) ((c.size() - 8) / 12));
    if (stscCount == 0)
        return false;
    struct StscEntry { uint32_t firstChunk, samplesPerChunk; };
    std::vector<StscEntry> sc;
    for (uint32_t i = 0; i < stscCount; ++i)
        sc.push_back ({ readU32BE (c.data() + 8 + 12 * i), readU32BE (c.data() + 12 + 12 * i) });
    // A sentinel past the last chunk gives every real entry a successor, and reaching it means the
    // chunks are used up.
    sc.push_back ({ chunkCount + 1, 0 });

    if (z.size() < 12)
        return false;
    const uint32_t sampleSize = readU32BE (z.data() + 4);
    const int64_t fileLength = input->getTotalLength();
    // A fixed sample size lays the samples back to back from the start of mdat, and the chunk
    // offsets are not used.
    if (sampleSize != 0)
    {
        if (mdat == nullptr)
            return false;
        // The count is limited to the samples that fit in mdat.
        const uint32_t count = juce::jmin<uint32_t> (readU32BE (z.data() + 8), mdat->payloadSize / sampleSize);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint64_t position = (uint64_t) mdat->payloadPosition + (uint64_t) i * sampleSize;
            const uint64_t firstFrame = (uint64_t) i * framesPerBlock;
            if (position > 0xFFFFFFFFu || firstFrame > 0x7FFFFFFFu)
                break; // map entries hold 32-bit positions and frames below 2^31
            frameMap.push_back ({ (uint32_t) position, (uint32_t) firstFrame, sampleSize });
        }
        return ! frameMap.empty();
    }
    const uint32_t count = juce::jmin<uint32_t> (readU32BE (z.data() + 8), (uint32_t) ((z.size() - 12) / 4));
    uint32_t chunk = 0;        // index of the current chunk
    size_t entry = 0;          // current stsc entry
    uint32_t leftInChunk = sc[0].samplesPerChunk;
    uint64_t position = chunkOffset (0);
    uint64_t firstFrame = 0;
    // Chunk 1 may already start a later entry.
    while (entry + 1 < sc.size() && chunk + 1 >= sc[entry + 1].firstChunk)
        leftInChunk = sc[++entry].samplesPerChunk;
    // stsc chunk numbers count from 1, so chunk index c matches an entry once c + 1 reaches its
    // firstChunk. With entries (1, 10) and (3, 5), chunks 0 and 1 hold 10 samples and chunks from
    // 2 onward hold 5.
    for (uint32_t i = 0; i < count; ++i)
    {
        // This loops because an entry may give its chunks zero samples.
        while (leftInChunk == 0)
        {
            if (++chunk >= chunkCount)
                return ! frameMap.empty();
            position = chunkOffset (chunk);
            while (entry + 1 < sc.size() && chunk + 1 >= sc[entry + 1].firstChunk)
                ++entry;
            if (entry + 1 >= sc.size())
                return ! frameMap.empty();
            leftInChunk = sc[entry].samplesPerChunk;
        }
        const uint32_t size = readU32BE (z.data() + 12 + 4 * i);
        // A sample starting at or past the end of the file ends the map.
        if ((int64_t) position >= fileLength || position > 0xFFFFFFFFu || firstFrame > 0x7FFFFFFFu)
            break;
        frameMap.push_back ({ (uint32_t) position, (uint32_t) firstFrame, size });
        position += size;
        firstFrame += framesPerBlock;
        --leftInChunk;
    }
    return ! frameMap.empty();
}

bool FileReadMp4::initDecoder (void* handle, unsigned long& rate, unsigned char& ch)
{
    auto init2 = faad<Init2Fn> ("NeAACDecInit2");
    if (init2 == nullptr || handle == nullptr)
        return false;
    // The library is given a copy, so the stored configuration stays as it was read.
    std::vector<uint8_t> conf (configuration);
    return init2 (static_cast<NeAACDecHandle> (handle), conf.data(), (unsigned long) conf.size(), &rate, &ch) >= 0;
}

bool FileReadMp4::open()
{
    if (input == nullptr)
        return false;
    atoms.clear();
    // Parent 0 at the top level admits only the rules that have no parent.
    walk (0, input->getTotalLength(), 0, 0);
    if (find ("esds") == nullptr || find ("mdat") == nullptr)
    {
        diag ("Atom取得失敗");
        return false;
    }
    if (! readConfiguration() || configuration.empty())
    {
        diag ("デコーダ設定取得失敗");
        return false;
    }
    bool sbrAssumed = false;
    // Its result is not used; open relies on the checks that follow.
    readFormat (sbrAssumed);
    if (channels >= 3 || channels == 0 || bitsPerSample != 16)
    {
        diag ("フォーマット未サポート");
        return false;
    }
    bytesPerSample = 2;
    setScaleTo16Bit();
    if (! buildFrameMap (sbrAssumed))
    {
        diag ("フレームマップ取得失敗");
        return false;
    }
    auto openFn = faad<OpenFn> ("NeAACDecOpen");
    decoder = openFn != nullptr ? openFn() : nullptr;
    if (decoder == nullptr)
    {
        diag ("デコーダ作成失敗");
        return false;
    }
    unsigned long rate = 0;
    unsigned char ch = 0;
    if (! initDecoder (decoder, rate, ch))
    {
        diag ("デコーダ初期化失敗");
        return false;
    }
    // The decoder's channel count wins when it differs, as long as it stays one or two.
    if (ch != channels)
    {
        if (ch >= 3 || ch == 0)
        {
            diag ("フォーマット未サポート");
            return false;
        }
        channels = ch;
    }
    const int r = (int) rate, f = sampleRate;
    // The decoder reports half of the doubled rate, so SBR is absent. For example, 22050 reported
    // against an assumed 44100 halves the rate, the block length, the total and every map entry.
    if (r <= 24000 && 2 * r == f)
    {
        framesPerBlock /= 2;
        totalFrames /= 2;
        sampleRate /= 2;
        for (auto& e : frameMap)
            e.firstFrame /= 2;
    }
    else if (f <= 24000 && r == 2 * f)
    {
        // The decoder found SBR that the configuration had ruled out, so everything doubles,
        // capped below 2^31.
        framesPerBlock *= 2;
        totalFrames = (uint32_t) juce::jmin<uint64_t> ((uint64_t) totalFrames * 2, 0x7FFFFFFFu);
        sampleRate *= 2;
        for (auto& e : frameMap)
            e.firstFrame = (uint32_t) juce::jmin<uint64_t> ((uint64_t) e.firstFrame * 2, 0x7FFFFFFFu);
    }
    return true;
}

bool FileReadMp4::decodeBlock (int a, unsigned b, bool restart)
{
    if (decoder == nullptr || ! FaadDynamicLibraryHandle::instance().isLoaded())
        return false;
    // Cleared so that a false return leaves no decoded values.
    decodedCursor = decodedCount = 0;
    if (restart)
    {
        auto openFn = faad<OpenFn> ("NeAACDecOpen");
        // The old handle is closed only when a new one exists; either way, the handle in use is
        // initialised again from the configuration.
        if (void* fresh = openFn != nullptr ? openFn() : nullptr)
        {
            closeDecoder();
            decoder = fresh;
        }
        unsigned long rate = 0;
        unsigned char ch = 0;
        if (! initDecoder (decoder, rate, ch))
            return false;
    }
    for (; b < frameMap.size(); ++b)
    {
        const auto& e = frameMap[b];
        // A zero sample size reads a full buffer, and a larger sample is cut to the buffer's size.
        const uint32_t n = juce::jmin<uint32_t> (e.size == 0 ? (uint32_t) feedBuffer.size() : e.size, (uint32_t) feedBuffer.size());
        const int got = readAt (e.position, feedBuffer.data(), (int) n);
        int values = 0;
        if (got <= 0 || ! decodeBytes (feedBuffer.data(), got, values))
            return false;
        // Later samples are fed until takeWantedBlock accepts one; running past the map returns
        // false.
        if (takeWantedBlock (a, b, e.firstFrame, values))
            return decodedCount != 0;
    }
    return false;
}
}
