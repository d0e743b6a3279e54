/*
 * Table-driven tests check how comma-separated NAME=VALUE option strings are read as text and as
 * integers, how a component name is taken from a "TYPE:NAME" spec, and how the text helpers
 * compare and parse. Each row runs under SCOPED_TRACE, so a failing row names its own input. The
 * found result and the error flag are checked separately. A name that is simply absent gives not
 * found with no error, while a malformed item gives not found with the error flag set.
 */
#include "cellar/engine/edb_opt.h"

#include <gtest/gtest.h>
#include <string>

#include "cellar/engine/edb_txt.h"

TEST (EngineOptions, GetStringTable)
{
    // One option string serves the first five rows, and each row looks up a different name in it.
    const char* pgm = "PGA=SINGLE,PAGESZ=4096,NBUFS=6144,FILE='dummy.edb',INIT_CLOSED=T";
    struct Case { const char* options; const char* name; bool found; bool error; const char* value; };
    const Case cases[] = {
        { pgm, "PGA", true, false, "SINGLE" },
        { pgm, "pagesz", true, false, "4096" },                 // names ignore case
        { pgm, "FILE", true, false, "dummy.edb" },              // quotes removed
        { pgm, "INIT_CLOSED", true, false, "T" },               // last item, no trailing comma
        { pgm, "MAXPAGES", false, false, "" },
        { "FILESZ=10", "FILE", false, true, "" },               // a prefix of an item's name
        { "  MX = Mutex1", "MX", false, true, "" },             // a blank before '=' is not '='
        { "MX=Mutex1, CSTYPE=DATASTORE", "CSTYPE", true, false, "DATASTORE" },   // blanks skipped
        { "PATH='a, b',X=1", "X", true, false, "1" },           // quoted commas are not separators
        { "PATH='a, b',X=1", "PATH", true, false, "a, b" },
        { "PATH='open", "PATH", false, true, "" },              // unterminated quote
        { "A=,B=2", "A", true, false, "" },
        { "", "A", false, false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.options) + " / " + c.name);
        std::string value;
        bool error = false;
        // The return value says whether the name was found, and the error flag reports a malformed
        // list independently of that.
        EXPECT_EQ (edb_opt_GetString (c.options, c.name, &value, &error), c.found);
        EXPECT_EQ (error, c.error);
        // The value is compared only for rows where the name was found.
        if (c.found)
        {
            EXPECT_EQ (value, c.value);
        }
    }
}

TEST (EngineOptions, GetIntTable)
{
    struct Case { const char* options; int32_t value; bool error; };
    const Case cases[] = {
        { "N=4096", 4096, false }, { "N=T", 1, false }, { "N=f", 0, false }, { "N=12abc", 12, false },
        { "N=", 0, true }, { "N=-5", 0, true }, { "N=yes", 0, true }, { "M=1", 0, false },
        { "N=99999999999", 0, false },          // overflow reads as 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options);
        bool error = false;
        EXPECT_EQ (edb_opt_GetInt (c.options, "N", &error), c.value);
        EXPECT_EQ (error, c.error);
    }
}

TEST (EngineOptions, ComponentNames)
{
    struct Case { const char* spec; const char* name; };
    // The name is what follows the first colon, with leading blanks skipped. A missing or blank
    // name yields "DEFAULT", and "A:B:C" splits only at its first colon.
    const Case cases[] = { { "SM:MASTER", "MASTER" }, { "INDEX:", "DEFAULT" }, { "INDEX", "DEFAULT" },
                           { "MX:  Mutex1", "Mutex1" }, { "PGM: ", "DEFAULT" }, { "A:B:C", "B:C" } };
    for (const auto& c : cases)
        EXPECT_EQ (edb_opt_ComponentName (c.spec), c.name);

    // Seven bytes hold "MASTER" plus its terminator, so the buffer form returns 6. "EXTENDED"
    // would need nine bytes and yields 0.
    char out[7];
    EXPECT_EQ (edb_opt_ComponentName ("SM:MASTER", out, sizeof (out)), 6u);
    EXPECT_STREQ (out, "MASTER");
    EXPECT_EQ (edb_opt_ComponentName ("SM:EXTENDED", out, sizeof (out)), 0u);   // does not fit
}

TEST (EngineText, CompareNoCaseAndParseInt)
{
    EXPECT_EQ (edb_txt_CompareNoCase ("Mutex1", "MUTEX1"), 0);
    EXPECT_NE (edb_txt_CompareNoCase ("Mutex1", "Mutex"), 0);          // lengths differ
    EXPECT_EQ (edb_txt_CompareNoCase ("Mutex1", "MUTEX", 5), 0);       // over the limit only
    // Two null pointers compare equal, but null against any text does not.
    EXPECT_EQ (edb_txt_CompareNoCase (nullptr, nullptr), 0);
    EXPECT_NE (edb_txt_CompareNoCase ("a", nullptr), 0);
    EXPECT_TRUE (edb_txt_Equal ("sm_data_mmap", "SM_DATA_MMAP"));
    EXPECT_FALSE (edb_txt_Equal ("a", nullptr));

    EXPECT_EQ (edb_txt_ParseInt ("  123x"), 123);
    EXPECT_EQ (edb_txt_ParseInt ("2147483647"), 2147483647);
    // 2147483647 is the largest int32_t, and one more is out of range and reads as 0.
    EXPECT_EQ (edb_txt_ParseInt ("2147483648"), 0);
}
