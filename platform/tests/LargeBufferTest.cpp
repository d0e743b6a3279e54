// LargeBuffer: every byte of the asked size is writable and reads back; shrink and release.
#include "platform/LargeBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>

using platform::LargeBuffer;

TEST (LargeBuffer, WholeSizeUsableAcrossLargePageBoundaries)
{
    // Sizes below, at and past a large page, and one that ends just past a boundary.
    for (const std::size_t size : { std::size_t (1), std::size_t (4095), std::size_t (2) << 20,
                                    (std::size_t (5) << 20) + 1 })
    {
        SCOPED_TRACE (size);
        LargeBuffer buffer (size);
        ASSERT_NE (buffer.data(), nullptr);
        ASSERT_EQ (buffer.size(), size);
        for (std::size_t i = 0; i < size; ++i)
            buffer.data()[i] = (char) (i * 31 + 7);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; ++i)
            wrong += buffer.data()[i] != (char) (i * 31 + 7) ? 1 : 0;
        EXPECT_EQ (wrong, 0u);
        buffer.shrink (size + 10);   // never grows
        EXPECT_EQ (buffer.size(), size);
        buffer.shrink (size / 2);
        EXPECT_EQ (buffer.size(), size / 2);
        buffer.release();
        EXPECT_EQ (buffer.data(), nullptr);
        EXPECT_EQ (buffer.size(), 0u);
    }
    const LargeBuffer empty (0);
    EXPECT_EQ (empty.size(), 0u);
    // More than the address space can hold is refused, not wrapped round.
    const LargeBuffer huge (SIZE_MAX - 100);
    EXPECT_EQ (huge.data(), nullptr);
    EXPECT_EQ (huge.size(), 0u);
}
