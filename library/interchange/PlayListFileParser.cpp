/*
 * Holds tracks, playlists and entries imported from outside sources, and fills them from playlist
 * files, the DJ playlists XML file or the iTunes library. M3U and PLS files go through parse,
 * which checks the path, extension and size. readLines then decodes the bytes into lines, and
 * parseM3u or parsePls turns those lines into track rows whose paths are resolved against the
 * playlist's folder. The XML and iTunes loads run their readers modally on progress-window
 * threads. clear resets every table, including the lazily built lower-case path map that
 * findTrackIdByPath uses.
 */
#include "library/interchange/PlayListFileParser.h"

#include "library/interchange/DjPlaylistsAnalyzer.h"
#include "library/interchange/ItunesLibraryReader.h"
#include "app/core/CodePageText.h"
#include "platform/ThreadPriority.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <vector>

namespace db
{
PlayListFileParser::PlayListFileParser()
{
    // The default warning dialog is asynchronous; an empty showMessage silences the warning in
    // loadDjPlaylists.
    showMessage = [] (const juce::String& text)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, {}, text, "OK");
    };
}

PlayListFileParser::~PlayListFileParser()
{
    clear();
}

void PlayListFileParser::clear()
{
    filePath.clear();
    tracks.clear();
    lists.clear();
    entries.clear();
    artists.clear();
    genres.clear();
    albums.clear();
    pathIndex.clear();
    lowerCasePaths.clear();
    lowerCasePathsBuilt = false;
}

// Binary search, ignoring case, over the part [low, high] of a table sorted that way, with the
// bounds first clamped into the table. A missing name is inserted where the search ended, which
// keeps the order, and gets the id table size + 1. For example, with "Abba" and "Queen" in a
// two-row table, "Muse" ends with low = 1, is inserted between them and gets id 3.
int32_t PlayListFileParser::findOrInsert (std::vector<NameRow>& table, int low, int high, const juce::String& name)
{
    low = juce::jlimit (0, (int) table.size(), low);
    high = juce::jlimit (low - 1, (int) table.size() - 1, high);
    while (low <= high)
    {
        const int mid = (low + high) / 2;
        const int order = name.compareIgnoreCase (table[(size_t) mid].name);
        if (order == 0)
            return table[(size_t) mid].id;
        if (order < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    const int32_t id = (int32_t) table.size() + 1;
    table.insert (table.begin() + low, NameRow { id, name });
    return id;
}

int32_t PlayListFileParser::findTrackIdByPath (const juce::String& path)
{
    // The map is built on the first lookup after clear(); tracks added afterwards are not in it
    // until the next clear.
    if (! lowerCasePathsBuilt)
    {
        // Walking from the end means that, of paths equal apart from case, the one with the lowest
        // index is kept.
        for (int i = tracks.size(); --i >= 0;)
            lowerCasePaths[tracks.getUnchecked (i)->filePath.toLowerCase()] = i;
        lowerCasePathsBuilt = true;
    }
    const auto it = lowerCasePaths.find (path.toLowerCase());
    // Returns the track's id, not its index, and -1 when no path matches.
    return it == lowerCasePaths.end() ? -1 : tracks.getUnchecked (it->second)->id;
}

bool PlayListFileParser::loadDjPlaylists()
{
    clear();
    bool loaded = false;
    bool finished = false;
    {
        // The analyzer lives in its own scope, so its window and thread are gone before any
        // warning is shown.
        DjPlaylistsAnalyzer analyzer (*this);
        finished = analyzer.runThread (platform::threadPriority (5));
        loaded = analyzer.isDocumentLoaded();
    }
    // A cancelled run and a document that failed to load both give the same warning and false.
    if (! finished || ! loaded)
    {
        if (showMessage)
            showMessage ("The tunevault xml file specified is unable to be read properly.");
        return false;
    }
    return true;
}

bool PlayListFileParser::loadItunes()
{
    iTunesAnalyser analyser;
    // On cancel the parser keeps its current contents; only a finished run replaces its tracks and
    // lists.
    if (! analyser.runThread (platform::threadPriority (5)))
        return false;
    analyser.takeResults (*this);
    return true;
}

// ---- playlist files -------------------------------------------------------------------------

juce::String PlayListFileParser::getPlaylistName() const
{
    if (filePath.isEmpty())
        return {};
    // e.g. "/music/party.m3u" gives "party".
    return juce::File (filePath).getFileNameWithoutExtension();
}

void PlayListFileParser::parse (const juce::String& path)
{
    // Clearing comes first, so any rejected path leaves an empty parser rather than the rows of
    // the previous file.
    clear();
    if (! path.startsWithChar ('/'))
        return;
    const juce::File file (path);
    if (! file.existsAsFile())
        return;
    const auto ext = file.getFileExtension().toLowerCase();
    const bool m3u = ext == ".m3u" || ext == ".m3u8";
    if (! m3u && ext != ".pls")
        return;
    // The size is checked before loading and again on the loaded bytes, since the file can change
    // in between.
    if (file.getSize() > MAX_PLAYLIST_BYTES)
        return;
    // filePath is set before the lines are parsed because resolveEntry resolves relative entries
    // against its folder.
    filePath = file.getFullPathName();

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || (int64_t) bytes.getSize() > MAX_PLAYLIST_BYTES)
        return;
    const auto lines = readLines (bytes.getData(), bytes.getSize());
    if (m3u)
        parseM3u (lines);
    else
        parsePls (lines);
}

namespace
{
constexpr const char* FALLBACK_CODE_PAGE = "windows-1252";
// Below this the detector is guessing between close Latin code pages (a few accented letters
// read as well in windows-1250 as in windows-1252): the fallback is the better guess then.
constexpr int32_t MIN_CONFIDENCE = 30;


/** Code pages a playlist file can be written in: the line breaks, "#", "=" and "/" are the
    ASCII bytes in each of them. The detector also offers EBCDIC and byte-order-less UTF-16
    for a few high bytes, which would turn every path into noise. */
bool isPlaylistCodePage (const juce::String& name)
{
    return name.startsWithIgnoreCase ("ISO-8859-") || name.startsWithIgnoreCase ("windows-125") || name == "Shift_JIS"
        || name == "EUC-JP" || name == "EUC-KR" || name == "GB18030" || name == "Big5" || name == "KOI8-R";
}

/** One code page for the whole file: UTF-8 when every byte fits it, else the detector's best
    candidate over all the file's bytes (a single line is too little evidence) that decodes
    them, else Windows-1252. Latin-1 is read as its superset Windows-1252. */
juce::String detectPlaylistCodePage (const char* bytes, int32_t length)
{
    juce::String ignored;
    // When all the bytes convert as UTF-8, no detection is needed.
    if (convertBytes ("UTF-8", bytes, length, true, ignored))
        return "UTF-8";
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector* detector = ucsdet_open (&status);
    if (detector == nullptr || U_FAILURE (status))
        return FALLBACK_CODE_PAGE;
    juce::String chosen;
    ucsdet_setText (detector, bytes, length, &status);
    int32_t count = 0;
    const UCharsetMatch** matches = U_SUCCESS (status) ? ucsdet_detectAll (detector, &count, &status) : nullptr;
    // The detector returns its matches by falling confidence, so the first match that passes the
    // filters and converts all the bytes is chosen.
    for (int32_t i = 0; chosen.isEmpty() && U_SUCCESS (status) && matches != nullptr && i < count; ++i)
    {
        UErrorCode matchStatus = U_ZERO_ERROR;
        const char* name = ucsdet_getName (matches[i], &matchStatus);
        const int32_t confidence = ucsdet_getConfidence (matches[i], &matchStatus);
        if (U_FAILURE (matchStatus) || name == nullptr || confidence < MIN_CONFIDENCE || ! isPlaylistCodePage (name))
            continue;
        const juce::String candidate = juce::String (name) == "ISO-8859-1" ? juce::String (FALLBACK_CODE_PAGE) : juce::String (name);
        if (convertBytes (candidate.toRawUTF8(), bytes, length, true, ignored))
            chosen = candidate;
    }
    ucsdet_close (detector);
    return chosen.isNotEmpty() ? chosen : juce::String (FALLBACK_CODE_PAGE);
}
}

juce::StringArray PlayListFileParser::readLines (const void* data, size_t size)
{
    juce::StringArray lines;
    const auto* p = static_cast<const uint8_t*> (data);
    if (p == nullptr || size == 0 || size > (size_t) MAX_PLAYLIST_BYTES)
        return lines;
    size_t at = 0;
    // A UTF-8 byte order mark is skipped before detection and splitting.
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        at = 3;
    const auto codePage = detectPlaylistCodePage (reinterpret_cast<const char*> (p + at), (int32_t) (size - at));
    while (at < size)
    {
        size_t end = at;
        // Lines break at each CR or LF, so CRLF produces an empty line between them, which the
        // length check drops; e.g. "a\r\nb" gives "a" and "b".
        while (end < size && p[end] != '\r' && p[end] != '\n')
            ++end;
        // The last line needs no break after it.
        const size_t length = end - at;
        // A line over MAX_LINE_BYTES is dropped whole, not cut.
        if (length > 0 && length <= MAX_LINE_BYTES)
        {
            // A line that is valid UTF-8 is UTF-8 (files edited by hand mix them); any other
            // line is in the file's code page.
            const auto* line = reinterpret_cast<const char*> (p + at);
            juce::String text;
            if (! convertBytes ("UTF-8", line, (int32_t) length, true, text)
                && ! convertBytes (codePage.toRawUTF8(), line, (int32_t) length, false, text))
                text = convertCodePageText (p + at, length);
            // Lines that decode to nothing are dropped, so the parsers never see an empty line.
            if (text.isNotEmpty())
                lines.add (text);
        }
        at = end + 1;
    }
    return lines;
}

juce::String PlayListFileParser::stripFileUrl (const juce::String& text)
{
    if (! text.startsWithIgnoreCase ("file://"))
        return text;
    if (text.startsWithIgnoreCase ("file://localhost/"))
        return text.substring (16);
    return text.substring (7);
}

juce::String PlayListFileParser::resolveEntry (const juce::String& entry) const
{
    const auto path = stripFileUrl (entry);
    if (path.startsWithChar ('/'))
        return path;
    // A relative entry is taken against the playlist's own folder, e.g. "sub/a.mp3" in
    // "/music/list.m3u" gives "/music/sub/a.mp3".
    return juce::File (filePath).getParentDirectory().getChildFile (path).getFullPathName();
}

namespace
{
/** Title and artist from "artist - title" (or the title alone) of text after the separator at sep. */
void takeTitle (RowDataTrack& row, const juce::String& line, int sep)
{
    // d is the first " - " anywhere in the line, and only one after the separator splits artist
    // from title. For example, "#EXTINF:215,Band - Song" with sep at the comma gives artist "Band"
    // and name "Song". With no " - ", or one before sep, everything after sep is the name.
    const int d = line.indexOf (" - ");
    if (sep < d)
    {
        row.setStringField (column::NAME, line.substring (d + 3).trim());
        row.setStringField (column::ARTIST, line.substring (sep + 1, d).trim());
    }
    else
        row.setStringField (column::NAME, line.substring (sep + 1).trim());
}

/** The entry number of "File<n>=" or "Title<n>=" as a 0-based index; -1 when it is no number. */
int64_t entryIndex (const juce::String& digits)
{
    const auto t = digits.trim();
    // At most nine digits keep the value below a billion; "1" gives 0, while "0" gives -1, which
    // callers reject like any non-number.
    if (t.isEmpty() || t.length() > 9 || ! t.containsOnly ("0123456789"))
        return -1;
    return t.getLargeIntValue() - 1;
}
}

void PlayListFileParser::parseM3u (const juce::StringArray& lines)
{
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        // Any line containing '#' is treated as a directive and adds no track.
        if (line.containsChar ('#'))
            continue;
        auto* row = tracks.add (new RowDataTrack());
        row->setStringField (column::FILE_PATH, resolveEntry (line));
        // The title comes only from the line just before the path, and only when that line has
        // "#EXTINF:" before its first comma.
        if (i == 0)
            continue;
        const auto& previous = lines[i - 1];
        const int e = previous.indexOf ("#EXTINF:");
        const int c = previous.indexOfChar (',');
        if (e != -1 && e < c)
            takeTitle (*row, previous, c);
    }
}

void PlayListFileParser::parsePls (const juce::StringArray& lines)
{
    for (const auto& line : lines)
    {
        const int f = line.indexOf ("File");
        const int t = line.indexOf ("Title");
        const int q = line.indexOfChar ('=');
        // "File" must come before the '=', so a path that contains "File" is not taken as a key.
        if (f != -1 && f < q)
        {
            const auto n = entryIndex (line.substring (f + 4, q));
            // An entry number may name only an existing row or the next one to append. For
            // example, "File1" on an empty list appends row 0, while "File3" with one row is
            // skipped, so numbering out of order loses entries.
            if (n < 0 || n > tracks.size())
                continue;
            const auto path = resolveEntry (line.substring (q + 1).trim());
            auto* row = n < tracks.size() ? tracks[(int) n] : tracks.add (new RowDataTrack());
            row->setStringField (column::FILE_PATH, path);
        }
        else if (t != -1 && t < q)
        {
            const auto n = entryIndex (line.substring (t + 5, q));
            if (n < 0 || n > tracks.size())
                continue;
            auto* row = n < tracks.size() ? tracks[(int) n] : tracks.add (new RowDataTrack());
            takeTitle (*row, line, q);
        }
    }
}
}
