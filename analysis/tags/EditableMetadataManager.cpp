/*
 * Keeps the process's pending tag edits and pushes them into the audio files. apply merges an edit
 * into the pending record of the same file, or adds it. tryWrite then runs
 * EditableMetadataWriter::writeToFile, which writes the changed items with a TagWriter and rereads
 * them with a TagFile. Each item found in the file loses its changed bit. A record leaves the list
 * only once no bit remains. Every list access and write happens under the manager's lock.
 */
#include "analysis/tags/EditableMetadataManager.h"

#include "analysis/tags/TagFile.h"
#include "analysis/tags/TagWriter.h"

#include <cstring>

namespace analyzer
{
namespace
{
using Record = EditableMetadataRecord;

/** The order in which changed items are copied and written. */
constexpr Record::Item writeOrder[] = { Record::ALBUM, Record::ALBUM_ARTIST, Record::ARTIST, Record::COMMENT,
                                        Record::COMPOSER, Record::GENRE, Record::KEY, Record::LABEL,
                                        Record::MIX_NAME, Record::ORIGINAL_ARTIST, Record::REMIXER, Record::TITLE,
                                        Record::TRACK_NUMBER, Record::YEAR, Record::PICTURE, Record::LYRICIST };

// Only paths starting with a forward slash count as absolute, so a path such as C:/x is treated as
// relative.
bool isAbsolute (const juce::String& path) { return path.startsWithChar ('/'); }

void writeItem (TagWriter& writer, Record& record, Record::Item item)
{
    const auto& text = record.getText (item);
    switch (item)
    {
        case Record::ALBUM: writer.setAlbum (text); break;
        case Record::ALBUM_ARTIST: writer.setAlbumArtist (text); break;
        case Record::ARTIST: writer.setArtist (text); break;
        case Record::COMMENT: writer.setComment (text); break;
        case Record::COMPOSER: writer.setComposer (text); break;
        case Record::GENRE: writer.setGenre (text); break;
        case Record::KEY: writer.setKey (text); break;
        case Record::LABEL: writer.setLabel (text); break;
        case Record::ORIGINAL_ARTIST: writer.setOriginalArtist (text); break;
        case Record::REMIXER: writer.setRemixer (text); break;
        case Record::MIX_NAME: writer.setMixName (text); break;
        case Record::TITLE: writer.setTitle (text); break;
        case Record::TRACK_NUMBER: writer.setTrackNumber (record.getNumber (item)); break;
        case Record::YEAR: writer.setYear (record.getNumber (item)); break;
        // An empty picture path is a removal: an empty image goes to the writer together with
        // record.picture. Any other text is the image file to load.
        case Record::PICTURE:
            if (text.isEmpty())
                writer.setArtwork (juce::Image(), {}, record.picture);
            else
                writer.setArtworkFromFile (juce::File (text), "tunevault");
            break;
        case Record::LYRICIST: writer.setLyricist (text); break;
        case Record::NUM_ITEMS: break;
    }
}

/** The value the file holds for a text item. */
const juce::String& readText (const TagFile& tags, Record::Item item)
{
    // Track number, year and picture are never compared as text, so they fall through to a static
    // empty string, which keeps the returned reference valid.
    switch (item)
    {
        case Record::ALBUM: return tags.getAlbum();
        case Record::ALBUM_ARTIST: return tags.getAlbumArtist();
        case Record::ARTIST: return tags.getArtist();
        case Record::COMMENT: return tags.getComment();
        case Record::COMPOSER: return tags.getComposer();
        case Record::GENRE: return tags.getGenre();
        case Record::KEY: return tags.getKey();
        case Record::LABEL: return tags.getLabel();
        case Record::ORIGINAL_ARTIST: return tags.getOriginalArtist();
        case Record::REMIXER: return tags.getRemixer();
        case Record::MIX_NAME: return tags.getMixName();
        case Record::TITLE: return tags.getTitle();
        case Record::LYRICIST: return tags.getLyricist();
        default: break;
    }
    static const juce::String none;
    return none;
}
}

void EditableMetadataWriter::copyChangedItemsFrom (Record& into, const Record& from)
{
    for (auto item : writeOrder)
    {
        if (! from.isChanged (item))
            continue;
        // Track number and year are copied as numbers; every other item, including the picture
        // path, is copied as text.
        if (item == Record::TRACK_NUMBER || item == Record::YEAR)
            into.setNumber (item, from.getNumber (item));
        else
            into.setText (item, from.getText (item));
    }
}

bool EditableMetadataWriter::writeToFile (Record& record)
{
    // A relative path reports true without touching the file, so tryWrite drops such a record from
    // the pending list.
    if (! isAbsolute (record.getFilePath()))
        return true;
    if (record.hasChanges())
    {
        TagWriter writer (record.getFilePath().toStdString());
        for (auto item : writeOrder)
            if (record.isChanged (item))
                writeItem (writer, record, item);
        writer.save (3);
    }
    // The file is read back even when nothing was saved, so the result comes only from
    // verification.
    return verifyWritten (record);
}

bool EditableMetadataWriter::verifyWritten (Record& record)
{
    // With no changes this returns true, and for a relative path it reports whether changes are
    // left, without opening a file.
    if (! isAbsolute (record.getFilePath()) || ! record.hasChanges())
        return ! record.hasChanges();
    TagFile tags (record.getFilePath().toStdString());
    for (auto item : writeOrder)
    {
        if (! record.isChanged (item))
            continue;
        bool same = false;
        if (item == Record::TRACK_NUMBER)
            same = tags.getTrackNumber() == record.getNumber (item);
        else if (item == Record::YEAR)
            same = tags.getYear() == record.getNumber (item);
        else if (item == Record::PICTURE)
            same = verifyArtwork (record, tags);
        else
            same = readText (tags, item) == record.getText (item);
        // An item that does not match keeps its bit, which is what keeps the record pending for
        // the next attempt.
        if (same)
            record.changedBits.clearBit ((int) item);
    }
    return ! record.hasChanges();
}

bool EditableMetadataWriter::verifyArtwork (const Record& record, const TagFile& tags)
{
    const void* data = nullptr;
    size_t length = 0;
    juce::String format;
    tags.readArtwork (&data, &length, &format, nullptr);

    const auto& path = record.getText (Record::PICTURE);
    // A removal holds when the file shows no cover, when no removed picture was recorded, or when
    // the cover now differs from the removed one in size, format or bytes.
    if (path.isEmpty())
    {
        const auto& removed = record.picture;
        if (length == 0 || removed.size == 0 || removed.data == nullptr)
            return true;
        return length != removed.size || format != removed.format || std::memcmp (data, removed.data.get(), length) != 0;
    }

    // A replacement holds only when the stored cover is byte-identical to a fresh encodeJpeg of
    // the image file, so any difference in encoding fails verification.
    if (format != "jpeg" || length == 0)
        return false;
    juce::Image image;
    if (! TagWriter::loadCoverImage (juce::File (path), image) || ! image.isValid())
        return false;
    const auto expected = TagWriter::encodeJpeg (image);
    return expected.getSize() == length && std::memcmp (expected.getData(), data, length) == 0;
}

JUCE_IMPLEMENT_SINGLETON (EditableMetadataManager)

EditableMetadataManager::~EditableMetadataManager()
{
    {
        const juce::ScopedLock sl (lock);
        // Copies are written, so the pending entries stay unchanged while the loop runs; each
        // result is ignored and the list is then emptied from the end.
        for (int i = 0; i < pending.size(); ++i)
        {
            Record copy (pending[i]);
            EditableMetadataWriter::writeToFile (copy);
        }
        while (pending.size() > 0)
            pending.removeAt (pending.size() - 1);
    }
    clearSingletonInstance();
}

int EditableMetadataManager::findIndex (const juce::String& path)
{
    // Backslashes become forward slashes before both the absolute-path test and the exact
    // comparison with the stored paths. Callers hold the lock.
    const auto wanted = path.replaceCharacter ('\\', '/');
    if (! isAbsolute (wanted))
        return -1;
    for (int i = 0; i < pending.size(); ++i)
        if (pending[i].getFilePath() == wanted)
            return i;
    return -1;
}

bool EditableMetadataManager::findRecord (const juce::String& path, Record& found)
{
    const juce::ScopedLock sl (lock);
    const int index = findIndex (path);
    if (index < 0)
        return false;
    found = pending[index];
    return true;
}

int EditableMetadataManager::pendingCount()
{
    const juce::ScopedLock sl (lock);
    return pending.size();
}

void EditableMetadataManager::tryWrite (Record& record)
{
    // record is usually an element of pending itself, so the search compares against a copy that
    // the removal cannot disturb.
    if (EditableMetadataWriter::writeToFile (record))
    {
        const Record done (record);
        pending.removeFirstMatching (done);
    }
}

void EditableMetadataManager::apply (const Record& record)
{
    // The path test runs before taking the lock, so a relative path never touches the list.
    if (! isAbsolute (record.getFilePath()))
        return;
    const juce::ScopedLock sl (lock);
    const int index = findIndex (record.getFilePath());
    if (index >= 0)
    {
        EditableMetadataWriter::copyChangedItemsFrom (pending[index], record);
        tryWrite (pending[index]);
        return;
    }
    // The pending copy itself is written, so the values that verify leave it at once.
    pending.add (record);
    tryWrite (pending[pending.size() - 1]);
}

void EditableMetadataManager::applyToTags (const juce::String& path)
{
    const juce::ScopedLock sl (lock);
    const int index = findIndex (path);
    // Nothing happens when no edit is pending for the path.
    if (index >= 0)
        tryWrite (pending[index]);
}
}
