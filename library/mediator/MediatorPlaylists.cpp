/*
 * Moves playlists and histories between the collection, devices, imported iTunes or XML libraries
 * and playlist files, and synchronises collection or iTunes lists onto a device. Most entry points
 * follow the same path: wait until the source is ready, gather rows through the mediator's
 * controllers and groups, and filter track paths through isAcceptablePath, isPathBelowRoot and
 * dropUnsafeRows. Tracks are then added to the collection before any list that refers to them is
 * created and filled. Afterwards, new lists are announced to sync and the UI is notified. Every
 * getDeviceController call here is made while the mediator's device lock is held. Results are ints
 * where 0 is success; the sync path returns its own syncDone, syncError, syncListsTooLong and
 * syncListTableFull codes.
 */
#include "library/mediator/MediatorPlaylists.h"

#include "library/interchange/PlayListFileParser.h"
#include "library/mediator/MediatorDevices.h"
#include "library/mediator/MediatorExport.h"
#include "library/mediator/MediatorImport.h"
#include "library/mediator/MediatorLists.h"
#include "library/mediator/MediatorQueries.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <set>

namespace db
{
namespace
{
// Semicolon-separated, lower-case extension lists; hasExtension lowercases the path's extension
// before looking it up.
const char* const PLAYLIST_EXTENSIONS = "m3u;m3u8;pls";
const char* const AUDIO_EXTENSIONS = "mp3;mp4;m4a;wav;aif;aiff";
// Bounds the suffix search in addPlaylistFileLists to the bare name plus "(1)" to "(999)"; if all
// are taken the name stays unchanged.
constexpr int MAX_NAME_SUFFIX = 1000;

juce::String tr (const char* text)
{
    return juce::translate (text);
}

// The extension is taken after the last dot of the part after the last '/', so "/music/Song.MP3"
// gives "mp3" and matches, while "song." or a name without a dot gives false.
bool hasExtension (const juce::String& path, const char* extensions)
{
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    if (! name.containsChar ('.'))
        return false;
    const auto ext = name.fromLastOccurrenceOf (".", false, false).toLowerCase();
    return ext.isNotEmpty() && juce::StringArray::fromTokens (extensions, ";", {}).contains (ext);
}

// Names compare exactly, case included; a null attribute matches rows of any attribute, otherwise
// the row's attribute must be equal too.
template <typename Rows>
bool nameTaken (const Rows& rows, const juce::String& name, const uint8_t* attribute)
{
    for (const auto* row : rows)
        if (row != nullptr && row->getName() == name && (attribute == nullptr || row->attribute == *attribute))
            return true;
    return false;
}
}

MediatorPlaylists::MediatorPlaylists (DatabaseMediator& m) : mediator (m)
{
    // Default message sink: a modal alert box with a single translated OK button.
    showMessage = [] (const juce::String& title, const juce::String& text)
    {
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::NoIcon, title, text, tr ("OK"));
    };
    // Default clock for importDeviceHistory, which names and dates the new histories from it.
    now = [] { return juce::Time::getCurrentTime(); };
}

MediatorPlaylists::~MediatorPlaylists() = default;

// ---- paths -------------------------------------------------------------------------------------

bool MediatorPlaylists::isAcceptablePath (const juce::String& path)
{
    // An empty path is refused outright.
    if (path.isEmpty())
        return false;
    // Control characters below 0x20 and DEL anywhere in the path reject it.
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    // Backslashes are turned into '/' so both separators split components; only a component that
    // is exactly ".." rejects, so "a/../b" fails while "a..b" passes.
    return ! juce::StringArray::fromTokens (path.replaceCharacter ('\\', '/'), "/", {}).contains ("..");
}

bool MediatorPlaylists::isPathBelowRoot (const juce::String& path, const juce::String& root)
{
    // A NUL inside a juce::String ends it early, so the length of the raw text is compared too.
    if (root.isEmpty() || ! isAcceptablePath (path) || ! path.startsWith (root + "/"))
        return false;
    // A path equal to root + "/" has nothing below the root and fails. Example: root "/X", path
    // "/X/a.mp3" passes, "/X/" fails on length, and "/XY/a" already failed the prefix test.
    return path.length() > root.length() + 1;
}

juce::String MediatorPlaylists::deviceRootOf (int32_t deviceHandle)
{
    // An empty result when the device is gone makes isPathBelowRoot refuse every device row
    // checked against it.
    const juce::ScopedLock sl (mediator.getDeviceLock());
    auto* controller = mediator.getDeviceController (deviceHandle);
    return controller != nullptr ? controller->getDriveRoot() : juce::String();
}

void MediatorPlaylists::dropUnsafeRows (TrackRowArray& rows, const juce::String& deviceRoot)
{
    // Walks backwards so remove (i) never shifts a row that is still to be visited.
    for (int i = rows.size(); --i >= 0;)
    {
        const auto* row = rows.getUnchecked (i);
        bool keep = row != nullptr;
        // Device rows must lie below the drive root after backslash normalisation; collection rows
        // are kept unchecked; rows of any other source only need an acceptable path; null rows are
        // always removed.
        if (keep && row->sourceKind == SOURCE_DEVICE)
            keep = isPathBelowRoot (row->filePath.replaceCharacter ('\\', '/'), deviceRoot);
        else if (keep && row->sourceKind != SOURCE_LIBRARY)
            keep = isAcceptablePath (row->filePath);
        if (! keep)
        {
            mediator.logAnalysis ("Playlists: refused track path " + (row != nullptr ? row->filePath.quoted() : juce::String()));
            rows.remove (i);
        }
    }
}

juce::Array<int32_t> MediatorPlaylists::collectLibraryIds (const TrackRowArray* rows)
{
    // Returns an empty array for null rows; order and duplicates of the input are kept.
    juce::Array<int32_t> ids;
    if (rows == nullptr)
        return ids;
    auto& library = mediator.getLibraryController();
    const int32_t dbId = mediator.getLibraryDatabaseId();
    for (const auto* row : *rows)
        if (row != nullptr && row->masterDatabaseId == dbId && row->masterContentId > 0
            && library.getContentLink (row->masterContentId))
            ids.add (row->masterContentId);
    return ids;
}

void MediatorPlaylists::announceNewLibraryList (int32_t listId)
{
    ListDataPlaylist row;
    // Propagates only when the read succeeds and returns the asked-for id.
    if (mediator.getLibraryController().getPlaylistData (listId, row) == 0 && row.id == listId)
        propagateNewListToSync (mediator, row.id, row.attribute, row.parentId, row.getName(), SOURCE_LIBRARY, 0);
}

// ---- playlist files ----------------------------------------------------------------------------

int MediatorPlaylists::importFiles (const juce::StringArray& paths)
{
    // Two passes: every entry of every accepted file is added to the collection first, then
    // addPlaylistFileLists re-parses the files to build one list each from tracks found in the
    // collection.
    if (! mediator.waitUntilReady (SOURCE_LIBRARY, 0))
        return -1;

    TrackRowArray rows;
    juce::OwnedArray<RowDataPlaylist> files;
    for (const auto& path : paths)
    {
        // A file is taken only if its path is acceptable, absolute, an existing file and carries a
        // playlist extension.
        if (! isAcceptablePath (path) || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile()
            || ! hasExtension (path, PLAYLIST_EXTENSIONS))
            continue;
        PlayListFileParser parser;
        parser.parse (path);
        // An empty file path from the parser is taken as a failed parse, and the file gets no
        // list.
        if (parser.getFilePath().isEmpty())
            continue;
        for (int i = 0; i < parser.getTrackCount(); ++i)
            if (const auto* entry = parser.getTrack (i); entry != nullptr && hasExtension (entry->filePath, AUDIO_EXTENSIONS))
                rows.add (new RowDataTrack (*entry));
        // Each parsed file becomes a top-level plain playlist named after the parser's playlist
        // name.
        auto* file = files.add (new RowDataPlaylist());
        file->setName (parser.getPlaylistName());
        file->filePath = path;
        file->attribute = ATTRIBUTE_PLAYLIST;
        file->parentId = 0;
    }

    int result = 0;
    // Collection import is skipped when no audio entry was found; a non-zero import result returns
    // before any list is made.
    if (! rows.isEmpty())
        result = mediator.importGroup().addFilesToCollection (rows, 0, nullptr, true);
    if (result != 0)
        return result;
    // 0 only when every file got a list and all of its tracks were added.
    return addPlaylistFileLists (files) ? 0 : -1;
}

bool MediatorPlaylists::addPlaylistFileLists (juce::OwnedArray<RowDataPlaylist>& files)
{
    auto& library = mediator.getLibraryController();
    bool allAdded = true, anyAdded = false;

    for (int f = 0; f < files.size(); ++f)
    {
        auto& file = *files.getUnchecked (f);
        PlayListFileParser parser;
        parser.parse (file.filePath);
        juce::Array<int32_t> ids;
        for (int i = 0; i < parser.getTrackCount(); ++i)
        {
            const auto* entry = parser.getTrack (i);
            // Entries are re-filtered here because this pass re-parses the file independently of
            // importFiles.
            if (entry == nullptr || ! hasExtension (entry->filePath, AUDIO_EXTENSIONS) || ! isAcceptablePath (entry->filePath))
                continue;
            RowDataTrack found;
            // Paths are normalised to '/' before lookup; entries not in the collection are
            // silently left out.
            if (library.getTrackByFilePath (entry->filePath.replaceCharacter ('\\', '/'), found) && found.id > 0)
                ids.add (found.id);
        }
        // A file with no track in the collection gets no list but does not stop the other files.
        if (ids.isEmpty())
        {
            mediator.logAnalysis ("Playlists: no track of " + file.filePath.quoted() + " is in the collection");
            allAdded = false;
            continue;
        }

        // "Name", then "Name (1)" .. "Name (999)": the first no sibling of the same kind carries.
        if (std::unique_ptr<ListRowArray> siblings (library.getPlaylistItems (file.parentId)); siblings != nullptr)
        {
            const auto base = file.getName();
            for (int m = 0; m < MAX_NAME_SUFFIX; ++m)
            {
                const auto candidate = m == 0 ? base : base + " (" + juce::String (m) + ")";
                if (! nameTaken (*siblings, candidate, &file.attribute))
                {
                    file.setName (candidate);
                    break;
                }
            }
        }

        // createLibraryList returns 0 for any failure to add the list.
        const int32_t listId = createLibraryList (file.parentId, file.attribute, file.getName());
        if (listId == 0)
        {
            allAdded = false;
            continue;
        }
        anyAdded = true;
        if (mediator.importGroup().addTracksToPlaylistAskingDuplicates (listId, ids, false) != 0)
            allAdded = false;
    }

    // The UI is told once after the loop, and only if at least one list was created.
    if (anyAdded)
    {
        mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, SOURCE_LIBRARY, 0, LIST_PLAYLISTS });
        mediator.requestUiRefresh (notify::REFRESH_LISTS, 2);
    }
    return allAdded;
}

int32_t MediatorPlaylists::createLibraryList (int32_t parentId, uint8_t attribute, const juce::String& name)
{
    auto& library = mediator.getLibraryController();
    // Any non-positive id from addPlaylist is reported as 0 so callers test a single value.
    const int32_t id = library.addPlaylist (parentId, attribute, name);
    if (id <= 0)
        return 0;
    // The parent is announced, not the new list, and only when the list is not at the top level.
    if (parentId != 0)
        announceNewLibraryList (parentId);
    return id;
}

// ---- lists of other sources --------------------------------------------------------------------

int MediatorPlaylists::getTracksOfSourceList (const ListDataPlaylist& list, TrackRowArray& rows)
{
    // Dispatches on the list's source; unknown kinds and sources whose reader fails leave -1.
    if (! mediator.waitUntilReady (list.sourceKind, list.deviceHandle))
        return -1;
    int result = -1;
    switch (list.sourceKind)
    {
        case SOURCE_LIBRARY:
            result = mediator.getLibraryController().getTrackIdsOfList (list, rows);
            break;
        case SOURCE_DEVICE:
        {
            const juce::ScopedLock sl (mediator.getDeviceLock());
            auto* controller = mediator.getDeviceController (list.deviceHandle);
            // A device that has gone away gives success with no rows.
            if (controller == nullptr)
                return 0;
            // Folders and smart playlists are resolved by the controller; plain playlists are
            // copied row by row from the playlist table.
            if (list.isFolder() || list.attribute == ATTRIBUTE_SMART_PLAYLIST)
                result = controller->getTrackIdsOfList (list, rows);
            else if (std::unique_ptr<TrackRowArray> entries (controller->getPlaylistTrackRows (list.id)); entries != nullptr)
            {
                for (auto* row : *entries)
                    rows.add (new RowDataTrack (*row));
                result = 0;
            }
            break;
        }
        case SOURCE_ITUNES:
        case SOURCE_IMPORTED_XML:
            if (auto* imported = mediator.importGroup().getImportedLibrary (list.sourceKind))
                result = imported->getTracksOfList (list, rows);
            break;
        default: break;
    }
    // Successful iTunes rows are passed to adoptCollectionRows before filtering.
    if (result == 0 && ! rows.isEmpty() && list.sourceKind == SOURCE_ITUNES)
        mediator.queriesGroup().adoptCollectionRows (rows, false);
    if (result == 0)
        dropUnsafeRows (rows, list.sourceKind == SOURCE_DEVICE ? deviceRootOf (list.deviceHandle) : juce::String());
    return result;
}

int MediatorPlaylists::readSourceLists (const ListDataPlaylist& list, ListRowArray& out)
{
    const int32_t kind = list.sourceKind;
    // Id 0 means the top-level children of the source; any other id yields exactly one row.
    if (kind == SOURCE_ITUNES || kind == SOURCE_IMPORTED_XML)
    {
        auto* imported = mediator.importGroup().getImportedLibrary (kind);
        if (imported == nullptr)
            return -1;
        if (list.id == 0)
            return imported->getChildren (0, out);
        auto row = std::make_unique<ListDataPlaylist>();
        if (! imported->getListRow (list.id, *row))
            return -1;
        out.add (row.release());
        return 0;
    }
    auto& queries = mediator.queriesGroup();
    // For the collection and devices the rows come from the queries group, and a row whose id
    // differs from the asked one is treated as not found.
    if (list.id == 0)
        return queries.getListChildren (kind, list.deviceHandle, LIST_PLAYLISTS, 0, out);
    auto row = std::make_unique<ListDataPlaylist>();
    if (const int r = queries.getListRow (kind, list.deviceHandle, LIST_PLAYLISTS, list.id, *row); r != 0)
        return r;
    if (row->id != list.id)
        return -1;
    // The row is stamped with the source and device so later calls on it reach the same source.
    row->setOrigin (ITEM_PLAYLIST, kind, list.deviceHandle, row->attribute);
    out.add (row.release());
    return 0;
}

int MediatorPlaylists::readSourceDescendants (const ListDataPlaylist& folder, ListRowArray& out)
{
    if (folder.sourceKind == SOURCE_ITUNES || folder.sourceKind == SOURCE_IMPORTED_XML)
    {
        auto* imported = mediator.importGroup().getImportedLibrary (folder.sourceKind);
        // Imported libraries answer directly; a missing imported library gives -1.
        return imported != nullptr ? imported->getDescendants (folder.id, out) : -1;
    }
    return mediator.queriesGroup().getListDescendants (folder.sourceKind, folder.deviceHandle, LIST_PLAYLISTS, folder.id, out);
}

int MediatorPlaylists::importList (int32_t sourceKind, int32_t listId, int32_t parentId, int32_t order)
{
    // The collection cannot import from itself.
    if (sourceKind == SOURCE_LIBRARY || ! mediator.waitUntilReady (SOURCE_LIBRARY, 0))
        return -1;
    ListDataPlaylist list;
    // With a concrete id the list row is read first; with id 0 the whole top level of the source
    // is imported.
    if (listId != 0)
    {
        ListRowArray found;
        ListDataPlaylist probe;
        probe.id = listId;
        probe.setOrigin (ITEM_PLAYLIST, sourceKind, 0, 0);
        if (const int r = readSourceLists (probe, found); r != 0 || found.isEmpty())
            return r != 0 ? r : -1;
        list = *found.getFirst();
    }
    else
        list.setOrigin (ITEM_PLAYLIST, sourceKind, 0, 0);

    TrackRowArray tracks;
    if (const int r = getTracksOfSourceList (list, tracks); r != 0)
        return r;
    // Tracks enter the collection before the list tree is built, so the later path lookups can
    // find them.
    if (! tracks.isEmpty())
        if (const int r = mediator.importGroup().addFilesToCollection (tracks, 0, nullptr, true); r != 0)
            return r;
    return importListTree (list, parentId, order);
}

int MediatorPlaylists::importListTree (const ListDataPlaylist& list, int32_t parentId, int32_t order)
{
    auto& library = mediator.getLibraryController();
    ListRowArray lists;
    if (const int r = readSourceLists (list, lists); r != 0)
        return r;
    // The artwork of another source's list is not taken over: its image belongs to that source.
    for (auto* l : lists)
    {
        // Every row is re-stamped with the source and device of the list asked for, so descendants
        // read below resolve against the same source.
        l->setOrigin (ITEM_PLAYLIST, list.sourceKind, list.deviceHandle, l->attribute);
        l->imagePath = {};
    }

    juce::OwnedArray<ListRowArray> descendants;
    for (auto* l : lists)
    {
        // One entry is added for every list, empty for non-folders, so descendants[i] always
        // belongs to lists[i].
        auto* below = descendants.add (new ListRowArray());
        // A folder whose descendants cannot be read aborts before the collection is changed.
        if (l->isFolder() && readSourceDescendants (*l, *below) != 0)
            return -1;
        for (auto* d : *below)
        {
            d->setOrigin (ITEM_PLAYLIST, list.sourceKind, list.deviceHandle, d->attribute);
            d->imagePath = {};
        }
    }

    // The collection's lists of the same names (under the same parent) are replaced; folders of
    // the same name are merged.
    auto& exporter = mediator.exportGroup();
    ListRowArray replaced;
    int merged = 0;
    for (int i = 0; i < lists.size(); ++i)
        if (const int r = exporter.collectReplacedDeviceLists (LIST_PLAYLISTS, *lists[i], *descendants[i], library, parentId,
                                                               merged, replaced);
            r != 0)
            return r;
    // Collected lists are deleted from last to first; each deletion reports every removed row,
    // folders included, in gone.
    for (int i = replaced.size(); --i >= 0;)
    {
        ListRowArray gone;
        const int r = library.deleteList (LIST_PLAYLISTS, replaced[i]->id, &gone, nullptr);
        for (auto* g : gone)
        {
            // Only playlists carry image files and open views to clean up; every removed row,
            // folder or not, is propagated to sync.
            if (! g->isFolder())
            {
                if (g->imagePath.isNotEmpty())
                    mediator.listsGroup().deleteListImageFiles (SOURCE_LIBRARY, g->imagePath);
                mediator.dropListViews (ListKey (SOURCE_LIBRARY, 0, LIST_PLAYLISTS, g->id, 0));
            }
            propagateListEditToSync (mediator, SOURCE_LIBRARY, g->id, 0);
        }
        // A failed deletion still has its removed rows cleaned up before returning.
        if (r != 0)
            return r;
    }

    juce::OwnedArray<ListItemPair> entries;
    juce::Array<int32_t> createdIds, parents;
    int result = 0;
    for (int i = 0; i < lists.size() && result == 0; ++i)
    {
        // Creation stops at the first failing tree; entries collects each created list with its
        // source row.
        result = exporter.createDeviceListTree (*lists[i], *descendants[i], library, parentId, order, entries, createdIds, parents);
        // An order of -1 is passed unchanged to every list; otherwise each following top-level
        // list gets the next order.
        if (order != -1)
            ++order;
    }

    // New lists and the parents they were placed under are both announced to sync.
    for (int32_t id : createdIds)
        announceNewLibraryList (id);
    for (int32_t id : parents)
        announceNewLibraryList (id);

    for (auto* entry : entries)
    {
        if (entry->isFolder())
            continue;
        TrackRowArray tracks;
        // Tracks are read again from the source for each created playlist; a failure marks the
        // result but the remaining lists are still filled.
        if (getTracksOfSourceList (*entry, tracks) != 0)
        {
            result = -1;
            continue;
        }
        juce::Array<int32_t> ids;
        for (const auto* t : tracks)
        {
            // Collection rows are used by id; others are matched to the collection by normalised
            // file path, and unmatched tracks are dropped.
            if (t->sourceKind == SOURCE_LIBRARY && t->id > 0)
                ids.add (t->id);
            else
            {
                RowDataTrack found;
                if (library.getTrackByFilePath (t->filePath.replaceCharacter ('\\', '/'), found) && found.id > 0)
                    ids.add (found.id);
            }
        }
        // The entry's deviceListId is the collection list the tracks go to.
        if (! ids.isEmpty() && mediator.importGroup().addTracksToPlaylistAskingDuplicates (entry->deviceListId, ids, false) != 0)
            result = -1;
    }

    if (! createdIds.isEmpty() || ! replaced.isEmpty())
    {
        mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, SOURCE_LIBRARY, 0, LIST_PLAYLISTS });
        mediator.requestUiRefresh (notify::REFRESH_LISTS, 34);
    }
    // Nothing made for a list that was asked for is a failure, not an empty success.
    if (result == 0 && createdIds.isEmpty() && ! lists.isEmpty())
        result = -1;
    return result;
}

int MediatorPlaylists::importPlaylistFromFile (int32_t sourceKind, int32_t listId, int32_t targetListId)
{
    // Only imported sources with a concrete list are accepted.
    if (sourceKind == SOURCE_LIBRARY || sourceKind == SOURCE_DEVICE || listId == 0)
        return -1;
    if (! mediator.waitUntilReady (SOURCE_LIBRARY, 0))
        return -1;
    ListDataPlaylist probe;
    probe.id = listId;
    probe.setOrigin (ITEM_PLAYLIST, sourceKind, 0, 0);
    ListRowArray found;
    if (const int r = readSourceLists (probe, found); r != 0 || found.isEmpty())
        return r != 0 ? r : -1;
    TrackRowArray tracks;
    const int r = getTracksOfSourceList (*found.getFirst(), tracks);
    // An empty list returns 0 without importing anything.
    if (r != 0 || tracks.isEmpty())
        return r;
    // The tracks are added to the collection and to targetListId in one call.
    return mediator.importGroup().addFilesToCollection (tracks, targetListId, nullptr, true);
}

int MediatorPlaylists::importDeviceListTracks (int32_t sourceKind, int32_t listId, int32_t deviceHandle, int32_t deviceListId)
{
    // The source must not itself be a device, and the target device must be ready.
    if (sourceKind == SOURCE_DEVICE || listId == 0 || ! mediator.waitUntilReady (SOURCE_DEVICE, deviceHandle))
        return -1;
    ListDataPlaylist probe;
    probe.id = listId;
    probe.setOrigin (ITEM_PLAYLIST, sourceKind, 0, 0);
    ListRowArray found;
    if (const int r = readSourceLists (probe, found); r != 0 || found.isEmpty())
        return r != 0 ? r : -1;
    TrackRowArray tracks;
    const int r = getTracksOfSourceList (*found.getFirst(), tracks);
    if (r != 0 || tracks.isEmpty())
        return r;
    // The tracks enter the collection first; those that are in it then go to the device.
    MediatorImport::ResultPairs pairs;
    if (const int imported = mediator.importGroup().addFilesToCollection (tracks, 0, &pairs, true); imported != 0)
        return imported;
    juce::Array<int32_t> ids;
    // Pairs whose second value is 0 are skipped; the rest are exported.
    for (const auto& p : pairs)
        if (p.second != 0)
            ids.add (p.second);
    if (! ids.isEmpty())
        mediator.exportGroup().exportTracks (ids, deviceHandle, deviceListId);
    return 0;
}

int MediatorPlaylists::importListFromDevice (int32_t listKind, int32_t listId, int32_t deviceHandle, int32_t parentId,
                                             int32_t order)
{
    int32_t deviceListId = 0;
    // The list is copied with the collection as source; deviceListId receives the id
    // copyListToDevice reports.
    const int r = mediator.exportGroup().copyListToDevice (SOURCE_LIBRARY, listKind, listId, deviceListId, deviceHandle,
                                                           parentId, order, true);
    // For hot cue banks the category is enabled on the device whatever copyListToDevice returned.
    if (listKind == LIST_HOT_CUE_BANKS)
        mediator.devicesGroup().setCategoryEnabled (18, true, SOURCE_DEVICE, deviceHandle);
    return r;
}

// ---- device playlists and histories ------------------------------------------------------------

int MediatorPlaylists::importPlaylistFile (int32_t deviceHandle, int32_t& deviceListId, int32_t parentId, int32_t order)
{
    // deviceListId is read and may be rewritten; the device lock is held for the whole import.
    if (deviceListId == 0 || ! mediator.waitUntilReady (SOURCE_DEVICE, deviceHandle))
        return -1;
    const juce::ScopedLock sl (mediator.getDeviceLock());
    const int32_t handle = mediator.resolveDeviceHandle (deviceHandle);
    auto* device = mediator.getDeviceController (handle);
    if (device == nullptr)
        return -1;
    auto& library = mediator.getLibraryController();

    ListDataPlaylist deviceList;
    if (const int r = device->getPlaylistData (deviceListId, deviceList); r != 0)
        return r;
    // Folders cannot be imported this way, and a mismatched id counts as not found.
    if (deviceList.id != deviceListId || deviceList.isFolder())
        return -1;

    std::unique_ptr<TrackRowArray> rows (device->getPlaylistTrackRows (deviceListId));
    const auto ids = collectLibraryIds (rows.get());
    // Only tracks already in the collection can be listed; with none the user is told and nothing
    // is created.
    if (ids.isEmpty())
    {
        showMessage (tr ("Playlist"), tr ("Cannot import the playlist:") + " " + deviceList.getName() + "\n"
                                          + tr ("All songs in the list do not exist in Collection or the list is empty."));
        return -1;
    }

    // "Name", "Name (1)", ...: the first that no child of the parent carries, whatever its kind.
    juce::String name = deviceList.getName();
    ListRowArray children;
    library.getListItems (LIST_PLAYLISTS, parentId, children);
    // Unlike addPlaylistFileLists this loop ignores kinds and has no upper bound. Example: with
    // "Mix" and "Mix (1)" taken, the list becomes "Mix (2)".
    for (int n = 1; nameTaken (children, name, nullptr); ++n)
        name = deviceList.getName() + " (" + juce::String (n) + ")";

    int result = -1;
    // If the list cannot be added the result stays -1.
    const int32_t newList = library.addList (LIST_PLAYLISTS, ATTRIBUTE_PLAYLIST, name, parentId, order);
    if (newList > 0)
    {
        bool truncated = false;
        result = library.addTracksToList (LIST_PLAYLISTS, ids, newList, truncated);
    }

    bool renumbered = false;
    // After a successful import, device lists with ids above 16384 get renewed ids; the new id is
    // returned through deviceListId and views of the old id are dropped.
    if (result == 0 && deviceListId > 16384)
    {
        const int32_t oldId = deviceListId;
        const int32_t renewed = device->renewModifiedPlaylistIds (oldId);
        if (renewed > 0)
        {
            deviceListId = renewed;
            renumbered = true;
            mediator.dropListViews (ListKey (SOURCE_DEVICE, handle, LIST_PLAYLISTS, oldId, 0));
        }
        else
            result = -1;
    }

    // The collection tree is refreshed whenever a list was created, even when adding its tracks
    // failed.
    if (newList > 0)
    {
        if (parentId != 0)
            announceNewLibraryList (parentId);
        mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, SOURCE_LIBRARY, 0, LIST_PLAYLISTS });
    }
    if (renumbered)
    {
        mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, SOURCE_DEVICE, handle, LIST_PLAYLISTS });
        mediator.notifyUi ({ notify::DEVICE_TRACKS_WRITTEN, handle, 0, 0, 0 });
    }
    return result;
}

int MediatorPlaylists::importDeviceHistory (int32_t historyId, int32_t deviceHandle)
{
    // historyId 0 moves every device history; any other value moves only that one.
    if (deviceHandle == 0 || ! mediator.waitUntilReady (SOURCE_DEVICE, deviceHandle))
        return -1;
    const juce::ScopedLock sl (mediator.getDeviceLock());
    const int32_t handle = mediator.resolveDeviceHandle (deviceHandle);
    auto* device = mediator.getDeviceController (handle);
    if (device == nullptr)
        return -1;
    auto& library = mediator.getLibraryController();

    struct Moved
    {
        int32_t deviceId;
        juce::Array<int32_t> ids;
    };
    std::vector<Moved> histories;
    if (std::unique_ptr<ListRowArray> items (device->getHistoryItems (0)); items != nullptr)
        for (const auto* h : *items)
        {
            // Histories without a single collection track are left on the device.
            if (h == nullptr || (historyId != 0 && h->id != historyId))
                continue;
            std::unique_ptr<TrackRowArray> tracks (device->getHistoryTracks (h->id));
            auto ids = collectLibraryIds (tracks.get());
            if (! ids.isEmpty())
                histories.push_back ({ h->id, ids });
        }

    int result = 0;
    int created = 0;
    bool tracksAdded = false, currentPruned = false;
    juce::Array<int32_t> changedTracks;
    juce::Array<int32_t> movedDeviceIds;
    if (! histories.empty())
    {
        const auto today = now();
        int32_t yearFolder = 0, monthFolder = 0;
        // Creates or finds the year and month folders for today and returns their ids.
        if (library.addHistoryList (today, yearFolder, monthFolder) != 0)
            return -1;

        // juce::Time months are zero-based, hence the +1.
        const auto base = juce::String::formatted ("HISTORY %04d-%02d-%02d", today.getYear(), today.getMonth() + 1,
                                                   today.getDayOfMonth());
        // number becomes one past the highest suffix already used in the month folder: a bare base
        // name or one ending in "(" counts as 1, "base (3)" gives 4; with no match the first new
        // history gets the bare name.
        int number = 0;
        if (std::unique_ptr<ListRowArray> existing (library.getHistoryItems (monthFolder)); existing != nullptr)
            for (const auto* h : *existing)
            {
                if (h == nullptr || ! h->getName().startsWith (base))
                    continue;
                const auto open = h->getName().indexOf (base.length(), "(");
                if (open < 0 || open == h->getName().length() - 1)
                    number = juce::jmax (number, 1);
                else
                    number = juce::jmax (number, h->getName().substring (open + 1).getIntValue() + 1);
            }

        for (const auto& h : histories)
        {
            const auto name = number > 0 ? base + " (" + juce::String (number) + ")" : base;
            // Each moved history gets its own name; every one after the first carries the next
            // number.
            const int32_t newId = library.addNewHistory (name, 0, monthFolder, today.toMilliseconds());
            if (newId <= 0)
            {
                result = -1;
                break;
            }
            ++created;
            ++number;
            // Copied into an int array for addTrackToHistory.
            juce::Array<int> ids;
            for (int32_t id : h.ids)
                ids.add (id);
            result = library.addTrackToHistory (newId, ids);
            if (result != 0)
                break;
            tracksAdded = true;
            juce::Array<int32_t> changed;
            // Play counts are raised for the history's tracks; tracks whose data changed are
            // collected for sync even if the call fails.
            result = library.addPlayCounts (h.ids, changed);
            for (int32_t id : changed)
                changedTracks.addIfNotAlreadyThere (id);
            if (result != 0)
                break;
            // The device history is deleted only after its tracks and play counts are in the
            // collection, and a failure stops the loop while earlier moves stay done.
            result = device->deleteList (LIST_HISTORIES, h.deviceId, nullptr, nullptr);
            if (result != 0)
                break;
            movedDeviceIds.add (h.deviceId);
        }

        if (created > 0)
        {
            const int32_t current = library.getLinkHistoryId();
            // Pruning old histories can remove the one linked as current; that is detected by
            // comparing the id before and after.
            library.limitHistoryCount();
            currentPruned = current != 0 && library.getLinkHistoryId() != current;
        }
    }

    if (! changedTracks.isEmpty())
        mediator.listsGroup().propagateListsOfTracksToSync (changedTracks);
    if (created > 0)
    {
        for (int32_t id : movedDeviceIds)
            mediator.dropListViews (ListKey (SOURCE_DEVICE, handle, LIST_HISTORIES, id, 0));
        // Collection, iTunes and imported XML views are all dropped because play counts of their
        // tracks may have changed.
        mediator.dropListViewsOfSource (SOURCE_LIBRARY, 0);
        mediator.dropListViewsOfSource (SOURCE_ITUNES, 0);
        mediator.dropListViewsOfSource (SOURCE_IMPORTED_XML, 0);
        mediator.notifyUi ({ notify::DATA_CHANGED, notify::HISTORIES, handle, 1, 0 });
        if (tracksAdded)
            mediator.notifyUi ({ notify::DEVICE_TRACKS_WRITTEN, handle, 0, 0, 0 });
        if (currentPruned)
            mediator.requestUiRefresh (notify::REFRESH_LISTS, 16);
    }
    return result;
}

// ---- synchronisation ---------------------------------------------------------------------------

juce::String MediatorPlaylists::syncMarkerName (int32_t runKind)
{
    // Run kind 1 synchronises collection lists and 3 iTunes lists; each has its own marker path
    // below the device folder, any other kind has none.
    if (runKind == 1)
        return "/tunevault/sync.temp";
    if (runKind == 3)
        return "/tunevault/sync.itunes.temp";
    return {};
}

bool MediatorPlaylists::hasSyncTempFile (int32_t runKind, int32_t deviceHandle)
{
    const auto name = syncMarkerName (runKind);
    if (name.isEmpty())
        return false;
    // The folder is read under the device lock; the file check runs after the lock is released.
    juce::String vantorm;
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        if (auto* controller = mediator.getDeviceController (deviceHandle))
            vantorm = controller->getVantormFolder();
    }
    // Without a device there is no folder: the marker cannot be there.
    return vantorm.isNotEmpty() && juce::File (vantorm + name).existsAsFile();
}

int MediatorPlaylists::syncPlaylistsWithDevice (int32_t runKind, const juce::Array<int32_t>& listIds,
                                                const juce::Array<int64_t>& importedIds, int32_t deviceHandle,
                                                const juce::Array<int32_t>& parentIds, const juce::Array<int32_t>& orders,
                                                juce::Array<int32_t>& deviceListIds)
{
    // Reads the lists and their tracks, maps tracks to device ids, and per list either keeps,
    // refills or creates a device playlist, then queues export jobs. deviceListIds comes back
    // parallel to the inputs, 0 where no device list was used.
    if (runKind != 1 && runKind != 3)
        return syncError;
    // n comes from listIds for kind 1 and importedIds for kind 3; parentIds and orders must have
    // the same size.
    const int n = runKind == 1 ? listIds.size() : importedIds.size();
    if (n == 0 || parentIds.size() != n || orders.size() != n || ! mediator.waitUntilReady (SOURCE_DEVICE, deviceHandle))
        return syncError;
    deviceListIds.clearQuick();
    // Pre-filled with n zeros so set (i, ...) later always has a slot.
    deviceListIds.insertMultiple (0, 0, n);

    auto& library = mediator.getLibraryController();
    // The handle is resolved under the lock, which is released before the collection is read.
    const int32_t handle = [this, deviceHandle] {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        return mediator.resolveDeviceHandle (deviceHandle);
    }();

    // The lists and their tracks (collection content ids, in list order).
    ListRowArray lists;
    juce::OwnedArray<juce::Array<int32_t>> tracks;
    juce::Array<int32_t> unionIds;
    for (int i = 0; i < n; ++i)
    {
        auto* row = lists.add (new ListDataPlaylist());
        auto* ids = tracks.add (new juce::Array<int32_t>());
        int r = 0;
        if (runKind == 1)
        {
            r = library.getListData (LIST_PLAYLISTS, listIds[i], *row);
            if (r == 0 && row->id != listIds[i])
                r = -1;
            row->setOrigin (ITEM_PLAYLIST, SOURCE_LIBRARY, 0, row->attribute);
        }
        else
        {
            // The 64-bit id is split into its low and high 32-bit halves; for 0x0000000500000007
            // the call gets 7 and 5.
            const auto pid = (uint64_t) importedIds[i];
            r = mediator.importGroup().getImportedLibraryPlaylist ((uint32_t) pid, (uint32_t) (pid >> 32), *row);
            row->setOrigin (ITEM_PLAYLIST, SOURCE_ITUNES, 0, row->attribute);
        }
        if (r != 0)
        {
            // A list that cannot be read is left out; it is an error when it is the last.
            row->id = 0;
            if (i == n - 1)
                return syncError;
            continue;
        }
        // Folders have no tracks; their entry in tracks stays empty.
        if (row->isFolder())
            continue;
        if (runKind == 1)
        {
            // Smart playlists are evaluated to their current tracks; any read failure aborts the
            // run.
            r = row->attribute == ATTRIBUTE_SMART_PLAYLIST ? library.getSmartPlaylistTrackIds (row->id, *ids)
                                                           : library.getPlaylistTracks (row->id, *ids);
            if (r != 0)
                return syncError;
        }
        else
        {
            TrackRowArray rows;
            if (auto* itunes = mediator.importGroup().getImportedLibrary (SOURCE_ITUNES))
                itunes->getTracksOfList (*row, rows);
            mediator.queriesGroup().adoptCollectionRows (rows, false);
            // Only rows that are collection rows with a positive id after adoptCollectionRows are
            // counted.
            for (const auto* t : rows)
                if (t->sourceKind == SOURCE_LIBRARY && t->id > 0)
                    ids->add (t->id);
        }
        // The union, in first-seen order, lets all device ids be fetched in one call.
        for (int32_t id : *ids)
            unionIds.addIfNotAlreadyThere (id);
    }

    int result = syncDone;
    bool error = false;
    juce::String vantorm, root;
    // removedTracks is filled by the refill step and handed to the export; refilled holds device
    // lists whose content differs; reexport holds tracks of kept lists that must be written again.
    juce::Array<int32_t> removedTracks, refilled, reexport;
    juce::Array<bool> kept;
    // kept and deviceArtwork are parallel to lists.
    kept.insertMultiple (0, false, n);
    juce::StringArray deviceArtwork;
    for (int i = 0; i < n; ++i)
        deviceArtwork.add ({});
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (handle);
        if (device == nullptr)
            return syncError;
        vantorm = device->getVantormFolder();
        root = device->getDriveRoot();
        std::map<int32_t, int32_t> deviceIdOf;
        if (! unionIds.isEmpty())
        {
            juce::Array<int32_t> deviceIds;
            device->getDeviceIdsByMasterIds (mediator.getLibraryDatabaseId(), unionIds, deviceIds);
            // Ids are paired by position; if fewer device ids come back, the remaining tracks stay
            // unmapped and deviceIdFor returns 0 for them.
            for (int i = 0; i < unionIds.size() && i < deviceIds.size(); ++i)
                deviceIdOf[unionIds[i]] = deviceIds[i];
        }
        auto deviceIdFor = [&deviceIdOf] (int32_t contentId) {
            const auto it = deviceIdOf.find (contentId);
            return it != deviceIdOf.end() ? it->second : 0;
        };

        juce::Array<int> toCreate;
        for (int i = 0; i < n && ! error; ++i)
        {
            const auto* list = lists[i];
            if (list->id == 0 || list->isFolder())
                continue;
            // A list over the limit is skipped and reported, but the others are still
            // synchronised.
            if (tracks[i]->size() > PLAYLIST_TRACK_LIMIT)
            {
                result = syncListsTooLong;
                continue;
            }
            uint8_t attribute = 0;
            int32_t seq = 0;
            // Negative means error, 0 no list of that name under the parent, positive the id of
            // the existing list, with its attribute filled in.
            const int32_t existing = device->existsListName (LIST_PLAYLISTS, parentIds[i], list->getName(), attribute, seq);
            if (existing < 0)
            {
                error = true;
                break;
            }
            if (existing > 0 && normalizeListAttribute (attribute) == ATTRIBUTE_FOLDER)
            {
                // The folder is the user's: synchronisation never deletes a list it did not make.
                mediator.logAnalysis ("Sync: a device folder named " + list->getName().quoted() + " is in the way");
                // A folder conflict only downgrades a clean result, so an earlier syncListsTooLong
                // is kept.
                if (result == syncDone)
                    result = syncError;
                continue;
            }
            if (existing == 0)
            {
                toCreate.add (i);
                continue;
            }
            juce::Array<int32_t> onDevice;
            if (device->getPlaylistTracks (existing, onDevice) != 0)
            {
                error = true;
                break;
            }
            // Kept only if both sequences have the same length and each track maps to the device
            // id at the same position. Example: collection tracks mapped to [3,4] keep a device
            // list [3,4] but refill [4,3]; any unmapped track forces a refill.
            bool same = onDevice.size() == tracks[i]->size();
            for (int k = 0; same && k < onDevice.size(); ++k)
            {
                const int32_t expected = deviceIdFor (tracks[i]->getUnchecked (k));
                same = expected != 0 && onDevice[k] == expected;
            }
            // An existing list's id is reported whether it is kept or refilled.
            deviceListIds.set (i, existing);
            if (same)
                kept.set (i, true);
            else
                refilled.add (existing);
        }

        // All refilled lists are emptied in one call; the tracks it removes are collected in
        // removedTracks.
        if (! error && ! refilled.isEmpty() && device->deleteAllTracksFromPlaylist (refilled, removedTracks) != 0)
            error = true;

        if (! error && ! toCreate.isEmpty())
        {
            // The current row count of the device list table is used to enforce DEVICE_LIST_LIMIT.
            // Example: with the table two rows short of the limit, two lists are created and the
            // third stops the loop.
            const int32_t rows = device->getTableRowCount (LIST_PLAYLISTS);
            if (rows < 0)
                error = true;
            int32_t made = 0;
            for (int k = 0; k < toCreate.size() && ! error; ++k)
            {
                // At most 1000 lists and folders in the device's list table, counting this one.
                if ((int64_t) rows + made + 1 > DEVICE_LIST_LIMIT)
                {
                    // A full table overrides a clean or too-long result but not an earlier folder
                    // conflict.
                    if (result == syncDone || result == syncListsTooLong)
                        result = syncListTableFull;
                    break;
                }
                const int i = toCreate[k];
                const int32_t id = device->addList (LIST_PLAYLISTS, ATTRIBUTE_PLAYLIST, lists[i]->getName(), parentIds[i], orders[i]);
                if (id <= 0)
                {
                    error = true;
                    break;
                }
                ++made;
                deviceListIds.set (i, id);
                if (lists[i]->imagePath.isNotEmpty())
                {
                    juce::String path;
                    // Only the device-side artwork slot is made here; the image is written after
                    // the lock is released.
                    if (device->addDeviceImage (LIST_PLAYLISTS, id, path) != 0)
                    {
                        error = true;
                        break;
                    }
                    deviceArtwork.set (i, path);
                }
            }
        }

        if (! error)
        {
            // Tracks only in kept lists are written again when the device copy is missing or
            // older than the collection's.
            std::set<int32_t> inOtherLists;
            // Tracks of lists that will be written in full are exported with them anyway, so they
            // are not rechecked.
            for (int i = 0; i < n; ++i)
                if (deviceListIds[i] != 0 && ! kept[i])
                    for (int32_t id : *tracks[i])
                        inOtherLists.insert (id);
            std::set<int32_t> examined;
            for (int i = 0; i < n && ! error; ++i)
            {
                if (! kept[i])
                    continue;
                for (int32_t id : *tracks[i])
                {
                    // examined keeps a track that appears in several kept lists from being
                    // compared twice.
                    if (inOtherLists.count (id) != 0 || ! examined.insert (id).second)
                        continue;
                    const int32_t deviceId = deviceIdFor (id);
                    if (deviceId == 0)
                    {
                        reexport.add (id);
                        continue;
                    }
                    juce::String li, la, lc, di, da, dc;
                    if (library.getUpdatedInfo (id, li, la, lc) != 0 || device->getUpdatedInfo (deviceId, di, da, dc) != 0)
                    {
                        error = true;
                        break;
                    }
                    // Any difference in the three info strings of the collection and the device
                    // copy queues the track for export again.
                    if (li != di || la != da || lc != dc)
                        reexport.add (id);
                }
            }
        }
    }

    // These views are dropped even when an error occurred, since the lists may already have been
    // emptied.
    for (int32_t id : refilled)
        mediator.dropListViews (ListKey (SOURCE_DEVICE, handle, LIST_PLAYLISTS, id, 0));
    for (int i = 0; i < n; ++i)
        if (deviceArtwork[i].isNotEmpty() && isPathBelowRoot (deviceArtwork[i], root))
            MediatorExport::saveArtworkVariants (2, lists[i]->imagePath, deviceArtwork[i], false);

    if (! error)
    {
        juce::OwnedArray<DeviceExportJob> jobs;
        // Jobs are made only for created or refilled lists with tracks; an empty refilled list
        // stays empty on the device.
        for (int i = 0; i < n; ++i)
            if (deviceListIds[i] != 0 && ! kept[i] && ! tracks[i]->isEmpty())
                jobs.add (new DeviceExportJob (handle, *tracks[i], deviceListIds[i], lists[i]->getName(), deviceArtwork[i], false));
        // The re-export job is tied to no list.
        if (! reexport.isEmpty())
            jobs.add (new DeviceExportJob (handle, reexport, 0, {}, {}, false));
        if (! jobs.isEmpty())
        {
            // The marker is created before export starts and attached to the last job;
            // hasSyncTempFile looks for the same file.
            const juce::File marker (vantorm + syncMarkerName (runKind));
            marker.getParentDirectory().createDirectory();
            if (! marker.existsAsFile())
                marker.create();
            jobs.getLast()->setMarkerFile (marker.getFullPathName());
            mediator.exportGroup().startOrExtendProcess (handle, jobs, removedTracks);
        }
    }

    // The device list tree is refreshed on every path that reaches here, errors included.
    mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, SOURCE_DEVICE, handle, LIST_PLAYLISTS });
    // An error overrides any other result.
    return error ? syncError : result;
}
}
