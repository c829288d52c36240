#include "analysis/degree.hpp"

#include <cmath>
#include <optional>
#include <limits>

#include "model/depth_guard.hpp"
#include "model/expression/cell_memo.hpp"

namespace forvela {

namespace {

// A NaN never becomes the maximum.
void raise_to(double& target, double value) {
    if (!std::isnan(value) && !(value <= target)) target = value;
}

bool is_natural_exponent(const NumericValue& v) {
    if (v.is_integer()) return v.integer >= 0;
    double d = v.floating;
    return std::isfinite(d) && d >= 0 && std::trunc(d) == d;
}

// One walk: its memo, and this thread's walk state, which every level's guard
// reads (looked up once).
struct DegreeWalk {
    // What the walk of each cell left in a fresh state. A walk only overwrites
    // `degree` and raises or sets the other fields, so the walk of a cell in
    // any state is the merge of its fresh one into that state.
    CellMemo<DegreeState> memo;
    DepthGuard::State& depth = DepthGuard::thread_state();
};

void walk(DegreeState& s, const Expression& e, DegreeWalk& w, bool in_shared_list = false);

// Called only for a power that holds a decision variable.
void walk_pow(DegreeState& s, const BinaryOp& op, DegreeWalk& w) {
    walk(s, *op.left, w);
    const Expression& exponent = *op.right;
    if (contains_decision_var(exponent)) {
        s.non_polynomial = true;
        return;
    }
    // The decision variable is in the base: its degree is scaled by an
    // exponent known only with the data.
    if (!exponent.is<NumericValue>()) {
        s.dynamic = true;
        return;
    }
    const NumericValue& value = exponent.as<NumericValue>();
    if (!is_natural_exponent(value)) s.non_polynomial = true;
    s.degree *= value.as_double();
}

// A sum's degree is its largest term's, a product's the sum of its factors',
// taken in term order.
void walk_commutative(DegreeState& s, const CommutativeOp& op, DegreeWalk& w) {
    const bool product = op.kind == CommutativeOpKind::Mul;
    const bool shared_list = op.terms.buffer_shared();
    double sum = 0.0;
    double largest = -std::numeric_limits<double>::infinity();
    op.terms.for_each([&](const Expression& t) {
        DegreeState term;
        walk(term, t, w, shared_list);
        if (product)
            sum += term.degree;
        else
            raise_to(largest, term.degree);
        s.dynamic = s.dynamic || term.dynamic;
        s.non_polynomial = s.non_polynomial || term.non_polynomial;
    });
    s.degree = product ? sum : largest;
}

// The number of elements of a range with literal ends: start, start + 1,
// ... below end; none for a range whose ends are not both literals.
std::optional<double> literal_range_size(const ElementBelongTo& set) {
    const Range* range = std::get_if<Range>(&set);
    if (!range || !range->start->is<NumericValue>() || !range->end->is<NumericValue>()) return std::nullopt;
    const double span =
        range->end->as<NumericValue>().as_double() - range->start->as<NumericValue>().as_double();
    return span > 0 ? std::ceil(span) : (std::isnan(span) ? span : 0.0);
}

// Called only for a reduction whose operand holds a decision variable. A
// product multiplies its operand's degree by its number of factors: known
// for a literal range without a condition, and otherwise only with the data.
void walk_reduction(DegreeState& s, const ReductionOp& op, DegreeWalk& w) {
    walk(s, *op.operand, w);
    if (op.kind == ReductionOpKind::Sum) return;
    const std::optional<double> factors =
        op.condition ? std::nullopt : literal_range_size(op.index->belong_to);
    if (!factors) {
        s.dynamic = true;
        return;
    }
    // No polynomial has infinitely many or an undefined number of factors.
    if (!std::isfinite(*factors)) s.non_polynomial = true;
    s.degree *= *factors;
}

void walk_node(DegreeState& s, const Expression& e, DegreeWalk& w) {
    DepthGuard guard(w.depth);
    switch (e.kind()) {
        case ExprKind::NumberLit:
        case ExprKind::Placeholder:
        case ExprKind::Element:
        case ExprKind::ArrayLength:
        case ExprKind::UnaryOp: s.degree = 0.0; break;
        case ExprKind::DecisionVar: s.degree = 1.0; break;
        case ExprKind::Subscript: s.degree = e.as<Subscript>().variable.is<DecisionVar>() ? 1.0 : 0.0; break;
        case ExprKind::BinaryOp: {
            const BinaryOp& op = e.as<BinaryOp>();
            if (op.kind == BinaryOpKind::Pow) {
                walk_pow(s, op, w);
            } else {
                walk(s, *op.left, w);
                walk(s, *op.right, w);
            }
            break;
        }
        case ExprKind::CommutativeOp: walk_commutative(s, e.as<CommutativeOp>(), w); break;
        case ExprKind::ReductionOp: walk_reduction(s, e.as<ReductionOp>(), w); break;
    }
    raise_to(s.max_degree, s.degree);
}

void merge(DegreeState& s, const DegreeState& fresh) {
    s.degree = fresh.degree;
    raise_to(s.max_degree, fresh.max_degree);
    s.dynamic = s.dynamic || fresh.dynamic;
    s.non_polynomial = s.non_polynomial || fresh.non_polynomial;
}

void walk(DegreeState& s, const Expression& e, DegreeWalk& w, bool in_shared_list) {
    // A part without decision variables is of degree 0, whatever its
    // operators: data exponents and products over data-sized ranges of data
    // are constants. The answer is kept in the cells, so this costs one walk
    // of the tree in all.
    if (!contains_decision_var(e)) {
        s.degree = 0.0;
        raise_to(s.max_degree, 0.0);
        return;
    }
    // Only operators walk parts; every other node is answered at once.
    const ExprKind kind = e.kind();
    if ((kind != ExprKind::BinaryOp && kind != ExprKind::CommutativeOp && kind != ExprKind::ReductionOp) ||
        !walk_memoises(e, in_shared_list))
        return walk_node(s, e, w);
    const NodeBase* cell = e.cell_key();
    if (const DegreeState* known = w.memo.find({cell})) return merge(s, *known);
    DegreeState fresh;
    walk_node(fresh, e, w);
    w.memo.insert({cell}, fresh);
    merge(s, fresh);
}

}  // namespace

void compute_degree(DegreeState& state, const Expression& e) {
    DegreeWalk w;
    walk(state, e, w);
}

DegreeState degree_of(const Expression& e) {
    DegreeState s;
    compute_degree(s, e);
    return s;
}

bool is_linear(const DegreeState& s) { return !s.dynamic && !s.non_polynomial && s.max_degree == 1.0; }
bool is_quadratic(const DegreeState& s) { return !s.dynamic && !s.non_polynomial && s.max_degree == 2.0; }
bool is_higher_order(const DegreeState& s) { return !s.dynamic && !s.non_polynomial && s.max_degree > 2.0; }

}  // namespace forvela
