#include "model/side_stack.hpp"

#include "model/depth_guard.hpp"

#ifdef FORVELA_HAVE_UCONTEXT

#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <exception>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define FORVELA_FIBER_ANNOTATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FORVELA_FIBER_ANNOTATIONS 1
#endif
#endif

#ifdef FORVELA_FIBER_ANNOTATIONS
#include <sanitizer/common_interface_defs.h>
#endif

namespace forvela {

namespace {

constexpr std::size_t kPage = 4096;

static_assert(sizeof(void*) == sizeof(std::uint64_t), "the side stack's entry takes a pointer in two halves");

// The two sides of the call. The sanitizer is told of every change of stack,
// so that it keeps each stack's frames (and fake frames) apart.
struct Switch {
    ucontext_t caller;
    ucontext_t side;
    void (*body)(void*);
    void* context;
    std::exception_ptr failure;
#ifdef FORVELA_FIBER_ANNOTATIONS
    void* caller_fake_stack = nullptr;
    const void* caller_bottom = nullptr;
    std::size_t caller_size = 0;
#endif
};

// The side stack's first frame: it catches whatever the body throws, as no
// exception may unwind past it, and goes back to the caller, never returning.
void enter(unsigned high, unsigned low) {
    // makecontext passes int arguments only: the pointer comes in two halves.
    auto* s =
        reinterpret_cast<Switch*>((std::uint64_t{high} << 32) | low);  // NOLINT(performance-no-int-to-ptr)
#ifdef FORVELA_FIBER_ANNOTATIONS
    __sanitizer_finish_switch_fiber(nullptr, &s->caller_bottom, &s->caller_size);
#endif
    try {
        s->body(s->context);
    } catch (...) {
        s->failure = std::current_exception();
    }
#ifdef FORVELA_FIBER_ANNOTATIONS
    __sanitizer_start_switch_fiber(nullptr, s->caller_bottom, s->caller_size);
#endif
    swapcontext(&s->side, &s->caller);
    __builtin_unreachable();
}

// The mapping of the stack, unmapped when the call is over.
class Mapping {
public:
    explicit Mapping(std::size_t bytes) : bytes_(bytes) {
        block_ = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (block_ == MAP_FAILED) throw std::bad_alloc();
    }
    ~Mapping() { munmap(block_, bytes_); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    char* bytes() const { return static_cast<char*>(block_); }

private:
    void* block_;
    std::size_t bytes_;
};

}  // namespace

void run_on_side_stack(std::size_t size, void (*body)(void*), void* context) {
    size = (size + kPage - 1) & ~(kPage - 1);
    const Mapping mapping(kPage + size);
    // The guard page: an overflow faults rather than writing over a neighbour.
    if (mprotect(mapping.bytes(), kPage, PROT_NONE) != 0) throw std::bad_alloc();
    char* const low = mapping.bytes() + kPage;

    Switch s{};
    s.body = body;
    s.context = context;
    if (getcontext(&s.side) != 0) throw std::bad_alloc();
    s.side.uc_stack.ss_sp = low;
    s.side.uc_stack.ss_size = size;
    s.side.uc_link = nullptr;
    const auto self = reinterpret_cast<std::uint64_t>(&s);
    makecontext(&s.side, reinterpret_cast<void (*)()>(&enter), 2, static_cast<unsigned>(self >> 32),
                static_cast<unsigned>(self));

    // The walks on the side stack meet its floor; the caller's comes back
    // with the caller's stack.
    DepthGuard::State& walks = DepthGuard::thread_state();
    const std::uintptr_t floor = walks.floor;
    const bool grows = walks.grows;
    walks.floor = stack_limit::floor_of(reinterpret_cast<std::uintptr_t>(low), size);
    walks.grows = false;
#ifdef FORVELA_FIBER_ANNOTATIONS
    __sanitizer_start_switch_fiber(&s.caller_fake_stack, low, size);
#endif
    const int switched = swapcontext(&s.caller, &s.side);
#ifdef FORVELA_FIBER_ANNOTATIONS
    __sanitizer_finish_switch_fiber(s.caller_fake_stack, nullptr, nullptr);
#endif
    walks.floor = floor;
    walks.grows = grows;
    if (switched != 0) throw std::bad_alloc();
    if (s.failure) std::rethrow_exception(s.failure);
}

}  // namespace forvela

#else

namespace forvela {

void run_on_side_stack(std::size_t /*size*/, void (* /*body*/)(void*), void* /*context*/) {
    // No stack to switch to: the caller's is what there is.
    throw DepthExceeded{};
}

}  // namespace forvela

#endif
