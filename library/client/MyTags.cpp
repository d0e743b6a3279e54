/*
 * Reads and changes the My Tag tree and the links between tags and tracks. The ext_dsql_ helpers
 * do the raw reads and deletes and expect the caller to hold the section. The public ext functions
 * enter a CellarSection, call those helpers, and put every write except the single insert of a new
 * tag inside a Transaction, whose finish gets the final result. A tag row keeps its SEQ in column
 * 1, its name in 2, its attribute in 3 and its parent in 6; a link row keeps the tag in column 0
 * and the track in column 1.
 */
#include "library/client/MyTags.h"

#include "library/client/CellarAccess.h"
#include "library/client/ExtOptions.h"

namespace db
{
namespace
{
constexpr const char* MY_TAG = "djedMyTag";
constexpr const char* SONG_MY_TAG = "djedSongMyTag";
constexpr const char* BY_TAG = "idxExtSongMyTagMyTagID";
constexpr const char* BY_CONTENT = "idxExtSongMyTagContentID";

// Appends column from every row whose index key equals key; out is not cleared here, the callers
// clear it. A failed select is logged with failText, otherwise the read error that ended the walk
// is returned, which is 0 at a normal end.
int collectIds (const char* table, const char* index, int32_t key, int32_t column, juce::Array<int>& out,
                const char* fn, const char* failText)
{
    RowSet rs;
    int32_t r = rs.collect (table, index, nullptr, nullptr, { key });
    if (r != 0)
    {
        writeFailureLine (fn, failText);
        return r;
    }
    for (int32_t error = 0;;)
    {
        const edb_dyn_Row row = rs.next (error);
        if (row == nullptr)
            return error;
        out.add (readInt32 (row, column));
    }
}
}

int ext_dsql_get_myTag_tagInfo (int32_t tagId, int32_t* order, juce::String* name, uint8_t* attribute, int32_t* parentId)
{
    // The context pairs column 0, the tag ID, with the wanted value for rowFilterColumnEquals.
    int32_t context[] = { 0, tagId };
    RowSet rs;
    const int32_t r = rs.cursor (MY_TAG, nullptr, rowFilterColumnEquals, context);
    if (r != 0)
    {
        writeFailureLine ("db::ext_dsql_get_myTag_tagInfo", " edb_dyn_Select ERROR");
        return r;
    }
    int32_t error = 0;
    const edb_dyn_Row row = rs.next (error);
    // A missing tag gives -1 here, unlike the list readers; the outputs are written only when a
    // row was read.
    if (row == nullptr)
        return error != 0 ? error : -1;
    *order = readInt32 (row, 1);
    *name = readText (row, 2);
    *attribute = readByte (row, 3);
    *parentId = readInt32 (row, 6);
    return 0;
}

// Appends the children of parentId sorted by SEQ (column 1), where parentId 0 gives the
// categories; out is not cleared and no image column is read.
int ext_dsql_get_myTagList (int32_t parentId, TagRowArray& out)
{
    int32_t context[] = { 6, parentId };
    RowSet rs;
    int32_t r = rs.collect (MY_TAG, nullptr, rowFilterColumnEquals, context);
    if (r != 0)
    {
        writeFailureLine ("db::ext_dsql_get_myTagList", " edb_dyn_SelectMaterialized ERROR");
        return r;
    }
    // A sort failure returns without a log line.
    if ((r = rs.sort ({ 1 })) != 0)
        return r;
    for (int32_t error = 0;;)
    {
        const edb_dyn_Row row = rs.next (error);
        if (row == nullptr)
            return error;
        auto* tag = out.add (new ListDataPlaylist());
        tag->id = readInt32 (row, 0);
        tag->order = readInt32 (row, 1);
        tag->setName (readText (row, 2));
        tag->attribute = readByte (row, 3);
        tag->parentId = readInt32 (row, 6);
    }
}

int ext_dsql_get_myTag_tagIdList (int32_t contentId, juce::Array<int>& tagIds)
{
    tagIds.clear();
    return collectIds (SONG_MY_TAG, BY_CONTENT, contentId, 0, tagIds, "db::ext_dsql_get_myTag_tagIdList",
                       " edb_dyn_Select ERROR");
}

int ext_dsql_get_myTag_songList (int32_t tagId, juce::Array<int>& contentIds)
{
    contentIds.clear();
    return collectIds (SONG_MY_TAG, BY_TAG, tagId, 1, contentIds, "db::ext_dsql_get_myTag_songList",
                       " edb_dyn_SelectMaterialized ERROR");
}

// Removes track links of a tag. With no content IDs, every link of tagId goes. Otherwise the links
// of the listed tracks go, limited to tagId when it is not 0, so tagId 0 removes those tracks from
// every tag.
int ext_dsql_delete_songMyTag (int32_t tagId, const juce::Array<int>& contentIds)
{
    static constexpr auto fn = "db::ext_dsql_delete_songMyTag";
    if (contentIds.isEmpty())
    {
        const void* key = &tagId;
        const int32_t r = edb_dyn_Delete_ (SONG_MY_TAG, BY_TAG, nullptr, nullptr, "=", 1, &key);
        if (r != 0)
            writeFailureLine (fn, " Delete ERROR");
        return r;
    }
    // The keys point at contentIds' own elements, which stay alive for the whole delete.
    std::vector<const void*> keys;
    for (const int& id : contentIds)
        keys.push_back (&id);
    int32_t context[] = { 0, tagId };
    const int32_t r = edb_dyn_Delete_ (SONG_MY_TAG, BY_CONTENT, tagId != 0 ? rowFilterColumnEquals : nullptr,
                                       tagId != 0 ? context : nullptr, "IN", int32_t (keys.size()), keys.data());
    if (r != 0)
        writeFailureLine (fn, " Delete(with contentID) ERROR");
    return r;
}

int extGetMyTagData (int32_t tagId, ListDataPlaylist* row)
{
    static constexpr auto fn = "db::extGetMyTagData";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    uint8_t attribute = 0;
    // The current name is passed in and written back, so a failed read, which leaves name
    // untouched, keeps the row's name; order and parentId are written into row only on success.
    juce::String name = row->getName();
    const int r = ext_dsql_get_myTag_tagInfo (tagId, &row->order, &name, &attribute, &row->parentId);
    row->setName (name);
    if (r == 0)
    {
        row->id = tagId;
        row->attribute = attribute;
    }
    else
        writeFailureLine (fn, " ERROR");
    return r;
}

int extGetMyTagItem (int32_t parentId, TagRowArray& out)
{
    static constexpr auto fn = "db::extGetMyTagItem";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    const int r = ext_dsql_get_myTagList (parentId, out);
    if (r != 0)
        writeFailureLine (fn, " ERROR");
    return r;
}

// Reads two levels: the categories under 0, then each category's tags in SEQ order. With
// withCategories, each category's copy comes right before its tags. No categories at all gives -1;
// a failure stops the loop and leaves what was added in out.
int extGetAllMyTagItem (TagRowArray& out, bool withCategories)
{
    static constexpr auto fn = "db::extGetAllMyTagItem";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    TagRowArray categories;
    int r = ext_dsql_get_myTagList (0, categories);
    if (r == 0 && categories.isEmpty())
        r = -1;
    for (int i = 0; r == 0 && i < categories.size(); ++i)
    {
        if (withCategories)
            out.add (new ListDataPlaylist (*categories[i]));
        r = ext_dsql_get_myTagList (categories[i]->id, out);
    }
    if (r != 0)
        writeFailureLine (fn, " ERROR");
    return r;
}

// Returns the tags that every one of contentIds carries: the first track's tags, narrowed by each
// later track. Example: {3, 5, 7} and {5, 7, 9} give {5, 7}. An empty contentIds gives an empty
// tagIds and 0; after a failure tagIds holds the partial result.
int extGetMyTagOnTrack (const juce::Array<int>& contentIds, juce::Array<int>& tagIds)
{
    static constexpr auto fn = "db::extGetMyTagOnTrack";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    tagIds.clear();
    int r = 0;
    for (int i = 0; r == 0 && i < contentIds.size(); ++i)
    {
        juce::Array<int> these;
        if ((r = ext_dsql_get_myTag_tagIdList (contentIds[i], these)) != 0)
            break;
        if (i == 0)
            tagIds = these;
        else
            tagIds.removeIf ([&these] (int id) { return ! these.contains (id); });
    }
    if (r != 0)
    {
        writeFailureLine (fn, " ext_dsql_get_myTag_tagIdList ERROR");
        writeFailureLine (fn, " ERROR");
    }
    return r;
}

// Returns the new tag's ID, or 0 for any failure; the single insert runs without a Transaction.
int32_t extAddNewMyTag (const juce::String& name, int8_t attribute, int32_t parentId)
{
    static constexpr auto fn = "db::extAddNewMyTag";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return 0;
    // 0 from the free-ID lookup is taken as no ID available.
    const int32_t id = ext_dsql_get_free_id (MY_TAG);
    if (id == 0)
    {
        writeFailureLine (fn, " dsql_get_free_id ERROR");
        return 0;
    }
    uint32_t position = 0;
    // The new row goes after parentId's existing children; 6 and 1 are the parent and SEQ columns
    // that the readers here use.
    if (ext_dsql_get_new_seqno (MY_TAG, parentId, 6, 1, &position) != 0)
    {
        writeFailureLine (fn, " ext_dsql_get_new_seqno ERROR");
        return 0;
    }
    const auto text = toDatabaseText (name);
    const int32_t zero = 0;
    const uint8_t attr = uint8_t (attribute);
    const char16_t empty[] = { 0 };
    // Nine column values in table order: ID, SEQ, name, attribute, then the parent in column 6,
    // with zeros and an empty string for the remaining columns.
    const void* values[] = { &id, &position, text.c_str(), &attr, &zero, &zero, &parentId, &zero, empty };
    if (edb_dyn_Insert_ (MY_TAG, 9, values) != 0)
    {
        writeFailureLine (fn, " Insert ERROR");
        writeFailureLine (fn, " ERROR");
        return 0;
    }
    return id;
}

int extModifyMyTagName (int32_t tagId, const juce::String& name)
{
    static constexpr auto fn = "db::extModifyMyTagName";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    Transaction transaction;
    const auto text = toDatabaseText (name);
    int32_t context[] = { 0, tagId };
    const int32_t column = 2;
    const void* value = text.c_str();
    return transaction.finish (
        edb_dyn_Update_ (MY_TAG, nullptr, rowFilterColumnEquals, context, nullptr, 0, nullptr, 1, &column, &value), fn);
}

int extMoveMyTag (int32_t tagId, int32_t newParentId, uint32_t newPosition)
{
    static constexpr auto fn = "db::extMoveMyTag";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    int32_t order = 0, parent = 0;
    uint8_t attribute = 0;
    juce::String name;
    if (const int r = ext_dsql_get_myTag_tagInfo (tagId, &order, &name, &attribute, &parent); r != 0)
        return r;
    // Categories (attribute not 0) may only sit at the top (parent 0) and tags only below a
    // category; any other move gives -1 before anything is written.
    if ((attribute != 0 && newParentId != 0) || (attribute == 0 && newParentId == 0))
        return -1;
    uint32_t count = 0;
    // count is the next free SEQ under the new parent.
    if (const int r = ext_dsql_get_new_seqno (MY_TAG, newParentId, 6, 1, &count); r != 0)
        return r;
    // Within the same parent the tag itself is among the counted siblings, so the last valid
    // position is one lower. Example: with count 4, a move inside that parent caps newPosition at
    // 3, and a move from another parent caps it at 4.
    if (newParentId == parent && count != 0)
        --count;
    if (newPosition > count)
        newPosition = count;
    Transaction transaction;
    // ext_dsql_move_list gets both the old place (parent, order) and the new one (newParentId,
    // newPosition).
    return transaction.finish (ext_dsql_move_list (MY_TAG, tagId, newParentId, newPosition, parent, order), fn);
}

int extDeleteMyTag (int32_t tagId)
{
    static constexpr auto fn = "db::extDeleteMyTag";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    int32_t order = 0, parent = 0;
    uint8_t attribute = 0;
    juce::String name;
    if (const int r = ext_dsql_get_myTag_tagInfo (tagId, &order, &name, &attribute, &parent); r != 0)
        return r;
    // Only tags can be deleted; a category (attribute not 0) is refused with -1 and nothing
    // changes.
    if (attribute != 0)
    {
        writeFailureLine (fn, " [Delete MyTag Category] is not supported");
        return -1;
    }
    Transaction transaction;
    int32_t context[] = { 0, tagId };
    // Three steps in one transaction, each only after the previous one succeeded. The first
    // deletes the tag row, the second updates the SEQ of its siblings under parent from its order,
    // and the third deletes all its track links through the empty-list path of
    // ext_dsql_delete_songMyTag.
    int r = edb_dyn_Delete_ (MY_TAG, nullptr, rowFilterColumnEquals, context, nullptr, 0, nullptr);
    if (r == 0)
        r = ext_dsql_update_listSeq (MY_TAG, parent, 0, order, 1);
    if (r == 0)
        r = ext_dsql_delete_songMyTag (tagId, {});
    return transaction.finish (r, fn);
}

int extPutMyTagOnTrack (int32_t tagId, const juce::Array<int>& contentIds)
{
    static constexpr auto fn = "db::extPutMyTagOnTrack";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    juce::Array<int> tagged;
    // Tracks already linked to tagId are skipped so their links are not doubled; tagged is not
    // refreshed inside the loop, so this check covers only links that existed before the call.
    if (const int r = ext_dsql_get_myTag_songList (tagId, tagged); r != 0)
    {
        writeFailureLine (fn, " ext_dsql_get_myTagSongList ERROR");
        return r;
    }
    Transaction transaction;
    int32_t r = 0;
    const int32_t zero = 0;
    const char16_t empty[] = { 0 };
    for (int i = 0; r == 0 && i < contentIds.size(); ++i)
    {
        if (tagged.contains (contentIds[i]))
            continue;
        // Four link columns: tag, track, then 0 and an empty string; getReference gives the
        // address of the element itself for the insert.
        const void* values[] = { &tagId, &contentIds.getReference (i), &zero, empty };
        if ((r = edb_dyn_Insert_ (SONG_MY_TAG, 4, values)) != 0)
            writeFailureLine (fn, " Insert ERROR");
    }
    return transaction.finish (r, fn);
}

int extRemoveMyTagFromTrack (int32_t tagId, const juce::Array<int>& contentIds)
{
    static constexpr auto fn = "db::extRemoveMyTagFromTrack";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    Transaction transaction;
    // An empty contentIds removes tagId from every track.
    return transaction.finish (ext_dsql_delete_songMyTag (tagId, contentIds), fn);
}
}
