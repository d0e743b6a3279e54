/*
 * Builds a DJ_PLAYLISTS XML tree from a CollectionSource and writes it to a file, with
 * DjPlaylistsWriter running the work on a progress-window thread. The DjPlaylistsExport
 * constructor takes one snapshot of all tracks and of the top-level lists, then creates the root
 * element with its PRODUCT child. run then adds COLLECTION, with one TRACK per track plus TEMPO
 * and POSITION_MARK children from the track's loaded record. It next adds PLAYLISTS, a ROOT NODE
 * whose list tree is built recursively by makeNode. Both phases share the written counter for
 * progress and stop on the exit callback by setting cancelled, and the file is written only when
 * neither phase was cancelled.
 */
#include "library/interchange/DjPlaylistsWriter.h"

#include "app/core/ApplicationSettings.h"
#include "app/core/VersionInfo.h"

#include <cmath>
#include <cstdio>

namespace db
{
namespace
{
// snprintf cuts the text to fit the 64-byte buffer; for example 1234.5 with "%.03f" gives
// "1234.500".
juce::String formatFixed (double value, const char* format)
{
    char text[64];
    std::snprintf (text, sizeof (text), format, value);
    return text;
}

// Any file type outside the six listed gives "Unknown Format".
const char* kindText (uint8_t fileType)
{
    switch (fileType)
    {
        case FILE_TYPE_MP3: return "MP3 File";
        case FILE_TYPE_AAC: return "AAC File";
        case FILE_TYPE_MP4: return "MP4 File";
        case FILE_TYPE_M4A: return "M4A File";
        case FILE_TYPE_WAV: return "WAV File";
        case FILE_TYPE_AIFF: return "AIFF File";
        default: return "Unknown Format";
    }
}

// Matches colour names without regard to case; an empty or unlisted name gives nullptr, so
// makeTrackElement then writes no Colour attribute.
const char* colourCode (const juce::String& name)
{
    static const char* const table[][2] = { { "Pink", "0xFF007F" },   { "Red", "0xFF0000" },  { "Orange", "0xFFA500" },
                                            { "Yellow", "0xFFFF00" }, { "Green", "0x00FF00" }, { "Aqua", "0x25FDE9" },
                                            { "Blue", "0x0000FF" },   { "Purple", "0x660099" } };
    if (name.isEmpty())
        return nullptr;
    for (const auto& row : table)
        if (name.equalsIgnoreCase (row[0]))
            return row[1];
    return nullptr;
}

// Time is stored in milliseconds and tempo in hundredths of a BPM, so time 1500 with tempo 12800
// gives Inizio "1.500" and Bpm "128.00"; Metro is always "4/4".
XmlExportElement* makeTempo (const BeatGridEntry& beat)
{
    auto* tempo = new XmlExportElement ("TEMPO");
    tempo->setAttribute ("Inizio", formatFixed (beat.time / 1000.0, "%.03f"));
    tempo->setAttribute ("Bpm", formatFixed (beat.tempo / 100.0, "%.02f"));
    tempo->setAttribute ("Metro", "4/4");
    tempo->setAttribute ("Battito", (int) beat.beatNumber);
    return tempo;
}
}

juce::String DjPlaylistsExport::encodeLocation (const juce::String& path)
{
    static const char* const hex = "0123456789abcdef";
    juce::MemoryOutputStream out (path.getNumBytesAsUTF8() + 24);
    out << "file://localhost/";
    for (const char* p = path.toRawUTF8(); *p != 0; ++p)
    {
        // Works on unsigned bytes, so UTF-8 bytes of 0x80 and above are never kept and their high
        // nibble indexes hex within 0..15.
        const unsigned char c = (unsigned char) *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                          || (c < 0x80 && std::strchr ("!#$()*+,-./:;=?@_~", (char) c) != nullptr);
        if (keep)
            out.writeByte ((char) c);
        else
        {
            out.writeByte ('%');
            out.writeByte (hex[c >> 4]);
            out.writeByte (hex[c & 15]);
        }
    }
    return out.toUTF8();
}

// Mode 2 writes every beat and mode 1 writes a reduced grid; any other mode, a null array or a
// count of zero or less writes no TEMPO.
void DjPlaylistsExport::addTempoChildren (XmlExportElement& track, const BeatGridEntry* beats, int count, int mode)
{
    if (beats == nullptr || count <= 0 || (mode != 1 && mode != 2))
        return;
    if (mode == 2)
    {
        for (int i = 0; i < count; ++i)
            track.addChildElement (makeTempo (beats[i]));
        return;
    }
    // Reduced grid: only beats where the tempo changes or the grid leaves a straight line.
    int lastTempo = 0;
    // expected projects a straight line of beats from the last written anchor, and ahead is one
    // step past the previous beat.
    double expected = 0.0, ahead = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& beat = beats[i];
        const int64_t position = beat.time;
        // Accepts either the truncated or the rounded projection, which absorbs fractional
        // milliseconds. At 128 BPM the step is 468.75 ms, so a beat at 0 and then one at 468 or
        // 469 counts as on the line and is skipped.
        const bool onExpected = position == (int64_t) expected || position == (int64_t) (expected + 0.5);
        // lastTempo starts at 0, so the first beat with a non-zero tempo is always written.
        bool write = beat.tempo != lastTempo;
        if (! write)
            write = ! (onExpected || position == (int64_t) ahead || position == (int64_t) (ahead + 0.5));
        if (write)
        {
            track.addChildElement (makeTempo (beat));
            lastTempo = beat.tempo;
            // A written beat that sits off the line becomes the new anchor, so later beats are
            // projected from its position.
            if (! onExpected)
                expected = (double) position;
        }
        // A tempo of 0 gives a step of 0 and avoids dividing by zero.
        const double step = beat.tempo > 0 ? 60000.0 / (beat.tempo / 100.0) : 0.0;
        expected += step;
        ahead = (double) position + step;
    }
}

XmlExportElement* DjPlaylistsExport::makeTrackElement (const RowDataTrack& t)
{
    auto* e = new XmlExportElement ("TRACK");
    e->setAttribute ("TrackID", t.id);
    e->setAttribute ("Name", t.getName());
    e->setAttribute ("Artist", t.artist.getName());
    e->setAttribute ("Composer", t.composer.getName());
    e->setAttribute ("Album", t.album.getName());
    e->setAttribute ("Grouping", t.colour.getName());
    e->setAttribute ("Genre", t.genre.getName());
    e->setAttribute ("Kind", kindText (t.fileType));
    e->setAttribute ("Size", t.fileSize);
    e->setAttribute ("TotalTime", (int) t.duration);
    // The uint16_t casts wrap the value into 0..65535, so -1 is written as 65535.
    e->setAttribute ("DiscNumber", (int) (uint16_t) t.discNumber);
    e->setAttribute ("TrackNumber", t.trackNumber);
    e->setAttribute ("Year", (int) (uint16_t) t.year);
    e->setAttribute ("AverageBpm", formatFixed ((uint32_t) t.bpm / 100.0, "%.02f"));
    e->setAttribute ("DateAdded", t.dateAdded);
    e->setAttribute ("BitRate", t.bitrate);
    e->setAttribute ("SampleRate", t.sampleRate);
    e->setAttribute ("Comments", t.comment.getText());
    e->setAttribute ("PlayCount", (int) (uint16_t) t.playCount);
    // The rating is taken as a signed 8-bit value and scaled by 51, so rating 5 is written as 255.
    e->setAttribute ("Rating", (int) (int8_t) t.rating * 51);
    e->setAttribute ("Location", encodeLocation (t.filePath));
    e->setAttribute ("Remixer", t.remixer.getName());
    e->setAttribute ("Tonality", t.key.getName());
    e->setAttribute ("Label", t.label.getName());
    e->setAttribute ("Mix", t.mixName.getText());
    if (const char* code = colourCode (t.colour.getName()))
        e->setAttribute ("Colour", code);
    return e;
}

// The track and list snapshots are taken once here, and their sizes set the progress total;
// makeNode repeats the same list query with a folder's id to get that folder's children.
DjPlaylistsExport::DjPlaylistsExport (CollectionSource& s) : source (s)
{
    tracks = source.getAllTracksCopy();
    topLists = source.getListItems (SOURCE_LIBRARY, 0, 2, 0);
    root = std::make_unique<XmlExportElement> ("DJ_PLAYLISTS");
    root->setAttribute ("Version", "1.0.0");
    auto* product = new XmlExportElement ("PRODUCT");
    product->setAttribute ("Name", getProductName());
    product->setAttribute ("Version", getFileVersionText (true));
    product->setAttribute ("Company", "Vantorm");
    root->addChildElement (product);
}

// Reports the count finished before this item. With 3 tracks and 1 list the total is 4, so the
// calls report 0, 0.25, 0.5 and 0.75; when the total is 0 nothing is reported, but the counter
// still advances.
void DjPlaylistsExport::reportProgress (const std::function<void (double)>& progress)
{
    const int total = (tracks != nullptr ? tracks->size() : 0) + (topLists != nullptr ? topLists->size() : 0);
    if (progress && total > 0)
        progress ((double) written / (double) total);
    ++written;
}

void DjPlaylistsExport::addCollection (const std::function<bool()>& shouldExit, const std::function<void (double)>& progress)
{
    auto* collection = new XmlExportElement ("COLLECTION");
    root->addChildElement (collection);
    collection->setAttribute ("Entries", tracks != nullptr ? tracks->size() : 0);
    if (tracks == nullptr)
        return;
    for (auto* track : *tracks)
    {
        auto* element = makeTrackElement (*track);
        if (auto record = source.loadTrackRecord (track->filePath))
        {
            addTempoChildren (*element, record->beatGrid.data(), record->getBeatCount(), beatGridMode);
            for (auto* cue : record->cues)
            {
                // Only cue kinds -1 to 3 are exported. A non-zero outTime makes the mark a loop of
                // Type 4 with an End time, and kind 1 becomes Num 0 while kinds 0 and -1 become
                // Num -1.
                if (cue->kind < -1 || cue->kind > 3)
                    continue;
                auto* mark = new XmlExportElement ("POSITION_MARK");
                mark->setAttribute ("Name", cue->comment);
                mark->setAttribute ("Type", cue->outTime != 0 ? "4" : "0");
                mark->setAttribute ("Start", formatFixed (cue->inTime / 1000.0, "%.03f"));
                if (cue->outTime != 0)
                    mark->setAttribute ("End", formatFixed (cue->outTime / 1000.0, "%.03f"));
                mark->setAttribute ("Num", cue->kind >= 1 ? cue->kind - 1 : -1);
                element->addChildElement (mark);
            }
        }
        collection->addChildElement (element);
        reportProgress (progress);
        // Checked after each track is appended, so on cancel the finished tracks stay in the tree,
        // and Entries keeps the full snapshot count.
        if (shouldExit && shouldExit())
        {
            cancelled = true;
            return;
        }
    }
}

// Folders become Type 0 nodes with their children built recursively; other lists become Type 1
// nodes whose TRACK Key values are track ids matching TrackID in COLLECTION.
XmlExportElement* DjPlaylistsExport::makeNode (const ListDataPlaylist& list)
{
    auto* node = new XmlExportElement ("NODE");
    node->setAttribute ("Name", list.getName());
    if (list.isFolder())
    {
        node->setAttribute ("Type", "0");
        auto children = source.getListItems (SOURCE_LIBRARY, 0, 2, list.id);
        node->setAttribute ("Count", children != nullptr ? children->size() : 0);
        if (children != nullptr)
            for (auto* child : *children)
                node->addChildElement (makeNode (*child));
        return node;
    }
    node->setAttribute ("Type", "1");
    node->setAttribute ("KeyType", "0");
    auto entries = source.getTracksOfList (SOURCE_LIBRARY, 0, 2, list.id, list.attribute);
    node->setAttribute ("Entries", entries != nullptr ? entries->size() : 0);
    if (entries != nullptr)
        for (auto* track : *entries)
        {
            auto* entry = new XmlExportElement ("TRACK");
            entry->setAttribute ("Key", track->id);
            node->addChildElement (entry);
        }
    return node;
}

void DjPlaylistsExport::addPlaylists (const std::function<bool()>& shouldExit, const std::function<void (double)>& progress)
{
    auto* playlists = new XmlExportElement ("PLAYLISTS");
    root->addChildElement (playlists);
    auto* top = new XmlExportElement ("NODE");
    playlists->addChildElement (top);
    top->setAttribute ("Type", "0");
    top->setAttribute ("Name", "ROOT");
    top->setAttribute ("Count", topLists != nullptr ? topLists->size() : 0);
    if (topLists == nullptr)
        return;
    for (auto* list : *topLists)
    {
        top->addChildElement (makeNode (*list));
        // Progress advances once per top-level list, however many nested lists it holds.
        reportProgress (progress);
        if (shouldExit && shouldExit())
        {
            cancelled = true;
            return;
        }
    }
}

DjPlaylistsExport::Result DjPlaylistsExport::run (const juce::File& target, juce::String& error,
                                                  const std::function<bool()>& shouldExit,
                                                  const std::function<void (double)>& progress)
{
    // The beat grid setting is read again on each run, and its default of 0 writes no TEMPO.
    beatGridMode = ApplicationSettings::getInstance()->getIntValue ("bridgeExportBeatGrid", 0);
    written = 0;
    cancelled = false;
    addCollection (shouldExit, progress);
    if (! cancelled)
        addPlaylists (shouldExit, progress);
    if (cancelled)
    {
        error = "export cancelled";
        return CANCELLED;
    }
    // Cancellation is reported before the path check; a path counts as absolute here only when it
    // starts with '/'.
    if (! target.getFullPathName().startsWithChar ('/'))
    {
        error = "the target path is not absolute";
        return NOT_ABSOLUTE;
    }
    return root->writeToFile (target, {}, "UTF-8", 60, error) ? EXPORTED : WRITE_FAILED;
}

// Shows a progress bar and a Cancel button, and allows the thread 10000 ms to stop after
// cancelling.
DjPlaylistsWriter::DjPlaylistsWriter (const juce::File& t, CollectionSource& source)
    : juce::ThreadWithProgressWindow ("Export Collection in xml format", true, true, 10000, "Cancel", nullptr),
      target (t), exporter (source)
{
}

void DjPlaylistsWriter::run()
{
    // Stores result and error so the caller can read them after the thread ends.
    result = exporter.run (target, error, [this] { return threadShouldExit(); }, [this] (double p) { setProgress (p); });
}
}
