/*  MediatorExportLists.cpp: lists of the collection onto a device. The lists (and everything
    under a folder) are made on the device first, empty, within the two limits of a device
    database: 1000 tracks in one playlist, 1000 lists and folders in one list table. Their
    tracks then go to the device's background process, one job per list, and each written
    track is added to its device list.  */
#include "analysis/engine/CAnalyzerIF.h"
#include "app/core/ApplicationSettings.h"
#include "library/mediator/MediatorExport.h"

#include <map>

namespace db
{
namespace
{
// Limits the row count of one device list table, lists and folders together; createDeviceLists
// checks it against what the table will hold after replacements and merges.
constexpr int LIST_LIMIT = 1000;
// Limits the tracks of one playlist; copyListToDevice checks it before anything is made on the
// device.
constexpr int PLAYLIST_TRACK_LIMIT = 1000;

/** Whole-component test that path lies below root (paths read from a device are outside
    input: a ".." component is refused). */
bool liesBelow (const juce::String& path, const juce::String& root)
{
    // The prefix must be root plus "/", so root "/Volumes/X" accepts "/Volumes/X/a.jpg" but
    // refuses "/Volumes/XY/a.jpg". An empty root refuses every path.
    if (root.isEmpty() || path.containsChar (0) || ! path.startsWith (root + "/"))
        return false;
    // Splits the part after root into components. "/Volumes/X/a/../../b" yields a ".." and is
    // refused, while a name like "a..b" is a whole component and passes.
    juce::StringArray parts;
    parts.addTokens (path.substring (root.length()), "/", {});
    return ! parts.contains ("..");
}

// Swaps the last extension for suffix: "dir/art.jpg" with "_l.jpg" gives "dir/art_l.jpg". With no
// dot, JUCE returns the whole path, so the suffix is appended.
juce::String variantPath (const juce::String& path, const char* suffix)
{
    return path.upToLastOccurrenceOf (".", false, false) + suffix;
}
}

// Exports one playlist-kind list, or all top-level lists when listId is 0, with file import asked
// for. The device id of the new list is discarded.
int MediatorExport::exportListToDevice (int32_t sourceKind, int32_t listId, int32_t deviceHandle, int32_t deviceParentId,
                                        int32_t order)
{
    int32_t deviceListId = 0;
    return copyListToDevice (sourceKind, LIST_PLAYLISTS, listId, deviceListId, deviceHandle, deviceParentId, order, true);
}

// Fills the entry's tracks, and for hot cue banks the parallel cue ids and entry values, from the
// collection. It clears them first, so a folder or a failed read leaves them empty.
int MediatorExport::collectLibraryListTracks (int32_t listKind, ListItemPair& entry)
{
    auto& library = mediator.getLibraryController();
    entry.tracks.clearQuick();
    entry.cueIds.clearQuick();
    entry.entryValues.clearQuick();
    // A folder carries no tracks of its own; its child lists are separate entries.
    if (entry.isFolder())
        return 0;
    if (listKind == LIST_HOT_CUE_BANKS)
        return library.getHotCueBankListTracks (entry.id, entry.tracks, entry.cueIds, entry.entryValues);
    // A smart playlist's tracks are evaluated now, so the device gets a fixed list of ids.
    if (entry.attribute == ATTRIBUTE_SMART_PLAYLIST)
        return library.getSmartPlaylistTrackIds (entry.id, entry.tracks);
    return library.getPlaylistTracks (entry.id, entry.tracks);
}

// Flow: check readiness, kind and source; read the source rows and their descendants; refuse any
// playlist over 1000 tracks; create the device lists. Then clean up replaced rows, tell the sync,
// notify the browse tree, write list artwork, and hand the tracks to the background process.
int MediatorExport::copyListToDevice (int32_t sourceKind, int32_t listKind, int32_t listId, int32_t& deviceListId,
                                      int32_t deviceHandle, int32_t deviceParentId, int32_t order, bool importFiles)
{
    deviceListId = 0;
    // Waits for the device (source 2) to be ready. Only playlists and hot cue banks can be copied;
    // anything else fails before any device change.
    if (! mediator.waitUntilReady (2, deviceHandle) || (listKind != LIST_PLAYLISTS && listKind != LIST_HOT_CUE_BANKS))
        return -1;
    // Lists of the other sources reach the device through the collection; their reading and
    // import belong to the queries and import groups.
    if (sourceKind != SOURCE_LIBRARY)
        return -1;
    // From here on, every device call uses the resolved handle, not the caller's.
    const int32_t handle = mediator.resolveDeviceHandle (deviceHandle);
    auto& library = mediator.getLibraryController();

    ListRowArray lists;
    if (listId != 0)
    {
        auto row = std::make_unique<ListDataPlaylist>();
        // A nonzero read error is returned as is. A row whose id differs from the one asked for
        // means the list does not exist, and returns -1.
        if (const int r = library.getListData (listKind, listId, *row); r != 0)
            return r;
        if (row->id != listId)
            return -1;
        lists.add (row.release());
    }
    else if (const int r = library.getListItems (listKind, 0, lists); r != 0)
        return r;

    // Shows a one-button message and gives -1, so a refusal reads as a failure to the caller.
    auto refuse = [this] (const char* text) {
        services.showMessage ({ services.translate ("Exporting"), services.translate (text), services.translate ("OK"), {} });
        return -1;
    };
    // Only non-folder playlists are measured. A list whose tracks cannot be read is not counted as
    // too long here; its read error comes back later from exportListTracks.
    auto tooLong = [&] (const ListDataPlaylist& list) {
        if (listKind != LIST_PLAYLISTS || list.isFolder())
            return false;
        ListItemPair probe (list);
        return collectLibraryListTracks (listKind, probe) == 0 && probe.tracks.size() > PLAYLIST_TRACK_LIMIT;
    };

    // Every top-level list is checked before any descendant is read, so an over-long list stops
    // the export with nothing changed.
    for (auto* list : lists)
        if (tooLong (*list))
            return refuse ("Up to 1000 tracks can be added in one playlist");

    juce::OwnedArray<ListRowArray> descendants;
    for (auto* list : lists)
    {
        // One descendant array is added per list, empty for non-folders, so descendants[i] always
        // belongs to lists[i].
        auto* below = descendants.add (new ListRowArray());
        if (list->isFolder() && library.getListChildren (listKind, list->id, *below) != 0)
            return -1;
        for (auto* d : *below)
            if (tooLong (*d))
                return refuse ("Up to 1000 tracks can be saved in one playlist");
    }

    juce::OwnedArray<ListItemPair> entries;
    ListRowArray deletedRows;
    juce::Array<int32_t> deletedTrackIds, createdIds, parents;
    const int created = createDeviceLists (listKind, lists, descendants, handle, deviceParentId, order, entries, deletedRows,
                                           deletedTrackIds, createdIds, parents);

    // The drive root is read under the device lock and used later, outside it, to confine the
    // image deletions below.
    juce::String root;
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        if (auto* controller = mediator.getDeviceController (handle))
            root = controller->getDriveRoot();
    }
    // deletedRows holds every device row removed by a replacement, children included. A cached
    // view is dropped only for a non-folder row, but the sync hears about every removed row.
    for (auto* row : deletedRows)
    {
        if (! row->isFolder())
        {
            mediator.dropListViews (ListKey (2, handle, listKind, row->id, 0));
            // A removed list's artwork is deleted only when its path lies below this device's
            // drive root. This is its main image plus the "_l.jpg" variant.
            if (row->imagePath.isNotEmpty() && liesBelow (row->imagePath, root))
            {
                juce::File (row->imagePath).deleteFile();
                juce::File (variantPath (row->imagePath, "_l.jpg")).deleteFile();
            }
        }
        if (services.listEditedForSync)
            services.listEditedForSync (2, row->id, handle);
    }

    if (services.listAddedForSync)
    {
        // The sync gets created lists and every parent that received one. Each row is read again
        // from the device under the lock, and an id that can no longer be read is skipped.
        juce::Array<int32_t> changed (createdIds);
        for (int32_t p : parents)
            changed.addIfNotAlreadyThere (p);
        for (int32_t id : changed)
        {
            ListDataPlaylist row;
            bool found = false;
            {
                const juce::ScopedLock sl (mediator.getDeviceLock());
                if (auto* controller = mediator.getDeviceController (handle))
                    found = controller->getListData (listKind, id, row) == 0 && row.id == id;
            }
            if (found)
                services.listAddedForSync (row, handle);
        }
    }

    // Lists made before a failure stay: the browse tree shows them either way.
    if (created != 0)
    {
        // The tree is refreshed only when a list was made or removed before the failure.
        if (! createdIds.isEmpty() || ! deletedRows.isEmpty())
            mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, 2, handle, listKind });
        return -1;
    }

    // Artwork is written only after every list was made. A list with a source image but no device
    // artwork path is skipped inside saveArtworkVariants.
    for (auto* entry : entries)
        if (entry->imagePath.isNotEmpty())
            saveArtworkVariants (2, entry->imagePath, entry->deviceArtworkPath, false);

    mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, 2, handle, listKind });

    // deviceListId comes from the entry made from listId itself. A reused same-named folder gives
    // the existing folder's id.
    if (listId != 0)
        for (auto* entry : entries)
            if (entry->id == listId)
            {
                deviceListId = entry->deviceListId;
                break;
            }

    // The track ids freed by replaced lists travel with the jobs as tracks to delete.
    return exportListTracks (sourceKind, listKind, entries, deletedTrackIds, handle, importFiles, nullptr);
}

// Under the device lock for its whole run: gather replaced rows and merged folders, check the
// 1000-row limit, delete the replaced rows, then build each source tree. Later lists get
// increasing positions unless order is -1.
int MediatorExport::createDeviceLists (int32_t listKind, const ListRowArray& lists,
                                       const juce::OwnedArray<ListRowArray>& descendants, int32_t deviceHandle,
                                       int32_t deviceParentId, int32_t order, juce::OwnedArray<ListItemPair>& entries,
                                       ListRowArray& deletedRows, juce::Array<int32_t>& deletedTrackIds,
                                       juce::Array<int32_t>& createdIds, juce::Array<int32_t>& parents)
{
    // Counts every list to be made, descendants included. Merged folders and replaced rows are
    // subtracted later.
    int64_t total = lists.size();
    for (auto* d : descendants)
        total += d->size();

    const juce::ScopedLock sl (mediator.getDeviceLock());
    auto* controller = mediator.getDeviceController (deviceHandle);
    if (controller == nullptr)
        return -1;

    // Stands in when descendants is shorter than lists.
    static const ListRowArray none;
    int merged = 0;
    ListRowArray replaced;
    for (int i = 0; i < lists.size(); ++i)
    {
        const auto& below = i < descendants.size() ? *descendants[i] : none;
        if (const int r = collectReplacedDeviceLists (listKind, *lists[i], below, *controller, deviceParentId, merged, replaced);
            r != 0)
            return r;
    }

    // A negative row count is a device read error and is returned.
    const int32_t rows = controller->getTableRowCount (listKind);
    if (rows < 0)
        return rows;
    // Signed arithmetic: replaced rows and merged folders never make the sum wrap.
    if ((int64_t) rows + total - replaced.size() - merged > LIST_LIMIT)
    {
        services.showMessage ({ services.translate ("Exporting"),
                                services.translate (deviceHandle == DatabaseMediator::MOBILE_DEVICE_HANDLE
                                                        ? "The number of lists and folders cannot exceed 1000 on one mobile device."
                                                        : "The number of lists and folders cannot exceed 1000 on one USB device."),
                                services.translate ("OK"), {} });
        return -1;
    }

    // Walks backwards, so a replaced folder's children, appended after it, go before the folder.
    // Rows removed by a failing delete are still recorded before its error is returned.
    for (int i = replaced.size(); --i >= 0;)
    {
        ListRowArray gone;
        const int r = controller->deleteList (listKind, replaced[i]->id, &gone, &deletedTrackIds);
        for (auto* g : gone)
            deletedRows.add (new ListDataPlaylist (*g));
        if (r != 0)
            return r;
    }

    for (int i = 0; i < lists.size(); ++i)
    {
        const auto& below = i < descendants.size() ? *descendants[i] : none;
        if (const int r = createDeviceListTree (*lists[i], below, *controller, deviceParentId, order, entries, createdIds, parents);
            r != 0)
            return r;
        if (order != -1)
            ++order;
    }
    return 0;
}

// existsListName gives an error (below 0), 0 for no same-named list under deviceParentId, or the
// device id of that list. A replaced non-folder is added as one row; a replaced folder adds its
// device children too.
int MediatorExport::collectReplacedDeviceLists (int32_t listKind, const ListDataPlaylist& source, const ListRowArray& descendants,
                                                tunevaultDBController& controller, int32_t deviceParentId, int& mergedFolders,
                                                ListRowArray& replacedRows)
{
    uint8_t attribute = 0;
    int32_t seq = 0;
    const int32_t existing = controller.existsListName (listKind, deviceParentId, source.getName(), attribute, seq);
    if (existing < 0)
        return existing;
    if (existing == 0)
        return 0;

    // A folder meeting a same-named device folder is merged. It is counted once, and only its
    // direct source children are checked, against the existing device folder as their parent, to
    // any depth.
    if (source.isFolder() && normalizeListAttribute (attribute) == ATTRIBUTE_FOLDER)
    {
        ++mergedFolders;
        // The id check keeps a row that names itself as its parent from recursing for ever.
        for (auto* child : descendants)
            if (child->parentId == source.id && child->id != source.id)
                if (const int r = collectReplacedDeviceLists (listKind, *child, descendants, controller, existing, mergedFolders,
                                                              replacedRows);
                    r != 0)
                    return r;
        return 0;
    }

    // Any other same-named device list is replaced, including a playlist whose name matches a
    // source folder.
    auto row = std::make_unique<ListDataPlaylist>();
    if (const int r = controller.getListData (listKind, existing, *row); r != 0)
        return r;
    const bool folder = row->isFolder();
    replacedRows.add (row.release());
    if (folder)
        return controller.getListChildren (listKind, existing, replacedRows);
    return 0;
}

int MediatorExport::createDeviceListTree (const ListDataPlaylist& source, const ListRowArray& descendants,
                                          tunevaultDBController& controller, int32_t deviceParentId, int32_t order,
                                          juce::OwnedArray<ListItemPair>& entries, juce::Array<int32_t>& createdIds,
                                          juce::Array<int32_t>& parents)
{
    // Kind 0 from the source row falls back to playlists. All device calls in this tree use this
    // kind.
    int32_t kind = source.getItemKindCode();
    if (kind == 0)
        kind = LIST_PLAYLISTS;
    int imageResult = 0;

    // One list: a same-named device folder is reused for a folder; everything else is made.
    // 0 when the list could not be made, or its artwork could not be registered.
    auto makeOne = [&] (const ListDataPlaylist& list, int32_t parent, int32_t position, juce::String& artwork) -> int32_t {
        artwork = {};
        if (list.isFolder())
        {
            uint8_t attribute = 0;
            int32_t seq = 0;
            const int32_t existing = controller.existsListName (kind, parent, list.getName(), attribute, seq);
            if (existing > 0 && normalizeListAttribute (attribute) == ATTRIBUTE_FOLDER)
                return existing;
        }
        // A smart playlist becomes a plain device playlist; its track ids were already evaluated.
        const uint8_t attribute = list.attribute == ATTRIBUTE_SMART_PLAYLIST ? (uint8_t) ATTRIBUTE_PLAYLIST : list.attribute;
        const int32_t id = controller.addList (kind, attribute, list.getName(), parent, position);
        // An add that fails gives 0, which the caller turns into -1.
        if (id <= 0)
            return 0;
        createdIds.addIfNotAlreadyThere (id);
        if (parent != 0)
            parents.addIfNotAlreadyThere (parent);
        // A device image entry is registered only for a non-folder list with a source image. Its
        // path is returned through artwork for saveArtworkVariants later. A failure keeps the list
        // id in createdIds but reports the image error.
        if (! list.isFolder() && list.imagePath.isNotEmpty())
            if (const int r = controller.addDeviceImage (kind, id, artwork); r != 0)
            {
                imageResult = r;
                return 0;
            }
        return id;
    };
    auto addEntry = [&] (const ListDataPlaylist& list, int32_t parent, int32_t id, const juce::String& artwork) {
        auto* entry = entries.add (new ListItemPair (list));
        entry->deviceParentId = parent;
        entry->deviceListId = id;
        entry->deviceArtworkPath = artwork;
    };

    juce::String artwork;
    // Only the top list takes the caller's position. Descendants are added with -1.
    const int32_t top = makeOne (source, deviceParentId, order, artwork);
    if (top == 0)
        return imageResult != 0 ? imageResult : -1;
    addEntry (source, deviceParentId, top, artwork);
    // A non-folder source has no descendants to make.
    if (! source.isFolder())
        return 0;

    // Each descendant goes into the device folder made for its source parent; parents are
    // made before their children whatever order the library read them in.
    std::map<int32_t, int32_t> deviceIdOf { { source.id, top } };
    juce::Array<const ListDataPlaylist*> waiting;
    for (auto* d : descendants)
        if (d->id != source.id)
            waiting.add (d);
    // Repeats passes while one makes progress. Example: read order [C under B, B under the source]
    // makes B in the first pass and C in the second.
    for (bool progress = true; progress && ! waiting.isEmpty();)
    {
        progress = false;
        for (int i = 0; i < waiting.size();)
        {
            const auto* d = waiting[i];
            const auto parent = deviceIdOf.find (d->parentId);
            if (parent == deviceIdOf.end())
            {
                ++i;
                continue;
            }
            // Descendants reuse same-named device folders under the same device parent, as makeOne
            // does for folders.
            const int32_t id = makeOne (*d, parent->second, -1, artwork);
            if (id == 0)
                return imageResult != 0 ? imageResult : -1;
            addEntry (*d, parent->second, id, artwork);
            deviceIdOf[d->id] = id;
            waiting.remove (i);
            progress = true;
        }
    }
    // A descendant whose parent chain does not lead to the folder has no place on the device.
    return waiting.isEmpty() ? 0 : -1;
}

// Reads each entry's tracks from the collection. A mobile device may drop WAV and AIFF tracks. One
// job per non-empty entry then goes to the device's background process, after extraJob when given.
int MediatorExport::exportListTracks (int32_t sourceKind, int32_t listKind, juce::OwnedArray<ListItemPair>& entries,
                                      const juce::Array<int32_t>& tracksToDelete, int32_t deviceHandle, bool importFiles,
                                      std::unique_ptr<DeviceExportJob> extraJob)
{
    juce::ignoreUnused (importFiles);
    if (sourceKind != SOURCE_LIBRARY)
        return -1;
    for (auto* entry : entries)
        if (const int r = collectLibraryListTracks (listKind, *entry); r != 0)
            return r;

    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        if (mediator.getDeviceController (deviceHandle) == nullptr)
            return -1;
    }

    // Applies only to the mobile handle, and only when mobileLinkFree holds.
    if (deviceHandle == DatabaseMediator::MOBILE_DEVICE_HANDLE && mobileLinkFree())
    {
        bool removed = false;
        // Walks each entry backwards so removals keep earlier indexes valid. The cue id and entry
        // value at the same index go too, keeping hot cue arrays parallel.
        for (auto* entry : entries)
            for (int i = entry->tracks.size(); --i >= 0;)
                if (isWavOrAiff (entry->tracks[i]))
                {
                    entry->tracks.remove (i);
                    if (i < entry->cueIds.size())
                        entry->cueIds.remove (i);
                    if (i < entry->entryValues.size())
                        entry->entryValues.remove (i);
                    removed = true;
                }
        if (removed)
            services.showMessage ({ services.translate ("Transfering"),
                                    services.translate ("Tunevault can not export WAV and AIFF files to iPhone, iPad or iPod."),
                                    services.translate ("OK"), {} });
    }

    juce::OwnedArray<DeviceExportJob> jobs;
    bool anyTrack = false;
    // extraJob goes first in the job list and counts as work only when it has tracks.
    if (extraJob != nullptr)
    {
        anyTrack = ! extraJob->tracks.isEmpty();
        jobs.add (extraJob.release());
    }
    for (auto* entry : entries)
    {
        if (entry->tracks.isEmpty())
            continue;
        anyTrack = true;
        // Hot cue bank jobs carry cue ids and entry values for exportHotCueBankEntries. Playlist
        // jobs are made with duplicate checking off.
        if (listKind == LIST_HOT_CUE_BANKS)
            jobs.add (new DeviceExportJob (deviceHandle, entry->tracks, entry->cueIds, entry->entryValues, entry->deviceListId,
                                           entry->getName(), entry->deviceArtworkPath));
        else
            jobs.add (new DeviceExportJob (deviceHandle, entry->tracks, entry->deviceListId, entry->getName(),
                                           entry->deviceArtworkPath, false));
    }
    // A process is started or extended even with no tracks when replaced lists left tracks to
    // delete. With neither, nothing starts and 0 is returned.
    if (anyTrack || ! tracksToDelete.isEmpty())
        startOrExtendProcess (deviceHandle, jobs, tracksToDelete);
    return 0;
}

// An empty targetPath writes nothing and gives 0. A kind other than 1 or 2 gives -1. Its parent
// folder is created first. Any nonzero analyzer result becomes -1.
int MediatorExport::saveArtworkVariants (int32_t kind, const juce::String& sourceImage, const juce::String& targetPath, bool large)
{
    if (targetPath.isEmpty())
        return 0;
    juce::File (targetPath).getParentDirectory().createDirectory();
    int r = -1;
    // Track artwork is written at targetPath plus a "_s.jpg" variant beside it.
    if (kind == 1)
        r = analyzer::CAnalyzerIF::saveArtworkForTrack (sourceImage, true, targetPath, true, variantPath (targetPath, "_s.jpg"),
                                                        false, {});
    else if (kind == 2)
    {
        auto* settings = ApplicationSettings::getInstance();
        // The "_l.jpg" variant is written only when large is asked and both settings agree:
        // dbConversionDevice equal to 2 and create320x320Artwork on.
        const bool medium = large && settings->getIntValue ("dbConversionDevice", 0) == 2
                            && settings->getBoolValue ("create320x320Artwork", false);
        r = analyzer::CAnalyzerIF::saveArtworkForTrack (sourceImage, false, {}, true, targetPath, medium,
                                                        medium ? variantPath (targetPath, "_l.jpg") : juce::String());
    }
    return r == 0 ? 0 : -1;
}
}
