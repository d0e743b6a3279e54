#include "pulsekit/Analyzer.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
// The interface takes samples in 16-bit scale. Anything else is held to a finite range, so
// that no filter can overflow: magnitudes beyond 1e7 are held at 1e7, and values that are not
// numbers (NaN, infinities) count as silence.
constexpr float SAMPLE_LIMIT = 1.0e7f;

float cleanSample (float v)
{
    if (v > -SAMPLE_LIMIT && v < SAMPLE_LIMIT)
        return v;
    if (! std::isfinite (v))
        return 0.0f;
    return v > 0.0f ? SAMPLE_LIMIT : -SAMPLE_LIMIT;
}

// A clean sample truncated toward zero to an integer, low 16 bits kept as a signed value.
int16_t toInt16 (float clean)
{
    return static_cast<int16_t> (static_cast<uint16_t> (static_cast<uint32_t> (static_cast<int32_t> (clean)) & 0xFFFFu));
}
} // namespace

int Analyzer::bpmTimes100 (float tempo)
{
    const double v = static_cast<double> (tempo) * 100.0 + 0.5;
    return v > 0.0 && v < 2147483647.0 ? static_cast<int> (v) : 0;
}

int32_t Analyzer::periodTempo (float periodMs)
{
    if (! (periodMs > 0.0f))
        return 0;
    const double v = 60000.0 / static_cast<double> (periodMs) * 100.0 + 0.5;
    return v < 2147483647.0 ? static_cast<int32_t> (v) : 0;
}

void PreChecker::feed (int count, const float* ch0, const float* ch1)
{
    for (int i = 0; i < count; ++i)
    {
        const int a = std::abs (static_cast<int> (toInt16 (cleanSample (ch0[i]))));
        const int b = std::abs (static_cast<int> (toInt16 (cleanSample (ch1[i]))));
        const double ab = a + b, top = std::max (a, b);
        if (a < 10 && b < 10)
        {
            runSum += ab;
            runMaximum = std::max (runMaximum, top);
            ++runLength;
            continue;
        }
        if (runLength > 0)
        {
            sum += runSum;
            maximum = std::max (maximum, runMaximum);
            counted += runLength;
            runLength = 0;
            runSum = runMaximum = 0.0;
        }
        sum += ab;
        maximum = std::max (maximum, top);
        ++counted;
    }
}

//==============================================================================
Analyzer::Analyzer() { reset(); }

Analyzer::~Analyzer() { reset(); }

void Analyzer::reset()
{
    ready = beat = wave = zoom = key = preDone = analysed = false;
    rate = blockLen = total = 0;
    beatParam = 32;
    variedMode = false;
    mono.reset();
    pairs.reset();
    fed = fill = 0;
    bpm = 0.0f;
    beats.clear();
    loudDelivered = 0;
}

void Analyzer::setup (int sampleRate, int totalFrames, int beatParameter, bool varied, bool waveFlag, bool zoomFlag,
                      bool keyFlag)
{
    if (ready || (sampleRate != 44100 && sampleRate != 48000) || totalFrames < 1 || beatParameter < 0)
        return;
    reset();
    beat = beatParameter != 0;
    key = keyFlag;
    preDone = ! keyFlag;
    zoom = zoomFlag;
    wave = waveFlag;
    blockLen = sampleRate / 75;
    rate = sampleRate;
    total = totalFrames;
    if (varied)
    {
        const int quarter = beatParameter / 4;
        if (beatParameter % 4 == 0 && quarter > 0 && (quarter & (quarter - 1)) == 0)
            beatParam = beatParameter;
        variedMode = true;
    }
    mono.reset (new float[static_cast<size_t> (blockLen)]);
    pairs.reset (new int16_t[static_cast<size_t> (blockLen) * 2]);
    checker = PreChecker();

    sensor.setup (rate, 0, total);
    simpleEnvelope.setup (rate, total);
    envelope.setup (rate, total);
    if (! variedMode)
        adjuster.setup (rate, total);
    loud.setup (rate, total);
    zoomView.setup (rate, total);
    keyRank.setup (rate, total);
    ready = true;
}

void Analyzer::feedPrePass (const float* ch0, const float* ch1, int count)
{
    if (! ready || preDone || analysed || count <= 0 || ch0 == nullptr || ch1 == nullptr)
        return;
    checker.feed (count, ch0, ch1);
    fed += count;
    if (fed >= total)
    {
        if (key)
        {
            const double mean = checker.counted > 0 ? checker.sum * 0.5 / checker.counted : 0.0;
            keyRank.setLevels (checker.counted, checker.maximum, mean);
        }
        preDone = true;
        fed = 0;
    }
}

void Analyzer::feedMainPass (const float* ch0, const float* ch1, int n)
{
    if (! ready || ! preDone || analysed || n <= 0 || ch0 == nullptr || ch1 == nullptr)
        return;
    float* m = mono.get();
    int16_t* p = pairs.get();
    for (int i = 0; i < n;)
    {
        // Frames up to the end of the block or of the track, whichever comes first.
        const int take = std::min ({ blockLen - fill, n - i, total - fed });
        for (int k = 0; k < take; ++k, ++i)
        {
            const float l = cleanSample (ch0[i]), r = cleanSample (ch1[i]);
            m[fill + k] = static_cast<float> ((static_cast<double> (l) + r) * (1.0 / 65536.0));
            p[2 * (fill + k)] = toInt16 (l);
            p[2 * (fill + k) + 1] = toInt16 (r);
        }
        fill += take;
        fed += take;
        if (fill == blockLen || fed >= total)
        {
            dispatchBlock();
            fill = 0;
            if (fed >= total)
            {
                finishAnalysis();
                break;
            }
        }
    }
    if ((fed / n) % 4 == 0)
        std::this_thread::yield();
}

void Analyzer::dispatchBlock()
{
    const int d = fill;
    if (beat)
        sensor.feed (mono.get(), d, wave ? &loud : nullptr);
    else if (wave)
        loud.process (mono.get(), nullptr, nullptr, nullptr, d);
    if (beat)
        envelope.feed (pairs.get(), d);
    if (beat && ! variedMode)
        adjuster.feed (pairs.get(), d);
    if (zoom)
        zoomView.feed (pairs.get(), d);
    if (key)
        keyRank.feed (pairs.get(), d);
}

void Analyzer::finishAnalysis()
{
    if (! ready || analysed)
        return;
    analysed = true;
    if (! beat)
        return;
    BeatList copy = sensor.beats();
    BeatInfoAnalyzer info;
    BeatInfoAnalyzer::Config config;
    config.unused = 1024;
    config.sampleRate = rate;
    const int p1 = beatParam >= 8 ? beatParam / 2 : 0;
    const int p2 = beatParam >= 8 ? beatParam / 2 - 4 : 0;
    bpm = info.analyze (config, peakss::BeatSensor::CHANNELS, std::move (copy), beats, total, p1, p2, variedMode);
    envelope.finish (bpm, beats, variedMode);
    std::this_thread::yield();
    if (! variedMode)
        adjuster.finish (beats, bpm);
}
