// Small owning handle for Python references and the result type of the
// Python layer.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <utility>

#include "model/cell_memory.hpp"
#include "model/error.hpp"

namespace forvela::py {

// Drops a reference. A last one, whose deallocation may run any Python
// code, and any once the interpreter's exit is watched, go through
// drop_reference_slow (exit_watch.hpp); the others are an inline decrement.
void drop_reference_slow(PyObject* obj) noexcept;

[[gnu::always_inline]] inline void drop_reference(PyObject* obj) noexcept {
    if (cell_access_check.load(std::memory_order_relaxed) == nullptr && Py_REFCNT(obj) != 1) [[likely]] {
        Py_DECREF(obj);
        return;
    }
    drop_reference_slow(obj);
}

class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* owned) : p_(owned) {}
    static Ref borrowed(PyObject* p) {
        Py_XINCREF(p);
        return Ref(p);
    }
    Ref(const Ref& o) : p_(o.p_) { Py_XINCREF(p_); }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    [[gnu::always_inline]] ~Ref() {
        if (p_) drop_reference(p_);
    }

    PyObject* get() const { return p_; }
    PyObject* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;
};

using PyResult = Result<Ref>;

// The interpreter already holds the exception of this failure.
inline std::unexpected<Error> pending() { return fail(ErrorKind::PythonPending, std::string()); }

inline PyResult checked(PyObject* p) {
    if (!p) return pending();
    return Ref(p);
}

inline PyResult none() { return Ref::borrowed(Py_None); }
inline PyResult not_implemented() { return Ref::borrowed(Py_NotImplemented); }
PyResult str_result(const std::string& s);

// The name of an object's type as `__qualname__` gives it.
std::string type_qualname(PyObject* obj);

// Fetches and clears the pending exception, giving "TypeName: message".
std::string take_pending_description();

// Whether the pending exception must leave a conversion that would otherwise
// drop it and try its next form: anything that is not an instance of
// Exception (KeyboardInterrupt, SystemExit, GeneratorExit, the
// internal-failure exception), and MemoryError and RecursionError, which say
// the interpreter ran out of room, not that the object is of another form.
// False when nothing is pending.
bool pending_must_propagate();

// A conversion that tries its next form drops the pending exception through
// this: it clears it and returns success, unless pending_must_propagate(),
// when the exception stays pending and comes back as the pending error.
Result<void> discard_pending();

// Whether an error of a conversion attempt must propagate instead of letting
// the next form be tried (an exception that discard_pending kept).
inline bool must_propagate(const Error& e) { return e.kind == ErrorKind::PythonPending; }

}  // namespace forvela::py
