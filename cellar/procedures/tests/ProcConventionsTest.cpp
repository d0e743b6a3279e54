// What every stored procedure shares: its result on failure inside and outside the caller's
// transaction, rollback of a whole nested call, the last-error text, and null text arguments.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "cellar/testing/CellarTestDb.h"

using cellartest::CellarTestDb;
using cellartest::intColumns;
using cellartest::lastError;
using cellartest::rowCount;
using cellartest::take;

namespace
{
int32_t addTrack (const char16_t* title)
{
    return MstAddContent_ (u"/music/", u"a.mp3", nullptr, title, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0,
                           0, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr,
                           0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool autocommitInEffect()
{
    uint8_t state = 0;
    edb_dyn_GetAutoCommitState_ (&state);
    return state != 0;
}

/** A track, and an album at the top of the id range so that no further album can be added. */
struct FullAlbums : CellarTestDb
{
    int32_t track = 0;

    FullAlbums()
    {
        createLibrary();
        track = addTrack (u"T");
        const int32_t top = INT32_MAX, zero = 0;
        const int8_t flag = 0;
        const void* const album[] = { &top, u"Last", &zero, &zero, &flag, u"" };
        EXPECT_EQ (edb_dyn_Insert_ ("djmdAlbum", 6, album), 0);
    }
};
}

TEST (ProcConventions, NestedFailureRollsBackTheWholeCall)
{
    FullAlbums db;
    ASSERT_EQ (lastError(), "");
    // The artist is added first, then adding the album fails: the call undoes the artist too,
    // and the text names the procedure called with the code of the step that failed.
    EXPECT_EQ (MstModifyAlbumAndArtist_ (db.track, u"New Artist", u"New Album", 0, u""), -1);
    EXPECT_EQ (lastError(), "MstModifyAlbumAndArtist failed - SQL Error Code 6498");
    EXPECT_TRUE (autocommitInEffect());
    EXPECT_EQ (rowCount ("DJMDARTIST"), 0);
    EXPECT_EQ (intColumns ("DJMDCONTENT", { 5, 6 }), (std::vector<std::vector<int32_t>> { { 0, 0 } }));
}

TEST (ProcConventions, FailureInsideTheCallersTransactionIsStillAFailure)
{
    FullAlbums db;
    ASSERT_EQ (DB_SetAutoCommitOff_IfOn_(), 1);
    EXPECT_EQ (DB_SetAutoCommitOff_IfOn_(), 0);
    // Not 0 (the success value): the caller's transaction learns of the failure from the result.
    EXPECT_EQ (MstModifyAlbumAndArtist_ (db.track, u"New Artist", u"New Album", 0, u""), -1);
    EXPECT_EQ (lastError(), "MstModifyAlbumAndArtist failed - SQL Error Code 6498");
    EXPECT_FALSE (autocommitInEffect());
    // Nothing was rolled back: the caller decides.
    EXPECT_EQ (rowCount ("DJMDARTIST"), 1);
    EXPECT_EQ (MstDeletePlaylist_ (42), -1);   // a failing call that answered 0 before
    EXPECT_EQ (lastError(), "MstDeletePlaylistInternal failed - SQL Error Code -100");
    EXPECT_EQ (DB_RollbackAndSetAutoCommitOn_(), 1);
    EXPECT_TRUE (autocommitInEffect());
    EXPECT_EQ (rowCount ("DJMDARTIST"), 0);

    // Successes inside the caller's transaction commit nothing until the caller does.
    ASSERT_EQ (DB_SetAutoCommitOff_IfOn_(), 1);
    EXPECT_EQ (MstGetGenreID_ (u"House"), 1);
    EXPECT_EQ (DB_RollbackAndSetAutoCommitOn_(), 1);
    EXPECT_EQ (rowCount ("DJMDGENRE"), 0);
    ASSERT_EQ (DB_SetAutoCommitOff_IfOn_(), 1);
    EXPECT_EQ (MstGetGenreID_ (u"House"), 1);
    EXPECT_EQ (DB_CommitAndSetAutoCommitOn_(), 1);
    db.restart();
    EXPECT_EQ (rowCount ("DJMDGENRE"), 1);
}

TEST (ProcConventions, LastErrorTextKeepsTheMostRecentFailure)
{
    CellarTestDb db;
    EXPECT_EQ (lastError(), "");   // after start-up
    EXPECT_EQ (addTrack (u"T"), -1);   // no property row yet
    EXPECT_EQ (lastError(), "MstAddContent failed - SQL Error Code -100");
    EXPECT_EQ (MstGetDBID_(), -1);
    EXPECT_EQ (lastError(), "MstGetDBID failed-100");
    db.createLibrary();
    EXPECT_EQ (addTrack (u"T"), 1);
    EXPECT_EQ (lastError(), "MstGetDBID failed-100");   // a success clears nothing
    db.restart();
    EXPECT_EQ (lastError(), "");
}

TEST (ProcConventions, NullTextArgumentsAreEmptyTexts)
{
    CellarTestDb db;
    const int32_t id = MstAddPlaylist_ (1, nullptr, 0, 0, 0);
    ASSERT_EQ (id, 1);
    char16_t* name = nullptr;
    int32_t seq = 0, image = 0, parent = 0;
    uint8_t attribute = 9;
    ASSERT_EQ (MstGetPlaylistInfo_ (id, &name, &seq, &image, &attribute, &parent), 0);
    EXPECT_EQ (take (name), "");   // stored and read back as the empty text, not null
    EXPECT_EQ (attribute, 0);
}

TEST (ProcConventions, ACallerHoldingTheSectionCallsWithoutBlocking)
{
    CellarTestDb db;
    ASSERT_EQ (edb_dyn_CriticalSectionOn_ (0), 0);
    EXPECT_EQ (MstGetGenreID_ (u"Techno"), 1);
    EXPECT_EQ (edb_dyn_CriticalSectionOff_ (0), 0);
}
