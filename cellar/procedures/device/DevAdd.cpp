/*
 * Adds rows to the device database: playlists, histories and their entries, hot cue bank points
 * and tracks, with the exported procedures that start them. Each body opens a WriteBody named
 * after its procedure, checks the frame after every engine step, and answers through body.fail()
 * or body.finish(value), so a failed step ends the body before any later write. Playlist ids come
 * from a single pass that marks used ids in a bitset and takes the lowest free one; the other
 * tables take nextLargestId. The exported forms turn their char16_t text into engine text with
 * textArg and run the body through edb_proc_Call, giving -1 as its first argument.
 */
#include "cellar/procedures/device/DevAdd.h"

#include <bitset>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDevice.h"
#include "cellar/procedures/ListMembers.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/TrackWrites.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
namespace list = col::list;
namespace songhistory = col::songhistory;
}

// One pass over the table finds the same id as probing each candidate through the id index.
int32_t devLowestFreePlaylistId (edb_ProcFrame* frame)
{
    // Indexed by the id itself, so bit 0 is never used and DEVICE_PLAYLIST_ID_LIMIT + 1 bits cover
    // ids 1 to the limit.
    std::bitset<DEVICE_PLAYLIST_ID_LIMIT + 1> used;
    // The row test keeps only ids from 1 to the limit, so every set() below stays inside the
    // bitset; ids outside that range are ignored.
    Cursor rows = Cursor::scan (frame, "DJDBPLAYLIST", [] (const Row& r) {
        return r.i32 (list::ID) >= 1 && r.i32 (list::ID) <= DEVICE_PLAYLIST_ID_LIMIT; });
    Row row;
    while (rows.next (row))
        used.set (size_t (row.i32 (list::ID)));
    // After a failed scan the answer is 0, the same as "all taken", with the failure left pending;
    // a caller must test failed(frame) before reading 0 as a full table, as devAddPlaylist does.
    if (failed (frame))
        return 0;
    // The lowest clear bit wins: with rows 1, 2 and 4 the loop returns 3; with all 16383 ids used
    // it falls through to 0.
    for (int32_t id = 1; id <= DEVICE_PLAYLIST_ID_LIMIT; ++id)
        if (! used.test (size_t (id)))
            return id;
    return 0;
}

// Answers the new playlist's id, or 0 with no row added when every id in the range is taken.
int32_t devAddPlaylist (edb_ProcFrame* frame, int32_t seq, const uint8_t* name, int32_t imageId,
                        uint8_t attribute, int32_t parentId)
{
    WriteBody body (frame, "DevAddPlaylist");
    if (body.failed())
        return body.fail();
    // With no list in the id range the new list is 1, inserted without renumbering.
    const int32_t listsInRange = countWhere (frame, "DJDBPLAYLIST",
                                             [] (const Row& r) { return r.i32 (list::ID) < DEVICE_PLAYLIST_ID_LIMIT + 1; });
    // The count reads every row whose id is below the limit + 1, so ids of 0 or less also make it
    // non-zero and send the body to the free-id search.
    if (failed (frame))
        return body.fail();
    int32_t id = 1;
    if (listsInRange != 0)
    {
        id = devLowestFreePlaylistId (frame);
        if (failed (frame))
            return body.fail();
        // A full id range is a successful call that answers 0; no siblings have moved yet, so the
        // table is unchanged.
        if (id == 0)
            return body.finish<int32_t> (0);
        // Runs only after a free id is known, so a full table never renumbers; siblings under
        // parentId at seq or later each move one place on, leaving seq free for the new row.
        if (! makeRoomAmongSiblings (frame, "DJDBPLAYLIST", parentId, seq))
            return body.fail();
    }
    // The values follow the table's column order: id, SEQ, name, image id, attribute, PARENTID.
    if (! insertRow (frame, "DJDBPLAYLIST", { id, seq, Value::text (name), imageId, Value::u8 (attribute), parentId }))
        return body.fail();
    return body.finish (id);
}

static int32_t devAddHistory (edb_ProcFrame* frame, const uint8_t* name)
{
    WriteBody body (frame, "DevAddHistory");
    if (body.failed())
        return body.fail();
    // The next id is the table's largest + 1 (1 in an empty table).
    const int32_t id = nextLargestId (frame, "DJDBHISTORY");
    // The || stops before the insert when reading the largest id failed, so no row is added with
    // an unchecked id.
    if (failed (frame) || ! insertRow (frame, "DJDBHISTORY", { id, Value::text (name) }))
        return body.fail();
    return body.finish (id);
}

// Appends a track to the end of one history and answers the history id, not the entry's SEQ.
static int32_t devAddTrackToHistory (edb_ProcFrame* frame, int32_t historyId, int32_t contentId)
{
    WriteBody body (frame, "DevAddTrackToHistory");
    if (body.failed())
        return body.fail();
    // An empty history starts at SEQ 1.
    int16_t seq = 1;
    {
        Cursor entries = Cursor::scan (frame, "DJDBSONGHISTORY",
                                       columnIs (songhistory::HISTORYID, historyId));
        const int32_t count = entries.count();
        if (failed (frame))
            return body.fail();
        if (count != 0)
        {
            // Sorted on SEQ with the flag false, the opposite of the true that the stream opens
            // use, so the first row holds the largest SEQ: entries with SEQ 1, 2 and 5 give 6.
            entries.sort ({ { songhistory::SEQ, false } });
            Row last;
            if (! entries.requireFirst (last))
                return body.fail();
            seq = int16_t (last.i16 (songhistory::SEQ) + 1);
        }
    }
    // New entries go in with ONAIR 0.
    if (! insertRow (frame, "DJDBSONGHISTORY", { historyId, Value::i16 (seq), contentId, Value::i8 (0) }))
        return body.fail();
    return body.finish (historyId);
}

// The shared member insert moves the playlist's rows at trackNo or later one place on before
// adding this one.
int16_t devAddTrackToPlaylist (edb_ProcFrame* frame, int32_t playlistId, int32_t contentId, int32_t trackNo)
{
    return addPlaylistMember (frame, "DevAddTrackToPlaylist", "DJDBSONGPLAYLIST", playlistId, contentId, trackNo);
}

static int32_t devSetHotCueBanklistCueInfo (edb_ProcFrame* frame, int32_t listId, int32_t trackNo,
                                            int32_t contentId, const int32_t (&points)[8], int8_t kind)
{
    WriteBody body (frame, "DevSetHotCueBanklistCueInfo");
    if (body.failed())
        return body.fail();
    // The new point's id is read before the slot test, but nothing is written when the slot is
    // taken.
    const int32_t id = nextLargestId (frame, "DJDBHOTCUEBANKPOINT");
    if (failed (frame))
        return body.fail();
    const int32_t taken = hotCueSlotRows (frame, "DJDBSONGHOTCUEBANKLIST", listId, trackNo);
    if (failed (frame))
        return body.fail();
    // One or more bank list rows already at this list and track number: the call succeeds with 0
    // and adds no point.
    if (taken > 0)
        return body.finish<int32_t> (0);
    // The eight points are stored in the order they were packed: in msec, frame, MPEG frame, MPEG
    // absolute, then the same four for out.
    if (! insertRow (frame, "DJDBHOTCUEBANKPOINT",
                     { id, contentId, points[0], points[1], points[2], points[3], points[4], points[5],
                       points[6], points[7], Value::i8 (kind) }))
        return body.fail();
    return body.finish (id);
}

static int32_t devAddContent (edb_ProcFrame* frame, const TrackArguments& arguments)
{
    WriteBody body (frame, "DevAddContent");
    if (body.failed())
        return body.fail();
    const int32_t id = nextLargestId (frame, "DJDBCONTENT");
    if (failed (frame) || ! insertTrackRow (frame, "DJDBCONTENT", id, arguments))
        return body.fail();
    // The property row counts the device's tracks; without one there is nothing to count.
    if (! updateWhere (frame, "DJDBPROPERTY", {},
                       { { col::devproperty::SONGNUMBER,
                           [] (const Row& r) { return Value (r.i32 (col::devproperty::SONGNUMBER) + 1); } } }))
        return body.fail();
    return body.finish (id);
}
}

using namespace cellar::proc;
namespace col = cellar::col;

CELLAR_API int32_t DevAddPlaylist_ (int32_t seq, const char16_t* name, int32_t imageId, uint8_t attribute,
                                    int32_t parentId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        // The name is turned into engine text inside the frame, before the body runs.
        return devAddPlaylist (f, seq, textArg (f, name), imageId, attribute, parentId); });
}

CELLAR_API int32_t DevAddHotCueBanklist_ (const char16_t* name, int32_t parentId, uint8_t attribute,
                                          int32_t seq, int32_t imageId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        // The exported order name, parent, attribute, seq, image is rearranged here into the order
        // addListRow takes.
        return addListRow (f, "DevAddHotCueBanklist", "DJDBHOTCUEBANKLIST", seq, textArg (f, name), imageId, attribute,
                           parentId); });
}

CELLAR_API int32_t DevAddHistory_ (const char16_t* name) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) { return devAddHistory (f, textArg (f, name)); });
}

CELLAR_API int32_t DevAddTrackToHistory_ (int32_t historyId, int32_t contentId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) { return devAddTrackToHistory (f, historyId, contentId); });
}

CELLAR_API int16_t DevAddTrackToPlaylist_ (int32_t playlistId, int32_t contentId, int32_t trackNo) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return devAddTrackToPlaylist (f, playlistId, contentId, trackNo); });
}

CELLAR_API int16_t DevAddTrackToHotCueBanklist_ (int32_t hotCueBanklistId, int32_t trackNo, int32_t contentId,
                                                 int32_t cueId) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        // Hot cue bank list entries are slots: filling one moves no other entry.
        return fillHotCueSlot (f, "DevAddTrackToHotCueBanklist", "DJDBSONGHOTCUEBANKLIST", hotCueBanklistId,
                               trackNo, contentId, cueId); });
}

CELLAR_API int32_t DevSetHotCueBanklistCueInfo_ (int32_t hotCueBanklistId, int32_t trackNo, int32_t contentId,
                                                 int32_t inMsec, int32_t inFrame, int32_t inMpegFrame,
                                                 int32_t inMpegAbs, int32_t outMsec, int32_t outFrame,
                                                 int32_t outMpegFrame, int32_t outMpegAbs, int8_t kind) noexcept
{
    // Packed in the order DevFetchNextCueRow_ and DevFetchNextHCBPointRow_ hand them back; the
    // array lives on this stack through the one call that reads it.
    const int32_t points[8] = { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame, outMpegFrame, outMpegAbs };
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return devSetHotCueBanklistCueInfo (f, hotCueBanklistId, trackNo, contentId, points, kind); });
}

CELLAR_API int32_t DevAddContent_ (const char16_t* folderPath, const char16_t* fileNameL,
                                   const char16_t* fileNameS, const char16_t* title, int32_t artistId,
                                   int32_t albumId, int32_t genreId, int32_t bpm, int16_t length,
                                   int32_t trackNo, int32_t bitRate, int16_t bitDepth,
                                   const char16_t* comment, int8_t fileType, int8_t rating,
                                   int16_t releaseYear, int32_t remixerId, int32_t labelId,
                                   int32_t orgArtistId, int32_t keyId, const char16_t* stockDate,
                                   int8_t colorId, int16_t djPlayCount, int32_t imageId,
                                   int32_t masterDbId, int32_t masterContentId,
                                   const char16_t* analysisDataPath, const char16_t* searchStr,
                                   int32_t fileSize, int16_t discNo, int32_t composerId,
                                   const char16_t* subtitle, int32_t sampleRate, int8_t disableQuantize,
                                   int8_t analysed, const char16_t* releaseDate, const char16_t* dateCreated,
                                   int32_t contentLink, const char16_t* reserved1, const char16_t* reserved2,
                                   const char16_t* reserved3, const char16_t* reserved4,
                                   const char16_t* reserved5, const char16_t* reserved6,
                                   const char16_t* reserved7, const char16_t* reserved8,
                                   const char16_t* reserved9) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        // columnArgs packs the 47 arguments in the order TrackArguments lists, converting text in
        // the frame.
        return devAddContent (f, columnArgs (f, folderPath, fileNameL, fileNameS, title, artistId, albumId, genreId, bpm,
                                             length, trackNo, bitRate, bitDepth, comment, fileType, rating,
                                             releaseYear, remixerId, labelId, orgArtistId, keyId, stockDate,
                                             colorId, djPlayCount, imageId, masterDbId, masterContentId,
                                             analysisDataPath, searchStr, fileSize, discNo, composerId, subtitle,
                                             sampleRate, disableQuantize, analysed, releaseDate, dateCreated,
                                             contentLink, reserved1, reserved2, reserved3, reserved4, reserved5,
                                             reserved6, reserved7, reserved8, reserved9));
    });
}
