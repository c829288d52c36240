#include "model/depth_guard.hpp"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>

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

std::uintptr_t frame() noexcept { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

// The stack size limit now in force, whole pages; SIZE_MAX where it is
// infinite or cannot be read.
std::size_t stack_size_limit() noexcept {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<std::size_t>(limit.rlim_cur) & ~(kPage - 1);
}

// The one test of the main thread's stack: its top where this frame lies on
// it, read without a file descriptor (the kernel puts the program's file
// name last on the stack, one null pointer below its top), and 0 where the
// frame lies elsewhere: on any thread but the process's first, and in a
// child forked from such a thread, which is the child's only thread (its id
// the process's) but runs on the forking thread's stack.
std::uintptr_t main_stack_top() noexcept {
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

// The main thread's stack under `top`, worked out without a file descriptor
// (the C library reads /proc/self/maps for it): the kernel lets the stack
// grow down to its size limit below its top. False where the limit is
// infinite, or reaches past the top, which is as good as infinite.
bool main_stack_within_limit(std::uintptr_t top, std::uintptr_t& low, std::size_t& size) noexcept {
    size = stack_size_limit();
    if (size >= top) return false;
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
// below it, where the address space has room: a block reaching down there
// is written a byte a page, from the top down, as the kernel maps a stack
// that grows. Returns the lowest page written, within a page of `target`;
// 0 where the pages do not fit in the address space.
[[gnu::noinline]] std::uintptr_t write_down_to(std::uintptr_t target) noexcept {
    // This frame's own room, of which the block's start may fall short.
    const std::uintptr_t here = frame();
    if (here <= target + 2 * kPage) return here & ~(kPage - 1);
    const std::size_t bytes = here - target - kPage;
    // The room asked for elsewhere first, as the growth of the stack is
    // counted against a cap on the address space too.
    void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) return 0;
    munmap(room, bytes);
    auto* block = static_cast<volatile char*>(__builtin_alloca(bytes));
    for (std::size_t at = bytes; at > kPage; at -= kPage) block[at - 1] = 0;
    block[0] = 0;
    return reinterpret_cast<std::uintptr_t>(block) & ~(kPage - 1);
}

// Has the main thread's stack mapped down to `target`, a page below this
// frame. Returns the lowest page mapped, `target` or within a page above it,
// or 0 where the kernel refuses. The kernel grows the stack as it is reached,
// within the size limit, the cap on the address space and the room left
// below it; a frame that reaches past what it grants takes SIGSEGV. So the
// kernel is asked through a system call that writes there, for which it
// grows the stack alike, and fails with EFAULT where it refuses. A stack
// that the kernel does not grow fails the call too: a tool that runs the
// program (valgrind) maps the main thread's as its frames fault, and there
// the pages are written as a frame would.
std::uintptr_t map_down_to(std::uintptr_t target) noexcept {
    // Any call that writes a few bytes and does nothing else: the clock's time.
    auto* at = reinterpret_cast<timespec*>(target);  // NOLINT(performance-no-int-to-ptr)
    if (syscall(SYS_clock_gettime, CLOCK_MONOTONIC, at) == 0) return target;
    return write_down_to(target);
}

}  // namespace

std::uintptr_t floor_of(std::uintptr_t low, std::size_t size) noexcept {
    std::size_t margin = std::clamp<std::size_t>(size / 4, std::size_t{32} * 1024, std::size_t{256} * 1024);
    return low + margin;
}

bool read_bounds(WalkState& state) noexcept {
    state.grows = false;
    const std::uintptr_t top = main_stack_top();
    std::uintptr_t low = 0;
    std::size_t size = 0;
    pthread_attr_t attr;
    int failure = pthread_getattr_np(pthread_self(), &attr);
    if (failure == 0) {
        void* bottom = nullptr;
        failure = pthread_attr_getstack(&attr, &bottom, &size);
        pthread_attr_destroy(&attr);
        low = reinterpret_cast<std::uintptr_t>(bottom);
        if (failure == 0 && (size == 0 || low == 0)) failure = EINVAL;
    }
    if (failure != 0 && top != 0 && main_stack_within_limit(top, low, size)) failure = 0;
    if (failure != 0) {
        // Unknown for now (no descriptor or no memory to spare): a small
        // stack below this frame, marked provisional. On the main thread's
        // stack, which the kernel maps as it is reached, it is had mapped
        // first; where it cannot be, the floor lies at the top, and no walk
        // starts until the next reading.
        const std::uintptr_t here = frame() & ~(kPage - 1);
        const std::uintptr_t assumed = here - std::min<std::uintptr_t>(here, kAssumedStack);
        std::uintptr_t floor = floor_of(assumed, kAssumedStack);
        if (top != 0 && map_down_to(assumed) == 0) floor = top;
        state.floor = (floor & ~kProvisional) | kProvisional;
        return failure != ENOMEM;
    }
    state.floor = floor_of(low, size);
    if (top == 0) return true;
    // The main thread's: its floor follows the pages the walks have mapped
    // from this frame down.
    main_stack = {top, low, frame() & ~(kPage - 1)};
    state.grows = true;
    state.floor = main_stack.mapped + (state.floor - low);
    deepen(state, frame());
    return true;
}

bool prepare_thread() noexcept {
    WalkState& state = DepthGuard::thread_state();
    return (state.floor & kProvisional) == 0 || read_bounds(state);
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
    if (target < stack.mapped) {
        // Where the kernel refuses the pages, the walk goes no deeper.
        const std::uintptr_t reached = map_down_to(target);
        if (reached == 0) return false;
        stack.mapped = std::min(stack.mapped, reached);
    }
    state.floor = stack.mapped + margin;
    return true;
}

}  // namespace forvela::stack_limit
