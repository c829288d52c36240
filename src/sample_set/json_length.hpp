// Upper bounds of the length of the JSON text that SampleSet.to_json hands
// to orjson to write, worked out from the values without writing them: each
// number by what it can be written as, each name by its worst escaping, and
// the brackets, separators and fixed keys around them. orjson's output
// past about 2^31 - 2^24 bytes corrupts its heap (3.13.0), so to_json
// refuses a set whose bound passes `kJsonSoundLength` before anything is
// written.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "sample_set/sample_set.hpp"

namespace forvela {

// The longest text to_json writes: 2^31 - 2^27 bytes (2,013,265,920), a
// margin of 2^27 - 2^24 bytes below where orjson's corruption was seen.
inline constexpr std::uint64_t kJsonSoundLength = (std::uint64_t{1} << 31) - (std::uint64_t{1} << 27);

// A sum of lengths that stays at UINT64_MAX once it gets there.
class JsonLength {
public:
    JsonLength() = default;
    explicit JsonLength(std::uint64_t n) : n_(n) {}
    JsonLength& operator+=(JsonLength other) {
        if (__builtin_add_overflow(n_, other.n_, &n_)) n_ = UINT64_MAX;
        return *this;
    }
    friend JsonLength operator+(JsonLength a, JsonLength b) { return a += b; }
    friend JsonLength operator*(JsonLength a, std::uint64_t k) {
        std::uint64_t out;
        return JsonLength(__builtin_mul_overflow(a.n_, k, &out) ? UINT64_MAX : out);
    }
    std::uint64_t value() const { return n_; }

private:
    std::uint64_t n_ = 0;
};

// A float: "null" for NaN and the infinities; an integral value below 10^16
// in size exactly ("-12.0"); any other at most 24 characters (a sign, 17
// digits, a point and an exponent of four, or "0.0000" and 17 digits).
JsonLength json_float_length(double x);
// An integer: its digits (a sign too where negative).
JsonLength json_unsigned_length(std::uint64_t n);
JsonLength json_signed_length(std::int64_t n);
// A string given as UTF-8: 2 quotes, then 6 bytes a control character at
// most ("\u001f"), 2 a quote or a backslash, and every other byte as it is.
JsonLength json_string_length(std::string_view utf8);

// The whole text of the dict form of the record, the evaluation and the
// measuring time, keys, brackets and separators included, and the
// fixed part of the text around them ('{"record":', ..., ',"metadata":}'):
// only the metadata's own text is to be added.
JsonLength sample_set_parts_json_length(const SampleSet& s);

}  // namespace forvela
