#include "cellar/schema/DeviceSchema.h"

#include "cellar/schema/ColumnNumbers.h"
#include "cellar/schema/TwinColumns.h"

namespace cellar::schema
{
namespace
{
constexpr ColumnDef SONG_HISTORY_COLUMNS[] = {
    { "HISTORYID", "INT32" }, { "SEQ", "INT16" }, { "CONTENTID", "INT32" }, { "ONAIR", "INT8" } };

constexpr ColumnDef PROPERTY_COLUMNS[] = {
    { "DEVNAME", "NVARCHAR" }, { "DBVERSION", "NVARCHAR" }, { "SONGNUMBER", "INT32" },
    { "DATECREATED", "NVARCHAR" }, { "COLORID", "INT8" }, { "PROTECTED", "INT8" } };

/** DJDBTRACKCUE: the cue columns, the first one named CUEID. */
constexpr ColumnDef TRACKCUE_COLUMNS[] = {
    { "CUEID", "INT32" },       { "CONTENTID", "INT32" },   { "INMSEC", "INT32" },
    { "INFRAME", "INT32" },     { "INMPEGFRAME", "INT32" }, { "INMPEGABS", "INT32" },
    { "OUTMSEC", "INT32" },     { "OUTFRAME", "INT32" },    { "OUTMPEGFRAME", "INT32" },
    { "OUTMPEGABS", "INT32" },  { "KIND", "INT8" } };

static_assert (countOf (CONTENT_COLUMNS) == 50 && col::content::COUNT == 50);
static_assert (countOf (CUE_COLUMNS) == col::cue::COUNT && countOf (TRACKCUE_COLUMNS) == col::cue::COUNT);
static_assert (countOf (LIST_COLUMNS) == col::list::COUNT);
static_assert (countOf (ALBUM_COLUMNS) == col::album::COUNT);
static_assert (countOf (PROPERTY_COLUMNS) == col::devproperty::COUNT);
static_assert (countOf (SONG_HISTORY_COLUMNS) == col::songhistory::COUNT);
static_assert (countOf (SORT_COLUMNS) == col::sort::COUNT && countOf (CATEGORY_COLUMNS) == col::category::COUNT);

#define TV_TABLE(name, store, bound, columns) { name, store, bound, columns, countOf (columns) }

// Creation order = table number (1 to 20). Append only.
constexpr TableDef TABLES[] = {
    TV_TABLE ("DJDBCONTENT",            DEVICE_STORE, true,  CONTENT_COLUMNS),
    TV_TABLE ("DJDBGENRE",              DEVICE_STORE, true,  ID_NAME_COLUMNS),
    TV_TABLE ("DJDBARTIST",             DEVICE_STORE, true,  ARTIST_COLUMNS),
    TV_TABLE ("DJDBALBUM",              DEVICE_STORE, true,  ALBUM_COLUMNS),
    TV_TABLE ("DJDBLABEL",              DEVICE_STORE, true,  ID_NAME_COLUMNS),
    TV_TABLE ("DJDBKEY",                DEVICE_STORE, true,  KEY_COLUMNS),
    TV_TABLE ("DJDBCOLOR",              DEVICE_STORE, true,  COLOR_COLUMNS),
    TV_TABLE ("DJDBPLAYLIST",           DEVICE_STORE, true,  LIST_COLUMNS),
    TV_TABLE ("DJDBSONGPLAYLIST",       DEVICE_STORE, true,  SONG_PLAYLIST_COLUMNS),
    TV_TABLE ("DJDBHOTCUEBANKLIST",     DEVICE_STORE, true,  LIST_COLUMNS),
    TV_TABLE ("DJDBSONGHOTCUEBANKLIST", DEVICE_STORE, true,  SONG_HOTCUEBANKLIST_COLUMNS),
    TV_TABLE ("DJDBHISTORY",            DEVICE_STORE, true,  ID_NAME_COLUMNS),
    TV_TABLE ("DJDBSONGHISTORY",        DEVICE_STORE, true,  SONG_HISTORY_COLUMNS),
    TV_TABLE ("DJDBIMAGE",              DEVICE_STORE, true,  IMAGE_COLUMNS),
    TV_TABLE ("DJDBMIXERPARAM",         DEVICE_STORE, true,  MIXERPARAM_COLUMNS),
    TV_TABLE ("DJDBHOTCUEBANKPOINT",    DEVICE_STORE, true,  CUE_COLUMNS),
    TV_TABLE ("DJDBMENUITEMS",          DEVICE_STORE, true,  MENUITEM_COLUMNS),
    TV_TABLE ("DJDBCATEGORY",           DEVICE_STORE, true,  CATEGORY_COLUMNS),
    TV_TABLE ("DJDBSORT",               DEVICE_STORE, true,  SORT_COLUMNS),
    TV_TABLE ("DJDBPROPERTY",           DEVICE_STORE, true,  PROPERTY_COLUMNS),
    TV_TABLE ("DJDBTRACKCUE",           "DEFAULT",    false, TRACKCUE_COLUMNS),
};
#undef TV_TABLE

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

constexpr SchemaDefinition SCHEMA { TABLES, sizeof (TABLES) / sizeof (TABLES[0]),
                                    INDEXES, sizeof (INDEXES) / sizeof (INDEXES[0]) };
static_assert (sizeof (TABLES) / sizeof (TABLES[0]) == 21);
static_assert (sizeof (INDEXES) / sizeof (INDEXES[0]) == 18);
}

const SchemaDefinition& deviceSchema() noexcept { return SCHEMA; }
}
