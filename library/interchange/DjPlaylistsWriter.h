#pragma once
#include "library/interchange/CollectionSource.h"
#include "library/interchange/XmlExportElement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace db
{
/*  DjPlaylistsExport: the collection as a DJ_PLAYLISTS document. The constructor fetches every
    track and the top-level lists from the source and builds the root with its PRODUCT child;
    run() adds COLLECTION and PLAYLISTS and writes the file. The file is written through a
    temporary file beside the target and renamed over it only once complete, so a cancelled or
    failed export leaves an existing target as it was. Constructed on any thread; run() on one
    thread, which alone touches the document.  */
class DjPlaylistsExport
{
public:
    enum Result { EXPORTED, CANCELLED, NOT_ABSOLUTE, WRITE_FAILED };

    explicit DjPlaylistsExport (CollectionSource& source);

    /** Builds the document and writes it. shouldExit is asked after each track and list;
        progress gets 0..1. @returns EXPORTED, or the reason nothing was written (with error). */
    Result run (const juce::File& target, juce::String& error, const std::function<bool()>& shouldExit = {},
                const std::function<void (double)>& progress = {});

    XmlExportElement* getRoot() const noexcept { return root.get(); }

    /** "file://localhost/" and the path's UTF-8 bytes, every byte but letters, digits and
        "!#$()*+,-./:;=?@_~" written as "%" and two lower-case hex digits. */
    static juce::String encodeLocation (const juce::String& path);
    /** The TEMPO children of a beat grid for the setting "bridgeExportBeatGrid" (1 reduced,
        2 every beat, anything else none). */
    static void addTempoChildren (XmlExportElement& track, const BeatGridEntry* beats, int count, int mode);
    /** The TRACK element of one track without its children. */
    static XmlExportElement* makeTrackElement (const RowDataTrack& track);

private:
    void addCollection (const std::function<bool()>& shouldExit, const std::function<void (double)>& progress);
    void addPlaylists (const std::function<bool()>& shouldExit, const std::function<void (double)>& progress);
    XmlExportElement* makeNode (const ListDataPlaylist& list);
    void reportProgress (const std::function<void (double)>& progress);

    CollectionSource& source;
    std::unique_ptr<XmlExportElement> root;
    std::unique_ptr<juce::OwnedArray<RowDataTrack>> tracks;
    std::unique_ptr<juce::OwnedArray<ListDataPlaylist>> topLists;
    int beatGridMode = 0;
    int written = 0;
    bool cancelled = false;
};

/** The collection export with its progress window ("Export Collection in xml format"); the
    caller runs it modally at priority 5 and destroys it. */
class DjPlaylistsWriter : public juce::ThreadWithProgressWindow
{
public:
    DjPlaylistsWriter (const juce::File& target, CollectionSource& source);

    void run() override;

    DjPlaylistsExport::Result getResult() const noexcept { return result; }
    const juce::String& getError() const noexcept { return error; }

private:
    juce::File target;
    DjPlaylistsExport exporter;
    DjPlaylistsExport::Result result = DjPlaylistsExport::CANCELLED;
    juce::String error;
};
}
