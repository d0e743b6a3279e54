/*
 * Reads a ZIP archive's central directory, ZIP64 records included, into a list of entries that are
 * each checked against their local headers, and extracts single entries to disk. readEntries runs
 * once in the constructor; when any check fails it leaves the entry list empty and the status
 * failed. The entries it keeps are ordered by header offset. Each entry's bytes come through
 * UnZipInputStream, which serves them from its own file stream, and InflatingStream wraps it for
 * deflated entries. uncompressEntry writes through a hidden temporary file and replaces the target
 * only after the length, deflate-end and CRC-32 checks pass.
 */
#include "library/mediator/UnZipFile.h"

#include "platform/ResolvedPath.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <numeric>

namespace db
{
namespace
{
// These are the record signatures and fixed record sizes of the ZIP format. A narrow field holding
// a marker value means its real value sits in a ZIP64 record.
constexpr uint32_t localSignature = 0x04034b50;
constexpr uint32_t centralSignature = 0x02014b50;
constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t zip64LocatorSignature = 0x07064b50;
constexpr uint32_t zip64EndSignature = 0x06064b50;
constexpr int localHeaderSize = 30;
constexpr int centralHeaderSize = 46;
constexpr int endRecordSize = 22;
constexpr int zip64LocatorSize = 20;
constexpr int zip64EndRecordSize = 56;
constexpr uint16_t zip64ExtraId = 0x0001;
constexpr uint32_t marker32 = 0xffffffffu;
constexpr uint16_t marker16 = 0xffff;

// ZIP fields are little-endian; these helpers assemble them byte by byte, whatever the host's byte
// order.
uint16_t le16 (const uint8_t* p) noexcept { return (uint16_t) (p[0] | (p[1] << 8)); }
uint32_t le32 (const uint8_t* p) noexcept
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}
uint64_t le64 (const uint8_t* p) noexcept { return (uint64_t) le32 (p) | ((uint64_t) le32 (p + 4) << 32); }

// True when [offset, offset + size) lies within [0, limit); no sum can wrap.
bool fitsBefore (uint64_t offset, uint64_t size, uint64_t limit) noexcept
{
    // Subtracting instead of adding keeps huge offsets from wrapping. Example: offset 10 with size
    // 5 fits a limit of 15, size 6 does not, and offset 20 fails at once.
    return offset <= limit && size <= limit - offset;
}

// Reads exactly count bytes at offset; false when fewer came.
bool readAt (juce::FileInputStream& in, int64_t offset, void* buffer, size_t count)
{
    if (! in.setPosition (offset))
        return false;
    size_t got = 0;
    while (got < count)
    {
        // Chunks of at most 1 MiB keep the count within the int that read takes. A zero or
        // negative result means the file ended early.
        const auto n = in.read (static_cast<char*> (buffer) + got, (int) std::min<size_t> (count - got, 1 << 20));
        if (n <= 0)
            return false;
        got += (size_t) n;
    }
    return true;
}

/*  Finds the ZIP64 record (id 0x0001) in an extra field block (id, length, data)*. False when
    the block does not parse or holds the record twice; otherwise zip64 points at the record's
    data (null when there is none) and zip64Length is its length.  */
bool findZip64Extra (const uint8_t* p, size_t length, const uint8_t*& zip64, size_t& zip64Length)
{
    zip64 = nullptr;
    zip64Length = 0;
    size_t at = 0;
    // A tail shorter than 4 bytes is skipped rather than refused.
    while (at + 4 <= length)
    {
        const auto id = le16 (p + at);
        const auto size = (size_t) le16 (p + at + 2);
        // A record that claims more data than the block holds makes the whole block unparseable.
        if (at + 4 + size > length)
            return false;
        if (id == zip64ExtraId)
        {
            // A second ZIP64 record is refused, so that no field has two sources.
            if (zip64 != nullptr)
                return false;
            zip64 = p + at + 4;
            zip64Length = size;
        }
        at += 4 + size;
    }
    // Some writers pad with a few bytes after the last record.
    return true;
}

/*  Reads the 64-bit values that a ZIP64 record holds for the fields marked in its header, in
    the fixed order (uncompressed size, compressed size, header offset: 8 bytes each; start
    disk: 4 bytes). The record must be there exactly when a field is marked and hold exactly
    the marked fields, no more and no less.  */
bool readZip64Fields (const uint8_t* zip64, size_t zip64Length, uint64_t* const* fields, const bool* marked,
                      int count, uint32_t* disk, bool diskMarked)
{
    // Example: with the uncompressed and compressed sizes marked and the disk not marked, needed
    // is 16. The record must then be exactly 16 bytes, holding the uncompressed size and then the
    // compressed size.
    size_t needed = diskMarked ? 4 : 0;
    for (int i = 0; i < count; ++i)
        needed += marked[i] ? 8 : 0;
    // When nothing is marked, any ZIP64 record is surplus and is refused.
    if (needed == 0)
        return zip64 == nullptr;
    if (zip64 == nullptr || zip64Length != needed)
        return false;
    size_t at = 0;
    for (int i = 0; i < count; ++i)
        if (marked[i])
        {
            *fields[i] = le64 (zip64 + at);
            at += 8;
        }
    if (diskMarked)
        *disk = le32 (zip64 + at);
    return true;
}

juce::Result fail (const juce::String& text) { return juce::Result::fail (text); }

/*  The raw bytes of one entry: reads within [dataOffset, dataOffset + compressedSize) of the
    archive through its own file stream.  */
class UnZipInputStream : public juce::InputStream
{
public:
    UnZipInputStream (const juce::File& archive, const UnZipFile::EntryHolder& e)
        : holder (e), stream (std::make_unique<juce::FileInputStream> (archive))
    {
        uint8_t header[localHeaderSize];
        // The data start comes from this entry's own local header: 30 bytes plus its name and
        // extra lengths. A missing or wrong header leaves headerSize at 0, and the stream then
        // reads nothing.
        if (stream->openedOk() && readAt (*stream, holder.headerOffset, header, sizeof header)
            && le32 (header) == localSignature)
            headerSize = localHeaderSize + le16 (header + 26) + le16 (header + 28);
    }

    juce::int64 getTotalLength() override { return (juce::int64) holder.compressedSize; }
    bool isExhausted() override { return headerSize <= 0 || pos >= (int64_t) holder.compressedSize; }
    juce::int64 getPosition() override { return pos; }
    bool setPosition (juce::int64 p) override
    {
        // Positions are clamped to the entry's stored bytes. Every read seeks the file stream
        // again, so any position works.
        pos = juce::jlimit<int64_t> (0, (int64_t) holder.compressedSize, p);
        return true;
    }

    int read (void* buffer, int n) override
    {
        if (headerSize <= 0 || stream == nullptr || n <= 0)
            return 0;
        // Reads never pass compressedSize, so the bytes after this entry's data are never
        // returned.
        n = (int) std::min<int64_t> (n, (int64_t) holder.compressedSize - pos);
        if (n <= 0 || ! stream->setPosition (holder.headerOffset + headerSize + pos))
            return 0;
        const auto got = stream->read (buffer, n);
        if (got > 0)
            pos += got;
        return std::max (got, 0);
    }

    /** True when every stored byte has been read. */
    bool endedCleanly() const noexcept { return pos == (int64_t) holder.compressedSize; }

private:
    UnZipFile::EntryHolder holder;
    int64_t pos = 0;
    int32_t headerSize = 0;
    std::unique_ptr<juce::FileInputStream> stream;
};

/*  Raw-deflate decoder over an entry's stored bytes that never yields more than the declared
    uncompressed size. endedCleanly() tells, once that many bytes came, whether the deflate
    stream ended exactly there (an entry that would inflate further is not clean).  */
class InflatingStream : public juce::InputStream
{
public:
    InflatingStream (std::unique_ptr<UnZipInputStream> raw, uint64_t declared)
        : source (std::move (raw)), expected (declared)
    {
        // A negative window size selects raw deflate without a zlib header, which is how ZIP
        // stores it. A failed init leaves ok false, and every read then returns 0.
        ok = inflateInit2 (&z, -MAX_WBITS) == Z_OK;
    }
    ~InflatingStream() override
    {
        if (ok)
            inflateEnd (&z);
    }

    juce::int64 getTotalLength() override { return (juce::int64) expected; }
    bool isExhausted() override { return failed || finished || produced >= (int64_t) expected; }
    juce::int64 getPosition() override { return produced; }
    bool setPosition (juce::int64 p) override
    {
        // Going backward would need a restarted decoder, so only forward moves are allowed; they
        // work by decoding and discarding.
        if (p < produced)
            return false; // forward only
        return skipTo (p);
    }

    int read (void* buffer, int n) override
    {
        if (! ok || failed || n <= 0)
            return 0;
        // The declared size caps the output. An entry that would inflate further is cut off here,
        // and endedCleanly catches it.
        const auto room = (int64_t) expected - produced;
        n = (int) std::min<int64_t> (n, room);
        if (n <= 0)
            return 0;
        const auto got = inflateInto (static_cast<uint8_t*> (buffer), (size_t) n);
        produced += got;
        return (int) got;
    }

    bool endedCleanly()
    {
        if (! ok || failed || produced != (int64_t) expected)
            return false;
        if (finished)
            return true;
        // This decodes one byte past the declared size. A clean entry yields no byte and reaches
        // the stream end; a yielded byte or an error means the data runs on or is broken.
        uint8_t probe[1];
        return inflateInto (probe, sizeof probe) == 0 && finished && ! failed;
    }

private:
    bool skipTo (int64_t p)
    {
        char scratch[4096];
        while (produced < p)
        {
            const auto got = read (scratch, (int) std::min<int64_t> (sizeof scratch, p - produced));
            if (got <= 0)
                return false;
        }
        return true;
    }

    size_t inflateInto (uint8_t* out, size_t count)
    {
        z.next_out = out;
        z.avail_out = (uInt) count;
        // Loops until the requested bytes are filled, the deflate stream ends or a failure is
        // seen, and returns how many bytes were produced.
        while (z.avail_out > 0 && ! finished && ! failed)
        {
            // New input is read only once zlib has used up the last block. After the stored bytes
            // run out, inflate is still called to drain what it holds.
            if (z.avail_in == 0 && ! inputEnded)
            {
                const auto got = source->read (input, (int) sizeof input);
                if (got <= 0)
                    inputEnded = true;
                else
                {
                    z.next_in = reinterpret_cast<Bytef*> (input);
                    z.avail_in = (uInt) got;
                }
            }
            const auto before = z.avail_out;
            const auto rc = inflate (&z, Z_NO_FLUSH);
            // A buffer error, or a call that makes no progress after the input has ended, marks
            // failure so that the loop cannot spin forever.
            if (rc == Z_STREAM_END)
                finished = true;
            else if (rc == Z_BUF_ERROR || (rc == Z_OK && inputEnded && z.avail_in == 0 && z.avail_out == before))
                failed = inputEnded || z.avail_out == before; // the stored bytes ended before the deflate stream did
            else if (rc != Z_OK)
                failed = true;
        }
        return count - z.avail_out;
    }

    std::unique_ptr<UnZipInputStream> source;
    z_stream z {};
    bool ok = false, failed = false, finished = false, inputEnded = false;
    uint64_t expected;
    int64_t produced = 0;
    // This is a 32 KiB input buffer inside the object. z.next_in points into it between calls, so
    // it must live as long as the stream.
    char input[32768];
};
}

UnZipFile::UnZipFile (const juce::File& archive) : source (archive)
{
    // Any failed check empties the list, so a refused archive shows no entries and status tells
    // why.
    status = readEntries();
    if (status.failed())
        entries.clear();
}

UnZipFile::~UnZipFile() = default;

const UnZipFile::ZipEntry* UnZipFile::getEntry (int index) const noexcept
{
    // An out-of-range index gives null.
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? &entries[(size_t) index].entry : nullptr;
}

const UnZipFile::EntryHolder* UnZipFile::getEntryHolder (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? &entries[(size_t) index] : nullptr;
}

int UnZipFile::getIndexOfFileName (const juce::String& name) const
{
    // A linear, case-sensitive search for an exact name; when names repeat, the first in file
    // order wins.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].entry.filename == name)
            return (int) i;
    return -1;
}

juce::Time UnZipFile::decodeDosDateTime (uint16_t date, uint16_t time)
{
    // A DOS date packs the year minus 1980 into its top seven bits, then the month (1 to 12) and
    // the day. A DOS time packs hours, minutes and halved seconds. The month becomes JUCE's
    // 0-based month, a seconds field of 17 gives 34 seconds, and the value is read as local time.
    return juce::Time ((date >> 9) + 1980, ((date >> 5) & 15) - 1, date & 31, time >> 11, (time >> 5) & 63,
                       (time & 31) * 2, 0, true);
}

bool UnZipFile::isSafeEntryName (const juce::String& name)
{
    // A "\", a NUL, a leading "/" or a drive letter each cause the name to be refused.
    if (name.isEmpty() || name.containsChar ('\\') || name.containsChar (0) || name.startsWithChar ('/'))
        return false;
    if (name.length() >= 2 && name[1] == ':')
        return false; // a drive letter
    juce::StringArray parts;
    parts.addTokens (name, "/", "");
    // Only whole ".." components are refused: "a/../b" fails, while "a..b" and "a/.b" pass.
    for (const auto& part : parts)
        if (part == "..")
            return false;
    return true;
}

juce::Result UnZipFile::readEntries()
{
    juce::FileInputStream in (source);
    if (! in.openedOk())
        return fail ("Cannot open the archive " + source.getFullPathName());
    const int64_t length = in.getTotalLength();

    // The archive must start with a local header, so an archive holding only an end record, with
    // no entries, is refused.
    uint8_t head[4] = {};
    if (length < 4 || ! readAt (in, 0, head, 4) || le32 (head) != localSignature)
        return fail ("Not a zip archive: " + source.getFullPathName());

    // The end record: the last 22 bytes, or further back by the length of an archive comment.
    const int64_t tailLength = std::min<int64_t> (length, endRecordSize + 0xffff);
    // The search window covers the 22-byte end record plus the longest possible comment of 65535
    // bytes.
    std::vector<uint8_t> tail ((size_t) tailLength);
    if (! readAt (in, length - tailLength, tail.data(), tail.size()))
        return fail ("Cannot read the end of the archive");
    int64_t endAt = -1;
    // The scan runs back from the last possible place. An end record counts only if its comment
    // length makes it end exactly at the file's end; for example, a 10-byte comment puts the
    // record at length - 32.
    for (int64_t i = tailLength - endRecordSize; i >= 0; --i)
    {
        const auto* p = tail.data() + i;
        if (le32 (p) == endSignature && i + endRecordSize + le16 (p + 20) == tailLength)
        {
            endAt = length - tailLength + i;
            break;
        }
    }
    if (endAt < 0)
        return fail ("The archive has no central directory (no end record): it is truncated or damaged");

    // end points at the record inside the tail buffer.
    const auto* end = tail.data() + (endAt - (length - tailLength));
    const uint16_t disk16 = le16 (end + 4), centralDisk16 = le16 (end + 6);
    const uint16_t entriesHere16 = le16 (end + 8), entryCount16 = le16 (end + 10);
    const uint32_t centralSize32 = le32 (end + 12), centralOffset32 = le32 (end + 16);

    // These start from the narrow end record and are replaced by the ZIP64 values when a locator
    // is present.
    uint64_t disk = disk16, centralDisk = centralDisk16, entriesHere = entriesHere16, entryCount = entryCount16;
    uint64_t centralSize = centralSize32, centralOffset = centralOffset32;
    // Where the central directory must end: at the end record, or at the ZIP64 end record.
    uint64_t centralEnd = (uint64_t) endAt;

    uint8_t locator[zip64LocatorSize];
    // A ZIP64 locator, when there is one, sits right before the end record.
    const bool hasLocator = endAt >= zip64LocatorSize
                            && readAt (in, endAt - zip64LocatorSize, locator, sizeof locator)
                            && le32 (locator) == zip64LocatorSignature;
    if (hasLocator)
    {
        // The locator names the disk and offset of the ZIP64 end record, which must lie just
        // before it; that record then holds the directory's true counts, size and offset.
        const auto recordDisk = le32 (locator + 4), totalDisks = le32 (locator + 16);
        const auto recordAt = le64 (locator + 8);
        const auto locatorAt = (uint64_t) endAt - zip64LocatorSize;
        if (recordDisk != 0 || totalDisks > 1)
            return fail ("Split archives are not supported");
        uint8_t record[zip64EndRecordSize];
        // The record's 56 bytes must fit before the locator before they are read.
        if (! fitsBefore (recordAt, zip64EndRecordSize, locatorAt)
            || ! readAt (in, (int64_t) recordAt, record, sizeof record) || le32 (record) != zip64EndSignature)
            return fail ("The ZIP64 locator does not point at a ZIP64 end record");
        // The record's size field counts the bytes after its first 12 (the signature and the field
        // itself). It must reach exactly to the locator, and the next check then demands exactly
        // 44, the fixed part with no extensible data.
        if (le64 (record + 4) != locatorAt - recordAt - 12)
            return fail ("The ZIP64 end record does not end where its locator begins");
        if (le64 (record + 4) != zip64EndRecordSize - 12)
            return fail ("ZIP64 end record with extensible data refused");

        const uint64_t disk64 = le32 (record + 16), centralDisk64 = le32 (record + 20);
        const uint64_t here64 = le64 (record + 24), count64 = le64 (record + 32);
        const uint64_t size64 = le64 (record + 40), offset64 = le64 (record + 48);
        // Each field of the end record either holds its marker or says the same.
        const auto agrees = [] (uint64_t narrow, uint64_t marker, uint64_t wide) { return narrow == marker || narrow == wide; };
        if (! agrees (disk, marker16, disk64) || ! agrees (centralDisk, marker16, centralDisk64)
            || ! agrees (entriesHere, marker16, here64) || ! agrees (entryCount, marker16, count64)
            || ! agrees (centralSize, marker32, size64) || ! agrees (centralOffset, marker32, offset64))
            return fail ("The end record and the ZIP64 end record disagree");
        disk = disk64;
        centralDisk = centralDisk64;
        entriesHere = here64;
        entryCount = count64;
        centralSize = size64;
        centralOffset = offset64;
        // The directory must now end at the ZIP64 end record instead of the end record.
        centralEnd = recordAt;
    }
    else if (entryCount16 == marker16 || entriesHere16 == marker16 || centralSize32 == marker32
             || centralOffset32 == marker32)
        return fail ("The end record is marked ZIP64 but the ZIP64 end record is missing");

    // Only single-disk archives pass: both disk numbers must be 0, and the count of entries on
    // this disk must equal the total.
    if (disk != 0 || centralDisk != 0 || entriesHere != entryCount)
        return fail ("Split archives are not supported");
    // The directory must fill the space up to its end exactly; for example, offset 1000 with size
    // 200 needs centralEnd to be 1200.
    if (centralOffset > centralEnd || centralEnd - centralOffset != centralSize)
        return fail ("The central directory does not end where the end record begins");
    // Every entry needs a record of at least the fixed size, and the entry index is an int.
    if (entryCount > centralSize / centralHeaderSize || entryCount > (uint64_t) std::numeric_limits<int>::max())
        return fail ("The central directory lists fewer entries than the end record");

    // centralOffset + centralSize equals centralEnd, which lies before the end record, so this
    // buffer never exceeds the archive's length.
    std::vector<uint8_t> central ((size_t) centralSize);
    if (centralSize > 0 && ! readAt (in, (int64_t) centralOffset, central.data(), central.size()))
        return fail ("Cannot read the central directory");

    std::vector<EntryHolder> found;
    found.reserve ((size_t) entryCount);
    size_t at = 0;
    for (uint64_t i = 0; i < entryCount; ++i)
    {
        // Each record must start with the central signature inside the buffer. Running out early
        // means the count in the end record was too high.
        if (at + centralHeaderSize > central.size() || le32 (central.data() + at) != centralSignature)
            return fail ("The central directory lists fewer entries than the end record");
        const auto* c = central.data() + at;
        const auto madeBy = le16 (c + 4);
        const auto flags = le16 (c + 8), method = le16 (c + 10), time = le16 (c + 12), date = le16 (c + 14);
        const auto crc = le32 (c + 16), csize32 = le32 (c + 20), usize32 = le32 (c + 24);
        const auto nameLength = le16 (c + 28), extraLength = le16 (c + 30), commentLength = le16 (c + 32);
        const auto startDisk16 = le16 (c + 34);
        const auto external = le32 (c + 38), localOffset32 = le32 (c + 42);
        // A record is the 46 fixed bytes plus its name, extra field and comment, and at advances
        // by that amount.
        const size_t recordLength = (size_t) centralHeaderSize + nameLength + extraLength + commentLength;
        if (at + recordLength > central.size())
            return fail ("A central directory record runs past the directory");
        const auto* nameBytes = c + centralHeaderSize;
        const auto* extra = nameBytes + nameLength;

        // The name is decoded here for messages; it is checked for valid UTF-8 below, before it is
        // used as a file name.
        const juce::String nameForText = juce::String::fromUTF8 ((const char*) nameBytes, nameLength);
        const auto badZip64 = [&] (const char* where) {
            return fail (juce::String ("Bad ZIP64 extra field in the ") + where + " header: \"" + nameForText + "\"");
        };
        const auto badExtra = [&] (const char* where) {
            return fail (juce::String ("Broken extra field in the ") + where + " header: \"" + nameForText + "\"");
        };

        // The fields holding their marker take their values from the ZIP64 record.
        uint64_t usize = usize32, csize = csize32, localOffset = localOffset32;
        uint32_t startDisk = startDisk16;
        {
            const uint8_t* zip64 = nullptr;
            size_t zip64Length = 0;
            uint64_t* const fields[] = { &usize, &csize, &localOffset };
            // Each size or offset whose narrow field equals marker32 is marked, and
            // readZip64Fields fills it from the extra field in the fixed order.
            const bool marked[] = { usize32 == marker32, csize32 == marker32, localOffset32 == marker32 };
            if (! findZip64Extra (extra, extraLength, zip64, zip64Length))
                return badExtra ("central");
            if (! readZip64Fields (zip64, zip64Length, fields, marked, 3, &startDisk, startDisk16 == marker16))
                return badZip64 ("central");
        }
        if (startDisk != 0)
            return fail ("Split archives are not supported");
        if ((flags & 0x0001) != 0 || (flags & 0x0040) != 0)
            return fail ("Encrypted entry refused: \"" + nameForText + "\"");
        if ((flags & 0x0008) != 0)
            return fail ("Entry without its sizes in the local header refused: \"" + nameForText + "\"");
        if (method != 0 && method != 8)
            return fail ("Unsupported compression method " + juce::String (method) + ": \"" + nameForText + "\"");
        // A stored entry is copied byte for byte, so its two sizes must match.
        if (method == 0 && csize != usize)
            return fail ("Stored entry whose sizes differ refused: \"" + nameForText + "\"");
        // Sizes are later held as int64_t, so larger values are refused.
        if (usize > (uint64_t) std::numeric_limits<int64_t>::max())
            return fail ("Entry size out of range: \"" + nameForText + "\"");

        // Unix-made entries carry the file type in the high half of the external attributes.
        const auto host = madeBy >> 8;
        // These are the type bits of a Unix mode: only no type, a regular file or a directory
        // passes. Attributes from other hosts are not looked at.
        const auto type = (external >> 16) & 0170000u;
        if ((host == 3 || host == 19) && type != 0 && type != 0100000u && type != 0040000u)
            return fail ("Symbolic link or special file refused: \"" + nameForText + "\"");

        // A NUL among the name bytes, or invalid UTF-8, refuses the whole archive.
        if (std::find (nameBytes, nameBytes + nameLength, 0) != nameBytes + nameLength
            || ! juce::CharPointer_UTF8::isValidString ((const char*) nameBytes, nameLength))
            return fail ("Entry name is not valid UTF-8 text");
        if (! isSafeEntryName (nameForText))
            return fail ("Unsafe entry name refused: \"" + nameForText + "\"");

        // The local header must say the same.
        if (! fitsBefore (localOffset, localHeaderSize, centralOffset))
            return fail ("Entry header lies outside the archive's data: \"" + nameForText + "\"");
        // Only the fixed 30 bytes were checked to fit before the directory; the name and extra
        // lengths are read from them next.
        uint8_t local[localHeaderSize];
        if (! readAt (in, (int64_t) localOffset, local, sizeof local) || le32 (local) != localSignature)
            return fail ("Missing local header: \"" + nameForText + "\"");
        const auto localNameLength = le16 (local + 26), localExtraLength = le16 (local + 28);
        std::vector<uint8_t> localTail ((size_t) localNameLength + localExtraLength);
        if (! localTail.empty() && ! readAt (in, (int64_t) localOffset + localHeaderSize, localTail.data(), localTail.size()))
            return fail ("Truncated local header: \"" + nameForText + "\"");

        // A local header marks both sizes or neither, and its ZIP64 record then holds both.
        // Unmarked sizes may still have a ZIP64 record beside them (Python's writer puts one in
        // small entries forced to ZIP64) when it says the same.
        const auto localCsize32 = le32 (local + 18), localUsize32 = le32 (local + 22);
        uint64_t localUsize = localUsize32, localCsize = localCsize32;
        {
            const uint8_t* zip64 = nullptr;
            size_t zip64Length = 0;
            if (! findZip64Extra (localTail.data() + localNameLength, localExtraLength, zip64, zip64Length))
                return badExtra ("local");
            const bool bothMarked = localCsize32 == marker32 && localUsize32 == marker32;
            const bool repeated = ! bothMarked && zip64 != nullptr && zip64Length == 16
                                  && le64 (zip64) == localUsize32 && le64 (zip64 + 8) == localCsize32;
            uint64_t* const fields[] = { &localUsize, &localCsize };
            const bool marked[] = { bothMarked, bothMarked };
            // One size marked without the other is refused. The repeated case skips the strict
            // reading, which for unmarked sizes would refuse any ZIP64 record.
            if ((localCsize32 == marker32) != (localUsize32 == marker32)
                || (! repeated && ! readZip64Fields (zip64, zip64Length, fields, marked, 2, nullptr, false)))
                return badZip64 ("local");
        }
        // The flags, method, time, date, CRC, both sizes and the name length must match the
        // central record, and the name bytes are compared next.
        if (le16 (local + 6) != flags || le16 (local + 8) != method || le16 (local + 10) != time
            || le16 (local + 12) != date || le32 (local + 14) != crc || localCsize != csize
            || localUsize != usize || localNameLength != nameLength)
            return fail ("Local and central headers disagree: \"" + nameForText + "\"");
        if (! std::equal (nameBytes, nameBytes + nameLength, localTail.begin()))
            return fail ("Local and central headers disagree: \"" + nameForText + "\"");

        EntryHolder e;
        e.entry.filename = nameForText;
        e.entry.uncompressedSize = (int64_t) usize;
        e.entry.fileTime = decodeDosDateTime (date, time);
        e.headerOffset = (int64_t) localOffset;
        // The data offset uses the local header's name and extra lengths, since its extra field
        // may differ from the central one.
        e.dataOffset = (int64_t) localOffset + localHeaderSize + localNameLength + localExtraLength;
        e.compressedSize = csize;
        e.uncompressedSize = usize;
        e.crc32 = crc;
        e.method = method;
        e.compressed = method != 0;
        // An entry's data must end before the central directory begins.
        if (! fitsBefore ((uint64_t) e.dataOffset, csize, centralOffset))
            return fail ("Entry data runs past the end of the archive's data: \"" + nameForText + "\"");
        found.push_back (std::move (e));
        at += recordLength;
    }
    // Leftover bytes after the last listed record are refused.
    if (at != central.size())
        return fail ("The central directory holds more than the end record lists");

    // Entries in file order; no entry may overlap another's header or data.
    std::vector<size_t> order (found.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::stable_sort (order.begin(), order.end(),
                      [&] (size_t a, size_t b) { return found[a].headerOffset < found[b].headerOffset; });
    // Walking the entries sorted by header offset, each header must start at or after the end of
    // the previous entry's data. Example: entry A's header at 0 with data ending at 120, and entry
    // B's header at 100, fails.
    int64_t previousEnd = 0;
    for (auto i : order)
    {
        if (found[i].headerOffset < previousEnd)
            return fail ("Entries overlap: \"" + found[i].entry.filename + "\"");
        previousEnd = found[i].dataOffset + (int64_t) found[i].compressedSize;
    }
    entries.reserve (found.size());
    // Entries are kept in file order, so indexes follow the archive's layout, not the directory's
    // order.
    for (auto i : order)
        entries.push_back (std::move (found[i]));
    return juce::Result::ok();
}

std::unique_ptr<juce::InputStream> UnZipFile::createStreamForEntry (int index)
{
    const auto* e = getEntryHolder (index);
    if (e == nullptr)
        return nullptr;
    // Each stream opens its own file stream, so streams of different entries share no position.
    auto raw = std::make_unique<UnZipInputStream> (source, *e);
    if (! e->compressed)
        return raw;
    // The inflating stream owns the raw one and caps its output at the declared size.
    return std::make_unique<InflatingStream> (std::move (raw), e->uncompressedSize);
}

juce::Result UnZipFile::uncompressEntry (int index, const juce::File& targetFolder, bool overwrite)
{
    const auto* e = getEntryHolder (index);
    if (e == nullptr)
        return fail ("Failed to open the zip file for reading");
    const auto& name = e->entry.filename;
    const auto targetFile = targetFolder.getChildFile (name);
    const auto refusedTarget = fail ("Failed to write to target file: " + targetFile.getFullPathName());
    // The name is checked again here, and the joined path must lie below targetFolder as text.
    if (! isSafeEntryName (name) || ! targetFile.isAChildOf (targetFolder))
        return refusedTarget;

    // A link already on disk must not carry the write elsewhere either.
    const auto insideOnDisk = [&] {
        // Both paths are resolved as they exist on disk. The file must lie strictly below the
        // folder, with a "/" right after the folder's path, so "/dest2/x" does not pass for
        // "/dest".
        const auto folder = platform::resolveExistingPath (targetFolder.getFullPathName().toStdString());
        const auto file = platform::resolveExistingPath (targetFile.getFullPathName().toStdString());
        return ! folder.empty() && ! file.empty() && file.size() > folder.size()
               && file.compare (0, folder.size(), folder) == 0 && file[folder.size()] == '/';
    };
    // This check runs once before anything is created.
    if (! insideOnDisk())
        return refusedTarget;

    // A name ending in "/" is a folder entry: only the folder is made, and no data is read.
    if (name.endsWithChar ('/'))
        return targetFile.createDirectory();

    // An existing target without overwrite is left as it is and counts as success.
    if (targetFile.exists() && ! overwrite)
        return juce::Result::ok();
    if (targetFile.isDirectory())
        return refusedTarget;

    const auto parent = targetFile.getParentDirectory();
    if (! parent.createDirectory())
        return fail ("Failed to create target folder: " + parent.getFullPathName());
    // The check is repeated now that the parent folders exist, before any data is written into
    // them.
    if (! insideOnDisk())
        return refusedTarget;

    std::unique_ptr<juce::InputStream> stream;
    // Typed pointers to the stream are kept beside the owning pointer, so the end check can ask
    // the right class.
    UnZipInputStream* raw = nullptr;
    InflatingStream* inflating = nullptr;
    {
        auto s = std::make_unique<UnZipInputStream> (source, *e);
        if (! e->compressed)
        {
            raw = s.get();
            stream = std::move (s);
        }
        else
        {
            auto z = std::make_unique<InflatingStream> (std::move (s), e->uncompressedSize);
            inflating = z.get();
            stream = std::move (z);
        }
    }

    // Data goes to a hidden temporary file beside the target, and the target is replaced only
    // after every check. After an early return, the temporary file's destructor removes it.
    juce::TemporaryFile temp (targetFile, juce::TemporaryFile::useHiddenFile);
    // This is zlib's starting CRC value; it is updated over every byte written.
    uint32_t crc = (uint32_t) ::crc32 (0L, Z_NULL, 0);
    int64_t written = 0;
    {
        // The output stream lives in this block so that it is flushed and closed before the checks
        // and the rename.
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk())
            return refusedTarget;
        juce::HeapBlock<char> buffer (65536);
        for (;;)
        {
            const auto got = stream->read (buffer, 65536);
            if (got <= 0)
                break;
            crc = (uint32_t) ::crc32 (crc, reinterpret_cast<const Bytef*> (buffer.get()), (uInt) got);
            written += got;
            if (! out.write (buffer, (size_t) got))
                return refusedTarget;
        }
        out.flush();
        if (out.getStatus().failed())
            return refusedTarget;
    }

    // For a stored entry, clean means every stored byte was read. For a deflated one, it means the
    // output reached the declared size and the deflate stream ended exactly there.
    const bool clean = raw != nullptr ? raw->endedCleanly() : inflating->endedCleanly();
    // Example: an entry declaring 100 bytes whose data yields only 80 fails here as short.
    if (written < (int64_t) e->uncompressedSize || (raw != nullptr && ! clean))
        return fail ("Entry data is shorter than its declared size: \"" + name + "\"");
    if (! clean)
        return fail ("Entry data does not end at its declared size: \"" + name + "\"");
    // A matching CRC-32 is the last check before the target is replaced.
    if (crc != e->crc32)
        return fail ("CRC-32 mismatch in entry \"" + name + "\"");

    if (! temp.overwriteTargetFileWithTemporary())
        return refusedTarget;
    // The entry's DOS time becomes the creation, modification and access time.
    targetFile.setCreationTime (e->entry.fileTime);
    targetFile.setLastModificationTime (e->entry.fileTime);
    targetFile.setLastAccessTime (e->entry.fileTime);
    return juce::Result::ok();
}
}
