#pragma once
#include <cstdint>
#include <vector>

#include "pulsekit/Fft.h"

/*  KeyRankMaker.h: the main key of a track. Percussive peaks are attenuated, the mono signal is
    band-limited (8 low-pass sections at 5512.5 Hz, 2 high-pass sections at 110 Hz), every 0.3 s a
    4096-point spectrum of every fourth sample is taken, each semitone band keeps its strongest
    line, five octaves fold into 12 pitch classes (index 0 = A) with a short temporal smoothing,
    the 24 keys are scored with fixed scale-degree weights and a major/minor tie of one tonic is
    settled by its thirds. Key index: 0-11 major, 12-23 minor, tonic = index mod 12 from A.  */
class KeyRankMaker
{
public:
    static constexpr int WINDOW = 16384;
    static constexpr int POINTS = 4096;

    KeyRankMaker();
    virtual ~KeyRankMaker() = default;

    bool setup (int sampleRate, int totalFrames);
    /** Statistics of the pre-pass; the window count follows the counted frames. */
    void setLevels (int countedFrames, double levelMaximum, double levelMean);
    /** Frames of the main pass as (channel 0, channel 1) pairs; ranks inside the call that
        brings the total. */
    void feed (const int16_t* pairs, int count);

    int mainKey() const noexcept { return order[0]; }
    bool ranked() const noexcept { return isRanked; }
    int windowCount() const noexcept { return windows; }
    int windowsAnalysed() const noexcept { return windowIndex; }
    int bandCount() const noexcept { return bands; }
    int firstBin() const noexcept { return firstLine; }
    int hop() const noexcept { return hopLength; }
    double lowerEdge (int b) const { return lower[static_cast<size_t> (b)]; }
    double upperEdge (int b) const { return upper[static_cast<size_t> (b)]; }
    const double* chromaValues() const noexcept { return chroma; }
    const double* scores() const noexcept { return keyScores; }
    /** Strongest magnitude per window (rows) and band (columns). */
    const std::vector<double>& energyMatrix() const noexcept { return energy; }

    /** Scores, orders and picks the main key from the chroma (also used by tests). */
    void rankFromChroma (const double* chromaIn);

private:
    static int windowsFor (int frames, int rate);
    void process (bool finalMode);
    void filterFrames (int count);
    void analyseWindow();
    void rank();

    int totalFrames = 0, fed = 0, fill = 0, sampleRate = 0;
    int n10 = 0, n40 = 0, capacity = 0;
    std::vector<int16_t> frames;        // pairs
    std::vector<double> mono;           // filter input of the frames being processed
    std::vector<int16_t> filtered;      // filter output of the frames being processed
    std::vector<int16_t> windowBuffer;
    int windowFill = 0;
    int bands = 0;
    int countedFrames = 0;
    double keyScores[24] = {};
    int order[24] = {};
    double levelMaximum = 0.0, levelMean = 0.0;
    double chroma[12] = {};
    std::vector<double> lower, upper;
    std::vector<double> re, im, binFrequency;
    double decimatedRate = 0.0;
    std::vector<double> energy;
    std::vector<double> hann;
    int windowIndex = 0, windows = 0, matrixRows = 0;
    int firstLine = 0;
    double state[10][2] = {};
    int hopLength = 0;
    bool isRanked = false;
    Fft fft;
};
