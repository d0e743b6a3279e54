/*
 * Reads DJ_PLAYLISTS XML files. A streaming walk over SafeXmlReader feeds callbacks:
 * readDjPlaylistsFile turns tracks, list nodes and list entries into the parser's rows, while
 * captureTrack keeps one track's TEMPO and POSITION_MARK children. From those children,
 * readTempoMarks builds a beat grid and readPositionMarks builds cue records. Whether tracks are
 * named by TrackID or by position is known only once the walk ends, so IDs and the choice of
 * capture are settled afterwards. DOM helpers over the file named in the settings answer folder
 * counts and track lookups, and DjPlaylistsAnalyzer runs the import on a progress-window thread.
 */
#include "library/interchange/DjPlaylistsAnalyzer.h"

#include "app/core/ApplicationSettings.h"
#include "library/interchange/ScanText.h"
#include "library/model/SafeXmlReader.h"
#include "platform/LargeBuffer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

namespace db
{
namespace
{
template <typename T>
T clampTo (double v, T low, T high)
{
    // NaN, infinity and anything at or below low give low. Otherwise the cast truncates toward
    // zero, e.g. clampTo<uint16_t> (70000.5, 0, 65535) gives 65535 and 12.9 gives 12.
    if (! std::isfinite (v) || v <= (double) low)
        return low;
    if (v >= (double) high)
        return high;
    return (T) v;
}

template <typename T>
T clampTo (int64_t v, T low, T high)
{
    // Compares in 64 bits, so the range check itself cannot wrap; -5 with low 0 gives 0.
    return v < (int64_t) low ? low : (v > (int64_t) high ? high : (T) v);
}

/** Attribute reading on the reader's current element. */
struct Attributes
{
    // A reference to the reader: each call reads the element the reader is currently on, so an
    // Attributes value is only meaningful until the reader moves on.
    const SafeXmlReader& r;

    // An attribute that is present but empty still counts as present.
    bool has (const char* n) const { return r.findAttribute (n) != nullptr; }
    juce::String text (const char* n) const
    {
        const auto* v = r.findAttribute (n);
        return v != nullptr ? utf8ToString (*v) : juce::String();
    }
    int64_t integer (const char* n, int64_t fallback = 0) const
    {
        const auto* v = r.findAttribute (n);
        // Only a missing attribute gives fallback; a present one is always parsed.
        return v != nullptr ? parseLeadingInteger (*v) : fallback;
    }
    double number (const char* n, double fallback = 0.0) const
    {
        const auto* v = r.findAttribute (n);
        if (v == nullptr)
            return fallback;
        // plain numbers skip the String round trip
        double value = 0;
        const char* first = v->data();
        const char* last = first + v->size();
        // from_chars must consume the whole value to be accepted. Anything else, such as 123,45
        // with a comma, goes through parseXmlNumber, which reads it as 123.45. Infinite results
        // give 0.
        const auto parsed = std::from_chars (first, last, value);
        if (parsed.ec == std::errc() && parsed.ptr == last)
            return std::isfinite (value) ? value : 0.0;
        return parseXmlNumber (utf8ToString (*v));
    }
};

bool is (std::string_view name, const char* tag)
{
    return SafeXmlReader::namesEqual (name, tag);
}

/** The walk over a DJ_PLAYLISTS document shared by the import and the mark lookups. */
class DocumentWalk
{
public:
    // Each callback is optional: the walk checks each one before calling it, so a caller sets only
    // the ones it needs.
    std::function<void (const Attributes&)> onTrack;
    std::function<void (std::string_view tag, const Attributes&)> onTrackChild;
    std::function<void (int32_t number, int32_t parent, int type, const juce::String& name)> onList;
    std::function<void (int32_t listNumber, int64_t keyType, const Attributes&)> onEntry;
    std::function<void (double)> onProgress;

    // Set when the first NODE under PLAYLISTS is named ROOT, compared without case.
    bool rootNodeFound = false;
    // Starts true. It is cleared by a playlist whose KeyType is not 0, by a folder child that is
    // not a NODE of type 0 or 1, by a ROOT of another type, or by a missing ROOT. Callers read it
    // after run to choose between TrackID and position naming.
    bool keyedByTrackId = true;

    bool run (const char* data, size_t size, juce::String& error)
    {
        enum Ctx { ROOT, COLLECTION, TRACK, PLAYLISTS, FOLDER, PLAYLIST, OTHER };
        // Each open element has one frame: its context, the list number it was given and, for
        // lists, its KeyType. Children read their parent's frame.
        struct Frame
        {
            Ctx ctx;
            int32_t number;
            int64_t keyType;
        };
        SafeXmlReader reader (data, size);
        // A frame is pushed for each START below the root, OTHER for ignored elements, and popped
        // at each END. The stack depth therefore follows the document, and everything inside an
        // ignored element stays ignored.
        std::vector<Frame> stack;
        bool collectionSeen = false, playlistsSeen = false, firstNodeSeen = false;
        // counter numbers lists across the whole document; tick counts tracks for progress
        // reports.
        int32_t counter = 0;
        int tick = 0;
        for (;;)
        {
            const auto token = reader.next();
            if (token == SafeXmlReader::FAILED)
            {
                error = reader.getError();
                return false;
            }
            if (token == SafeXmlReader::DONE)
                break;
            if (token == SafeXmlReader::END)
            {
                stack.pop_back();
                continue;
            }
            if (token != SafeXmlReader::START)
                continue;
            const auto name = reader.name();
            const Attributes a { reader };
            // The first element must be DJ_PLAYLISTS; anything else stops the walk with an error.
            if (stack.empty())
            {
                if (! is (name, "DJ_PLAYLISTS"))
                {
                    error = "the root element is not DJ_PLAYLISTS";
                    return false;
                }
                stack.push_back ({ ROOT, 0, 0 });
                continue;
            }
            // parent points into the stack and is used only before the push_back below, which may
            // move the vector's storage.
            Frame& parent = stack.back();
            Frame frame { OTHER, 0, 0 };
            switch (parent.ctx)
            {
                case ROOT:
                    // Only the first COLLECTION and the first PLAYLISTS count; later ones become
                    // OTHER and are skipped whole.
                    if (is (name, "COLLECTION") && ! collectionSeen)
                        collectionSeen = true, frame.ctx = COLLECTION;
                    else if (is (name, "PLAYLISTS") && ! playlistsSeen)
                        playlistsSeen = true, frame.ctx = PLAYLISTS;
                    break;
                case COLLECTION:
                    if (is (name, "TRACK"))
                    {
                        frame.ctx = TRACK;
                        if (onTrack)
                            onTrack (a);
                        // Progress is reported once every 256 tracks, as the reader's byte
                        // position over the document size.
                        if (onProgress && (++tick & 255) == 0)
                            onProgress ((double) reader.getPosition() / (double) size);
                    }
                    break;
                case TRACK:
                    if (onTrackChild)
                        onTrackChild (name, a);
                    break;
                case PLAYLISTS:
                    // Only the first NODE under PLAYLISTS is examined. When it is not named ROOT,
                    // it stays OTHER, no list is read and rootNodeFound stays false.
                    if (is (name, "NODE") && ! firstNodeSeen)
                    {
                        firstNodeSeen = true;
                        if (a.text ("Name").equalsIgnoreCase ("ROOT"))
                        {
                            rootNodeFound = true;
                            const int64_t type = a.integer ("Type", -1);
                            // ROOT keeps number 0, so its children get parent 0; its Type decides
                            // whether it acts as a folder or a playlist.
                            frame = { type == 0 ? FOLDER : (type == 1 ? PLAYLIST : OTHER), 0, a.integer ("KeyType", -1) };
                            if (type == 1 ? frame.keyType != 0 : type != 0)
                                keyedByTrackId = false;
                        }
                    }
                    break;
                case FOLDER:
                {
                    // The number is taken before any check, so skipped children also use one.
                    // Numbering runs in document order across nesting: a folder holding playlist
                    // A, folder B containing playlist C, then D numbers A 1, B 2, C 3 and D 4.
                    frame.number = ++counter;
                    if (! is (name, "NODE"))
                    {
                        keyedByTrackId = false;
                        break;
                    }
                    const int64_t type = a.integer ("Type", -1);
                    if (type == 0 || type == 1)
                    {
                        frame.ctx = type == 0 ? FOLDER : PLAYLIST;
                        frame.keyType = a.integer ("KeyType", -1);
                        if (type == 1 && frame.keyType != 0)
                            keyedByTrackId = false;
                        if (onList)
                            onList (frame.number, parent.number, (int) type, a.text ("Name"));
                    }
                    else
                        keyedByTrackId = false;
                    break;
                }
                case PLAYLIST:
                    // Entries are reported only for TRACK children of a playlist, with that
                    // playlist's number and KeyType.
                    if (is (name, "TRACK") && onEntry)
                        onEntry (parent.number, parent.keyType, a);
                    break;
                case OTHER:
                    break;
            }
            stack.push_back (frame);
        }
        // Without a ROOT node no playlist says how tracks are named, so position naming is used.
        if (! rootNodeFound)
            keyedByTrackId = false;
        return true;
    }
};

/** Reads file whole into block. Large pages where offered: reading tens of megabytes into
    fresh memory otherwise costs a page fault per 4 KB. */
bool loadWholeFile (const juce::File& file, std::unique_ptr<platform::LargeBuffer>& block, juce::String& error)
{
    // Only an absolute path to an existing file is read; the error names the path.
    if (! file.getFullPathName().startsWithChar ('/') || ! file.existsAsFile())
    {
        error = "no such file: " + file.getFullPathName();
        return false;
    }
    // The file may change while it is read: what is there when it ends is taken, never more
    // than its size when opened, and never more than the limit.
    juce::FileInputStream in (file);
    if (in.failedToOpen())
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }
    // The size at opening bounds the buffer, so anything the file gains afterwards is not read. A
    // file over MAX_DJ_PLAYLISTS_FILE_SIZE is refused before any allocation.
    const int64_t size = in.getTotalLength();
    if (size > MAX_DJ_PLAYLISTS_FILE_SIZE)
    {
        error = "the file is too large";
        return false;
    }
    // A negative length gives an empty buffer. A null data pointer for a non-empty size means the
    // allocation failed.
    block = std::make_unique<platform::LargeBuffer> ((size_t) juce::jmax<int64_t> (0, size));
    if (size > 0 && block->data() == nullptr)
    {
        error = "not enough memory to read " + file.getFullPathName();
        return false;
    }
    size_t got = 0;
    while (got < block->size())
    {
        // Reads at most 16 MiB per call, so the count fits the int that read takes.
        const int chunk = (int) juce::jmin<size_t> (block->size() - got, 1 << 24);
        const int n = in.read (block->data() + got, chunk);
        if (n <= 0)
            break;
        got += (size_t) n;
    }
    // A short read is accepted only when the stream reports its end, as when the file shrank, and
    // the buffer is then cut to what was read. A short read before the end is an error.
    if (got < block->size())
    {
        if (! in.isExhausted())
        {
            error = "cannot read " + file.getFullPathName();
            return false;
        }
        block->shrink (got);
    }
    return true;
}

// Tests are case-sensitive and run in this order, and the first match wins: a kind naming both AAC
// and MP4 gives AAC. No match returns current.
uint8_t fileTypeFromKind (const juce::String& kind, uint8_t current)
{
    if (kind.contains ("MP3")) return FILE_TYPE_MP3;
    if (kind.contains ("AAC")) return FILE_TYPE_AAC;
    if (kind.contains ("MP4")) return FILE_TYPE_MP4;
    if (kind.contains ("M4A")) return FILE_TYPE_M4A;
    if (kind.contains ("WAV")) return FILE_TYPE_WAV;
    if (kind.contains ("AIF")) return FILE_TYPE_AIFF;
    return current;
}

// Codes are matched without case; an unknown code gives an empty name.
juce::String colourNameFromCode (const juce::String& code)
{
    static const char* const table[][2] = { { "0xFF007F", "Pink" },   { "0xFF0000", "Red" },  { "0xFFA500", "Orange" },
                                            { "0xFFFF00", "Yellow" }, { "0x00FF00", "Green" }, { "0x25FDE9", "Aqua" },
                                            { "0x0000FF", "Blue" },   { "0x660099", "Purple" } };
    for (const auto& row : table)
        if (code.equalsIgnoreCase (row[0]))
            return row[1];
    return {};
}

/** Finds a name in a table through its one-entry cache. */
struct NameResolver
{
    // Refers to one of the parser's name tables. step is the parser member called with the index
    // range 0 to size - 1 and the name; its result is taken as the ID.
    std::vector<NameRow>& table;
    int32_t (PlayListFileParser::*step) (int, int, const juce::String&);
    NameRow cache;

    int32_t resolve (PlayListFileParser& parser, const juce::String& name)
    {
        // A cache hit needs a non-zero ID and compares names without case, so a repeat of the last
        // name skips the search.
        if (cache.id != 0 && name.equalsIgnoreCase (cache.name))
            return cache.id;
        // An empty table takes the name as ID 1 without calling step.
        if (table.empty())
        {
            table.push_back ({ 1, name });
            return 1;
        }
        const int32_t id = (parser.*step) (0, (int) table.size() - 1, name);
        cache = { id, name };
        return id;
    }
};

/** Texts that repeat from track to track (artists, albums, genres, keys, labels, dates) are
    built once: the first occurrence of a value's bytes makes its String and search form, later
    ones share them. Bounded: past MAX_ENTRIES new values are built without being kept. */
template <typename Value>
class TextPool
{
public:
    // Holds at most 65536 values; past that, each new value is built every time it appears.
    static constexpr size_t MAX_ENTRIES = 1 << 16;

    const Value* find (std::string_view bytes) const
    {
        const auto it = map.find (bytes);
        return it != map.end() ? &it->second : nullptr;
    }
    void keep (std::string_view bytes, const Value& value)
    {
        if (map.size() >= MAX_ENTRIES)
            return;
        // The bytes are copied into keys first, so the map's key view points into memory the pool
        // owns. A deque's push_back keeps earlier strings at their addresses, which vector growth
        // would not.
        keys.emplace_back (bytes);
        map.emplace (std::string_view (keys.back()), value);
    }

private:
    std::deque<std::string> keys;   // stable addresses for the map's views
    std::unordered_map<std::string_view, Value> map;
};

/** A searchable text and, for the name tables, its ID. */
struct PooledName
{
    MultipurposeString text;
    int32_t id;
};

/** Sets field to the text of bytes through pool. */
void setPooled (MultipurposeString& field, TextPool<MultipurposeString>& pool, std::string_view bytes)
{
    // A hit copies the pooled value. A miss builds the value from the UTF-8 bytes and keeps a copy
    // for later tracks.
    if (const auto* hit = pool.find (bytes))
    {
        field = *hit;
        return;
    }
    field.setString (utf8ToString (bytes));
    pool.keep (bytes, field);
}

/** Sets row's name to bytes and its ID to the table's ID of that name. */
void setPooledName (ListDataCommon& row, TextPool<PooledName>& pool, NameResolver& resolver,
                    PlayListFileParser& parser, std::string_view bytes)
{
    // A hit supplies both name and ID without the resolver, so the table search runs once per
    // distinct spelling while the pool has room.
    if (const auto* hit = pool.find (bytes))
    {
        row.name = hit->text;
        row.id = hit->id;
        return;
    }
    const juce::String text = utf8ToString (bytes);
    row.setName (text);
    row.id = resolver.resolve (parser, text);
    pool.keep (bytes, { row.name, row.id });
}

/** decodeLocationUrl of the text of bytes, with '\' turned to '/'. Working on the bytes makes one
    String; a value where that would not give the same characters (not UTF-8 after decoding, or a
    character outside ASCII before the prefix is found) goes the long way. */
juce::String locationPath (std::string_view v, std::string& bytes)
{
    // slowWay gives the reference result: decodeLocationUrl on the whole text, then backslashes
    // turned into slashes.
    const auto slowWay = [v] { return decodeLocationUrl (utf8ToString (v)).replaceCharacter ('\\', '/'); };
    // bytes is the caller's scratch buffer, reused from track to track. It receives the value with
    // each valid %XX escape decoded to one byte, e.g. %20 to a space; a '%' not followed by two
    // hex digits is kept as it is.
    bytes.clear();
    const auto hexValue = [] (char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i)
    {
        if (v[i] == '%' && i + 2 < n && hexValue (v[i + 1]) >= 0 && hexValue (v[i + 2]) >= 0)
        {
            bytes += (char) (hexValue (v[i + 1]) * 16 + hexValue (v[i + 2]));
            i += 2;
        }
        else
            bytes += v[i];
    }
    // Decoded bytes that are not valid UTF-8 go the slow way, where textFromBytes reads them as
    // Latin-1.
    if (! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return slowWay();
    static constexpr char prefix[] = "file://localhost/";
    constexpr size_t prefixLength = sizeof (prefix) - 1;
    // Looks for the prefix without case at each start offset. A byte of 0x80 or above met during a
    // comparison sends the value the slow way, which searches decoded characters rather than
    // bytes.
    for (size_t at = 0; at + prefixLength <= bytes.size(); ++at)
    {
        size_t k = 0;
        for (; k < prefixLength; ++k)
        {
            const auto c = (unsigned char) bytes[at + k];
            if (c >= 0x80)
                return slowWay();
            if (juce::CharacterFunctions::compareIgnoreCase ((juce::juce_wchar) c, (juce::juce_wchar) prefix[k]) != 0)
                break;
        }
        // The path is everything after the first match. Backslashes are replaced in a copy, and
        // only when there are any.
        if (k == prefixLength)
        {
            std::string_view path (bytes.data() + at + prefixLength, bytes.size() - at - prefixLength);
            std::string copy;
            if (path.find ('\\') != std::string_view::npos)
            {
                copy.assign (path);
                std::replace (copy.begin(), copy.end(), '\\', '/');
                path = copy;
            }
            return utf8ToString (path);
        }
    }
    // When no prefix is found, all-ASCII values give an empty path and the rest go the slow way.
    for (const char c : bytes)
        if ((unsigned char) c >= 0x80)
            return slowWay();
    return {};
}

// start and bpm come from the TEMPO point; beat is the beat within the bar at start, and barLength
// is the beats per bar taken from Metro.
struct TempoPoint
{
    double start;
    double bpm;
    int64_t beat;
    int64_t barLength;
};

struct MarkPoint
{
    int64_t type;
    double start;
    double end;
    int64_t num;
    juce::String name;
};

/** One track's marks as the lookups need them. */
struct CapturedTrack
{
    // found is set once a TRACK matching the id is met. totalTime is its TotalTime clamped to
    // 0..65535, and it bounds every mark and beat.
    bool found = false;
    double totalTime = 0;
    std::vector<TempoPoint> tempos;
    std::vector<MarkPoint> marks;
};

void captureChild (CapturedTrack& c, std::string_view tag, const Attributes& a)
{
    if (is (tag, "TEMPO"))
    {
        if ((int) c.tempos.size() >= MAX_BEAT_GRID_LENGTH)
            return;   // each point adds a beat at least: past the cap nothing more can be kept
        // Without Metro the bar is 4/4. barLength is the leading integer before '/', so 3/4 gives
        // 3; no '/' gives 0, which later keeps beats from being filled.
        const juce::String metro = a.has ("Metro") ? a.text ("Metro") : juce::String ("4/4");
        const int slash = metro.indexOfChar ('/');
        const int64_t barLength = slash < 0 ? 0 : parseLeadingInteger (metro.substring (0, slash).toStdString());
        // Inizio, Bpm and Battito give the point's start in seconds, its tempo and its beat
        // number.
        c.tempos.push_back ({ a.number ("Inizio"), a.number ("Bpm"), a.integer ("Battito"), barLength });
    }
    else if (is (tag, "POSITION_MARK"))
    {
        if ((int) c.marks.size() >= MAX_BEAT_GRID_LENGTH)
            return;
        // A missing Num becomes 2147483647, outside the -1..2 range that readPositionMarks
        // accepts, and a missing Type becomes -1; readPositionMarks drops both kinds of mark.
        c.marks.push_back ({ a.integer ("Type", -1), a.number ("Start"), a.number ("End"),
                             a.integer ("Num", 2147483647), a.text ("Name") });
    }
}

/** Streams the file and keeps the marks of the track id names either way (by TrackID and by
    position); the walk then says which naming applies. */
bool captureTrack (const juce::File& file, int32_t id, CapturedTrack& result)
{
    // The whole file is loaded on every call.
    std::unique_ptr<platform::LargeBuffer> block;
    juce::String error;
    if (! loadWholeFile (file, block, error))
        return false;
    // Both namings are captured, because keyedByTrackId is only known when the walk ends.
    CapturedTrack byTrackId, byPosition;
    CapturedTrack* current[2] = { nullptr, nullptr };
    int32_t position = 0;
    DocumentWalk walk;
    walk.onTrack = [&] (const Attributes& a)
    {
        // Each TRACK clears the targets, so children of other tracks never reach a capture.
        current[0] = current[1] = nullptr;
        ++position;
        if (position == id)
        {
            byPosition.found = true;
            byPosition.totalTime = clampTo<uint16_t> (a.number ("TotalTime"), 0, 65535);
            current[0] = &byPosition;
        }
        // By TrackID only the first matching TRACK is taken. By position, the match is the id-th
        // TRACK counting from 1.
        if (! byTrackId.found && a.integer ("TrackID") == id)
        {
            byTrackId.found = true;
            byTrackId.totalTime = clampTo<uint16_t> (a.number ("TotalTime"), 0, 65535);
            current[1] = &byTrackId;
        }
    };
    walk.onTrackChild = [&] (std::string_view tag, const Attributes& a)
    {
        for (auto* c : current)
            if (c != nullptr)
                captureChild (*c, tag, a);
    };
    if (! walk.run (block->data(), block->size(), error))
        return false;
    // Picks the capture that fits the document's naming and returns false when that capture saw no
    // matching track.
    result = walk.keyedByTrackId ? std::move (byTrackId) : std::move (byPosition);
    return result.found;
}

// Stores the beat number, the tempo in hundredths of a BPM and the time in milliseconds, each
// rounded and clamped to its field; 128 BPM at 1.2345 s gives tempo 12800 and time 1235.
void emitBeat (std::vector<BeatGridEntry>& beats, int64_t beat, double bpm, double seconds)
{
    BeatGridEntry e;
    e.beatNumber = clampTo<uint16_t> (beat, 0, 65535);
    e.tempo = clampTo<uint16_t> (bpm * 100.0 + 0.5, 0, 65535);
    e.time = clampTo<uint32_t> (seconds * 1000.0 + 0.5, 0, 0xFFFFFFFFu);
    beats.push_back (e);
}
}

juce::String textFromBytes (const std::string& bytes)
{
    if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    // Escapes that decode to bytes which are not UTF-8 are read as Latin-1, never handed to
    // String as malformed UTF-8.
    juce::String text;
    text.preallocateBytes (bytes.size() * 2);
    // Each byte becomes the character with the same number, e.g. byte 0xE9 becomes U+00E9.
    for (const char c : bytes)
        text += (juce::juce_wchar) (unsigned char) c;
    return text;
}

double parseXmlNumber (const juce::String& text)
{
    // Commas count as decimal points, so 1,5 reads as 1.5; a non-finite result gives 0.
    const double v = text.replaceCharacter (',', '.').getDoubleValue();
    return std::isfinite (v) ? v : 0.0;
}

juce::String decodeLocationUrl (const juce::String& location)
{
    const char* p = location.toRawUTF8();
    const size_t n = location.getNumBytesAsUTF8();
    std::string bytes;
    bytes.reserve (n);
    const auto hexValue = [] (char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < n; ++i)
    {
        // Only a '%' followed by two hex digits is decoded; the i + 2 < n check keeps both digits
        // inside the text.
        if (p[i] == '%' && i + 2 < n && hexValue (p[i + 1]) >= 0 && hexValue (p[i + 2]) >= 0)
        {
            bytes += (char) (hexValue (p[i + 1]) * 16 + hexValue (p[i + 2]));
            i += 2;
        }
        else
            bytes += p[i];
    }
    const juce::String decoded = textFromBytes (bytes);
    const int at = decoded.indexOfIgnoreCase ("file://localhost/");
    // 17 is the length of the prefix. Text without the prefix gives an empty path.
    return at < 0 ? juce::String() : decoded.substring (at + 17);
}

bool readDjPlaylistsFile (const juce::File& file, PlayListFileParser& parser, juce::String& error,
                          const std::function<void (double, const juce::String&)>& progress)
{
    std::unique_ptr<platform::LargeBuffer> block;
    if (! loadWholeFile (file, block, error))
        return false;

    // The resolvers map artist, genre and album names to IDs in the parser's tables.
    NameResolver artists { parser.artists, &PlayListFileParser::sortRowsStepA, {} };
    NameResolver genres { parser.genres, &PlayListFileParser::sortRowsStepB, {} };
    NameResolver albums { parser.albums, &PlayListFileParser::sortRowsStepC, {} };
    std::vector<int32_t> fileTrackIds;
    // List entries are kept raw until the walk ends, when it is known how their keys name tracks.
    struct RawEntry
    {
        int32_t listNumber;
        int64_t keyType;
        int64_t key;
        juce::String path;
    };
    std::vector<RawEntry> rawEntries;
    RowDataTrack* current = nullptr;
    // New tracks are appended after any the parser already holds, and the path index below covers
    // only the new ones.
    const int firstTrack = parser.tracks.size();

    DocumentWalk walk;
    TextPool<PooledName> artistPool, genrePool, albumPool;
    TextPool<MultipurposeString> composerPool, groupingPool, remixerPool, keyPool, labelPool, mixPool;
    TextPool<juce::String> datePool, colourPool;
    TextPool<uint8_t> kindPool;
    std::string locationBytes;
    // view gives an attribute's raw bytes, or an empty view when the attribute is missing, so the
    // pools can be searched without building a String.
    const auto view = [] (const Attributes& a, const char* n)
    {
        const auto* v = a.r.findAttribute (n);
        return v != nullptr ? *v : std::string_view();
    };

    walk.onTrack = [&] (const Attributes& a)
    {
        auto* t = new RowDataTrack();
        t->setOrigin (ITEM_TRACK, SOURCE_IMPORTED_XML, 0, 0);
        // TrackIDs are kept in document order, clamped to int32, and used only if the walk finds
        // the document keyed by TrackID.
        fileTrackIds.push_back (clampTo<int32_t> (a.integer ("TrackID"), std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
        t->setName (a.text ("Name"));
        // An empty value leaves its field as the new row has it, empty.
        if (const auto v = view (a, "Artist"); ! v.empty())
            setPooledName (t->artist, artistPool, artists, parser, v);
        if (const auto v = view (a, "Composer"); ! v.empty())
            setPooled (t->composer.name, composerPool, v);
        if (const auto v = view (a, "Album"); ! v.empty())
            setPooledName (t->album, albumPool, albums, parser, v);
        // Grouping fills the colour name and takes precedence: Colour is read only when Grouping
        // is empty.
        const auto grouping = view (a, "Grouping");
        if (! grouping.empty())
            setPooled (t->colour.name, groupingPool, grouping);
        if (const auto v = view (a, "Genre"); ! v.empty())
            setPooledName (t->genre, genrePool, genres, parser, v);
        if (const auto v = view (a, "Kind"); ! v.empty())
        {
            // The file type of each Kind text is worked out once, FILE_TYPE_NONE included, so
            // unknown kinds are not searched again. NONE leaves the row's type as it was.
            const auto* hit = kindPool.find (v);
            const uint8_t type = hit != nullptr ? *hit : fileTypeFromKind (utf8ToString (v), FILE_TYPE_NONE);
            if (hit == nullptr)
                kindPool.keep (v, type);
            if (type != FILE_TYPE_NONE)
                t->fileType = type;
        }
        t->fileSize = clampTo<int32_t> (a.number ("Size"), 0, std::numeric_limits<int32_t>::max());
        t->duration = clampTo<uint16_t> (a.number ("TotalTime"), 0, 65535);
        t->discNumber = clampTo<int16_t> (a.integer ("DiscNumber"), 0, 32767);
        t->trackNumber = clampTo<int32_t> (a.integer ("TrackNumber"), 0, std::numeric_limits<int32_t>::max());
        t->year = clampTo<int16_t> (a.integer ("Year"), 0, 32767);
        // rounded, not truncated: "%.02f" of 123.45 reads back as 123.449999...
        t->bpm = clampTo<int32_t> (a.number ("AverageBpm") * 100.0 + 0.5, 0, 65535);
        if (const auto v = view (a, "DateAdded"); ! v.empty())
        {
            if (const auto* hit = datePool.find (v))
                t->dateAdded = *hit;
            else
                datePool.keep (v, t->dateAdded = utf8ToString (v));
        }
        t->bitrate = clampTo<int32_t> (a.integer ("BitRate"), 0, std::numeric_limits<int32_t>::max());
        t->sampleRate = clampTo<int32_t> (a.number ("SampleRate"), 0, std::numeric_limits<int32_t>::max());
        t->comment.setString (a.text ("Comments"));
        t->playCount = (int16_t) clampTo<uint16_t> (a.integer ("PlayCount"), 0, 65535);   // 16 bits, unsigned
        // Dividing by 51 maps 0..255 to 0..5, so 204 gives 4. Negative values give 0, and values
        // from 306 upward are clamped to 5.
        t->rating = clampTo<uint8_t> (a.integer ("Rating") / 51, 0, 5);
        if (const auto v = view (a, "Location"); ! v.empty())
            t->filePath = locationPath (v, locationBytes);
        // The path hash keys the parser's path index; a track without Location hashes the empty
        // path.
        t->filePathHash = (uint32_t) t->filePath.hashCode();
        if (const auto v = view (a, "Remixer"); ! v.empty())
            setPooled (t->remixer.name, remixerPool, v);
        if (const auto v = view (a, "Tonality"); ! v.empty())
            setPooled (t->key.name, keyPool, v);
        if (const auto v = view (a, "Label"); ! v.empty())
            setPooled (t->label.name, labelPool, v);
        if (const auto v = view (a, "Mix"); ! v.empty())
            setPooled (t->mixName, mixPool, v);
        if (grouping.empty())
            if (const auto code = view (a, "Colour"); ! code.empty())
            {
                if (const auto* hit = colourPool.find (code))
                    t->colour.setName (*hit);
                else
                {
                    const juce::String colourName = colourNameFromCode (utf8ToString (code));
                    colourPool.keep (code, colourName);
                    t->colour.setName (colourName);
                }
            }
        parser.tracks.add (t);
        current = t;
    };
    // current is the row that onTrack just added. A TRACK frame is only opened together with that
    // call, so current is set before any child arrives.
    walk.onTrackChild = [&] (std::string_view tag, const Attributes&)
    {
        if (is (tag, "TEMPO"))
            current->analysisWord |= 0x10;
        else if (is (tag, "POSITION_MARK"))
            current->setStatusBit0 (true);
    };
    // Lists arrive numbered by the walk; children of ROOT get parent 0.
    walk.onList = [&] (int32_t number, int32_t parent, int type, const juce::String& name)
    {
        auto* list = new ListDataPlaylist (number, name);
        list->parentId = parent;
        list->attribute = type == 0 ? ATTRIBUTE_FOLDER : ATTRIBUTE_PLAYLIST;
        list->setOrigin (ITEM_PLAYLIST, SOURCE_IMPORTED_XML, 0, list->attribute);
        parser.lists.add (list);
    };
    walk.onEntry = [&] (int32_t listNumber, int64_t keyType, const Attributes& a)
    {
        // KeyType 0 entries name a TrackID in Key, and KeyType 1 entries name a location decoded
        // to a path; entries of other KeyTypes are dropped.
        if (keyType == 0)
            rawEntries.push_back ({ listNumber, 0, a.integer ("Key"), {} });
        else if (keyType == 1)
            rawEntries.push_back ({ listNumber, 1, 0, decodeLocationUrl (a.text ("Key")) });
    };
    if (progress)
    {
        progress (0.0, "Preparing...");
        // Each progress report names the track read last.
        walk.onProgress = [&] (double p) { progress (p, current != nullptr ? current->getName() : juce::String()); };
    }
    if (! walk.run (block->data(), block->size(), error))
    {
        // A reader error clears the parser and leaves the reader's message in error.
        parser.clear();
        return false;
    }
    // The file buffer is freed before the index and the entries are built.
    block.reset();

    // The path index once the count is known: no rehashing on the way.
    parser.pathIndex.reserve (parser.pathIndex.size() + (size_t) (parser.tracks.size() - firstTrack));
    for (int i = firstTrack; i < parser.tracks.size(); ++i)
        parser.pathIndex[parser.tracks.getUnchecked (i)->filePathHash] = i;
    for (int i = 0; i < parser.tracks.size(); ++i)
    {
        auto* t = parser.tracks.getUnchecked (i);
        // With TrackID naming, each row takes its file TrackID; otherwise it takes its 1-based
        // position.
        t->id = t->sourceKey = walk.keyedByTrackId ? fileTrackIds[(size_t) i] : i + 1;
    }
    std::unordered_map<int32_t, int32_t> positions;
    for (const auto& raw : rawEntries)
    {
        // Path keys are resolved through the parser, and results outside 0..INT32_MAX are skipped.
        // Positions count from 1 within each list and advance only for kept entries, so keys 5, -1
        // and 7 in one list give 5 position 1 and 7 position 2.
        int64_t trackId = raw.keyType == 0 ? raw.key : parser.findTrackIdByPath (raw.path);
        if (trackId < 0 || trackId > std::numeric_limits<int32_t>::max())
            continue;
        parser.entries.push_back ({ raw.listNumber, (int32_t) trackId, ++positions[raw.listNumber] });
    }
    if (progress)
        progress (1.0, {});
    return true;
}

juce::File getBridgeImportedLibraryFile()
{
    // Only an absolute path stored in the bridgeImportedLibraryFile setting counts; anything else
    // gives an empty File.
    const juce::String path = ApplicationSettings::getInstance()->getStringValue ("bridgeImportedLibraryFile", {});
    if (path.isEmpty() || ! path.startsWithChar ('/'))
        return {};
    return juce::File (path);
}

std::unique_ptr<juce::XmlElement> loadBridgeImportedLibrary()
{
    const juce::File file = getBridgeImportedLibraryFile();
    if (file == juce::File() || ! file.existsAsFile())
        return nullptr;
    juce::String error;
    // Parsed whole into a DOM under the same size limit as the streaming reader; a root other than
    // DJ_PLAYLISTS gives null.
    auto root = parseXmlFileSafely (file, error, MAX_DJ_PLAYLISTS_FILE_SIZE);
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("DJ_PLAYLISTS"))
        return nullptr;
    return root;
}

namespace
{
// Tag and attribute names are matched without case in these helpers.
const juce::XmlElement* firstChild (const juce::XmlElement& e, const char* tag)
{
    for (auto* c : e.getChildIterator())
        if (c->getTagName().equalsIgnoreCase (tag))
            return c;
    return nullptr;
}

juce::String domAttribute (const juce::XmlElement& e, const char* name)
{
    for (int i = 0; i < e.getNumAttributes(); ++i)
        if (e.getAttributeName (i).equalsIgnoreCase (name))
            return e.getAttributeValue (i);
    return {};
}

int64_t domInteger (const juce::XmlElement& e, const char* name, int64_t fallback)
{
    for (int i = 0; i < e.getNumAttributes(); ++i)
        if (e.getAttributeName (i).equalsIgnoreCase (name))
            return parseLeadingInteger (e.getAttributeValue (i).toStdString());
    return fallback;
}

// ROOT is looked for only as the first NODE of the first PLAYLISTS, the same place the streaming
// walk looks.
const juce::XmlElement* rootNode (const juce::XmlElement& root)
{
    const auto* playlists = firstChild (root, "PLAYLISTS");
    const auto* node = playlists != nullptr ? firstChild (*playlists, "NODE") : nullptr;
    return node != nullptr && domAttribute (*node, "Name").equalsIgnoreCase ("ROOT") ? node : nullptr;
}
}

// Counts every child element of a folder NODE, plus, recursively, what lies below child folders. A
// folder holding a playlist and a subfolder with two playlists gives 1 + (2 + 1) = 4; a non-folder
// gives 0.
int countFolderDescendants (const juce::XmlElement* node)
{
    if (node == nullptr || ! node->getTagName().equalsIgnoreCase ("NODE") || domInteger (*node, "Type", -1) != 0)
        return 0;
    int count = 0;
    for (auto* child : node->getChildIterator())
        count += countFolderDescendants (child) + 1;
    return count;
}

// True when every node below is a folder or a playlist and every playlist has KeyType 0; an empty
// folder gives true.
bool allPlaylistsKeyedByTrackId (const juce::XmlElement* node)
{
    if (node == nullptr || ! node->getTagName().equalsIgnoreCase ("NODE"))
        return false;
    const int64_t type = domInteger (*node, "Type", -1);
    if (type == 0)
    {
        for (auto* child : node->getChildIterator())
            if (! allPlaylistsKeyedByTrackId (child))
                return false;
        return true;
    }
    return type == 1 && domInteger (*node, "KeyType", -1) == 0;
}

// Finds the track by TrackID when every playlist is keyed by it, and otherwise as the id-th TRACK
// counting from 1. A document without ROOT uses position.
const juce::XmlElement* findDjPlaylistsTrackElement (const juce::XmlElement& root, int32_t id)
{
    const auto* collection = firstChild (root, "COLLECTION");
    if (collection == nullptr)
        return nullptr;
    const auto* node = rootNode (root);
    const bool keyed = node != nullptr && allPlaylistsKeyedByTrackId (node);
    int32_t position = 0;
    for (auto* track : collection->getChildIterator())
    {
        if (! track->getTagName().equalsIgnoreCase ("TRACK"))
            continue;
        ++position;
        if (keyed ? domInteger (*track, "TrackID", 0) == id : position == id)
            return track;
    }
    return nullptr;
}

bool readPositionMarks (int32_t trackId, juce::OwnedArray<analyzer::CueRecord>& cues)
{
    return readPositionMarks (getBridgeImportedLibraryFile(), trackId, cues);
}

bool readPositionMarks (const juce::File& file, int32_t trackId, juce::OwnedArray<analyzer::CueRecord>& cues)
{
    cues.clear();
    CapturedTrack track;
    if (file == juce::File() || ! captureTrack (file, trackId, track))
        return false;
    const double total = track.totalTime;
    for (const auto& m : track.marks)
    {
        // Only types 0 and 4 become cues. A mark is dropped when its start lies outside 0..total,
        // and a type 4 mark also needs start <= end <= total.
        if (m.type != 0 && m.type != 4)
            continue;
        if (! (m.start >= 0 && m.start <= total) || (m.type == 4 && ! (m.start <= m.end && m.end <= total)))
            continue;
        // Num -1 to 2 are kept and kind is Num + 1, so Num 0 gives 1. The exception is Num -1 on a
        // type 4 mark, which gives -1; on a type 0 mark, Num -1 gives 0.
        if (m.num < -1 || m.num > 2)
            continue;
        auto* cue = new analyzer::CueRecord();
        cue->kind = (m.num == -1 && m.type == 4) ? -1 : (int32_t) m.num + 1;
        cue->inTime = clampTo<uint32_t> (m.start * 1000.0 + 0.5, 0, 0xFFFFFFFFu);
        // Positions count 150 per second from the millisecond time, so 2000 ms gives 300; the
        // product is taken in 64 bits.
        cue->inPosition150 = (uint32_t) ((uint64_t) cue->inTime * 150 / 1000);
        cue->outTime = clampTo<uint32_t> (m.end * 1000.0 + 0.5, 0, 0xFFFFFFFFu);
        cue->outPosition150 = (uint32_t) ((uint64_t) cue->outTime * 150 / 1000);
        cue->comment = m.name;
        cues.add (cue);
    }
    // True only when at least one mark was kept.
    return ! cues.isEmpty();
}

bool readTempoMarks (int32_t trackId, std::vector<BeatGridEntry>& beats)
{
    return readTempoMarks (getBridgeImportedLibraryFile(), trackId, beats);
}

bool readTempoMarks (const juce::File& file, int32_t trackId, std::vector<BeatGridEntry>& beats)
{
    beats.clear();
    CapturedTrack track;
    if (file == juce::File() || ! captureTrack (file, trackId, track))
        return false;
    // m is the time of the last beat emitted, w the tempo, b the beat in the bar and t the bar
    // length. A point with w, b or t at 0 emits nothing, and no filling follows it until a valid
    // point comes.
    const double T = track.totalTime;
    const auto full = [&beats] { return (int) beats.size() >= MAX_BEAT_GRID_LENGTH; };
    double m = 0, w = 0;
    int64_t b = 0, t = 0;
    // fill steps one beat, 60 / w seconds, at a time, cycling b through 1..t. It stops at until,
    // at the track's total time or when the grid is full.
    const auto fill = [&] (double until, bool keepHalfBeat)
    {
        while (until > m && ! full())
        {
            const double d = m + 60.0 / w;
            const int64_t next = (b % t) + 1;
            // With keepHalfBeat, a beat must lie more than half a beat before the next point. At
            // 120 BPM from 10.0 s with the next point at 10.7 s, the beat at 10.5 s is dropped,
            // because 10.7 is not past 10.75.
            if (! (m < d && d <= T) || (keepHalfBeat && ! (until > d + 30.0 / w)))
                break;
            b = next;
            emitBeat (beats, b, w, d);
            m = d;
        }
    };
    for (const auto& p : track.tempos)
    {
        if (full())
            break;
        const double s = p.start;
        if (w > 0 && b > 0 && t > 0)
            fill (s, true);
        // The 655.35 cap keeps bpm * 100 within 16 bits.
        w = juce::jlimit (0.0, 655.35, p.bpm);
        b = juce::jlimit<int64_t> (0, 65535, p.beat);
        t = juce::jlimit<int64_t> (0, 65535, p.barLength);
        if (w > 0 && b > 0 && t > 0 && ! full())
        {
            // A point becomes a beat when it lies after the last beat and within the track.
            if (s > m && s <= T)
            {
                emitBeat (beats, b, w, s);
                m = s;
            }
            else if (beats.empty() && s >= 0 && s <= T)
            {
                // This branch lets a first point at 0 s, which is not after m, still start the
                // grid.
                emitBeat (beats, b, w, s);
                m = s;
            }
        }
    }
    // After the last point, beats are filled up to the end of the track, without the half-beat
    // rule.
    if (w > 0 && b > 0 && t > 0)
        fill (T, false);
    return ! beats.empty();
}

// The window has a progress bar and no cancel button; 10000 ms is how long it waits for the thread
// to stop when cancelling.
DjPlaylistsAnalyzer::DjPlaylistsAnalyzer (PlayListFileParser& p)
    : juce::ThreadWithProgressWindow ("Loading DjPlaylists xml", true, false, 10000, {}, nullptr), parser (&p)
{
}

void DjPlaylistsAnalyzer::run()
{
    setStatusMessage ("Preparing...");
    setProgress (0.0);
    // Without a parser, run returns without reading anything or setting documentLoaded.
    if (parser == nullptr)
        return;
    const juce::File file = getBridgeImportedLibraryFile();
    // documentLoaded is false when no file is configured or the read fails, and a failed read
    // leaves its reason in error. An empty name keeps the current status text, so the final report
    // does not blank it.
    documentLoaded = file != juce::File()
                     && readDjPlaylistsFile (file, *parser, error, [this] (double p, const juce::String& name)
                                             {
                                                 setProgress (p);
                                                 if (name.isNotEmpty())
                                                     setStatusMessage (name);
                                             });
}
}
