// The per-sample lists of the result values and the one check of their
// lengths. A record's per-sample lists are num_occurrences and each
// variable's samples; an evaluation's are energy, objective, each list of
// constraint_violations and penalty, and constraint_values when it holds
// any (an empty one gives no value per sample and is no column of the
// frame). constraint_forall is shared by all samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/error.hpp"
#include "sample_set/evaluation.hpp"
#include "sample_set/record.hpp"

namespace forvela {

enum class SampleField : std::uint8_t {
    NumOccurrences,
    Variable,  // one variable's samples
    Energy,
    Objective,
    ConstraintViolations,
    ConstraintValues,
    Penalty,
};

// One per-sample list: its field, the entry's name in a map field (null
// otherwise) and its length.
struct SampleList {
    SampleField field;
    const std::string* key;
    std::size_t length;

    // "energy", "solution['x']"
    std::string name() const;
};

// The lists of a record, then those of an evaluation, appended in field
// order and maps in name order. The lists name entries of the value, which
// must outlive them.
void append_sample_lists(const Record& r, std::vector<SampleList>& out);
void append_sample_lists(const Evaluation& e, std::vector<SampleList>& out);

// The length all the lists share (0 without lists). Lists of unequal
// lengths fail with ValueError naming the first list whose length differs
// from the usual one (the length most lists share, the longer of two
// equally common ones) and the first list of the usual length.
Result<std::size_t> common_length(std::span<const SampleList> lists);

// The number of samples of a record or an evaluation on its own: the
// common length of its lists.
Result<std::size_t> record_sample_count(const Record& r);
Result<std::size_t> evaluation_sample_count(const Evaluation& e);

// The name of the entry `key` of a map of per-sample lists in messages:
// "constraint_violations['a']".
std::string entry_name(std::string_view field, std::string_view key);
// ValueError "<list> has length <n>, but <other> has length <m>": two lists
// that should be equally long disagree.
std::unexpected<Error> length_mismatch(std::string_view list, std::size_t length, std::string_view other,
                                       std::size_t other_length);

}  // namespace forvela
