/*
 * Adds tracks, playlists, bank lists, tag-list entries and cues to the library, each as a
 * WriteBody whose steps stop at the first frame failure. Track ids come from nextContentId: it
 * reads the largest track id and the property row's counter, and writes the new id back to the
 * counter before the row is inserted. Cue ids come from nextLargestId. The exported functions at
 * the end build their arguments, texts through textArg and cue positions into CuePoints, and run
 * the bodies through edb_proc_Call. mstResetActiveLoop is also run as a step by mstSetMemoryCue.
 */
#include "cellar/procedures/library/MstAdd.h"

#include <limits>
#include <vector>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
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
namespace cue = col::cue;
namespace content = col::content;
namespace property = col::mstproperty;
namespace songtaglist = col::songtaglist;

/** The next track id, with the property row's counter moved to it. Ids stay above every
    existing track whatever the counter holds: a counter of 0 or less (a new library, or one
    whose counter was reset) continues after the largest track id rather than at 1. */
int32_t nextContentId (edb_ProcFrame* frame)
{
    constexpr int32_t top = std::numeric_limits<int32_t>::max();
    int32_t largest = 0;
    bool found = false;
    // largestValue is asked only when the track table has rows. For an empty table largest stays
    // 0, so a new library's first id depends on the counter alone.
    if (tableRowCount (frame, "DJMDCONTENT") != 0
        && ! largestValue (frame, "DJMDCONTENT", content::ID, {}, largest, found))
    {
        // A lookup that answers false with no pending failure is turned into a no-data failure, so
        // callers that test failed (frame) see it.
        if (! failed (frame))
            raiseNoData (frame);
        return 0;
    }
    if (failed (frame))
        return 0;

    int32_t counter = 0;
    {
        Cursor properties = Cursor::scan (frame, "DJMDPROPERTY");
        Row row;
        // Without a property row there is no counter, and the function answers 0; mstCreatePCDB is
        // what inserts that row.
        if (! properties.requireFirst (row))
            return 0;
        counter = row.i32 (property::CONTENTID_MAX);
    }

    // Counter 50, largest 40: base 50, id 51. Counter 30, largest 40: base 40, id 41, so a lagging
    // counter catches up. Counter 0 or less: base is the largest id, and an empty table gives id
    // 1.
    const int32_t base = counter > 0 && counter >= largest ? counter : largest;
    // base + 1 would overflow at the int32 maximum, so that case fails with no id left instead.
    if (base == top)
    {
        raiseNoIdLeft (frame, "no id left above the largest");
        return 0;
    }
    // A negative base arises only when the base is the largest id and that id is negative; the ids
    // then restart at 1.
    const int32_t id = base < 0 ? 1 : base + 1;
    // The filter is empty, so every property row gets the new counter, and the id returned is the
    // one stored.
    if (! updateWhere (frame, "DJMDPROPERTY", {}, { setTo (property::CONTENTID_MAX, id) }))
        return 0;
    return id;
}

int32_t mstAddContent (edb_ProcFrame* frame, const TrackArguments& arguments)
{
    WriteBody body (frame, "MstAddContent");
    if (body.failed())
        return body.fail();
    // The counter is moved before the insert. A failed insert fails the body, whose fail value is
    // answered instead of the id.
    const int32_t id = nextContentId (frame);
    if (failed (frame) || ! insertTrackRow (frame, "DJMDCONTENT", id, arguments))
        return body.fail();
    return body.finish (id);
}

int16_t mstCreatePCDB (edb_ProcFrame* frame, int32_t dbId, const uint8_t* version)
{
    WriteBody body (frame, "MstCreatePCDB");
    if (body.failed())
        return body.fail<int16_t>();
    // A library gets one property row: when any row exists the body finishes with -1 and writes
    // nothing.
    const int32_t rows = tableRowCount (frame, "DJMDPROPERTY");
    if (failed (frame))
        return body.fail<int16_t>();
    if (rows > 0)
        return body.finish<int16_t> (-1);   // the library has its property row already
    // The counter column starts at 0, so nextContentId first continues after the largest track id.
    if (! insertRow (frame, "DJMDPROPERTY", { dbId, 0, Value::text (version) }))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

bool insertCue (edb_ProcFrame* frame, int32_t id, int32_t contentId, const CuePoints& p, int8_t kind)
{
    const int32_t* const v = p.values;
    // Column order is id, track, the eight positions INMSEC to OUTMPEGABS, then the kind as an
    // 8-bit value.
    return insertRow (frame, "DJMDCUE", { id, contentId, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], Value::i8 (kind) });
}
}

int32_t mstAddPlaylist (edb_ProcFrame* frame, int32_t seq, const uint8_t* name, int32_t imageId,
                        uint8_t attribute, int32_t parentId)
{
    // Playlists go through the same addListRow as bank lists, with the playlist table and this
    // procedure name.
    return addListRow (frame, "MstAddPlaylist", "DJMDPLAYLIST", seq, name, imageId, attribute, parentId);
}

int16_t mstAddTrackToPlaylist (edb_ProcFrame* frame, int32_t playlistId, int32_t contentId, int32_t trackNo)
{
    return addPlaylistMember (frame, "MstAddTrackToPlaylist", "DJMDSONGPLAYLIST", playlistId, contentId, trackNo);
}

int16_t mstAddTrackToSongTagList (edb_ProcFrame* frame, int32_t contentId, int16_t trackNo)
{
    WriteBody body (frame, "MstAddTrackToSongTagList");
    if (body.failed())
        return body.fail<int16_t>();
    // A track already in the tag list makes the body finish with -1 and leaves the list unchanged.
    const int32_t present = countWhere (frame, "DJMDSONGTAGLIST",
                                        columnIs (songtaglist::CONTENTID, contentId));
    if (failed (frame))
        return body.fail<int16_t>();
    // Otherwise the shift runs before the insert so positions stay unique. Example: with entries
    // at 1, 2, 3 and trackNo 2, the entries at 2 and 3 move to 3 and 4, then the new entry takes 2
    // with a third column of 0.
    if (present > 0)
        return body.finish<int16_t> (-1);   // a track is in the tag list at most once
    // The tag list is one list for the whole library; its positions are 16 bits wide.
    const bool ok = updateWhere (frame, "DJMDSONGTAGLIST",
                                 [=] (const Row& r) { return r.i16 (songtaglist::TRACKNO) >= trackNo; },
                                 { { songtaglist::TRACKNO,
                                     [] (const Row& r) { return Value::i16 (int16_t (r.i16 (songtaglist::TRACKNO) + 1)); } } })
                 && insertRow (frame, "DJMDSONGTAGLIST", { contentId, Value::i16 (trackNo), 0 });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int32_t mstSetHotCue (edb_ProcFrame* frame, int32_t listId, int32_t trackNo, int32_t contentId,
                      const CuePoints& points, int8_t kind)
{
    WriteBody body (frame, "MstSetHotCue");
    if (body.failed())
        return body.fail();
    // The id is taken before the checks; when no cue is added it is simply not used.
    const int32_t id = nextLargestId (frame, "DJMDCUE");
    if (failed (frame))
        return body.fail();
    // A bank list slot holds one entry; a track holds one hot cue per kind.
    const int32_t existing = trackNo > 0
        ? hotCueSlotRows (frame, "DJMDSONGHOTCUEBANKLIST", listId, trackNo)
        : countWhere (frame, "DJMDCUE", [=] (const Row& r) {
              return r.i32 (cue::CONTENTID) == contentId && r.i8 (cue::KIND) == kind; });
    if (failed (frame))
        return body.fail();
    // With trackNo above 0 the slot (listId, trackNo) is checked in the bank list entries;
    // otherwise the track's cues of this kind are checked. Any match finishes with 0, so 0 means
    // no cue was added and a positive answer is the new cue's id.
    if (existing != 0)
        return body.finish<int32_t> (0);
    if (! insertCue (frame, id, contentId, points, kind))
        return body.fail();
    return body.finish (id);
}

int32_t mstResetActiveLoop (edb_ProcFrame* frame, int32_t cueId)
{
    WriteBody body (frame, "MstResetActiveLoop");
    if (body.failed())
        return body.fail();
    // The cue is found through the IDXMASCUE index and only its KIND changes; its positions stay.
    if (! updateByIndex (frame, "DJMDCUE", "IDXMASCUE", cueId,
                         { setTo (cue::KIND, Value::i8 (CUE_KIND_MEMORY)) }))
        return body.fail();
    return body.finish<int32_t> (0);
}

int32_t mstSetMemoryCue (edb_ProcFrame* frame, int32_t contentId, const CuePoints& points, int8_t kind)
{
    WriteBody body (frame, "MstSetMemoryCue");
    if (body.failed())
        return body.fail();
    // Memory cues and active loops count together towards the limit of ten; at the limit the body
    // finishes with 0 and adds nothing.
    const int32_t memoryCues = countWhere (frame, "DJMDCUE", [=] (const Row& r) {
        const int8_t k = r.i8 (cue::KIND);
        return r.i32 (cue::CONTENTID) == contentId && (k == CUE_KIND_MEMORY || k == CUE_KIND_ACTIVE_LOOP); });
    if (failed (frame))
        return body.fail();
    if (memoryCues >= MEMORY_CUE_LIMIT)
        return body.finish<int32_t> (0);

    const int32_t id = nextLargestId (frame, "DJMDCUE");
    if (failed (frame))
        return body.fail();
    // values[0] and values[4] are INMSEC and OUTMSEC. A cue of the same kind at the same in and
    // out times counts as a duplicate and is not added again.
    const int32_t inMsec = points.values[0];
    const int32_t outMsec = points.values[4];
    const int32_t same = countWhere (frame, "DJMDCUE", [=] (const Row& r) {
        return r.i32 (cue::CONTENTID) == contentId && r.i8 (cue::KIND) == kind
            && r.i32 (cue::INMSEC) == inMsec && r.i32 (cue::OUTMSEC) == outMsec; });
    if (failed (frame))
        return body.fail();
    if (same != 0)
        return body.finish<int32_t> (0);

    if (kind == CUE_KIND_ACTIVE_LOOP)
    {
        // A track has one active loop: the previous one becomes a plain memory cue.
        std::vector<int32_t> loops;
        {
            // Loop ids are collected first and the cursor closed before any is reset, so the scan
            // never walks rows being updated.
            Cursor active = Cursor::scan (frame, "DJMDCUE", [=] (const Row& r) {
                return r.i32 (cue::CONTENTID) == contentId && r.i8 (cue::KIND) == CUE_KIND_ACTIVE_LOOP; });
            Row row;
            while (active.next (row))
                loops.push_back (row.i32 (cue::ID));
        }
        // Each previous loop is reset by the mstResetActiveLoop body, run as a step; the first
        // failure stops the loop and fails this body.
        for (const int32_t loop : loops)
            if (failed (frame) || (mstResetActiveLoop (frame, loop), failed (frame)))
                return body.fail();
        // A failure left by the scan itself, when there was no loop to reset, is caught here.
        if (failed (frame))
            return body.fail();
    }
    // The new cue is inserted only after any old loop is demoted, so the track ends with this cue
    // as its one active loop.
    if (! insertCue (frame, id, contentId, points, kind))
        return body.fail();
    return body.finish (id);
}
}

using namespace cellar::proc;
namespace col = cellar::col;

// columnArgs gathers all the column arguments into the TrackArguments that mstAddContent inserts;
// the answer is the new track id.
CELLAR_API int32_t MstAddContent_ (const char16_t* folderPath, const char16_t* fileNameL,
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
        return mstAddContent (f, columnArgs (f, folderPath, fileNameL, fileNameS, title, artistId, albumId, genreId, bpm,
                                             length, trackNo, bitRate, bitDepth, comment, fileType, rating,
                                             releaseYear, remixerId, labelId, orgArtistId, keyId, stockDate,
                                             colorId, djPlayCount, imageId, masterDbId, masterContentId,
                                             analysisDataPath, searchStr, fileSize, discNo, composerId, subtitle,
                                             sampleRate, disableQuantize, analysed, releaseDate, dateCreated,
                                             contentLink, reserved1, reserved2, reserved3, reserved4, reserved5,
                                             reserved6, reserved7, reserved8, reserved9));
    });
}

CELLAR_API int32_t MstAddPlaylist_ (int32_t seq, const char16_t* name, int32_t imageId, uint8_t attribute,
                                    int32_t parentId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return mstAddPlaylist (f, seq, textArg (f, name), imageId, attribute, parentId); });
}

// Bank lists use the same list row as playlists; the parameters arrive in another order and are
// passed on in addListRow's order.
CELLAR_API int32_t MstAddHotCueBanklist_ (const char16_t* name, int32_t parentId, uint8_t attribute, int32_t seq,
                                          int32_t imageId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return addListRow (f, "MstAddHotCueBanklist", "DJMDHOTCUEBANKLIST", seq, textArg (f, name), imageId, attribute,
                           parentId); });
}

CELLAR_API int16_t MstAddTrackToPlaylist_ (int32_t playlistId, int32_t contentId, int32_t trackNo) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return mstAddTrackToPlaylist (f, playlistId, contentId, trackNo); });
}

// fillHotCueSlot writes the entry into the bank list entry table. There the order is list, slot,
// track, cue, which differs from this function's parameter order.
CELLAR_API int16_t MstAddTrackToHotCueBanklist_ (int32_t hotCueBanklistId, int32_t trackNo, int32_t contentId,
                                                 int32_t cueId) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return fillHotCueSlot (f, "MstAddTrackToHotCueBanklist", "DJMDSONGHOTCUEBANKLIST", hotCueBanklistId,
                               trackNo, contentId, cueId); });
}

CELLAR_API int16_t MstAddTrackToSongTagList_ (int32_t contentId, int16_t trackNo) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return mstAddTrackToSongTagList (f, contentId, trackNo); });
}

CELLAR_API int16_t MstCreatePCDB_ (int32_t dbId, const char16_t* dbVersion) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return mstCreatePCDB (f, dbId, textArg (f, dbVersion)); });
}

CELLAR_API int32_t MstSetHotCue_ (int32_t hotCueBanklistId, int32_t trackNo, int32_t contentId, int32_t inMsec,
                                  int32_t inFrame, int32_t inMpegFrame, int32_t inMpegAbs, int32_t outMsec,
                                  int32_t outFrame, int32_t outMpegFrame, int32_t outMpegAbs, int8_t kind) noexcept
{
    // The positions are laid out in the column order INMSEC to OUTMPEGABS that insertCue writes.
    const CuePoints points { { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame, outMpegFrame, outMpegAbs } };
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return mstSetHotCue (f, hotCueBanklistId, trackNo, contentId, points, kind); });
}

CELLAR_API int32_t MstSetMemoryCue_ (int32_t contentId, int32_t inMsec, int32_t inFrame, int32_t inMpegFrame,
                                     int32_t inMpegAbs, int32_t outMsec, int32_t outFrame, int32_t outMpegFrame,
                                     int32_t outMpegAbs, int8_t kind) noexcept
{
    const CuePoints points { { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame, outMpegFrame, outMpegAbs } };
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) { return mstSetMemoryCue (f, contentId, points, kind); });
}
