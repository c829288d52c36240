// SampleSet: the result of one solve, its record, the record's evaluation
// and the measured times (the metadata dict that the Python object adds is
// no part of this value). A sample is a position in the per-sample lists:
// num_occurrences and each variable's samples in the record; energy,
// objective, constraint_values and each list of constraint_violations and
// penalty in the evaluation. constraint_forall is shared by all samples.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "sample_set/evaluation.hpp"
#include "sample_set/measuring_time.hpp"
#include "sample_set/record.hpp"

namespace forvela {

struct SampleSet {
    Record record;
    Evaluation evaluation;
    MeasuringTime measuring_time;
};

// Record, evaluation and measuring time, in this order.
bool sample_set_parts_equal(const SampleSet& a, const SampleSet& b);

// The number of samples of the set, after checking that every per-sample
// list of both parts (sample_lengths.hpp) holds one entry per sample. A
// part (the record or the evaluation) whose lists are all empty holds no
// sample and is left out of the check. Lists of unequal lengths fail with
// the ValueError of `common_length`, which names the odd list.
Result<std::size_t> sample_count(const SampleSet& s);

// The samples at `indices`, in that order, picked out of every per-sample
// list; every index is below the count of a checked set. A list that is
// empty counts as not given: selecting from it gives the empty record (or
// the empty evaluation, or an empty constraint_values) when any index is
// selected.
SampleSet select_samples(const SampleSet& s, std::span<const std::size_t> indices);

// The filters, on a set whose lengths agree as `sample_count` checks; the
// constraint violations must cover the samples even when the rest of the
// evaluation is empty. Without constraints every sample is feasible:
// `feasible` keeps them all, `infeasible` none.
Result<SampleSet> feasible_samples(const SampleSet& s, double rtol, double atol);
Result<SampleSet> infeasible_samples(const SampleSet& s, double rtol, double atol);
// The feasible samples whose objective equals the smallest feasible one
// (NaN never counts); the objective must cover the samples too.
Result<SampleSet> lowest_samples(const SampleSet& s, double rtol, double atol);

// The record converted into dense form, the rest copied; the lengths are
// checked as `sample_count` does.
Result<SampleSet> sample_set_to_dense(const SampleSet& s);

}  // namespace forvela
