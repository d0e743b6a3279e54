/*
 * Implements the base WaveData lookup over three stored arrays, the WaveZoom lifecycle, in which
 * prepare validates track facts before clearing, setPoints fills and clear or the destructor
 * releases the reader, and WaveDataZoom, which reads a zoom it owns through the same getValue
 * interface.
 */
#include "analysis/waveviews/WaveData.h"

#include "engine/reader/PcmReader.h"

namespace djplay
{
WaveData::~WaveData() = default;

float WaveData::getValue (int index, int type, int which) const
{
    if (index < 0 || index >= numPoints)
        return 0.0f;
    const auto& array = type == 2 ? arrays[1] : type == 3 ? arrays[0]
                                                          : arrays[2];
    // The count and the arrays are set independently, so an index below the count may still lie
    // past a shorter or empty array; that case also gives 0.
    if ((size_t) index >= array.size())
        return 0.0f;
    const auto& p = array[(size_t) index];
    return which != 0 ? (float) p.second : (float) p.first;
}

int WaveData::getNumPoints() const { return numPoints; }
int WaveData::getSampleRate() const { return sampleRate; }
int WaveData::getTotalFrames() const { return totalFrames; }
float WaveData::getMaxValue() const { return 32767.0f; }

void WaveData::setPoints (int count, std::vector<Point> a, std::vector<Point> b, std::vector<Point> c, int rate, int frames)
{
    // A negative count is stored as 0, so no index passes the first check in getValue.
    numPoints = std::max (0, count);
    arrays[0] = std::move (a);
    arrays[1] = std::move (b);
    arrays[2] = std::move (c);
    sampleRate = rate;
    totalFrames = frames;
}

BandPassFilter::~BandPassFilter() = default;

WaveZoom::WaveZoom() = default;

WaveZoom::~WaveZoom()
{
    clear();
}

int WaveZoom::prepare (int rate, int frames, int channelCount, int pointsPerSecond)
{
    // Checked before clear(), so a refused call keeps the old points, reader and facts;
    // pointsPerSecond is only checked, never stored.
    if ((channelCount != 1 && channelCount != 2) || rate == 0 || frames == 0 || pointsPerSecond <= 0)
        return -1;
    clear();
    sampleRate = rate;
    totalFrames = frames;
    channels = channelCount;
    writePosition = 0;
    prepared = true;
    return 0;
}

int WaveZoom::save (const juce::String&) { return -1; }
int WaveZoom::load (const juce::String&) { return -1; }

void WaveZoom::clear()
{
    points.clear();
    // shrink_to_fit releases the memory, not just the size.
    points.shrink_to_fit();
    if (reader != nullptr)
    {
        reader->close();
        reader.reset();
    }
    for (auto& w : work)
        w.clear();
}

void WaveZoom::attachReader (std::unique_ptr<common::PcmReader> r)
{
    // The old reader is closed first; the assignment below then destroys it.
    if (reader != nullptr)
        reader->close();
    reader = std::move (r);
}

void WaveZoom::setPoints (std::vector<ZoomPoint> p)
{
    points = std::move (p);
    writePosition = int32_t (points.size());
}

WaveDataZoom::WaveDataZoom (std::unique_ptr<WaveZoom> z) : zoom (std::move (z)) {}

WaveDataZoom::~WaveDataZoom()
{
    zoom.reset();
}

float WaveDataZoom::getValue (int index, int type, int which) const
{
    if (zoom == nullptr || zoom->getPoints() == nullptr || index < 0 || index >= zoom->getNumPoints())
        return 0.0f;
    const auto& p = zoom->getPoints()[index];
    // Band types take precedence: which is consulted only when type is not 1, 2 or 3.
    switch (type)
    {
        case 1: return p.band1;
        case 2: return p.band2;
        case 3: return p.band3;
        default: break;
    }
    switch (which)
    {
        case 1: return p.level1;
        case 0: return p.level2;
        case 2: return p.level3;
        default: return 0.0f;
    }
}

int WaveDataZoom::getNumPoints() const { return zoom != nullptr ? zoom->getNumPoints() : 0; }
int WaveDataZoom::getSampleRate() const { return zoom != nullptr ? zoom->getSampleRate() : 0; }
int WaveDataZoom::getTotalFrames() const { return zoom != nullptr ? zoom->getTotalFrames() : 0; }
float WaveDataZoom::getMaxValue() const { return 32768.0f; }
}
