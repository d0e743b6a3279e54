/*
 * Handles the library's My Tags: a tree of columns and tags stored through ext functions, plus the
 * tag ids and " / "-joined display text cached on each RowDataTrack. Writes happen only in library
 * mode. After a write succeeds, the affected rows in `tracks` are rebuilt from storage. Rename,
 * move and delete also hand copies of changed rows to the caller. initDefaultMyTagsAndProperties
 * seeds the default columns when no property option is stored for the database yet.
 */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "library/client/CellarAccess.h"
#include "library/client/DBController.h"
#include "library/client/ExtOptions.h"
#include "library/client/SettingRows.h"

namespace db
{
namespace
{
constexpr int MY_TAG_TEXT_LIMIT = 260;

struct DefaultColumn
{
    const char* name;
    std::initializer_list<const char*> tags;
};

const DefaultColumn DEFAULT_MY_TAGS[] = {
    { "Genre", { "Acid House", "Deep House", "Techno", "Nu Disco", "Electro House", "Bass Music", "Trap" } },
    { "Components", { "Synth", "Vocal", "Beat", "Sub Bass", "Percussion", "Piano", "Dark", "Upper" } },
    { "Situation", { "Main Floor", "Second Floor", "Lounge", "Mid Night", "Morning", "Build up", "Peak Time", "Build down" } },
    { "Untitled Column", { "My Comment" } },
};
}

// The length check runs before each append, so the result can pass MY_TAG_TEXT_LIMIT by one name
// plus separator. For example, text at 255 characters plus a 20-character name gives 278, and the
// next name is dropped.
juce::String tunevaultDBController::joinMyTagNames (const juce::StringArray& names)
{
    juce::String text;
    for (const auto& name : names)
    {
        if (text.length() > MY_TAG_TEXT_LIMIT)
            break;
        text += text.isEmpty() ? name : " / " + name;
    }
    return text;
}

// Returns 0 after seeding, including in device mode where nothing is done. Returns 1 when the
// stored option already matches this database id and version. Returns -1 when reading fails, when
// the stored option does not match, or when the lookup reports anything other than 0 or 1.
int32_t tunevaultDBController::initDefaultMyTagsAndProperties()
{
    if (mode != MODE_LIBRARY)
        return 0;
    const int32_t dbId = mstGetDBID();
    int32_t highest = 0, masterId = 0;
    juce::String version;
    if (mst_get_property_info (&masterId, &highest, version) != 0)
        return -1;

    int32_t storedId = 0;
    juce::String storedVersion;
    const int32_t found = extGetDBPropertyOption (&storedId, storedVersion);
    int32_t result = -1;
    if (found == 0)
        result = extAddDBPropertyOption (dbId, version);
    else if (found == 1 && storedId == dbId && storedVersion == version)
        result = 1;
    if (result != 0)
        return result;

    for (const auto& column : DEFAULT_MY_TAGS)
    {
        // Columns are added with a second argument of 1 under parent 0, and tags with 0 under
        // their column. A column that fails to add is skipped together with its tags.
        const int32_t columnId = extAddNewMyTag (column.name, 1, 0);
        if (columnId <= 0)
            continue;
        for (const char* tag : column.tags)
            extAddNewMyTag (tag, 0, columnId);
    }
    return 0;
}

// `ids` and the names follow the order of `items`, not of `onTrack`.
void tunevaultDBController::buildMyTags (const RowDataTrack&, const TagRowArray& items, const juce::Array<int>& onTrack,
                                         juce::Array<int32_t>& ids, juce::String& text) const
{
    ids.clear();
    juce::StringArray names;
    for (const auto* item : items)
        if (onTrack.contains (item->id))
        {
            ids.add (item->id);
            names.add (item->getName());
        }
    text = joinMyTagNames (names);
}

// Clears the row's tags first. Returns the number of tags found, 0 when `allItems` is empty, or -1
// when the track's tags cannot be read.
int32_t tunevaultDBController::loadMyTagsOfTrack (RowDataTrack& row, const TagRowArray& allItems)
{
    row.myTagText = {};
    row.myTagIds.clear();
    if (allItems.isEmpty())
        return 0;
    juce::Array<int> onTrack;
    if (extGetMyTagOnTrack ({ row.id }, onTrack) != 0)
        return -1;
    buildMyTags (row, allItems, onTrack, row.myTagIds, row.myTagText);
    return row.myTagIds.size();
}

bool tunevaultDBController::readAllMyTagItems (TagRowArray& items)
{
    if (extGetAllMyTagItem (items, false) == 0)
        return true;
    items.clear();
    return false;
}

int32_t tunevaultDBController::addNewMyTag (const juce::String& name, int32_t parentId)
{
    if (mode != MODE_LIBRARY)
        return 0;
    return extAddNewMyTag (name, 0, parentId);
}

// Rebuilds only the text from the row's existing ids, so a rename shows without re-reading which
// tags the track holds.
int32_t tunevaultDBController::refreshMyTagText (RowDataTrack& row)
{
    TagRowArray items;
    const int r = extGetAllMyTagItem (items, false);
    if (r != 0)
        return r;
    juce::StringArray names;
    for (const auto* item : items)
        if (row.myTagIds.contains (item->id))
            names.add (item->getName());
    row.myTagText = joinMyTagNames (names);
    return 0;
}

// Returns 1 when the row's ids or text changed, 0 when they are unchanged, and a negative value on
// error. If the item list cannot be read, it stays empty, so the row ends up with no tags.
int32_t tunevaultDBController::refreshMyTagsOfTrack (RowDataTrack& row)
{
    TagRowArray items;
    if (! readAllMyTagItems (items))
        items.clear();
    juce::Array<int> onTrack;
    if (const int r = extGetMyTagOnTrack ({ row.id }, onTrack); r != 0)
        return r < 0 ? r : -1;
    juce::Array<int32_t> ids;
    juce::String text;
    buildMyTags (row, items, onTrack, ids, text);
    if (ids == row.myTagIds && text == row.myTagText)
        return 0;
    row.myTagIds = ids;
    row.myTagText = text;
    return 1;
}

// Only rows holding the tag are refreshed and reported. Each copy's order is its cache index + 1.
bool tunevaultDBController::renameMyTag (int32_t tagId, const juce::String& name, TrackRowArray& changedRows)
{
    if (mode != MODE_LIBRARY || extModifyMyTagName (tagId, name) != 0)
        return false;
    if (tracks == nullptr)
        return true;
    for (int i = 0; i < tracks->size(); ++i)
    {
        auto* row = tracks->getUnchecked (i);
        if (! row->myTagIds.contains (tagId))
            continue;
        refreshMyTagText (*row);
        auto* copy = changedRows.add (new RowDataTrack (*row));
        copy->order = i + 1;
        copy->setOrigin (ITEM_TRACK, SOURCE_LIBRARY, 0, 0);
    }
    return true;
}

bool tunevaultDBController::moveMyTag (int32_t tagId, int32_t newParentId, uint32_t newPosition, TrackRowArray& changedRows)
{
    if (mode != MODE_LIBRARY || extMoveMyTag (tagId, newParentId, newPosition) != 0)
        return false;
    // Every cached row is rebuilt; only rows whose ids or text changed are reported.
    if (tracks != nullptr)
        for (auto* row : *tracks)
            if (refreshMyTagsOfTrack (*row) == 1)
                changedRows.add (new RowDataTrack (*row));
    return true;
}

bool tunevaultDBController::deleteMyTag (int32_t tagId, TrackRowArray& changedRows)
{
    if (mode != MODE_LIBRARY || extDeleteMyTag (tagId) != 0)
        return false;
    if (tracks != nullptr)
        for (auto* row : *tracks)
            if (refreshMyTagsOfTrack (*row) == 1)
                changedRows.add (new RowDataTrack (*row));
    return true;
}

bool tunevaultDBController::putMyTagOnTracks (int32_t tagId, const juce::Array<int>& contentIds)
{
    if (mode != MODE_LIBRARY || extPutMyTagOnTrack (tagId, contentIds) != 0)
        return false;
    // Cached rows for the ids are rebuilt in place, and nothing is reported back.
    for (int id : contentIds)
        if (auto* row = cachedRow (id))
            refreshMyTagsOfTrack (*row);
    return true;
}

bool tunevaultDBController::removeMyTagFromTracks (int32_t tagId, const juce::Array<int>& contentIds)
{
    if (mode != MODE_LIBRARY || extRemoveMyTagFromTrack (tagId, contentIds) != 0)
        return false;
    for (int id : contentIds)
        if (auto* row = cachedRow (id))
            refreshMyTagsOfTrack (*row);
    return true;
}
}

namespace db
{
int32_t tunevaultDBController::getMyTagsOfTrack (const juce::Array<int>& contentIds, juce::Array<int>& tagIds)
{
    // In device mode, returns 0 with `tagIds` untouched. On failure, the output is cleared.
    if (mode != MODE_LIBRARY)
        return 0;
    const int32_t r = extGetMyTagOnTrack (contentIds, tagIds);
    if (r != 0)
        tagIds.clear();
    return r;
}

int32_t tunevaultDBController::getMyTagItem (int32_t parentId, TagRowArray& rows)
{
    if (mode != MODE_LIBRARY)
        return 0;
    const int32_t r = extGetMyTagItem (parentId, rows);
    if (r != 0)
        rows.clear();
    return r;
}

bool tunevaultDBController::getMyTagData (int32_t tagId, ListDataPlaylist& row)
{
    // Returns false in device mode or when the lookup fails.
    return mode == MODE_LIBRARY && extGetMyTagData (tagId, &row) == 0;
}
}
