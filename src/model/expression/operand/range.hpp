// The half-open interval [start, end) that a scalar element runs over.
#pragma once

#include "model/error.hpp"
#include "model/expression/handle.hpp"

namespace forvela {

struct Range {
    Box<Expression> start;
    Box<Expression> end;
};

// Checks, in order: two literal ends must have start < end (ValueError),
// neither end may contain a decision variable (check_bound_ends). Ends that
// are not both literals are never compared.
Result<Range> make_range(Expression start, Expression end);

// The ends of a range or the bounds of a decision variable hold no decision
// variable: ModelingError "the lower bound contains a decision variable" (the
// lower end first), then "the upper bound ...". A null end is not looked at.
Result<void> check_bound_ends(const Expression* lower, const Expression* upper);

}  // namespace forvela
