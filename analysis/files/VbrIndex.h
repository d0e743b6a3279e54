#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

/*  VbrIndex.h: the seek index of the TVBR section. For a variable-bit-rate MPEG stream of F
    frames, entry i - 1 (i = 1 to 400) holds the byte offset, from the first audio frame, of
    frame i x F / 400 - 8, or 0 when i x F / 400 is below 9. Cue byte positions are looked up
    through it: the frame eight frames before the one holding a time, found by walking frame
    headers from the nearest entry. Any thread; each call opens the audio file itself.  */

namespace analyzer
{
/** Fills the 400 entries and the sample total (samples per channel) of the audio file; returns
    the audio kind of the probe (1 MP3, 2 AAC, 3 MP4, 4 M4A, 11 WAV, 12 AIFF; 0 when the file
    cannot be opened or is not recognised). The index stays zero unless the file is a
    variable-bit-rate MPEG stream. */
int32_t buildVbrIndex (const juce::String& audioPath, uint32_t* index, uint32_t& sampleTotal);

/** The byte position (from the first audio frame) of the frame eight frames before the one
    holding the time (rounded down to a 1/75-second frame), or 0 when the time lies in the first
    eight frames, the stream is not variable-bit-rate MPEG (or AAC with a frame header), or the
    frame cannot be reached. */
uint32_t vbrIndexLookup (uint32_t milliseconds, const juce::String& audioPath, const uint32_t* index, uint32_t sampleTotal);
}
