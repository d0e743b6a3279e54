#include "engine/reader/FileReader.h"
#include "app/core/ByteOrder.h"
#include "engine/reader/LocalInputStream.h"
#include "engine/reader/PageBufferedInputStream.h"
#include "engine/reader/PcmFrames.h"
#include "engine/reader/ReaderSupport.h"
#include <cstdio>
#include <cstring>
#include <limits>

namespace common
{
namespace
{
constexpr int STREAM_PAGE_SIZE = 12288;
}

AbstractFileReader::AbstractFileReader() = default;
AbstractFileReader::~AbstractFileReader() = default;

void AbstractFileReader::setScaleTo16Bit() noexcept
{
    for (auto& lane : scale.v)
        lane = 1.0f / 32768.0f;
}

int AbstractFileReader::readAt (int64_t pos, void* dest, int n)
{
    if (input == nullptr || pos < 0 || n <= 0)
        return 0;
    if (! input->setPosition (pos))
        return 0;
    int got = 0;
    while (got < n)
    {
        const int r = input->read (static_cast<char*> (dest) + got, n - got);
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

bool AbstractFileReader::openFile (const juce::String& path)
{
    auto local = std::make_unique<LocalInputStream> (path);
    if (! local->open())
    {
        std::printf ("ERROR : file open %s:%d %s\n", __FILE__, __LINE__, path.toRawUTF8());
        std::fflush (stdout);
        return false;
    }
    if (bufferingMode == 2)
        input = std::make_unique<PageBufferedInputStream> (local.release(), STREAM_PAGE_SIZE);
    else if (bufferingMode == 1)
        input = std::make_unique<juce::BufferedInputStream> (local.release(), STREAM_PAGE_SIZE, true);
    else
        input = std::move (local);

    if (! open())
    {
        std::printf ("ERROR : file analyze %s:%d %s\n", __FILE__, __LINE__, path.toRawUTF8());
        std::fflush (stdout);
        input.reset();
        return false;
    }
    return true;
}

bool AbstractFileReadPcm::takePcmFormat (int64_t rate, uint16_t channelCount, uint16_t bits, bool integerSamples) noexcept
{
    if ((rate != 44100 && rate != 48000) || (channelCount != 1 && channelCount != 2) || ! integerSamples
        || (bits != 16 && bits != 24))
    {
        readersupport::diag ("フォーマット未サポート");
        return false;
    }
    sampleRate = (int) rate;
    channels = channelCount;
    bitsPerSample = (int16_t) bits;
    bytesPerSample = (uint16_t) (bits / 8);
    bitRate = (int) bits * channelCount * sampleRate;
    setScaleTo16Bit();
    return true;
}

int64_t AbstractFileReadPcm::findChunk (int64_t offset, const char* id, uint32_t& size, bool bigEndianSizes, bool padBytes)
{
    const int64_t fileLength = input->getTotalLength();
    uint8_t h[8];
    while (offset >= 0 && offset + 8 <= fileLength && readAt (offset, h, 8) == 8)
    {
        size = bigEndianSizes ? readU32BE (h + 4) : readU32LE (h + 4);
        if (std::memcmp (h, id, 4) == 0)
            return offset;
        offset += padBytes && h[0] == 0 ? 1 : (int64_t) size + 8;
    }
    return -1;
}

void AbstractFileReadPcm::read (uint32_t start, EngineFrame* destination, uint32_t count)
{
    readPcmFrames (input.get(), dataOffset, channels, bytesPerSample, bigEndian, totalFrames, conversion, scale,
                   start, destination, count);
}

AbstractFileReadDec::AbstractFileReadDec (size_t feedBufferSize) : feedBuffer (feedBufferSize, 0) {}

int64_t AbstractFileReadDec::id3v2TagEnd (int64_t pos)
{
    uint8_t size[4];
    if (readAt (pos + 6, size, 4) < 4)
    {
        readersupport::diag ("ID3V2タグサイズ異常");
        return -1;
    }
    return pos + 10 + (int64_t) readersupport::synchsafe32 (size);
}

void AbstractFileReadDec::read (uint32_t a, EngineFrame* destination, uint32_t count)
{
    if (destination == nullptr)
        return;
    if (input == nullptr || framesPerBlock == 0)
    {
        clearFrames (destination, count);
        return;
    }
    // A seek whose block cannot be decoded gives that block as silence and seeks again after it.
    while ((int64_t) a != (int64_t) nextFrame)
    {
        const int64_t wanted = a / framesPerBlock;
        if (wanted == m_mapPos)
        {
            // The sequential decode reaches a's block without a restart. What is left of the
            // block in hand is dropped, so the decode below moves on to the block holding a;
            // carrying on from the cursor would hand out the frames after the previous read
            // under a's number.
            decodedCursor = decodedCount;
            break;
        }
        m_mapPos = (int) juce::jmin<int64_t> (wanted, std::numeric_limits<int>::max());
        const int64_t first = juce::jmax<int64_t> (0, wanted - getPrerollBlocks());
        if (decodeBlock ((int) a, (unsigned) first, true))
            break;
        if (wanted + 1 >= (int64_t) frameMap.size())
        {
            clearFrames (destination, count);
            return;
        }
        const uint32_t span = frameMap[(size_t) wanted + 1].firstFrame - frameMap[(size_t) wanted].firstFrame;
        // A zero span would never advance: at least one frame is consumed.
        const uint32_t c = juce::jlimit (1u, count, span);
        clearFrames (destination, c);
        nextFrame = -1;
        m_mapPos = -1;
        if (count <= c)
            return;
        a += c;
        destination += c;
        count -= c;
    }
    for (uint32_t i = 0; i < count; ++i, ++a)
    {
        if (a >= totalFrames)
        {
            destination[i] = EngineFrame { { 0.0f, 0.0f, 0.0f, 0.0f } };
            continue;
        }
        // A decoder that holds frames back hands out a block before the one fed, so the frame
        // wanted can lie in a later output block: decode on until the cursor is inside one.
        // Every decode moves m_mapPos on or fails, so this ends at the end of the map.
        while (decodedCursor >= decodedCount)
        {
            if (! decodeBlock ((int) a, (unsigned) juce::jmax (0, m_mapPos), false))
            {
                clearFrames (destination + i, count - i);
                return;
            }
        }
        if (decodedCursor < 0 || decodedCursor + channels - 1 >= decodedCount || decodedData == nullptr || channels == 0)
        {
            destination[i] = EngineFrame { { 0.0f, 0.0f, 0.0f, 0.0f } };
            decodedCursor = decodedCount; // nothing usable left in this block
            continue;
        }
        const float left = decodedData[decodedCursor];
        const float right = decodedData[decodedCursor + channels - 1];
        destination[i] = scaled (left, right);
        decodedCursor += channels;
    }
    nextFrame = (int) a;
}
}
