#pragma once
#include "analysis/files/MusicAnalyzeData.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace analyzer
{
/*  AnalyzeFileCodec: reads an analysis file into an image and writes an image back, section by
    section through an AnalyzeStream (layout in MusicAnalyzeData.h). The files come from removable
    drives and may have been written by players, so the reader trusts nothing: every length and
    count is checked against its section, the file header's total and the file size before it is
    used, nothing is read past a section and nothing is allocated beyond what the file can hold.
    Results: 0; -1 a cue list of the wrong kind; -2 a section or entry without its tag; -4 broken
    memory-cue links; -7 no memory; -8 the file cannot be opened, is shorter than a length says,
    carries lengths that do not fit together, or a read or write transferred too few bytes.
    Callers hold the store's I/O lock, which guards the work buffer (WORK_BUFFER_SIZE bytes).  */
struct AnalyzeFileCodec
{
    static constexpr int32_t WORK_BUFFER_SIZE = 2048;

    /** Reads the file at path into data (a blank image): TMAI and TPTH only with extension set,
        else the whole .DAT chain. data.filePath is set on success. */
    static int32_t read (const juce::String& path, MusicAnalyzeData& data, bool extension, uint8_t* work);

    /** Writes data to data.filePath, replacing the file: TMAI and TPTH only with extension set.
        Recomputes the totals of the beat grid, the cue lists and the file header first. On a
        failure the file holds what was written so far; -2 (nothing written) for an image read
        with only TMAI and TPTH asked to be written whole. */
    static int32_t write (MusicAnalyzeData& data, bool extension, uint8_t* work);
};
}
