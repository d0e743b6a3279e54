#pragma once
#include <juce_core/juce_core.h>

#include "cellar/include/cellar/Cellar.h"
#include "library/model/DatabaseText.h"
#include "library/model/RowDataTrack.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

/*  CellarAccess.h: how every library-database function reaches Cellar.

    Database kind: 0 the library ("Master" in failure lines), 1 the device export database
    ("Device"). A function carries its own name and writes it, followed directly by a failure
    text, to the debugger output; it returns 0, the engine's negative code, or -1 for its own
    refusals.

    Rules every function keeps:
    (1) Every engine call runs inside section 0 (CellarSection); a function that cannot enter
        it writes its line and returns without touching its out-arguments.
    (2) A change of more than one row runs inside one Transaction: auto-commit off, commit or
        roll back, auto-commit restored. A Transaction opened while auto-commit is already off
        belongs to an outer one and leaves the commit to it, so the outer change stays whole.
    (3) Row sets are closed before a commit or roll-back (which would close them anyway), and
        never outlive the section bracket. Texts the engine copies are freed at once.  */
namespace db
{
constexpr int32_t KIND_LIBRARY = 0;
constexpr int32_t KIND_DEVICE = 1;

/** Writes name + text (+ "Master"/"Device" when kind is 0 or 1) to the debugger output. */
void writeFailureLine (const char* name, const char* text, int32_t kind = -1);
/** Writes a text of its own to the debugger output. */
void writeDebugLine (const juce::String& text);

/** The failure texts written when section 0 cannot be entered; both spellings are in use. */
constexpr const char* SECTION_FAILED = "edb_dyn_CriticalSectionOn ERROR";
constexpr const char* SECTION_FAILED_SPACED = " edb_dyn_CriticalSectionOn ERROR";

/** Section 0 (or 1) of the engine for the guard's lifetime. */
class CellarSection
{
public:
    explicit CellarSection (int32_t section = 0) noexcept;
    /** Section 0; when it cannot be entered, writes name + failureText before entered() says so. */
    explicit CellarSection (const char* name, const char* failureText = SECTION_FAILED);
    ~CellarSection();
    CellarSection (const CellarSection&) = delete;
    CellarSection& operator= (const CellarSection&) = delete;

    bool entered() const noexcept { return held; }
    int32_t error() const noexcept { return code; }
    /** Leaves the section early (once). */
    void leave() noexcept;

private:
    int32_t section;
    int32_t code;
    bool held;
};

/** The transaction bracket. finish() commits when the result is 0 and rolls back otherwise,
    writing name + " ERROR" on a roll-back; it returns the final result. Held inside a section. */
class Transaction
{
public:
    Transaction() noexcept;
    ~Transaction();
    Transaction (const Transaction&) = delete;
    Transaction& operator= (const Transaction&) = delete;

    int32_t finish (int32_t result, const char* name);

private:
    uint8_t saved = 1;
    bool outermost = true;
    bool done = false;
};

/** A row set closed when the holder goes. */
class RowSet
{
public:
    RowSet() = default;
    ~RowSet() { close(); }
    RowSet (const RowSet&) = delete;
    RowSet& operator= (const RowSet&) = delete;

    edb_dyn_RowSet get() const noexcept { return handle; }
    explicit operator bool() const noexcept { return handle != nullptr; }
    void reset (edb_dyn_RowSet h) noexcept { close(); handle = h; }
    void close() noexcept
    {
        if (handle != nullptr)
            edb_dyn_CloseRowSet_ (handle);
        handle = nullptr;
    }

    /** Collected select (index with "=" and the keys, and/or filter; neither: all rows).
        Returns 0, the engine's code, or -1 when no handle came back. */
    int32_t collect (const char* table, const char* index, edb_dyn_RowFilter filter, void* context,
                     const std::vector<int32_t>& keys = {}, const char* op = "=");
    /** Cursor select with the same arguments. */
    int32_t cursor (const char* table, const char* index, edb_dyn_RowFilter filter, void* context,
                    const std::vector<int32_t>& keys = {}, const char* op = "=");
    /** Number of rows of a collected set: 0 or the code; a negative count gives -1. */
    int32_t count (int32_t& rows);
    /** Sorts by the columns in turn, ascending unless up says otherwise. */
    int32_t sort (std::initializer_list<int32_t> columns, std::initializer_list<uint8_t> up = {});
    /** The next row or null; *error 0 at the end. */
    edb_dyn_Row next (int32_t& error);

private:
    /** collect() when collected, else cursor(). */
    int32_t select (bool collected, const char* table, const char* index, edb_dyn_RowFilter filter, void* context,
                    const std::vector<int32_t>& keys, const char* op);

    edb_dyn_RowSet handle = nullptr;
};

/** The common collected read, in section 0: the table's rows (through filter and context; no
    filter: all rows), counted, sorted by the columns when there are more than sortAbove rows,
    each handed to perRow in turn. Writes name + SECTION_FAILED and returns the section's code
    when the section cannot be entered; otherwise writes name + " Select ERROR" on any failure.
    Returns 0, the engine's code, or -1 when a row is missing. */
int32_t selectRows (const char* name, const char* table, edb_dyn_RowFilter filter, void* context,
                    std::initializer_list<int32_t> sortColumns, const std::function<void (edb_dyn_Row)>& perRow,
                    int32_t sortAbove = 0);
/** The same read without the count: the rows sorted by the columns (if any), read to the end of
    the set. Failure lines and results as for selectRows, except that the end of the set is the
    engine's code (0 when no row is missing). */
int32_t selectAllRows (const char* name, const char* table, edb_dyn_RowFilter filter, void* context,
                       std::initializer_list<int32_t> sortColumns, const std::function<void (edb_dyn_Row)>& perRow);

// ---- column values -------------------------------------------------------------------------
int32_t readInt32 (edb_dyn_Row row, int32_t column) noexcept;
int16_t readInt16 (edb_dyn_Row row, int32_t column) noexcept;
uint8_t readByte (edb_dyn_Row row, int32_t column) noexcept;
/** Integer columns read internally (inside filters): no conversion, no copy. */
int32_t internalInt32 (edb_dyn_Row row, int32_t column) noexcept;
int16_t internalInt16 (edb_dyn_Row row, int32_t column) noexcept;
uint8_t internalByte (edb_dyn_Row row, int32_t column) noexcept;
/** A UTF-16 text column as a String (the copy is freed). */
juce::String readText (edb_dyn_Row row, int32_t column);
/** An 8-bit text column (the copy is freed). */
std::string readText8 (edb_dyn_Row row, int32_t column);
/** True when the text column holds a non-empty text. */
bool textNotEmpty (edb_dyn_Row row, int32_t column);

// ---- tables and indexes by kind -----------------------------------------------------------
enum TableId : int32_t
{
    TABLE_PROPERTY = 0, TABLE_CONTENT = 1, TABLE_GENRE = 2, TABLE_ARTIST = 3, TABLE_ALBUM = 4, TABLE_LABEL = 5,
    TABLE_KEY = 6, TABLE_COLOR = 7, TABLE_PLAYLIST = 8, TABLE_SONG_PLAYLIST = 9, TABLE_HOT_CUE_BANKLIST = 10,
    TABLE_SONG_HOT_CUE_BANKLIST = 11, TABLE_HISTORY = 12, TABLE_SONG_HISTORY = 13, TABLE_IMAGE = 14,
    TABLE_MIXER_PARAM = 15, TABLE_CUE = 16, TABLE_SONG_TAG_LIST = 17, TABLE_MENU_ITEMS = 18, TABLE_CATEGORY = 19,
    TABLE_SORT = 20
};
enum IndexNumber : int32_t { INDEX_ID = 0, INDEX_NAME = 1, INDEX_PATH = 2, INDEX_TRACK_NO = 3 };

const char* dsql_get_table_name (int32_t kind, int32_t tableId) noexcept;
const char* dsql_get_index_name (int32_t kind, int32_t tableId, int32_t indexNumber) noexcept;
int dsql_get_list_table (int32_t kind, int32_t listKind, const char** table, const char** index) noexcept;
int dsql_get_songlist_table (int32_t kind, int32_t listKind, const char** table, const char** index) noexcept;
int dsql_count_child_lists (int32_t kind, int32_t listKind, int32_t parentId);
int dsql_parse_date_text (const char* text, int64_t* milliseconds);

// ---- procedures wrapped by kind (called inside the controller's own bracket) ---------------
int32_t dsql_add_content (int32_t kind, const RowDataTrack& track);
int32_t dsql_get_artist_id (int32_t kind, const juce::String& name);
int32_t dsql_get_genre_id (int32_t kind, const juce::String& name);
int32_t dsql_get_label_id (int32_t kind, const juce::String& name);
int32_t dsql_get_key_id (int32_t kind, const juce::String& name);
int32_t dsql_get_album_id (int32_t kind, const juce::String& albumName, int8_t compilation,
                        const juce::String& albumArtistName, int32_t artistId);
int16_t dsql_set_analysis_data (int32_t kind, int32_t contentId, const juce::String& path);
int16_t dsql_modify_color_comment (int32_t kind, int8_t colourId, const juce::String& comment);
int16_t dev_modify_dev_name (const juce::String& name);
int16_t mst_get_property_info (int32_t* databaseId, int32_t* highestContentId, juce::String& version);

int dsql_map_cue_kind (uint8_t storedKind, bool hasOutPoint) noexcept;
uint8_t dsql_map_hot_cue_kind (uint8_t storedKind) noexcept;

/** The 16-byte packed ISRC of RESERVED9: byte 0 is 3 and bytes 1-12 the code when the code is
    exactly 12 characters, else all zero. */
void packIsrc (const juce::String& code, char16_t (&buffer)[8]) noexcept;
/** The code back from a stored RESERVED9 value (empty unless it is a packed 12-character code). */
juce::String unpackIsrc (const char16_t* stored);

// ---- device paths ----------------------------------------------------------------------------
/** True when a path read from a device database stays below the device root: no ".." step,
    no drive letter, no "//" or "\\" share, no NUL. Empty paths count as inside. */
bool isInsideDeviceRoot (const juce::String& path) noexcept;

// ---- row filters shared by the functions -----------------------------------------------------
/** {column, value}: col[column] == value. */
uint8_t rowFilterColumnEquals (void* context, edb_dyn_Row row);
/** {value}: col 0 == value. */
uint8_t rowFilterIdEquals (void* context, edb_dyn_Row row);
/** {value}: col 5 (PARENTID of list tables) == value. */
uint8_t rowFilterParentEquals (void* context, edb_dyn_Row row);
/** {key, value}: col 0 == key and col 2 == value. */
uint8_t rowFilterKeyAndCol2 (void* context, edb_dyn_Row row);
/** {a, b}: (a != 0 and col 0 == a) or (b != 0 and col 1 == b). */
uint8_t rowFilterEitherColumn (void* context, edb_dyn_Row row);
}
