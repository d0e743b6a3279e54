#pragma once
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>
#include <string>

#include "analysis/tags/TagLibScopedLock.h"
#include "library/model/EditableMetadataRecord.h"

namespace TagLib
{
class File;
class Tag;
class FileRef;
class String;
namespace ID3v2
{
class Tag;
}
namespace MP4
{
class Tag;
class File;
}
namespace MPEG
{
class File;
}
namespace RIFF
{
namespace AIFF
{
class File;
}
namespace WAV
{
class File;
}
namespace Info
{
class Tag;
}
}
}

/** Picture bytes (an owned copy) with their format ("jpeg" or "png") and description. The
    editable-metadata record keeps the cover a removal took out of the file in one of these. */
using ArtworkBlob = analyzer::EditableMetadataRecord::Picture;

/** Frees the bytes blob held, then copies data when both data and length are non-zero. */
void setArtworkBlob (ArtworkBlob& blob, const void* data, size_t length, const juce::String& format,
                     const juce::String& description);
/** Frees the bytes and clears the blob. */
void releaseArtworkBlob (ArtworkBlob& blob);

class CheckedTagStream;

/*  Writes the tags of one audio file over TagLib: set fields, then save. Holds the tag-library
    lock for its whole life, like TagFile, so keep it on the stack for one edit.

    The file is never edited in place. Opening copies it to a hidden temporary file beside it
    (same extension, same permissions) and TagLib works on the copy; save() replaces the file
    with the copy by rename only when every write of the copy succeeded, the file is still the
    one that was opened and it is writable. Any failure leaves the file as it was. (A file in a
    folder where no copy can be made is therefore not written at all.)  */
class TagWriter
{
public:
    /** path: UTF-8. */
    explicit TagWriter (const std::string& path);
    ~TagWriter();
    TagWriter (const TagWriter&) = delete;
    TagWriter& operator= (const TagWriter&) = delete;

    /** Whether TagLib opened the file (every setter and save() do nothing otherwise). */
    bool isOpen() const noexcept { return file != nullptr; }

    void setTitle (const juce::String& text);
    void setArtist (const juce::String& text);
    void setAlbum (const juce::String& text);
    void setGenre (const juce::String& text);
    void setComment (const juce::String& text);
    void setAlbumArtist (const juce::String& text);
    void setComposer (const juce::String& text);
    void setLyricist (const juce::String& text);
    void setRemixer (const juce::String& text);
    void setLabel (const juce::String& text);
    void setOriginalArtist (const juce::String& text);
    void setKey (const juce::String& text);
    void setMixName (const juce::String& text);
    void setYear (int year);
    void setTrackNumber (int trackNumber);

    /** A valid image becomes the front cover (as JPEG); a null image removes the front cover
        and puts the removed picture into removed. */
    void setArtwork (const juce::Image& image, const juce::String& description, ArtworkBlob& removed);
    /** Nothing when loadCoverImage refuses imageFile; otherwise setArtwork with the loaded
        image (a file that does not decode is a null image, which removes the cover). */
    void setArtworkFromFile (const juce::File& imageFile, const juce::String& description);

    /** Saves through the file's format (MP3: its ID3v2 tag only, of the given version, other
        tags kept; WAV: its INFO chunk only; AIFF and MP4: TagLib's save; other formats are not
        written). Answers whether the file was replaced; callers that must know what landed
        read the file again. */
    bool save (int id3v2Version);

    /** Loads a cover image file. False (image null) when the file is missing, or is a picture
        whose header claims more than the artwork bounds allow; true otherwise, with a null image
        when the file does not decode. */
    static bool loadCoverImage (const juce::File& imageFile, juce::Image& image);

    /** The JPEG the writer stores for image (the toolkit's writer at its default quality). */
    static juce::MemoryBlock encodeJpeg (const juce::Image& image);

private:
    void open (const std::string& path);
    void close();
    void setId3TextFrame (const char* frameId, const char* propertyKey, const juce::String& text);
    void setId3Comment (const juce::String& text);
    void setId3Artwork (const juce::Image& image, const juce::String& description, ArtworkBlob& removed);
    void setMp4Artwork (const juce::Image& image, ArtworkBlob& removed);
    void setMp4Text (const char* item, const juce::String& text);
    /** The tag the plain fields go to: the WAV INFO chunk, else the file's own tag; null when
        neither is there. */
    TagLib::Tag* plainTag() const;

    TagLib::TagLibScopedLock lock;
    std::unique_ptr<CheckedTagStream> stream;
    std::unique_ptr<TagLib::FileRef> fileRef;
    TagLib::File* file = nullptr;
    TagLib::MPEG::File* mp3 = nullptr;
    TagLib::MP4::File* mp4File = nullptr;
    TagLib::RIFF::AIFF::File* aiff = nullptr;
    TagLib::RIFF::WAV::File* wav = nullptr;
    TagLib::ID3v2::Tag* id3v2 = nullptr;
    TagLib::MP4::Tag* mp4 = nullptr;
    TagLib::RIFF::Info::Tag* info = nullptr;

    std::string targetPath, tempPath;
    std::array<long long, 7> targetIdentity {};
};
