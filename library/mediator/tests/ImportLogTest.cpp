// The import log: which rows reach the file, its header and encoding, a second import on the
// same day, a name that is taken, and the boxes shown.
#include "library/mediator/ImportLog.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace db;

namespace
{
// Each test gets its own temporary Documents folder and a log whose date, translation and boxes
// are under test control.
struct LogFixture : ::testing::Test
{
    tvtest::TempFolder dir;
    // Every box the log shows, in the order shown.
    std::vector<ImportLog::Box> boxes;

    ImportLog makeLog()
    {
        ImportLog log;
        log.documentsFolder = juce::File (dir.path()).getChildFile ("Documents");
        log.today = [] { return juce::String ("2014-07-25"); };
        // Translation returns its input, so the tests compare with the English texts.
        log.translate = [] (const juce::String& s) { return s; };
        log.showBox = [this] (const ImportLog::Box& b) { boxes.push_back (b); };
        return log;
    }

    juce::File logFile (const char* name = "Import Log - 2014-07-25.txt") const
    {
        return juce::File (dir.path()).getChildFile ("Documents").getChildFile (name);
    }

    /** The file's bytes, which must be UTF-16 LE, as text (the BOMs kept as U+FEFF). */
    static juce::String readUtf16 (const juce::File& f)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (f.loadFileAsData (data));
        // UTF-16 text always has an even number of bytes.
        EXPECT_EQ (0u, data.getSize() % 2);
        juce::String text;
        const auto* b = static_cast<const uint8_t*> (data.getData());
        std::vector<juce::juce_wchar> chars;
        for (size_t i = 0; i + 1 < data.getSize(); i += 2)
        {
            const auto unit = (juce::juce_wchar) (b[i] | (b[i + 1] << 8));
            // A high surrogate in the last two bytes has no partner and is kept as it is.
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < data.getSize())
            {
                const auto low = (juce::juce_wchar) (b[i + 2] | (b[i + 3] << 8));
                chars.push_back (0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
            }
            else
                chars.push_back (unit);
        }
        for (auto c : chars)
            text += juce::String::charToString (c);
        return text;
    }
};

// The header starts with the byte order mark and uses CR LF line ends. The space after "imported."
// is part of the text.
const juce::String HEADER = juce::String::charToString (0xFEFF)
                            + "One or more files were not imported. \r\n"
                              "Track(s) were not imported due to the following possible reasons.\r\n"
                              " - The file path is longer than 255 characters.\r\n"
                              " - Invalid file format\r\n"
                              " - File format(s) tunevault does not support such as Apple Lossless\r\n"
                              "\r\n\r\n"
                              "Tracks that were not imported\r\n";

// The box text uses plain LF, and the log file's name is appended after it.
const juce::String LOG_MESSAGE = "One or more files were not imported. \n"
                                 "Check the log file saved in the \"My Documents\" folder.\n";
}

TEST_F (LogFixture, OnlyOrdinaryFailuresAreLogged)
{
    auto log = makeLog();
    // Imported and already-present rows write nothing, create no folder and show no box, and
    // `write` returns an empty `File`.
    EXPECT_EQ (juce::File(), log.write ({ { "/m/a.mp3", ImportLog::imported }, { "/m/b.mp3", ImportLog::alreadyInCollection } }));
    EXPECT_TRUE (boxes.empty());
    EXPECT_FALSE (logFile().getParentDirectory().exists());
    EXPECT_EQ (juce::File(), log.write ({}));

    const auto note = juce::String::fromUTF8 ("/m/\xE2\x99\xAB n\xC3\xB6te \xF0\x9F\x8E\xB5.mp3"); // BMP and beyond
    // Only the successful import and the row with code 1 (dup.mp3) are left out. The other rows
    // are written in the order given.
    const auto file = log.write ({ { "/m/ok.mp3", ImportLog::imported }, { "/m/bad.mp3", 2 }, { "/m/dup.mp3", 1 },
                                   { note, 7 }, { "/m/x.wma", 3 }, { "/m/y.mp3", 4 }, { "/m/z.mp3", 5 } });
    EXPECT_EQ (logFile(), file);
    tvtest::saveArtifact (file.getFullPathName().toStdString());
    EXPECT_EQ (HEADER + "/m/bad.mp3\r\n" + note + "\r\n/m/x.wma\r\n/m/y.mp3\r\n/m/z.mp3\r\n", readUtf16 (file));

    // The raw bytes start with the mark and use CR LF.
    juce::MemoryBlock raw;
    ASSERT_TRUE (file.loadFileAsData (raw));
    const auto* b = static_cast<const uint8_t*> (raw.getData());
    ASSERT_GT (raw.getSize(), 4u);
    // FF FE is the little-endian byte order mark, followed by 'O' as 4F 00.
    EXPECT_EQ (0xFF, b[0]);
    EXPECT_EQ (0xFE, b[1]);
    EXPECT_EQ ('O', b[2]);
    EXPECT_EQ (0, b[3]);

    ASSERT_EQ (1u, boxes.size());
    EXPECT_EQ (juce::String ("Import"), boxes[0].title);
    EXPECT_EQ (juce::String ("OK"), boxes[0].button);
    EXPECT_EQ (LOG_MESSAGE + "Import Log - 2014-07-25.txt", boxes[0].message);
}

TEST_F (LogFixture, SecondImportAppendsWithoutHeader)
{
    auto log = makeLog();
    log.write ({ { "/m/one.mp3", 2 } });
    log.write ({ { "/m/two.mp3", 3 } });
    // The second import on the same day appends to the same file: a new byte order mark, a blank
    // CR LF, then its rows, without the header.
    EXPECT_EQ (HEADER + "/m/one.mp3\r\n" + juce::String::charToString (0xFEFF) + "\r\n/m/two.mp3\r\n", readUtf16 (logFile()));
    EXPECT_EQ (2u, boxes.size());
    EXPECT_FALSE (logFile ("Import Log - 2014-07-25-1.txt").exists());

    // Another day, another file.
    log.today = [] { return juce::String ("2014-07-26"); };
    EXPECT_EQ (logFile ("Import Log - 2014-07-26.txt"), log.write ({ { "/m/three.mp3", 2 } }));
    EXPECT_EQ (HEADER + "/m/three.mp3\r\n", readUtf16 (logFile ("Import Log - 2014-07-26.txt")));
}

TEST_F (LogFixture, DatabaseFailureStopsTheListAndShowsItsBoxFirst)
{
    auto log = makeLog();
    // The database refusal ends the list, so rows after it are not written. Its error box comes
    // before the log box.
    const auto file = log.write ({ { "/m/a.mp3", 2 }, { "/m/b.mp3", 3 }, { "/m/refused.mp3", ImportLog::databaseRefused },
                                   { "/m/after.mp3", 2 } });
    EXPECT_EQ (logFile(), file);
    EXPECT_EQ (HEADER + "/m/a.mp3\r\n/m/b.mp3\r\n", readUtf16 (file));
    ASSERT_EQ (2u, boxes.size());
    EXPECT_EQ (juce::String ("An error occurred while importing."), boxes[0].message);
    EXPECT_EQ (juce::String ("Import"), boxes[0].title);
    EXPECT_EQ (LOG_MESSAGE + file.getFileName(), boxes[1].message);

    // A refusal before any failed row: its box only, no file.
    boxes.clear();
    log.today = [] { return juce::String ("2014-07-27"); };
    // With the refusal as the first row, no row gets logged, so no file is made and only the error
    // box is shown.
    EXPECT_EQ (juce::File(), log.write ({ { "/m/r.mp3", ImportLog::databaseRefused }, { "/m/a.mp3", 2 } }));
    ASSERT_EQ (1u, boxes.size());
    EXPECT_FALSE (logFile ("Import Log - 2014-07-27.txt").exists());
}

TEST_F (LogFixture, TakenNamesGetNumbers)
{
    // Today's name is held by a folder, and the first numbered name too: the entries go to the
    // next name, with a full header. The numbers add up.
    ASSERT_TRUE (logFile().createDirectory());
    ASSERT_TRUE (logFile ("Import Log - 2014-07-25-1.txt").createDirectory());
    auto log = makeLog();
    const auto file = log.write ({ { "/m/a.mp3", 2 } });
    // Each taken name gets a number added to the previous candidate: the base name, then base-1,
    // then base-1-2.
    EXPECT_EQ (logFile ("Import Log - 2014-07-25-1-2.txt"), file);
    EXPECT_EQ (HEADER + "/m/a.mp3\r\n", readUtf16 (file));
    EXPECT_EQ (LOG_MESSAGE + "Import Log - 2014-07-25-1-2.txt", boxes.back().message);
}

TEST_F (LogFixture, ReadOnlyLogGetsANewFile)
{
    // Root may write to read-only files, so this case cannot be made to happen for root.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write read-only files; TakenNamesGetNumbers covers the numbered names";
    auto log = makeLog();
    log.write ({ { "/m/a.mp3", 2 } });
    ASSERT_TRUE (logFile().setReadOnly (true));
    const auto file = log.write ({ { "/m/b.mp3", 2 } });
    // A log that cannot be written is left unchanged, and the entries go to the first numbered
    // name with a full header.
    EXPECT_EQ (logFile ("Import Log - 2014-07-25-1.txt"), file);
    EXPECT_EQ (HEADER + "/m/b.mp3\r\n", readUtf16 (file));
    EXPECT_EQ (HEADER + "/m/a.mp3\r\n", readUtf16 (logFile()));
}
