/*
 * Makes and finds the test fixtures and provides the byte helpers that tests use to build layouts.
 * fixture() looks a name up in RECIPES and first makes that recipe's source fixture, recursively.
 * It then either patches the source's bytes or runs an external tool through runTool, with IN and
 * OUT replaced by paths. Each result is cached under a lock in a temporary folder that lasts as
 * long as the binary. The other helpers read and write whole files, append little- and big-endian
 * fields and search for tags. They also parse ffprobe packet lists and compare decodes with
 * reference output or with reads after seeks.
 */
#include "engine/tests/FixtureTools.h"
#include "engine/reader/DynamicLibraryHandle.h"
#include "engine/reader/FileReader.h"
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace enginetest
{
// Captures both output streams and waits up to 60 s. A process that cannot start, or has not
// finished by then, counts as a failure. Output is stored whenever the process finished in time,
// even when its exit code is nonzero.
bool runTool (const juce::StringArray& args, std::string* output)
{
    juce::ChildProcess p;
    if (! p.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    // Output is read before the wait, so a child that writes a lot cannot stall on a full pipe
    // while the wait runs.
    const auto text = p.readAllProcessOutput();
    if (! p.waitForProcessToFinish (60000))
        return false;
    if (output != nullptr)
        *output = text.toStdString();
    return p.getExitCode() == 0;
}

bool haveTool (const char* name)
{
    // The shell's command -v exits with 0 only when the name resolves to a command.
    return runTool ({ "sh", "-c", juce::String ("command -v ") + name });
}

std::vector<uint8_t> readBytes (const std::string& path)
{
    std::ifstream f (path, std::ios::binary);
    // Reads the whole file; a missing file gives an empty vector.
    return std::vector<uint8_t> ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
}

std::vector<int16_t> readRaw16 (const std::string& path)
{
    const auto b = readBytes (path);
    // An odd trailing byte is dropped: 5 bytes give two samples.
    std::vector<int16_t> s (b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (int16_t) (uint16_t) (b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

void writeBytes (const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f (path, std::ios::binary);
    // Replaces any earlier file at path.
    f.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
}

void putLe16 (std::vector<uint8_t>& v, uint32_t x) { v.push_back ((uint8_t) x); v.push_back ((uint8_t) (x >> 8)); }
// The low half goes first here; putBe32 writes the high half first.
void putLe32 (std::vector<uint8_t>& v, uint32_t x) { putLe16 (v, x & 0xFFFF); putLe16 (v, x >> 16); }
void putBe16 (std::vector<uint8_t>& v, uint32_t x) { v.push_back ((uint8_t) (x >> 8)); v.push_back ((uint8_t) x); }
void putBe32 (std::vector<uint8_t>& v, uint32_t x) { putBe16 (v, x >> 16); putBe16 (v, x & 0xFFFF); }
void putTag (std::vector<uint8_t>& v, const char* tag) { v.insert (v.end(), tag, tag + 4); }

void putFmtChunk (std::vector<uint8_t>& v, int channels, uint32_t rate, int bits, int formatTag, uint32_t chunkSize)
{
    // Block size is bytes per frame: 2 channels of 16 bits give 4. The byte rate below is the rate
    // times that, 176400 at 44100 Hz.
    const auto blockSize = (uint32_t) (channels * bits / 8);
    putTag (v, "fmt ");
    putLe32 (v, chunkSize);
    putLe16 (v, (uint32_t) formatTag);
    putLe16 (v, (uint32_t) channels);
    putLe32 (v, rate);
    putLe32 (v, rate * blockSize);
    putLe16 (v, blockSize);
    putLe16 (v, (uint32_t) bits);
    // A chunkSize above 16 pads with zeros. At or below 16 nothing is added, so a smaller declared
    // size still writes all 16 field bytes.
    v.insert (v.end(), chunkSize > 16 ? chunkSize - 16 : 0, 0);
}

uint32_t be32At (const std::vector<uint8_t>& v, size_t at)
{
    // Precondition: at + 4 <= v.size(); nothing here checks it.
    return ((uint32_t) v[at] << 24) | ((uint32_t) v[at + 1] << 16) | ((uint32_t) v[at + 2] << 8) | v[at + 3];
}

void setBe32At (std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + (size_t) i] = (uint8_t) (x >> (24 - 8 * i));
}

size_t findTag (const std::vector<uint8_t>& v, const char* tag, size_t from)
{
    // Returns the first match at or after from; a from past the end returns npos at once.
    for (size_t i = from; i + 4 <= v.size(); ++i)
        if (std::memcmp (v.data() + i, tag, 4) == 0)
            return i;
    return std::string::npos;
}

std::vector<Packet> probePackets (const std::string& path)
{
    std::string out;
    std::vector<Packet> packets;
    // Asks for the size and position of every packet of the first audio stream, as bare CSV lines.
    // A failing run returns no packets.
    if (! runTool ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pos,size", "-of", "csv=p=0",
                     path.c_str() }, &out))
        return packets;
    juce::StringArray lines;
    lines.addLines (juce::String (out));
    for (const auto& line : lines)
    {
        juce::StringArray f;
        f.addTokens (line, ",", "");
        // Lines with fewer than two fields, or with an empty one, are skipped.
        if (f.size() >= 2 && f[0].trim().isNotEmpty() && f[1].trim().isNotEmpty())
            packets.push_back ({ f[1].getLargeIntValue(), f[0].getLargeIntValue() });
    }
    return packets;
}

namespace
{
// One fixture, made either by running args or, when patch is set, by patching a copy of the
// source's bytes. In both cases fixture() makes the source first.
struct Recipe
{
    const char* name;
    const char* source; // a fixture the tool reads, or nullptr
    std::vector<const char*> args; // the tool and its arguments; "IN" and "OUT" are replaced
    bool (*patch) (std::vector<uint8_t>&) = nullptr; // instead of a tool: the source's bytes, changed
};

/** Overwrites the explicit "SBR absent" extension of an AAC configuration (sync word 0x2B7,
    object type 5, flag 0) with zero bits: the configuration then no longer rules SBR out, and
    the decoder takes a 22050 Hz track to carry it. */
bool dropSbrAbsentMark (std::vector<uint8_t>& v)
{
    // Only the first place where the two bytes 0x13, 0x90 are followed by the mark is changed.
    // Without such a place the recipe fails.
    const uint8_t mark[3] = { 0x56, 0xE5, 0x00 };
    for (size_t i = 0; i + 5 <= v.size(); ++i)
        if (v[i] == 0x13 && v[i + 1] == 0x90 && std::memcmp (v.data() + i + 2, mark, 3) == 0)
        {
            // Zeros only the three mark bytes and keeps the file's length, so no box size needs
            // updating.
            std::fill (v.begin() + (long) i + 2, v.begin() + (long) i + 5, 0);
            return true;
        }
    return false;
}

// Short signals keep the suite fast: 2 s unless a test needs more frames (the seek index
// wants more than 400). Every tone has different frequencies left and right. sox runs without
// dither ("-D"), whose random noise would give every test process other files.
const Recipe RECIPES[] = {
    { "tone44.wav", nullptr, { "sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", "OUT", "synth", "2", "sine", "440", "sine", "1250", "vol", "0.5" } },
    { "tone44_mono.wav", nullptr, { "sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", "OUT", "synth", "2", "sine", "440", "vol", "0.5" } },
    { "tone48.wav", nullptr, { "sox", "-D", "-n", "-r", "48000", "-c", "2", "-b", "16", "OUT", "synth", "2", "sine", "440", "sine", "1250", "vol", "0.5" } },
    { "tone48_mono.wav", nullptr, { "sox", "-D", "-n", "-r", "48000", "-c", "1", "-b", "16", "OUT", "synth", "2", "sine", "440", "vol", "0.5" } },
    { "tone22.wav", nullptr, { "sox", "-D", "-n", "-r", "22050", "-c", "2", "-b", "16", "OUT", "synth", "2", "sine", "440", "sine", "1250", "vol", "0.5" } },
    { "long44.wav", nullptr, { "sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", "OUT", "synth", "12", "sine", "300-3000", "sine", "1250", "vol", "0.5" } },

    { "s24.wav", "tone44.wav", { "sox", "-D", "IN", "-b", "24", "OUT" } },
    { "s16.aiff", "tone44.wav", { "sox", "-D", "IN", "-b", "16", "OUT" } },
    { "s24.aif", "tone44.wav", { "sox", "-D", "IN", "-b", "24", "OUT" } },
    { "sowt.aif", "tone44.wav", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-c:a", "pcm_s16le", "-f", "aiff", "OUT" } },

    { "cbr_info.mp3", "tone44.wav", { "lame", "--quiet", "-b", "128", "IN", "OUT" } },
    { "cbr_bare.mp3", "tone44.wav", { "lame", "--quiet", "-b", "128", "-t", "IN", "OUT" } },
    { "vbr_xing.mp3", "tone44.wav", { "lame", "--quiet", "-V", "4", "IN", "OUT" } },
    { "vbr_bare.mp3", "tone44.wav", { "lame", "--quiet", "-V", "4", "-t", "IN", "OUT" } },
    { "mono_mpeg2.mp3", "tone44.wav", { "lame", "--quiet", "-b", "64", "-m", "m", "--resample", "22.05", "IN", "OUT" } },
    { "mpeg25.mp3", "tone44.wav", { "lame", "--quiet", "-b", "32", "--resample", "11.025", "IN", "OUT" } },
    { "vbr_long.mp3", "long44.wav", { "lame", "--quiet", "-V", "2", "IN", "OUT" } },

    { "stereo.aac", "tone44.wav", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0", "-f", "adts", "OUT" } },
    { "mono.aac", "tone44_mono.wav", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0", "-f", "adts", "OUT" } },
    { "low.aac", "tone22.wav", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0", "-f", "adts", "OUT" } },
    { "stereo48.aac", "tone48.wav", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0", "-f", "adts", "OUT" } },
    { "long.aac", "long44.wav", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-c:a", "aac", "-b:a", "128k", "-f", "adts", "OUT" } },
    { "stereo.m4a", "tone44.wav", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0", "OUT" } },
    { "mono48.mp4", "tone48_mono.wav", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0", "OUT" } },
    { "low.m4a", "tone22.wav", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0", "OUT" } },
    { "implicit.m4a", "low.m4a", {}, dropSbrAbsentMark },
    { "rate96.m4a", "tone48.wav", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-ar", "96000", "-c:a", "aac", "OUT" } },
    // A music video: the first track is a (tiny) picture track, the second the sound.
    { "video.m4a", "tone44.wav", { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=2",
                                   "-i", "IN", "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "aac", "-f", "mp4", "OUT" } },
};

// Shared by every fixture() call: the lock guards made, and dir holds the made files.
struct FixtureStore
{
    std::mutex lock;
    tvtest::TempFolder dir; // lives as long as the test binary
    // Maps fixture names to made paths; an entry is added once the fixture is made and is never
    // removed.
    std::map<std::string, std::string> made;
};

FixtureStore& store()
{
    // A function-local static is built on first use, so every test reaches the one store.
    static FixtureStore s;
    return s;
}
}

std::string fixture (const std::string& name)
{
    const Recipe* recipe = nullptr;
    // A linear search of RECIPES; an unknown name fails the calling test and returns empty.
    for (const auto& r : RECIPES)
        if (name == r.name)
            recipe = &r;
    if (recipe == nullptr)
    {
        ADD_FAILURE() << "no fixture named " << name;
        return {};
    }
    // The source is made before the lock is taken, because fixture() recurses for it and the mutex
    // is not recursive. A chain such as implicit.m4a from low.m4a from tone22.wav makes all three.
    const std::string source = recipe->source != nullptr ? fixture (recipe->source) : std::string();
    if (recipe->source != nullptr && source.empty())
        return {};
    auto& s = store();
    const std::lock_guard<std::mutex> g (s.lock);
    // Two callers may both get here for one name. Making happens under the lock, so the second
    // finds the first's result.
    if (const auto found = s.made.find (name); found != s.made.end())
        return found->second;
    // Each fixture gets its own name in the one folder, so outputs never collide.
    const auto out = s.dir.file (name);
    if (recipe->patch != nullptr)
    {
        auto bytes = readBytes (source);
        if (! recipe->patch (bytes))
        {
            ADD_FAILURE() << "could not make fixture " << name << " from " << recipe->source;
            return {};
        }
        writeBytes (out, bytes);
        s.made[name] = out;
        return out;
    }
    // The tool is looked up before each build, and a missing one fails the test with its name.
    if (! haveTool (recipe->args[0]))
    {
        ADD_FAILURE() << "fixture tool missing: " << recipe->args[0] << " (tools/setup.sh installs it)";
        return {};
    }
    juce::StringArray args;
    for (const char* a : recipe->args)
        args.add (std::strcmp (a, "IN") == 0 ? source.c_str() : std::strcmp (a, "OUT") == 0 ? out.c_str() : a);
    if (! runTool (args))
    {
        ADD_FAILURE() << "could not make fixture " << name << ": " << args.joinIntoString (" ");
        return {};
    }
    // Only a successful build is cached, so a failed one is retried by the next call.
    s.made[name] = out;
    return out;
}

std::string copyFixture (const tvtest::TempFolder& dir, const std::string& name, const std::string& as)
{
    // An empty path means fixture() has already reported the failure.
    const auto from = fixture (name);
    if (from.empty())
        return {};
    const auto to = dir.file (as);
    // Copying leaves the cached fixture untouched, so a test may change the copy.
    juce::File (from).copyFileTo (juce::File (to));
    return to;
}

void ensureDecoders()
{
    static std::once_flag once;
    // call_once makes concurrent first calls wait until the libraries are acquired; later calls do
    // nothing.
    std::call_once (once, [] { common::acquireDecoderLibraries(); });
}

std::vector<EngineFrame> decodeAll (common::AbstractFileReader& reader)
{
    const uint32_t total = reader.getTotalFrames();
    // Sized from the reader's frame count and filled in blocks of 4096, with a shorter last block:
    // 10000 frames are read as 4096, 4096 and 1808.
    std::vector<EngineFrame> out (total);
    for (uint32_t at = 0; at < total; at += 4096)
        reader.read (at, out.data() + at, std::min<uint32_t> (4096, total - at));
    return out;
}

ReferenceMatch matchReference (const std::vector<EngineFrame>& decoded, size_t offset, const std::vector<int16_t>& ref,
                               int refChannels, size_t frames)
{
    ReferenceMatch match;
    // Stops at frames or at the end of the decode, whichever comes first, and compared counts the
    // frames actually checked.
    for (size_t i = 0; i < frames && i + offset < decoded.size(); ++i, ++match.compared)
    {
        const int l = toInt16 (decoded[i + offset].v[0]), r = toInt16 (decoded[i + offset].v[1]);
        // With refChannels 1, both lanes compare with the one channel, since the last channel is
        // also the first; with 2 they compare with left and right.
        const int rl = ref[i * (size_t) refChannels], rr = ref[i * (size_t) refChannels + (size_t) refChannels - 1];
        if (l != rl || r != rr)
        {
            // Only the first three mismatches become failure messages; later ones are only
            // counted.
            if (match.mismatches < 3)
                ADD_FAILURE() << "frame " << i << " of " << frames << ": " << l << "," << r << " vs " << rl << "," << rr;
            ++match.mismatches;
        }
    }
    return match;
}

void expectSeeksMatch (common::AbstractFileReader& reader, const std::vector<EngineFrame>& sequential,
                       std::initializer_list<uint32_t> starts, uint32_t length)
{
    const auto total = (uint32_t) sequential.size();
    for (uint32_t at : starts)
    {
        std::vector<EngineFrame> part (length);
        // Each start is a fresh read, so the reader has to seek there.
        reader.read (at, part.data(), length);
        // The tolerance 1.01 / 32768 lets a difference of exactly one 16-bit step pass despite
        // float rounding.
        for (uint32_t i = 0; i < length && at + i < total; ++i)
            ASSERT_NEAR (sequential[at + i].v[0], part[i].v[0], 1.01f / 32768) << "seek to " << at << " frame " << i;
    }
}
}
