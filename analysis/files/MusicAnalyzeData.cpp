/*
 * Builds the two starting images of an analysis file. makeBlank zeroes every header field of every
 * section so a reader can fill them in, while makeNew keeps the member defaults, sizes the two
 * previews and sums the file total.
 */
#include "analysis/files/MusicAnalyzeData.h"

namespace analyzer
{
MusicAnalyzeData MusicAnalyzeData::makeBlank (const juce::String& analysisFilePath)
{
    MusicAnalyzeData d;
    d.header = FileHeader { 0, 0, { { 0, 0, 0, 0, 0, 0 } }, 0 };
    d.path = PathSection { 0, 0, 0, 0, {} };
    d.seekIndex.headerLength = d.seekIndex.totalLength = 0;
    d.beatGrid = BeatGridSection { 0, 0, 0, 0, 0, 0, 0, {} };
    // The point vectors keep their fixed sizes of 400 and 100 although every length field is 0.
    d.wavePreview = PreviewSection { 0, 0, 0, 0, 0, std::vector<uint8_t> (WAVE_POINTS, 0) };
    d.tinyPreview = PreviewSection { 0, 0, 0, 0, 0, std::vector<uint8_t> (TINY_POINTS, 0) };
    d.hotCues = CueList::makeEmpty (CueList::KIND_HOT);
    d.memoryCues = CueList::makeEmpty (CueList::KIND_MEMORY);
    d.filePath = analysisFilePath;
    return d;
}

MusicAnalyzeData MusicAnalyzeData::makeNew (const juce::String& analysisFilePath)
{
    MusicAnalyzeData d;
    d.wavePreview = PreviewSection { 20, 20 + WAVE_POINTS, 0, WAVE_POINTS, 1, std::vector<uint8_t> (WAVE_POINTS, 0) };
    d.tinyPreview = PreviewSection { 20, 20 + TINY_POINTS, 0, TINY_POINTS, 1, std::vector<uint8_t> (TINY_POINTS, 0) };
    d.hotCues = CueList::makeEmpty (CueList::KIND_HOT);
    d.memoryCues = CueList::makeEmpty (CueList::KIND_MEMORY);
    d.filePath = analysisFilePath;
    // The total is the 28-byte TMAI header plus each section's total; for a new file 28 + 16 +
    // 1620 + 24 + 420 + 120 = 2228 before the two cue lists.
    d.header.totalLength = 28 + d.path.totalLength + d.seekIndex.totalLength + d.beatGrid.totalLength
                         + d.wavePreview.totalLength + d.tinyPreview.totalLength
                         + d.hotCues.totalLength + d.memoryCues.totalLength;
    return d;
}
}
