#include "model/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <new>

#include "model/cell_memory.hpp"

namespace forvela {

bool fits_in_memory(std::uint64_t count, std::size_t bytes_each) {
    static const std::uint64_t physical = [] {
        long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
        return pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page)
                                     : UINT64_MAX;
    }();
    return bytes_each == 0 || count <= physical / bytes_each;
}

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

void prefer_large_pages(void* block, std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
    if (size < 2 * kLargePage) return;
    // The whole large pages inside the block.
    char* start = static_cast<char*>(block);
    const std::size_t skip = (kLargePage - reinterpret_cast<std::uintptr_t>(start) % kLargePage) % kLargePage;
    if (size <= skip) return;
    const std::size_t whole = (size - skip) & ~(kLargePage - 1);
    if (whole != 0) madvise(start + skip, whole, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

void* allocate_large(std::size_t bytes) {
    // A short array (the tables of a small message, the first steps of any
    // growing one) comes from the slabs of the cells, with none of the
    // system allocator's merging of small blocks.
    if (bytes <= kMaxCellBytes) return allocate_cell(bytes == 0 ? 1 : bytes);
    void* block = nullptr;
    if (bytes >= 2 * kLargePage) {
        if (bytes > SIZE_MAX - kLargePage) throw std::bad_alloc();
        const std::size_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
        block = std::aligned_alloc(kLargePage, rounded);
        if (block) prefer_large_pages(block, rounded);
    } else {
        block = std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (!block) throw std::bad_alloc();
    return block;
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define FORVELA_KEEP_NO_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FORVELA_KEEP_NO_BLOCKS 1
#endif
#endif

class WalkMemory final : public std::pmr::memory_resource {
    // A block is the size asked, in whole lines. Kept, it holds that size in
    // its first word.
    static std::size_t whole_lines(std::size_t bytes) {
        if (bytes > SIZE_MAX - kLine) throw std::bad_alloc();
        return bytes == 0 ? kLine : (bytes + kLine - 1) & ~(kLine - 1);
    }
    static constexpr std::size_t kLine = 64;

    // The rung of a size on a ladder of four steps from one power of two to
    // the next (2^k, 1.25 * 2^k, 1.5 * 2^k, 1.75 * 2^k, 2^(k+1)): an arena
    // grows its blocks by half each time, more than any step, so its blocks
    // take a rung each. kRungs where none is kept.
    static std::size_t rung(std::size_t size) {
        if (size > kKeptBlock) return kRungs;
        const auto octave = static_cast<std::size_t>(std::bit_width(size - 1)) - 1;
        const std::size_t step = (std::size_t{1} << octave) >> 2;
        return 4 * octave + (size - (std::size_t{1} << octave) - 1) / step;
    }
    static constexpr std::size_t kRungs = 4 * std::bit_width(kKeptBlock - 1);

    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        const std::size_t size = whole_lines(bytes);
#ifndef FORVELA_KEEP_NO_BLOCKS
        if (const std::size_t r = rung(size); r < kRungs && alignment <= alignof(std::max_align_t))
            if (void* kept = kept_[r].exchange(nullptr, std::memory_order_acquire)) {
                if (*static_cast<std::size_t*>(kept) >= size) return kept;
                // Too short for this arena's block of the rung.
                ::operator delete(kept, std::align_val_t{alignof(std::max_align_t)});
            }
#endif
        return ::operator new(size, std::align_val_t{std::max(alignment, alignof(std::max_align_t))});
    }

    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
#ifndef FORVELA_KEEP_NO_BLOCKS
        const std::size_t size = whole_lines(bytes);
        if (const std::size_t r = rung(size); r < kRungs && alignment <= alignof(std::max_align_t)) {
            *static_cast<std::size_t*>(block) = size;
            void* none = nullptr;
            if (kept_[r].compare_exchange_strong(none, block, std::memory_order_release)) return;
        }
#else
        (void)bytes;
#endif
        // Unsized: a kept block handed out again may be longer than asked.
        ::operator delete(block, std::align_val_t{std::max(alignment, alignof(std::max_align_t))});
    }

    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    std::atomic<void*> kept_[kRungs] = {};
};

}  // namespace

std::pmr::memory_resource* walk_memory() noexcept {
    // Never destroyed, so a walk during the process's exit still finds it;
    // what it keeps stays reachable until then.
    alignas(WalkMemory) static unsigned char storage[sizeof(WalkMemory)];
    static WalkMemory* const memory = ::new (storage) WalkMemory;
    return memory;
}

void free_large(void* block, std::size_t bytes) noexcept {
    // A thread that may not touch the cells (cell_memory.hpp) leaves its
    // blocks, the short ones of the cell slabs among them, to the process's
    // end.
    if (!block || !may_touch_cells()) return;
    if (bytes <= kMaxCellBytes)
        free_cell(block, bytes == 0 ? 1 : bytes);
    else
        std::free(block);
}

}  // namespace forvela
