#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace analyzer
{
/** What the library takes from a file's tags when it imports or re-reads a track. */
struct TrackTagInfo
{
    enum Text
    {
        title,
        artist,
        album,
        albumArtist,
        genre,
        comment,
        remixer,
        label,
        originalArtist,
        key,
        composer,
        mixName,
        releaseDate,
        lyricist,
        isrc,
        textCount
    };

    int32_t fileSize = 0;
    int16_t duration = 0; ///< seconds
    int16_t year = 0;
    int16_t discNumber = 0;
    uint8_t compilation = 0;
    int32_t tempo = 0; ///< BPM x 100
    int32_t trackNumber = 0;
    uint8_t rating = 0; ///< 0..5
    int32_t sampleRate = 0; ///< Hz
    int32_t bitRate = 0; ///< kbit/s
    int16_t bitDepth = 0;
    int32_t pictureLength = 0; ///< bytes of the embedded front cover, 0 = none
    int32_t reserved0 = 0;
    int16_t reserved1 = 0;
    int16_t reserved2 = 0;
    juce::String texts[textCount];
};

/** Fills record from the tags of the file at path (UTF-8). With useFileNameAsTitle, a file
    without a title gets its file name without extension. 0, or -2 when record is null or the
    path empty; an unreadable file gives zero size, no texts and result 0. */
int readTrackTags (const std::string& path, TrackTagInfo* record, bool useFileNameAsTitle);
}
