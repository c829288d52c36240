// The one depth guard that every recursive walk over model values shares:
// equality, hashing, printing and every analysis. A walk throws DepthExceeded
// (which the call boundary turns into RecursionError) when the C stack that
// is left to the calling thread falls below a safe margin, whatever the
// thread's stack size, or when it nests deeper than a fixed upper bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

namespace forvela {

struct DepthExceeded final : std::exception {
    const char* what() const noexcept override { return "maximum expression depth exceeded"; }
};

namespace stack_limit {

// The lowest address the walks on a stack of `size` bytes from `low` may
// reach: the low end plus a margin kept free for the frames of the boundary,
// the interpreter raising RecursionError and sanitizer runtimes (a quarter of
// the stack, between 32 KiB and 256 KiB).
std::uintptr_t floor_of(std::uintptr_t low, std::size_t size) noexcept;

// A floor with this bit set is provisional: the bounds could not be read (no
// descriptor free, or no memory), so it assumes a small stack below the frame
// that asked, and the next walk reads the bounds again.
inline constexpr std::uintptr_t kProvisional = 1;

// The walks of one thread, in one block, so that a guard looks it up once.
struct WalkState {
    int depth = 0;
    int limit;
    // Provisional until read; the stack grows downwards on every platform we
    // build for.
    std::uintptr_t floor = kProvisional;
    // Whether the stack is the main thread's, which the kernel maps as it is
    // reached, up to a size limit that the program may lower at any time.
    // Its floor then lies a margin above the lowest page the walks have had
    // mapped, which stays usable whatever the limit, and a walk that goes
    // below it reads the limit again (`deepen`).
    bool grows = false;
};

// Reads this thread's bounds into `state`: its floor, never 0, and whether
// its stack grows. Where the bounds cannot be read, the main thread's are
// worked out from its size limit, and otherwise the floor is provisional.
// False where they could not be read for want of memory.
bool read_bounds(WalkState& state) noexcept;

// Reads this thread's bounds into its walk state, where they were not read
// yet or only provisionally: at the thread's first entry into the module,
// once memory is known to be there, since the C library asks for memory to
// read a thread's bounds, and a thread that walks without them can only
// assume them. False where they could not be read for want of memory (the
// floor stays provisional).
bool prepare_thread() noexcept;

// For a frame at `here` below the floor of a stack that grows: where the size
// limit now in force leaves a margin below `here` and the kernel grants the
// pages, has the stack mapped down to there, lowers the floor past `here` and
// returns true. False where it does not, or where the stack does not grow.
bool deepen(WalkState& state, std::uintptr_t here) noexcept;

}  // namespace stack_limit

class DepthGuard {
public:
    // Nesting levels allowed to one walk on one thread, whatever the stack:
    // deep enough for any real model (sums and products are flat vectors).
    static constexpr int kLimit = 6000;

    using State = stack_limit::WalkState;

    // This thread's walks, for a walk that takes many guards to look up once
    // and hand to each (`DepthGuard(state)`), on this thread only.
    static State& thread_state() noexcept { return this_thread; }

    DepthGuard() : DepthGuard(this_thread) {}
    explicit DepthGuard(State& state) : state_(state) {
        if (++state_.depth > state_.limit || below_floor(state_)) {
            --state_.depth;
            throw DepthExceeded{};
        }
    }
    ~DepthGuard() { --state_.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    static bool below_floor(State& s) noexcept {
        // Read on the thread's first guard, and again on the first level of
        // each walk while provisional.
        if (s.floor & stack_limit::kProvisional) [[unlikely]] {
            if (s.floor == stack_limit::kProvisional || s.depth == 1) stack_limit::read_bounds(s);
        }
        // The frame, not a local: under AddressSanitizer's detection of use
        // after return, locals live on a heap-allocated fake stack.
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        return here < s.floor && !stack_limit::deepen(s, here);
    }

    friend class DepthAllowance;
    static inline thread_local State this_thread{0, kLimit, stack_limit::kProvisional, false};
    State& state_;
};

// Raises this thread's nesting limit by a few levels while it lives: for a
// reader whose walk spends a few more levels on a tree than the walk that
// wrote it, so that whatever was written reads back. The stack floor holds
// as before.
class DepthAllowance {
public:
    explicit DepthAllowance(int extra) noexcept : extra_(extra) { DepthGuard::this_thread.limit += extra; }
    ~DepthAllowance() { DepthGuard::this_thread.limit -= extra_; }
    DepthAllowance(const DepthAllowance&) = delete;
    DepthAllowance& operator=(const DepthAllowance&) = delete;

private:
    int extra_;
};

}  // namespace forvela
