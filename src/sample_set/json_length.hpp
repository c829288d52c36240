// The length of the JSON text that SampleSet.to_json hands to orjson to
// write, worked out from the values without writing them: the record, the
// evaluation and the measuring time (the metadata, whose text orjson writes
// alone first, aside). orjson's output past about 2^31 - 2^24 bytes
// corrupts its heap (3.13.0), so to_json refuses a set whose text passes
// `kJsonSoundLength` before the whole text is written.
#pragma once

#include <cstdint>
#include <span>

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

// The longest texts of a double ("-2.2250738585072014e-308") and of a
// 64-bit integer ("18446744073709551615", "-9223372036854775808").
inline constexpr std::uint64_t kLongestFloat = 24;
inline constexpr std::uint64_t kLongestInteger = 20;

// The decimal digits of `n`.
std::uint64_t json_digits(std::uint64_t n);

// A double as orjson writes it: its shortest round-trip text, "null" for
// NaN and the infinities.
JsonLength json_float_length(double x);

// The brackets and commas of nested lists of the shape `shape` (down to
// its numbers, whose texts are left out): at each axis, one list per index
// of the axes before it (none past an empty axis).
JsonLength json_nested_lists_length(std::span<const std::uint64_t> shape);

// The length of the text of the dict form of the set, keys, brackets and
// separators included, but for the metadata's own text (its key is
// counted). Each number of the record and the evaluation is counted at the
// longest text of its type (a float 24 characters, a count 20 digits), one
// step an array; where that passes `within`, the numbers are counted again
// as orjson writes them, one array after another, until the count is within
// it. So the count is within `within` where the text is, and is the text's
// length where it is not (and for a `within` of 0).
JsonLength sample_set_parts_json_length(const SampleSet& s, std::uint64_t within);

}  // namespace forvela
