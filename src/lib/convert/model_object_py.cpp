/*
 * Tries each model-object conversion on a Python object in a fixed order and keeps the first that
 * succeeds. try_read wraps one conversion. A success stores the value and stops the search. A
 * recoverable failure has its pending exception cleared by attempt, and the next reader runs. An
 * exception that must propagate ends the whole search as an error.
 */
#include "lib/convert/model_object_py.hpp"

#include "lib/convert/condition_py.hpp"
#include "lib/convert/expression_py.hpp"
#include "lib/convert/problem_py.hpp"

namespace forvela::py {

namespace {

template <class T>
Result<bool> try_read(std::optional<ModelObject>& out, Result<T> converted) {
    if (converted) {
        out.emplace(std::in_place_type<T>, std::move(*converted));
        return true;
    }
    // A failure that lets the next form be tried, or one that must not be
    // swallowed.
    auto got = attempt(std::move(converted));
    if (!got) return std::unexpected(got.error());
    return false;
}

}  // namespace

Result<std::optional<ModelObject>> model_object_from_python(PyObject* obj) {
    std::optional<ModelObject> out;
    using Reader = Result<bool> (*)(std::optional<ModelObject>&, PyObject*);
    // Plain function pointers, so each lambda captures nothing. The order decides which form wins
    // when an object would convert to several.
    static constexpr Reader kReaders[] = {
        [](std::optional<ModelObject>& o, PyObject* p) { return try_read(o, expression_from_python(p)); },
        [](std::optional<ModelObject>& o, PyObject* p) {
            return try_read(o, conditional_expr_from_python(p));
        },
        [](std::optional<ModelObject>& o, PyObject* p) { return try_read(o, problem_from_python(p)); },
        [](std::optional<ModelObject>& o, PyObject* p) { return try_read(o, constraint_from_python(p)); },
        [](std::optional<ModelObject>& o, PyObject* p) {
            return try_read(o, custom_penalty_term_from_python(p));
        },
        [](std::optional<ModelObject>& o, PyObject* p) { return try_read(o, forall_list_from_python(p)); },
    };
    for (Reader read : kReaders) {
        auto done = read(out, obj);
        if (!done) return std::unexpected(done.error());
        if (*done) return out;
    }
    // Reached when every reader declined. out is still empty, so the caller gets nullopt rather
    // than an error.
    return out;
}

std::unexpected<Error> unsupported_object_error(PyObject* obj) {
    return fail(ErrorKind::TypeError, "the type of obj (= " + type_qualname(obj) + ") is unsupported");
}

}  // namespace forvela::py
