/*
 * Implements NumericValue's tests, equality, folding arithmetic and text form. Each operation
 * dispatches on the tags: two integers are worked out exactly in 128-bit arithmetic and narrowed
 * by from_wide, while any float operand sends both values through as_double.
 */
#include "model/expression/operand/number_lit.hpp"
#include "model/expression/expression.hpp"
#include "model/number_text.hpp"

#include <cmath>
#include <limits>

namespace forvela {

bool NumericValue::sign_bit() const { return is_integer() ? integer < 0 : std::signbit(floating); }

bool NumericValue::is_minus_one() const { return is_integer() ? integer == -1 : floating == -1.0; }

bool NumericValue::is_zero() const { return is_integer() ? integer == 0 : floating == 0.0; }

bool NumericValue::is_one() const { return is_integer() ? integer == 1 : floating == 1.0; }

// Mixed tags compare as doubles, so 1 equals 1.0 and a NaN equals nothing, itself included.
bool numeric_values_equal(const NumericValue& a, const NumericValue& b) {
    if (a.is_integer() && b.is_integer()) return a.integer == b.integer;
    return a.as_double() == b.as_double();
}

namespace {

// Example: INT64_MAX + 1 is out of range and becomes the float 2^63. Any sum, difference or
// product of two 64-bit values fits in 128 bits, so the exact value is always there to narrow.
NumericValue from_wide(__int128 exact) {
    if (exact >= std::numeric_limits<std::int64_t>::min() &&
        exact <= std::numeric_limits<std::int64_t>::max())
        return NumericValue::of_integer(static_cast<std::int64_t>(exact));
    return NumericValue::of_float(static_cast<double>(exact));
}

}  // namespace

NumericValue numeric_add(const NumericValue& a, const NumericValue& b) {
    if (a.is_integer() && b.is_integer()) return from_wide(static_cast<__int128>(a.integer) + b.integer);
    return NumericValue::of_float(a.as_double() + b.as_double());
}

// Worked out directly, not as a + (-b): the negation of the most negative
// integer does not fit, while the difference may.
NumericValue numeric_sub(const NumericValue& a, const NumericValue& b) {
    if (a.is_integer() && b.is_integer()) return from_wide(static_cast<__int128>(a.integer) - b.integer);
    return NumericValue::of_float(a.as_double() - b.as_double());
}

NumericValue numeric_mul(const NumericValue& a, const NumericValue& b) {
    if (a.is_integer() && b.is_integer()) return from_wide(static_cast<__int128>(a.integer) * b.integer);
    return NumericValue::of_float(a.as_double() * b.as_double());
}

NumericValue numeric_neg(const NumericValue& a) {
    // Negating INT64_MIN gives 2^63, which does not fit and so becomes a float.
    if (a.is_integer()) return from_wide(-static_cast<__int128>(a.integer));
    return NumericValue::of_float(-a.floating);
}

void append_numeric_text(std::string& out, const NumericValue& v) {
    if (v.is_integer())
        append_signed(out, v.integer);
    else
        append_plain_float(out, v.floating);
}

std::string numeric_text(const NumericValue& v) {
    std::string out;
    append_numeric_text(out, v);
    return out;
}

}  // namespace forvela
