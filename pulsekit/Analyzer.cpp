#include "pulsekit/Analyzer.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
int16_t toInt16 (float v)
{
    // Truncated toward zero, low 16 bits kept.
    const double d = v;
    if (! (d > -2147483648.0 && d < 2147483648.0))
        return 0;
    return static_cast<int16_t> (static_cast<uint16_t> (static_cast<uint32_t> (static_cast<int32_t> (d)) & 0xFFFFu));
}

// Samples that are not numbers count as silence; absurd magnitudes are held to a finite range
// so that no filter state can overflow.
float cleanSample (float v)
{
    if (! std::isfinite (v))
        return 0.0f;
    return v > 1.0e7f ? 1.0e7f : (v < -1.0e7f ? -1.0e7f : v);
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
        const double a = std::abs (static_cast<int> (toInt16 (cleanSample (ch0[i]))));
        const double b = std::abs (static_cast<int> (toInt16 (cleanSample (ch1[i]))));
        if (a < 10.0 && b < 10.0)
        {
            runSum += a + b;
            runMaximum = std::max ({ runMaximum, a, b });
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
        sum += a + b;
        maximum = std::max ({ maximum, a, b });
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
    for (int i = 0; i < n; ++i)
    {
        const float l = cleanSample (ch0[i]), r = cleanSample (ch1[i]);
        mono[static_cast<size_t> (fill)] = static_cast<float> ((static_cast<double> (l) + r) * (1.0 / 65536.0));
        pairs[2 * static_cast<size_t> (fill)] = toInt16 (l);
        pairs[2 * static_cast<size_t> (fill) + 1] = toInt16 (r);
        ++fill;
        ++fed;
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
