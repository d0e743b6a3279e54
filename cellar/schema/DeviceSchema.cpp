/*
 * Describes the device export database as constant data: 21 tables with their column lists and 18
 * single-column indexes, bundled into one SchemaDefinition that deviceSchema hands out by
 * reference. The static_asserts tie each column list to its enumeration in ColumnNumbers.h, so a
 * column added to one but not the other stops the build instead of silently shifting the numbers
 * that procedures use. Nothing here creates anything: createSchema walks such a definition in
 * order, tables first and then indexes, and table order decides the bound-table numbers.
 */
#include "cellar/schema/DeviceSchema.h"

#include "cellar/schema/ColumnNumbers.h"
#include "cellar/schema/TwinColumns.h"

namespace cellar::schema
{
namespace
{
// Must match col::songhistory in count and order, because procedures address these columns by
// number.
constexpr ColumnDef SONG_HISTORY_COLUMNS[] = {
    { "HISTORYID", "INT32" }, { "SEQ", "INT16" }, { "CONTENTID", "INT32" }, { "ONAIR", "INT8" } };

// DJDBPROPERTY has six columns numbered by col::devproperty, a different layout from the library's
// three-column DJMDPROPERTY.
constexpr ColumnDef PROPERTY_COLUMNS[] = {
    { "DEVNAME", "NVARCHAR" }, { "DBVERSION", "NVARCHAR" }, { "SONGNUMBER", "INT32" },
    { "DATECREATED", "NVARCHAR" }, { "COLORID", "INT8" }, { "PROTECTED", "INT8" } };

/** DJDBTRACKCUE: the cue columns, the first one named CUEID. */
constexpr ColumnDef TRACKCUE_COLUMNS[] = {
    { "CUEID", "INT32" },       { "CONTENTID", "INT32" },   { "INMSEC", "INT32" },
    { "INFRAME", "INT32" },     { "INMPEGFRAME", "INT32" }, { "INMPEGABS", "INT32" },
    { "OUTMSEC", "INT32" },     { "OUTFRAME", "INT32" },    { "OUTMPEGFRAME", "INT32" },
    { "OUTMPEGABS", "INT32" },  { "KIND", "INT8" } };

// Content is pinned at 50 on both sides, so a column cannot be added to only the enumeration or
// only the list.
static_assert (countOf (CONTENT_COLUMNS) == 50 && col::content::COUNT == 50);
// Both cue layouts share the col::cue numbering. TRACKCUE differs only in the name of its first
// column, so col::cue::ID addresses CUEID there.
static_assert (countOf (CUE_COLUMNS) == col::cue::COUNT && countOf (TRACKCUE_COLUMNS) == col::cue::COUNT);
// Playlists and hot cue bank lists both use LIST_COLUMNS, so this one check covers both tables.
static_assert (countOf (LIST_COLUMNS) == col::list::COUNT);
static_assert (countOf (ALBUM_COLUMNS) == col::album::COUNT);
static_assert (countOf (PROPERTY_COLUMNS) == col::devproperty::COUNT);
static_assert (countOf (SONG_HISTORY_COLUMNS) == col::songhistory::COUNT);
static_assert (countOf (SORT_COLUMNS) == col::sort::COUNT && countOf (CATEGORY_COLUMNS) == col::category::COUNT);

// Creation order = table number (1 to 20). Append only.
constexpr TableDef TABLES[] = {
    tableOf ("DJDBCONTENT",            DEVICE_STORE, true,  CONTENT_COLUMNS),
    tableOf ("DJDBGENRE",              DEVICE_STORE, true,  ID_NAME_COLUMNS),
    tableOf ("DJDBARTIST",             DEVICE_STORE, true,  ARTIST_COLUMNS),
    tableOf ("DJDBALBUM",              DEVICE_STORE, true,  ALBUM_COLUMNS),
    tableOf ("DJDBLABEL",              DEVICE_STORE, true,  ID_NAME_COLUMNS),
    tableOf ("DJDBKEY",                DEVICE_STORE, true,  KEY_COLUMNS),
    tableOf ("DJDBCOLOR",              DEVICE_STORE, true,  COLOR_COLUMNS),
    tableOf ("DJDBPLAYLIST",           DEVICE_STORE, true,  LIST_COLUMNS),
    tableOf ("DJDBSONGPLAYLIST",       DEVICE_STORE, true,  SONG_PLAYLIST_COLUMNS),
    tableOf ("DJDBHOTCUEBANKLIST",     DEVICE_STORE, true,  LIST_COLUMNS),
    tableOf ("DJDBSONGHOTCUEBANKLIST", DEVICE_STORE, true,  SONG_HOTCUEBANKLIST_COLUMNS),
    tableOf ("DJDBHISTORY",            DEVICE_STORE, true,  ID_NAME_COLUMNS),
    tableOf ("DJDBSONGHISTORY",        DEVICE_STORE, true,  SONG_HISTORY_COLUMNS),
    tableOf ("DJDBIMAGE",              DEVICE_STORE, true,  IMAGE_COLUMNS),
    tableOf ("DJDBMIXERPARAM",         DEVICE_STORE, true,  MIXERPARAM_COLUMNS),
    tableOf ("DJDBHOTCUEBANKPOINT",    DEVICE_STORE, true,  CUE_COLUMNS),
    tableOf ("DJDBMENUITEMS",          DEVICE_STORE, true,  MENUITEM_COLUMNS),
    tableOf ("DJDBCATEGORY",           DEVICE_STORE, true,  CATEGORY_COLUMNS),
    tableOf ("DJDBSORT",               DEVICE_STORE, true,  SORT_COLUMNS),
    tableOf ("DJDBPROPERTY",           DEVICE_STORE, true,  PROPERTY_COLUMNS),
    tableOf ("DJDBTRACKCUE",           "DEFAULT",    false, TRACKCUE_COLUMNS),
};

// Every index covers one column. The hash instances are all on ID columns and carry UNIQUE=T,
// while the AVL tree instances on title, name, path and track-number columns carry no options.
// Only tables from TABLES are named here, and the memory table DJDBTRACKCUE has no index.
constexpr IndexDef INDEXES[] = {
    { "IDXCONTENT",             "DJDBCONTENT",         "ID",      "MPHashContent",         "MAJ=5987,UNIQUE=T" },
    { "IDXGENRE",               "DJDBGENRE",           "ID",      "MPHashGenre",           "MAJ=23,UNIQUE=T" },
    { "IDXARTIST",              "DJDBARTIST",          "ID",      "MPHashArtist",          "MAJ=107,UNIQUE=T" },
    { "IDXALBUM",               "DJDBALBUM",           "ID",      "MPHashAlbum",           "MAJ=11,UNIQUE=T" },
    { "IDXCONTENTTITLE",        "DJDBCONTENT",         "TITLE",   "MPAVLTreeContentTitle", "" },
    { "IDXGENRENAME",           "DJDBGENRE",           "NAME",    "MPAVLTreeGenreName",    "" },
    { "IDXARTISTNAME",          "DJDBARTIST",          "NAME",    "MPAVLTreeArtistName",   "" },
    { "IDXALBUMNAME",           "DJDBALBUM",           "NAME",    "MPAVLTreeAlbumName",    "" },
    { "IDXLABELNAME",           "DJDBLABEL",           "NAME",    "MPAVLTreeLabelName",    "" },
    { "IDXIMAGEPATH",           "DJDBIMAGE",           "PATH",    "MPAVLTreeImagePath",    "" },
    { "IDXSONGPLAYLISTTRACKNO", "DJDBSONGPLAYLIST",    "TRACKNO", "MPAVLTreeTrackNo",      "" },
    { "IDXMENUITEM",            "DJDBMENUITEMS",       "ID",      "MPHashMenuItem",        "MAJ=11,UNIQUE=T" },
    { "IDXKEY",                 "DJDBKEY",             "ID",      "MPHashKey",             "MAJ=7,UNIQUE=T" },
    { "IDXCOLOR",               "DJDBCOLOR",           "ID",      "MPHashColor",           "MAJ=7,UNIQUE=T" },
    { "IDXPLAYLIST",            "DJDBPLAYLIST",        "ID",      "MPHashPlaylist",        "MAJ=31,UNIQUE=T" },
    { "IDXLABEL",               "DJDBLABEL",           "ID",      "MPHashLabel",           "MAJ=11,UNIQUE=T" },
    { "IDXIMAGE",               "DJDBIMAGE",           "ID",      "MPHashImage",           "MAJ=5987,UNIQUE=T" },
    { "IDXCUE",                 "DJDBHOTCUEBANKPOINT", "ID",      "MPHashHotCueBankPoint", "MAJ=97,UNIQUE=T" },
};

// constexpr, so the whole definition is fixed at compile time and needs no start-up work.
constexpr SchemaDefinition SCHEMA = schemaOf (TABLES, INDEXES);
// Twenty bound tables plus DJDBTRACKCUE. Inserting a row instead of appending would renumber every
// later bound table, and every library table after them, since the library schema is created next.
static_assert (countOf (TABLES) == 21);
// The index count sits apart from the table count, so adding an index never moves a table number.
static_assert (countOf (INDEXES) == 18);
}

// Returns the static definition, so the reference stays valid for the whole run and callers may
// keep it.
const SchemaDefinition& deviceSchema() noexcept { return SCHEMA; }
}
