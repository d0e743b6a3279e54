#pragma once
#include <juce_events/juce_events.h>

#include "library/model/EditableMetadataRecord.h"

class TagFile;

namespace analyzer
{
/*  Writing one pending edit (an EditableMetadataRecord of the library model) into its file and
    checking it there. The record is plain data in the layer below; what needs the tag reader
    and writer lives here.  */
struct EditableMetadataWriter
{
    /** For every changed item of from, sets the same value in into (items 0 to 7, then 10, 8,
        9, 11 to 15). */
    static void copyChangedItemsFrom (EditableMetadataRecord& into, const EditableMetadataRecord& from);

    /** Writes the changed items with a TagWriter and checks them with a TagFile, clearing the
        bit of every item found in the file. True when nothing is left to write: every changed
        item verified, or the path is not absolute (the record is given up untouched). */
    static bool writeToFile (EditableMetadataRecord& record);

    /** Reads the file again and clears the bit of every changed item whose value it holds;
        true when no bit is left. */
    static bool verifyWritten (EditableMetadataRecord& record);

    /** Item 14 against the file's front cover: a removal holds when the removed picture is not
        shown any more; a replacement when the cover is the JPEG made from the image file. */
    static bool verifyArtwork (const EditableMetadataRecord& record, const TagFile& tags);
};

/*  The pending tag edits of the process. An edit that does not verify stays in the list and is
    written again at the next edit of the same file, when a deck loads or unloads the file
    (applyToTags), and once more at shutdown. One lock guards the list and every write; it is
    taken before the tag-library lock.  */
class EditableMetadataManager : public juce::DeletedAtShutdown
{
public:
    EditableMetadataManager() = default;
    /** Writes every pending record once more, whatever the result. */
    ~EditableMetadataManager() override;

    JUCE_DECLARE_SINGLETON (EditableMetadataManager, false)

    /** Merges record into the pending edit of the same file (or adds it) and writes it. Nothing
        for a path that is not absolute. */
    void apply (const EditableMetadataRecord& record);
    /** Writes the pending edit of the file at path, when there is one. */
    void applyToTags (const juce::String& path);
    /** A copy of the pending edit of the file at path (same path, exactly); false when none. */
    bool findRecord (const juce::String& path, EditableMetadataRecord& found);
    /** How many edits are pending. */
    int pendingCount();

private:
    int findIndex (const juce::String& path);
    void tryWrite (EditableMetadataRecord& record);

    juce::CriticalSection lock;
    EditableMetadataRecordList pending;

    JUCE_DECLARE_NON_COPYABLE (EditableMetadataManager)
};
}
