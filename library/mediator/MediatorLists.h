#pragma once
#include "analysis/files/BeatEntry.h"
#include "analysis/files/CueRecord.h"
#include "library/client/ListRows.h"
#include "library/mediator/DatabaseMediator.h"

#include <functional>

namespace juce { class ThreadWithProgressWindow; }

namespace db
{
/** What the list and edit operations pass on to the automatic synchronisation with devices,
    which lives above the mediator. Every member may stay empty (nothing is passed on). */
struct ListSyncHooks
{
    /** A list edit or deletion: source kind (1 and 3 the master setting, 2 a device), list id,
        device handle. */
    std::function<void (int32_t sourceKind, int32_t listId, int32_t deviceHandle)> listEdited;
    /** A new list: list id, attribute, parent id, name, source kind, device handle. */
    std::function<void (int32_t listId, int32_t attribute, int32_t parentId, const juce::String& name,
                        int32_t sourceKind, int32_t deviceHandle)> listAdded;
};

/** Passes a list edit or deletion to the synchronisation hooks of the mediator's lists group. */
void propagateListEditToSync (DatabaseMediator& mediator, int32_t sourceKind, int32_t listId, int32_t deviceHandle);
/** Passes a new list to the synchronisation hooks of the mediator's lists group. */
void propagateNewListToSync (DatabaseMediator& mediator, int32_t listId, int32_t attribute, int32_t parentId,
                             const juce::String& name, int32_t sourceKind, int32_t deviceHandle);

/** The mediator's list management and the cue, loop and beat-grid edits.

    Sources: 1 the collection, 2 a device (its controller used under the device lock), 3 the
    iTunes library through its bridge. List kinds: 2 playlist tree, 3 tag list, 4 hot cue bank
    lists, 5 histories. Operations answer 0 (or an id) on success; unsupported combinations of
    source and kind answer -1 and notify nothing. Message boxes are shown after the device lock
    is released. */
class MediatorLists
{
public:
    static constexpr int DEVICE_LIST_LIMIT = 1000;

    explicit MediatorLists (DatabaseMediator& mediator);
    ~MediatorLists();

    // ---- what the program around provides ---------------------------------------------------
    void setSyncHooks (ListSyncHooks hooks);
    const ListSyncHooks& getSyncHooks() const noexcept { return syncHooks; }
    /** Asks an OK/Cancel question (title, text); true for OK. Default: a modal box. */
    void setConfirmHandler (std::function<bool (const juce::String& title, const juce::String& text)> handler);
    /** Removes device tracks (handle, copies of the rows). Default: each row's record is deleted
        from the device database and the device collection is announced. */
    void setDeviceTrackRemover (std::function<void (int32_t handle, const TrackRowArray& rows)> remover);
    /** Off: long runs (the grid rewrite of several tracks) run on the calling thread without a
        progress window. Default on. */
    void setProgressWindowsEnabled (bool on) noexcept { progressWindows = on; }

    // ---- lists --------------------------------------------------------------------------------
    /** The new list id, 0 on failure (also when the device's list table is full). */
    int32_t createList (int kind, int attribute, const juce::String& name, int32_t parentId, int32_t order,
                        int32_t sourceKind, int32_t deviceHandle);
    int moveList (int kind, int32_t listId, int32_t newParentId, int32_t newOrder, int32_t sourceKind, int32_t deviceHandle);
    int renameList (int kind, int32_t listId, const juce::String& name, int32_t sourceKind, int32_t deviceHandle);
    /** Device only: renumbers the children of each parent in the order given. */
    int reorderLists (int32_t deviceHandle, const juce::Array<int32_t>& listIds, const juce::Array<int32_t>& parentIds);
    int reorderListEntries (int kind, const juce::Array<int32_t>& listIds, int32_t parentId, int32_t sourceKind,
                            int32_t deviceHandle);
    int reorderListTracks (int kind, const juce::Array<int32_t>& contentIds, int32_t listId, int32_t sourceKind,
                           int32_t deviceHandle);
    /** -1 for no ids, and when nothing could be added. */
    int addTracksToList (int kind, const juce::Array<int32_t>& contentIds, int32_t listId, int32_t sourceKind,
                         int32_t deviceHandle);
    int deleteList (int kind, int32_t listId, int32_t sourceKind, int32_t deviceHandle);
    /** entryIds are the 1-based positions of the entries in the list. -1 for no ids. */
    int deleteListEntries (int kind, const juce::Array<int32_t>& entryIds, int32_t listId, int32_t sourceKind,
                           int32_t deviceHandle);
    int confirmDeletePlaylistTracks (int32_t deviceHandle, const juce::Array<int32_t>& deviceContentIds, bool ask);
    /** Makes sure a device folder of the source folder's name exists under the device parent:
        0 (folder id answered), 1 failure, 3 the device's list table is full. */
    int createOrReplacePlaylist (int32_t sourceKind, int32_t sourceFolderId, int32_t deviceHandle,
                                 int32_t deviceParentId, int32_t order, int32_t& deviceFolderId);
    void deleteListImageFiles (int32_t sourceKind, const juce::String& imagePath);
    int removeListImage (int kind, int32_t listId, int32_t sourceKind, int32_t deviceHandle);
    int changeListArtwork (int kind, int32_t listId, const juce::String& imageFile, juce::String& artworkPath,
                           int32_t sourceKind, int32_t deviceHandle);
    int addTracksToHotCueBankList (int32_t listId, HotCueBankTrack& entry);
    int deleteTrackFromHotCueBankList (int32_t listId, const HotCueBankTrack& entry);
    /** -1 when no row is in the tag list. */
    int removeTracksFromTagList (const TrackRowArray& rows);

    // ---- My Tags ------------------------------------------------------------------------------
    /** The new item id, 0 without a parent or on failure. */
    int32_t addNewMyTag (int32_t parentId, const juce::String& name);
    bool renameMyTag (int32_t tagId, const juce::String& name, TrackRowArray& changedRows);
    bool moveMyTag (int32_t tagId, int32_t newParentId, uint32_t position, TrackRowArray& changedRows);
    bool putMyTagOnTracks (int32_t tagId, const juce::Array<int>& contentIds);
    bool removeMyTagFromTracks (int32_t tagId, const juce::Array<int>& contentIds);
    bool deleteMyTag (int32_t tagId, TrackRowArray& changedRows);

    // ---- cues, loops, relations ---------------------------------------------------------------
    /** The cue gets its new id. A library cue is also written into the track's analysis file. */
    int setCue (int32_t contentId, analyzer::CueRecord& cue, int32_t sourceKind, int32_t deviceHandle);
    void deleteCue (int32_t contentId, uint32_t cueId, int32_t sourceKind, int32_t deviceHandle);
    int setActiveLoop (int32_t contentId, uint32_t cueId, int32_t sourceKind, int32_t deviceHandle);
    int resetActiveLoop (int32_t contentId, uint32_t cueId, int32_t sourceKind, int32_t deviceHandle);
    bool modifyCueComment (uint32_t cueId, const juce::String& comment);
    bool modifyCueColor (uint32_t cueId, uint8_t colour);
    bool setTrackRelation (int32_t contentId, int32_t relatedContentId, bool add);
    bool getTrackRelation (int32_t contentId, int32_t otherContentId);
    void touchAnalysisUpdated (int32_t contentId);
    /** An event a linked player reported: 22 list changed, 23 tag list changed, 25 track
        played, 27 cues changed. */
    void onLinkTrackPlayed (int32_t code, int32_t id, int32_t value);
    void recordLinkHistory (int32_t contentId, int32_t playKind);
    /** Passes a track to the synchronisation hook (the lists that hold it changed). */
    void propagateListsOfTracksToSync (const juce::Array<int32_t>& contentIds);

    // ---- beat grids ---------------------------------------------------------------------------
    /** Rewrites the grids the beat-grid editor marked; -1 when the library is not ready. */
    int updateModifiedBeatGrids();
    /** The rewrite itself; thread (may be null) is asked whether to stop and given progress. */
    int rewriteModifiedBeatGrids (const juce::Array<int32_t>& contentIds, juce::ThreadWithProgressWindow* thread);

    /** Shifts every beat by shiftMs, keeping those that land in [0, lengthMs); with extend and
        two or more beats left, fills the grid towards both ends (at most 64 beats per end). 0
        with beats replaced, -1 when nothing is left (beats emptied) or the input is empty or
        the length 0. */
    static int shiftBeatGrid (uint32_t lengthMs, juce::Array<analyzer::BeatEntry>& beats, int16_t shiftMs, bool extend);
    /** The length in ms of an audio file (0 when it does not open). */
    static uint32_t readTrackLengthMs (const juce::String& audioPath);

    // Used by the other groups (keep these signatures).
    /** The one-time MP3 correction of a library track's beat grid and cues; the row's
        content-link word is updated in place. 0. */
    int adjustBeatGridAndCues (RowDataTrack& row);
    /** Shifts (shiftMs, signed) and, with extend, extends a beat grid to the length of the
        track at audioPath; 0 with beats replaced, -1 when nothing is left or the length is
        unknown. */
    int shiftBeatGridOfFile (const juce::String& audioPath, juce::Array<analyzer::BeatEntry>& beats, int16_t shiftMs, bool extend);

private:
    /** A move or rename of a list of a tree on its source, announced; iTunes lists go through
        itunesEdit. */
    int editListTree (int kind, int32_t sourceKind, int32_t deviceHandle, const std::function<int (tunevaultDBController&)>& edit,
                      const std::function<void()>& itunesEdit);
    /** Runs a hot cue bank list edit on the entry's source and announces it. */
    int editHotCueBankList (const HotCueBankTrack& entry, const std::function<int (tunevaultDBController&)>& edit);
    /** The controller of the source (library, or a device's: caller holds the device lock). */
    tunevaultDBController* controllerFor (int32_t sourceKind, int32_t deviceHandle);
    void showMessage (const juce::String& title, const juce::String& text);
    void notifyTree (int32_t sourceKind, int32_t deviceHandle, int kind);
    void notifyDeviceWritten (int32_t deviceHandle);
    int deleteListAndImages (int kind, int32_t listId, int32_t& currentHistoryId, int32_t sourceKind, int32_t deviceHandle);
    void deleteImagesAndViews (const ListRowArray& deleted, int32_t sourceKind, int32_t deviceHandle, int kind);
    void afterCueChange (int32_t contentId, bool bitChanged, uint32_t status, int32_t sourceKind, int32_t deviceHandle, bool propagate);
    void writeCueToAnalysisFile (int32_t contentId, const analyzer::CueRecord& cue, bool add);

    DatabaseMediator& mediator;
    ListSyncHooks syncHooks;
    std::function<bool (const juce::String&, const juce::String&)> confirm;
    std::function<void (int32_t, const TrackRowArray&)> removeDeviceTracks;
    bool progressWindows = true;
    JUCE_DECLARE_NON_COPYABLE (MediatorLists)
};
}
