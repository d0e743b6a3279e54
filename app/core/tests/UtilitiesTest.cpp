// CRC-32, version texts, display formatting, file helpers, code-page text and XmlTool.
#include "app/core/CodePageText.h"
#include "app/core/Crc32.h"
#include "app/core/DisplayFormat.h"
#include "app/core/FileUtilities.h"
#include "app/core/VersionInfo.h"
#include "app/core/XmlTool.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

TEST (Crc32, KnownVectors)
{
    struct Case { const char* text; uint32_t crc; };
    // An empty input gives 0, because the all-ones start value and the final inversion cancel out
    // when no bytes are processed.
    const Case cases[] = { { "", 0x00000000u },
                           { "a", 0xE8B7BE43u },
                           { "123456789", 0xCBF43926u },
                           { "The quick brown fox jumps over the lazy dog", 0x414FA339u } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (computeCrc32 (c.text, std::strlen (c.text)), c.crc);
    }
    const uint8_t zeros[4] = {};
    // Four zero bytes give a non-zero CRC, because of the all-ones start value.
    EXPECT_EQ (computeCrc32 (zeros, sizeof (zeros)), 0x2144DF1Cu);
    // A null pointer with zero length gives the same 0 as an empty text.
    EXPECT_EQ (computeCrc32 (nullptr, 0), 0u);
}

TEST (Crc32, RunningValueOverPiecesEqualsWhole)
{
    const std::string text = "123456789";
    // updateCrc32 takes and returns the raw register without inverting it. The caller seeds it
    // with all ones and inverts the final value, so splitting the text into 4 bytes and then 5
    // bytes gives the same result as computeCrc32 over the whole text.
    uint32_t running = 0xFFFFFFFFu;
    running = updateCrc32 (running, text.data(), 4);
    running = updateCrc32 (running, text.data() + 4, text.size() - 4);
    EXPECT_EQ (~running, 0xCBF43926u);
    // Spot-checks two entries of the lookup table that updateCrc32 is built on.
    EXPECT_EQ (buildCrc32Table()[1], 0x77073096u);
    EXPECT_EQ (buildCrc32Table()[255], 0x2D02EF8Du);
}

TEST (VersionInfo, ShortFormDropsOnlyAFourthPart)
{
    struct Case { const char* version; const char* shortForm; };
    // Only a part after the third is dropped, and only one: four parts become three, five become
    // four, and two or three stay unchanged.
    const Case cases[] = { { "3.1.0.2", "3.1.0" }, { "3.1", "3.1" }, { "1.2.3", "1.2.3" }, { "1.2.3.4.5", "1.2.3.4" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        EXPECT_EQ (shortenVersionText (c.version), c.shortForm);
    }
    // The file version is the product version with ".0" appended, and its short form is the
    // product version itself.
    EXPECT_EQ (getFileVersionText (false), getProductVersion() + ".0");
    EXPECT_EQ (getFileVersionText (true), getProductVersion());
}

TEST (VersionInfo, KeysAreReadFromTheUsEnglishTable)
{
    EXPECT_EQ (getProductName(), "tunevault");
    // A lookup needs the key, the language ID and the code page to match. Only the 1033/1252 table
    // exists, so another language, another code page or an unknown key all give an empty string.
    EXPECT_EQ (getVersionInfoString ("ProductName", 1033, 1252), "tunevault");
    EXPECT_EQ (getVersionInfoString ("ProductName", 1031, 1252), "") << "no German table";
    EXPECT_EQ (getVersionInfoString ("ProductName", 1033, 65001), "");
    EXPECT_EQ (getVersionInfoString ("NoSuchKey", 1033, 1252), "");
    // The product version has at least three dot-separated parts.
    EXPECT_TRUE (getProductVersion().matchesWildcard ("*.*.*", false));
    EXPECT_TRUE (getLegalCopyright().isNotEmpty());
}

TEST (FormatByteSize, UnitsAndOneFractionDigit)
{
    struct Case { uint64_t size; const char* locale; const char* text; };
    // Sizes below 1024 are shown in bytes with thousands separators, and 1 uses the singular
    // "byte". From 1024 up, each unit divides by 1024 and one fraction digit is shown only when it
    // is non-zero: 1536/1024 gives 1.5 KB. 1048575 bytes rounds to 1,024 KB instead of moving up
    // to MB. GB is the largest unit, so 5<<40 gives 5,120 GB. The locale chooses the separators,
    // so de_DE writes 1,5.
    const Case cases[] = { { 0, "en_US", "0 bytes" },
                           { 1, "en_US", "1 byte" },
                           { 2, "en_US", "2 bytes" },
                           { 1023, "en_US", "1,023 bytes" },
                           { 1024, "en_US", "1 KB" },
                           { 1536, "en_US", "1.5 KB" },
                           { 1048575, "en_US", "1,024 KB" },
                           { 1048576, "en_US", "1 MB" },
                           { 1073741823, "en_US", "1,024 MB" },
                           { 1073741824, "en_US", "1 GB" },
                           { 5ull << 40, "en_US", "5,120 GB" },
                           { 1536, "de_DE", "1,5 KB" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        EXPECT_EQ (formatByteSize (c.size, c.locale), c.text);
    }
}

TEST (FormatDate, SkeletonPerLanguageAndAfterwardsFixes)
{
    struct Case { const char* language; const char* text; };
    const Case cases[] = { { "en", "12/15/2026" },   // "yyyy/M/d": ICU's best English order
                           { "xx", "12/15/2026" },   // unknown languages format as English
                           { "da", "15.12.2026" },   // a "/" would become "-"; this ICU's Danish pattern has none
                           { "de", "15.12.2026" },
                           { "ja", "2026/12/15" },
                           { "zh", "2026/12/15" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.language);
        EXPECT_EQ (formatDateForLanguage (c.language, 2026, 12, 15), c.text);
    }
    // Korean is checked by its shape only. It must start with the year and a hyphen, and contain
    // no dots anywhere, including at the end.
    const auto korean = formatDateForLanguage ("ko", 2026, 12, 15);
    EXPECT_TRUE (korean.startsWith ("2026-")) << korean;
    EXPECT_FALSE (korean.containsChar ('.')) << korean;
    EXPECT_FALSE (korean.endsWithChar ('.')) << korean;
    // Only non-emptiness is checked, since the UI language depends on the environment the test
    // runs in.
    EXPECT_TRUE (formatDateForUiLanguage (2026, 1, 2).isNotEmpty());
}

TEST (OpenFileWithRetry, RetriesOnlyWhileAccessIsDenied)
{
    struct Case { std::vector<int> failures; bool opens; int expectedCalls; };
    // Success at once takes 1 call, and two EACCES failures followed by success take 3. 1001
    // EACCES failures make it give up after 1001 calls, one more than the retry cap. Any other
    // errno, such as ENOENT or EISDIR after an EACCES, stops it at once.
    const Case cases[] = { { {}, true, 1 },
                           { { EACCES, EACCES }, true, 3 },
                           { std::vector<int> (1001, EACCES), false, 1001 },   // 1 + 1000 retries
                           { { ENOENT }, false, 1 },
                           { { EACCES, EISDIR }, false, 2 } };
    const tvtest::TempFolder dir;
    const auto path = dir.file ("f.bin");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedCalls);
        int calls = 0;
        std::string modeSeen;
        // The injected opener sets errno on each failing call, so the retry rule can be tested
        // without a real locked file.
        auto* f = openFileWithRetry (path, true, [&] (const char* p, const char* mode) -> std::FILE*
        {
            modeSeen = mode;
            // Failures are used up in list order. After that, the opener either opens the real
            // file or fails without setting errno.
            if ((size_t) calls < c.failures.size())
            {
                errno = c.failures[(size_t) calls++];
                return nullptr;
            }
            ++calls;
            return c.opens ? std::fopen (p, mode) : nullptr;
        });
        EXPECT_EQ (calls, c.expectedCalls);
        EXPECT_EQ (f != nullptr, c.opens);
        // Opening for writing always uses the binary replace mode "wb", on every call.
        EXPECT_EQ (modeSeen, "wb");
        if (f != nullptr)
            std::fclose (f);
    }
}

TEST (OpenFileWithRetry, WritesReplaceAndReadsAreBinary)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("data.bin");
    // The data holds a CR LF pair and an embedded NUL, and sizeof also counts the closing NUL.
    // Binary mode must keep all of these bytes exactly.
    const char first[] = "first\r\n\0tail";
    const char second[] = "2";
    for (const auto& content : { std::string (first, sizeof (first)), std::string (second) })
    {
        auto* w = openFileWithRetry (path, true);
        ASSERT_NE (w, nullptr);
        std::fwrite (content.data(), 1, content.size(), w);
        std::fclose (w);
    }
    auto* r = openFileWithRetry (path, false);
    ASSERT_NE (r, nullptr);
    char buffer[64] = {};
    // Reading back exactly one byte shows the second write truncated the longer first file.
    EXPECT_EQ (std::fread (buffer, 1, sizeof (buffer), r), 1u) << "the second write replaced the file";
    std::fclose (r);
    // A missing file opened for reading gives nullptr.
    EXPECT_EQ (openFileWithRetry (dir.file ("missing"), false), nullptr);
}

TEST (DriveClusterSize, RealVolumeOrFallback)
{
    const tvtest::TempFolder dir;
    const auto size = getDriveClusterSize (dir.path());
    // The cluster size must be at least 512 and a power of two; size & (size - 1) is zero only for
    // powers of two.
    EXPECT_GE (size, 512u);
    EXPECT_EQ (size & (size - 1), 0u) << "a power of two";
    // A path that does not exist yet is resolved through its nearest existing parent folder.
    EXPECT_EQ (getDriveClusterSize (dir.file ("not/yet/there.bin")), size) << "the volume of the nearest existing folder";
    // An empty path gives the fallback of 4096.
    EXPECT_EQ (getDriveClusterSize (""), 4096u);
}

TEST (CodePageText, DetectsAndConverts)
{
    // A null pointer, even with a non-zero length, and a zero length both give an empty string.
    EXPECT_EQ (convertCodePageText (nullptr, 5), "");
    EXPECT_EQ (convertCodePageText ("abc", 0), "");

    const juce::String utf8Text = juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e aus der Stra\xc3\x9f" "e, sch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f" "e");
    const std::string utf8Bytes = utf8Text.toStdString();
    // Valid UTF-8 input is detected as such and passed through unchanged.
    EXPECT_EQ (convertCodePageText (utf8Bytes.data(), utf8Bytes.size()), utf8Text);

    // Windows-1252 bytes of French text.
    const char latin[] = "Le caf\xe9 cr\xe8me et la cr\xe8me br\xfbl\xe9" "e sont tr\xe8s app\xe9" "ci\xe9s \xe0 Paris.";
    const juce::String latinText = juce::CharPointer_UTF8 ("Le caf\xc3\xa9 cr\xc3\xa8me et la cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e sont tr\xc3\xa8s app\xc3\xa9" "ci\xc3\xa9s \xc3\xa0 Paris.");
    EXPECT_EQ (convertCodePageText (latin, std::strlen (latin)), latinText);

    // Bytes 0x80..0x9F are printable in Windows-1252 (curly quotes), control codes in ISO-8859-1.
    const char quoted[] = "Il a dit \x93" "bonjour\x94 \xe0 la fen\xea" "tre, puis il est parti tr\xe8s vite.";
    const juce::String quotedText = juce::CharPointer_UTF8 ("Il a dit \xe2\x80\x9c" "bonjour\xe2\x80\x9d \xc3\xa0 la fen\xc3\xaatre, puis il est parti tr\xc3\xa8s vite.");
    // Decoding these bytes as Windows-1252 rather than ISO-8859-1 is what turns them into
    // printable quote marks.
    EXPECT_EQ (convertCodePageText (quoted, std::strlen (quoted)), quotedText);
    EXPECT_EQ (convertCodePageText ("plain", 5), "plain");

    // Short tag texts that the detector alone misreads (as UTF-8 or UTF-16).
    struct Case { const char* bytes; const char* utf8; };
    const Case shortCases[] = { { "Beyonc\xe9", "Beyonc\xc3\xa9" },
                                { "Bj\xf6rk", "Bj\xc3\xb6rk" },
                                { "Mot\xf6rhead", "Mot\xc3\xb6rhead" },
                                { "\xe9t\xe9", "\xc3\xa9t\xc3\xa9" } };
    for (const auto& c : shortCases)
    {
        SCOPED_TRACE (c.utf8);
        const auto text = convertCodePageText (c.bytes, std::strlen (c.bytes));
        EXPECT_EQ (text, juce::String (juce::CharPointer_UTF8 (c.utf8)));
        // No U+FFFD replacement character may appear, so every byte must have been decoded.
        EXPECT_FALSE (text.containsChar (0xFFFD));
    }
    // A byte-order mark makes UTF-16 believable.
    const char utf16[] = { '\xff', '\xfe', 'h', 0, 'i', 0 };
    // The byte-order mark is consumed and is not part of the converted text.
    EXPECT_EQ (convertCodePageText (utf16, sizeof (utf16)), "hi");
    EXPECT_EQ (detectCodePageName (utf16, sizeof (utf16)), "UTF-16LE");

    // Shift_JIS bytes of "日本語のテキストです。これは日本語の文章です。"
    const char sjis[] = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\x82\xc5\x82\xb7\x81\x42"
                        "\x82\xb1\x82\xea\x82\xcd\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd\x82\xc5\x82\xb7\x81\x42";
    const juce::String japanese = juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82"
                                                           "\xe3\x81\x93\xe3\x82\x8c\xe3\x81\xaf\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87\xe7\xab\xa0\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82");
    // Both the detected name and the conversion are checked, so the right result cannot come from
    // a wrong guess.
    EXPECT_EQ (detectCodePageName (sjis, std::strlen (sjis)), "Shift_JIS");
    EXPECT_EQ (convertCodePageText (sjis, std::strlen (sjis)), japanese);
}

namespace
{
// Passed by value into midiTableParseControls, which calls readControl once for each matching
// child. The vector is held through a pointer so that every copy appends to the same list.
struct RecordingReader
{
    std::vector<juce::String>* seen;
    void readControl (juce::XmlElement* control) { seen->push_back (control->getStringAttribute ("n")); }
};
}

TEST (XmlTool, PathsWalkFromTheRootIgnoringCase)
{
    const tvtest::TempFolder dir;
    const juce::File file (dir.file ("skin.xml"));
    // The two window-size elements differ only in case, which shows case-insensitive matching
    // returns the first one.
    ASSERT_TRUE (file.replaceWithText ("<skin><Window><WindowSize w=\"1\"/><windowsize w=\"2\"/></Window><Deck/></skin>"));

    djplay::XmlTool tool;
    EXPECT_EQ (tool.getElementByPath ("/skin"), nullptr) << "nothing loaded";
    // loadFile returns 0 on success and -1 on failure.
    ASSERT_EQ (tool.loadFile (file), 0);

    struct Case { const char* path; const char* expectedTag; const char* w; };
    const Case cases[] = { { "/skin", "skin", "" },
                           { "/SKIN/window/WINDOWSIZE", "WindowSize", "1" },   // first match wins
                           { "anything/skin/Deck", "Deck", "" },               // what precedes the first "/" is ignored
                           { "/skin/Window/Missing", nullptr, "" },
                           { "/other", nullptr, "" },
                           { "/skin/", nullptr, "" },                          // an empty part names nothing
                           { "skin", nullptr, "" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        auto* e = tool.getElementByPath (c.path);
        // The last path is recorded for every lookup, whether or not it was found. A failed lookup
        // also sets the error text.
        EXPECT_EQ (tool.getLastPath(), c.path);
        if (c.expectedTag == nullptr)
        {
            EXPECT_EQ (e, nullptr);
            EXPECT_EQ (tool.getLastError(), "location was not found.");
        }
        else
        {
            ASSERT_NE (e, nullptr);
            EXPECT_EQ (e->getTagName(), c.expectedTag);
            EXPECT_EQ (e->getStringAttribute ("w"), c.w);
        }
    }
    // Clearing drops both the loaded document and the last error.
    tool.clear();
    EXPECT_EQ (tool.getLastError(), "");
    EXPECT_EQ (tool.getElementByPath ("/skin"), nullptr);
}

TEST (XmlTool, UnreadableFilesFailWithAnError)
{
    const tvtest::TempFolder dir;
    const juce::File broken (dir.file ("broken.xml"));
    ASSERT_TRUE (broken.replaceWithText ("<skin><unclosed></skin>"));
    djplay::XmlTool tool;
    EXPECT_EQ (tool.loadFile (broken), -1);
    EXPECT_TRUE (tool.getLastError().isNotEmpty());
    EXPECT_EQ (tool.loadFile (juce::File (dir.file ("missing.xml"))), -1);
    EXPECT_TRUE (tool.getLastError().isNotEmpty());
}

TEST (XmlTool, ParseControlsVisitsMatchingChildrenInOrder)
{
    const auto parent = juce::parseXML ("<controls><control n=\"1\"/><Control n=\"2\"/><other n=\"3\"/><CONTROL n=\"4\"/></controls>");
    ASSERT_NE (parent, nullptr);
    const auto empty = juce::parseXML ("<controls><other/></controls>");

    djplay::XmlTool tool;
    std::vector<juce::String> seen;
    // Tag names match without regard to case, non-matching children are skipped, and document
    // order is kept. The return value is 0 even when nothing matches or the parent is null.
    EXPECT_EQ (tool.midiTableParseControls (parent.get(), "control", RecordingReader { &seen }), 0);
    EXPECT_EQ (seen, (std::vector<juce::String> { "1", "2", "4" }));

    seen.clear();
    EXPECT_EQ (tool.midiTableParseControls (empty.get(), "control", RecordingReader { &seen }), 0);
    EXPECT_EQ (tool.midiTableParseControls (nullptr, "control", RecordingReader { &seen }), 0);
    EXPECT_TRUE (seen.empty());
}
