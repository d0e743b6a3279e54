// tv_facade_bench: the whole device callback (two decks, the mixer, the master output converting
// to 48 kHz) per 512-frame block, run by hand (not a test, not in the default build). Deck 0
// plays with master tempo at +6 %, deck 1 varispeed at -3 %, the cross-fader in the centre.
// Over 30 s of device audio it prints p50, p99 and max per block as a share of the 11.6 ms block
// budget, and the ratio to the anchor measured in the same run: the same callback with both
// decks paused (mixer and output conversion only).
#include <juce_events/juce_events.h>
#include "engine/djengine/DjEngineIF.h"
#include "engine/djengine/NullAudioDevice.h"
#include "engine/playengine/PlayEngine.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
constexpr int RATE = 44100;
constexpr int DEVICE_RATE = 48000;
constexpr int BLOCK = 512;
constexpr double BUDGET_MS = 1000.0 * BLOCK / RATE;

void put16 (std::ofstream& f, int v) { const char b[2] = { (char) (v & 0xFF), (char) ((v >> 8) & 0xFF) }; f.write (b, 2); }
void put32 (std::ofstream& f, uint32_t v) { put16 (f, (int) (v & 0xFFFF)); put16 (f, (int) (v >> 16)); }

void writeTrack (const juce::File& file, double seconds, double hz)
{
    std::ofstream f (file.getFullPathName().toStdString(), std::ios::binary);
    const int frames = (int) (seconds * RATE);
    const uint32_t data = (uint32_t) frames * 4;
    f.write ("RIFF", 4); put32 (f, 36 + data); f.write ("WAVEfmt ", 8); put32 (f, 16); put16 (f, 1); put16 (f, 2);
    put32 (f, RATE); put32 (f, RATE * 4); put16 (f, 4); put16 (f, 16); f.write ("data", 4); put32 (f, data);
    for (int i = 0; i < frames; ++i)
    {
        const double v = 0.3 * std::sin (2 * M_PI * hz * i / RATE) + 0.2 * std::sin (2 * M_PI * hz * 1.5 * i / RATE);
        const int s = std::clamp ((int) std::lround (v * 32767.0), -32768, 32767);
        put16 (f, s);
        put16 (f, s);
    }
}

struct Figures
{
    double p50 = 0, p99 = 0, max = 0;
};

Figures figures (std::vector<double> t)
{
    std::sort (t.begin(), t.end());
    return { t[t.size() / 2], t[(size_t) ((double) t.size() * 0.99)], t.back() };
}

std::vector<double> timeBlocks (djengine::DjEngineIF& engine, int count)
{
    std::vector<float> left (BLOCK), right (BLOCK);
    float* outs[2] = { left.data(), right.data() };
    std::vector<double> t ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        const auto a = std::chrono::steady_clock::now();
        engine.audioDeviceIOCallback (nullptr, 0, outs, 2, BLOCK);
        t[(size_t) i] = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - a).count();
        // Give the readers their time as a real device period would.
        if (i % 8 == 0)
            juce::Thread::sleep (1);
    }
    return t;
}

void print (const char* name, const Figures& f, const Figures& anchor)
{
    std::printf ("%-34s p50 %6.3f ms (%5.1f %%)  p99 %6.3f ms (%5.1f %%)  max %6.3f ms (%5.1f %%)  p99/anchor %.2f\n", name,
                 f.p50, 100 * f.p50 / BUDGET_MS, f.p99, 100 * f.p99 / BUDGET_MS, f.max, 100 * f.max / BUDGET_MS,
                 anchor.p99 > 0 ? f.p99 / anchor.p99 : 0.0);
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto dir = juce::File::createTempFile ("facadebench");
    dir.createDirectory();
    const auto a = dir.getChildFile ("a.wav"), b = dir.getChildFile ("b.wav");
    writeTrack (a, 40.0, 220.0);
    writeTrack (b, 40.0, 330.0);

    auto& engine = *djengine::DjEngineIF::getInstance();
    djengine::NullAudioIODevice device;
    juce::BigInteger outs;
    outs.setRange (0, 2, true);
    device.open ({}, outs, DEVICE_RATE, BLOCK);
    engine.audioDeviceAboutToStart (&device); // the bench thread drives the callback

    for (int d = 0; d < 2; ++d)
    {
        engine.loadTrack (d, playengine::LoadRequest ((d == 0 ? a : b).getFullPathName(), 0, nullptr));
        auto* p = playengine::PlayEngine::getInstance()->getPlayer (d);
        while (! (engine.isLoaded (d) && p->canSeek (p->getPosition() + RATE)))
            juce::Thread::sleep (2);
    }
    engine.setRoute (0, 0);
    engine.setRoute (1, 1);
    engine.setCrossFaderAssign (0, 1);
    engine.setCrossFaderAssign (1, 2);
    engine.setCrossFader (0.5);
    engine.setMasterVolume (1.0);
    engine.setMasterTempoMode (0, true);
    engine.setTempo (0, 6.0f, false);
    engine.setTempo (1, -3.0f, false);

    const int blocks = 30 * DEVICE_RATE / BLOCK;
    const auto anchor = figures (timeBlocks (engine, blocks / 3));
    engine.play (0, true);
    engine.play (1, true);
    const auto whole = figures (timeBlocks (engine, blocks));

    std::printf ("device 48000 Hz, %d-frame blocks, budget %.2f ms, %d blocks\n", BLOCK, BUDGET_MS, blocks);
    print ("anchor: decks paused", anchor, anchor);
    print ("callback: 2 decks, mixer, 48 kHz", whole, anchor);

    device.close();
    djengine::DjEngineIF::deleteInstance();
    dir.deleteRecursively();
    return 0;
}
