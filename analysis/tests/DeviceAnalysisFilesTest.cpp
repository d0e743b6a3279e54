/*
 * Tests the functions that write and read analysis files in device folders. These are DAT files
 * built from a library DAT plus cues and a beat grid from the caller, EXT files holding TWV3
 * waveform and TKEY key sections, and paths resolved under the analysis folder. Each test builds
 * byte images with the Bytes helpers, writes them into a temporary tree, calls the function under
 * test and compares the result byte for byte with an image built the same way. Failure cases check
 * both the -1 return and that the target file still holds its earlier bytes.
 */
#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/files/DeviceAnalysisFiles.h"
#include "analysis/files/DeviceAnalysisPath.h"
#include "analysis/tests/AnlzTestBytes.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

using namespace anlztest;
using analyzer::CueEntry;

namespace
{
// A device (or library) tree: <root>/VANTORM/USBANLZ/T000/00000001/.
struct AnalysisTree
{
    // dir must be declared before folder, because folder's initializer reads dir.path() and
    // members are built in declaration order.
    tvtest::TempFolder dir;
    juce::File folder { juce::String (dir.path()) + "/VANTORM/USBANLZ/T000/00000001" };
    // The constructor creates the nested folder, so writers and writeFile can create files in it
    // at once.
    AnalysisTree() { folder.createDirectory(); }
    std::string file (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }
};

// Stands in for the volume a writer uses, to simulate a full disk or a failed replacement. When
// failReplace is false, writes pass through to the system volume.
class FakeVolume final : public analyzer::AnalysisVolume
{
public:
    // 2^40 bytes of free space by default, far more than any image in these tests, so space never
    // decides a case unless a test lowers it.
    int64_t free = int64_t (1) << 40;
    bool failReplace = false;
    int64_t bytesFree (const juce::File&) const override { return free; }
    bool replaceContents (const juce::File& f, const void* d, size_t n) const override
    {
        return ! failReplace && analyzer::AnalysisVolume::system().replaceContents (f, d, n);
    }
};

// Turns a test Cue into a CueEntry with fixed20 = 1 and timeUnit = 1000. The frame and byte fields
// are derived from the in time: for in = 1500, inFrame75 is 37 (integer division by 40) and
// inBytePosition is 15000.
CueEntry entryFor (const Cue& c)
{
    CueEntry e;
    e.hotCueNumber = c.hot; e.status = c.status; e.fixed20 = 1; e.previousIndex = c.prev; e.nextIndex = c.next;
    e.type = c.type; e.timeUnit = 1000; e.inTime = c.in; e.outTime = c.out; e.inFrame75 = c.in / 40; e.inBytePosition = c.in * 10;
    return e;
}

// Builds a TWV3 section with a 24-byte header, a total of 24 plus one byte per point, and the
// count in the u32 at offset 16. With 1000 points the section totals 1024 bytes.
Bytes twv3 (const std::vector<uint8_t>& points)
{
    Bytes b;
    b.tag ("TWV3").u32 (24).u32 (24 + uint32_t (points.size())).u16 (0).u16 (1).u32 (uint32_t (points.size())).u16 (150).u16 (0);
    b.data.insert (b.data.end(), points.begin(), points.end());
    return b;
}

// Builds a TKEY section with a 20-byte header and 12 bytes per entry. Each entry is a u32 of seed
// + i, four bytes, then a u32 of seed * 2 + i. For n = 2 and seed = 40 the total is 44, and the
// entries run 40..80 and 41..81.
Bytes tkey (uint16_t n, uint32_t seed)
{
    Bytes b;
    b.tag ("TKEY").u32 (20).u32 (20 + 12u * n).u16 (0).u16 (12).u16 (n).u16 (0);
    for (uint32_t i = 0; i < n; ++i) b.u32 (seed + i).u8 (0xDE).u8 (0xAD).u8 (uint8_t (i)).u8 (0x01).u32 (seed * 2 + i);
    return b;
}

// Builds a section of an unrecognised tag: a 16-byte header ending in a fixed u32, then payload
// bytes of 0x5A. The writers must either keep it or drop it whole.
Bytes unknown (const char* tag, size_t payload)
{
    Bytes b;
    b.tag (tag).u32 (16).u32 (uint32_t (16 + payload)).u32 (0xCAFEF00D).fill (payload, 0x5A);
    return b;
}

std::vector<uint8_t> points (size_t n)
{
    std::vector<uint8_t> p (n);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t ((i % 8) * 32 + i % 32);
    return p;
}
}

// The library file's grid and hot cue list must not reach the device file. The device file's path,
// grid and both cue lists come from the caller, and its seek index and previews come from the
// library.
TEST (DeviceAnalysisFiles, DeviceDatTakesPreviewsFromTheLibraryAndCuesAndGridFromTheCaller)
{
    const AnalysisTree library, device;
    DatParts lib;
    lib.path = tpth (u"/home/dj/Music/a.mp3");
    lib.grid = tqtz ({ { 1, 9000, 1 } });                                  // not carried
    lib.hot = tcob (1, { { 3, 0, 0xFFFF, 0xFFFF, 1, 777 } });            // not carried
    auto libraryBytes = datFile ({ lib.path, lib.vbr, lib.grid, lib.wave, lib.tiny, lib.hot, lib.memory, unknown ("TXXX", 8) });
    // The expected image is built with datFile's own header, so the writer must produce that
    // header rather than copying this altered byte.
    libraryBytes[13] = 9;                                                   // a fixed TMAI value of another writer
    writeFile (library.file ("ANLZ0000.DAT"), libraryBytes);

    const Cue hot { 2, 0, 0xFFFF, 0xFFFF, 1, 1500 };
    const Cue m0 { 0, 0, 0xFFFF, 1, 2, 3000, 3999 }, m1 { 0, 4, 0, 0xFFFF, 1, 8000 };
    analyzer::BeatGridData grid;
    grid.beats = { { 1, 12800, 100 }, { 2, 12800, 569 }, { 3, 12800, 1038 } };
    grid.gridShift = -5;
    ASSERT_EQ (analyzer::writeDeviceDatFile (library.file ("ANLZ0000.DAT"), juce::File (device.file ("ANLZ0000.DAT")),
                                             "/Contents/a.mp3", { entryFor (hot) }, { entryFor (m0), entryFor (m1) }, grid), 0);
    tvtest::saveArtifact (device.file ("ANLZ0000.DAT"));

    // The library's TXXX section is absent here, so unknown library sections are not carried. Hot
    // cues come before memory cues.
    const auto expected = datFile ({ tpth (u"/Contents/a.mp3"), tvbr (1604, 7, 99),
                                     tqtz ({ { 1, 12800, 100 }, { 2, 12800, 569 }, { 3, 12800, 1038 } }, -5),
                                     preview ("TWAV", 400, 400, 0x25), preview ("TWV2", 100, 100, 3),
                                     tcob (1, { hot }), tcob (0, { m0, m1 }, 0, 1) });
    EXPECT_EQ (readFile (device.file ("ANLZ0000.DAT")), expected);
}

TEST (DeviceAnalysisFiles, DeviceDatWithoutCuesHasTwoEmptyLists)
{
    const AnalysisTree tree;
    writeFile (tree.file ("lib.DAT"), DatParts().build());
    // Empty cue vectors and a default grid are still accepted.
    ASSERT_EQ (analyzer::writeDeviceDatFile (tree.file ("lib.DAT"), juce::File (tree.file ("ANLZ0000.DAT")), "/a.mp3", {}, {}, {}), 0);
    const auto bytes = readFile (tree.file ("ANLZ0000.DAT"));
    // The u32 at offset 8 is the file's total length and must equal the bytes on disk.
    ASSERT_EQ (u32At (bytes, 8), bytes.size());
    // Each empty cue list section is its 24-byte header, so the last 48 bytes are the two lists.
    const auto tail = std::vector<uint8_t> (bytes.end() - 48, bytes.end());
    Bytes lists;
    lists.append (tcob (1, {})).append (tcob (0, {}));
    EXPECT_EQ (tail, lists.data);
}

// Each case restores the target to "old" first, then expects -1 and the same three bytes
// afterwards. A refused write must never truncate or partly write the target.
TEST (DeviceAnalysisFiles, DeviceDatFailuresLeaveTheTargetAlone)
{
    const AnalysisTree tree;
    const auto target = tree.file ("ANLZ0000.DAT");
    writeFile (tree.file ("lib.DAT"), DatParts().build());
    DatParts indexOnly;
    // A tvbr with a 1600-byte payload and no third argument has no sample total, which the
    // library-file case expects to be refused.
    indexOnly.vbr = tvbr (1600, 7);
    writeFile (tree.file ("index-only.DAT"), indexOnly.build());
    const std::vector<uint8_t> old { 'o', 'l', 'd' };

    CueEntry unitZero = entryFor ({ 1, 0, 0xFFFF, 0xFFFF, 1, 10 });
    unitZero.timeUnit = 0;
    // A type 2 cue whose out time is 0 is the "loop without out time" case.
    CueEntry emptyLoop = entryFor ({ 0, 0, 0xFFFF, 0xFFFF, 2, 10, 0 });

    struct Case { const char* name; std::string library; std::vector<CueEntry> hot, memory; int64_t free; bool failReplace; };
    const Case cases[] = {
        { "missing library file", tree.file ("none.DAT"), {}, {}, int64_t (1) << 40, false },
        { "library seek index without sample total", tree.file ("index-only.DAT"), {}, {}, int64_t (1) << 40, false },
        { "cue with time unit 0", tree.file ("lib.DAT"), { unitZero }, {}, int64_t (1) << 40, false },
        { "loop without out time", tree.file ("lib.DAT"), {}, { emptyLoop }, int64_t (1) << 40, false },
        { "less free space than the file", tree.file ("lib.DAT"), {}, {}, 2000, false },
        { "replacement fails", tree.file ("lib.DAT"), {}, {}, int64_t (1) << 40, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeFile (target, old);
        FakeVolume volume;
        volume.free = c.free;
        volume.failReplace = c.failReplace;
        // The FakeVolume is passed as the last argument so that free space and replacement can be
        // controlled per case.
        EXPECT_EQ (analyzer::writeDeviceDatFile (c.library, juce::File (target), "/a.mp3", c.hot, c.memory, {}, volume), -1);
        EXPECT_EQ (readFile (target), old);
    }
}

TEST (DeviceAnalysisFiles, DeviceExtCarriesWaveformAndKeys)
{
    const AnalysisTree library, device;
    const auto wave = points (1000);
    writeFile (library.file ("ANLZ0000.EXT"), datFile ({ tpth (u"/home/a.mp3"), twv3 (wave) }));
    const auto target = device.file ("ANLZ0000.EXT");
    ASSERT_EQ (analyzer::writeExtAnalysisFile (library.file ("ANLZ0000.EXT"), juce::File (target), "/Contents/a.mp3"), 0);
    tvtest::saveArtifact (target);
    const auto expected = datFile ({ tpth (u"/Contents/a.mp3"), twv3 (wave) });
    EXPECT_EQ (readFile (target), expected);
    // 28 for the file header, 16 + 32 for the path section (15 UTF-16 characters of
    // "/Contents/a.mp3" plus a terminator), and 1024 for TWV3.
    EXPECT_EQ (u32At (expected, 8), 28u + (16u + 32u) + 1024u);

    // With keys in the library and an unknown section in the existing device file: the new
    // sections come first, the unknown one is kept after them, the old path and keys go.
    writeFile (library.file ("ANLZ0000.EXT"), datFile ({ tpth (u"/home/a.mp3"), twv3 (wave), tkey (2, 40) }));
    // The existing device file has its own path, waveform, keys and an unknown TZZZ section. The
    // expected result keeps only TZZZ, placed after the new sections.
    writeFile (target, datFile ({ tpth (u"/old.mp3"), twv3 (points (10)), tkey (1, 7), unknown ("TZZZ", 6) }));
    ASSERT_EQ (analyzer::writeExtAnalysisFile (library.file ("ANLZ0000.EXT"), juce::File (target), "/Contents/a.mp3"), 0);
    EXPECT_EQ (readFile (target), datFile ({ tpth (u"/Contents/a.mp3"), twv3 (wave), tkey (2, 40), unknown ("TZZZ", 6) }));

    // An existing device file that does not check is replaced by the new image alone.
    auto broken = datFile ({ tpth (u"/old.mp3"), unknown ("TZZZ", 6) });
    // Flipping a bit of byte 11 changes the total length field at offsets 8..11, so the existing
    // file no longer checks. Its TZZZ section is not kept.
    broken[11] ^= 1;
    writeFile (target, broken);
    ASSERT_EQ (analyzer::writeExtAnalysisFile (library.file ("ANLZ0000.EXT"), juce::File (target), "/Contents/a.mp3"), 0);
    EXPECT_EQ (readFile (target), datFile ({ tpth (u"/Contents/a.mp3"), twv3 (wave), tkey (2, 40) }));
}

TEST (DeviceAnalysisFiles, ReplacingTheKeySection)
{
    const AnalysisTree tree;
    const auto path = tree.file ("ANLZ0000.EXT");
    writeFile (path, datFile ({ tpth (u"/a.mp3"), twv3 (points (5)) }));
    analyzer::KeyEntry keys[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        keys[i].first = 40 + i;
        keys[i].last = 80 + i;
        // These four bytes match the ones tkey writes per entry, so the result can be compared
        // with tkey (3, 40).
        const uint8_t carried[4] = { 0xDE, 0xAD, uint8_t (i), 0x01 };
        std::memcpy (keys[i].carried, carried, 4);
    }
    ASSERT_EQ (analyzer::replaceKeySection (path, keys, 3), 0);
    const auto grown = readFile (path);
    EXPECT_EQ (grown, datFile ({ tpth (u"/a.mp3"), twv3 (points (5)), tkey (3, 40) }));
    // 28 + 30 + 29 is the header, the path section for "/a.mp3" (16 + 7 UTF-16 units) and a
    // 5-point TWV3. The rest, 20 + 3 * 12 = 56, is the new key section appended after them.
    EXPECT_EQ (u32At (grown, 8) - (28u + 30u + 29u), 56u);

    uint16_t count = 0;
    // A null buffer with capacity 0 only reports how many entries the section holds.
    ASSERT_EQ (analyzer::readKeySection (path, nullptr, 0, count), 0);
    EXPECT_EQ (count, 3);
    analyzer::KeyEntry back[2];
    // With capacity 2 the count becomes the number copied, not the 3 stored.
    ASSERT_EQ (analyzer::readKeySection (path, back, 2, count), 0);
    EXPECT_EQ (count, 2);
    EXPECT_EQ (back[1].first, 41u);
    EXPECT_EQ (back[1].carried[2], 1);
    EXPECT_EQ (back[1].last, 81u);

    // Replacing again keeps the section's place and drops the old entries.
    ASSERT_EQ (analyzer::replaceKeySection (path, keys, 1), 0);
    EXPECT_EQ (readFile (path), datFile ({ tpth (u"/a.mp3"), twv3 (points (5)), tkey (1, 40) }));
}

TEST (DeviceAnalysisFiles, ReplacingTheWaveformKeepsTheOtherSectionsInPlace)
{
    const AnalysisTree tree;
    const auto path = tree.file ("ANLZ0000.EXT");
    writeFile (path, datFile ({ tpth (u"/a.mp3"), twv3 (points (3)), tkey (1, 9), unknown ("TZZZ", 2) }));
    std::vector<analyzer::WavePoint> wave;
    for (const auto b : points (40))
        wave.push_back ({ uint8_t (b & 0x1F), uint8_t (b >> 5) });
    ASSERT_EQ (analyzer::replaceWv3Section (path, wave.data(), 40), 0);
    EXPECT_EQ (readFile (path), datFile ({ tpth (u"/a.mp3"), twv3 (points (40)), tkey (1, 9), unknown ("TZZZ", 2) }));

    uint32_t count = 0;
    std::vector<analyzer::WavePoint> back (40);
    ASSERT_EQ (analyzer::readWv3Section (path, back.data(), 40, count), 0);
    ASSERT_EQ (count, 40u);
    EXPECT_EQ (back[37].height, wave[37].height);
    EXPECT_EQ (back[37].colour, wave[37].colour);

    // A file without TWV3 gets one at the end.
    writeFile (path, datFile ({ tpth (u"/a.mp3"), tkey (1, 9) }));
    ASSERT_EQ (analyzer::replaceWv3Section (path, wave.data(), 40), 0);
    EXPECT_EQ (readFile (path), datFile ({ tpth (u"/a.mp3"), tkey (1, 9), twv3 (points (40)) }));
}

TEST (DeviceAnalysisFiles, ChainedExtensionFileIsReadAsItsFirstFile)
{
    const AnalysisTree tree;
    const auto path = tree.file ("ANLZ0000.EXT");
    const auto first = datFile ({ tpth (u"/a.mp3"), twv3 (points (4)) });
    auto chained = first;
    const auto second = datFile ({ tpth (u"/b.mp3"), twv3 (points (9)) });
    // Two whole files back to back. The readers and replaceKeySection are expected to act on the
    // first and ignore the second.
    chained.insert (chained.end(), second.begin(), second.end());
    writeFile (path, chained);

    uint32_t count = 0;
    ASSERT_EQ (analyzer::readWv3Section (path, nullptr, 0, count), 0);
    EXPECT_EQ (count, 4u);
    ASSERT_EQ (analyzer::replaceKeySection (path, nullptr, 0), 0);
    // The rewrite keeps only the first file and appends an empty key section (tkey (0, 0)), so the
    // second file is gone.
    EXPECT_EQ (readFile (path), datFile ({ tpth (u"/a.mp3"), twv3 (points (4)), tkey (0, 0) }));

    // A tail that is not a whole file is refused.
    chained.resize (chained.size() - 1);
    writeFile (path, chained);
    EXPECT_EQ (analyzer::readWv3Section (path, nullptr, 0, count), -1);
}

TEST (DeviceAnalysisFiles, DatReadersTakeCountsAndCapacities)
{
    const AnalysisTree tree;
    const auto path = tree.file ("ANLZ0000.DAT");
    writeFile (path, DatParts().build());
    int32_t count = 0;
    // A null buffer with capacity 0 returns the preview's full count of 400.
    ASSERT_EQ (analyzer::readWavePreviewFromDat (path, nullptr, 0, count), 0);
    EXPECT_EQ (count, 400);
    analyzer::WavePoint wave[10];
    ASSERT_EQ (analyzer::readWavePreviewFromDat (path, wave, 10, count), 0);
    EXPECT_EQ (count, 10);
    // Height 5 and colour 1 are the low five and high three bits of 0x25, the value DatParts' TWAV
    // preview is built with.
    EXPECT_EQ (wave[9].height, 5);
    EXPECT_EQ (wave[9].colour, 1);
    uint8_t tiny[100];
    ASSERT_EQ (analyzer::readTinyPreviewFromDat (path, tiny, 100, count), 0);
    EXPECT_EQ (count, 100);
    EXPECT_EQ (tiny[99], 3);
    uint32_t index[400], total = 0;
    // The default tvbr payload of 1604 bytes fits 400 four-byte index entries plus the total. A
    // buffer of 399 is refused, so capacity must cover the whole index.
    ASSERT_EQ (analyzer::readVbrFromDat (path, index, 400, total), 0);
    EXPECT_EQ (index[0], 7u);
    EXPECT_EQ (total, 99u);
    EXPECT_EQ (analyzer::readVbrFromDat (path, index, 399, total), -1);

    DatParts totalOnly;
    // A 4-byte payload holds only the total. The reader still returns 0 and zeroes the index,
    // overwriting the 7 left in index[0] by the call above.
    totalOnly.vbr = tvbr (4, 0, 1234);
    writeFile (path, totalOnly.build());
    ASSERT_EQ (analyzer::readVbrFromDat (path, index, 400, total), 0);
    EXPECT_EQ (total, 1234u);
    EXPECT_EQ (index[0], 0u);
}

TEST (DeviceAnalysisFiles, MalformedFilesAreRefused)
{
    const AnalysisTree tree;
    const auto path = tree.file ("ANLZ0000.X");
    const auto goodDat = DatParts().build();
    const auto goodExt = datFile ({ tpth (u"/a.mp3"), twv3 (points (4)), tkey (1, 2) });
    // Writes big-endian, the same order u32At reads, so each case changes exactly one header
    // field.
    auto set32 = [] (std::vector<uint8_t> b, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + size_t (i)] = uint8_t (v >> (24 - 8 * i)); return b; };
    auto set16 = [] (std::vector<uint8_t> b, size_t at, uint32_t v) { b[at] = uint8_t (v >> 8); b[at + 1] = uint8_t (v); return b; };
    // waveAt skips the file header, the 34-byte path, the 1620-byte seek section and the 40-byte
    // grid. extKey skips a 4-point TWV3 (24 + 4) after the 30-byte path.
    const size_t waveAt = 28 + 34 + 1620 + 40, extWv3 = 28 + 30, extKey = extWv3 + 28;

    struct Case { const char* name; std::vector<uint8_t> bytes; bool dat; };
    const Case cases[] = {
        { "27 bytes", std::vector<uint8_t> (goodDat.begin(), goodDat.begin() + 27), true },
        { "dat shorter than its total", std::vector<uint8_t> (goodDat.begin(), goodDat.end() - 1), true },
        { "dat longer than its total", [&] { auto b = goodDat; b.push_back (0); return b; }(), true },
        { "section total of zero", set32 (goodDat, 28 + 8, 0), true },
        { "section total past the end", set32 (goodDat, waveAt + 8, 0x7FFFFFF0), true },
        { "preview count past its section", set16 (goodDat, waveAt + 14, 401), true },
        { "preview step of zero", set16 (goodDat, waveAt + 16, 0), true },
        { "ext shorter than its total", std::vector<uint8_t> (goodExt.begin(), goodExt.end() - 3), false },
        { "ext section header length of zero", set32 (goodExt, extWv3 + 4, 0), false },
        { "ext section total of zero", set32 (goodExt, extKey + 8, 0), false },
        { "waveform count past its section", set32 (goodExt, extWv3 + 16, 5), false },
        { "key count past its section", set16 (goodExt, extKey + 16, 2), false },
        { "chained file of zero length", [&] { auto b = goodExt; auto t = tmai (0); b.insert (b.end(), t.data.begin(), t.data.end()); b.push_back (0); return b; }(), false },
        { "not an analysis file", set32 (goodExt, 0, 0x52494646), false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeFile (path, c.bytes);
        if (c.dat)
        {
            int32_t count = 0;
            uint32_t index[400], total = 0;
            analyzer::WavePoint wave[400];
            EXPECT_EQ (analyzer::readWavePreviewFromDat (path, wave, 400, count), -1);
            // The two preview cases corrupt only the TWAV section, which comes after the seek
            // section, so readVbrFromDat is still expected to succeed there.
            if (std::string (c.name) != "preview count past its section" && std::string (c.name) != "preview step of zero")
                EXPECT_EQ (analyzer::readVbrFromDat (path, index, 400, total), -1);
        }
        else
        {
            uint32_t count = 0;
            uint16_t keys = 0;
            analyzer::WavePoint wave[8];
            analyzer::KeyEntry key[2];
            // A count fault in one EXT section leaves the other section readable, so only the
            // damaged section's reader is expected to fail.
            const bool keyIntact = std::string (c.name) == "waveform count past its section";
            const bool waveIntact = std::string (c.name) == "key count past its section";
            if (! waveIntact) EXPECT_EQ (analyzer::readWv3Section (path, wave, 8, count), -1);
            if (! keyIntact) EXPECT_EQ (analyzer::readKeySection (path, key, 2, keys), -1);
            // For faults that break the whole file, replaceKeySection must refuse and leave the
            // bytes as they were.
            if (! keyIntact && ! waveIntact)
            {
                EXPECT_EQ (analyzer::replaceKeySection (path, key, 0), -1);
                EXPECT_EQ (readFile (path), c.bytes);
            }
        }
    }
}

TEST (DeviceAnalysisPath, PathsStayInsideTheAnalysisFolder)
{
    const tvtest::TempFolder dir;
    const juce::String root = dir.path() + "/USB";
    juce::File (root + "/VANTORM/USBANLZ/T071").createDirectory();
    juce::File (root + "2/VANTORM/USBANLZ").createDirectory();
    juce::File (dir.path() + "/outside").createDirectory();
    std::filesystem::create_symlink (dir.path() + "/outside", (root + "/VANTORM/USBANLZ/T071/link").toStdString());
    std::filesystem::create_symlink (dir.path() + "/outside/none", (root + "/VANTORM/USBANLZ/T071/dangling").toStdString());

    struct Case { juce::String relative; bool accepted; };
    // A backslash is accepted as a separator, and a leading dot on VANTORM or no leading slash is
    // also accepted.
    const Case cases[] = { { "/VANTORM/USBANLZ/T071/0001FB1B\\ANLZ0000.DAT", true },
                           { "/.VANTORM/USBANLZ/T071/0001FB1B/ANLZ0000.EXT", true },
                           { "VANTORM/USBANLZ/T071/0001FB1B/ANLZ0000.DAT", true },
                           { "/VANTORM/USBANLZ/../../x", false },
                           { "/VANTORM/USBANLZ/T071/./ANLZ0000.DAT", false },
                           { "/VANTORM/Artwork/ANLZ0000.DAT", false },
                           { "/VANTORM/USBANLZ", false },
                           { "/VANTORM/USBANLZ/T071/link/ANLZ0000.DAT", false },
                           { "/VANTORM/USBANLZ/T071/dangling", false },
                           { "/../USB2/VANTORM/USBANLZ/T071/ANLZ0000.DAT", false },
                           { "", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.relative);
        const auto f = analyzer::DeviceAnalysisPath::resolve (root, c.relative);
        // A refused path resolves to a default-constructed juce::File.
        EXPECT_EQ (f != juce::File(), c.accepted);
        // The trailing slash makes the check match whole components, so a path under USB2 does not
        // pass for one under USB.
        if (c.accepted) EXPECT_TRUE (f.getFullPathName().startsWith (root + "/"));
    }
    // The root must match whole components: USB is not a prefix of USB2.
    EXPECT_EQ (analyzer::DeviceAnalysisPath::resolve (root, "/VANTORM/USBANLZ/T071/a"), juce::File (root + "/VANTORM/USBANLZ/T071/a"));

    // The writers refuse targets outside an analysis folder, through links too.
    writeFile (dir.file ("lib.DAT"), DatParts().build());
    // A target outside the analysis folder, one reached through a link and a dangling link are all
    // refused. The checks below confirm that nothing was created through them.
    EXPECT_EQ (analyzer::writeDeviceDatFile (dir.file ("lib.DAT"), juce::File (dir.file ("outside/ANLZ0000.DAT")), "/a", {}, {}, {}), -1);
    EXPECT_EQ (analyzer::writeDeviceDatFile (dir.file ("lib.DAT"), juce::File (root + "/VANTORM/USBANLZ/T071/link/ANLZ0000.DAT"), "/a", {}, {}, {}), -1);
    EXPECT_EQ (analyzer::writeDeviceDatFile (dir.file ("lib.DAT"), juce::File (root + "/VANTORM/USBANLZ/T071/dangling"), "/a", {}, {}, {}), -1);
    EXPECT_FALSE (juce::File (dir.file ("outside/ANLZ0000.DAT")).exists());
    EXPECT_FALSE (juce::File (dir.file ("outside/none")).exists());
    // The same call succeeds for a target inside T071 whose 0001FB1B folder does not exist yet.
    EXPECT_EQ (analyzer::writeDeviceDatFile (dir.file ("lib.DAT"), juce::File (root + "/VANTORM/USBANLZ/T071/0001FB1B/ANLZ0000.DAT"), "/a", {}, {}, {}), 0);
}

TEST (DeviceAnalysisFiles, TruncatedExtensionFilesAreRefusedUnlessCutBetweenSections)
{
    const AnalysisTree tree;
    const auto path = tree.file ("ANLZ0000.EXT");
    const auto pathSection = tpth (u"/a.mp3"), wv3 = twv3 (points (5)), key = tkey (2, 3);
    const auto good = datFile ({ pathSection, wv3, key });
    const size_t afterPath = 28 + pathSection.size(), afterWv3 = afterPath + wv3.size();
    for (size_t length = 0; length < good.size(); ++length)
    {
        SCOPED_TRACE (length);
        auto cut = std::vector<uint8_t> (good.begin(), good.begin() + long (length));
        // From 12 bytes on, the total field at offsets 8..11 is set to the cut length, so the cut
        // is detected by the section walk rather than by a length mismatch.
        if (length >= 12)
            for (int i = 0; i < 4; ++i) cut[8 + size_t (i)] = uint8_t (length >> (24 - 8 * i));
        writeFile (path, cut);
        uint32_t points = 0;
        uint16_t keys = 0;
        // TWV3 reads only when both the path and TWV3 sections are whole and nothing follows them.
        // The key section is always absent or cut, so readKeySection always fails.
        EXPECT_EQ (analyzer::readWv3Section (path, nullptr, 0, points), length == afterWv3 ? 0 : -1);
        EXPECT_EQ (analyzer::readKeySection (path, nullptr, 0, keys), -1);
        // Cuts at 28 (header only), after the path section or after TWV3 fall between sections.
        // There replaceKeySection appends a key section, and anywhere else it must refuse without
        // touching the file.
        const bool between = length == 28 || length == afterPath || length == afterWv3;
        const analyzer::KeyEntry entry {};
        EXPECT_EQ (analyzer::replaceKeySection (path, &entry, 1), between ? 0 : -1);
        if (between)
            EXPECT_EQ (analyzer::readKeySection (path, nullptr, 0, keys), 0);
        else
            EXPECT_EQ (readFile (path), cut);
    }
}

TEST (DeviceAnalysisFiles, CorruptedFilesAreRefusedOrCopiedWhole)
{
    // Every header byte of a library .DAT and .EXT set to 0x00 and to 0xFF in turn. The
    // whole-file functions either refuse the file or produce one that checks: a device .DAT the
    // store opens, an .EXT whose sections read back.
    const AnalysisTree library, device;
    DatParts parts;
    const auto goodDat = parts.build();
    const auto goodExt = datFile ({ tpth (u"/a.mp3"), twv3 (points (6)), tkey (1, 2), unknown ("TZZZ", 3) });
    std::vector<size_t> datHeaders;
    {
        size_t at = 0;
        for (const auto* s : { &parts.path, &parts.vbr, &parts.grid, &parts.wave, &parts.tiny, &parts.hot, &parts.memory })
        {
            // Header sizes per section: 24 for the grid and the two cue lists, 20 for the two
            // previews, 16 for the path and seek sections. Offsets are counted from the end of the
            // 28-byte file header.
            const size_t header = s == &parts.hot || s == &parts.memory || s == &parts.grid ? 24 : (s == &parts.wave || s == &parts.tiny ? 20 : 16);
            for (size_t i = 0; i < header; ++i) datHeaders.push_back (28 + at + i);
            at += s->size();
        }
        // The first 12 bytes of the file header are also corrupted in turn.
        for (size_t i = 0; i < 12; ++i) datHeaders.push_back (i);
    }
    const auto target = juce::File (device.file ("ANLZ0000.DAT"));
    forEachByteSetTo00AndFF (goodDat, datHeaders, "dat byte", [&] (const std::vector<uint8_t>& bad)
    {
        writeFile (library.file ("ANLZ0000.DAT"), bad);
        target.deleteFile();
        const auto rc = analyzer::writeDeviceDatFile (library.file ("ANLZ0000.DAT"), target, "/Contents/a.mp3", {}, {}, {});
        // Any outcome other than success or -1 is a failure on its own.
        ASSERT_TRUE (rc == 0 || rc == -1) << rc;
        if (rc != 0)
            return;
        int32_t h = 0;
        // A device DAT that was written must open in CMusicAnalyzeFile, so no corrupted input may
        // yield an image that store refuses.
        ASSERT_EQ (analyzer::CMusicAnalyzeFile::getInstance()->open (target.getFullPathName(), h, false), 0);
        analyzer::CMusicAnalyzeFile::getInstance()->close (h);
    });
    // A fatal failure inside the lambda only ends that call, so the test stops here before running
    // the EXT pass.
    if (HasFatalFailure())
        return;

    const auto extPath = library.file ("ANLZ0000.EXT");
    // For the EXT every byte is corrupted, not only the headers.
    std::vector<size_t> everyExtByte (goodExt.size());
    std::iota (everyExtByte.begin(), everyExtByte.end(), size_t (0));
    forEachByteSetTo00AndFF (goodExt, everyExtByte, "ext byte", [&] (const std::vector<uint8_t>& bad)
    {
        writeFile (extPath, bad);
        const analyzer::WavePoint wave[3] = { { 1, 2 }, { 3, 4 }, { 31, 7 } };
        const auto rc = analyzer::replaceWv3Section (extPath, wave, 3);
        ASSERT_TRUE (rc == 0 || rc == -1) << rc;
        if (rc != 0)
        {
            // A refused replacement must leave the corrupted input exactly as it was.
            EXPECT_EQ (readFile (extPath), bad);
            return;
        }
        uint32_t count = 0;
        analyzer::WavePoint back[3];
        // A replacement that succeeded must read back the three points written, checked on the
        // last one (height 31, colour 7).
        ASSERT_EQ (analyzer::readWv3Section (extPath, back, 3, count), 0);
        ASSERT_EQ (count, 3u);
        EXPECT_EQ (back[2].height, 31);
        EXPECT_EQ (back[2].colour, 7);
    });
}
