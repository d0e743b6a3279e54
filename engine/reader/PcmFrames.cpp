/*
 * Fills engine frames from interleaved integer PCM in a stream, reading up to 512 frames at a time
 * into the caller's scratch buffer. Each frame takes its first and last channel, the same one for
 * mono, and keeps the top 16 bits of each sample. These are multiplied by the first two lanes of
 * scale, and lanes 2 and 3 are zeroed. Frames at or past totalFrames become silence, and a short
 * or failed read clears the rest of the destination.
 */
#include "engine/reader/PcmFrames.h"

namespace common
{
void readPcmFrames (juce::InputStream* input, int64_t dataOffset, int channels,
                    int bytesPerSample, bool bigEndian, uint32_t totalFrames, std::vector<uint8_t>& buffer,
                    const EngineFrame& scale, uint32_t a, EngineFrame* destination, uint32_t n)
{
    if (destination == nullptr)
        return;
    const int frameBytes = channels * bytesPerSample;
    // The buffer must hold 512 frames' bytes. Without that, without input or with no frame size,
    // the whole destination is silence.
    if (input == nullptr || frameBytes <= 0 || buffer.size() < (size_t) frameBytes * 512)
    {
        clearFrames (destination, n);
        return;
    }
    input->setPosition (dataOffset + (int64_t) a * frameBytes);
    uint32_t written = 0;
    while (written < n)
    {
        const uint32_t want = juce::jmin (512u, n - written);
        int got = 0;
        while (got < (int) want * frameBytes)
        {
            const int r = input->read (buffer.data() + got, (int) want * frameBytes - got);
            if (r <= 0)
                break;
            got += r;
        }
        // A trailing partial frame is dropped.
        const uint32_t frames = (uint32_t) (got / frameBytes);
        if (frames == 0)
        {
            clearFrames (destination + written, n - written);
            return;
        }
        for (uint32_t f = 0; f < frames; ++f, ++written)
        {
            const uint32_t frameNo = a + written;
            if (frameNo >= totalFrames)
            {
                destination[written] = EngineFrame { { 0.0f, 0.0f, 0.0f, 0.0f } };
                continue;
            }
            const uint8_t* first = buffer.data() + (size_t) f * frameBytes;
            const uint8_t* last = first + (channels - 1) * bytesPerSample;
            // The two most significant bytes of each sample as a signed 16-bit value.
            auto top16 = [&] (const uint8_t* s) -> float {
                if (bigEndian)
                    return (float) (int16_t) (uint16_t) ((s[0] << 8) | s[1]);
                // Little-endian input uses the last two bytes; e.g. 24-bit bytes 00 34 12 give
                // 0x1234 = 4660.
                return (float) (int16_t) (uint16_t) ((s[bytesPerSample - 1] << 8) | s[bytesPerSample - 2]);
            };
            destination[written] = EngineFrame { { top16 (first) * scale.v[0], top16 (last) * scale.v[1], 0.0f, 0.0f } };
        }
        if (frames < want)
        {
            clearFrames (destination + written, n - written);
            return;
        }
    }
}

}
