#pragma once
#include "analysis/files/BeatEntry.h"
#include "analysis/files/CueList.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace analyzer
{
/*  MusicAnalyzeData: the in-memory image of one analysis file, its sections with their header
    fields as numbers. The layout on disk, every number big-endian:

      TMAI  file header, 28 bytes: tag, header length 28, total length of the file, six u16
            fixed values (0 1 1 0 1 0 in a new file) and a u32 fixed value 0.
      TPTH  header 16: fixed u16, u16 path length = (UTF-16 units + 1) x 2; then the path in
            UTF-16 with its 0 terminator (nothing for an empty new path).
      TVBR  header 16: two fixed u16; payload 0, 4 (sample total), 1600 (400 u32 seek index) or
            1604 (index, then sample total).
      TQTZ  header 24: two fixed u16, u16 entry size 8, s16 grid shift, u32 beat count; then
            8-byte beats (u16 beat in bar, u16 BPM x 100, u32 ms).
      TWAV  header 20: fixed, u16 entries 400, u16 bytes per entry 1, fixed; 400 points.
      TWV2  the same with 100 points.
      TCOB  twice, hot list (kind 1) then memory list (kind 0); header 24: fixed, kind, marker,
            entry count, first and last index in link order; then 56-byte TCPT entries.
    An .EXT file holds TMAI and TPTH as the store writes it; further sections (TWV3, TKEY) are
    written by the whole-file functions.
    Every section starts with a 4-byte tag, u32 header length and u32 total length, and the next
    section starts at the section's start plus its total length.  */
struct MusicAnalyzeData
{
    struct FileHeader
    {
        uint32_t headerLength = 28;
        uint32_t totalLength = 0;
        std::array<uint16_t, 6> fixed { { 0, 1, 1, 0, 1, 0 } };
        uint32_t fixed24 = 0;
    };

    struct PathSection
    {
        uint32_t headerLength = 16;
        uint32_t totalLength = 16;
        uint16_t fixed12 = 0;
        uint16_t pathLength = 0;
        std::u16string path;            // without its terminator
    };

    struct SeekIndexSection
    {
        static constexpr int ENTRIES = 400;
        uint32_t headerLength = 16;
        uint32_t totalLength = 16 + 1604;
        uint16_t fixed12 = 0;
        uint16_t fixed14 = 0;
        std::array<uint32_t, ENTRIES> index {};
        uint32_t sampleTotal = 0;

        /** Total length less header length (0 when the header is inconsistent). */
        uint32_t payloadSize() const noexcept { return totalLength >= headerLength ? totalLength - headerLength : 0; }
    };

    struct BeatGridSection
    {
        uint32_t headerLength = 24;
        uint32_t totalLength = 24;
        uint16_t fixed12 = 0;
        uint16_t fixed14 = 0;
        uint16_t entrySize = 8;
        int16_t gridShift = 0;
        uint32_t beatCount = 0;
        std::vector<BeatEntry> beats;
    };

    struct PreviewSection
    {
        uint32_t headerLength = 20;
        uint32_t totalLength = 20;
        uint16_t fixed12 = 0;
        uint16_t entryCount = 0;
        uint16_t bytesPerEntry = 1;
        std::vector<uint8_t> points;    // 400 (TWAV) or 100 (TWV2) bytes

        uint32_t payloadSize() const noexcept { return totalLength >= headerLength ? totalLength - headerLength : 0; }
    };

    static constexpr int WAVE_POINTS = 400;
    static constexpr int TINY_POINTS = 100;

    FileHeader header;
    PathSection path;
    SeekIndexSection seekIndex;
    BeatGridSection beatGrid;
    PreviewSection wavePreview;
    PreviewSection tinyPreview;
    CueList hotCues;
    CueList memoryCues;
    juce::String filePath;              // the analysis file itself
    bool holdsDatSections = true;       // false when only TMAI and TPTH were read

    /** An image with every header field 0 and empty sections of the right shape, to be filled
        by reading a file. */
    static MusicAnalyzeData makeBlank (const juce::String& analysisFilePath);

    /** The image of a new file: the new-file values of every section, an empty path. A new
        .DAT written from it is 2276 bytes long. */
    static MusicAnalyzeData makeNew (const juce::String& analysisFilePath);
};
}
