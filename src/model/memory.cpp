#include "model/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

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
    static constexpr std::size_t kClasses = std::bit_width(kKeptBlock);

    static std::size_t rounded(std::size_t bytes) {
        if (bytes > (SIZE_MAX >> 1)) throw std::bad_alloc();
        return std::bit_ceil(bytes == 0 ? std::size_t{1} : bytes);
    }

    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        const std::size_t size = rounded(bytes);
#ifndef FORVELA_KEEP_NO_BLOCKS
        if (size <= kKeptBlock && alignment <= alignof(std::max_align_t))
            if (void* kept = kept_[std::bit_width(size) - 1].exchange(nullptr, std::memory_order_acquire))
                return kept;
#endif
        return ::operator new(size, std::align_val_t{alignment});
    }

    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
        const std::size_t size = rounded(bytes);
#ifndef FORVELA_KEEP_NO_BLOCKS
        if (size <= kKeptBlock && alignment <= alignof(std::max_align_t)) {
            void* none = nullptr;
            if (kept_[std::bit_width(size) - 1].compare_exchange_strong(none, block,
                                                                        std::memory_order_release))
                return;
        }
#endif
        ::operator delete(block, size, std::align_val_t{alignment});
    }

    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    std::atomic<void*> kept_[kClasses] = {};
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
    if (!block) return;
    if (bytes <= kMaxCellBytes)
        free_cell(block, bytes == 0 ? 1 : bytes);
    else
        std::free(block);
}

}  // namespace forvela
