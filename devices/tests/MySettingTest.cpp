/*
 * Tests the MySetting record: a 148-byte block made of a header, a 40-byte body at offset 104 and
 * a check word at 144. In the body, value id n sits at offset 8 + n (record offset 112 + n), and
 * its high bit marks the value as present. The tests compare the default record with one built by
 * hand and round-trip every field through a device folder. They check that damaged records are
 * refused while memory and file stay untouched, and that body merging and comparison keep the
 * record's own present flags. They also cover how a foreign header is handled and how an export
 * copies the local settings to a device.
 */
#include "devices/MySetting.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace vantormMySetting;

namespace
{
std::vector<uint8_t> readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* p = (const uint8_t*) block.getData();
    return std::vector<uint8_t> (p, p + block.getSize());
}

void writeBytes (const juce::File& file, const std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

// Copies the text without its terminating zero, so the bytes after it keep their old contents.
// This is why the foreign-header test clears the field's 32 bytes before writing a shorter name.
void putText (std::vector<uint8_t>& r, size_t at, const char* text)
{
    std::memcpy (r.data() + at, text, std::strlen (text));
}

// The default record written out field by field from the layout table.
std::vector<uint8_t> handWrittenDefaultRecord()
{
    // Byte 0 holds the header size and byte 100 the body size. The damaged cases show that both
    // are checked.
    std::vector<uint8_t> r (148, 0);
    r[0] = 96;
    putText (r, 4, "VANTORM");
    putText (r, 36, "tunevault");
    putText (r, 68, "0.001");
    r[100] = 40;
    const uint8_t body[40] = { 0x78, 0x56, 0x34, 0x12, 0x02, 0x00, 0x00, 0x00,
                               0x81, 0x83, 0x81, 0x84, 0x81, 0x01, 0x82, 0x81,
                               0x81, 0x01, 0x01, 0x01, 0x82, 0x80, 0x80, 0x80,
                               0, 0, 0, 0, 0, 0, 0, 0,
                               0x81, 0x80, 0x80, 0x80, 0x81, 0x00, 0x00, 0x00 };
    std::memcpy (r.data() + 104, body, 40);
    // The body's CRC is stored low byte first: 0x5C1F, the value the default-record test computes
    // from the body.
    r[144] = 0x1F;
    r[145] = 0x5C;
    return r;
}

void fixCrc (std::vector<uint8_t>& r)
{
    // Recomputes the check word after a body edit, so a damaged case is refused only for the value
    // it changed. Bytes 146 and 147 are reset to zero because the "crc high half set" case shows
    // they must be zero.
    const auto crc = computeCrc16Xmodem (r.data() + 104, 40);
    r[144] = (uint8_t) crc;
    r[145] = (uint8_t) (crc >> 8);
    r[146] = r[147] = 0;
}
}

TEST (MySettingTest, CrcIsXmodem)
{
    const char* text = "123456789";
    // 0x31C3 is the well-known CRC-16/XMODEM check value for the nine ASCII digits. An empty input
    // leaves the start value 0.
    EXPECT_EQ (computeCrc16Xmodem ((const uint8_t*) text, 9), 0x31C3);
    EXPECT_EQ (computeCrc16Xmodem (nullptr, 0), 0);
}

TEST (MySettingTest, DefaultRecordMatchesTheLayoutByteForByte)
{
    MySettingData data;
    const auto expected = handWrittenDefaultRecord();
    const auto& record = data.getRecord();
    ASSERT_EQ (record.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (record[i], expected[i]) << "offset " << i;
    EXPECT_EQ (computeCrc16Xmodem (data.getBody(), 40), 0x5C1F);
    EXPECT_TRUE (data.hasOwnHeader());
    EXPECT_TRUE (validateRecord (record.data(), record.size()));

    tvtest::TempFolder tmp;
    MySettingFile file;
    // With create set and no file in the folder, the record in memory is written out, so the file
    // must equal the hand-built default.
    ASSERT_TRUE (file.readFromFolder (tmp.path(), true));
    const auto written = readBytes (juce::File (tmp.path()).getChildFile ("MYSETTING.DAT"));
    EXPECT_EQ (written, expected);
    tvtest::saveArtifact (tmp.file ("MYSETTING.DAT"));
}

TEST (MySettingTest, EveryFieldRoundTripsThroughAFile)
{
    tvtest::TempFolder tmp;
    const auto device = juce::String (tmp.path());
    MySettingFile out;
    // A value other than the default for every field, within its range.
    for (auto& v : valueTable())
        out.setValue (v.id, v.defaultValue == v.maximum ? v.minimum : v.maximum);
    out.setLanguage (languageFromMenuId (18));
    ASSERT_TRUE (out.saveToDevice (device, false));
    // saveToDevice writes into the VANTORM folder below the device root, and loading binds to that
    // folder.
    const auto folder = juce::File (tmp.path()).getChildFile ("VANTORM");
    ASSERT_TRUE (folder.getChildFile ("MYSETTING.DAT").existsAsFile());
    tvtest::saveArtifact (folder.getChildFile ("MYSETTING.DAT").getFullPathName().toStdString());

    MySettingFile in;
    ASSERT_TRUE (in.loadFromDevice (device, false, false));
    EXPECT_EQ (in.getBoundFolder(), folder.getFullPathName());
    EXPECT_TRUE (in.isBoundToDevice (device, false));
    for (auto& v : valueTable())
        if (v.id != 4)
            EXPECT_EQ (in.getValue (v.id), v.defaultValue == v.maximum ? v.minimum : v.maximum) << v.label;
    EXPECT_EQ (in.getLanguage(), 11);
    EXPECT_EQ (languageToMenuId (in.getLanguage()), 18);
    EXPECT_EQ (in.getRecord(), out.getRecord());

    // The named getters and setters reach the right bytes.
    MySettingData d;
    // Each setter marks its id present: play mode 1 gives 0x81 at id 15, tempo range 3 gives 0x83
    // at id 28, auto cue level 8 gives 0x88 at id 3.
    d.setPlayMode (1);
    d.setTempoRange (3);
    d.setAutoCueLevel (8);
    EXPECT_EQ (d.getRecord()[112 + 15], 0x81);
    EXPECT_EQ (d.getRecord()[112 + 28], 0x83);
    EXPECT_EQ (d.getRecord()[112 + 3], 0x88);
    EXPECT_EQ (d.getPlayMode(), 1);
    EXPECT_EQ (d.getTempoRange(), 3);
}

TEST (MySettingTest, LanguageTableMapsBothWaysAndFallsBackToEnglish)
{
    // Menu ids are not the stored values (4 becomes 6, 8 becomes 12), but ids 1 to 18 map there
    // and back without loss.
    for (int menu = 1; menu <= 18; ++menu)
        EXPECT_EQ (languageToMenuId (languageFromMenuId (menu)), menu);
    EXPECT_EQ (languageFromMenuId (4), 6);
    EXPECT_EQ (languageFromMenuId (8), 12);
    for (int bad : { 0, 19, -1 })
    {
        EXPECT_EQ (languageFromMenuId (bad), 1);
        EXPECT_EQ (languageToMenuId (bad), 1);
    }
}

TEST (MySettingTest, DamagedRecordsAreRefused)
{
    const auto good = handWrittenDefaultRecord();
    struct Case
    {
        const char* what;
        std::function<void (std::vector<uint8_t>&)> damage;
    };
    // Header and check-word cases leave the body and its CRC intact, so they fail only on what
    // they change. "body byte flipped" fails on the CRC. The value cases call fixCrc, so only a
    // value's range check can refuse them.
    const std::vector<Case> cases = {
        { "short", [] (auto& r) { r.resize (147); } },
        { "empty", [] (auto& r) { r.clear(); } },
        { "wrong crc", [] (auto& r) { r[144] ^= 1; } },
        { "crc high half set", [] (auto& r) { r[146] = 1; } },
        { "body byte flipped", [] (auto& r) { r[120] ^= 0x02; } },
        { "header size", [] (auto& r) { r[0] = 95; } },
        { "body size", [] (auto& r) { r[100] = 41; } },
        { "body magic", [] (auto& r) { r[104] = 0x79; fixCrc (r); } },
        { "language 0", [] (auto& r) { r[112 + 4] = 0x80; fixCrc (r); } },
        { "language 19", [] (auto& r) { r[112 + 4] = 0x80 | 19; fixCrc (r); } },
        { "lcd 0", [] (auto& r) { r[112 + 1] = 0x80; fixCrc (r); } },
        { "lcd 6", [] (auto& r) { r[112 + 1] = 0x86; fixCrc (r); } },
        { "tempo range 4", [] (auto& r) { r[112 + 28] = 0x84; fixCrc (r); } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto bad = good;
        c.damage (bad);
        EXPECT_FALSE (validateRecord (bad.data(), bad.size()));

        tvtest::TempFolder tmp;
        const auto file = juce::File (tmp.path()).getChildFile ("MYSETTING.DAT");
        writeBytes (file, bad);
        MySettingFile f;
        // A non-default play mode shows that a refused read leaves the record in memory as it was.
        f.setPlayMode (1);
        EXPECT_FALSE (f.readFromFolder (tmp.path(), false));
        EXPECT_TRUE (f.getBoundFolder().isEmpty());
        EXPECT_EQ (f.getPlayMode(), 1);   // the record in memory is kept
        EXPECT_EQ (readBytes (file), bad);   // and the file is left alone

        // With create the file is rewritten from the record in memory.
        EXPECT_TRUE (f.readFromFolder (tmp.path(), true));
        EXPECT_EQ (readBytes (file), std::vector<uint8_t> (f.getRecord().begin(), f.getRecord().end()));
    }

    // The same ids with the present flag clear are accepted whatever their bits.
    auto absent = good;
    absent[112 + 4] = 0x00;
    absent[112 + 1] = 0x7F;
    absent[112 + 28] = 0x04;
    fixCrc (absent);
    MySettingData d;
    EXPECT_TRUE (d.assignFrom (absent.data(), absent.size()));
    // 100 bytes is shorter than a record, so the length alone refuses it.
    EXPECT_FALSE (d.assignFrom (absent.data(), 100));
}

TEST (MySettingTest, BodyOperationsKeepOurPresentFlags)
{
    MySettingData d;
    // Starts as a copy of our body. Index 8 + n is value id n here, which is record offset 112 +
    // n.
    Body other {};
    std::memcpy (other.data(), d.getBody(), 40);
    other[8 + 5] = 0x87;   // id 5 present with 7
    other[8 + 15] = 0x81;  // play mode single
    other[8 + 3] = 0x05;   // absent: ignored
    // setBody takes the incoming values but keeps this record's flags. Id 5 is absent here, so
    // 0x87 is stored as 0x07. Id 15 takes 1. The incoming id 3 is absent, so the auto cue level
    // keeps its default of 4.
    ASSERT_TRUE (d.setBody (other.data(), other.size()));
    EXPECT_EQ (d.getBody()[8 + 5], 0x07);
    EXPECT_EQ (d.getPlayMode(), 1);
    EXPECT_EQ (d.getAutoCueLevel(), 4);
    EXPECT_TRUE (d.bodyMatches (other.data(), other.size()));
    // The record still validates, so setBody also refreshed the check word.
    EXPECT_TRUE (validateRecord (d.getRecord().data(), RECORD_SIZE));

    // equalsRecord ignores the check word and values the other does not mark present.
    auto rec = d.getRecord();
    // A flipped check word and a 7 with its flag clear still compare equal; the same 7 marked
    // present differs from our 4.
    rec[144] ^= 0xFF;
    rec[112 + 3] = 0x07;
    EXPECT_TRUE (d.equalsRecord (rec.data(), rec.size()));
    rec[112 + 3] = 0x87;
    EXPECT_FALSE (d.equalsRecord (rec.data(), rec.size()));

    // A record whose value 4 is not present answers English.
    auto noLang = MySettingData().getRecord();
    // 0x05 clears the language's present flag. Peek derives from MySettingData only to place this
    // raw record directly in the protected member.
    noLang[112 + 4] = 0x05;
    std::vector<uint8_t> r (noLang.begin(), noLang.end());
    fixCrc (r);
    Record raw;
    std::copy (r.begin(), r.end(), raw.begin());
    struct Peek : MySettingData
    {
        void take (const Record& x) { record = x; }
    } peek;
    peek.take (raw);
    EXPECT_EQ (peek.getLanguage(), 1);
}

TEST (MySettingTest, ForeignHeaderIsReadAndReplacedOnWrite)
{
    tvtest::TempFolder tmp;
    auto foreign = handWrittenDefaultRecord();
    std::memset (foreign.data() + 36, 0, 32);
    // Only the header text changes, so the body and its CRC still pass and the read succeeds, but
    // hasOwnHeader answers false.
    putText (foreign, 36, "PLAYER");
    const auto file = juce::File (tmp.path()).getChildFile ("MYSETTING.DAT");
    writeBytes (file, foreign);

    MySettingFile f;
    ASSERT_TRUE (f.readFromFolder (tmp.path(), false));
    EXPECT_FALSE (f.hasOwnHeader());
    f.setSync (1);
    // write puts our own header back, and a fresh read of the file confirms it.
    ASSERT_TRUE (f.write());
    EXPECT_TRUE (f.hasOwnHeader());
    MySettingFile back;
    ASSERT_TRUE (back.readFromFolder (tmp.path(), false));
    EXPECT_TRUE (back.hasOwnHeader());
    EXPECT_EQ (back.getSync(), 1);
    tvtest::saveArtifact (file.getFullPathName().toStdString());

    // An out-of-range value makes the record invalid: write refuses it.
    f.setLcdBrightness (9);
    EXPECT_FALSE (f.write());
    EXPECT_EQ (readBytes (file), std::vector<uint8_t> (back.getRecord().begin(), back.getRecord().end()));
}

TEST (MySettingTest, ExportAndLocalCopy)
{
    tvtest::TempFolder tmp;
    const juce::String device (tmp.path());
    const juce::File deviceFile = juce::File (tmp.path()).getChildFile ("VANTORM").getChildFile ("MYSETTING.DAT");
    // The local copy is removed first, so the first export has only defaults to send.
    juce::File (getLocalMySettingFolder()).getChildFile ("MYSETTING.DAT").deleteFile();

    // No local file: the device gets defaults.
    ASSERT_TRUE (exportMySettingToDevice (device, false));
    EXPECT_EQ (readBytes (deviceFile), handWrittenDefaultRecord());

    MySettingFile local;
    local.setQuantize (0);
    local.setLanguage (languageFromMenuId (5));
    ASSERT_TRUE (local.saveLocal());
    EXPECT_TRUE (local.isBoundToLocal());

    // With the local copy saved, the export carries its quantize of 0 and its language: menu entry
    // 5, stored as 4.
    ASSERT_TRUE (exportMySettingToDevice (device, true));
    MySettingFile onDevice;
    ASSERT_TRUE (onDevice.loadFromDevice (device, false, false));
    EXPECT_EQ (onDevice.getQuantize(), 0);
    EXPECT_EQ (onDevice.getLanguage(), 4);
    tvtest::saveArtifact (deviceFile.getFullPathName().toStdString());

    // Unchanged: the second export writes nothing.
    const auto stamp = juce::Time (2001, 0, 1, 0, 0);
    // An old modification time marks the file: an export that finds the device record already
    // equal must not touch it.
    ASSERT_TRUE (deviceFile.setLastModificationTime (stamp));
    ASSERT_TRUE (exportMySettingToDevice (device, false));
    EXPECT_EQ (deviceFile.getLastModificationTime(), stamp);

    // Delete answers false unless bound; a delete resets the values and unbinds.
    MySettingFile never;
    EXPECT_FALSE (never.deleteFile());
    // Deleting removes the bound file, unbinds, and resets the values, so quantize returns to its
    // default of 1.
    ASSERT_TRUE (onDevice.deleteFile());
    EXPECT_FALSE (deviceFile.exists());
    EXPECT_TRUE (onDevice.getBoundFolder().isEmpty());
    EXPECT_EQ (onDevice.getQuantize(), 1);
    // A device root that is not absolute is refused.
    EXPECT_FALSE (onDevice.loadFromDevice ("relative/root", true, false));
    // Removes the local copy this test saved, so the next run starts without one.
    ASSERT_TRUE (local.deleteFile());
}
