/*
 * Answers the device database's id and count lookups: ids for key, genre, label, artist and image
 * names, for albums, colours and tracks, the master id of a track, and the highest sequence, the
 * parent and the member count of lists. Each exported function passes its arguments to one shared
 * helper, most of them inside edb_proc_Call with -1 as its first argument. The NameTable and
 * AlbumTables constants sit outside the anonymous namespace so that DevGet.h can hand the same
 * settings to bodies that run these lookups as steps.
 */
#include "cellar/procedures/device/DevGet.h"

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDevice.h"
#include "cellar/procedures/ListLookups.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/RowLookups.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
using Extra = NameTable::Extra;
const NameTable DEV_GENRES { "DevGetGenreID", "DJDBGENRE", col::idname::NAME, Extra::none };
// Keep this above DEV_ALBUMS, which takes it as an argument: namespace-scope objects in one file
// are initialized in order of definition, so moving it below could hand DEV_ALBUMS a table not yet
// constructed.
const NameTable DEV_ARTISTS { "DevGetArtistID", "DJDBARTIST", col::artist::NAME, Extra::emptySearchText };
const NameTable DEV_LABELS { "DevGetLabelID", "DJDBLABEL", col::idname::NAME, Extra::none };
// Keys are matched on their SCALENAME column, where genres, labels and images use the shared NAME
// column.
const NameTable DEV_KEYS { "DevGetKeyID", "DJDBKEY", col::key::SCALENAME, Extra::keySequence };
const NameTable DEV_IMAGES { "DevGetImageID", "DJDBIMAGE", col::idname::NAME, Extra::none };
const AlbumTables DEV_ALBUMS { "DevGetAlbumID", "DevInsertNewAlbum", "DJDBALBUM", "DJDBCONTENT", DEV_ARTISTS };

namespace
{
namespace content = col::content;
}
}

using namespace cellar::proc;
namespace col = cellar::col;

CELLAR_API int32_t DevGetKeyID_ (const char16_t* scaleName) noexcept { return findOrAddNameCall (DEV_KEYS, scaleName); }
CELLAR_API int32_t DevGetGenreID_ (const char16_t* name) noexcept { return findOrAddNameCall (DEV_GENRES, name); }
CELLAR_API int32_t DevGetLabelID_ (const char16_t* name) noexcept { return findOrAddNameCall (DEV_LABELS, name); }
CELLAR_API int32_t DevGetArtistID_ (const char16_t* name) noexcept { return findOrAddNameCall (DEV_ARTISTS, name); }
CELLAR_API int32_t DevGetImageID_ (const char16_t* path) noexcept { return findOrAddNameCall (DEV_IMAGES, path); }

// The lookup gets the album name, the compilation flag and the album artist's name, and DEV_ALBUMS
// ties that artist name to DEV_ARTISTS.
CELLAR_API int32_t DevGetAlbumID_ (const char16_t* albumName, int8_t compilation, const char16_t* albumArtistName,
                                   int32_t) noexcept
{
    return findOrAddAlbumCall (DEV_ALBUMS, albumName, compilation, albumArtistName);
}

CELLAR_API int8_t DevLookupColorID_ (const char16_t* comment) noexcept
{
    return lookupColorId ("DevLookupColorID", "DJDBCOLOR", comment);
}

CELLAR_API int32_t DevGetContentID_ByFullPath_ (const char16_t* folderPath, const char16_t* fileNameL) noexcept
{
    return contentIdByFullPath ("DevGetContentID_ByFullPath", "DJDBCONTENT", folderPath, fileNameL);
}

CELLAR_API int32_t DevGetContentID_ByMasterID_ (int32_t masterDbId, int32_t masterContentId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        // Both master columns must match, and the first such row in scan order gives its ID, so a
        // master pair stored on two tracks yields only one of them.
        return firstValueWhere (f, "DevGetContentID_ByMasterID", "DJDBCONTENT",
                                [=] (const Row& r) {
                                    return r.i32 (content::MASTERDBID) == masterDbId
                                        && r.i32 (content::MASTERCONTENTID) == masterContentId; },
                                content::ID, 0);
    });
}

CELLAR_API int32_t DevGetMasterID_ByContentID_ (int32_t masterDbId, int32_t contentId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return firstValueWhere (f, "DevGetMasterID_ByContentID", "DJDBCONTENT",
                                [=] (const Row& r) {
                                    // The row must carry both the given ID and the given
                                    // MASTERDBID, so a track whose MASTERDBID differs gives no
                                    // match even though its ID exists.
                                    return r.i32 (content::MASTERDBID) == masterDbId && r.i32 (content::ID) == contentId; },
                                content::MASTERCONTENTID, 0);
    });
}

CELLAR_API int32_t DevGetPlaylistSeqMax_() noexcept
{
    return edb_proc_Call<int32_t> (-1, [] (edb_ProcFrame* f) {
        // The null takes the place of a parent id's address. The folder variants below pass
        // &parentId, which stays valid because the lambda runs and returns inside edb_proc_Call,
        // before this function returns.
        return listSeqMax (f, "DevGetPlaylistSeqMax", "DJDBPLAYLIST", nullptr); });
}

CELLAR_API int32_t DevGetPlaylistFolderSeqMax_ (int32_t parentId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return listSeqMax (f, "DevGetPlaylistFolderSeqMax", "DJDBPLAYLIST", &parentId); });
}

CELLAR_API int32_t DevGetHotCueBanklistFolderSeqMax_ (int32_t parentId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return listSeqMax (f, "DevGetHotCueBanklistFolderSeqMax", "DJDBHOTCUEBANKLIST", &parentId); });
}

CELLAR_API int32_t DevGetPlaylistParentID_ (int32_t playlistId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return listParent (f, "DevGetPlaylistParentID", "DJDBPLAYLIST", "IDXPLAYLIST", playlistId); });
}

CELLAR_API int32_t DevGetHotCueBanklistParentID_ (int32_t hotCueBanklistId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        // Playlists pass their id index IDXPLAYLIST, while this call passes null for the index, as
        // the hot cue folder settings in DevDelete.cpp also do.
        return listParent (f, "DevGetHotCueBanklistParentID", "DJDBHOTCUEBANKLIST", nullptr, hotCueBanklistId); });
}

CELLAR_API int32_t DevGetSongPlaylistCount_ (int32_t playlistId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        // Counts every DJDBSONGPLAYLIST row whose PLAYLISTID is the given id, so entries that
        // share a TRACKNO each count.
        return rowsWith (f, "DevGetSongPlaylistCount", "DJDBSONGPLAYLIST", col::songplaylist::PLAYLISTID, playlistId); });
}
