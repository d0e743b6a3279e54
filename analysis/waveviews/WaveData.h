#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace common
{
class PcmReader;
}

namespace djplay
{
/*  The waveform data a wave view reads: a view asks for points by index, kind of value and
    which of a point's values it wants, and never learns where the points came from. WaveData
    holds three arrays of two-value points itself; WaveDataZoom presents a track's zoom waveform
    and WaveDataDot (WaveDot.h) its dot waveform.  */
class WaveData
{
public:
    /** One point of the base arrays: two 16-bit values. */
    struct Point
    {
        int16_t first = 0;
        int16_t second = 0;
    };

    WaveData() = default;
    virtual ~WaveData();

    /** 0 outside 0 .. count - 1; else from the second array for type 2, the first for type 3,
        the third otherwise: the point's second value when which is not 0, else its first. */
    virtual float getValue (int index, int type, int which) const;
    virtual int getNumPoints() const;
    virtual int getSampleRate() const;
    virtual int getTotalFrames() const;
    /** Full scale of the values: 32767 for 16-bit samples. */
    virtual float getMaxValue() const;

    /** Replaces the points (each array holds count points or is empty) and the track's facts. */
    void setPoints (int count, std::vector<Point> firstArray, std::vector<Point> secondArray,
                    std::vector<Point> thirdArray, int sampleRate, int totalFrames);

protected:
    int32_t numPoints = 0;
    std::vector<Point> arrays[3];
    int32_t sampleRate = 0;
    int32_t totalFrames = 0;

    JUCE_DECLARE_NON_COPYABLE (WaveData)
};

/** A band-pass filter stage of the zoom image builder; the builder keeps its state here. */
class BandPassFilter
{
public:
    BandPassFilter() = default;
    virtual ~BandPassFilter();

    double state[4] {};
};

/** One point of a zoom waveform: three levels, then three band values. */
struct ZoomPoint
{
    int16_t level1 = 0;
    int16_t level2 = 0;
    int16_t level3 = 0;
    int16_t band1 = 0;
    int16_t band2 = 0;
    int16_t band3 = 0;
};

/*  WaveZoom: the zoom (scrolling) waveform of one track. The zoom image builder prepares it,
    attaches the audio reader it decodes with and fills the points; zoom data is never kept in
    files.  */
class WaveZoom
{
public:
    WaveZoom();
    virtual ~WaveZoom();

    /** -1 unless channels is 1 or 2, sampleRate and totalFrames are not 0 and pointsPerSecond is
        above 0 (the zoom is then left as it was); otherwise clears, stores the facts, rewinds
        the write position and marks the zoom prepared: 0. */
    virtual int prepare (int sampleRate, int totalFrames, int channels, int pointsPerSecond);
    /** Zoom data is not stored: always -1. */
    virtual int save (const juce::String& path);
    /** Always -1. */
    virtual int load (const juce::String& path);
    /** Frees the points, closes and drops the reader, empties the work arrays. */
    virtual void clear();

    /** Takes over the reader the builder decodes with (closed and freed by clear()). */
    void attachReader (std::unique_ptr<common::PcmReader> reader);
    common::PcmReader* getReader() const noexcept { return reader.get(); }
    /** Replaces the points; the write position moves to their end. */
    void setPoints (std::vector<ZoomPoint> newPoints);

    int getNumPoints() const noexcept { return int (points.size()); }
    const ZoomPoint* getPoints() const noexcept { return points.empty() ? nullptr : points.data(); }
    int getSampleRate() const noexcept { return sampleRate; }
    int getTotalFrames() const noexcept { return totalFrames; }
    int getChannels() const noexcept { return channels; }
    int getWritePosition() const noexcept { return writePosition; }
    bool isPrepared() const noexcept { return prepared; }

    /** The builder's work arrays and filters. */
    std::vector<float> work[5];
    BandPassFilter filter;
    BandPassFilter bandFilters[8];

private:
    int32_t totalFrames = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t writePosition = 0;
    std::vector<ZoomPoint> points;
    std::unique_ptr<common::PcmReader> reader;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (WaveZoom)
};

/** The zoom waveform of a track presented as WaveData; owns the zoom. */
class WaveDataZoom : public WaveData
{
public:
    explicit WaveDataZoom (std::unique_ptr<WaveZoom> zoom);
    ~WaveDataZoom() override;

    /** 0 without zoom data or points, or outside 0 .. count - 1. Type 1, 2, 3: band value 1, 2,
        3; any other type: a level chosen by which (1 level 1, 0 level 2, 2 level 3, else 0). */
    float getValue (int index, int type, int which) const override;
    int getNumPoints() const override;
    int getSampleRate() const override;
    int getTotalFrames() const override;
    float getMaxValue() const override;

    WaveZoom* getZoom() const noexcept { return zoom.get(); }

private:
    std::unique_ptr<WaveZoom> zoom;
};
}
