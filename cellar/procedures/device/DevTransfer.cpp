/*  DevTransfer.cpp: bringing what happened on a player back into the library: play counts,
    play histories and cues. Each procedure reads the device and writes the library in one
    context (both stores open) and one transaction.

    A device track belongs to this library when its MASTERDBID is the DBID of the library's
    property row and its MASTERCONTENTID names a library track. Tracks of another library, and
    tracks whose library twin is gone (or whose device row is gone, for a history entry or a
    cue), are passed over: one stale row never stops the rest from coming back.

    The history transfer counts the plays and removes the device history in the same
    transaction, so a transfer that is retried after a failure never counts a play twice.  */
#include <utility>
#include <vector>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/procedures/ListLookups.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/device/DevDelete.h"
#include "cellar/procedures/library/MstAdd.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
namespace content = col::content;
namespace cue = col::cue;
namespace songhistory = col::songhistory;

/** The columns of a device track that lead to the library. */
struct DeviceTrack
{
    int32_t id = 0;
    int32_t masterDbId = 0;
    int32_t masterContentId = 0;
    int16_t playCount = 0;
};

DeviceTrack deviceTrackOf (const Row& r)
{
    return { r.i32 (content::ID), r.i32 (content::MASTERDBID), r.i32 (content::MASTERCONTENTID), r.i16 (content::DJPLAYCOUNT) };
}

/** The device track with that id: false when there is none (or on a failure, then pending). */
bool readDeviceTrack (edb_ProcFrame* frame, int32_t id, DeviceTrack& out)
{
    Cursor tracks = Cursor::equal (frame, "DJDBCONTENT", "IDXCONTENT", id);
    Row row;
    if (! tracks.first (row))
        return false;
    out = deviceTrackOf (row);
    return true;
}

/** The device track was copied from a track this library still has. */
bool belongsToLibrary (edb_ProcFrame* frame, const DeviceTrack& track)
{
    const int32_t libraries = countWhere (frame, "DJMDPROPERTY", [db = track.masterDbId] (const Row& r) {
        return r.i32 (col::mstproperty::DBID) == db; });
    if (failed (frame) || libraries == 0)
        return false;
    Cursor twins = Cursor::equal (frame, "DJMDCONTENT", "IDXMASCONTENT", track.masterContentId);
    return twins.count() > 0 && ! failed (frame);
}

ColumnUpdate onePlayMore()
{
    return { content::DJPLAYCOUNT, [] (const Row& r) { return Value::i16 (int16_t (r.i16 (content::DJPLAYCOUNT) + 1)); } };
}

int16_t devSyncTotalDJPlayCount (edb_ProcFrame* frame)
{
    WriteBody body (frame, "DevSetTotalDJPlayCount");
    if (body.failed())
        return body.fail<int16_t>();
    // The existing device tracks by id (ids below 1 are not tracks the library gave out). Going
    // by rows rather than by every number up to the largest id keeps a device file with one
    // huge id from taking forever.
    const int32_t rows = tableRowCount (frame, "DJDBCONTENT");
    if (failed (frame))
        return body.fail<int16_t>();
    if (rows == 0)
    {
        raiseNoData (frame);
        return body.fail<int16_t>();
    }
    std::vector<DeviceTrack> tracks;
    {
        Cursor cursor = Cursor::scan (frame, "DJDBCONTENT", [] (const Row& r) { return r.i32 (content::ID) >= 1; });
        cursor.sort ({ { content::ID, true } });
        Row row;
        while (cursor.next (row))
            tracks.push_back (deviceTrackOf (row));
    }
    if (failed (frame))
        return body.fail<int16_t>();

    int16_t result = -1;   // no count was raised
    bool haveDbId = false;
    int32_t dbId = 0;
    for (const DeviceTrack& track : tracks)
    {
        if (! haveDbId)
        {
            Cursor properties = Cursor::scan (frame, "DJMDPROPERTY");
            Row row;
            if (! properties.requireFirst (row))
                return body.fail<int16_t>();
            dbId = row.i32 (col::mstproperty::DBID);
            haveDbId = true;
        }
        if (track.masterDbId != dbId)
            continue;
        int16_t libraryCount = 0;
        {
            Cursor twins = Cursor::equal (frame, "DJMDCONTENT", "IDXMASCONTENT", track.masterContentId);
            Row row;
            if (! twins.first (row))
            {
                if (failed (frame))
                    return body.fail<int16_t>();
                continue;   // the library track is gone
            }
            libraryCount = row.i16 (content::DJPLAYCOUNT);
        }
        // play counts are 16-bit unsigned: 40000 plays must not read as fewer than 100
        if ((uint16_t) track.playCount <= (uint16_t) libraryCount)
            continue;
        const int16_t count = track.playCount;
        if (! updateByIndex (frame, "DJMDCONTENT", "IDXMASCONTENT", track.masterContentId,
                             { setTo (content::DJPLAYCOUNT, Value::i16 (count)) }))
            return body.fail<int16_t>();
        result = 0;
    }
    return body.finish (result);
}

/** The largest TRACKNO of a library playlist; 0 when it is empty. */
int32_t lastTrackNo (edb_ProcFrame* frame, int32_t playlistId)
{
    int32_t largest = 0;
    bool found = false;
    largestValue (frame, "DJMDSONGPLAYLIST", col::songplaylist::TRACKNO,
                  columnIs (col::songplaylist::PLAYLISTID, playlistId),
                  largest, found);
    return found ? largest : 0;
}

int32_t devTransferHistoryInfoToPC (edb_ProcFrame* frame, const uint8_t* name, int32_t historyId)
{
    WriteBody body (frame, "DevTransferHistoryInfoToPC");
    if (body.failed())
        return body.fail();
    auto ofHistory = [historyId] (const Row& r) { return r.i32 (songhistory::HISTORYID) == historyId; };
    std::vector<int32_t> plays;   // device track ids in play order
    {
        Cursor entries = Cursor::scan (frame, "DJDBSONGHISTORY", ofHistory);
        entries.sort ({ { songhistory::SEQ, true } });
        Row row;
        while (entries.next (row))
            plays.push_back (row.i32 (songhistory::CONTENTID));
    }
    if (failed (frame))
        return body.fail();

    int32_t playlistId = 0;
    int32_t transferred = 0;
    for (const int32_t deviceId : plays)
    {
        DeviceTrack track;
        if (! readDeviceTrack (frame, deviceId, track) || ! belongsToLibrary (frame, track))
        {
            if (failed (frame))
                return body.fail();
            continue;
        }
        if (! updateByIndex (frame, "DJMDCONTENT", "IDXMASCONTENT", track.masterContentId, { onePlayMore() })
            || ! updateByIndex (frame, "DJDBCONTENT", "IDXCONTENT", deviceId, { onePlayMore() }))
            return body.fail();
        if (transferred == 0)
        {
            // A new list at the end of the top level.
            const int32_t topLevel = 0;
            const int32_t seq = listSeqMax (frame, "MstGetPlaylistFolderSeqMax", "DJMDPLAYLIST", &topLevel);
            if (failed (frame))
                return body.fail();
            playlistId = mstAddPlaylist (frame, seq + 1, name, 0, 0, topLevel);
            if (failed (frame))
                return body.fail();
        }
        const int32_t trackNo = lastTrackNo (frame, playlistId) + 1;
        if (failed (frame) || (mstAddTrackToPlaylist (frame, playlistId, track.masterContentId, trackNo), failed (frame)))
            return body.fail();
        ++transferred;
    }

    // A history none of whose plays came back stays on the device; an empty one goes.
    const int32_t remaining = countWhere (frame, "DJDBSONGHISTORY", ofHistory);
    if (failed (frame))
        return body.fail();
    if (transferred == 0 && remaining > 0)
        return body.finish<int32_t> (0);
    if (devDeleteHistory (frame, historyId), failed (frame))
        return body.fail();
    return body.finish (playlistId);
}

struct DeviceCue
{
    int32_t contentId;
    CuePoints points;
    int8_t kind;
};

int16_t devTransferCueInfoToPC (edb_ProcFrame* frame, int32_t contentId)
{
    WriteBody body (frame, "DevTransferCueInfoToPC");
    if (body.failed())
        return body.fail<int16_t>();
    std::vector<DeviceCue> cues;
    {
        Cursor rows = Cursor::scan (frame, "DJDBTRACKCUE", columnIs (cue::CONTENTID, contentId));
        Row row;
        while (rows.next (row))
        {
            DeviceCue c { row.i32 (cue::CONTENTID), {}, row.i8 (cue::KIND) };
            for (int32_t i = 0; i < 8; ++i)
                c.points.values[i] = row.i32 (cue::INMSEC + i);
            cues.push_back (c);
        }
    }
    if (failed (frame))
        return body.fail<int16_t>();

    int16_t result = -1;   // no cue was handed over
    for (const DeviceCue& c : cues)
    {
        DeviceTrack track;
        if (! readDeviceTrack (frame, c.contentId, track) || ! belongsToLibrary (frame, track))
        {
            if (failed (frame))
                return body.fail<int16_t>();
            continue;
        }
        // The library cue takes a new id; the cue procedures keep a track's cues unique.
        if (c.kind != CUE_KIND_MEMORY && c.kind != CUE_KIND_ACTIVE_LOOP)
            mstSetHotCue (frame, 0, 0, track.masterContentId, c.points, c.kind);
        else
            mstSetMemoryCue (frame, track.masterContentId, c.points, c.kind);
        if (failed (frame))
            return body.fail<int16_t>();
        result = 0;
    }
    return body.finish (result);
}
}
}

using namespace cellar::proc;

CELLAR_API int16_t DevSyncTotalDJPlayCount_() noexcept
{
    return edb_proc_Call<int16_t> (-1, [] (edb_ProcFrame* f) { return devSyncTotalDJPlayCount (f); });
}

CELLAR_API int32_t DevTransferHistoryInfoToPC_ (const char16_t* name, int32_t historyId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return devTransferHistoryInfoToPC (f, textArg (f, name), historyId); });
}

CELLAR_API int16_t DevTransferCueInfoToPC_ (int32_t contentId) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return devTransferCueInfoToPC (f, contentId); });
}
