#pragma once
#include "library/interchange/PlayListFileParser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace db
{
/** What one read of the iTunes library yields. */
struct ItunesLibraryContent
{
    juce::OwnedArray<RowDataTrack> tracks;
    juce::OwnedArray<ListDataPlaylist> lists;
    std::vector<PlaylistEntry> entries;
    std::unordered_map<uint32_t, int> pathIndex;
};

/*  The iTunes library XML file (a property list), read the way iTunes lays it out: the text is
    scanned forward for fixed tags with one cursor, track dictionaries inside "Tracks", playlist
    dictionaries inside "Playlists"; only string values are parsed as XML, each on its own and
    with SafeXmlReader, then percent-decoded. Every find is bounded by the text, so a truncated or
    hostile file ends the scan early with what was read.  */
class ItunesLibraryScanner
{
public:
    ItunesLibraryScanner (const char* data, size_t size) : text (data, size) {}

    /** Reads tracks, playlists and entries into out. @returns false when cancelled (shouldExit
        answered true); a file without the expected header just yields nothing. */
    bool scan (ItunesLibraryContent& out, const std::function<bool()>& shouldExit = {},
               const std::function<void (double)>& progress = {});

private:
    size_t find (std::string_view tag, size_t from) const noexcept;
    /** The text from past the next openTag up to the next '<', the cursor left at its start;
        empty with the cursor at the end when there is no such tag. */
    std::string_view readElementText (std::string_view openTag);
    juce::String readKey();
    int64_t readInteger();
    juce::String readDate();
    juce::String readString();
    void readTrack (ItunesLibraryContent& out);
    void readPlaylist (ItunesLibraryContent& out);
    double progressAt (size_t position) const noexcept;

    std::string_view text;
    size_t cursor = 0;
    std::vector<std::pair<int32_t, int64_t>> persistentIds;
};

/** The default iTunes library file: the user's music folder, then "iTunes/iTunes Music Library.xml". */
juce::File getDefaultItunesLibraryFile();

/** Reads the file named by the setting "itunesLibraryFile" into content; a missing or
    unreadable file reads as an empty library. @returns false when cancelled. */
bool readItunesLibrary (ItunesLibraryContent& content, const std::function<bool()>& shouldExit = {},
                        const std::function<void (double)>& progress = {});

/** Moves the tracks, lists, entries and path map into the imported-library holder. */
void takeItunesLibrary (ItunesLibraryContent& content, PlayListFileParser& parser);

/** The reading thread with its progress window ("Loading iTunes Library."). */
class iTunesAnalyser : public juce::ThreadWithProgressWindow
{
public:
    iTunesAnalyser();
    void run() override;

    void takeResults (PlayListFileParser& parser) { takeItunesLibrary (content, parser); }

    ItunesLibraryContent content;
};
}
