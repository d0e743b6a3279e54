/*
 * Fills a fixed TrackTagInfo record from one file's tags as read through TagFile, shortening each
 * text to 256 characters. Numbers are narrowed into the record's fixed-width fields, only the
 * length of the embedded artwork is kept, and an ISRC is stored only when it has the expected
 * shape.
 */
#include "analysis/tags/TrackTagInfo.h"

#include "analysis/tags/TagFile.h"

#include <sys/stat.h>

namespace analyzer
{
namespace
{
constexpr int MAX_TEXT = 256;

// substring clamps, so shorter texts come back unchanged.
juce::String cut (const juce::String& s) { return s.substring (0, MAX_TEXT); }
}

int readTrackTags (const std::string& path, TrackTagInfo* record, bool useFileNameAsTitle)
{
    if (record == nullptr || path.empty())
        return -2;

    TagFile tags (path);
    struct stat st
    {};
    // When stat fails the size is 0; otherwise only the low 32 bits are kept, so a 5 GiB file
    // (5368709120 bytes) records 1073741824.
    record->fileSize = ::stat (path.c_str(), &st) == 0 ? (int32_t) (uint32_t) (uint64_t) st.st_size : 0;
    record->duration = (int16_t) tags.getDuration();
    record->year = (int16_t) tags.getYear();
    record->discNumber = (int16_t) tags.getDiscNumber();
    record->compilation = tags.getCompilation();
    // The tempo is stored as BPM times 100, so 128 BPM becomes 12800.
    record->tempo = tags.getBpm() * 100;
    record->trackNumber = tags.getTrackNumber();
    record->rating = tags.getRating();
    record->sampleRate = tags.getSampleRate();
    record->bitRate = tags.getBitrate();
    record->bitDepth = tags.getBitDepth();

    record->pictureLength = 0;
    record->reserved0 = 0;
    record->reserved1 = 0;
    record->reserved2 = 0;
    // Only the length of the artwork is kept; the picture pointer, format and description go no
    // further than this function.
    const void* picture = nullptr;
    size_t pictureLength = 0;
    juce::String format ("unknown"), description;
    tags.readArtwork (&picture, &pictureLength, &format, &description);
    record->pictureLength = (int32_t) pictureLength;

    auto& t = record->texts;
    // With the file name fallback, "/music/Intro.mp3" without a title gets the title "Intro".
    if (tags.getTitle().isNotEmpty())
        t[TrackTagInfo::title] = cut (tags.getTitle());
    else if (useFileNameAsTitle)
        t[TrackTagInfo::title] = cut (juce::File (juce::String::fromUTF8 (path.c_str())).getFileNameWithoutExtension());

    t[TrackTagInfo::artist] = cut (tags.getArtist());
    t[TrackTagInfo::album] = cut (tags.getAlbum());
    t[TrackTagInfo::albumArtist] = cut (tags.getAlbumArtist());
    t[TrackTagInfo::genre] = cut (tags.getGenre());
    t[TrackTagInfo::comment] = cut (tags.getComment());
    t[TrackTagInfo::remixer] = cut (tags.getRemixer());
    t[TrackTagInfo::label] = cut (tags.getLabel());
    t[TrackTagInfo::originalArtist] = cut (tags.getOriginalArtist());
    t[TrackTagInfo::key] = cut (tags.getKey());
    t[TrackTagInfo::composer] = cut (tags.getComposer());
    t[TrackTagInfo::mixName] = cut (tags.getMixName());
    t[TrackTagInfo::releaseDate] = cut (tags.getReleaseDate());
    t[TrackTagInfo::lyricist] = cut (tags.getLyricist());

    juce::String isrc = tags.getIsrc();
    if (isrc.isNotEmpty())
    {
        // Any text up to and including "isrc:" is dropped, so "isrc:AB1234567890" becomes
        // "AB1234567890".
        const int at = isrc.indexOf ("isrc:");
        if (at >= 0)
            isrc = isrc.substring (at + 5);
        // The byte count equal to 12 rules out multi-byte characters, so only 12 single-byte
        // characters are stored; anything else leaves the field empty.
        if (isrc.length() == 12 && isrc.getNumBytesAsUTF8() == 12)
            t[TrackTagInfo::isrc] = isrc;
    }
    // Past the argument check the result is always 0, even for an unreadable file.
    return 0;
}
}
