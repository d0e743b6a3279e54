/*
 * Drives the database only through the exports of libCellar.so, which it opens with dlopen from
 * the running test program's own folder and binds by name to the types Cellar.h declares. The
 * single test starts the database on two files in a temporary folder and compares SQL answers with
 * the dynamic row interface and the genre procedure. It then joins tracks to genres while a plan
 * callback records the chosen plan, closes, restarts on the same files and reads back what the
 * statements wrote. Each export is checked for presence before use, StartupDB must succeed before
 * any statement, and null values must be registered before inserts that leave columns out.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "cellar/include/cellar/Cellar.h"
#include "platform/testing/TestSupport.h"

/*  SQL statements against the library database as a program sees it: libCellar.so, loaded from
    beside this test program, started by StartupDB with the real schema on files in a private
    folder, and reached only through its exports.  */
namespace
{
/** libCellar.so, loaded once for the process and never unloaded. */
class Library
{
public:
    // A function-local static is built on the first call and shared by every later one; nothing
    // closes the handle, so the exported functions stay callable until the process ends.
    static Library& instance()
    {
        static Library library;
        return library;
    }

    bool loaded() const { return handle != nullptr; }
    const std::string& problem() const { return error; }

    template <typename Fn>
    Fn* get (const char* name) const
    {
        // Yields null both when the library failed to load and when dlsym finds no export of that
        // name; the cast gives the caller a pointer of the declared function type.
        return handle != nullptr ? reinterpret_cast<Fn*> (dlsym (handle, name)) : nullptr;
    }

private:
    Library()
    {
        char self[PATH_MAX] = {};
        // readlink does not terminate its output, so one byte is held back and the length n builds
        // the string instead.
        const ssize_t n = readlink ("/proc/self/exe", self, sizeof self - 1);
        std::string folder = n > 0 ? std::string (self, size_t (n)) : std::string();
        // Keeps everything up to and including the last '/', so "/x/bin/test" gives "/x/bin/". If
        // readlink failed the text is empty, rfind gives npos, npos + 1 wraps to 0, and dlopen is
        // left with a bare file name to search for.
        folder = folder.substr (0, folder.rfind ('/') + 1);
        // RTLD_NOW resolves every symbol at load, so an incomplete library fails here with a
        // message rather than at a later call.
        handle = dlopen ((folder + "libCellar.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            const char* e = dlerror();
            error = "libCellar.so is not beside the test program (build the Cellar target): "
                    + std::string (e != nullptr ? e : "");
        }
    }
    void* handle = nullptr;
    std::string error;
};

// Declares a local with the export's own name, typed from its declaration in Cellar.h, and ends
// the test when the symbol is absent; the local hides the global declaration for the rest of the
// test body.
#define CELLAR(name) const auto name = Library::instance().get<decltype (::name)> (#name); ASSERT_NE (name, nullptr) << #name

std::vector<std::string> plans;
// Plan callback: records each plan text it is handed and ignores its second argument.
void keepPlan (const char* plan, void*) { plans.push_back (plan); }
}

TEST (SqlOnTheLibrary, StatementsRunAgainstTheLibraryTables)
{
    ASSERT_TRUE (Library::instance().loaded()) << Library::instance().problem();
    CELLAR (StartupDB);
    CELLAR (CloseDB);
    CELLAR (DeleteDllHeap);
    CELLAR (MstGetGenreID_);
    CELLAR (edb_sql_ExecAsciiSQL_);
    CELLAR (edb_sql_JoinNext_);
    CELLAR (edb_sql_QueryResultDestroy_);
    CELLAR (edb_sql_RegisterJoinService_);
    CELLAR (edb_sql_RegisterQueryPlanService_);
    CELLAR (edb_dyn_GetCurrentRow_);
    CELLAR (edb_dyn_GetColumnValue_);
    CELLAR (edb_dyn_SelectMaterialized_);
    CELLAR (edb_dyn_CountRowSet_);
    CELLAR (edb_dyn_CloseRowSet_);
    CELLAR (edb_dyn_RegisterNullSentinelValue_);

    // Every value of every row of a SELECT as text ("|" between columns): INT32, FLOAT64 and
    // NVARCHAR, as the result's row set hands them out.
    const auto select = [&] (const std::string& sql, const std::vector<char>& kinds) {
        std::vector<std::string> out;
        int32_t code = 1;
        // A null third argument makes the call allocate the result block; on failure no row is
        // read and the code comes back as a single "error" line.
        edb_sql_QueryResult* r = edb_sql_ExecAsciiSQL_ (sql.c_str(), &code, nullptr);
        if (r == nullptr)
            return std::vector<std::string> { "error " + std::to_string (code) };
        uint8_t end = 0;
        // Stops on a step error as well as at the end, so a failed step only shortens the list.
        while (edb_sql_JoinNext_ (r, &end) == 0 && end == 0)
        {
            std::string line;
            for (int32_t i = 0; i < r->columnCount; ++i)
            {
                // A join keeps one row set per result column; a single-table result has one row
                // set for all columns.
                const edb_dyn_RowSet rs = r->join != nullptr ? r->join->columnRowSets[i] : r->rowSet;
                int32_t error = 0;
                uint8_t copied = 0;
                const void* v = edb_dyn_GetColumnValue_ (edb_dyn_GetCurrentRow_ (rs, &error), r->columnNumbers[i], &copied);
                std::string text = "(null)";
                // Values point into the row, which keeps them unaligned.
                if (v != nullptr && kinds[size_t (i)] == 'i')
                {
                    int32_t n = 0;
                    std::memcpy (&n, v, sizeof n);
                    text = std::to_string (n);
                }
                else if (v != nullptr && kinds[size_t (i)] == 'f')
                {
                    double d = 0;
                    std::memcpy (&d, v, sizeof d);
                    // Truncates toward zero, so 12.9 becomes "12"; truncation never reverses an
                    // order, so the descending check on these texts still holds.
                    text = std::to_string (int (d));
                }
                else if (v != nullptr)
                {
                    text.clear();
                    // Keeps only the low byte of each UTF-16 unit, which is enough for the ASCII
                    // texts this test compares.
                    for (const char16_t* p = static_cast<const char16_t*> (v); *p != 0; ++p)
                        text.push_back (char (*p));
                }
                // A value handed out as a copy belongs to the caller and goes back to the
                // library's heap.
                if (copied != 0)
                    DeleteDllHeap (const_cast<void*> (v));
                line += (i > 0 ? "|" : "") + text;
            }
            out.push_back (line);
        }
        // Passes 1 for a block the call allocated itself, so the block goes with its rows.
        edb_sql_QueryResultDestroy_ (r, 1);
        return out;
    };
    const auto exec = [&] (const std::string& sql, int32_t* count = nullptr) {
        int32_t code = 1;
        edb_sql_QueryResult* r = edb_sql_ExecAsciiSQL_ (sql.c_str(), &code, nullptr);
        // The count is read only when a result came back; the code is returned in every case.
        if (r != nullptr && count != nullptr)
            *count = r->count;
        edb_sql_QueryResultDestroy_ (r, 1);
        return code;
    };

    tvtest::TempFolder folder;
    const std::string library = folder.file ("datafile.edb"), extension = folder.file ("ExtData.edb");
    ASSERT_EQ (StartupDB (library.c_str(), extension.c_str()), 0);

    // The BPM ranges the start-up wrote, counted by SQL and by the dynamic row interface alike.
    int32_t counted = -1, direct = -1, error = 0;
    ASSERT_EQ (exec ("SELECT COUNT(*) FROM djmdBPMRange", &counted), 0);
    // Counts the same table through the row interface; both counts must agree and be above zero,
    // so the start-up wrote at least one range.
    edb_dyn_RowSet all = edb_dyn_SelectMaterialized_ (&error, "djmdBPMRange", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE (all, nullptr);
    ASSERT_EQ (edb_dyn_CountRowSet_ (all, &direct), 0);
    edb_dyn_CloseRowSet_ (all);
    EXPECT_GT (counted, 0);
    EXPECT_EQ (counted, direct);
    // Names are matched without case, so djmdBpmRange reaches djmdBPMRange.
    const std::vector<std::string> ranges = select ("select slow from djmdBpmRange order by slow desc", { 'f' });
    ASSERT_EQ (int32_t (ranges.size()), counted);
    for (size_t i = 1; i < ranges.size(); ++i)
        EXPECT_GE (std::stoi (ranges[i - 1]), std::stoi (ranges[i]));

    // Genres written by SQL are the procedures' genres, and the other way round.
    EXPECT_EQ (exec ("INSERT INTO djmdGenre VALUES (1, 'House')"), 0);
    // Named columns may come in any order; the next insert reuses ID 2, which the unique ID
    // refuses.
    EXPECT_EQ (exec ("INSERT INTO djmdGenre (NAME, ID) VALUES ('Techno', 2)"), 0);
    EXPECT_EQ (exec ("INSERT INTO djmdGenre VALUES (2, 'Again')"), -6519);    // IDs are unique
    EXPECT_EQ (MstGetGenreID_ (u"Techno"), 2);
    // Ambient is not stored yet: the procedure adds it under the next ID, 3, as the SELECT below
    // shows in name order.
    EXPECT_EQ (MstGetGenreID_ (u"Ambient"), 3);
    EXPECT_EQ (select ("SELECT ID, NAME FROM djmdGenre WHERE ID >= 2 ORDER BY NAME", { 'i', 's' }),
               (std::vector<std::string> { "3|Ambient", "2|Techno" }));
    int32_t changed = -1;
    // '%ouse' matches only House; it becomes 'Deep House', which the procedure later finds under
    // ID 1.
    EXPECT_EQ (exec ("UPDATE djmdGenre SET NAME = 'Deep House' WHERE NAME LIKE '%ouse'", &changed), 0);
    EXPECT_EQ (changed, 1);
    // Of IDs 3 and 4 only 3 exists, so one row goes and Ambient is removed.
    EXPECT_EQ (exec ("DELETE FROM djmdGenre WHERE ID IN (3, 4)", &changed), 0);
    EXPECT_EQ (changed, 1);
    EXPECT_EQ (MstGetGenreID_ (u"Deep House"), 1);

    // Artists through the tree on NAME: text order folds letter case.
    for (const char* sql : { "INSERT INTO djmdArtist VALUES (1, 'Zed', 'ZED')", "INSERT INTO djmdArtist VALUES (2, 'abba', 'ABBA')",
                             "INSERT INTO djmdArtist VALUES (3, 'Moby', 'MOBY')" })
        EXPECT_EQ (exec (sql), 0) << sql;
    // With case folded, abba < Moby < Zed gives 2, 3, 1; plain code-unit order would put
    // lower-case 'abba' after 'Zed'.
    EXPECT_EQ (select ("SELECT ID FROM djmdArtist ORDER BY NAME", { 'i' }), (std::vector<std::string> { "2", "3", "1" }));
    // For the same reason 'Zed' is not below 'n', though 'Z' precedes 'n' in code-unit order.
    EXPECT_EQ (select ("SELECT NAME FROM djmdArtist WHERE NAME < 'n'", { 's' }),
               (std::vector<std::string> { "abba", "Moby" }));

    // Tracks joined to their genres: the genre is found through its ID index for each track.
    // Columns a statement leaves out take the null values registered for their types.
    EXPECT_EQ (exec ("INSERT INTO djmdContent (ID, TITLE, GENREID) VALUES (10, 'Opener', 1)"), -1400);
    // Once a null value is registered per type, inserts may leave those columns out; before that,
    // the insert of track 10 failed with -1400.
    ASSERT_EQ (edb_dyn_RegisterNullSentinelValue_ ("0", 1), 0);     // INT32
    ASSERT_EQ (edb_dyn_RegisterNullSentinelValue_ ("0", 5), 0);     // INT16
    ASSERT_EQ (edb_dyn_RegisterNullSentinelValue_ ("0", 11), 0);    // INT8
    ASSERT_EQ (edb_dyn_RegisterNullSentinelValue_ ("", 19), 0);     // NVARCHAR
    EXPECT_EQ (exec ("INSERT INTO djmdContent (ID, TITLE, GENREID, BPM) VALUES (10, 'Opener', 1, 12400)"), 0);
    EXPECT_EQ (exec ("INSERT INTO djmdContent (ID, TITLE, GENREID, BPM) VALUES (11, 'Peak', 2, 13000)"), 0);
    // Track 12 leaves GENREID out and so holds the registered null, which keeps it out of the join
    // and lets IS NULL find it.
    EXPECT_EQ (exec ("INSERT INTO djmdContent (ID, TITLE, BPM) VALUES (12, 'No genre', 9000)"), 0);
    // A multi-table FROM list needs the join service; the plan service hands each chosen plan to
    // keepPlan.
    ASSERT_EQ (edb_sql_RegisterJoinService_(), 0);
    ASSERT_EQ (edb_sql_RegisterQueryPlanService_ (keepPlan, nullptr), 0);
    plans.clear();
    EXPECT_EQ (select ("SELECT c.TITLE, g.NAME, c.BPM FROM djmdContent c, djmdGenre g WHERE c.GENREID = g.ID",
                       { 's', 's', 'i' }),
               (std::vector<std::string> { "Opener|Deep House|12400", "Peak|Techno|13000" }));
    ASSERT_EQ (plans.size(), 1u);
    // DJMDCONTENT, the first FROM table, is the outer loop; DJMDGENRE is reached through
    // IDXMASGENRE, keyed from each DJMDCONTENT row.
    EXPECT_EQ (plans[0], "(DJMDCONTENT N S) (DJMDGENRE J I IDXMASGENRE DJMDCONTENT) ");
    EXPECT_EQ (select ("SELECT c.TITLE FROM djmdContent c WHERE c.GENREID IS NULL", { 's' }),
               (std::vector<std::string> { "No genre" }));
    // A null callback unregisters keepPlan, so later statements add no plans.
    ASSERT_EQ (edb_sql_RegisterQueryPlanService_ (nullptr, nullptr), 0);

    // What the statements wrote is in the library files.
    ASSERT_EQ (CloseDB(), 0);
    tvtest::saveArtifact (library);
    tvtest::saveArtifact (extension);
    // Reopening the same files shows what the earlier statements made permanent.
    ASSERT_EQ (StartupDB (library.c_str(), extension.c_str()), 0);
    // Ambient was deleted; Deep House (1) and Techno (2) remain.
    EXPECT_EQ (select ("SELECT NAME FROM djmdGenre ORDER BY ID", { 's' }),
               (std::vector<std::string> { "Deep House", "Techno" }));
    int32_t tracks = -1;
    // BETWEEN includes both ends: the tracks at 12400 and 13000 count, the one at 9000 does not.
    EXPECT_EQ (exec ("SELECT COUNT(*) FROM djmdContent WHERE BPM BETWEEN 12000 AND 13000", &tracks), 0);
    EXPECT_EQ (tracks, 2);
    EXPECT_EQ (exec ("DROP TABLE djmdContent"), -10017);              // the files' tables stay
    ASSERT_EQ (CloseDB(), 0);
    // After CloseDB every statement is refused with this code.
    EXPECT_EQ (exec ("SELECT COUNT(*) FROM djmdGenre"), -10025);
}
