/*
 * Holds the out-of-line parts of the call boundary: turning a C++ exception caught by `guarded`
 * into a Python exception, readying a thread before its first entry, binding call arguments to a
 * Signature, and small conversion helpers. Both parse_args forms build a Binder over the caller's
 * output span. They give it the positional arguments first, then each keyword, then call finish to
 * report missing required parameters, and the first failure stops the binding. argument_error
 * rewrites a conversion TypeError so that its text names the argument.
 */
#include "lib/boundary.hpp"
#include "model/result_macros.hpp"

#include "lib/exit_watch.hpp"
#include "model/memory.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include <exception>
#include <stdexcept>

namespace forvela::py {

// The bare `throw` rethrows the exception currently being handled, so this may only be called from
// inside a catch handler. Handlers are tried in order, so bad_alloc becomes MemoryError before the
// general std::exception handler can see it.
void raise_caught_exception() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const DepthExceeded& e) {
        PyErr_SetString(PyExc_RecursionError, e.what());
    } catch (const std::exception& e) {
        raise_internal_failure(e.what());
    } catch (...) {
        // A thrown object of a type not derived from std::exception has no what() text, so a fixed
        // message is used.
        raise_internal_failure("unknown internal failure");
    }
}

// ---- threads ----

namespace {

// More than the thread-local data of the C++ library and a larger table of
// the thread's thread-local blocks take, and more than the C library's
// per-thread cache keeps for one size, so that the block freed is there for
// any size of request.
constexpr std::size_t kThreadDataRoom = 4096;

}  // namespace

// Memory is probed before any per-thread state is made. If the probe fails, the thread is refused
// with MemoryError pending instead of letting the runtime end the process later.
bool prepare_thread() {
    void* room = std::malloc(kThreadDataRoom);
    asm volatile("" : "+r"(room));  // the block is asked for, not optimised away
    if (!room) {
        PyErr_NoMemory();
        return false;
    }
    // Released at once: the probe only shows that a block of this size could be had, and freeing
    // it leaves it with the allocator for the runtime's next request.
    std::free(room);
    // The stack's bounds, which the C library reads with memory of its own.
    if (!stack_limit::prepare_thread()) {
        PyErr_NoMemory();
        return false;
    }
    // A call the compiler must make (its result is used): it makes the state.
    void* globals = abi::__cxa_get_globals();
    asm volatile("" : : "r"(globals) : "memory");
    watch_exit_for_this_thread();
    // Set last, only after every step succeeded, so a failed preparation is tried again at the
    // thread's next entry through boundary.
    thread_prepared = true;
    return true;
}

namespace {

// Joins names the way the missing-argument message needs: {"a"} gives 'a', {"a","b"} gives 'a' and
// 'b', and {"a","b","c"} gives 'a', 'b', and 'c'. An empty list gives an empty string.
std::string quoted_list(const std::vector<const char*>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) {
            if (names.size() > 2) out += ",";
            out += " ";
            if (i + 1 == names.size()) out += "and ";
        }
        out += "'";
        out += names[i];
        out += "'";
    }
    return out;
}

// max counts the parameters before the first keyword-only one, and min is the position of the last
// required one among them. With (a required, b optional) and 3 given, the text reads "f() takes
// from 1 to 2 positional arguments but 3 were given".
Result<void> too_many_positional(const Signature& sig, Py_ssize_t given) {
    std::size_t max = 0, min = 0;
    for (const auto& p : sig.params) {
        if (p.keyword_only) break;
        ++max;
        if (p.required) min = max;
    }
    std::string msg = std::string(sig.callable) + "() takes ";
    if (min != max)
        msg += "from " + std::to_string(min) + " to " + std::to_string(max);
    else
        msg += std::to_string(max);
    msg += max == 1 && min == max ? " positional argument" : " positional arguments";
    msg += " but " + std::to_string(given) + (given == 1 ? " was given" : " were given");
    return fail(ErrorKind::TypeError, msg);
}

// Keyword matching and the missing-argument check shared by both forms.
class Binder {
public:
    // Every slot is cleared so that null means not yet bound: keyword relies on it to detect
    // duplicates and finish relies on it to detect missing arguments. out_ is indexed by parameter
    // position, so it needs at least as many slots as sig has params.
    Binder(const Signature& sig, std::span<PyObject*> out) : sig_(sig), out_(out) {
        for (auto& o : out_) o = nullptr;
    }

    // Excess positional arguments are rejected before any slot is written. The pointers are stored
    // borrowed, with no new references taken.
    Result<void> positional(PyObject* const* args, Py_ssize_t nargs) {
        std::size_t positional = 0;
        for (const auto& p : sig_.params) {
            if (p.keyword_only) break;
            ++positional;
        }
        if (static_cast<std::size_t>(nargs) > positional) return too_many_positional(sig_, nargs);
        for (Py_ssize_t i = 0; i < nargs; ++i) out_[static_cast<std::size_t>(i)] = args[i];
        return {};
    }

    // Any parameter, positional or keyword-only, can be matched by name. A name that matches a
    // slot already filled, whether positionally or by an earlier keyword, is a "multiple values"
    // error.
    Result<void> keyword(PyObject* key, PyObject* value) {
        if (!PyUnicode_Check(key))
            return fail(ErrorKind::TypeError, std::string(sig_.callable) + "() keywords must be strings");
        Py_ssize_t len = 0;
        const char* k = PyUnicode_AsUTF8AndSize(key, &len);
        // A failed UTF-8 conversion leaves its Python exception set, and pending() reports that
        // exception.
        if (!k) return pending();
        std::string_view name(k, static_cast<std::size_t>(len));
        for (std::size_t i = 0; i < sig_.params.size(); ++i) {
            if (name != sig_.params[i].name) continue;
            if (out_[i])
                return fail(ErrorKind::TypeError, std::string(sig_.callable) +
                                                      "() got multiple values for argument '" +
                                                      std::string(name) + "'");
            out_[i] = value;
            return {};
        }
        return fail(
            ErrorKind::TypeError,
            std::string(sig_.callable) + "() got an unexpected keyword argument '" + std::string(name) + "'");
    }

    // Missing positional parameters are reported first; keyword-only ones are reported only when
    // no positional one is missing. For example, if a and b are unbound the text is "f() missing 2
    // required positional arguments: 'a' and 'b'".
    Result<void> finish() {
        std::vector<const char*> positional, keyword;
        for (std::size_t i = 0; i < sig_.params.size(); ++i) {
            const auto& p = sig_.params[i];
            if (p.required && !out_[i]) (p.keyword_only ? keyword : positional).push_back(p.name);
        }
        auto missing = [&](const std::vector<const char*>& names, const char* what) {
            std::string msg = std::string(sig_.callable) + "() missing " + std::to_string(names.size()) +
                              " required " + what + (names.size() == 1 ? " argument: " : " arguments: ") +
                              quoted_list(names);
            return fail(ErrorKind::TypeError, msg);
        };
        if (!positional.empty()) return missing(positional, "positional");
        if (!keyword.empty()) return missing(keyword, "keyword-only");
        return {};
    }

private:
    const Signature& sig_;
    std::span<PyObject*> out_;
};

}  // namespace

// In the fast-call form the keyword values follow the positional ones in args, so the value for
// kwnames[i] is args[nargs + i]. kwnames is null when there are no keywords.
Result<void> parse_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                        std::span<PyObject*> out) {
    Binder b(sig, out);
    FV_TRY(b.positional(args, nargs));
    if (kwnames) {
        Py_ssize_t n = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < n; ++i) FV_TRY(b.keyword(PyTuple_GET_ITEM(kwnames, i), args[nargs + i]));
    }
    return b.finish();
}

// args may be null. An empty tuple passes a null pointer, so no item address is taken from it.
Result<void> parse_args(const Signature& sig, PyObject* args, PyObject* kwargs, std::span<PyObject*> out) {
    Binder b(sig, out);
    Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
    FV_TRY(b.positional(nargs ? &PyTuple_GET_ITEM(args, 0) : nullptr, nargs));
    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) FV_TRY(b.keyword(key, value));
    }
    return b.finish();
}

// Errors that are not TypeErrors are returned unchanged. Raising the error first lets a TypeError
// given as an ErrorKind and one already pending in Python go through the same path.
Error argument_error(const char* name, Error error) {
    bool is_type_error = error.kind == ErrorKind::TypeError ||
                         (error.kind == ErrorKind::PythonPending && PyErr_ExceptionMatches(PyExc_TypeError));
    if (!is_type_error) return error;
    raise(error);
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // Normalizing makes value an exception instance. The traceback, which PyErr_Fetch holds
    // separately, is put back onto it so the cause keeps it.
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value) PyException_SetTraceback(value, tb);
    std::string msg = std::string("argument '") + name + "': ";
    if (value) {
        if (PyObject* s = PyObject_Str(value)) {
            if (const char* c = PyUnicode_AsUTF8(s)) msg += c;
            Py_DECREF(s);
        }
        // This drops any error raised by str() or the UTF-8 read, so the message then ends with
        // the prefix alone and a new exception can be set.
        PyErr_Clear();
    }
    PyObject* text = PyUnicode_FromStringAndSize(msg.data(), static_cast<Py_ssize_t>(msg.size()));
    PyObject* replaced = text ? PyObject_CallOneArg(PyExc_TypeError, text) : nullptr;
    Py_XDECREF(text);
    if (replaced) {
        // The original exception becomes __cause__. PyException_SetCause takes the reference to
        // value, so value is not released here.
        if (value)
            PyException_SetCause(replaced, value);  // steals value
        else
            Py_XDECREF(value);
        PyErr_SetObject(PyExc_TypeError, replaced);
        Py_DECREF(replaced);
    } else {
        Py_XDECREF(value);
    }
    Py_XDECREF(type);
    Py_XDECREF(tb);
    // A Python exception is now pending, either the rewritten one or the error from building it,
    // so the returned Error carries no text of its own.
    return Error{ErrorKind::PythonPending, {}};
}

Result<void> check_fits_in_memory(std::uint64_t count, std::size_t bytes_each) {
    // The MemoryError has empty text.
    if (!fits_in_memory(count, bytes_each)) return fail(ErrorKind::MemoryError, std::string());
    return {};
}

// Gives "'T' object cannot be converted to 'kind'", where T is type_qualname's text for obj.
std::string cannot_convert_text(PyObject* obj, std::string_view kind) {
    std::string message = "'";
    message += type_qualname(obj);
    message += "' object cannot be converted to '";
    message += kind;
    message += '\'';
    return message;
}

std::unexpected<Error> cannot_convert(PyObject* obj, std::string_view kind) {
    return fail(ErrorKind::TypeError, cannot_convert_text(obj, kind));
}

// Only str is accepted. The length is passed explicitly, so embedded NUL characters are kept in
// the copy.
Result<std::string> to_string(PyObject* obj) {
    if (!PyUnicode_Check(obj)) return cannot_convert(obj, "PyString");
    Py_ssize_t len = 0;
    const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!s) return pending();
    return std::string(s, static_cast<std::size_t>(len));
}

Result<std::optional<std::string>> to_optional_string(PyObject* obj) {
    // An omitted argument (null) and None both give nullopt; anything else must be a str.
    if (!obj || obj == Py_None) return std::optional<std::string>{};
    FV_ASSIGN_OR_RETURN(auto s, to_string(obj));
    return std::optional<std::string>(std::move(s));
}

}  // namespace forvela::py
