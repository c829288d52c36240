#include "lib/exit_watch.hpp"

#include <unistd.h>

#include "model/cell_memory.hpp"

namespace forvela::py {

bool holds_interpreter() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    if (!Py_IsFinalizing()) return true;
#else
    if (!_Py_IsFinalizing()) return true;
#endif
    // While it exits, the thread that ends it holds the lock, and a thread
    // ended by force holds no thread state of its own (the current one, where
    // the interpreter keeps one for the process, is the exiting thread's).
    const PyThreadState* current = _PyThreadState_UncheckedGet();
    return current != nullptr && current->thread_id == PyThread_get_thread_ident();
}

void watch_exit_for_this_thread() noexcept {
    // The process's first thread has the process's id, in a forked child too.
    if (gettid() != getpid()) cell_access_check.store(&holds_interpreter, std::memory_order_relaxed);
}

void drop_reference_slow(PyObject* obj) noexcept {
    if (!may_touch_cells()) return;
    if (Py_REFCNT(obj) != 1) {
        Py_DECREF(obj);
        return;
    }
    // The deallocation may run any Python code, inside which the exit may
    // end this thread by force (the one exception that can come out of it);
    // no unwinding may leave a destructor, so the thread stops here for
    // good, and the exit ends it.
    try {
        Py_DECREF(obj);
    } catch (...) {
        for (;;) pause();
    }
}

}  // namespace forvela::py
