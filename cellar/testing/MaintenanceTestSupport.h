#pragma once
// Fixtures for the delete, update, ordering, default-row, stream, getter and transfer tests: a
// started library with a device store on a fresh export.tdb, rows written straight through
// the dynamic interface (so a test never depends on the procedure under test to set itself
// up), and readers of whole tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/include/cellar/CellarLibraryMaintenance.h"
#include "cellar/procedures/tests/CellarTestDb.h"

namespace maintest
{
using cellartest::insert;
using cellartest::insertColour;
using cellartest::insertName;
using cellartest::intColumns;
using cellartest::lastError;
using cellartest::rowCount;
using cellartest::Rows;
using cellartest::take;
using cellartest::textColumn;
using cellartest::textColumn16;

/** A started library (property row DBID 7) with the device store open on export.tdb. The
    device file is kept as a test artifact. */
struct Device : cellartest::CellarTestDb
{
    static constexpr int32_t DB_ID = 7;

    Device()
    {
        createLibrary (DB_ID);
        EXPECT_EQ (openDevice(), 0);
    }

    ~Device()
    {
        edb_dyn_PageManagerFlush_ ("PGM1");
        tvtest::saveArtifact (deviceFile());
    }
};

/** Removes every row of the tables (a case of a table starts from empty tables). */
inline void clear (std::initializer_list<const char*> tables)
{
    for (const char* table : tables)
        ASSERT_EQ (edb_dyn_Delete_ (table, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0) << table;
}

/** A playlist or hot cue bank list row. */
inline void insertList (const char* table, int32_t id, int32_t seq, int32_t parentId, uint8_t attribute = 0,
                        int32_t imageId = 0, const char16_t* name = u"list")
{
    insert (table, { &id, &seq, name, &imageId, &attribute, &parentId });
}

/** A track row of either database: id, title and the columns the tests look at; every other
    column null. */
struct Track
{
    int32_t id = 0;
    int32_t artist = 0, album = 0, genre = 0, remixer = 0, label = 0, orgArtist = 0, key = 0, composer = 0, image = 0;
    int8_t color = 0;
    int16_t playCount = 0;
    int32_t masterDbId = 0, masterContentId = 0;
    const char16_t* title = u"Title";
};

inline void insertTrack (const char* table, const Track& t)
{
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

inline void insertArtist (const char* table, int32_t id, const char16_t* name)
{
    insert (table, { &id, name, u"" });
}

inline void insertAlbum (const char* table, int32_t id, const char16_t* name, int32_t albumArtistId, int32_t imageId = 0,
                         int8_t compilation = 0)
{
    insert (table, { &id, name, &albumArtistId, &imageId, &compilation, u"" });
}

/** A cue row of DJMDCUE, DJDBHOTCUEBANKPOINT or DJDBTRACKCUE: positions in + 0..7, kind. */
inline void insertCue (const char* table, int32_t id, int32_t contentId, int32_t in, int8_t kind)
{
    int32_t p[8];
    for (int32_t i = 0; i < 8; ++i)
        p[i] = in + i;
    insert (table, { &id, &contentId, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &kind });
}

/** A hot cue bank list entry. */
inline void insertSlot (const char* table, int32_t listId, int32_t contentId, int32_t trackNo, int32_t cueId)
{
    insert (table, { &listId, &contentId, &trackNo, &cueId });
}

inline void insertEntry (const char* table, int32_t playlistId, int32_t contentId, int32_t trackNo)
{
    insert (table, { &playlistId, &contentId, &trackNo });
}

inline void insertHistoryEntry (int32_t historyId, int16_t seq, int32_t contentId)
{
    const int8_t onAir = 0;
    insert ("DJDBSONGHISTORY", { &historyId, &seq, &contentId, &onAir });
}

/** The device property row. */
inline void insertDeviceProperty (int32_t songNumber, int8_t color = 0, int8_t protectedFlag = 0,
                                  const char16_t* name = u"USB", const char16_t* version = u"1000")
{
    insert ("DJDBPROPERTY", { name, version, &songNumber, u"2024-01-01", &color, &protectedFlag });
}

/** "<name> failed - SQL Error Code -100": the text of a row that was needed and not found. */
inline std::string noDataText (const std::string& name) { return name + " failed - SQL Error Code -100"; }
}
