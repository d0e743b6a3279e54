// Play counts, play histories and cues coming back from a device database into the library.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "cellar/testing/MaintenanceTestSupport.h"

using namespace maintest;

namespace
{
constexpr int32_t OTHER_LIBRARY = 8;

void libraryTrack (int32_t id, int16_t playCount)
{
    Track t { id };
    t.playCount = playCount;
    insertTrack ("DJMDCONTENT", t);
}

void deviceTrack (int32_t id, int32_t masterDbId, int32_t masterContentId, int16_t playCount = 0)
{
    Track t { id };
    t.masterDbId = masterDbId;
    t.masterContentId = masterContentId;
    t.playCount = playCount;
    insertTrack ("DJDBCONTENT", t);
}

Rows playCounts (const char* table) { return intColumns (table, { 0, 23 }, { 0 }); }
}

TEST (DeviceTransfer, PlayCountsRiseToTheDevicesWhereItsAreHigher)
{
    Device db;
    libraryTrack (1, 3);
    libraryTrack (2, 4);
    libraryTrack (3, 1);
    libraryTrack (4, (int16_t) 40000);
    libraryTrack (6, 100);
    deviceTrack (1, Device::DB_ID, 1, 5);              // higher: raised
    deviceTrack (2, Device::DB_ID, 4, 100);            // lower than 40000 (counts are unsigned): kept
    deviceTrack (3, Device::DB_ID, 6, (int16_t) 40000); // higher than 100: raised
    deviceTrack (5, Device::DB_ID, 2, 2);              // lower: kept
    deviceTrack (9, OTHER_LIBRARY, 3, 9);              // another library's track
    deviceTrack (20, Device::DB_ID, 99, 9);            // its library track is gone: passed over
    deviceTrack (INT_MAX, Device::DB_ID, 3, 6);        // a huge id costs no more than any other

    EXPECT_EQ (DevSyncTotalDJPlayCount_(), 0);
    const Rows raised { { 1, 5 }, { 2, 4 }, { 3, 6 }, { 4, (int16_t) 40000 }, { 6, (int16_t) 40000 } };
    EXPECT_EQ (playCounts ("DJMDCONTENT"), raised);
    EXPECT_EQ (DevSyncTotalDJPlayCount_(), -1);        // nothing left to raise
    EXPECT_EQ (playCounts ("DJMDCONTENT"), raised);

    clear ({ "DJDBCONTENT" });
    EXPECT_EQ (DevSyncTotalDJPlayCount_(), -1);        // a device without tracks
    EXPECT_EQ (lastError(), noDataText ("DevSetTotalDJPlayCount"));
}

TEST (DeviceTransfer, HistoryBecomesALibraryPlaylistAndLeavesTheDevice)
{
    Device db;
    libraryTrack (1, 3);
    libraryTrack (2, 0);
    deviceTrack (11, Device::DB_ID, 1, 7);
    deviceTrack (12, OTHER_LIBRARY, 2);
    deviceTrack (13, Device::DB_ID, 2);
    insertList ("DJMDPLAYLIST", 1, 0, 0);
    insertList ("DJMDPLAYLIST", 2, 3, 0);
    insertList ("DJMDPLAYLIST", 3, 9, 2);              // in a folder: not counted for the top level
    insertName ("DJDBHISTORY", 4, u"Gig");
    insertHistoryEntry (4, 2, 12);                     // another library's play: not counted
    insertHistoryEntry (4, 1, 11);
    insertHistoryEntry (4, 3, 13);
    insertHistoryEntry (4, 4, 11);                     // played twice
    insertHistoryEntry (4, 5, 77);                     // its device track is gone
    insertName ("DJDBHISTORY", 5, u"Other gig");
    insertHistoryEntry (5, 1, 13);

    const int32_t playlist = DevTransferHistoryInfoToPC_ (u"Gig 2024", 4);
    EXPECT_EQ (playlist, 4);
    EXPECT_EQ (intColumns ("DJMDPLAYLIST", { 0, 1, 4, 5 }, { 0 }).back(), (std::vector<int32_t> { 4, 4, 0, 0 }));
    EXPECT_EQ (textColumn ("DJMDPLAYLIST", 2).back(), "Gig 2024");
    EXPECT_EQ (intColumns ("DJMDSONGPLAYLIST", { 0, 2, 1 }, { 2 }), (Rows { { 4, 1, 1 }, { 4, 2, 2 }, { 4, 3, 1 } }));
    EXPECT_EQ (playCounts ("DJMDCONTENT"), (Rows { { 1, 5 }, { 2, 1 } }));
    EXPECT_EQ (playCounts ("DJDBCONTENT"), (Rows { { 11, 9 }, { 12, 0 }, { 13, 1 } }));
    // The history is gone from the device; the other one stays.
    EXPECT_EQ (intColumns ("DJDBHISTORY", { 0 }), (Rows { { 5 } }));
    EXPECT_EQ (intColumns ("DJDBSONGHISTORY", { 0 }), (Rows { { 5 } }));
}

TEST (DeviceTransfer, HistoriesWithNothingOfThisLibrary)
{
    Device db;
    deviceTrack (12, OTHER_LIBRARY, 2);
    insertName ("DJDBHISTORY", 1, u"Theirs");
    insertHistoryEntry (1, 1, 12);
    insertName ("DJDBHISTORY", 2, u"Empty");

    EXPECT_EQ (DevTransferHistoryInfoToPC_ (u"x", 1), 0);   // nothing came back: the history stays
    EXPECT_EQ (DevTransferHistoryInfoToPC_ (u"y", 2), 0);   // no plays at all: removed
    EXPECT_EQ (intColumns ("DJDBHISTORY", { 0 }), (Rows { { 1 } }));
    EXPECT_EQ (rowCount ("DJDBSONGHISTORY"), 1);
    EXPECT_EQ (rowCount ("DJMDPLAYLIST"), 0);
}

TEST (DeviceTransfer, AFailedHistoryTransferChangesNothingSoARetryCountsOnce)
{
    Device db;
    libraryTrack (1, 3);
    deviceTrack (11, Device::DB_ID, 1, 7);
    insertName ("DJDBHISTORY", 4, u"Gig");
    insertHistoryEntry (4, 1, 11);
    // No playlist id is left above the largest: creating the playlist fails after the count
    // was raised.
    insertList ("DJMDPLAYLIST", INT_MAX, 0, 0);

    EXPECT_EQ (DevTransferHistoryInfoToPC_ (u"Gig", 4), -1);
    EXPECT_EQ (lastError().rfind ("DevTransferHistoryInfoToPC failed - SQL Error Code ", 0), 0u) << lastError();
    EXPECT_EQ (playCounts ("DJMDCONTENT"), (Rows { { 1, 3 } }));
    EXPECT_EQ (playCounts ("DJDBCONTENT"), (Rows { { 11, 7 } }));
    EXPECT_EQ (rowCount ("DJDBSONGHISTORY"), 1);

    clear ({ "DJMDPLAYLIST" });
    EXPECT_EQ (DevTransferHistoryInfoToPC_ (u"Gig", 4), 1);
    EXPECT_EQ (DevTransferHistoryInfoToPC_ (u"Gig", 4), 0);   // gone: nothing more to count
    EXPECT_EQ (playCounts ("DJMDCONTENT"), (Rows { { 1, 4 } }));
    EXPECT_EQ (playCounts ("DJDBCONTENT"), (Rows { { 11, 8 } }));
    EXPECT_EQ (rowCount ("DJMDPLAYLIST"), 1);
}

TEST (DeviceTransfer, CuesGoToTheLibraryCueProcedures)
{
    Device db;
    libraryTrack (1, 0);
    deviceTrack (3, Device::DB_ID, 1);
    deviceTrack (4, OTHER_LIBRARY, 1);
    insertCue ("DJMDCUE", 1, 1, 50000, 2);            // the library track has hot cue B already
    insertCue ("DJDBTRACKCUE", 10, 3, 1000, 0);       // memory cue
    insertCue ("DJDBTRACKCUE", 11, 3, 2000, 4);       // the active loop
    insertCue ("DJDBTRACKCUE", 12, 3, 3000, 1);       // hot cue A
    insertCue ("DJDBTRACKCUE", 13, 3, 4000, 2);       // hot cue B: the library's stays
    insertCue ("DJDBTRACKCUE", 14, 4, 5000, 1);       // another library's track

    EXPECT_EQ (DevTransferCueInfoToPC_ (3), 0);
    // CONTENTID, INMSEC, OUTMPEGABS, KIND; the device ids are not carried over.
    EXPECT_EQ (intColumns ("DJMDCUE", { 1, 2, 9, 10 }, { 2 }),
               (Rows { { 1, 1000, 1007, 0 }, { 1, 2000, 2007, 4 }, { 1, 3000, 3007, 1 }, { 1, 50000, 50007, 2 } }));
    EXPECT_EQ (intColumns ("DJMDCUE", { 0 }, { 0 }), (Rows { { 1 }, { 2 }, { 3 }, { 4 } }));

    EXPECT_EQ (DevTransferCueInfoToPC_ (3), 0);       // handed over again: the cue procedures keep them unique
    EXPECT_EQ (rowCount ("DJMDCUE"), 4);
    EXPECT_EQ (DevTransferCueInfoToPC_ (4), -1);      // not this library's
    EXPECT_EQ (DevTransferCueInfoToPC_ (5), -1);      // no cues
    EXPECT_EQ (rowCount ("DJMDCUE"), 4);
}
