#include "sample_set/json_length.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "model/number_text.hpp"

namespace forvela {

namespace {

constexpr std::uint64_t kLongestCount = kLongestInteger;

// The text of the dict form with its parts' values left out: the keys, the
// braces, the colons and the commas between the entries.
constexpr std::string_view kFrame =
    R"({"record":{"solution":,"num_occurrences":},)"
    R"("evaluation":{"energy":,"objective":,"constraint_violations":,"constraint_forall":,"constraint_values":,)"
    R"("penalty":},"measuring_time":{"solve":,"system":,"total":},"metadata":})";

// A string given as UTF-8, as orjson writes it: 2 quotes, then 2 bytes a
// quote, a backslash, a backspace, a form feed, a line feed, a carriage
// return or a tab, 6 any other control character ("\u001f"), and every
// other byte as it is.
JsonLength json_string_length(std::string_view utf8) {
    std::uint64_t n = 2;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20)
            n += byte == '"' || byte == '\\' ? 2 : 1;
        else
            n += byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t' ? 2 : 6;
    }
    return JsonLength(n);
}

// A list of `n` items whose texts take `items`: its brackets and the commas
// between the items.
JsonLength list_of(std::size_t n, JsonLength items) { return items + JsonLength(n == 0 ? 2 : n + 1); }

// A dict: its braces, per entry the key, a colon and the value's text
// (`value(item)`), and the commas between the entries.
template <class Map, class Value>
JsonLength map_of(const Map& map, Value&& value) {
    JsonLength entries;
    for (const auto& [name, item] : map) entries += json_string_length(name) + JsonLength(1) + value(item);
    return list_of(map.size(), entries);
}

// Counts the numbers at their longest, or as written while the count at
// the longest passes the limit by `excess`: each array counted as written
// takes what it saves off it.
class Counter {
public:
    explicit Counter(std::uint64_t excess) : excess_(excess) {}

    // The numbers alone.
    JsonLength floats(std::span<const double> values) {
        const JsonLength longest = JsonLength(kLongestFloat) * values.size();
        if (excess_ == 0) return longest;
        // Samples repeat their values: a value of the bits of the one
        // before it has its length.
        JsonLength exact;
        std::uint64_t last_bits = 0, last_length = 3;  // 0.0
        for (double x : values) {
            const auto bits = std::bit_cast<std::uint64_t>(x);
            if (bits != last_bits) {
                last_bits = bits;
                last_length = json_float_length(x).value();
            }
            exact += JsonLength(last_length);
        }
        return settle(longest, exact);
    }
    JsonLength counts(std::span<const std::uint64_t> values) {
        const JsonLength longest = JsonLength(kLongestCount) * values.size();
        if (excess_ == 0) return longest;
        JsonLength exact;
        for (std::uint64_t n : values) exact += JsonLength(json_digits(n));
        return settle(longest, exact);
    }

    JsonLength float_list(std::span<const double> values) { return list_of(values.size(), floats(values)); }
    JsonLength count_list(std::span<const std::uint64_t> values) {
        return list_of(values.size(), counts(values));
    }

    // Nested lists, down to the numbers (a bare number without axes): at
    // each axis, one list per index of the axes before it (none past an
    // empty axis), holding one item per index of this axis.
    JsonLength dense_array(const DenseArray& a) { return floats(a.data) + json_nested_lists_length(a.shape); }

    // [[indices per axis], [values], [shape]]
    JsonLength coo_entry(const CooFormat& entry) {
        JsonLength axes;
        for (const auto& indices : entry.non_zero_indices) axes += count_list(indices);
        return list_of(3, list_of(entry.non_zero_indices.size(), axes) + float_list(entry.non_zero_values) +
                              count_list(entry.shape));
    }

    template <class Sample, class Count>
    JsonLength solution(const SampleMap<Sample>& map, Count&& sample) {
        return map_of(map, [&](const std::vector<Sample>& samples) {
            JsonLength items;
            for (const Sample& s : samples) items += sample(s);
            return list_of(samples.size(), items);
        });
    }

    JsonLength float_list_map(const FloatListMap& map) {
        return map_of(map, [&](const FloatList& values) { return float_list(values); });
    }

    JsonLength evaluation(const Evaluation& e) {
        JsonLength out = float_list(e.energy) + float_list(e.objective) +
                         float_list_map(e.constraint_violations) + float_list_map(e.penalty);
        out += map_of(e.constraint_forall, [&](const IndexRows& rows) {
            JsonLength items;
            for (const IndexRow& row : rows) items += count_list(row);
            return list_of(rows.size(), items);
        });
        JsonLength maps;
        for (const FloatListMap& map : e.constraint_values) maps += float_list_map(map);
        return out + list_of(e.constraint_values.size(), maps);
    }

private:
    JsonLength settle(JsonLength longest, JsonLength exact) {
        const std::uint64_t saved = longest.value() - exact.value();
        excess_ = saved >= excess_ ? 0 : excess_ - saved;
        return exact;
    }

    std::uint64_t excess_;
};

JsonLength optional_float(const OptionalFloat& x) { return x ? json_float_length(*x) : JsonLength(4); }

// An object of optional floats.
template <class T>
JsonLength float_record(const T& v) {
    const auto& fields = FloatRecordTraits<T>::fields;
    JsonLength entries;
    for (const auto& f : fields) {
        entries += json_string_length(f.name) + JsonLength(1) + optional_float(v.*f.member);
    }
    return list_of(std::size(fields), entries);
}

// The text but for the metadata's, the numbers counted by `c`.
JsonLength parts_length(const SampleSet& s, Counter c) {
    JsonLength out(kFrame.size());
    if (const auto* dense = std::get_if<DenseSolution>(&s.record.solution))
        out += c.solution(*dense, [&](const DenseArray& a) { return c.dense_array(a); });
    else
        out += c.solution(std::get<SparseSolution>(s.record.solution),
                          [&](const CooFormat& entry) { return c.coo_entry(entry); });
    out += c.count_list(s.record.num_occurrences);
    out += c.evaluation(s.evaluation);
    const MeasuringTime& t = s.measuring_time;
    return out + float_record(t.solve) + float_record(t.system) + optional_float(t.total);
}

}  // namespace

std::uint64_t json_digits(std::uint64_t n) {
    std::uint64_t count = 1;
    for (; n >= 10; n /= 10) ++count;
    return count;
}

// "null" for NaN and the infinities, else the shortest round-trip digits,
// positional with at least one fraction digit ("0.00001", "1.0",
// "1000000000000000.0") from 1e-5 up to below 1e16, else in exponent form
// with a signed exponent ("1e-6", "1.5e+16"; orjson before 3.11.7 writes no
// "+", a character less).
JsonLength json_float_length(double x) {
    if (!std::isfinite(x)) return JsonLength(4);
    const std::uint64_t sign = std::signbit(x) ? 1 : 0;
    const double size = std::fabs(x);
    // An integral value below 10^16 (0 among them): its digits and ".0".
    if (size < 1e16 && size == std::trunc(size))
        return JsonLength(json_digits(static_cast<std::uint64_t>(size)) + 2 + sign);
    // |x| = 0.d1..dn * 10^e
    const ShortestDigits d = shortest_digits(size);
    const auto n = static_cast<std::int64_t>(d.count), e = static_cast<std::int64_t>(d.exponent);
    std::int64_t chars;
    if (e > -5 && e <= 16)
        chars = e <= 0 ? 2 - e + n : e < n ? n + 1 : e + 2;  // "0.000ddd", "dd.ddd", "ddd000.0"
    else
        chars = n + (n > 1 ? 1 : 0) + 2 +
                static_cast<std::int64_t>(json_digits(static_cast<std::uint64_t>(std::llabs(e - 1))));
    return JsonLength(static_cast<std::uint64_t>(chars) + sign);
}

JsonLength json_nested_lists_length(std::span<const std::uint64_t> shape) {
    JsonLength out, lists(1);
    for (std::uint64_t axis : shape) {
        // brackets, and the commas between the items
        out += lists * 2 + lists * (axis == 0 ? 0 : axis - 1);
        lists = lists * axis;
    }
    return out;
}

JsonLength sample_set_parts_json_length(const SampleSet& s, std::uint64_t within) {
    const JsonLength longest = parts_length(s, Counter(0));  // nothing to save: all at their longest
    if (longest.value() <= within) return longest;
    return parts_length(s, Counter(longest.value() - within));
}

}  // namespace forvela
