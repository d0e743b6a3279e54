#include "pulsekit/IirFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double TWO_PI_15 = 6.28318530717958;
constexpr double PI_15 = 3.14159265358979;

template <typename Section>
void biquadBlock (Section& f, double* y, const double* x, int n)
{
    // The two samples before the block come from the state; the sum runs b0, b1, b2, -a1, -a2.
    if (n <= 0)
        return;
    y[0] = f.b0 * x[0] + f.b1 * f.x1 + f.b2 * f.x2 - f.a1 * f.y1 - f.a2 * f.y2;
    if (n == 1)
    {
        f.x2 = f.x1;
        f.x1 = x[0];
        f.y2 = f.y1;
        f.y1 = y[0];
        return;
    }
    y[1] = f.b0 * x[1] + f.b1 * x[0] + f.b2 * f.x1 - f.a1 * y[0] - f.a2 * f.y1;
    for (int i = 2; i < n; ++i)
        y[i] = f.b0 * x[i] + f.b1 * x[i - 1] + f.b2 * x[i - 2] - f.a1 * y[i - 1] - f.a2 * y[i - 2];
    f.x2 = x[n - 2];
    f.x1 = x[n - 1];
    f.y2 = y[n - 2];
    f.y1 = y[n - 1];
}

/*  A cascade of S sections (S even) over a block, two sections per instruction: in step k
    section j filters sample k - j, so the sections of one step are independent and pair up.
    Each section sees its samples in order and computes exactly what the block routine does, so
    the output is bit for bit the same; the first and last S - 1 steps, where some sections
    have no sample, run section by section.  */
template <int S, typename Section>
void pairedCascade (Section* sections, const double* in, double* out, int n)
{
    static_assert (S % 2 == 0, "sections pair up");
    constexpr int P = S / 2;
    LocalSection sec[S];
    for (int j = 0; j < S; ++j)
        sec[j] = LocalSection (sections[j]);
    double v[S] = {};   // each section's latest output
    auto edgeStep = [&] (int k) {
        for (int j = S - 1; j >= 0; --j)
        {
            const int at = k - j;
            if (at < 0 || at >= n)
                continue;
            v[j] = sec[j].step (j == 0 ? in[at] : v[j - 1]);
            if (j == S - 1)
                out[at] = v[j];
        }
    };
    int k = 0;
    for (; k < std::min (S - 1, n); ++k)
        edgeStep (k);
    if (k < n)
    {
        BiquadPair pair[P];
        DoublePair last[P];
        for (int p = 0; p < P; ++p)
        {
            pair[p] = BiquadPair (sec[2 * p], sec[2 * p + 1]);
            last[p] = DoublePair::of (v[2 * p], v[2 * p + 1]);
        }
        for (; k < n; ++k)
        {
            DoublePair x[P];
            x[0] = DoublePair::of (in[k], last[0].lo());
#pragma GCC unroll 4
            for (int p = 1; p < P; ++p)
                x[p] = DoublePair::highLow (last[p - 1], last[p]);
#pragma GCC unroll 4
            for (int p = 0; p < P; ++p)
                last[p] = pair[p].step (x[p]);
            out[k - (S - 1)] = last[P - 1].hi();
        }
        for (int p = 0; p < P; ++p)
        {
            pair[p].storeState (sec[2 * p], sec[2 * p + 1]);
            v[2 * p] = last[p].lo();
            v[2 * p + 1] = last[p].hi();
        }
    }
    for (; k < n + S - 1; ++k)
        edgeStep (k);
    for (int j = 0; j < S; ++j)
        sec[j].storeState (sections[j]);
}

/*  Two sections in cascade over a block, one sample apart: in step k the first filters sample k
    and the second sample k - 1 (the first's output of the step before). Both run as scalars: the
    two recursions overlap, and neither waits for the other within a step (in one register, the
    second lane would wait each step for the first lane's whole five-term sum). stage1, when
    given, receives the first section's output.  */
template <bool STAGE1, typename Section>
void twoSectionCascade (Section* sections, const double* in, double* out, int n, double* stage1)
{
    LocalSection a (sections[0]), b (sections[1]);
    if (n < 2)
    {
        const double y = a.step (in[0]);
        if (STAGE1)
            stage1[0] = y;
        out[0] = b.step (y);
    }
    else
    {
        // The second section runs two samples behind, so that its input is ready well before it.
        double older = a.step (in[0]), newer = a.step (in[1]);
        if (STAGE1)
        {
            stage1[0] = older;
            stage1[1] = newer;
        }
        for (int k = 2; k < n; ++k)
        {
            const double y = a.step (in[k]);
            out[k - 2] = b.step (older);
            older = newer;
            newer = y;
            if (STAGE1)
                stage1[k] = y;
        }
        out[n - 2] = b.step (older);
        out[n - 1] = b.step (newer);
    }
    a.storeState (sections[0]);
    b.storeState (sections[1]);
}

struct Coeffs { double b0, b1, b2, a1, a2; };

Coeffs lowPass (double f, double fs, double q)
{
    const double w0 = f * TWO_PI_15 / fs, c = std::cos (w0), s = std::sin (w0);
    const double alpha = s / (2.0 * q), n = 1.0 + alpha;
    return { (1.0 - c) / 2.0 / n, (1.0 - c) / n, (1.0 - c) / 2.0 / n, -2.0 * c / n, (1.0 - alpha) / n };
}

Coeffs highPass (double f, double fs, double q)
{
    const double w0 = f * TWO_PI_15 / fs, c = std::cos (w0), s = std::sin (w0);
    const double alpha = s / (2.0 * q), n = 1.0 + alpha;
    return { (1.0 + c) / 2.0 / n, -(1.0 + c) / n, (1.0 + c) / 2.0 / n, -2.0 * c / n, (1.0 - alpha) / n };
}

Coeffs bandPassQ (double f, double fs, double q)
{
    const double w0 = f * TWO_PI_15 / fs, c = std::cos (w0), s = std::sin (w0);
    const double alpha = s / (2.0 * q), n = 1.0 + alpha;
    return { alpha / n, 0.0, -alpha / n, -2.0 * c / n, (1.0 - alpha) / n };
}

Coeffs bandPassWidth (double f, double fs, double octaves)
{
    const double w0 = f * TWO_PI_15 / fs, c = std::cos (w0), s = std::sin (w0);
    const double alpha = s * std::sinh (std::log (2.0) / 2.0 * octaves * w0 / s), n = 1.0 + alpha;
    return { alpha / n, 0.0, -alpha / n, -2.0 * c / n, (1.0 - alpha) / n };
}

template <typename Section>
void apply (Section& s, const Coeffs& k)
{
    s.b0 = k.b0;
    s.b1 = k.b1;
    s.b2 = k.b2;
    s.a0 = 1.0;
    s.a1 = k.a1;
    s.a2 = k.a2;
}
} // namespace

float iir::butterworthQ()
{
    return static_cast<float> (1.0 / std::sqrt (2.0));
}

void Biquad::process (double* out, const double* in, int count) { biquadBlock (*this, out, in, count); }

void IirFilter::setBandPassWidth (float frequency, float sampleRate, float octaves)
{
    apply (*this, bandPassWidth (frequency, sampleRate, octaves));
}

void LowPathFilter2D::set (double frequency, double sampleRate)
{
    apply (*this, lowPass (frequency, sampleRate, 1.0 / std::sqrt (2.0)));
}

void HighPathFilter2D::set (double frequency, double sampleRate)
{
    apply (*this, highPass (frequency, sampleRate, 1.0 / std::sqrt (2.0)));
}

void HighPathFilter1D::setHalfHertz (double rate)
{
    const double t = PI_15 / rate;
    b0 = 2.0 / (t + 2.0);
    b1 = -2.0 / (t + 2.0);
    a1 = (t - 2.0) / (t + 2.0);
    a0 = 1.0;
}

void IirPassFilter::allocate (int n)
{
    sections.reset (new IirFilter[static_cast<size_t> (n)]);
    count = n;
}

void IirPassFilter::setIdentity() { allocate (2); }

void IirPassFilter::setHighPass (float frequency, float sampleRate, float q)
{
    allocate (2);
    const auto k = highPass (frequency, sampleRate, q);
    apply (sections[0], k);
    apply (sections[1], k);
}

void IirPassFilter::setLowPass (float frequency, float sampleRate, float q)
{
    allocate (2);
    const auto k = lowPass (frequency, sampleRate, q);
    apply (sections[0], k);
    apply (sections[1], k);
}

void IirPassFilter::setBand (float low, float high, float sampleRate, float q)
{
    allocate (4);
    const auto hp = highPass (low, sampleRate, q), lp = lowPass (high, sampleRate, q);
    apply (sections[0], hp);
    apply (sections[1], lp);
    apply (sections[2], hp);
    apply (sections[3], lp);
}

void IirPassFilter::setBandPassWidth (float frequency, float sampleRate, float octaves)
{
    allocate (2);
    sections[0].setBandPassWidth (frequency, sampleRate, octaves);
    sections[1].setBandPassWidth (frequency, sampleRate, octaves);
}

void IirPassFilter::setBandPassQ (float frequency, float sampleRate, float q)
{
    allocate (2);
    const auto k = bandPassQ (frequency, sampleRate, q);
    apply (sections[0], k);
    apply (sections[1], k);
}

void IirPassFilter::process (const float* in, float* out, int n)
{
    if (n <= 0)
        return;
    if (capacity < n)
    {
        bufA.reset();
        bufB.reset();
        capacity = n;
        bufA.reset (new double[static_cast<size_t> (n)]);
        bufB.reset (new double[static_cast<size_t> (n)]);
    }
    double* a = bufA.get();
    double* b = bufB.get();
    for (int i = 0; i < n; ++i)
        a[i] = in[i];
    // Sections alternate between the buffers, so the result lies in A after an even count.
    double* result = (count & 1) == 0 ? a : b;
    if (count == 2)
        twoSectionCascade<false> (sections.get(), a, result, n, nullptr);
    else if (count == 4)
        pairedCascade<4> (sections.get(), a, result, n);
    else
        for (int j = 0; j < count; ++j)
        {
            if ((j & 1) == 0)
                sections[j].process (b, a, n);
            else
                sections[j].process (a, b, n);
        }
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float> (result[i]);
}

void iir::cascade (Biquad& first, Biquad& second, double* out1, double* out2, const double* in, int count)
{
    if (count <= 0)
        return;
    // The runner works on an array of sections: it runs copies, which then replace the two.
    Biquad run[2] = { first, second };
    twoSectionCascade<true> (run, in, out2, count, out1);
    first = run[0];
    second = run[1];
}
