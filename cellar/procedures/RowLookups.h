#pragma once
/*  RowLookups.h: the read-only getters of single rows that the library and the device database
    share, each run on one database's tables. None of them touches the transaction. Every
    out-parameter is written on every call: the value read, or 0 and null (also when the
    database is not started). A row the getter needs and does not find is a failure with the
    no-data code (text ending in -100); a reference that names no row leaves its name null.  */
#include <cstdint>

#include "cellar/engine/edb_proc.h"
#include "cellar/procedures/OutRows.h"
#include "cellar/procedures/ProcCursor.h"

namespace cellar::proc
{
/** Copies the text `column` of the cursor's first row into `out` and answers that row (valid
    while the cursor is open); without a row `out` is left as it is and the row is invalid. */
Row putFirstText (Cursor& rows, char16_t** out, int32_t column);

/** The same for the row with that id (through the id index when one is given, else by a scan). */
void putNameById (edb_ProcFrame* frame, char16_t** out, const char* table, const char* index, int32_t id,
                  int32_t column);

/** The out-parameters of the content getters, in signature order. The library hands out no
    master ids: its getter leaves those two null. */
struct ContentInfo
{
    char16_t **folderPath, **fileNameL, **fileNameS, **title, **artist, **album, **albumArtist;
    int8_t* compilation;
    char16_t** genre;
    int32_t* bpm;
    int16_t* length;
    int32_t *trackNo, *bitRate;
    int16_t* bitDepth;
    char16_t** comment;
    int8_t *fileType, *rating;
    int16_t* releaseYear;
    char16_t **remixer, **label, **orgArtist, **key, **stockDate, **colorComment;
    int16_t* djPlayCount;
    char16_t** imagePath;
    int32_t *masterDbId, *masterContentId;
    char16_t **analysisDataPath, **searchStr;
    int32_t* fileSize;
    int16_t* discNo;
    char16_t **composer, **subtitle;
    int32_t* sampleRate;
    int8_t *disableQuantize, *analysed;
    char16_t **releaseDate, **dateCreated;
    int32_t* contentLink;
    char16_t** reserved[9];

    void clear() const noexcept;
    /** The track row's own columns (the names it refers to are the caller's). */
    void putTrack (const Row& track) const noexcept;
};

/** The ids a track row refers to. */
struct TrackRefs
{
    int32_t artist = 0, album = 0, genre = 0, remixer = 0, label = 0, orgArtist = 0, key = 0, image = 0, composer = 0;
    int8_t color = 0;

    static TrackRefs of (const Row& track) noexcept;
};

/** Where a database keeps a track and the rows its ids name; each is found through the id
    index given, else by a scan. */
struct ContentInfoTables
{
    const char* procedure;
    const char *tracks, *trackIndex;
    const char *artists, *artistIndex;
    const char *albums, *albumIndex;
    const char *genres, *genreIndex;
    const char *labels, *labelIndex;
    const char *keys, *keyIndex;
    const char *colors, *colorIndex;   ///< colour ids, and the keys of their index, are 8 bits wide
    const char *images, *imageIndex;
    bool albumArtistZeroIsNone;        ///< an album artist id of 0 is no name (else it is looked up)
};

/** The content getter's body: the track's columns and the names it refers to. No such track
    fails with no data; a reference that names no row leaves its text null, which is no
    failure. */
int16_t getContentInfo (edb_ProcFrame* frame, const ContentInfoTables& tables, int32_t id, const ContentInfo& out);

/** The out-parameters of the getters of a track's ids, in signature order. */
struct TrackIdsOut
{
    int32_t *artist, *genre, *album, *remixer, *label, *orgArtist, *image, *composer, *key;
    int8_t* color;
};

/** The exported form of the track id getter: the track through its id index. */
int16_t getTrackIds (const char* name, const char* contentTable, const char* contentIndex, int32_t id,
                     const TrackIdsOut& out) noexcept;

/** The exported form of a list getter: the list row found by a scan, NAME to PARENTID handed
    out (its id is not). */
int16_t getListInfo (const char* name, const char* table, int32_t id, const ListOut& out) noexcept;

/** The exported form of the hot cue bank point getter: the cue of the slot (listId, trackNo),
    found through the cue table's id index when one is given, its eight positions handed out. */
int16_t getHotCueBankPoint (const char* name, const char* slotTable, const char* cueTable, const char* cueIndex,
                            int32_t listId, int32_t trackNo, const CueOut& out) noexcept;

/** The exported form of the image path getter (the image through its id index when given). */
int16_t getImagePath (const char* name, const char* table, const char* index, int32_t id, char16_t** path) noexcept;

/** The exported form of the colour lookup: the id of the first colour whose comment is exactly
    `comment`; no such colour is a failure with the no-data code. */
int8_t lookupColorId (const char* name, const char* table, const char16_t* comment) noexcept;

/** The exported form of the track lookup by folder and file name: its id, 0 for none. */
int32_t contentIdByFullPath (const char* name, const char* table, const char16_t* folderPath,
                             const char16_t* fileNameL) noexcept;
}
