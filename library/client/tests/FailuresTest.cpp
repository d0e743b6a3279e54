/*
 * Drives client store functions into failure in three ways: a row that does not exist, a device
 * playlist table with every ID from 1 to 16383 taken, and a closed store. Each case checks the
 * return code, the logged line, and that caller-supplied outputs keep their values.
 */
#include "library/client/tests/ClientTestDb.h"

#include "library/client/Artwork.h"
#include "library/client/ContentQueries.h"
#include "library/client/ExtOptions.h"
#include "library/client/ListChanges.h"
#include "library/client/SettingRows.h"

using clienttest::ClientTestDb;

using Failures = ClientTestDb;

TEST_F (Failures, ClosedStoreMissingRowAndFullList)
{
    // A missing row.
    db::RowDataTrack track;
    track.setName ("kept");
    // The missing row returns -1 and leaves the name set above untouched.
    EXPECT_EQ (db::dsqlGetContentData (0, 999, &track), -1);
    EXPECT_EQ (track.getName(), "kept");
    EXPECT_TRUE (sawLine ("db::dsqlGetContentData Select ERROR"));
    juce::String path ("unchanged");
    // The image path lookup returns 0 even when its select fails. Only the log line and the
    // unchanged path show the failure.
    EXPECT_EQ (db::dsql_get_image_path (0, 77, path), 0);
    EXPECT_EQ (path, "unchanged");
    EXPECT_TRUE (sawLine ("db::dsql_get_image_path Select ERROR"));
    EXPECT_EQ (db::dsqlGetFilePath (0, 999, &path), -1);

    // A full list: every device playlist ID from 1 to 16383 is taken.
    createDevice();
    {
        db::ScopedDeviceDatabase scope (1, devicePath());
        db::CellarSection section;
        // The 16383 inserts run inside one transaction, committed by finish.
        db::Transaction fill;
        for (int32_t id = 1; id <= 16383; ++id)
        {
            const int32_t seq = id - 1, image = 0, parent = 0;
            const uint8_t attribute = 0;
            insert ("djdbPlaylist", { &id, &seq, u"p", &image, &attribute, &parent });
        }
        ASSERT_EQ (fill.finish (0, "fill"), 0);
        const int32_t modified = 16390, seq = 0, image = 0, parent = 0;
        const uint8_t attribute = 0;
        insert ("djdbPlaylist", { &modified, &seq, u"m", &image, &attribute, &parent });
        // No free ID remains for the playlist changed on the device, so renewing gives 0 and logs
        // a full-list line. Adding one more playlist likewise gives 0 instead of an ID.
        EXPECT_EQ (db::devRenewModifiedPlaylistID (16390), 0);
        EXPECT_TRUE (sawLine ("db::devRenewModifiedPlaylistID Playlist ID full ERROR"));
        EXPECT_EQ (DevAddPlaylist_ (0, u"one more", 0, 0, 0), 0);
    }
    saveDevice();

    // A closed store: every function writes its section line and leaves its outputs alone.
    ASSERT_EQ (CloseDB(), 0);
    clearLines();
    juce::OwnedArray<db::SettingRecord> enabled, disabled;
    uint16_t right = 5;
    EXPECT_LT (db::dsqlGetSortSetting (0, &enabled, &disabled, &right), 0);
    EXPECT_EQ (right, 5);
    EXPECT_TRUE (sawLine ("db::dsqlGetSortSettingedb_dyn_CriticalSectionOn ERROR"));
    db::CueOption option;
    EXPECT_LT (db::extGetCueOption (1, &option), 0);
    EXPECT_TRUE (sawLine ("db::extGetCueOption edb_dyn_CriticalSectionOn ERROR"));
    juce::Array<int32_t> ids { 1, 2 };
    EXPECT_LT (db::dsqlAddMultiTracksToPlaylist (0, 1, ids, 2, 1), 0);
    EXPECT_TRUE (sawLine ("db::dsqlAddMultiTracksToPlaylist edb_dyn_CriticalSectionOn ERROR"));
    // With the store closed, these readers return 0 or false instead of a negative code.
    EXPECT_EQ (db::mstGetDBID(), 0);
    EXPECT_FALSE (db::mstContentExists (1));
    EXPECT_EQ (db::dsqlGetNumOfTableRow (0, db::TABLE_CONTENT), 0);
    start();
}
