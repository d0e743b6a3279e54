/*
 * Tests the two input streams on known byte patterns. It covers the local file stream's position
 * clamping and seek counting. It also covers the page-buffered stream's whole-file mode, its
 * moving window of pages and how jumps change that window. CountingSource wraps a memory stream to
 * count the reads the buffered stream makes from its source. pattern supplies bytes whose values
 * change with position, so a misplaced read shows.
 */
#include "engine/reader/LocalInputStream.h"
#include "engine/reader/PageBufferedInputStream.h"
#include "engine/tests/FixtureTools.h"

using namespace enginetest;

namespace
{
/** A memory source that counts its reads. */
class CountingSource : public juce::MemoryInputStream
{
public:
    // The true flag makes the memory stream keep its own copy of the bytes, so the vector need not
    // outlive it.
    explicit CountingSource (const std::vector<uint8_t>& bytes) : juce::MemoryInputStream (bytes.data(), bytes.size(), true) {}
    int read (void* d, int n) override
    {
        ++reads;
        return juce::MemoryInputStream::read (d, n);
    }
    // Atomic, because the test reads a count that page loads raise, and it waits for those loads
    // with waitUntilIdle.
    std::atomic<int> reads { 0 };
};

std::vector<uint8_t> pattern (size_t n)
{
    std::vector<uint8_t> v (n);
    // The i / 251 term shifts the pattern every 251 bytes, so bytes do not repeat with period 256:
    // offset 0 holds 0 and offset 256 holds 1.
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8_t) (i * 7 + i / 251);
    return v;
}
}

TEST (LocalInputStream, ClampsPositionsAndSeeksOnlyWhenMoved)
{
    tvtest::TempFolder dir;
    const auto path = dir.file ("f.bin");
    const auto bytes = pattern (1000);
    writeBytes (path, bytes);
    common::LocalInputStream s (path);
    ASSERT_TRUE (s.open());
    EXPECT_EQ (1000, s.getTotalLength());
    uint8_t b[16];
    EXPECT_EQ (16, s.read (b, 16));
    // The first read counts as one seek, to the start.
    EXPECT_EQ (1, s.getSeekCount());
    EXPECT_EQ (16, s.read (b, 16)) << "sequential reads need no seek";
    EXPECT_EQ (bytes[16], b[0]);
    s.setPosition (500);
    s.setPosition (500);
    EXPECT_EQ (4, s.read (b, 4));
    EXPECT_EQ (2, s.getSeekCount()) << "two moves to one place: one seek";
    EXPECT_EQ (bytes[500], b[0]);
    s.setPosition (5000);
    // Positions past the end clamp to the length, 1000 here.
    EXPECT_EQ (1000, s.getPosition());
    EXPECT_TRUE (s.isExhausted());
    EXPECT_EQ (0, s.read (b, 4));

    // A missing file fails to open and then reads nothing.
    common::LocalInputStream missing (dir.file ("none"));
    EXPECT_FALSE (missing.open());
    EXPECT_EQ (0, missing.read (b, 4));
}

TEST (PageBufferedInputStream, AShortFileIsHeldWhole)
{
    const auto bytes = pattern (100);
    common::PageBufferedInputStream s (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 12288);
    EXPECT_TRUE (s.isWholeFile());
    // getLastPage is the length divided by the page size: 100 / 12288 = 0 here, and 1280 / 64 = 20
    // in the next test.
    EXPECT_EQ (0, s.getLastPage());
    std::vector<uint8_t> out (4096);
    EXPECT_EQ (100, s.read (out.data(), 4096));
    EXPECT_EQ (0, std::memcmp (out.data(), bytes.data(), 100));
    EXPECT_EQ (0, s.read (out.data(), 4096));
    s.setPosition (1000);
    EXPECT_EQ (0, s.read (out.data(), 10));
    EXPECT_EQ (100, s.getPosition()) << "a read past the end leaves the position at the end";
    // Negative positions clamp to 0.
    s.setPosition (-5);
    EXPECT_EQ (0, s.getPosition());
}

TEST (PageBufferedInputStream, ExactlyRingSizedIsNotWholeAndTheWindowMoves)
{
    // 20 pages of 64 bytes in a ring of 20: the test for "whole" is strictly shorter.
    const auto bytes = pattern (20 * 64);
    common::PageBufferedInputStream s (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 64, 20);
    EXPECT_FALSE (s.isWholeFile());
    EXPECT_EQ (20, s.getLastPage());
    // Reads anywhere return the source's bytes.
    for (int pos : { 0, 1000, 64 * 19 + 5, 3, 640, 1270 })
    {
        s.setPosition (pos);
        uint8_t b[40];
        const int n = s.read (b, 40);
        // Near the end a read returns fewer bytes: at 1270 only 10 remain.
        ASSERT_EQ (std::min (40, 1280 - pos), n);
        ASSERT_EQ (0, std::memcmp (b, bytes.data() + pos, (size_t) n)) << pos;
    }
}

TEST (PageBufferedInputStream, SmallJumpsKeepPagesAndFarJumpsClearTheRing)
{
    // 200 pages of 16 bytes, ring of 20 (10 ahead, 10 behind).
    const auto bytes = pattern (200 * 16);
    auto* src = new CountingSource (bytes);
    common::PageBufferedInputStream s (src, 16, 20);
    uint8_t b[8];
    s.setPosition (50 * 16);
    ASSERT_EQ (8, s.read (b, 8));
    ASSERT_TRUE (s.waitUntilIdle (2000));
    int first, last;
    s.getWindow (first, last);
    // Reading at page 50 centres the ring on it: pages 40..49 behind, then the page itself and 9
    // after it, 50..59.
    EXPECT_EQ (40, first);
    EXPECT_EQ (59, last);
    for (int p = 40; p <= 59; ++p)
        EXPECT_TRUE (s.isPagePresent (p)) << p;

    // A jump of 5 pages keeps the pages still inside the window: only the 5 new ones load.
    const int readsBefore = src->reads.load();
    s.setPosition (55 * 16);
    ASSERT_EQ (8, s.read (b, 8));
    ASSERT_TRUE (s.waitUntilIdle (2000));
    EXPECT_EQ (0, std::memcmp (b, bytes.data() + 55 * 16, 8));
    s.getWindow (first, last);
    EXPECT_EQ (45, first);
    // Pages 60..64 are the only new ones, so five source reads means one read per page.
    EXPECT_EQ (5, src->reads.load() - readsBefore);

    // A jump beyond the ring clears it.
    s.setPosition (150 * 16 + 3);
    ASSERT_EQ (8, s.read (b, 8));
    EXPECT_EQ (0, std::memcmp (b, bytes.data() + 150 * 16 + 3, 8));
    ASSERT_TRUE (s.waitUntilIdle (2000));
    EXPECT_FALSE (s.isPagePresent (55));
    int low, high;
    s.getLoadedRun (low, high);
    // After the far jump the window centres on page 150 in the same way: 140..159.
    EXPECT_EQ (140, low);
    EXPECT_EQ (159, high);
}
