/*
 * Implements the base library row. A row is built with a name that is searchable or not. It
 * answers three columns itself (ID, NAME and MYSELF). For every other accessor it reports the
 * accessor and column on stderr and aborts. Derived row kinds override the accessors for their own
 * columns and pass the rest down, so a column that no kind holds ends here. The column-name table
 * is shared by all kinds.
 */
#include "library/model/ListDataCommon.h"

#include <cstdio>
#include <cstdlib>

namespace db
{
void columnAccessError (const char* accessor, int column)
{
    std::fprintf (stderr, "db::ListDataCommon::%s - %d: column not held by this row kind\n", accessor, column);
    std::abort();
}

// The searchable flag becomes FLAG_SEARCHABLE on the name; an unsearchable name gets no flags.
ListDataCommon::ListDataCommon (bool searchable)
    : name (searchable ? MultipurposeString::FLAG_SEARCHABLE : 0, TEXT_LIMIT)
{
}

ListDataCommon::ListDataCommon (int32_t i, const juce::String& n, bool searchable)
    : id (i), name (searchable ? MultipurposeString::FLAG_SEARCHABLE : 0, TEXT_LIMIT)
{
    name.setString (n);
}

bool ListDataCommon::equals (const ListDataCommon& other) const
{
    return id == other.id && name.getText() == other.name.getText();
}

const juce::String& ListDataCommon::getStringField (int c) const
{
    if (c == column::NAME)
        return name.getText();
    columnAccessError ("getStringField", c);
}

void ListDataCommon::setStringField (int c, const juce::String& text)
{
    if (c == column::NAME)
        return name.setString (text);
    columnAccessError ("setStringField", c);
}

int32_t& ListDataCommon::getIntField (int c)
{
    if (c == column::ID)
        return id;
    columnAccessError ("getIntField", c);
}

ListDataCommon& ListDataCommon::getSubRow (int c)
{
    if (c == column::MYSELF)
        return *this;
    columnAccessError ("getSubRow", c);
}

// The base row holds none of these columns, so each of these accessors ends the program.
uint8_t& ListDataCommon::getByteField (int c) { columnAccessError ("getByteField", c); }
int16_t& ListDataCommon::getShortField (int c) { columnAccessError ("getShortField", c); }
uint32_t& ListDataCommon::getUIntField (int c) { columnAccessError ("getUIntField", c); }
bool& ListDataCommon::getBoolField (int c) { columnAccessError ("getBoolField", c); }
ListDataAlbum& ListDataCommon::getAlbumRow (int c) { columnAccessError ("getAlbumRow", c); }
ListDataKeyColor& ListDataCommon::getKeyColorRow (int c) { columnAccessError ("getKeyColorRow", c); }
ListDataPlaylist& ListDataCommon::getPlaylistRow (int c) { columnAccessError ("getPlaylistRow", c); }
RowDataTrack& ListDataCommon::getTrackRow (int c) { columnAccessError ("getTrackRow", c); }
HotCueBankTrack& ListDataCommon::getHotCueBankTrackRow (int c) { columnAccessError ("getHotCueBankTrackRow", c); }
RowDataPlaylist& ListDataCommon::getPlaylistFileRow (int c) { columnAccessError ("getPlaylistFileRow", c); }
int64_t& ListDataCommon::getInt64Field (int c) { columnAccessError ("getInt64Field", c); }

void ListDataCommon::clear()
{
    id = 0;
    name.setString ({});
}

juce::String ListDataCommon::getColumnName (int c) const { return columnName (c); }

juce::String ListDataCommon::columnName (int c)
{
    // Indexed by column id, so the order must follow the column enum: names[26] is "BPM". Ids
    // without a display name, such as 7, 8 and 51, hold an empty string.
    static const char* const names[column::COUNT] = {
        "UNKNOWN", "myself", "ID", "Title(Name)", "Artwork Path", "Attribute", "Parent ID", "", "", "Order",
        "File Path", "File Path Hash", "File Name", "Original ID", "Artist", "Album", "Genre", "Remixer",
        "Label", "Grouping", "Original Artist", "Key", "Color", "Composer", "Album Artist", "status", "BPM",
        "Duration", "Track No.", "Bitrate", "Bit Depth", "Comment", "File Type", "Rating", "Year",
        "Date Added", "DJ Play Count", "File Size", "Disc No.", "Mix Name", "Sample Rate", "Release Date",
        "Date Created", "Analysis File Path", "", "", "", "Hot Cue", "Public", "Zelo Message", "", "", "", "",
        "Cue ID", "in msec", "in frame", "out msec", "out frame"
    };
    // Ids outside 0 to COUNT - 1 give an empty String rather than reading past the table.
    if (c < 0 || c >= column::COUNT)
        return {};
    return names[c];
}
}
