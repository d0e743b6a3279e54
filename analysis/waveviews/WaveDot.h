#pragma once
#include "analysis/waveviews/WaveData.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace djplay
{
constexpr int DOT_POINTS_PER_SECOND = 150;
constexpr int DOT_HEADER_BYTES = 20;

/** Full scale of a dot value and of a 16-bit sample. */
int maxSample8();
int maxSample16();

/*  WaveDot: the dot waveform of a track, 150 points per second, each point the minimum and the
    maximum of the stereo samples in its span scaled to signed bytes. Its file ("dot" beside the
    audio file), every number big-endian:
      0 u8 version 1, 1 u8 channels (1 or 2), 2 and 3 zero, 4 u32 total frames, 8 u32 point
      count, 12 u32 sample rate, 16 u32 CRC-32 of bytes 0 to 15, 20 the points (minimum,
      maximum; 2 bytes each).
    The file may come from anywhere: a bad checksum or version, impossible facts or data shorter
    than the point count are refused, and nothing is allocated beyond what the file holds.  */
class WaveDot
{
public:
    WaveDot() = default;
    virtual ~WaveDot();

    /** Clears, stores the facts; -1 for channels other than 1 or 2, zero total frames, a rate
        below 150 or more points than a dot can hold. Else allocates the zeroed points: 0. */
    virtual int prepare (uint32_t sampleRate, uint32_t totalFrames, int channels);
    /** Writes the dot file (replacing any file there only once it is complete), then clears the
        dot. False when the file could not be written. */
    virtual bool save (const juce::File& file);
    /** Reads a dot file: 0, or -1 when it is refused (the dot is then empty). */
    virtual int load (const juce::File& file);
    /** Frees the points. */
    virtual void clear();

    /** Widens the points with count sample pairs while samples of the track remain: 0; -1 when
        an array is missing or count is 0. */
    int accumulate (const int16_t* left, const int16_t* right, int count);

    const uint8_t* getHeader() const noexcept { return header; }
    uint32_t getTotalFrames() const noexcept { return totalFrames; }
    uint32_t getSampleRate() const noexcept { return sampleRate; }
    int getChannels() const noexcept { return channels; }
    int getNumPoints() const noexcept { return pointCount; }
    int getSampleCounter() const noexcept { return sampleCounter; }
    /** Point i's minimum and maximum (i within 0 .. count - 1). */
    int8_t getMinimum (int i) const noexcept { return (int8_t) points[2 * (size_t) i]; }
    int8_t getMaximum (int i) const noexcept { return (int8_t) points[2 * (size_t) i + 1]; }
    bool hasPoints() const noexcept { return ! points.empty(); }

private:
    uint8_t header[DOT_HEADER_BYTES] {};
    uint32_t totalFrames = 0;
    uint32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t pointCount = 0;
    int32_t sampleCounter = 0;
    std::vector<uint8_t> points;

    JUCE_DECLARE_NON_COPYABLE (WaveDot)
};

/** A dot waveform presented as WaveData; owns the dot. Values are the signed bytes. */
class WaveDataDot : public WaveData
{
public:
    explicit WaveDataDot (std::unique_ptr<WaveDot> dot);
    ~WaveDataDot() override;

    /** 0 without a dot or outside 0 .. count - 1; else the maximum when which is not 0, the
        minimum otherwise (type is ignored). */
    float getValue (int index, int type, int which) const override;
    int getNumPoints() const override;
    int getSampleRate() const override;
    int getTotalFrames() const override;
    float getMaxValue() const override;

private:
    std::unique_ptr<WaveDot> dot;
};
}
