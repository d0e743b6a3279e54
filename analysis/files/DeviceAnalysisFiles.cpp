/*
 * Reads and writes the tagged-section files of an analysis set: a .DAT whose seven sections follow
 * a fixed order after its TMAI header, and a .EXT whose sections are found by tag. Each reader
 * loads the whole file through loadChecked, which bounds its size and checks the TMAI header, then
 * walks sections by their big-endian header and total lengths. Writers build a complete image in
 * memory, append sections in file order, patch the TMAI total with finishTmai last and only then
 * call writeImage, so a failure before that step writes nothing.
 */
#include "analysis/files/DeviceAnalysisFiles.h"

#include "analysis/files/DeviceAnalysisPath.h"
#include "analysis/files/Utf16Text.h"
#include "app/core/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

using common::readU16BE;
using common::readU32BE;
using common::writeU16BE;
using common::writeU32BE;

namespace analyzer
{
namespace
{
using Bytes = std::vector<uint8_t>;

// Reads four bytes at p; callers must first make sure that many remain.
bool tagIs (const uint8_t* p, const char* tag) { return std::memcmp (p, tag, 4) == 0; }

// Each section starts with 12 bytes: the four-byte tag, then header and total length, both
// big-endian.
void appendHeader (Bytes& out, const char* tag, uint32_t headerLength, uint32_t totalLength)
{
    const auto at = out.size();
    out.resize (at + 12);
    std::memcpy (out.data() + at, tag, 4);
    writeU32BE (out.data() + at + 4, headerLength);
    writeU32BE (out.data() + at + 8, totalLength);
}

void appendU16 (Bytes& out, uint32_t v) { const auto at = out.size(); out.resize (at + 2); writeU16BE (out.data() + at, v); }
void appendU32 (Bytes& out, uint32_t v) { const auto at = out.size(); out.resize (at + 4); writeU32BE (out.data() + at, v); }

// The whole file at path, checked as the format requires (see the header). For an .EXT chain
// the bytes after the first file are dropped.
bool loadChecked (const juce::String& path, bool extensionRules, Bytes& out)
{
    // Relative paths are refused before the file is touched.
    if (! juce::File::isAbsolutePath (path))
        return false;
    const juce::File file (path);
    const auto size = file.getSize();
    // A file of 27 bytes or fewer cannot hold the 28-byte TMAI header read below.
    if (! file.existsAsFile() || size <= 27 || size > MAX_ANALYSIS_FILE_SIZE)
        return false;
    juce::MemoryBlock block;
    try
    {
        // Comparing with the earlier size refuses a file whose length changed between the two
        // reads.
        if (! file.loadFileAsData (block) || int64_t (block.getSize()) != size)
            return false;
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory while loading counts as a failed load, not an exception for the
        // caller.
        return false;
    }
    const auto* p = static_cast<const uint8_t*> (block.getData());
    const auto length = uint64_t (block.getSize());
    // The TMAI header length must be exactly 28.
    if (! tagIs (p, "TMAI") || readU32BE (p + 4) != 28)
        return false;
    const uint64_t total = readU32BE (p + 8);
    if (total < 28 || total > length)
        return false;

    // Extra bytes are allowed only in an .EXT and only when they are whole TMAI files: length 300
    // with total 100, followers of 120 and 80 give sum 200 and 300 - 200 = 100, so it is accepted.
    if (total != length)
    {
        if (! extensionRules)
            return false;
        uint64_t position = total, sum = 0;
        bool accepted = false;
        while (! accepted && length - position >= 29 && tagIs (p + position, "TMAI") && readU32BE (p + position + 4) == 28)
        {
            const uint64_t next = readU32BE (p + position + 8);
            // A follower with a total below 28 or reaching past the end stops the walk and the
            // file is refused.
            if (next < 28 || position + next > length)
                break;
            sum += next;
            position += next;
            accepted = total == length - sum;
        }
        if (! accepted)
            return false;
    }
    // Only the first file's bytes are kept, so later walks end exactly at its declared total.
    out.assign (p, p + total);
    return true;
}

struct SectionAt
{
    size_t offset = 0;
    uint32_t headerLength = 0;
    uint32_t totalLength = 0;
    // Never wraps for sections that passed the checks, which require the total to be at least the
    // header.
    uint32_t payload() const { return totalLength - headerLength; }
};

// The fixed .DAT chain: TPTH, TVBR, TQTZ, TWAV, TWV2, TCOB, TCOB, each holding at least its
// header and ending inside the file.
bool walkDatChain (const Bytes& file, SectionAt (&sections)[7])
{
    // Each entry names the minimum header length for that tag, so the fixed fields read later lie
    // inside the header.
    static const struct { const char* tag; uint32_t header; } chain[7] = {
        { "TPTH", 16 }, { "TVBR", 16 }, { "TQTZ", 24 }, { "TWAV", 20 }, { "TWV2", 20 }, { "TCOB", 24 }, { "TCOB", 24 } };
    size_t position = 28;
    for (int i = 0; i < 7; ++i)
    {
        // position never exceeds file.size(), since each step adds at most what is left, so the
        // subtraction cannot wrap.
        if (file.size() - position < chain[i].header || ! tagIs (file.data() + position, chain[i].tag))
            return false;
        SectionAt s { position, readU32BE (file.data() + position + 4), readU32BE (file.data() + position + 8) };
        // A section whose total overruns the file or is shorter than its header is refused.
        if (s.headerLength < chain[i].header || s.totalLength < s.headerLength || s.totalLength > file.size() - position)
            return false;
        sections[i] = s;
        position += s.totalLength;
    }
    return true;
}

// The section with tag after the TMAI header of a loaded .EXT; the rest of the file must walk
// cleanly to its end.
bool findExtSection (const Bytes& file, const char* tag, uint32_t minimumHeader, SectionAt& found)
{
    size_t position = 28;
    // findSection leaves position at the tagged section, or at the end when the tag is absent,
    // which is refused here.
    if (findSection (file.size(), position, file.data(), nullptr, tag) != 0 || position >= file.size())
        return false;
    SectionAt s { position, readU32BE (file.data() + position + 4), readU32BE (file.data() + position + 8) };
    // The header must hold the fixed fields the readers take from it.
    if (s.headerLength < minimumHeader)
        return false;
    size_t rest = position + s.totalLength;
    // The sections after the found one must also walk cleanly to exactly the end of the file.
    if (findSection (file.size(), rest, file.data(), nullptr, nullptr) != 0 || rest != file.size())
        return false;
    found = s;
    return true;
}

// Colour takes the top three bits and height the low five: colour 5, height 10 gives 5 * 32 + 10 =
// 170, which decodePoint splits back into 10 and 5.
uint8_t encodePoint (const WavePoint& p) { return static_cast<uint8_t> ((p.colour & 7) * 32 + (p.height & 0x1F)); }
WavePoint decodePoint (uint8_t b) { return { static_cast<uint8_t> (b & 0x1F), static_cast<uint8_t> ((b >> 5) & 7) }; }

bool appendCueEntry (Bytes& out, const CueEntry& e)
{
    // Entries with time unit 0, a loop with out time 0 or a type above 2 are refused; type 0 is
    // written.
    if (e.timeUnit == 0 || (e.type == 2 && e.outTime == 0) || e.type > 2)
        return false;
    // Entries are written as 56 bytes: the 12-byte header plus 16 bytes of fields makes the
    // 28-byte header, then type, fixed29, unit and six 32-bit times.
    appendHeader (out, "TCPT", CueEntry::HEADER_LENGTH, CueEntry::TOTAL_LENGTH);
    appendU16 (out, e.fixed12);
    appendU16 (out, e.hotCueNumber);
    appendU32 (out, e.status);
    appendU16 (out, e.fixed20);
    appendU16 (out, e.fixed22);
    appendU16 (out, e.previousIndex);
    appendU16 (out, e.nextIndex);
    out.push_back (e.type);
    out.push_back (e.fixed29);
    appendU16 (out, e.timeUnit);
    for (auto v : { e.inTime, e.outTime, e.inFrame75, e.outFrame75, e.inBytePosition, e.outBytePosition })
        appendU32 (out, v);
    return true;
}

bool appendCueList (Bytes& out, uint16_t kind, const std::vector<CueEntry>& entries, bool linkedFirstAndLast)
{
    // The entry count must fit the 16-bit count field; 24 + 56 * 65535 also fits the 32-bit total.
    if (entries.size() > 0xFFFF)
        return false;
    const auto n = static_cast<uint32_t> (entries.size());
    appendHeader (out, "TCOB", 24, 24 + 56 * n);
    appendU16 (out, 0);
    appendU16 (out, kind);
    appendU16 (out, 0);
    appendU16 (out, n);
    // A linked list with entries gets first index 0 and last n - 1; the hot list and empty lists
    // get 0xFFFF. Entry links are written as stored, not recomputed.
    appendU16 (out, (linkedFirstAndLast && n > 0) ? 0 : 0xFFFF);
    appendU16 (out, (linkedFirstAndLast && n > 0) ? n - 1 : 0xFFFF);
    // A refused entry fails the whole list; the bytes already appended remain, but every caller
    // then abandons the image.
    for (const auto& e : entries)
        if (! appendCueEntry (out, e))
            return false;
    return true;
}

bool appendPath (Bytes& out, const juce::String& audioPath)
{
    const auto units = Utf16Text::fromString (audioPath);
    // The byte length counts a terminating zero unit: a two-unit path gives (2 + 1) * 2 = 6 bytes
    // and a section total of 22.
    const auto pathLength = (units.size() + 1) * 2;
    if (pathLength > 0xFFFF)
        return false;
    appendHeader (out, "TPTH", 16, uint32_t (16 + pathLength));
    appendU16 (out, 0);
    appendU16 (out, uint32_t (pathLength));
    for (auto u : units)
        appendU16 (out, u);
    appendU16 (out, 0);
    return true;
}

void appendTmai (Bytes& out)
{
    appendHeader (out, "TMAI", 28, 0);        // total set by finishTmai
    // Six 16-bit fields and one 32-bit zero fill the header to 12 + 12 + 4 = 28 bytes.
    for (uint32_t v : { 0u, 1u, 1u, 0u, 1u, 0u })
        appendU16 (out, v);
    appendU32 (out, 0);
}

bool finishTmai (Bytes& image)
{
    // The total field is 32 bits, so larger images cannot be described.
    if (image.size() > 0xFFFFFFFFu)
        return false;
    writeU32BE (image.data() + 8, uint32_t (image.size()));
    return true;
}

void appendWv3 (Bytes& out, const WavePoint* points, uint32_t count, uint16_t fixed12 = 0, uint16_t fixed20 = 150, uint16_t fixed22 = 0)
{
    // One byte per point; the fields that follow put the step 1 at offset 14 and the 32-bit count
    // at 16, where readWv3Section looks for them.
    appendHeader (out, "TWV3", 24, 24 + count);
    appendU16 (out, fixed12);
    appendU16 (out, 1);
    appendU32 (out, count);
    appendU16 (out, fixed20);
    appendU16 (out, fixed22);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back (encodePoint (points[i]));
}

void appendKey (Bytes& out, const KeyEntry* entries, uint16_t count, uint16_t fixed12 = 0, uint16_t fixed18 = 0)
{
    // Twelve bytes per entry; the entry size 12 sits at offset 14 and the count at 16, as
    // readKeySection expects.
    appendHeader (out, "TKEY", 20, 20 + 12u * count);
    appendU16 (out, fixed12);
    appendU16 (out, 12);
    appendU16 (out, count);
    appendU16 (out, fixed18);
    for (uint16_t i = 0; i < count; ++i)
    {
        appendU32 (out, entries[i].first);
        // The middle four bytes of each entry are copied unchanged.
        out.insert (out.end(), entries[i].carried, entries[i].carried + 4);
        appendU32 (out, entries[i].last);
    }
}

// Step 5 of every writer: the target must be inside an analysis folder, exist (created with its
// folders when missing), and have room for the new bytes.
int32_t writeImage (const juce::File& target, const Bytes& image, const AnalysisVolume& volume)
{
    // Targets outside an analysis folder are refused before anything is created.
    if (! DeviceAnalysisPath::isInsideAnalysisFolder (target))
        return -1;
    // A missing target is created, with its folders, before the free-space check; a later failure
    // can leave it empty.
    if (! target.existsAsFile() && ! target.create().wasOk())
        return -1;
    // Free space equal to the image size is too little; it must be strictly larger.
    if (volume.bytesFree (target) <= int64_t (image.size()))
        return -1;
    return volume.replaceContents (target, image.data(), image.size()) ? 0 : -1;
}

// Replaces the section with tag (or adds one at the end) of the .EXT at path; build appends the
// new section, given the old section's header bytes (nullptr when there was none).
template <typename Build>
int32_t replaceExtSection (const juce::String& path, const char* tag, uint32_t minimumHeader,
                           const AnalysisVolume& volume, Build&& build)
{
    // A relative path becomes the default File, which the next check refuses.
    const juce::File target (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    if (target == juce::File() || ! DeviceAnalysisPath::isInsideAnalysisFolder (target))
        return -1;
    Bytes file;
    if (! loadChecked (path, true, file))
        return -1;

    // The new image starts with a copy of the 28-byte TMAI header, whose total finishTmai patches
    // at the end.
    Bytes image (file.begin(), file.begin() + 28);
    size_t position = 28;
    // Every section before the tagged one is copied into image, so the new section lands in the
    // old one's place.
    if (findSection (file.size(), position, file.data(), &image, tag) != 0)
        return -1;
    const uint8_t* old = nullptr;
    if (position < file.size())
    {
        // The old header must be long enough for the fixed fields build copies from it; position
        // then skips the old section.
        if (readU32BE (file.data() + position + 4) < minimumHeader)
            return -1;
        old = file.data() + position;
        position += readU32BE (file.data() + position + 8);
    }
    // old points into file, which stays alive until this function returns.
    if (! build (image, old))
        return -1;
    // Sections after the replaced one are copied and must reach exactly the end of the file.
    if (findSection (file.size(), position, file.data(), &image, nullptr) != 0 || position != file.size())
        return -1;
    if (! finishTmai (image))
        return -1;
    return writeImage (target, image, volume);
}
}

int32_t findSection (size_t fileLength, size_t& position, const uint8_t* file, std::vector<uint8_t>* copyTarget, const char* tag)
{
    while (position < fileLength)
    {
        // A nested TMAI, or fewer than 12 bytes left, ends the walk with -1.
        if (fileLength - position < 12 || tagIs (file + position, "TMAI"))
            return -1;
        const auto headerLength = readU32BE (file + position + 4);
        const auto totalLength = readU32BE (file + position + 8);
        if (headerLength < 12 || totalLength < headerLength || totalLength > fileLength - position)
            return -1;
        // Returns with position at the tagged section, which is not copied.
        if (tag != nullptr && tagIs (file + position, tag))
            return 0;
        if (copyTarget != nullptr)
            copyTarget->insert (copyTarget->end(), file + position, file + position + totalLength);
        position += totalLength;
    }
    // Each step keeps position at or below fileLength, so this is -1 only when position started
    // past the end.
    return position == fileLength ? 0 : -1;
}

int32_t readVbrFromDat (const juce::String& datPath, uint32_t* index, int32_t capacity, uint32_t& sampleTotal)
{
    Bytes file;
    SectionAt chain[7];
    // The caller's buffer must hold all 400 index values.
    if (index == nullptr || capacity < 400 || ! loadChecked (datPath, false, file) || ! walkDatChain (file, chain))
        return -1;
    const auto& s = chain[1];
    const auto* p = file.data() + s.offset + s.headerLength;
    // A payload of 1604 bytes is 400 index values of 4 bytes followed by the sample total.
    if (s.payload() == 1604)
    {
        for (int i = 0; i < 400; ++i)
            index[i] = readU32BE (p + 4 * i);
        sampleTotal = readU32BE (p + 1600);
        return 0;
    }
    // A payload of only 4 bytes holds just the sample total; the index is returned as zeros.
    if (s.payload() == 4)
    {
        std::fill (index, index + 400, 0u);
        sampleTotal = readU32BE (p);
        return 0;
    }
    return -1;
}

namespace
{
// The points of a TWAV or TWV2 section of a .DAT: count from the header, stepping by the stored
// bytes per entry, all inside the section.
int32_t readDatPreview (const juce::String& datPath, int which, int32_t capacity, int32_t& count,
                        const std::function<void (int32_t, uint8_t)>& take, bool wanted)
{
    Bytes file;
    SectionAt chain[7];
    if (! loadChecked (datPath, false, file) || ! walkDatChain (file, chain))
        return -1;
    const auto& s = chain[which];
    const auto* h = file.data() + s.offset;
    // TWAV and TWV2 keep their entry count at offset 14 and bytes per entry at 16.
    const uint32_t entries = readU16BE (h + 14);
    const uint32_t step = readU16BE (h + 16);
    // Every entry must lie inside the payload; a step of 0 with entries is refused.
    if (entries > 0 && (step == 0 || uint64_t (entries) * step > s.payload()))
        return -1;
    count = int32_t (entries);
    // With wanted false only the stored count is reported, so a caller can size its buffer and
    // call again.
    if (wanted)
    {
        // A negative capacity takes nothing; only the first byte of each step-sized entry is
        // passed on.
        count = std::min<int32_t> (count, std::max<int32_t> (capacity, 0));
        for (int32_t i = 0; i < count; ++i)
            take (i, h[s.headerLength + uint64_t (i) * step]);
    }
    return 0;
}
}

int32_t readWavePreviewFromDat (const juce::String& datPath, WavePoint* points, int32_t capacity, int32_t& count)
{
    // Indexes 3 and 4 of the .DAT chain are TWAV and TWV2.
    return readDatPreview (datPath, 3, capacity, count, [points] (int32_t i, uint8_t b) { points[i] = decodePoint (b); },
                           points != nullptr);
}

int32_t readTinyPreviewFromDat (const juce::String& datPath, uint8_t* bytes, int32_t capacity, int32_t& count)
{
    return readDatPreview (datPath, 4, capacity, count, [bytes] (int32_t i, uint8_t b) { bytes[i] = b; }, bytes != nullptr);
}

int32_t readKeySection (const juce::String& extPath, KeyEntry* entries, int32_t capacity, uint16_t& count)
{
    Bytes file;
    SectionAt s;
    if (! loadChecked (extPath, true, file) || ! findExtSection (file, "TKEY", 20, s))
        return -1;
    const auto* h = file.data() + s.offset;
    const uint16_t n = readU16BE (h + 16);
    // The stored entry size must be 12 and all n entries must fit in the payload.
    if (readU16BE (h + 14) != 12 || 12ull * n > s.payload())
        return -1;
    count = n;
    if (entries != nullptr)
    {
        // count becomes the number actually copied, at most capacity, with a negative capacity
        // counting as 0.
        count = static_cast<uint16_t> (std::min<int32_t> (n, std::max<int32_t> (capacity, 0)));
        for (uint16_t i = 0; i < count; ++i)
        {
            const auto* e = h + s.headerLength + 12u * i;
            entries[i].first = readU32BE (e);
            std::memcpy (entries[i].carried, e + 4, 4);
            entries[i].last = readU32BE (e + 8);
        }
    }
    return 0;
}

int32_t readWv3Section (const juce::String& extPath, WavePoint* points, int32_t capacity, uint32_t& count)
{
    Bytes file;
    SectionAt s;
    if (! loadChecked (extPath, true, file) || ! findExtSection (file, "TWV3", 24, s))
        return -1;
    const auto* h = file.data() + s.offset;
    const uint32_t step = readU16BE (h + 14);
    const uint32_t n = readU32BE (h + 16);
    // Every point must lie inside the payload; a step of 0 with points is refused.
    if (n > 0 && (step == 0 || uint64_t (n) * step > s.payload()))
        return -1;
    count = n;
    if (points != nullptr)
    {
        count = std::min<uint32_t> (n, uint32_t (std::max<int32_t> (capacity, 0)));
        for (uint32_t i = 0; i < count; ++i)
            points[i] = decodePoint (h[s.headerLength + uint64_t (i) * step]);
    }
    return 0;
}

int32_t writeDeviceDatFile (const juce::String& libraryDatPath, const juce::File& deviceDat,
                            const juce::String& deviceAudioPath, const std::vector<CueEntry>& hotCues,
                            const std::vector<CueEntry>& memoryCues, const BeatGridData& beatGrid,
                            const AnalysisVolume& volume)
{
    if (! juce::File::isAbsolutePath (libraryDatPath) || ! juce::File (libraryDatPath).existsAsFile()
        || ! DeviceAnalysisPath::isInsideAnalysisFolder (deviceDat))
        return -1;

    // The full 400-value index is always read and written, even when the library file held only a
    // sample total.
    uint32_t index[400] = {};
    uint32_t sampleTotal = 0;
    int32_t waveCount = 0, tinyCount = 0;
    // The preview counts are asked first so each buffer can be sized before the second read fills
    // it.
    if (readVbrFromDat (libraryDatPath, index, 400, sampleTotal) != 0
        || readWavePreviewFromDat (libraryDatPath, nullptr, 0, waveCount) != 0
        || readTinyPreviewFromDat (libraryDatPath, nullptr, 0, tinyCount) != 0)
        return -1;
    std::vector<WavePoint> wave (static_cast<size_t> (waveCount));
    std::vector<uint8_t> tiny (static_cast<size_t> (tinyCount));
    if (readWavePreviewFromDat (libraryDatPath, wave.data(), waveCount, waveCount) != 0
        || readTinyPreviewFromDat (libraryDatPath, tiny.data(), tinyCount, tinyCount) != 0)
        return -1;
    // Keeps 24 + 8 * beats within the 32-bit TQTZ total.
    if (beatGrid.beats.size() > (0xFFFFFFFFu - 24) / 8)
        return -1;

    Bytes image;
    try
    {
        appendTmai (image);
        if (! appendPath (image, deviceAudioPath))
            return -1;

        // TVBR total 1620 is the 16-byte header plus 400 four-byte values plus the sample total.
        appendHeader (image, "TVBR", 16, 1620);
        appendU16 (image, 0);
        appendU16 (image, 0);
        for (auto v : index)
            appendU32 (image, v);
        appendU32 (image, sampleTotal);

        const auto beats = static_cast<uint32_t> (beatGrid.beats.size());
        appendHeader (image, "TQTZ", 24, 24 + 8 * beats);
        appendU16 (image, 0);
        appendU16 (image, 0);
        appendU16 (image, 8);
        // The grid shift is written as its low 16 bits.
        appendU16 (image, uint16_t (beatGrid.gridShift));
        appendU32 (image, beats);
        for (const auto& b : beatGrid.beats)
        {
            appendU16 (image, b.beatNumber);
            appendU16 (image, b.tempo);
            appendU32 (image, b.time);
        }

        appendHeader (image, "TWAV", 20, 20 + uint32_t (wave.size()));
        appendU16 (image, 0);
        // The point count came from a 16-bit field, so it fits this one.
        appendU16 (image, uint32_t (wave.size()));
        appendU16 (image, 1);
        appendU16 (image, 0);
        for (const auto& p : wave)
            image.push_back (encodePoint (p));

        appendHeader (image, "TWV2", 20, 20 + uint32_t (tiny.size()));
        appendU16 (image, 0);
        appendU16 (image, uint32_t (tiny.size()));
        appendU16 (image, 1);
        appendU16 (image, 0);
        image.insert (image.end(), tiny.begin(), tiny.end());

        // The hot list is written unlinked, the memory list with first and last index set.
        if (! appendCueList (image, 1, hotCues, false) || ! appendCueList (image, 0, memoryCues, true))
            return -1;
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }
    if (! finishTmai (image))
        return -1;
    return writeImage (deviceDat, image, volume);
}

int32_t writeExtAnalysisFile (const juce::String& libraryExtPath, const juce::File& deviceExt,
                              const juce::String& deviceAudioPath, const AnalysisVolume& volume)
{
    if (! juce::File::isAbsolutePath (libraryExtPath) || ! juce::File (libraryExtPath).existsAsFile()
        || ! DeviceAnalysisPath::isInsideAnalysisFolder (deviceExt))
        return -1;

    uint32_t pointCount = 0;
    // First call only counts the points; the second fills a buffer of that size, its capacity
    // capped to what int32_t holds.
    if (readWv3Section (libraryExtPath, nullptr, 0, pointCount) != 0)
        return -1;
    std::vector<WavePoint> points;
    std::vector<KeyEntry> keys;
    uint16_t keyCount = 0;
    try
    {
        points.resize (pointCount);
        if (readWv3Section (libraryExtPath, points.data(), int32_t (std::min<uint32_t> (pointCount, 0x7FFFFFFF)), pointCount) != 0)
            return -1;
        points.resize (pointCount);
        // TKEY is optional: when it is missing or unreadable the new file simply has none.
        if (readKeySection (libraryExtPath, nullptr, 0, keyCount) == 0 && keyCount > 0)
        {
            keys.resize (keyCount);
            if (readKeySection (libraryExtPath, keys.data(), keyCount, keyCount) != 0)
                return -1;
        }
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }

    Bytes image;
    try
    {
        appendTmai (image);
        if (! appendPath (image, deviceAudioPath))
            return -1;
        appendWv3 (image, points.data(), uint32_t (points.size()));
        if (! keys.empty())
            appendKey (image, keys.data(), static_cast<uint16_t> (keys.size()));

        // Sections of the device file that this system does not make are kept after the new ones.
        Bytes existing;
        // The old device file is loaded without .EXT chain rules; when it cannot be loaded,
        // nothing of it is kept.
        if (deviceExt.existsAsFile() && loadChecked (deviceExt.getFullPathName(), false, existing))
        {
            size_t position = 28;
            // The walk stops quietly at the first malformed section, keeping the sections before
            // it.
            while (existing.size() - position >= 12)
            {
                const auto* h = existing.data() + position;
                const auto headerLength = readU32BE (h + 4);
                const auto totalLength = readU32BE (h + 8);
                if (tagIs (h, "TMAI") || headerLength < 12 || totalLength < headerLength || totalLength > existing.size() - position)
                    break;
                // TPTH, TWV3 and TKEY are dropped because the new image already carries fresh
                // ones.
                if (! tagIs (h, "TPTH") && ! tagIs (h, "TWV3") && ! tagIs (h, "TKEY"))
                    image.insert (image.end(), h, h + totalLength);
                position += totalLength;
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }
    if (! finishTmai (image))
        return -1;
    return writeImage (deviceExt, image, volume);
}

int32_t replaceKeySection (const juce::String& extPath, const KeyEntry* entries, int32_t count, const AnalysisVolume& volume)
{
    // count must fit the 16-bit count field, and entries must exist when count is positive.
    if (count < 0 || count > 0xFFFF || (count > 0 && entries == nullptr))
        return -1;
    return replaceExtSection (extPath, "TKEY", 20, volume, [&] (Bytes& image, const uint8_t* old)
    {
        // The old section's fixed12 and fixed18 values are kept; 0 is used when there was no old
        // section.
        appendKey (image, entries, static_cast<uint16_t> (count), old ? readU16BE (old + 12) : 0, old ? readU16BE (old + 18) : 0);
        return true;
    });
}

int32_t replaceWv3Section (const juce::String& extPath, const WavePoint* points, int32_t count, const AnalysisVolume& volume)
{
    if (count < 0 || (count > 0 && points == nullptr))
        return -1;
    return replaceExtSection (extPath, "TWV3", 24, volume, [&] (Bytes& image, const uint8_t* old)
    {
        // The old fixed12, fixed20 and fixed22 values are kept; without an old section they
        // default to 0, 150 and 0.
        appendWv3 (image, points, uint32_t (count), old ? readU16BE (old + 12) : 0, old ? readU16BE (old + 20) : 150,
                   old ? readU16BE (old + 22) : 0);
        return true;
    });
}
}
