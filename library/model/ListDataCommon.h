#pragma once
#include "library/model/MultipurposeString.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace db
{
class ListDataAlbum;
class ListDataKeyColor;
class ListDataPlaylist;
class RowDataTrack;
class HotCueBankTrack;
class RowDataPlaylist;

/** Column ids: the shared vocabulary through which lists, filters, sorting and exports address
    the fields of every row kind. */
namespace column
{
enum : int
{
    UNKNOWN = 0, MYSELF = 1, ID = 2, NAME = 3, ARTWORK_PATH = 4, ATTRIBUTE = 5, PARENT_ID = 6,
    PERSISTENT_ID = 7, PARENT_PERSISTENT_ID = 8, ORDER = 9, FILE_PATH = 10, FILE_PATH_HASH = 11,
    FILE_NAME = 12, ORIGINAL_ID = 13, ARTIST = 14, ALBUM = 15, GENRE = 16, REMIXER = 17, LABEL = 18,
    GROUPING = 19, ORIGINAL_ARTIST = 20, KEY = 21, COLOR = 22, COMPOSER = 23, ALBUM_ARTIST = 24,
    STATUS = 25, BPM = 26, DURATION = 27, TRACK_NO = 28, BITRATE = 29, BIT_DEPTH = 30, COMMENT = 31,
    FILE_TYPE = 32, RATING = 33, YEAR = 34, DATE_ADDED = 35, PLAY_COUNT = 36, FILE_SIZE = 37,
    DISC_NO = 38, MIX_NAME = 39, SAMPLE_RATE = 40, RELEASE_DATE = 41, DATE_CREATED = 42,
    ANALYSIS_FILE_PATH = 43, ANALYSIS_WORD = 44, ANALYSIS_PROGRESS = 45, CONTENT_LINK = 46,
    HOT_CUE = 47, PUBLIC = 48, ZELO_MESSAGE = 49, MY_TAG_TEXT = 50, MY_TAG_IDS = 51, LYRICIST = 52,
    RESERVED_53 = 53, CUE_ID = 54, IN_MSEC = 55, IN_FRAME = 56, OUT_MSEC = 57, OUT_FRAME = 58,
    COUNT = 59
};
}

/** Ends the program: a row kind was asked for a column it does not hold. Never returns. */
[[noreturn]] void columnAccessError (const char* accessor, int column);

/*  ListDataCommon: the base of every library row: its ID (0 for no row) and its name. Fields
    are reached by column id through the typed accessors; each row kind answers the columns it
    holds and passes the others to its base. Asking for a column no kind in the chain holds is a
    programming error that ends the program (a wrong field is never handed out). Text fields are
    read through getStringField and written through setStringField, so a searchable text and its
    search form never disagree. Rows are values; a row belongs to one thread at a time.  */
class ListDataCommon
{
public:
    static constexpr int16_t TEXT_LIMIT = 13;

    explicit ListDataCommon (bool searchable = false);
    ListDataCommon (int32_t id, const juce::String& name, bool searchable);
    ListDataCommon (const ListDataCommon&) = default;
    ListDataCommon& operator= (const ListDataCommon&) = default;
    virtual ~ListDataCommon() = default;

    /** Same ID and the same name text, compared exactly. */
    virtual bool equals (const ListDataCommon& other) const;
    virtual bool notEquals (const ListDataCommon& other) const { return ! equals (other); }
    virtual const juce::String& getStringField (int column) const;
    virtual int32_t& getIntField (int column);
    virtual ListDataCommon& getSubRow (int column);
    virtual uint8_t& getByteField (int column);
    virtual int16_t& getShortField (int column);
    virtual uint32_t& getUIntField (int column);
    virtual bool& getBoolField (int column);
    virtual ListDataAlbum& getAlbumRow (int column);
    virtual ListDataKeyColor& getKeyColorRow (int column);
    virtual ListDataPlaylist& getPlaylistRow (int column);
    virtual RowDataTrack& getTrackRow (int column);
    virtual HotCueBankTrack& getHotCueBankTrackRow (int column);
    virtual RowDataPlaylist& getPlaylistFileRow (int column);
    virtual int64_t& getInt64Field (int column);
    /** ID 0 and an empty name. */
    virtual void clear();
    virtual void noOperation() {}
    /** The column's display name, the same for every row kind; empty for ids without a name. */
    virtual juce::String getColumnName (int column) const;

    /** Writes a text column; the counterpart of getStringField. */
    virtual void setStringField (int column, const juce::String& text);

    void setId (int32_t newId) noexcept { id = newId; }
    int32_t getId() const noexcept { return id; }
    const juce::String& getName() const noexcept { return name.getText(); }
    void setName (const juce::String& text) { name.setString (text); }

    /** The column names, shared by every row kind. */
    static juce::String columnName (int column);

    int32_t id = 0;
    MultipurposeString name;
};
}
