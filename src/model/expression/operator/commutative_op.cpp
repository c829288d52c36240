/*
 * Builds and normalises sum, product, min and max nodes. A sum holds its combined literal last,
 * kept in the TermList tail or as the final item, and a product holds its literal first. The
 * builders fold literals together, drop 0 and 1 where they have no effect, and extend an operand's
 * existing sum or product in place rather than nesting a new node. An operand with custom latex is
 * not opened up; it becomes one term of a node. `flatten_add_terms` and `flatten_mul_terms` make
 * normalised copies for the serializer without changing the node they read.
 */
#include "model/expression/operator/commutative_op.hpp"

#include "model/expression/equality.hpp"
#include "model/expression/expression.hpp"
#include "model/result_macros.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace forvela {

namespace {

bool is_literal(const Expression& e) { return e.kind() == ExprKind::NumberLit; }
NumericValue number_of(const Expression& e) { return e.as<NumericValue>(); }

bool is_commutative(const Expression& e, CommutativeOpKind kind) {
    return e.kind() == ExprKind::CommutativeOp && e.as<CommutativeOp>().kind == kind;
}
bool is_sum(const Expression& e) { return is_commutative(e, CommutativeOpKind::Add); }
bool is_product(const Expression& e) { return is_commutative(e, CommutativeOpKind::Mul); }
// A sum with no latex of its own can take extra terms without changing text that was set on it.
bool is_plain_sum(const Expression& e) { return is_sum(e) && !has_custom_latex(e); }
bool is_plain_product(const Expression& e) { return is_product(e) && !has_custom_latex(e); }
bool is_pow(const Expression& e) {
    return e.kind() == ExprKind::BinaryOp && e.as<BinaryOp>().kind == BinaryOpKind::Pow;
}

// Reserving two slots lets both pushes happen without the vector growing.
std::vector<Expression> vec_of(Expression a, Expression b) {
    std::vector<Expression> terms;
    terms.reserve(2);
    terms.push_back(std::move(a));
    terms.push_back(std::move(b));
    return terms;
}

// A sum left with one term is replaced by that term. For example, x + 3 plus -3 folds its tail to
// 0, `remove_zero_terms` drops it, and x comes back on its own.
Expression unwrap_single(Expression sum) {
    const auto& terms = std::as_const(sum).as<CommutativeOp>().terms;
    if (terms.size() == 1) {
        Expression only = terms.front();
        return only;
    }
    return sum;
}

}  // namespace

bool is_zero_literal(const Expression& e) { return is_literal(e) && number_of(e).is_zero(); }
bool is_one_literal(const Expression& e) { return is_literal(e) && number_of(e).is_one(); }

// ---- term helpers ----

namespace {

// The sum's literal becomes `fold(literal, number)`; a sum without one gets
// `alone`.
template <NumericValue (*fold)(const NumericValue&, const NumericValue&)>
void fold_into_sum(CommutativeOp& sum, const NumericValue& number, const NumericValue& alone) {
    auto& terms = sum.terms;
    // Three cases: a literal already in the tail, a literal that is the last item, or no literal
    // at all. In the last case `alone` becomes the tail. For example, subtracting 2 from x + 5
    // gives tail 3, and from plain x gives tail -2.
    if (terms.has_tail()) {
        terms.set_tail(Expression(fold(number_of(terms.tail()), number)));
    } else if (!terms.empty() && is_literal(terms.back())) {
        auto& items = terms.edit();
        items.back() = Expression(fold(number_of(items.back()), number));
    } else {
        terms.set_tail(Expression(alone));
    }
}

}  // namespace

void fold_number_into_sum(CommutativeOp& sum, const NumericValue& number) {
    // When adding, the value a sum without a literal gets is the number itself.
    fold_into_sum<numeric_add>(sum, number, number);
}

void push_sum_term(CommutativeOp& sum, Expression term) {
    // A literal term folds into the sum's existing literal rather than becoming a second one.
    if (is_literal(term)) {
        fold_number_into_sum(sum, number_of(term));
        return;
    }
    auto& terms = sum.terms;
    if (!terms.has_tail() && !terms.empty() && is_literal(terms.back())) {
        // Hold the literal apart, so that it stays last as terms are appended.
        auto& items = terms.edit();
        Expression literal = std::move(items.back());
        items.pop_back();
        terms.set_tail(std::move(literal));
    }
    terms.push_before_tail(std::move(term));
}

std::optional<NumericValue> take_number_term(CommutativeOp& sum) {
    auto& terms = sum.terms;
    // The tail, when present, sits at index size() - 1, which is why the test below compares i + 1
    // with size().
    std::optional<std::size_t> at = terms.first_literal();
    if (!at) return std::nullopt;
    std::size_t i = *at;
    NumericValue n = number_of(terms[i]);
    if (terms.has_tail() && i + 1 == terms.size()) {
        terms.drop_tail();
    } else {
        auto& items = terms.edit();
        // The literal's slot is filled by moving the last item into it, so order is not kept: [3,
        // x, y] becomes [y, x].
        if (i + 1 != items.size()) items[i] = std::move(items.back());
        items.pop_back();
    }
    return n;
}

void fold_number_into_product(CommutativeOp& product, const NumericValue& number) {
    auto& items = product.terms.edit();
    // The product's literal is always first; inserting one at the front shifts every other term.
    if (!items.empty() && is_literal(items.front())) {
        items.front() = Expression(numeric_mul(number_of(items.front()), number));
    } else {
        items.insert(items.begin(), Expression(number));
    }
}

std::optional<NumericValue> take_leading_number(CommutativeOp& product) {
    if (product.terms.empty() || !is_literal(product.terms.front())) return std::nullopt;
    auto& items = product.terms.edit();
    NumericValue n = number_of(items.front());
    // Same swap removal as in take_number_term: [2, x, y] becomes [y, x], and [2] becomes an empty
    // list.
    if (items.size() > 1) items.front() = std::move(items.back());
    items.pop_back();
    return n;
}

// Sums and products hold at most one literal, last (in the tail) or first:
// only it can have become zero. A list of nothing but zeros (a sum of
// literals that `replace` made, folded to zero) keeps its last one, so that
// no sum is left without terms.
void remove_zero_terms(CommutativeOp& op) {
    auto& terms = op.terms;
    if (terms.has_tail()) {
        // A tail that is the only term is kept even when it is zero, so the sum is not left empty.
        if (terms.size() > 1 && is_zero_literal(terms.tail())) terms.drop_tail();
        return;
    }
    // Only the last and first items are tested, since a product's literal is first and a sum's
    // untailed literal is last.
    if (!terms.empty() && (is_zero_literal(terms.back()) || is_zero_literal(terms.front()))) {
        auto& items = terms.edit();
        if (std::ranges::all_of(items, is_zero_literal)) {
            // [0, 0] becomes [0]: everything but the last zero is erased.
            items.erase(items.begin(), items.end() - 1);
            return;
        }
        std::erase_if(items, [](const Expression& t) { return is_zero_literal(t); });
    }
}

namespace {

void extend_terms(TermList& a, const TermList& b) {
    // Each term of b is copied onto the end of a; b itself is unchanged.
    for (const auto& t : b) a.push_back(t);
}

}  // namespace

// ---- node constructors ----

namespace {

// A long list without literals is kept as it is.
bool keeps_whole(const std::vector<Expression>& terms) {
    // Lists of two or fewer terms go through the span overload instead, where `kept_terms` can
    // store them inline.
    return terms.size() > 2 && std::none_of(terms.begin(), terms.end(), is_literal);
}

}  // namespace

Expression make_add_op(std::vector<Expression> terms) {
    if (keeps_whole(terms))
        return Expression(CommutativeOp{std::nullopt, TermList(std::move(terms)), CommutativeOpKind::Add});
    // The span overload moves the non-literal terms out of this local vector, which is then
    // discarded.
    return make_add_op(std::span<Expression>(terms));
}

Expression make_mul_op(std::vector<Expression> terms) {
    if (keeps_whole(terms))
        return Expression(CommutativeOp{std::nullopt, TermList(std::move(terms)), CommutativeOpKind::Mul});
    return make_mul_op(std::span<Expression>(terms));
}

namespace {

// The terms of `terms` that are not literals, in order, `first` (when it is
// given) before them: inline when they fit, with no buffer of their own.
TermList kept_terms(std::span<Expression> terms, std::size_t kept, std::optional<Expression> first) {
    TermList list;
    // Example: 2*x*y keeps x and y plus the leading 2, three in all, so it takes the vector path.
    if (kept + (first ? 1 : 0) <= 2) {
        if (first) list.push_back(std::move(*first));
        for (auto& t : terms)
            if (!is_literal(t)) list.push_back(std::move(t));
        return list;
    }
    std::vector<Expression> items;
    // terms.size() + 1 is an upper bound on the kept terms plus `first`, so the vector never
    // regrows.
    items.reserve(terms.size() + 1);
    if (first) items.push_back(std::move(*first));
    for (auto& t : terms)
        if (!is_literal(t)) items.push_back(std::move(t));
    return TermList(std::move(items));
}

}  // namespace

Expression make_add_op(std::span<Expression> terms) {
    // Literals are summed starting from integer 0, so [x, 2, 3] gives x with tail 5. [x, 2, -2]
    // gives a one-term sum of x with no tail, and it is not unwrapped here.
    NumericValue total = NumericValue::of_integer(0);
    std::size_t kept = 0;
    for (const auto& t : terms) {
        if (is_literal(t))
            total = numeric_add(total, number_of(t));
        else
            ++kept;
    }
    CommutativeOp op{std::nullopt, kept_terms(terms, kept, std::nullopt), CommutativeOpKind::Add};
    if (!numeric_values_equal(total, NumericValue::of_integer(0))) op.terms.set_tail(Expression(total));
    return Expression(std::move(op));
}

Expression make_mul_op(std::span<Expression> terms) {
    // Literals are multiplied starting from integer 1 and placed first unless the product is 1:
    // [x, 2, 3] gives [6, x].
    NumericValue total = NumericValue::of_integer(1);
    std::size_t kept = 0;
    for (const auto& t : terms) {
        if (is_literal(t))
            total = numeric_mul(total, number_of(t));
        else
            ++kept;
    }
    std::optional<Expression> first;
    if (!numeric_values_equal(total, NumericValue::of_integer(1))) first.emplace(total);
    return Expression(
        CommutativeOp{std::nullopt, kept_terms(terms, kept, std::move(first)), CommutativeOpKind::Mul});
}

// ---- builders ----

Expression add(Expression a, Expression b) {
    // Two literals fold to one number, even if either carries its own latex.
    if (is_literal(a) && is_literal(b)) return Expression(numeric_add(number_of(a), number_of(b)));
    if (is_zero_literal(a)) return b;
    if (is_zero_literal(b)) return a;
    // From here on, an operand with custom latex is never opened up or merged into; at most it
    // joins a plain sum as a single term.
    bool a_latex = has_custom_latex(a), b_latex = has_custom_latex(b);
    // The literal is listed second so that it lands in the tail, after b.
    if (is_literal(a) && b_latex) return make_add_op(vec_of(std::move(b), std::move(a)));
    if (is_plain_sum(a) && b_latex) {
        push_sum_term(a.mut<CommutativeOp>(), std::move(b));
        return a;
    }
    if (is_plain_sum(b) && a_latex) {
        push_sum_term(b.mut<CommutativeOp>(), std::move(a));
        return b;
    }
    if (a_latex || b_latex) return make_add_op(vec_of(std::move(a), std::move(b)));

    // After the latex cases, neither operand has custom latex, so is_sum below means a plain sum.
    // For example, 3 + (x + -3) folds the tail to 0, drops it, and gives back x.
    if (is_literal(a)) {
        if (is_sum(b)) {
            auto& sum = b.mut<CommutativeOp>();
            fold_number_into_sum(sum, number_of(a));
            remove_zero_terms(sum);
            return unwrap_single(std::move(b));
        }
        return make_add_op(vec_of(std::move(b), std::move(a)));
    }
    if (is_sum(a) && is_literal(b)) {
        auto& sum = a.mut<CommutativeOp>();
        fold_number_into_sum(sum, number_of(b));
        remove_zero_terms(sum);
        return unwrap_single(std::move(a));
    }
    // Both literals are taken out and combined first; a zero result is dropped afterwards by
    // `remove_zero_terms`.
    if (is_sum(a) && is_sum(b)) {
        auto& left = a.mut<CommutativeOp>();
        auto& right = b.mut<CommutativeOp>();
        auto na = take_number_term(left);
        auto nb = take_number_term(right);
        std::optional<NumericValue> combined = na && nb ? numeric_add(*na, *nb) : na ? na : nb;
        // The shorter side's terms join the longer side's list: the left's
        // in front, the right's at the end, so a step costs what it adds.
        if (right.terms.size() > left.terms.size()) {
            // Pushing the left terms to the front in reverse order keeps their order: left [x, y]
            // and right [u, v, w] give [x, y, u, v, w].
            for (std::size_t k = left.terms.size(); k-- > 0;) right.terms.push_front(left.terms[k]);
            if (combined) right.terms.set_tail(Expression(*combined));
            remove_zero_terms(right);
            return unwrap_single(std::move(b));
        }
        for (const auto& t : right.terms) left.terms.push_before_tail(t);
        if (combined) left.terms.set_tail(Expression(*combined));
        remove_zero_terms(left);
        return unwrap_single(std::move(a));
    }
    // The operand was taken by value, so the sum node is extended in place and returned.
    if (is_sum(a)) {
        push_sum_term(a.mut<CommutativeOp>(), std::move(b));
        return a;
    }
    if (is_sum(b)) {
        push_sum_term(b.mut<CommutativeOp>(), std::move(a));
        return b;
    }
    return make_add_op(vec_of(std::move(a), std::move(b)));
}

Expression multiply(Expression a, Expression b) {
    if (is_literal(a) && is_literal(b)) return Expression(numeric_mul(number_of(a), number_of(b)));
    // A zero literal on either side gives integer 0, whatever the other side contains.
    if (is_zero_literal(a) || is_zero_literal(b)) return Expression(NumericValue::of_integer(0));
    if (is_one_literal(b)) return a;
    if (is_one_literal(a)) return b;
    bool a_latex = has_custom_latex(a), b_latex = has_custom_latex(b);
    // The literal goes first, where a product keeps its literal.
    if (is_literal(b) && a_latex) return make_mul_op(vec_of(std::move(b), std::move(a)));
    if (is_plain_product(a) && b_latex) {
        // A product without latex of its own absorbs the latex-carrying operand as its last term.
        a.mut<CommutativeOp>().terms.push_back(std::move(b));
        return a;
    }
    if (is_plain_product(b) && a_latex) {
        b.mut<CommutativeOp>().terms.push_back(std::move(a));
        return b;
    }
    if (a_latex || b_latex) return make_mul_op(vec_of(std::move(a), std::move(b)));

    // A literal times a product folds into that product's leading literal.
    if (is_literal(a)) {
        if (is_product(b)) {
            fold_number_into_product(b.mut<CommutativeOp>(), number_of(a));
            return b;
        }
        return make_mul_op(vec_of(std::move(a), std::move(b)));
    }
    // a is a power or a remainder here; a literal b is placed first.
    if (a.kind() == ExprKind::BinaryOp) {
        if (is_literal(b)) return make_mul_op(vec_of(std::move(b), std::move(a)));
        // Powers of one base merge by adding exponents: x**2 * x**3 gives x**5, since `add` folds
        // 2 + 3.
        if (is_pow(a) && is_pow(b) && equal(*a.as<BinaryOp>().left, *b.as<BinaryOp>().left)) {
            auto& pa = a.mut<BinaryOp>();
            auto& pb = b.mut<BinaryOp>();
            Expression exponent = add(pa.right.take(), pb.right.take());
            return make_pow_op(pa.left.take(), std::move(exponent));
        }
        if (is_product(b)) {
            b.mut<CommutativeOp>().terms.push_back(std::move(a));
            return b;
        }
        return make_mul_op(vec_of(std::move(a), std::move(b)));
    }
    // For example, (2*x)*(3*y): the 3 is taken from the right product and folded into the left's
    // 2, then y is appended, giving [6, x, y].
    if (is_product(a)) {
        auto& product = a.mut<CommutativeOp>();
        if (is_literal(b)) {
            fold_number_into_product(product, number_of(b));
        } else if (is_product(b)) {
            auto& other = b.mut<CommutativeOp>();
            if (auto n = take_leading_number(other)) fold_number_into_product(product, *n);
            extend_terms(product.terms, other.terms);
        } else {
            product.terms.push_back(std::move(b));
        }
        return a;
    }
    if (is_literal(b)) return make_mul_op(vec_of(std::move(b), std::move(a)));
    // a is appended at the end of b's list rather than the front.
    if (is_product(b)) {
        b.mut<CommutativeOp>().terms.push_back(std::move(a));
        return b;
    }
    return make_mul_op(vec_of(std::move(a), std::move(b)));
}

Expression subtract(Expression a, Expression b) {
    if (is_zero_literal(a)) {
        if (is_zero_literal(b)) return Expression(NumericValue::of_integer(0));
        // 0 - b becomes -1 * b; 0 - 0 gives integer 0 directly.
        return multiply(Expression(NumericValue::of_integer(-1)), std::move(b));
    }
    if (is_zero_literal(b)) return a;
    if (is_literal(a) && is_literal(b)) return Expression(numeric_sub(number_of(a), number_of(b)));
    // An integer taken from a sum's literal is taken exactly: its negation
    // may not fit (-(-2**63)) where the difference does.
    if (is_literal(b) && number_of(b).is_integer() && is_plain_sum(a)) {
        auto& sum = a.mut<CommutativeOp>();
        // The existing literal takes numeric_sub, so x + 5 minus 2 gives tail 3. A sum with no
        // literal gets the negation as its tail.
        fold_into_sum<numeric_sub>(sum, number_of(b), numeric_neg(number_of(b)));
        remove_zero_terms(sum);
        return unwrap_single(std::move(a));
    }
    // Other cases go through add: x - y becomes x + [-1, y].
    return add(std::move(a), multiply(Expression(NumericValue::of_integer(-1)), std::move(b)));
}

Expression negate(Expression a) {
    if (is_literal(a)) return Expression(numeric_neg(number_of(a)));
    return multiply(Expression(NumericValue::of_integer(-1)), std::move(a));
}

Result<Expression> divide(Expression a, Expression b) {
    // This is tested before `power` runs, so a zero literal divisor reports "division by zero"
    // rather than the power check's message.
    if (is_zero_literal(b)) return fail(ErrorKind::ZeroDivisionError, "division by zero");
    // b**-1 fails the power check whenever b contains a decision variable, since -1 is not
    // positive, so dividing by such an expression is a ModelingError.
    auto inverse = power(std::move(b), Expression(NumericValue::of_integer(-1)));
    if (!inverse) return inverse;
    return multiply(std::move(a), std::move(*inverse));
}

namespace {

template <class Terms>
Result<void> check_terms_free_of_decision_vars(const Terms& terms) {
    // Positions count from 0, so the first term is reported as "the 0-th term".
    std::size_t i = 0;
    for (const Expression& t : terms) {
        if (contains_decision_var(t))
            return modeling_error("the " + std::to_string(i) + "-th term contains a decision variable");
        ++i;
    }
    return {};
}

}  // namespace

Result<void> check_min_max_terms(std::span<const Expression> terms) {
    return check_terms_free_of_decision_vars(terms);
}
Result<void> check_min_max_terms(const TermList& terms) { return check_terms_free_of_decision_vars(terms); }

Result<Expression> make_min_max_op(CommutativeOpKind kind, std::vector<Expression> operands) {
    FV_TRY(check_min_max_terms(std::span<const Expression>(operands)));
    // The operands are kept in order with no folding, merging or flattening.
    return Expression(CommutativeOp{std::nullopt, std::move(operands), kind});
}

// ---- serializer normalisation ----

CommutativeOp flatten_add_terms(const CommutativeOp& node) {
    DepthGuard guard;
    // The copy keeps the kind but none of the latex text.
    CommutativeOp out{std::nullopt, {}, node.kind};
    for (const auto& t : node.terms) {
        if (is_literal(t)) {
            fold_number_into_sum(out, number_of(t));
        } else if (is_sum(t)) {
            CommutativeOp inner = flatten_add_terms(t.as<CommutativeOp>());
            for (const auto& u : inner.terms) push_sum_term(out, u);
        } else {
            push_sum_term(out, t);
        }
    }
    // A literal that folded to zero is dropped, with the empty-sum exception of remove_zero_terms.
    remove_zero_terms(out);
    return out;
}

CommutativeOp flatten_mul_terms(const CommutativeOp& node) {
    DepthGuard guard;
    CommutativeOp out{std::nullopt, {}, node.kind};
    const auto& terms = node.terms;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const auto& t = terms[i];
        if (is_pow(t)) {
            const auto& pow = t.as<BinaryOp>();
            // Only two neighbouring powers merge per step: x**2 * x**3 * x**4 gives x**5 and x**4.
            if (i + 1 < terms.size() && is_pow(terms[i + 1]) &&
                equal(*pow.left, *terms[i + 1].as<BinaryOp>().left)) {
                const auto& next = terms[i + 1].as<BinaryOp>();
                out.terms.push_back(make_pow_op(*pow.left, add(*pow.right, *next.right)));
                ++i;
            } else {
                out.terms.push_back(t);
            }
        } else if (is_product(t)) {
            CommutativeOp inner = flatten_mul_terms(t.as<CommutativeOp>());
            // A nested product's leading literal is folded into out's first term. A literal
            // standing directly in this node is only copied as it stands.
            if (auto n = take_leading_number(inner)) fold_number_into_product(out, *n);
            extend_terms(out.terms, inner.terms);
        } else {
            out.terms.push_back(t);
        }
    }
    return out;
}

}  // namespace forvela
