#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "pulsekit/BeatRecord.h"
#include "pulsekit/IirFilter.h"

class LoudViewMaker;

/*  BeatSensor.h: the frame-by-frame beat detector. The mono signal is split into six bands,
    rectified, averaged over hops of 8 samples and peak-picked with an adaptive threshold; each
    band checks its new inter-peak interval against its recent history for a consistent period,
    the periods vote into a whole-BPM histogram, and accepted peaks go to the list listener.
    Positions are sample indices from the start of the track; periods are ms.  */
namespace peakss
{
class BeatCandidate;

/** Adaptive-threshold peak picker of one band. */
class PeakDetector
{
public:
    void setup (int sampleRate, int startPosition, int stepLength);
    /** Takes one hop value; true when a peak has stayed unbeaten for the hold time. */
    bool step (float x);

    int state = 0;
    int hold = 0;
    float threshold = 0.0f, slope = 0.0f, decrement = 0.0f, floor = 1.0e-3f;
    int decayPhase = 0, decayPeriod = 0;
    float peakFactor = 0.75f, firstDecayTarget = 0.5f, laterDecayFactor = 0.5f;
    int firstHoldOff = 0, firstDecayLength = 0, laterDecayLength = 0;
    int decayStart = 0, time = 0, stepLength = 8;
    float peakValue = 0.0f;
    int peakPosition = 0;
    int sampleRate = 0;
    int sourceChannel = -1;
    bool meanRemoval = false;
    int meanWindow = 2, meanIndex = 0;
    std::vector<float> meanRing;
    float meanSum = 0.0f;

private:
    void startPeak (float x);
    void reschedule();
};

struct RingEntry { int position = 0; float value = 0.0f; float interval = 0.0f; };

/** Beat history of one band: the last 32 peaks and the period they support. */
class BeatCandidate
{
public:
    static constexpr int RING = 32;

    void reset (int channel, int sampleRate);
    void addPeak (const PeakDetector& d);
    bool validate (float interval);
    /** The i-th newest ring entry (0 = newest). */
    const RingEntry& history (int i) const { return ring[static_cast<size_t> ((writeIndex - 1 - i + 2 * RING) % RING)]; }

    struct Match { int nextRow = -1; float period = 0.0f, error = 0.0f; int count = 0; };
    /** Tries the readings of interval b from table-A row r0 on; nextRow -1 when none fits. */
    Match matchInterval (int r0, float b, float beats) const;

    int channel = 0;
    float period = 0.0f;
    RingEntry ring[RING];
    int writeIndex = 0, ringCount = 0;
    int lastPeakPosition = 0;
    bool reportFlag = false;
    float error = 0.0f;
    int matchCount = 0;
    float reportedValue = 0.0f;
    int reportedPosition = 0;
    int sampleRate = 44100;
};

/** Listener of accepted beats. */
class BeatSensorSignal
{
public:
    virtual ~BeatSensorSignal() = default;
    virtual void receive (float period, int position, float value, const BeatCandidate& candidate) = 0;
};

/** Keeps the accepted peaks in one position-sorted list, one record per position and tempo. */
class BeatListSignal : public BeatSensorSignal
{
public:
    void receive (float period, int position, float value, const BeatCandidate& candidate) override;

    BeatList* list = nullptr;
    int sampleRate = 0;
    int32_t stampCounter = 0;
};

/** Low-passes of other analysers that filter the same frames as the sensor, run along with the
    sensor's bands (they fill lanes that would otherwise idle): the bass envelope's two sections
    in cascade and the zoom preview's section, each over its own input (one value per sample),
    each writing its (last) section's outputs. A null input leaves that cascade out. */
struct BandRiders
{
    Biquad* bassFirst = nullptr;
    Biquad* bassSecond = nullptr;
    const double* bassIn = nullptr;
    double* bassOut = nullptr;
    Biquad* zoom = nullptr;
    const double* zoomIn = nullptr;
    double* zoomOut = nullptr;
};

class BeatSensor
{
public:
    static constexpr int CHANNELS = 6;
    static constexpr int HOP = 8;

    BeatSensor();
    void setup (int sampleRate, int startPosition, int endPosition);
    /** Consumes count mono samples (in +-1); a preview maker, when given, receives every chunk
        with the rectified mid and high bands, even after the end position. riders, when given,
        are run over all count samples. */
    void feed (const float* samples, int count, LoudViewMaker* preview, const BandRiders* riders = nullptr);

    const BeatList& beats() const noexcept { return beatList; }
    const int* histogram() const noexcept { return tempoHistogram; }
    /** Channel ch's band values of the latest chunk (chunk length entries). */
    const float* band (int ch) const { return bandBuffers[ch].data(); }

private:
    /** Filters channels 0 to 3 into their band buffers, made absolute; false when their
        cascades are not the sensor's own (then each runs alone). previewLow: the preview's
        low-band cascade, which it may run along (then lowFiltered is set and lowBand holds
        the rectified band). */
    bool filterBands (const float* samples, int count, IirPassFilter* previewLow, const BandRiders* riders, int offset);
    const BeatCandidate* vote();
    /** Channels 4 and 5 of the sensor's own layout: channels 0 and 3 with the running mean removed. */
    void removeMeans (const float* from0, const float* from3, int n);

    BeatList beatList;
    int channelCount = CHANNELS;
    std::vector<float> bandBuffers[CHANNELS];
    std::vector<float> lowBand;
    std::vector<float> meanHistory[2], meanSums[2];   // work buffers of removeMeans
    bool lowFiltered = false;
    BeatSensorSignal* listener = nullptr;
    IirPassFilter filters[CHANNELS];
    PeakDetector detectors[CHANNELS];
    BeatCandidate candidates[CHANNELS];
    float hopSums[CHANNELS] = {};
    int hopCounter = 0;
    float sampleRate = 0.0f;
    int chunkLength = 0;
    int position = 0, startPosition = 0, endPosition = 0;
    int tempoHistogram[256] = {};
    int lowestBpm = 200, highestBpm = 40;
    BeatListSignal listSignal;
};
}
