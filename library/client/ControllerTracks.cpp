/*
 * Writes track edits to the library (Mst) or device (Dev) store selected by mode, and keeps the
 * in-memory tracks cache and its path-hash index in step with them. Most methods open a
 * ScopedDeviceDatabase, call the store, and on a 0 result patch the cached RowDataTrack returned
 * by cachedRow. Paths are kept with forward slashes. On a device the store holds paths relative to
 * the drive, and the cache holds them with driveRoot prefixed. Library edits bump the track-info,
 * analysis and cue stamps through the touch methods, which the compare methods later check.
 * changed is set by most edits.
 */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDevice.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "library/client/CellarAccess.h"
#include "library/client/DBController.h"
#include "library/client/DeviceDatabase.h"
#include "library/client/ExtOptions.h"
#include "library/client/Histories.h"
#include "library/client/Artwork.h"
#include "library/client/SettingRows.h"
#include "library/client/TrackRelations.h"

#include <map>

namespace db
{
namespace
{
// Status bits that deleteTracks checks to decide whether cue rows and tag-list references need
// removing.
constexpr uint32_t STATUS_HAS_CUES = 0x01;
constexpr uint32_t STATUS_IN_TAG_LIST = 0x04;

using TextProcedure = int16_t (*) (int32_t, const char16_t*);

// Converts to database text and passes its buffer. t outlives the call, so the pointer stays valid
// while procedure runs.
int16_t writeText (TextProcedure procedure, int32_t id, const juce::String& text)
{
    const auto t = toDatabaseText (text);
    return procedure (id, t.c_str());
}

// Accepts either slash style. "\\share" becomes "//share" and counts as absolute; "C:\\x" becomes
// "C:/x" and does not.
bool isAbsolutePath (const juce::String& path)
{
    return path.replaceCharacter ('\\', '/').startsWithChar ('/');
}
}

// ---- adding, editing, removing ------------------------------------------------------------------

int32_t tunevaultDBController::addTracksToDatabase (RowDataTrack& row)
{
    // Resolves each named sub-row to a store id before the content row is added; empty names keep
    // their current id.
    ScopedDeviceDatabase scope (mode, databasePath);
    row.filePath = row.filePath.replaceCharacter ('\\', '/');
    if (row.artist.getName().isNotEmpty())
        row.artist.id = dsql_get_artist_id (mode, row.artist.getName());
    if (row.genre.getName().isNotEmpty())
        row.genre.id = dsql_get_genre_id (mode, row.genre.getName());
    // The album lookup uses row.artist.id, so it must run after the artist lookup above.
    if (row.album.getName().isNotEmpty())
        row.album.id = dsql_get_album_id (mode, row.album.getName(), (int8_t) row.album.compilationFlag,
                                          row.album.albumArtist.getName(), row.artist.id);
    if (row.remixer.getName().isNotEmpty())
        row.remixer.id = dsql_get_artist_id (mode, row.remixer.getName());
    if (row.label.getName().isNotEmpty())
        row.label.id = dsql_get_label_id (mode, row.label.getName());
    if (row.originalArtist.getName().isNotEmpty())
        row.originalArtist.id = dsql_get_artist_id (mode, row.originalArtist.getName());
    if (row.key.getName().isNotEmpty())
        row.key.id = dsql_get_key_id (mode, row.key.getName());
    if (row.composer.getName().isNotEmpty())
        row.composer.id = dsql_get_artist_id (mode, row.composer.getName());

    const int32_t newId = dsql_add_content (mode, row);
    // Both -1 and 0 count as failure: 0 is returned, and neither changed nor the cache is touched.
    if (newId == -1 || newId == 0)
    {
        writeDebugLine ("Failed to import/export");
        return 0;
    }
    changed = true;
    row.id = newId;
    // The store keeps device paths relative, so the drive root is prefixed only after the add.
    if (mode == MODE_DEVICE)
    {
        row.filePath = driveRoot + row.filePath;
        if (row.analysisFilePath.isNotEmpty())
            row.analysisFilePath = driveRoot + row.analysisFilePath;
    }
    row.filePath = row.filePath.replaceCharacter ('\\', '/');

    // The cache is created on first add. The new copy sits at the last position, which is the
    // index given to addHashIndex.
    if (tracks == nullptr)
        tracks = std::make_unique<TrackRowArray>();
    auto* copy = tracks->add (new RowDataTrack (row));
    copy->setOrigin (ITEM_TRACK, mode == MODE_DEVICE ? SOURCE_DEVICE : SOURCE_LIBRARY, mode == MODE_DEVICE ? deviceHandle : 0, 0);
    copy->filePathHash = pathHash (copy->filePath);
    copy->imageId = 0;
    copy->artworkPath = {};
    addHashIndex (copy->filePathHash, tracks->size() - 1);
    return newId;
}

int32_t tunevaultDBController::modifyTrackInfo (const EditFlags& flags, RowDataTrack& row)
{
    // Each set bit in the 1-based flags.bytes picks one field to write; results of the single
    // writes are not checked. Example: bytes[0] = 0x05 writes the title and the album/artist
    // group. Afterwards the row is reread from the store, and that fresh copy replaces both the
    // cached row and the caller's row.
    changed = true;
    ScopedDeviceDatabase scope (mode, databasePath);
    const bool lib = mode == MODE_LIBRARY;
    const int32_t id = row.id;
    auto flag = [&flags] (int byte, uint8_t bit) { return (flags.bytes[byte - 1] & bit) != 0; };
    auto text = [&] (TextProcedure mst, TextProcedure dev, const juce::String& value) {
        writeText (lib ? mst : dev, id, value);
    };

    if (flag (1, 0x01))
        text (MstModifyTitle_, DevModifyTitle_, row.getName());
    // Any of these three bits writes artist, album, compilation flag and album artist together in
    // one call.
    if (flag (1, 0x02) || flag (1, 0x04) || flag (1, 0x08))
    {
        const auto artist = toDatabaseText (row.artist.getName()), album = toDatabaseText (row.album.getName()),
                   albumArtist = toDatabaseText (row.album.albumArtist.getName());
        (lib ? MstModifyAlbumAndArtist_ : DevModifyAlbumAndArtist_) (id, artist.c_str(), album.c_str(),
                                                                   (int8_t) row.album.compilationFlag, albumArtist.c_str());
    }
    if (flag (1, 0x10)) text (MstModifyOrgArtist_, DevModifyOrgArtist_, row.originalArtist.getName());
    if (flag (1, 0x20)) text (MstModifyComposer_, DevModifyComposer_, row.composer.getName());
    if (flag (1, 0x40)) text (MstModifyComment_, DevModifyComment_, row.comment.getText());
    if (flag (1, 0x80)) text (MstModifyDeliveryControl_, DevModifyDeliveryControl_, row.publicFlag ? "ON" : "");
    if (flag (2, 0x01)) text (MstModifyDeliveryComment_, DevModifyDeliveryComment_, row.zeloMessage);
    if (flag (2, 0x02)) text (MstModifyRemixer_, DevModifyRemixer_, row.remixer.getName());
    if (flag (2, 0x04)) text (MstModifySubtitle_, DevModifySubtitle_, row.mixName.getText());
    if (flag (2, 0x08)) text (MstModifyLabel_, DevModifyLabel_, row.label.getName());
    if (flag (2, 0x10)) text (MstModifyGenre_, DevModifyGenre_, row.genre.getName());
    // After the colour id is written, the colour data is reread into row so that its name matches
    // the new id.
    if (flag (3, 0x40))
    {
        (lib ? MstModifyColorID_ : DevModifyColorID_) (id, (int8_t) row.colour.id);
        dsqlGetColorData (mode, &row.colour);
    }
    if (flag (2, 0x20)) (lib ? MstModifyReleaseYear_ : DevModifyReleaseYear_) (id, row.year);
    if (flag (2, 0x40)) text (MstModifyReleaseDate_, DevModifyReleaseDate_, row.releaseDate);
    if (flag (3, 0x01)) (lib ? MstModifyDiscNo_ : DevModifyDiscNo_) (id, row.discNumber);
    if (flag (2, 0x80)) (lib ? MstModifyTrackNo_ : DevModifyTrackNo_) (id, row.trackNumber);
    if (flag (3, 0x02)) (lib ? MstModifyBPM_ : DevModifyBPM_) (id, row.bpm);
    if (flag (3, 0x04)) text (MstModifyKeyScaleName_, DevModifyKeyScaleName_, row.key.getName());
    if (flag (3, 0x08)) (lib ? MstModifyDJPlayCount_ : DevModifyDJPlayCount_) (id, row.playCount);
    if (flag (3, 0x10)) (lib ? MstModifyRating_ : DevModifyRating_) (id, (int8_t) row.rating);
    if (flag (3, 0x20)) text (MstModifyHotCueAutoLoad_, DevModifyHotCueAutoLoad_, row.hotCueAutoLoad ? "ON" : "");
    if (flag (3, 0x80)) text (MstModifyLyricist_, DevModifyLyricist_, row.lyricist);

    // The stamp is bumped before the reread, so fresh already carries the new stamp (library
    // only).
    touchTrackInfoUpdated (id);
    RowDataTrack fresh;
    const int32_t r = dsqlGetContentData (mode, id, &fresh);
    if (r != 0)
        return r;
    // Normalised the same way as the cache, so that pathHash matches the hash index.
    resolveTrackSubRows (mode, fresh, nullptr);
    if (mode == MODE_DEVICE)
        makeTrackPathsAbsolute (fresh);
    else
        fresh.filePath = fresh.filePath.replaceCharacter ('\\', '/');
    fresh.filePathHash = pathHash (fresh.filePath);
    // -1 when the cache cannot be updated; row is then left as the caller passed it.
    if (! updateCachedTrack (fresh))
        return -1;
    copyTrackFields (row, fresh);
    return 0;
}

int32_t tunevaultDBController::deleteTracks (const RowDataTrack& given)
{
    // The row leaves the cache before any store call. A failing content delete therefore returns
    // -1 with the row already removed from tracks.
    int position = 0;
    if (! findTrackIndex (tracks.get(), given.id, position))
        return -1;
    std::unique_ptr<RowDataTrack> row (tracks->removeAndReturn (position));
    changed = true;
    const int32_t id = row->id;

    ScopedDeviceDatabase scope (mode, databasePath);
    // Cue records are read before the content row is deleted, so their ids are still known for
    // release afterwards.
    CueRecordArray cues;
    if (mode == MODE_DEVICE)
    {
        devGetContentCueInfo (id, &cues);
        if (DevDeleteContent_ (id) != 0)
            return -1;
        // Genre, album, image and each nonzero artist id get a delete call; their results are not
        // checked.
        if (row->genre.id != 0) DevDeleteGenre_ (row->genre.id);
        if (row->album.id != 0) DevDeleteAlbum_ (row->album.id);
        if (row->imageId != 0) DevDeleteImage_ (row->imageId);
        for (int32_t artist : { row->remixer.id, row->originalArtist.id, row->composer.id, row->album.albumArtist.id, row->artist.id })
            if (artist != 0)
                DevDeleteArtist_ (artist);
        if ((row->status & STATUS_HAS_CUES) != 0)
            removeCachedCuesOfTrack (id);
        DevTrackCascadeDeleteFromPlaylist_ (id);
        DevTrackCascadeDeleteFromHotCueBankList_ (id);
        DevTrackCascadeDeleteFromHistory_ (id);
        for (const auto* cue : cues)
            releaseCueId (cue->id);
        return 0;
    }

    // The library branch also clears cues, tag-list references, relations, history, my-tags and
    // cue options kept in the extension tables.
    mstGetContentCueInfo (id, &cues);
    if (MstDeleteContent_ (id) != 0)
        return -1;
    if (row->genre.id != 0) MstDeleteGenre_ (row->genre.id);
    if (row->album.id != 0) MstDeleteAlbum_ (row->album.id);
    if (row->imageId != 0) MstDeleteImage_ (row->imageId);
    for (int32_t artist : { row->remixer.id, row->originalArtist.id, row->composer.id, row->album.albumArtist.id, row->artist.id })
        if (artist != 0)
            MstDeleteArtist_ (artist);
    if ((row->status & STATUS_HAS_CUES) != 0)
        MstDeleteAllCues_ (id);
    MstTrackCascadeDeleteFromPlaylist_ (id);
    MstTrackCascadeDeleteFromHotCueBankList_ (id);
    if ((row->status & STATUS_IN_TAG_LIST) != 0)
        MstDeleteTrackReferencesFromSongTagList_ (id);
    extDeleteTrackRelation (id, 0);
    extTrackCascadeDeleteFromHistory (id, linkHistoryId);
    extRemoveMyTagFromTrack (0, { id });
    for (const auto* cue : cues)
        extDeleteCueOption ((int32_t) cue->id);
    return 0;
}

// ---- paths --------------------------------------------------------------------------------------

int32_t tunevaultDBController::modifyFolderPath (const RowDataTrack& row, const juce::String& newPath)
{
    // Library only, and the new path must be absolute: "music/a.mp3" gives -1.
    if (mode != MODE_LIBRARY || ! isAbsolutePath (newPath))
        return -1;
    changed = true;
    const auto path = newPath.replaceCharacter ('\\', '/');
    const int32_t r = writeText (MstModifyFolderPath_, row.id, path);
    if (r != 0)
        return r;
    int position = 0;
    if (findTrackIndex (tracks.get(), row.id, position))
    {
        auto* cached = tracks->getUnchecked (position);
        const uint32_t hash = pathHash (path);
        // The index entry is moved using the old hash, so this must run before filePathHash is
        // overwritten.
        replaceHashIndex (cached->filePathHash, hash, position);
        cached->filePath = path;
        cached->filePathHash = hash;
        // Status bit 5 is cleared once a file exists at the new path.
        if (cached->getStatusBit5() && juce::File (path).existsAsFile())
            cached->setStatusBit5 (false);
    }
    return 0;
}

int32_t tunevaultDBController::setAnalysisFilePath (int32_t contentId, const juce::String& path)
{
    if (mode != MODE_LIBRARY)
        return -1;
    changed = true;
    const auto slashed = path.replaceCharacter ('\\', '/');
    // The cached path changes only when the store write succeeds.
    const int32_t r = writeText (MstSetAnalysisData_, contentId, slashed);
    if (r == 0)
        if (auto* cached = cachedRow (contentId))
            cached->analysisFilePath = slashed;
    return r;
}

int32_t tunevaultDBController::getFilePath (int32_t contentId, juce::String& path)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    // The path is normalised and, on a device, made absolute even when r is nonzero.
    const int32_t r = dsqlGetFilePath (mode, contentId, &path);
    path = path.replaceCharacter ('\\', '/');
    if (mode == MODE_DEVICE)
        toAbsolutePath (path);
    return r;
}

// ---- fields -------------------------------------------------------------------------------------

int32_t tunevaultDBController::modifyFileType (int32_t contentId, uint8_t fileType)
{
    // The cache changes only on success; fileType is narrowed to int8_t for the store.
    changed = true;
    ScopedDeviceDatabase scope (mode, databasePath);
    const int32_t r = (mode == MODE_LIBRARY ? MstModifyFileType_ : DevModifyFileType_) (contentId, (int8_t) fileType);
    if (r == 0)
        if (auto* cached = cachedRow (contentId))
            cached->fileType = fileType;
    return r;
}

int32_t tunevaultDBController::modifyDeliveryControl (int32_t contentId, bool on)
{
    // "ON" enables and an empty string disables. In the library this also bumps the track-info
    // stamp.
    changed = true;
    ScopedDeviceDatabase scope (mode, databasePath);
    const juce::String value = on ? "ON" : "";
    int32_t r = 0;
    if (mode == MODE_DEVICE)
        r = writeText (DevModifyDeliveryControl_, contentId, value);
    else
    {
        r = writeText (MstModifyDeliveryControl_, contentId, value);
        touchTrackInfoUpdated (contentId);
    }
    if (r == 0)
        if (auto* cached = cachedRow (contentId))
            cached->publicFlag = on;
    return r;
}

int32_t tunevaultDBController::modifyColorName (int32_t colourId, const juce::String& name)
{
    // On success the new name is applied to every cached row with that colour id.
    ScopedDeviceDatabase scope (mode, databasePath);
    const int32_t r = dsql_modify_color_comment (mode, (int8_t) colourId, name);
    if (r == 0 && tracks != nullptr)
        for (auto* row : *tracks)
            if (row->colour.id == colourId)
                row->colour.setName (name);
    return r;
}

int32_t tunevaultDBController::addPlayCounts (const juce::Array<int32_t>& contentIds, juce::Array<int32_t>& changedIds)
{
    // Library only, and the cache must exist. Repeated ids add up: [7, 7, 9] raises track 7 by 2
    // and track 9 by 1. Ids not in the cache are skipped and never reach changedIds. The walk ends
    // early once every id is handled.
    if (mode != MODE_LIBRARY || tracks == nullptr)
        return -1;
    std::map<int32_t, int> tally;
    for (int32_t id : contentIds)
        ++tally[id];
    for (auto* row : *tracks)
    {
        if (tally.empty())
            break;
        const auto it = tally.find (row->id);
        if (it == tally.end())
            continue;
        // The play count is unsigned 16 bits: it stops at 65535.
        const int raised = int (uint16_t (row->playCount)) + it->second;
        // Example: 65534 + 3 = 65537, which is stored as 65535.
        const auto value = uint16_t (raised < 65536 ? raised : 65535);
        row->playCount = int16_t (value);
        // The store result is not checked; the cache and changedIds change regardless.
        MstModifyDJPlayCount_ (row->id, int16_t (value));
        touchTrackInfoUpdated (row->id);
        changedIds.add (row->id);
        tally.erase (it);
    }
    return 0;
}

// ---- stamps -------------------------------------------------------------------------------------

void tunevaultDBController::touchTrackInfoUpdated (int32_t contentId)
{
    // A no-op on devices. The track-info stamp is read as an integer and written back plus one,
    // e.g. "41" becomes "42"; if reading the stamps fails, nothing is written.
    if (mode != MODE_LIBRARY)
        return;
    juce::String info, analysis, cue;
    if (dsqlGetUpdatedInfo (mode, contentId, &info, &analysis, &cue) != 0)
        return;
    writeText (MstModifyTrackInfoUpdated_, contentId, juce::String (info.getLargeIntValue() + 1));
}

namespace
{
// Treats the stamp as one UTF-16 unit and returns the next unit. An empty stamp gives unit 1, and
// a unit of 65535 wraps to 0, which returns an empty string.
juce::String nextCharacterStamp (const juce::String& stamp)
{
    const auto units = toDatabaseText (stamp);
    const auto next = uint16_t ((units.empty() ? 0 : units[0]) + 1);
    if (next == 0)
        return {};
    const char16_t text[2] = { char16_t (next), 0 };
    return toJuceString (text);
}
}

// Library only; moves the analysis stamp one character forward when the stamps can be read.
void tunevaultDBController::touchAnalysisUpdated (int32_t contentId)
{
    if (mode != MODE_LIBRARY)
        return;
    juce::String info, analysis, cue;
    if (dsqlGetUpdatedInfo (mode, contentId, &info, &analysis, &cue) == 0)
        writeText (MstModifyAnalysisUpdated_, contentId, nextCharacterStamp (analysis));
}

// Library only; moves the cue stamp one character forward when the stamps can be read.
void tunevaultDBController::touchCueUpdated (int32_t contentId)
{
    if (mode != MODE_LIBRARY)
        return;
    juce::String info, analysis, cue;
    if (dsqlGetUpdatedInfo (mode, contentId, &info, &analysis, &cue) == 0)
        writeText (MstModifyCueUpdated_, contentId, nextCharacterStamp (cue));
}
}

namespace db
{
// ---- further fields, analysis flags and device stamps ------------------------------------------

bool tunevaultDBController::setModifiedFlag (int32_t contentId)
{
    // Writes empty text to the modified marker; on success the cached row's editedOutside goes to
    // 0.
    ScopedDeviceDatabase scope (mode, databasePath);
    if (writeText (mode == MODE_LIBRARY ? MstModifyModifiedByTVM_ : DevModifyModifiedByTVM_, contentId, {}) != 0)
        return false;
    if (auto* row = cachedRow (contentId))
        row->editedOutside = 0;
    return true;
}

// The && chain stops at the first failing write and leaves the earlier writes in place. The stamp
// is bumped either way, but the cache is patched only when every write succeeded and the row is
// cached.
RowDataTrack* tunevaultDBController::modifyAudioProperties (int32_t contentId, int32_t bpm, int32_t sampleRate,
                                                            int32_t bitRate, int16_t bitDepth, int16_t length)
{
    if (mode != MODE_LIBRARY)
        return nullptr;
    changed = true;
    const bool ok = MstModifyBPM_ (contentId, bpm) == 0 && MstModifySampleRate_ (contentId, sampleRate) == 0
                    && MstModifyBitRate_ (contentId, bitRate) == 0 && MstModifyBitDepth_ (contentId, bitDepth) == 0
                    && MstModifyLength_ (contentId, length) == 0;
    touchTrackInfoUpdated (contentId);
    auto* row = cachedRow (contentId);
    if (! ok || row == nullptr)
        return nullptr;
    row->bpm = bpm;
    row->sampleRate = sampleRate;
    row->bitrate = bitRate;
    row->bitDepth = bitDepth;
    // length is stored in the cache as uint16_t.
    row->duration = (uint16_t) length;
    return row;
}

RowDataTrack* tunevaultDBController::modifyKeyName (int32_t contentId, const juce::String& keyName)
{
    if (mode != MODE_LIBRARY)
        return nullptr;
    changed = true;
    // The stamp is bumped even when the key write fails; the cache is updated only on success.
    const int32_t r = writeText (MstModifyKeyScaleName_, contentId, keyName);
    touchTrackInfoUpdated (contentId);
    auto* row = cachedRow (contentId);
    if (r != 0 || row == nullptr)
        return nullptr;
    row->key.setName (keyName);
    return row;
}

int32_t tunevaultDBController::modifyContentLink (int32_t contentId, int32_t word)
{
    if (mode != MODE_LIBRARY)
        return -1;
    // Unlike most edits, this one does not set changed or open a ScopedDeviceDatabase.
    const int32_t r = MstModifyContentLink_ (contentId, word);
    if (r == 0)
        if (auto* row = cachedRow (contentId))
            row->contentLink = word;
    return r;
}

// Outside the library, the cached word is just zeroed and 0 is reported. In the library, the store
// returns the new word, which is cached and also sets 0x2000 in analysisWord.
int32_t tunevaultDBController::setContentLinkBits (int32_t contentId)
{
    if (mode != MODE_LIBRARY)
    {
        if (auto* row = cachedRow (contentId))
            row->contentLink = 0;
        return 0;
    }
    int32_t word = 0;
    const int32_t r = mstSetContentLinkBit5 (contentId, &word);
    if (r != 0)
        return r;
    if (auto* row = cachedRow (contentId))
    {
        row->contentLink = word;
        row->analysisWord |= 0x2000;
    }
    return 0;
}

void tunevaultDBController::setAnalysedBits (int32_t contentId)
{
    if (mode == MODE_LIBRARY)
        mstSetAnalysedBits (contentId);
}

// true only in library mode, and only when mstContentExists reports the id.
bool tunevaultDBController::getContentLink (int32_t contentId)
{
    return mode == MODE_LIBRARY && mstContentExists (contentId);
}

// A device path is stored relative, then made absolute again for the cache. A nonempty library
// path also bumps the analysis stamp.
int32_t tunevaultDBController::updateAnalysisOfTrack (int32_t contentId, const juce::String& analysisPath)
{
    juce::String path = analysisPath.replaceCharacter ('\\', '/');
    if (mode == MODE_DEVICE)
        toDeviceRelativePath (path);
    ScopedDeviceDatabase scope (mode, databasePath);
    const int32_t r = dsql_set_analysis_data (mode, contentId, path);
    if (r != 0)
        return r;
    changed = true;
    if (mode == MODE_DEVICE)
        toAbsolutePath (path);
    else if (path.isNotEmpty())
        touchAnalysisUpdated (contentId);
    if (auto* row = cachedRow (contentId))
        row->analysisFilePath = path;
    return 0;
}

int32_t tunevaultDBController::updateDeviceTrackStamps (int32_t contentId, int32_t masterDbId, int32_t masterContentId)
{
    if (mode != MODE_DEVICE)
        return -1;
    ScopedDeviceDatabase scope (mode, databasePath);
    const int32_t r = devModifyMasterInfo (contentId, masterDbId, masterContentId);
    if (r != 0)
        return r;
    // After the master ids are written, the cue and analysis stamps are cleared and the track-info
    // stamp is set to "0"; these results are not checked.
    writeText (DevModifyCueUpdated_, contentId, {});
    writeText (DevModifyAnalysisUpdated_, contentId, {});
    writeText (DevModifyTrackInfoUpdated_, contentId, "0");
    if (auto* row = cachedRow (contentId))
    {
        row->masterDatabaseId = masterDbId;
        row->masterContentId = masterContentId;
    }
    return 0;
}

int32_t tunevaultDBController::modifyDeviceAnalysed (int32_t contentId, uint8_t analysedByte)
{
    if (mode != MODE_DEVICE)
        return -1;
    ScopedDeviceDatabase scope (mode, databasePath);
    // Bit 0x40 is masked off the stored byte while the cache keeps the full byte. Example: 0x41
    // stores 0x01 and caches 0x41.
    const int32_t r = DevModifyAnalysed_ (contentId, (int8_t) (analysedByte & 0xBF));
    if (r != 0)
        return r;
    changed = true;
    if (auto* row = cachedRow (contentId))
    {
        row->analysedByte = analysedByte;
        if ((analysedByte & 0x01) != 0)
            row->status |= 0x82;
        // The low byte of analysisWord is replaced by analysedByte; the upper bits stay.
        row->analysisWord = (row->analysisWord & ~0xFFu) | analysedByte;
    }
    return 0;
}

int32_t tunevaultDBController::touchDeviceAnalysisAndCues (int32_t contentId, uint8_t analysedByte,
                                                           const juce::String& analysisStamp, const juce::String& cueStamp)
{
    if (mode != MODE_DEVICE)
        return -1;
    ScopedDeviceDatabase scope (mode, databasePath);
    // Both stamps are written without checking the result; the return value is that of
    // modifyDeviceAnalysed.
    writeText (DevModifyAnalysisUpdated_, contentId, analysisStamp);
    writeText (DevModifyCueUpdated_, contentId, cueStamp);
    return modifyDeviceAnalysed (contentId, analysedByte);
}

int32_t tunevaultDBController::touchDeviceTrackInfo (int32_t contentId, const juce::String& stamp)
{
    if (mode != MODE_DEVICE)
        return -1;
    ScopedDeviceDatabase scope (mode, databasePath);
    // The stamp is written as given, with no increment.
    return writeText (DevModifyTrackInfoUpdated_, contentId, stamp);
}

bool tunevaultDBController::getDeviceIdByMasterId (int32_t masterDbId, int32_t masterContentId, int32_t& deviceContentId)
{
    if (mode != MODE_DEVICE)
        return false;
    ScopedDeviceDatabase scope (mode, databasePath);
    deviceContentId = DevGetContentID_ByMasterID_ (masterDbId, masterContentId);
    // A store result of 0 means no matching device track.
    return deviceContentId != 0;
}

void tunevaultDBController::getDeviceIdsByMasterIds (int32_t masterDbId, const juce::Array<int32_t>& masterContentIds,
                                                     juce::Array<int32_t>& deviceContentIds)
{
    if (mode != MODE_DEVICE)
        return;
    ScopedDeviceDatabase scope (mode, databasePath);
    // One entry per input id, with 0 for unmatched ones, so positions line up with
    // masterContentIds.
    for (int32_t id : masterContentIds)
        deviceContentIds.add (DevGetContentID_ByMasterID_ (masterDbId, id));
}

// ---- artwork ------------------------------------------------------------------------------------

int32_t tunevaultDBController::addImage (int32_t kind, int32_t contentId, int32_t& imageId, juce::String& path)
{
    // The outputs are reset first, so a failure leaves imageId 0 and path empty. Only kind 1
    // updates the cached track's imageId and artworkPath.
    changed = true;
    path = {};
    imageId = 0;
    ScopedDeviceDatabase scope (mode, databasePath);
    int32_t r = 0;
    if (mode == MODE_DEVICE)
    {
        r = devAddImage (kind, contentId, hiddenFolder, &imageId, path);
        if (path.isNotEmpty())
            path = driveRoot + path;
    }
    else
        r = mstAddImage (kind, contentId, vantormFolder, &imageId, path);
    if (r == 0 && kind == 1)
        if (auto* row = cachedRow (contentId))
        {
            row->imageId = imageId;
            row->artworkPath = path;
        }
    return r;
}

int32_t tunevaultDBController::deleteImage (int32_t kind, int32_t contentId, juce::String& path)
{
    changed = true;
    ScopedDeviceDatabase scope (mode, databasePath);
    int32_t imageId = 0;
    // The path is prefixed with driveRoot even when r is nonzero, as long as one came back.
    const int32_t r = dsqlDeleteImage (mode, kind, contentId, &imageId, &path);
    if (mode == MODE_DEVICE && path.isNotEmpty())
        path = driveRoot + path;
    if (r == 0 && kind == 1)
        if (auto* row = cachedRow (contentId))
        {
            row->imageId = 0;
            row->artworkPath = {};
        }
    return r;
}

int32_t tunevaultDBController::getImageInfo (int32_t kind, int32_t id, juce::String& path)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    int32_t imageId = 0;
    // The image id from the store is discarded; only the path and result reach the caller.
    const int32_t r = dsqlGetImageInfo (mode, kind, id, &imageId, &path);
    if (mode == MODE_DEVICE && path.isNotEmpty())
        path = driveRoot + path;
    return r;
}

int32_t tunevaultDBController::modifyImagePath (int32_t imageId, const juce::String& path)
{
    if (mode != MODE_LIBRARY)
        return -1;
    changed = true;
    const int32_t r = mstModifyImagePath (imageId, path);
    // The cache is touched only when the file name after the last '/' starts with "tr", and only
    // for the first cached row with that image id.
    if (r == 0 && path.fromLastOccurrenceOf ("/", false, false).startsWith ("tr") && tracks != nullptr)
        for (auto* row : *tracks)
            if (row->imageId == imageId)
            {
                row->artworkPath = path.replaceCharacter ('\\', '/');
                break;
            }
    return r;
}
}

namespace db
{
int32_t tunevaultDBController::addDeviceImage (int32_t kind, int32_t contentId, juce::String& path)
{
    if (mode != MODE_DEVICE)
        return -1;
    changed = true;
    path = {};
    ScopedDeviceDatabase scope (mode, databasePath);
    int32_t imageId = 0;
    // Kind 4 passes through unchanged; any other kind becomes 3. The new image id is not returned.
    const int32_t r = devAddImage (kind == 4 ? 4 : 3, contentId, hiddenFolder, &imageId, path);
    if (path.isNotEmpty())
        path = driveRoot + path;
    return r;
}

int32_t tunevaultDBController::getAllImagePaths (juce::OwnedArray<ListDataCommon>& rows)
{
    // Library only; -1 on devices.
    return mode == MODE_LIBRARY ? mstGetAllImagePath (rows) : -1;
}

int32_t tunevaultDBController::compareTrackUpdated (const juce::String& value, int32_t contentId)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    // These three delegate to the store's comparison of the given value against the track's
    // current stamp.
    return dsqlCompareTrackUpdated (value, mode, contentId);
}

int32_t tunevaultDBController::compareAnalysisUpdated (const juce::String& value, int32_t contentId)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    return dsqlCompareAnalysisUpdated (value, mode, contentId);
}

int32_t tunevaultDBController::compareCueUpdated (const juce::String& value, int32_t contentId)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    return dsqlCompareCueUpdated (value, mode, contentId);
}

int32_t tunevaultDBController::getUpdatedInfo (int32_t contentId, juce::String& trackInfo, juce::String& analysis,
                                               juce::String& cue)
{
    // Fills the three stamps that the touch and compare methods work with.
    ScopedDeviceDatabase scope (mode, databasePath);
    return dsqlGetUpdatedInfo (mode, contentId, &trackInfo, &analysis, &cue);
}
}
