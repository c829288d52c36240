// The JSON text of a sample set's metadata made of plain values, written
// here as orjson writes it: its length is then known before orjson is
// handed any of it, and orjson copies it in place of writing it.
#pragma once

#include <cstdint>
#include <optional>

#include "lib/classes/sample_set/metadata_length.hpp"
#include "lib/py.hpp"

namespace forvela::py {

// The text orjson's `writers.dump` writes for `metadata` as the value of a
// key of the set's dict form, in bytes, or nothing where:
// - the metadata is not plain (plain_walk.hpp), or holds a str with a
//   surrogate or an int past 64 bits, both of which orjson refuses, or,
//   before 64 KiB are written, a str of over 32 characters or a float of
//   many digits (which orjson writes for less than they cost here);
// - its text passes `within` bytes;
// - this orjson writes the plain values otherwise than this writer does
//   (checked once, against `writers.dump`).
// No code runs while the metadata is written.
Result<std::optional<Ref>> plain_metadata_text(PyObject* metadata, const JsonWriters& writers,
                                               std::uint64_t within);

}  // namespace forvela::py
