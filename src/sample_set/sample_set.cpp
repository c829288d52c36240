#include "sample_set/sample_set.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>

#include "sample_set/feasibility.hpp"
#include "sample_set/sample_lengths.hpp"

namespace forvela {

namespace {

// ---- the lengths of the per-sample lists ----

// The fields an operation reads whatever else is given: they must cover
// the samples even in an evaluation that is otherwise empty.
struct Needs {
    bool violations = false;
    bool objective = false;
};

// The lists of both parts that hold one entry per sample. A part whose
// lists are all empty is not given and is left out, but for the fields
// `needs` names.
Result<std::size_t> checked_sample_count(const SampleSet& s, Needs needs) {
    std::vector<SampleList> record_lists, evaluation_lists;
    append_sample_lists(s.record, record_lists);
    append_sample_lists(s.evaluation, evaluation_lists);
    auto given = [](const std::vector<SampleList>& lists) {
        return std::ranges::any_of(lists, [](const SampleList& l) { return l.length != 0; });
    };
    std::vector<SampleList> lists;
    lists.reserve(record_lists.size() + evaluation_lists.size());
    if (given(record_lists)) lists = std::move(record_lists);
    const bool evaluation_given = given(evaluation_lists);
    for (const SampleList& list : evaluation_lists) {
        const bool needed = (needs.violations && list.field == SampleField::ConstraintViolations) ||
                            (needs.objective && list.field == SampleField::Objective);
        if (evaluation_given || needed) lists.push_back(list);
    }
    return common_length(lists);
}

// ---- selection ----

class Selection {
public:
    explicit Selection(std::span<const std::size_t> indices) : indices_(indices) {
        for (std::size_t i : indices) top_ = std::max(top_, i);
    }

    // Whether every index is below `length` (nothing selected counts).
    bool covers(std::size_t length) const { return indices_.empty() || top_ < length; }

    template <class T>
    std::vector<T> pick(const std::vector<T>& list) const {
        std::vector<T> out;
        out.reserve(indices_.size());
        for (std::size_t i : indices_) out.push_back(list[i]);
        return out;
    }

private:
    std::span<const std::size_t> indices_;
    std::size_t top_ = 0;
};

template <class Map>
bool covers_map(const Selection& sel, const Map& map) {
    return std::ranges::all_of(map, [&](const auto& entry) { return sel.covers(entry.second.size()); });
}

template <class Map>
Map pick_map(const Selection& sel, const Map& map) {
    Map out;
    for (const auto& [name, values] : map) out.emplace_hint(out.end(), name, sel.pick(values));
    return out;
}

Record select_record(const Record& r, const Selection& sel) {
    const bool covered = sel.covers(r.num_occurrences.size()) &&
                         std::visit([&](const auto& map) { return covers_map(sel, map); }, r.solution);
    if (!covered) return Record{};
    Record out;
    out.num_occurrences = sel.pick(r.num_occurrences);
    out.solution = std::visit([&](const auto& map) { return Solution(pick_map(sel, map)); }, r.solution);
    return out;
}

Evaluation select_evaluation(const Evaluation& e, const Selection& sel) {
    if (!sel.covers(e.energy.size()) || !sel.covers(e.objective.size()) ||
        !covers_map(sel, e.constraint_violations) || !covers_map(sel, e.penalty))
        return Evaluation{};
    Evaluation out;
    out.energy = sel.pick(e.energy);
    out.objective = sel.pick(e.objective);
    out.constraint_violations = pick_map(sel, e.constraint_violations);
    out.constraint_forall = e.constraint_forall;
    if (sel.covers(e.constraint_values.size())) out.constraint_values = sel.pick(e.constraint_values);
    out.penalty = pick_map(sel, e.penalty);
    return out;
}

}  // namespace

Result<std::size_t> sample_count(const SampleSet& s) { return checked_sample_count(s, Needs{}); }

bool sample_set_parts_equal(const SampleSet& a, const SampleSet& b) {
    return records_equal(a.record, b.record) && evaluations_equal(a.evaluation, b.evaluation) &&
           measuring_times_equal(a.measuring_time, b.measuring_time);
}

SampleSet select_samples(const SampleSet& s, std::span<const std::size_t> indices) {
    const Selection sel(indices);
    SampleSet out;
    out.record = select_record(s.record, sel);
    out.evaluation = select_evaluation(s.evaluation, sel);
    out.measuring_time = s.measuring_time;
    return out;
}

Result<SampleSet> feasible_samples(const SampleSet& s, double rtol, double atol) {
    FV_TRY(checked_sample_count(s, Needs{.violations = true}));
    if (s.evaluation.constraint_violations.empty()) return s;
    FV_ASSIGN_OR_RETURN(std::vector<std::size_t> indices, feasible_sample_indices(s.evaluation, rtol, atol));
    return select_samples(s, indices);
}

Result<SampleSet> infeasible_samples(const SampleSet& s, double rtol, double atol) {
    FV_TRY(checked_sample_count(s, Needs{.violations = true}));
    if (s.evaluation.constraint_violations.empty()) return select_samples(s, {});
    FV_ASSIGN_OR_RETURN(std::vector<std::size_t> indices,
                        infeasible_sample_indices(s.evaluation, rtol, atol));
    return select_samples(s, indices);
}

namespace {

// The lowest objective is usually met among the first few distinct values:
// those are tried in ascending order, testing only their samples, before
// every sample is tested. NaN is never the lowest.
constexpr int kLowestTries = 8;

// The ascending indices of the feasible samples whose objective is the
// lowest among the feasible ones; nothing when a try finds none.
std::optional<std::vector<std::size_t>> lowest_by_tries(std::span<const double> objective,
                                                        std::span<const double* const> columns, double rtol,
                                                        double atol) {
    double floor = -std::numeric_limits<double>::infinity();
    bool first = true;
    std::vector<std::size_t> kept;
    for (int attempt = 0; attempt < kLowestTries; ++attempt) {
        // The least value above the last one tried.
        double value = std::numeric_limits<double>::quiet_NaN();
        for (double x : objective)
            if ((first ? x >= floor : x > floor) && !(x >= value)) value = x;
        if (std::isnan(value)) return kept;  // every value tried: none feasible
        for (std::size_t j = 0; j < objective.size(); ++j)
            if (objective[j] == value && sample_is_feasible(columns, j, rtol, atol)) kept.push_back(j);
        if (!kept.empty()) return kept;
        floor = value;
        first = false;
    }
    return std::nullopt;
}

// The ones of the ascending `candidates` whose objective equals the least
// of theirs (NaN never counts).
template <class Candidates>
std::vector<std::size_t> least_objective(std::span<const double> objective, const Candidates& candidates) {
    double lowest = std::numeric_limits<double>::infinity();
    for (std::size_t i : candidates) lowest = std::fmin(lowest, objective[i]);
    std::vector<std::size_t> kept;
    for (std::size_t i : candidates)
        if (objective[i] == lowest) kept.push_back(i);
    return kept;
}

}  // namespace

Result<SampleSet> lowest_samples(const SampleSet& s, double rtol, double atol) {
    FV_TRY(checked_sample_count(s, Needs{.violations = true, .objective = true}));
    // From here every violation list and the objective hold one value per
    // sample.
    const std::vector<double>& objective = s.evaluation.objective;
    // Every sample is feasible without constraints.
    if (s.evaluation.constraint_violations.empty())
        return select_samples(s,
                              least_objective(objective, std::views::iota(std::size_t{0}, objective.size())));
    FV_ASSIGN_OR_RETURN(std::vector<const double*> columns, violation_columns(s.evaluation));
    if (auto tried = lowest_by_tries(objective, columns, rtol, atol)) return select_samples(s, *tried);
    FV_ASSIGN_OR_RETURN(std::vector<std::size_t> feasible, feasible_sample_indices(s.evaluation, rtol, atol));
    return select_samples(s, least_objective(objective, feasible));
}

Result<SampleSet> sample_set_to_dense(const SampleSet& s) {
    FV_TRY(sample_count(s));
    SampleSet out;
    FV_ASSIGN_OR_RETURN(out.record, record_to_dense(s.record));
    out.evaluation = s.evaluation;
    out.measuring_time = s.measuring_time;
    return out;
}

}  // namespace forvela
