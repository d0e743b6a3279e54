/*
 * Writes the 16-bit stereo WAV files the deck tests load and gives them ready-made decks to play
 * them on. writeWav is the one writer; writeSine, writeClicks and writeRamp each hand it a
 * per-frame sample function and a path in the test's TempFolder. makeGrid builds the beat grid
 * whose beats writeClicks marks with clicks. A test calls makeDeck, then loadAndWait (which relies
 * on waitReady's polling), then renderBlocks, so every render finds its audio already decoded.
 */
#include "engine/playengine/tests/DeckFixtures.h"
#include <algorithm>
#include <fstream>

namespace decktest
{
namespace
{
// Little-endian, low byte first; put32 writes the low 16 bits and then the high 16 bits.
void put16 (std::ofstream& f, int v)
{
    const char b[2] = { (char) (v & 0xFF), (char) ((v >> 8) & 0xFF) };
    f.write (b, 2);
}
void put32 (std::ofstream& f, uint32_t v)
{
    put16 (f, (int) (v & 0xFFFF));
    put16 (f, (int) (v >> 16));
}
}

void writeWav (const std::string& path, int frames, const std::function<float (int)>& sample)
{
    std::ofstream f (path, std::ios::binary);
    // Four bytes per frame (two channels of two bytes): 10 s is 441000 frames, 1764000 bytes.
    const uint32_t data = (uint32_t) frames * 4;
    f.write ("RIFF", 4);
    // RIFF size counts everything after this field: the 36 bytes of header left plus the data.
    put32 (f, 36 + data);
    f.write ("WAVEfmt ", 8);
    put32 (f, 16);
    put16 (f, 1);
    put16 (f, 2);
    put32 (f, RATE);
    put32 (f, RATE * 4);
    put16 (f, 4);
    put16 (f, 16);
    f.write ("data", 4);
    put32 (f, data);
    for (int i = 0; i < frames; ++i)
    {
        // Scaled by 32768 and clamped, so 1.0 ends at 32767 and -1.0 at -32768.
        const int v = juce::jlimit (-32768, 32767, (int) std::lround (sample (i) * 32768.0f));
        put16 (f, v);
        put16 (f, v);
    }
}

std::string writeSine (const tvtest::TempFolder& dir, const std::string& name, double hz, double seconds)
{
    const auto path = dir.file (name);
    writeWav (path, (int) (seconds * RATE), [hz] (int i) { return (float) (0.5 * std::sin (2.0 * M_PI * hz * i / RATE)); });
    return path;
}

std::vector<db::BeatGridEntry> makeGrid (double bpm, int firstMs, int count)
{
    std::vector<db::BeatGridEntry> grid;
    for (int b = 0; b < count; ++b)
    {
        db::BeatGridEntry e;
        e.beatNumber = (uint16_t) (b % 4 + 1);
        e.tempo = (uint16_t) std::lround (bpm * 100.0);
        // Beat b lies at firstMs + b beat lengths, rounded to whole ms: 120 BPM from 100 ms gives
        // 100, 600, 1100.
        e.time = (uint32_t) std::lround (firstMs + b * 60000.0 / bpm);
        grid.push_back (e);
    }
    return grid;
}

std::string writeClicks (const tvtest::TempFolder& dir, const std::string& name, double bpm, int firstBeatMs,
                         double seconds, std::vector<db::BeatGridEntry>* grid)
{
    // Counts the beats that fit, the first included: 120 BPM, 100 ms, 10 s gives (10000 - 100) /
    // 500 = 19.8, so 19 + 1 = 20 beats, the last at 9600 ms.
    const int count = (int) ((seconds * 1000.0 - firstBeatMs) / (60000.0 / bpm)) + 1;
    auto beats = makeGrid (bpm, firstBeatMs, count);
    // One frame longer than the track so an index at the very end stays in range; the inner loop
    // also stops at the array's size.
    std::vector<char> click ((size_t) (seconds * RATE) + 1, 0);
    for (const auto& b : beats)
    {
        // Milliseconds times 44.1 is the frame at 44100 Hz: 2100 ms is frame 92610.
        const auto at = (size_t) std::floor (b.time * 44.1);
        for (size_t k = at; k < at + 64 && k < click.size(); ++k)
            click[k] = 1;
    }
    const auto path = dir.file (name);
    writeWav (path, (int) (seconds * RATE), [&] (int i) { return click[(size_t) i] ? 0.9f : 0.0f; });
    if (grid != nullptr)
        *grid = beats;
    return path;
}

std::string writeRamp (const tvtest::TempFolder& dir, const std::string& name, double seconds)
{
    const auto path = dir.file (name);
    // Frame 0 is -0.5, frame 8192 is 0, and the pattern repeats every 16384 frames; times 32768
    // each value is a whole 16-bit number, and rampIndex maps -0.5 back to 0.
    writeWav (path, (int) (seconds * RATE), [] (int i) { return ((i % 16384) - 8192) / 16384.0f; });
    return path;
}

int rampIndex (float left)
{
    return (int) std::lround (left * 16384.0f) + 8192;
}

bool waitReady (playengine::Player& deck)
{
    // Ready, and decoded far enough ahead that the blocks a test renders next find their data
    // even on a busy machine: 400000 frames, or up to the track's end.
    return tvtest::waitUntil (
        [&] {
            if (! deck.isLoaded() || ! deck.canSeek (deck.getPosition()))
                return false;
            int ahead = 0, behind = 0;
            uint32_t at = 0;
            deck.getBufferInfo (ahead, behind, at);
            // Frames left after at up to the last frame; near the end the check only asks for
            // these, not the full 400000.
            const int64_t toEnd = (int64_t) deck.getTotalFrames() - 1 - (int64_t) at;
            // Ready once the decoded span reaches the play position and holds at least min(toEnd,
            // 400000) frames: with 441000 frames and at = 100000, that is 340999.
            return (int64_t) at + ahead >= (int64_t) deck.getPosition() && ahead >= std::min<int64_t> (toEnd, 400000);
        },
        8000);
}

void loadAndWait (playengine::Player& deck, const std::string& path, const std::vector<db::BeatGridEntry>& grid)
{
    deck.load (playengine::LoadRequest (path, (int) grid.size(), grid.data()));
    // On failure ASSERT_TRUE returns from this helper only; the calling test keeps running.
    ASSERT_TRUE (waitReady (deck)) << path;
}

void renderBlocks (playengine::Player& deck, int blocks, std::vector<EngineFrame>* out)
{
    // One stack block, reused for every render; its frames are copied out before the next render
    // overwrites them.
    EngineFrame block[BLOCK];
    for (int b = 0; b < blocks; ++b)
    {
        deck.render (block, BLOCK, BLOCK);
        if (out != nullptr)
            out->insert (out->end(), block, block + BLOCK);
    }
}

std::unique_ptr<playengine::Player> makeDeck (int number)
{
    auto deck = std::make_unique<playengine::Player> (number);
    // Rate and buffer size are set before any load, as every helper above assumes RATE and BLOCK.
    deck->setSampleRate (RATE);
    deck->changeBufferSize (BLOCK);
    return deck;
}
}
