/*
 * Implements the full track row: construction, copying and clearing of its fields, and
 * column-keyed accessors that hand out references to its fields or to its artist, album, genre,
 * key, colour and other sub-rows, falling back to ListDataCommon for columns they don't own.
 * HotCueBankTrack adds cue positions on top. Free helpers infer a file type from a name, compare
 * beat grids and write and read year-month-day dates.
 */
#include "library/model/RowDataTrack.h"

#include <cstdio>

namespace db
{
// clear() runs here so a new row starts from the same field values a cleared row has.
RowDataTrack::RowDataTrack() : ListDataCommon (true), MovableItemData (this)
{
    clear();
}

// MovableItemData gets this, so owner names the new row; copyOriginFrom then copies origin and
// snapshot without moving it.
RowDataTrack::RowDataTrack (const RowDataTrack& other) : ListDataCommon (other), MovableItemData (this)
{
    copyOriginFrom (other);
    copyFieldsFrom (other);
}

RowDataTrack& RowDataTrack::operator= (const RowDataTrack& other)
{
    if (this != &other)
    {
        // Same order as the copy constructor: base, origin with owner kept, then track fields.
        ListDataCommon::operator= (other);
        copyOriginFrom (other);
        copyFieldsFrom (other);
    }
    return *this;
}

// Shared by the copy constructor and assignment so both copy one set of fields; a field added to
// the row needs a line here and in clear().
void RowDataTrack::copyFieldsFrom (const RowDataTrack& o)
{
    sourceKey = o.sourceKey;
    order = o.order;
    filePath = o.filePath;
    filePathHash = o.filePathHash;
    fileName = o.fileName;
    artist = o.artist;
    album = o.album;
    genre = o.genre;
    label = o.label;
    grouping = o.grouping;
    key = o.key;
    colour = o.colour;
    originalArtist = o.originalArtist;
    remixer = o.remixer;
    composer = o.composer;
    trackNumber = o.trackNumber;
    discNumber = o.discNumber;
    comment = o.comment;
    rating = o.rating;
    year = o.year;
    releaseDate = o.releaseDate;
    mixName = o.mixName;
    bpm = o.bpm;
    playCount = o.playCount;
    hotCueAutoLoad = o.hotCueAutoLoad;
    publicFlag = o.publicFlag;
    zeloMessage = o.zeloMessage;
    fileType = o.fileType;
    fileSize = o.fileSize;
    dateCreated = o.dateCreated;
    dateAdded = o.dateAdded;
    duration = o.duration;
    bitrate = o.bitrate;
    bitDepth = o.bitDepth;
    sampleRate = o.sampleRate;
    artworkPath = o.artworkPath;
    analysisFilePath = o.analysisFilePath;
    status = o.status;
    analysedByte = o.analysedByte;
    contentLink = o.contentLink;
    imageId = o.imageId;
    masterDatabaseId = o.masterDatabaseId;
    masterContentId = o.masterContentId;
    editedOutside = o.editedOutside;
    analysisWord = o.analysisWord;
    analysisProgress = o.analysisProgress;
    myTagText = o.myTagText;
    myTagIds = o.myTagIds;
    lyricist = o.lyricist;
    isrc = o.isrc;
}

void RowDataTrack::clear()
{
    sourceKey = 0;
    order = 0;
    filePath = fileName = {};
    filePathHash = 0;
    // Sub-rows are cleared through their own clear(), while the MultipurposeString fields
    // grouping, comment and mixName take an empty setString, so a searchable one also drops its
    // search form.
    artist.clear();
    album.clear();
    genre.clear();
    label.clear();
    grouping.setString ({});
    key.clear();
    colour.clear();
    originalArtist.clear();
    remixer.clear();
    composer.clear();
    trackNumber = 0;
    discNumber = 0;
    comment.setString ({});
    rating = 0;
    year = 0;
    releaseDate = {};
    mixName.setString ({});
    bpm = 0;
    playCount = 0;
    hotCueAutoLoad = publicFlag = false;
    zeloMessage = {};
    fileType = FILE_TYPE_NONE;
    fileSize = 0;
    dateCreated = dateAdded = {};
    duration = 0;
    bitrate = 0;
    bitDepth = 0;
    sampleRate = 0;
    artworkPath = analysisFilePath = {};
    status = 0;
    analysedByte = 0;
    contentLink = 0;
    imageId = masterDatabaseId = masterContentId = 0;
    editedOutside = 0;
    // The three update stamps are reset here; copyFieldsFrom does not copy them.
    cueUpdatedStamp = analysisUpdatedStamp = trackInfoUpdatedStamp = {};
    analysisWord = analysisProgress = 0;
    myTagText = {};
    // clearQuick empties the array without giving back its storage.
    myTagIds.clearQuick();
    lyricist = isrc = {};
    ListDataCommon::clear();
}

const juce::String& RowDataTrack::getStringField (int c) const
{
    // Sub-row columns answer with the sub-row's name, and ALBUM_ARTIST reaches the album's own
    // artist row.
    switch (c)
    {
        case column::ARTWORK_PATH: return artworkPath;
        case column::FILE_PATH: return filePath;
        case column::FILE_NAME: return fileName;
        case column::ARTIST: return artist.getName();
        case column::ALBUM: return album.getName();
        case column::GENRE: return genre.getName();
        case column::REMIXER: return remixer.getName();
        case column::LABEL: return label.getName();
        case column::GROUPING: return grouping.getText();
        case column::ORIGINAL_ARTIST: return originalArtist.getName();
        case column::KEY: return key.getName();
        case column::COMPOSER: return composer.getName();
        case column::ALBUM_ARTIST: return album.albumArtist.getName();
        case column::COMMENT: return comment.getText();
        case column::DATE_ADDED: return dateAdded;
        case column::MIX_NAME: return mixName.getText();
        case column::RELEASE_DATE: return releaseDate;
        case column::DATE_CREATED: return dateCreated;
        case column::ANALYSIS_FILE_PATH: return analysisFilePath;
        case column::ZELO_MESSAGE: return zeloMessage;
        case column::MY_TAG_TEXT: return myTagText;
        case column::LYRICIST: return lyricist;
        default: return ListDataCommon::getStringField (c);
    }
}

void RowDataTrack::setStringField (int c, const juce::String& text)
{
    // Sub-row columns go through each sub-row's setName, and the three MultipurposeString columns
    // go through setString so their search forms are rebuilt with the text.
    switch (c)
    {
        case column::ARTWORK_PATH: artworkPath = text; break;
        case column::FILE_PATH: filePath = text; break;
        case column::FILE_NAME: fileName = text; break;
        case column::ARTIST: artist.setName (text); break;
        case column::ALBUM: album.setName (text); break;
        case column::GENRE: genre.setName (text); break;
        case column::REMIXER: remixer.setName (text); break;
        case column::LABEL: label.setName (text); break;
        case column::GROUPING: grouping.setString (text); break;
        case column::ORIGINAL_ARTIST: originalArtist.setName (text); break;
        case column::KEY: key.setName (text); break;
        case column::COLOR: colour.setName (text); break;
        case column::COMPOSER: composer.setName (text); break;
        case column::ALBUM_ARTIST: album.albumArtist.setName (text); break;
        case column::COMMENT: comment.setString (text); break;
        case column::DATE_ADDED: dateAdded = text; break;
        case column::MIX_NAME: mixName.setString (text); break;
        case column::RELEASE_DATE: releaseDate = text; break;
        case column::DATE_CREATED: dateCreated = text; break;
        case column::ANALYSIS_FILE_PATH: analysisFilePath = text; break;
        case column::ZELO_MESSAGE: zeloMessage = text; break;
        case column::MY_TAG_TEXT: myTagText = text; break;
        case column::LYRICIST: lyricist = text; break;
        default: ListDataCommon::setStringField (c, text); break;
    }
}

int32_t& RowDataTrack::getIntField (int c)
{
    switch (c)
    {
        case column::ORDER: return order;
        case column::BPM: return bpm;
        case column::TRACK_NO: return trackNumber;
        case column::BITRATE: return bitrate;
        case column::FILE_SIZE: return fileSize;
        case column::SAMPLE_RATE: return sampleRate;
        case column::CONTENT_LINK: return contentLink;
        default: return ListDataCommon::getIntField (c);
    }
}

// Hands out the plain sub-rows; album, key and colour are reached instead through getAlbumRow and
// getKeyColorRow, which return their own types.
ListDataCommon& RowDataTrack::getSubRow (int c)
{
    switch (c)
    {
        case column::ARTIST: return artist;
        case column::GENRE: return genre;
        case column::REMIXER: return remixer;
        case column::LABEL: return label;
        case column::ORIGINAL_ARTIST: return originalArtist;
        case column::COMPOSER: return composer;
        case column::ALBUM_ARTIST: return album.albumArtist;
        default: return ListDataCommon::getSubRow (c);
    }
}

uint8_t& RowDataTrack::getByteField (int c)
{
    if (c == column::FILE_TYPE)
        return fileType;
    if (c == column::RATING)
        return rating;
    return ListDataCommon::getByteField (c);
}

int16_t& RowDataTrack::getShortField (int c)
{
    switch (c)
    {
        case column::DURATION: return reinterpret_cast<int16_t&> (duration); // same object, signed view
        case column::BIT_DEPTH: return bitDepth;
        case column::YEAR: return year;
        case column::PLAY_COUNT: return playCount;
        case column::DISC_NO: return discNumber;
        default: return ListDataCommon::getShortField (c);
    }
}

// FILE_PATH_HASH is a separate field: setting FILE_PATH through setStringField does not change it.
uint32_t& RowDataTrack::getUIntField (int c)
{
    switch (c)
    {
        case column::FILE_PATH_HASH: return filePathHash;
        case column::STATUS: return status;
        case column::ANALYSIS_WORD: return analysisWord;
        case column::ANALYSIS_PROGRESS: return analysisProgress;
        default: return ListDataCommon::getUIntField (c);
    }
}

bool& RowDataTrack::getBoolField (int c)
{
    if (c == column::HOT_CUE)
        return hotCueAutoLoad;
    if (c == column::PUBLIC)
        return publicFlag;
    return ListDataCommon::getBoolField (c);
}

ListDataAlbum& RowDataTrack::getAlbumRow (int c)
{
    if (c == column::ALBUM)
        return album;
    return ListDataCommon::getAlbumRow (c);
}

// KEY and COLOR share the ListDataKeyColor type, so one accessor serves both.
ListDataKeyColor& RowDataTrack::getKeyColorRow (int c)
{
    if (c == column::KEY)
        return key;
    if (c == column::COLOR)
        return colour;
    return ListDataCommon::getKeyColorRow (c);
}

RowDataTrack& RowDataTrack::getTrackRow (int c)
{
    if (c == column::MYSELF)
        return *this;
    return ListDataCommon::getTrackRow (c);
}

// Only GENRE and COLOR have an ID slot here; any other column gets a shared static zero, rewritten
// to 0 on each call so a value stored through an earlier reference is not seen by the next caller.
int32_t& RowDataTrack::getSubRowIdField (int c)
{
    if (c == column::GENRE)
        return genre.id;
    if (c == column::COLOR)
        return colour.id;
    static int32_t sharedZero = 0;
    sharedZero = 0;
    return sharedZero;
}

juce::Array<int32_t>& RowDataTrack::getMyTagIds (int c)
{
    if (c == column::MY_TAG_IDS)
        return myTagIds;
    // MY_TAG_IDS is the only column this accessor accepts; others are reported through
    // columnAccessError.
    columnAccessError ("getMyTagIds", c);
}

bool RowDataTrack::isMp3AtStandardRate() const noexcept
{
    // True only for library-sourced MP3 rows at 48000, 44100 or 32000 Hz with bit 2 (value 4) of
    // contentLink clear; a file or device row never qualifies.
    return sourceKind == SOURCE_LIBRARY && fileType == FILE_TYPE_MP3
           && (sampleRate == 48000 || sampleRate == 44100 || sampleRate == 32000) && (contentLink & 4) == 0;
}

// Cue columns are answered first; anything else goes through the track row, which in turn falls
// back to the base.
int32_t& HotCueBankTrack::getIntField (int c)
{
    switch (c)
    {
        case column::CUE_ID: return cueId;
        case column::IN_MSEC: return inMsec;
        case column::IN_FRAME: return inFrame;
        case column::OUT_MSEC: return outMsec;
        case column::OUT_FRAME: return outFrame;
        default: return RowDataTrack::getIntField (c);
    }
}

RowDataTrack& HotCueBankTrack::getTrackRow (int c) { return RowDataTrack::getTrackRow (c); }

// MYSELF returns this as a HotCueBankTrack; other columns take the track row's answer.
HotCueBankTrack& HotCueBankTrack::getHotCueBankTrackRow (int c)
{
    if (c == column::MYSELF)
        return *this;
    return RowDataTrack::getHotCueBankTrackRow (c);
}

uint8_t fileTypeFromExtension (const juce::String& fileName)
{
    // Without a dot the whole name is taken as the extension, so "aiff" alone gives
    // FILE_TYPE_AIFF; "Song.MP3" gives FILE_TYPE_MP3 because the test is case-blind, and "a.flac"
    // or "a." give FILE_TYPE_NONE.
    const int dot = fileName.lastIndexOfChar ('.');
    const juce::String ext = dot < 0 ? fileName : fileName.substring (dot + 1);
    if (ext.equalsIgnoreCase ("mp3")) return FILE_TYPE_MP3;
    if (ext.equalsIgnoreCase ("mp4")) return FILE_TYPE_MP4;
    if (ext.equalsIgnoreCase ("m4a")) return FILE_TYPE_M4A;
    if (ext.equalsIgnoreCase ("wav")) return FILE_TYPE_WAV;
    if (ext.equalsIgnoreCase ("aif") || ext.equalsIgnoreCase ("aiff")) return FILE_TYPE_AIFF;
    return FILE_TYPE_NONE;
}

bool equalBeatGrids (const BeatGridEntry* a, int countA, const BeatGridEntry* b, int countB)
{
    // A null pointer on either side returns false even when both counts are 0; otherwise entries
    // are compared in order on tempo, time and beat number.
    if (countA != countB || a == nullptr || b == nullptr)
        return false;
    for (int i = 0; i < countA; ++i)
        if (a[i].tempo != b[i].tempo || a[i].time != b[i].time || a[i].beatNumber != b[i].beatNumber)
            return false;
    return true;
}

juce::String formatDate (juce::Time t)
{
    char text[32];
    // JUCE months run 0-11, hence the +1; fields are zero-padded, so month index 2 and day 5 print
    // as -03-05.
    std::snprintf (text, sizeof (text), "%04d-%02d-%02d", t.getYear(), t.getMonth() + 1, t.getDayOfMonth());
    return text;
}

juce::Time parseDateYmd (const juce::String& text)
{
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // Fewer than three numbers read, including sscanf's EOF on an empty text, give Time (0); a
    // character after the day fills tail and is not checked.
    if (std::sscanf (text.toRawUTF8(), "%d-%d-%d%c", &y, &m, &d, &tail) < 3)
        return juce::Time (0);
    // The month goes back to JUCE's 0-11 range and the time is taken as local midnight.
    return juce::Time (y, m - 1, d, 0, 0, 0, 0, true);
}
}
