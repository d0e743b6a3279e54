/*
 * Reads every tag field of one audio file in the constructor through TagLib and keeps it in plain
 * members. The constructor first picks the tag objects the container offers: ID3v2 and ID3v1 for
 * MPEG, optional ID3 for FLAC, ID3v2 and RIFF INFO for WAV, ID3v2 for AIFF, and atoms for MP4.
 * Only then does it call readBasicFields and readExtendedFields, because text decoding and the
 * choice of source depend on those pointers. Extended fields come from a non-empty ID3v2 tag,
 * otherwise from MP4. readArtwork hands out pointers into TagLib's own data, so they are good only
 * while this object lives.
 */
#include "analysis/tags/TagFile.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/wavfile.h>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <cstdlib>
#include <vector>

namespace
{
// TagLib is asked for UTF-8, which JUCE then decodes.
juce::String fromTagLib (const TagLib::String& s) { return juce::String::fromUTF8 (s.toCString (true)); }

/** The leading decimal integer of a text, as atoi reads it (0 when there is none). */
int leadingInt (const TagLib::String& s) { return std::atoi (s.toCString (false)); }

// The user language is reduced to its first two letters in lower case, for example "ja-JP" to
// "ja"; an empty result falls back to "en".
juce::String userLanguage()
{
    const auto lang = juce::SystemStats::getUserLanguage().substring (0, 2).toLowerCase();
    return lang.isEmpty() ? juce::String ("en") : lang;
}
}

TagFile::TagFile (const std::string& path)
{
    // The reference reads audio properties as well as tags, at TagLib's average accuracy.
    fileRef = std::make_unique<TagLib::FileRef> (path.c_str(), true, TagLib::AudioProperties::Average);
    // When TagLib cannot open the file, file stays null and every field keeps its default of empty
    // or 0.
    if (fileRef->isNull())
        return;
    file = fileRef->file();

    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*> (file))
    {
        // TagLib keeps an (empty) object for each when the file carries none.
        id3v2 = mpeg->ID3v2Tag (true);
        id3v1 = mpeg->ID3v1Tag (true);
    }
    else if (auto* flac = dynamic_cast<TagLib::FLAC::File*> (file))
    {
        // For FLAC, the ID3 pointers are set only when those tags are present, so decodeTagText
        // treats a plain FLAC file as UTF-8 text.
        if (flac->hasID3v2Tag())
            id3v2 = flac->ID3v2Tag();
        if (flac->hasID3v1Tag())
            id3v1 = flac->ID3v1Tag();
    }
    else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (file))
    {
        // A WAV file may give both an ID3v2 tag and an INFO chunk; readBasicFields prefers a
        // non-empty INFO chunk.
        id3v2 = wav->ID3v2Tag();
        info = wav->InfoTag();
    }
    else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*> (file))
        id3v2 = aiff->tag();
    else if (auto* m4 = dynamic_cast<TagLib::MP4::File*> (file))
        mp4 = m4->tag();

    // A TPOS text "2/12" is split at the slash and gives disc 2. MP4 is consulted only when no
    // non-empty ID3v2 tag exists.
    if (id3v2 != nullptr && ! id3v2->isEmpty())
    {
        const auto& frames = id3v2->frameListMap()["TPOS"];
        if (! frames.isEmpty())
            discNumber = leadingInt (frames.front()->toString().split ("/").front());
    }
    else if (mp4 != nullptr && ! mp4->isEmpty() && mp4->contains ("disk"))
        discNumber = mp4->item ("disk").toIntPair().first;

    // Runs after the tag pointers are set, because decodeTagText and the choice of comment source
    // depend on them.
    readBasicFields();

    if (const auto* props = file->audioProperties())
    {
        bitrate = props->bitrate();
        sampleRate = props->sampleRate();
        duration = props->lengthInSeconds();
    }
    readExtendedFields();
}

TagFile::~TagFile() { fileRef.reset(); }

void TagFile::readBasicFields()
{
    // A non-empty INFO chunk supplies all seven basic fields and the generic tag is skipped
    // entirely.
    if (info != nullptr && ! info->isEmpty())
    {
        title = decodeTagText (info->title());
        artist = decodeTagText (info->artist());
        album = decodeTagText (info->album());
        year = (int) info->year();
        comment = decodeTagText (info->comment());
        trackNumber = (int) info->track();
        genre = decodeTagText (info->genre());
        return;
    }
    const TagLib::Tag* tag = file->tag();
    if (tag == nullptr)
        return;
    title = decodeTagText (tag->title());
    artist = decodeTagText (tag->artist());
    album = decodeTagText (tag->album());
    year = (int) tag->year();
    // With an ID3v2 object present, the comment is taken only from COMM frames. For MPEG this
    // object always exists, so the comment comes from ID3v2 even when it is empty.
    comment = id3v2 != nullptr ? readComments() : decodeTagText (tag->comment());
    trackNumber = (int) tag->track();
    genre = decodeTagText (tag->genre());
}

juce::String TagFile::readComments() const
{
    // Only the first COMM frame with an empty description is taken; otherwise the comment is
    // empty.
    for (auto* frame : id3v2->frameListMap()["COMM"])
        if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*> (frame))
            if (c->description().isEmpty())
                return decodeTagText (c->text());
    return {};
}

juce::String TagFile::id3Text (const char* frameId) const
{
    const auto& frames = id3v2->frameListMap()[frameId];
    return frames.isEmpty() ? juce::String() : decodeTagText (frames.front()->toString());
}

juce::String TagFile::mp4Text (const char* item) const
{
    // Item names are Latin-1, as TagLib keeps the atom names ("\xA9wrt" is the copyright sign).
    if (! mp4->contains (item))
        return {};
    const auto list = mp4->item (item).toStringList();
    return list.isEmpty() ? juce::String() : decodeTagText (list.front());
}

void TagFile::readExtendedFields()
{
    // ID3v2 wins over MP4 whenever it has content. MP4 atoms are used only without it.
    const bool useId3 = id3v2 != nullptr && ! id3v2->isEmpty();
    const bool useMp4 = ! useId3 && mp4 != nullptr && ! mp4->isEmpty();

    if (useId3)
    {
        const auto& tbpm = id3v2->frameListMap()["TBPM"];
        if (! tbpm.isEmpty())
            bpm = leadingInt (tbpm.front()->toString());
    }
    else if (useMp4 && mp4->contains ("tmpo"))
        bpm = mp4->item ("tmpo").toInt();

    if (useId3)
        albumArtist = id3Text ("TPE2");
    else if (useMp4)
        albumArtist = mp4Text ("aART");

    if (auto* m4 = dynamic_cast<TagLib::MP4::File*> (file))
    {
        if (const auto* p = m4->audioProperties())
            bitDepth = (int16_t) p->bitsPerSample();
    }
    else
    {
        // Formats other than FLAC, WAV and AIFF leave all three values at 0, and so the bit depth
        // stays 0.
        int width = 0, channels = 0, rate = 0;
        if (auto* flac = dynamic_cast<TagLib::FLAC::File*> (file); flac != nullptr && flac->audioProperties() != nullptr)
            width = flac->audioProperties()->bitsPerSample(), channels = flac->audioProperties()->channels(),
            rate = flac->audioProperties()->sampleRate();
        else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (file); wav != nullptr && wav->audioProperties() != nullptr)
            width = wav->audioProperties()->bitsPerSample(), channels = wav->audioProperties()->channels(),
            rate = wav->audioProperties()->sampleRate();
        else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*> (file); aiff != nullptr && aiff->audioProperties() != nullptr)
            width = aiff->audioProperties()->bitsPerSample(), channels = aiff->audioProperties()->channels(),
            rate = aiff->audioProperties()->sampleRate();
        // The product rate times channels times width, divided by channels times rate, comes back
        // to the width: 44100 times 2 times 16, divided by 88200, gives 16. A zero rate or channel
        // count leaves the bit depth 0.
        const long long divisor = (long long) channels * rate;
        if (divisor != 0)
            bitDepth = (int16_t) ((long long) rate * channels * width / divisor);
    }

    if (useId3)
    {
        const auto& tcmp = id3v2->frameListMap()["TCMP"];
        if (! tcmp.isEmpty())
            compilation = (uint8_t) leadingInt (tcmp.front()->toString());
    }
    else if (useMp4 && mp4->contains ("cpil"))
        compilation = mp4->item ("cpil").toBool() ? 1 : 0;

    if (useId3)
    {
        remixer = id3Text ("TPE4");
        label = id3Text ("TPUB");
        originalArtist = id3Text ("TOPE");
        key = id3Text ("TKEY");
        composer = id3Text ("TCOM");
        mixName = id3Text ("TIT3");
        releaseDate = id3Text ("TDRL");
        const auto& popm = id3v2->frameListMap()["POPM"];
        if (! popm.isEmpty())
            if (auto* p = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*> (popm.front()))
            {
                // POPM values 0 to 255 map to 0 to 5 stars by rounding r/51 up: 0 gives 0, 1 to 51
                // give 1, 128 gives 3 and 255 gives 5.
                const int r = juce::jlimit (0, 255, p->rating());
                rating = (uint8_t) (r / 51 + (r % 51 != 0 ? 1 : 0));
            }
        lyricist = id3Text ("TEXT");
        isrc = id3Text ("TSRC");
    }
    else if (useMp4)
    {
        // MP4 files leave remixer, label, mix name, release date and rating at their defaults.
        originalArtist = mp4Text ("----:com.apple.iTunes:ORIGINAL ARTIST");
        key = mp4Text ("----:com.apple.iTunes:KEY");
        composer = mp4Text ("\xA9wrt");
        lyricist = mp4Text ("\xA9lyr");
        isrc = mp4Text ("xid ");
    }
}

juce::String TagFile::decodeTagText (const TagLib::String& text) const
{
    // Without any ID3 tag there is no Latin-1 guessing, and the text is converted as it stands.
    if (id3v1 == nullptr && id3v2 == nullptr)
        return fromTagLib (text);
    // A character above 0xFF cannot be a mis-stored Latin-1 byte, so such text is already real
    // Unicode.
    for (auto c : text)
        if ((unsigned) c > 0xFF)
            return fromTagLib (text);
    if (text.isEmpty())
        return {};

    // Each character is turned back into its byte so that ICU can guess which code page those
    // bytes were really written in.
    const TagLib::ByteVector bytes = text.data (TagLib::String::Latin1);
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector* detector = ucsdet_open (&status);
    juce::String name;
    if (U_SUCCESS (status))
    {
        ucsdet_setText (detector, bytes.data(), (int32_t) bytes.size(), &status);
        const UCharsetMatch* match = U_SUCCESS (status) ? ucsdet_detect (detector, &status) : nullptr;
        const char* n = (match != nullptr && U_SUCCESS (status)) ? ucsdet_getName (match, &status) : nullptr;
        if (n != nullptr && U_SUCCESS (status))
            name = n;
    }
    if (detector != nullptr)
        ucsdet_close (detector);

    // No guess, UTF-8 or an ISO-8859 guess means the Latin-1 reading already stands.
    if (name.isEmpty() || name.startsWith ("UTF-8") || name.startsWith ("ISO-8859"))
        return fromTagLib (text);
    // For a Japanese user, a Windows-125x guess is replaced by Shift_JIS.
    if (name.startsWith ("windows-125") && userLanguage() == "ja")
        name = "Shift_JIS";

    status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open (name.toRawUTF8(), &status);
    if (U_FAILURE (status) || conv == nullptr)
        return fromTagLib (text);
    // The first call only measures and reports a buffer overflow. The second fills a zeroed buffer
    // one unit longer, so the UTF-16 text ends in a terminator. Any other status leaves the result
    // empty.
    const int32_t length = ucnv_toUChars (conv, nullptr, 0, bytes.data(), (int32_t) bytes.size(), &status);
    juce::String result;
    if (status == U_BUFFER_OVERFLOW_ERROR)
    {
        status = U_ZERO_ERROR;
        std::vector<UChar> buffer ((size_t) length + 1, 0);
        ucnv_toUChars (conv, buffer.data(), length + 1, bytes.data(), (int32_t) bytes.size(), &status);
        if (U_SUCCESS (status))
            result = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (buffer.data())));
    }
    ucnv_close (conv);
    return result;
}

void TagFile::readArtwork (const void** data, size_t* length, juce::String* format, juce::String* description) const
{
    if (data != nullptr)
        *data = nullptr;
    if (length != nullptr)
        *length = 0;
    // With no file, or no data or length outputs, format and description are left as the caller
    // passed them.
    if (file == nullptr || data == nullptr || length == nullptr)
        return;
    if (format != nullptr)
        *format = "unknown";
    if (description != nullptr)
        description->clear();

    auto found = [&] (const TagLib::ByteVector& bytes, const char* kind) {
        *data = bytes.data();
        *length = bytes.size();
        if (format != nullptr)
            *format = kind;
    };

    // Without ID3v2 content, the MP4 cover atoms are searched, and failing that the FLAC picture
    // blocks; other formats find nothing.
    if (id3v2 == nullptr || id3v2->isEmpty())
    {
        if (mp4 != nullptr && ! mp4->isEmpty())
        {
            if (! mp4->contains ("covr"))
                return;
            // The item map is the tag's own, so the cover bytes live as long as the file.
            const auto& covers = mp4->itemMap()["covr"];
            for (const auto& cover : covers.toCoverArtList())
            {
                const auto f = cover.format();
                // The first JPEG or PNG cover wins; format code 0 is accepted as JPEG too.
                if (f == TagLib::MP4::CoverArt::JPEG || (int) f == 0)
                    return found (cover.data(), "jpeg");
                if (f == TagLib::MP4::CoverArt::PNG)
                    return found (cover.data(), "png");
            }
        }
        else if (auto* flac = dynamic_cast<TagLib::FLAC::File*> (file))
        {
            // Only front-cover pictures of type image/jpeg or image/png are taken, the first that
            // matches.
            for (auto* pic : flac->pictureList())
            {
                if (pic->type() != TagLib::FLAC::Picture::FrontCover)
                    continue;
                if (pic->mimeType() == "image/jpeg")
                    return found (pic->data(), "jpeg");
                if (pic->mimeType() == "image/png")
                    return found (pic->data(), "png");
            }
        }
        return;
    }

    using Picture = TagLib::ID3v2::AttachedPictureFrame;
    auto frontOrOther = [] (const Picture* pic) {
        return pic->type() == Picture::Other || pic->type() == Picture::FrontCover;
    };
    // TagLib files ID3v2.2 PIC frames under "APIC" too; they are looked at after the real ones,
    // with the plain MIME types only and without a description.
    const auto& frames = id3v2->frameListMap()["APIC"];
    for (auto* frame : frames)
    {
        auto* pic = dynamic_cast<Picture*> (frame);
        if (pic == nullptr || dynamic_cast<TagLib::ID3v2::AttachedPictureFrameV22*> (frame) != nullptr)
            continue;
        const auto mime = pic->mimeType();
        const bool jpeg = mime == "image/jpeg" || mime == "image/jpg" || mime == "JPG";
        const bool png = mime == "image/png" || mime == "PNG";
        if ((jpeg || png) && frontOrOther (pic))
        {
            found (pic->picture(), jpeg ? "jpeg" : "png");
            if (description != nullptr)
                *description = decodeTagText (pic->description());
            return;
        }
    }
    for (auto* frame : frames)
    {
        auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrameV22*> (frame);
        if (pic == nullptr || ! frontOrOther (pic))
            continue;
        const auto mime = pic->mimeType();
        if (mime == "image/jpeg" || mime == "image/png")
            return found (pic->picture(), mime == "image/jpeg" ? "jpeg" : "png");
    }
}

bool hasEmbeddedArtwork (const std::string& path, juce::String* description)
{
    // Only paths starting with a forward slash are opened; any stored picture makes the result
    // true.
    if (path.empty() || path[0] != '/')
        return false;
    TagFile tags (path);
    const void* data = nullptr;
    size_t length = 0;
    juce::String format;
    tags.readArtwork (&data, &length, &format, description);
    return length != 0;
}
