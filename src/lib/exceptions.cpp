/*
 * Maps this module's Error kinds onto Python exceptions and holds helpers that read or clear a
 * pending one. Four exception classes are created on first use and cached in file-level cells,
 * which are never released here; the other kinds map to built-in types. raise sets the exception
 * for an Error. pending_must_propagate and discard_pending decide which pending exceptions
 * conversion code may swallow.
 */
#include "lib/exceptions.hpp"

#include <cstring>

namespace forvela::py {

namespace {

// The first call creates the class and keeps the new reference in cell, and later calls return the
// cached one. If cell was filled while the type was being created, the new type is dropped, so
// every caller sees one class.
Result<PyObject*> exception_cell(PyObject*& cell, const char* full_name, PyObject* base) {
    if (cell) return cell;
    PyObject* type = PyErr_NewExceptionWithDoc(full_name, nullptr, base, nullptr);
    if (!type) return pending();
    if (cell) {
        Py_DECREF(type);
    } else {
        cell = type;
    }
    return cell;
}

PyObject* modeling_cell = nullptr;
PyObject* serialization_cell = nullptr;
PyObject* deserialization_cell = nullptr;
PyObject* internal_cell = nullptr;

Result<PyObject*> internal_failure_type() {
    // Derives from BaseException rather than Exception, so pending_must_propagate never lets it be
    // swallowed.
    return exception_cell(internal_cell, "forvela.InternalFailure", PyExc_BaseException);
}

PyObject* builtin_type(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::TypeError: return PyExc_TypeError;
        case ErrorKind::ValueError: return PyExc_ValueError;
        case ErrorKind::IndexError: return PyExc_IndexError;
        case ErrorKind::OverflowError: return PyExc_OverflowError;
        case ErrorKind::ZeroDivisionError: return PyExc_ZeroDivisionError;
        case ErrorKind::RuntimeError: return PyExc_RuntimeError;
        case ErrorKind::AttributeError: return PyExc_AttributeError;
        case ErrorKind::MemoryError: return PyExc_MemoryError;
        case ErrorKind::RecursionError: return PyExc_RecursionError;
        case ErrorKind::ImportError: return PyExc_ImportError;
        case ErrorKind::SystemError: return PyExc_SystemError;
        default: return nullptr;
    }
}

}  // namespace

Result<PyObject*> modeling_error_type() {
    return exception_cell(modeling_cell, "forvela.ModelingError", PyExc_Exception);
}
Result<PyObject*> protobuf_serialization_error_type() {
    return exception_cell(serialization_cell, "forvela.ProtobufSerializationError", PyExc_Exception);
}
Result<PyObject*> protobuf_deserialization_error_type() {
    return exception_cell(deserialization_cell, "forvela.ProtobufDeserializationError", PyExc_Exception);
}

void raise(const Error& error) {
    Result<PyObject*> type = nullptr;
    switch (error.kind) {
        // PythonPending means the exception is already set. Only when none is set is one raised,
        // as SystemError.
        case ErrorKind::PythonPending:
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
            return;
        case ErrorKind::ModelingError: type = modeling_error_type(); break;
        case ErrorKind::ProtobufSerializationError: type = protobuf_serialization_error_type(); break;
        case ErrorKind::ProtobufDeserializationError: type = protobuf_deserialization_error_type(); break;
        case ErrorKind::Internal: type = internal_failure_type(); break;
        default: type = builtin_type(error.kind); break;
    }
    if (!type) return;  // creating the type failed; its exception is pending
    PyObject* msg =
        PyUnicode_DecodeUTF8(error.message.data(), static_cast<Py_ssize_t>(error.message.size()), "replace");
    if (!msg) return;
    // PyErr_SetObject takes its own references, so msg is released right after.
    PyErr_SetObject(*type, msg);
    Py_DECREF(msg);
}

void raise_internal_failure(const char* what) {
    Result<PyObject*> type = internal_failure_type();
    if (!type) return;
    PyObject* msg = PyUnicode_DecodeUTF8(what, static_cast<Py_ssize_t>(std::strlen(what)), "replace");
    if (!msg) return;
    PyErr_SetObject(*type, msg);
    Py_DECREF(msg);
}

PyResult str_result(const std::string& s) {
    // Decoded the same way as raised messages; a failure comes back through checked.
    return checked(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace"));
}

std::string type_qualname(PyObject* obj) {
    // __qualname__ is preferred. If it is missing, not a str, unreadable or empty, the pending
    // error is cleared and tp_name is used instead.
    PyObject* q = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__");
    std::string out;
    if (q && PyUnicode_Check(q)) {
        const char* s = PyUnicode_AsUTF8(q);
        if (s) out = s;
    }
    Py_XDECREF(q);
    if (out.empty()) {
        PyErr_Clear();
        out = Py_TYPE(obj)->tp_name;
    }
    return out;
}

bool pending_must_propagate() {
    if (!PyErr_Occurred()) return false;
    // Propagates exceptions outside Exception, such as KeyboardInterrupt and SystemExit.
    // MemoryError and RecursionError also propagate, though both derive from Exception.
    return !PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError) ||
           PyErr_ExceptionMatches(PyExc_RecursionError);
}

Result<void> discard_pending() {
    // The exception stays set, and pending() reports it to the caller.
    if (pending_must_propagate()) return pending();
    PyErr_Clear();
    return {};
}

std::string take_pending_description() {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // After normalizing, type is the class, and its tp_name is cut after the last dot. For
    // example, "forvela.ModelingError" with message m gives "ModelingError: m".
    PyErr_NormalizeException(&type, &value, &tb);
    std::string out = type ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "Exception";
    if (auto dot = out.rfind('.'); dot != std::string::npos) out = out.substr(dot + 1);
    out += ": ";
    if (value) {
        PyObject* s = PyObject_Str(value);
        if (s) {
            const char* c = PyUnicode_AsUTF8(s);
            if (c) out += c;
            Py_DECREF(s);
        }
    }
    // Clears anything set by a failed str() or UTF-8 read. The fetched references are then
    // released, so no exception is left pending.
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return out;
}

}  // namespace forvela::py
