/*
 * Test fixtures that set up a device store and write rows straight through cellartest::insert.
 * Device creates a library under DB_ID and opens the device store when constructed. Its destructor
 * closes the store before saving the file as an artifact. Each insert helper lays out value
 * pointers in the table's column order, with fixed values or nulls for the columns the tests do
 * not set.
 */
#include "cellar/testing/MaintenanceTestSupport.h"

namespace maintest
{
Device::Device()
{
    createLibrary (DB_ID);
    // EXPECT rather than ASSERT, so a failed open is recorded without leaving the constructor.
    EXPECT_EQ (openDevice(), 0);
}

Device::~Device()
{
    // The artifact is the file as a player would find it: closed cleanly (a test that closed
    // the device itself already left it so).
    closeDevice();
    tvtest::saveArtifact (deviceFile());
}

void clear (std::initializer_list<const char*> tables)
{
    for (const char* table : tables)
        ASSERT_EQ (edb_dyn_Delete_ (table, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0) << table;
}

void insertList (const char* table, int32_t id, int32_t seq, int32_t parentId, uint8_t attribute, int32_t imageId,
                 const char16_t* name)
{
    // Column order differs from parameter order: id, seq, name, imageId, attribute, parentId.
    insert (table, { &id, &seq, name, &imageId, &attribute, &parentId });
}

void insertTrack (const char* table, const Track& t)
{
    // One slot per column position; every slot not set below stays null in the written row.
    std::vector<const void*> values (50, nullptr);
    values[0] = &t.id;
    values[4] = t.title;
    values[5] = &t.artist;
    values[6] = &t.album;
    values[7] = &t.genre;
    values[17] = &t.remixer;
    values[18] = &t.label;
    values[19] = &t.orgArtist;
    values[20] = &t.key;
    values[22] = &t.color;
    values[23] = &t.playCount;
    values[24] = &t.image;
    values[25] = &t.masterDbId;
    values[26] = &t.masterContentId;
    values[31] = &t.composer;
    insert (table, values);
}

void insertArtist (const char* table, int32_t id, const char16_t* name)
{
    insert (table, { &id, name, u"" });
}

void insertAlbum (const char* table, int32_t id, const char16_t* name, int32_t albumArtistId, int32_t imageId,
                  int8_t compilation)
{
    insert (table, { &id, name, &albumArtistId, &imageId, &compilation, u"" });
}

void insertCue (const char* table, int32_t id, int32_t contentId, int32_t in, int8_t kind)
{
    // Positions are consecutive from in: in = 100 fills 100 through 107.
    int32_t p[8];
    for (int32_t i = 0; i < 8; ++i)
        p[i] = in + i;
    insert (table, { &id, &contentId, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &kind });
}

void insertSlot (const char* table, int32_t listId, int32_t contentId, int32_t trackNo, int32_t cueId)
{
    insert (table, { &listId, &contentId, &trackNo, &cueId });
}

void insertEntry (const char* table, int32_t playlistId, int32_t contentId, int32_t trackNo)
{
    insert (table, { &playlistId, &contentId, &trackNo });
}

void insertHistoryEntry (int32_t historyId, int16_t seq, int32_t contentId)
{
    const int8_t onAir = 0;
    insert ("DJDBSONGHISTORY", { &historyId, &seq, &contentId, &onAir });
}

void insertDeviceProperty (int32_t songNumber, int8_t color, int8_t protectedFlag, const char16_t* name,
                           const char16_t* version)
{
    insert ("DJDBPROPERTY", { name, version, &songNumber, u"2024-01-01", &color, &protectedFlag });
}
}
