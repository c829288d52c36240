/*
 * Builds power and remainder nodes once their operands pass a check. `power` and `modulo` run
 * `check_power` or `check_modulo` first and build the node through `make_binary_op` only when the
 * check succeeds, so a refused pair never becomes a node. The checks test signs and zeros only on
 * number literals, so any other operand passes those two tests.
 */
#include "model/expression/operator/binary_op.hpp"

#include <cmath>

#include "model/expression/expression.hpp"
#include "model/result_macros.hpp"

namespace forvela {

namespace {

bool is_literal(const Expression& e) { return e.kind() == ExprKind::NumberLit; }
NumericValue number_of(const Expression& e) { return e.as<NumericValue>(); }

// A positive literal: an integer above 0, or a float with its sign bit clear
// that is not zero (NaN with a clear sign bit included, as is +inf).
bool is_positive_literal(const Expression& e) {
    if (!is_literal(e)) return false;
    const auto& v = number_of(e);
    // Examples: integer 3 passes and integer 0 fails; float -0.0 fails on its sign bit, and +0.0
    // fails because it equals zero.
    return v.is_integer() ? v.integer > 0 : !std::signbit(v.floating) && v.floating != 0.0;
}

bool is_negative_literal(const Expression& e) { return is_literal(e) && number_of(e).sign_bit(); }

}  // namespace

Expression make_binary_op(BinaryOpKind kind, Expression left, Expression right) {
    return Expression(
        BinaryOp{std::nullopt, Box<Expression>(std::move(left)), Box<Expression>(std::move(right)), kind});
}

Result<void> check_power(const Expression& base, const Expression& exponent) {
    if (contains_decision_var(exponent)) return modeling_error("the exponent contains a decision variable");
    // The exponent is checked before the base, so x**y with decision variables on both sides
    // reports the exponent. x**2 passes, while x**-1 and x**n with a non-literal n are refused.
    if (contains_decision_var(base) && !is_positive_literal(exponent))
        return modeling_error("a decision variable can be raised to only a positive power");
    // Only a negative literal exponent counts: 0**-1 is refused here, but 0**n with a non-literal
    // n is not.
    if (is_zero_literal(base) && is_negative_literal(exponent))
        return fail(ErrorKind::ZeroDivisionError, "zero cannot be raised to a negative power");
    return {};
}

Result<void> check_modulo(const Expression& a, const Expression& b) {
    if (contains_decision_var(a) || contains_decision_var(b))
        return modeling_error("the modulo op contains a decision variable");
    if (is_zero_literal(b)) return fail(ErrorKind::ZeroDivisionError, "modulo by zero");
    return {};
}

Result<Expression> power(Expression base, Expression exponent) {
    // A failed check is returned as it stands, before any node is built.
    FV_TRY(check_power(base, exponent));
    return make_pow_op(std::move(base), std::move(exponent));
}

Result<Expression> modulo(Expression a, Expression b) {
    FV_TRY(check_modulo(a, b));
    return make_mod_op(std::move(a), std::move(b));
}

}  // namespace forvela
