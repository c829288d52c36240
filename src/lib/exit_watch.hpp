// The interpreter's exit, as the module's threads meet it. An exiting
// interpreter ends every other thread that asks for its lock by unwinding
// the thread's stack by force (abi::__forced_unwind), through whatever call
// of the module the thread is in. Such a thread holds no thread state: what
// its unwinding drops (references, cells, blocks of the cell slabs) is the
// interpreter's and the exiting thread's, and is left as it is, a leak at
// the end of the process, never a race or a call of the C API without a
// thread state.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace forvela::py {

// Whether this thread may change what the interpreter lock guards (the
// reference counts of Python objects, the cells of the model) and call the
// C API: always, but while the interpreter exits, where only a thread that
// holds a thread state of its own may.
bool holds_interpreter() noexcept;

// Has the releases of every thread ask holds_interpreter from now on, where
// the calling thread, entering the module for the first time, may be one
// that the exit ends by force: any thread but the process's first, which
// runs the exit. A program whose module calls all come from its first
// thread pays nothing for the watch.
void watch_exit_for_this_thread() noexcept;

// Drops a reference: the one release of the module's references once the
// watch is on, and of a last reference always (see drop_reference).
void drop_reference_slow(PyObject* obj) noexcept;

}  // namespace forvela::py
