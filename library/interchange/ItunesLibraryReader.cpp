/*
 * Reads an iTunes library property list into tracks, playlists and playlist entries without
 * building a whole XML tree. ItunesLibraryScanner keeps one cursor into the raw text and moves it
 * forward with bounded searches for fixed tags. readTrack and readPlaylist each consume one
 * dictionary and leave the cursor where scan looks for the next one. Playlist parents are resolved
 * through the persistent IDs collected as playlists are read, so a parent is found only when it
 * comes earlier in the file. readItunesLibrary loads the file named in the settings and scans it,
 * iTunesAnalyser runs that on its thread with progress, and takeItunesLibrary hands the result to
 * PlayListFileParser.
 */
#include "library/interchange/ItunesLibraryReader.h"

#include "app/core/ApplicationSettings.h"
#include "library/interchange/DjPlaylistsAnalyzer.h"
#include "library/interchange/ScanText.h"
#include "library/model/SafeXmlReader.h"

#include <cstring>

namespace db
{
namespace
{
// Files above 1 GiB (2^30 bytes) are not loaded, and readItunesLibrary treats them as an empty
// library.
constexpr int64_t MAX_ITUNES_FILE_SIZE = int64_t (1) << 30;

// Reads leading hex digits and stops at the first other character, e.g. "1A" gives 26. Digits past
// sixteen shift the earliest ones out of the 64 bits, and the unsigned value is returned
// reinterpreted as signed.
int64_t parseHex64 (const juce::String& s)
{
    uint64_t v = 0;
    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const int d = juce::CharacterFunctions::getHexDigitValue (*p);
        if (d < 0)
            break;
        v = (v << 4) | (uint64_t) d;
    }
    return (int64_t) v;
}

// Narrows a 64-bit value to T by pinning it into [low, high], e.g. clampInt<uint8_t> (300 / 20, 0,
// 5) gives 5 because 15 is above the upper bound.
template <typename T>
T clampInt (int64_t v, T low, T high)
{
    return v < (int64_t) low ? low : (v > (int64_t) high ? high : (T) v);
}

// Turns each "%" followed by two hex digits into that byte, e.g. "%20" becomes byte 32 (2 × 16 +
// 0); a "%" without two hex digits after it is kept. All bytes are collected before textFromBytes
// turns them into text, so a character spread over several escapes is rebuilt whole.
juce::String percentDecode (const juce::String& s)
{
    if (! s.containsChar ('%'))
        return s;
    const char* p = s.toRawUTF8();
    const size_t n = s.getNumBytesAsUTF8();
    std::string bytes;
    bytes.reserve (n);
    for (size_t i = 0; i < n; ++i)
    {
        // The two digits are looked up only while two bytes follow i; near the end of the text
        // they read -1, so the byte is copied as it is.
        const int hi = i + 2 < n ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) p[i + 1]) : -1;
        const int lo = i + 2 < n ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) p[i + 2]) : -1;
        if (p[i] == '%' && hi >= 0 && lo >= 0)
        {
            bytes += (char) (hi * 16 + lo);
            i += 2;
        }
        else
            bytes += p[i];
    }
    return textFromBytes (bytes);
}
}

// Never returns npos: a missing tag, or a start at or past the end, gives text.size(), which
// callers use as the not-found mark.
size_t ItunesLibraryScanner::find (std::string_view tag, size_t from) const noexcept
{
    if (from >= text.size())
        return text.size();
    const size_t at = text.find (tag, from);
    return at == std::string_view::npos ? text.size() : at;
}

std::string_view ItunesLibraryScanner::readElementText (std::string_view openTag)
{
    const size_t at = find (openTag, cursor);
    if (at >= text.size())
    {
        cursor = text.size();
        return {};
    }
    cursor = at + openTag.size();
    // The value runs up to the next '<', or to the end of the text when none follows; the cursor
    // stays at the value's start, not past it.
    const size_t end = find ("<", cursor);
    return text.substr (cursor, end - cursor);
}

juce::String ItunesLibraryScanner::readKey()
{
    return utf8ToString (readElementText ("<key>"));
}

int64_t ItunesLibraryScanner::readInteger()
{
    return parseLeadingInteger (readElementText ("<integer>"));
}

juce::String ItunesLibraryScanner::readDate()
{
    return utf8ToString (readElementText ("<date>"));
}

juce::String ItunesLibraryScanner::readString()
{
    const size_t at = find ("<string>", cursor);
    if (at >= text.size())
    {
        cursor = text.size();
        return {};
    }
    // 8 is the length of "<string>".
    cursor = at + 8;
    // 17 covers "<string>" and "</string>" (8 + 9), so measured from at the span is the whole
    // element, e.g. "<string>abc</string>" gives 3 + 17 = 20 bytes; the min keeps the span inside
    // a truncated text.
    const size_t length = find ("<", cursor) - cursor + 17;
    const size_t available = std::min (length, text.size() - at);
    juce::String error;
    // Parsing the element as XML resolves its entities; when parsing fails the value reads as
    // empty, while the cursor has still moved past the opening tag.
    const auto element = parseXmlSafely (text.data() + at, available, error);
    if (element == nullptr)
        return {};
    return percentDecode (element->getAllSubText());
}

double ItunesLibraryScanner::progressAt (size_t position) const noexcept
{
    // Progress moves in hundredths of the text, e.g. 10000 bytes give steps of 100 bytes, so
    // position 2550 gives 0.25; the max avoids dividing by zero for texts under 100 bytes.
    const size_t hundredth = std::max<size_t> (1, text.size() / 100);
    return (double) (position / hundredth) / 100.0;
}

void ItunesLibraryScanner::readTrack (ItunesLibraryContent& out)
{
    // On entry the cursor is at the track's "<dict>", and keys are read until a read carries the
    // cursor past the first "</dict>" after it. Values of keys not listed here are never read; the
    // next readKey simply passes over them.
    auto track = std::make_unique<RowDataTrack>();
    track->setOrigin (ITEM_TRACK, SOURCE_ITUNES, 0, 0);
    const size_t dictEnd = find ("</dict>", cursor);
    while (cursor < dictEnd && cursor < text.size())
    {
        const juce::String key = readKey();
        // The same number fills id and sourceKey; it is the number that playlist items give as
        // their track in readPlaylist.
        if (key == "Track ID") track->id = track->sourceKey = clampInt<int32_t> (readInteger(), INT32_MIN, INT32_MAX);
        else if (key == "Name") track->setName (readString());
        else if (key == "Artist") track->artist.setName (readString());
        else if (key == "Album Artist") track->album.albumArtist.setName (readString());
        else if (key == "Composer") track->composer.setName (readString());
        else if (key == "Album") track->album.setName (readString());
        else if (key == "Genre") track->genre.setName (readString());
        else if (key == "Size") track->fileSize = clampInt<int32_t> (readInteger(), 0, INT32_MAX);
        else if (key == "Total Time") track->duration = clampInt<uint16_t> (readInteger() / 1000, 0, 65535);
        else if (key == "Disc Number") track->discNumber = clampInt<int16_t> (readInteger(), 0, INT16_MAX);
        else if (key == "Track Number") track->trackNumber = clampInt<int32_t> (readInteger(), 0, INT32_MAX);
        else if (key == "Year") track->year = clampInt<int16_t> (readInteger(), 0, INT16_MAX);
        else if (key == "BPM") track->bpm = clampInt<int32_t> (readInteger(), 0, 65535 / 100) * 100;
        else if (key == "Date Added")
        {
            const juce::String date = readDate();
            // Only the part before 'T' is kept, which drops the time of day.
            track->dateAdded = date.containsChar ('T') ? date.upToFirstOccurrenceOf ("T", false, false) : date;
        }
        else if (key == "Bit Rate") track->bitrate = clampInt<int32_t> (readInteger(), 0, INT32_MAX);
        else if (key == "Sample Rate") track->sampleRate = clampInt<int32_t> (readInteger(), 0, INT32_MAX);
        else if (key == "Comments") track->comment.setString (readString());
        else if (key == "Rating") track->rating = clampInt<uint8_t> (readInteger() / 20, 0, 5);
        else if (key == "Grouping") track->grouping.setString (readString());
        else if (key == "Track Type")
        {
            if (readString().equalsIgnoreCase ("Remote"))
                track->fileType = FILE_TYPE_NONE;
        }
        else if (key == "Location")
        {
            const juce::String location = readString();
            const int at = location.indexOfIgnoreCase ("file://localhost/");
            track->filePath = (at < 0 ? juce::String() : location.substring (at + 17)).replaceCharacter ('\\', '/');
            track->filePathHash = (uint32_t) track->filePath.hashCode();
            track->fileName = track->filePath.fromLastOccurrenceOf ("/", false, false);
            track->fileType = fileTypeFromExtension (track->fileName);
        }
    }
    // Maps the path hash to the index this track is about to take in out.tracks; a later track
    // with the same hash replaces the entry.
    out.pathIndex[track->filePathHash] = out.tracks.size();
    if (track->fileType == FILE_TYPE_M4A && track->bitrate > 511)
        track->fileType = FILE_TYPE_NONE;
    if (! track->filePath.startsWithChar ('/'))
        track->setStatusBit5 (true);
    out.tracks.add (track.release());
}

void ItunesLibraryScanner::readPlaylist (ItunesLibraryContent& out)
{
    // A playlist's keys lie between its first key and either its "<array>" of items or the next
    // "<dict>", whichever comes first; the array belongs to this playlist only when it starts
    // before that next dictionary.
    const size_t keyAt = find ("<key>", cursor);
    if (keyAt >= text.size())
    {
        cursor = text.size();
        return;
    }
    const size_t nextDict = find ("<dict>", keyAt);
    const size_t arrayAt = find ("<array>", cursor);
    const bool hasItems = arrayAt < nextDict && arrayAt < text.size();
    const size_t regionEnd = hasItems ? arrayAt : nextDict;

    auto row = std::make_unique<ListDataPlaylist>();
    bool distinguished = false, skipped = false;
    cursor = keyAt;
    while (cursor < regionEnd)
    {
        const juce::String key = readKey();
        if (key == "Name") row->setName (readString());
        else if (key == "Playlist ID") row->id = clampInt<int32_t> (readInteger(), INT32_MIN, INT32_MAX);
        else if (key == "Playlist Persistent ID")
        {
            row->persistentId = parseHex64 (readString());
            // The pair takes row->id as read so far, so the Playlist ID key has to come earlier in
            // the dictionary for a child's parent lookup to get it.
            persistentIds.emplace_back (row->id, row->persistentId);
        }
        else if (key == "Parent Persistent ID")
        {
            // The parent is looked up only among playlists already read; a parent that appears
            // later in the file leaves parentId as it was.
            row->parentPersistentId = parseHex64 (readString());
            for (const auto& pair : persistentIds)
                if (pair.second == row->parentPersistentId)
                {
                    row->parentId = pair.first;
                    break;
                }
        }
        else if (key == "Folder") row->attribute = ATTRIBUTE_FOLDER;
        else if (key == "Distinguished Kind") distinguished = true;
        else if (key == "Smart Info") row->attribute = ATTRIBUTE_SMART_PLAYLIST;
        else if (key == "Master" || key == "Music" || key == "Visible" || key == "Movies" || key == "TV Shows"
                 || key == "Podcasts" || key == "Books" || key == "Purchased Music")
        {
            // Built-in library views are dropped whole: reading stops at this key and the row is
            // discarded below, though its items array is still passed over.
            skipped = true;
            break;
        }
        // Moves to the next key whatever the value was, so unrecognised keys and their values are
        // skipped.
        cursor = find ("<key>", cursor);
    }
    // A distinguished playlist named "Genius" is dropped in the same way.
    if (! skipped && distinguished && row->getName() == "Genius")
        skipped = true;
    // The id and folder state are copied out before release hands the row to out.lists.
    const int32_t listId = row->id;
    const bool isFolder = row->isFolder();
    if (! skipped)
    {
        row->setOrigin (ITEM_PLAYLIST, SOURCE_ITUNES, 0, row->attribute);
        out.lists.add (row.release());
    }
    if (! hasItems)
    {
        cursor = regionEnd;
        return;
    }
    // 7 is the length of "<array>".
    cursor = find ("<", arrayAt + 7);
    const size_t arrayEnd = find ("</array>", cursor);
    // Dropped playlists and folders record no entries. Every other item becomes an entry numbered
    // from 1 in file order, e.g. the third item gets number 3.
    if (! skipped && ! isFolder)
    {
        for (int32_t number = 1;; ++number)
        {
            const size_t at = find ("<key>", cursor);
            if (at >= arrayEnd)
                break;
            // Adding 5 skips "<key>", so readInteger finds the integer that follows this item's
            // key.
            cursor = at + 5;
            const int32_t trackId = clampInt<int32_t> (readInteger(), INT32_MIN, INT32_MAX);
            out.entries.push_back ({ listId, trackId, number });
            cursor = find ("<dict>", cursor);
            if (cursor >= arrayEnd)
                break;
        }
    }
    // Leaving the cursor at "</array>" lets scan find the next playlist's "<dict>" from there.
    cursor = arrayEnd;
}

bool ItunesLibraryScanner::scan (ItunesLibraryContent& out, const std::function<bool()>& shouldExit,
                                 const std::function<void (double)>& progress)
{
    // An empty shouldExit never cancels.
    const auto cancelled = [&shouldExit] { return shouldExit && shouldExit(); };
    cursor = 0;
    // The header is checked by finding these four markers in this order; a file lacking any of
    // them counts as read with nothing in it, and true is returned.
    for (const char* tag : { "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST", "<dict>", "Library Persistent ID", "<string>" })
    {
        cursor = find (tag, cursor);
        if (cursor >= text.size())
            return true;
    }
    // Skips the "<string>" that holds the library's persistent ID.
    cursor += 8;
    const size_t tracksAt = find ("<key>Tracks", cursor);
    const size_t playlistsAt = find ("<key>Playlists", cursor);
    if (tracksAt >= text.size() || playlistsAt >= text.size())
        return true;

    // Adding 6 skips the opening "<dict>" of Tracks, so the next "<dict>" found is the first
    // track's.
    cursor = find ("<dict>", tracksAt) + 6;
    size_t at = find ("<dict>", cursor);
    while (at < playlistsAt && at < text.size())
    {
        if (cancelled())
            return false;
        if (progress)
            progress (progressAt (at));
        cursor = at;
        readTrack (out);
        // The one-byte step makes sure the search moves forward even when readTrack left the
        // cursor where it started, and the min keeps the cursor inside the text.
        cursor = std::min (cursor + 1, text.size());
        at = find ("<dict>", cursor);
    }
    // With no dictionary after the Playlists key, the tracks read so far are the whole result.
    if (at < playlistsAt || at >= text.size())
        return true;

    cursor = find ("<array>", playlistsAt);
    at = find ("<dict>", cursor);
    // Every later "<dict>" is read as a playlist; readPlaylist leaves the cursor past any items,
    // so the item dictionaries are not met here.
    while (at < text.size())
    {
        if (cancelled())
            return false;
        if (progress)
            progress (progressAt (at));
        cursor = at;
        readPlaylist (out);
        at = find ("<dict>", cursor);
    }
    return true;
}

juce::File getDefaultItunesLibraryFile()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("iTunes/iTunes Music Library.xml");
}

// Window title, a progress bar, a cancel button, 10000 ms allowed for the thread to stop after
// cancelling, the button's text, and no component to centre the window on.
iTunesAnalyser::iTunesAnalyser()
    : juce::ThreadWithProgressWindow ("Loading iTunes Library.", true, true, 10000, "Cancel", nullptr)
{
}

bool readItunesLibrary (ItunesLibraryContent& content, const std::function<bool()>& shouldExit,
                        const std::function<void (double)>& progress)
{
    const juce::String path = ApplicationSettings::getInstance()->getStringValue ("itunesLibraryFile",
                                                                                  getDefaultItunesLibraryFile().getFullPathName());
    // Only paths starting with '/' are read. An empty or other path, or a file that is missing,
    // oversized or cannot be loaded, gives an empty library and true.
    if (path.isEmpty() || ! path.startsWithChar ('/'))
        return true;
    const juce::File file (path);
    if (! file.existsAsFile() || file.getSize() > MAX_ITUNES_FILE_SIZE)
        return true;
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return true;
    // The scanner views the bytes of block without copying them, so block must outlive the scan,
    // as it does here.
    ItunesLibraryScanner scanner (static_cast<const char*> (block.getData()), block.getSize());
    return scanner.scan (content, shouldExit, progress);
}

void iTunesAnalyser::run()
{
    // The return value is not used here; cancellation shows up through threadShouldExit and the
    // result of runThread.
    readItunesLibrary (content, [this] { return threadShouldExit(); }, [this] (double p) { setProgress (p); });
}

void takeItunesLibrary (ItunesLibraryContent& content, PlayListFileParser& parser)
{
    // Clearing first deletes the parser's old rows, and the swaps then leave content holding those
    // empty arrays.
    parser.tracks.clear();
    parser.tracks.swapWith (content.tracks);
    parser.lists.clear();
    parser.lists.swapWith (content.lists);
    parser.entries = std::move (content.entries);
    parser.pathIndex = std::move (content.pathIndex);
}
}
