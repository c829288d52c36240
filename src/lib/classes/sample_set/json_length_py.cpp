#include "lib/classes/sample_set/json_length_py.hpp"

#include "lib/numpy_api.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace forvela::py {

namespace {

// orjson refuses a text nested deeper than this.
constexpr int kMaxDepth = 256;

struct Walk {
    PyObject* dump;
    JsonLength& total;
    // The length of every container (and long str) measured, by object: a
    // value that the metadata holds in many places is measured once, so the
    // walk follows the distinct objects, not the text they expand to. The
    // objects are held, as writing one alone may run code that frees others.
    std::unordered_map<PyObject*, JsonLength> measured;
    std::vector<Ref> held;
    // The containers being walked: one met again inside itself is a cycle,
    // which orjson refuses, and is not counted again.
    std::vector<PyObject*> path;

    // Whether the walk stopped short, the total past kJsonSoundLength.
    bool cut = false;

    bool full() {
        cut = cut || total.value() > kJsonSoundLength;
        return cut;
    }

    // 2 quotes; per character 6 bytes a control character at most, 2 a
    // quote or a backslash, else its UTF-8.
    static JsonLength str_length(PyObject* s) {
        const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
        const int kind = PyUnicode_KIND(s);
        const void* data = PyUnicode_DATA(s);
        std::uint64_t bytes = 2;
        for (Py_ssize_t i = 0; i < n; ++i) {
            const Py_UCS4 c = PyUnicode_READ(kind, data, i);
            bytes += c < 0x20                ? 6
                     : c == '"' || c == '\\' ? 2
                     : c < 0x80              ? 1
                     : c < 0x800             ? 2
                     : c < 0x10000           ? 3
                                             : 4;
        }
        return JsonLength(bytes);
    }

    // A str short enough to measure again costs less than a look-up.
    static constexpr Py_ssize_t kShortStr = 64;

    // Measures `obj` through `walk` once: again, its length is added as it
    // was found.
    template <class F>
    Result<void> once(PyObject* obj, F&& walk) {
        if (auto it = measured.find(obj); it != measured.end()) {
            total += it->second;
            return {};
        }
        if (std::find(path.begin(), path.end(), obj) != path.end()) return {};
        const std::uint64_t before = total.value();
        path.push_back(obj);
        Result<void> r = walk();
        path.pop_back();
        FV_TRY(r);
        // A count cut short stands for no length: the walk ends with it.
        if (full()) return {};
        held.push_back(Ref::borrowed(obj));
        measured.emplace(obj, JsonLength(total.value() - before));
        return {};
    }

    // The items of a list or tuple, read one at a time and held: writing an
    // object alone may run code that changes the list.
    Result<void> sequence(PyObject* obj, int depth) {
        total += JsonLength(2);
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(obj) && !full(); ++i) {
            Ref item = Ref::borrowed(PySequence_Fast_GET_ITEM(obj, i));
            total += JsonLength(1);
            FV_TRY(add(item.get(), depth + 1));
        }
        return {};
    }

    Result<void> dict(PyObject* obj, int depth) {
        Ref items(PyDict_Items(obj));
        if (!items) return pending();
        total += JsonLength(2);
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()) && !full(); ++i) {
            PyObject* pair = PyList_GET_ITEM(items.get(), i);
            PyObject* key = PyTuple_GET_ITEM(pair, 0);
            // A key of another kind is refused by orjson.
            if (PyUnicode_Check(key)) total += str_length(key);
            total += JsonLength(2);
            FV_TRY(add(PyTuple_GET_ITEM(pair, 1), depth + 1));
        }
        return {};
    }

    // Nested lists of numbers, as for a dense sample (json_length.cpp).
    Result<void> numeric_array(PyArrayObject* array, std::uint64_t number) {
        const int ndim = PyArray_NDIM(array);
        const auto count = static_cast<std::uint64_t>(PyArray_SIZE(array));
        JsonLength lists, at_level(1);
        for (int k = 0; k < ndim; ++k) {
            lists += at_level;
            at_level = at_level * static_cast<std::uint64_t>(PyArray_DIM(array, k));
        }
        total += JsonLength(number + 1) * count + lists * 3;
        return {};
    }

    Result<void> array(PyObject* obj, int depth) {
        auto* a = reinterpret_cast<PyArrayObject*>(obj);
        switch (PyArray_DESCR(a)->kind) {
            case 'b': return numeric_array(a, 5);
            case 'i':
            case 'u': return numeric_array(a, 20);
            case 'f': return numeric_array(a, 24);
            default: {
                Ref list(PyObject_CallMethod(obj, "tolist", nullptr));
                if (!list) return pending();
                return add(list.get(), depth);
            }
        }
    }

    Result<void> alone(PyObject* obj) {
        Ref text(PyObject_CallOneArg(dump, obj));
        if (!text) return pending();
        Py_ssize_t bytes = 0;
        if (!PyUnicode_Check(text.get()) || !PyUnicode_AsUTF8AndSize(text.get(), &bytes)) return pending();
        total += JsonLength(static_cast<std::uint64_t>(bytes));
        return {};
    }

    Result<void> add(PyObject* obj, int depth) {
        if (full() || depth > kMaxDepth) return {};
        if (obj == Py_None) {
            total += JsonLength(4);
        } else if (PyBool_Check(obj)) {
            total += JsonLength(5);
        } else if (PyLong_Check(obj)) {
            int overflow = 0;
            const long long n = PyLong_AsLongLongAndOverflow(obj, &overflow);
            if (n == -1 && PyErr_Occurred()) return pending();
            // past 2^63 - 1, at most 2^64 - 1 is written
            total += overflow ? JsonLength(21) : json_signed_length(n);
        } else if (PyFloat_Check(obj)) {
            total += json_float_length(PyFloat_AS_DOUBLE(obj));
        } else if (PyUnicode_Check(obj)) {
            if (PyUnicode_GET_LENGTH(obj) < kShortStr) {
                total += str_length(obj);
                return {};
            }
            return once(obj, [&]() -> Result<void> {
                total += str_length(obj);
                return {};
            });
        } else if (PyDict_Check(obj)) {
            return once(obj, [&] { return dict(obj, depth); });
        } else if (PyList_Check(obj) || PyTuple_Check(obj)) {
            return once(obj, [&] { return sequence(obj, depth); });
        } else if (ensure_numpy() && PyArray_Check(obj)) {
            return once(obj, [&] { return array(obj, depth); });
        } else {
            PyErr_Clear();
            return alone(obj);
        }
        return {};
    }
};

}  // namespace

Result<bool> add_json_length(PyObject* obj, PyObject* dump, JsonLength& total) {
    Walk walk{dump, total, {}, {}, {}};
    FV_TRY(walk.add(obj, 0));
    return walk.cut;
}

}  // namespace forvela::py
