#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/tags/TagLibScopedLock.h"

namespace TagLib
{
class File;
class FileRef;
class String;
namespace ID3v1
{
class Tag;
}
namespace ID3v2
{
class Tag;
}
namespace MP4
{
class Tag;
}
namespace RIFF
{
namespace Info
{
class Tag;
}
}
}

/*  The tags of one audio file (MP3, MP4, WAV, AIFF, FLAC), read at construction over TagLib and
    answered by plain accessors. Holds the tag-library lock for its whole life, so keep it short:
    build it on the stack, copy what is needed, let it go. It never fails: an unreadable file
    leaves every text empty and every number 0.  */
class TagFile
{
public:
    /** path: UTF-8. */
    explicit TagFile (const std::string& path);
    ~TagFile();
    TagFile (const TagFile&) = delete;
    TagFile& operator= (const TagFile&) = delete;

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getArtist() const noexcept { return artist; }
    const juce::String& getAlbum() const noexcept { return album; }
    const juce::String& getComment() const noexcept { return comment; }
    const juce::String& getGenre() const noexcept { return genre; }
    const juce::String& getAlbumArtist() const noexcept { return albumArtist; }
    const juce::String& getRemixer() const noexcept { return remixer; }
    const juce::String& getLabel() const noexcept { return label; }
    const juce::String& getOriginalArtist() const noexcept { return originalArtist; }
    const juce::String& getKey() const noexcept { return key; }
    const juce::String& getComposer() const noexcept { return composer; }
    const juce::String& getMixName() const noexcept { return mixName; }
    const juce::String& getReleaseDate() const noexcept { return releaseDate; }
    const juce::String& getLyricist() const noexcept { return lyricist; }
    const juce::String& getIsrc() const noexcept { return isrc; }

    int getYear() const noexcept { return year; }
    int getTrackNumber() const noexcept { return trackNumber; }
    int getDiscNumber() const noexcept { return discNumber; }
    int getBpm() const noexcept { return bpm; }
    int getBitrate() const noexcept { return bitrate; }
    int getSampleRate() const noexcept { return sampleRate; }
    int getDuration() const noexcept { return duration; }
    int16_t getBitDepth() const noexcept { return bitDepth; }
    uint8_t getCompilation() const noexcept { return compilation; }
    uint8_t getRating() const noexcept { return rating; }

    /** The front-cover picture. data and length are cleared on entry; when the file is open and
        both are given, format becomes "unknown" and description empty, then, when a picture is
        found, data and length name its bytes (valid while this object lives), format is "jpeg"
        or "png" and, for ID3v2 pictures, description is the frame's. format and description
        may be null. */
    void readArtwork (const void** data, size_t* length, juce::String* format, juce::String* description) const;

    /** A tag text as the system shows it: Latin-1 texts of ID3 tags go through the character-set
        detector, so legacy code pages that were stored as Latin-1 come out right. */
    juce::String decodeTagText (const TagLib::String& text) const;

private:
    void readBasicFields();
    void readExtendedFields();
    juce::String readComments() const;
    juce::String id3Text (const char* frameId) const;
    juce::String mp4Text (const char* item) const;

    TagLib::TagLibScopedLock lock;
    std::unique_ptr<TagLib::FileRef> fileRef;
    TagLib::File* file = nullptr;
    TagLib::ID3v2::Tag* id3v2 = nullptr;
    TagLib::ID3v1::Tag* id3v1 = nullptr;
    TagLib::MP4::Tag* mp4 = nullptr;
    TagLib::RIFF::Info::Tag* info = nullptr;

    int discNumber = 0;
    juce::String title, artist, album, comment, genre;
    juce::String albumArtist, remixer, label, originalArtist, key, composer, mixName, releaseDate;
    int year = 0, trackNumber = 0;
    int bitrate = 0, sampleRate = 0, duration = 0, bpm = 0;
    int16_t bitDepth = 0;
    uint8_t compilation = 0, rating = 0;
    juce::String lyricist, isrc;
};

/** Whether the file at path (absolute) carries a front-cover picture; false for a relative
    path without opening anything. description receives the picture's, when given. */
bool hasEmbeddedArtwork (const std::string& path, juce::String* description);
