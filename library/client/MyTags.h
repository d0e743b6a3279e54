#pragma once
#include <juce_core/juce_core.h>

#include "library/model/ListDataPlaylist.h"

#include <cstdint>

/*  MyTags.h: the My Tag tree of the library's extension tables (categories at the top, tags one
    level below, SEQ from 0 among siblings) and the links between tags and tracks. Every change
    of more than one row is one transaction.  */
namespace db
{
using TagRowArray = juce::OwnedArray<ListDataPlaylist>;

int32_t extAddNewMyTag (const juce::String& name, int8_t attribute, int32_t parentId);
int extModifyMyTagName (int32_t tagId, const juce::String& name);
int extMoveMyTag (int32_t tagId, int32_t newParentId, uint32_t newPosition);
int extDeleteMyTag (int32_t tagId);
int extPutMyTagOnTrack (int32_t tagId, const juce::Array<int>& contentIds);
int extRemoveMyTagFromTrack (int32_t tagId, const juce::Array<int>& contentIds);
int extGetMyTagOnTrack (const juce::Array<int>& contentIds, juce::Array<int>& tagIds);
int extGetMyTagData (int32_t tagId, ListDataPlaylist* row);
int extGetAllMyTagItem (TagRowArray& rows, bool withCategories);
int extGetMyTagItem (int32_t parentId, TagRowArray& rows);

// Inside the caller's section.
int ext_dsql_get_myTagList (int32_t parentId, TagRowArray& rows);
int ext_dsql_get_myTag_tagInfo (int32_t tagId, int32_t* order, juce::String* name, uint8_t* attribute, int32_t* parentId);
int ext_dsql_get_myTag_tagIdList (int32_t contentId, juce::Array<int>& tagIds);
int ext_dsql_get_myTag_songList (int32_t tagId, juce::Array<int>& contentIds);
int ext_dsql_delete_songMyTag (int32_t tagId, const juce::Array<int>& contentIds);
}
