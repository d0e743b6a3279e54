/*
 * Wraps the edb_dyn database calls used by the client code. It covers failure logging, a critical
 * section and a transaction held for a scope, row sets for selecting and stepping through rows,
 * and readers that turn column values into numbers and strings. It also supplies table and index
 * names by kind and procedures dispatched by kind. The usual order is: enter a CellarSection,
 * optionally open a Transaction, select through a RowSet, read columns from each row, then close
 * the set, finish the transaction and leave the section. Library and device databases share the
 * same code and differ only in the kind passed, which picks names and procedures.
 */
#include "library/client/CellarAccess.h"

#include "app/core/Logging.h"

#include <cstring>
#include <ctime>

namespace db
{
// Appends "Master" or "Device" straight after the text, with no space, for the library and device
// kinds; any other kind adds nothing.
void writeFailureLine (const char* name, const char* text, int32_t kind)
{
    juce::String line (name);
    line << text;
    if (kind == KIND_LIBRARY)
        line << "Master";
    else if (kind == KIND_DEVICE)
        line << "Device";
    debugPrint (line.toRawUTF8());
}

void writeDebugLine (const juce::String& text)
{
    debugPrint (text.toRawUTF8());
}

// ---- section and transaction -------------------------------------------------------------------
CellarSection::CellarSection (int32_t s) noexcept
    : section (s), code (edb_dyn_CriticalSectionOn_ (s)), held (code == 0)
{
}

// Always asks for section 0, and logs failureText under name when the section could not be
// entered. held is false in that case, so neither leave nor the destructor turns off a section
// this object never turned on.
CellarSection::CellarSection (const char* name, const char* failureText) : CellarSection (0)
{
    if (! held)
        writeFailureLine (name, failureText);
}

CellarSection::~CellarSection()
{
    leave();
}

// held is cleared here, so an early leave followed by the destructor turns the section off only
// once.
void CellarSection::leave() noexcept
{
    if (held)
        edb_dyn_CriticalSectionOff_ (section);
    held = false;
}

// saved is the autocommit state to restore, and a failed read counts as 0. Only a transaction that
// finds autocommit on is outermost and owns the commit; one opened inside another simply keeps
// autocommit off.
Transaction::Transaction() noexcept
{
    if (edb_dyn_GetAutoCommitState_ (&saved) != 0)
        saved = 0;
    outermost = saved != 0;
    edb_dyn_SetAutoCommitState_ (0);
}

// A transaction dropped without finish is finished as a failure, which rolls back when it is
// outermost.
Transaction::~Transaction()
{
    if (! done)
        finish (-1, "db::Transaction");
}

// Once done, later calls return the given result without acting again. The outermost transaction
// commits on 0 and rolls back on a nonzero result or a failed commit, returning the commit's code
// in that case, and then restores autocommit. Inner transactions only log and leave the outcome to
// the outermost one.
int32_t Transaction::finish (int32_t result, const char* name)
{
    if (done)
        return result;
    done = true;
    if (outermost)
    {
        if (result == 0)
        {
            result = edb_dyn_CommitTransaction_();
            if (result != 0)
            {
                edb_dyn_RollbackTransaction_();
                writeFailureLine (name, " ERROR");
            }
        }
        else
        {
            edb_dyn_RollbackTransaction_();
            writeFailureLine (name, " ERROR");
        }
        edb_dyn_SetAutoCommitState_ (saved);
    }
    else if (result != 0)
    {
        writeFailureLine (name, " ERROR");
    }
    return result;
}

// ---- row sets -----------------------------------------------------------------------------------
namespace
{
// The pointers point into keys, so they are valid only while that vector lives; select uses them
// within the same call.
std::vector<const void*> keyPointers (const std::vector<int32_t>& keys)
{
    std::vector<const void*> p;
    p.reserve (keys.size());
    for (const int32_t& k : keys)
        p.push_back (&k);
    return p;
}
}

int32_t RowSet::select (bool collected, const char* table, const char* index, edb_dyn_RowFilter filter, void* context,
                        const std::vector<int32_t>& keys, const char* op)
{
    // Closing first drops any earlier result, so one RowSet can be reused for another select.
    close();
    int32_t error = 0;
    const auto p = keyPointers (keys);
    // Operator, key count and key values go to the store only together with an index; without an
    // index the select relies on the filter alone.
    const char* keyOp = index != nullptr ? op : nullptr;
    const int32_t keyCount = index != nullptr ? int32_t (p.size()) : 0;
    const void* const* keyValues = index != nullptr ? p.data() : nullptr;
    handle = collected ? edb_dyn_SelectMaterialized_ (&error, table, index, filter, context, keyOp, keyCount, keyValues)
                       : edb_dyn_Select_ (&error, table, index, filter, context, nullptr, keyOp, keyCount, keyValues);
    // An error closes the handle and is returned as it is; no error but no handle gives -1.
    if (error != 0)
    {
        close();
        return error;
    }
    return handle != nullptr ? 0 : -1;
}

int32_t RowSet::collect (const char* table, const char* index, edb_dyn_RowFilter filter, void* context,
                         const std::vector<int32_t>& keys, const char* op)
{
    return select (true, table, index, filter, context, keys, op);
}

int32_t RowSet::cursor (const char* table, const char* index, edb_dyn_RowFilter filter, void* context,
                        const std::vector<int32_t>& keys, const char* op)
{
    return select (false, table, index, filter, context, keys, op);
}

int32_t RowSet::count (int32_t& rows)
{
    // rows starts at -1, so a call that fails without writing it reads as no count. A negative
    // count with a 0 result is still reported as -1.
    rows = -1;
    const int32_t r = edb_dyn_CountRowSet_ (handle, &rows);
    if (r != 0)
        return r;
    return rows < 0 ? -1 : 0;
}

int32_t RowSet::sort (std::initializer_list<int32_t> columns, std::initializer_list<uint8_t> up)
{
    std::vector<int32_t> c (columns);
    std::vector<uint8_t> d (up);
    // Missing up flags are padded with 1 and extra ones are dropped. For example, columns {2, 5}
    // with up {0} sort with flags {0, 1}, and sort ({ 0 }) alone uses flag 1.
    d.resize (c.size(), 1);
    return edb_dyn_SortRowSet_ (handle, int32_t (c.size()), c.data(), d.data());
}

edb_dyn_Row RowSet::next (int32_t& error)
{
    // error is reset first, so a value left over from an earlier call never reads as a failure.
    error = 0;
    return edb_dyn_GetNextRow_ (handle, &error);
}

namespace
{
/** selectRows when counted, else selectAllRows. */
int32_t readRows (const char* name, const char* table, edb_dyn_RowFilter filter, void* context, bool counted,
                  std::initializer_list<int32_t> sortColumns, int32_t sortAbove,
                  const std::function<void (edb_dyn_Row)>& perRow)
{
    // The whole read, including every perRow call, runs while section 0 is held.
    CellarSection section (name);
    if (! section.entered())
        return section.error();
    RowSet rs;
    int32_t count = -1;
    int32_t r = rs.collect (table, nullptr, filter, context);
    if (r == 0 && counted)
        r = rs.count (count);
    // Counted reads sort only when the count is above sortAbove, so small sets skip the sort.
    // Uncounted reads sort whenever columns are given.
    if (r == 0 && (! counted || count > sortAbove) && sortColumns.size() != 0)
        r = rs.sort (sortColumns);
    for (int32_t i = 0, error = 0; r == 0 && (! counted || i < count); ++i)
    {
        const edb_dyn_Row row = rs.next (error);
        if (row == nullptr)
        {
            // A null row is a failure only in a counted read, where it means fewer rows arrived
            // than were counted. With no error set it gives -1: a count of 3 with two rows yields
            // -1. In an uncounted read, a null row with error 0 is the normal end, and r stays 0.
            r = counted && error == 0 ? -1 : error;
            break;
        }
        perRow (row);
    }
    rs.close();
    section.leave();
    if (r != 0)
        writeFailureLine (name, " Select ERROR");
    return r;
}
}

int32_t selectRows (const char* name, const char* table, edb_dyn_RowFilter filter, void* context,
                    std::initializer_list<int32_t> sortColumns, const std::function<void (edb_dyn_Row)>& perRow,
                    int32_t sortAbove)
{
    return readRows (name, table, filter, context, true, sortColumns, sortAbove, perRow);
}

int32_t selectAllRows (const char* name, const char* table, edb_dyn_RowFilter filter, void* context,
                       std::initializer_list<int32_t> sortColumns, const std::function<void (edb_dyn_Row)>& perRow)
{
    return readRows (name, table, filter, context, false, sortColumns, 0, perRow);
}

// ---- column values -------------------------------------------------------------------------------
namespace
{
/** A fixed-size column value, 0 when the row has none; a copy the store made is freed. */
template <typename T>
T readScalar (edb_dyn_Row row, int32_t column) noexcept
{
    uint8_t copied = 0;
    const void* v = edb_dyn_GetColumnValue_ (row, column, &copied);
    T x = 0;
    if (v != nullptr)
        std::memcpy (&x, v, sizeof (T));
    // When the store returns a copy, copied is set and the copy is freed here, after its bytes
    // have been taken.
    if (copied != 0)
        DeleteDllHeap (const_cast<void*> (v));
    return x;
}

/** The same from the row's own storage, which is never copied. */
template <typename T>
T internalScalar (edb_dyn_Row row, int32_t column) noexcept
{
    const void* v = edb_dyn_GetColumnValueInternal_ (row, column);
    T x = 0;
    if (v != nullptr)
        std::memcpy (&x, v, sizeof (T));
    return x;
}
}

int32_t readInt32 (edb_dyn_Row row, int32_t column) noexcept { return readScalar<int32_t> (row, column); }
int16_t readInt16 (edb_dyn_Row row, int32_t column) noexcept { return readScalar<int16_t> (row, column); }
uint8_t readByte (edb_dyn_Row row, int32_t column) noexcept { return readScalar<uint8_t> (row, column); }
int32_t internalInt32 (edb_dyn_Row row, int32_t column) noexcept { return internalScalar<int32_t> (row, column); }
int16_t internalInt16 (edb_dyn_Row row, int32_t column) noexcept { return internalScalar<int16_t> (row, column); }
uint8_t internalByte (edb_dyn_Row row, int32_t column) noexcept { return internalScalar<uint8_t> (row, column); }

// The UTF-16 value is converted before any copy the store made is freed, so the returned string
// owns its characters.
juce::String readText (edb_dyn_Row row, int32_t column)
{
    uint8_t copied = 0;
    const auto* v = static_cast<const char16_t*> (edb_dyn_GetColumnValue_ (row, column, &copied));
    juce::String s = toJuceString (v);
    if (copied != 0)
        DeleteDllHeap (const_cast<char16_t*> (v));
    return s;
}

std::string readText8 (edb_dyn_Row row, int32_t column)
{
    uint8_t copied = 0;
    const auto* v = static_cast<const char*> (edb_dyn_GetColumnValue_ (row, column, &copied));
    std::string s = v != nullptr ? v : "";
    if (copied != 0)
        DeleteDllHeap (const_cast<char*> (v));
    return s;
}

bool textNotEmpty (edb_dyn_Row row, int32_t column)
{
    uint8_t copied = 0;
    const auto* v = static_cast<const char16_t*> (edb_dyn_GetColumnValue_ (row, column, &copied));
    // True only when a value exists and its first unit is not 0; a copy is freed either way.
    const bool notEmpty = v != nullptr && *v != 0;
    if (copied != 0)
        DeleteDllHeap (const_cast<char16_t*> (v));
    return notEmpty;
}

// ---- names ---------------------------------------------------------------------------------------
namespace
{
// Rows are indexed by table id, with the library name in column 0 and the device name in column 1.
// dsql_get_table_name keeps the id within these 21 rows.
const char* const tableNames[21][2] = {
    { "djmdProperty", "djdbProperty" },
    { "djmdContent", "djdbContent" },
    { "djmdGenre", "djdbGenre" },
    { "djmdArtist", "djdbArtist" },
    { "djmdAlbum", "djdbAlbum" },
    { "djmdLabel", "djdbLabel" },
    { "djmdKey", "djdbKey" },
    { "djmdColor", "djdbColor" },
    { "djmdPlaylist", "djdbPlaylist" },
    { "djmdSongPlaylist", "djdbSongPlaylist" },
    { "djmdHotCueBanklist", "djdbHotCueBanklist" },
    { "djmdSongHotCueBanklist", "djdbSongHotCueBanklist" },
    { "djmdHistory", "djdbHistory" },
    { "djmdSongHistory", "djdbSongHistory" },
    { "djmdImage", "djdbImage" },
    { "djmdMixerParam", "djdbMixerParam" },
    { "djmdCue", "djdbHotCueBankPoint" },
    { "djmdSongTagList", "" },
    { "djmdMenuItems", "djdbMenuItems" },
    { "djmdCategory", "djdbCategory" },
    { "djmdSort", "djdbSort" },
};

struct IndexName
{
    int32_t table, number;
    const char* library;
    const char* device;
};

// Searched by table id and index number. A null device name means the device table has no such
// index, and callers such as setOwnerImage then filter rows instead.
const IndexName indexNames[] = {
    { TABLE_CONTENT, INDEX_ID, "idxMasContent", "idxContent" },
    { TABLE_CONTENT, INDEX_NAME, "idxMasContentTitle", "idxContentTitle" },
    { TABLE_GENRE, INDEX_ID, "idxMasGenre", "idxGenre" },
    { TABLE_GENRE, INDEX_NAME, "idxMasGenreName", "idxGenreName" },
    { TABLE_ARTIST, INDEX_ID, "idxMasArtist", "idxArtist" },
    { TABLE_ARTIST, INDEX_NAME, "idxMasArtistName", "idxArtistName" },
    { TABLE_ALBUM, INDEX_ID, "idxMasAlbum", "idxAlbum" },
    { TABLE_ALBUM, INDEX_NAME, "idxMasAlbumName", "idxAlbumName" },
    { TABLE_LABEL, INDEX_ID, "idxMasLabel", "idxLabel" },
    { TABLE_LABEL, INDEX_NAME, "idxMasLabelName", "idxLabelName" },
    { TABLE_KEY, INDEX_ID, "idxMasKey", "idxKey" },
    { TABLE_COLOR, INDEX_ID, "idxMasColor", "idxColor" },
    { TABLE_PLAYLIST, INDEX_ID, "idxMasPlaylist", "idxPlaylist" },
    { TABLE_SONG_PLAYLIST, INDEX_ID, "idxMasSongPlaylist", nullptr },
    { TABLE_SONG_PLAYLIST, INDEX_TRACK_NO, "idxMasSongPlaylistTrackNo", "idxSongPlaylistTrackNo" },
    { TABLE_HOT_CUE_BANKLIST, INDEX_ID, "idxMasHotCueBankList", nullptr },
    { TABLE_SONG_HOT_CUE_BANKLIST, INDEX_ID, "idxMasSongHotCueBankList", nullptr },
    { TABLE_IMAGE, INDEX_ID, "idxMasImage", "idxImage" },
    { TABLE_IMAGE, INDEX_PATH, "idxMasImagePath", "idxImagePath" },
    { TABLE_CUE, INDEX_ID, "idxMasCue", "idxCue" },
    { TABLE_MENU_ITEMS, INDEX_ID, "idxMasMenuItem", "idxMenuItem" },
};

// table must be given, and both outputs are nulled first. A 0 result does not promise a table:
// list kind 3 in the library and any unknown kind return 0 with *table null, while kind 3 on a
// device returns -1.
int listTables (int32_t kind, int32_t listKind, const char** table, const char** index, bool songs) noexcept
{
    if (table == nullptr)
        return -1;
    *table = nullptr;
    if (index != nullptr)
        *index = nullptr;
    int32_t id = -1;
    switch (listKind)
    {
        // songs picks the TABLE_SONG_ variant in place of the list table itself, for playlists
        // (2), hot cue bank lists (4) and histories (5).
        case 2: id = songs ? TABLE_SONG_PLAYLIST : TABLE_PLAYLIST; break;
        case 3: return kind == KIND_LIBRARY ? 0 : -1;
        case 4: id = songs ? TABLE_SONG_HOT_CUE_BANKLIST : TABLE_HOT_CUE_BANKLIST; break;
        case 5: id = songs ? TABLE_SONG_HISTORY : TABLE_HISTORY; break;
        default: return 0;
    }
    *table = dsql_get_table_name (kind, id);
    if (index != nullptr)
        *index = dsql_get_index_name (kind, id, INDEX_ID);
    return 0;
}
}

// Ids outside 0 to 20 give null, and every kind other than KIND_LIBRARY takes the device column.
const char* dsql_get_table_name (int32_t kind, int32_t tableId) noexcept
{
    if (tableId < 0 || tableId > 20)
        return nullptr;
    return tableNames[tableId][kind == KIND_LIBRARY ? 0 : 1];
}

// Searches indexNames in order. A pair with no entry gives null, and so does a null name for the
// kind.
const char* dsql_get_index_name (int32_t kind, int32_t tableId, int32_t indexNumber) noexcept
{
    for (const auto& i : indexNames)
        if (i.table == tableId && i.number == indexNumber)
            return kind == KIND_LIBRARY ? i.library : i.device;
    return nullptr;
}

int dsql_get_list_table (int32_t kind, int32_t listKind, const char** table, const char** index) noexcept
{
    return listTables (kind, listKind, table, index, false);
}

int dsql_get_songlist_table (int32_t kind, int32_t listKind, const char** table, const char** index) noexcept
{
    return listTables (kind, listKind, table, index, true);
}

// Counts lists whose column 5 equals parentId, for list kinds 2 and 4 only. Any other kind, a
// failed section or select, or a failed count gives -1.
int dsql_count_child_lists (int32_t kind, int32_t listKind, int32_t parentId)
{
    if (listKind != 2 && listKind != 4)
        return -1;
    CellarSection section;
    if (! section.entered())
        return -1;
    RowSet rs;
    if (rs.collect (dsql_get_table_name (kind, listKind == 2 ? TABLE_PLAYLIST : TABLE_HOT_CUE_BANKLIST), nullptr,
                    rowFilterParentEquals, &parentId) != 0)
        return -1;
    int32_t n = 0;
    return rs.count (n) == 0 ? n : -1;
}

// Accepts exactly 19 characters in the form YYYY-MM-DD hh:mm:ss, checked position by position:
// dashes at 4 and 7, a space at 10, colons at 13 and 16, and digits everywhere else.
int dsql_parse_date_text (const char* text, int64_t* milliseconds)
{
    if (text == nullptr || std::strlen (text) != 19)
        return -1;
    for (int i = 0; i < 19; ++i)
    {
        const char c = text[i];
        const bool ok = (i == 4 || i == 7) ? c == '-' : i == 10 ? c == ' ' : (i == 13 || i == 16) ? c == ':'
                                                                                                : (c >= '0' && c <= '9');
        if (! ok)
            return -1;
    }
    // Reads len digits starting at position at; for example, num (5, 2) reads the two month
    // digits.
    auto num = [text] (int at, int len) {
        int v = 0;
        for (int i = 0; i < len; ++i)
            v = v * 10 + (text[at + i] - '0');
        return v;
    };
    const int year = num (0, 4), month = num (5, 2), day = num (8, 2);
    const int hour = num (11, 2), minute = num (14, 2), second = num (17, 2);
    // The day is checked only against 31, whatever the month, and the year must be 1970 or later.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return -1;
    if (milliseconds != nullptr)
        *milliseconds = juce::Time (year, month - 1, day, hour, minute, second, 0, true).toMilliseconds();
    return 0;
}

// ---- procedures by kind ---------------------------------------------------------------------------
void packIsrc (const juce::String& code, char16_t (&buffer)[8]) noexcept
{
    // A 12-character code becomes a leading byte of 3 followed by the 12 characters, each cut to
    // its low byte; any other length leaves all 16 bytes at 0. The bytes are then paired low byte
    // first into 8 UTF-16 units, so unit 0 is 3 | (first character << 8).
    uint8_t bytes[16] = {};
    if (code.length() == 12)
    {
        bytes[0] = 3;
        for (int i = 0; i < 12; ++i)
            bytes[1 + i] = uint8_t (code[i]);
    }
    for (int i = 0; i < 8; ++i)
        buffer[i] = char16_t (bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

juce::String unpackIsrc (const char16_t* stored)
{
    if (stored == nullptr)
        return {};
    // The value is byte pairs up to the first zero unit; take its bytes back out.
    uint8_t bytes[16] = {};
    for (int i = 0; i < 8 && stored[i] != 0; ++i)
    {
        bytes[2 * i] = uint8_t (stored[i] & 0xFF);
        bytes[2 * i + 1] = uint8_t (stored[i] >> 8);
    }
    // Anything that does not start with byte 3 followed by exactly 12 nonzero bytes comes back
    // empty, mirroring the layout packIsrc writes.
    if (bytes[0] != 3)
        return {};
    int length = 0;
    while (length < 15 && bytes[1 + length] != 0)
        ++length;
    if (length != 12)
        return {};
    return juce::String (reinterpret_cast<const char*> (bytes + 1), 12);
}

int32_t dsql_add_content (int32_t kind, const RowDataTrack& t)
{
    // Every kind other than KIND_LIBRARY is treated as a device. The UTF-16 copies are made up
    // front, so their buffers live through the procedure call.
    const bool device = kind != KIND_LIBRARY;
    static const std::u16string on = u"ON";
    const auto folder = toDatabaseText (t.filePath), file = toDatabaseText (t.fileName),
               title = toDatabaseText (t.name), comment = toDatabaseText (t.comment),
               stock = toDatabaseText (t.dateAdded), analysis = toDatabaseText (t.analysisFilePath),
               mix = toDatabaseText (t.mixName), release = toDatabaseText (t.releaseDate),
               created = toDatabaseText (t.dateCreated), zelo = toDatabaseText (t.zeloMessage),
               cue = toDatabaseText (t.cueUpdatedStamp), anl = toDatabaseText (t.analysisUpdatedStamp),
               info = toDatabaseText (t.trackInfoUpdatedStamp), lyricist = toDatabaseText (t.lyricist);
    char16_t isrc[8];
    packIsrc (t.isrc, isrc);
    const char16_t* hotCue = t.hotCueAutoLoad != 0 ? on.c_str() : nullptr;
    const char16_t* pub = t.publicFlag != 0 ? on.c_str() : nullptr;
    // The generic lambda passes one argument list to either procedure. For the library,
    // device-only fields are sent as 0 or null: bpm, colour, play count, master ids, analysis path
    // and the update stamps. The device analysis byte is sent with bit 0x40 cleared.
    auto args = [&] (auto proc) {
        return proc (folder.c_str(), file.c_str(), nullptr, title.c_str(), t.artist.id, t.album.id, t.genre.id,
                     device ? t.bpm : 0, int16_t (t.duration), t.trackNumber, t.bitrate, int16_t (t.bitDepth),
                     comment.c_str(), int8_t (t.fileType), int8_t (t.rating), int16_t (t.year), t.remixer.id,
                     t.label.id, t.originalArtist.id, t.key.id, stock.c_str(), device ? int8_t (t.colour.id) : int8_t (0),
                     device ? int16_t (t.playCount) : int16_t (0), 0, device ? t.masterDatabaseId : 0,
                     device ? t.masterContentId : 0, device ? analysis.c_str() : nullptr, nullptr, t.fileSize,
                     int16_t (t.discNumber), t.composer.id, mix.c_str(), t.sampleRate, int8_t (0),
                     device ? int8_t (t.analysedByte & ~0x40) : int8_t (0), release.c_str(), created.c_str(),
                     device ? 0 : 14, nullptr, hotCue, pub, device ? zelo.c_str() : nullptr,
                     device ? cue.c_str() : nullptr, device ? anl.c_str() : nullptr, device ? info.c_str() : nullptr,
                     lyricist.c_str(), isrc);
    };
    return device ? args (DevAddContent_) : args (MstAddContent_);
}

// Each lookup here converts the name and calls the library or device procedure for the kind; the
// converted text lives until the call returns.
int32_t dsql_get_artist_id (int32_t kind, const juce::String& name)
{
    const auto n = toDatabaseText (name);
    return kind == KIND_LIBRARY ? MstGetArtistID_ (n.c_str()) : DevGetArtistID_ (n.c_str());
}

int32_t dsql_get_genre_id (int32_t kind, const juce::String& name)
{
    const auto n = toDatabaseText (name);
    return kind == KIND_LIBRARY ? MstGetGenreID_ (n.c_str()) : DevGetGenreID_ (n.c_str());
}

int32_t dsql_get_label_id (int32_t kind, const juce::String& name)
{
    const auto n = toDatabaseText (name);
    return kind == KIND_LIBRARY ? MstGetLabelID_ (n.c_str()) : DevGetLabelID_ (n.c_str());
}

int32_t dsql_get_key_id (int32_t kind, const juce::String& name)
{
    const auto n = toDatabaseText (name);
    return kind == KIND_LIBRARY ? MstGetKeyID_ (n.c_str()) : DevGetKeyID_ (n.c_str());
}

int32_t dsql_get_album_id (int32_t kind, const juce::String& albumName, int8_t compilation,
                           const juce::String& albumArtistName, int32_t artistId)
{
    const auto a = toDatabaseText (albumName), b = toDatabaseText (albumArtistName);
    return kind == KIND_LIBRARY ? MstGetAlbumID_ (a.c_str(), compilation, b.c_str(), artistId)
                                : DevGetAlbumID_ (a.c_str(), compilation, b.c_str(), artistId);
}

int16_t dsql_set_analysis_data (int32_t kind, int32_t contentId, const juce::String& path)
{
    const auto p = toDatabaseText (path);
    return kind == KIND_LIBRARY ? MstSetAnalysisData_ (contentId, p.c_str()) : DevSetAnalysisData_ (contentId, p.c_str());
}

int16_t dsql_modify_color_comment (int32_t kind, int8_t colourId, const juce::String& comment)
{
    const auto c = toDatabaseText (comment);
    return kind == KIND_LIBRARY ? MstModifyColorComment_ (colourId, c.c_str()) : DevModifyColorComment_ (colourId, c.c_str());
}

int16_t dev_modify_dev_name (const juce::String& name)
{
    const auto n = toDatabaseText (name);
    return DevModifyDevName_ (n.c_str());
}

// version is set only on success, but the text returned by the procedure is freed in every case.
int16_t mst_get_property_info (int32_t* databaseId, int32_t* highestContentId, juce::String& version)
{
    char16_t* text = nullptr;
    const int16_t r = MstGetPropertyInfo_ (databaseId, highestContentId, &text);
    if (r == 0)
        version = toJuceString (text);
    DeleteDllHeap (text);
    return r;
}

// Kinds 1 to 4 and 101 pass through unchanged. Kind 0 becomes -1 when there is an out point and
// stays 0 otherwise, and any other stored kind falls back to 0.
int dsql_map_cue_kind (uint8_t storedKind, bool hasOutPoint) noexcept
{
    switch (storedKind)
    {
        case 1: case 2: case 3: case 4: case 101: return storedKind;
        case 0: return hasOutPoint ? -1 : 0;
        default: return 0;
    }
}

uint8_t dsql_map_hot_cue_kind (uint8_t storedKind) noexcept
{
    switch (storedKind)
    {
        case 1: case 2: case 3: case 4: case 101: return storedKind;
        default: return 0;
    }
}

// An empty path counts as inside. The checks reject embedded null characters, a leading pair of
// slashes or backslashes, and a drive form such as "C:" at the start; a single leading slash is
// allowed.
bool isInsideDeviceRoot (const juce::String& path) noexcept
{
    if (path.isEmpty())
        return true;
    if (path.containsChar (0) || path.startsWith ("//") || path.startsWith ("\\\\"))
        return false;
    if (path.length() >= 2 && path[1] == ':')
        return false;
    juce::StringArray steps;
    // Splitting on both separators catches ".." in either style. For example, "a\..\b" gives the
    // steps a, .., b and is rejected, while "a..b" is a single step and passes.
    steps.addTokens (path, "/\\", "");
    return ! steps.contains ("..");
}

// ---- filters ----------------------------------------------------------------------------------------
uint8_t rowFilterColumnEquals (void* context, edb_dyn_Row row)
{
    // context points at two ints: the column to read and the value it must equal. A missing value
    // reads as 0, so a wanted value of 0 also matches empty columns.
    const auto* c = static_cast<const int32_t*> (context);
    return readInt32 (row, c[0]) == c[1];
}

uint8_t rowFilterIdEquals (void* context, edb_dyn_Row row)
{
    return internalInt32 (row, 0) == *static_cast<const int32_t*> (context);
}

// Works like rowFilterIdEquals, but on column 5, which dsql_count_child_lists compares with the
// parent id.
uint8_t rowFilterParentEquals (void* context, edb_dyn_Row row)
{
    return internalInt32 (row, 5) == *static_cast<const int32_t*> (context);
}

uint8_t rowFilterKeyAndCol2 (void* context, edb_dyn_Row row)
{
    const auto* c = static_cast<const int32_t*> (context);
    return readInt32 (row, 0) == c[0] && readInt32 (row, 2) == c[1];
}

uint8_t rowFilterEitherColumn (void* context, edb_dyn_Row row)
{
    // context holds a value for column 0 and one for column 1, and a zero disables its test. A row
    // passes when either enabled test matches, and no row passes when both values are 0.
    const auto* c = static_cast<const int32_t*> (context);
    return (c[0] != 0 && internalInt32 (row, 0) == c[0]) || (c[1] != 0 && internalInt32 (row, 1) == c[1]);
}
}
