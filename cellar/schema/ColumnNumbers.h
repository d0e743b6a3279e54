#pragma once
/*  ColumnNumbers.h: column numbers of the tables that procedures address by number. Each
    enumeration follows its column list exactly (TwinColumns.h, DeviceSchema.cpp,
    LibrarySchema.cpp); the static_asserts there keep the counts in step.  */
#include <cstdint>

namespace cellar::col
{
/** DJMDCONTENT / DJDBCONTENT. */
namespace content
{
enum : int32_t
{
    ID, FOLDERPATH, FILENAMEL, FILENAMES, TITLE, ARTISTID, ALBUMID, GENREID, BPM, LENGTH,
    TRACKNO, BITRATE, BITDEPTH, COMMNT, FILETYPE, RATING, RELEASEYEAR, REMIXERID, LABELID,
    ORGARTISTID, KEYID, STOCKDATE, COLORID, DJPLAYCOUNT, IMAGEID, MASTERDBID, MASTERCONTENTID,
    ANALYSISDATAPATH, SEARCHSTR, FILESIZE, DISCNO, COMPOSERID, SUBTITLE, SAMPLERATE,
    DISABLEQUANTIZE, ANALYSED, RELEASEDATE, DATECREATED, CONTENTLINK, TAG, RESERVED1, RESERVED2,
    RESERVED3, RESERVED4, RESERVED5, RESERVED6, RESERVED7, RESERVED8, RESERVED9, RESERVED10,
    COUNT
};
}
/** Genre, label, image, history: ID and NAME (PATH for images). */
namespace idname { enum : int32_t { ID, NAME, COUNT }; }
namespace artist { enum : int32_t { ID, NAME, SEARCHSTR, COUNT }; }
namespace album { enum : int32_t { ID, NAME, ALBUMARTISTID, IMAGEID, COMPILATION, SEARCHSTR, COUNT }; }
namespace key { enum : int32_t { ID, SCALENAME, SEQ, COUNT }; }
namespace color { enum : int32_t { ID, COLORCODE, SORTKEY, COMMNT, COUNT }; }
/** Playlists and hot cue bank lists. */
namespace list { enum : int32_t { ID, SEQ, NAME, IMAGEID, ATTRIBUTE, PARENTID, COUNT }; }
namespace songplaylist { enum : int32_t { PLAYLISTID, CONTENTID, TRACKNO, COUNT }; }
namespace songhotcue { enum : int32_t { HOTCUEBANKLISTID, CONTENTID, TRACKNO, CUEID, COUNT }; }
/** DJMDCUE, DJDBHOTCUEBANKPOINT, DJDBTRACKCUE. */
namespace cue
{
enum : int32_t
{
    ID, CONTENTID, INMSEC, INFRAME, INMPEGFRAME, INMPEGABS, OUTMSEC, OUTFRAME, OUTMPEGFRAME,
    OUTMPEGABS, KIND, COUNT
};
}
namespace menuitem { enum : int32_t { ID, CLASS, NAME, COUNT }; }
namespace category { enum : int32_t { ID, MENUITEMID, SEQ, DISABLE, INFOORDER, COUNT }; }
namespace sort { enum : int32_t { ID, MENUITEMID, SEQ, DISABLE, COUNT }; }
/** DJMDSONGHISTORY / DJDBSONGHISTORY. */
namespace songhistory { enum : int32_t { HISTORYID, SEQ, CONTENTID, ONAIR, COUNT }; }
namespace songtaglist { enum : int32_t { CONTENTID, TRACKNO, RESERVED, COUNT }; }
/** DJMDPROPERTY. */
namespace mstproperty { enum : int32_t { DBID, CONTENTID_MAX, DBVERSION, COUNT }; }
/** DJDBPROPERTY. */
namespace devproperty { enum : int32_t { DEVNAME, DBVERSION, SONGNUMBER, DATECREATED, COLORID, PROTECTED, COUNT }; }
}
