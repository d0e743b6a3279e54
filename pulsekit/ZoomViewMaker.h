#pragma once
#include <cstdint>
#include <vector>

#include "pulsekit/IirFilter.h"

/*  ZoomViewMaker.h: the scrolling preview, 150 entries per second. Each entry holds the peak of
    its frames' mono signal and a class 0..7 telling how much of that peak survives a 150 Hz
    low-pass (0: nearly all, 7: none or silence). When the last frame arrives every peak becomes
    a height 0..31 relative to the track's loudest sample.  */
class ZoomViewMaker
{
public:
    struct Entry { int16_t value = 0; int16_t cls = 0; };

    virtual ~ZoomViewMaker() = default;

    bool setup (int sampleRate, int totalFrames);
    void feed (const int16_t* pairs, int count);
    /** As feed, for frames whose low-pass has already been run (by whoever ran lowPass() over
        filterInput() of each frame): filtered holds its outputs. */
    void feedFiltered (const int16_t* pairs, const double* filtered, int count);
    /** The low-pass's input for one frame: its mono sample, trunc ((L + R) x 0.5). */
    static double filterInput (int16_t left, int16_t right) { return (left + right) / 2; }
    Biquad& lowPass() noexcept { return filter; }

    int count() const noexcept { return entryCount; }
    const std::vector<Entry>& entries() const noexcept { return points; }
    /** The height of a normalised peak h (0..32767). */
    static int heightOf (int h);

private:
    void take (const int16_t* pairs, const double* filtered, int count);
    /** Closes the entry; filtered: its frames' low-pass has run already (their largest |output|
        is filteredPeak), otherwise it runs here. */
    void computePoint (bool filtered);
    void normalize();

    int totalFrames = 0, framesFed = 0, buffered = 0, sampleRate = 0, pointLength = 0;
    std::vector<int16_t> pointBuffer;   // the mono samples of the entry being built
    int pointPeak = 0;                  // their largest magnitude, at most 32767
    double filteredPeak = 0.0;          // the largest |low-pass output| of those already filtered
    Biquad filter;                      // the 150 Hz low-pass and its state
    int16_t trackMaximum = 0;
    int entryCount = 0;
    std::vector<Entry> points;
    bool normaliseAtEnd = false;
};
