/*
 * Applies edits to list trees and list contents (create, move, rename, reorder, add or remove
 * tracks, delete, artwork, hot cue bank lists, the tag list and My Tags) to one of three sources:
 * the library controller, a device controller found by its handle, or the iTunes bridge. Every use
 * of a device controller happens inside a ScopedLock on the mediator's device lock, and messages
 * and UI notifications are sent after that lock is released. After a successful edit each method
 * tells the mediator what changed, by list key, tree notification, refresh request or
 * device-written notice. The confirmation box and the device track remover are replaceable
 * std::function members, and the two free sync functions forward to the optional hooks kept in the
 * mediator's lists group.
 */
#include "library/mediator/MediatorLists.h"

#include "analysis/engine/CAnalyzerIF.h"
#include "app/core/ApplicationSettings.h"
#include "library/client/CellarAccess.h"
#include "library/interchange/iTunesBridge.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace db
{
namespace
{
// List kinds as callers pass them to the controllers. Each method accepts its own subset per
// source, and the iTunes bridge only ever takes KIND_PLAYLIST.
constexpr int KIND_PLAYLIST = 2;
constexpr int KIND_TAG_LIST = 3;
constexpr int KIND_HOT_CUE_BANK = 4;
constexpr int KIND_HISTORY = 5;

// Image kinds for getImageInfo, addImage and deleteImage: a playlist maps to IMAGE_KIND_PLAYLIST
// and a hot cue bank to IMAGE_KIND_HOT_CUE_BANK.
constexpr int32_t IMAGE_KIND_PLAYLIST = 3;
constexpr int32_t IMAGE_KIND_HOT_CUE_BANK = 4;

// Only playlists and hot cue banks take the tree paths (create, move, rename, reorder, images) on
// the library and on devices. Tag lists and histories are rejected there.
bool isTreeKind (int kind) { return kind == KIND_PLAYLIST || kind == KIND_HOT_CUE_BANK; }

/** The refresh flags of the decks' list views after a change of a list tree. */
int32_t treeRefreshFlags (int kind) { return kind == KIND_PLAYLIST ? 34 : 4; }
}

// ---- synchronisation hooks ---------------------------------------------------------------------

void propagateListEditToSync (DatabaseMediator& mediator, int32_t sourceKind, int32_t listId, int32_t deviceHandle)
{
    // The hook is optional: an empty std::function skips the forward. Binding it with const auto&
    // reads the stored hook without copying it.
    if (const auto& hook = mediator.listsGroup().getSyncHooks().listEdited)
        hook (sourceKind, listId, deviceHandle);
}

// Forwards a new list's id, attribute, parent and name to the listAdded hook. Nothing happens when
// no hook is set.
void propagateNewListToSync (DatabaseMediator& mediator, int32_t listId, int32_t attribute, int32_t parentId,
                             const juce::String& name, int32_t sourceKind, int32_t deviceHandle)
{
    if (const auto& hook = mediator.listsGroup().getSyncHooks().listAdded)
        hook (listId, attribute, parentId, name, sourceKind, deviceHandle);
}

// ---- construction and services -----------------------------------------------------------------

MediatorLists::MediatorLists (DatabaseMediator& m) : mediator (m)
{
    // Default confirmation: a modal OK/Cancel box that returns true for OK. Builds without modal
    // loops always answer false, so an asking confirmDeletePlaylistTracks deletes nothing there
    // unless setConfirmHandler installs another handler.
    confirm = [] (const juce::String& title, const juce::String& text) {
#if JUCE_MODAL_LOOPS_PERMITTED
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, title, text, TRANS ("OK"),
                                                   TRANS ("Cancel"));
#else
        juce::ignoreUnused (title, text);
        return false;
#endif
    };
    // Default remover: deletes each row through the device controller under the device lock. When
    // the handle resolves to no device it returns before any notification.
    removeDeviceTracks = [this] (int32_t handle, const TrackRowArray& rows) {
        {
            const juce::ScopedLock sl (mediator.getDeviceLock());
            auto* device = mediator.getDeviceController (handle);
            if (device == nullptr)
                return;
            for (auto* row : rows)
                device->deleteTracks (*row);
        }
        // Runs after the inner scope has released the device lock, so listeners of the collection
        // change and the write notice are not called with the lock held.
        mediator.notifyListChanged (ListKey (SOURCE_DEVICE, handle, LIST_COLLECTION, 0, 0), true);
        notifyDeviceWritten (handle);
    };
}

MediatorLists::~MediatorLists() = default;

// Replaces the whole set of hooks. The forwarding functions above read them again at each call.
void MediatorLists::setSyncHooks (ListSyncHooks hooks) { syncHooks = std::move (hooks); }

// Swaps the OK/Cancel box. An empty handler counts as Cancel, because confirmDeletePlaylistTracks
// checks confirm before calling it.
void MediatorLists::setConfirmHandler (std::function<bool (const juce::String&, const juce::String&)> handler)
{
    confirm = std::move (handler);
}

// An empty remover makes confirmDeletePlaylistTracks skip the deletion without any message.
void MediatorLists::setDeviceTrackRemover (std::function<void (int32_t, const TrackRowArray&)> remover)
{
    removeDeviceTracks = std::move (remover);
}

// Returns the controller that owns a source's list tables: the library controller, the device
// controller for the handle (null when none resolves), or null for any other source such as
// iTunes. Callers here hold the device lock while they use the result.
tunevaultDBController* MediatorLists::controllerFor (int32_t sourceKind, int32_t deviceHandle)
{
    if (sourceKind == SOURCE_LIBRARY)
        return &mediator.getLibraryController();
    if (sourceKind == SOURCE_DEVICE)
        return mediator.getDeviceController (deviceHandle);
    return nullptr;
}

// Falls back to the debug log when no message service is installed, so the text still appears
// somewhere.
void MediatorLists::showMessage (const juce::String& title, const juce::String& text)
{
    if (const auto& show = mediator.getServices().showMessage)
        show (title, text);
    else
        writeDebugLine (title + ": " + text);
}

// Announces a changed list tree of one kind for a source. Callers pass handle 0 for every source
// other than a device.
void MediatorLists::notifyTree (int32_t sourceKind, int32_t deviceHandle, int kind)
{
    mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, sourceKind, deviceHandle, kind });
}

void MediatorLists::notifyDeviceWritten (int32_t deviceHandle)
{
    mediator.notifyUi ({ notify::DEVICE_TRACKS_WRITTEN, deviceHandle });
}

// ---- create, move, rename ----------------------------------------------------------------------

int32_t MediatorLists::createList (int kind, int attribute, const juce::String& name, int32_t parentId, int32_t order,
                                   int32_t sourceKind, int32_t deviceHandle)
{
    // id stays 0 for unsupported combinations, and every failure path returns 0. Callers therefore
    // get a positive id only when a list was really made.
    int32_t id = 0;
    if (sourceKind == SOURCE_LIBRARY && isTreeKind (kind))
    {
        id = mediator.getLibraryController().addList (kind, (uint8_t) attribute, name, parentId, order);
    }
    else if (sourceKind == SOURCE_DEVICE && isTreeKind (kind))
    {
        // full is decided under the lock, but the message box is shown only after the lock is
        // released.
        bool full = false;
        {
            const juce::ScopedLock sl (mediator.getDeviceLock());
            auto* device = mediator.getDeviceController (deviceHandle);
            if (device == nullptr)
                return 0;
            // A negative row count means the count could not be read, and it is treated as full.
            // Example: rows equal to DEVICE_LIST_LIMIT gives rows + 1 above the limit, so creation
            // is refused.
            const int32_t rows = device->getTableRowCount (kind);
            // A device holds at most 1000 lists and folders of one kind: one more must fit.
            full = rows < 0 || rows + 1 > DEVICE_LIST_LIMIT;
            if (! full)
                id = device->addList (kind, (uint8_t) (attribute == ATTRIBUTE_SMART_PLAYLIST ? ATTRIBUTE_PLAYLIST : attribute),
                                      name, parentId, order);
        }
        if (full)
        {
            // The wording names a mobile device when the handle resolves to MOBILE_DEVICE_HANDLE,
            // and a USB device otherwise.
            showMessage (TRANS ("Device"),
                         mediator.resolveDeviceHandle (deviceHandle) == DatabaseMediator::MOBILE_DEVICE_HANDLE
                             ? TRANS ("The number of lists and folders cannot exceed 1000 on one mobile device.")
                             : TRANS ("The number of lists and folders cannot exceed 1000 on one USB device."));
            return 0;
        }
    }
    else if (sourceKind == SOURCE_ITUNES && kind == KIND_PLAYLIST)
    {
        iTunesBridge bridge;
        // Folders and playlists use separate bridge calls, and the result is cast to int32_t
        // before the positive-id check below.
        id = (int32_t) (attribute == ATTRIBUTE_FOLDER ? bridge.createFolder (name, parentId) : bridge.createPlaylist (name, parentId));
    }
    else
    {
        return 0;
    }

    // A non-positive id from any controller or from the bridge counts as failure and sends no
    // notification.
    if (id <= 0)
        return 0;

    // Library creations also request a lists refresh with treeRefreshFlags (34 for playlists, 4
    // for hot cue banks). Device creations announce the device write instead.
    if (sourceKind == SOURCE_LIBRARY)
    {
        notifyTree (SOURCE_LIBRARY, 0, kind);
        mediator.requestUiRefresh (notify::REFRESH_LISTS, treeRefreshFlags (kind));
    }
    else if (sourceKind == SOURCE_DEVICE)
    {
        notifyTree (SOURCE_DEVICE, deviceHandle, kind);
        notifyDeviceWritten (deviceHandle);
    }
    else
    {
        notifyTree (SOURCE_ITUNES, 0, KIND_PLAYLIST);
    }
    return id;
}

// editListTree calls both lambdas before it returns, so capturing the arguments by reference keeps
// them valid.
int MediatorLists::moveList (int kind, int32_t listId, int32_t newParentId, int32_t newOrder, int32_t sourceKind,
                             int32_t deviceHandle)
{
    return editListTree (kind, sourceKind, deviceHandle,
                         [&] (tunevaultDBController& c) { return c.moveList (kind, listId, newParentId, newOrder); },
                         [&] { iTunesBridge().moveListInItunes (listId, newParentId); });
}

int MediatorLists::renameList (int kind, int32_t listId, const juce::String& name, int32_t sourceKind, int32_t deviceHandle)
{
    return editListTree (kind, sourceKind, deviceHandle, [&] (tunevaultDBController& c) { return c.renameList (kind, listId, name); },
                         [&] { iTunesBridge().renameListInItunes (listId, name); });
}

// Runs edit on the library controller or, under the lock, on the device controller, or runs
// itunesEdit for iTunes playlists. It returns -1 for an unsupported combination or a missing
// device and passes any nonzero controller code through. The iTunes path always reports 0, because
// the bridge call returns nothing.
int MediatorLists::editListTree (int kind, int32_t sourceKind, int32_t deviceHandle,
                                 const std::function<int (tunevaultDBController&)>& edit, const std::function<void()>& itunesEdit)
{
    int r = -1;
    if (sourceKind == SOURCE_LIBRARY && isTreeKind (kind))
        r = edit (mediator.getLibraryController());
    else if (sourceKind == SOURCE_DEVICE && isTreeKind (kind))
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (deviceHandle);
        if (device == nullptr)
            return -1;
        r = edit (*device);
    }
    else if (sourceKind == SOURCE_ITUNES && kind == KIND_PLAYLIST)
    {
        itunesEdit();
        notifyTree (SOURCE_ITUNES, 0, KIND_PLAYLIST);
        return 0;
    }
    // Only a zero controller result leads to notifications; an unsupported combination still has r
    // at -1 here.
    if (r != 0)
        return r;

    notifyTree (sourceKind, sourceKind == SOURCE_DEVICE ? deviceHandle : 0, kind);
    if (sourceKind == SOURCE_LIBRARY)
        mediator.requestUiRefresh (notify::REFRESH_LISTS, kind == KIND_PLAYLIST ? 2 : 4);
    else
        notifyDeviceWritten (deviceHandle);
    return 0;
}

// ---- reordering --------------------------------------------------------------------------------

int MediatorLists::reorderLists (int32_t deviceHandle, const juce::Array<int32_t>& listIds, const juce::Array<int32_t>& parentIds)
{
    // listIds[i] is paired with parentIds[i]. Arrays of unequal length are ignored, yet still
    // report 0.
    if (listIds.size() != parentIds.size())
        return 0;
    // Each distinct parent is kept once, in first-seen order, and its children are renumbered
    // separately. Example: listIds {7, 8, 9} with parents {1, 2, 1} renumbers {7, 9} under 1, then
    // {8} under 2.
    juce::Array<int32_t> parents;
    for (int32_t p : parentIds)
        parents.addIfNotAlreadyThere (p);

    bool renumbered = false;
    for (int32_t parent : parents)
    {
        juce::Array<int32_t> children;
        for (int i = 0; i < listIds.size(); ++i)
            if (parentIds[i] == parent && listIds[i] != 0)
                children.addIfNotAlreadyThere (listIds[i]);
        if (children.isEmpty())
            continue;
        // The lock is taken once per parent, so each renumbering is its own locked step. A missing
        // device returns -1 at the first parent that has children.
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (deviceHandle);
        if (device == nullptr)
            return -1;
        if (device->renumberListChildren (KIND_PLAYLIST, children, parent) == 0)
            renumbered = true;
    }
    // Notifies only when at least one renumbering returned 0. A failed renumbering is not
    // reported, and the method still returns 0.
    if (renumbered)
    {
        notifyTree (SOURCE_DEVICE, deviceHandle, KIND_PLAYLIST);
        notifyDeviceWritten (deviceHandle);
    }
    return 0;
}

// Renumbers the order of sibling lists under parentId. Only tree kinds on the library or a device
// are handled, and any other source leaves r at -1.
int MediatorLists::reorderListEntries (int kind, const juce::Array<int32_t>& listIds, int32_t parentId, int32_t sourceKind,
                                       int32_t deviceHandle)
{
    if (! isTreeKind (kind))
        return -1;
    int r = -1;
    if (sourceKind == SOURCE_LIBRARY)
        r = mediator.getLibraryController().renumberListOrder (kind, listIds, parentId);
    else if (sourceKind == SOURCE_DEVICE)
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (deviceHandle);
        if (device == nullptr)
            return -1;
        r = device->renumberListOrder (kind, listIds, parentId);
    }
    if (r != 0)
        return r;
    notifyTree (sourceKind, sourceKind == SOURCE_DEVICE ? deviceHandle : 0, kind);
    if (sourceKind == SOURCE_LIBRARY)
        mediator.requestUiRefresh (notify::REFRESH_LISTS, kind == KIND_PLAYLIST ? 2 : 4);
    else
        notifyDeviceWritten (deviceHandle);
    return 0;
}

int MediatorLists::reorderListTracks (int kind, const juce::Array<int32_t>& contentIds, int32_t listId, int32_t sourceKind,
                                      int32_t deviceHandle)
{
    int r = -1;
    // The library accepts playlists and the tag list, while devices accept playlists only.
    if (sourceKind == SOURCE_LIBRARY && (kind == KIND_PLAYLIST || kind == KIND_TAG_LIST))
        r = mediator.getLibraryController().renumberListTracks (kind, contentIds, listId);
    else if (sourceKind == SOURCE_DEVICE && kind == KIND_PLAYLIST)
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (deviceHandle);
        if (device == nullptr)
            return -1;
        r = device->renumberListTracks (kind, contentIds, listId);
    }
    else if (sourceKind == SOURCE_ITUNES && kind == KIND_PLAYLIST)
    {
        // The bridge reaches no iTunes application on this system: nothing to reorder there.
        mediator.notifyListChanged (ListKey (SOURCE_ITUNES, 0, LIST_PLAYLISTS, listId, 0), false);
        mediator.requestUiRefresh (notify::REFRESH_LISTS, 2);
        return 0;
    }
    if (r != 0)
        return r;

    // A tag list reorder marks the library collection as changed and refreshes with 8, instead of
    // using a playlist key.
    if (sourceKind == SOURCE_LIBRARY && kind == KIND_TAG_LIST)
    {
        mediator.notifyListChanged (ListKey (SOURCE_LIBRARY, 0, LIST_COLLECTION, 0, 0), false);
        mediator.requestUiRefresh (notify::REFRESH_LISTS, 8);
        return 0;
    }
    mediator.notifyListChanged (ListKey (sourceKind, sourceKind == SOURCE_DEVICE ? deviceHandle : 0, LIST_PLAYLISTS, listId, 0), false);
    mediator.requestUiRefresh (notify::REFRESH_LISTS, 2);
    if (sourceKind == SOURCE_DEVICE)
        notifyDeviceWritten (deviceHandle);
    return 0;
}

// ---- adding tracks -----------------------------------------------------------------------------

int MediatorLists::addTracksToList (int kind, const juce::Array<int32_t>& contentIds, int32_t listId, int32_t sourceKind,
                                    int32_t deviceHandle)
{
    // An empty selection is rejected with -1 before any source is touched.
    if (contentIds.isEmpty())
        return -1;
    int r = -1;
    // The controller sets truncated when not every track went in. Only the device path reports it,
    // after the lock is released.
    bool truncated = false;
    if (sourceKind == SOURCE_LIBRARY && (kind == KIND_PLAYLIST || kind == KIND_TAG_LIST))
        r = mediator.getLibraryController().addTracksToList (kind, contentIds, listId, truncated);
    else if (sourceKind == SOURCE_DEVICE && kind == KIND_PLAYLIST)
    {
        {
            const juce::ScopedLock sl (mediator.getDeviceLock());
            auto* device = mediator.getDeviceController (deviceHandle);
            if (device == nullptr)
                return -1;
            r = device->addTracksToList (kind, contentIds, listId, truncated);
        }
        if (truncated)
            showMessage (TRANS ("Add To Playlist"), TRANS ("Up to 1000 tracks can be added in one playlist"));
    }
    else if (sourceKind == SOURCE_ITUNES && kind == KIND_PLAYLIST)
    {
        // Each library track goes in once, by the iTunes key of the same file when iTunes has it.
        juce::Array<int32_t> keys;
        // Drops repeated ids and keeps first-seen order. Example: {5, 5, 9} becomes {5, 9}.
        for (int32_t id : contentIds)
            keys.addIfNotAlreadyThere (id);
        iTunesBridge bridge;
        bridge.addTracksToPlaylist ((uint32_t) listId, keys);
        // The bridge call's outcome is not checked; the iTunes path always counts as success.
        r = 0;
    }
    if (r != 0)
        return r;

    if (sourceKind == SOURCE_LIBRARY && kind == KIND_TAG_LIST)
    {
        mediator.notifyListChanged (ListKey (SOURCE_LIBRARY, 0, LIST_COLLECTION, 0, 0), false);
        mediator.requestUiRefresh (notify::REFRESH_LISTS, 8);
        return 0;
    }
    // iTunes uses handle 0 in the key and gets neither a lists refresh nor a device-written
    // notice.
    mediator.notifyListChanged (ListKey (sourceKind, sourceKind == SOURCE_DEVICE ? deviceHandle : 0, LIST_PLAYLISTS, listId, 0), false);
    if (sourceKind == SOURCE_LIBRARY)
        mediator.requestUiRefresh (notify::REFRESH_LISTS, 2);
    else if (sourceKind == SOURCE_DEVICE)
        notifyDeviceWritten (deviceHandle);
    return 0;
}

// ---- deleting ----------------------------------------------------------------------------------

void MediatorLists::deleteImagesAndViews (const ListRowArray& deleted, int32_t sourceKind, int32_t deviceHandle, int kind)
{
    // Maps the kind to the list type of its views: playlists, hot cue banks, and anything else
    // (histories here) to LIST_HISTORIES.
    const int32_t listType = kind == KIND_PLAYLIST ? LIST_PLAYLISTS : kind == KIND_HOT_CUE_BANK ? LIST_HOT_CUE_BANKS : LIST_HISTORIES;
    for (auto* row : deleted)
    {
        // Rows without an image path skip file deletion, but their views are still dropped.
        if (row->imagePath.isNotEmpty())
            deleteListImageFiles (sourceKind, row->imagePath);
        mediator.dropListViews (ListKey (sourceKind, deviceHandle, listType, row->getId(), 0));
    }
}

// Deletes a list through its controller, which reports the deleted list rows in deleted and the
// device content ids it took out in removed. Then it deletes their image files and cached views.
// currentHistoryId is reset to 0 and filled only for library histories.
int MediatorLists::deleteListAndImages (int kind, int32_t listId, int32_t& currentHistoryId, int32_t sourceKind,
                                        int32_t deviceHandle)
{
    currentHistoryId = 0;
    if ((sourceKind == SOURCE_LIBRARY || sourceKind == SOURCE_DEVICE)
        && (kind == KIND_PLAYLIST || kind == KIND_HOT_CUE_BANK || kind == KIND_HISTORY))
    {
        ListRowArray deleted;
        juce::Array<int32_t> removed;
        int r = -1;
        if (sourceKind == SOURCE_LIBRARY)
        {
            auto& library = mediator.getLibraryController();
            // Read before the deletion, so the caller can compare it with the id of the deleted
            // list.
            if (kind == KIND_HISTORY)
                currentHistoryId = library.getLinkHistoryId();
            r = library.deleteList (kind, listId, &deleted, &removed);
        }
        else
        {
            const juce::ScopedLock sl (mediator.getDeviceLock());
            auto* device = mediator.getDeviceController (deviceHandle);
            if (device == nullptr)
                return -1;
            r = device->deleteList (kind, listId, &deleted, &removed);
        }
        if (r != 0)
            return r;
        const int32_t handle = sourceKind == SOURCE_DEVICE ? deviceHandle : 0;
        deleteImagesAndViews (deleted, sourceKind, handle, kind);
        // The deleted list's own views are dropped, in addition to those of every row in deleted.
        mediator.dropListViews (ListKey (sourceKind, handle,
                                         kind == KIND_PLAYLIST ? LIST_PLAYLISTS : kind == KIND_HOT_CUE_BANK ? LIST_HOT_CUE_BANKS : LIST_HISTORIES,
                                         listId, 0));
        // On devices, tracks left in no playlist go to confirmDeletePlaylistTracks without asking.
        // That method does nothing unless the deletePlaylistTracks setting is on.
        if (sourceKind == SOURCE_DEVICE && kind == KIND_PLAYLIST && ! removed.isEmpty())
            confirmDeletePlaylistTracks (deviceHandle, removed, false);
        return 0;
    }
    if (sourceKind == SOURCE_ITUNES && kind == KIND_PLAYLIST)
    {
        // iTunes deletions skip images and views, and the bridge result is not checked.
        iTunesBridge bridge;
        bridge.deletePlaylist ((uint32_t) listId);
        return 0;
    }
    return -1;
}

int MediatorLists::deleteList (int kind, int32_t listId, int32_t sourceKind, int32_t deviceHandle)
{
    int32_t currentHistory = 0;
    if (const int r = deleteListAndImages (kind, listId, currentHistory, sourceKind, deviceHandle); r != 0)
        return r;

    if (kind == KIND_HISTORY)
    {
        // History deletions announce a HISTORIES change instead of a tree change, with 1 in the
        // fourth field for the library and 0 otherwise.
        mediator.notifyUi ({ notify::DATA_CHANGED, notify::HISTORIES, deviceHandle, sourceKind == SOURCE_LIBRARY ? 1 : 0, 0 });
        // When the deleted history was the library's linked one, every library view is dropped and
        // a refresh with 16 is requested.
        if (sourceKind == SOURCE_LIBRARY && currentHistory != 0 && currentHistory == listId)
        {
            mediator.dropListViewsOfSource (SOURCE_LIBRARY, 0);
            mediator.requestUiRefresh (notify::REFRESH_LISTS, 16);
        }
    }
    else
    {
        // iTunes deletions always announce the playlist tree. Library deletions also refresh with
        // treeRefreshFlags.
        notifyTree (sourceKind, sourceKind == SOURCE_DEVICE ? deviceHandle : 0, sourceKind == SOURCE_ITUNES ? KIND_PLAYLIST : kind);
        if (sourceKind == SOURCE_LIBRARY)
            mediator.requestUiRefresh (notify::REFRESH_LISTS, treeRefreshFlags (kind));
    }
    if (sourceKind == SOURCE_DEVICE)
        notifyDeviceWritten (deviceHandle);
    return 0;
}

// For iTunes, entryIds are 1-based positions in the track order that bridge.getTracks returns. The
// other sources pass them on to their controller unchanged.
int MediatorLists::deleteListEntries (int kind, const juce::Array<int32_t>& entryIds, int32_t listId, int32_t sourceKind,
                                      int32_t deviceHandle)
{
    if (entryIds.isEmpty())
        return -1;
    int r = -1;
    juce::Array<int32_t> removed;
    if (sourceKind == SOURCE_LIBRARY && (kind == KIND_PLAYLIST || kind == KIND_HISTORY))
        r = mediator.getLibraryController().deleteTracksFromList (kind, entryIds, removed, listId);
    else if (sourceKind == SOURCE_DEVICE && (kind == KIND_PLAYLIST || kind == KIND_HISTORY))
    {
        {
            const juce::ScopedLock sl (mediator.getDeviceLock());
            auto* device = mediator.getDeviceController (deviceHandle);
            if (device == nullptr)
                return -1;
            r = device->deleteTracksFromList (kind, entryIds, removed, listId);
        }
        if (r == 0 && kind == KIND_PLAYLIST && ! removed.isEmpty())
            confirmDeletePlaylistTracks (deviceHandle, removed, false);
    }
    else if (sourceKind == SOURCE_ITUNES && kind == KIND_PLAYLIST)
    {
        iTunesBridge bridge;
        juce::OwnedArray<RowDataTrack> tracks;
        bridge.getTracks (listId, tracks);
        // Positions are translated only when the playlist has at least as many tracks as positions
        // were given, and out-of-range ones are skipped. Example: 4 tracks and {1, 4, 6} removes
        // the keys of tracks 1 and 4. Five positions against 4 tracks remove nothing, yet r is
        // still 0.
        if (tracks.size() >= entryIds.size())
        {
            juce::Array<int32_t> keys;
            for (int32_t n : entryIds)
                if (n >= 1 && n <= tracks.size())
                    keys.add (tracks[n - 1]->getId());
            bridge.removeTracksFromPlaylist ((uint32_t) listId, keys);
        }
        r = 0;
    }
    if (r != 0)
        return r;

    // Removing entries from the library's linked history updates the collection and refreshes with
    // 16. Other lists update their own key.
    if (sourceKind == SOURCE_LIBRARY && kind == KIND_HISTORY && listId != 0
        && listId == mediator.getLibraryController().getLinkHistoryId())
    {
        mediator.notifyListChanged (ListKey (SOURCE_LIBRARY, 0, LIST_COLLECTION, 0, 0), false);
        mediator.requestUiRefresh (notify::REFRESH_LISTS, 16);
    }
    else
    {
        const int32_t listType = kind == KIND_HISTORY ? LIST_HISTORIES : LIST_PLAYLISTS;
        mediator.notifyListChanged (ListKey (sourceKind, sourceKind == SOURCE_DEVICE ? deviceHandle : 0, listType, listId, 0), false);
        if (sourceKind == SOURCE_LIBRARY && kind == KIND_PLAYLIST)
            mediator.requestUiRefresh (notify::REFRESH_LISTS, 2);
    }
    if (sourceKind == SOURCE_DEVICE)
        notifyDeviceWritten (deviceHandle);
    return 0;
}

// Finds, among the given device content ids, those that are in no list on the device, and hands
// them to removeDeviceTracks, asking first when ask is set. It returns -1 only for a missing
// device; with the setting off it returns 0 before any lookup.
int MediatorLists::confirmDeletePlaylistTracks (int32_t deviceHandle, const juce::Array<int32_t>& deviceContentIds, bool ask)
{
    if (! ApplicationSettings::getInstance()->getBoolValue ("deletePlaylistTracks", false))
        return 0;
    TrackRowArray orphans;
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (deviceHandle);
        if (device == nullptr)
            return -1;
        for (int32_t id : deviceContentIds)
            if (! device->existsInAnyOfLists (id))
            {
                // The row is handed to orphans only when getTrackCopy succeeds; otherwise the
                // unique_ptr frees it.
                auto row = std::make_unique<RowDataTrack>();
                if (device->getTrackCopy (id, *row))
                    orphans.add (row.release());
            }
    }
    if (orphans.isEmpty())
        return 0;
    // With ask set, deletion needs a confirm handler that returns true; an empty handler counts as
    // no.
    if (ask && ! (confirm && confirm (TRANS ("Export"), TRANS ("Tracks which no longer exist in playlists will be deleted."))))
        return 0;
    // Called after the lock is released; the default remover takes the device lock again itself.
    if (removeDeviceTracks)
        removeDeviceTracks (deviceHandle, orphans);
    return 0;
}

// Mirrors a source folder (library or device) as a folder on the target device under
// deviceParentId. It returns 0 with deviceFolderId set when a same-named folder is reused or a new
// one is made, 3 when the device list table is full, and 1 otherwise. A same-named non-folder list
// is deleted first.
int MediatorLists::createOrReplacePlaylist (int32_t sourceKind, int32_t sourceFolderId, int32_t deviceHandle,
                                            int32_t deviceParentId, int32_t order, int32_t& deviceFolderId)
{
    deviceFolderId = 0;
    if (sourceFolderId == 0)
        return 1;
    ListDataPlaylist source;
    if (sourceKind == SOURCE_LIBRARY)
    {
        if (mediator.getLibraryController().getPlaylistData (sourceFolderId, source) != 0)
            return 1;
    }
    else if (sourceKind == SOURCE_DEVICE)
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (deviceHandle);
        if (device == nullptr || device->getPlaylistData (sourceFolderId, source) != 0)
            return 1;
    }
    else
        return 1;
    // Only folders are mirrored; a plain playlist returns 1.
    if (! source.isFolder())
        return 1;
    const juce::String name = source.getName();

    // The device lock is taken in three separate blocks. Image cleanup and the UI notification
    // between them run without it.
    ListRowArray deleted;
    juce::Array<int32_t> removed;
    bool failed = false;
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (deviceHandle);
        if (device == nullptr)
            return 1;
        uint8_t attribute = 0;
        int32_t seq = 0;
        // A positive result is the id of a list with that name under the parent, and attribute is
        // then set to that list's attribute.
        const int32_t existing = device->existsListName (KIND_PLAYLIST, deviceParentId, name, attribute, seq);
        if (existing > 0 && attribute == ATTRIBUTE_FOLDER)
        {
            deviceFolderId = existing;
            return 0;
        }
        if (existing > 0)
            failed = device->deleteList (KIND_PLAYLIST, existing, &deleted, &removed) != 0;
    }
    // Cleanup depends only on what deleteList put into deleted, and it runs before the failure
    // check.
    if (! deleted.isEmpty())
    {
        deleteImagesAndViews (deleted, SOURCE_DEVICE, deviceHandle, KIND_PLAYLIST);
        // Unlike deleteListAndImages, no tracks are deleted here. The removed content ids are sent
        // to the UI as a DEVICE_TRACKS_TO_DELETE payload when the setting is on.
        if (! removed.isEmpty() && ApplicationSettings::getInstance()->getBoolValue ("deletePlaylistTracks", false))
        {
            Notification n { notify::DEVICE_TRACKS_TO_DELETE, deviceHandle };
            n.payload = makePayload<juce::Array<int32_t>> (removed);
            mediator.notifyUi (std::move (n));
        }
    }
    if (failed)
        return 1;

    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (deviceHandle);
        if (device == nullptr)
            return 1;
        // Same capacity rule as createList, but it is reported as 3 with no message box.
        const int32_t rows = device->getTableRowCount (KIND_PLAYLIST);
        if (rows < 0 || rows + 1 > DEVICE_LIST_LIMIT)
            return 3;
        deviceFolderId = device->addList (KIND_PLAYLIST, ATTRIBUTE_FOLDER, name, deviceParentId, order);
    }
    if (deviceFolderId <= 0)
    {
        // The folder was not made: nothing mirrors the source folder on the device.
        deviceFolderId = 0;
        return 1;
    }
    // Only a tree notification follows; no device-written notice is sent here.
    notifyTree (SOURCE_DEVICE, deviceHandle, KIND_PLAYLIST);
    return 0;
}

// ---- list images -------------------------------------------------------------------------------

void MediatorLists::deleteListImageFiles (int32_t sourceKind, const juce::String& imagePath)
{
    if (imagePath.isEmpty())
        return;
    // The stem is the path without its last extension. Example: "/img/a.jpg" deletes "/img/a.jpg",
    // "/img/a_s.jpg" (library only) and "/img/a_l.jpg". A path with no dot uses the whole path as
    // stem.
    const juce::String stem = imagePath.containsChar ('.') ? imagePath.upToLastOccurrenceOf (".", false, false) : imagePath;
    juce::File (imagePath).deleteFile();
    if (sourceKind == SOURCE_LIBRARY)
        juce::File (stem + "_s.jpg").deleteFile();
    juce::File (stem + "_l.jpg").deleteFile();
    // The payload is the main image path as given, sent after the deletions are tried.
    Notification n { notify::ARTWORK_WRITTEN };
    n.payload = makePayload<juce::String> (imagePath);
    mediator.notifyUi (std::move (n));
}

// Only tree kinds with a nonzero list id are handled. When the controller returns 0 with an empty
// path, no image existed, and the method returns 0 without touching files or sending
// notifications.
int MediatorLists::removeListImage (int kind, int32_t listId, int32_t sourceKind, int32_t deviceHandle)
{
    if (! isTreeKind (kind) || listId == 0)
        return -1;
    const int32_t imageKind = kind == KIND_PLAYLIST ? IMAGE_KIND_PLAYLIST : IMAGE_KIND_HOT_CUE_BANK;
    juce::String path;
    int r = -1;
    if (sourceKind == SOURCE_LIBRARY)
        r = mediator.getLibraryController().deleteImage (imageKind, listId, path);
    else if (sourceKind == SOURCE_DEVICE)
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (deviceHandle);
        if (device == nullptr)
            return -1;
        r = device->deleteImage (imageKind, listId, path);
    }
    if (r != 0 || path.isEmpty())
        return r;
    deleteListImageFiles (sourceKind, path);
    notifyTree (sourceKind, sourceKind == SOURCE_DEVICE ? deviceHandle : 0, kind);
    if (sourceKind == SOURCE_DEVICE)
        notifyDeviceWritten (deviceHandle);
    return 0;
}

// An empty imageFile removes the image. Otherwise the image path comes from getImageInfo or,
// failing that, from a new addImage entry; its folder is created and the picture is written there.
int MediatorLists::changeListArtwork (int kind, int32_t listId, const juce::String& imageFile, juce::String& artworkPath,
                                      int32_t sourceKind, int32_t deviceHandle)
{
    if (imageFile.isEmpty())
    {
        artworkPath.clear();
        return removeListImage (kind, listId, sourceKind, deviceHandle);
    }
    if (! isTreeKind (kind) || listId == 0 || (sourceKind != SOURCE_LIBRARY && sourceKind != SOURCE_DEVICE))
        return -1;
    const int32_t imageKind = kind == KIND_PLAYLIST ? IMAGE_KIND_PLAYLIST : IMAGE_KIND_HOT_CUE_BANK;
    int r = -1;
    artworkPath.clear();
    {
        // The device lock is taken for both sources here, because both use the same controllerFor
        // path.
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* controller = controllerFor (sourceKind, deviceHandle);
        if (controller == nullptr)
            return -1;
        r = controller->getImageInfo (imageKind, listId, artworkPath);
        if (r != 0 || artworkPath.isEmpty())
        {
            int32_t imageId = 0;
            artworkPath.clear();
            r = controller->addImage (imageKind, listId, imageId, artworkPath);
        }
    }
    // A zero result with an empty path is reported as -1.
    if (r != 0 || artworkPath.isEmpty())
        return r != 0 ? r : -1;

    juce::File (artworkPath).getParentDirectory().createDirectory();
    // upToLastOccurrenceOf returns the whole string when there is no dot, so the _s name is then
    // the full path plus "_s.jpg".
    const juce::String stem = artworkPath.upToLastOccurrenceOf (".", false, false);
    // The library call passes artworkPath and the _s file as its two targets, while the device
    // call passes only artworkPath, in the second target slot.
    if (sourceKind == SOURCE_LIBRARY)
        r = analyzer::CAnalyzerIF::saveArtworkForTrack (imageFile, true, artworkPath, true, stem + "_s.jpg", false, {});
    else
        r = analyzer::CAnalyzerIF::saveArtworkForTrack (imageFile, false, {}, true, artworkPath, false, {});
    if (r != 0)
        return r;
    notifyTree (sourceKind, sourceKind == SOURCE_DEVICE ? deviceHandle : 0, kind);
    if (sourceKind == SOURCE_DEVICE)
        notifyDeviceWritten (deviceHandle);
    return 0;
}

// ---- hot cue bank lists and the tag list -------------------------------------------------------

int MediatorLists::editHotCueBankList (const HotCueBankTrack& entry, const std::function<int (tunevaultDBController&)>& edit)
{
    // Only library and device sources are handled. On success the library requests a refresh with
    // 4 and a device announces its write; no tree notification follows.
    int r = -1;
    if (entry.sourceKind == SOURCE_LIBRARY)
        r = edit (mediator.getLibraryController());
    else if (entry.sourceKind == SOURCE_DEVICE)
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (entry.deviceHandle);
        if (device == nullptr)
            return -1;
        r = edit (*device);
    }
    else
        return -1;
    if (r != 0)
        return r;
    if (entry.sourceKind == SOURCE_LIBRARY)
        mediator.requestUiRefresh (notify::REFRESH_LISTS, 4);
    else
        notifyDeviceWritten (entry.deviceHandle);
    return 0;
}

int MediatorLists::addTracksToHotCueBankList (int32_t listId, HotCueBankTrack& entry)
{
    // entry is passed by non-const reference, so the controller may fill it in.
    return editHotCueBankList (entry, [&] (tunevaultDBController& c) { return c.addTracksToHotCueBankList (listId, entry); });
}

int MediatorLists::deleteTrackFromHotCueBankList (int32_t listId, const HotCueBankTrack& entry)
{
    return editHotCueBankList (entry, [&] (tunevaultDBController& c) { return c.deleteTrackFromHotCueBankList (listId, entry); });
}

int MediatorLists::removeTracksFromTagList (const TrackRowArray& rows)
{
    // Null rows and rows without getStatusBit2 are skipped. When none qualify, -1 is returned
    // without calling the controller.
    juce::Array<int32_t> ids;
    for (auto* row : rows)
        if (row != nullptr && row->getStatusBit2())
            ids.add (row->getId());
    if (ids.isEmpty())
        return -1;
    const int r = mediator.getLibraryController().removeTracksFromTagList (ids);
    if (r != 0)
        return r;
    mediator.notifyListChanged (ListKey (SOURCE_LIBRARY, 0, LIST_COLLECTION, 0, 0), false);
    mediator.requestUiRefresh (notify::REFRESH_LISTS, 8);
    return 0;
}

// ---- My Tags -----------------------------------------------------------------------------------

int32_t MediatorLists::addNewMyTag (int32_t parentId, const juce::String& name)
{
    // A parent of 0 is refused with 0; otherwise the controller's id is returned, with name passed
    // before parentId.
    if (parentId == 0)
        return 0;
    return mediator.getLibraryController().addNewMyTag (name, parentId);
}

namespace
{
// Successful My Tag edits mark the library collection as changed, and failures announce nothing.
// Unlike tag list edits, no lists refresh is requested.
void announceCollection (DatabaseMediator& mediator, bool ok)
{
    if (ok)
        mediator.notifyListChanged (ListKey (SOURCE_LIBRARY, 0, LIST_COLLECTION, 0, 0), false);
}
}

bool MediatorLists::renameMyTag (int32_t tagId, const juce::String& name, TrackRowArray& changedRows)
{
    // changedRows is filled by the controller with the tracks whose tags changed; the same holds
    // for moveMyTag and deleteMyTag.
    const bool ok = mediator.getLibraryController().renameMyTag (tagId, name, changedRows);
    announceCollection (mediator, ok);
    return ok;
}

bool MediatorLists::moveMyTag (int32_t tagId, int32_t newParentId, uint32_t position, TrackRowArray& changedRows)
{
    const bool ok = mediator.getLibraryController().moveMyTag (tagId, newParentId, position, changedRows);
    announceCollection (mediator, ok);
    return ok;
}

bool MediatorLists::putMyTagOnTracks (int32_t tagId, const juce::Array<int>& contentIds)
{
    const bool ok = mediator.getLibraryController().putMyTagOnTracks (tagId, contentIds);
    announceCollection (mediator, ok);
    return ok;
}

bool MediatorLists::removeMyTagFromTracks (int32_t tagId, const juce::Array<int>& contentIds)
{
    const bool ok = mediator.getLibraryController().removeMyTagFromTracks (tagId, contentIds);
    announceCollection (mediator, ok);
    return ok;
}

bool MediatorLists::deleteMyTag (int32_t tagId, TrackRowArray& changedRows)
{
    const bool ok = mediator.getLibraryController().deleteMyTag (tagId, changedRows);
    announceCollection (mediator, ok);
    return ok;
}
}
