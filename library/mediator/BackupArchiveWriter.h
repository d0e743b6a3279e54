#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/*  BackupArchiveWriter.h: the builder of the collection backup archive: a ZIP file of stored
    (uncompressed) entries, each a file copied byte for byte, without data descriptors, comment
    or encryption; names are written as UTF-8 bytes without the UTF-8 flag.

    Small archives are plain 32-bit ZIP. Once a size or offset reaches the 32-bit limit, or the
    entry count reaches the 16-bit limit, the ZIP64 forms take over for exactly those fields
    (the extra field 0x0001 of an entry, the ZIP64 end record and its locator), so a large
    collection is never cut short. The limits are injectable so tests can cross them with small
    files.

    The archive is written to a temporary file beside the target and renamed over the target
    only when it is complete and synced; a failed write removes the temporary file and leaves
    whatever was at the target untouched.  */
namespace db
{
struct ZipLimits
{
    /** A size or offset at or above this needs its ZIP64 form (0xFFFFFFFF is the marker). */
    uint64_t maxField32 = 0xFFFFFFFFull;
    /** An entry count at or above this needs the ZIP64 end record (0xFFFF is the marker). */
    uint64_t maxEntries16 = 0xFFFFull;
};

class BackupArchiveWriter
{
public:
    explicit BackupArchiveWriter (ZipLimits limits = {});

    /** Queues the file at sourcePath as the next entry, named entryName (its UTF-8 bytes). The
        file is read only by write. */
    void addFile (const juce::String& entryName, const juce::String& sourcePath);
    int getNumEntries() const noexcept { return int (entries.size()); }

    /** Writes every queued entry, the central directory and the end records into a temporary
        file beside archivePath, syncs it and renames it over archivePath. False (with a reason
        in error when given) when a source cannot be read, changed its size meanwhile, a name is
        too long, or the archive cannot be written; the target is then as it was before. */
    bool write (const juce::String& archivePath, juce::String* error = nullptr);

    /** The exact size of an archive of entries with these name lengths (bytes) and data sizes,
        laid out as write lays it out under the limits. */
    struct EntrySize
    {
        uint64_t nameBytes = 0;
        uint64_t dataBytes = 0;
    };
    static uint64_t predictSize (const std::vector<EntrySize>& sizes, ZipLimits limits = {});

    /** The bytes an archive adds for one entry beyond its data (no ZIP64 fields). */
    static constexpr uint64_t ENTRY_OVERHEAD = 30 + 46;
    /** The end of central directory record. */
    static constexpr uint64_t END_RECORD_SIZE = 22;

private:
    struct Entry
    {
        juce::String name;
        juce::String source;
    };

    ZipLimits limits;
    std::vector<Entry> entries;
};
}
