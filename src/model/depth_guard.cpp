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

// The room kept between the main thread's size limit and the lowest page the
// walks have it mapped down to: a signal that arrives while a walk or the
// mapping reaches down there has its frame (a few KiB with the vector
// registers) and its handler's (the dynamic linker's resolver saves them
// again) pushed below, where the kernel grows the stack only within the
// limit.
constexpr std::uintptr_t kSignalRoom = std::uintptr_t{64} * 1024;

// How far below the main thread's top the bounds the C library gives it may
// end: it ends them at the page above the program's arguments, environment
// and auxiliary vector, which the kernel holds to a few MiB, while any
// thread's stack is mapped a hundred MiB or more below the top.
constexpr std::uintptr_t kArgumentRoom = std::uintptr_t{16} << 20;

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
// below its top. 0 where it is not to be found, or where this frame is not
// on that stack: on any thread but the process's first, and in a child forked
// from such a thread, which is the child's only thread (its id the process's)
// but runs on the forking thread's stack.
std::uintptr_t main_thread_top() noexcept {
    if (getpid() != gettid()) return 0;
    // The auxiliary vector holds the name's address as a number.
    const auto* name =
        reinterpret_cast<const char*>(getauxval(AT_EXECFN));  // NOLINT(performance-no-int-to-ptr)
    if (!name) return 0;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void*);
    const std::uintptr_t top = (end + kPage - 1) & ~(kPage - 1);
    // This frame lies below it, or the reading is not to be trusted.
    const std::uintptr_t here = frame();
    if (here >= top) return 0;
    // The C library keeps a thread's descriptor at the top of the thread's
    // own stack, and the main thread's elsewhere: one lying between this
    // frame and that top says the frame is on a thread's stack.
    const auto self = reinterpret_cast<std::uintptr_t>(pthread_self());
    return self > here && self < top ? 0 : top;
}

// The main thread's stack, read without a file descriptor (the C library
// reads /proc/self/maps for it): the kernel lets the stack grow down to its
// size limit below its top (as `main_thread_top` gives it, or 0). False where
// the limit is infinite.
bool main_thread_stack(std::uintptr_t top, std::uintptr_t& low, std::size_t& size) noexcept {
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
    const std::uintptr_t top = main_thread_top();
    bool main = false;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* bottom = nullptr;
        const int rc = pthread_attr_getstack(&attr, &bottom, &size);
        pthread_attr_destroy(&attr);
        low = rc == 0 && size != 0 ? reinterpret_cast<std::uintptr_t>(bottom) : 0;
    }
    if (low != 0) {
        // The main thread's bounds end just under its top; in a child forked
        // from a thread, the C library gives the forking thread's.
        main = top != 0 && low + size <= top && top - (low + size) <= kArgumentRoom;
    } else if (main_thread_stack(top, low, size)) {
        main = true;
    } else {
        // Unknown for now (no descriptor or no memory to spare): a small
        // stack below this frame, marked provisional.
        const std::uintptr_t here = frame() & ~(kPage - 1);
        state.floor =
            (floor_of(here - std::min<std::uintptr_t>(here, kAssumedStack), kAssumedStack) & ~kProvisional) |
            kProvisional;
        return;
    }
    state.floor = floor_of(low, size);
    if (!main) return;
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
    // Pages not yet mapped are had down to a room above the limit, kept for
    // a signal's frame.
    const std::uintptr_t low = std::min(stack.mapped, allowed + kSignalRoom);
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
