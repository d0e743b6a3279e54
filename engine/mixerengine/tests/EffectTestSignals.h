#pragma once
#include "engine/dsp/EngineFrame.h"
#include <cmath>
#include <complex>
#include <vector>

/*  Signals and measurements shared by the effect tests: stereo sines, the gain of a filter at a
    frequency as measured on its output, and the analytic response of a coefficient set.  */
namespace effecttest
{
constexpr double RATE = 44100.0;
constexpr double PI = 3.141592653589793;

/** Frames in a vector (std::vector of an over-aligned type is aligned since C++17). */
using Frames = std::vector<EngineFrame>;

inline Frames sine (int frames, double hz, double amplitude = 0.5, double rightFactor = 1.0)
{
    Frames f (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
    {
        const double s = amplitude * std::sin (2.0 * PI * hz * i / RATE);
        f[size_t (i)] = EngineFrame { { float (s), float (s * rightFactor), 0.0f, 0.0f } };
    }
    return f;
}

/** Amplitude of the hz component of lane `lane` over [start, start + whole cycles). */
inline double amplitudeAt (const Frames& y, double hz, int start, int lane = 0, int minFrames = 8820)
{
    const double period = RATE / hz;
    const int cycles = int (std::ceil (minFrames / period));
    const int len = int (std::lround (cycles * period));
    double s = 0, c = 0;
    for (int i = start; i < start + len && i < int (y.size()); ++i)
    {
        const double ph = 2.0 * PI * hz * i / RATE;
        s += y[size_t (i)].v[lane] * std::sin (ph);
        c += y[size_t (i)].v[lane] * std::cos (ph);
    }
    return 2.0 / len * std::sqrt (s * s + c * c);
}

/** Root mean square of lane `lane` over [start, end). */
inline double rms (const Frames& y, int start, int end, int lane = 0)
{
    double sum = 0;
    for (int i = start; i < end; ++i)
        sum += double (y[size_t (i)].v[lane]) * y[size_t (i)].v[lane];
    return std::sqrt (sum / std::max (1, end - start));
}

/** |H(e^jw)| of (b0, b1, b2, a1, a2) at hz, or of (b0, b1, a1) when first order. */
inline double responseAt (const double* c, int order, double hz)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * PI * hz / RATE);
    if (order == 1)
        return std::abs ((c[0] + c[1] * z1) / (1.0 + c[2] * z1));
    const std::complex<double> z2 = z1 * z1;
    return std::abs ((c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2));
}

inline double db (double gain) { return 20.0 * std::log10 (gain); }
} // namespace effecttest

#include "engine/mixerengine/AbstractEffector.h"
namespace effecttest
{
/** Runs x through the effect in blocks of at most `block` frames (in place when asked). */
inline Frames runBlocks (mixerengine::AbstractEffector& fx, const Frames& x, int block = 512, bool inPlace = false)
{
    Frames y (x.size());
    if (inPlace)
        y = x;
    for (size_t start = 0; start < x.size(); start += size_t (block))
    {
        const int n = int (std::min (x.size() - start, size_t (block)));
        fx.process (inPlace ? y.data() + start : x.data() + start, y.data() + start, n);
    }
    return y;
}

/** The largest frame-to-frame change of lane 0 over [start, end). */
inline double largestStep (const Frames& y, int start, int end)
{
    double worst = 0;
    for (int i = std::max (1, start); i < end; ++i)
        worst = std::max (worst, double (std::abs (y[size_t (i)].v[0] - y[size_t (i - 1)].v[0])));
    return worst;
}

inline Frames constant (int frames, float value)
{
    return Frames (size_t (frames), EngineFrame { { value, value, 0.0f, 0.0f } });
}

inline void prepareEffect (mixerengine::AbstractEffector& fx, int block = 512)
{
    fx.sampleRate = 44100;
    fx.blockSize = block;
    fx.prepare();
}
} // namespace effecttest
