// A bound of the length of the JSON text orjson writes for a sample set's
// metadata, worked out before orjson writes it (see
// sample_set/json_length.hpp for the rest of the set's text).
#pragma once

#include <cstdint>
#include <optional>

#include "lib/py.hpp"
#include "sample_set/json_length.hpp"

namespace forvela::py {

// How closely numbers and strings are counted: coarsely, each at the
// longest text of its kind (a float 24 bytes, a character 6), or tightly,
// as orjson writes it (float16 and float32 elements at the longest text of
// their type still).
enum class Closeness { Coarse, Tight };

// The dump snippet's functions: `dump` writes an object, `default` is the
// one orjson calls for an object it does not write itself.
struct JsonWriters {
    Ref dump;
    Ref default_;
    // orjson.dumps itself, and the keyword names and value of the option
    // the dump passes (OPT_SERIALIZE_NUMPY), for a call that runs no
    // Python code
    Ref orjson_dumps;
    Ref option_name;
    Ref numpy_option;
};

// The length of the text orjson writes, with no error and no Python code,
// for an exact ndarray of bools, ints or floats of native byte order,
// C-contiguous, of one axis or more: each number at the longest text of
// its type. Nothing for any other object.
std::optional<std::uint64_t> plain_array_json_length(PyObject* obj);

// An upper bound of the length of the text orjson writes for `metadata`,
// the value of a key of the set's dict form, through `writers`: up to where
// it stops with an error, if it does. None, bools, ints, floats, str,
// lists, tuples and dicts (subclasses of all but float and tuple too) and
// the numpy arrays orjson writes itself are counted from what they hold; a
// container met again is counted again, as orjson writes it again, from the
// count kept where it is referenced more than once; a cycle is counted as
// orjson writes it, down to its nesting limit. An array orjson hands to
// `default` is counted from what `default` gives; any other object is
// written alone by `dump`, whose error, the first orjson meets too, comes
// back.
//
// A coarse count that passes `within` may stop there: it is then past
// `within`, but no bound.
Result<JsonLength> metadata_json_length(PyObject* metadata, const JsonWriters& writers, Closeness closeness,
                                        std::uint64_t within = UINT64_MAX);

}  // namespace forvela::py
