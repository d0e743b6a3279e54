#pragma once
#include "analysis/files/CueRecord.h"
#include "library/interchange/PlayListFileParser.h"
#include "library/model/BeatGridEntry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace db
{
/*  Reading a DJ_PLAYLISTS document as an imported library (source kind 4). The file is outside
    input: it is streamed through SafeXmlReader (no DOM of the whole file), every number is
    clamped to its column's range, and beat grids are capped at MAX_BEAT_GRID_LENGTH beats.
    Names of elements and attributes match without regard to case. Imported lists are numbered
    by one pre-order counter over the child elements of folders (the ROOT node is 0).  */

/** Most beats a beat grid read back from a file may hold. */
constexpr int MAX_BEAT_GRID_LENGTH = 65536;
/** Largest DJ_PLAYLISTS file read (bytes). */
constexpr int64_t MAX_DJ_PLAYLISTS_FILE_SIZE = int64_t (1) << 30;

/** Reads file into parser's lists. progress gets 0..1 and the current name. @returns false with
    the reason in error when the file is not a readable DJ_PLAYLISTS document. */
bool readDjPlaylistsFile (const juce::File& file, PlayListFileParser& parser, juce::String& error,
                          const std::function<void (double, const juce::String&)>& progress = {});

/** The path of a Location URL: percent escapes decoded, then the text after the first
    "file://localhost/" (case-blind); empty without that prefix. */
juce::String decodeLocationUrl (const juce::String& location);
/** Bytes as text: UTF-8 when they are valid UTF-8, else Latin-1. */
juce::String textFromBytes (const std::string& bytes);
/** A decimal read from attribute text, "," taken as "."; 0 for text that is no finite number. */
double parseXmlNumber (const juce::String& text);

/** The imported-library file of the setting "bridgeImportedLibraryFile" when it is an absolute
    path to an existing file; otherwise a nonexistent file. */
juce::File getBridgeImportedLibraryFile();
/** The whole document of the setting's file as an element tree, or none. For small files and
    tests; the import itself streams. */
std::unique_ptr<juce::XmlElement> loadBridgeImportedLibrary();
/** The TRACK of COLLECTION that id names (by TrackID when every playlist is keyed by it, else
    by position from 1), or none. */
const juce::XmlElement* findDjPlaylistsTrackElement (const juce::XmlElement& root, int32_t id);
bool allPlaylistsKeyedByTrackId (const juce::XmlElement* node);
int countFolderDescendants (const juce::XmlElement* node);

/** The cue points of track id in the file of the setting; true when at least one was read. */
bool readPositionMarks (int32_t trackId, juce::OwnedArray<analyzer::CueRecord>& cues);
bool readPositionMarks (const juce::File& file, int32_t trackId, juce::OwnedArray<analyzer::CueRecord>& cues);
/** The full beat grid of track id, expanded from its TEMPO points; true when not empty. */
bool readTempoMarks (int32_t trackId, std::vector<BeatGridEntry>& beats);
bool readTempoMarks (const juce::File& file, int32_t trackId, std::vector<BeatGridEntry>& beats);

/** The reading thread with its progress window ("Loading DjPlaylists xml"). */
class DjPlaylistsAnalyzer : public juce::ThreadWithProgressWindow
{
public:
    explicit DjPlaylistsAnalyzer (PlayListFileParser& parser);
    void run() override;
    bool isDocumentLoaded() const noexcept { return documentLoaded; }
    const juce::String& getError() const noexcept { return error; }

private:
    PlayListFileParser* parser;
    bool documentLoaded = false;
    juce::String error;
};
}
