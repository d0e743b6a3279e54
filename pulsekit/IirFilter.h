#pragma once
#include <cstdint>
#include <memory>

/*  IirFilter.h: the recursive filters every analyser of the library shares. All of them run in
    double precision and keep their state between blocks, so a track is filtered as one
    continuous stream however the caller cuts it. Second-order sections are Direct Form I with
    coefficients already divided by the unnormalised a0 (a0 is kept at 1 and never used).
    Design constant: w0 = f * 6.28318530717958 / fs (2 pi to 15 significant digits).  */

/** One biquad section. A new section is the identity. */
class IirFilter
{
public:
    virtual ~IirFilter() = default;

    /** Filters count (>= 1) samples; out and in must not overlap. */
    void process (double* out, const double* in, int count);
    /** Band-pass (0 dB peak) designed from a bandwidth in octaves. */
    void setBandPassWidth (float frequency, float sampleRate, float octaves);

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    double x2 = 0.0, x1 = 0.0, y2 = 0.0, y1 = 0.0;
};

/** Second-order low-pass with Q = 1/sqrt(2); separate class, same layout as IirFilter. */
class LowPathFilter2D
{
public:
    virtual ~LowPathFilter2D() = default;
    void set (double frequency, double sampleRate);
    void process (double* out, const double* in, int count);
    /** One-sample step, identical to process with count 1. */
    double step (double x) { double y; process (&y, &x, 1); return y; }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    double x2 = 0.0, x1 = 0.0, y2 = 0.0, y1 = 0.0;
};

/** Second-order high-pass with Q = 1/sqrt(2); separate class, same layout as IirFilter. */
class HighPathFilter2D
{
public:
    virtual ~HighPathFilter2D() = default;
    void set (double frequency, double sampleRate);
    void process (double* out, const double* in, int count);
    double step (double x) { double y; process (&y, &x, 1); return y; }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    double x2 = 0.0, x1 = 0.0, y2 = 0.0, y1 = 0.0;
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

private:
    void allocate (int n);

    int count = 0;
    std::unique_ptr<IirFilter[]> sections;
    int capacity = 0;
    std::unique_ptr<double[]> bufA, bufB;
};

namespace iir
{
/** 1/sqrt(2) rounded to single precision: the Butterworth Q the callers of the cascades pass. */
float butterworthQ();
}
