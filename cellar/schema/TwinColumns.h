/*
 * Holds the column lists that the schemas give to a library table and its device twin, so a pair
 * cannot drift apart in names, types or order. An entry's position is its column number:
 * CONTENT_COLUMNS puts ID at 0, LENGTH at 9 and RESERVED10 at 49, 50 entries in all. No entry here
 * sets a default, so every column defaults to null.
 */
#pragma once
/*  TwinColumns.h: the column lists that a library table and its device twin share. Rows are
    copied between twins column by column (export to a device, transfer back), so a twin pair
    must keep exactly one list.  */
#include "cellar/schema/SchemaDefinition.h"

namespace cellar::schema
{
/** DJMDCONTENT and DJDBCONTENT: one row per track. */
inline constexpr ColumnDef CONTENT_COLUMNS[] = {
    { "ID", "INT32" },              { "FOLDERPATH", "NVARCHAR" },   { "FILENAMEL", "NVARCHAR" },
    { "FILENAMES", "NVARCHAR" },    { "TITLE", "NVARCHAR" },        { "ARTISTID", "INT32" },
    { "ALBUMID", "INT32" },         { "GENREID", "INT32" },         { "BPM", "INT32" },
    { "LENGTH", "INT16" },          { "TRACKNO", "INT32" },         { "BITRATE", "INT32" },
    { "BITDEPTH", "INT16" },        { "COMMNT", "NVARCHAR" },       { "FILETYPE", "INT8" },
    { "RATING", "INT8" },           { "RELEASEYEAR", "INT16" },     { "REMIXERID", "INT32" },
    { "LABELID", "INT32" },         { "ORGARTISTID", "INT32" },     { "KEYID", "INT32" },
    { "STOCKDATE", "NVARCHAR" },    { "COLORID", "INT8" },          { "DJPLAYCOUNT", "INT16" },
    { "IMAGEID", "INT32" },         { "MASTERDBID", "INT32" },      { "MASTERCONTENTID", "INT32" },
    { "ANALYSISDATAPATH", "NVARCHAR" }, { "SEARCHSTR", "NVARCHAR" }, { "FILESIZE", "INT32" },
    { "DISCNO", "INT16" },          { "COMPOSERID", "INT32" },      { "SUBTITLE", "NVARCHAR" },
    { "SAMPLERATE", "INT32" },      { "DISABLEQUANTIZE", "INT8" },  { "ANALYSED", "INT8" },
    { "RELEASEDATE", "NVARCHAR" },  { "DATECREATED", "NVARCHAR" },  { "CONTENTLINK", "INT32" },
    { "TAG", "NVARCHAR" },          { "RESERVED1", "NVARCHAR" },    { "RESERVED2", "NVARCHAR" },
    { "RESERVED3", "NVARCHAR" },    { "RESERVED4", "NVARCHAR" },    { "RESERVED5", "NVARCHAR" },
    { "RESERVED6", "NVARCHAR" },    { "RESERVED7", "NVARCHAR" },    { "RESERVED8", "NVARCHAR" },
    { "RESERVED9", "NVARCHAR" },    { "RESERVED10", "NVARCHAR" } };

/** Genres and labels: an id and a name. */
inline constexpr ColumnDef ID_NAME_COLUMNS[] = { { "ID", "INT32" }, { "NAME", "NVARCHAR" } };

/* Its INT32 ID has the width of the content list's ARTISTID column. */
inline constexpr ColumnDef ARTIST_COLUMNS[] = {
    { "ID", "INT32" }, { "NAME", "NVARCHAR" }, { "SEARCHSTR", "NVARCHAR" } };

/* ALBUMARTISTID and IMAGEID are INT32, as ARTIST_COLUMNS and IMAGE_COLUMNS give their IDs;
   COMPILATION takes one byte. */
inline constexpr ColumnDef ALBUM_COLUMNS[] = {
    { "ID", "INT32" }, { "NAME", "NVARCHAR" }, { "ALBUMARTISTID", "INT32" },
    { "IMAGEID", "INT32" }, { "COMPILATION", "INT8" }, { "SEARCHSTR", "NVARCHAR" } };

/* ID is INT32 like KEYID in the content list, while SEQ fits in an INT8. */
inline constexpr ColumnDef KEY_COLUMNS[] = {
    { "ID", "INT32" }, { "SCALENAME", "NVARCHAR" }, { "SEQ", "INT8" } };

/* ID is INT8, like COLORID in the content list and the int8_t id of insertColour; COLORCODE is a
   32-bit bit field that insertColour fills from a uint32_t. */
inline constexpr ColumnDef COLOR_COLUMNS[] = {
    { "ID", "INT8" }, { "COLORCODE", "BIT32" }, { "SORTKEY", "INT8" }, { "COMMNT", "NVARCHAR" } };

/** Playlists and hot cue bank lists (lists and folders alike). */
inline constexpr ColumnDef LIST_COLUMNS[] = {
    { "ID", "INT32" }, { "SEQ", "INT32" }, { "NAME", "NVARCHAR" },
    { "IMAGEID", "INT32" }, { "ATTRIBUTE", "BIT8" }, { "PARENTID", "INT32" } };

/* There is no ID column: a row is a (PLAYLISTID, CONTENTID, TRACKNO) triple, which the library
   indexes by PLAYLISTID and the device by TRACKNO. */
inline constexpr ColumnDef SONG_PLAYLIST_COLUMNS[] = {
    { "PLAYLISTID", "INT32" }, { "CONTENTID", "INT32" }, { "TRACKNO", "INT32" } };

/* The playlist-entry shape plus CUEID, which is INT32 like the ID of CUE_COLUMNS. */
inline constexpr ColumnDef SONG_HOTCUEBANKLIST_COLUMNS[] = {
    { "HOTCUEBANKLISTID", "INT32" }, { "CONTENTID", "INT32" }, { "TRACKNO", "INT32" },
    { "CUEID", "INT32" } };

/* Same types as ID_NAME_COLUMNS, but the second column is PATH, so it needs its own list: twins
   are compared by name as well as type. */
inline constexpr ColumnDef IMAGE_COLUMNS[] = { { "ID", "INT32" }, { "PATH", "NVARCHAR" } };

/* Keyed by CONTENTID instead of an ID; the four levels are INT16. */
inline constexpr ColumnDef MIXERPARAM_COLUMNS[] = {
    { "CONTENTID", "INT32" }, { "GAIN", "INT16" }, { "HIGH", "INT16" }, { "MID", "INT16" },
    { "LOW", "INT16" } };

/** DJMDCUE and DJDBHOTCUEBANKPOINT. */
inline constexpr ColumnDef CUE_COLUMNS[] = {
    { "ID", "INT32" },          { "CONTENTID", "INT32" },   { "INMSEC", "INT32" },
    { "INFRAME", "INT32" },     { "INMPEGFRAME", "INT32" }, { "INMPEGABS", "INT32" },
    { "OUTMSEC", "INT32" },     { "OUTFRAME", "INT32" },    { "OUTMPEGFRAME", "INT32" },
    { "OUTMPEGABS", "INT32" },  { "KIND", "INT8" } };

/* ID is INT16, the width of MENUITEMID in the category and sort lists. */
inline constexpr ColumnDef MENUITEM_COLUMNS[] = {
    { "ID", "INT16" }, { "CLASS", "INT8" }, { "NAME", "NVARCHAR" } };

/* The fifth column, INFOORDER, is the only difference from SORT_COLUMNS. */
inline constexpr ColumnDef CATEGORY_COLUMNS[] = {
    { "ID", "INT16" }, { "MENUITEMID", "INT16" }, { "SEQ", "INT8" }, { "DISABLE", "INT8" },
    { "INFOORDER", "INT8" } };

inline constexpr ColumnDef SORT_COLUMNS[] = {
    { "ID", "INT16" }, { "MENUITEMID", "INT16" }, { "SEQ", "INT8" }, { "DISABLE", "INT8" } };
}
