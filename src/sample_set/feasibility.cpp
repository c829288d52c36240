/*
 * Splits the samples of an Evaluation into feasible and infeasible ones by the sum of the absolute
 * values of their constraint violations. violation_columns first checks that there is at least one
 * constraint and that every list has the same length, then hands out the lists' data pointers in
 * the map's order. violation_totals builds all the sums, and sample_indices keeps the indices
 * whose sum does or does not pass is_close_to_zero. sample_is_feasible repeats that sum for one
 * sample over columns taken from violation_columns.
 */
#include "sample_set/feasibility.hpp"

#include <algorithm>
#include <cmath>

#include "model/result_macros.hpp"
#include "sample_set/sample_lengths.hpp"

namespace forvela {

namespace {

// Per sample, the magnitudes of the violations of all constraints summed
// in name order.
Result<std::vector<double>> violation_totals(const Evaluation& e) {
    const auto& violations = e.constraint_violations;
    FV_ASSIGN_OR_RETURN(std::vector<const double*> columns, violation_columns(e));
    // violation_columns has just checked that the map is not empty and that all lists share one
    // length, so the first list's size is every list's size.
    const std::size_t samples = violations.begin()->second.size();
    std::vector<double> totals(samples, 0.0);
    // Block by block of samples, so that the running totals stay in the
    // first-level cache while every list adds to them in name order.
    constexpr std::size_t kBlock = 1024;
    for (std::size_t begin = 0; begin < samples; begin += kBlock) {
        const std::size_t end = std::min(samples, begin + kBlock);
        double* __restrict sum = totals.data();
        for (const double* column : columns) {
            const double* __restrict values = column;
            // Each sample's total gets its columns added in the same order as sample_is_feasible
            // uses, so both give the same rounded sum and the same verdict.
            for (std::size_t j = begin; j < end; ++j) sum[j] += std::fabs(values[j]);
        }
    }
    return totals;
}

Result<std::vector<std::size_t>> sample_indices(const Evaluation& e, double rtol, double atol,
                                                bool feasible) {
    FV_ASSIGN_OR_RETURN(std::vector<double> totals, violation_totals(e));
    std::vector<std::size_t> indices;
    for (std::size_t j = 0; j < totals.size(); ++j)
        if (is_close_to_zero(totals[j], rtol, atol) == feasible) indices.push_back(j);
    return indices;
}

}  // namespace

Result<std::vector<const double*>> violation_columns(const Evaluation& e) {
    const auto& violations = e.constraint_violations;
    if (violations.empty()) return fail(ErrorKind::ValueError, "constraint violation is empty");
    std::vector<SampleList> lists;
    lists.reserve(violations.size());
    for (const auto& [name, list] : violations)
        lists.push_back({SampleField::ConstraintViolations, &name, list.size()});
    FV_TRY(common_length(lists));
    std::vector<const double*> columns;
    columns.reserve(violations.size());
    for (const auto& entry : violations) columns.push_back(entry.second.data());
    return columns;
}

bool sample_is_feasible(std::span<const double* const> columns, std::size_t j, double rtol, double atol) {
    double total = 0.0;
    for (const double* column : columns) total += std::fabs(column[j]);
    return is_close_to_zero(total, rtol, atol);
}

bool is_close_to_zero(double v, double rtol, double atol) {
    // Without this check, an infinite v with rtol above zero would give inf >= inf, and so would
    // count as close to zero.
    if (!std::isfinite(v)) return false;
    // Since b is |v|, the test amounts to |v| * (1 - rtol) <= atol. For example, v = 1e-9, rtol =
    // 0 and atol = 1e-8 give a = 1e-8 >= b = 1e-9, so the result is true.
    const double a = (std::fabs(v) * rtol) + atol;
    const double b = std::fabs(0.0 - v);
    return a >= b;  // false when either side is NaN
}

Result<std::vector<std::size_t>> feasible_sample_indices(const Evaluation& e, double rtol, double atol) {
    return sample_indices(e, rtol, atol, true);
}

Result<std::vector<std::size_t>> infeasible_sample_indices(const Evaluation& e, double rtol, double atol) {
    return sample_indices(e, rtol, atol, false);
}

}  // namespace forvela
