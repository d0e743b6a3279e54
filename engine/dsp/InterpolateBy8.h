#pragma once
#include <memory>

namespace dsp
{
/*  InterpolateBy8: brings decimated stereo doubles back to the full rate with the band-split
    table times 8: y[8m + a] = sum_{k=0..35} 8 c[a + 8k] d[m - k]. The phase a runs on across
    calls; a new decimated sample enters the delay line at every phase 0.  */
class InterpolateBy8
{
public:
    static constexpr int DELAY = 36;
    static constexpr int WORK_FRAMES = 32768;

    InterpolateBy8();
    void reset();
    /** Reads decimated frames from the front of frames and writes outputCount full-rate frames
        over them (outputCount <= WORK_FRAMES; the buffer holds that many frames). */
    void process (double* frames, int outputCount);
    /** The same, into a separate output. */
    void process (const double* decimated, int outputCount, double* output);

private:
    double delay[2][2 * DELAY];
    int write = 0;
    int phase = 0;
    double taps[8][DELAY];
    std::unique_ptr<double[]> work;
};
}
