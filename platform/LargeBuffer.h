#pragma once
#include <cstddef>

namespace platform
{
/*  LargeBuffer: writable memory for holding a large file read whole (tens of megabytes). It is
    anonymous memory, never a mapping of the file, so a file cut short under the reader cannot
    fault it; where the system offers large pages the buffer asks for them, which spares one
    page fault per 4 KB on first touch. Not thread-safe: one owner at a time.  */
class LargeBuffer
{
public:
    /** Reserves size bytes (uninitialised); data() is null when that much could not be had. */
    explicit LargeBuffer (std::size_t size);
    ~LargeBuffer();
    LargeBuffer (const LargeBuffer&) = delete;
    LargeBuffer& operator= (const LargeBuffer&) = delete;

    char* data() const noexcept { return bytes; }
    std::size_t size() const noexcept { return used; }
    /** Makes the buffer's size smaller (never larger than reserved). */
    void shrink (std::size_t newSize) noexcept { used = newSize < used ? newSize : used; }
    /** Gives the memory back now; size() becomes 0. */
    void release() noexcept;

private:
    char* bytes = nullptr;
    std::size_t used = 0;
    void* mapping = nullptr;
    std::size_t mappingSize = 0;
};
}
