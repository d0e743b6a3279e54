#include "library/mediator/UnZipFile.h"

#include "platform/ResolvedPath.h"

#include <zlib.h>

#include <algorithm>
#include <numeric>

namespace db
{
namespace
{
constexpr uint32_t localSignature = 0x04034b50;
constexpr uint32_t centralSignature = 0x02014b50;
constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t zip64LocatorSignature = 0x07064b50;
constexpr int localHeaderSize = 30;
constexpr int centralHeaderSize = 46;
constexpr int endRecordSize = 22;
constexpr uint16_t zip64ExtraId = 0x0001;

uint16_t le16 (const uint8_t* p) noexcept { return (uint16_t) (p[0] | (p[1] << 8)); }
uint32_t le32 (const uint8_t* p) noexcept
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

// Reads exactly count bytes at offset; false when fewer came.
bool readAt (juce::FileInputStream& in, int64_t offset, void* buffer, size_t count)
{
    if (! in.setPosition (offset))
        return false;
    size_t got = 0;
    while (got < count)
    {
        const auto n = in.read (static_cast<char*> (buffer) + got, (int) std::min<size_t> (count - got, 1 << 20));
        if (n <= 0)
            return false;
        got += (size_t) n;
    }
    return true;
}

// True when an extra field block (id, length, data)* holds a ZIP64 record; also true when the
// block does not parse, which is refused just the same.
bool extraHasZip64OrIsBroken (const uint8_t* p, size_t length)
{
    size_t at = 0;
    while (at + 4 <= length)
    {
        const auto id = le16 (p + at);
        const auto size = le16 (p + at + 2);
        if (id == zip64ExtraId)
            return true;
        at += 4 + (size_t) size;
    }
    // Some writers pad with a few zero bytes; anything else that does not add up is broken.
    return at > length;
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
        if (stream->openedOk() && readAt (*stream, holder.headerOffset, header, sizeof header)
            && le32 (header) == localSignature)
            headerSize = localHeaderSize + le16 (header + 26) + le16 (header + 28);
    }

    juce::int64 getTotalLength() override { return holder.compressedSize; }
    bool isExhausted() override { return headerSize <= 0 || pos >= (int64_t) holder.compressedSize; }
    juce::int64 getPosition() override { return pos; }
    bool setPosition (juce::int64 p) override
    {
        pos = juce::jlimit<int64_t> (0, holder.compressedSize, p);
        return true;
    }

    int read (void* buffer, int n) override
    {
        if (headerSize <= 0 || stream == nullptr || n <= 0)
            return 0;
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
    InflatingStream (std::unique_ptr<UnZipInputStream> raw, uint32_t declared)
        : source (std::move (raw)), expected (declared)
    {
        ok = inflateInit2 (&z, -MAX_WBITS) == Z_OK;
    }
    ~InflatingStream() override
    {
        if (ok)
            inflateEnd (&z);
    }

    juce::int64 getTotalLength() override { return expected; }
    bool isExhausted() override { return failed || finished || produced >= (int64_t) expected; }
    juce::int64 getPosition() override { return produced; }
    bool setPosition (juce::int64 p) override
    {
        if (p < produced)
            return false; // forward only
        return skipTo (p);
    }

    int read (void* buffer, int n) override
    {
        if (! ok || failed || n <= 0)
            return 0;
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
        while (z.avail_out > 0 && ! finished && ! failed)
        {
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
    uint32_t expected;
    int64_t produced = 0;
    char input[32768];
};
}

UnZipFile::UnZipFile (const juce::File& archive) : source (archive)
{
    status = readEntries();
    if (status.failed())
        entries.clear();
}

UnZipFile::~UnZipFile() = default;

const UnZipFile::ZipEntry* UnZipFile::getEntry (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? &entries[(size_t) index].entry : nullptr;
}

const UnZipFile::EntryHolder* UnZipFile::getEntryHolder (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? &entries[(size_t) index] : nullptr;
}

int UnZipFile::getIndexOfFileName (const juce::String& name) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].entry.filename == name)
            return (int) i;
    return -1;
}

juce::Time UnZipFile::decodeDosDateTime (uint16_t date, uint16_t time)
{
    return juce::Time ((date >> 9) + 1980, ((date >> 5) & 15) - 1, date & 31, time >> 11, (time >> 5) & 63,
                       (time & 31) * 2, 0, true);
}

bool UnZipFile::isSafeEntryName (const juce::String& name)
{
    if (name.isEmpty() || name.containsChar ('\\') || name.containsChar (0) || name.startsWithChar ('/'))
        return false;
    if (name.length() >= 2 && name[1] == ':')
        return false; // a drive letter
    juce::StringArray parts;
    parts.addTokens (name, "/", "");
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

    uint8_t head[4] = {};
    if (length < 4 || ! readAt (in, 0, head, 4) || le32 (head) != localSignature)
        return fail ("Not a zip archive: " + source.getFullPathName());

    // The end record: the last 22 bytes, or further back by the length of an archive comment.
    const int64_t tailLength = std::min<int64_t> (length, endRecordSize + 0xffff);
    std::vector<uint8_t> tail ((size_t) tailLength);
    if (! readAt (in, length - tailLength, tail.data(), tail.size()))
        return fail ("Cannot read the end of the archive");
    int64_t endAt = -1;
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

    const auto* end = tail.data() + (endAt - (length - tailLength));
    if (endAt >= 20)
    {
        uint8_t locator[4];
        if (readAt (in, endAt - 20, locator, 4) && le32 (locator) == zip64LocatorSignature)
            return fail ("ZIP64 archives are not supported");
    }
    const auto disk = le16 (end + 4), centralDisk = le16 (end + 6);
    const auto entriesHere = le16 (end + 8), entryCount = le16 (end + 10);
    const auto centralSize = le32 (end + 12), centralOffset = le32 (end + 16);
    if (entryCount == 0xffff || entriesHere == 0xffff || centralSize == 0xffffffffu || centralOffset == 0xffffffffu)
        return fail ("ZIP64 archives are not supported");
    if (disk != 0 || centralDisk != 0 || entriesHere != entryCount)
        return fail ("Split archives are not supported");
    if ((int64_t) centralOffset + centralSize != endAt)
        return fail ("The central directory does not end where the end record begins");

    std::vector<uint8_t> central (centralSize);
    if (centralSize > 0 && ! readAt (in, centralOffset, central.data(), central.size()))
        return fail ("Cannot read the central directory");

    std::vector<EntryHolder> found;
    found.reserve (entryCount);
    std::vector<int64_t> dataEnds;
    size_t at = 0;
    for (int i = 0; i < entryCount; ++i)
    {
        if (at + centralHeaderSize > central.size() || le32 (central.data() + at) != centralSignature)
            return fail ("The central directory lists fewer entries than the end record");
        const auto* c = central.data() + at;
        const auto madeBy = le16 (c + 4);
        const auto flags = le16 (c + 8), method = le16 (c + 10), time = le16 (c + 12), date = le16 (c + 14);
        const auto crc = le32 (c + 16), csize = le32 (c + 20), usize = le32 (c + 24);
        const auto nameLength = le16 (c + 28), extraLength = le16 (c + 30), commentLength = le16 (c + 32);
        const auto startDisk = le16 (c + 34);
        const auto external = le32 (c + 38), localOffset = le32 (c + 42);
        const size_t recordLength = (size_t) centralHeaderSize + nameLength + extraLength + commentLength;
        if (at + recordLength > central.size())
            return fail ("A central directory record runs past the directory");
        const auto* nameBytes = c + centralHeaderSize;
        const auto* extra = nameBytes + nameLength;

        const juce::String nameForText = juce::String::fromUTF8 ((const char*) nameBytes, nameLength);
        if (csize == 0xffffffffu || usize == 0xffffffffu || localOffset == 0xffffffffu || startDisk == 0xffff
            || extraHasZip64OrIsBroken (extra, extraLength))
            return fail ("ZIP64 archives are not supported (entry \"" + nameForText + "\")");
        if (startDisk != 0)
            return fail ("Split archives are not supported");
        if ((flags & 0x0001) != 0 || (flags & 0x0040) != 0)
            return fail ("Encrypted entry refused: \"" + nameForText + "\"");
        if ((flags & 0x0008) != 0)
            return fail ("Entry without its sizes in the local header refused: \"" + nameForText + "\"");
        if (method != 0 && method != 8)
            return fail ("Unsupported compression method " + juce::String (method) + ": \"" + nameForText + "\"");
        if (method == 0 && csize != usize)
            return fail ("Stored entry whose sizes differ refused: \"" + nameForText + "\"");

        // Unix-made entries carry the file type in the high half of the external attributes.
        const auto host = madeBy >> 8;
        const auto type = (external >> 16) & 0170000u;
        if ((host == 3 || host == 19) && type != 0 && type != 0100000u && type != 0040000u)
            return fail ("Symbolic link or special file refused: \"" + nameForText + "\"");

        if (std::find (nameBytes, nameBytes + nameLength, 0) != nameBytes + nameLength
            || ! juce::CharPointer_UTF8::isValidString ((const char*) nameBytes, nameLength))
            return fail ("Entry name is not valid UTF-8 text");
        if (! isSafeEntryName (nameForText))
            return fail ("Unsafe entry name refused: \"" + nameForText + "\"");

        // The local header must say the same.
        if ((int64_t) localOffset + localHeaderSize > (int64_t) centralOffset)
            return fail ("Entry header lies outside the archive's data: \"" + nameForText + "\"");
        uint8_t local[localHeaderSize];
        if (! readAt (in, localOffset, local, sizeof local) || le32 (local) != localSignature)
            return fail ("Missing local header: \"" + nameForText + "\"");
        const auto localNameLength = le16 (local + 26), localExtraLength = le16 (local + 28);
        std::vector<uint8_t> localTail ((size_t) localNameLength + localExtraLength);
        if (! localTail.empty() && ! readAt (in, (int64_t) localOffset + localHeaderSize, localTail.data(), localTail.size()))
            return fail ("Truncated local header: \"" + nameForText + "\"");
        if (le32 (local + 18) == 0xffffffffu || le32 (local + 22) == 0xffffffffu
            || (localNameLength <= localTail.size()
                && extraHasZip64OrIsBroken (localTail.data() + localNameLength, localExtraLength)))
            return fail ("ZIP64 archives are not supported (entry \"" + nameForText + "\")");
        if (le16 (local + 6) != flags || le16 (local + 8) != method || le16 (local + 10) != time
            || le16 (local + 12) != date || le32 (local + 14) != crc || le32 (local + 18) != csize
            || le32 (local + 22) != usize || localNameLength != nameLength)
            return fail ("Local and central headers disagree: \"" + nameForText + "\"");
        if (! std::equal (nameBytes, nameBytes + nameLength, localTail.begin()))
            return fail ("Local and central headers disagree: \"" + nameForText + "\"");

        EntryHolder e;
        e.entry.filename = nameForText;
        e.entry.uncompressedSize = usize;
        e.entry.fileTime = decodeDosDateTime (date, time);
        e.headerOffset = localOffset;
        e.dataOffset = (int64_t) localOffset + localHeaderSize + localNameLength + localExtraLength;
        e.compressedSize = csize;
        e.uncompressedSize = usize;
        e.crc32 = crc;
        e.method = method;
        e.compressed = method != 0;
        if (e.dataOffset + csize > (int64_t) centralOffset)
            return fail ("Entry data runs past the end of the archive's data: \"" + nameForText + "\"");
        found.push_back (std::move (e));
        at += recordLength;
    }
    if (at != central.size())
        return fail ("The central directory holds more than the end record lists");

    // Entries in file order; no entry may overlap another's header or data.
    std::vector<size_t> order (found.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::stable_sort (order.begin(), order.end(),
                      [&] (size_t a, size_t b) { return found[a].headerOffset < found[b].headerOffset; });
    int64_t previousEnd = 0;
    for (auto i : order)
    {
        if (found[i].headerOffset < previousEnd)
            return fail ("Entries overlap: \"" + found[i].entry.filename + "\"");
        previousEnd = found[i].dataOffset + found[i].compressedSize;
    }
    entries.reserve (found.size());
    for (auto i : order)
        entries.push_back (std::move (found[i]));
    return juce::Result::ok();
}

std::unique_ptr<juce::InputStream> UnZipFile::createStreamForEntry (int index)
{
    const auto* e = getEntryHolder (index);
    if (e == nullptr)
        return nullptr;
    auto raw = std::make_unique<UnZipInputStream> (source, *e);
    if (! e->compressed)
        return raw;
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
    if (! isSafeEntryName (name) || ! targetFile.isAChildOf (targetFolder))
        return refusedTarget;

    // A link already on disk must not carry the write elsewhere either.
    const auto insideOnDisk = [&] {
        const auto folder = platform::resolveExistingPath (targetFolder.getFullPathName().toStdString());
        const auto file = platform::resolveExistingPath (targetFile.getFullPathName().toStdString());
        return ! folder.empty() && ! file.empty() && file.size() > folder.size()
               && file.compare (0, folder.size(), folder) == 0 && file[folder.size()] == '/';
    };
    if (! insideOnDisk())
        return refusedTarget;

    if (name.endsWithChar ('/'))
        return targetFile.createDirectory();

    if (targetFile.exists() && ! overwrite)
        return juce::Result::ok();
    if (targetFile.isDirectory())
        return refusedTarget;

    const auto parent = targetFile.getParentDirectory();
    if (! parent.createDirectory())
        return fail ("Failed to create target folder: " + parent.getFullPathName());
    if (! insideOnDisk())
        return refusedTarget;

    std::unique_ptr<juce::InputStream> stream;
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

    juce::TemporaryFile temp (targetFile, juce::TemporaryFile::useHiddenFile);
    uint32_t crc = (uint32_t) ::crc32 (0L, Z_NULL, 0);
    int64_t written = 0;
    {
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

    const bool clean = raw != nullptr ? raw->endedCleanly() : inflating->endedCleanly();
    if (written < (int64_t) e->uncompressedSize || (raw != nullptr && ! clean))
        return fail ("Entry data is shorter than its declared size: \"" + name + "\"");
    if (! clean)
        return fail ("Entry data does not end at its declared size: \"" + name + "\"");
    if (crc != e->crc32)
        return fail ("CRC-32 mismatch in entry \"" + name + "\"");

    if (! temp.overwriteTargetFileWithTemporary())
        return refusedTarget;
    targetFile.setCreationTime (e->entry.fileTime);
    targetFile.setLastModificationTime (e->entry.fileTime);
    targetFile.setLastAccessTime (e->entry.fileTime);
    return juce::Result::ok();
}
}
