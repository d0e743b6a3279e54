/*
 * Builds, stores and serves a dot waveform in which each point is a pair of signed bytes, the
 * minimum then the maximum of the 127-scaled samples it covers. prepare sizes the point array from
 * the track facts, accumulate folds left and right 16-bit samples into it frame by frame, save
 * writes a CRC-checked header and the points and then frees them, and load validates a saved file
 * before restoring the points. WaveDataDot exposes the result to views through the WaveData
 * interface.
 */
#include "analysis/waveviews/WaveDot.h"

#include "app/core/ByteOrder.h"
#include "app/core/Crc32.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace djplay
{
int maxSample8() { return 127; }
int maxSample16() { return 32767; }

WaveDot::~WaveDot() = default;

void WaveDot::clear()
{
    points.clear();
    points.shrink_to_fit();
}

int WaveDot::prepare (uint32_t rate, uint32_t frames, int channelCount)
{
    clear();
    sampleRate = rate;
    totalFrames = frames;
    channels = channelCount;
    pointCount = 0;
    sampleCounter = 0;
    // The facts are stored before these checks, so a refused call leaves the new facts with no
    // points and a zero count.
    if ((channels != 1 && channels != 2) || totalFrames == 0 || sampleRate < (uint32_t) DOT_POINTS_PER_SECOND)
        return -1;
    const uint64_t span = sampleRate / DOT_POINTS_PER_SECOND;
    // Rounded up so the last partial span gets a point: with a span of 441, 1000 frames give (1000
    // + 440) / 441 = 3 points.
    const uint64_t count = (uint64_t (totalFrames) + span - 1) / span;
    // The sample counter and the point count are 32-bit; a track longer than they count is refused.
    if (count > uint64_t (std::numeric_limits<int32_t>::max() / 2) || totalFrames > uint32_t (std::numeric_limits<int32_t>::max()))
        return -1;
    pointCount = (int32_t) count;
    points.assign (2 * (size_t) pointCount, 0);
    sampleCounter = 0;
    return 0;
}

int WaveDot::accumulate (const int16_t* left, const int16_t* right, int count)
{
    if (left == nullptr || right == nullptr || count <= 0)
        return -1;
    // Samples past totalFrames are ignored, and the call still returns 0.
    for (int i = 0; i < count && uint32_t (sampleCounter) < totalFrames && ! points.empty(); ++i)
    {
        // Spreads frames evenly over the points: with 1000 frames and 3 points, frame 500 lands in
        // point 500 * 3 / 1000 = 1.
        const auto p = (size_t) std::trunc (double (sampleCounter) * double (pointCount) / double (totalFrames));
        const int l = left[i], r = right[i];
        // Truncation is toward zero: -32768 gives -127 and 16384 gives 63.
        const auto lo = (int) std::trunc (127.0 * std::min (l, r) / 32767.0);
        const auto hi = (int) std::trunc (127.0 * std::max (l, r) / 32767.0);
        auto& minByte = points[2 * p];
        auto& maxByte = points[2 * p + 1];
        // Stored bytes are compared as signed values and written back as their raw bit patterns.
        minByte = (uint8_t) (int8_t) std::min<int> ((int8_t) minByte, lo);
        maxByte = (uint8_t) (int8_t) std::max<int> ((int8_t) maxByte, hi);
        ++sampleCounter;
    }
    return 0;
}

bool WaveDot::save (const juce::File& file)
{
    header[0] = 1;
    header[1] = (uint8_t) channels;
    header[2] = 0;
    header[3] = 0;
    common::writeU32BE (header + 4, totalFrames);
    common::writeU32BE (header + 8, (uint32_t) pointCount);
    common::writeU32BE (header + 12, sampleRate);
    // Fields are big-endian; load checks this CRC over the first 16 bytes together with the
    // leading 1.
    common::writeU32BE (header + 16, computeCrc32 (header, 16));

    // Written beside the target and moved over it once complete, so a failed write leaves no
    // half file behind.
    bool ok = false;
    {
        juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
        {
            juce::FileOutputStream out (temp.getFile(), 16384);
            if (out.openedOk())
            {
                // Points are written only when there are exactly two bytes per counted point;
                // otherwise the whole data area is zero-filled.
                const size_t dataBytes = points.size() == 2 * (size_t) std::max (0, pointCount) ? points.size() : 0;
                ok = out.write (header, DOT_HEADER_BYTES);
                // An unprepared dot has no points but may carry a count: write what the header says.
                for (size_t done = dataBytes; ok && done < 2 * (size_t) std::max (0, pointCount); ++done)
                    ok = out.writeByte (0);
                if (ok && dataBytes > 0)
                    ok = out.write (points.data(), dataBytes);
                out.flush();
                ok = ok && out.getStatus().wasOk();
            }
        }
        if (ok)
        {
            file.deleteFile();
            ok = temp.overwriteTargetFileWithTemporary();
        }
    }
    // The points are freed whether or not the write succeeded.
    clear();
    return ok;
}

int WaveDot::load (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return -1;
    uint8_t h[DOT_HEADER_BYTES];
    if (in.read (h, DOT_HEADER_BYTES) != DOT_HEADER_BYTES)
        return -1;
    if (computeCrc32 (h, 16) != common::readU32BE (h + 16) || h[0] != 1)
        return -1;
    clear();
    std::copy (h, h + DOT_HEADER_BYTES, header);
    channels = h[1];
    totalFrames = common::readU32BE (h + 4);
    const uint32_t count = common::readU32BE (h + 8);
    sampleRate = common::readU32BE (h + 12);
    sampleCounter = 0;
    pointCount = 0;
    if ((channels != 1 && channels != 2) || totalFrames == 0)
        return -1;
    // The points must be in the file before anything is allocated for them.
    const int64_t dataBytes = 2 * int64_t (count);
    // Limiting count to half of INT32 max keeps 2 * count within the int passed to read.
    if (count > uint32_t (std::numeric_limits<int32_t>::max() / 2) || in.getTotalLength() - DOT_HEADER_BYTES < dataBytes)
        return -1;
    points.resize ((size_t) dataBytes);
    if (dataBytes > 0 && in.read (points.data(), (int) dataBytes) != (int) dataBytes)
    {
        clear();
        return -1;
    }
    // The count is set only after the read succeeds, so a failed load leaves zero points.
    pointCount = (int32_t) count;
    return 0;
}

WaveDataDot::WaveDataDot (std::unique_ptr<WaveDot> d) : dot (std::move (d)) {}

WaveDataDot::~WaveDataDot()
{
    dot.reset();
}

float WaveDataDot::getValue (int index, int, int which) const
{
    if (dot == nullptr || ! dot->hasPoints() || index < 0 || index >= dot->getNumPoints())
        return 0.0f;
    // type is ignored; which 0 gives the minimum and any other which the maximum, on the 127 scale
    // getMaxValue reports.
    return which != 0 ? (float) dot->getMaximum (index) : (float) dot->getMinimum (index);
}

int WaveDataDot::getNumPoints() const { return dot != nullptr ? dot->getNumPoints() : 0; }
int WaveDataDot::getSampleRate() const { return dot != nullptr ? (int) dot->getSampleRate() : 0; }
int WaveDataDot::getTotalFrames() const { return dot != nullptr ? (int) dot->getTotalFrames() : 0; }
float WaveDataDot::getMaxValue() const { return 127.0f; }
}
