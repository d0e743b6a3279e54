// tv_deck_bench: the render cost of one 512-frame device block for two decks, run by hand
// (not a test, not in the default build). Deck 1 plays with master tempo at 1.06 inside a
// one-beat loop; deck 2 plays varispeed at 0.97 with sync on. Over 60 s of audio it prints
// p50, p99 and max per block as a share of the 11.6 ms block budget, and the ratio to the
// anchor measured in the same run: one deck at speed 1.0, varispeed, no loop.
#include <juce_events/juce_events.h>
#include "engine/playengine/BpmSync.h"
#include "engine/playengine/Player.h"
#include "engine/playengine/QuantizedBpm.h"
#include "engine/playengine/SyncComponents.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
// Every count below assumes 44100 Hz and 512-frame blocks.
constexpr int RATE = 44100;
constexpr int BLOCK = 512;
// The time one block lasts: 1000 x 512 / 44100 = 11.61 ms, the bound each figure is printed
// against.
constexpr double BUDGET_MS = 1000.0 * BLOCK / RATE;

// Little-endian, low byte first; put32 writes the low 16 bits and then the high 16 bits.
void put16 (std::ofstream& f, int v) { const char b[2] = { (char) (v & 0xFF), (char) ((v >> 8) & 0xFF) }; f.write (b, 2); }
void put32 (std::ofstream& f, uint32_t v) { put16 (f, (int) (v & 0xFFFF)); put16 (f, (int) (v >> 16)); }

// Music-like test audio: a chord of three sines with a click on every beat at bpm.
void writeTrack (const juce::File& file, double seconds, double bpm)
{
    std::ofstream f (file.getFullPathName().toStdString(), std::ios::binary);
    const int frames = (int) (seconds * RATE);
    // Four bytes per frame (two channels of two bytes): 75 s is 3307500 frames, 13230000 bytes.
    const uint32_t data = (uint32_t) frames * 4;
    // A 44-byte PCM header: RIFF size is 36 plus the data, a 16-byte fmt chunk, format 1, two
    // channels.
    f.write ("RIFF", 4); put32 (f, 36 + data); f.write ("WAVEfmt ", 8); put32 (f, 16); put16 (f, 1); put16 (f, 2);
    // Byte rate is RATE x 4 and each frame takes 4 bytes of 16 bits a channel.
    put32 (f, RATE); put32 (f, RATE * 4); put16 (f, 4); put16 (f, 16); f.write ("data", 4); put32 (f, data);
    // Beat length in frames: 124 BPM gives 21338.7, 120 BPM gives 22050.
    const double beat = 60.0 * RATE / bpm;
    for (int i = 0; i < frames; ++i)
    {
        // Three sines of 0.2 peak at 0.6; with the 0.3 click the sum stays under full scale.
        double v = 0.2 * (std::sin (2 * M_PI * 220.0 * i / RATE) + std::sin (2 * M_PI * 277.2 * i / RATE) + std::sin (2 * M_PI * 329.6 * i / RATE));
        // The first 200 frames of each beat get a constant +0.3 step.
        if (std::fmod (i, beat) < 200.0)
            v += 0.3;
        // Scaled by 32767 and clamped to the 16-bit range.
        const int s = std::clamp ((int) std::lround (v * 32767.0), -32768, 32767);
        put16 (f, s);
        put16 (f, s);
    }
}

// One entry per beat before the track's end: beat number cycling 1 to 4, tempo as BPM x 100, time
// in whole ms; 120 BPM over 75 s gives 150 entries, the last at 74500 ms.
std::vector<db::BeatGridEntry> grid (double bpm, double seconds)
{
    std::vector<db::BeatGridEntry> g;
    for (int b = 0; b * 60000.0 / bpm < seconds * 1000.0; ++b)
        g.push_back ({ (uint16_t) (b % 4 + 1), (uint16_t) std::lround (bpm * 100), (uint32_t) std::lround (b * 60000.0 / bpm) });
    return g;
}

void loadAndWait (playengine::Player& deck, const juce::File& file, const std::vector<db::BeatGridEntry>& g)
{
    deck.load (playengine::LoadRequest (file.getFullPathName(), (int) g.size(), g.data()));
    // Polls every 2 ms with no time limit: it waits for good if the load never completes.
    while (! (deck.isLoaded() && deck.canSeek (deck.getPosition())))
        juce::Thread::sleep (2);
}

struct Figures
{
    double p50 = 0, p99 = 0, max = 0;
};

// Takes a copy so sorting leaves the caller's vector alone; the vector must not be empty. For 5167
// blocks the p50 is index 2583 and the p99 index 5115.
Figures figures (std::vector<double> t)
{
    std::sort (t.begin(), t.end());
    return { t[t.size() / 2], t[(size_t) ((double) t.size() * 0.99)], t.back() };
}

template <typename Block>
std::vector<double> timeBlocks (int count, Block&& block)
{
    // Sized before timing starts, so storing a result allocates nothing between blocks.
    std::vector<double> t ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        const auto a = std::chrono::steady_clock::now();
        block();
        t[(size_t) i] = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - a).count();
    }
    return t;
}

void print (const char* name, const Figures& f)
{
    // Each figure comes out in ms and as a percentage of BUDGET_MS.
    std::printf ("%-34s p50 %7.4f ms (%5.2f %%)  p99 %7.4f ms (%5.2f %%)  max %7.4f ms (%5.2f %%)\n", name, f.p50,
                 100 * f.p50 / BUDGET_MS, f.p99, 100 * f.p99 / BUDGET_MS, f.max, 100 * f.max / BUDGET_MS);
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The unique temp name is turned into a folder that holds both tracks until the end of main.
    const auto dir = juce::File::createTempFile ("deckbench");
    dir.createDirectory();
    const auto fileA = dir.getChildFile ("a.wav"), fileB = dir.getChildFile ("b.wav");
    // 75 s of audio covers the 5 s start, the 50 warm-up blocks and the 60 s timed.
    writeTrack (fileA, 75.0, 124.0);
    writeTrack (fileB, 75.0, 120.0);
    // 60 x 44100 / 512 = 5167 whole blocks.
    const int blocks = 60 * RATE / BLOCK;
    // One buffer shared by every render; its contents are never read.
    EngineFrame out[BLOCK];

    Figures anchor;
    {
        // Scoped so the anchor deck is gone before the two-deck run starts.
        auto deck = std::make_unique<playengine::Player> (0);
        deck->setSampleRate (RATE);
        deck->changeBufferSize (BLOCK);
        loadAndWait (*deck, fileB, grid (120.0, 75.0));
        deck->play (false);
        // 50 warm-up blocks, about 0.58 s, stay out of the figures.
        for (int i = 0; i < 50; ++i)
            deck->render (out, BLOCK, BLOCK);
        const uint32_t from = deck->getPosition();
        anchor = figures (timeBlocks (blocks, [&] { deck->render (out, BLOCK, BLOCK); }));
        // At speed 1.0 the deck should move 5167 x 512 = 2645504 frames, showing it really played.
        std::printf ("anchor deck moved %u frames\n", deck->getPosition() - from);
    }

    Figures pair;
    {
        auto a = std::make_unique<playengine::Player> (0), b = std::make_unique<playengine::Player> (1);
        std::vector<playengine::Player*> players { a.get(), b.get() };
        playengine::QuantizedBpm quantized (players);
        playengine::SyncComponents sync (players, &quantized);
        for (auto* p : players)
        {
            p->setSampleRate (RATE);
            p->changeBufferSize (BLOCK);
        }
        loadAndWait (*a, fileA, grid (124.0, 75.0));
        loadAndWait (*b, fileB, grid (120.0, 75.0));
        a->setPositionLocked (5 * RATE);
        // Moving to 5 s means waiting again until the new position can be served.
        while (! a->canSeek (a->getPosition()))
            juce::Thread::sleep (2);
        a->setMasterTempo (true);
        a->setTempo (6.0f, true);
        a->play (false);
        a->setAutoBeatLoop ({ 1, 1 });
        b->setTempo (-3.0f, true);
        sync.bpmSync->setSync (1, true);
        sync.bpmSync->syncStart (1, true);
        // One device block as the engine runs it: both decks render, then beat sync updates once.
        auto block = [&] {
            a->render (out, BLOCK, BLOCK);
            b->render (out, BLOCK, BLOCK);
            sync.bpmSync->update();
        };
        for (int i = 0; i < 50; ++i)
            block();
        pair = figures (timeBlocks (blocks, block));
        // Prints the modes, speeds, loop and sync state so the run shows the setup took effect.
        std::printf ("deck 1: mode %d, speed %.3f, looping %d; deck 2: mode %d, speed %.3f, sync state 0x%x\n",
                     a->getStretchMode(), a->getSpeedRatio (true), (int) a->isLooping (false), b->getStretchMode(),
                     b->getSpeedRatio (true), sync.bpmSync->getSyncState (1));
    }

    std::printf ("%d blocks of %d frames (60 s of audio), budget %.2f ms per block\n", blocks, BLOCK, BUDGET_MS);
    print ("anchor: one deck, varispeed 1.0", anchor);
    print ("two decks (loop + master tempo, sync)", pair);
    // Cost of the two-deck block relative to the single plain deck on the same machine and run.
    std::printf ("ratio to anchor: p50 %.2f, p99 %.2f\n", pair.p50 / anchor.p50, pair.p99 / anchor.p99);
    dir.deleteRecursively();
    // Frees JUCE's DeletedAtShutdown objects before the initialiser goes out of scope.
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
