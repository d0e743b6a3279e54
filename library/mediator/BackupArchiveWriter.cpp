/*
 * Writes a ZIP archive whose entries are stored uncompressed, switching single fields to ZIP64
 * form when a size, offset or count reaches the thresholds in ZipLimits. addFile only queues pairs
 * of name and source. write copies each source behind a local header through a buffered Output and
 * patches each CRC into its header once the data is read. It then appends the central directory
 * built from the WrittenEntry list, and the end records. The archive is built in a temporary file
 * beside the target, synced, and renamed over the target only when every step succeeded;
 * predictSize repeats the same layout arithmetic without touching any file.
 */
#include "library/mediator/BackupArchiveWriter.h"

#include "platform/FileReplace.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace db
{
namespace
{
constexpr uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr uint32_t END_SIGNATURE = 0x06054b50;
constexpr uint32_t END64_SIGNATURE = 0x06064b50;
constexpr uint32_t LOCATOR64_SIGNATURE = 0x07064b50;
constexpr uint16_t VERSION_STORED = 10;
constexpr uint16_t VERSION_MADE_BY = 20;
constexpr uint16_t VERSION_ZIP64 = 45;
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr uint32_t MARKER32 = 0xFFFFFFFFu;
constexpr uint16_t MARKER16 = 0xFFFFu;
constexpr uint64_t END64_SIZE = 56;
constexpr uint64_t LOCATOR64_SIZE = 20;
constexpr size_t HEADER_BUFFER = 32768;
constexpr size_t COPY_CHUNK = 1 << 20;

// Little-endian, as every ZIP field is; only the low 16 bits of v are written.
void put16 (std::string& out, uint32_t v)
{
    out.push_back (char (v & 0xFF));
    out.push_back (char ((v >> 8) & 0xFF));
}
void put32 (std::string& out, uint32_t v)
{
    put16 (out, v & 0xFFFF);
    put16 (out, v >> 16);
}
void put64 (std::string& out, uint64_t v)
{
    put32 (out, uint32_t (v & 0xFFFFFFFFu));
    put32 (out, uint32_t (v >> 32));
}

/** MS-DOS time and date of a file time, in local time; before 1980 gives 1980-01-01 00:00. */
void dosTimeDate (time_t t, uint16_t& time, uint16_t& date)
{
    struct tm local
    {};
    // localtime_r fills local in the local time zone. tm_year counts from 1900, so 80 is 1980, the
    // first year the format can hold.
    localtime_r (&t, &local);
    if (local.tm_year < 80)
    {
        time = 0;
        // Year offset 0, month 1, day 1.
        date = uint16_t ((0 << 9) | (1 << 5) | 1);
        return;
    }
    // Seven bits hold the years 1980 to 2107, so later years are clamped to 127.
    const int year = std::min (local.tm_year - 80, 127);
    // Seconds are halved, so times move in two-second steps. For example, 2014-07-25 15:15:59
    // gives time (15<<11)|(15<<5)|29 and date (34<<9)|(7<<5)|25.
    time = uint16_t ((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    date = uint16_t ((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

/** The output file with a small buffer for the headers; data blocks go straight through. */
class Output
{
public:
    // The buffer never grows beyond HEADER_BUFFER, because append flushes first.
    explicit Output (int fd) : fd (fd) { buffer.reserve (HEADER_BUFFER); }

    // Pending bytes are flushed before a block that would overflow the buffer, so output keeps its
    // order. A block of HEADER_BUFFER or more is then written directly and anything smaller is
    // buffered. A short last read of a source file is therefore buffered together with the next
    // header.
    bool append (const void* data, size_t size)
    {
        if (buffer.size() + size > HEADER_BUFFER && ! flush())
            return false;
        if (size >= HEADER_BUFFER)
            return writeAll (data, size);
        buffer.append (static_cast<const char*> (data), size);
        return true;
    }
    bool append (const std::string& bytes) { return append (bytes.data(), bytes.size()); }

    bool flush()
    {
        if (buffer.empty())
            return true;
        // The buffer is cleared even when the write fails.
        const bool ok = writeAll (buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }

    /** Overwrites bytes already written (after flushing what is buffered). */
    bool patch (uint64_t at, const std::string& bytes)
    {
        // Flushing first puts the bytes to be overwritten into the file. pwrite leaves the file
        // offset alone, so later appends still go to the end.
        if (! flush())
            return false;
        size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::pwrite (fd, bytes.data() + done, bytes.size() - done, off_t (at + done));
            // An interrupted call is retried; a write of zero bytes counts as failure, so the loop
            // cannot spin.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += size_t (n);
        }
        return true;
    }

    // The archive offset of the next byte appended, buffered bytes included; entry offsets and the
    // central directory offset come from it.
    uint64_t position() const noexcept { return written + buffer.size(); }

private:
    // Loops because write may take only part of the bytes; written counts only bytes that reached
    // the file.
    bool writeAll (const void* data, size_t size)
    {
        const char* p = static_cast<const char*> (data);
        while (size > 0)
        {
            const ssize_t n = ::write (fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            size -= size_t (n);
            written += uint64_t (n);
        }
        return true;
    }

    int fd;
    uint64_t written = 0;
    std::string buffer;
};

// What the central directory needs about an entry already written. size serves as both compressed
// and uncompressed size, since entries are stored, and offset is where the local header starts.
struct WrittenEntry
{
    std::string name;
    uint16_t time = 0, date = 0;
    uint32_t crc = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
};

// A value equal to maxField32 already takes the ZIP64 form.
bool needs64 (uint64_t value, const ZipLimits& limits) { return value >= limits.maxField32; }

// The ZIP64 extra field carries only the values that overflow, sizes before the offset, and the
// fixed fields for them hold MARKER32 instead. Version needed rises to VERSION_ZIP64 only for a
// big size; version made by rises for any extra field.
std::string centralRecord (const WrittenEntry& e, const ZipLimits& limits)
{
    const bool bigSize = needs64 (e.size, limits);
    const bool bigOffset = needs64 (e.offset, limits);
    std::string extra;
    if (bigSize || bigOffset)
    {
        std::string fields;
        if (bigSize)
        {
            put64 (fields, e.size); // uncompressed
            put64 (fields, e.size); // compressed: stored
        }
        if (bigOffset)
            put64 (fields, e.offset);
        put16 (extra, ZIP64_EXTRA_ID);
        // Data length of the extra field: 16 for the two sizes, 8 for the offset, 24 for all
        // three.
        put16 (extra, uint32_t (fields.size()));
        extra += fields;
    }
    const bool zip64 = ! extra.empty();
    std::string r;
    put32 (r, CENTRAL_SIGNATURE);
    put16 (r, zip64 ? VERSION_ZIP64 : VERSION_MADE_BY);
    put16 (r, bigSize ? VERSION_ZIP64 : VERSION_STORED);
    put16 (r, 0); // flags
    put16 (r, 0); // method: stored
    put16 (r, e.time);
    put16 (r, e.date);
    put32 (r, e.crc);
    put32 (r, bigSize ? MARKER32 : uint32_t (e.size));
    put32 (r, bigSize ? MARKER32 : uint32_t (e.size));
    put16 (r, uint32_t (e.name.size()));
    put16 (r, uint32_t (extra.size()));
    put16 (r, 0); // comment length
    put16 (r, 0); // disk number
    put16 (r, 0); // internal attributes
    put32 (r, 0); // external attributes
    put32 (r, bigOffset ? MARKER32 : uint32_t (e.offset));
    // The name and the extra field follow the 46 fixed bytes, the same count predictSize uses.
    r += e.name;
    r += extra;
    return r;
}

std::string endRecords (uint64_t count, uint64_t cdOffset, uint64_t cdSize, const ZipLimits& limits)
{
    // If any of the three overflows, the ZIP64 end record and its locator come before the classic
    // end record, whose overflowing fields then hold markers.
    const bool bigCount = count >= limits.maxEntries16;
    const bool bigOffset = needs64 (cdOffset, limits);
    const bool bigSize = needs64 (cdSize, limits);
    std::string r;
    if (bigCount || bigOffset || bigSize)
    {
        // The ZIP64 end record sits right after the central directory, and the locator records its
        // offset.
        const uint64_t end64Offset = cdOffset + cdSize;
        put32 (r, END64_SIGNATURE);
        // The size field excludes the 4-byte signature and its own 8 bytes: 56 - 12 = 44.
        put64 (r, END64_SIZE - 12);
        put16 (r, VERSION_ZIP64);
        put16 (r, VERSION_ZIP64);
        put32 (r, 0); // this disk
        put32 (r, 0); // disk of the central directory
        put64 (r, count);
        put64 (r, count);
        put64 (r, cdSize);
        put64 (r, cdOffset);
        // The locator's 20 bytes and the 56 above are what END64_SIZE and LOCATOR64_SIZE count in
        // predictSize.
        put32 (r, LOCATOR64_SIGNATURE);
        put32 (r, 0);
        put64 (r, end64Offset);
        put32 (r, 1); // total disks
    }
    put32 (r, END_SIGNATURE);
    // Both disk numbers are 0, since the archive is a single file.
    put16 (r, 0);
    put16 (r, 0);
    put16 (r, bigCount ? MARKER16 : uint32_t (count));
    put16 (r, bigCount ? MARKER16 : uint32_t (count));
    put32 (r, bigSize ? MARKER32 : uint32_t (cdSize));
    put32 (r, bigOffset ? MARKER32 : uint32_t (cdOffset));
    put16 (r, 0); // comment length
    return r;
}

void setError (juce::String* error, const juce::String& text)
{
    if (error != nullptr)
        *error = text;
}

// Owns a file descriptor. close sets it to -1, so a later close or the destructor does nothing.
class ScopedFd
{
public:
    explicit ScopedFd (int fd) : fd (fd) {}
    ~ScopedFd() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }
    int get() const noexcept { return fd; }

private:
    int fd;
};

/** Copies one entry: its local header, then its data while taking the CRC, then the CRC into
    the header. */
bool writeEntry (Output& out, const juce::String& name, const juce::String& source, const ZipLimits& limits,
                 std::vector<char>& chunk, WrittenEntry& e, juce::String* error)
{
    e.name = name.toStdString();
    // A name longer than 0xFFFF UTF-8 bytes cannot fit the 16-bit name length field.
    if (e.name.empty() || e.name.size() > 0xFFFF)
    {
        setError (error, "entry name empty or too long: " + name);
        return false;
    }
    // fstat on the open descriptor gives the size and time of the very file being read, and only
    // regular files are accepted.
    ScopedFd in (::open (source.toRawUTF8(), O_RDONLY | O_CLOEXEC));
    struct stat st
    {};
    if (in.get() < 0 || ::fstat (in.get(), &st) != 0 || ! S_ISREG (st.st_mode))
    {
        setError (error, "cannot read " + source);
        return false;
    }
    // The size is fixed here, before the header is written, because a stored entry's header
    // carries it.
    e.size = uint64_t (st.st_size);
    e.offset = out.position();
    dosTimeDate (st.st_mtime, e.time, e.date);

    const bool bigSize = needs64 (e.size, limits);
    std::string h;
    put32 (h, LOCAL_SIGNATURE);
    put16 (h, bigSize ? VERSION_ZIP64 : VERSION_STORED);
    put16 (h, 0);
    put16 (h, 0);
    put16 (h, e.time);
    put16 (h, e.date);
    put32 (h, 0); // CRC-32, filled in after the data
    put32 (h, bigSize ? MARKER32 : uint32_t (e.size));
    put32 (h, bigSize ? MARKER32 : uint32_t (e.size));
    put16 (h, uint32_t (e.name.size()));
    // A 20-byte extra field: 4 bytes of id and length, then 16 for the two 64-bit sizes.
    put16 (h, bigSize ? 20 : 0);
    h += e.name;
    if (bigSize)
    {
        put16 (h, ZIP64_EXTRA_ID);
        put16 (h, 16);
        put64 (h, e.size);
        put64 (h, e.size);
    }
    if (! out.append (h))
    {
        setError (error, "cannot write the archive");
        return false;
    }

    // The start value of zlib's running CRC-32.
    uLong crc = crc32 (0L, Z_NULL, 0);
    uint64_t copied = 0;
    for (;;)
    {
        // chunk is 1 MiB and is shared by all entries, so it is allocated once per archive.
        const ssize_t n = ::read (in.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            setError (error, "cannot read " + source);
            return false;
        }
        if (n == 0)
            break;
        copied += uint64_t (n);
        // A source that grew past the size in the header stops the copy before the extra bytes are
        // written, and the check below reports it.
        if (copied > e.size)
            break;
        crc = crc32 (crc, reinterpret_cast<const Bytef*> (chunk.data()), uInt (n));
        if (! out.append (chunk.data(), size_t (n)))
        {
            setError (error, "cannot write the archive");
            return false;
        }
    }
    if (copied != e.size)
    {
        // The header already promised the size: a file that changed meanwhile cannot be stored.
        setError (error, "file changed while it was stored: " + source);
        return false;
    }
    e.crc = uint32_t (crc);
    std::string crcBytes;
    put32 (crcBytes, e.crc);
    // The CRC field starts 14 bytes into the local header: after the 4-byte signature come
    // version, flags, method, time and date at 2 bytes each.
    if (! out.patch (e.offset + 14, crcBytes))
    {
        setError (error, "cannot write the archive");
        return false;
    }
    return true;
}
}

BackupArchiveWriter::BackupArchiveWriter (ZipLimits l) : limits (l) {}

void BackupArchiveWriter::addFile (const juce::String& entryName, const juce::String& sourcePath)
{
    // Entries are written in the order they were added; names are not checked for duplicates here.
    entries.push_back ({ entryName, sourcePath });
}

bool BackupArchiveWriter::write (const juce::String& archivePath, juce::String* error)
{
    const std::string target = archivePath.toStdString();
    // mkostemp replaces the six X's and creates a unique file in the target's folder, which the
    // finished archive is renamed from.
    std::string temp = target + ".partXXXXXX";
    const int fd = ::mkostemp (temp.data(), O_CLOEXEC);
    if (fd < 0)
    {
        setError (error, "cannot create a file beside " + archivePath);
        return false;
    }
    ScopedFd file (fd);
    // mkostemp makes the file 0600; an archive is an ordinary file of the user.
    const mode_t mask = ::umask (0);
    ::umask (mask);
    ::fchmod (fd, 0666 & ~mask);

    bool ok = true;
    {
        // Output does nothing on destruction; the explicit flush below is what puts the buffered
        // tail into the file.
        Output out (fd);
        std::vector<char> chunk (COPY_CHUNK);
        std::vector<WrittenEntry> written;
        written.reserve (entries.size());
        for (const auto& entry : entries)
        {
            WrittenEntry e;
            // The first failing entry stops the loop, and its error text is the one reported.
            if (! writeEntry (out, entry.name, entry.source, limits, chunk, e, error))
            {
                ok = false;
                break;
            }
            written.push_back (std::move (e));
        }
        if (ok)
        {
            // The central directory starts where the last entry's data ended and lists the entries
            // in the order they were written.
            const uint64_t cdOffset = out.position();
            for (const auto& e : written)
                ok = ok && out.append (centralRecord (e, limits));
            const uint64_t cdSize = out.position() - cdOffset;
            // With no entries the archive is only the classic end record, with a count of 0.
            ok = ok && out.append (endRecords (written.size(), cdOffset, cdSize, limits)) && out.flush();
            if (! ok)
                setError (error, "cannot write the archive");
        }
    }
    // The data is synced before the rename, so the new contents are on disk before they replace
    // the old archive.
    if (ok && ::fsync (fd) != 0)
    {
        ok = false;
        setError (error, "cannot write the archive");
    }
    file.close();
    // The target is touched only by this rename, after every step succeeded; on any failure the
    // temporary file is removed.
    if (ok && ! platform::renameReplacing (temp, target))
    {
        ok = false;
        setError (error, "cannot replace " + archivePath);
    }
    if (! ok)
        ::unlink (temp.c_str());
    return ok;
}

// Mirrors write. Each local header is 30 bytes plus the name, plus 20 for a big size, followed by
// the data. Each central record is 46 bytes plus the name, plus 4 and the ZIP64 fields. bigOffset
// uses the offset before the entry, as writeEntry does. For example, two entries with 5-byte names
// and 100 and 200 bytes, all under the limits, give offset 135 + 235 = 370 and central 51 + 51 =
// 102.
uint64_t BackupArchiveWriter::predictSize (const std::vector<EntrySize>& sizes, ZipLimits limits)
{
    uint64_t offset = 0;
    uint64_t central = 0;
    for (const auto& s : sizes)
    {
        const bool bigSize = needs64 (s.dataBytes, limits);
        const bool bigOffset = needs64 (offset, limits);
        const uint64_t fields = (bigSize ? 16 : 0) + (bigOffset ? 8 : 0);
        central += 46 + s.nameBytes + (fields > 0 ? 4 + fields : 0);
        offset += 30 + s.nameBytes + (bigSize ? 20 : 0) + s.dataBytes;
    }
    // The same three tests as endRecords: offset is now the central directory's offset and central
    // its size.
    const bool zip64 = sizes.size() >= limits.maxEntries16 || needs64 (offset, limits) || needs64 (central, limits);
    return offset + central + END_RECORD_SIZE + (zip64 ? END64_SIZE + LOCATOR64_SIZE : 0);
}
}
