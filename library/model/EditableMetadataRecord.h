#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

namespace analyzer
{
/*  A pending edit of one audio file's tags: the path, sixteen items with one changed bit each,
    and the picture taken out of the file when item 14 removes it. Records are values; the
    editable-metadata manager keeps a list of them under its own lock.  */
class EditableMetadataRecord
{
public:
    enum Item
    {
        ALBUM = 0, ALBUM_ARTIST = 1, ARTIST = 2, COMMENT = 3, COMPOSER = 4, GENRE = 5, KEY = 6, LABEL = 7,
        ORIGINAL_ARTIST = 8, REMIXER = 9, MIX_NAME = 10, TITLE = 11, TRACK_NUMBER = 12, YEAR = 13, PICTURE = 14,
        LYRICIST = 15, NUM_ITEMS = 16
    };

    struct Picture
    {
        juce::HeapBlock<uint8_t> data;
        size_t size = 0;
        juce::String format;
        juce::String description;
    };

    /** A record for the file, with backslashes in the path turned into forward slashes. */
    explicit EditableMetadataRecord (const juce::String& filePath = {});
    EditableMetadataRecord (const EditableMetadataRecord& other) { copyFrom (other); }
    EditableMetadataRecord& operator= (const EditableMetadataRecord& other);

    /** Copies bits, path, items and picture; the picture bytes only when the source has a
        buffer and a count above 0. */
    void copyFrom (const EditableMetadataRecord& other);
    /** Path, every text item and both numbers equal; bits and picture are not compared. */
    bool equals (const EditableMetadataRecord& other) const;
    /** Destroys and frees a record made with new. */
    static void deleteSelf (EditableMetadataRecord* record) { delete record; }

    void setText (Item item, const juce::String& value);
    void setNumber (Item item, int32_t value);
    bool isChanged (Item item) const { return changedBits[(int) item]; }
    bool hasChanges() const { return ! changedBits.isZero(); }
    const juce::String& getText (Item item) const;
    int32_t getNumber (Item item) const { return item == TRACK_NUMBER ? trackNumber : year; }
    const juce::String& getFilePath() const noexcept { return filePath; }

    juce::BigInteger changedBits;
    juce::String filePath;
    juce::String texts[12];       ///< items 0 to 11
    int32_t trackNumber = 0;      ///< item 12
    int32_t year = 0;             ///< item 13
    juce::String picturePath;     ///< item 14
    juce::String lyricist;        ///< item 15
    Picture picture;
};

/** The manager's list of pending records, held by value. */
class EditableMetadataRecordList
{
public:
    void add (const EditableMetadataRecord& record) { records.add (new EditableMetadataRecord (record)); }
    /** Removes the first record equal to record; nothing when none is. */
    void removeFirstMatching (const EditableMetadataRecord& record);
    void removeAt (int index) { records.remove (index, true); }
    int size() const noexcept { return records.size(); }
    EditableMetadataRecord& operator[] (int index) { return *records.getUnchecked (index); }

private:
    juce::OwnedArray<EditableMetadataRecord> records;
};
}
