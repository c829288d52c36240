#include "lib/classes/sample_set/metadata_length.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "lib/classes/sample_set/plain_walk.hpp"
#include "lib/dict_table.hpp"
#include "lib/numpy_api.hpp"

namespace forvela::py {

namespace {

constexpr int kDeepest = kDeepestJson;

// orjson writes a datetime64 element as "YYYY-MM-DDTHH:MM:SS", with
// ".ffffff" where the unit is finer than a second and its microseconds are
// not 0.
constexpr std::uint64_t kDateTime = 19, kDateTimeFraction = 7;
// The longest text orjson writes of a float16 ("-0.0000010728836"); of a
// float32, counted as a double's, it is shorter.
constexpr std::uint64_t kLongestHalfFloat = 16;

std::uint64_t signed_length(long long n) {
    return n < 0 ? 1 + json_digits(0 - static_cast<std::uint64_t>(n))
                 : json_digits(static_cast<std::uint64_t>(n));
}

// 2 quotes, then per character: 2 bytes a quote, a backslash, a backspace,
// a form feed, a line feed, a carriage return or a tab, 6 any other
// control character ("\u001f"), else its UTF-8.
JsonLength tight_str_length(PyObject* s) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    const int kind = PyUnicode_KIND(s);
    const void* data = PyUnicode_DATA(s);
    std::uint64_t bytes = 2;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        if (c < 0x20)
            bytes += c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t' ? 2 : 6;
        else
            bytes += c == '"' || c == '\\' ? 2 : c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return JsonLength(bytes);
}

// An int orjson writes (64 bits signed or unsigned; it refuses any other).
Result<JsonLength> tight_int_length(PyObject* obj) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (n == -1 && PyErr_Occurred()) return pending();
    if (!overflow) return JsonLength(signed_length(n));
    const unsigned long long u = PyLong_AsUnsignedLongLong(obj);
    if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        return JsonLength(kLongestInteger);
    }
    return JsonLength(json_digits(u));
}

// The elements of a C-contiguous array of native byte order, `count` of
// type T, tightly.
template <class T, class Length>
JsonLength elements(PyArrayObject* a, std::uint64_t count, Length&& length) {
    const auto* data = static_cast<const char*>(PyArray_DATA(a));
    JsonLength out;
    for (std::uint64_t i = 0; i < count; ++i) {
        T x;
        std::memcpy(&x, data + i * sizeof(T), sizeof(T));
        out += JsonLength(length(x));
    }
    return out;
}

long long floor_div(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The numbers of an array orjson writes itself, or nothing (`known` false)
// where it hands the array to `default`.
struct ArrayNumbers {
    bool known;
    JsonLength length;
};

ArrayNumbers array_numbers(PyArrayObject* a, Closeness closeness) {
    const auto count = static_cast<std::uint64_t>(PyArray_SIZE(a));
    PyArray_Descr* descr = PyArray_DESCR(a);
    // Data orjson refuses (another byte order) is counted coarsely: only
    // the count of what it does write must hold.
    const bool tight = closeness == Closeness::Tight && PyArray_ISNOTSWAPPED(a);
    const auto each = [&](std::uint64_t longest) { return ArrayNumbers{true, JsonLength(longest) * count}; };
    const bool is_signed = PyDataType_ISSIGNED(descr);
    switch (descr->type_num) {
        case NPY_BOOL:
            if (!tight) return each(5);  // false
            return {true, elements<unsigned char>(a, count, [](unsigned char b) { return b ? 4 : 5; })};
        case NPY_BYTE:
        case NPY_UBYTE:
        case NPY_SHORT:
        case NPY_USHORT:
        case NPY_INT:
        case NPY_UINT:
        case NPY_LONG:
        case NPY_ULONG:
        case NPY_LONGLONG:
        case NPY_ULONGLONG: {
            const auto size = PyDataType_ELSIZE(descr);
            if (!tight) {
                const std::uint64_t longest = size == 1   ? (is_signed ? 4 : 3)
                                              : size == 2 ? (is_signed ? 6 : 5)
                                              : size == 4 ? (is_signed ? 11 : 10)
                                                          : kLongestInteger;
                return each(longest);
            }
            const auto integer = [&]<class T>(T) {
                return ArrayNumbers{true, elements<T>(a, count, [](T x) {
                                        if constexpr (std::is_signed_v<T>)
                                            return signed_length(x);
                                        else
                                            return json_digits(x);
                                    })};
            };
            switch (size) {
                case 1: return is_signed ? integer(std::int8_t{}) : integer(std::uint8_t{});
                case 2: return is_signed ? integer(std::int16_t{}) : integer(std::uint16_t{});
                case 4: return is_signed ? integer(std::int32_t{}) : integer(std::uint32_t{});
                default: return is_signed ? integer(std::int64_t{}) : integer(std::uint64_t{});
            }
        }
        case NPY_HALF: return each(kLongestHalfFloat);
        case NPY_FLOAT: return each(kLongestFloat);
        case NPY_DOUBLE:
            if (!tight) return each(kLongestFloat);
            return {true, elements<double>(a, count, [](double x) { return json_float_length(x).value(); })};
        case NPY_DATETIME: {
            const auto* meta = reinterpret_cast<PyArray_DatetimeDTypeMetaData*>(PyDataType_C_METADATA(descr));
            const NPY_DATETIMEUNIT unit = meta->meta.base;
            const bool fraction = unit == NPY_FR_ms || unit == NPY_FR_us || unit == NPY_FR_ns;
            if (meta->meta.num != 1 || (fraction && !tight)) return each(2 + kDateTime + kDateTimeFraction);
            if (!fraction) return each(2 + kDateTime);
            // the microseconds: of a count of ns, its thousandths; a second
            // holds 1000 ms or 10^6 us
            const long long per_microsecond = unit == NPY_FR_ns ? 1000 : 1;
            const long long per_second = unit == NPY_FR_ms ? 1000 : 1000000;
            return {true, elements<std::int64_t>(a, count, [&](std::int64_t t) {
                        const long long micro = floor_div(t, per_microsecond);
                        const bool whole = micro - floor_div(micro, per_second) * per_second == 0;
                        return 2 + kDateTime + (whole ? 0 : kDateTimeFraction);
                    })};
        }
        default: return {false, {}};
    }
}

// Each function returns false where it fails, its Python error pending.
template <Closeness kCloseness>
class Walk {
public:
    explicit Walk(const JsonWriters& writers) : writers_(writers) {}

    // Inline in the loops over a container's items, whose scalars are
    // counted without a call.
    [[gnu::always_inline]] bool value(PyObject* obj, int depth) {
        PyTypeObject* type = Py_TYPE(obj);
        if (type == &PyUnicode_Type) return str(obj);
        if (type == &PyLong_Type) return integer(obj);
        if (type == &PyFloat_Type) {
            if constexpr (kCloseness == Closeness::Coarse)
                total_ += JsonLength(kLongestFloat);
            else
                total_ += json_float_length(PyFloat_AS_DOUBLE(obj));
            return true;
        }
        if (type == &PyDict_Type) return container<true>(obj, depth);
        if (type == &PyList_Type || type == &PyTuple_Type) return container<false>(obj, depth);
        if (obj == Py_None || obj == Py_True) {
            total_ += JsonLength(4);
            return true;
        }
        if (obj == Py_False) {
            total_ += JsonLength(5);
            return true;
        }
        return other(obj, depth);
    }

    JsonLength total() const { return total_; }

private:
    // A character takes 6 bytes at most ("\u001f").
    bool str(PyObject* s) {
#if PY_VERSION_HEX < 0x030C0000
        if (PyUnicode_READY(s) < 0) return false;
#endif
        if constexpr (kCloseness == Closeness::Coarse)
            total_ += JsonLength(2) + JsonLength(6) * static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(s));
        else
            total_ += tight_str_length(s);
        return true;
    }

    bool integer(PyObject* obj) {
        if constexpr (kCloseness == Closeness::Coarse) {
            total_ += JsonLength(kLongestInteger);
            return true;
        } else {
            return tight_integer(obj);
        }
    }

    [[gnu::noinline]] bool tight_integer(PyObject* obj) {
        const Result<JsonLength> n = tight_int_length(obj);
        if (!n) return false;
        total_ += *n;
        return true;
    }

    // orjson writes subclasses of str, int, dict and list as their base.
    [[gnu::noinline]] bool other(PyObject* obj, int depth) {
        if (PyUnicode_Check(obj)) return str(obj);
        if (PyLong_Check(obj)) return integer(obj);
        if (PyDict_Check(obj)) return container<true>(obj, depth);
        if (PyList_Check(obj)) return container<false>(obj, depth);
        if (is_exact_ndarray(obj)) {
            auto* a = reinterpret_cast<PyArrayObject*>(obj);
            if (PyArray_NDIM(a) > 0 && PyArray_IS_C_CONTIGUOUS(a)) {
                const ArrayNumbers numbers = array_numbers(a, kCloseness);
                if (numbers.known) {
                    const int ndim = PyArray_NDIM(a);
                    std::uint64_t shape[NPY_MAXDIMS];
                    for (int k = 0; k < ndim; ++k) shape[k] = static_cast<std::uint64_t>(PyArray_DIM(a, k));
                    total_ +=
                        numbers.length + json_nested_lists_length({shape, static_cast<std::size_t>(ndim)});
                    return true;
                }
            }
        }
        // Code runs from here on: the containers walked and the object are
        // held, whatever it frees.
        hold_path(depth);
        ++code_runs_;
        Ref held = Ref::borrowed(obj);
        if (!ensure_numpy()) return false;
        if (PyObject_TypeCheck(obj, &PyArray_Type)) {
            // orjson writes what `default` makes of it; where that fails,
            // `dump` below meets the failure and raises orjson's error
            Ref made(PyObject_CallOneArg(writers_.default_.get(), obj));
            if (!made) PyErr_Clear();
            if (made && made.get() != obj) {
                PyObject* item = made.get();
                held_.push_back(std::move(made));
                return value(item, depth);
            }
        }
        Ref text(PyObject_CallOneArg(writers_.dump.get(), obj));
        if (!text) return false;
        if (!PyBytes_Check(text.get())) {
            PyErr_SetString(PyExc_TypeError, "orjson.dumps must give bytes");
            return false;
        }
        total_ += JsonLength(static_cast<std::uint64_t>(PyBytes_GET_SIZE(text.get())));
        return true;
    }

    // Brackets and commas, then the items (a dict's keys, each with a
    // colon, and values), each container referenced more than once counted
    // once and its count added at each meeting. A container met again
    // inside itself is walked again, as orjson writes it, until orjson's
    // nesting limit ends the text.
    template <bool kDict>
    [[gnu::noinline]] bool container(PyObject* obj, int depth) {
        if (depth > kDeepest) {
            refused_ = true;
            return true;
        }
        const bool shared = Py_REFCNT(obj) > 1;
        if (shared) {
            if (auto it = counted_.find(obj); it != counted_.end()) {
                total_ += it->second;
                return true;
            }
        }
        const std::uint64_t before = total_.value();
        path_[depth] = obj;
        held_depth_ = std::min(held_depth_, depth - 1);
        if (!(kDict ? dict_items(obj, depth + 1) : sequence_items(obj, depth + 1))) return false;
        if (shared && !refused_) {
            held_.push_back(Ref::borrowed(obj));
            counted_.emplace(obj, JsonLength(total_.value() - before));
        }
        return true;
    }

    static JsonLength frame(Py_ssize_t n) {
        return JsonLength(n == 0 ? 2 : static_cast<std::uint64_t>(n) + 1);
    }

    // Read one at a time: code that runs for an item may change the list.
    bool sequence_items(PyObject* obj, int depth) {
        if (PyTuple_Check(obj)) {
            total_ += frame(PyTuple_GET_SIZE(obj));
            for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(obj) && !refused_; ++i)
                if (!value(PyTuple_GET_ITEM(obj, i), depth)) return false;
            return true;
        }
        total_ += frame(PyList_GET_SIZE(obj));
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(obj) && !refused_; ++i)
            if (!value(PyList_GET_ITEM(obj, i), depth)) return false;
        return true;
    }

    // The entries read in place where the table can be, read again after
    // code has run (which may have changed the dict), else through
    // PyDict_Next from where the reading stopped.
    bool dict_items(PyObject* obj, int depth) {
        total_ += frame(PyDict_GET_SIZE(obj));
        DictTable table;
        if (!read_dict_table(obj, table)) return dict_items_from(obj, 0, depth);
        std::uint64_t runs = code_runs_;
        for (Py_ssize_t i = 0; i < table.count && !refused_; ++i) {
            PyObject* item = table.value(i);
            if (item == nullptr) continue;
            if (!entry(table.key(i), item, depth)) return false;
            if (code_runs_ != runs) {
                if (!read_dict_table(obj, table)) return dict_items_from(obj, i + 1, depth);
                runs = code_runs_;
            }
        }
        return true;
    }

    bool dict_items_from(PyObject* obj, Py_ssize_t pos, int depth) {
        PyObject *key, *item;
        while (!refused_ && PyDict_Next(obj, &pos, &key, &item))
            if (!entry(key, item, depth)) return false;
        return true;
    }

    // A key, its colon and its value. orjson refuses a key of another kind
    // than str.
    [[gnu::always_inline]] bool entry(PyObject* key, PyObject* item, int depth) {
        if (!PyUnicode_Check(key)) {
            refused_ = true;
            return true;
        }
        if (!str(key)) return false;
        total_ += JsonLength(1);
        return value(item, depth);
    }

    // Holds the containers walked, those above `depth`.
    void hold_path(int depth) {
        for (; held_depth_ < depth - 1; ++held_depth_) held_.push_back(Ref::borrowed(path_[held_depth_ + 1]));
    }

    const JsonWriters& writers_;
    JsonLength total_;
    // Set where orjson stops with an error: nothing past it is written.
    bool refused_ = false;
    // Counts the times code was run, after which the dicts walked are read
    // again.
    std::uint64_t code_runs_ = 0;
    // The counts of the containers referenced more than once, each held.
    std::unordered_map<PyObject*, JsonLength> counted_;
    std::vector<Ref> held_;
    // The container being walked at each depth; those down to depth
    // `held_depth_` are held.
    PyObject* path_[kDeepest + 1];
    int held_depth_ = kMetadataDepth - 1;
};

// The coarse count of plain metadata (plain_walk.hpp), as the walk above
// makes it, stopped once a str takes it past `within`.
struct CoarseCount {
    std::uint64_t within;
    std::uint64_t total = 0;

    // brackets and commas
    bool open(bool, Py_ssize_t size) {
        total += size == 0 ? 2 : static_cast<std::uint64_t>(size) + 1;
        return true;
    }
    bool close(bool) { return true; }
    bool item_end() { return true; }
    // 2 quotes and at most 6 bytes a character
    bool str(PyObject* s) {
        total += 2 + 6 * static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(s));
        return total <= within;
    }
    bool key(PyObject* s) {
        total += 1;
        return str(s);
    }
    bool integer(PyObject*) {
        total += kLongestInteger;
        return true;
    }
    bool number(double) {
        total += kLongestFloat;
        return true;
    }
    bool literal(const char*, std::size_t length) {
        total += length;
        return true;
    }
    PlainEnd other(PyObject*) { return PlainEnd::NotPlain; }
};

// The coarse count of plain metadata, or one past `within` (no bound then)
// where it passes, or nothing where the metadata is not plain.
std::optional<std::uint64_t> plain_count(PyObject* metadata, std::uint64_t within) {
    // A count within 2^62 bytes cannot wrap round: no str holds 2^59
    // characters, nor does memory hold 2^57 items.
    CoarseCount count{std::min<std::uint64_t>(within, std::uint64_t{1} << 62)};
    if (walk_plain(metadata, count) == PlainEnd::NotPlain) return std::nullopt;
    return count.total;
}

}  // namespace

std::optional<std::uint64_t> plain_array_json_length(PyObject* obj) {
    if (!is_exact_ndarray(obj)) return std::nullopt;
    auto* a = reinterpret_cast<PyArrayObject*>(obj);
    const int type = PyArray_DESCR(a)->type_num;
    const bool numbers = type == NPY_BOOL || PyTypeNum_ISINTEGER(type) || type == NPY_HALF ||
                         type == NPY_FLOAT || type == NPY_DOUBLE;
    if (!numbers || PyArray_NDIM(a) == 0 || !PyArray_IS_C_CONTIGUOUS(a) || !PyArray_ISNOTSWAPPED(a))
        return std::nullopt;
    const ArrayNumbers n = array_numbers(a, Closeness::Coarse);
    if (!n.known) return std::nullopt;
    const int ndim = PyArray_NDIM(a);
    std::uint64_t shape[NPY_MAXDIMS];
    for (int k = 0; k < ndim; ++k) shape[k] = static_cast<std::uint64_t>(PyArray_DIM(a, k));
    return (n.length + json_nested_lists_length({shape, static_cast<std::size_t>(ndim)})).value();
}

Result<JsonLength> metadata_json_length(PyObject* metadata, const JsonWriters& writers, Closeness closeness,
                                        std::uint64_t within) {
    if (closeness == Closeness::Coarse)
        if (const std::optional<std::uint64_t> n = plain_count(metadata, within)) return JsonLength(*n);
    const auto walked = [&]<Closeness kCloseness>() -> Result<JsonLength> {
        Walk<kCloseness> walk(writers);
        if (!walk.value(metadata, kMetadataDepth)) return pending();
        return walk.total();
    };
    return closeness == Closeness::Coarse ? walked.template operator()<Closeness::Coarse>()
                                          : walked.template operator()<Closeness::Tight>();
}

}  // namespace forvela::py
