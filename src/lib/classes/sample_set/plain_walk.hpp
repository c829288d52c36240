// The walk over a sample set's metadata made of plain JSON values only, in
// one loop with no call, which both its coarse count and its writing take:
// exact dicts whose tables can be read in place, lists, tuples, str, int,
// float, bools and None, no container but the metadata itself referenced
// more than once (so nothing is met twice, and a cycle is no plain value),
// nested within orjson's limit. Nothing here runs code, so the tables and
// item arrays read stay as they are.
#pragma once

#include <Python.h>

#include "lib/dict_table.hpp"

namespace forvela::py {

// orjson refuses a container nested deeper than this, counting the dict
// form, which holds the metadata, as the first.
inline constexpr int kDeepestJson = 254;
inline constexpr int kMetadataDepth = 2;

enum class PlainEnd {
    Done,
    // the metadata holds something the walk leaves to another
    NotPlain,
    // the sink stopped it
    Stopped,
};

// Walks `metadata` into `sink`, whose functions each return false to stop
// the walk:
//   open(bool dict, Py_ssize_t size), close(bool dict): a container;
//   item_end(): after each item of a container that is a container;
//   key(PyObject* str): a dict's key (exactly a str), before its value;
//   str(PyObject*), integer(PyObject*), number(double),
//   literal(const char* text, std::size_t length): the other values
//   (null, true, false, []);
//   other(PyObject*): any other object but a container, which the sink
//   may take (Done) or leave to another (NotPlain), running no code.
// A str not yet ready (older CPythons) is left to another.
//
// The walk's state lives in locals, which stay in registers: the module is
// built with no strict aliasing, under which each store to a member would
// be taken to change the objects read.
template <class Sink>
PlainEnd walk_plain(PyObject* metadata, Sink& sink) {
    // A container being read: its next item (an entry of `stride` words:
    // 1 for a list's or tuple's items, 2 for a dict's of str keys only, 3
    // for another dict's, the key then the value) and how many are left.
    struct Frame {
        PyObject* const* items;
        Py_ssize_t left;
        Py_ssize_t stride;
    };
    Frame at{};
    // Those the container being read is an item of.
    Frame stack[kDeepestJson];
    int top = 0;
    // A container at `depth` as a frame, opened in the sink.
    const auto open = [&](PyObject* obj, int depth, Frame& frame) -> PlainEnd {
        if (depth > kDeepestJson) return PlainEnd::NotPlain;
        PyTypeObject* type = Py_TYPE(obj);
        Py_ssize_t size;
        if (type == &PyList_Type) {
            size = PyList_GET_SIZE(obj);
            frame = Frame{reinterpret_cast<PyListObject*>(obj)->ob_item, size, 1};
        } else if (type == &PyTuple_Type) {
            size = PyTuple_GET_SIZE(obj);
            frame = Frame{reinterpret_cast<PyTupleObject*>(obj)->ob_item, size, 1};
        } else if (type == &PyDict_Type) {
            DictTable table;
            if (!read_dict_table(obj, table)) return PlainEnd::NotPlain;
            size = PyDict_GET_SIZE(obj);
            frame = Frame{table.keys, table.count, table.stride};
        } else {
            return PlainEnd::NotPlain;
        }
        return sink.open(frame.stride != 1, size) ? PlainEnd::Done : PlainEnd::Stopped;
    };
    const auto ready = [](PyObject* s) {
#if PY_VERSION_HEX < 0x030C0000
        return PyUnicode_IS_READY(s) != 0;
#else
        (void)s;
        return true;
#endif
    };
    // A value: a scalar is taken by the sink (Done), a container becomes
    // the frame `inner` (`opened`).
    const auto value = [&](PyObject* obj, Frame& inner, bool& opened)
                           __attribute__((always_inline)) -> PlainEnd {
        PyTypeObject* type = Py_TYPE(obj);
        bool taken;
        if (type == &PyUnicode_Type) {
            if (!ready(obj)) return PlainEnd::NotPlain;
            taken = sink.str(obj);
        } else if (type == &PyLong_Type) {
            taken = sink.integer(obj);
        } else if (type == &PyFloat_Type) {
            taken = sink.number(PyFloat_AS_DOUBLE(obj));
        } else if (obj == Py_None) {
            taken = sink.literal("null", 4);
        } else if (obj == Py_True) {
            taken = sink.literal("true", 4);
        } else if (obj == Py_False) {
            taken = sink.literal("false", 5);
        } else if (type == &PyTuple_Type && PyTuple_GET_SIZE(obj) == 0) {
            // the empty tuple may be shared by all (and immortal)
            taken = sink.literal("[]", 2);
        } else if (type == &PyList_Type || type == &PyTuple_Type || type == &PyDict_Type) {
            if (Py_REFCNT(obj) != 1) return PlainEnd::NotPlain;
            opened = true;
            return open(obj, kMetadataDepth + 1 + top, inner);
        } else {
            return sink.other(obj);
        }
        return taken ? PlainEnd::Done : PlainEnd::Stopped;
    };
    if (const PlainEnd end = open(metadata, kMetadataDepth, at); end != PlainEnd::Done) return end;
    for (;;) {
        Frame inner;
        bool opened = false;
        PlainEnd end = PlainEnd::Done;
        if (at.stride == 1) {
            while (at.left != 0) {
                --at.left;
                end = value(*at.items++, inner, opened);
                if (end != PlainEnd::Done || opened) break;
            }
        } else {
            // a deleted entry has no value; the keys of a table of stride 2
            // are all exactly str
            const bool any_keys = at.stride == 3;
            while (at.left != 0) {
                PyObject* const* entry = at.items;
                at.items += at.stride;
                --at.left;
                if (entry[1] == nullptr) continue;
                if ((any_keys && Py_TYPE(entry[0]) != &PyUnicode_Type) || !ready(entry[0]))
                    return PlainEnd::NotPlain;
                if (!sink.key(entry[0])) return PlainEnd::Stopped;
                end = value(entry[1], inner, opened);
                if (end != PlainEnd::Done || opened) break;
            }
        }
        if (end != PlainEnd::Done) return end;
        if (opened) {
            stack[top++] = at;
            at = inner;
            continue;
        }
        if (!sink.close(at.stride != 1)) return PlainEnd::Stopped;
        if (top == 0) return PlainEnd::Done;
        at = stack[--top];
        if (!sink.item_end()) return PlainEnd::Stopped;
    }
}

}  // namespace forvela::py
