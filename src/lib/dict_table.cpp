#include "lib/dict_table.hpp"

#include "lib/py.hpp"

namespace forvela::py::dict_layout {

int checked = 0;

namespace {

// Whether the in-place reading gives what PyDict_Next gives, entry for
// entry, for dicts of str keys and of other keys, with deleted entries and
// an index of 2-byte slots.
bool reading_agrees() {
    Ref strs(PyDict_New()), mixed(PyDict_New());
    if (!strs || !mixed) return false;
    for (int k = 0; k < 300; ++k) {
        Ref key(PyUnicode_FromFormat("k%d", k)), one(PyLong_FromLong(k));
        if (!key || !one || PyDict_SetItem(strs.get(), key.get(), one.get()) < 0 ||
            PyDict_SetItem(mixed.get(), k % 2 ? key.get() : one.get(), key.get()) < 0)
            return false;
        if (k % 3 == 0 && PyDict_DelItem(strs.get(), key.get()) < 0) return false;
    }
    for (PyObject* dict : {strs.get(), mixed.get()}) {
        DictTable table;
        if (!read(dict, table)) return false;
        Py_ssize_t pos = 0, i = 0;
        PyObject *key, *value;
        while (PyDict_Next(dict, &pos, &key, &value)) {
            while (i < table.count && table.value(i) == nullptr) ++i;
            if (i >= table.count || table.key(i) != key || table.value(i) != value) return false;
            ++i;
        }
        while (i < table.count && table.value(i) == nullptr) ++i;
        if (i != table.count) return false;
    }
    return true;
}

}  // namespace

bool check() {
    if (checked == 0) {
        // a failure to make the dicts of the check (no memory) leaves the
        // tables unread for good, which costs time only
        checked = reading_agrees() ? 1 : 2;
        PyErr_Clear();
    }
    return checked == 1;
}

}  // namespace forvela::py::dict_layout
