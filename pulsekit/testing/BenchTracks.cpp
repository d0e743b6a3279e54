/*
 * Makes the bench's fixed tracks: six pieces, each synthesised drums at the piece's tempo and rate
 * mixed with a chord cadence in its key, clipped to the 16-bit range.
 */
#include "pulsekit/testing/BenchTracks.h"

#include <cmath>

namespace bench
{
const std::vector<Piece>& pieces()
{
    static const std::vector<Piece> list = { { 76.0, 44100, 9, true },   { 98.5, 48000, 2, false },
                                             { 120.0, 44100, 0, false }, { 128.0, 44100, 6, true },
                                             { 140.25, 48000, 3, false }, { 174.3, 44100, 7, true } };
    return list;
}

synth::Track makeTrack (const Piece& piece, double seconds)
{
    synth::Pattern p;
    p.bpm = piece.bpm;
    p.seconds = seconds;
    p.beatGain = 0.8;
    // Off-beat hats on slow tempos would make them double-time tracks (hats every 430 ms at 70).
    p.offbeatHats = piece.bpm >= 100.0;
    auto t = synth::drums (piece.rate, p);
    const int root = 48 + piece.tonicFromC;
    const int third = piece.minor ? 3 : 4;
    auto triad = [&] (int r, int th) { return std::vector<int> { r, r + 12, r + 12 + th, r + 19 }; };
    // Tonic, subdominant, dominant, tonic; the dominant always takes a major third, so minor keys
    // get a major dominant. Each chord is the root, its octave, the third above that octave and
    // the fifth (root + 19).
    const std::vector<std::vector<int>> cadence = { triad (root, third), triad (root + 5, third), triad (root + 7, 4),
                                                    triad (root, third) };
    // One chord per four-beat bar: at 120 BPM, each lasts 2 s.
    const auto chords = synth::chords (piece.rate, seconds, cadence, 4.0 * 60.0 / piece.bpm);
    for (size_t i = 0; i < t.left.size(); ++i)
    {
        // Drums are scaled by 0.7 before the chords are added, and the sum is clamped to ±32767.
        t.left[i] = std::fmax (-32767.0f, std::fmin (32767.0f, t.left[i] * 0.7f + chords.left[i]));
        t.right[i] = std::fmax (-32767.0f, std::fmin (32767.0f, t.right[i] * 0.7f + chords.right[i]));
    }
    return t;
}
}
