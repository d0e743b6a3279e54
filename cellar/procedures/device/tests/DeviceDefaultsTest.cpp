// A new device database: its property row and the copies of the library's colours and browse
// menus, written only into empty tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellar/testing/MaintenanceTestSupport.h"

using namespace maintest;

namespace
{
void initLibrary()
{
    ASSERT_EQ (MstInitColorTable_(), 0);
    ASSERT_EQ (MstInitMenuItemsTable_(), 0);
    ASSERT_EQ (MstInitCategoryTable_(), 0);
    ASSERT_EQ (MstInitSortTable_(), 0);
}

/** The calls, in the order the library client makes them for a new device. */
void initDevice()
{
    EXPECT_EQ (DevInitPropertyTable_ (u"", u"1000", u"2024-05-06", 0, 0), 0);
    EXPECT_EQ (DevInitColorTable_(), 0);
    EXPECT_EQ (DevInitMenuItemsTable_(), 0);
    EXPECT_EQ (DevInitCategoryTable_(), 0);
    EXPECT_EQ (DevInitSortTable_(), 0);
}
}

TEST (DeviceDefaults, NewDeviceGetsItsPropertyRowAndTheLibrarysMenus)
{
    Device db;
    initLibrary();
    // The user's own names and menu order travel with the copy.
    ASSERT_EQ (MstModifyColorComment_ (2, u"Crimson"), 0);
    ASSERT_EQ (MstDisableSort_ (2), 0);
    ASSERT_EQ (MstMoveCategory_ (12, 1), 0);
    initDevice();

    EXPECT_EQ (intColumns ("DJDBPROPERTY", { 2, 4, 5 }), (Rows { { 0, 0, 0 } }));
    EXPECT_EQ (textColumn ("DJDBPROPERTY", 0), (std::vector<std::string> { "" }));
    EXPECT_EQ (textColumn ("DJDBPROPERTY", 1), (std::vector<std::string> { "1000" }));
    EXPECT_EQ (textColumn ("DJDBPROPERTY", 3), (std::vector<std::string> { "2024-05-06" }));

    EXPECT_EQ (intColumns ("DJDBCOLOR", { 0, 1, 2 }, { 0 }), intColumns ("DJMDCOLOR", { 0, 1, 2 }, { 0 }));
    EXPECT_EQ (textColumn16 ("DJDBCOLOR", 3), textColumn16 ("DJMDCOLOR", 3));
    EXPECT_EQ (textColumn ("DJDBCOLOR", 3)[1], "Crimson");
    EXPECT_EQ (intColumns ("DJDBMENUITEMS", { 0, 1 }, { 0 }), intColumns ("DJMDMENUITEMS", { 0, 1 }, { 0 }));
    EXPECT_EQ (textColumn16 ("DJDBMENUITEMS", 2), textColumn16 ("DJMDMENUITEMS", 2));
    EXPECT_EQ (textColumn16 ("DJDBMENUITEMS", 2)[0], u"\uFFFAGENRE\uFFFB");
    EXPECT_EQ (intColumns ("DJDBCATEGORY", { 0, 1, 2, 3, 4 }, { 0 }), intColumns ("DJMDCATEGORY", { 0, 1, 2, 3, 4 }, { 0 }));
    EXPECT_EQ (intColumns ("DJDBSORT", { 0, 1, 2, 3 }, { 0 }), intColumns ("DJMDSORT", { 0, 1, 2, 3 }, { 0 }));
    EXPECT_EQ (rowCount ("DJDBMENUITEMS"), 26);
    EXPECT_EQ (rowCount ("DJDBCATEGORY"), 20);
    EXPECT_EQ (rowCount ("DJDBSORT"), 17);
    EXPECT_EQ (intColumns ("DJDBSORT", { 2, 3 }, { 0 })[2], (std::vector<int32_t> { 0, 1 }));       // ARTIST disabled
    EXPECT_EQ (intColumns ("DJDBCATEGORY", { 0, 2 }, { 2, 0 }).back(), (std::vector<int32_t> { 17, 8 }));

    // The device file keeps them.
    EXPECT_EQ (db.closeDevice(), 0);
    db.restart();
    ASSERT_EQ (db.openDevice(), 0);
    EXPECT_EQ (rowCount ("DJDBPROPERTY"), 1);
    EXPECT_EQ (rowCount ("DJDBCOLOR"), 8);
    EXPECT_EQ (rowCount ("DJDBSORT"), 17);
}

TEST (DeviceDefaults, OnlyEmptyTablesAreFilled)
{
    Device db;
    // The library has no colours yet: nothing to copy, and the device table stays empty.
    EXPECT_EQ (DevInitColorTable_(), 0);
    EXPECT_EQ (rowCount ("DJDBCOLOR"), 0);
    initLibrary();
    EXPECT_EQ (DevInitColorTable_(), 0);   // still empty, so now it is filled
    EXPECT_EQ (rowCount ("DJDBCOLOR"), 8);

    // A device table with any row is left alone, whatever the library holds.
    const int16_t id = 40, menuItem = 1;
    const int8_t seq = 1, disable = 0;
    insert ("DJDBSORT", { &id, &menuItem, &seq, &disable });
    EXPECT_EQ (DevInitSortTable_(), 0);
    EXPECT_EQ (intColumns ("DJDBSORT", { 0 }), (Rows { { 40 } }));

    insertDeviceProperty (12, 3, 1, u"Old", u"900");
    EXPECT_EQ (DevInitPropertyTable_ (u"New", u"1000", u"2025", 0, 0), 0);
    EXPECT_EQ (intColumns ("DJDBPROPERTY", { 2, 4, 5 }), (Rows { { 12, 3, 1 } }));
    EXPECT_EQ (textColumn ("DJDBPROPERTY", 0), (std::vector<std::string> { "Old" }));
}

TEST (DeviceDefaults, WithoutTheDeviceStoreNothingIsCopied)
{
    Device db;
    initLibrary();
    ASSERT_EQ (db.closeDevice(), 0);
    EXPECT_EQ (DevInitMenuItemsTable_(), -1);
    EXPECT_EQ (lastError().rfind ("DevInitMenuItemsTable failed - SQL Error Code ", 0), 0u) << lastError();
    EXPECT_EQ (DevInitPropertyTable_ (u"", u"1000", u"", 0, 0), -1);
    EXPECT_EQ (lastError().rfind ("DevInitPropertyTable failed - SQL Error Code ", 0), 0u) << lastError();
    // The library is untouched and the device, opened again, still empty.
    EXPECT_EQ (rowCount ("DJMDMENUITEMS"), 26);
    ASSERT_EQ (db.openDevice(), 0);
    EXPECT_EQ (rowCount ("DJDBMENUITEMS"), 0);
}
