/*
 * Runs the SQL text layer in-process against a database that each test starts through the Database
 * helper, and checks statement codes, result blocks and the rows read back. Statements go through
 * run, which owns the result block, or exec and execUnicode, which keep only the code; rows and
 * ids step a result with edb_sql_JoinNext_ and read each column through the dynamic row interface
 * as text. The tests cover a table's life cycle, literal conversion to stored bytes, registered
 * null values, WHERE semantics, index use and ordering, error codes, transactions, result blocks,
 * start-up states, joins with their reported plans, and allocation failures. keepPlan and its two
 * globals collect the plans a test asks for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_sql.h"
#include "cellar/engine/edb_startup.h"
#include "cellar/engine/edb_table.h"
#include "cellar/engine/tests/InterfaceTestSupport.h"

using namespace ifacetest;

/*  The SQL text layer on a started database with the test schema (DJMDTEST: ID INT32 with a
    unique hash index, TITLE NVARCHAR with a tree index, BPM INT32; DJEDTEST: CONTENTID INT32,
    NOTE VARCHAR, no index) and on tables the tests create themselves.  */
namespace
{
// Deleter for results the call allocated: destroying with 1 frees the block with its rows, whereas
// a caller's own block is destroyed with 0 and stays in place.
struct ResultFree
{
    void operator() (edb_sql_QueryResult* r) const noexcept { edb_sql_QueryResultDestroy_ (r, 1); }
};
using Result = std::unique_ptr<edb_sql_QueryResult, ResultFree>;

std::u16string widen (const std::string& s)
{
    std::u16string w;
    for (const char c : s)
        w.push_back (char16_t (static_cast<unsigned char> (c)));
    return w;
}

// A null third argument has the call allocate the block; the code is set even when the result is
// null, and the block is freed when the Result goes.
Result run (const std::string& sql, int32_t* code)
{
    return Result (edb_sql_ExecAsciiSQL_ (sql.c_str(), code, nullptr));
}

/** The code of a statement (its result freed). */
int32_t exec (const std::string& sql)
{
    int32_t code = 1;
    // The returned Result is a temporary, so the block and its rows are freed at the end of this
    // statement, before the code is returned.
    run (sql, &code);
    return code;
}

int32_t execUnicode (const std::u16string& sql)
{
    int32_t code = 1;
    // The unnamed temporary frees the result at once; only the code is kept.
    Result (edb_sql_ExecUnicodeSQL_ (sql.c_str(), &code, nullptr));
    return code;
}

/** The current row's value of result column i, through the dynamic row interface. */
const void* resultValue (const edb_sql_QueryResult& r, int32_t i, uint8_t* copied)
{
    // A join keeps one row set per result column, a single table one for all; columnNumbers maps
    // result column i to its column in that row set, so "BPM, *, ID" maps to 2, 0, 1, 2, 0.
    const edb_dyn_RowSet rs = r.join != nullptr ? r.join->columnRowSets[i] : r.rowSet;
    int32_t error = 0;
    const edb_dyn_Row row = edb_dyn_GetCurrentRow_ (rs, &error);
    // A null row gives a null value, so no value is fetched without a row.
    return row != nullptr ? edb_dyn_GetColumnValue_ (row, r.columnNumbers[i], copied) : nullptr;
}

int32_t intValue (const edb_sql_QueryResult& r, int32_t i)
{
    uint8_t copied = 0;
    const void* v = resultValue (r, i, &copied);
    // -999 marks a missing value; memcpy reads the four bytes without needing them aligned.
    int32_t out = -999;
    if (v != nullptr)
        std::memcpy (&out, v, 4);
    return out;
}

/** Any column as text: texts as they are, INT32 in decimal, null as "(null)". */
std::string textValue (const edb_sql_QueryResult& r, int32_t i, int32_t type)
{
    uint8_t copied = 0;
    const void* v = resultValue (r, i, &copied);
    std::string out = "(null)";
    // INT32 fetches its value again through intValue; every other non-text type is read as an
    // 8-bit C string, which is how VARCHAR, DATE and PHONECHAR values come back in these tests.
    if (v != nullptr && type == EDB_TYPE_INT32)
        out = std::to_string (intValue (r, i));
    else if (v != nullptr && type == EDB_TYPE_NVARCHAR)
    {
        out.clear();
        // Narrows each UTF-16 unit to its low byte, enough for the ASCII titles compared here.
        for (const char16_t* p = static_cast<const char16_t*> (v); *p != 0; ++p)
            out.push_back (char (*p));
    }
    else if (v != nullptr)
        out = static_cast<const char*> (v);
    // A copied value is the caller's to free; a value that points into the row is not.
    if (copied != 0)
        DeleteDllHeap (const_cast<void*> (v));
    return out;
}

/** Every row of a SELECT, its columns joined by "|" (types per column), in result order. */
std::vector<std::string> rows (const std::string& sql, const std::vector<int32_t>& types, int32_t* code = nullptr)
{
    int32_t c = 1;
    Result r = run (sql, &c);
    if (code != nullptr)
        *code = c;
    std::vector<std::string> out;
    if (r == nullptr)
    {
        out.push_back ("error " + std::to_string (c));
        return out;
    }
    for (;;)
    {
        // Starting at 1 means a step that never sets the flag ends the loop instead of repeating.
        uint8_t end = 1;
        const int32_t step = edb_sql_JoinNext_ (r.get(), &end);
        if (step != 0)
        {
            out.push_back ("step error " + std::to_string (step));
            break;
        }
        if (end != 0)
            break;
        std::string line;
        for (int32_t i = 0; i < r->columnCount; ++i)
            line += (i > 0 ? "|" : "") + textValue (*r, i, types[size_t (i)]);
        out.push_back (line);
    }
    return out;
}

std::vector<int32_t> ids (const std::string& where)
{
    std::vector<int32_t> out;
    // WHERE is added only for a non-empty condition; an error line of either kind becomes -1, so a
    // failed query reads as {-1}.
    for (const std::string& line : rows ("SELECT ID FROM djmdTest" + (where.empty() ? "" : " WHERE " + where), { EDB_TYPE_INT32 }))
        out.push_back (line.rfind ("error", 0) == 0 || line.rfind ("step", 0) == 0 ? -1 : std::stoi (line));
    return out;
}

// For conditions whose row order depends on the plan, the ids are compared as a sorted set.
std::vector<int32_t> sortedIds (const std::string& where)
{
    std::vector<int32_t> v = ids (where);
    std::sort (v.begin(), v.end());
    return v;
}

// Six tracks: 1 Alpha 120, 2 beta 128, 3 Gamma 90, 4 alpha 140, 5 Delta 128, and 6 with an empty
// title and 100. The second insert is in lower case with a closing ';', and the last names its
// columns in another order. An ASSERT here leaves only this helper, so the calling test carries
// on.
void fillTracks()
{
    const char* const inserts[] = {
        "INSERT INTO djmdTest VALUES (1, 'Alpha', 120)", "insert into djmdtest values (2, 'beta', 128);",
        "INSERT INTO djmdTest VALUES (3, 'Gamma', 90)",  "INSERT INTO djmdTest VALUES (4, 'alpha', 140)",
        "INSERT INTO djmdTest VALUES (5, 'Delta', 128)", "INSERT INTO djmdTest (ID, BPM, TITLE) VALUES (6, 100, '')",
    };
    for (const char* sql : inserts)
        ASSERT_EQ (exec (sql), 0) << sql;
}

// Two lower-case hex digits per byte, separated by blanks, in the form the literal cases list
// their bytes.
std::string hex (const void* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i)
    {
        const uint8_t b = static_cast<const uint8_t*> (p)[i];
        if (i > 0)
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<std::string> plans;
int printed = 0;
// value must point to an int: each plan bumps it, and the join test compares that count with the
// plans kept.
void keepPlan (const char* plan, void* value)
{
    ++*static_cast<int*> (value);
    plans.push_back (plan);
}
}

TEST (SqlStatements, CreateInsertUpdateDeleteSelectAndDropATableOfItsOwn)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    int32_t code = 1;
    {
        // A table of its own, kept in memory, with one column of each of eight types; the result
        // names it in its folded form.
        Result r = run ("create table in memory crate (ID int32, TITLE nvarchar, BPM float64, PLAYS int16, "
                        "FLAGS bit8, ADDED date, PHONE phonechar, NOTE varchar)", &code);
        ASSERT_EQ (code, 0);
        EXPECT_EQ (r->kind, EDB_SQL_CREATE_TABLE);
        EXPECT_STREQ (r->text, "CRATE");
    }
    {
        // 'it''s' stores it's, and '2024-02-29' is a leap day and so a valid date.
        Result r = run ("INSERT INTO crate VALUES (1, 'Opening', 120.5, -3, 0x0F, '2024-02-29', '00123', 'it''s')", &code);
        ASSERT_EQ (code, 0);
        EXPECT_EQ (r->kind, EDB_SQL_INSERT);
        EXPECT_EQ (r->count, 1);
    }
    // The Unicode entry keeps the accented title as UTF-16; this DATE also carries a time of day.
    ASSERT_EQ (execUnicode (u"INSERT INTO crate VALUES (2, 'D\u00e9j\u00e0 vu', 98, 7, 0x80, '2023-11-05 22:15:00', "
                            u"'+49', 'plain')"), 0);
    // A DATE may also hold a time of day alone.
    EXPECT_EQ (exec ("INSERT INTO crate VALUES (3, 'Closing', 60, 0, 0x00, '10:30:00', '0', 'last')"), 0);

    // Dates and phone numbers come back in their text form, NVARCHAR as UTF-16.
    const std::vector<int32_t> types = { EDB_TYPE_INT32, EDB_TYPE_VARCHAR, EDB_TYPE_VARCHAR, EDB_TYPE_VARCHAR };
    // Reading as VARCHAR works for DATE and PHONECHAR because they come back as text.
    EXPECT_EQ (rows ("SELECT ID, ADDED, PHONE, NOTE FROM crate ORDER BY ID", types),
               (std::vector<std::string> { "1|2024-02-29|00123|it's", "2|2023-11-05 22:15:00|+49|plain",
                                           "3|10:30:00|0|last" }));
    {
        Result r = run ("SELECT TITLE FROM crate WHERE ID = 2", &code);
        ASSERT_EQ (code, 0);
        uint8_t end = 1;
        ASSERT_EQ (edb_sql_JoinNext_ (r.get(), &end), 0);
        ASSERT_EQ (end, 0);
        uint8_t copied = 0;
        const void* v = resultValue (*r, 0, &copied);
        ASSERT_NE (v, nullptr);
        EXPECT_EQ (std::u16string (static_cast<const char16_t*> (v)), u"D\u00e9j\u00e0 vu");
        DeleteDllHeap (const_cast<void*> (v));
    }
    {
        // PLAYS is -3, 7 and 0 for IDs 1 to 3, so two rows change.
        Result r = run ("UPDATE crate SET BPM = 128, NOTE = 'moved' WHERE PLAYS >= 0", &code);
        ASSERT_EQ (code, 0);
        EXPECT_EQ (r->kind, EDB_SQL_UPDATE);
        EXPECT_EQ (r->count, 2);
    }
    EXPECT_EQ (rows ("SELECT ID, NOTE FROM crate WHERE BPM = 128 ORDER BY ID", { EDB_TYPE_INT32, EDB_TYPE_VARCHAR }),
               (std::vector<std::string> { "2|moved", "3|moved" }));
    {
        // FLAGS 0x80 is ID 2 and PHONE '00123' is ID 1, giving 2; COUNT fills in only the count
        // and leaves no row set to read.
        Result r = run ("SELECT COUNT(*) FROM crate WHERE FLAGS = 0x80 OR PHONE = '00123'", &code);
        ASSERT_EQ (code, 0);
        EXPECT_EQ (r->kind, EDB_SQL_COUNT);
        EXPECT_EQ (r->count, 2);
        EXPECT_EQ (r->rowSet, nullptr);
    }
    {
        // ID 2 (2023-11-05) and ID 3 (a time of day only) fall before 2024-01-01, while ID 1,
        // dated 2024-02-29, stays; DELETE works without FROM.
        Result r = run ("DELETE crate WHERE ADDED < '2024-01-01'", &code);
        ASSERT_EQ (code, 0);
        EXPECT_EQ (r->kind, EDB_SQL_DELETE);
        EXPECT_EQ (r->count, 2);                    // a time of day comes before every date
    }
    EXPECT_EQ (rows ("SELECT ID FROM crate ORDER BY ID", { EDB_TYPE_INT32 }), (std::vector<std::string> { "1" }));
    {
        Result r = run ("DROP TABLE crate", &code);
        ASSERT_EQ (code, 0);
        EXPECT_EQ (r->kind, EDB_SQL_DROP_TABLE);
    }
    // After DROP the table is unknown, with the same code as any unknown table name.
    EXPECT_EQ (exec ("SELECT * FROM crate"), -10000);
}

TEST (SqlStatements, LiteralsConvertToTheTypeOfTheirColumn)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    struct Case
    {
        const char* type;
        const char16_t* literal;
        int32_t code;
        const char* bytes;                          // the stored value, internal form
    };
    // Each case holds the column type, the literal as written, the code the insert must give and,
    // for a success, the stored bytes. Quoted numbers are taken with blanks around them, INT
    // columns take neither decimals nor hex, BIT columns take only hex within their width, quoted
    // FLOAT64 takes no exponent, and DATE checks the calendar and the clock: 2023 has no 29
    // February, and no hour 25 exists.
    const Case cases[] = {
        { "INT32", u"-2147483648", 0, "00 00 00 80" },
        { "INT32", u"2147483647", 0, "ff ff ff 7f" },
        { "INT32", u"2147483648", -6498, "" },
        { "INT32", u"99999999999999999999999", -6498, "" },
        { "INT32", u"'-42'", 0, "d6 ff ff ff" },
        { "INT32", u"' 7 '", 0, "07 00 00 00" },
        { "INT32", u"'12x'", -6498, "" },
        { "INT32", u"1.5", -6498, "" },
        { "INT32", u"0x10", -6498, "" },
        { "INT16", u"-32768", 0, "00 80" },
        { "INT16", u"32768", -6498, "" },
        { "INT8", u"-128", 0, "80" },
        { "INT8", u"127", 0, "7f" },
        { "INT8", u"128", -6498, "" },
        { "FLOAT64", u"2.5", 0, "00 00 00 00 00 00 04 40" },
        { "FLOAT64", u"-.5", 0, "00 00 00 00 00 00 e0 bf" },
        { "FLOAT64", u"7", 0, "00 00 00 00 00 00 1c 40" },
        { "FLOAT64", u"'0.25'", 0, "00 00 00 00 00 00 d0 3f" },
        { "FLOAT64", u"'1e5'", -6498, "" },
        { "BIT8", u"0xFF", 0, "ff" },
        { "BIT8", u"0x100", -6498, "" },
        { "BIT8", u"'0x7f'", 0, "7f" },
        { "BIT8", u"255", -6498, "" },
        { "BIT8", u"-0x1", -6498, "" },
        { "BIT16", u"0xBEEF", 0, "ef be" },
        { "BIT32", u"0x12345678", 0, "78 56 34 12" },
        { "BIT32", u"0x123456789", -6498, "" },
        { "VARCHAR", u"'it''s'", 0, "0b 69 74 27 73" },
        { "VARCHAR", u"''", 0, "03" },
        { "VARCHAR", u"5", -6498, "" },
        { "NVARCHAR", u"'abc'", 0, "09 61 62 63" },              // ASCII text is kept 8-bit
        { "NVARCHAR", u"'\u00e9'", 0, "90 06 00 00 e9 00" },     // one unit of 128 or more: 16-bit
        { "DATE", u"'2024-02-29'", 0, "00 d8 40 3f 1d 00 00 00" },
        { "DATE", u"'2023-02-29'", -6498, "" },
        { "DATE", u"'2024-01-05 25:00:00'", -6498, "" },
        { "PHONECHAR", u"'00123'", 0, "0b 00 00 01 23" },
        { "PHONECHAR", u"'12a'", -6498, "" },
        { "UINT8", u"1", -6498, "" },                             // a type without literals
    };
    for (const Case& c : cases)
    {
        const std::string type = c.type;
        SCOPED_TRACE (type + " " + std::string (c.literal, c.literal + std::char_traits<char16_t>::length (c.literal)));
        // A fresh one-column table per case; it is dropped at the end so the next case can reuse
        // the name LIT.
        ASSERT_EQ (exec ("CREATE TABLE IN MEMORY LIT (V " + type + ")"), 0);
        // The literal goes through the Unicode entry, so the non-ASCII case reaches the column
        // unchanged.
        EXPECT_EQ (execUnicode (u"INSERT INTO LIT VALUES (" + std::u16string (c.literal) + u")"), c.code);
        // Only a successful insert is read back; a refused one must leave LIT without rows.
        if (c.code == 0)
        {
            int32_t code = 1;
            Result r = run ("SELECT V FROM LIT", &code);
            ASSERT_EQ (code, 0);
            uint8_t end = 1;
            ASSERT_EQ (edb_sql_JoinNext_ (r.get(), &end), 0);
            ASSERT_EQ (end, 0);
            int32_t error = 0;
            // The internal form gives the stored bytes rather than the value as the interface
            // hands it out.
            const void* v = edb_dyn_GetColumnValueInternal_ (edb_dyn_GetCurrentRow_ (r->rowSet, &error), 0);
            ASSERT_NE (v, nullptr);
            // Each listed byte takes three characters with its blank, except the last: "00 00 00
            // 80" has 11, and (11 + 1) / 3 = 4.
            const size_t n = (std::strlen (c.bytes) + 1) / 3;
            EXPECT_EQ (hex (v, n), c.bytes);
        }
        else
            EXPECT_EQ (countRows ("LIT"), 0);
        ASSERT_EQ (exec ("DROP TABLE LIT"), 0);
    }
}

TEST (SqlStatements, NullStandsForTheValueRegisteredForTheType)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    ASSERT_EQ (exec ("CREATE TABLE IN MEMORY pad (ID INT32, NAME VARCHAR)"), 0);
    // Without a registered value NULL cannot be stored, and a column left out neither.
    EXPECT_EQ (exec ("INSERT INTO pad VALUES (NULL, 'x')"), -1400);
    EXPECT_EQ (exec ("INSERT INTO pad (NAME) VALUES ('x')"), -1400);
    // An IS NULL query still runs with code 0, and with nothing stored it finds no row.
    EXPECT_EQ (exec ("SELECT ID FROM pad WHERE ID IS NULL"), 0);
    EXPECT_EQ (countRows ("pad"), 0);

    // From here -1 is the INT32 null and 'none' the VARCHAR null; the three inserts give rows
    // (null, 'a'), (2, null) and (3, 'c').
    ASSERT_EQ (edb_dyn_RegisterNullSentinelValue_ ("-1", EDB_TYPE_INT32), 0);
    ASSERT_EQ (edb_dyn_RegisterNullSentinelValue_ ("none", EDB_TYPE_VARCHAR), 0);
    EXPECT_EQ (exec ("INSERT INTO pad VALUES (NULL, 'a')"), 0);
    EXPECT_EQ (exec ("INSERT INTO pad (ID) VALUES (2)"), 0);
    EXPECT_EQ (exec ("INSERT INTO pad VALUES (3, 'c')"), 0);
    // The null value itself is no literal: it would read back as null.
    EXPECT_EQ (exec ("INSERT INTO pad VALUES (-1, 'd')"), -10020);
    EXPECT_EQ (exec ("INSERT INTO pad VALUES (4, 'none')"), -10020);
    // UPDATE is held to the same rule.
    EXPECT_EQ (exec ("UPDATE pad SET NAME = 'none'"), -10020);

    const std::vector<int32_t> types = { EDB_TYPE_INT32, EDB_TYPE_VARCHAR };
    // Ordered by NAME: 'a', 'c', then row 2, whose NAME is null.
    EXPECT_EQ (rows ("SELECT ID, NAME FROM pad ORDER BY NAME", types),
               (std::vector<std::string> { "(null)|a", "3|c", "2|(null)" }));      // nulls sort last
    EXPECT_EQ (rows ("SELECT ID FROM pad WHERE ID IS NULL", { EDB_TYPE_INT32 }), (std::vector<std::string> { "(null)" }));
    // The rows with a name have IDs null and 3; ordered by ID, 3 comes first and the null last.
    EXPECT_EQ (rows ("SELECT ID FROM pad WHERE NAME IS NOT NULL ORDER BY ID", { EDB_TYPE_INT32 }),
               (std::vector<std::string> { "3", "(null)" }));
    // Comparisons refuse null values on either side, also when negated only the term's answer flips.
    EXPECT_EQ (rows ("SELECT NAME FROM pad WHERE ID < 5 ORDER BY NAME", { EDB_TYPE_VARCHAR }),
               (std::vector<std::string> { "c", "(null)" }));
    // With the literal on the left the test is the same: ID 2 (no name) and ID 3 pass, the null ID
    // does not.
    EXPECT_EQ (rows ("SELECT NAME FROM pad WHERE 5 > ID ORDER BY NAME", { EDB_TYPE_VARCHAR }),
               (std::vector<std::string> { "c", "(null)" }));
    // NOT flips each row's answer, the refused one included: IDs 2 and 3 turn false and the
    // null-ID row turns true, giving 'a'.
    EXPECT_EQ (rows ("SELECT NAME FROM pad WHERE NOT ID < 5", { EDB_TYPE_VARCHAR }), (std::vector<std::string> { "a" }));
    // BETWEEN refuses the null ID too and keeps IDs 2 and 3.
    EXPECT_EQ (rows ("SELECT NAME FROM pad WHERE ID BETWEEN -5 AND 5 ORDER BY NAME", { EDB_TYPE_VARCHAR }),
               (std::vector<std::string> { "c", "(null)" }));
    // Writing NULL stores the registered value, so two rows now count as null.
    EXPECT_EQ (exec ("UPDATE pad SET ID = NULL WHERE NAME = 'c'"), 0);
    int32_t code = 1;
    Result r = run ("SELECT COUNT(*) FROM pad WHERE ID IS NULL", &code);
    ASSERT_EQ (code, 0);
    EXPECT_EQ (r->count, 2);
}

TEST (SqlConditions, SelectTheRowsTheyDescribe)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    fillTracks();
    using V = std::vector<int32_t>;
    struct Case
    {
        const char* where;
        V expected;
    };
    // Expected IDs over fillTracks' six rows. "ID = 1 OR ID = 3 AND BPM = 0" groups as ID = 1 OR
    // (ID = 3 AND BPM = 0) and gives {1}; grouping OR first would give nothing, as no row has BPM
    // 0. "TITLE > 'zzz'" finds only ID 6, whose empty title sorts after every letter, and LIKE
    // keeps case, so 'a%' matches 'alpha' (4) but not 'Alpha' (1).
    const Case cases[] = {
        { "ID = 3", V { 3 } },
        { "id = 3;", V { 3 } },
        { "ID <> 3", V { 1, 2, 4, 5, 6 } },
        { "BPM >= 128", V { 2, 4, 5 } },
        { "BPM<  = 100", V { 3, 6 } },
        { "128 = BPM", V { 2, 5 } },
        { "100 < BPM", V { 1, 2, 4, 5 } },
        { "NOT ID = 1", V { 2, 3, 4, 5, 6 } },
        // "=" on text is exact, also where the tree index on TITLE (which ignores case) helps.
        { "TITLE = 'alpha'", V { 4 } },
        { "TITLE = 'ALPHA'", V {} },
        // Order comparisons on text use the collation: letter case folded, empty text last.
        { "TITLE >= 'b' AND TITLE < 'e'", V { 2, 5 } },
        { "TITLE > 'zzz'", V { 6 } },
        { "TITLE LIKE '%lpha'", V { 1, 4 } },
        { "TITLE LIKE 'a%'", V { 4 } },
        { "TITLE NOT LIKE 'a%'", V { 1, 2, 3, 5, 6 } },
        { "NOT TITLE LIKE '_e%'", V { 1, 3, 4, 6 } },
        { "ID IN (5, 1, 5)", V { 1, 5 } },
        { "ID NOT IN (1, 2, 3)", V { 4, 5, 6 } },
        { "TITLE IN ('beta', 'Beta', 'Delta')", V { 2, 5 } },
        { "BPM BETWEEN 100 AND 128", V { 1, 2, 5, 6 } },
        { "BPM NOT BETWEEN 100 AND 128", V { 3, 4 } },
        { "BPM BETWEEN ID AND 100", V { 3, 6 } },
        { "ID BETWEEN 2 AND 4 AND BPM > 100", V { 2, 4 } },
        // AND binds before OR.
        { "ID = 1 OR ID = 3 AND BPM = 0", V { 1 } },
        { "ID = 1 OR BPM = 128 AND TITLE = 'beta'", V { 1, 2 } },
        { "BPM = 90 OR BPM = 140 OR ID = 1", V { 1, 3, 4 } },
        { "BPM > ID", V { 1, 2, 3, 4, 5, 6 } },
        { "ID = BPM", V {} },
        { "ID IS NULL", V {} },                     // INT32 has no null value registered
        { "ID IS NOT NULL", V { 1, 2, 3, 4, 5, 6 } },
        { "djmdTest.ID = 2", V { 2 } },
    };
    // sortedIds hides the order a plan gives, so only the set of rows is compared; the condition
    // is printed on failure.
    for (const Case& c : cases)
        EXPECT_EQ (sortedIds (c.where), c.expected) << c.where;
}

TEST (SqlSelect, IndexesAnswerConditionsAndOrderWithoutOr)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    // Stored order 3, 1, 2: a scan gives that order, an index lookup the order of its keys.
    ASSERT_EQ (exec ("INSERT INTO djmdTest VALUES (3, 'Cee', 100)"), 0);
    ASSERT_EQ (exec ("INSERT INTO djmdTest VALUES (1, 'Bee', 120)"), 0);
    // Stored rows: 3 Cee 100, 1 Bee 120, 2 Ay 110.
    ASSERT_EQ (exec ("INSERT INTO djmdTest VALUES (2, 'Ay', 110)"), 0);
    EXPECT_EQ (ids (""), (std::vector<int32_t> { 3, 1, 2 }));
    // The unique hash on ID answers an IN list (in list order), also inside a conjunction ...
    EXPECT_EQ (ids ("ID IN (2, 3)"), (std::vector<int32_t> { 2, 3 }));
    // BPM > 0 holds for all three, so the list order 2, 3 still comes through.
    EXPECT_EQ (ids ("BPM > 0 AND ID IN (2, 3)"), (std::vector<int32_t> { 2, 3 }));
    // ... but a condition with OR is answered by a scan.
    EXPECT_EQ (ids ("ID IN (2, 3) OR ID = 99"), (std::vector<int32_t> { 3, 2 }));
    // The tree on TITLE answers a range in key order.
    EXPECT_EQ (ids ("TITLE < 'D'"), (std::vector<int32_t> { 2, 1, 3 }));
    // The OR turns this into a scan again: stored order 3, 1, 2.
    EXPECT_EQ (ids ("TITLE < 'D' OR BPM = 0"), (std::vector<int32_t> { 3, 1, 2 }));
    // Ay lies below 'b', leaving Bee (1) and Cee (3) in key order; with the literal on the left
    // the result is the same.
    EXPECT_EQ (ids ("TITLE BETWEEN 'b' AND 'z'"), (std::vector<int32_t> { 1, 3 }));
    EXPECT_EQ (ids ("'b' <= TITLE"), (std::vector<int32_t> { 1, 3 }));

    // Sorting: by the tree (ascending and descending), or by collecting the rows.
    EXPECT_EQ (ids ("ID > 0 ORDER BY TITLE"), (std::vector<int32_t> { 2, 1, 3 }));
    EXPECT_EQ (rows ("SELECT ID FROM djmdTest ORDER BY TITLE DESC", { EDB_TYPE_INT32 }),
               (std::vector<std::string> { "3", "1", "2" }));
    // With no index on BPM the rows are collected and sorted: 120, 110, 100.
    EXPECT_EQ (rows ("SELECT ID, BPM FROM djmdTest ORDER BY BPM DESC", { EDB_TYPE_INT32, EDB_TYPE_INT32 }),
               (std::vector<std::string> { "1|120", "2|110", "3|100" }));
    // Two sort keys with only ID selected are refused; once BPM is selected too, the same ORDER BY
    // gives all three rows.
    EXPECT_EQ (exec ("SELECT ID FROM djmdTest ORDER BY BPM, ID"), -10013);
    EXPECT_EQ (rows ("SELECT ID, BPM FROM djmdTest ORDER BY BPM, ID", { EDB_TYPE_INT32, EDB_TYPE_INT32 }).size(), 3u);

    int32_t code = 1;
    {
        // MATERIALIZED gives a counted row set: BPM 120 and 110 match, and the row set can be
        // counted directly as well.
        Result r = run ("SELECT MATERIALIZED * FROM djmdTest WHERE BPM >= 110", &code);
        ASSERT_EQ (code, 0);
        EXPECT_EQ (r->count, 2);
        ASSERT_EQ (r->columnCount, 3);
        EXPECT_STREQ (r->columnNames[0], "ID");
        EXPECT_STREQ (r->columnNames[2], "BPM");
        int32_t n = -1;
        EXPECT_EQ (edb_dyn_CountRowSet_ (r->rowSet, &n), 0);
        EXPECT_EQ (n, 2);
    }
    {
        Result r = run ("SELECT BPM, *, ID FROM djmdTest", &code);
        ASSERT_EQ (code, 0);
        EXPECT_EQ (r->count, -1);                   // read row by row: not counted
        // '*' expands in place to ID, TITLE, BPM (columns 0, 1, 2) between BPM and ID, hence five
        // result columns.
        ASSERT_EQ (r->columnCount, 5);
        const int32_t expected[5] = { 2, 0, 1, 2, 0 };
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_EQ (r->columnNumbers[i], expected[i]);
        int32_t n = -1;
        // Counting a row set that is read row by row is refused.
        EXPECT_EQ (edb_dyn_CountRowSet_ (r->rowSet, &n), -10024);
    }
    // Statements through an index: the changed rows are met once.
    EXPECT_EQ (exec ("UPDATE djmdTest SET ID = 10 WHERE ID IN (1, 2)"), -6519);   // unique ID: refused
    // The refused update left no row at ID 10, neither of the two rows it met.
    EXPECT_EQ (ids ("ID = 10"), (std::vector<int32_t> {}));
    {
        // Bee and Cee match through the tree; 'Zed' still lies at or above 'B', yet the count
        // stays 2.
        Result r = run ("UPDATE djmdTest SET TITLE = 'Zed' WHERE TITLE >= 'B'", &code);
        ASSERT_EQ (code, 0);
        EXPECT_EQ (r->count, 2);
    }
    {
        Result r = run ("DELETE FROM djmdTest WHERE ID = 3", &code);
        ASSERT_EQ (code, 0);
        EXPECT_EQ (r->count, 1);
    }
    // ID 3 was deleted, so ID 1 is the only 'Zed'.
    EXPECT_EQ (ids ("TITLE = 'Zed'"), (std::vector<int32_t> { 1 }));
}

TEST (SqlErrors, MalformedStatementsGiveTheirCodeAndLeaveNothing)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    fillTracks();
    // An empty join service makes multi-table statements fail with their own code.
    edb_sql_SetJoinService (edb_SqlJoinService {});
    struct Case
    {
        const char* sql;
        int32_t code;
    };
    // Grouped by kind of failure; each statement must give exactly this code.
    const Case cases[] = {
        { "", -10006 },
        { ";", -10006 },
        { "GRANT ALL", -10006 },
        { "42", -10006 },
        { "CREATE VIEW v", -10006 },
        { "DROP SCHEMA s", -10006 },
        // lexical errors
        { "SELECT # FROM djmdTest", -10008 },
        { "SELECT ID FROM djmdTest WHERE TITLE = 'open", -10008 },
        { "SELECT ID FROM djmdTest WHERE ID = 1.2.3", -10008 },
        { "SELECT ID FROM djmdTest WHERE ID | 1", -10008 },
        { "SELECT ID FROM djmdTest WHERE ID != 1", -10008 },
        { "@", -10008 },
        // syntax
        { "SELECT", -10010 },
        { "SELECT ID", -10010 },
        { "SELECT ID FROM", -10010 },
        { "SELECT ID FROM djmdTest WHERE", -10010 },
        { "SELECT ID FROM djmdTest WHERE ID =", -10010 },
        { "SELECT ID FROM djmdTest WHERE ID = 1 AND", -10010 },
        { "SELECT ID FROM djmdTest WHERE (ID = 1)", -10010 },
        { "SELECT ID FROM djmdTest WHERE ID IN 1", -10010 },
        { "SELECT ID FROM djmdTest WHERE ID IN (1, 2", -10010 },
        { "SELECT ID FROM djmdTest WHERE ID BETWEEN 1 OR 2", -10010 },
        { "SELECT ID FROM djmdTest WHERE ID IS 1", -10010 },
        { "SELECT ID FROM djmdTest WHERE ID NOT = 1", -10010 },
        { "SELECT ID FROM djmdTest ORDER ID", -10010 },
        { "SELECT ID FROM djmdTest ORDER BY", -10010 },
        { "SELECT ID djmdTest", -10010 },
        { "SELECT ID, FROM djmdTest", -10010 },
        { "SELECT ID FROM djmdTest junk junk", -10010 },
        { "SELECT ID FROM djmdTest; DELETE FROM djmdTest", -10010 },
        { "INSERT djmdTest VALUES (7, 'x', 1)", -10010 },
        { "INSERT INTO djmdTest VALUES 7", -10010 },
        { "INSERT INTO djmdTest VALUES (7, 'x', 1", -10010 },
        { "INSERT INTO djmdTest (ID, ID, BPM) VALUES (7, 7, 1)", -10010 },
        { "UPDATE djmdTest BPM = 1", -10010 },
        { "UPDATE djmdTest SET BPM 1", -10010 },
        { "DELETE FROM djmdTest WHERE ID = 1 ID = 2", -10010 },
        { "CREATE TABLE IN MEMORY t ()", -10010 },
        { "CREATE TABLE IN MEMORY t (A INT32, a INT16)", -10010 },
        { "CREATE TABLE IN MEMORY t (A)", -10010 },
        { "CREATE TABLE IN MEMORY t (A INT32", -10010 },
        { "CREATE TABLE IN t (A INT32)", -10010 },
        { "CREATE INDEX i ON djmdTest (BPM)", -10010 },
        { "DROP TABLE", -10010 },
        { "DROP INDEX idxMasTest", -10010 },
        // forms that are not supported
        { "SELECT ID FROM djmdTest WHERE 1 = 1", -10006 },
        { "SELECT ID FROM djmdTest WHERE ID = NULL", -10006 },
        { "SELECT ID FROM djmdTest WHERE -ID = 1", -10006 },
        { "SELECT ID FROM djmdTest WHERE 3 IN (1, 3)", -10006 },
        { "SELECT ID FROM djmdTest WHERE ID IN (BPM)", -10006 },
        { "INSERT INTO djmdTest VALUES (ID, 'x', 1)", -10006 },
        // unknown names
        { "SELECT ID FROM nowhere", -10000 },
        { "INSERT INTO nowhere VALUES (1)", -10000 },
        { "DELETE FROM nowhere", -10000 },
        { "SELECT NOPE FROM djmdTest", -10002 },
        { "SELECT ID FROM djmdTest WHERE NOPE = 1", -10002 },
        { "SELECT ID FROM djmdTest ORDER BY NOPE", -10002 },
        { "SELECT other.ID FROM djmdTest", -10002 },
        { "UPDATE djmdTest SET NOPE = 1", -10002 },
        { "INSERT INTO djmdTest (ID, NOPE) VALUES (1, 2)", -10002 },
        // counts and lists
        { "INSERT INTO djmdTest VALUES (7, 'x', 1, 2)", -10011 },
        { "INSERT INTO djmdTest (ID, TITLE) VALUES (7, 'x', 1)", -10011 },
        { "INSERT INTO djmdTest VALUES (7, 'x')", -10015 },
        { "SELECT COUNT(*), ID FROM djmdTest", -10012 },
        { "SELECT ID, COUNT(*) FROM djmdTest", -10012 },
        { "SELECT ID FROM djmdTest ORDER BY ID, BPM", -10013 },
        // operators
        { "SELECT ID FROM djmdTest WHERE ID LIKE 'x%'", -10014 },
        { "SELECT ID FROM djmdTest WHERE TITLE LIKE 5", -10014 },
        { "SELECT ID FROM djmdTest WHERE ID = TITLE", -10014 },
        { "SELECT ID FROM djmdTest WHERE BPM BETWEEN TITLE AND 5", -10014 },
        // literals
        { "SELECT ID FROM djmdTest WHERE ID = 'x'", -6498 },
        { "SELECT ID FROM djmdTest WHERE ID = 2147483648", -6498 },
        { "SELECT ID FROM djmdTest WHERE TITLE = 5", -6498 },
        { "SELECT ID FROM djmdTest WHERE ID IN (1, 'two')", -6498 },
        { "INSERT INTO djmdTest VALUES (-2147483649, 'x', 1)", -6498 },
        { "UPDATE djmdTest SET BPM = 'fast'", -6498 },
        { "INSERT INTO djmdTest VALUES (NULL, 'x', 1)", -1400 },
        // tables
        { "CREATE TABLE SM_NAME 'MASTER' IN MEMORY t (A INT32)", -10016 },
        { "CREATE TABLE TRANSACTIONLESS SM_NAME 'MASTER' t (A INT32)", -10016 },
        { "CREATE TABLE IN MEMORY t (A NOTATYPE)", -10009 },
        { "CREATE TABLE IN MEMORY djmdTest (A INT32)", -10007 },
        { "CREATE TABLE SM_NAME 'MASTER' t (A INT32)", -10025 },        // stored tables: before activation only
        { "DROP TABLE djmdTest", -10017 },
        { "DROP TABLE nowhere", -10000 },
        { "DROP INDEX nowhere ON djmdTest", -10004 },
        { "CREATE INDEX i ON djmdTest (BPM) USING 'NoSuchKind'", -10019 },
        { "CREATE INDEX idxMasTest ON djmdTest (BPM) USING 'HashMasContent'", -10018 },
        { "CREATE INDEX i ON djmdTest (NOPE) USING 'HashMasContent'", -10002 },
        // the layers below
        { "INSERT INTO djmdTest VALUES (1, 'again', 1)", -6519 },
        { "SELECT ID FROM djdbTest", -6503 },       // its page file is not open
        // joins need the join service
        { "SELECT a.ID FROM djmdTest a", -10026 },
        { "SELECT ID FROM djmdTest, djedTest", -10026 },
    };
    edb_sql_QueryResult block;
    for (const Case& c : cases)
    {
        // A nonzero fill shows which fields the call clears.
        std::memset (&block, 0x5a, sizeof block);
        int32_t code = 1;
        // Every case gives a null result even though a block was supplied, and clears that block.
        EXPECT_EQ (edb_sql_ExecAsciiSQL_ (c.sql, &code, &block), nullptr) << c.sql;
        EXPECT_EQ (code, c.code) << c.sql;
        EXPECT_EQ (block.kind, 0) << c.sql;        // a caller's block is left cleared
        EXPECT_EQ (block.rowSet, nullptr) << c.sql;
        EXPECT_EQ (block.columnNames, nullptr) << c.sql;
        EXPECT_EQ (block.text, nullptr) << c.sql;
    }
    // Nothing was written, and nothing is left open.
    EXPECT_EQ (sortedIds (""), (std::vector<int32_t> { 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (ids ("BPM = 1"), (std::vector<int32_t> {}));
    // No table T was left by the CREATE cases, and no failed statement left a cursor open.
    EXPECT_EQ (edb_table_find (edb_rt_CurrentContext(), "T"), nullptr);
    EXPECT_TRUE (edb_rt_CurrentContext()->cursors.empty());
    // Restores the join service cleared above.
    edb_sql_RegisterJoinService_();
}

TEST (SqlTransactions, StatementsCommitUnderAutocommitAndJoinTheCallersTransaction)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    fillTracks();
    // With autocommit off the caller decides: a rollback takes the statements back.
    ASSERT_EQ (edb_dyn_SetAutoCommitState_ (0), 0);
    // With autocommit off, these three statements share one open transaction: 7 is added, 1 and 2
    // are removed, and the rest get BPM 1.
    EXPECT_EQ (exec ("INSERT INTO djmdTest VALUES (7, 'Seven', 77)"), 0);
    EXPECT_EQ (exec ("DELETE FROM djmdTest WHERE ID <= 2"), 0);
    EXPECT_EQ (exec ("UPDATE djmdTest SET BPM = 1"), 0);
    EXPECT_EQ (sortedIds ("BPM = 1"), (std::vector<int32_t> { 3, 4, 5, 6, 7 }));
    // The rollback takes all three back; autocommit is switched on again before the checks.
    ASSERT_EQ (edb_dyn_RollbackTransaction_(), 0);
    ASSERT_EQ (edb_dyn_SetAutoCommitState_ (1), 0);
    EXPECT_EQ (sortedIds (""), (std::vector<int32_t> { 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (sortedIds ("BPM = 1"), (std::vector<int32_t> {}));

    // Under autocommit every statement commits: a rollback after it changes nothing, and the
    // rows reach the library file.
    EXPECT_EQ (exec ("UPDATE djmdTest SET BPM = 2 WHERE ID = 6"), 0);
    // The update has already committed, so this rollback finds nothing to undo.
    ASSERT_EQ (edb_dyn_RollbackTransaction_(), 0);
    EXPECT_EQ (sortedIds ("BPM = 2"), (std::vector<int32_t> { 6 }));
    // A failing statement under autocommit rolls its own changes back.
    EXPECT_EQ (exec ("UPDATE djmdTest SET ID = 1 WHERE ID >= 5"), -6519);
    // Setting ID 1 on rows 5 and 6 clashes with the unique ID, and the statement's own rollback
    // leaves all six rows as they were.
    EXPECT_EQ (sortedIds (""), (std::vector<int32_t> { 1, 2, 3, 4, 5, 6 }));
    ASSERT_EQ (db.close(), 0);
    // Closing and starting again reads the committed BPM back from the library file.
    ASSERT_EQ (db.start(), 0);
    EXPECT_EQ (sortedIds ("BPM = 2"), (std::vector<int32_t> { 6 }));
    tvtest::saveArtifact (db.library());

    // The rows of a SELECT go with the transaction: a commit closes them.
    int32_t code = 1;
    Result r = run ("SELECT ID FROM djmdTest", &code);
    ASSERT_EQ (code, 0);
    // This insert commits under autocommit, which closes the rows of the SELECT still open above.
    EXPECT_EQ (exec ("INSERT INTO djmdTest VALUES (8, 'Eight', 88)"), 0);
    uint8_t end = 0;
    // Stepping a result whose rows were closed fails and reports the end.
    EXPECT_EQ (edb_sql_JoinNext_ (r.get(), &end), -10005);
    EXPECT_EQ (end, 1);
    uint8_t valid = 1;
    EXPECT_EQ (edb_dyn_RowSetIsValid_ (r->rowSet, &valid), 0);
    EXPECT_EQ (valid, 0);
}

TEST (SqlResults, BlocksAreFilledOrAllocatedAndDestroyedWithTheirRows)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    fillTracks();
    edb_sql_QueryResult block;
    std::memset (&block, 0x5a, sizeof block);
    int32_t code = 1;
    // With a caller's block the same pointer comes back, filled in.
    ASSERT_EQ (edb_sql_ExecAsciiSQL_ ("SELECT TITLE FROM djmdTest WHERE ID = 4", &code, &block), &block);
    EXPECT_EQ (code, 0);
    EXPECT_EQ (block.kind, EDB_SQL_ROWSET);
    EXPECT_EQ (block.join, nullptr);
    EXPECT_EQ (block.reserved, nullptr);
    EXPECT_STREQ (block.text, "DJMDTEST");
    ASSERT_EQ (block.columnCount, 1);
    EXPECT_STREQ (block.columnNames[0], "TITLE");
    // TITLE is column 1 of DJMDTEST.
    EXPECT_EQ (block.columnNumbers[0], 1);
    const edb_dyn_RowSet rs = block.rowSet;
    uint8_t valid = 0;
    ASSERT_EQ (edb_dyn_RowSetIsValid_ (rs, &valid), 0);
    EXPECT_EQ (valid, 1);
    uint8_t end = 1;
    ASSERT_EQ (edb_sql_JoinNext_ (&block, &end), 0);
    EXPECT_EQ (end, 0);
    // Only ID 4 matches: one row, 'alpha', and then the end.
    EXPECT_EQ (textValue (block, 0, EDB_TYPE_NVARCHAR), "alpha");
    ASSERT_EQ (edb_sql_JoinNext_ (&block, &end), 0);
    EXPECT_EQ (end, 1);
    // 0 leaves the caller's block in place: its rows are closed and rowSet is reset to null.
    edb_sql_QueryResultDestroy_ (&block, 0);
    EXPECT_EQ (block.rowSet, nullptr);
    EXPECT_EQ (edb_dyn_RowSetIsValid_ (rs, &valid), 0);
    EXPECT_EQ (valid, 0);                           // destroying the result closed its rows

    Result insert = run ("INSERT INTO djmdTest VALUES (9, 'Nine', 99)", &code);
    ASSERT_EQ (code, 0);
    EXPECT_EQ (edb_sql_JoinNext_ (insert.get(), &end), -10005);   // no rows to move through
    // A null result is refused the same way, and destroying a null result is accepted.
    EXPECT_EQ (edb_sql_JoinNext_ (nullptr, &end), -10005);
    edb_sql_QueryResultDestroy_ (nullptr, 1);
    // Null SQL text is refused with the code an empty statement gives.
    EXPECT_EQ (edb_sql_ExecAsciiSQL_ (nullptr, &code, nullptr), nullptr);
    EXPECT_EQ (code, -10006);
}

TEST (SqlStates, OnlyCreateRunsBeforeActivationAndNothingWithoutADatabase)
{
    {
        tvtest::TempFolder folder;
        ASSERT_EQ (edb_startup_RegisterComponents (folder.file ("datafile.edb").c_str(),
                                                   folder.file ("ExtData.edb").c_str()), 0);
        // Started but not yet activated: queries and DROP are refused.
        ASSERT_EQ (edb_dyn_DatabaseStartup_(), 0);
        EXPECT_EQ (exec ("SELECT * FROM djmdTest"), -10025);
        EXPECT_EQ (exec ("DROP TABLE x"), -10025);
        EXPECT_EQ (exec ("CREATE TABLE t (A INT32)"), -6510);     // no store is called DEFAULT
        EXPECT_EQ (exec ("CREATE TABLE SM_NAME 'NoSuchStore' t (A INT32)"), -6510);
        // MASTER is a known store, so this table is created; in-memory tables and indexes may also
        // be made at this stage.
        EXPECT_EQ (exec ("CREATE TABLE SM_NAME 'MASTER' crate (ID INT32, NAME NVARCHAR)"), 0);
        EXPECT_EQ (exec ("CREATE TABLE IN MEMORY TRANSACTIONLESS scratch (ID INT32)"), 0);
        EXPECT_EQ (exec ("CREATE INDEX idxCrate ON crate (ID) USING 'HashMasContent'"), 0);
        // Non-ASCII text in a table, column or type name is refused, through either entry.
        EXPECT_EQ (exec ("CREATE TABLE IN MEMORY \xe4 (ID INT32)"), -500003);
        EXPECT_EQ (exec ("CREATE TABLE IN MEMORY u (\xe4 INT32)"), -500003);
        EXPECT_EQ (execUnicode (u"CREATE TABLE IN MEMORY u (A INT\u00b3)"), -500003);
        // After activation rows can be written, but stored tables can no longer be created.
        ASSERT_EQ (edb_dyn_DatabaseActivate_(), 0);

        EXPECT_EQ (exec ("INSERT INTO crate VALUES (1, 'one')"), 0);
        EXPECT_EQ (ids ("") , (std::vector<int32_t> { -1 }));   // djmdTest was never created here
        EXPECT_EQ (rows ("SELECT ID FROM crate WHERE ID = 1", { EDB_TYPE_INT32 }), (std::vector<std::string> { "1" }));
        // A table without transaction log: emptied at once and counted, and no rollback brings it back.
        EXPECT_EQ (exec ("INSERT INTO scratch VALUES (1)"), 0);
        EXPECT_EQ (exec ("INSERT INTO scratch VALUES (2)"), 0);
        EXPECT_EQ (exec ("DELETE FROM scratch WHERE ID = 1"), -6500);   // only emptied whole
        int32_t code = 1;
        {
            // A whole delete works and reports the two rows removed.
            Result r = run ("DELETE FROM scratch", &code);
            ASSERT_EQ (code, 0);
            EXPECT_EQ (r->count, 2);
        }
        EXPECT_EQ (countRows ("scratch"), 0);
        EXPECT_EQ (exec ("CREATE TABLE SM_NAME 'MASTER' later (ID INT32)"), -10025);
        EXPECT_EQ (edb_dyn_DatabaseClose_(), 0);
        EXPECT_EQ (exec ("SELECT * FROM crate"), -10025);
    }
    // With the context destroyed as well, statements are still refused, even an in-memory CREATE.
    edb_rt_DestroyContext();
    EXPECT_EQ (exec ("SELECT * FROM crate"), -10025);
    EXPECT_EQ (exec ("CREATE TABLE IN MEMORY t (A INT32)"), -10025);
}

TEST (SqlJoin, NestedLoopsFollowTheFromOrderAndReportTheirPlan)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    ASSERT_EQ (exec ("INSERT INTO djmdTest VALUES (1, 'Alpha', 120)"), 0);
    ASSERT_EQ (exec ("INSERT INTO djmdTest VALUES (2, 'Beta', 128)"), 0);
    ASSERT_EQ (exec ("INSERT INTO djmdTest VALUES (3, 'Gamma', 90)"), 0);
    // Notes for tracks 1, 3, 3 and 4; track 4 does not exist, so its note never joins.
    for (const char* note : { "(1, 'a')", "(3, 'c')", "(3, 'cc')", "(4, 'none')" })
        ASSERT_EQ (exec (std::string ("INSERT INTO djedTest VALUES ") + note), 0);

    edb_sql_SetJoinService (edb_SqlJoinService {});
    // Without the join service a two-table SELECT is refused.
    EXPECT_EQ (exec ("SELECT e.NOTE FROM djedTest e, djmdTest t WHERE e.CONTENTID = t.ID"), -10026);
    ASSERT_EQ (edb_sql_RegisterJoinService_(), 0);
    printed = 0;
    // printed counts each call of keepPlan, and plans keeps the texts.
    ASSERT_EQ (edb_sql_RegisterQueryPlanService_ (keepPlan, &printed), 0);
    plans.clear();

    const std::vector<int32_t> textText = { EDB_TYPE_VARCHAR, EDB_TYPE_NVARCHAR };
    // Each note finds its track through the hash on ID, keyed from the outer row.
    EXPECT_EQ (rows ("SELECT e.NOTE, t.TITLE FROM djedTest e, djmdTest t WHERE e.CONTENTID = t.ID", textText),
               (std::vector<std::string> { "a|Alpha", "c|Gamma", "cc|Gamma" }));
    ASSERT_EQ (plans.size(), 1u);
    // The first FROM table, DJEDTEST, is the outer loop; DJMDTEST is found through IDXMASTEST,
    // keyed from each DJEDTEST row.
    EXPECT_EQ (plans[0], "(DJEDTEST N S) (DJMDTEST J I IDXMASTEST DJEDTEST) ");
    // Constant keys, a table name as qualifier, an AS name, and sorting through a temporary table.
    {
        int32_t code = 1;
        Result r = run ("SELECT djmdTest.TITLE AS NAME, e.NOTE FROM djmdTest, djedTest AS e "
                        "WHERE djmdTest.ID = 3 AND e.CONTENTID = djmdTest.ID ORDER BY NOTE DESC", &code);
        ASSERT_EQ (code, 0);
        // djmdTest.ID = 3 gives a constant key, so DJMDTEST comes first through its index and
        // DJEDTEST is scanned for each of its rows.
        EXPECT_EQ (plans.back(), "(DJMDTEST N I IDXMASTEST) (DJEDTEST N S) ");
        EXPECT_EQ (r->kind, EDB_SQL_ROWSET);
        EXPECT_EQ (r->count, 2);
        // ORDER BY on a join goes through a temporary table whose name comes back in text; its
        // first column is named c0, and the second keeps NOTE's VARCHAR type.
        EXPECT_STREQ (r->text, "_tmp0");
        ASSERT_EQ (r->columnCount, 2);
        EXPECT_STREQ (r->columnNames[0], "NAME");
        EXPECT_STREQ (r->columnNames[1], "NOTE");
        edb_Table* temp = edb_table_find (edb_rt_CurrentContext(), "_tmp0");
        ASSERT_NE (temp, nullptr);
        EXPECT_EQ (temp->columns[0].name, "c0");
        EXPECT_EQ (temp->columns[1].type->id, EDB_TYPE_VARCHAR);
        std::vector<std::string> got;
        uint8_t end = 0;
        while (edb_sql_JoinNext_ (r.get(), &end) == 0 && end == 0)
            got.push_back (textValue (*r, 0, EDB_TYPE_NVARCHAR) + "|" + textValue (*r, 1, EDB_TYPE_VARCHAR));
        // Only track 3 joins, with notes c and cc; NOTE DESC puts cc first.
        EXPECT_EQ (got, (std::vector<std::string> { "Gamma|cc", "Gamma|c" }));
        // A second sorted join takes the next free name.
        Result second = run ("SELECT t.ID FROM djmdTest t ORDER BY ID", &code);
        // _tmp0 is still held by r, so this sort takes _tmp1.
        ASSERT_EQ (code, 0);
        EXPECT_STREQ (second->text, "_tmp1");
    }
    // Each temporary table is dropped when its Result goes at the end of the block above.
    EXPECT_EQ (edb_table_find (edb_rt_CurrentContext(), "_tmp0"), nullptr);   // dropped with its result
    EXPECT_EQ (edb_table_find (edb_rt_CurrentContext(), "_tmp1"), nullptr);
    // With OR every table is scanned; every combination still meets the whole condition.
    EXPECT_EQ (rows ("SELECT t.ID, e.NOTE FROM djmdTest t, djedTest e WHERE t.ID = 1 AND e.NOTE = 'a' OR "
                     "e.CONTENTID = 4 AND t.ID = 2", { EDB_TYPE_INT32, EDB_TYPE_VARCHAR }),
               (std::vector<std::string> { "1|a", "2|none" }));
    // The OR leaves no key to look up, so both tables are scanned; only (1, 'a') and (2, 'none')
    // satisfy either side.
    EXPECT_EQ (plans.back(), "(DJMDTEST N S) (DJEDTEST N S) ");
    // A tree lookup with a text key is checked against the exact condition too.
    EXPECT_EQ (rows ("SELECT t.ID FROM djmdTest t, djedTest e WHERE t.TITLE = 'gamma' AND e.CONTENTID = t.ID",
                     { EDB_TYPE_INT32 }), (std::vector<std::string> {}));
    // The tree on TITLE finds 'Gamma' for 'gamma' because it folds case, but '=' is exact, so the
    // row is dropped.
    EXPECT_EQ (plans.back(), "(DJMDTEST N I IDXMASTESTTITLE) (DJEDTEST N S) ");
    {
        int32_t code = 1;
        Result r = run ("SELECT COUNT(*) FROM djmdTest t, djedTest e WHERE e.CONTENTID = t.ID", &code);
        ASSERT_EQ (code, 0);
        EXPECT_EQ (r->kind, EDB_SQL_COUNT);
        // COUNT over a join gives the three matching pairs and keeps no join.
        EXPECT_EQ (r->count, 3);
        EXPECT_EQ (r->join, nullptr);
    }
    EXPECT_EQ (exec ("SELECT ID FROM djmdTest a, djmdTest b"), -10006);   // ambiguous unless qualified
    EXPECT_EQ (exec ("SELECT t.* FROM djmdTest t"), -10008);
    EXPECT_EQ (exec ("SELECT * FROM djmdTest t"), -10006);
    EXPECT_EQ (exec ("SELECT x.ID FROM djmdTest t"), -10002);
    // Only selected columns reach the sort, and BPM is not selected.
    EXPECT_EQ (exec ("SELECT t.ID FROM djmdTest t ORDER BY BPM"), -10002);   // sorted after the join
    EXPECT_EQ (exec ("SELECT t.ID FROM djmdTest t, nowhere n"), -10000);
    // Nothing after a join's rows were taken by a commit.
    {
        int32_t code = 1;
        Result r = run ("SELECT t.ID FROM djmdTest t, djedTest e WHERE e.CONTENTID = t.ID", &code);
        ASSERT_EQ (code, 0);
        // A join without sorting has no single row set; values come through its per-column row
        // sets.
        EXPECT_EQ (r->rowSet, nullptr);
        uint8_t end = 1;
        ASSERT_EQ (edb_sql_JoinNext_ (r.get(), &end), 0);
        ASSERT_EQ (end, 0);
        EXPECT_EQ (intValue (*r, 0), 1);
        // A commit closes the join's rows, so the next step fails.
        ASSERT_EQ (edb_dyn_CommitTransaction_(), 0);
        EXPECT_EQ (edb_sql_JoinNext_ (r.get(), &end), -10005);
    }
    // keepPlan ran once for each plan recorded.
    EXPECT_EQ (printed, int (plans.size()));
    ASSERT_EQ (edb_sql_RegisterQueryPlanService_ (nullptr, nullptr), 0);
}

TEST (SqlResults, RunningOutOfMemoryAnywhereFailsTheStatementAndLeavesNothing)
{
    Database db;
    ASSERT_EQ (db.startResult, 0);
    fillTracks();
    for (const char* note : { "(1, 'one')", "(2, 'two')", "(2, 'deux')" })
        ASSERT_EQ (exec (std::string ("INSERT INTO djedTest VALUES ") + note), 0);
    ASSERT_EQ (edb_sql_RegisterJoinService_(), 0);
    edb_Context* c = edb_rt_CurrentContext();
    // Five statements: an insert, a sorted select with OR, a sorted join, an update and a create.
    // 100 + n gives each round its own ID and table name, so a leftover from an earlier round
    // cannot cause a duplicate error.
    const auto statement = [] (int which, int n) -> std::string {
        const std::string id = std::to_string (100 + n);
        switch (which)
        {
            case 0: return "INSERT INTO djmdTest VALUES (" + id + ", 'Seven seas', 77)";
            case 1: return "SELECT TITLE, BPM FROM djmdTest WHERE TITLE LIKE '%a%' OR ID IN (1, 2) ORDER BY BPM DESC";
            case 2: return "SELECT t.TITLE AS T, e.NOTE FROM djmdTest t, djedTest e WHERE e.CONTENTID = t.ID ORDER BY NOTE";
            case 3: return "UPDATE djmdTest SET TITLE = 'Renamed' WHERE ID = 2";
            default: return "CREATE TABLE IN MEMORY scratch" + id + " (A INT32, B NVARCHAR)";
        }
    };
    for (int which = 0; which < 5; ++which)
    {
        bool completed = false;
        // Each round moves the injected failure one allocation further into the statement until
        // the statement finishes before reaching it; 400 rounds bound the search.
        for (int skip = 0; skip < 400 && ! completed; ++skip)
        {
            const std::string sql = statement (which, skip);
            SCOPED_TRACE (sql + " failing allocation " + std::to_string (skip));
            const int32_t rowsBefore = countRows ("djmdTest");
            edb_heap_FailAllocations (skip, 1);
            const int32_t code = exec (sql);
            // The statement ran to its end when the failure it was set up for is still to come.
            void* probe = edb_heap_Alloc (1);
            // Failures are switched off again before anything else allocates.
            edb_heap_FailAllocations (0, 0);
            completed = probe == nullptr;
            edb_heap_Free (probe);
            edb_dyn_RollbackTransaction_();         // clears the out-of-memory report
            edb_rt_TakeLastError();
            // A statement that hit the failure must report -604, and one that completed must
            // succeed.
            EXPECT_EQ (code, completed ? 0 : -604);
            // Whether it failed or not, the statement leaves no cursor and no temporary table, and
            // the insert adds a row only on success.
            EXPECT_TRUE (c->cursors.empty());
            EXPECT_EQ (edb_table_find (c, "_tmp0"), nullptr);
            if (which == 0)
                EXPECT_EQ (countRows ("djmdTest"), rowsBefore + (code == 0 ? 1 : 0));
        }
        // Each statement must complete within the 400 rounds.
        EXPECT_TRUE (completed) << which;
    }
}
