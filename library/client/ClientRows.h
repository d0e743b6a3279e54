#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

/*  ClientRows.h: the least row records the library-database functions fill and read.

    These stand in for the library's row kinds until library/model provides them: each record
    carries the fields the database functions read or write, under the names the rows use
    there, and nothing else (no column-id access, no comparison, no origin record beyond the
    item kind). They live in db::rows so that they never clash with the model's classes; when
    the model's rows are in, the client moves onto them by dropping the "rows::" qualifier and
    this file.

    Every record is a plain value: created cleared, filled by a reader, copied freely. Texts are
    toolkit Strings; a null text from the database reads as the empty String.  */
namespace db::rows
{
/** The UTF-16 form of a String for a call into the database library; it lives as long as the
    returned object. */
inline std::u16string toDatabaseText (const juce::String& text)
{
    std::u16string out;
    const auto utf16 = text.toUTF16();
    for (auto p = utf16; ! p.isEmpty(); ++p)
    {
        const juce::juce_wchar c = *p;
        if (c < 0x10000)
            out.push_back (char16_t (c));
        else
        {
            out.push_back (char16_t (0xD800 + ((c - 0x10000) >> 10)));
            out.push_back (char16_t (0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

/** A UTF-16 text from the database library as a String; null gives the empty String. */
inline juce::String toJuceString (const char16_t* text)
{
    if (text == nullptr)
        return {};
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

/** List rows read from a database: attribute 6 reads as a playlist, 7 as a folder. */
inline uint8_t normalizeListAttribute (uint8_t attribute) noexcept
{
    return attribute == 6 ? 0 : attribute == 7 ? 1 : attribute;
}

/** The base row: row ID (0 means no row) and name. */
struct ListDataCommon
{
    int32_t id = 0;
    juce::String name;
};

/** An album row with its compilation flag and album artist. */
struct ListDataAlbum : ListDataCommon
{
    uint8_t compilation = 0;
    ListDataCommon albumArtist;
};

/** A key or a colour row: ID, name and order. */
struct ListDataKeyColor : ListDataCommon
{
    uint8_t order = 0;
};

/** One playlist, folder, smart playlist, hot cue bank list or history. */
struct ListDataPlaylist : ListDataCommon
{
    static constexpr uint8_t ATTRIBUTE_PLAYLIST = 0;
    static constexpr uint8_t ATTRIBUTE_FOLDER = 1;
    static constexpr uint8_t ATTRIBUTE_SMART = 4;
    /** Item kinds of the origin record: 3 playlist or folder, 4 hot cue bank list, 5 history. */
    static constexpr int32_t ITEM_PLAYLIST = 3;
    static constexpr int32_t ITEM_HOT_CUE_BANK_LIST = 4;
    static constexpr int32_t ITEM_HISTORY = 5;

    int32_t order = 0;          ///< SEQ among the siblings, from 0
    uint8_t attribute = 0;
    int32_t parentId = 0;       ///< 0 at the root
    int32_t imageId = 0;
    juce::String imagePath;
    int64_t creationTime = 0;   ///< milliseconds since 1970 (histories)
    int32_t itemKind = 0;       ///< the origin record's item kind

    bool isFolder() const noexcept { return attribute == ATTRIBUTE_FOLDER; }
    /** The list kind of the database functions: 2 playlist or folder, 4 hot cue bank list,
        5 history, 0 for anything else. */
    int32_t getItemKindCode() const noexcept
    {
        return itemKind == ITEM_PLAYLIST ? 2 : itemKind == ITEM_HOT_CUE_BANK_LIST ? 4 : itemKind == ITEM_HISTORY ? 5 : 0;
    }
};

/** One track of the library or of a device's export database. */
struct RowDataTrack
{
    int32_t id = 0;                 ///< content ID
    juce::String name;              ///< title
    juce::String filePath;          ///< folder path (FOLDERPATH)
    juce::String fileName;          ///< FILENAMEL
    ListDataCommon artist, remixer, originalArtist, composer, genre, label;
    ListDataAlbum album;
    ListDataKeyColor key, colour;
    int32_t bpm = 0;                ///< BPM x 100
    uint16_t duration = 0;          ///< seconds
    int32_t trackNumber = 0;
    int32_t bitrate = 0;
    uint16_t bitDepth = 0;
    juce::String comment;
    uint8_t fileType = 0;
    uint8_t rating = 0;
    uint16_t year = 0;
    juce::String dateAdded;
    uint16_t djPlayCount = 0;       ///< unsigned 16 bits: 0 to 65535 plays, no sign
    int32_t imageId = 0;
    juce::String artworkPath;
    int32_t masterDbId = 0;
    int32_t masterContentId = 0;
    juce::String analysisFilePath;
    int32_t fileSize = 0;
    uint16_t discNumber = 0;
    juce::String mixName;
    int32_t sampleRate = 0;
    uint8_t analysed = 0;           ///< the stored analysed byte
    uint32_t analysisState = 0;     ///< the analysis word derived from analysed byte and content link
    juce::String releaseDate;
    juce::String dateCreated;
    int32_t contentLink = 0;
    uint8_t editedOutside = 0;
    uint8_t hotCueAutoLoad = 0;
    uint8_t isPublic = 0;
    juce::String zeloMessage;
    juce::String lyricist;
    juce::String isrc;
    uint32_t status = 0;
    juce::String cueUpdated, analysisUpdated, trackInfoUpdated;

    /** Assignment that keeps this row's own update stamps. */
    void assign (const RowDataTrack& other)
    {
        const auto cue = cueUpdated, analysis = analysisUpdated, info = trackInfoUpdated;
        *this = other;
        cueUpdated = cue;
        analysisUpdated = analysis;
        trackInfoUpdated = info;
    }
};

/** One cue as the database functions hand it over: every number 0 and no colour (255) when
    constructed. Out position 0 in milliseconds means no out point. */
struct CueRecord
{
    int32_t id = 0;
    int32_t kind = 0;               ///< -1 and 0 memory cues, 1-3 hot cues, 4 active loop, 101 bank list cue
    int32_t inMs = 0;
    int32_t inFrames = 0;           ///< 1/150 s
    int32_t outMs = 0;
    int32_t outFrames = 0;
    int32_t inMpegFrame = 0;
    int32_t inMpegOffset = 0;
    int32_t outMpegFrame = 0;
    int32_t outMpegOffset = 0;
    uint8_t colour = 255;
    juce::String comment;
};

/** The cue-option record: cue ID, colour and comment. */
struct CueOption
{
    int32_t cueId = 0;
    int8_t colour = 0;
    juce::String comment;
};
}
