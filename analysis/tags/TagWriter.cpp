/*
 * Edits audio tags through TagLib without touching the file until the end: open() copies the file
 * to a hidden temporary file beside it, and TagLib works on that copy through a CheckedTagStream.
 * After open() finds out the file's format, it keeps typed pointers to the file and its tag, and
 * every setter sends its value through whichever pointer is set. save() lets TagLib write the
 * copy, flushes and closes it, and then checks that the original is unchanged and writable before
 * renaming the copy over it. close(), which the destructor calls, deletes any copy that was not
 * renamed, so a writer that fails at any step leaves the original as it was.
 */
#include "analysis/tags/TagWriter.h"

#include "analysis/tags/ArtworkBounds.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tiostream.h>
#include <taglib/wavfile.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

void setArtworkBlob (ArtworkBlob& blob, const void* data, size_t length, const juce::String& format,
                     const juce::String& description)
{
    // Freeing first means that reusing a blob replaces its old bytes instead of keeping them
    // alongside the new ones.
    blob.data.free();
    blob.size = 0;
    // With null data or a zero length the blob stays empty with size 0, but format and description
    // are still assigned below.
    if (data != nullptr && length != 0)
    {
        blob.data.malloc (length);
        std::memcpy (blob.data.get(), data, length);
        blob.size = length;
    }
    blob.format = format;
    blob.description = description;
}

// Empty format and description clear every field, not only the bytes.
void releaseArtworkBlob (ArtworkBlob& blob) { setArtworkBlob (blob, nullptr, 0, {}, {}); }

/*  TagLib's stream over one open descriptor that remembers whether any read or write fell short.
    TagLib's own file stream does not report failed writes, so a full disk would leave a copy
    cut short with save() still answering true; with this stream such a copy is thrown away.  */
class CheckedTagStream : public TagLib::IOStream
{
public:
    // The stream takes ownership of the descriptor, and the destructor closes it unless finish()
    // already did.
    CheckedTagStream (std::string p, int descriptor) : path (std::move (p)), fd (descriptor) {}
    ~CheckedTagStream() override
    {
        if (fd >= 0)
            ::close (fd);
    }

    // The flag is sticky: any short read, short write or failed resize sets it, and nothing clears
    // it.
    bool failed() const noexcept { return failure; }
    /** Flushes the copy to the disk and closes it; false when anything failed on the way. */
    bool finish()
    {
        // After a first call fd is -1, so a second call answers false and the destructor does not
        // close the descriptor again.
        if (fd < 0)
            return false;
        if (::fsync (fd) != 0)
            failure = true;
        if (::close (fd) != 0)
            failure = true;
        fd = -1;
        return ! failure;
    }

    // The pointer points into path, so it stays valid only while the stream lives.
    TagLib::FileName name() const override { return path.c_str(); }

    TagLib::ByteVector readBlock (unsigned long length) override
    {
        // Reading at or past the end gives an empty vector without marking failure, because that
        // is an ordinary end of data.
        if (fd < 0 || length == 0)
            return {};
        const long size = fileLength();
        if (size < 0 || position >= size)
            return {};
        // The request is clamped to the bytes left. For example, with a 100-byte file at position
        // 90, a request for 20 reads 10 bytes and leaves position at 100.
        length = std::min<unsigned long> (length, (unsigned long) (size - position));
        TagLib::ByteVector out ((unsigned int) length, 0);
        if (! readAt (out.data(), length, position))
            return {};
        position += (long) length;
        return out;
    }

    // position advances only when the whole block was written; otherwise writeAt has already set
    // the failure flag.
    void writeBlock (const TagLib::ByteVector& data) override
    {
        if (writeAt (data.data(), data.size(), position))
            position += (long) data.size();
    }

    // The tail of the file is held in memory, the new data is written at start, the tail goes
    // after it, and the file is truncated to the new end. For example, with size 100, start 10,
    // replace 5 and 20 bytes of data, the 85-byte tail from offset 15 moves to offset 30 and the
    // file becomes 115 bytes.
    void insert (const TagLib::ByteVector& data, unsigned long start, unsigned long replace) override
    {
        const long size = fileLength();
        if (size < 0 || (long) start > size)
        {
            failure = true;
            return;
        }
        // The clamp keeps a replace range that runs past the end from reading beyond it; the tail
        // is then empty.
        const unsigned long tailFrom = std::min<unsigned long> (start + replace, (unsigned long) size);
        std::vector<char> tail ((size_t) ((unsigned long) size - tailFrom));
        if (! readAt (tail.data(), tail.size(), (long) tailFrom))
            return;
        // The resize is needed when the data is shorter than the range it replaces, because old
        // bytes would otherwise remain past the new end.
        if (writeAt (data.data(), data.size(), (long) start)
            && writeAt (tail.data(), tail.size(), (long) (start + data.size())))
            resize ((long) (start + data.size() + tail.size()));
        position = (long) (start + data.size());
    }

    // Moves the tail down over the removed range and cuts the file. For example, with size 100,
    // start 10 and length 20, 70 bytes move from offset 30 to offset 10 and the file becomes 80
    // bytes.
    void removeBlock (unsigned long start, unsigned long length) override
    {
        const long size = fileLength();
        if (size < 0 || (long) start > size)
        {
            failure = true;
            return;
        }
        const unsigned long tailFrom = std::min<unsigned long> (start + length, (unsigned long) size);
        std::vector<char> tail ((size_t) ((unsigned long) size - tailFrom));
        if (readAt (tail.data(), tail.size(), (long) tailFrom) && writeAt (tail.data(), tail.size(), (long) start))
            resize ((long) (start + tail.size()));
        position = (long) start;
    }

    bool readOnly() const override { return false; }
    bool isOpen() const override { return fd >= 0; }

    // When fstat fails, End gives a base of -1 and the position stays unchanged, as it does for
    // any target before 0. A position past the end is allowed, and a later write extends the file.
    void seek (long offset, Position p) override
    {
        const long base = p == Beginning ? 0 : p == Current ? position
                                                            : fileLength();
        if (base >= 0 && base + offset >= 0)
            position = base + offset;
    }

    long tell() const override { return position; }
    long length() override { return fileLength(); }
    void truncate (long length) override { resize (length); }

private:
    // Gives -1 when the stream is closed or fstat fails, and every caller treats a negative length
    // as an error.
    long fileLength() const
    {
        struct stat st
        {};
        return (fd >= 0 && ::fstat (fd, &st) == 0) ? (long) st.st_size : -1;
    }

    // Loops over partial pread results and retries on EINTR. A return of 0, meaning the file ended
    // before length bytes, counts as failure too.
    bool readAt (void* out, size_t length, long offset)
    {
        auto* p = static_cast<char*> (out);
        while (length > 0)
        {
            const ssize_t n = ::pread (fd, p, length, offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                failure = true;
                return false;
            }
            p += n, length -= (size_t) n, offset += n;
        }
        return true;
    }

    // pwrite writes at an explicit offset, so the stream keeps its own position and never relies
    // on the descriptor's offset.
    bool writeAt (const void* in, size_t length, long offset)
    {
        if (fd < 0)
        {
            failure = true;
            return false;
        }
        auto* p = static_cast<const char*> (in);
        while (length > 0)
        {
            const ssize_t n = ::pwrite (fd, p, length, offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                failure = true;
                return false;
            }
            p += n, length -= (size_t) n, offset += n;
        }
        return true;
    }

    // ftruncate either shortens the file or extends it with zero bytes.
    void resize (long length)
    {
        if (fd < 0 || length < 0 || ::ftruncate (fd, length) != 0)
            failure = true;
    }

    std::string path;
    int fd = -1;
    // This is the stream's logical offset for readBlock, writeBlock and seek, kept apart from the
    // descriptor's offset.
    long position = 0;
    bool failure = false;
};

namespace
{
// The text is handed over as UTF-8 bytes and decoded as UTF-8 by TagLib.
TagLib::String toTagLib (const juce::String& s) { return TagLib::String (s.toRawUTF8(), TagLib::String::UTF8); }

// The comparisons are exact and case-sensitive, and they also accept the bare "JPG" and "PNG"
// values.
bool isJpegMime (const TagLib::String& mime) { return mime == "image/jpeg" || mime == "image/jpg" || mime == "JPG"; }
bool isPngMime (const TagLib::String& mime) { return mime == "image/png" || mime == "PNG"; }

/** Copies the file at from into the open descriptor to; false on any short read or write. */
bool copyInto (const std::string& from, int to)
{
    const int in = ::open (from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // The file is copied in chunks of 64 KiB.
    std::vector<char> buffer (1 << 16);
    bool ok = true;
    for (;;)
    {
        const ssize_t n = ::read (in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A read error marks the copy bad, while a return of 0 means end of file; either one ends
        // the loop.
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        // Writes are retried until all n bytes of the chunk are out, since write may take fewer,
        // and an interrupted write is retried.
        for (ssize_t done = 0; done < n;)
        {
            const ssize_t w = ::write (to, buffer.data() + done, (size_t) (n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
            {
                ok = false;
                break;
            }
            done += w;
        }
        if (! ok)
            break;
    }
    ::close (in);
    return ok;
}

/** What tells the opened file from one put in its place later: an inode number alone does
    not, since a freed one is handed out again at once. */
std::array<long long, 7> identityOf (const struct stat& st)
{
    // save() compares all seven fields, so a change of device, inode, size, modification time or
    // change time refuses the rename. An in-place write to the original changes its times and is
    // refused as well.
    return { (long long) st.st_dev, (long long) st.st_ino, (long long) st.st_size, (long long) st.st_mtim.tv_sec,
             (long long) st.st_mtim.tv_nsec, (long long) st.st_ctim.tv_sec, (long long) st.st_ctim.tv_nsec };
}

/** A file is read-only when its mode grants no write at all (whoever asks, as a read-only
    mark is meant) or when this process may not write it. */
bool isWritable (const std::string& path, const struct stat& st)
{
    // The mode test refuses a file with mode 0444 even for root, where access() alone would answer
    // yes.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access (path.c_str(), W_OK) == 0;
}

void syncFolderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    // For example, "song.mp3" gives ".", "/song.mp3" gives "/" and "/music/song.mp3" gives
    // "/music". Syncing the folder makes the rename itself durable, and errors from it are
    // ignored.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/"
                                                                             : path.substr (0, slash);
    const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

/** The first APIC frame that counts as the front cover: JPEG or PNG, of type other or front. */
TagLib::ID3v2::AttachedPictureFrame* findFrontCoverFrame (TagLib::ID3v2::Tag& tag)
{
    using Picture = TagLib::ID3v2::AttachedPictureFrame;
    using OldPicture = TagLib::ID3v2::AttachedPictureFrameV22;
    // TagLib files ID3v2.2 PIC frames under "APIC". When those are the only pictures, each is
    // replaced by a real APIC frame of the same MIME type, type and bytes.
    auto frames = tag.frameListMap()["APIC"];
    // Sorts the APIC list into old-style (v2.2) frames and new ones.
    bool anyNew = false, anyOld = false;
    for (auto* f : frames)
        (dynamic_cast<OldPicture*> (f) != nullptr ? anyOld : anyNew) = true;
    // The conversion happens only when no new-style frame exists; a mixed tag is left as it is.
    if (! anyNew && anyOld)
    {
        for (auto* f : frames)
            if (auto* old = dynamic_cast<OldPicture*> (f))
            {
                // The tag owns the replacement once addFrame takes it.
                auto* replacement = new Picture();
                replacement->setMimeType (old->mimeType());
                replacement->setType (old->type());
                replacement->setPicture (old->picture());
                // Passing true deletes the old frame, which is why its fields are copied into the
                // replacement first.
                tag.removeFrame (old, true);
                tag.addFrame (replacement);
            }
        // The list is fetched again because the earlier copy still holds pointers to the deleted
        // frames.
        frames = tag.frameListMap()["APIC"];
    }
    for (auto* f : frames)
        if (auto* pic = dynamic_cast<Picture*> (f); pic != nullptr && dynamic_cast<OldPicture*> (f) == nullptr)
        {
            const auto mime = pic->mimeType();
            // Covers of other picture types, or in formats other than JPEG and PNG, are skipped,
            // and the first frame that qualifies wins.
            if ((isJpegMime (mime) || isPngMime (mime)) && (pic->type() == Picture::Other || pic->type() == Picture::FrontCover))
                return pic;
        }
    return nullptr;
}
}

// When open() fails at any step, file stays null, isOpen() answers false, and every setter and
// save() do nothing.
TagWriter::TagWriter (const std::string& path) { open (path); }

// Deletes the temporary copy when save() did not rename it.
TagWriter::~TagWriter() { close(); }

void TagWriter::open (const std::string& path)
{
    struct stat st
    {};
    // Only an existing regular file is opened; an empty path, a missing path or a directory leaves
    // the writer closed.
    if (path.empty() || ::stat (path.c_str(), &st) != 0 || ! S_ISREG (st.st_mode))
        return;

    // The copy keeps the file's extension, which is how TagLib picks the format.
    const auto slash = path.find_last_of ('/');
    const std::string folder = slash == std::string::npos ? std::string (".") : path.substr (0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr (slash + 1);
    const auto dot = base.find_last_of ('.');
    const std::string extension = dot == std::string::npos ? std::string() : base.substr (dot);
    // For example, "/music/song.mp3" gives "/music/.song.mp3.tagsave-XXXXXX.mp3".
    std::string pattern = folder + "/." + base + ".tagsave-XXXXXX" + extension;
    std::vector<char> name (pattern.begin(), pattern.end());
    name.push_back ('\0');
    // The suffix length is the extension's, so only the six X characters are replaced; for ".mp3"
    // it is 4, and with no extension it is 0.
    const int fd = ::mkstemps (name.data(), (int) extension.size());
    if (fd < 0)
        return;
    // The path is recorded before copying so that close() can remove the copy if a later step
    // fails.
    tempPath = name.data();
    ::fchmod (fd, st.st_mode & 07777);
    if (! copyInto (path, fd))
    {
        ::close (fd);
        ::unlink (tempPath.c_str());
        tempPath.clear();
        return;
    }
    ::lseek (fd, 0, SEEK_SET);
    // From here on the stream owns the descriptor.
    stream = std::make_unique<CheckedTagStream> (tempPath, fd);
    targetPath = path;
    // The identity comes from the stat taken before copying, so a change to the original during
    // the copy is also caught at save().
    targetIdentity = identityOf (st);

    // When TagLib does not recognise the copy, file stays null, and the copy remains until
    // close().
    fileRef = std::make_unique<TagLib::FileRef> (stream.get(), true, TagLib::AudioProperties::Average);
    if (fileRef->isNull())
        return;
    file = fileRef->file();

    // At most one of these casts succeeds. An MP3 gets an ID3v2 tag (created when it has none),
    // AIFF uses its ID3v2 tag, MP4 uses its item tag and WAV uses only its INFO chunk. Any other
    // format sets only file, so only the plain fields, which go through file->tag(), can be
    // written.
    if ((mp3 = dynamic_cast<TagLib::MPEG::File*> (file)) != nullptr)
        id3v2 = mp3->ID3v2Tag (true);
    else if ((mp4File = dynamic_cast<TagLib::MP4::File*> (file)) != nullptr)
        mp4 = mp4File->tag();
    else if ((aiff = dynamic_cast<TagLib::RIFF::AIFF::File*> (file)) != nullptr)
        id3v2 = aiff->tag();
    else if ((wav = dynamic_cast<TagLib::RIFF::WAV::File*> (file)) != nullptr)
        info = wav->InfoTag();

    // A numeric or ID3v1-style genre reference is stored back as the name TagLib resolves.
    if (mp3 != nullptr && ! id3v2->genre().isEmpty())
        id3v2->setGenre (id3v2->genre());
}

void TagWriter::close()
{
    // fileRef is reset before the stream because the TagLib file reads from and writes to the
    // stream.
    fileRef.reset();
    stream.reset();
    file = nullptr;
    mp3 = nullptr;
    mp4File = nullptr;
    aiff = nullptr;
    wav = nullptr;
    id3v2 = nullptr;
    mp4 = nullptr;
    info = nullptr;
    // The copy is still present unless save() renamed it.
    if (! tempPath.empty())
        ::unlink (tempPath.c_str());
    tempPath.clear();
}

TagLib::Tag* TagWriter::plainTag() const
{
    // For WAV the INFO chunk is chosen over the file's own tag.
    if (info != nullptr)
        return info;
    return file != nullptr ? file->tag() : nullptr;
}

void TagWriter::setTitle (const juce::String& text)
{
    if (auto* tag = plainTag())
        tag->setTitle (toTagLib (text));
}

void TagWriter::setArtist (const juce::String& text)
{
    if (auto* tag = plainTag())
        tag->setArtist (toTagLib (text));
}

void TagWriter::setAlbum (const juce::String& text)
{
    if (auto* tag = plainTag())
        tag->setAlbum (toTagLib (text));
}

void TagWriter::setGenre (const juce::String& text)
{
    if (auto* tag = plainTag())
        tag->setGenre (toTagLib (text));
}

void TagWriter::setComment (const juce::String& text)
{
    // ID3v2 formats go to setId3Comment, which edits a COMM frame directly.
    if (info != nullptr)
        info->setComment (toTagLib (text));
    else if (id3v2 != nullptr)
        setId3Comment (text);
    else if (file != nullptr && file->tag() != nullptr)
        file->tag()->setComment (toTagLib (text));
}

void TagWriter::setYear (int year)
{
    // Negative values become 0, so -5 is stored as 0.
    const auto value = (unsigned int) juce::jmax (0, year);
    if (auto* tag = plainTag())
        tag->setYear (value);
}

void TagWriter::setTrackNumber (int trackNumber)
{
    const auto value = (unsigned int) juce::jmax (0, trackNumber);
    if (auto* tag = plainTag())
        tag->setTrack (value);
}

void TagWriter::setAlbumArtist (const juce::String& text)
{
    // Only ID3v2 and MP4 tags get this field; for WAV and other formats the call does nothing. The
    // setters below that check only id3v2 apply to MP3 and AIFF alone.
    if (id3v2 != nullptr)
        setId3TextFrame ("TPE2", "ALBUMARTIST", text);
    else if (mp4 != nullptr)
        setMp4Text ("aART", text);
}

void TagWriter::setComposer (const juce::String& text)
{
    if (id3v2 != nullptr)
        setId3TextFrame ("TCOM", "COMPOSER", text);
    else if (mp4 != nullptr)
        setMp4Text ("\xA9wrt", text);
}

void TagWriter::setLyricist (const juce::String& text)
{
    if (id3v2 != nullptr)
        setId3TextFrame ("TEXT", "LYRICIST", text);
    else if (mp4 != nullptr)
        setMp4Text ("\xA9lyr", text);
}

void TagWriter::setRemixer (const juce::String& text)
{
    if (id3v2 != nullptr)
        setId3TextFrame ("TPE4", "REMIXER", text);
}

void TagWriter::setLabel (const juce::String& text)
{
    if (id3v2 != nullptr)
        setId3TextFrame ("TPUB", "LABEL", text);
}

void TagWriter::setOriginalArtist (const juce::String& text)
{
    if (id3v2 != nullptr)
        setId3TextFrame ("TOPE", "ORIGINALARTIST", text);
}

void TagWriter::setKey (const juce::String& text)
{
    if (id3v2 != nullptr)
        setId3TextFrame ("TKEY", "INITIALKEY", text);
}

void TagWriter::setMixName (const juce::String& text)
{
    if (id3v2 != nullptr)
        setId3TextFrame ("TIT3", "SUBTITLE", text);
}

// The caller must have checked that id3v2 is set. Only the first frame with frameId gets the new
// text, and later duplicates stay as they are; with no such frame, a new one is built from the
// property key, and nothing is added when TagLib builds none.
void TagWriter::setId3TextFrame (const char* frameId, const char* propertyKey, const juce::String& text)
{
    const auto& frames = id3v2->frameListMap()[frameId];
    if (! frames.isEmpty())
    {
        frames.front()->setText (toTagLib (text));
        return;
    }
    if (auto* frame = TagLib::ID3v2::Frame::createTextualFrame (propertyKey, TagLib::StringList (toTagLib (text))))
        id3v2->addFrame (frame);
}

void TagWriter::setId3Comment (const juce::String& text)
{
    // Only the first comment with an empty description is edited; comments with descriptions are
    // left alone.
    for (auto* frame : id3v2->frameListMap()["COMM"])
        if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*> (frame); c != nullptr && c->description().isEmpty())
        {
            c->setText (toTagLib (text));
            return;
        }
    // The new frame gets the language "eng". When TagLib builds a frame that is not a comments
    // frame, it is deleted rather than added.
    auto* frame = TagLib::ID3v2::Frame::createTextualFrame ("COMMENT", TagLib::StringList (toTagLib (text)));
    if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*> (frame))
    {
        c->setLanguage ("eng");
        id3v2->addFrame (c);
    }
    else
        delete frame;
}

void TagWriter::setMp4Text (const char* item, const juce::String& text)
{
    // setItem replaces the whole item, so earlier values under that key are dropped.
    mp4->setItem (item, TagLib::MP4::Item (TagLib::StringList (toTagLib (text))));
}

// An invalid image gives an empty block.
juce::MemoryBlock TagWriter::encodeJpeg (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    if (image.isValid())
        jpeg.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

void TagWriter::setArtwork (const juce::Image& image, const juce::String& description, ArtworkBlob& removed)
{
    // Only ID3v2 (MP3, AIFF) and MP4 tags carry artwork here; for WAV and other formats nothing
    // changes and removed is left untouched.
    if (id3v2 != nullptr)
        setId3Artwork (image, description, removed);
    else if (mp4 != nullptr)
        setMp4Artwork (image, removed);
}

void TagWriter::setId3Artwork (const juce::Image& image, const juce::String& description, ArtworkBlob& removed)
{
    // The lookup runs first in both branches, so old v2.2 pictures may be converted even when a
    // cover is only being removed.
    auto* front = findFrontCoverFrame (*id3v2);
    if (! image.isValid())
    {
        if (front == nullptr)
            return;
        const auto& bytes = front->picture();
        // Only JPEG or PNG frames can be found, so anything other than JPEG is labelled "png", and
        // the description is left empty.
        setArtworkBlob (removed, bytes.data(), bytes.size(), isJpegMime (front->mimeType()) ? "jpeg" : "png", {});
        // The frame is deleted only after its bytes were copied into removed.
        id3v2->removeFrame (front, true);
        return;
    }
    const auto jpeg = encodeJpeg (image);
    const TagLib::ByteVector bytes (static_cast<const char*> (jpeg.getData()), (unsigned int) jpeg.getSize());
    if (front == nullptr)
    {
        // The tag owns the new frame after addFrame.
        front = new TagLib::ID3v2::AttachedPictureFrame();
        id3v2->addFrame (front);
    }
    // An existing PNG front cover becomes JPEG, and a frame of type Other becomes FrontCover.
    front->setMimeType ("image/jpeg");
    front->setType (TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    front->setPicture (bytes);
    front->setDescription (toTagLib (description));
}

void TagWriter::setMp4Artwork (const juce::Image& image, ArtworkBlob& removed)
{
    using Cover = TagLib::MP4::CoverArt;
    const bool hasCovers = mp4->contains ("covr");
    // covers is a copy, and the tag changes only through the setItem calls below.
    TagLib::MP4::CoverArtList covers = hasCovers ? mp4->item ("covr").toCoverArtList() : TagLib::MP4::CoverArtList();
    auto isFront = [] (const Cover& c) {
        return c.format() == Cover::JPEG || (int) c.format() == 0 || c.format() == Cover::PNG;
    };

    if (! image.isValid())
    {
        if (! hasCovers)
            return;
        // Only the first front cover is dropped, and the other covers keep their order; with no
        // front cover the item is not rewritten.
        TagLib::MP4::CoverArtList kept;
        bool dropped = false;
        for (const auto& c : covers)
        {
            if (! dropped && isFront (c))
            {
                setArtworkBlob (removed, c.data().data(), c.data().size(), c.format() == Cover::PNG ? "png" : "jpeg", {});
                dropped = true;
                continue;
            }
            kept.append (c);
        }
        if (dropped)
            mp4->setItem ("covr", TagLib::MP4::Item (kept));
        return;
    }

    const auto jpeg = encodeJpeg (image);
    // An encoding that came out empty leaves the covers unchanged.
    if (jpeg.getSize() == 0)
        return;
    const Cover cover (Cover::JPEG, TagLib::ByteVector (static_cast<const char*> (jpeg.getData()), (unsigned int) jpeg.getSize()));
    TagLib::MP4::CoverArtList updated;
    bool replaced = false;
    // The first front cover is replaced in place, keeping its position; when there is none, the
    // new cover goes at the end.
    for (const auto& c : covers)
    {
        if (! replaced && isFront (c))
        {
            updated.append (cover);
            replaced = true;
        }
        else
            updated.append (c);
    }
    if (! replaced)
        updated.append (cover);
    mp4->setItem ("covr", TagLib::MP4::Item (updated));
}

bool TagWriter::loadCoverImage (const juce::File& imageFile, juce::Image& image)
{
    image = {};
    // The image is decoded only when its header shows a size the artwork code accepts.
    if (! imageFile.existsAsFile() || imageFile.getSize() > (juce::int64) analyzer::maxArtworkBytes)
        return false;
    juce::MemoryBlock bytes;
    if (! imageFile.loadFileAsData (bytes))
        return false;
    const auto* p = static_cast<const uint8_t*> (bytes.getData());
    const size_t n = bytes.getSize();
    // At least 10 bytes are needed to read the width and height at offsets 6 to 9. For example,
    // bytes 0x40 0x01 give a width of 320.
    if (n >= 10 && (std::memcmp (p, "GIF87a", 6) == 0 || std::memcmp (p, "GIF89a", 6) == 0))
    {
        // GIF: the logical screen's width and height, little-endian, follow the signature.
        if ((unsigned) (p[6] | p[7] << 8) > analyzer::maxArtworkSide || (unsigned) (p[8] | p[9] << 8) > analyzer::maxArtworkSide)
            return false;
    }
    else if (! analyzer::artworkWithinDecodeBounds (p, n))
    {
        juce::MemoryInputStream in (bytes, false);
        if (juce::ImageFileFormat::findImageFormatForStream (in) != nullptr)
            return false; // a picture, but one too large to decode
        return true; // not a picture at all: a null image
    }
    // A failed decode gives a null image but still answers true, and setArtwork then treats it as
    // a removal.
    image = juce::ImageFileFormat::loadFrom (p, n);
    return true;
}

void TagWriter::setArtworkFromFile (const juce::File& imageFile, const juce::String& description)
{
    juce::Image image;
    if (! loadCoverImage (imageFile, image))
        return;
    // The cover removed by a null image is discarded here.
    ArtworkBlob thrownAway;
    setArtwork (image, description, thrownAway);
}

bool TagWriter::save (int id3v2Version)
{
    if (file == nullptr || stream == nullptr)
        return false;
    bool saved = false;
    // Any value other than 4 gives ID3v2.3.
    const auto version = id3v2Version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
    if (mp3 != nullptr)
        saved = mp3->save (TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version);
    else if (mp4File != nullptr)
        saved = mp4File->save();
    else if (aiff != nullptr)
        saved = aiff->save();
    else if (wav != nullptr)
        saved = wav->save (TagLib::RIFF::WAV::File::Info, TagLib::File::StripNone);
    else
        return false;

    // Only a copy that TagLib wrote completely replaces the file, and only the file that was
    // opened (not one put in its place since), and only when the user may write it.
    saved = saved && ! stream->failed();
    // The TagLib file is destroyed before finish() so that nothing touches the stream after its
    // descriptor closes, and every pointer into it is cleared.
    fileRef.reset();
    file = nullptr, mp3 = nullptr, mp4File = nullptr, aiff = nullptr, wav = nullptr;
    id3v2 = nullptr, mp4 = nullptr, info = nullptr;
    // finish() is evaluated first so that the copy is flushed and closed even when saved is
    // already false.
    saved = stream->finish() && saved;
    stream.reset();

    struct stat st
    {};
    saved = saved && ::stat (targetPath.c_str(), &st) == 0 && identityOf (st) == targetIdentity
            && isWritable (targetPath, st);
    // The copy sits in the same folder, so the rename replaces the file in one step, and clearing
    // tempPath keeps close() from deleting the renamed file.
    if (saved && ::rename (tempPath.c_str(), targetPath.c_str()) == 0)
    {
        tempPath.clear();
        syncFolderOf (targetPath);
        return true;
    }
    ::unlink (tempPath.c_str());
    tempPath.clear();
    return false;
}
