#include "lib/classes/sample_set/metadata_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "lib/classes/sample_set/plain_walk.hpp"
#include "lib/numpy_api.hpp"
#include "model/number_text.hpp"
#include "sample_set/json_writer.hpp"

#if PY_VERSION_HEX < 0x030B0000
#include <longintrepr.h>
#endif

namespace forvela::py {

namespace {

// The characters of a str written after one making of room.
constexpr std::size_t kPiece = 4096;
// Writing is cheaper than counting the metadata and having orjson write it
// where the metadata is many small items. A str longer than this, or a
// float with more digits than a short decimal's, costs more here than in
// orjson: met before so many bytes are written, the metadata is left to
// orjson; met later, it is written, which costs less than starting over.
constexpr std::size_t kLongestStr = 32;
constexpr std::uint64_t kCostlyFrom = 64 << 10;

constexpr auto kEscaped = [] {
    std::array<bool, 128> table{};
    for (unsigned c = 0; c < 128; ++c) table[c] = json_escaped(c);
    return table;
}();

// ASCII, 8 characters at a time where none of them is escaped.
[[gnu::always_inline]] inline char* ascii(char* p, const unsigned char* s, std::size_t n) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        // the high bit of each byte below 0x20, or equal to '"' or '\\'
        // (no byte is above 0x7f)
        const std::uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
        if ((((w - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes)) & kHigh) != 0) break;
        std::memcpy(p, &w, 8);
        p += 8;
    }
    for (; i < n; ++i) {
        const unsigned c = s[i];
        if (kEscaped[c])
            p = write_json_escape(p, static_cast<unsigned char>(c));
        else
            *p++ = static_cast<char>(c);
    }
    return p;
}

// The characters of another kind, in UTF-8 but the ASCII ones escaped;
// nullptr at a surrogate.
template <class Char>
char* wide(char* p, const Char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const Py_UCS4 c = s[i];
        if (c < 0x80) {
            if (json_escaped(c))
                p = write_json_escape(p, static_cast<unsigned char>(c));
            else
                *p++ = static_cast<char>(c);
            continue;
        }
        if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            if (c >= 0xD800 && c < 0xE000) return nullptr;
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return p;
}

// A value 10^-5 <= a < 10^15 that m / 10^k reads back to, for the least
// k <= 9 with m < 10^15, written "i.f" with f of k digits ("m.0" for
// k = 0), as orjson writes its shortest digits: no other decimal of 15
// digits or fewer lies as near. nullptr for any other value.
char* short_decimal(char* p, double a) {
    static constexpr double kTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (!(a >= 1e-5 && a < 1e15)) return nullptr;
    for (int k = 0; k <= 9; ++k) {
        const double scaled = a * kTen[k];
        if (scaled >= 1e15) return nullptr;
        // the integers either side of a * 10^k
        std::uint64_t m = static_cast<std::uint64_t>(scaled);
        if (static_cast<double>(m) / kTen[k] != a) {
            m += 1;
            if (static_cast<double>(m) / kTen[k] != a) continue;
        }
        if (m >= 1000000000000000) return nullptr;
        const auto unit = static_cast<std::uint64_t>(kTen[k]);
        p = std::to_chars(p, p + 16, m / unit).ptr;
        *p++ = '.';
        if (k == 0) {
            *p++ = '0';
            return p;
        }
        char fraction[16];
        const char* end = std::to_chars(fraction, fraction + 16, m % unit).ptr;
        const auto digits = static_cast<int>(end - fraction);
        for (int z = digits; z < k; ++z) *p++ = '0';
        std::memcpy(p, fraction, static_cast<std::size_t>(digits));
        return p + digits;
    }
    return nullptr;
}

// A positive value by its shortest round-trip digits, as orjson lays them
// out: positional for 10^-5 <= a < 10^16 (an integral value with ".0"),
// else "d.ddde+XX".
char* shortest(char* p, double a) {
    const ShortestDigits d = shortest_digits(a);
    return d.exponent > -5 && d.exponent <= 16 ? write_positional(p, d, true)
                                               : write_exponent_form(p, d, true);
}

// The JSON text orjson writes, into a bytes object grown as it is written:
// each write makes room for its longest text first, a growth past the
// limit stops the walk. Each scalar is followed by its comma, which the
// container's closing bracket takes the place of after its last item.
// Each write works on a local copy of the position, which stays in a
// register (a store through a char pointer may change anything).
class TextSink {
public:
    // Past `costly_from` bytes written, a long str and a float of many
    // digits are written too.
    // `writers` (where numpy's API is ready, else null) write the numpy
    // values orjson writes itself.
    TextSink(std::uint64_t within, std::uint64_t costly_from, const JsonWriters* writers)
        : limit_(within), costly_from_(costly_from), writers_(writers) {}
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;

    bool open(bool dict, Py_ssize_t) { return put(dict ? '{' : '['); }
    bool close(bool dict) {
        if (!room(1)) return false;
        char* p = p_;
        if (p[-1] == ',') --p;
        *p++ = dict ? '}' : ']';
        p_ = p;
        return true;
    }
    bool item_end() { return put(','); }
    bool key(PyObject* s) { return text(s, ':'); }
    bool str(PyObject* s) { return text(s, ','); }

    // orjson writes ints of 64 bits, signed or not, and refuses the rest.
    bool integer(PyObject* obj) {
        if (!room(22)) return false;
        char* p = p_;
        long long n;
#if PY_VERSION_HEX >= 0x030C0000
        if (PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(obj))) {
            n = static_cast<long long>(PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(obj)));
#else
        if (const Py_ssize_t size = Py_SIZE(obj); size >= -1 && size <= 1) {
            n = static_cast<long long>(size) * reinterpret_cast<PyLongObject*>(obj)->ob_digit[0];
#endif
            if (static_cast<unsigned long long>(n) < 10)
                *p++ = static_cast<char>('0' + n);
            else
                p = std::to_chars(p, p + 20, n).ptr;
        } else {
            int overflow = 0;
            n = PyLong_AsLongLongAndOverflow(obj, &overflow);
            if (overflow > 0) {
                const unsigned long long u = PyLong_AsUnsignedLongLong(obj);
                if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return refuse();
                p = std::to_chars(p, p + 20, u).ptr;
            } else {
                if (overflow < 0 || (n == -1 && PyErr_Occurred())) return refuse();
                p = std::to_chars(p, p + 20, n).ptr;
            }
        }
        *p++ = ',';
        p_ = p;
        return true;
    }

    // NaN and the infinities as null, 0 as "0.0", else the shortest
    // round-trip digits (found quickly for a short decimal).
    bool number(double x) {
        if (!std::isfinite(x)) return literal("null", 4);
        if (!room(32)) return false;
        char* p = p_;
        if (std::signbit(x)) *p++ = '-';
        if (x == 0) {
            *p++ = '0';
            *p++ = '.';
            *p++ = '0';
        } else {
            char* written = short_decimal(p, std::fabs(x));
            if (written == nullptr) {
                if (!costly()) return false;
                written = shortest(p, std::fabs(x));
            }
            p = written;
        }
        *p++ = ',';
        p_ = p;
        return true;
    }

    // A numpy number, or an exact array of numbers orjson writes itself
    // (whose text is bounded first), written by orjson alone: it runs no
    // Python code for them and raises no error. Any other object is left
    // to the walk.
    PlainEnd other(PyObject* obj) {
        if (writers_ == nullptr) return PlainEnd::NotPlain;
        std::uint64_t longest = 64;
        if (const std::optional<std::uint64_t> array = plain_array_json_length(obj)) {
            longest = *array;
        } else if (!numpy_number(obj)) {
            return PlainEnd::NotPlain;
        }
        if (longest > limit_ || written() + longest > limit_) return PlainEnd::NotPlain;
        PyObject* args[] = {obj, writers_->numpy_option.get()};
        Ref text(PyObject_Vectorcall(writers_->orjson_dumps.get(), args, 1, writers_->option_name.get()));
        if (!text) {
            PyErr_Clear();
            return PlainEnd::NotPlain;
        }
        const auto n = static_cast<std::size_t>(PyBytes_GET_SIZE(text.get()));
        if (n > longest || !room(n + 1)) return PlainEnd::NotPlain;
        std::memcpy(p_, PyBytes_AS_STRING(text.get()), n);
        p_ += n;
        *p_++ = ',';
        return PlainEnd::Done;
    }

    bool literal(const char* text, std::size_t length) {
        if (!room(length + 1)) return false;
        char* p = p_;
        std::memcpy(p, text, length);
        p += length;
        *p++ = ',';
        p_ = p;
        return true;
    }

    // The text written, or nothing where the walk was stopped by the
    // limit or by a value left to orjson; an error where memory ran out.
    Result<std::optional<Ref>> take(PlainEnd end) {
        if (out_of_memory_) return pending();
        if (end != PlainEnd::Done || !bytes_) return std::optional<Ref>();
        const auto n = static_cast<Py_ssize_t>(p_ - PyBytes_AS_STRING(bytes_.get()));
        if (static_cast<std::uint64_t>(n) > limit_) return std::optional<Ref>();
        PyObject* bytes = bytes_.release();
        if (_PyBytes_Resize(&bytes, n) < 0) return pending();
        return std::optional<Ref>(Ref(bytes));
    }

private:
    bool room(std::size_t n) { return static_cast<std::size_t>(end_ - p_) >= n || grow(n); }

    // Whether to write a long str or a float of many digits, which orjson
    // writes for less than it costs here: only once so much is written
    // that leaving the metadata to orjson would cost more.
    bool costly() const { return written() >= costly_from_; }

    std::uint64_t written() const {
        return bytes_ ? static_cast<std::uint64_t>(p_ - PyBytes_AS_STRING(bytes_.get())) : 0;
    }

    // The numpy scalars of bools, ints and floats orjson writes itself.
    static bool numpy_number(PyObject* obj) {
        PyTypeObject* type = Py_TYPE(obj);
        for (PyTypeObject* number :
             {&PyBoolArrType_Type, &PyByteArrType_Type, &PyUByteArrType_Type, &PyShortArrType_Type,
              &PyUShortArrType_Type, &PyIntArrType_Type, &PyUIntArrType_Type, &PyLongArrType_Type,
              &PyULongArrType_Type, &PyLongLongArrType_Type, &PyULongLongArrType_Type, &PyHalfArrType_Type,
              &PyFloatArrType_Type, &PyDoubleArrType_Type})
            if (type == number) return true;
        return false;
    }

    bool put(char c) {
        if (!room(1)) return false;
        *p_++ = c;
        return true;
    }

    // Doubles the room (a realloc, which moves no bytes for a large block),
    // up to the limit.
    [[gnu::noinline]] bool grow(std::size_t n) {
        const std::size_t used = bytes_ ? static_cast<std::size_t>(p_ - PyBytes_AS_STRING(bytes_.get())) : 0;
        if (used + n > limit_ + 64) return false;
        const std::size_t size =
            std::min<std::size_t>(std::max<std::size_t>(2 * (used + n), 4096), limit_ + 64);
        if (!bytes_) {
            bytes_ = Ref(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
            if (!bytes_) return out_of_memory();
        } else {
            PyObject* bytes = bytes_.release();
            if (_PyBytes_Resize(&bytes, static_cast<Py_ssize_t>(size)) < 0) return out_of_memory();
            bytes_ = Ref(bytes);
        }
        p_ = PyBytes_AS_STRING(bytes_.get()) + used;
        end_ = PyBytes_AS_STRING(bytes_.get()) + size;
        return true;
    }
    bool out_of_memory() {
        out_of_memory_ = true;
        return false;
    }
    // A value orjson refuses: orjson writes the metadata, and raises.
    bool refuse() {
        PyErr_Clear();
        return false;
    }

    // A str and the character after it: 2 quotes and at most 6 bytes a
    // character. A surrogate, which orjson refuses, is left to it.
    bool text(PyObject* s, char after) {
        const auto n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(s));
        if (n > kLongestStr && (n > limit_ || !costly())) return false;
        const void* data = PyUnicode_DATA(s);
        const int kind = PyUnicode_IS_ASCII(s) ? 0 : PyUnicode_KIND(s);
        if (n <= kPiece) {
            if (!room(6 * n + 3)) return false;
            char* p = p_;
            *p++ = '"';
            p = characters(p, data, kind, 0, n);
            if (p == nullptr) return false;
            *p++ = '"';
            *p++ = after;
            p_ = p;
            return true;
        }
        return long_text(data, kind, n, after);
    }

    // A long str a piece at a time, so that no more room is made than its
    // text may take beside what is written.
    [[gnu::noinline]] bool long_text(const void* data, int kind, std::size_t n, char after) {
        if (!put('"')) return false;
        for (std::size_t from = 0; from < n; from += kPiece) {
            const std::size_t count = std::min(n - from, kPiece);
            if (!room(6 * count)) return false;
            char* p = characters(p_, data, kind, from, count);
            if (p == nullptr) return false;
            p_ = p;
        }
        return put('"') && put(after);
    }

    // `count` characters of a str's data from `from`, of `kind` (0 for
    // ASCII); nullptr at a surrogate.
    static char* characters(char* p, const void* data, int kind, std::size_t from, std::size_t count) {
        if (kind == 0) return ascii(p, static_cast<const unsigned char*>(data) + from, count);
        if (kind == PyUnicode_1BYTE_KIND) return wide(p, static_cast<const Py_UCS1*>(data) + from, count);
        if (kind == PyUnicode_2BYTE_KIND) return wide(p, static_cast<const Py_UCS2*>(data) + from, count);
        return wide(p, static_cast<const Py_UCS4*>(data) + from, count);
    }

    std::uint64_t limit_;
    std::uint64_t costly_from_;
    const JsonWriters* writers_;
    Ref bytes_;
    char* p_ = nullptr;
    char* end_ = nullptr;
    bool out_of_memory_ = false;
};

// Values whose texts this writer and orjson must agree on (written with no
// value left to orjson): floats of each layout, strings of every escape
// and width, ints at the ends of their range, and containers.
constexpr const char* kProbe = R"([
    [0.0, -0.0, 1.0, -1.5, 0.1, 1e-05, 1.2345e-05, 0.0001, 123.456, 2500.5, 999999999999999.0, 1e14, 0.007,
     1234567.5, -0.00012, 3e-05, 0.30000000000000004, 9.99e-06, 9999999999999998.0, 1e15, 1e16, -1.5e16,
     1.2345678e17, 1e21, 1e100, 1.5e-100, 5e-324, -2.2250738585072014e-308, 1.7976931348623157e308,
     -1.2345678901234567e-05, 0.1 + 0.7, float("nan"), float("inf"), -float("inf")],
    ["", "q\"u\\o", "\u00e9\u540d\u524d\U0001F600\uffff\u0800\u07ff", "abcdefghijklmnop\x1fqrstuvwx\"yz",
     "".join(map(chr, range(160))), "lorem ipsum dolor sit amet, " * 5],
    [0, -1, 7, 2**30, -2**31, 2**62, 2**63 - 1, -2**63, 2**64 - 1],
    {"a": [None, True, False, (), [], {}, ()], "b": {"c": tuple([1, "d"]), "": [[[]]]}},
])";

// 1 where this writer writes the probe as orjson does, 2 where it does
// not, 0 before the check.
int agrees_with_orjson = 0;

Result<bool> writes_as_orjson(const JsonWriters& writers) {
    if (agrees_with_orjson == 0) {
        Ref globals(PyDict_New());
        if (!globals || PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) < 0)
            return pending();
        Ref probe(PyRun_String(kProbe, Py_eval_input, globals.get(), globals.get()));
        if (!probe) return pending();
        Ref theirs(PyObject_CallOneArg(writers.dump.get(), probe.get()));
        if (!theirs) return pending();
        TextSink sink(std::uint64_t{1} << 20, 0, nullptr);
        FV_ASSIGN_OR_RETURN(std::optional<Ref> ours, sink.take(walk_plain(probe.get(), sink)));
        const auto bytes = [](PyObject* b) {
            return std::string_view(PyBytes_AS_STRING(b), static_cast<std::size_t>(PyBytes_GET_SIZE(b)));
        };
        agrees_with_orjson =
            ours && PyBytes_Check(theirs.get()) && bytes(ours->get()) == bytes(theirs.get()) ? 1 : 2;
    }
    return agrees_with_orjson == 1;
}

}  // namespace

Result<std::optional<Ref>> plain_metadata_text(PyObject* metadata, const JsonWriters& writers,
                                               std::uint64_t within) {
    FV_ASSIGN_OR_RETURN(bool agrees, writes_as_orjson(writers));
    if (!agrees) return std::optional<Ref>();
    // numpy's API is made ready here, where code may run: the walk runs none
    const bool numpy = static_cast<bool>(ensure_numpy());
    if (!numpy) PyErr_Clear();
    TextSink sink(within, kCostlyFrom, numpy ? &writers : nullptr);
    return sink.take(walk_plain(metadata, sink));
}

}  // namespace forvela::py
