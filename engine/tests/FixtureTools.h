#pragma once
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>
#include "engine/dsp/EngineFrame.h"
#include "platform/testing/TestSupport.h"

namespace common { class AbstractFileReader; }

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
/** A WAV "fmt " chunk of chunkSize bytes: the format tag, channels, rate, byte rate, block
    size and bits, then zeros to the chunk's size (an 18-byte chunk ends in extension size 0). */
void putFmtChunk (std::vector<uint8_t>& v, int channels, uint32_t rate, int bits, int formatTag = 1,
                  uint32_t chunkSize = 16);

/** The big-endian 32-bit value at at, and the same written over it. */
uint32_t be32At (const std::vector<uint8_t>& v, size_t at);
void setBe32At (std::vector<uint8_t>& v, size_t at, uint32_t x);
/** The first offset from from on where the four bytes of tag stand; npos when there is none. */
size_t findTag (const std::vector<uint8_t>& v, const char* tag, size_t from = 0);

/** Packet byte positions and sizes of the first audio stream, as ffprobe reports them. */
struct Packet
{
    int64_t position = 0;
    int64_t size = 0;
};
std::vector<Packet> probePackets (const std::string& path);

/** The path of a fixture made once per test binary (the names are listed in FixtureTools.cpp:
    tone WAVs, MP3, ADTS, MP4 and AIFF encodings of them). Empty, with a test failure, when the
    tool that makes it is missing or fails. Tests that change a fixture copy it first. */
std::string fixture (const std::string& name);
/** A copy of a fixture in dir under another name. */
std::string copyFixture (const tvtest::TempFolder& dir, const std::string& name, const std::string& as);

/** Loads the decoder libraries once for the whole test binary. */
void ensureDecoders();

/** Base of the tests run once per encoded fixture: the decoders loaded, a private folder. */
template <typename Case>
class DecoderFiles : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override { ensureDecoders(); }
    tvtest::TempFolder dir;
};

/** Every frame of the reader, read in order in pieces of 4096 frames. */
std::vector<EngineFrame> decodeAll (common::AbstractFileReader& reader);

/** How a decode compares with a reference tool's 16-bit output. */
struct ReferenceMatch
{
    size_t compared = 0;
    size_t mismatches = 0;
};

/** Compares reference frames 0 .. frames - 1 (refChannels interleaved; the last channel is
    taken as the right lane) with decoded frames offset on, exactly in 16-bit values, as far as
    the decode reaches. The first three mismatches are reported as failures. */
ReferenceMatch matchReference (const std::vector<EngineFrame>& decoded, size_t offset, const std::vector<int16_t>& ref,
                               int refChannels, size_t frames);

/** Reads length frames from each start and expects the left lane to agree with the sequential
    decode within one 16-bit step (a decoder restarted with its pre-roll need not reproduce its
    state to the last bit; a frame out of place differs by thousands). */
void expectSeeksMatch (common::AbstractFileReader& reader, const std::vector<EngineFrame>& sequential,
                       std::initializer_list<uint32_t> starts, uint32_t length);

/** The 16-bit value a frame lane holds. */
inline int toInt16 (float v) { return (int) std::lround (v * 32768.0f); }
}

#define REQUIRE_TOOL(name)                                             \
    if (! enginetest::haveTool (name))                                 \
        FAIL() << "fixture tool missing: " << name << " (tools/setup.sh installs it)";
