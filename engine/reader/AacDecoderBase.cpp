/*
 * Decodes AAC through the decoder library's entry points, which are resolved by name at each call.
 * decodeBytes passes bytes to the decoder and points the decoded data either at the decoder's own
 * output or at the stereo buffer after matching the channel count. takeWantedBlock then decides
 * whether a decoded block is the one being sought.
 */
#include "engine/reader/AacDecoderBase.h"
#include "engine/reader/AacDetail.h"

namespace common
{
using namespace aacdetail;

AacDecoderBase::AacDecoderBase() : AbstractFileReadDec (FEED_SIZE) {}

AacDecoderBase::~AacDecoderBase()
{
    closeDecoder();
}

void AacDecoderBase::closeDecoder()
{
    if (decoder != nullptr)
        if (auto close = faad<CloseFn> ("NeAACDecClose"))
            close (static_cast<NeAACDecHandle> (decoder));
    // The handle is cleared in every case, so a second call and the destructor do nothing.
    decoder = nullptr;
}

bool AacDecoderBase::takeWantedBlock (int frame, unsigned block, uint32_t firstFrame, int values)
{
    // Blocks below m_mapPos were already taken; moving m_mapPos past this block keeps it from
    // being taken twice. Cursor example: frame 1030, firstFrame 1024, 2 channels gives 12.
    if ((int) block < m_mapPos)
        return false;
    m_mapPos = (int) block + 1;
    decodedCursor = (frame - (int) firstFrame) * channels;
    decodedCount = values;
    return true;
}

bool AacDecoderBase::decodeBytes (const uint8_t* bytes, int n, int& outValues)
{
    outValues = 0;
    auto decode = faad<DecodeFn> ("NeAACDecDecode");
    if (decode == nullptr || decoder == nullptr || n <= 0)
        return false;
    NeAACDecFrameInfo info {};
    auto* out = static_cast<const int16_t*> (decode (static_cast<NeAACDecHandle> (decoder), &info,
                                                       const_cast<uint8_t*> (bytes), (unsigned long) n));
    if (info.error != 0)
        return false;
    // No output without an error: the decoded data is cleared and outValues stays 0, yet the
    // answer is true so the caller keeps feeding bytes.
    if (out == nullptr || info.samples == 0 || info.channels == 0)
    {
        decodedData = nullptr;
        return true;
    }
    if (info.channels == channels)
    {
        decodedData = out;
        outValues = (int) info.samples;
    }
    else
    {
        // Spread or pick channels so the block holds `channels` interleaved values per frame.
        const size_t frames = info.samples / info.channels;
        // Mono with 2048 samples into 2 channels gives 2048 frames and 4096 values, each copied to
        // both slots; surplus source channels are dropped.
        stereo.resize (frames * channels);
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                stereo[f * channels + (size_t) c] = out[f * info.channels + (size_t) juce::jmin (c, (int) info.channels - 1)];
        decodedData = stereo.data();
        outValues = (int) stereo.size();
    }
    return true;
}

}
