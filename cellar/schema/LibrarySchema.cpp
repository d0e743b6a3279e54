/*
 * Describes the library database as constant data: 36 tables spread over the master store, memory
 * and the extension store, plus 27 single-column indexes, bundled into one SchemaDefinition that
 * librarySchema hands out. Table order fixes the bound-table numbers, so the master tables come
 * first, then the unbound work tables, then the extension tables. The static_asserts tie the
 * column lists that procedures read by number to their enumerations in ColumnNumbers.h. The
 * content, cue, list and other shared layouts are the same named arrays the device schema uses, so
 * a change to one of them alters both databases.
 */
#include "cellar/schema/LibrarySchema.h"

#include "cellar/schema/ColumnNumbers.h"
#include "cellar/schema/TwinColumns.h"

namespace cellar::schema
{
namespace
{
// The in-memory store name, which the device schema's DJDBTRACKCUE also uses. Every table placed
// here is declared with bound set to false.
constexpr const char* MEMORY = "DEFAULT";

// ---- master tables ---------------------------------------------------------------------
constexpr ColumnDef PROPERTY_COLUMNS[] = {
    { "DBID", "INT32" }, { "CONTENTID_MAX", "INT32" }, { "DBVERSION", "NVARCHAR" } };
// DJMDSONGTAGLIST is numbered by col::songtaglist. TRACKNO is 16-bit, so a reader must take two
// bytes, as intColumns does for its INT16 family.
constexpr ColumnDef SONG_TAGLIST_COLUMNS[] = {
    { "CONTENTID", "INT32" }, { "TRACKNO", "INT16" }, { "RESERVED", "INT32" } };

// ---- work tables -------------------------------------------------------------------------
constexpr ColumnDef SORTMENU_COLUMNS[] = {
    { "IDMEDIA", "INT8" }, { "ID", "INT16" }, { "NAME", "NVARCHAR" }, { "CLASS", "INT8" },
    { "SEQ", "INT8" }, { "DISABLE", "INT8" } };
// SLOW and FAST are FLOAT64, unlike the integer and text columns of the other work tables.
constexpr ColumnDef BPMRANGE_COLUMNS[] = {
    { "ID", "INT8" }, { "NAME", "NVARCHAR" }, { "SLOW", "FLOAT64" }, { "FAST", "FLOAT64" } };
/** The only columns of the library with defaults: RK 0 and RV the empty text. */
constexpr ColumnDef LEFTBUF_COLUMNS[] = {
    { "CONDITION", "INT32" }, { "C", "INT8" }, { "K", "INT32" }, { "V", "NVARCHAR" },
    { "RC", "INT8" }, { "RK", "INT32", ColumnDefault::zero }, { "RV", "NVARCHAR", ColumnDefault::emptyText },
    { "TR", "INT32" }, { "SORTSTR0", "NVARCHAR" }, { "SORTINT32", "INT32" },
    { "SORTSTR1", "NVARCHAR" }, { "SORTSTR2", "NVARCHAR" }, { "DESCEND", "BIT8" },
    { "IMAGEID", "INT32" } };
// DJMDWORKCATEGORYSORT repeats the first four DJMDLEFTBUF columns and TR, but without defaults.
constexpr ColumnDef WORKCATEGORYSORT_COLUMNS[] = {
    { "CONDITION", "INT32" }, { "C", "INT8" }, { "K", "INT32" }, { "V", "NVARCHAR" }, { "TR", "INT32" } };
// DJMDTRACKSORT has no enumeration in ColumnNumbers.h, so no count is asserted; a reader
// addressing it by number relies on this order alone.
constexpr ColumnDef TRACKSORT_COLUMNS[] = {
    { "CONTENTID", "INT32" }, { "TITLE", "NVARCHAR" }, { "SORTSTR", "NVARCHAR" },
    { "SORTPARAM", "INT32" }, { "BRWSTYPE", "INT8" }, { "MEDIATYPE", "INT8" }, { "IMAGEID", "INT32" } };
// DJMDTMPKEYVALUE is also unchecked by any static_assert, so its eight positions are fixed only by
// this list.
constexpr ColumnDef TMPKEYVALUE_COLUMNS[] = {
    { "CONDITION", "INT32" }, { "K", "INT32" }, { "V", "NVARCHAR" }, { "V2", "NVARCHAR" },
    { "V3", "NVARCHAR" }, { "V4", "NVARCHAR" }, { "TRACK", "INT32" }, { "IMAGEID", "INT32" } };
// Same layout as the device song-history list and checked against col::songhistory below, because
// both tables are addressed with those numbers.
constexpr ColumnDef SONG_HISTORY_COLUMNS[] = {
    { "HISTORYID", "INT32" }, { "SEQ", "INT16" }, { "CONTENTID", "INT32" }, { "ONAIR", "INT8" } };

// ---- extension tables --------------------------------------------------------------------
constexpr ColumnDef RECOMMENDLIKE_COLUMNS[] = {
    { "CONTENTID1", "INT32" }, { "CONTENTID2", "INT32" }, { "LIKERATE", "INT8" },
    { "RESERVED1", "BIT8" }, { "RESERVED2", "BIT16" }, { "DATACREATEDH", "BIT32" },
    { "DATACREATEDL", "BIT32" }, { "RESERVED3", "NVARCHAR" } };
// DJEDHISTORY mixes BIT32 ids with an NVARCHAR name and a VARCHAR DATECREATED, the only VARCHAR
// column in this file.
constexpr ColumnDef EXT_HISTORY_COLUMNS[] = {
    { "ID", "BIT32" }, { "SEQ", "BIT32" }, { "NAME", "NVARCHAR" }, { "ATTRIBUTE", "BIT8" },
    { "RESERVED1", "BIT8" }, { "RESERVED2", "BIT16" }, { "PARENTID", "BIT32" },
    { "DATECREATED", "VARCHAR" }, { "RESERVED3", "BIT32" }, { "RESERVED4", "NVARCHAR" } };
// CONTENTID is INT32 as in the content tables, while HISTORYID and TRACKNO are BIT32.
constexpr ColumnDef EXT_SONG_HISTORY_COLUMNS[] = {
    { "HISTORYID", "BIT32" }, { "CONTENTID", "INT32" }, { "TRACKNO", "BIT32" }, { "RESERVED4", "NVARCHAR" } };
// DJEDMYTAG has the DJEDHISTORY layout without DATECREATED, which leaves nine columns.
constexpr ColumnDef MYTAG_COLUMNS[] = {
    { "ID", "BIT32" }, { "SEQ", "BIT32" }, { "NAME", "NVARCHAR" }, { "ATTRIBUTE", "BIT8" },
    { "RESERVED1", "BIT8" }, { "RESERVED2", "BIT16" }, { "PARENTID", "BIT32" },
    { "RESERVED3", "BIT32" }, { "RESERVED4", "NVARCHAR" } };
// Links tags to content. Both columns get a hash index below with UNIQUE=F, so lookups can start
// from either side.
constexpr ColumnDef SONG_MYTAG_COLUMNS[] = {
    { "MYTAGID", "BIT32" }, { "CONTENTID", "INT32" }, { "RESERVED1", "BIT32" }, { "RESERVED2", "NVARCHAR" } };
// Keyed by CUEID and indexed by IDXEXTCUEOPTION; COLOR and COMMNT are the only named data columns.
constexpr ColumnDef CUEOPTION_COLUMNS[] = {
    { "CUEID", "INT32" }, { "COLOR", "BIT8" }, { "RESERVED1", "BIT8" }, { "RESERVED2", "BIT16" },
    { "COMMNT", "NVARCHAR" }, { "RESERVED3", "BIT32" }, { "RESERVED4", "BIT32" },
    { "RESERVED5", "BIT32" }, { "RESERVED6", "BIT32" }, { "RESERVED7", "BIT32" } };
// Everything but CONTENTID is reserved: five BIT32 columns, then five NVARCHAR columns.
constexpr ColumnDef CONTENTOPTION_COLUMNS[] = {
    { "CONTENTID", "INT32" }, { "RESERVED1", "BIT32" }, { "RESERVED2", "BIT32" },
    { "RESERVED3", "BIT32" }, { "RESERVED4", "BIT32" }, { "RESERVED5", "BIT32" },
    { "RESERVEDSTRING1", "NVARCHAR" }, { "RESERVEDSTRING2", "NVARCHAR" },
    { "RESERVEDSTRING3", "NVARCHAR" }, { "RESERVEDSTRING4", "NVARCHAR" },
    { "RESERVEDSTRING5", "NVARCHAR" } };
// DBVERSION sits at position 6, after the five reserved numbers, whereas DJMDPROPERTY holds it
// third.
constexpr ColumnDef DBPROPERTYOPTION_COLUMNS[] = {
    { "MASTERDBID", "BIT32" }, { "RESERVED1", "BIT32" }, { "RESERVED2", "BIT32" },
    { "RESERVED3", "BIT32" }, { "RESERVED4", "BIT32" }, { "RESERVED5", "BIT32" },
    { "DBVERSION", "NVARCHAR" }, { "RESERVEDSTRING1", "NVARCHAR" }, { "RESERVEDSTRING2", "NVARCHAR" },
    { "RESERVEDSTRING3", "NVARCHAR" }, { "RESERVEDSTRING4", "NVARCHAR" },
    { "RESERVEDSTRING5", "NVARCHAR" } };
// TABLEKIND and TABLEID lead the row, and no index names this table.
constexpr ColumnDef GENERALOPTION_COLUMNS[] = {
    { "TABLEKIND", "BIT32" }, { "TABLEID", "BIT32" }, { "RESERVED1", "BIT32" },
    { "RESERVED2", "BIT32" }, { "RESERVED3", "BIT32" }, { "RESERVED4", "BIT32" },
    { "RESERVEDSTRING1", "NVARCHAR" }, { "RESERVEDSTRING2", "NVARCHAR" },
    { "RESERVEDSTRING3", "NVARCHAR" } };

// DJMDPROPERTY's three columns must match col::mstproperty, or the build stops.
static_assert (countOf (PROPERTY_COLUMNS) == col::mstproperty::COUNT);
static_assert (countOf (SONG_TAGLIST_COLUMNS) == col::songtaglist::COUNT);
// Kept in step with the device copy through the shared col::songhistory count.
static_assert (countOf (SONG_HISTORY_COLUMNS) == col::songhistory::COUNT);
// DJMDLEFTBUF has no enumeration, so its count of 14 is fixed here directly; adding a column means
// changing this number too.
static_assert (countOf (LEFTBUF_COLUMNS) == 14);

// Creation order: master 21-39, work tables (numbered apart), extension 40-48. Append only.
constexpr TableDef TABLES[] = {
    tableOf ("DJMDPROPERTY",           MASTER_STORE,   true,  PROPERTY_COLUMNS),
    tableOf ("DJMDCONTENT",            MASTER_STORE,   true,  CONTENT_COLUMNS),
    tableOf ("DJMDGENRE",              MASTER_STORE,   true,  ID_NAME_COLUMNS),
    tableOf ("DJMDARTIST",             MASTER_STORE,   true,  ARTIST_COLUMNS),
    tableOf ("DJMDALBUM",              MASTER_STORE,   true,  ALBUM_COLUMNS),
    tableOf ("DJMDLABEL",              MASTER_STORE,   true,  ID_NAME_COLUMNS),
    tableOf ("DJMDKEY",                MASTER_STORE,   true,  KEY_COLUMNS),
    tableOf ("DJMDCOLOR",              MASTER_STORE,   true,  COLOR_COLUMNS),
    tableOf ("DJMDPLAYLIST",           MASTER_STORE,   true,  LIST_COLUMNS),
    tableOf ("DJMDSONGPLAYLIST",       MASTER_STORE,   true,  SONG_PLAYLIST_COLUMNS),
    tableOf ("DJMDHOTCUEBANKLIST",     MASTER_STORE,   true,  LIST_COLUMNS),
    tableOf ("DJMDSONGHOTCUEBANKLIST", MASTER_STORE,   true,  SONG_HOTCUEBANKLIST_COLUMNS),
    tableOf ("DJMDIMAGE",              MASTER_STORE,   true,  IMAGE_COLUMNS),
    tableOf ("DJMDMIXERPARAM",         MASTER_STORE,   true,  MIXERPARAM_COLUMNS),
    tableOf ("DJMDCUE",                MASTER_STORE,   true,  CUE_COLUMNS),
    tableOf ("DJMDSONGTAGLIST",        MASTER_STORE,   true,  SONG_TAGLIST_COLUMNS),
    tableOf ("DJMDMENUITEMS",          MASTER_STORE,   true,  MENUITEM_COLUMNS),
    tableOf ("DJMDCATEGORY",           MASTER_STORE,   true,  CATEGORY_COLUMNS),
    tableOf ("DJMDSORT",               MASTER_STORE,   true,  SORT_COLUMNS),

    tableOf ("DJMDSORTMENU",           MEMORY,         false, SORTMENU_COLUMNS),
    tableOf ("DJMDBPMRANGE",           MEMORY,         false, BPMRANGE_COLUMNS),
    tableOf ("DJMDLEFTBUF",            MEMORY,         false, LEFTBUF_COLUMNS),
    tableOf ("DJMDWORKCATEGORYSORT",   MEMORY,         false, WORKCATEGORYSORT_COLUMNS),
    tableOf ("DJMDTRACKSORT",          MEMORY,         false, TRACKSORT_COLUMNS),
    tableOf ("DJMDTMPKEYVALUE",        MEMORY,         false, TMPKEYVALUE_COLUMNS),
    tableOf ("DJMDHISTORY",            MEMORY,         false, ID_NAME_COLUMNS),
    tableOf ("DJMDSONGHISTORY",        MEMORY,         false, SONG_HISTORY_COLUMNS),

    tableOf ("DJEDRECOMMENDLIKE",      EXTENDED_STORE, true,  RECOMMENDLIKE_COLUMNS),
    tableOf ("DJEDHISTORY",            EXTENDED_STORE, true,  EXT_HISTORY_COLUMNS),
    tableOf ("DJEDSONGHISTORY",        EXTENDED_STORE, true,  EXT_SONG_HISTORY_COLUMNS),
    tableOf ("DJEDMYTAG",              EXTENDED_STORE, true,  MYTAG_COLUMNS),
    tableOf ("DJEDSONGMYTAG",          EXTENDED_STORE, true,  SONG_MYTAG_COLUMNS),
    tableOf ("DJEDCUEOPTION",          EXTENDED_STORE, true,  CUEOPTION_COLUMNS),
    tableOf ("DJEDCONTENTOPTION",      EXTENDED_STORE, true,  CONTENTOPTION_COLUMNS),
    tableOf ("DJEDDBPROPERTYOPTION",   EXTENDED_STORE, true,  DBPROPERTYOPTION_COLUMNS),
    tableOf ("DJEDGENERALOPTION",      EXTENDED_STORE, true,  GENERALOPTION_COLUMNS),
};

// Option text shared by the unique ID indexes on DJMDCONTENT, DJMDIMAGE and DJMDCUE.
constexpr const char* UNIQUE_IDS_5987 = "MAJ=5987,UNIQUE=T";
// The UNIQUE=F form, used by all five extension indexes.
constexpr const char* SHARED_KEYS_5987 = "MAJ=5987,UNIQUE=F";

// Master indexes come first, then the one on the work table DJMDLEFTBUF, whose option text alone
// carries MIN, then the extension indexes. Three of the master hash indexes, on SONGPLAYLIST,
// HOTCUEBANKLIST and SONGHOTCUEBANKLIST, carry UNIQUE=F.
constexpr IndexDef INDEXES[] = {
    { "IDXMASCONTENT",             "DJMDCONTENT",            "ID",               "HashMasContent",            UNIQUE_IDS_5987 },
    { "IDXMASGENRE",               "DJMDGENRE",              "ID",               "HashMasGenre",              "MAJ=23,UNIQUE=T" },
    { "IDXMASARTIST",              "DJMDARTIST",             "ID",               "HashMasArtist",             "MAJ=107,UNIQUE=T" },
    { "IDXMASALBUM",               "DJMDALBUM",              "ID",               "HashMasAlbum",              "MAJ=11,UNIQUE=T" },
    { "IDXMASCONTENTTITLE",        "DJMDCONTENT",            "TITLE",            "AVLTreeMasContentTitle",    "" },
    { "IDXMASGENRENAME",           "DJMDGENRE",              "NAME",             "AVLTreeMasGenreName",       "" },
    { "IDXMASARTISTNAME",          "DJMDARTIST",             "NAME",             "AVLTreeMasArtistName",      "" },
    { "IDXMASALBUMNAME",           "DJMDALBUM",              "NAME",             "AVLTreeMasAlbumName",       "" },
    { "IDXMASLABELNAME",           "DJMDLABEL",              "NAME",             "AVLTreeMasLabelName",       "" },
    { "IDXMASIMAGEPATH",           "DJMDIMAGE",              "PATH",             "AVLTreeMasImagePath",       "" },
    { "IDXMASSONGPLAYLISTTRACKNO", "DJMDSONGPLAYLIST",       "TRACKNO",          "AVLTreeMasTrackNo",         "" },
    { "IDXMASMENUITEM",            "DJMDMENUITEMS",          "ID",               "HashMasMenuItem",           "MAJ=11,UNIQUE=T" },
    { "IDXMASKEY",                 "DJMDKEY",                "ID",               "HashMasKey",                "MAJ=7,UNIQUE=T" },
    { "IDXMASCOLOR",               "DJMDCOLOR",              "ID",               "HashMasColor",              "MAJ=7,UNIQUE=T" },
    { "IDXMASPLAYLIST",            "DJMDPLAYLIST",           "ID",               "HashMasPlaylist",           "MAJ=31,UNIQUE=T" },
    { "IDXMASSONGPLAYLIST",        "DJMDSONGPLAYLIST",       "PLAYLISTID",       "HashMasSongPlaylist",       "MAJ=31,UNIQUE=F" },
    { "IDXMASLABEL",               "DJMDLABEL",              "ID",               "HashMasLabel",              "MAJ=11,UNIQUE=T" },
    { "IDXMASIMAGE",               "DJMDIMAGE",              "ID",               "HashMasImage",              UNIQUE_IDS_5987 },
    { "IDXMASHOTCUEBANKLIST",      "DJMDHOTCUEBANKLIST",     "ID",               "HashMasHotCueBankList",     "MAJ=23,UNIQUE=F" },
    { "IDXMASSONGHOTCUEBANKLIST",  "DJMDSONGHOTCUEBANKLIST", "HOTCUEBANKLISTID", "HashMasSongHotCueBankList", "MAJ=97,UNIQUE=F" },
    { "IDXMASCUE",                 "DJMDCUE",                "ID",               "HashMasCue",                UNIQUE_IDS_5987 },
    { "IDXMASLEFTBUFCOND",         "DJMDLEFTBUF",            "CONDITION",        "SHashMasLeftBufCond",       "MAJ=307,MIN=127,UNIQUE=F" },
    { "IDXEXTRECLIKECONTENTID1",   "DJEDRECOMMENDLIKE",      "CONTENTID1",       "HashExtRecLikeContentID1",  SHARED_KEYS_5987 },
    { "IDXEXTRECLIKECONTENTID2",   "DJEDRECOMMENDLIKE",      "CONTENTID2",       "HashExtRecLikeContentID2",  SHARED_KEYS_5987 },
    { "IDXEXTSONGMYTAGMYTAGID",    "DJEDSONGMYTAG",          "MYTAGID",          "HashExtSongMyTagMyTagID",   SHARED_KEYS_5987 },
    { "IDXEXTSONGMYTAGCONTENTID",  "DJEDSONGMYTAG",          "CONTENTID",        "HashExtSongMyTagContentID", SHARED_KEYS_5987 },
    { "IDXEXTCUEOPTION",           "DJEDCUEOPTION",          "CUEID",            "HashExtCueOption",          SHARED_KEYS_5987 },
};

// Fixed at compile time like the device schema, so obtaining it costs nothing at start-up.
constexpr SchemaDefinition SCHEMA = schemaOf (TABLES, INDEXES);
// 19 master, 8 work and 9 extension tables. The master run must stay 19 long for the extension
// tables to keep the numbers 40 to 48.
static_assert (countOf (TABLES) == 36);
// 21 indexes on master tables, 1 on DJMDLEFTBUF and 5 on extension tables.
static_assert (countOf (INDEXES) == 27);
}

// Returns the static definition, valid for the whole run.
const SchemaDefinition& librarySchema() noexcept { return SCHEMA; }
}
