// A dict's entries read in place, for walks over many small dicts where a
// call of PyDict_Next an entry would cost more than the walk itself.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

namespace forvela::py {

// The entries of a dict's combined table, in insertion order: entry `i`'s
// key is `keys[i * stride]` and its value the word after it; an entry with
// no value (NULL) was deleted. A stride of 2 (entries with no hash) is a
// table whose keys are all exactly str. Valid while no code runs that may
// change the dict.
struct DictTable {
    PyObject* const* keys = nullptr;
    Py_ssize_t stride = 0;
    Py_ssize_t count = 0;

    PyObject* key(Py_ssize_t i) const { return keys[i * stride]; }
    PyObject* value(Py_ssize_t i) const { return keys[i * stride + 1]; }
};

namespace dict_layout {

// The head of a dict's keys object (the hash index follows it, then the
// entries), as the CPython this module is built for lays it out. A build
// with no GIL, or for a CPython not listed, reads no table.
#if defined(Py_GIL_DISABLED)
#define FORVELA_DICT_LAYOUT 0
#elif PY_VERSION_HEX >= 0x030A0000 && PY_VERSION_HEX < 0x030B0000
#define FORVELA_DICT_LAYOUT 310
struct KeysHead {
    Py_ssize_t refcnt;
    Py_ssize_t size;  // slots of the index, a power of 2
    void* lookup;
    Py_ssize_t usable;
    Py_ssize_t nentries;
};
#elif PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030E0000
#define FORVELA_DICT_LAYOUT 311
struct KeysHead {
    Py_ssize_t refcnt;
    std::uint8_t log2_size;
    std::uint8_t log2_index_bytes;
    std::uint8_t kind;  // 0 any keys (entries with their hash), 1 str keys only, 2 split
    std::uint32_t version;
    Py_ssize_t usable;
    Py_ssize_t nentries;
};
#else
#define FORVELA_DICT_LAYOUT 0
#endif

// Reads the table as laid out above, or gives false for a split table.
inline bool read(PyObject* dict, DictTable& table) {
#if FORVELA_DICT_LAYOUT == 0
    (void)dict;
    (void)table;
    return false;
#else
    auto* d = reinterpret_cast<PyDictObject*>(dict);
    // an empty dict may share a split table of no keys (3.10)
    if (d->ma_used == 0) {
        table = DictTable{nullptr, 2, 0};
        return true;
    }
    if (d->ma_values != nullptr) return false;
    const auto* head = reinterpret_cast<const KeysHead*>(d->ma_keys);
    const char* index = reinterpret_cast<const char*>(head) + sizeof(KeysHead);
#if FORVELA_DICT_LAYOUT == 310
    const auto size = static_cast<std::size_t>(head->size);
    const std::size_t index_bytes = size <= 0xff ? 1 : size <= 0xffff ? 2 : size <= 0xffffffff ? 4 : 8;
    table.keys = reinterpret_cast<PyObject* const*>(index + size * index_bytes) + 1;
    table.stride = 3;
#else
    if (head->kind > 1) return false;
    const bool with_hash = head->kind == 0;
    table.keys = reinterpret_cast<PyObject* const*>(index + (std::size_t{1} << head->log2_index_bytes)) +
                 (with_hash ? 1 : 0);
    table.stride = with_hash ? 3 : 2;
#endif
    table.count = head->nentries;
    return true;
#endif
}

// 1 where reading tables in place was found to give what PyDict_Next
// gives, 2 where it was not, 0 before the check.
extern int checked;
bool check();

}  // namespace dict_layout

// The table of `dict` (exactly a dict or a subclass), or false where it
// cannot be read in place: a split table (an instance's attributes), a
// CPython whose layout this build does not know, or one that failed the
// check made at the first call against PyDict_Next. Callers then walk the
// dict with PyDict_Next, whose positions are the entries' indices for a
// combined table.
inline bool read_dict_table(PyObject* dict, DictTable& table) {
    if (dict_layout::checked != 1 && !dict_layout::check()) return false;
    return dict_layout::read(dict, table);
}

}  // namespace forvela::py
