#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace db
{
/*  UnZipFile: reads the zip archives that a collection backup writes, when the backup is
    restored. The archive is outside input and is checked as a whole when it is opened:
    - the end record and the central directory must be present, lie exactly at the end of the
      file, and list every entry; split archives and encrypted entries are refused;
    - ZIP64 archives are read: a ZIP64 locator must point at a ZIP64 end record lying just
      before it, whose counts, size and offset the end record either marks (0xFFFF,
      0xFFFFFFFF) or repeats; an entry's ZIP64 extra field (0x0001) must be present exactly
      when a size, offset or disk field holds its marker and hold exactly the marked fields
      (a local header marks both sizes or neither); local and central headers are compared
      on the sizes those fields give;
    - every local header must agree with its central record (flags, method, time, date,
      CRC-32, both sizes, name), and every entry's data must lie before the central directory
      without overlapping another entry's header or data;
    - only stored (0) and deflated (8) entries, with their sizes in the header (no data
      descriptor), are accepted; a stored entry's two sizes must be equal;
    - names must be relative and plain: no "..", no absolute path, no drive letter, no
      backslash, no NUL byte, valid UTF-8; symbolic links and other special files are refused.
    Any violation leaves the archive with no entries and getStatus() names the fault. A file
    that does not start with a local header (a bare ".edb" file) is not an archive: no entries
    and a failing status as well.
    Extraction writes into a hidden temporary sibling of the target, checks the entry's exact
    length and CRC-32 while copying (inflated output is never taken past the declared size),
    and only then moves it into place; a failing entry leaves nothing behind.
    One archive object is used by one thread at a time; streams of different entries are
    independent (each opens its own file stream). Never throws.  */
class UnZipFile
{
public:
    /** What a caller learns of one entry. */
    struct ZipEntry
    {
        juce::String filename;        ///< the stored name, "/" separated; folders end in "/"
        int64_t uncompressedSize = 0;
        juce::Time fileTime;          ///< local time from the MS-DOS time and date
    };

    /** One entry as the checks above found it. */
    struct EntryHolder
    {
        ZipEntry entry;
        int64_t headerOffset = 0;     ///< offset of the local header
        int64_t dataOffset = 0;       ///< offset of the entry's stored bytes
        uint64_t compressedSize = 0;
        uint64_t uncompressedSize = 0;
        uint32_t crc32 = 0;
        uint16_t method = 0;          ///< 0 stored, 8 deflated
        bool compressed = false;
    };

    explicit UnZipFile (const juce::File& archive);
    virtual ~UnZipFile();

    /** Success when the file was read as an archive (possibly one without entries); otherwise
        the first fault found, and the archive has no entries. */
    const juce::Result& getStatus() const noexcept { return status; }

    int getNumEntries() const noexcept { return (int) entries.size(); }
    /** The entry at index, or null when index is out of range. */
    const ZipEntry* getEntry (int index) const noexcept;
    /** The index of the first entry whose name equals name exactly (letter case counts), or -1. */
    int getIndexOfFileName (const juce::String& name) const;

    /** A new stream over the entry's uncompressed bytes, or null when index is out of range.
        The stream never yields more than the entry's declared size; it checks neither the
        length nor the CRC-32 (uncompressEntry does). */
    std::unique_ptr<juce::InputStream> createStreamForEntry (int index);

    /** Writes the entry below targetFolder under its stored name, creating the folders the name
        holds. An existing file is kept (success, nothing written) unless overwrite is set, when
        it is replaced only once the new content has been verified. Fails, writing nothing,
        when the target would lie outside targetFolder (also through a symbolic link already on
        disk), when the data is short, long or does not match its CRC-32, or on any file
        error. Folder entries create the folder. */
    juce::Result uncompressEntry (int index, const juce::File& targetFolder, bool overwrite);

    /** year = (date >> 9) + 1980, month = (date >> 5) & 15 (from 1), day = date & 31,
        hours = time >> 11, minutes = (time >> 5) & 63, seconds = (time & 31) * 2; local time. */
    static juce::Time decodeDosDateTime (uint16_t date, uint16_t time);

    /** True when name is a plain relative entry name (the name rules above). */
    static bool isSafeEntryName (const juce::String& name);

    /** The entry's own data (for tests and diagnostics); null when index is out of range. */
    const EntryHolder* getEntryHolder (int index) const noexcept;

private:
    juce::Result readEntries();

    juce::File source;
    juce::Result status { juce::Result::ok() };
    std::vector<EntryHolder> entries;

    JUCE_DECLARE_NON_COPYABLE (UnZipFile)
};
}
