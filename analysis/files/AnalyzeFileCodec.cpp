/*
 * Reads an analysis file into a MusicAnalyzeData image and writes an image back, section by
 * section in a fixed order: TMAI, TPTH, then, for the full chain, TVBR, TQTZ, TWAV, TWV2 and two
 * TCOB cue lists of TCPT entries. Reader and Writer wrap the stream and the caller's work buffer,
 * which holds every header and data chunk in turn, so it must span WORK_BUFFER_SIZE bytes. Each
 * section reader checks its tag, header length and total against the limit in Reader::end before
 * it touches the payload. Writing first recomputes the derived lengths and the file total. It then
 * writes every section into a hidden temporary file beside the target and renames that file over
 * the target only when all of it was written and flushed.
 */
#include "analysis/files/AnalyzeFileCodec.h"

#include "analysis/files/AnalyzeResult.h"
#include "analysis/files/AnalyzeStream.h"
#include "app/core/ByteOrder.h"
#include "platform/FileReplace.h"

#include <algorithm>
#include <cstring>
#include <new>

using common::readU16BE;
using common::readU32BE;
using common::writeU16BE;
using common::writeU32BE;
using common::writeU8;

namespace analyzer
{
namespace
{
// Compares exactly four bytes, so the tag in the file needs no terminator, and p must have four
// readable bytes.
bool hasTag (const uint8_t* p, const char* tag) { return std::memcmp (p, tag, 4) == 0; }

// Lays out the 12 bytes that every section opens with: the four-byte tag, then the header length
// and the total length as big-endian 32-bit values.
void putHeader (uint8_t* p, const char* tag, uint32_t headerLength, uint32_t totalLength)
{
    std::memcpy (p, tag, 4);
    writeU32BE (p + 4, headerLength);
    writeU32BE (p + 8, totalLength);
}

/*  Reading state: the stream, the end no section may pass (the smaller of the file size and the
    file header's total), and the work buffer.  */
struct Reader
{
    AnalyzeStream& in;
    uint8_t* work;
    // Set to the file size on open, then narrowed to the TMAI total once that header is checked;
    // skip and fits refuse anything that would reach past it.
    int64_t end = 0;

    int64_t position() const { return in.position; }

    int32_t readExact (void* dest, int32_t count)
    {
        return in.read (dest, count) == count ? 0 : result::FILE_IO;
    }

    // A count of zero returns at once without a seek; any other count is checked against end
    // before the stream moves, so a refused skip leaves the position unchanged.
    int32_t skip (int64_t count)
    {
        if (count == 0) return 0;
        if (position() + count > end) return result::FILE_IO;
        return in.seek (count, 2) < 0 ? result::FILE_IO : 0;
    }

    // Reads the first headerSize bytes of a section into the work buffer and checks its tag;
    // gives the section's header and total lengths.
    int32_t readSectionHeader (const char* tag, int32_t headerSize, uint32_t& headerLength, uint32_t& totalLength)
    {
        if (readExact (work, headerSize) != 0) return result::FILE_IO;
        if (! hasTag (work, tag)) return result::MISSING_TAG;
        headerLength = readU32BE (work + 4);
        totalLength = readU32BE (work + 8);
        return 0;
    }

    // The common header checks of a section that starts at start and has just had headerSize
    // bytes read: its header length must be the one the format gives, its total must hold the
    // header and must not run past the end.
    bool fits (int64_t start, uint32_t headerLength, uint32_t totalLength, uint32_t expectedHeader) const
    {
        // Sums in 64 bits so a total near 4 GiB cannot wrap. Example: a section at 100 with total
        // 40 and end 130 reaches 140 and fails; with total 30 it ends exactly at 130 and passes.
        return headerLength == expectedHeader && totalLength >= headerLength && start + int64_t (totalLength) <= end;
    }
};

// The path is stored as big-endian UTF-16 units after a 16-byte header; its byte length must equal
// total minus header and be even, so a total of 26 gives a pathLength of 10, which is five units.
int32_t readPath (Reader& r, MusicAnalyzeData::PathSection& s)
{
    const auto start = r.position();
    if (const auto rc = r.readSectionHeader ("TPTH", 16, s.headerLength, s.totalLength); rc != 0) return rc;
    s.fixed12 = readU16BE (r.work + 12);
    s.pathLength = readU16BE (r.work + 14);
    if (! r.fits (start, s.headerLength, s.totalLength, 16) || s.totalLength - s.headerLength != s.pathLength
        || (s.pathLength & 1) != 0)
        return result::FILE_IO;

    // pathLength is 16-bit and has already been matched against a total that fits inside end, so
    // this allocation is bounded by the file.
    std::vector<uint8_t> bytes (s.pathLength);
    if (s.pathLength > 0 && r.readExact (bytes.data(), s.pathLength) != 0) return result::FILE_IO;
    s.path.clear();
    // Conversion stops at the first zero unit and drops the units after it from path, but
    // pathLength keeps the stored size, and writePath pads back to it with zeros.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    {
        const auto unit = static_cast<char16_t> (readU16BE (bytes.data() + i));
        if (unit == 0) break;
        s.path.push_back (unit);
    }
    return 0;
}

// The payload after the 16-byte header is read by its size: 4 is a sample total alone (the index
// keeps what s already held), 1600 is an index alone, and 1604 is both. Any other size zeroes the
// index and the total and skips the payload; a payload of 1700 is first read as an index, which is
// then discarded, and its last 100 bytes are skipped.
int32_t readSeekIndex (Reader& r, MusicAnalyzeData::SeekIndexSection& s)
{
    const auto start = r.position();
    if (const auto rc = r.readSectionHeader ("TVBR", 16, s.headerLength, s.totalLength); rc != 0) return rc;
    s.fixed12 = readU16BE (r.work + 12);
    s.fixed14 = readU16BE (r.work + 14);
    if (! r.fits (start, s.headerLength, s.totalLength, 16)) return result::FILE_IO;

    const auto payload = s.payloadSize();
    uint32_t consumed = 0;
    if (payload >= 1600)
    {
        if (r.readExact (r.work, 1600) != 0) return result::FILE_IO;
        for (int i = 0; i < s.ENTRIES; ++i)
            s.index[size_t (i)] = readU32BE (r.work + 4 * i);
        consumed = 1600;
    }
    if (payload == 4 || payload == 1604)
    {
        if (r.readExact (r.work, 4) != 0) return result::FILE_IO;
        s.sampleTotal = readU32BE (r.work);
        return 0;
    }
    if (payload == 1600)
        return 0;

    s.index.fill (0);
    s.sampleTotal = 0;
    return r.skip (payload - consumed);
}

int32_t readBeatGrid (Reader& r, MusicAnalyzeData::BeatGridSection& s)
{
    const auto start = r.position();
    if (const auto rc = r.readSectionHeader ("TQTZ", 24, s.headerLength, s.totalLength); rc != 0) return rc;
    s.fixed12 = readU16BE (r.work + 12);
    s.fixed14 = readU16BE (r.work + 14);
    s.entrySize = readU16BE (r.work + 16);
    // The 16 bits are reinterpreted as a signed value; writeBeatGrid casts them back, so the bits
    // round-trip unchanged.
    s.gridShift = static_cast<int16_t> (readU16BE (r.work + 18));
    s.beatCount = readU32BE (r.work + 20);
    // The total must be exactly 24 plus 8 per beat, computed in 64 bits; since fits already kept
    // the total within end, beatCount cannot ask for more beats than the file holds. Example: 3
    // beats need a total of 48.
    if (! r.fits (start, s.headerLength, s.totalLength, 24) || s.entrySize != 8
        || uint64_t (s.totalLength) != 24 + 8 * uint64_t (s.beatCount))
        return result::FILE_IO;

    // Reserving up front turns an allocation failure into NO_MEMORY instead of an exception
    // leaving the reader.
    try
    {
        s.beats.clear();
        s.beats.reserve (s.beatCount);
    }
    catch (const std::bad_alloc&)
    {
        return result::NO_MEMORY;
    }
    // 2048 / 8 gives 256 beats per read; each beat is a 16-bit beat number, a 16-bit tempo and a
    // 32-bit time.
    constexpr uint32_t chunk = AnalyzeFileCodec::WORK_BUFFER_SIZE / 8;
    for (uint32_t done = 0; done < s.beatCount;)
    {
        const auto n = std::min (chunk, s.beatCount - done);
        if (r.readExact (r.work, int32_t (n * 8)) != 0) return result::FILE_IO;
        for (uint32_t i = 0; i < n; ++i)
        {
            const auto* p = r.work + 8 * i;
            s.beats.push_back ({ readU16BE (p), readU16BE (p + 2), readU32BE (p + 4) });
        }
        done += n;
    }
    return 0;
}

// Unlike the other readers, this one always resizes points to the expected count and zero-fills it
// first. The payload is read only when its size equals that count exactly; otherwise it is
// skipped, and the preview stays all zeros while its header fields keep what the file said.
int32_t readPreview (Reader& r, MusicAnalyzeData::PreviewSection& s, const char* tag, uint32_t points)
{
    const auto start = r.position();
    if (const auto rc = r.readSectionHeader (tag, 20, s.headerLength, s.totalLength); rc != 0) return rc;
    s.fixed12 = readU16BE (r.work + 12);
    s.entryCount = readU16BE (r.work + 14);
    s.bytesPerEntry = readU16BE (r.work + 16);
    if (! r.fits (start, s.headerLength, s.totalLength, 20)) return result::FILE_IO;

    s.points.assign (points, 0);
    if (s.payloadSize() == points)
        return r.readExact (s.points.data(), int32_t (points));
    return r.skip (s.payloadSize());
}

// Entries are measured against the end of their own list, not the file, so an entry cannot spill
// past its TCOB; the 28-byte header is followed by a 28-byte body read as a second block.
int32_t readCueEntry (Reader& r, CueEntry& e, int64_t listEnd)
{
    const auto start = r.position();
    if (const auto rc = r.readSectionHeader ("TCPT", 28, e.headerLength, e.totalLength); rc != 0) return rc;
    e.fixed12 = readU16BE (r.work + 12);
    e.hotCueNumber = readU16BE (r.work + 14);
    e.status = readU32BE (r.work + 16);
    e.fixed20 = readU16BE (r.work + 20);
    e.fixed22 = readU16BE (r.work + 22);
    e.previousIndex = readU16BE (r.work + 24);
    e.nextIndex = readU16BE (r.work + 26);
    // Only a minimum total is required: an entry with a total of 64 passes here, and the 8 bytes
    // past the known layout are skipped below.
    if (e.headerLength != CueEntry::HEADER_LENGTH || e.totalLength < CueEntry::TOTAL_LENGTH
        || start + int64_t (e.totalLength) > listEnd)
        return result::FILE_IO;

    if (r.readExact (r.work, 28) != 0) return result::FILE_IO;
    const auto* p = r.work;
    e.type = p[0];
    e.fixed29 = p[1];
    e.timeUnit = readU16BE (p + 2);
    e.inTime = readU32BE (p + 4);
    e.outTime = readU32BE (p + 8);
    e.inFrame75 = readU32BE (p + 12);
    e.outFrame75 = readU32BE (p + 16);
    e.inBytePosition = readU32BE (p + 20);
    e.outBytePosition = readU32BE (p + 24);
    // Bytes beyond the 56 this system knows are skipped; the entry is written back as 56 bytes,
    // so its total must say so for the list's total to match what is written.
    const auto rest = e.totalLength - CueEntry::TOTAL_LENGTH;
    e.totalLength = CueEntry::TOTAL_LENGTH;
    return r.skip (rest);
}

// The kind is checked before any length, so a list of the wrong kind gives WRONG_CUE_KIND even
// when its lengths are also broken.
int32_t readCueList (Reader& r, CueList& list, uint16_t expectedKind)
{
    const auto start = r.position();
    uint32_t headerLength = 0, totalLength = 0;
    if (const auto rc = r.readSectionHeader ("TCOB", 24, headerLength, totalLength); rc != 0) return rc;
    const auto fixed12 = readU16BE (r.work + 12);
    const auto kind = readU16BE (r.work + 14);
    const auto marker = readU16BE (r.work + 16);
    const auto count = readU16BE (r.work + 18);
    const auto firstIndex = readU16BE (r.work + 20);
    const auto lastIndex = readU16BE (r.work + 22);
    if (kind != expectedKind) return result::WRONG_CUE_KIND;
    // The header length plus count fixed-size entries must fit the total, computed in 64 bits,
    // which also caps the allocation below by what the file holds.
    if (! r.fits (start, headerLength, totalLength, CueList::HEADER_LENGTH)
        || uint64_t (headerLength) + uint64_t (count) * CueEntry::TOTAL_LENGTH > totalLength)
        return result::FILE_IO;

    // The list is reset before any entry is read, so after a later failure it holds its header
    // fields but no entries.
    list = CueList::makeEmpty (kind);
    list.headerLength = headerLength;
    list.totalLength = totalLength;
    list.fixed12 = fixed12;
    list.marker = marker;
    list.entryCount = count;
    list.firstIndex = firstIndex;
    list.lastIndex = lastIndex;

    const auto listEnd = start + int64_t (totalLength);
    std::vector<CueEntry> entries;
    try
    {
        entries.resize (count);
    }
    catch (const std::bad_alloc&)
    {
        return result::NO_MEMORY;
    }
    for (auto& e : entries)
        if (const auto rc = readCueEntry (r, e, listEnd); rc != 0)
            return rc;
    // After the last entry the stream must sit exactly at the list's end; bytes left over inside
    // the list, beyond its entries, fail the read.
    if (r.position() != listEnd)
        return result::FILE_IO;

    // Hot cues numbered 1 to 3 fill room in file order while HOT_ROOM allows; numbers outside that
    // range and any overflow go to extras, also in file order, and no links are followed.
    if (kind == CueList::KIND_HOT)
    {
        for (const auto& e : entries)
        {
            if (e.hotCueNumber >= 1 && e.hotCueNumber <= 3 && list.size < CueList::HOT_ROOM)
                list.room[size_t (list.size++)] = e;
            else
                list.extras.push_back (e);
        }
        return 0;
    }

    if (count == 0)
        return 0;
    // The first 14 entries are placed in link order from the first index; links outside them,
    // and links that come back to an entry already taken, are refused.
    const int linked = std::min<int> (count, CueList::MEMORY_ROOM);
    std::vector<bool> taken (size_t (linked), false);
    auto index = firstIndex;
    // Example: with 3 entries, firstIndex 1, entry 1 linking to 2 and entry 2 linking to 0, room
    // becomes entries 1, 2, 0. The loop stops once linked entries are placed, so the link of the
    // last one placed is never checked.
    for (int i = 0; i < linked; ++i)
    {
        if (index >= linked || taken[index])
            return result::BROKEN_CUE_LINKS;
        taken[index] = true;
        list.room[size_t (i)] = entries[index];
        index = entries[index].nextIndex;
    }
    list.size = linked;
    // Entries beyond the 14th follow in file order; the whole list is then numbered in the
    // order it is written back.
    list.extras.assign (entries.begin() + linked, entries.end());
    list.relinkMemoryEntries();
    return 0;
}

// Shares the caller's work buffer with every section writer; each one stages its bytes there and
// writes them before the next step reuses the buffer.
struct Writer
{
    AnalyzeStream& out;
    uint8_t* work;

    int32_t writeExact (const void* src, int32_t count)
    {
        return out.write (src, count) == count ? 0 : result::FILE_IO;
    }

    // Clears the whole buffer once, then writes it in pieces of at most WORK_BUFFER_SIZE bytes:
    // 5000 zeros go out as 2048, 2048 and 904. It overwrites anything staged in work, so callers
    // write their own bytes first.
    int32_t writeZeros (uint64_t count)
    {
        std::memset (work, 0, size_t (AnalyzeFileCodec::WORK_BUFFER_SIZE));
        while (count > 0)
        {
            const auto n = int32_t (std::min<uint64_t> (count, AnalyzeFileCodec::WORK_BUFFER_SIZE));
            if (writeExact (work, n) != 0) return result::FILE_IO;
            count -= uint64_t (n);
        }
        return 0;
    }
};

// Always writes the fixed header and total lengths rather than the entry's own, at the same
// offsets readCueEntry reads: the 28-byte header, then the body from byte 28.
int32_t writeCueEntry (Writer& w, const CueEntry& e)
{
    auto* p = w.work;
    putHeader (p, "TCPT", CueEntry::HEADER_LENGTH, CueEntry::TOTAL_LENGTH);
    writeU16BE (p + 12, e.fixed12);
    writeU16BE (p + 14, e.hotCueNumber);
    writeU32BE (p + 16, e.status);
    writeU16BE (p + 20, e.fixed20);
    writeU16BE (p + 22, e.fixed22);
    writeU16BE (p + 24, e.previousIndex);
    writeU16BE (p + 26, e.nextIndex);
    writeU8 (p + 28, e.type);
    writeU8 (p + 29, e.fixed29);
    writeU16BE (p + 30, e.timeUnit);
    writeU32BE (p + 32, e.inTime);
    writeU32BE (p + 36, e.outTime);
    writeU32BE (p + 40, e.inFrame75);
    writeU32BE (p + 44, e.outFrame75);
    writeU32BE (p + 48, e.inBytePosition);
    writeU32BE (p + 52, e.outBytePosition);
    return w.writeExact (p, int32_t (CueEntry::TOTAL_LENGTH));
}

// The header uses the list's stored lengths, which normaliseForWrite recomputes; entries go out as
// room in order, then extras, matching how the reader splits them.
int32_t writeCueList (Writer& w, const CueList& list, uint16_t expectedKind)
{
    auto* p = w.work;
    putHeader (p, "TCOB", list.headerLength, list.totalLength);
    writeU16BE (p + 12, list.fixed12);
    writeU16BE (p + 14, list.kind);
    writeU16BE (p + 16, list.marker);
    writeU16BE (p + 18, list.entryCount);
    writeU16BE (p + 20, list.firstIndex);
    writeU16BE (p + 22, list.lastIndex);
    if (w.writeExact (p, 24) != 0) return result::FILE_IO;
    if (list.kind != expectedKind) return result::WRONG_CUE_KIND;
    for (int i = 0; i < list.size; ++i)
        if (writeCueEntry (w, list.room[size_t (i)]) != 0) return result::FILE_IO;
    for (const auto& e : list.extras)
        if (writeCueEntry (w, e) != 0) return result::FILE_IO;
    return 0;
}

// Writes the 28-byte TMAI header: the common 12 bytes, six 16-bit values from offset 12 and one
// 32-bit value at offset 24, mirroring read.
int32_t writeFileHeader (Writer& w, const MusicAnalyzeData::FileHeader& h)
{
    auto* p = w.work;
    putHeader (p, "TMAI", h.headerLength, h.totalLength);
    for (int i = 0; i < 6; ++i)
        writeU16BE (p + 12 + 2 * i, h.fixed[size_t (i)]);
    writeU32BE (p + 24, h.fixed24);
    return w.writeExact (p, 28);
}

// Exactly pathLength bytes follow the header, whatever path holds: a longer path is cut to
// pathLength / 2 units and a shorter one is padded with zero bytes. Example: pathLength 10 and a
// path of 3 units give 6 bytes of text and 4 zeros.
int32_t writePath (Writer& w, const MusicAnalyzeData::PathSection& s)
{
    auto* p = w.work;
    putHeader (p, "TPTH", s.headerLength, s.totalLength);
    writeU16BE (p + 12, s.fixed12);
    writeU16BE (p + 14, s.pathLength);
    if (w.writeExact (p, 16) != 0) return result::FILE_IO;
    std::vector<uint8_t> bytes (s.pathLength, 0);
    const auto units = std::min<size_t> (s.path.size(), bytes.size() / 2);
    for (size_t i = 0; i < units; ++i)
        writeU16BE (bytes.data() + 2 * i, s.path[i]);
    if (! bytes.empty() && w.writeExact (bytes.data(), int32_t (bytes.size())) != 0) return result::FILE_IO;
    return 0;
}

// Offset 14 is written as 0 whatever fixed14 holds. The payload follows the reader's sizes: a
// payload of at least 1600 starts with the index, 4 or 1604 adds the sample total, and the rest is
// zeros. So 1700 gives the index and 100 zeros, and 10 gives 10 zeros.
int32_t writeSeekIndex (Writer& w, const MusicAnalyzeData::SeekIndexSection& v)
{
    auto* p = w.work;
    putHeader (p, "TVBR", v.headerLength, v.totalLength);
    writeU16BE (p + 12, v.fixed12);
    writeU16BE (p + 14, 0);
    if (w.writeExact (p, 16) != 0) return result::FILE_IO;
    const auto payload = v.payloadSize();
    uint32_t written = 0;
    if (payload >= 1600)
    {
        for (int i = 0; i < v.ENTRIES; ++i)
            writeU32BE (p + 4 * i, v.index[size_t (i)]);
        if (w.writeExact (p, 1600) != 0) return result::FILE_IO;
        written = 1600;
    }
    if (payload == 4 || payload == 1604)
    {
        writeU32BE (p, v.sampleTotal);
        if (w.writeExact (p, 4) != 0) return result::FILE_IO;
        written += 4;
    }
    return w.writeZeros (payload - written);
}

// normaliseForWrite set beatCount from beats.size(), so the count in the header matches the
// entries written, 256 per chunk at the reader's offsets.
int32_t writeBeatGrid (Writer& w, const MusicAnalyzeData::BeatGridSection& g)
{
    auto* p = w.work;
    putHeader (p, "TQTZ", g.headerLength, g.totalLength);
    writeU16BE (p + 12, g.fixed12);
    writeU16BE (p + 14, g.fixed14);
    writeU16BE (p + 16, g.entrySize);
    writeU16BE (p + 18, uint16_t (g.gridShift));
    writeU32BE (p + 20, g.beatCount);
    if (w.writeExact (p, 24) != 0) return result::FILE_IO;
    constexpr size_t chunk = AnalyzeFileCodec::WORK_BUFFER_SIZE / 8;
    for (size_t done = 0; done < g.beats.size();)
    {
        const auto n = std::min (chunk, g.beats.size() - done);
        for (size_t i = 0; i < n; ++i)
        {
            const auto& b = g.beats[done + i];
            writeU16BE (p + 8 * i, b.beatNumber);
            writeU16BE (p + 8 * i + 2, b.tempo);
            writeU32BE (p + 8 * i + 4, b.time);
        }
        if (w.writeExact (p, int32_t (n * 8)) != 0) return result::FILE_IO;
        done += n;
    }
    return 0;
}

// Offset 18 is written as 0. At most payload bytes of points are written and any shortfall becomes
// zeros: a payload of 400 with 300 points gives 300 bytes, then 100 zeros.
int32_t writePreview (Writer& w, const MusicAnalyzeData::PreviewSection& s, const char* tag)
{
    auto* p = w.work;
    putHeader (p, tag, s.headerLength, s.totalLength);
    writeU16BE (p + 12, s.fixed12);
    writeU16BE (p + 14, s.entryCount);
    writeU16BE (p + 16, s.bytesPerEntry);
    writeU16BE (p + 18, 0);
    if (w.writeExact (p, 20) != 0) return result::FILE_IO;
    const uint64_t payload = s.payloadSize();
    const auto held = std::min<uint64_t> (payload, s.points.size());
    if (held > 0 && w.writeExact (s.points.data(), int32_t (held)) != 0) return result::FILE_IO;
    return w.writeZeros (payload - held);
}

// Every section of the image in file order: the header and the path, then (unless extension)
// the .DAT sections.
int32_t writeSections (Writer& w, const MusicAnalyzeData& d, bool extension)
{
    if (writeFileHeader (w, d.header) != 0) return result::FILE_IO;
    if (writePath (w, d.path) != 0) return result::FILE_IO;
    if (extension)
        return 0;
    if (writeSeekIndex (w, d.seekIndex) != 0) return result::FILE_IO;
    if (writeBeatGrid (w, d.beatGrid) != 0) return result::FILE_IO;
    if (writePreview (w, d.wavePreview, "TWAV") != 0) return result::FILE_IO;
    if (writePreview (w, d.tinyPreview, "TWV2") != 0) return result::FILE_IO;
    // Cue-list results are passed through, so WRONG_CUE_KIND reaches the caller, while a failure
    // in any other section becomes FILE_IO.
    if (const auto rc = writeCueList (w, d.hotCues, CueList::KIND_HOT); rc != 0) return rc;
    return writeCueList (w, d.memoryCues, CueList::KIND_MEMORY);
}

// Keeps the header lengths the format gives and recomputes every derived length, so that what
// is written matches the totals. False when the beat grid is too long for its 32-bit total.
bool normaliseForWrite (MusicAnalyzeData& d)
{
    d.header.headerLength = 28;
    d.path.headerLength = 16;
    // The path total comes from pathLength, not from the size of path, matching writePath, which
    // always writes pathLength bytes.
    d.path.totalLength = d.path.headerLength + d.path.pathLength;

    auto& g = d.beatGrid;
    g.headerLength = 24;
    g.entrySize = 8;
    // Counted in 64 bits: 3 beats give 8 * 3 + 24 = 48.
    const uint64_t gridTotal = uint64_t (g.entrySize) * g.beats.size() + g.headerLength;
    if (gridTotal > 0xFFFFFFFFu)
        return false;
    g.beatCount = static_cast<uint32_t> (g.beats.size());
    g.totalLength = static_cast<uint32_t> (gridTotal);

    // The seek index and both previews keep the totals they were read with.
    d.hotCues.recomputeLengths();
    d.memoryCues.recomputeLengths();
    return true;
}
}

int32_t AnalyzeFileCodec::read (const juce::String& path, MusicAnalyzeData& data, bool extension, uint8_t* work)
{
    const auto in = AnalyzeStream::open (path, AnalyzeStream::MODE_READ);
    // Fails when the stream did not open or has no input side.
    if (! in->isOpen() || in->input == nullptr)
        return result::FILE_IO;
    Reader r { *in, work, in->input->getTotalLength() };

    auto& h = data.header;
    if (const auto rc = r.readSectionHeader ("TMAI", 28, h.headerLength, h.totalLength); rc != 0) return rc;
    for (int i = 0; i < 6; ++i)
        h.fixed[size_t (i)] = readU16BE (work + 12 + 2 * i);
    h.fixed24 = readU32BE (work + 24);
    // A total larger than the file is refused. A file longer than its total is allowed, and the
    // bytes past the total are never read: a 5000-byte file with a total of 4000 leaves end at
    // 4000.
    if (h.headerLength != 28 || h.totalLength < 28 || int64_t (h.totalLength) > r.end)
        return result::FILE_IO;
    r.end = h.totalLength;

    if (const auto rc = readPath (r, data.path); rc != 0) return rc;
    // With extension set, only TMAI and TPTH are read, and nothing after the path is checked.
    if (! extension)
    {
        // The sections are read in file order, and the first failure stops the chain, leaving data
        // partly filled.
        int32_t rc = readSeekIndex (r, data.seekIndex);
        if (rc == 0) rc = readBeatGrid (r, data.beatGrid);
        if (rc == 0) rc = readPreview (r, data.wavePreview, "TWAV", MusicAnalyzeData::WAVE_POINTS);
        if (rc == 0) rc = readPreview (r, data.tinyPreview, "TWV2", MusicAnalyzeData::TINY_POINTS);
        if (rc == 0) rc = readCueList (r, data.hotCues, CueList::KIND_HOT);
        if (rc == 0) rc = readCueList (r, data.memoryCues, CueList::KIND_MEMORY);
        if (rc != 0) return rc;
    }
    // filePath and holdsDatSections change only on success; write uses the flag to refuse a
    // whole-file write of an image read as an extension.
    data.filePath = path;
    data.holdsDatSections = ! extension;
    return 0;
}

int32_t AnalyzeFileCodec::write (MusicAnalyzeData& d, bool extension, uint8_t* work)
{
    // An image read as an extension file has no .DAT sections to write.
    if (! extension && ! d.holdsDatSections)
        return result::MISSING_TAG;
    if (! normaliseForWrite (d))
        return result::FILE_IO;
    // Summed in 64 bits from the normalised totals; with extension set, only the header and the
    // path count.
    uint64_t total = uint64_t (d.header.headerLength) + d.path.totalLength;
    if (! extension)
        total += uint64_t (d.seekIndex.totalLength) + d.beatGrid.totalLength + d.wavePreview.totalLength
               + d.tinyPreview.totalLength + d.hotCues.totalLength + d.memoryCues.totalLength;
    if (total > 0xFFFFFFFFu)
        return result::FILE_IO;
    d.header.totalLength = static_cast<uint32_t> (total);

    // The new file is written beside the old one under a hidden name and renamed over it once
    // complete and synced, so a failure part-way (or a crash) leaves the previous file intact.
    if (! juce::File::isAbsolutePath (d.filePath))
        return result::FILE_IO;
    const juce::File target (d.filePath);
    // The hidden temporary file is created in the target's directory, so the rename stays on one
    // volume.
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    const auto out = AnalyzeStream::open (temp.getFile().getFullPathName(), AnalyzeStream::MODE_WRITE
                                              | AnalyzeStream::FLAG_CREATE | AnalyzeStream::FLAG_REPLACE);
    if (! out->isOpen())
        return result::FILE_IO;
    Writer w { *out, work };

    auto rc = writeSections (w, d, extension);
    if (rc == 0)
    {
        out->output->flush();                       // also syncs the file
        if (! out->output->getStatus().wasOk())
            rc = result::FILE_IO;
    }
    // The stream is closed before the rename, so the temporary file is complete and released when
    // it replaces the target.
    out->close();
    // The rename happens only when every section was written and the flush reported no error.
    if (rc == 0 && ! platform::renameReplacing (temp.getFile().getFullPathName().toStdString(),
                                                target.getFullPathName().toStdString()))
        rc = result::FILE_IO;
    return rc;                                      // the temporary file, if still there, goes with temp
}
}
