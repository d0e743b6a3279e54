/*
 * Checks the analysis-file store (CMusicAnalyzeFile) and the codec under it against byte images
 * built with the anlztest fixture helpers. Images are assembled from sections in a fixed chain,
 * whose multi-byte fields the patch lambdas write most-significant byte first: a 28-byte file
 * header, path, seek index, beat grid, wave preview, tiny preview, then a hot and a memory cue
 * list. The tests check the layout of new files, round trips, renumbering of cue lists, specific
 * refusal codes for malformed files, and writes that fail without touching the old file. Two
 * sweeps finish the file: they truncate at, or corrupt, every structural byte.
 */
#include "analysis/files/AnalyzeFileCodec.h"
#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/tests/AnlzTestBytes.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using analyzer::CMusicAnalyzeFile;
using namespace anlztest;

namespace
{
// The store is a process-wide instance, so a handle left open in one test would still be there in
// the next; every test closes what it opens.
CMusicAnalyzeFile& store() { return *CMusicAnalyzeFile::getInstance(); }

// Opens path, runs body with the handle, closes (dropping changes) and returns open's code.
template <typename Body>
int32_t withOpen (const std::string& path, bool extension, Body&& body)
{
    // The body runs only when open succeeds, and close runs right after it, so a test cannot leak
    // a handle even when its checks fail.
    int32_t h = 0;
    const auto rc = store().open (path, h, extension);
    if (rc == 0)
    {
        body (h);
        store().close (h);
    }
    return rc;
}

// The offsets of a DatParts file (with one-beat grid) that hold tags, lengths, counts, list
// indexes and the cue fields that shape a list; the rest is plain data (path text, seek index,
// previews, beat values, cue times). With edges, also the first and last byte of each section.
std::vector<size_t> structuralOffsets (const DatParts& parts, bool edges)
{
    std::vector<size_t> offsets;
    size_t start = 0;
    // Each section adds the offsets of its listed ranges, measured from where it starts in the
    // file, and then moves start past it. With edges, it also adds the section's last byte and the
    // first byte after it, so cuts land just inside and just outside every boundary.
    auto section = [&] (size_t size, std::initializer_list<std::pair<size_t, size_t>> ranges)
    {
        for (const auto& r : ranges)
            for (size_t i = r.first; i < r.second && i < size; ++i)
                offsets.push_back (start + i);
        if (edges)
        {
            offsets.push_back (start + size - 1);
            offsets.push_back (start + size);
        }
        start += size;
    };
    // File header: bytes 0 to 11 hold the tag, the header length and the file total.
    section (28, { { 0, 12 } });
    section (parts.path.size(), { { 0, 16 } });
    section (parts.vbr.size(), { { 0, 16 } });
    section (parts.grid.size(), { { 0, 24 } });
    section (parts.wave.size(), { { 0, 20 } });
    section (parts.tiny.size(), { { 0, 20 } });
    // A cue list has a 24-byte header followed by 56-byte entries. In each entry, bytes 0 to 15
    // are the entry header, and bytes 24 to 31 hold the links and the fields after them. The entry
    // count is taken from the list's byte size: a list of 24 + 2 × 56 bytes gives two entries.
    for (const auto* list : { &parts.hot, &parts.memory })
    {
        section (24, { { 0, 24 } });
        for (size_t entry = 24; entry < list->size(); entry += 56)
            section (56, { { 0, 16 }, { 24, 32 } });
    }
    std::sort (offsets.begin(), offsets.end());
    offsets.erase (std::unique (offsets.begin(), offsets.end()), offsets.end());
    // After sorting, only the last offset can reach the total length: it is the edge one past the
    // final section. A prefix of that length is the whole file, so it is dropped.
    if (! offsets.empty() && offsets.back() >= start)
        offsets.pop_back();                                 // the whole file is no truncation
    return offsets;
}

std::vector<uint8_t> newDatBytes()
{
    // The sizes add up to the 2276 given to tmai: 28 + 16 + 1620 + 24 + 420 + 120 + 24 + 24.
    Bytes b = tmai (2276);
    // An empty path with length 0 and no terminator.
    b.tag ("TPTH").u32 (16).u32 (16).u16 (0).u16 (0);
    // The seek index payload is 1604 bytes, 400 four-byte entries plus a four-byte sample total,
    // so 16 + 1604 = 1620.
    b.tag ("TVBR").u32 (16).u32 (1620).u16 (0).u16 (0).zeros (1604);
    // An empty beat grid: entry size 8, shift 0, count 0.
    b.tag ("TQTZ").u32 (24).u32 (24).u16 (0).u16 (0).u16 (8).u16 (0).u32 (0);
    b.tag ("TWAV").u32 (20).u32 (420).u16 (0).u16 (400).u16 (1).u16 (0).zeros (400);
    b.tag ("TWV2").u32 (20).u32 (120).u16 (0).u16 (100).u16 (1).u16 (0).zeros (100);
    // The hot list has kind 1 and the memory list kind 0, both empty, with 0xFFFF as the first and
    // last link meaning no entry.
    b.tag ("TCOB").u32 (24).u32 (24).u16 (0).u16 (1).u16 (0).u16 (0).u16 (0xFFFF).u16 (0xFFFF);
    b.tag ("TCOB").u32 (24).u32 (24).u16 (0).u16 (0).u16 (0).u16 (0).u16 (0xFFFF).u16 (0xFFFF);
    return b.data;
}
}

TEST (AnalyzeFileFormat, NewDatFileHasTheNewFileLayout)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("ANLZ0000.DAT");
    int32_t h = 0;
    ASSERT_EQ (store().create (path, h), 0);
    ASSERT_EQ (store().write (h, false), 0);
    // A freshly created and written handle has nothing pending, so close returns 0.
    EXPECT_EQ (store().close (h), 0);              // created, written, nothing pending
    tvtest::saveArtifact (path);

    const auto bytes = readFile (path);
    EXPECT_EQ (bytes.size(), 2276u);
    EXPECT_EQ (bytes, newDatBytes());
}

TEST (AnalyzeFileFormat, ExtensionFileHoldsOnlyHeaderAndPath)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("ANLZ0000.EXT");
    int32_t h = 0;
    ASSERT_EQ (store().create (path, h), 0);
    ASSERT_EQ (store().setAudioPath (h, "/music/x.mp3"), 0);
    ASSERT_EQ (store().write (h, true), 0);
    store().close (h);
    tvtest::saveArtifact (path);

    // An .EXT file holds only the header and the path. The path "/music/x.mp3" has 12 characters,
    // plus a terminator, at 2 bytes each: 26 bytes after the 16-byte path header.
    auto expected = tmai (28 + 16 + 26);
    expected.append (tpth (u"/music/x.mp3"));
    EXPECT_EQ (readFile (path), expected.data);

    juce::String audio;
    EXPECT_EQ (withOpen (path, true, [&] (int32_t hh)
    {
        store().getAudioPath (hh, audio);
        // A handle opened as an extension has no .DAT sections, so writing it as a .DAT returns -2
        // and leaves the file unchanged, as the next check shows.
        EXPECT_EQ (store().write (hh, false), -2);     // no .DAT sections were read to write
    }), 0);
    EXPECT_EQ (audio, "/music/x.mp3");
    EXPECT_EQ (readFile (path), expected.data);
}

TEST (AnalyzeFileFormat, EverySectionRoundTrips)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("ANLZ0000.DAT");
    const juce::String audio = juce::String::fromUTF8 ("/m\xc3\xa9/\xf0\x9f\x8e\xb5.mp3");   // e-acute and a non-BMP note
    std::vector<analyzer::BeatEntry> beats;
    for (uint32_t i = 0; i < 600; ++i)                                               // more than one 256-beat chunk
        beats.push_back ({ uint16_t (i % 4 + 1), uint16_t (12800 + i), 469 * i });
    uint32_t index[400];
    for (uint32_t i = 0; i < 400; ++i) index[i] = i * 1000 + 3;
    analyzer::WavePoint wave[400];
    for (int i = 0; i < 400; ++i) wave[i] = { uint8_t (i % 32), uint8_t (i % 8) };
    uint8_t tiny[100];
    for (int i = 0; i < 100; ++i) tiny[i] = uint8_t (1 + i % 15);

    int32_t h = 0;
    ASSERT_EQ (store().create (path, h), 0);
    EXPECT_EQ (store().setAudioPath (h, audio), 0);
    EXPECT_EQ (store().setVbrIndex (h, index), 0);
    EXPECT_EQ (store().setVbrTotal (h, 123456789u), 0);
    EXPECT_EQ (store().setBeatGrid (h, beats.data(), int32_t (beats.size()), -37), 0);
    EXPECT_EQ (store().setWavePreview (h, wave, 0, 400), 0);
    EXPECT_EQ (store().setTinyPreview (h, tiny, 0, 100), 0);
    // The hot cue's out time is not set, and the read-back below expects it as 0xFFFFFFFF.
    analyzer::CueValue hot; hot.hotCueNumber = 2; hot.inTime = 1500; hot.inFrame75 = 112; hot.inBytePosition = 4000;
    analyzer::CueValue loop; loop.type = 2; loop.inTime = 3000; loop.outTime = 4999; loop.status = 4;
    EXPECT_EQ (store().addHotCue (h, hot), 0);
    EXPECT_EQ (store().setMemoryCue (h, loop), 0);
    ASSERT_EQ (store().write (h, false), 0);
    store().close (h);
    tvtest::saveArtifact (path);

    const auto bytes = readFile (path);
    // The path counts 9 characters, but the note needs two UTF-16 units, so there are 11 units
    // with the terminator: 16 + 22 = 38 bytes.
    const uint32_t pathTotal = 16 + (uint32_t (audio.length()) + 2) * 2;   // the note takes two units
    EXPECT_EQ (u32At (bytes, 8), bytes.size());
    EXPECT_EQ (u32At (bytes, 28 + 8), pathTotal);
    // The grid starts after the 28-byte file header, the path and the 1620-byte seek index.
    const size_t grid = 28 + pathTotal + 1620;
    EXPECT_EQ (tagAt (bytes, grid), "TQTZ");
    EXPECT_EQ (u32At (bytes, grid + 8), 24u + 8u * 600u);
    // The negative shift is stored in 16 bits, two's complement.
    EXPECT_EQ (u16At (bytes, grid + 18), uint16_t (-37));
    // Each beat entry is 8 bytes, with the tempo at offset 2, so this reads the last beat's tempo.
    EXPECT_EQ (u16At (bytes, grid + 24 + 8 * 599 + 2), 12800 + 599);

    EXPECT_EQ (withOpen (path, false, [&] (int32_t r)
    {
        juce::String a; store().getAudioPath (r, a);
        EXPECT_EQ (a, audio);
        uint32_t idx[400] = {}; int32_t count = 0; uint32_t total = 0;
        EXPECT_EQ (store().getVbrIndex (r, idx, count), 0);
        EXPECT_EQ (count, 400);
        EXPECT_TRUE (std::equal (idx, idx + 400, index));
        store().getVbrTotal (r, total);
        EXPECT_EQ (total, 123456789u);
        int32_t n = 0; store().getBeatCount (r, n);
        ASSERT_EQ (n, 600);
        analyzer::BeatEntry b; store().getBeat (r, 599, b);
        EXPECT_EQ (b.beatNumber, 4); EXPECT_EQ (b.tempo, 12800 + 599); EXPECT_EQ (b.time, 469u * 599u);
        int16_t shift = 0; store().getBeatGridShift (r, shift);
        EXPECT_EQ (shift, -37);
        analyzer::WavePoint w[400]; EXPECT_EQ (store().getWavePreview (r, w), 0);
        // Point 37 has height 37 % 32 = 5 and colour 37 % 8 = 5.
        EXPECT_EQ (w[37].height, 5); EXPECT_EQ (w[37].colour, 5);
        uint16_t c = 0; analyzer::CueValue cues[14];
        store().getHotCues (r, c, cues);
        ASSERT_EQ (c, 1);
        EXPECT_EQ (cues[0].hotCueNumber, 2); EXPECT_EQ (cues[0].inTime, 1500u); EXPECT_EQ (cues[0].outTime, 0xFFFFFFFFu);
        EXPECT_EQ (cues[0].inFrame75, 112u); EXPECT_EQ (cues[0].inBytePosition, 4000u);
        store().getMemoryCues (r, c, cues);
        ASSERT_EQ (c, 1);
        EXPECT_EQ (cues[0].type, 2); EXPECT_EQ (cues[0].status, 4); EXPECT_EQ (cues[0].outTime, 4999u);
    }), 0);
    // The tiny preview has no getter in the store: its bytes are checked in the file.
    const size_t tinyAt = grid + 24 + 8 * 600 + 420 + 20;
    EXPECT_TRUE (std::equal (tiny, tiny + 100, bytes.begin() + long (tinyAt)));
}

TEST (AnalyzeFileFormat, PathLengthCountsTheTerminator)
{
    const tvtest::TempFolder dir;
    for (const auto* text : { "a", "/media/usb/Contents/track.mp3" })
    {
        SCOPED_TRACE (text);
        const auto path = dir.file ("p.DAT");
        int32_t h = 0;
        ASSERT_EQ (store().create (path, h), 0);
        store().setAudioPath (h, text);
        ASSERT_EQ (store().write (h, false), 0);
        store().close (h);
        const auto bytes = readFile (path);
        const auto n = uint32_t (strlen (text));
        // The path length counts the terminator: "a" gives 4, and the total is 16 + 4 = 20. The
        // next section's tag follows straight after.
        EXPECT_EQ (u16At (bytes, 28 + 14), 2 * n + 2);
        EXPECT_EQ (u32At (bytes, 28 + 8), 2 * n + 18);
        EXPECT_EQ (u16At (bytes, 28 + 16 + 2 * n), 0);         // the terminator
        EXPECT_EQ (tagAt (bytes, 28 + 2 * n + 18), "TVBR");
    }
}

TEST (AnalyzeFileFormat, SeekIndexPayloadSizesReadBack)
{
    struct Case { uint32_t payload; int32_t indexRc; int32_t count; uint32_t firstEntry; uint32_t total; };
    // Payload sizes 4, 1600 and 1604 are read as total only, index only and both. Any other size
    // is skipped: the index getter returns -130 and the total reads as zero.
    const Case cases[] = { { 4, 0, 0, 0, 99 },           // sample total alone
                           { 1600, 0, 400, 7, 0 },       // index alone
                           { 1604, 0, 400, 7, 99 },
                           { 8, -130, 0, 0, 0 } };       // unknown size: skipped, reads as zero
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.payload);
        const tvtest::TempFolder dir;
        DatParts parts;
        parts.vbr = tvbr (c.payload, 7, 99);
        writeFile (dir.file ("a.DAT"), parts.build());
        EXPECT_EQ (withOpen (dir.file ("a.DAT"), false, [&] (int32_t h)
        {
            uint32_t idx[400] = { 1 }; int32_t count = -1; uint32_t total = 1;
            EXPECT_EQ (store().getVbrIndex (h, idx, count), c.indexRc);
            if (c.indexRc == 0) EXPECT_EQ (count, c.count);
            if (c.count == 400) EXPECT_EQ (idx[0], c.firstEntry);
            store().getVbrTotal (h, total);
            EXPECT_EQ (total, c.total);
            int32_t beats = 0; store().getBeatCount (h, beats);
            // The default fixture grid has two beats, so finding them proves the reader stepped
            // over the payload by its own length.
            EXPECT_EQ (beats, 2);                          // the next section was found
        }), 0);
    }
}

TEST (AnalyzeFileFormat, UnknownSeekPayloadIsWrittenBackWithItsOwnLength)
{
    const tvtest::TempFolder dir;
    DatParts parts;
    // An 8-byte payload is kept as read. Writing it back gives a file of the same size whose total
    // still matches and which opens again.
    parts.vbr = tvbr (8);
    const auto original = parts.build();
    writeFile (dir.file ("a.DAT"), original);
    int32_t h = 0;
    ASSERT_EQ (store().open (dir.file ("a.DAT"), h, false), 0);
    ASSERT_EQ (store().write (h, false), 0);
    store().close (h);
    const auto bytes = readFile (dir.file ("a.DAT"));
    ASSERT_EQ (bytes.size(), original.size());
    EXPECT_EQ (u32At (bytes, 8), bytes.size());
    EXPECT_EQ (withOpen (dir.file ("a.DAT"), false, [] (int32_t) {}), 0);
}

TEST (AnalyzeFileFormat, SampleTotalMakesRoomInAnIndexOnlyPayload)
{
    const tvtest::TempFolder dir;
    DatParts parts;
    parts.vbr = tvbr (1600, 7);
    writeFile (dir.file ("a.DAT"), parts.build());
    int32_t h = 0;
    ASSERT_EQ (store().open (dir.file ("a.DAT"), h, false), 0);
    EXPECT_EQ (store().setVbrTotal (h, 555), 0);
    ASSERT_EQ (store().write (h, false), 0);
    EXPECT_EQ (store().close (h), 0);
    const auto bytes = readFile (dir.file ("a.DAT"));
    // 34 is the default fixture's path section. After the total is set, the index-only section
    // grows from 1616 to 1620 bytes: the first index entry stays at +16 and the total lands at
    // +1616.
    const size_t vbr = 28 + 34;
    EXPECT_EQ (u32At (bytes, vbr + 8), 1620u);
    EXPECT_EQ (u32At (bytes, vbr + 16), 7u);
    EXPECT_EQ (u32At (bytes, vbr + 1616), 555u);

    // A new image already has room: the total stays 1620.
    ASSERT_EQ (store().create (dir.file ("b.DAT"), h), 0);
    store().setVbrTotal (h, 1);
    store().write (h, false);
    store().close (h);
    EXPECT_EQ (u32At (readFile (dir.file ("b.DAT")), 28 + 16 + 8), 1620u);
}

TEST (AnalyzeFileFormat, PreviewOfAnotherSizeReadsAsZeroAndIsRefusedByTheGetter)
{
    const tvtest::TempFolder dir;
    DatParts parts;
    // A 300-point TWAV instead of 400.
    parts.wave = preview ("TWAV", 300, 300, 0x3F);
    writeFile (dir.file ("a.DAT"), parts.build());
    EXPECT_EQ (withOpen (dir.file ("a.DAT"), false, [] (int32_t h)
    {
        analyzer::WavePoint w[400];
        // The getter refuses the odd-sized preview with -130, yet the file opened, and the cue
        // lists after it were read.
        EXPECT_EQ (store().getWavePreview (h, w), -130);
        uint16_t n = 0; analyzer::CueValue cues[3];
        EXPECT_EQ (store().getHotCues (h, n, cues), 0);    // the chain after TWAV was still read
    }), 0);
}

TEST (AnalyzeFileFormat, WavePreviewRangeIsClampedTo400)
{
    const tvtest::TempFolder dir;
    int32_t h = 0;
    ASSERT_EQ (store().create (dir.file ("a.DAT"), h), 0);
    // These points have height 0x21 and colour 9, values that do not fit their fields.
    std::vector<analyzer::WavePoint> points (500, { 0x21, 9 });       // height past 5 bits, colour past 3
    // The range 390 to 500 is clamped to end at 400, so only points 390 to 399 are stored and 389
    // keeps its zero.
    EXPECT_EQ (store().setWavePreview (h, points.data(), 390, 500), 0);
    store().write (h, false);
    store().close (h);
    const auto bytes = readFile (dir.file ("a.DAT"));
    // In a new file, the TWAV data starts after the 28-byte header, 16-byte path, 1620-byte seek
    // index, 24-byte empty grid and 20-byte TWAV header.
    const size_t wave = 28 + 16 + 1620 + 24 + 20;
    EXPECT_EQ (bytes[wave + 389], 0);
    for (size_t i = 390; i < 400; ++i)
        EXPECT_EQ (bytes[wave + i], uint8_t ((9 * 32 + 1) & 0xFF));
    EXPECT_EQ (tagAt (bytes, wave + 400), "TWV2");
}

TEST (AnalyzeFileFormat, MemoryCuesAreReadInLinkOrderAndRenumbered)
{
    const tvtest::TempFolder dir;
    DatParts parts;
    // File order 0, 1, 2; link order 2 -> 0 -> 1.
    parts.memory = tcob (0, { { 0, 0, 2, 1, 1, 1000 }, { 0, 0, 0, 0xFFFF, 1, 2000 }, { 0, 0, 0xFFFF, 0, 1, 3000 } }, 2, 1);
    writeFile (dir.file ("a.DAT"), parts.build());
    int32_t h = 0;
    ASSERT_EQ (store().open (dir.file ("a.DAT"), h, false), 0);
    uint16_t n = 0; analyzer::CueValue cues[14];
    ASSERT_EQ (store().getMemoryCues (h, n, cues), 0);
    ASSERT_EQ (n, 3);
    EXPECT_EQ (cues[0].inTime, 3000u);
    EXPECT_EQ (cues[1].inTime, 1000u);
    EXPECT_EQ (cues[2].inTime, 2000u);
    ASSERT_EQ (store().write (h, false), 0);
    store().close (h);

    const auto bytes = readFile (dir.file ("a.DAT"));
    // The memory list is the last section. Bytes +20 and +22 of the list header hold its first and
    // last entry.
    const size_t memory = bytes.size() - (24 + 3 * 56);
    EXPECT_EQ (u16At (bytes, memory + 20), 0);
    EXPECT_EQ (u16At (bytes, memory + 22), 2);
    // After the write, the entries are renumbered in link order, so each links to its neighbours:
    // previous at +24, next at +26.
    const uint16_t links[3][2] = { { 0xFFFF, 1 }, { 0, 2 }, { 1, 0xFFFF } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (u16At (bytes, memory + 24 + 56 * i + 24), links[i][0]);
        EXPECT_EQ (u16At (bytes, memory + 24 + 56 * i + 26), links[i][1]);
    }
}

TEST (AnalyzeFileFormat, MemoryCuesBeyondFourteenAreKeptAndWrittenBack)
{
    const tvtest::TempFolder dir;
    std::vector<Cue> cues;
    // Sixteen entries chained 0 → 15 with in times 1000 to 16000.
    for (uint16_t i = 0; i < 16; ++i)
        cues.push_back ({ 0, 0, uint16_t (i == 0 ? 0xFFFF : i - 1), uint16_t (i == 15 ? 0xFFFF : i + 1), 1, 1000u * (i + 1) });
    DatParts parts;
    parts.memory = tcob (0, cues, 0, 15);
    writeFile (dir.file ("a.DAT"), parts.build());

    int32_t h = 0;
    ASSERT_EQ (store().open (dir.file ("a.DAT"), h, false), 0);
    int32_t size = 0; store().getMemoryCueCount (h, size);
    // The getter counts only the first 14 entries in the chain.
    EXPECT_EQ (size, 14);
    ASSERT_EQ (store().write (h, false), 0);
    store().close (h);

    const auto bytes = readFile (dir.file ("a.DAT"));
    // All 16 entries are written back, so the list total is 24 + 16 × 56 = 920. The in time sits
    // at entry offset 32.
    const size_t memory = bytes.size() - (24 + 16 * 56);
    EXPECT_EQ (tagAt (bytes, memory), "TCOB");
    EXPECT_EQ (u16At (bytes, memory + 18), 16);
    EXPECT_EQ (u32At (bytes, memory + 8), 24u + 16u * 56u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ (u32At (bytes, memory + 24 + 56 * i + 32), 1000u * (i + 1));
    EXPECT_EQ (u16At (bytes, memory + 24 + 56 * 13 + 26), 14);      // entry 13 links on to the overflow
    EXPECT_EQ (u16At (bytes, memory + 24 + 56 * 14 + 24), 13);
    EXPECT_EQ (u16At (bytes, memory + 24 + 56 * 15 + 26), 0xFFFF);  // the last entry ends the chain
}

TEST (AnalyzeFileFormat, MalformedFilesAreRefused)
{
    struct Case { const char* name; std::vector<uint8_t> bytes; int32_t expected; };
    std::vector<Case> cases;
    const auto good = DatParts().build();
    // Offsets in the default fixture: the path section is 34 bytes, the two-beat grid 24 + 16, and
    // the previews 420 and 120.
    const size_t pathAt = 28, vbrAt = 28 + 34, gridAt = vbrAt + 1620, waveAt = gridAt + 24 + 16;
    const size_t hotAt = waveAt + 420 + 120;

    // Each case copies the good file and overwrites a 32-bit or 16-bit field most-significant byte
    // first.
    auto patched32 = [&] (size_t at, uint32_t v) { auto b = good; for (int i = 0; i < 4; ++i) b[at + size_t (i)] = uint8_t (v >> (24 - 8 * i)); return b; };
    auto patched16 = [&] (size_t at, uint32_t v) { auto b = good; b[at] = uint8_t (v >> 8); b[at + 1] = uint8_t (v); return b; };

    // Length and count errors give -8, a wrong tag gives -2, a hot list of the wrong kind gives
    // -1, and broken memory links give -4.
    cases.push_back ({ "empty file", {}, -8 });
    cases.push_back ({ "shorter than the file header", std::vector<uint8_t> (good.begin(), good.begin() + 20), -8 });
    cases.push_back ({ "truncated in the beat grid", std::vector<uint8_t> (good.begin(), good.begin() + long (gridAt + 30)), -8 });
    cases.push_back ({ "not an analysis file", patched32 (0, 0x52494646), -2 });
    cases.push_back ({ "file total past the end", patched32 (8, uint32_t (good.size() + 1)), -8 });
    cases.push_back ({ "file total of zero", patched32 (8, 0), -8 });
    cases.push_back ({ "file header length not 28", patched32 (4, 0), -8 });
    cases.push_back ({ "path length past the end", patched16 (pathAt + 14, 0xFFFE), -8 });
    cases.push_back ({ "path total disagrees with its length", patched32 (pathAt + 8, 16), -8 });
    cases.push_back ({ "odd path length", [&] { auto b = patched16 (pathAt + 14, 17); return b; }(), -8 });
    cases.push_back ({ "seek index total of zero", patched32 (vbrAt + 8, 0), -8 });
    cases.push_back ({ "seek index total past the end", patched32 (vbrAt + 8, 0xFFFFFFF0u), -8 });
    cases.push_back ({ "beat count past the end", patched32 (gridAt + 20, 0x10000000u), -8 });
    cases.push_back ({ "beat count disagrees with the total", patched32 (gridAt + 20, 1), -8 });
    cases.push_back ({ "beat entry size of zero", patched16 (gridAt + 16, 0), -8 });
    cases.push_back ({ "beat grid header length of zero", patched32 (gridAt + 4, 0), -8 });
    cases.push_back ({ "preview total of zero", patched32 (waveAt + 8, 0), -8 });
    cases.push_back ({ "section out of order", [&] { auto b = good; std::memcpy (b.data() + waveAt, "TWV2", 4); return b; }(), -2 });
    cases.push_back ({ "hot list of memory kind", patched16 (hotAt + 14, 0), -1 });
    // A count of 3 in a hot list that holds no entries.
    cases.push_back ({ "cue count past the list", patched16 (hotAt + 18, 3), -8 });
    cases.push_back ({ "cue list longer than its entries", patched32 (hotAt + 8, 24 + 56), -8 });
    cases.push_back ({ "cue list header length of zero", patched32 (hotAt + 4, 0), -8 });
    cases.push_back ({ "preview header length not 20", patched32 (waveAt + 4, 16), -8 });
    cases.push_back ({ "seek index header length past its total", patched32 (vbrAt + 4, 1621), -8 });
    // Only six sections, so the chain ends before the memory list.
    cases.push_back ({ "memory list missing", [&] { auto b = datFile ({ DatParts().path, DatParts().vbr, DatParts().grid,
                                                                       DatParts().wave, DatParts().tiny, DatParts().hot });
                                                    return b; }(), -8 });

    {
        DatParts p;
        p.hot = tcob (1, { { 1, 0, 0xFFFF, 0xFFFF, 1, 100 } });
        const auto withCue = p.build();
        // The single hot cue starts right after the 24-byte list header.
        const size_t cue = hotAt + 24;
        auto set32 = [&] (size_t at, uint32_t v) { auto b = withCue; for (int i = 0; i < 4; ++i) b[at + size_t (i)] = uint8_t (v >> (24 - 8 * i)); return b; };
        cases.push_back ({ "cue entry total of zero", set32 (cue + 8, 0), -8 });
        cases.push_back ({ "cue entry header length of zero", set32 (cue + 4, 0), -8 });
        // 57 runs one byte past the 56 bytes the entry has in its list.
        cases.push_back ({ "cue entry total past its list", set32 (cue + 8, 57), -8 });
        cases.push_back ({ "cue entry without its tag", [&] { auto b = withCue; std::memcpy (b.data() + cue, "XXXX", 4); return b; }(), -2 });
        cases.push_back ({ "cue list total past the end", set32 (hotAt + 8, 0x7FFFFFFF), -8 });
    }
    {
        DatParts p;   // links that loop back: 0 -> 1 -> 0
        // Entry 0 links to 1, and entry 1 links back to 0, so the chain never reaches entry 2, the
        // list's last.
        p.memory = tcob (0, { { 0, 0, 0xFFFF, 1, 1, 1000 }, { 0, 0, 0, 0, 1, 2000 }, { 0, 0, 1, 0xFFFF, 1, 3000 } }, 0, 2);
        cases.push_back ({ "memory links in a cycle", p.build(), -4 });
        p.memory = tcob (0, { { 0, 0, 0xFFFF, 5, 1, 1000 }, { 0, 0, 0, 0xFFFF, 1, 2000 } }, 0, 1);
        cases.push_back ({ "memory link outside the list", p.build(), -4 });
        // One entry, but 0xFFFF as the first link.
        p.memory = tcob (0, { { 0, 0, 0xFFFF, 0xFFFF, 1, 1000 } }, 0xFFFF, 0xFFFF);
        cases.push_back ({ "memory list without a first entry", p.build(), -4 });
    }

    const tvtest::TempFolder dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = dir.file ("bad.DAT");
        writeFile (path, c.bytes);
        int32_t h = 0;
        // The reader must return the expected code for each case.
        EXPECT_EQ (store().open (path, h, false), c.expected);
        // Nothing stays reserved: the same path opens as soon as it is well formed.
        writeFile (path, good);
        ASSERT_EQ (store().open (path, h, false), 0);
        store().close (h);
    }
}

TEST (AnalyzeFileFormat, UpdatedFileKeepsWhatItReadAndCarriesTheChanges)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("ANLZ0000.DAT");
    DatParts parts;
    parts.hot = tcob (1, { { 1, 0, 0xFFFF, 0xFFFF, 1, 500 } });
    parts.memory = tcob (0, { { 0, 0, 0xFFFF, 0xFFFF, 1, 9000 } }, 0, 0);
    auto original = datFile ({ parts.path, parts.vbr, parts.grid, parts.wave, parts.tiny, parts.hot, parts.memory, tpth (u"/x") });
    // Bytes 13 and 26 lie in the 28-byte TMAI header, so setting them tests that fixed header
    // values are copied on write.
    original[13] = 9;                 // fixed TMAI values of another writer are written back as read
    original[26] = 0x42;
    writeFile (path, original);

    int32_t h = 0;
    ASSERT_EQ (store().open (path, h, false), 0);
    // Frames and byte positions follow the fixture builder's rule (in / 40, in x 10).
    analyzer::CueValue hotC; hotC.hotCueNumber = 3; hotC.inTime = 700; hotC.inFrame75 = 17; hotC.inBytePosition = 7000;
    analyzer::CueValue memory; memory.inTime = 4000; memory.inFrame75 = 100; memory.inBytePosition = 40000;
    const analyzer::BeatEntry beats[3] = { { 1, 12000, 10 }, { 2, 12000, 510 }, { 3, 12000, 1010 } };
    ASSERT_EQ (store().addHotCue (h, hotC), 0);
    ASSERT_EQ (store().setMemoryCue (h, memory), 0);
    ASSERT_EQ (store().setBeatGrid (h, beats, 3, 0), 0);
    ASSERT_EQ (store().write (h, false), 0);
    EXPECT_EQ (store().close (h), 0);
    tvtest::saveArtifact (path);

    // The section after the fixed chain is not carried; the new memory cue comes first.
    auto expected = datFile ({ parts.path, parts.vbr, tqtz ({ { 1, 12000, 10 }, { 2, 12000, 510 }, { 3, 12000, 1010 } }),
                               parts.wave, parts.tiny,
                               tcob (1, { { 1, 0, 0xFFFF, 0xFFFF, 1, 500 }, { 3, 0, 0xFFFF, 0xFFFF, 1, 700 } }),
                               tcob (0, { { 0, 0, 0xFFFF, 1, 1, 4000 }, { 0, 0, 0, 0xFFFF, 1, 9000 } }, 0, 1) });
    expected[13] = 9;
    expected[26] = 0x42;
    const auto bytes = readFile (path);
    ASSERT_EQ (bytes.size(), expected.size());
    EXPECT_EQ (bytes, expected);
}

TEST (AnalyzeFileFormat, HotListKeepsUnnumberedEntriesAfterTheNumberedOnes)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("ANLZ0000.DAT");
    DatParts parts;
    // A hot cue with number 0 is not listed or counted, but it is kept.
    const Cue unnumbered { 0, 0, 0xFFFF, 0xFFFF, 1, 50 }, b { 2, 0, 0xFFFF, 0xFFFF, 1, 200 }, a { 1, 0, 0xFFFF, 0xFFFF, 1, 100 };
    parts.hot = tcob (1, { unnumbered, b, a });
    writeFile (path, parts.build());

    int32_t h = 0;
    ASSERT_EQ (store().open (path, h, false), 0);
    uint16_t n = 0;
    analyzer::CueValue cues[3];
    ASSERT_EQ (store().getHotCues (h, n, cues), 0);
    ASSERT_EQ (n, 2);
    EXPECT_EQ (cues[0].hotCueNumber, 2);                    // file order, not number order
    EXPECT_EQ (cues[1].hotCueNumber, 1);
    int32_t size = 0;
    store().getHotCueCount (h, size);
    EXPECT_EQ (size, 2);
    ASSERT_EQ (store().write (h, false), 0);
    store().close (h);

    DatParts expected;
    // On write, the unnumbered entry is moved behind the numbered ones, whose file order is kept.
    expected.hot = tcob (1, { b, a, unnumbered });
    EXPECT_EQ (readFile (path), expected.build());
}

TEST (AnalyzeFileFormat, RemovingCuesFromAnOverfullMemoryListKeepsTheFileReadable)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("ANLZ0000.DAT");
    std::vector<Cue> cues;
    for (uint16_t i = 0; i < 16; ++i)
        cues.push_back ({ 0, 0, uint16_t (i == 0 ? 0xFFFF : i - 1), uint16_t (i == 15 ? 0xFFFF : i + 1), 1, 1000u * (i + 1) });
    DatParts parts;
    parts.memory = tcob (0, cues, 0, 15);
    writeFile (path, parts.build());

    int32_t h = 0;
    ASSERT_EQ (store().open (path, h, false), 0);
    analyzer::CueValue first, second;
    first.inTime = 1000;
    second.inTime = 2000;
    // Cues are removed by matching in time: those at 1000 and 2000.
    ASSERT_EQ (store().removeMemoryCue (h, first), 0);
    ASSERT_EQ (store().removeMemoryCue (h, second), 0);
    uint16_t n = 0;
    analyzer::CueValue listed[14];
    ASSERT_EQ (store().getMemoryCues (h, n, listed), 0);
    // Of the 14 listed entries, two are gone, so 12 remain, ending with 14000. The entries at
    // 15000 and 16000 are not listed yet.
    EXPECT_EQ (n, 12);                                       // the list's own entries only
    EXPECT_EQ (listed[11].inTime, 14000u);
    ASSERT_EQ (store().write (h, false), 0);
    EXPECT_EQ (store().close (h), 0);

    // Fourteen entries remain, linked 0 -> 13 in the order written; the cues that were beyond
    // the fourteenth are now part of the list.
    const auto bytes = readFile (path);
    const size_t memory = bytes.size() - (24 + 14 * 56);
    EXPECT_EQ (tagAt (bytes, memory), "TCOB");
    EXPECT_EQ (u32At (bytes, memory + 8), 24u + 14u * 56u);
    EXPECT_EQ (u16At (bytes, memory + 18), 14);
    EXPECT_EQ (u16At (bytes, memory + 20), 0);
    EXPECT_EQ (u16At (bytes, memory + 22), 13);
    for (size_t i = 0; i < 14; ++i)
    {
        SCOPED_TRACE (i);
        const size_t e = memory + 24 + 56 * i;
        // Entry i now holds in time 1000 × (i + 3): 3000 through 16000, with 15000 and 16000
        // pulled in.
        EXPECT_EQ (u32At (bytes, e + 32), 1000u * (i + 3));
        EXPECT_EQ (u16At (bytes, e + 24), i == 0 ? 0xFFFF : i - 1);
        EXPECT_EQ (u16At (bytes, e + 26), i == 13 ? 0xFFFF : i + 1);
    }
    ASSERT_EQ (store().open (path, h, false), 0);
    ASSERT_EQ (store().getMemoryCues (h, n, listed), 0);
    EXPECT_EQ (n, 14);
    EXPECT_EQ (listed[13].inTime, 16000u);
    store().close (h);
}

TEST (AnalyzeFileFormat, BeatGridTotalFollowsTheBeatsWritten)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("ANLZ0000.DAT");
    // The codec is called directly, with a work buffer of the size it declares.
    std::vector<uint8_t> work (analyzer::AnalyzeFileCodec::WORK_BUFFER_SIZE);
    auto image = analyzer::MusicAnalyzeData::makeNew (juce::String (path));
    image.beatGrid.beats = { { 1, 12000, 0 }, { 2, 12000, 500 } };
    // beatCount, totalLength and entrySize all contradict the two beats held. The expected bytes
    // show that the writer derives all three from the beats.
    image.beatGrid.beatCount = 5;                           // a count that disagrees with the beats held
    image.beatGrid.totalLength = 24;
    image.beatGrid.entrySize = 0;
    ASSERT_EQ (analyzer::AnalyzeFileCodec::write (image, false, work.data()), 0);

    DatParts expected;
    // makeNew leaves the stored audio path empty.
    expected.path = tpth (u"");
    expected.vbr = tvbr (1604);
    expected.grid = tqtz ({ { 1, 12000, 0 }, { 2, 12000, 500 } });
    expected.wave = preview ("TWAV", 400, 400);
    expected.tiny = preview ("TWV2", 100, 100);
    EXPECT_EQ (readFile (path), expected.build());
}

TEST (AnalyzeFileFormat, FailedWriteLeavesThePreviousFileIntact)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("ANLZ0000.DAT");
    const auto original = DatParts().build();
    writeFile (path, original);
    std::vector<uint8_t> work (analyzer::AnalyzeFileCodec::WORK_BUFFER_SIZE);
    auto image = analyzer::MusicAnalyzeData::makeBlank (juce::String (path));
    ASSERT_EQ (analyzer::AnalyzeFileCodec::read (path, image, false, work.data()), 0);

    // A hot list of the wrong kind stops the writer after most of the file has gone out.
    image.beatGrid.beats.clear();
    image.hotCues.kind = analyzer::CueList::KIND_MEMORY;
    // Returning -1 here must leave the old file byte for byte and no other file in the folder.
    EXPECT_EQ (analyzer::AnalyzeFileCodec::write (image, false, work.data()), -1);
    EXPECT_EQ (readFile (path), original);
    EXPECT_EQ (juce::File (dir.path()).getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);   // no temporary file left

    image.hotCues.kind = analyzer::CueList::KIND_HOT;
    ASSERT_EQ (analyzer::AnalyzeFileCodec::write (image, false, work.data()), 0);
    // With the kind corrected, the write succeeds, and the file shrinks by the two 8-byte beats
    // that were cleared.
    EXPECT_EQ (readFile (path).size(), original.size() - 16);                       // the two beats went
}

TEST (AnalyzeFileFormat, EveryTruncatedFileIsRefused)
{
    // Prefixes of a file with beats and cues (cut in every header and at every section edge),
    // with a file header that claims exactly the prefix: some section is missing or cut, so the reader must
    // refuse it without reading on.
    DatParts parts;
    parts.hot = tcob (1, { { 1, 0, 0xFFFF, 0xFFFF, 1, 100 }, { 3, 0, 0xFFFF, 0xFFFF, 2, 300, 900 } });
    parts.memory = tcob (0, { { 0, 0, 0xFFFF, 1, 1, 1000 }, { 0, 0, 0, 0xFFFF, 1, 2000 } }, 0, 1);
    const auto good = parts.build();
    const tvtest::TempFolder dir;
    const auto path = dir.file ("cut.DAT");
    for (const auto length : structuralOffsets (parts, true))
    {
        SCOPED_TRACE (length);
        auto cut = std::vector<uint8_t> (good.begin(), good.begin() + long (length));
        // The header total is patched to the prefix length, so the reader cannot refuse on the
        // file size alone and must notice the cut section itself. Prefixes under 12 bytes have no
        // room for the total.
        if (length >= 12)
            for (int i = 0; i < 4; ++i) cut[8 + size_t (i)] = uint8_t (length >> (24 - 8 * i));
        writeFile (path, cut);
        int32_t h = 0;
        const auto rc = store().open (path, h, false);
        EXPECT_LT (rc, 0);
        // A prefix that opened anyway still fails EXPECT_LT, and its handle is closed so the store
        // is not left holding it.
        if (rc == 0) store().close (h);
    }
}

TEST (AnalyzeFileFormat, CorruptedBytesAreRefusedOrReadConsistently)
{
    // Every tag, length, count and link byte of a small file set to 0x00 and to 0xFF in turn: the
    // reader either refuses the file with one of its codes, or reads an image that writes back
    // to a file it reads again.
    DatParts parts;
    parts.grid = tqtz ({ { 1, 12000, 500 } });
    parts.hot = tcob (1, { { 2, 0, 0xFFFF, 0xFFFF, 1, 100 } });
    parts.memory = tcob (0, { { 0, 0, 0xFFFF, 1, 1, 1000 }, { 0, 0, 0, 0xFFFF, 2, 2000, 2999 } }, 0, 1);
    const auto good = parts.build();
    const tvtest::TempFolder dir;
    const auto path = dir.file ("bad.DAT");
    const std::set<int32_t> codes { -1, -2, -4, -7, -8 };
    // Each structural byte, without edges, is set to 0x00 and then to 0xFF.
    forEachByteSetTo00AndFF (good, structuralOffsets (parts, false), "byte", [&] (const std::vector<uint8_t>& bad)
    {
        writeFile (path, bad);
        int32_t h = 0;
        const auto rc = store().open (path, h, false);
        if (rc != 0)
        {
            // A refusal must use one of the reader's known codes.
            EXPECT_EQ (codes.count (rc), 1u) << rc;
            return;
        }
        const auto written = store().write (h, false);
        store().close (h);
        // A corrupted file that opened must write back cleanly and open again.
        ASSERT_EQ (written, 0);
        ASSERT_EQ (store().open (path, h, false), 0);
        store().close (h);
    });
}
