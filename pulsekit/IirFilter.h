#pragma once
#include <cstdint>
#include <memory>

#include "pulsekit/DoublePair.h"

/*  IirFilter.h: the recursive filters every analyser of the library shares. All of them run in
    double precision and keep their state between blocks, so a track is filtered as one
    continuous stream however the caller cuts it. Second-order sections are Direct Form I with
    coefficients already divided by the unnormalised a0 (a0 is kept at 1 and never used).
    Design constant: w0 = f * 6.28318530717958 / fs (2 pi to 15 significant digits).  */

/** One biquad section; the classes below add the designs. A new section is the identity. */
class Biquad
{
public:
    virtual ~Biquad() = default;
    /** Filters count (>= 1) samples; out and in must not overlap. */
    void process (double* out, const double* in, int count);
    /** One-sample step, identical to process with count 1. */
    double step (double x) { double y; process (&y, &x, 1); return y; }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    double x2 = 0.0, x1 = 0.0, y2 = 0.0, y1 = 0.0;
};

/** One biquad section as the cascades use it. A new section is the identity. */
class IirFilter : public Biquad
{
public:
    /** Band-pass (0 dB peak) designed from a bandwidth in octaves. */
    void setBandPassWidth (float frequency, float sampleRate, float octaves);
};

/** Second-order low-pass with Q = 1/sqrt(2). */
class LowPathFilter2D : public Biquad
{
public:
    void set (double frequency, double sampleRate);
};

/** Second-order high-pass with Q = 1/sqrt(2). */
class HighPathFilter2D : public Biquad
{
public:
    void set (double frequency, double sampleRate);
};

/** First-order section; its owner writes the coefficients. */
class HighPathFilter1D
{
public:
    virtual ~HighPathFilter1D() = default;
    /** Sets the bilinear one-pole high-pass with T = pi / rate (corner at 0.5 Hz). */
    void setHalfHertz (double rate);
    double step (double x)
    {
        const double y = b1 * x1 + b0 * x - a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    double b0 = 1.0, b1 = 0.0, a0 = 1.0, a1 = 0.0;
    double x1 = 0.0, y1 = 0.0;
};

/** A cascade of biquad sections with two reusable work buffers. Set up once after construction. */
class IirPassFilter
{
public:
    virtual ~IirPassFilter() = default;

    void setIdentity();
    void setHighPass (float frequency, float sampleRate, float q);
    void setLowPass (float frequency, float sampleRate, float q);
    /** High-pass at low, low-pass at high, the same high-pass, the same low-pass. */
    void setBand (float low, float high, float sampleRate, float q);
    void setBandPassWidth (float frequency, float sampleRate, float octaves);
    void setBandPassQ (float frequency, float sampleRate, float q);

    /** Runs the cascade over count (>= 1) samples; in and out may be the same array. */
    void process (const float* in, float* out, int count);

    int sectionCount() const noexcept { return count; }
    const IirFilter& section (int i) const { return sections[i]; }
    /** For owners that run several cascades together (see kernels::sensorBands). */
    IirFilter& section (int i) { return sections[i]; }

private:
    void allocate (int n);

    int count = 0;
    std::unique_ptr<IirFilter[]> sections;
    int capacity = 0;
    std::unique_ptr<double[]> bufA, bufB;
};

/** A biquad section (any of the three biquad classes) copied into locals for the length of a
    block. step() is the block routine's arithmetic for one sample, the same products summed in
    the same order, so running samples through it gives bit for bit the block routine's output;
    it lets several sections of a cascade run sample by sample, their recursions overlapping. */
struct LocalSection
{
    double b0, b1, b2, a1, a2, x1, x2, y1, y2;

    LocalSection() = default;
    template <typename Section>
    explicit LocalSection (const Section& s)
        : b0 (s.b0), b1 (s.b1), b2 (s.b2), a1 (s.a1), a2 (s.a2), x1 (s.x1), x2 (s.x2), y1 (s.y1), y2 (s.y2) {}

    template <typename Section>
    void storeState (Section& s) const { s.x1 = x1; s.x2 = x2; s.y1 = y1; s.y2 = y2; }

    double step (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** Two independent biquad sections side by side, one per lane, with the arithmetic of
    LocalSection in each lane. */
struct BiquadPair
{
    DoublePair b0, b1, b2, a1, a2, x1, x2, y1, y2;

    BiquadPair() = default;
    template <typename A, typename B>
    BiquadPair (const A& a, const B& b)
        : b0 (DoublePair::of (a.b0, b.b0)), b1 (DoublePair::of (a.b1, b.b1)), b2 (DoublePair::of (a.b2, b.b2)),
          a1 (DoublePair::of (a.a1, b.a1)), a2 (DoublePair::of (a.a2, b.a2)), x1 (DoublePair::of (a.x1, b.x1)),
          x2 (DoublePair::of (a.x2, b.x2)), y1 (DoublePair::of (a.y1, b.y1)), y2 (DoublePair::of (a.y2, b.y2)) {}

    template <typename A, typename B>
    void storeState (A& a, B& b) const
    {
        a.x1 = x1.lo(); a.x2 = x2.lo(); a.y1 = y1.lo(); a.y2 = y2.lo();
        b.x1 = x1.hi(); b.x2 = x2.hi(); b.y1 = y1.hi(); b.y2 = y2.hi();
    }

    DoublePair step (DoublePair x)
    {
        const DoublePair y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

namespace iir
{
/** 1/sqrt(2) rounded to single precision: the Butterworth Q the callers of the cascades pass. */
float butterworthQ();
/** first over in into out1, then second over out1 into out2: the same output as the two block
    runs one after the other, computed in one pass. */
void cascade (Biquad& first, Biquad& second, double* out1, double* out2, const double* in, int count);
}
