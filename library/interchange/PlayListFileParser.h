#pragma once
#include "library/model/ListDataPlaylist.h"
#include "library/model/RowDataTrack.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <unordered_map>
#include <vector>

namespace db
{
/** One track of an imported list: list ID, track ID and 1-based position. */
struct PlaylistEntry
{
    int32_t listId = 0;
    int32_t trackId = 0;
    int32_t position = 0;
};

/** A row of a name table (artists, genres, albums): ID from 1, name. */
struct NameRow
{
    int32_t id = 0;
    juce::String name;
};

/*  PlayListFileParser: one imported library (the iTunes library or a DJ_PLAYLISTS file): its
    tracks, lists, playlist entries, the name tables of artists, genres and albums (each kept
    sorted by name, case-blind) and a map from file-path hash to track index. Filled by one
    reader run, then read by the browser through the mediator.  */
class PlayListFileParser
{
public:
    PlayListFileParser();

    void clear();

    /** Reads the DJ_PLAYLISTS file named by "bridgeImportedLibraryFile" under its progress
        window; on failure shows "The tunevault xml file specified is unable to be read
        properly." through showMessage. @returns true when a document was loaded. */
    bool loadDjPlaylists();
    /** Reads the iTunes library XML under its progress window and takes its lists when the run
        was not cancelled. */
    bool loadItunes();

    /** Find-or-insert of a name in the artist (A), genre (B) and album (C) table between the two
        indices; the caller passes 0 and size - 1 of a table that is not empty. @returns the ID. */
    int32_t sortRowsStepA (int low, int high, const juce::String& name) { return findOrInsert (artists, low, high, name); }
    int32_t sortRowsStepB (int low, int high, const juce::String& name) { return findOrInsert (genres, low, high, name); }
    int32_t sortRowsStepC (int low, int high, const juce::String& name) { return findOrInsert (albums, low, high, name); }

    /** The ID of the first track whose path equals path ignoring case, or -1. */
    int32_t findTrackIdByPath (const juce::String& path);

    juce::OwnedArray<RowDataTrack> tracks;
    juce::OwnedArray<ListDataPlaylist> lists;
    std::vector<PlaylistEntry> entries;
    std::vector<NameRow> artists, genres, albums;
    std::unordered_map<uint32_t, int> pathIndex;

    /** Where failure messages go; by default an asynchronous message box with "OK". */
    std::function<void (const juce::String&)> showMessage;

private:
    static int32_t findOrInsert (std::vector<NameRow>& table, int low, int high, const juce::String& name);
    std::unordered_map<juce::String, int> lowerCasePaths;   // built on first lookup
    bool lowerCasePathsBuilt = false;
};
}
