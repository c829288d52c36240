#include "model/depth_guard.hpp"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace forvela::stack_limit {

namespace {

constexpr std::uintptr_t kPage = 4096;

// The stack assumed below the caller's frame where the bounds cannot be read:
// the least that a thread of the interpreter is commonly given.
constexpr std::size_t kAssumedStack = std::size_t{256} * 1024;

std::uintptr_t frame() noexcept { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

// The main thread's stack, read without a file descriptor (the C library
// reads /proc/self/maps for it): the kernel puts the program's file name last
// on the stack, one null pointer below its top, and lets the stack grow down
// to its size limit below the top. False where the limit is infinite.
bool main_thread_stack(std::uintptr_t& low, std::size_t& size) noexcept {
    if (getpid() != gettid()) return false;
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    // The auxiliary vector holds the name's address as a number.
    const auto* name =
        reinterpret_cast<const char*>(getauxval(AT_EXECFN));  // NOLINT(performance-no-int-to-ptr)
    if (!name) return false;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void*);
    const std::uintptr_t top = (end + kPage - 1) & ~(kPage - 1);
    size = static_cast<std::size_t>(limit.rlim_cur) & ~(kPage - 1);
    const std::uintptr_t here = frame();
    // This frame lies on that stack, or the reading is not to be trusted.
    if (here >= top || top - here >= size) return false;
    low = top - size;
    return true;
}

}  // namespace

std::uintptr_t floor_of(std::uintptr_t low, std::size_t size) noexcept {
    std::size_t margin = std::clamp<std::size_t>(size / 4, std::size_t{32} * 1024, std::size_t{256} * 1024);
    return low + margin;
}

std::uintptr_t floor_of_this_thread() noexcept {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        const int rc = pthread_attr_getstack(&attr, &low, &size);
        pthread_attr_destroy(&attr);
        if (rc == 0 && low && size != 0) return floor_of(reinterpret_cast<std::uintptr_t>(low), size);
    }
    std::uintptr_t low = 0;
    std::size_t size = 0;
    if (main_thread_stack(low, size)) return floor_of(low, size);
    // Unknown for now (no descriptor or no memory to spare): a small stack
    // below this frame, marked provisional.
    const std::uintptr_t here = frame() & ~(kPage - 1);
    return (floor_of(here - std::min<std::uintptr_t>(here, kAssumedStack), kAssumedStack) & ~kProvisional) |
           kProvisional;
}

}  // namespace forvela::stack_limit
