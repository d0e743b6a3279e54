/*
 * Records artwork images for tracks, playlists and hot cue bank lists in the library or a device
 * database, and builds the paths their files are stored under. ownerOf maps an owner kind to its
 * table, id index and image column. Every add, delete and lookup starts there and then works on
 * two rows: the owner's image column, and the image row whose column 0 is the id and column 1 the
 * path. Each call that touches tables enters critical section 0 through CellarSection first. Adds
 * and deletes wrap both rows in one Transaction, and device paths that are read back pass through
 * isInsideDeviceRoot before they are handed out.
 */
#include "library/client/Artwork.h"

#include "library/client/CellarAccess.h"

namespace db
{
namespace
{
struct Owner
{
    const char* table = nullptr;
    const char* index = nullptr;
    int32_t imageColumn = 0;
};

// Kinds 1 and 2 both map to the content table, with the image id in column 24; kind 3 maps to
// playlists and kind 4 to hot cue bank lists, both using column 3. Any other kind gives an Owner
// with a null table, which callers reject with -1. The index can be null, as it is for device hot
// cue bank lists, and such owners are then found by filtering on the id.
Owner ownerOf (int32_t kind, int32_t ownerKind)
{
    switch (ownerKind)
    {
        case 1: case 2:
            return { dsql_get_table_name (kind, TABLE_CONTENT), dsql_get_index_name (kind, TABLE_CONTENT, INDEX_ID), 24 };
        case 3:
            return { dsql_get_table_name (kind, TABLE_PLAYLIST), dsql_get_index_name (kind, TABLE_PLAYLIST, INDEX_ID), 3 };
        case 4:
            return { dsql_get_table_name (kind, TABLE_HOT_CUE_BANKLIST),
                     dsql_get_index_name (kind, TABLE_HOT_CUE_BANKLIST, INDEX_ID), 3 };
        default:
            return {};
    }
}

/** {owner id, image column, captured}: the owner row whose image id is not 0, recording it. */
struct CaptureColumn
{
    int32_t id, column, captured;
};

// Stores the image column of any row whose column 0 matches the id in captured. The row passes
// only when that value is nonzero, so an update zeroes only owners that have an image. A cursor
// using this filter leaves the image id in the context, and the caller never has to read the row
// itself.
uint8_t rowFilterCaptureColumn (void* context, edb_dyn_Row row)
{
    auto* c = static_cast<CaptureColumn*> (context);
    if (internalInt32 (row, 0) != c->id)
        return 0;
    c->captured = readInt32 (row, c->column);
    return c->captured != 0;
}

struct CapturePath
{
    int32_t id;
    juce::String* path;
};

// Passes every image row whose id matches, and copies its column 1 path into the caller's string
// when one was given.
uint8_t rowFilterCapturePath (void* context, edb_dyn_Row row)
{
    auto* c = static_cast<CapturePath*> (context);
    if (internalInt32 (row, 0) != c->id)
        return 0;
    if (c->path != nullptr)
        *c->path = readText (row, 1);
    return 1;
}

/** Sets the owner's image column: through its id index, or by filter where there is none. */
int32_t setOwnerImage (const Owner& owner, int32_t ownerId, int32_t imageId)
{
    // The update takes arrays of key and value pointers. With an id index the owner is found by
    // "=" on one key; without one, every row goes through rowFilterIdEquals with the id as
    // context.
    const void* key = &ownerId;
    const void* value = &imageId;
    if (owner.index != nullptr)
        return edb_dyn_Update_ (owner.table, owner.index, nullptr, nullptr, "=", 1, &key, 1, &owner.imageColumn, &value);
    return edb_dyn_Update_ (owner.table, nullptr, rowFilterIdEquals, &ownerId, nullptr, 0, nullptr, 1,
                            &owner.imageColumn, &value);
}

/** One image row and the owner's column in one transaction (held in section 0). */
int32_t addImageRow (const char* fn, int32_t kind, const Owner& owner, int32_t ownerId, int32_t imageId,
                     const juce::String& path)
{
    // The insert and the update share one transaction. When it is the outermost one, finish rolls
    // both back on any nonzero r, so a failed owner update also removes the new image row.
    Transaction transaction;
    const auto text = toDatabaseText (path);
    const void* values[] = { &imageId, text.c_str() };
    int32_t r = edb_dyn_Insert_ (dsql_get_table_name (kind, TABLE_IMAGE), 2, values);
    if (r != 0)
        writeFailureLine (fn, " Insert ERROR");
    else if ((r = setOwnerImage (owner, ownerId, imageId)) != 0)
        writeFailureLine (fn, " Update ERROR");
    return transaction.finish (r, fn);
}

/** A device image path must stay below the drive's root. */
int32_t checkDevicePath (const char* fn, int32_t kind, juce::String& path)
{
    // Library paths are never checked, and an empty device path counts as inside. A device path
    // that leaves the root is cleared and reported as -1, so the caller never receives it.
    if (kind == KIND_LIBRARY || isInsideDeviceRoot (path))
        return 0;
    path = {};
    writeFailureLine (fn, " Path outside device root ERROR");
    return -1;
}
}

// Returns 0 when the section or the select fails, and callers treat 0 as no id. An empty table, or
// a failed count or sort, starts the ids at 1.
int32_t dsql_get_next_image_id (int32_t kind)
{
    static constexpr auto fn = "db::dsql_get_next_image_id";
    CellarSection section (fn);
    if (! section.entered())
        return 0;
    RowSet rs;
    if (rs.collect (dsql_get_table_name (kind, TABLE_IMAGE), nullptr, nullptr, nullptr) != 0)
    {
        writeFailureLine (fn, " Select ERROR");
        return 0;
    }
    int32_t count = 0, error = 0;
    if (rs.count (count) != 0 || count == 0 || rs.sort ({ 0 }, { 0 }) != 0)
        return 1;
    // After column 0 is sorted with up flag 0, the first row is taken as the highest id: for ids
    // 1, 4 and 9 the result is 10.
    const edb_dyn_Row row = rs.next (error);
    return row != nullptr ? readInt32 (row, 0) + 1 : 1;
}

// The folder is the owner id shifted down 8 bits, so each run of 256 ids shares one folder. For
// example, playlist 700 gives 700 >> 8 = 2 and "/Artwork/2/pl_700.jpg". Kinds other than 1 to 4
// give an empty string.
juce::String mst_get_artwork_relative_path (int32_t ownerKind, int32_t ownerId)
{
    const char* prefix = ownerKind == 1 || ownerKind == 2 ? "tr_" : ownerKind == 3 ? "pl_" : ownerKind == 4 ? "hc_" : nullptr;
    if (prefix == nullptr)
        return {};
    return "/Artwork/" + juce::String (ownerId >> 8) + "/" + prefix + juce::String (ownerId) + ".jpg";
}

// The new device id is taken first, and 0 clears the path and stops. Files are grouped 20 ids to a
// folder, numbered from 1 in five digits. For example, id 45 gives 45 / 20 + 1 = 3, folder "00003"
// and file "a45.jpg", under the top folder that dotFolder selects.
void dev_make_artwork_path (bool dotFolder, int32_t* imageId, juce::String& path)
{
    *imageId = dsql_get_next_image_id (KIND_DEVICE);
    if (*imageId == 0)
    {
        path = {};
        return;
    }
    path = juce::String (dotFolder ? "/.VANTORM" : "/VANTORM") + "/Artwork/"
         + juce::String::formatted ("%05d", int (uint32_t (*imageId) / 20u + 1u)) + "/a" + juce::String (*imageId) + ".jpg";
}

// imageId is zeroed first, so every early -1 leaves it at 0. path is assigned before the id is
// taken, so it still holds the built path if taking an id then fails.
int32_t mstAddImage (int32_t ownerKind, int32_t ownerId, const juce::String& baseFolder, int32_t* imageId,
                     juce::String& path)
{
    static constexpr auto fn = "db::mstAddImage";
    *imageId = 0;
    const Owner owner = ownerOf (KIND_LIBRARY, ownerKind);
    if (owner.table == nullptr || ownerId == 0 || baseFolder.isEmpty())
        return -1;
    const juce::String relative = mst_get_artwork_relative_path (ownerKind, ownerId);
    if (relative.isEmpty())
        return -1;
    path = baseFolder + relative;
    const int32_t id = dsql_get_next_image_id (KIND_LIBRARY);
    if (id == 0)
        return -1;
    *imageId = id;
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    const int32_t r = addImageRow (fn, KIND_LIBRARY, owner, ownerId, id, path);
    section.leave();
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}

int32_t devAddImage (int32_t ownerKind, int32_t ownerId, bool dotFolder, int32_t* imageId, juce::String& path)
{
    static constexpr auto fn = "db::devAddImage";
    *imageId = 0;
    path = {};
    const Owner owner = ownerOf (KIND_DEVICE, ownerKind);
    if (owner.table == nullptr || ownerId == 0)
        return -1;
    dev_make_artwork_path (dotFolder, imageId, path);
    if (*imageId == 0)
        return -1;
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    const int32_t r = addImageRow (fn, KIND_DEVICE, owner, ownerId, *imageId, path);
    section.leave();
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}

int32_t mstModifyImagePath (int32_t imageId, const juce::String& path)
{
    static constexpr auto fn = "db::mstModifyImagePath";
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    const auto text = toDatabaseText (path);
    const void* key = &imageId;
    const int32_t column = 1;
    const void* value = text.c_str();
    const int32_t r = edb_dyn_Update_ ("djmdImage", "idxMasImage", nullptr, nullptr, "=", 1, &key, 1, &column, &value);
    section.leave();
    if (r != 0)
        writeFailureLine (fn, " update ERROR");
    return r;
}

int32_t dsqlDeleteImage (int32_t kind, int32_t ownerKind, int32_t ownerId, int32_t* imageId, juce::String* path)
{
    static constexpr auto fn = "db::dsqlDeleteImage";
    const Owner owner = ownerOf (kind, ownerKind);
    if (owner.table == nullptr || ownerId == 0)
        return -1;
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    int32_t r = 0;
    {
        Transaction transaction;
        // The update's filter collects the old image id while it zeroes the column. For an owner
        // with no image nothing is updated, captured stays 0, and no delete follows.
        CaptureColumn capture { ownerId, owner.imageColumn, 0 };
        const void* key = &ownerId;
        const int32_t zero = 0;
        const void* value = &zero;
        r = edb_dyn_Update_ (owner.table, owner.index, rowFilterCaptureColumn, &capture, owner.index ? "=" : nullptr,
                             owner.index ? 1 : 0, owner.index ? &key : nullptr, 1, &owner.imageColumn, &value);
        if (r != 0)
            writeFailureLine (fn, " Update ERROR");
        else
        {
            *imageId = capture.captured;
            if (path != nullptr)
                *path = {};
            if (capture.captured != 0)
            {
                CapturePath cp { capture.captured, path };
                const void* imageKey = &capture.captured;
                r = edb_dyn_Delete_ (dsql_get_table_name (kind, TABLE_IMAGE),
                                     dsql_get_index_name (kind, TABLE_IMAGE, INDEX_ID), rowFilterCapturePath, &cp, "=", 1,
                                     &imageKey);
                if (r != 0)
                    writeFailureLine (fn, " Delete ERROR");
            }
        }
        r = transaction.finish (r, fn);
    }
    section.leave();
    // The path check runs only after the transaction has finished and the section has been left. A
    // device path outside the root clears *path and turns the result into -1.
    if (r == 0 && path != nullptr)
        r = checkDevicePath (fn, kind, *path);
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}

int32_t dsqlGetImageInfo (int32_t kind, int32_t ownerKind, int32_t ownerId, int32_t* imageId, juce::String* path)
{
    static constexpr auto fn = "db::dsqlGetImageInfo";
    const Owner owner = ownerOf (kind, ownerKind);
    if (owner.table == nullptr || ownerId == 0)
        return -1;
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    CaptureColumn capture { ownerId, owner.imageColumn, 0 };
    RowSet rs;
    int32_t r = owner.index != nullptr ? rs.cursor (owner.table, owner.index, rowFilterCaptureColumn, &capture, { ownerId })
                                       : rs.cursor (owner.table, nullptr, rowFilterCaptureColumn, &capture);
    int32_t error = 0;
    if (r == 0)
    {
        // The returned row itself is not needed: the filter has already written into capture, and
        // only the error decides r.
        rs.next (error);
        r = error;
    }
    rs.close();
    if (r == 0)
    {
        *imageId = capture.captured;
        if (path != nullptr)
            *path = {};
        if (capture.captured != 0)
        {
            CapturePath cp { capture.captured, path };
            r = rs.cursor (dsql_get_table_name (kind, TABLE_IMAGE), dsql_get_index_name (kind, TABLE_IMAGE, INDEX_ID),
                           rowFilterCapturePath, &cp, { capture.captured });
            if (r == 0)
            {
                rs.next (error);
                r = error;
            }
            else
                writeFailureLine (fn, " Select ERROR");
            rs.close();
        }
    }
    section.leave();
    if (r == 0 && path != nullptr)
        r = checkDevicePath (fn, kind, *path);
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}

int32_t dsql_get_image_path (int32_t kind, int32_t imageId, juce::String& path)
{
    static constexpr auto fn = "db::dsql_get_image_path";
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    const char* table = dsql_get_table_name (kind, TABLE_IMAGE);
    const char* index = dsql_get_index_name (kind, TABLE_IMAGE, INDEX_ID);
    RowSet rs;
    int32_t r = index != nullptr ? rs.cursor (table, index, nullptr, nullptr, { imageId })
                                 : rs.cursor (table, nullptr, rowFilterIdEquals, &imageId);
    if (r == 0)
    {
        int32_t error = 0;
        if (const edb_dyn_Row row = rs.next (error))
        {
            juce::String found = readText (row, 1);
            rs.close();
            // The row set is closed and the section left before the path check. path is assigned
            // only after the check passes, so a rejected device path leaves the caller's string as
            // it was.
            section.leave();
            if (checkDevicePath (fn, kind, found) != 0)
                return -1;
            path = found;
            return 0;
        }
        r = error;
    }
    writeFailureLine (fn, " Select ERROR");
    return r;
}

// Lists every library image row as a ListDataCommon, with the image id and the path as its name.
// out is cleared first, so it holds only rows read by this call.
int32_t mstGetAllImagePath (juce::OwnedArray<ListDataCommon>& out)
{
    static constexpr auto fn = "db::mstGetAllImagePath";
    out.clear();
    return selectRows (fn, "djmdImage", nullptr, nullptr, {}, [&out] (edb_dyn_Row row) {
        auto* c = out.add (new ListDataCommon());
        c->id = readInt32 (row, 0);
        c->setName (readText (row, 1));
    });
}
}
