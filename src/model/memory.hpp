// Whether a request for memory can be met at all: sizes read from users' data
// are checked against the machine's physical memory before anything is
// allocated, so a hopeless request fails at once instead of exhausting the
// machine (or aborting under a sanitizer's allocator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <vector>

namespace forvela {

bool fits_in_memory(std::uint64_t count, std::size_t bytes_each);

// Asks the system to back the pages of a block of several megabytes with
// large pages where it can: a large buffer is then first written with a
// few faults instead of one per page. A hint only; nothing else changes.
void prefer_large_pages(void* block, std::size_t size) noexcept;

// Memory for arrays that may grow large: a block of several megabytes is
// aligned to large pages and asks for them (`prefer_large_pages`), a short
// one comes from the slabs of the cells, any other is plain. Each is given
// back with `free_large` and the size it was asked for; a failure throws
// std::bad_alloc.
void* allocate_large(std::size_t bytes);
void free_large(void* block, std::size_t bytes) noexcept;

template <class T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocate_large(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { free_large(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept {
        return true;
    }
};

// The memory under the arenas of the walks (a `monotonic_buffer_resource`
// each, which asks for blocks half as large again as the one before): every
// block the size asked, in whole cache lines, of which one on each rung of
// a ladder of quarter steps between powers of two, up to kKeptBlock, is kept
// when given back, for the next walk on any thread, so a walk made again and
// again reuses its pages instead of faulting in fresh ones (the system
// allocator hands back the top of its heap when a large block is freed).
// The blocks of one arena take a rung each; a block given back to a rung
// that holds one is freed. It keeps under 7 * kKeptBlock bytes in all, about
// 5 MiB after walks whose arenas reached the top rung.
std::pmr::memory_resource* walk_memory() noexcept;
inline constexpr std::size_t kKeptBlock = std::size_t{2} << 20;

// A vector whose storage may take large pages.
template <class T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;

}  // namespace forvela
