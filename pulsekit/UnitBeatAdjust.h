#pragma once
#include <cstdint>
#include <vector>

#include "pulsekit/BeatRecord.h"
#include "pulsekit/IirFilter.h"

/*  UnitBeatAdjust.h: fine-tunes a uniform (constant-tempo) grid. During the main pass it keeps a
    treble envelope (above 2 kHz) at a quarter of the sample rate, for at most the first 15
    minutes; at the end it folds that envelope around the beats of candidate tempos within
    +-0.05 BPM of the detected one (always within 70 to 180 BPM), keeps the tempo whose fold
    peaks highest, rebuilds the grid at that tempo and moves it so that the treble attacks sit
    1 ms after the beats. Envelope positions are sample positions / 4.  */
class UnitBeatAdjust
{
public:
    virtual ~UnitBeatAdjust() = default;

    bool setup (int sampleRate, int totalFrames);
    void feed (const int16_t* pairs, int count);
    /** May replace the grid and the tempo. */
    void finish (BeatList& grid, float& tempo);

    const std::vector<uint16_t>& envelope() const noexcept { return env; }
    /** Tempos tried by the last finish, in order (clamped to 70..180). */
    const std::vector<double>& triedTempos() const noexcept { return tried; }
    /** Test access: replaces the stored envelope. */
    void setEnvelope (std::vector<uint16_t> e) { env = std::move (e); }

private:
    std::vector<int> comb (double t, int c) const;
    double score (const std::vector<int>& teeth, int m, int* peak);
    void addWindow (int tooth);
    /** The best of the candidate tempos around tempo t0, folding m beats from envelope sample c. */
    struct Best { int index = -1; double score = -1.0, tempo = 0.0; std::vector<int> comb; };
    Best searchTempo (double t0, int c, int m);
    /** Rebuilds the grid on the best candidate's comb at its tempo. */
    void applyBest (BeatList& grid, float& tempo, const Best& best);
    /** Moves the grid so that the treble attacks sit 1 ms after the beats, drops the beats that
        left the track and fills both ends up with beats one period apart. */
    void alignPhase (BeatList& grid);

    int totalFrames = 0;
    int envRate = 0;
    int capacity = 0;
    int workingBeats = 0;
    int halfWidth = 0;
    std::vector<double> fold;
    std::vector<std::vector<int>> candidates;
    std::vector<uint16_t> env;
    HighPathFilter2D highPass;
    LowPathFilter2D lowPass;
    int candidateCounter = 0;
    std::vector<double> tried;
};
