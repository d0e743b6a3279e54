/*
 * Builds synthetic interleaved 16-bit stereo tones and runs them through UnitEnvelopeMaker in
 * pieces, checking how many envelope entries a track yields, that splitting the feed or passing
 * extra frames leaves the envelope unchanged, and that a bass burst shows up while a treble one
 * barely does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pulsekit/UnitEnvelopeMaker.h"
#include "pulsekit/RoundTowardZero.h"

namespace
{
// Both channels get the same value; frames outside [from, to) stay zero, and a negative to means
// the tone runs to the end.
std::vector<int16_t> tonePairs (int frames, double freq, double level, int rate = 44100, int from = 0, int to = -1)
{
    std::vector<int16_t> p (static_cast<size_t> (frames) * 2, 0);
    if (to < 0)
        to = frames;
    for (int i = from; i < to; ++i)
    {
        // The cast truncates toward zero; the levels used here stay inside the int16 range.
        const auto v = static_cast<int16_t> (level * std::sin (2.0 * M_PI * freq * i / rate));
        p[2 * static_cast<size_t> (i)] = v;
        p[2 * static_cast<size_t> (i) + 1] = v;
    }
    return p;
}

std::vector<int16_t> envelopeOf (const std::vector<int16_t>& pairs, int total, const std::vector<int>& pieces)
{
    UnitEnvelopeMaker m;
    m.setup (44100, total);
    const int frames = static_cast<int> (pairs.size() / 2);
    // Piece sizes repeat in order and the last piece is clipped to the frames left, so any size
    // list covers the whole buffer exactly once.
    for (int at = 0, k = 0; at < frames; ++k)
    {
        const int n = std::min (pieces[static_cast<size_t> (k) % pieces.size()], frames - at);
        m.feed (pairs.data() + 2 * at, n);
        at += n;
    }
    return m.envelope();
}
} // namespace

TEST (OnsetEnvelope, OneEntryPerBlockOfTheTrack)
{
    RoundTowardZero mode;
    struct Case { int total; size_t entries; };
    // The counts match one entry per 128 frames, rounded up: 1000 frames gives 7.8, so 8 entries,
    // and 44100 frames gives 344.5, so 345.
    for (const auto& c : { Case { 1, 1 }, Case { 128, 1 }, Case { 129, 2 }, Case { 1000, 8 }, Case { 44100, 345 } })
    {
        const auto pairs = tonePairs (c.total, 60.0, 20000.0);
        const auto env = envelopeOf (pairs, c.total, { 588 });
        EXPECT_EQ (env.size(), c.entries) << c.total;
    }
    // 2000 values are 1000 silent frames, which must give 8 entries, all zero.
    EXPECT_EQ (envelopeOf (std::vector<int16_t> (2000, 0), 1000, { 588 }), std::vector<int16_t> (8, 0));
}

TEST (OnsetEnvelope, CallSizesAndSurplusFramesDoNotMatter)
{
    RoundTowardZero mode;
    const int total = 20000;
    const auto pairs = tonePairs (total, 80.0, 15000.0, 44100, 5000, 9000);
    const auto whole = envelopeOf (pairs, total, { total });
    EXPECT_EQ (envelopeOf (pairs, total, { 1 }), whole);
    EXPECT_EQ (envelopeOf (pairs, total, { 588 }), whole);
    EXPECT_EQ (envelopeOf (pairs, total, { 3, 127, 129, 1000 }), whole);

    // Frames past the total are ignored.
    auto longer = pairs;
    // The 3000 louder frames appended here lie past the declared total of 20000, so they must
    // change nothing.
    const auto noise = tonePairs (3000, 60.0, 30000.0);
    longer.insert (longer.end(), noise.begin(), noise.end());
    EXPECT_EQ (envelopeOf (longer, total, { 4096 }), whole);
}

TEST (OnsetEnvelope, FollowsBassAndIgnoresTreble)
{
    RoundTowardZero mode;
    const int total = 44100 * 2;
    const auto bass = envelopeOf (tonePairs (total, 60.0, 16000.0, 44100, 22050, 44100), total, { 588 });
    const auto treble = envelopeOf (tonePairs (total, 5000.0, 16000.0, 44100, 22050, 44100), total, { 588 });
    int bassPeak = 0, treblePeak = 0;
    for (size_t i = 0; i < bass.size(); ++i)
    {
        bassPeak = std::max<int> (bassPeak, bass[i]);
        treblePeak = std::max<int> (treblePeak, std::abs (treble[i]));
    }
    EXPECT_GT (bassPeak, 3000);
    // The treble burst must stay under a fiftieth of the bass peak, so the low-passes reject 5000
    // Hz strongly.
    EXPECT_LT (treblePeak, bassPeak / 50);
    // Silence before the burst stays zero; the burst starts around block 172.
    for (size_t i = 0; i < 170; ++i)
        EXPECT_EQ (bass[i], 0) << i;
}
