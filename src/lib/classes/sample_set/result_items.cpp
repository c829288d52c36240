/*
 * Converts between Python objects and the plain values of the result classes: optional floats,
 * counts read through __index__, JSON floats where None is NaN, lists and tuples built with a
 * NumberCache, dict lookups and stores, UTF-8 text in both directions, and the single argument of
 * the static readers. A failure returns pending(), so the error the interpreter has raised travels
 * up inside the Result. Builders hold their partial containers in a Ref, so an early return
 * releases them.
 */
#include "lib/classes/sample_set/result_items.hpp"

#include <bit>
#include <limits>

namespace forvela::py {

Result<std::optional<double>> optional_float_from_python(PyObject* obj) {
    if (!obj || obj == Py_None) return std::optional<double>{};
    double x = PyFloat_AsDouble(obj);
    // PyFloat_AsDouble returns -1.0 on error, but -1.0 is also a valid value, so only a pending
    // error marks failure.
    if (x == -1.0 && PyErr_Occurred()) return pending();
    return std::optional<double>(x);
}

PyResult optional_float_into_python(const std::optional<double>& x) {
    if (!x) return none();
    return checked(PyFloat_FromDouble(*x));
}

Result<std::uint64_t> count_from_python(PyObject* obj) {
    // An int is read as it is (reading it runs no code); anything else
    // through its __index__.
    Ref index;
    if (!PyLong_CheckExact(obj)) {
        index = Ref(PyNumber_Index(obj));
        if (!index) return pending();
        obj = index.get();
    }
    unsigned long long v = PyLong_AsUnsignedLongLong(obj);
    // The all-ones return is both the error marker and the largest valid count,
    // 18446744073709551615, so the pending error decides which it is.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return pending();
    return static_cast<std::uint64_t>(v);
}

Result<double> float_from_python(PyObject* obj) {
    // An exact float is read directly, with no call and no way to fail.
    if (PyFloat_CheckExact(obj)) return PyFloat_AS_DOUBLE(obj);
    double x = PyFloat_AsDouble(obj);
    if (x == -1.0 && PyErr_Occurred()) return pending();
    return x;
}

Result<double> json_float_from_python(PyObject* obj) {
    if (obj == Py_None) return std::numeric_limits<double>::quiet_NaN();
    return float_from_python(obj);
}

NumberCache::~NumberCache() {
    // Slots below the largest cached value that were never asked for stay null.
    for (PyObject* n : ints_)
        if (n) drop_reference(n);
    if (last_real_) drop_reference(last_real_);
}

PyObject* NumberCache::integer(std::uint64_t v) {
    // Values of 65536 or more are never cached, so each call makes a new int. For example,
    // integer(3) on an empty cache grows it to 4 slots, fills slot 3 and returns a new reference;
    // a second integer(3) returns that same object.
    if (v >= kSmall) return PyLong_FromUnsignedLongLong(v);
    if (v >= ints_.size()) ints_.resize(static_cast<std::size_t>(v) + 1, nullptr);
    PyObject*& slot = ints_[static_cast<std::size_t>(v)];
    if (!slot) {
        slot = PyLong_FromUnsignedLongLong(v);
        // The slot stays null on failure, so a later call tries again.
        if (!slot) return nullptr;
    }
    return Py_NewRef(slot);
}

PyObject* NumberCache::real(double x) {
    // Comparing bit patterns lets a NaN match a NaN with the same bits and keeps 0.0 and -0.0
    // apart, which == would not.
    if (last_real_ &&
        std::bit_cast<std::uint64_t>(PyFloat_AS_DOUBLE(last_real_)) == std::bit_cast<std::uint64_t>(x))
        return Py_NewRef(last_real_);
    PyObject* made = PyFloat_FromDouble(x);
    if (!made) return nullptr;
    // The cache keeps its own reference to the newest float and releases the previous one; the
    // caller receives the reference made here.
    Py_XSETREF(last_real_, Py_NewRef(made));
    return made;
}

namespace {

template <class T, class Make>
PyResult sequence_into_python(std::span<const T> values, bool tuple, Make&& make) {
    const auto n = static_cast<Py_ssize_t>(values.size());
    // SET_ITEM takes over the item's reference; on an early return the unfilled slots are still
    // null, which list and tuple deallocation accept.
    Ref out(tuple ? PyTuple_New(n) : PyList_New(n));
    if (!out) return pending();
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = make(values[static_cast<std::size_t>(i)]);
        if (!item) return pending();
        if (tuple)
            PyTuple_SET_ITEM(out.get(), i, item);
        else
            PyList_SET_ITEM(out.get(), i, item);
    }
    return out;
}

}  // namespace

PyResult u64_list_into_python(std::span<const std::uint64_t> values, NumberCache& cache) {
    return sequence_into_python(values, false, [&](std::uint64_t v) { return cache.integer(v); });
}

PyResult f64_list_into_python(std::span<const double> values, NumberCache& cache) {
    return sequence_into_python(values, false, [&](double x) { return cache.real(x); });
}

PyResult u64_tuple_into_python(std::span<const std::uint64_t> values, NumberCache& cache) {
    return sequence_into_python(values, true, [&](std::uint64_t v) { return cache.integer(v); });
}

PyResult u64_list_into_python(std::span<const std::uint64_t> values) {
    return sequence_into_python(values, false,
                                [](std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); });
}

Result<void> require_dict(PyObject* obj) {
    if (!PyDict_Check(obj)) return cannot_convert(obj, "PyDict");
    return {};
}

Result<Ref> dict_lookup(PyObject* dict, const char* key) {
    PyObject* value = PyDict_GetItemString(dict, key);  // borrowed; no error raised
    if (!value && PyErr_Occurred()) return pending();
    return Ref::borrowed(value);
}

Result<void> dict_store(PyObject* dict, const char* key, PyResult value) {
    // A failed value's error is passed on before the dict is touched.
    if (!value) return std::unexpected(value.error());
    if (PyDict_SetItemString(dict, key, value->get()) < 0) return pending();
    return {};
}

Result<void> dict_store(PyObject* dict, std::string_view key, PyResult value) {
    if (!value) return std::unexpected(value.error());
    FV_ASSIGN_OR_RETURN(Ref name, text_into_python(key));
    if (PyDict_SetItem(dict, name.get(), value->get()) < 0) return pending();
    return {};
}

PyResult pandas_frame_from_dict() {
    // Repeated imports are answered from sys.modules after the first one.
    Ref pandas(PyImport_ImportModule("pandas"));
    if (!pandas) return pending();
    Ref frame(PyObject_GetAttrString(pandas.get(), "DataFrame"));
    if (!frame) return pending();
    return checked(PyObject_GetAttrString(frame.get(), "from_dict"));
}

Result<Utf8Text> json_text_from_python(PyObject* obj) {
    if (!PyUnicode_Check(obj)) return cannot_convert(obj, "PyString");
    Py_ssize_t size = 0;
    // This path uses the str's own UTF-8 buffer, kept alive by holding the str itself.
    if (const char* s = PyUnicode_AsUTF8AndSize(obj, &size))
        return Utf8Text{Ref::borrowed(obj), std::string_view(s, static_cast<std::size_t>(size))};
    // That conversion fails on lone surrogates. The error is cleared and the text is encoded with
    // surrogatepass, and the bytes object is held so the view stays valid.
    PyErr_Clear();
    Ref bytes(PyUnicode_AsEncodedString(obj, "utf-8", "surrogatepass"));
    if (!bytes) return pending();
    return Utf8Text{bytes, std::string_view(PyBytes_AS_STRING(bytes.get()),
                                            static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())))};
}

PyResult text_into_python(std::string_view text) {
    // Strict decoding raises UnicodeDecodeError on invalid UTF-8.
    return checked(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

Result<PyObject*> single_argument(const char* callable, const char* name, PyObject* const* args,
                                  Py_ssize_t nargs, PyObject* kwnames) {
    const Param params[] = {{name, true, false}};
    Args<1> a;
    // A parse failure returns here, before a[0] is read.
    FV_TRY(parse_args(Signature{callable, params}, args, nargs, kwnames, a));
    return a[0];
}

}  // namespace forvela::py
