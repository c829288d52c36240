/*
 * Builds a Range, refusing two literal ends that are not strictly increasing, and holds the
 * decision-variable check shared with the bounds of decision variables.
 */
#include "model/expression/operand/range.hpp"
#include "model/expression/expression.hpp"
#include "model/result_macros.hpp"

namespace forvela {

namespace {

// Two integers compare as integers; otherwise both as doubles, so a NaN is
// never larger.
bool numeric_larger(const NumericValue& a, const NumericValue& b) {
    // Example: 2 against 1.5 compares 2.0 > 1.5. A NaN end is neither larger nor equal, so it
    // passes both literal checks.
    if (a.is_integer() && b.is_integer()) return a.integer > b.integer;
    return a.as_double() > b.as_double();
}

}  // namespace

Result<Range> make_range(Expression start, Expression end) {
    if (start.is<NumericValue>() && end.is<NumericValue>()) {
        const auto& s = start.as<NumericValue>();
        const auto& e = end.as<NumericValue>();
        if (numeric_larger(s, e))
            return fail(ErrorKind::ValueError, "`Range.start` (= " + numeric_text(s) +
                                                   ") is larger than `Range.end` (= " + numeric_text(e) +
                                                   ")");
        // Equality goes by value across tags, so start 1 with end 1.0 is refused.
        if (numeric_values_equal(s, e))
            return fail(ErrorKind::ValueError, "`Range.start` (= " + numeric_text(s) +
                                                   ") is equal to `Range.end` (= " + numeric_text(e) + ")");
    }
    FV_TRY(check_bound_ends(&start, &end));
    return Range{Box<Expression>(std::move(start)), Box<Expression>(std::move(end))};
}

Result<void> check_bound_ends(const Expression* lower, const Expression* upper) {
    // contains_decision_var reads the fact kept in an operation's cell, so repeated checks of one
    // subtree are cheap.
    if (lower && contains_decision_var(*lower))
        return modeling_error("the lower bound contains a decision variable");
    if (upper && contains_decision_var(*upper))
        return modeling_error("the upper bound contains a decision variable");
    return {};
}

}  // namespace forvela
