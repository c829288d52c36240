/*
 * Flattens a Record or an Evaluation into SampleList descriptors, each naming one per-sample list
 * and carrying its length, and checks that those lengths agree. Callers append the lists of one or
 * both values into a vector, then pass it to common_length. The descriptors point at the map keys
 * of the values, so they are only usable while those values live. On disagreement common_length
 * finds the most common length and reports one list that misses it against one that has it,
 * through length_mismatch.
 */
#include "sample_set/sample_lengths.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "model/number_text.hpp"

namespace forvela {

namespace {

constexpr std::string_view field_name(SampleField f) {
    switch (f) {
        case SampleField::NumOccurrences: return "num_occurrences";
        case SampleField::Variable: return "solution";
        case SampleField::Energy: return "energy";
        case SampleField::Objective: return "objective";
        case SampleField::ConstraintViolations: return "constraint_violations";
        case SampleField::ConstraintValues: return "constraint_values";
        case SampleField::Penalty: return "penalty";
    }
    // Reached only for a value outside the enumerators; the name is then empty.
    return {};
}

// The length most lists share, the longer of two equally common ones: the
// lists of another length are the odd ones.
std::size_t usual_length(std::span<const SampleList> lists) {
    std::vector<std::size_t> lengths;
    lengths.reserve(lists.size());
    for (const SampleList& list : lists) lengths.push_back(list.length);
    std::ranges::sort(lengths);
    std::size_t usual = 0, most = 0;
    // Sorted lengths form runs of equal values; with >=, a later run of the same size replaces an
    // earlier one, and later runs hold longer lengths. Lengths [1, 3, 3, 5, 5]: 3 and 5 both occur
    // twice, so 5 wins.
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t j = i;
        while (j < lengths.size() && lengths[j] == lengths[i]) ++j;
        if (j - i >= most) {
            most = j - i;
            usual = lengths[i];
        }
        i = j;
    }
    return usual;
}

template <class Value>
Result<std::size_t> own_sample_count(const Value& v) {
    std::vector<SampleList> lists;
    append_sample_lists(v, lists);
    return common_length(lists);
}

}  // namespace

std::string SampleList::name() const {
    // A field without a key is named alone, as "energy"; a map entry as "solution['x']".
    return key ? entry_name(field_name(field), *key) : std::string(field_name(field));
}

void append_sample_lists(const Record& r, std::vector<SampleList>& out) {
    // num_occurrences comes first, ahead of each variable in name order.
    out.push_back({SampleField::NumOccurrences, nullptr, r.num_occurrences.size()});
    std::visit(
        [&](const auto& map) {
            for (const auto& [name, samples] : map)
                out.push_back({SampleField::Variable, &name, samples.size()});
        },
        r.solution);
}

void append_sample_lists(const Evaluation& e, std::vector<SampleList>& out) {
    auto each_entry = [&](SampleField field, const FloatListMap& map) {
        for (const auto& [name, values] : map) out.push_back({field, &name, values.size()});
    };
    out.push_back({SampleField::Energy, nullptr, e.energy.size()});
    out.push_back({SampleField::Objective, nullptr, e.objective.size()});
    each_entry(SampleField::ConstraintViolations, e.constraint_violations);
    // An empty constraint_values is left out, so it can never make the lengths disagree.
    if (!e.constraint_values.empty())
        out.push_back({SampleField::ConstraintValues, nullptr, e.constraint_values.size()});
    each_entry(SampleField::Penalty, e.penalty);
}

Result<std::size_t> common_length(std::span<const SampleList> lists) {
    std::size_t shortest = std::numeric_limits<std::size_t>::max(), longest = 0;
    for (const SampleList& list : lists) {
        shortest = std::min(shortest, list.length);
        longest = std::max(longest, list.length);
    }
    // Without lists shortest stays at the maximum and longest at 0, so 0 is returned; equal
    // lengths return that length.
    if (shortest >= longest) return longest;
    // Only when failing: name the first odd list and the first usual one.
    const std::size_t usual = usual_length(lists);
    const auto odd = std::ranges::find_if(lists, [&](const SampleList& l) { return l.length != usual; });
    const auto match = std::ranges::find_if(lists, [&](const SampleList& l) { return l.length == usual; });
    // Both finds succeed since the lengths differ. With num_occurrences 3, solution['x'] 3 and
    // solution['y'] 2 this gives "solution['y'] has length 2, but num_occurrences has length 3".
    return length_mismatch(odd->name(), odd->length, match->name(), usual);
}

Result<std::size_t> record_sample_count(const Record& r) { return own_sample_count(r); }

Result<std::size_t> evaluation_sample_count(const Evaluation& e) { return own_sample_count(e); }

std::string entry_name(std::string_view field, std::string_view key) {
    std::string s(field);
    s += "['";
    s += key;
    s += "']";
    return s;
}

std::unexpected<Error> length_mismatch(std::string_view list, std::size_t length, std::string_view other,
                                       std::size_t other_length) {
    std::string message(list);
    message += " has length ";
    append_unsigned(message, length);
    message += ", but ";
    message += other;
    message += " has length ";
    append_unsigned(message, other_length);
    return fail(ErrorKind::ValueError, std::move(message));
}

}  // namespace forvela
