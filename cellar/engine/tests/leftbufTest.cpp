/*
 * Tests the left-buffer procedures against a started Database. Items are added under a condition
 * number, counted and cleaned up per condition, and read back by an equality select on
 * idxMasLeftBufCond over djmdLeftBuf. The last test turns autocommit off to show that the
 * procedures' changes belong to the caller's transaction.
 */
#include "cellar/engine/leftbuf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cellar/engine/tests/InterfaceTestSupport.h"

using namespace ifacetest;

namespace
{
struct Item
{
    std::u16string v, rv, sortStr0;
    int32_t sortInt32 = -1, rk = -1;
};

// Selects the rows whose condition equals the argument through a materialized row set, and returns
// an empty list when the select fails. Text values the engine hands back as copies are freed after
// conversion.
std::vector<Item> itemsOf (int32_t condition)
{
    std::vector<Item> out;
    int32_t error = 0;
    const void* keys[1] = { &condition };
    edb_dyn_RowSet rs = edb_dyn_SelectMaterialized_ (&error, "djmdLeftBuf", "idxMasLeftBufCond", nullptr, nullptr, "=", 1, keys);
    if (rs == nullptr)
        return out;
    const auto text = [] (edb_dyn_Row row, int32_t column) {
        uint8_t copied = 0;
        const void* v = edb_dyn_GetColumnValue_ (row, column, &copied);
        std::u16string s = text16 (v);
        if (copied != 0)
            DeleteDllHeap (const_cast<void*> (v));
        return s;
    };
    const auto number = [] (edb_dyn_Row row, int32_t column) {
        uint8_t copied = 0;
        const void* v = edb_dyn_GetColumnValue_ (row, column, &copied);
        int32_t n = -1;
        if (v != nullptr)
            std::memcpy (&n, v, sizeof n);      // values in a row are packed
        return n;
    };
    while (edb_dyn_Row row = edb_dyn_GetNextRow_ (rs, &error))
        out.push_back ({ text (row, 3), text (row, 6), text (row, 8), number (row, 9), number (row, 5) });
    edb_dyn_CloseRowSet_ (rs);
    return out;
}
}

TEST (LeftBuffer, CountAddAndCleanUpByCondition)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    EXPECT_EQ (djeplCountLeftBuf_ (7), 0);

    djeplAddItem_String_ (7, u"first", 10);
    djeplAddItem_String_ (7, u"second", 20);
    djeplAddItem_String_ (8, u"other list", 30);
    EXPECT_EQ (djeplCountLeftBuf_ (7), 2);
    EXPECT_EQ (djeplCountLeftBuf_ (8), 1);

    djeplCleanupLeftBuf_ (7);
    EXPECT_EQ (djeplCountLeftBuf_ (7), 0);
    EXPECT_EQ (djeplCountLeftBuf_ (8), 1);
    EXPECT_EQ (lastError(), "");                   // these procedures keep no text
}

TEST (LeftBuffer, AnItemHasItsTextAndKeyAndEmptyTextsElsewhere)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    djeplAddItem_String_ (3, nullptr, 99);
    djeplAddItem_String_ (3, u"Caf\u00e9", 5);
    auto items = itemsOf (3);
    ASSERT_EQ (items.size(), 2u);
    // Rows are sorted by that number, 5 before 99, so the checks do not rely on the order the
    // select returns.
    std::sort (items.begin(), items.end(), [] (const Item& a, const Item& b) { return a.sortInt32 < b.sortInt32; });
    EXPECT_EQ (items[0].v, u"Caf\u00e9");
    EXPECT_EQ (items[1].v, u"");                   // a null text is the empty text
    EXPECT_EQ (items[1].sortInt32, 99);
    EXPECT_EQ (items[1].rv, u"");
    EXPECT_EQ (items[1].sortStr0, u"");
    EXPECT_EQ (items[1].rk, 0);
}

TEST (LeftBuffer, InsideTheCallersTransactionNothingIsCommittedByTheProcedures)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    djeplAddItem_String_ (4, u"kept", 1);
    // With autocommit off, the add and the cleanup join an open transaction; the rollback undoes
    // both, leaving the item committed earlier under autocommit.
    ASSERT_EQ (edb_dyn_SetAutoCommitState_ (0), 0);
    djeplAddItem_String_ (4, u"undone", 2);
    djeplCleanupLeftBuf_ (4);
    EXPECT_EQ (djeplCountLeftBuf_ (4), 0);
    ASSERT_EQ (edb_dyn_RollbackTransaction_(), 0);
    ASSERT_EQ (edb_dyn_SetAutoCommitState_ (1), 0);
    const auto items = itemsOf (4);
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].v, u"kept");
}
