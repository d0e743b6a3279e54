#include "platform/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace platform
{
namespace
{
constexpr std::size_t LARGE_PAGE = std::size_t (2) << 20;
}

LargeBuffer::LargeBuffer (std::size_t size)
{
    // Whole large pages, and one more so the block can start on a large-page boundary.
    if (size == 0 || size > SIZE_MAX - 2 * LARGE_PAGE)
        return;
   #ifdef __SANITIZE_ADDRESS__
    // Heap memory under the address checker, so a read past the end is caught.
    bytes = static_cast<char*> (std::malloc (size));
    used = bytes != nullptr ? size : 0;
   #else
    const std::size_t pages = (size + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const std::size_t length = pages + LARGE_PAGE;
    void* m = ::mmap (nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return;
    mapping = m;
    mappingSize = length;
    const auto start = (reinterpret_cast<std::uintptr_t> (m) + LARGE_PAGE - 1) & ~(std::uintptr_t) (LARGE_PAGE - 1);
    bytes = reinterpret_cast<char*> (start);
    used = size;
   #ifdef MADV_HUGEPAGE
    // Only advice: without large pages the buffer works the same, page by page.
    ::madvise (bytes, pages, MADV_HUGEPAGE);
   #endif
   #endif
}

LargeBuffer::~LargeBuffer() { release(); }

void LargeBuffer::release() noexcept
{
    if (mapping != nullptr)
        ::munmap (mapping, mappingSize);
   #ifdef __SANITIZE_ADDRESS__
    std::free (bytes);
   #endif
    mapping = nullptr;
    mappingSize = 0;
    bytes = nullptr;
    used = 0;
}
}
