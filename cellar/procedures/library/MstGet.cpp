/*  MstGet.cpp: the library's read-only lookups of tracks, cues, lists, counts and the property
    row. None of them touches the transaction: inside a caller's open transaction they see its
    uncommitted writes. A row that a lookup needs and does not find is a failure with the
    no-data code (text ending in -100); a count that finds nothing is an answer.

    Procedures with out-parameters write every one of them on every call: the values read, or 0
    and null. Texts are new copies the caller frees with DeleteDllHeap, whatever the status.  */
#include "cellar/procedures/library/MstGet.h"

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "cellar/procedures/ListLookups.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/RowLookups.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
namespace list = col::list;
namespace cue = col::cue;
namespace songhotcue = col::songhotcue;
namespace songplaylist = col::songplaylist;
namespace property = col::mstproperty;

/** The track, labels, keys, colours and images found by a scan, the other names through their
    id indexes. */
const ContentInfoTables CONTENT_INFO { "MstGetContentInfo", "DJMDCONTENT", nullptr, "DJMDARTIST", "IDXMASARTIST",
                                       "DJMDALBUM", "IDXMASALBUM", "DJMDGENRE", "IDXMASGENRE", "DJMDLABEL", nullptr,
                                       "DJMDKEY", nullptr, "DJMDCOLOR", nullptr, "DJMDIMAGE", nullptr, false };

/** The property row, or a failure reported as "<name> failed<digits>". */
bool readProperty (edb_ProcFrame* frame, const char* name, int32_t* dbId, int32_t* contentIdMax, char16_t** version)
{
    // readProperty writes nothing on failure. It reaches the failure text in two ways: the frame
    // had already failed before the scan, or the scan found no row.
    if (! failed (frame))
    {
        // Only the first row of DJMDPROPERTY is read; any later rows are ignored.
        Cursor rows = Cursor::scan (frame, "DJMDPROPERTY");
        Row row;
        // If the table is empty, requireFirst returns false and control falls through to the
        // failure report below with the frame's code.
        if (rows.requireFirst (row))
        {
            // Each target pointer is handed straight to putOut or putText; MstGetDBID passes null
            // for contentIdMax and version, asking only for the id.
            putOut (dbId, row.i32 (property::DBID));
            putOut (contentIdMax, row.i32 (property::CONTENTID_MAX));
            putText (version, row.text (property::DBVERSION));
            return true;
        }
    }
    // The code is widened to 64 bits before it is negated, so a code narrower than 64 bits cannot
    // overflow. For example, a frame code of 100 gives "MstGetDBID failed-100", and a code of -5
    // gives "MstGetDBID failed5".
    setLastErrorText (std::string (name) + " failed" + std::to_string (-int64_t (frame->code)));
    return false;
}
}

// Both parent lookups share listParent; only the reported procedure name and the list table
// differ.
int32_t mstGetPlaylistParentID (edb_ProcFrame* frame, int32_t playlistId)
{
    return listParent (frame, "MstGetPlaylistParentID", "DJMDPLAYLIST", nullptr, playlistId);
}

int32_t mstGetHotCueBanklistParentID (edb_ProcFrame* frame, int32_t listId)
{
    return listParent (frame, "MstGetHotCueBanklistParentID", "DJMDHOTCUEBANKLIST", nullptr, listId);
}
}

using namespace cellar::proc;
namespace col = cellar::col;

// The caller's out pointers are bound into one ContentInfo in a fixed order. The two nullptr
// positions between imagePath and analysisDataPath are fields this entry point does not return.
// Aggregate initialisation is positional, so inserting or moving an entry shifts every later
// output onto the wrong pointer.
CELLAR_API int16_t MstGetContentInfo_ (
    int32_t id, char16_t** folderPath, char16_t** fileNameL, char16_t** fileNameS, char16_t** title,
    char16_t** artistName, char16_t** albumName, char16_t** albumArtistName, int8_t* compilation,
    char16_t** genreName, int32_t* bpm, int16_t* length, int32_t* trackNo, int32_t* bitRate, int16_t* bitDepth,
    char16_t** comment, int8_t* fileType, int8_t* rating, int16_t* releaseYear, char16_t** remixerName,
    char16_t** labelName, char16_t** orgArtistName, char16_t** keyName, char16_t** stockDate,
    char16_t** colorComment, int16_t* djPlayCount, char16_t** imagePath, char16_t** analysisDataPath,
    char16_t** searchStr, int32_t* fileSize, int16_t* discNo, char16_t** composerName, char16_t** subtitle,
    int32_t* sampleRate, int8_t* disableQuantize, int8_t* analysed, char16_t** releaseDate,
    char16_t** dateCreated, int32_t* contentLink, char16_t** reserved1, char16_t** reserved2,
    char16_t** reserved3, char16_t** reserved4, char16_t** reserved5, char16_t** reserved6,
    char16_t** reserved7, char16_t** reserved8, char16_t** reserved9) noexcept
{
    const ContentInfo out { folderPath, fileNameL, fileNameS, title, artistName, albumName, albumArtistName,
                            compilation, genreName, bpm, length, trackNo, bitRate, bitDepth, comment, fileType,
                            rating, releaseYear, remixerName, labelName, orgArtistName, keyName, stockDate,
                            colorComment, djPlayCount, imagePath, nullptr, nullptr, analysisDataPath, searchStr,
                            fileSize, discNo,
                            composerName, subtitle, sampleRate, disableQuantize, analysed, releaseDate,
                            dateCreated, contentLink,
                            { reserved1, reserved2, reserved3, reserved4, reserved5, reserved6, reserved7,
                              reserved8, reserved9 } };
    // Clearing happens before the body runs, so a failed lookup still leaves every out parameter
    // at 0 or null instead of at whatever the caller passed in.
    out.clear();
    // getContentInfo reads the track and resolves its names through CONTENT_INFO. Artist, album
    // and genre go through their id indexes; label, key, colour and image are found by scanning.
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return getContentInfo (f, CONTENT_INFO, id, out); });
}

CELLAR_API int16_t MstGetIDsFromContent_ (int32_t id, int32_t* artistId, int32_t* genreId, int32_t* albumId,
                                          int32_t* remixerId, int32_t* labelId, int32_t* orgArtistId,
                                          int32_t* imageId, int32_t* composerId, int32_t* keyId,
                                          int8_t* colorId) noexcept
{
    // The ids come back in the order of this braced list (artist, genre, album, remixer, label,
    // original artist, image, composer, key, colour), so it must match the order of the
    // parameters.
    return getTrackIds ("MstGetIDsFromContent", "DJMDCONTENT", "IDXMASCONTENT", id,
                        { artistId, genreId, albumId, remixerId, labelId, orgArtistId, imageId, composerId, keyId, colorId });
}

CELLAR_API int32_t MstGetContentID_ByFullPath_ (const char16_t* folderPath, const char16_t* fileNameL) noexcept
{
    // The track is found by its folder path together with its long file name.
    return contentIdByFullPath ("MstGetContentID_ByFullPath", "DJMDCONTENT", folderPath, fileNameL);
}

CELLAR_API int16_t MstGetCueInfo_ (int32_t cueId, int32_t* contentId, int32_t* inMsec, int32_t* inFrame,
                                   int32_t* inMpegFrame, int32_t* inMpegAbs, int32_t* outMsec, int32_t* outFrame,
                                   int32_t* outMpegFrame, int32_t* outMpegAbs, int8_t* kind) noexcept
{
    // The cue's own id is not handed out.
    const CueOut out { nullptr, contentId, { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame, outMpegFrame,
                                             outMpegAbs }, kind };
    out.clear();
    // The out values are cleared before the call, so a missing cue leaves contentId, all eight
    // point values and kind at 0.
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        // The scan tests every cue row's ID column against cueId rather than going through an
        // index.
        Cursor cues = Cursor::scan (f, "DJMDCUE", columnIs (cue::ID, cueId));
        Row row;
        // A missing cue is a failure reported through readFailure, not an empty answer; if several
        // rows match, the first one wins.
        if (! cues.requireFirst (row))
            return readFailure<int16_t> (f, "MstGetCueInfo");
        // put copies the content id, the eight in/out point values and the kind from the row into
        // the caller's pointers; the leading nullptr keeps the cue's own id out.
        out.put (row);
        return 0;
    });
}

CELLAR_API int16_t MstGetHotCueBankPointInfo_ (int32_t hotCueBanklistId, int32_t trackNo, int32_t* inMsec,
                                               int32_t* inFrame, int32_t* inMpegFrame, int32_t* inMpegAbs,
                                               int32_t* outMsec, int32_t* outFrame, int32_t* outMpegFrame,
                                               int32_t* outMpegAbs) noexcept
{
    // The list-membership table and the cue table are both passed in. Only the eight in/out point
    // values are wanted, so the content id and kind slots are null.
    return getHotCueBankPoint ("MstGetHotCueBankPointInfo", "DJMDSONGHOTCUEBANKLIST", "DJMDCUE", nullptr,
                               hotCueBanklistId, trackNo,
                               { nullptr, nullptr, { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame,
                                                     outMpegFrame, outMpegAbs }, nullptr });
}

CELLAR_API int16_t MstGetPlaylistInfo_ (int32_t id, char16_t** name, int32_t* seq, int32_t* imageId,
                                        uint8_t* attribute, int32_t* parentId) noexcept
{
    // The playlist and hot cue bank list variants differ only in procedure name and table; name,
    // seq, image id, attribute and parent id fill the last five slots.
    return getListInfo ("MstGetPlaylistInfo", "DJMDPLAYLIST", id, { nullptr, name, seq, imageId, attribute, parentId });
}

CELLAR_API int16_t MstGetHotCueBanklistInfo_ (int32_t id, char16_t** name, int32_t* seq, int32_t* imageId,
                                              uint8_t* attribute, int32_t* parentId) noexcept
{
    return getListInfo ("MstGetHotCueBanklistInfo", "DJMDHOTCUEBANKLIST", id,
                        { nullptr, name, seq, imageId, attribute, parentId });
}

CELLAR_API int32_t MstGetPlaylistParentID_ (int32_t id) noexcept
{
    // The public entry wraps the step body in its own frame, so other bodies can call
    // mstGetPlaylistParentID directly inside theirs.
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) { return mstGetPlaylistParentID (f, id); });
}

CELLAR_API int32_t MstGetHotCueBanklistParentID_ (int32_t id) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) { return mstGetHotCueBanklistParentID (f, id); });
}

CELLAR_API int32_t MstGetPlaylistFolderSeqMax_ (int32_t folderId) noexcept
{
    // folderId is captured by reference, and its address stays valid because edb_proc_Call returns
    // only after the body has run.
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return listSeqMax (f, "MstGetPlaylistFolderSeqMax", "DJMDPLAYLIST", &folderId); });
}

CELLAR_API int32_t MstGetHotCueBanklistFolderSeqMax_ (int32_t folderId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return listSeqMax (f, "MstGetHotCueBanklistFolderSeqMax", "DJMDHOTCUEBANKLIST", &folderId); });
}

CELLAR_API int32_t MstGetSongPlaylistCount_ (int32_t playlistId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        // rowsWith counts DJMDSONGPLAYLIST rows whose PLAYLISTID equals playlistId; a playlist
        // with no members gives 0.
        return rowsWith (f, "MstGetSongPlaylistCount", "DJMDSONGPLAYLIST", songplaylist::PLAYLISTID, playlistId); });
}

CELLAR_API int32_t MstGetSongHotCueBanklistCount_ (int16_t hotCueBanklistId) noexcept
{
    // The id argument is 16 bits wide: lists above 32767 cannot be asked for.
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        // The 16-bit id is widened to int32_t before it is compared with the HOTCUEBANKLISTID
        // column.
        return rowsWith (f, "MstGetSongHotCueBanklistCount", "DJMDSONGHOTCUEBANKLIST", songhotcue::HOTCUEBANKLISTID,
                         int32_t (hotCueBanklistId)); });
}

CELLAR_API int32_t MstGetSongPlaylistTrackNoMax_ (int32_t playlistId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) -> int32_t {
        constexpr const char* name = "MstGetSongPlaylistTrackNoMax";
        // An already-failed frame is reported before the walk starts, so a stale failure is never
        // returned as a track number.
        if (failed (f))
            return readFailure (f, name);
        // The walk runs over the TRACKNO index restricted to this playlist, and the first row it
        // yields is taken as the maximum. The direction flag must therefore keep the highest
        // TRACKNO first.
        Cursor members = Cursor::walk (f, "DJMDSONGPLAYLIST", "IDXMASSONGPLAYLISTTRACKNO", false,
                                       columnIs (songplaylist::PLAYLISTID, playlistId));
        Row row;
        if (members.first (row))
            return row.i32 (songplaylist::TRACKNO);
        // With no rows and no failure, the answer is 0, so an empty playlist reads 0 while a walk
        // that failed part-way reads -1 with its error text.
        return failed (f) ? readFailure (f, name) : 0;
    });
}

CELLAR_API int32_t MstGetTagListCount_() noexcept
{
    return edb_proc_Call<int32_t> (-1, [] (edb_ProcFrame* f) -> int32_t {
        // tableRowCount counts every row of DJMDSONGTAGLIST; no filter is applied.
        const int32_t rows = tableRowCount (f, "DJMDSONGTAGLIST");
        if (! failed (f))
            return rows;
        // Failure uses the same negated-code text as readProperty, and -1 cannot be mistaken for a
        // row count.
        setLastErrorText ("MstGetTagListCount failed" + std::to_string (-int64_t (f->code)));
        return -1;
    });
}

CELLAR_API int32_t MstGetDBID_() noexcept
{
    return edb_proc_Call<int32_t> (-1, [] (edb_ProcFrame* f) -> int32_t {
        // dbId starts at 0, but on failure -1 is returned, so the 0 is never seen by the caller.
        int32_t dbId = 0;
        return readProperty (f, "MstGetDBID", &dbId, nullptr, nullptr) ? dbId : -1;
    });
}

CELLAR_API int16_t MstGetPropertyInfo_ (int32_t* dbId, int32_t* contentIdMax, char16_t** dbVersion) noexcept
{
    // These are zeroed before the call because readProperty writes the outputs only on success;
    // without this, a failed read would leave the caller's values untouched.
    putOut (dbId, 0);
    putOut (contentIdMax, 0);
    putOut<char16_t*> (dbVersion, nullptr);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        return readProperty (f, "MstGetPropertyInfo", dbId, contentIdMax, dbVersion) ? 0 : -1; });
}
