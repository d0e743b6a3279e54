/*
 * Checks the sampling-function converter and the SampleRateConverter reader built on it. A
 * generated stereo tone serves as the source, so any frame can be computed directly. The tests
 * cover the reduced phase and step counts, refusal of unsupported rates, speed and level for
 * several rate pairs, reads at any position that equal a sequential read, zeros outside the
 * source, and pass-through at equal rates. A last test checks, bit for bit, that the output equals
 * the plain kernel sum in tap order.
 */
#include "engine/dsp/SamplingFunctionSRC.h"
#include "engine/reader/SampleRateConverter.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

namespace
{
/** A reader of a generated tone: frame i is sin(2 pi f i / rate) left, cos right. */
class ToneReader : public common::AbstractFileReader
{
public:
    // Sets the sizes the base reader reports; open has nothing to do, since every frame is
    // computed on request.
    ToneReader (int rate, uint32_t frames, double freq) : frequency (freq)
    {
        sampleRate = rate;
        totalFrames = frames;
        channels = 2;
    }
    bool open() override { return true; }
    // Stateless: frame f is computed from f alone, so a read may start anywhere at no cost. Frames
    // from totalFrames on are zero, and lanes 2 and 3 are always zero.
    void read (uint32_t start, EngineFrame* d, uint32_t n) override
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint32_t f = start + i;
            const double ph = 2.0 * M_PI * frequency * f / sampleRate;
            d[i] = f < totalFrames ? EngineFrame { { (float) std::sin (ph) * 0.5f, (float) std::cos (ph) * 0.5f, 0, 0 } }
                                   : EngineFrame { { 0, 0, 0, 0 } };
        }
    }
    double frequency;
};

// Reads from 0 up to total in pieces, the last one cut short; seeks and offset reads are compared
// with this result.
std::vector<EngineFrame> readSequential (common::SampleRateConverter& c, unsigned total, unsigned piece)
{
    std::vector<EngineFrame> out (total);
    for (unsigned at = 0; at < total; at += piece)
        c.read ((int) at, out.data() + at, std::min (piece, total - at));
    return out;
}

/** Frequency of a tone from its rising zero crossings (lane 0). */
double measuredFrequency (const std::vector<EngineFrame>& s, size_t from, size_t to, int rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (s[i - 1].v[0] < 0 && s[i].v[0] >= 0)
        {
            // Linear interpolation between the two samples: with -0.1 then 0.3 the crossing lies a
            // quarter of the way along, at i - 1 + 0.25.
            const double t = (double) (i - 1) + s[i - 1].v[0] / (s[i - 1].v[0] - s[i].v[0]);
            if (first < 0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    // Each crossing after the first closes one period, so the periods over the time spanned, times
    // the rate, give hertz; fewer than two crossings give 0.
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}
}

TEST (SamplingFunctionSRC, UsesTheExactReducedRatio)
{
    struct Case
    {
        unsigned in, out;
        int phases, step;
    };
    // Phases are the output rate and the step is the input rate, each divided by their greatest
    // common divisor: 44100 and 48000 share 300, giving 160 and 147; 8000 and 96000 share 8000,
    // giving 12 and 1.
    const Case cases[] = { { 44100, 48000, 160, 147 }, { 22050, 44100, 2, 1 }, { 11025, 44100, 4, 1 }, { 48000, 44100, 147, 160 },
                           { 8000, 96000, 12, 1 } };
    for (const auto& c : cases)
    {
        dsp::SamplingFunctionSRC src;
        src.setRates (c.in, c.out);
        ASSERT_TRUE (src.isReady());
        EXPECT_EQ (c.phases, src.getPhaseCount()) << c.in << "->" << c.out;
        EXPECT_EQ (c.step, src.getInputStep()) << c.in << "->" << c.out;
        float sum = 0;
        for (int k = 0; k < dsp::SamplingFunctionSRC::TAPS; ++k)
            sum += src.coefficient (0, k);
        EXPECT_NEAR (1.0f, sum, 1e-6f) << "unity gain at DC";
    }
    // Input rates just outside 8000 to 96000, and 0, leave the converter not ready; it then asks
    // for no input and still writes silence of the requested length.
    for (unsigned bad : { 7999u, 96001u, 0u })
    {
        dsp::SamplingFunctionSRC src;
        src.setRates (bad, 44100);
        EXPECT_FALSE (src.isReady());
        EXPECT_EQ (0u, src.getInputFrameCount (100));
        std::vector<EngineFrame> out (100, EngineFrame { { 1, 1, 1, 1 } });
        EXPECT_EQ (0, src.process (nullptr, out.data(), 100));
        EXPECT_EQ (0.0f, out[50].v[0]) << "silence of the right length";
    }
}

TEST (SamplingFunctionSRC, ProcessRefusesACountThatWasNotGranted)
{
    dsp::SamplingFunctionSRC src;
    src.setRates (44100, 48000);
    // Close to 480 x 147 / 160 = 441 input frames; the check allows 16 either way.
    const unsigned n = src.getInputFrameCount (480);
    EXPECT_NEAR (441.0, n, 16.0);
    std::vector<EngineFrame> in (n), out (500);
    // process must be called with the output count just granted: 479 gets -1, while 480 consumes
    // exactly the n frames the grant asked for.
    EXPECT_EQ (-1, src.process (in.data(), out.data(), 479));
    EXPECT_EQ ((int) n, src.process (in.data(), out.data(), 480));
}

TEST (SampleRateConverter, PlaysAtTheRightSpeedForEveryRatePair)
{
    struct Case
    {
        int in, out;
    };
    const Case cases[] = { { 22050, 44100 }, { 11025, 44100 }, { 44100, 48000 }, { 48000, 44100 }, { 32000, 44100 }, { 96000, 44100 } };
    for (const auto& c : cases)
    {
        // One second of tone at the input rate, so the output must be exactly one second at the
        // output rate.
        ToneReader reader (c.in, (uint32_t) c.in, 997.0);
        common::SampleRateConverter conv;
        conv.setSource (&reader, (unsigned) c.out);
        EXPECT_EQ ((unsigned) c.out, conv.getOutputLength()) << c.in << "->" << c.out;
        const auto out = readSequential (conv, conv.getOutputLength(), 4000);
        // The first and last 100 frames are left out, where the filter reaches into the zeros
        // around the source.
        EXPECT_NEAR (997.0, measuredFrequency (out, 100, out.size() - 100, c.out), 0.05) << c.in << "->" << c.out;
        // Amplitude is kept in the passband.
        float peak = 0;
        // 1000 frames are skipped at each end so that edge effects do not count toward the peak.
        for (size_t i = 1000; i < out.size() - 1000; ++i)
            peak = std::max (peak, std::fabs (out[i].v[0]));
        EXPECT_NEAR (0.5f, peak, 0.01f) << c.in << "->" << c.out;
    }
}

TEST (SampleRateConverter, SeekGivesTheFramesOfASequentialRead)
{
    const std::pair<int, int> pairs[] = { { 44100, 48000 }, { 22050, 44100 }, { 11025, 48000 }, { 48000, 44100 } };
    for (const auto& [in, outRate] : pairs)
    {
        ToneReader reader (in, 40000, 1234.5);
        common::SampleRateConverter conv;
        conv.setSource (&reader, (unsigned) outRate);
        const auto seq = readSequential (conv, conv.getOutputLength(), 1000);
        // The positions include 1, just after the start; 160 x 7 = 1120, a whole number of
        // 160-phase cycles for 44100 to 48000; and 600 before the end, where the frames past seq
        // are not compared.
        for (int at : { 1000, 1, 12345, 160 * 7, (int) conv.getOutputLength() - 600 })
        {
            std::vector<EngineFrame> part (512);
            conv.read (at, part.data(), 512);
            for (int i = 0; i < 512 && at + i < (int) seq.size(); ++i)
            {
                ASSERT_EQ (seq[(size_t) (at + i)].v[0], part[(size_t) i].v[0]) << in << "->" << outRate << " at " << at << "+" << i;
                ASSERT_EQ (seq[(size_t) (at + i)].v[1], part[(size_t) i].v[1]);
            }
        }
    }
}

TEST (SampleRateConverter, BeforeTheStartAndPastTheEndAreZeros)
{
    ToneReader reader (44100, 10000, 440.0);
    common::SampleRateConverter conv;
    conv.setSource (&reader, 48000);
    const unsigned length = conv.getOutputLength();
    // Rounded up: 10000 x 48000 / 44100 = 10884.35, so the length is 10885.
    EXPECT_EQ ((10000u * 48000 + 44099) / 44100, length);
    const auto seq = readSequential (conv, length, 512);

    std::vector<EngineFrame> out (512, EngineFrame { { 9, 9, 9, 9 } });
    // Starts 100 frames before 0: the first 100 outputs are zeros, and output 100 onward equals
    // sequential frame 0 onward.
    conv.read (-100, out.data(), 512);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (0.0f, out[(size_t) i].v[0]);
    for (int i = 100; i < 512; ++i)
        ASSERT_EQ (seq[(size_t) (i - 100)].v[0], out[(size_t) i].v[0]) << i;

    conv.read ((int) length - 10, out.data(), 512);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ (seq[length - 10 + (size_t) i].v[0], out[(size_t) i].v[0]);
    for (int i = 10; i < 512; ++i)
        ASSERT_EQ (0.0f, out[(size_t) i].v[0]) << i;
    conv.read ((int) length + 5, out.data(), 512);
    EXPECT_EQ (0.0f, out[0].v[0]);
    // 2000 frames before the start, so the whole window of 512 ends at -1489 and stays silent.
    conv.read (-2000, out.data(), 512);
    EXPECT_EQ (0.0f, out[511].v[0]);
}

TEST (SampleRateConverter, EqualRatesPassStraightThrough)
{
    ToneReader reader (44100, 5000, 440.0);
    common::SampleRateConverter conv;
    conv.setSource (&reader, 44100);
    std::vector<EngineFrame> a (300), b (300);
    conv.read (1234, a.data(), 300);
    reader.read (1234, b.data(), 300);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (b[i].v[0], a[i].v[0]);

    // At equal rates prepare returns the block size itself and makes no converter, and
    // inputFramesNeeded and process pass frames through unchanged.
    ResamplerState state;
    EXPECT_EQ (256u, state.prepare (44100, 44100, 256));
    EXPECT_EQ (nullptr, state.converter);
    EXPECT_EQ (100u, state.inputFramesNeeded (100));
    state.process (b.data(), 100, a.data() + 10);
    EXPECT_EQ (a[10].v[0], b[0].v[0]);
    // 44100 x 303 / 48000 = 278.4, rounded up to 279, so the expected result is 558.
    EXPECT_EQ (2u * 279u, state.prepare (44100, 48000, 303)) << "2 x ceil(44100 x 303 / 48000)";
    EXPECT_NE (nullptr, state.converter);
}

TEST (SamplingFunctionSRC, OutputIsTheKernelSumInTapOrderBitForBit)
{
    // Output n (cycle m = n / P, phase i = n % P) is the sum, tap by tap from k = 0 and rounded
    // to float at each step, of coefficient (i, k) x input frame m S + q_i - 14 + k, where
    // q_i = (2 i S + P) / (2 P) - 14 and frames before the first are zero. Left and right alike;
    // lanes 2 and 3 are zero. Whatever the converter does to go fast, it must give exactly this.
    struct Case
    {
        unsigned in, out, block;
    };
    // A linear congruential generator with a fixed seed, so every run feeds identical input; the
    // signed 32-bit value divided by 2^31 lies in [-1, 1).
    uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (float) ((int32_t) seed) / 2147483648.0f;
    };
    // Block sizes include 1 and sizes that are not whole cycles. 44100 and 44099 share no divisor
    // above 1, so that pair needs 44099 phases.
    for (const auto& c : { Case { 44100, 48000, 480 }, Case { 48000, 44100, 441 }, Case { 44100, 48000, 1 },
                           Case { 48000, 44100, 1024 }, Case { 22050, 48000, 97 }, Case { 96000, 44100, 333 },
                           Case { 44100, 44099, 256 }, Case { 8000, 96000, 4096 } })
    {
        SCOPED_TRACE (testing::Message() << c.in << " -> " << c.out << " in blocks of " << c.block);
        dsp::SamplingFunctionSRC src;
        src.setRates (c.in, c.out);
        ASSERT_TRUE (src.isReady());
        const int P = src.getPhaseCount(), S = src.getInputStep();

        std::vector<EngineFrame> input;
        std::vector<EngineFrame> output;
        const unsigned total = 20000;
        for (unsigned done = 0; done < total;)
        {
            const unsigned n = std::min (c.block, total - done);
            // The converter says how much new input each block needs; that many frames are
            // appended and passed, and process must report consuming exactly that many. A block
            // may need none, in which case null is passed.
            const unsigned need = src.getInputFrameCount (n);
            const size_t at = input.size();
            for (unsigned i = 0; i < need; ++i)
            {
                // Noise, with stretches of silence and of full-scale values among it.
                const size_t f = at + i;
                // Frames 2100 to 2799 of every 3500 are silent on the left. Where (f / 900) % 7 ==
                // 2 and the frame is not silent, the left lane alternates between +1 and -1;
                // elsewhere it is noise.
                const float l = (f / 700) % 5 == 3 ? 0.0f : (f / 900) % 7 == 2 ? (f % 2 ? 1.0f : -1.0f) : noise();
                input.push_back (EngineFrame { { l, noise(), 0.0f, 0.0f } });
            }
            output.resize (done + n);
            ASSERT_EQ ((int) need, src.process (need > 0 ? input.data() + at : nullptr, output.data() + done, n));
            done += n;
        }

        int mismatches = 0;
        for (unsigned n = 0; n < total; ++n)
        {
            const int64_t m = n / (unsigned) P, i = n % (unsigned) P;
            // Worked case for 44100 to 48000 (P = 160, S = 147): output 161 has m = 1 and i = 1, q
            // = 454 / 320 - 14 = -13, so tap k reads input frame 147 - 13 - 14 + k = 120 + k.
            const int64_t q = ((int64_t) 2 * i * S + P) / ((int64_t) 2 * P) - 14;
            float l = 0.0f, r = 0.0f;
            for (int k = 0; k < dsp::SamplingFunctionSRC::TAPS; ++k)
            {
                const int64_t f = m * S + q - 14 + k;
                // The converter must already have asked for every input frame the kernel reaches.
                ASSERT_LT (f, (int64_t) input.size());
                const EngineFrame x = f < 0 ? EngineFrame { { 0, 0, 0, 0 } } : input[(size_t) f];
                l += src.coefficient ((int) i, k) * x.v[0];
                r += src.coefficient ((int) i, k) * x.v[1];
            }
            const auto& y = output[n];
            // memcmp compares bit patterns, so even -0.0 against 0.0, or a difference in the last
            // bit of rounding, counts as a mismatch.
            if (std::memcmp (&y.v[0], &l, 4) != 0 || std::memcmp (&y.v[1], &r, 4) != 0 || y.v[2] != 0.0f
                || y.v[3] != 0.0f)
                ++mismatches;
        }
        EXPECT_EQ (0, mismatches);
    }
}
