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
    reader run, then read by the browser through the mediator.
    The same object reads playlist files (M3U, M3U8, PLS) for the playlist-file import: parse()
    fills tracks with one row per entry (file path, and title and artist where the file gives
    them) and remembers the file's path.  */
class PlayListFileParser
{
public:
    PlayListFileParser();
    virtual ~PlayListFileParser();

    /** Empties the path and every table. */
    void clear();

    /** Clears, then reads the playlist file at path when it is absolute, exists and ends in
        ".m3u", ".m3u8" or ".pls" (any letter case); anything else leaves the parser empty.
        Entries are not checked for existence; relative ones resolve against the playlist's
        folder. Files over MAX_PLAYLIST_BYTES and lines over MAX_LINE_BYTES are refused. */
    void parse (const juce::String& path);
    int getTrackCount() const noexcept { return tracks.size(); }
    /** The row at index, or null outside 0 .. count - 1. The parser keeps it. */
    RowDataTrack* getTrack (int index) const noexcept { return tracks[index]; }
    /** The parsed file's path; empty when no file was recognised. */
    const juce::String& getFilePath() const noexcept { return filePath; }
    /** The file name of the path without its extension; empty without a path. */
    juce::String getPlaylistName() const;

    /** The text lines of a playlist file's bytes: every non-empty run between CR and LF bytes,
        decoded on its own with the detected code page; empty results dropped. A UTF-8
        byte-order mark in front of the first line is dropped. */
    static juce::StringArray readLines (const void* data, size_t size);
    /** Strips "file://localhost", "file://" (case-blind) from a file URL; "file:///x" gives the
        absolute "/x". Percent escapes stay as written. Other texts are returned unchanged. */
    static juce::String stripFileUrl (const juce::String& text);

    static constexpr int64_t MAX_PLAYLIST_BYTES = 64 * 1024 * 1024;
    static constexpr size_t MAX_LINE_BYTES = 64 * 1024;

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
    void parseM3u (const juce::StringArray& lines);
    void parsePls (const juce::StringArray& lines);
    /** The entry's absolute path: the URL stripped, then taken relative to the playlist's folder
        unless absolute. */
    juce::String resolveEntry (const juce::String& entry) const;

    juce::String filePath;
    static int32_t findOrInsert (std::vector<NameRow>& table, int low, int high, const juce::String& name);
    std::unordered_map<juce::String, int> lowerCasePaths;   // built on first lookup
    bool lowerCasePathsBuilt = false;
};
}
