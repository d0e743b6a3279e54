/*
 * Implements a pending tag edit as a value. Copying makes a deep copy of the picture bytes, and
 * comparison covers the editable values. Each successful store of an item value also sets that
 * item's changed bit. The record list uses the comparison to find and delete a matching record.
 */
#include "library/model/EditableMetadataRecord.h"

namespace analyzer
{
EditableMetadataRecord::EditableMetadataRecord (const juce::String& path)
    : filePath (path.replaceCharacter ('\\', '/'))
{
}

EditableMetadataRecord& EditableMetadataRecord::operator= (const EditableMetadataRecord& other)
{
    // copyFrom frees this record's picture buffer before reading the source's, so self-assignment
    // must be skipped or the bytes would be lost.
    if (this != &other)
        copyFrom (other);
    return *this;
}

void EditableMetadataRecord::copyFrom (const EditableMetadataRecord& o)
{
    changedBits = o.changedBits;
    filePath = o.filePath;
    for (int i = 0; i < 12; ++i)
        texts[i] = o.texts[i];
    trackNumber = o.trackNumber;
    year = o.year;
    picturePath = o.picturePath;
    lyricist = o.lyricist;
    picture.size = o.picture.size;
    picture.format = o.picture.format;
    picture.description = o.picture.description;
    picture.data.free();
    if (o.picture.data != nullptr && o.picture.size > 0)
    {
        picture.data.malloc (o.picture.size);
        std::memcpy (picture.data.get(), o.picture.data.get(), o.picture.size);
    }
}

bool EditableMetadataRecord::equals (const EditableMetadataRecord& o) const
{
    if (filePath != o.filePath || trackNumber != o.trackNumber || year != o.year || picturePath != o.picturePath
        || lyricist != o.lyricist)
        return false;
    for (int i = 0; i < 12; ++i)
        if (texts[i] != o.texts[i])
            return false;
    return true;
}

void EditableMetadataRecord::setText (Item item, const juce::String& value)
{
    // Items 12 and 13 are numbers and fall through to the return below, so setText neither stores
    // them nor marks them changed; setNumber handles them.
    if (item < 12)
        texts[item] = value;
    else if (item == PICTURE)
        picturePath = value;
    else if (item == LYRICIST)
        lyricist = value;
    else
        return;
    changedBits.setBit ((int) item);
}

void EditableMetadataRecord::setNumber (Item item, int32_t value)
{
    if (item == TRACK_NUMBER)
        trackNumber = value;
    else if (item == YEAR)
        year = value;
    else
        return;
    changedBits.setBit ((int) item);
}

const juce::String& EditableMetadataRecord::getText (Item item) const
{
    if (item < 12)
        return texts[item];
    if (item == PICTURE)
        return picturePath;
    if (item == LYRICIST)
        return lyricist;
    // A static empty string keeps the returned reference valid for items that have no text, such
    // as the two number items.
    static const juce::String none;
    return none;
}

void EditableMetadataRecordList::removeFirstMatching (const EditableMetadataRecord& record)
{
    for (int i = 0; i < records.size(); ++i)
        if (records.getUnchecked (i)->equals (record))
        {
            records.remove (i, true);
            return;
        }
}
}
