/*
 * Exercises AnalyzeStream's buffered reads, relative and end-based seeks and open flags against
 * real files in a temporary folder, and checks the big-endian read and write helpers. The reading
 * fixture writes 5000 pattern bytes and opens them in read mode, and its tests inspect the
 * stream's public buffered and position fields after each call. The write tests reopen one path
 * with different flag sets and read the bytes back to see what each mode keeps.
 */
#include "analysis/files/AnalyzeStream.h"
#include "analysis/tests/AnlzTestBytes.h"
#include "app/core/ByteOrder.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using common::readU16BE;
using common::readU32BE;
using common::writeU16BE;
using common::writeU32BE;
using common::writeU8;

using analyzer::AnalyzeStream;

namespace
{
std::vector<uint8_t> counting (size_t n)
{
    std::vector<uint8_t> d (n);
    // Byte i is i*7 + i/256 cut to 8 bits, so bytes 256 apart differ by one; for example, i = 300
    // gives 2101, stored as 53. A read from a wrong offset therefore fails the comparisons.
    for (size_t i = 0; i < n; ++i) d[i] = uint8_t (i * 7 + i / 256);
    return d;
}
}

/** A stream open for reading on a file of 5000 counting bytes (data). */
class AnalyzeStreamReading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        anlztest::writeFile (dir.file ("f"), data);
        s = AnalyzeStream::open (dir.file ("f"), AnalyzeStream::MODE_READ);
        // A fatal assertion in SetUp skips the test body, so no test runs on a closed stream.
        ASSERT_TRUE (s->isOpen());
    }

    const tvtest::TempFolder dir;
    const std::vector<uint8_t> data = counting (5000);
    std::unique_ptr<AnalyzeStream> s;
};

TEST_F (AnalyzeStreamReading, SmallReadsAreServedFromOneBufferFill)
{
    std::vector<uint8_t> out (1600);
    EXPECT_EQ (s->read (out.data(), 28), 28);
    // A 28-byte request leaves 2020 buffered, which shows the first read filled 2048 bytes at
    // once.
    EXPECT_EQ (s->buffered, 2048 - 28);            // one fill of the whole buffer
    EXPECT_EQ (s->read (out.data(), 16), 16);
    EXPECT_EQ (s->read (out.data(), 1600), 1600);
    // 28 + 16 + 1600 = 1644 bytes taken, leaving 404 of the first 2048 in the buffer.
    EXPECT_EQ (s->buffered, 2048 - 1644);          // still the first fill
    EXPECT_EQ (s->position, 1644);
    // The third read started after 28 + 16 = 44 bytes, so out must match data from index 44.
    EXPECT_TRUE (std::equal (out.begin(), out.end(), data.begin() + 44));

    // A request larger than what is buffered takes the rest of the buffer, then refills.
    std::vector<uint8_t> more (1000);
    // Only 404 bytes remain buffered, so the other 596 come from a new fill.
    EXPECT_EQ (s->read (more.data(), 1000), 1000);
    EXPECT_TRUE (std::equal (more.begin(), more.end(), data.begin() + 1644));
    EXPECT_EQ (s->position, 2644);
}

TEST_F (AnalyzeStreamReading, LargeRequestBypassesTheBufferAndEndOfFileIsShortNotFailure)
{
    std::vector<uint8_t> out (4096);
    EXPECT_EQ (s->read (out.data(), 2048), 2048);
    // A 2048-byte request with nothing buffered leaves the buffer empty, so the data went straight
    // to the caller.
    EXPECT_EQ (s->buffered, 0);
    // Only 2952 bytes remain, so a 4096-byte request returns that shorter count.
    EXPECT_EQ (s->read (out.data(), 4096), 5000 - 2048);
    EXPECT_TRUE (std::equal (out.begin(), out.begin() + (5000 - 2048), data.begin() + 2048));
    // At end of file a read returns 0 rather than -1.
    EXPECT_EQ (s->read (out.data(), 10), 0);
    EXPECT_EQ (s->position, 5000);
}

TEST_F (AnalyzeStreamReading, RelativeSeeksCountFromTheLogicalPosition)
{
    uint8_t b[28];
    ASSERT_EQ (s->read (b, 28), 28);                 // the input itself is already at 2048
    // Whence 2 counts from the logical position 28, not from the input's 2048, so the next byte is
    // data[128].
    EXPECT_EQ (s->seek (100, 2), 100);
    ASSERT_EQ (s->read (b, 1), 1);
    EXPECT_EQ (b[0], data[128]);
    EXPECT_EQ (s->seek (10, 2), 10);                 // from 129
    ASSERT_EQ (s->read (b, 1), 1);
    EXPECT_EQ (b[0], data[139]);
    // From the end, 5000 - 10 = 4990, so a 20-byte read returns only 10.
    EXPECT_EQ (s->seek (-10, 1), -10);               // from the end; returns the offset argument
    ASSERT_EQ (s->read (b, 20), 10);
    EXPECT_EQ (b[0], data[4990]);
    // An unknown whence value returns -1.
    EXPECT_EQ (s->seek (0, 7), -1);
}

TEST (AnalyzeStream, OpenFlags)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("f");
    anlztest::writeFile (path, counting (300));

    auto noReplace = AnalyzeStream::open (path, AnalyzeStream::MODE_WRITE | AnalyzeStream::FLAG_CREATE);
    EXPECT_FALSE (noReplace->isOpen());
    // Write with create on an existing file refuses to replace it and reports -2 in result.
    EXPECT_EQ (noReplace->result, -2);
    EXPECT_FALSE (AnalyzeStream::open (dir.file ("missing"), AnalyzeStream::MODE_WRITE)->isOpen());
    EXPECT_FALSE (AnalyzeStream::open (path, 2)->isOpen());

    {
        // The raw flag value 0x301 opens for writing and truncates, as the readback of just "abc"
        // shows.
        auto w = AnalyzeStream::open (path, 0x301);
        ASSERT_TRUE (w->isOpen());
        EXPECT_EQ (w->write ("abc", 3), 3);
    }
    EXPECT_EQ (anlztest::readFile (path), (std::vector<uint8_t> { 'a', 'b', 'c' }));   // nothing old left
    {
        auto w = AnalyzeStream::open (path, AnalyzeStream::MODE_WRITE | AnalyzeStream::FLAG_APPEND);
        ASSERT_TRUE (w->isOpen());
        EXPECT_EQ (w->write ("d", 1), 1);
    }
    // Append mode adds "d" after the three bytes left by the previous write.
    EXPECT_EQ (anlztest::readFile (path).size(), 4u);

    // Read mode opens whenever the path is a file path; reading a missing file then fails.
    auto r = AnalyzeStream::open (dir.file ("missing"), AnalyzeStream::MODE_READ);
    uint8_t b[4];
    // A read on the stream opened for a missing file returns -1.
    EXPECT_EQ (r->read (b, 4), -1);
}

TEST (AnlzByteOrder, BigEndianFieldsRoundTrip)
{
    const uint8_t a[] = { 0xFF, 0xFE };
    // 0xFFFE is 65534.
    EXPECT_EQ (readU16BE (a), 65534);
    const uint8_t b[] = { 0x00, 0x00, 0x06, 0x54 };
    // 0x0654 is 1620.
    EXPECT_EQ (readU32BE (b), 1620u);

    uint8_t buf[7] = {};
    writeU32BE (buf, 0x1234567890LL);                // the low 32 bits only
    // Only the low 16 bits, 0xCDEF, are written.
    writeU16BE (buf + 4, 0xABCDEF);
    // Only the low byte, 0xFF, is written.
    writeU8 (buf + 6, 0x1FF);
    const uint8_t expected[] = { 0x34, 0x56, 0x78, 0x90, 0xCD, 0xEF, 0xFF };
    EXPECT_TRUE (std::equal (buf, buf + 7, expected));
}
