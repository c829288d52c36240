/*
 * Compiles and runs Python snippet source as a throwaway module and fetches named functions from
 * it, recompiling on every call. Separately, call_for_dict calls such a function with positional
 * arguments and accepts only a dict back.
 */
#include "lib/classes/sample_set/snippets.hpp"

#include "lib/classes/sample_set/result_items.hpp"

namespace forvela::py {

PyResult snippet_module(const char* source) {
    Ref code(Py_CompileString(source, "", Py_file_input));
    if (!code) return pending();
    return checked(PyImport_ExecCodeModuleEx("", code.get(), ""));
}

PyResult snippet_function(const char* source, const char* function) {
    FV_ASSIGN_OR_RETURN(Ref module, snippet_module(source));
    return checked(PyObject_GetAttrString(module.get(), function));
}

PyResult call_for_dict(PyObject* function, std::initializer_list<PyObject*> args) {
    Ref tuple(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
    if (!tuple) return pending();
    Py_ssize_t i = 0;
    // PyTuple_SET_ITEM steals a reference, so each argument gets a new one from Py_NewRef and the
    // caller keeps its own.
    for (PyObject* arg : args) PyTuple_SET_ITEM(tuple.get(), i++, Py_NewRef(arg));
    Ref result(PyObject_Call(function, tuple.get(), nullptr));
    if (!result) return pending();
    FV_TRY(require_dict(result.get()));
    return result;
}

}  // namespace forvela::py
