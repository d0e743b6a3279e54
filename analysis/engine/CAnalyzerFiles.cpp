// The whole operations of the analysis front end on a track's analysis files.
#include "analysis/engine/CAnalyzerIF.h"

#include "analysis/engine/MusicAnalyzeFileScopedLock.h"
#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/files/DeviceAnalysisFiles.h"

#include <cmath>
#include <new>

namespace analyzer
{
namespace
{
// Every file operation goes through the one CMusicAnalyzeFile instance by integer handle.
CMusicAnalyzeFile& store() { return *CMusicAnalyzeFile::getInstance(); }

juce::String slashed (const juce::String& path) { return path.replaceCharacter ('\\', '/'); }

// The file form of the path test: both as absolute file paths, separators unified. Paths on
// this platform compare exactly.
bool namesSameFile (const juce::String& stored, const juce::String& audioPath)
{
    // A relative path on either side compares as plain text; two absolute paths compare by
    // juce::File's full path names.
    const auto a = slashed (stored), b = slashed (audioPath);
    if (! juce::File::isAbsolutePath (a) || ! juce::File::isAbsolutePath (b))
        return a == b;
    return juce::File (a).getFullPathName() == juce::File (b).getFullPathName();
}

// The text form: the stored path with "/" separators, as text.
bool namesSameText (const juce::String& stored, const juce::String& audioPath)
{
    // Only the stored path has its separators changed, so audioPath must already use "/"; an empty
    // stored path never matches.
    return stored.isNotEmpty() && slashed (stored) == audioPath;
}

juce::String withSuffix (const juce::String& path, const char* suffix)
{
    return path.upToLastOccurrenceOf (".", false, false) + suffix;
}

// Makes room for a new file at path: a read-only file is made writable, any file deleted.
bool preparePath (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;
    const juce::File f (path);
    // A missing file counts as prepared; a read-only file that cannot be made writable fails.
    if (f.exists() && ! f.hasWriteAccess() && ! f.setReadOnly (false))
        return false;
    return ! f.exists() || f.deleteFile();
}

// Creates the file at path holding the audio path; nothing is left behind on failure.
bool createAnalysisFile (const juce::String& path, const juce::String& audioPath, bool extension)
{
    int32_t handle = 0;
    if (store().create (path, handle) != 0)
        return false;
    if (store().setAudioPath (handle, audioPath) != 0 || store().write (handle, extension) != 0)
    {
        store().close (handle);
        // Deleting the file keeps a half-written analysis file off the disk.
        juce::File (path).deleteFile();
        return false;
    }
    store().close (handle);
    return true;
}

// The largest hexadecimal number after "ANLZ" among the folder's file names, or -1.
int64_t highestAnlzNumber (const juce::File& folder)
{
    int64_t highest = -1;
    // Characters that are not hex digits are skipped, and at most eight digits count, so
    // "ANLZ00A1" gives 161. Names without the prefix are ignored, so a folder with none gives -1
    // and the next number is 0.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto name = f.getFileNameWithoutExtension();
        if (! name.startsWith ("ANLZ"))
            continue;
        int64_t value = 0;
        int digits = 0;
        for (auto c : name.substring (4))
        {
            const int d = juce::CharacterFunctions::getHexDigitValue (c);
            if (d < 0)
                continue;
            if (++digits > 8)
                break;
            value = value * 16 + d;
        }
        highest = std::max (highest, value);
    }
    return highest;
}

// Steps 2 to 5 of the summary reads on an open handle.
int32_t readSummaryBody (int32_t handle, AnalysisSummary& s)
{
    auto& st = store();
    // Each read returns its code on failure and leaves the rest of the summary unread; readSummary
    // then empties it.
    auto r = st.getVbrTotal (handle, s.seekTotal);
    if (r != 0)
        return r;
    s.seekIndex.assign (400, 0);
    int32_t indexCount = 0;
    if ((r = st.getVbrIndex (handle, s.seekIndex.data(), indexCount)) != 0)
        return r;
    // The seek index is kept only when exactly 400 entries came back.
    if (indexCount == 400)
        s.seekIndexCount = 400;
    else
        s.seekIndex.clear();
    int32_t count = 0;
    if ((r = st.getBeatCount (handle, count)) != 0)
        return r;
    if (count > 0)
    {
        s.beats.resize ((size_t) count);
        int32_t i = 0;
        // A failing getBeat ends the list without failing the read: if beat 7 of 10 fails, beats
        // and beatCount hold the first 7.
        for (; i < count; ++i)
            if (st.getBeat (handle, i, s.beats[(size_t) i]) != 0)
                break;
        s.beats.resize ((size_t) i);
        s.beatCount = i;
    }
    if ((r = st.getBeatGridShift (handle, s.gridShift)) != 0)
        return r;
    s.preview.assign (400, WavePoint {});
    if ((r = st.getWavePreview (handle, s.preview.data())) != 0)
        return r;
    s.previewCount = 400;
    return 0;
}

CueRecord newRecord()
{
    CueRecord c;
    // Records made from the file get no colour here.
    c.colour = CueRecord::NO_COLOUR;
    return c;
}

// Converts the cue values of one list into records, repairing empty loops in the file.
int32_t convertCueList (int32_t handle, bool hotList, std::vector<CueValue>& values, CueRecordList& list,
                        bool& modified, std::vector<bool>& drop)
{
    // One record and one drop flag per value, sized before the loop so their indexes line up with
    // values.
    list.records.assign (values.size(), newRecord());
    list.count = (uint16_t) values.size();
    drop.assign (values.size(), false);
    for (size_t i = 0; i < values.size(); ++i)
    {
        auto& v = values[i];
        auto& rec = list.records[i];
        // A type above 2 or a zero time unit fails the whole list with -4.
        if (v.type > 2 || v.timeUnit == 0)
            return -4;
        const auto unit = (uint16_t) v.timeUnit;
        rec.id = hotList ? v.hotCueNumber : 0;
        // A hot cue takes its number as kind when it is 1 to 3, else 0. In the memory list, type 2
        // is a loop (active when status bit 4 is set) and anything else is a memory cue.
        if (hotList)
            rec.kind = (v.hotCueNumber >= 1 && v.hotCueNumber <= 3) ? v.hotCueNumber : 0;
        else
            rec.kind = v.type != 2 ? CueRecord::KIND_MEMORY_CUE
                                   : ((v.status & 4) != 0 ? CueRecord::KIND_ACTIVE_LOOP : CueRecord::KIND_MEMORY_LOOP);
        CAnalyzerIF::convertTimeUnits (v.inTime, unit, rec.inTime, rec.inPosition150);
        rec.inFrame75 = v.inFrame75;
        rec.inBytePosition = v.inBytePosition;
        if (v.type != 2)
            continue;
        // A real loop's out point is converted one past its stored time, so outTime 1999 in unit
        // 1000 gives 2000 ms. In milliseconds, an out time of 0 that differs from the in time
        // fails with -4.
        if (v.outTime != v.inTime)
        {
            if (unit == 1000 && v.outTime == 0)
                return -4;
            CAnalyzerIF::convertTimeUnits (v.outTime + 1, unit, rec.outTime, rec.outPosition150);
            rec.outFrame75 = v.outFrame75;
            rec.outBytePosition = v.outBytePosition;
            continue;
        }
        // An empty loop becomes a single-point cue at its start.
        CueValue point;
        // The replacement is a type 1 cue in milliseconds at the loop's start, with an all-ones
        // out time and the loop's frame and byte positions.
        point.hotCueNumber = hotList ? v.hotCueNumber : 0;
        point.type = 1;
        point.status = 0;
        point.timeUnit = 1000;
        point.inTime = rec.inTime;
        point.outTime = 0xFFFFFFFFu;
        point.inFrame75 = rec.inFrame75;
        point.inBytePosition = rec.inBytePosition;
        int32_t r;
        if (hotList)
        {
            // In the hot list, the loop is replaced in the file by the point.
            if ((r = store().removeHotCue (handle, v)) != 0 || (r = store().addHotCue (handle, point)) != 0)
                return r;
        }
        else
        {
            if ((r = store().removeMemoryCue (handle, v)) != 0)
                return r;
            // In the memory list the loop is removed. The point is added only when no other
            // non-loop cue of this list already sits at the same millisecond; otherwise the record
            // is marked to drop.
            bool duplicate = false;
            for (size_t j = 0; j < values.size() && ! duplicate; ++j)
            {
                if (j == i || values[j].type == 2 || values[j].timeUnit == 0)
                    continue;
                uint32_t ms = 0, p150 = 0;
                CAnalyzerIF::convertTimeUnits (values[j].inTime, (uint16_t) values[j].timeUnit, ms, p150);
                duplicate = ms == rec.inTime;
            }
            if (duplicate)
            {
                drop[i] = true;
            }
            else
            {
                if ((r = store().setMemoryCue (handle, point)) != 0)
                    return r;
                // Storing the point in values lets later loops of this list find it in their
                // duplicate check.
                v = point;
            }
        }
        // The record becomes a single point, and modified makes readSummary write the repaired
        // file back.
        rec.outTime = rec.outPosition150 = rec.outFrame75 = rec.outBytePosition = 0;
        modified = true;
    }
    return 0;
}

int32_t readCueLists (int32_t handle, CueRecordList& hot, CueRecordList& memory, bool& modified)
{
    auto& st = store();
    std::vector<bool> drop;
    int32_t count = 0;
    auto r = st.getHotCueCount (handle, count);
    if (r != 0)
        return r;
    // At most 3 hot cues and 14 memory cues are read; a larger count from the store is clamped.
    std::vector<CueValue> values (3);
    uint16_t got = 0;
    if ((r = st.getHotCues (handle, got, values.data())) != 0)
        return r;
    values.resize (std::min<size_t> (got, 3));
    if ((r = convertCueList (handle, true, values, hot, modified, drop)) != 0)
        return r;

    if ((r = st.getMemoryCueCount (handle, count)) != 0)
        return r;
    values.assign (14, CueValue {});
    got = 0;
    if ((r = st.getMemoryCues (handle, got, values.data())) != 0)
        return r;
    values.resize (std::min<size_t> (got, 14));
    if ((r = convertCueList (handle, false, values, memory, modified, drop)) != 0)
        return r;
    // Dropped records are removed only when some but not all are marked; when every one is marked,
    // the list stays as read.
    const auto dropped = (size_t) std::count (drop.begin(), drop.end(), true);
    if (dropped > 0 && dropped < memory.records.size())
    {
        std::vector<CueRecord> kept;
        for (size_t i = 0; i < memory.records.size(); ++i)
            if (! drop[i])
                kept.push_back (memory.records[i]);
        memory.records = std::move (kept);
        memory.count = (uint16_t) memory.records.size();
    }
    return 0;
}

// Says how readSummary checks the stored audio path: none skips the check, exact wants the same
// characters, and text goes through namesSameText.
enum class PathTest
{
    none,
    exact,
    text
};

int32_t readSummary (const juce::String& audioPath, const juce::String& datPath, AnalysisSummary& summary,
                     PathTest test, CueRecordList* hot, CueRecordList* memory)
{
    // The file lock covers the open, the reads, any write back and the close.
    const MusicAnalyzeFileScopedLock fileLock;
    // The outputs are reset first, so a failed open leaves them empty.
    summary = AnalysisSummary();
    if (hot != nullptr)
        *hot = CueRecordList();
    if (memory != nullptr)
        *memory = CueRecordList();
    int32_t handle = 0;
    auto r = store().open (datPath, handle, false);
    if (r != 0)
        return r;
    bool modified = false;
    // An allocation failure while filling the vectors becomes -7, and the handle is still closed.
    try
    {
        juce::String stored;
        r = store().getAudioPath (handle, stored);
        if (r == 0 && test == PathTest::exact && stored != audioPath)
            r = -1;
        if (r == 0 && test == PathTest::text && ! namesSameText (stored, audioPath))
            r = -1;
        if (r == 0)
            r = readSummaryBody (handle, summary);
        if (r == 0 && hot != nullptr && memory != nullptr)
            r = readCueLists (handle, *hot, *memory, modified);
    }
    catch (const std::bad_alloc&)
    {
        r = -7;
    }
    // The repaired file is written back only when every read succeeded; the write does not change
    // the result.
    if (r == 0 && modified)
        store().write (handle, false);
    store().close (handle);
    if (r != 0)
    {
        // Any failure clears the partly filled outputs again.
        summary = AnalysisSummary();
        if (hot != nullptr)
            *hot = CueRecordList();
        if (memory != nullptr)
            *memory = CueRecordList();
    }
    return r;
}

// Opens the .DAT and applies the text-form test (when asked); the handle or a code.
int32_t openOwnDat (const juce::String& audioPath, const juce::String& datPath, bool check, int32_t& handle)
{
    // On 0 the handle is open and the caller must close it; on a path mismatch it is closed here
    // and -1 is returned.
    if (datPath.isEmpty())
        return -1;
    auto r = store().open (datPath, handle, false);
    if (r != 0)
        return r;
    juce::String stored;
    if (store().getAudioPath (handle, stored) != 0 || (check && ! namesSameText (stored, audioPath)))
    {
        store().close (handle);
        return -1;
    }
    return 0;
}

bool oneWritableCue (const CueRecordList& cues)
{
    // Exactly one record, and not one of the kind kept apart from the file.
    return cues.count == 1 && cues.records.size() == 1 && cues.records[0].kind != CueRecord::KIND_KEPT_APART;
}
}

// Returns an open handle, which the caller must close, when the file exists and names a non-empty
// audio path (the same file when pathCheck is set); otherwise returns 0 with nothing left open.
int32_t CAnalyzerIF::findAnalysisFile (const juce::String& audioPath, const juce::String& analysisPath, bool extension,
                                       bool pathCheck)
{
    const MusicAnalyzeFileScopedLock fileLock;
    if (audioPath.isEmpty() || analysisPath.isEmpty() || ! store().exists (analysisPath))
        return 0;
    int32_t handle = 0;
    if (store().open (analysisPath, handle, extension) != 0)
        return 0;
    juce::String stored;
    if (store().getAudioPath (handle, stored) != 0 || stored.isEmpty() || (pathCheck && ! namesSameFile (stored, audioPath)))
    {
        store().close (handle);
        return 0;
    }
    return handle;
}

// The store's default path only supplies the folder. Every .DAT in it (or every .EXT, with
// extension set) is opened in turn, and the first whose stored audio path names the same file is
// returned.
bool CAnalyzerIF::findAnalysisPath (const juce::String& audioPath, juce::String& analysisPath, bool extension)
{
    const MusicAnalyzeFileScopedLock fileLock;
    analysisPath.clear();
    juce::String defaultPath;
    if (audioPath.isEmpty() || store().getAnalysisPath (analysisRoot(), audioPath, defaultPath, false, extension, false) != 0
        || ! juce::File::isAbsolutePath (defaultPath))
        return false;
    const auto folder = juce::File (defaultPath).getParentDirectory();
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, extension ? "*.EXT" : "*.DAT"))
    {
        const auto candidate = slashed (f.getFullPathName());
        if (const auto handle = findAnalysisFile (audioPath, candidate, extension, true))
        {
            store().close (handle);
            analysisPath = candidate;
            return true;
        }
    }
    return false;
}

// Makes three tries. First it looks for an existing file of the wanted kind. Next it looks for a
// file of the other kind for this track and reuses its name with the suffix swapped, so .DAT and
// .EXT pair up. Last it makes a new ANLZ name one above the highest in the folder, such as
// ANLZ0020.DAT after ANLZ001F.
bool CAnalyzerIF::ensureAnalysisFiles (const juce::String& audioPath, juce::String& analysisPath, bool extension)
{
    const MusicAnalyzeFileScopedLock fileLock;
    analysisPath.clear();
    juce::String found;
    if (findAnalysisPath (audioPath, found, extension))
        if (const auto handle = findAnalysisFile (audioPath, found, extension, true))
        {
            store().close (handle);
            analysisPath = found;
            return true;
        }
    const char* const suffix = extension ? ".EXT" : ".DAT";
    juce::String path;
    if (findAnalysisPath (audioPath, found, ! extension))
        if (const auto handle = findAnalysisFile (audioPath, found, ! extension, true))
        {
            store().close (handle);
            path = withSuffix (found, suffix);
        }
    if (path.isEmpty())
    {
        juce::String defaultPath;
        if (store().getAnalysisPath (analysisRoot(), audioPath, defaultPath, false, extension, false) != 0
            || ! juce::File::isAbsolutePath (defaultPath))
            return false;
        const auto folder = juce::File (defaultPath).getParentDirectory();
        const auto next = highestAnlzNumber (folder) + 1;
        // %04X pads to four digits; larger numbers print in full.
        path = slashed (folder.getFullPathName()) + "/ANLZ" + juce::String::formatted ("%04X", (unsigned) next) + suffix;
    }
    // Any existing file at the chosen path is deleted before the store creates the folder and the
    // new file.
    if (! preparePath (path) || store().createAnalysisFolder (analysisRoot(), audioPath) != 0
        || ! createAnalysisFile (path, audioPath, extension))
        return false;
    analysisPath = path;
    return true;
}

bool CAnalyzerIF::createExtFile (const juce::String& audioPath, const juce::String& datPath)
{
    const MusicAnalyzeFileScopedLock fileLock;
    // No path test: the .DAT only has to name some non-empty audio path.
    const auto handle = findAnalysisFile (audioPath, datPath, false, false);
    if (handle == 0)
        return false;
    store().close (handle);
    const auto extPath = withSuffix (datPath, ".EXT");
    return preparePath (extPath) && createAnalysisFile (extPath, audioPath, true);
}

int32_t CAnalyzerIF::writeExtFile (const juce::String& newAudioPath, const juce::String& datPath, bool withExt)
{
    const MusicAnalyzeFileScopedLock fileLock;
    // The new audio file must exist, and only .DAT paths are accepted.
    if (! juce::File::isAbsolutePath (newAudioPath) || ! juce::File (newAudioPath).existsAsFile()
        || ! store().exists (datPath) || ! datPath.endsWith (".DAT"))
        return -1;
    int32_t handle = 0;
    auto result = store().open (datPath, handle, false);
    if (result != 0)
        return result;
    juce::String stored;
    result = store().getAudioPath (handle, stored);
    if (result == 0)
    {
        const auto set = store().setAudioPath (handle, newAudioPath);
        // The result is set's code when it fails, otherwise the write's code.
        result = set | (set == 0 ? store().write (handle, false) : 0);
    }
    store().close (handle);

    if (result == 0 && withExt)
    {
        const juce::File ext (withSuffix (datPath, ".EXT"));
        if (ext.existsAsFile())
        {
            // The first free name among ext.temp.0, ext.temp.1 and so on holds the old file.
            int n = 0;
            juce::File moved;
            do
                moved = juce::File (ext.getFullPathName() + ".temp." + juce::String (n++));
            while (moved.exists());
            if (ext.moveFileTo (moved))
            {
                // The rebuilt file replaces the moved one; a failed rebuild puts the old one back.
                if (writeExtAnalysisFile (moved.getFullPathName(), ext, newAudioPath) == 0)
                    moved.deleteFile();
                else if (! ext.exists())
                    moved.moveFileTo (ext);
            }
        }
    }
    return result;
}

int32_t CAnalyzerIF::changeCueInFile (const juce::String& audioPath, const juce::String& datPath, const CueRecordList& cues,
                                      bool add)
{
    // Checked before the lock: anything but one writable cue gives -1 without opening a file.
    if (! oneWritableCue (cues))
        return -1;
    const MusicAnalyzeFileScopedLock fileLock;
    int32_t handle = 0;
    auto r = openOwnDat (audioPath, datPath, true, handle);
    if (r != 0)
        return r;
    const auto value = cues.records[0].toCueValue();
    // A nonzero hot cue number picks the hot list, otherwise the memory list, where adding goes
    // through setMemoryCue.
    if (value.hotCueNumber != 0)
        r = add ? store().addHotCue (handle, value) : store().removeHotCue (handle, value);
    else
        r = add ? store().setMemoryCue (handle, value) : store().removeMemoryCue (handle, value);
    // The file is written only when the change succeeded.
    if (r == 0)
        r = store().write (handle, false);
    store().close (handle);
    return r;
}

int32_t CAnalyzerIF::removeCueFromFile (const juce::String& audioPath, const juce::String& datPath, const CueRecordList& cues)
{
    return changeCueInFile (audioPath, datPath, cues, false);
}

int32_t CAnalyzerIF::addCueToFile (const juce::String& audioPath, const juce::String& datPath, const CueRecordList& cues)
{
    return changeCueInFile (audioPath, datPath, cues, true);
}

int32_t CAnalyzerIF::setBeatGridInFile (const juce::String& audioPath, const juce::String& datPath, const BeatEntry* entries,
                                        int32_t count, int16_t gridShift, bool pathCheck)
{
    const MusicAnalyzeFileScopedLock fileLock;
    int32_t handle = 0;
    // With pathCheck off the text test is skipped, but the stored path must still be readable.
    auto r = openOwnDat (audioPath, datPath, pathCheck, handle);
    if (r != 0)
        return r;
    r = store().setBeatGrid (handle, entries, count, gridShift);
    if (r == 0)
        r = store().write (handle, false);
    store().close (handle);
    return r;
}

int32_t CAnalyzerIF::readAnalysisSummary (const juce::String& audioPath, juce::String& datPath, AnalysisSummary& summary)
{
    const MusicAnalyzeFileScopedLock fileLock;
    // An empty datPath is filled in with the store's default path and handed back; no path test is
    // made.
    if (datPath.isEmpty())
        store().getAnalysisPath (analysisRoot(), audioPath, datPath, false, false, false);
    return readSummary (audioPath, datPath, summary, PathTest::none, nullptr, nullptr);
}

int32_t CAnalyzerIF::readAnalysisForExport (const juce::String& audioPath, const juce::String& datPath, AnalysisSummary& summary)
{
    summary = AnalysisSummary();
    // Returns -2 for an empty path before any file work; the stored path must match exactly.
    if (datPath.isEmpty())
        return -2;
    return readSummary (audioPath, datPath, summary, PathTest::exact, nullptr, nullptr);
}

int32_t CAnalyzerIF::readAnalysisWithCues (const juce::String& audioPath, const juce::String& datPath,
                                           AnalysisSummary& summary, CueRecordList& hotCues, CueRecordList& memoryCues)
{
    summary = AnalysisSummary();
    hotCues = CueRecordList();
    memoryCues = CueRecordList();
    if (datPath.isEmpty())
        return -2;
    // Applies the text test, then reads both cue lists; repairing an empty loop may rewrite the
    // file during the read.
    return readSummary (audioPath, datPath, summary, PathTest::text, &hotCues, &memoryCues);
}

// Unit 1000 is milliseconds, kept as they are, with 150ths at about 0.15 per millisecond, so 1000
// ms gives 150. Unit 0 gives zeros. Any other unit is a count per second: milliseconds are rounded
// up, and 150ths pass through for unit 150 or are scaled by 150 over the unit.
void CAnalyzerIF::convertTimeUnits (uint32_t value, uint16_t unit, uint32_t& milliseconds, uint32_t& position150)
{
    if (unit == 1000)
    {
        milliseconds = value;
        position150 = (uint32_t) (value / 6.666666666666667);
    }
    else if (unit == 0)
    {
        milliseconds = position150 = 0;
    }
    else
    {
        milliseconds = (uint32_t) std::ceil (value * (1000.0 / unit));
        position150 = unit == 150 ? value : value * 150u / unit;
    }
}
}
