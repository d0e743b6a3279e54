#include "engine/tests/FixtureTools.h"
#include "engine/reader/DynamicLibraryHandle.h"
#include <fstream>
#include <mutex>

namespace enginetest
{
bool runTool (const juce::StringArray& args, std::string* output)
{
    juce::ChildProcess p;
    if (! p.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    const auto text = p.readAllProcessOutput();
    if (! p.waitForProcessToFinish (60000))
        return false;
    if (output != nullptr)
        *output = text.toStdString();
    return p.getExitCode() == 0;
}

bool haveTool (const char* name)
{
    return runTool ({ "sh", "-c", juce::String ("command -v ") + name });
}

std::vector<uint8_t> readBytes (const std::string& path)
{
    std::ifstream f (path, std::ios::binary);
    return std::vector<uint8_t> ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
}

std::vector<int16_t> readRaw16 (const std::string& path)
{
    const auto b = readBytes (path);
    std::vector<int16_t> s (b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (int16_t) (uint16_t) (b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

void writeBytes (const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f (path, std::ios::binary);
    f.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
}

void putLe16 (std::vector<uint8_t>& v, uint32_t x) { v.push_back ((uint8_t) x); v.push_back ((uint8_t) (x >> 8)); }
void putLe32 (std::vector<uint8_t>& v, uint32_t x) { putLe16 (v, x & 0xFFFF); putLe16 (v, x >> 16); }
void putBe16 (std::vector<uint8_t>& v, uint32_t x) { v.push_back ((uint8_t) (x >> 8)); v.push_back ((uint8_t) x); }
void putBe32 (std::vector<uint8_t>& v, uint32_t x) { putBe16 (v, x >> 16); putBe16 (v, x & 0xFFFF); }
void putTag (std::vector<uint8_t>& v, const char* tag) { v.insert (v.end(), tag, tag + 4); }

std::vector<Packet> probePackets (const std::string& path)
{
    std::string out;
    std::vector<Packet> packets;
    if (! runTool ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pos,size", "-of", "csv=p=0",
                     path.c_str() }, &out))
        return packets;
    juce::StringArray lines;
    lines.addLines (juce::String (out));
    for (const auto& line : lines)
    {
        juce::StringArray f;
        f.addTokens (line, ",", "");
        if (f.size() >= 2 && f[0].trim().isNotEmpty() && f[1].trim().isNotEmpty())
            packets.push_back ({ f[1].getLargeIntValue(), f[0].getLargeIntValue() });
    }
    return packets;
}

std::string makeToneWav (const tvtest::TempFolder& dir, const std::string& name, int rate, int channels, double seconds)
{
    const auto path = dir.file (name);
    juce::StringArray args { "sox", "-n", "-r", juce::String (rate), "-c", juce::String (channels), "-b", "16", path.c_str(),
                             "synth", juce::String (seconds), "sine", "440", "sine", "1250", "vol", "0.5" };
    if (! runTool (args))
        return {};
    return path;
}

void ensureDecoders()
{
    static std::once_flag once;
    std::call_once (once, [] { common::acquireDecoderLibraries(); });
}
}
