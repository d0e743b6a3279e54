#pragma once
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <cstdint>
#include <string>
#include <vector>
#include "engine/reader/EngineFrame.h"
#include "platform/testing/TestSupport.h"

/*  Helpers of the engine tests: running the fixture tools (sox, lame, ffmpeg, mpg123, faad),
    reading raw 16-bit reference decodes, writing hand-made byte layouts.  */
namespace enginetest
{
/** Runs a command line; true when it exits with 0. Output is collected and dropped. */
bool runTool (const juce::StringArray& args, std::string* output = nullptr);
/** True when the program is on the search path. */
bool haveTool (const char* name);

/** Interleaved 16-bit little-endian samples of a raw file. */
std::vector<int16_t> readRaw16 (const std::string& path);
void writeBytes (const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes (const std::string& path);

/** Little-endian and big-endian appenders for hand-written layouts. */
void putLe16 (std::vector<uint8_t>& v, uint32_t x);
void putLe32 (std::vector<uint8_t>& v, uint32_t x);
void putBe16 (std::vector<uint8_t>& v, uint32_t x);
void putBe32 (std::vector<uint8_t>& v, uint32_t x);
void putTag (std::vector<uint8_t>& v, const char* tag);

/** Packet byte positions and sizes of the first audio stream, as ffprobe reports them. */
struct Packet
{
    int64_t position = 0;
    int64_t size = 0;
};
std::vector<Packet> probePackets (const std::string& path);

/** A 2 s stereo test signal (different tones left and right) as a 16-bit WAV at rate. */
std::string makeToneWav (const tvtest::TempFolder& dir, const std::string& name, int rate, int channels = 2,
                         double seconds = 2.0);

/** The path of a fixture made once per test binary (the names are listed in FixtureTools.cpp:
    tone WAVs, MP3, ADTS, MP4 and AIFF encodings of them). Empty, with a test failure, when the
    tool that makes it is missing or fails. Tests that change a fixture copy it first. */
std::string fixture (const std::string& name);
/** A copy of a fixture in dir under another name. */
std::string copyFixture (const tvtest::TempFolder& dir, const std::string& name, const std::string& as);

/** Loads the decoder libraries once for the whole test binary. */
void ensureDecoders();

/** The 16-bit value a frame lane holds. */
inline int toInt16 (float v) { return (int) std::lround (v * 32768.0f); }
}

#define REQUIRE_TOOL(name)                                             \
    if (! enginetest::haveTool (name))                                 \
        FAIL() << "fixture tool missing: " << name << " (tools/setup.sh installs it)";
