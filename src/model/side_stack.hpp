// A call on a stack of its own, on the calling thread: for work that needs
// more stack than the thread has left. No thread is started, so nothing is
// set up for one: the thread's locals, its signal mask and its state of C++
// exceptions are the caller's (the C library makes a new thread's dynamic
// thread-local data on first use, and ends the process where it cannot).
#pragma once

#include <cstddef>

namespace forvela {

// Runs `body(context)` on a stack of `size` bytes, mapped for the call with a
// guard page below it and unmapped after, the depth guard's floor following
// the stack. Throws std::bad_alloc where the stack cannot be had; what the
// body throws is thrown on from here. Where the C library has no ucontext
// calls to switch stacks with (FORVELA_HAVE_UCONTEXT unset: musl, macOS),
// there is no such stack: the body does not run, and DepthExceeded is thrown
// as the caller's stack ran short.
void run_on_side_stack(std::size_t size, void (*body)(void*), void* context);

template <class F>
void run_on_side_stack(std::size_t size, F& f) {
    run_on_side_stack(size, [](void* p) { (*static_cast<F*>(p))(); }, &f);
}

}  // namespace forvela
