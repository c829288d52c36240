#include "sample_set/json_length.hpp"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace forvela {

namespace {

// The fixed text of the sample set's dict form: its keys, those of the
// record, the evaluation and the measuring time (the names of the nine
// times included), their braces and separators, and the nine times (24
// characters at most each): 600 characters at most, the empty lists and
// dicts of the parts and the metadata aside, rounded up.
constexpr std::uint64_t kFixedLength = 1024;

// A list of `n` items of the lengths summed in `items`: brackets and the
// commas between them.
JsonLength list_of(std::size_t n, JsonLength items) { return items + JsonLength(2) + JsonLength(n); }

JsonLength floats(std::span<const double> values) {
    JsonLength items;
    for (double x : values) items += json_float_length(x);
    return list_of(values.size(), items);
}

JsonLength counts(std::span<const std::uint64_t> values) {
    JsonLength items;
    for (std::uint64_t n : values) items += json_unsigned_length(n);
    return list_of(values.size(), items);
}

// A dict's brackets and, per entry, its key, a colon and a comma, around
// the values' lengths.
template <class Map, class Value>
JsonLength map_of(const Map& map, Value&& value) {
    JsonLength entries(2);
    for (const auto& [name, item] : map) entries += json_string_length(name) + JsonLength(2) + value(item);
    return entries;
}

// A dense array as nested lists: at each level k above the numbers, one
// list per index of the axes before it (none past an empty axis), each of
// two brackets and a comma after it at most.
JsonLength dense_array(const DenseArray& a) {
    JsonLength numbers;
    for (double x : a.data) numbers += json_float_length(x);
    if (a.shape.empty()) return numbers;
    JsonLength lists, at_level(1);
    for (std::uint64_t axis : a.shape) {
        lists += at_level;
        at_level = at_level * axis;
    }
    // a comma after every number too
    return numbers + JsonLength(a.data.size()) + lists * 3;
}

// ((indices per axis), [values], (shape)), as lists.
JsonLength coo_entry(const CooFormat& entry) {
    JsonLength axes;
    for (const auto& indices : entry.non_zero_indices) axes += counts(indices);
    return list_of(3, list_of(entry.non_zero_indices.size(), axes) + floats(entry.non_zero_values) +
                          counts(entry.shape));
}

template <class Sample>
JsonLength solution(const SampleMap<Sample>& map, JsonLength (*sample)(const Sample&)) {
    return map_of(map, [&](const std::vector<Sample>& samples) {
        JsonLength items;
        for (const Sample& s : samples) items += sample(s);
        return list_of(samples.size(), items);
    });
}

JsonLength float_list_map(const FloatListMap& map) {
    return map_of(map, [](const FloatList& values) { return floats(values); });
}

JsonLength evaluation(const Evaluation& e) {
    JsonLength out = floats(e.energy) + floats(e.objective) + float_list_map(e.constraint_violations) +
                     float_list_map(e.penalty);
    out += map_of(e.constraint_forall, [](const IndexRows& rows) {
        JsonLength items;
        for (const IndexRow& row : rows) items += counts(row);
        return list_of(rows.size(), items);
    });
    JsonLength values;
    for (const FloatListMap& map : e.constraint_values) values += float_list_map(map);
    return out + list_of(e.constraint_values.size(), values);
}

}  // namespace

JsonLength json_float_length(double x) {
    if (!std::isfinite(x)) return JsonLength(4);
    const double size = std::fabs(x);
    if (size >= 1e16 || size != std::trunc(size)) return JsonLength(24);
    // digits, ".0" and a sign for a negative value (-0.0 included)
    return json_unsigned_length(static_cast<std::uint64_t>(size)) + JsonLength(std::signbit(x) ? 3 : 2);
}

JsonLength json_unsigned_length(std::uint64_t n) {
    std::uint64_t digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return JsonLength(digits);
}

JsonLength json_signed_length(std::int64_t n) {
    if (n >= 0) return json_unsigned_length(static_cast<std::uint64_t>(n));
    return json_unsigned_length(0 - static_cast<std::uint64_t>(n)) + JsonLength(1);
}

JsonLength json_string_length(std::string_view utf8) {
    std::uint64_t n = 2;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        n += byte < 0x20 ? 6 : (byte == '"' || byte == '\\') ? 2 : 1;
    }
    return JsonLength(n);
}

JsonLength sample_set_parts_json_length(const SampleSet& s) {
    JsonLength out(kFixedLength);
    if (const auto* dense = std::get_if<DenseSolution>(&s.record.solution))
        out += solution(*dense, dense_array);
    else
        out += solution(std::get<SparseSolution>(s.record.solution), coo_entry);
    return out + counts(s.record.num_occurrences) + evaluation(s.evaluation);
}

}  // namespace forvela
