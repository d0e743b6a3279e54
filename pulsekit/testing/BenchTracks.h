#pragma once
#include <vector>

#include "pulsekit/testing/Synth.h"

/*  BenchTracks.h: the generated tracks the bench times and the result dump checks, so that both
    programs work on the same audio.  */
namespace bench
{
struct Piece
{
    double bpm;
    int rate;
    int tonicFromC;
    bool minor;
};

/** The bench's tracks: tempos from 76 to 174.3 BPM at both rates, major and minor keys. */
const std::vector<Piece>& pieces();

/** Drums over a cadence (I-IV-V-I or i-iv-V-i, one chord per bar) in the piece's key. */
synth::Track makeTrack (const Piece& piece, double seconds);
}
