#pragma once
#include "library/interchange/PlayListFileParser.h"
#include "library/mediator/MediatorImportProgress.h"
#include "library/model/ListDataAlbum.h"
#include "library/model/ListDataPlaylist.h"
#include "library/model/RowDataTrack.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>

namespace db
{
/** One track of a list of an imported library: list id, track key, order number in the list. */
struct ImportedListEntry
{
    int32_t listId = 0;
    int32_t trackKey = 0;
    int32_t order = 0;
};

/*  ImportedLibrary: one read-only library held in memory beside the collection: the iTunes
    library (source kind 3, read from its XML file) or an imported DJ_PLAYLISTS file (source
    kind 4, the file of the setting "bridgeImportedLibraryFile"). Its tracks are kept ascending
    by key (lookups by key are binary searches), a multimap from path hash to track index finds
    tracks by path. Rows handed out are copies with their origin set for this source.
    The object has no lock: it is loaded on the message thread and read by the message thread
    or by a worker that waited until the library was ready.  */
class ImportedLibrary
{
public:
    explicit ImportedLibrary (int32_t sourceKind);
    ~ImportedLibrary();

    int32_t getSourceKind() const noexcept { return sourceKind; }
    void clear();

    /** Reads the iTunes library through run (the reader's progress window by default). true
        when it did not finish; the former content is kept then. */
    bool reloadItunes();
    /** Reads the DJ_PLAYLISTS file of "bridgeImportedLibraryFile". true when cancelled; an
        unreadable, missing or unnamed file shows the failure message and leaves the library
        empty. */
    bool reloadXml();

    /** A new owned array of copies of every track (item kind 1). */
    std::unique_ptr<juce::OwnedArray<RowDataTrack>> getAllTracks() const;
    int getNumTracks() const noexcept { return holder.tracks.size(); }
    bool findTrackByPath (const juce::String& path, RowDataTrack& row) const;
    /** The index of the track with that key between low and high, or -1. */
    int findTrackIndexByKey (int32_t key, int low, int high) const;
    bool getListRow (int32_t listId, ListDataPlaylist& row) const;
    bool getListByPersistentId (uint32_t low, uint32_t high, ListDataPlaylist& row) const;
    int getListsByParentPersistentId (uint32_t low, uint32_t high, juce::OwnedArray<ListDataPlaylist>& lists) const;
    int getChildren (int32_t parentId, juce::OwnedArray<ListDataPlaylist>& lists) const;
    std::unique_ptr<juce::OwnedArray<ListDataPlaylist>> getChildrenArray (int32_t parentId) const;
    int getDescendants (int32_t folderId, juce::OwnedArray<ListDataPlaylist>& lists) const;
    void getPlaylistsUnderFolder (int32_t folderId, juce::Array<int32_t>& ids) const;
    int getTracksOfList (const ListDataPlaylist& list, juce::OwnedArray<RowDataTrack>& rows) const;
    std::unique_ptr<juce::OwnedArray<RowDataTrack>> getEntriesOfList (int32_t listId) const;
    int countEntriesOfList (const ListDataPlaylist& list) const;
    int findListsOfTrack (const juce::String& path, juce::OwnedArray<ListDataPlaylist>& lists) const;
    void setTrackMark (int32_t key, bool on);

    int32_t findOrAddArtist (int low, int high, const juce::String& name) { return holder.sortRowsStepA (low, high, name); }
    int32_t findOrAddGenre (int low, int high, const juce::String& name) { return holder.sortRowsStepB (low, high, name); }
    int32_t findOrAddAlbum (int low, int high, const juce::String& name) { return holder.sortRowsStepC (low, high, name); }

    const juce::Array<ImportedListEntry>& getEntries() const noexcept { return entries; }
    /** The reader's tables (tests and the DJ_PLAYLISTS reader). */
    PlayListFileParser& getHolder() noexcept { return holder; }

    /** Runs a reader; the progress window by default. */
    std::function<bool (const MediatorImportWindowSpec&, const std::function<void (MediatorImportProgress&)>&)> run;
    /** The failure box of reloadXml; an asynchronous message box by default. */
    std::function<void (const juce::String&)> showMessage;

private:
    /** After a read: tracks sorted by key, entries and the path index built from the holder. */
    void takeOverHolder();
    const ListDataPlaylist* findList (int32_t listId) const;
    RowDataTrack* copyTrack (int index, int32_t itemKind) const;

    int32_t sourceKind;
    PlayListFileParser holder;
    juce::Array<ImportedListEntry> entries;
    std::multimap<uint32_t, int> pathIndex;

    JUCE_DECLARE_NON_COPYABLE (ImportedLibrary)
};
}
