// An upper bound of the length of the JSON text that orjson writes for a
// Python object (the metadata of a sample set), through the dump snippet's
// `default` and options; see sample_set/json_length.hpp for the parts.
#pragma once

#include "lib/py.hpp"
#include "sample_set/json_length.hpp"

namespace forvela::py {

// Adds the bound of `obj`'s text to `total`, and stops walking once the
// total passes kJsonSoundLength: then true, the total being less than the
// bound. The JSON values (None, bools, ints,
// floats, str, dicts, lists, tuples, and their subclasses) and numeric
// numpy arrays are measured by what they hold; any other numpy array by
// its `tolist()`; any other object by writing it alone with `dump` (the
// dump snippet's function), whose error, which the whole text would meet
// too, comes back. Past orjson's nesting limit, where orjson refuses the
// text, nothing more is counted.
Result<bool> add_json_length(PyObject* obj, PyObject* dump, JsonLength& total);

}  // namespace forvela::py
