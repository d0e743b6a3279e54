#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pulsekit/BeatSensor.h"
#include "pulsekit/LoudViewMaker.h"
#include "pulsekit/RoundTowardZero.h"
#include "pulsekit/UnitEnvelopeMaker.h"
#include "pulsekit/Wide.h"
#include "pulsekit/ZoomViewMaker.h"
#include "pulsekit/testing/Synth.h"

using namespace peakss;

namespace
{
BeatList sense (const synth::Track& t)
{
    BeatSensor s;
    s.setup (t.rate, 0, t.frames());
    const int block = t.rate / 75;
    std::vector<float> mono (static_cast<size_t> (block));
    for (int at = 0; at < t.frames(); at += block)
    {
        const int n = std::min (block, t.frames() - at);
        for (int i = 0; i < n; ++i)
            mono[static_cast<size_t> (i)] = static_cast<float> (
                (static_cast<double> (t.left[static_cast<size_t> (at + i)]) + t.right[static_cast<size_t> (at + i)]) / 65536.0);
        s.feed (mono.data(), n, nullptr);
    }
    return s.beats();
}

// A candidate that has seen peaks at the given positions (samples at 44100 Hz).
BeatCandidate candidateWith (const std::vector<int>& positions, int channel = 0)
{
    BeatCandidate c;
    c.reset (channel, 44100);
    PeakDetector d;
    for (int p : positions)
    {
        d.peakPosition = p;
        d.peakValue = 0.5f;
        c.reportFlag = false;
        c.addPeak (d);
    }
    return c;
}

// The first sample at which a and b differ in any bit; -1 when none does.
long firstDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (double)) != 0)
            return static_cast<long> (i);
    return -1;
}

bool sameState (const Biquad& a, const Biquad& b)
{
    const double sa[] = { a.x1, a.x2, a.y1, a.y2 }, sb[] = { b.x1, b.x2, b.y1, b.y2 };
    return std::memcmp (sa, sb, sizeof sa) == 0;
}

// Restores the four-lane kernels' setting however the test ends.
struct WideSetting
{
    bool saved = wide::enabled();
    ~WideSetting() { wide::setEnabled (saved); }
};

std::vector<int> steady (int first, int step, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back (first + i * step);
    return v;
}
} // namespace

TEST (PeakDetector, ThresholdHoldsThenDecays)
{
    RoundTowardZero mode;
    PeakDetector d;
    d.setup (44100, 0, 8);
    EXPECT_FALSE (d.step (1.0f));
    int reports = 0, reportedAt = 0;
    auto thresholdAt = [&] (double seconds) {
        while (d.time < static_cast<int> (seconds * 44100))
            if (d.step (0.0f))
            {
                ++reports;
                reportedAt = d.time;
            }
        return d.threshold;
    };
    EXPECT_FLOAT_EQ (thresholdAt (1.69), 0.75f);
    EXPECT_EQ (reports, 1);
    EXPECT_NEAR (reportedAt - 8, 0.29 * 44100, 8);
    EXPECT_NEAR (thresholdAt (1.7 + 0.65), 0.625f, 0.003f);
    EXPECT_NEAR (thresholdAt (3.0), 0.5f, 0.003f);
    EXPECT_NEAR (thresholdAt (4.3), 0.25f, 0.003f);
    EXPECT_GE (thresholdAt (60.0), d.floor);
    EXPECT_EQ (reports, 1);
}

TEST (BeatCandidate, ReadsIntervalsAgainstItsHistory)
{
    RoundTowardZero mode;
    // Steady 500 ms peaks give a 500 ms period.
    auto c = candidateWith (steady (22050, 22050, 10));
    EXPECT_TRUE (c.reportFlag);
    EXPECT_NEAR (c.period, 500.0f, 0.01f);
    EXPECT_GE (c.matchCount, 3);

    // A missed beat: the 1000 ms interval is read as two beats of 500 ms.
    auto positions = steady (22050, 22050, 10);
    positions.push_back (positions.back() + 44100);
    c = candidateWith (positions);
    EXPECT_TRUE (c.reportFlag);
    EXPECT_NEAR (c.period, 500.0f, 0.01f);

    // Intervals of 300 ms are never kept as a period below 333 ms.
    c = candidateWith (steady (13230, 13230, 20));
    ASSERT_TRUE (c.reportFlag);
    EXPECT_NEAR (c.period, 600.0f, 0.01f);

    // The first peak has no interval; nothing is validated.
    c = candidateWith ({ 44100 });
    EXPECT_FALSE (c.reportFlag);
    EXPECT_EQ (c.ringCount, 1);
}

TEST (BeatListSignal, KeepsOneRecordPerPositionAndTempo)
{
    RoundTowardZero mode;
    const auto positions = steady (22050, 22050, 8);
    BeatList list;
    BeatListSignal signal;
    signal.list = &list;
    signal.sampleRate = 44100;

    auto low = candidateWith (positions, 0);
    low.matchCount = 2;
    signal.receive (500.0f, positions.back(), 0.5f, low);
    ASSERT_EQ (list.size(), 4u);   // match count + 2 newest peaks
    EXPECT_EQ (list[0].position, positions[4]);
    EXPECT_EQ (list[0].tag & 0xFF, 4);
    EXPECT_FLOAT_EQ (list[0].ratio, 1.0f);

    // The same peaks from another band with equal confidence: the earlier records stay.
    auto mid = candidateWith (positions, 2);
    mid.matchCount = 2;
    signal.receive (500.0f, positions.back(), 0.5f, mid);
    ASSERT_EQ (list.size(), 4u);
    for (const auto& r : list)
        EXPECT_EQ (r.channel, 0);

    // Higher confidence replaces them; a doubled tempo counts as the same tempo.
    auto high = candidateWith (positions, 3);
    high.matchCount = 3;
    signal.receive (250.0f * 4.0f, positions.back(), 0.5f, high);
    ASSERT_EQ (list.size(), 5u);
    for (const auto& r : list)
        EXPECT_EQ (r.channel, 3);
    EXPECT_EQ (list.front().tag / 256, 2);   // third report
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_LT (list[i - 1].position, list[i].position);
}

TEST (BeatSensor, SilenceAndASingleClickGiveNoBeats)
{
    RoundTowardZero mode;
    EXPECT_TRUE (sense (synth::constant (44100, 44100 * 8, 0.0f)).empty());
    auto one = synth::constant (44100, 44100 * 8, 0.0f);
    for (int i = 0; i < 200; ++i)
        one.left[static_cast<size_t> (44100 + i)] = one.right[static_cast<size_t> (44100 + i)] = (i % 2 ? 20000.0f : -20000.0f);
    EXPECT_TRUE (sense (one).empty());
}

TEST (BeatSensor, SteadyClicksGivePeriodsOfTheirTempo)
{
    RoundTowardZero mode;
    synth::Pattern p;
    p.bpm = 120.0;
    p.seconds = 16.0;
    p.clicks = true;
    p.beatGain = 0.8;
    const auto beats = sense (synth::drums (44100, p));
    ASSERT_GT (beats.size(), 20u);
    int near500 = 0;
    for (const auto& b : beats)
    {
        EXPECT_GE (b.period, 333.0f);
        EXPECT_TRUE (beats::compatible (b.period, 500.0)) << b.period;
        near500 += std::fabs (b.period - 500.0f) < 5.0f;
    }
    EXPECT_GT (near500, static_cast<int> (beats.size()) * 9 / 10);
}

TEST (BeatSensor, RidersComputeTheSameWhicheverPathRunsThem)
{
    // The bass envelope's and the zoom preview's low-passes run inside the sensor's band kernel
    // while the sensor filters, and on their own when it does not (not set up, or past its end
    // position with no preview attached). Either way, and however the track is cut into feeds,
    // their outputs and final states must be bit for bit those of the sections' block routines
    // run over the whole track.
    RoundTowardZero mode;
    const int rate = 44100;
    synth::Pattern pattern;
    pattern.bpm = 128.0;
    pattern.seconds = 3.0;
    pattern.offbeatHats = true;
    const auto drums = synth::drums (rate, pattern);
    const int total = drums.frames();
    const auto hiss = synth::noise (rate, total, 2500.0, 7);
    std::vector<float> mono (static_cast<size_t> (total));
    std::vector<double> bassIn (mono.size()), zoomIn (mono.size());
    auto to16 = [] (double v) { return static_cast<int16_t> (std::max (-32768.0, std::min (32767.0, std::trunc (v)))); };
    for (size_t i = 0; i < mono.size(); ++i)
    {
        const int16_t l = to16 (drums.left[i] + hiss.left[i]), r = to16 (drums.right[i] - 0.5 * hiss.right[i]);
        mono[i] = static_cast<float> ((static_cast<double> (l) + r) / 65536.0);
        bassIn[i] = UnitEnvelopeMaker::bassInput (l, r);
        zoomIn[i] = ZoomViewMaker::filterInput (l, r);
    }

    // The reference: each section's own block routine over the whole track, as the analysers
    // design them.
    UnitEnvelopeMaker designedEnvelope;
    designedEnvelope.setup (rate, total);
    ZoomViewMaker designedZoom;
    designedZoom.setup (rate, total);
    Biquad refFirst = designedEnvelope.bassFirst(), refSecond = designedEnvelope.bassSecond(),
           refZoom = designedZoom.lowPass();
    std::vector<double> mid (mono.size()), refBass (mono.size()), refZoomOut (mono.size());
    refFirst.process (mid.data(), bassIn.data(), total);
    refSecond.process (refBass.data(), mid.data(), total);
    refZoom.process (refZoomOut.data(), zoomIn.data(), total);

    // Feeds of one sample to several chunks (a chunk is 588 samples). The early end position
    // falls in the fourth chunk of a 5000-sample feed, so that feed is cut between the kernel and
    // the riders on their own.
    const int feeds[] = { 1, 2, 3, 588, 1000, 7, 2392, 5000, 588, 4 };
    const int early = total / 3 + 5;
    struct Case
    {
        const char* name;
        bool started;
        int end;
        bool preview, bass, zoom;
    };
    const Case cases[] = {
        { "filtering to the end", true, total, false, true, true },
        { "ending early, the rest alone", true, early, false, true, true },
        { "ending early with a preview, which keeps it filtering", true, early, true, true, true },
        { "ending at the start, all alone", true, 0, false, true, true },
        { "never set up, all alone", false, total, false, true, true },
        { "bass only, ending early", true, early, false, true, false },
        { "zoom only, ending early", true, early, false, false, true },
        { "zoom only with a preview", true, early, true, false, true },
    };
    WideSetting restore;
    for (bool fourLanes : { true, false })
    {
        wide::setEnabled (fourLanes);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + (wide::enabled() ? ", four lanes" : ", two lanes"));
            BeatSensor sensor;
            if (c.started)
                sensor.setup (rate, 0, c.end);
            LoudViewMaker preview;
            preview.setup (rate, total);
            UnitEnvelopeMaker envelope;
            envelope.setup (rate, total);
            ZoomViewMaker zoom;
            zoom.setup (rate, total);
            // Samples a path leaves unwritten keep a NaN, which differs from every reference value.
            std::vector<double> bassOut (mono.size(), std::numeric_limits<double>::quiet_NaN()), zoomOut (bassOut);
            for (int at = 0, k = 0; at < total; ++k)
            {
                const int n = std::min (feeds[k % 10], total - at);
                BandRiders riders;
                if (c.bass)
                {
                    riders.bassFirst = &envelope.bassFirst();
                    riders.bassSecond = &envelope.bassSecond();
                    riders.bassIn = bassIn.data() + at;
                    riders.bassOut = bassOut.data() + at;
                }
                if (c.zoom)
                {
                    riders.zoom = &zoom.lowPass();
                    riders.zoomIn = zoomIn.data() + at;
                    riders.zoomOut = zoomOut.data() + at;
                }
                sensor.feed (mono.data() + at, n, c.preview ? &preview : nullptr, &riders);
                at += n;
            }
            if (c.bass)
            {
                EXPECT_EQ (firstDifference (bassOut, refBass), -1);
                EXPECT_TRUE (sameState (envelope.bassFirst(), refFirst));
                EXPECT_TRUE (sameState (envelope.bassSecond(), refSecond));
            }
            if (c.zoom)
            {
                EXPECT_EQ (firstDifference (zoomOut, refZoomOut), -1);
                EXPECT_TRUE (sameState (zoom.lowPass(), refZoom));
            }
        }
    }
}
