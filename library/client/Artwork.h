#pragma once
#include <juce_core/juce_core.h>

#include "library/model/ListDataCommon.h"

#include <cstdint>

/*  Artwork.h: image rows of tracks (owner kinds 1, 2), playlists (3) and hot cue bank lists (4)
    in the library or a device, and the artwork paths their files go to. The image files are the
    caller's: these functions only make, store and hand back paths. Adding an image (image row
    and the owner's image column) and removing one (owner column and image row) are each one
    transaction, so an owner never points at a missing image and no image row is left
    pointing nowhere.  */
namespace db
{
int32_t dsql_get_next_image_id (int32_t kind);
juce::String mst_get_artwork_relative_path (int32_t ownerKind, int32_t ownerId);
void dev_make_artwork_path (bool dotFolder, int32_t* imageId, juce::String& path);
int32_t mstAddImage (int32_t ownerKind, int32_t ownerId, const juce::String& baseFolder, int32_t* imageId,
                     juce::String& path);
int32_t devAddImage (int32_t ownerKind, int32_t ownerId, bool dotFolder, int32_t* imageId, juce::String& path);
int32_t mstModifyImagePath (int32_t imageId, const juce::String& path);
int32_t dsqlDeleteImage (int32_t kind, int32_t ownerKind, int32_t ownerId, int32_t* imageId, juce::String* path);
int32_t dsqlGetImageInfo (int32_t kind, int32_t ownerKind, int32_t ownerId, int32_t* imageId, juce::String* path);
int32_t dsql_get_image_path (int32_t kind, int32_t imageId, juce::String& path);
int32_t mstGetAllImagePath (juce::OwnedArray<ListDataCommon>& rows);
}
