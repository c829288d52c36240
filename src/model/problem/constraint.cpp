/*
 * Builds constraints from two expressions and a relation, or from a comparison condition, and
 * turns a constraint back into a comparison. The checked builders walk both sides into one
 * ElementUsage and fit the forall list to it first: each listed element must be free in the sides
 * and none may be a reduction index. Only then does make_constraint refuse sides with no decision
 * variable, so a forall mismatch is reported ahead of that error.
 */
#include "model/problem/constraint.hpp"

#include "model/expression/expression.hpp"
#include "model/result_macros.hpp"

namespace forvela {

Result<ConstraintSense> constraint_sense_of(const ConditionalExpr& condition) {
    if (condition.is_comparison()) {
        switch (condition.as<ComparisonOp>().kind) {
            case ComparisonOpKind::Equal: return ConstraintSense::Equal;
            case ComparisonOpKind::LessThanEqual: return ConstraintSense::LessThanEqual;
            case ComparisonOpKind::GreaterThanEqual: return ConstraintSense::GreaterThanEqual;
            // Any other comparison kind, like any condition that is not a comparison, falls
            // through to the modeling error.
            default: break;
        }
    }
    return modeling_error(
        "Invalid constraint -- conditional must be a valid equality or non-strict inequality (==, >=, or "
        "<= only)");
}

Result<Constraint> make_constraint(std::string name, Expression left, Expression right, ConstraintSense sense,
                                   ForallList forall) {
    // One side may be free of decision variables, as in x <= 5, but not both.
    if (!contains_decision_var(left) && !contains_decision_var(right))
        return modeling_error("expression does not contain a decision variable");
    return Constraint{std::move(name), sense, std::move(left), std::move(right), std::move(forall)};
}

Result<Constraint> constraint_checked(std::string name, Expression left, Expression right,
                                      ConstraintSense sense, ForallList forall) {
    {
        // The usage lives in its own block because its ids point into left and right, so it ends
        // before they are moved.
        ElementUsage usage;
        collect_elements(usage, left);
        collect_elements(usage, right);
        FV_TRY(fit_forall(forall, usage));
    }
    return make_constraint(std::move(name), std::move(left), std::move(right), sense, std::move(forall));
}

Result<Constraint> constraint_from_condition(std::string name, const ConditionalExpr& condition,
                                             ForallList forall) {
    {
        ElementUsage usage;
        collect_elements_in_condition(usage, condition);
        FV_TRY(fit_forall(forall, usage));
    }
    // The relation is checked after the forall fit, so a non-comparison condition still gets its
    // forall errors first.
    FV_ASSIGN_OR_RETURN(ConstraintSense sense, constraint_sense_of(condition));
    const ComparisonOp& cmp = condition.as<ComparisonOp>();
    // Only reached for a comparison, because constraint_sense_of fails otherwise; its sides are
    // copied from the borrowed condition.
    return make_constraint(std::move(name), *cmp.left, *cmp.right, sense, std::move(forall));
}

ConditionalExpr constraint_condition(const Constraint& c) {
    switch (c.sense) {
        case ConstraintSense::Equal: return compare(ComparisonOpKind::Equal, c.left, c.right);
        case ConstraintSense::LessThanEqual: return compare(ComparisonOpKind::LessThanEqual, c.left, c.right);
        case ConstraintSense::GreaterThanEqual:
            return compare(ComparisonOpKind::GreaterThanEqual, c.left, c.right);
    }
    __builtin_unreachable();
}

}  // namespace forvela
