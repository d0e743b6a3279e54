#pragma once
/*  ClientTestDb.h: a library started through the real libCellar.so on fresh files in a private
    folder, a device export database beside it, and the debugger output of the client's
    functions captured line by line. One database context serves the process, so one fixture
    at a time.  */
#include <gtest/gtest.h>

#include "app/core/Logging.h"
#include "cellar/include/cellar/Cellar.h"
#include "library/client/CellarAccess.h"
#include "library/client/DeviceDatabase.h"
#include "platform/testing/TestSupport.h"

#include <mutex>
#include <string>
#include <vector>

namespace clienttest
{
class ClientTestDb : public ::testing::Test
{
protected:
    static constexpr int32_t DB_ID = 7;

    void SetUp() override
    {
        setDebugOutputSink ([this] (const char* text) {
            const std::lock_guard<std::mutex> lock (linesLock);
            lines.emplace_back (text);
        });
        start();
        ASSERT_EQ (MstCreatePCDB_ (DB_ID, u"1000"), 0);
        ASSERT_EQ (MstInitColorTable_(), 0);
        ASSERT_EQ (MstInitMenuItemsTable_(), 0);
        ASSERT_EQ (MstInitCategoryTable_(), 0);
        ASSERT_EQ (MstInitSortTable_(), 0);
    }

    void TearDown() override
    {
        db::dsqlCloseDeviceDB (devicePath());
        CloseDB();
        setDebugOutputSink ({});
    }

    void start() { ASSERT_EQ (StartupDB (dir.file ("datafile.edb").c_str(), dir.file ("ExtData.edb").c_str()), 0); }

    /** Closes the device and the library as the program leaves them at quit, and starts again. */
    void restart()
    {
        db::dsqlCloseDeviceDB (devicePath());
        ASSERT_EQ (CloseDB(), 0);
        start();
    }

    juce::String devicePath() const { return juce::String (dir.file ("export.tdb")); }

    /** A new export database with its property row and default setting rows. */
    void createDevice()
    {
        db::ScopedDeviceDatabase scope (1, devicePath());
        ASSERT_EQ (DevInitPropertyTable_ (u"USB STICK", u"1000", u"2026-12-17", 1, 0), 0);
        ASSERT_EQ (DevInitColorTable_(), 0);
        ASSERT_EQ (DevInitMenuItemsTable_(), 0);
        ASSERT_EQ (DevInitCategoryTable_(), 0);
        ASSERT_EQ (DevInitSortTable_(), 0);
    }

    /** Closes the export database cleanly and keeps a copy for outside readers. */
    void saveDevice()
    {
        EXPECT_EQ (db::dsqlCloseDeviceDB (devicePath()), 0);
        tvtest::saveArtifact (dir.file ("export.tdb"));
    }

    bool sawLine (const std::string& text)
    {
        const std::lock_guard<std::mutex> lock (linesLock);
        for (const auto& l : lines)
            if (l.find (text) != std::string::npos)
                return true;
        return false;
    }

    int countLines (const std::string& text)
    {
        const std::lock_guard<std::mutex> lock (linesLock);
        int n = 0;
        for (const auto& l : lines)
            n += l.find (text) != std::string::npos ? 1 : 0;
        return n;
    }

    void clearLines()
    {
        const std::lock_guard<std::mutex> lock (linesLock);
        lines.clear();
    }

    /** Rows of a table (a collected select). */
    static int32_t rowCount (const char* table)
    {
        db::RowSet rs;
        int32_t n = -1;
        if (rs.collect (table, nullptr, nullptr, nullptr) != 0 || rs.count (n) != 0)
            return -1;
        return n;
    }

    /** 32-bit integer columns of every row of a table, sorted by sortBy. */
    static std::vector<std::vector<int32_t>> intRows (const char* table, std::vector<int32_t> columns,
                                                      std::initializer_list<int32_t> sortBy)
    {
        std::vector<std::vector<int32_t>> out;
        db::RowSet rs;
        if (rs.collect (table, nullptr, nullptr, nullptr) != 0)
            return out;
        if (sortBy.size() > 0)
            rs.sort (sortBy);
        int32_t error = 0;
        while (edb_dyn_Row row = rs.next (error))
        {
            std::vector<int32_t> v;
            for (int32_t c : columns)
                v.push_back (db::readInt32 (row, c));
            out.push_back (v);
        }
        return out;
    }

    static void insert (const char* table, std::vector<const void*> values)
    {
        ASSERT_EQ (edb_dyn_Insert_ (table, int32_t (values.size()), values.data()), 0) << table;
    }

    tvtest::TempFolder dir;

private:
    std::mutex linesLock;
    std::vector<std::string> lines;
};
}
