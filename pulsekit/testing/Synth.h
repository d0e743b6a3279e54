#pragma once
#include <cstdint>
#include <vector>

/*  Synthetic test audio in 16-bit sample scale. Nothing is read from disk: every signal is made
    from its parameters, so a failing case can be regenerated exactly.  */
namespace synth
{
struct Track
{
    int rate = 44100;
    std::vector<float> left, right;
    int frames() const { return static_cast<int> (left.size()); }
};

/** A four-beat drum pattern: a kick on every beat (louder on the downbeat) with a short
    beater noise on top, or a click pattern; optionally a quiet hi-hat on the off-beats. */
struct Pattern
{
    double bpm = 120.0;
    double seconds = 30.0;
    double firstBeat = 0.25;    // seconds to the first beat, which is a downbeat
    double downbeatGain = 1.0;
    double beatGain = 0.55;
    bool offbeatHats = false;
    double leadIn = 0.0;        // silence at the start (before firstBeat is counted)
    bool clicks = false;        // a short bright click with a light thump instead of the kick
};

Track drums (int rate, const Pattern& p);
/** Beat times in seconds, from firstBeat on while inside the track. */
std::vector<double> beatTimes (const Pattern& p);

/** A loop of hits repeated through the track: kicks, snares, hi-hats and bass notes placed in
    beats from the start of the loop. swing moves every second sixteenth within its eighth (0.5
    plays them straight, 0.62 late as in swung hip hop). */
enum class Voice { kick, snare, hat, bass };
struct Hit
{
    double beat;
    Voice voice;
    double gain = 1.0;
};
struct Groove
{
    double bpm = 120.0;
    double seconds = 30.0;
    double firstBeat = 0.25;   // seconds to the first beat of the first loop
    int loopBeats = 4;
    std::vector<Hit> hits;
    double swing = 0.5;
};
Track groove (int rate, const Groove& g);
/** Beat times in seconds of the groove's beats inside the track. */
std::vector<double> beatTimes (const Groove& g);

/** Chords as MIDI note lists, each held for chordSeconds, repeated to fill seconds. Notes are
    sums of a few harmonics with a soft attack. */
Track chords (int rate, double seconds, const std::vector<std::vector<int>>& progression, double chordSeconds);

/** Deterministic white noise of the given peak level. */
Track noise (int rate, int frames, double level, uint32_t seed = 1);
/** Constant value on both channels. */
Track constant (int rate, int frames, float value);
}
