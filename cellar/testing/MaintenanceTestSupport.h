#pragma once
// Fixtures for the delete, update, ordering, default-row, stream, getter and transfer tests: a
// started library with a device store on a fresh export.tdb, rows written straight through
// the dynamic interface (so a test never depends on the procedure under test to set itself
// up), and readers of whole tables. Part of cellar_testing.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/include/cellar/CellarLibraryMaintenance.h"
#include "cellar/testing/CellarTestDb.h"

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
    device file is kept as a test artifact, copied after the device store is closed. */
struct Device : cellartest::CellarTestDb
{
    static constexpr int32_t DB_ID = 7;

    Device();
    ~Device();
};

/** Removes every row of the tables (a case of a table starts from empty tables). */
void clear (std::initializer_list<const char*> tables);

/** A playlist or hot cue bank list row. */
void insertList (const char* table, int32_t id, int32_t seq, int32_t parentId, uint8_t attribute = 0,
                 int32_t imageId = 0, const char16_t* name = u"list");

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

void insertTrack (const char* table, const Track& t);
void insertArtist (const char* table, int32_t id, const char16_t* name);
void insertAlbum (const char* table, int32_t id, const char16_t* name, int32_t albumArtistId, int32_t imageId = 0,
                  int8_t compilation = 0);

/** A cue row of DJMDCUE, DJDBHOTCUEBANKPOINT or DJDBTRACKCUE: positions in + 0..7, kind. */
void insertCue (const char* table, int32_t id, int32_t contentId, int32_t in, int8_t kind);

/** A hot cue bank list entry. */
void insertSlot (const char* table, int32_t listId, int32_t contentId, int32_t trackNo, int32_t cueId);

void insertEntry (const char* table, int32_t playlistId, int32_t contentId, int32_t trackNo);
void insertHistoryEntry (int32_t historyId, int16_t seq, int32_t contentId);

/** The device property row. */
void insertDeviceProperty (int32_t songNumber, int8_t color = 0, int8_t protectedFlag = 0,
                           const char16_t* name = u"USB", const char16_t* version = u"1000");

/** "<name> failed - SQL Error Code -100": the text of a row that was needed and not found. */
inline std::string noDataText (const std::string& name) { return name + " failed - SQL Error Code -100"; }
}
