/*  DevInfo.cpp: the device database's single-row getters. Each reads one row (for a track also
    the rows its ids name) and hands its columns out through out-parameters, or, for two values
    of the property row, as its result. Read-only: they never touch the transaction.

    Every out-parameter is written on every call: the value read, or 0 and null (also when the
    database is not started). A row the getter needs and does not find is a failure with the
    no-data code (text ending in -100); a reference that names no row leaves its name null.
    Texts are new copies the caller frees with DeleteDllHeap, whatever the result.  */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/RowLookups.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
/** Every name through its table's id index; an album artist of 0 is no name. */
const ContentInfoTables CONTENT_INFO { "DevGetContentInfo", "DJDBCONTENT", "IDXCONTENT", "DJDBARTIST", "IDXARTIST",
                                       "DJDBALBUM", "IDXALBUM", "DJDBGENRE", "IDXGENRE", "DJDBLABEL", "IDXLABEL",
                                       "DJDBKEY", "IDXKEY", "DJDBCOLOR", "IDXCOLOR", "DJDBIMAGE", "IDXIMAGE", true };

/** Runs `read` on the property row (the first in stored order); false after a failure, which
    `name` reports. */
template <typename Read>
bool readProperty (edb_ProcFrame* frame, const char* name, Read read)
{
    // A failure already pending on the frame skips the scan and is reported under this name, so a
    // getter running after a failed step never reads a row.
    if (! failed (frame))
    {
        Cursor rows = Cursor::scan (frame, "DJDBPROPERTY");
        Row row;
        // Only the first row in stored order is read, and an empty DJDBPROPERTY ends in
        // readFailure rather than in a row of defaults.
        if (rows.requireFirst (row))
        {
            // `read` runs only on a found row; nothing in this function writes the callers'
            // out-parameters on failure, so they must be reset beforehand.
            read (row);
            return true;
        }
    }
    readFailure (frame, name);
    return false;
}

int8_t propertyByte (const char* name, int32_t column) noexcept
{
    return edb_proc_Call<int8_t> (-1, [&] (edb_ProcFrame* f) -> int8_t {
        // value starts at -1 and only a found row overwrites it, so a failure answers -1 whether
        // it ends the body or edb_proc_Call itself; a stored byte of -1 looks the same to the
        // caller.
        int8_t value = -1;
        readProperty (f, name, [&] (const Row& r) { value = r.i8 (column); });
        return value;
    });
}
}
}

using namespace cellar::proc;
namespace col = cellar::col;

// Each column and each name of a referenced row comes back through its own out-parameter;
// getContentInfo fills them from the track row and the rows its ids name, using the tables and
// indexes in CONTENT_INFO.
CELLAR_API int16_t DevGetContentInfo_ (
    int32_t id, char16_t** folderPath, char16_t** fileNameL, char16_t** fileNameS, char16_t** title,
    char16_t** artistName, char16_t** albumName, char16_t** albumArtistName, int8_t* compilation,
    char16_t** genreName, int32_t* bpm, int16_t* length, int32_t* trackNo, int32_t* bitRate, int16_t* bitDepth,
    char16_t** comment, int8_t* fileType, int8_t* rating, int16_t* releaseYear, char16_t** remixerName,
    char16_t** labelName, char16_t** orgArtistName, char16_t** keyName, char16_t** stockDate,
    char16_t** colorComment, int16_t* djPlayCount, char16_t** imagePath, int32_t* masterDbId,
    int32_t* masterContentId, char16_t** analysisDataPath, char16_t** searchStr, int32_t* fileSize,
    int16_t* discNo, char16_t** composerName, char16_t** subtitle, int32_t* sampleRate, int8_t* disableQuantize,
    int8_t* analysed, char16_t** releaseDate, char16_t** dateCreated, int32_t* contentLink, char16_t** reserved1,
    char16_t** reserved2, char16_t** reserved3, char16_t** reserved4, char16_t** reserved5, char16_t** reserved6,
    char16_t** reserved7, char16_t** reserved8, char16_t** reserved9) noexcept
{
    // The out-parameters are bundled in the order getContentInfo takes them, with the nine
    // reserved texts as one inner group.
    const ContentInfo out { folderPath, fileNameL, fileNameS, title, artistName, albumName, albumArtistName,
                            compilation, genreName, bpm, length, trackNo, bitRate, bitDepth, comment, fileType,
                            rating, releaseYear, remixerName, labelName, orgArtistName, keyName, stockDate,
                            colorComment, djPlayCount, imagePath, masterDbId, masterContentId, analysisDataPath,
                            searchStr, fileSize, discNo, composerName, subtitle, sampleRate, disableQuantize,
                            analysed, releaseDate, dateCreated, contentLink,
                            { reserved1, reserved2, reserved3, reserved4, reserved5, reserved6, reserved7,
                              reserved8, reserved9 } };
    // Clearing happens outside edb_proc_Call, so every out-parameter is reset even when the body
    // never runs, as when the database is not started.
    out.clear();
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return getContentInfo (f, CONTENT_INFO, id, out); });
}

CELLAR_API int16_t DevGetIDsFromContent_ (int32_t id, int32_t* artistId, int32_t* genreId, int32_t* albumId,
                                          int32_t* remixerId, int32_t* labelId, int32_t* orgArtistId, int32_t* imageId,
                                          int32_t* composerId, int32_t* keyId, int8_t* colorId) noexcept
{
    // Ten id pointers go in one bundle; colorId is the one int8_t among the int32_t ids.
    return getTrackIds ("DevGetIDsFromContent", "DJDBCONTENT", "IDXCONTENT", id,
                        { artistId, genreId, albumId, remixerId, labelId, orgArtistId, imageId, composerId, keyId, colorId });
}

CELLAR_API int16_t DevGetPlaylistInfo_ (int32_t id, char16_t** name, int32_t* seq, int32_t* imageId,
                                        uint8_t* attribute, int32_t* parentId) noexcept
{
    // The playlist and hot cue bank list getters share one bundle layout and differ only in
    // procedure name and table; the leading null requests nothing for that bundle member.
    return getListInfo ("DevGetPlaylistInfo", "DJDBPLAYLIST", id, { nullptr, name, seq, imageId, attribute, parentId });
}

CELLAR_API int16_t DevGetHotCueBanklistInfo_ (int32_t id, char16_t** name, int32_t* seq, int32_t* imageId,
                                              uint8_t* attribute, int32_t* parentId) noexcept
{
    return getListInfo ("DevGetHotCueBanklistInfo", "DJDBHOTCUEBANKLIST", id,
                        { nullptr, name, seq, imageId, attribute, parentId });
}

CELLAR_API int16_t DevGetHotCueBankPointInfo_ (int32_t hotCueBanklistId, int32_t trackNo, int32_t* inMsec,
                                               int32_t* inFrame, int32_t* inMpegFrame, int32_t* inMpegAbs,
                                               int32_t* outMsec, int32_t* outFrame, int32_t* outMpegFrame,
                                               int32_t* outMpegAbs) noexcept
{
    // Only the eight in and out positions are requested; the nulls around them request nothing for
    // the other members of the bundle.
    return getHotCueBankPoint ("DevGetHotCueBankPointInfo", "DJDBSONGHOTCUEBANKLIST", "DJDBHOTCUEBANKPOINT", "IDXCUE",
                               hotCueBanklistId, trackNo,
                               { nullptr, nullptr, { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame,
                                                     outMpegFrame, outMpegAbs }, nullptr });
}

CELLAR_API int16_t DevGetHistoryInfo_ (int32_t id, char16_t** name) noexcept
{
    // Reset before the call so that name is null after any failure, including one where the body
    // never runs.
    putOut<char16_t*> (name, nullptr);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        // The history is found by scanning DJDBHISTORY with an ID filter, not through an index as
        // the image lookup below does with IDXIMAGE.
        Cursor rows = Cursor::scan (f, "DJDBHISTORY", columnIs (col::idname::ID, id));
        Row row;
        // A missing history is a failure reported under DevGetHistoryInfo, not an answer of 0 with
        // a null name.
        if (! rows.requireFirst (row))
            return readFailure<int16_t> (f, "DevGetHistoryInfo");
        putText (name, row.text (col::idname::NAME));
        return 0;
    });
}

CELLAR_API int16_t DevLookupImagePath_ (int32_t id, char16_t** path) noexcept
{
    return getImagePath ("DevLookupImagePath", "DJDBIMAGE", "IDXIMAGE", id, path);
}

CELLAR_API int16_t DevGetPropertyInfo_ (char16_t** devName, char16_t** dbVersion, int32_t* songNumber,
                                        char16_t** dateCreated, int8_t* colorId, int8_t* protectedFlag) noexcept
{
    namespace property = col::devproperty;
    // All six out-parameters are reset before the call, texts to null and numbers to 0, so a
    // missing property row leaves exactly these values behind.
    for (char16_t** t : { devName, dbVersion, dateCreated })
        putOut<char16_t*> (t, nullptr);
    putOut (songNumber, 0);
    putOut<int8_t> (colorId, 0);
    putOut<int8_t> (protectedFlag, 0);
    // readProperty's true or false becomes 0 or -1, and the six reads below run only on a found
    // row, all from that same first row.
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        return readProperty (f, "DevGetPropertyInfo", [&] (const Row& r) {
                   putText (devName, r.text (property::DEVNAME));
                   putText (dbVersion, r.text (property::DBVERSION));
                   putOut (songNumber, r.i32 (property::SONGNUMBER));
                   putText (dateCreated, r.text (property::DATECREATED));
                   putOut (colorId, r.i8 (property::COLORID));
                   putOut (protectedFlag, r.i8 (property::PROTECTED)); })
            ? 0 : -1;
    });
}

CELLAR_API int16_t DevGetDeviceName_ (char16_t** devName) noexcept
{
    putOut<char16_t*> (devName, nullptr);
    // Same reset and read as DevGetPropertyInfo, with only the device name handed out.
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        // The failure text names the procedure by its short name.
        return readProperty (f, "DevGetDevName", [&] (const Row& r) {
                   putText (devName, r.text (col::devproperty::DEVNAME)); })
            ? 0 : -1;
    });
}

CELLAR_API int8_t DevGetBGColor_() noexcept
{
    // Answers the COLORID byte of the property row directly, not through an out-parameter.
    return propertyByte ("DevGetBGColor", col::devproperty::COLORID);
}

CELLAR_API int8_t DevGetDeviceProtectedStatus_() noexcept
{
    // Reads PROTECTED the same way; the answer is that byte, or -1 after a failure.
    return propertyByte ("DevGetDeviceProtectedStatus", col::devproperty::PROTECTED);
}
