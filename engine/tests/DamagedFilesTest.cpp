/*
 * Feeds ten encoded fixtures through the shared file reader and the audio file probe, each damaged
 * in fourteen ways, and expects no crash and no non-finite sample; damages marked refused must
 * also fail to open. The test builds every damaged copy from a fresh copy of the source bytes and
 * writes it under the source's extension. exercise then opens that copy twice, reads it in order
 * and at scattered positions, and finally runs the probe on it with a plain file handle. damages()
 * builds its list once, and every source reuses it in the same order.
 */
#include "engine/probe/AudioFileProbe.h"
#include "engine/reader/SharedFileReader.h"
#include "engine/tests/FixtureTools.h"
#include <random>

using namespace enginetest;

/*  Damaged files: every reader and the probe must refuse or read them without crashing,
    hanging or reading outside their buffers (run under the sanitizer build too).  */
namespace
{
// One way of damaging a file's bytes in place, with a label for failure messages.
struct Damage
{
    const char* what;
    // Changes the copy in place; it may shrink it, grow it or overwrite bytes.
    std::function<void (std::vector<uint8_t>&)> apply;
    bool refused = false; // no file of any type survives it; otherwise opening is optional
};

// Writes x big-endian only when all four bytes fit, so a tag found near the end is left unpatched:
// with 10 bytes, a write at 8 needs bytes 8 to 11 and is skipped.
void setBe32 (std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    if (at + 4 <= v.size())
        for (int i = 0; i < 4; ++i)
            v[at + (size_t) i] = (uint8_t) (x >> (24 - 8 * i));
}

// The little-endian twin of setBe32, with the same skip near the end.
void setLe32 (std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    if (at + 4 <= v.size())
        for (int i = 0; i < 4; ++i)
            v[at + (size_t) i] = (uint8_t) (x >> (8 * i));
}

/** Every offset of a four-character code in the bytes. */
std::vector<size_t> find (const std::vector<uint8_t>& v, const char* tag)
{
    std::vector<size_t> at;
    // Matches may overlap and may also hit tag bytes that happen to stand in sample data; the
    // damages patch those too.
    for (size_t i = 0; i + 4 <= v.size(); ++i)
        if (std::memcmp (v.data() + i, tag, 4) == 0)
            at.push_back (i);
    return at;
}

const std::vector<Damage>& damages()
{
    // Built on the first call; every source then gets the same damages in this order.
    static const std::vector<Damage> list = {
        { "cut to 10 bytes", [] (auto& v) { v.resize (std::min<size_t> (v.size(), 10)); } }, // one ADTS header still opens
        { "cut to 100 bytes", [] (auto& v) { v.resize (std::min<size_t> (v.size(), 100)); } },
        { "cut to 3000 bytes", [] (auto& v) { v.resize (std::min<size_t> (v.size(), 3000)); } },
        { "cut in half", [] (auto& v) { v.resize (v.size() / 2); } },
        { "all zeros", [] (auto& v) { std::fill (v.begin(), v.end(), 0); }, true },
        { "all 0xFF", [] (auto& v) { std::fill (v.begin(), v.end(), 0xFF); }, true },
        { "random bytes after 64", [] (auto& v) {
              // A fixed seed damages the bytes the same way on every run. The first 64 bytes stay
              // intact, so header detection still gets going.
              std::mt19937 rng (7);
              for (size_t i = 64; i < v.size(); ++i)
                  v[i] = (uint8_t) rng();
          } },
        { "every 97th byte flipped", [] (auto& v) {
              // Starts at 13 and steps by 97, so the XOR hits offsets 13, 110, 207 and on, across
              // both header and payload bytes.
              for (size_t i = 13; i < v.size(); i += 97)
                  v[i] ^= 0x5A;
          } },
        { "chunk and box sizes huge", [] (auto& v) {
              // RIFF tags have a little-endian size right after them, and AIFF tags a big-endian
              // one there. MP4 boxes have a big-endian size just before the tag. The two writes
              // below cover all three layouts.
              for (const char* t : { "fmt ", "data", "LIST", "COMM", "SSND", "moov", "trak", "mdia", "minf", "stbl", "stsd",
                                     "mp4a", "esds", "stts", "stsc", "stsz", "stco", "mdat" })
                  for (size_t at : find (v, t))
                  {
                      setLe32 (v, at + 4, 0xFFFFFFF0u);
                      // Below offset 4 there is no room before the tag, so the size is written
                      // over the tag itself.
                      setBe32 (v, at >= 4 ? at - 4 : at, 0xFFFFFFF0u);
                  }
          } },
        { "chunk and box sizes zero", [] (auto& v) {
              for (const char* t : { "fmt ", "data", "COMM", "SSND", "moov", "trak", "stbl", "stsd", "stsz", "stts" })
                  for (size_t at : find (v, t))
                  {
                      // For an MP4 box, size zero means the box runs to the end of the file; for a
                      // chunk it means an empty body.
                      setLe32 (v, at + 4, 0);
                      setBe32 (v, at >= 4 ? at - 4 : at, 0);
                  }
          } },
        { "table counts huge", [] (auto& v) {
              for (const char* t : { "stts", "stsc", "stsz", "stco" })
                  for (size_t at : find (v, t))
                  {
                      // Four bytes of version and flags follow the tag. So at + 8 is the entry
                      // count of stts, stsc and stco, and the uniform sample size of stsz. at + 12
                      // is then the first entry's first field, or the sample count of stsz.
                      setBe32 (v, at + 8, 0x7FFFFFFFu);
                      setBe32 (v, at + 12, 0x7FFFFFFFu);
                  }
          } },
        { "stts delta zero", [] (auto& v) {
              // at + 16 is the duration of the first stts entry, after version and flags, the
              // entry count and that entry's sample count.
              for (size_t at : find (v, "stts"))
                  setBe32 (v, at + 16, 0);
          } },
        { "ID3 size huge", [] (auto& v) {
              // Each size byte of an ID3v2 header carries seven bits. Four 0x7F bytes therefore
              // claim 2^28 − 1 bytes of tag, far more than any fixture holds.
              const uint8_t id3[10] = { 'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F };
              v.insert (v.begin(), id3, id3 + 10);
          } },
        { "descriptor lengths huge", [] (auto& v) {
              // Any byte valued 3, 4 or 5 in the 32 bytes after the box's version and flags is
              // taken as a descriptor tag. The byte after it, its length, is set to 0xFF, which in
              // the expandable length coding also says another length byte follows.
              for (size_t at : find (v, "esds"))
                  for (size_t i = at + 8; i < std::min (v.size(), at + 40); ++i)
                      if (v[i] == 3 || v[i] == 4 || v[i] == 5)
                          v[i + 1 < v.size() ? i + 1 : i] = 0xFF;
          } },
    };
    return list;
}

// Opens the file through the shared reader twice, once with target 0 and once with 48000, then
// runs the probe on it. mustRefuse only adds the check that neither open succeeds.
void exercise (const std::string& path, const std::string& label, bool mustRefuse)
{
    for (int target : { 0, 48000 })
    {
        common::SharedFileReader f;
        const bool opened = f.open (path, 0, nullptr, target);
        if (mustRefuse)
            EXPECT_FALSE (opened) << label;
        if (! opened)
        {
            // A failed open must leave no reader behind.
            EXPECT_EQ (nullptr, f.getReader()) << label;
            continue;
        }
        auto* r = f.getReader();
        // Caps the frames at 600000, so a damaged length claim cannot make the loop read billions
        // of frames.
        const uint32_t total = std::min<uint32_t> (r->getTotalFrames(), 600000);
        std::vector<EngineFrame> buf (4096);
        // Runs one block past the end, so reads at and beyond the last frame are exercised too.
        for (uint32_t at = 0; at < total + 4096; at += 4096)
            f.read ((int) at, buf.data(), 4096);
        // Jumps backwards and forwards, and to a position far beyond any file, reading 1000 frames
        // at each.
        for (uint32_t at : { total / 3, 7u, total / 2 + 1001, 0xFFFFFF00u })
            f.read ((int) at, buf.data(), 1000);
        // Checks the buffer only as the last read left it.
        for (const auto& fr : buf)
            ASSERT_TRUE (std::isfinite (fr.v[0]) && std::isfinite (fr.v[1])) << label;
    }
    AudioFileInfo info {};
    info.file = std::fopen (path.c_str(), "rb");
    // ASSERT_NE returns from exercise when the file cannot be opened, before the probe runs.
    ASSERT_NE (nullptr, info.file);
    uint32_t count = 0;
    // The seek-table fill and the frame scan run only on files the probe accepted (a nonzero
    // result), using a 400-entry index.
    if (probeAudioFile (path.c_str(), &info, &count) != 0)
    {
        uint32_t index[400] = {};
        fillMp3SeekTable (index, &info, &count);
        int32_t target = 50;
        scanMp3Frames (&target, 0, 0, &info, nullptr);
    }
    std::fclose (info.file);
}
}

TEST (DamagedFiles, AreRefusedOrReadWithoutHarm)
{
    ensureDecoders();
    tvtest::TempFolder dir;
    std::vector<std::string> sources;
    for (const char* name : { "tone44.wav", "s24.aif", "sowt.aif", "cbr_info.mp3", "vbr_xing.mp3", "mono_mpeg2.mp3",
                              "stereo.aac", "low.aac", "stereo.m4a", "low.m4a" })
    {
        sources.push_back (fixture (name));
        // A missing fixture ends the test here, because its path would be empty.
        ASSERT_FALSE (sources.back().empty()) << name;
    }

    for (const auto& src : sources)
    {
        const auto original = readBytes (src);
        const auto ext = juce::File (src).getFileExtension().toStdString();
        for (const auto& d : damages())
        {
            // Every damage starts from the undamaged bytes, so damages never stack.
            auto bytes = original;
            d.apply (bytes);
            // Every damaged copy overwrites the same path and keeps the source's extension.
            const auto path = dir.file ("damaged" + ext);
            writeBytes (path, bytes);
            exercise (path, juce::File (src).getFileName().toStdString() + ": " + d.what, d.refused);
        }
    }
}
