#pragma once
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "engine/dsp/EngineFrame.h"
#include "engine/playengine/Player.h"
#include "library/model/BeatGridEntry.h"
#include "platform/testing/TestSupport.h"

/*  Generated audio and helpers of the deck tests: 16-bit stereo WAV files written into a
    private folder, loaded through the real deck thread and reader, rendered block by block.  */
namespace decktest
{
constexpr int RATE = 44100;
constexpr int BLOCK = 512;
/** The varispeed engine steps before it outputs: output frame i of a block rendered from
    position p at speed 1 is source frame p + 1 + i. */
constexpr int LEAD = 1;

/** Writes 16-bit stereo PCM; left and right from sample(frame) in -1..1. */
void writeWav (const std::string& path, int frames, const std::function<float (int)>& sample);

/** A sine of hz at amplitude 0.5. */
std::string writeSine (const tvtest::TempFolder& dir, const std::string& name, double hz, double seconds);

/** Clicks (64 frames at 0.9, else silence) every 60/bpm seconds from firstBeatMs on; the beat
    grid of the same beats comes back in grid. */
std::string writeClicks (const tvtest::TempFolder& dir, const std::string& name, double bpm, int firstBeatMs,
                         double seconds, std::vector<db::BeatGridEntry>* grid);

/** Each frame's own index: left = ((i mod 16384) - 8192) / 16384 after the 16-bit step, so
    the value names the source frame. */
std::string writeRamp (const tvtest::TempFolder& dir, const std::string& name, double seconds);
/** The frame index a ramp value stands for (mod 16384). */
int rampIndex (float left);

/** A beat grid at bpm from firstMs on for count beats. */
std::vector<db::BeatGridEntry> makeGrid (double bpm, int firstMs, int count);

/** Loads path (with grid) and waits until the deck is loaded and its data at the position is
    decoded. */
void loadAndWait (playengine::Player& deck, const std::string& path, const std::vector<db::BeatGridEntry>& grid = {});
/** Waits until the deck's reader serves the position with plenty decoded beyond it. */
bool waitReady (playengine::Player& deck);

/** Renders blocks and appends the output frames to out (when given). */
void renderBlocks (playengine::Player& deck, int blocks, std::vector<EngineFrame>* out = nullptr);

/** A deck at 44100 Hz with 512-frame blocks. */
std::unique_ptr<playengine::Player> makeDeck (int number = 0);
}
