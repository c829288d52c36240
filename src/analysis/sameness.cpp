/*
 * Compares model objects by structure: names and senses directly, expressions and conditions
 * through equal, and forall lists entry by entry in position. Each comparison runs inside
 * with_one_memo, so a cell met more than once within it is compared once. Every call of
 * with_one_memo, nested ones included, sets up a fresh memo.
 */
#include "analysis/sameness.hpp"

#include "model/expression/equality.hpp"

namespace forvela {

namespace {

// Steps through both maps in lockstep, so they match only when the entries at each position agree
// in name and value. The size check comes first so that y never runs past the end of b.
template <class T, class Same>
bool same_maps(const NameMap<T>& a, const NameMap<T>& b, Same same) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x->first != y->first || !same(x->second, y->second)) return false;
    return true;
}

// One memo for a whole comparison, so a cell that several parts share (an
// element of a forall list and of the expression) is compared once.
template <class Compare>
bool with_one_memo(Compare&& compare) {
    EqualityMemo memo;
    EqualityMemo::Use use(memo);
    return compare();
}

}  // namespace

bool same_forall_list(const ForallList& a, const ForallList& b) {
    if (a.size() != b.size()) return false;
    return with_one_memo([&] {
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (!equal(a[k].element, b[k].element)) return false;
            // A condition on one side only is a mismatch; the two conditions are compared only
            // when both are present.
            if (a[k].condition.has_value() != b[k].condition.has_value()) return false;
            if (a[k].condition && !equal(*a[k].condition, *b[k].condition)) return false;
        }
        return true;
    });
}

bool same_constraint(const Constraint& a, const Constraint& b) {
    return with_one_memo([&] {
        return a.name == b.name && a.sense == b.sense && equal(a.left, b.left) && equal(a.right, b.right) &&
               same_forall_list(a.forall, b.forall);
    });
}

bool same_custom_penalty_term(const CustomPenaltyTerm& a, const CustomPenaltyTerm& b) {
    return with_one_memo([&] {
        return a.name == b.name && equal(a.expression, b.expression) && same_forall_list(a.forall, b.forall);
    });
}

bool same_problem(const Problem& a, const Problem& b) {
    return with_one_memo([&] {
        return a.name == b.name && a.sense == b.sense && equal(a.objective, b.objective) &&
               same_maps(a.constraints, b.constraints, same_constraint) &&
               same_maps(a.custom_penalty_terms, b.custom_penalty_terms, same_custom_penalty_term);
    });
}

}  // namespace forvela
