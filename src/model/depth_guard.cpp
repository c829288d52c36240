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

// How much further than its margin a walk going deeper than any before has
// the main thread's stack mapped, so that the limit is read again once per
// step of this size.
constexpr std::uintptr_t kDeepenStep = std::uintptr_t{64} * 1024;

std::uintptr_t frame() noexcept { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

// The stack size limit now in force, whole pages; SIZE_MAX where it is
// infinite or cannot be read.
std::size_t stack_size_limit() noexcept {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<std::size_t>(limit.rlim_cur) & ~(kPage - 1);
}

// The top of the main thread's stack, read without a file descriptor: the
// kernel puts the program's file name last on the stack, one null pointer
// below its top. 0 on any other thread, or where it is not to be found.
std::uintptr_t main_thread_top() noexcept {
    if (getpid() != gettid()) return 0;
    // The auxiliary vector holds the name's address as a number.
    const auto* name =
        reinterpret_cast<const char*>(getauxval(AT_EXECFN));  // NOLINT(performance-no-int-to-ptr)
    if (!name) return 0;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void*);
    const std::uintptr_t top = (end + kPage - 1) & ~(kPage - 1);
    // This frame lies below it, or the reading is not to be trusted.
    return frame() < top ? top : 0;
}

// The main thread's stack, read without a file descriptor (the C library
// reads /proc/self/maps for it): the kernel lets the stack grow down to its
// size limit below its top. False where the limit is infinite.
bool main_thread_stack(std::uintptr_t& low, std::size_t& size) noexcept {
    const std::uintptr_t top = main_thread_top();
    size = stack_size_limit();
    if (top == 0 || size == SIZE_MAX) return false;
    // This frame lies on that stack, or the reading is not to be trusted.
    if (top - frame() >= size) return false;
    low = top - size;
    return true;
}

// The main thread's stack: its top, the lowest page its first reading let it
// reach, and the lowest page the walks have had mapped. Only the main thread
// touches it.
struct MainStack {
    std::uintptr_t top = 0;
    std::uintptr_t low = 0;
    std::uintptr_t mapped = 0;
};
MainStack main_stack;

// Has the stack mapped down to near `target`, below this frame, and never
// below it: a block reaching down there is written a byte a page, from the
// top down, as the kernel maps a stack that grows. Returns the lowest page
// written, within a page of `target`.
[[gnu::noinline]] std::uintptr_t map_down_to(std::uintptr_t target) noexcept {
    // This frame's own room, of which the block's start may fall short.
    const std::uintptr_t here = frame();
    if (here <= target + 2 * kPage) return here & ~(kPage - 1);
    const std::size_t bytes = here - target - kPage;
    auto* block = static_cast<volatile char*>(__builtin_alloca(bytes));
    for (std::size_t at = bytes; at > kPage; at -= kPage) block[at - 1] = 0;
    block[0] = 0;
    return reinterpret_cast<std::uintptr_t>(block) & ~(kPage - 1);
}

}  // namespace

std::uintptr_t floor_of(std::uintptr_t low, std::size_t size) noexcept {
    std::size_t margin = std::clamp<std::size_t>(size / 4, std::size_t{32} * 1024, std::size_t{256} * 1024);
    return low + margin;
}

void read_bounds(WalkState& state) noexcept {
    state.grows = false;
    std::uintptr_t low = 0;
    std::size_t size = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* bottom = nullptr;
        const int rc = pthread_attr_getstack(&attr, &bottom, &size);
        pthread_attr_destroy(&attr);
        low = rc == 0 && size != 0 ? reinterpret_cast<std::uintptr_t>(bottom) : 0;
    }
    if (low == 0 && !main_thread_stack(low, size)) {
        // Unknown for now (no descriptor or no memory to spare): a small
        // stack below this frame, marked provisional.
        const std::uintptr_t here = frame() & ~(kPage - 1);
        state.floor =
            (floor_of(here - std::min<std::uintptr_t>(here, kAssumedStack), kAssumedStack) & ~kProvisional) |
            kProvisional;
        return;
    }
    state.floor = floor_of(low, size);
    const std::uintptr_t top = main_thread_top();
    if (top == 0 || top <= low) return;
    // The main thread's: its floor follows the pages the walks have mapped
    // from this frame down.
    main_stack = {top, low, frame() & ~(kPage - 1)};
    state.grows = true;
    state.floor = main_stack.mapped + (state.floor - low);
    deepen(state, frame());
}

bool deepen(WalkState& state, std::uintptr_t here) noexcept {
    if (!state.grows) return false;
    MainStack& stack = main_stack;
    // The limit now in force, never lower than the first reading found room
    // for; the pages once mapped stay usable whatever it is.
    const std::size_t limit = stack_size_limit();
    const std::uintptr_t allowed = limit < stack.top - stack.low ? stack.top - limit : stack.low;
    const std::uintptr_t low = std::min(stack.mapped, allowed);
    const std::uintptr_t floor = floor_of(low, stack.top - low);
    if (here < floor) return false;
    const std::uintptr_t margin = floor - low;
    const std::uintptr_t target =
        std::max(low, (here - margin - std::min(here - margin, kDeepenStep)) & ~(kPage - 1));
    if (target < stack.mapped) stack.mapped = std::max(target, std::min(stack.mapped, map_down_to(target)));
    state.floor = stack.mapped + margin;
    return true;
}

}  // namespace forvela::stack_limit
