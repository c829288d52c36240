/*
 * Wraps the variable being subscripted and builds Subscript values, checking the subscript count
 * against the variable's dimensionality. A SubscriptVariable holds one node cell taken from a
 * SubscriptedVariable and recovers the alternative from the cell's kind, reading any kind other
 * than Placeholder, Element or DecisionVar as a Subscript. Subscripting a Subscript flattens: its
 * subscripts and the new ones are joined onto its inner variable, and the joined list is checked
 * again. The into_ conversions route a subscript by its remaining dimensionality: zero makes an
 * operand, more a subscripted variable or an array operand.
 */
#include "model/expression/operand/subscript.hpp"
#include "model/expression/expression.hpp"
#include "model/result_macros.hpp"

#include "model/expression/display.hpp"
#include "model/overloaded.hpp"

namespace forvela {

// Whichever alternative v holds, its box gives up its cell to the CellRef.
SubscriptVariable::SubscriptVariable(SubscriptedVariable v)
    : CellRef(std::visit([](auto& b) -> NodeBase* { return b.release(); }, v)) {}

// The cell's kind picks the alternative; share rebuilds a box around the same cell rather than
// taking it from this wrapper.
SubscriptedVariable SubscriptVariable::get() const {
    switch (cell_->kind) {
        case NodeKind::Placeholder: return Box<Placeholder>::share(static_cast<Node<Placeholder>*>(cell_));
        case NodeKind::Element: return Box<Element>::share(static_cast<Node<Element>*>(cell_));
        case NodeKind::DecisionVar: return Box<DecisionVar>::share(static_cast<Node<DecisionVar>*>(cell_));
        default: return Box<Subscript>::share(static_cast<Node<Subscript>*>(cell_));
    }
}

// Numbers the held kind 0 to 3 in the order get tests it, with any unlisted kind counted as 3, as
// get's default does.
std::size_t SubscriptVariable::index() const {
    switch (cell_->kind) {
        case NodeKind::Placeholder: return 0;
        case NodeKind::Element: return 1;
        case NodeKind::DecisionVar: return 2;
        default: return 3;
    }
}

// For a Subscript this is its own remaining dimensionality, not that of the variable beneath it.
std::uint64_t SubscriptVariable::ndim() const {
    if (const auto* p = if_is<Placeholder>()) return p->ndim;
    if (const auto* e = if_is<Element>()) return e->ndim;
    if (const auto* v = if_is<DecisionVar>()) return v->shape.size();
    return if_is<Subscript>()->ndim();
}

std::uint64_t subscripted_variable_ndim(const SubscriptedVariable& variable) {
    return std::visit(overloaded{
                          [](const Box<DecisionVar>& v) -> std::uint64_t { return v->shape.size(); },
                          [](const auto& b) -> std::uint64_t { return ndim_of(*b); },
                      },
                      variable);
}

Result<std::vector<Expression>> check_subscripts(std::vector<Expression> subscripts) {
    FV_TRY(check_subscript_list(subscripts));
    return subscripts;
}

// The empty list is refused before any subscript is looked at; the first subscript holding a
// decision variable stops the loop.
Result<void> check_subscript_list(std::span<const Expression> subscripts) {
    if (subscripts.empty()) return modeling_error("the number of subscripts is zero");
    for (const auto& s : subscripts)
        if (contains_decision_var(s)) return modeling_error("a subscript contains a decision variable");
    return {};
}

Result<Subscript> make_subscript(SubscriptedVariable variable, std::vector<Expression> subscripts) {
    return make_subscript(std::move(variable), ExprList(std::move(subscripts)));
}

namespace {

// Kept out of line: the message is built only on failure, off the common path.
[[gnu::cold, gnu::noinline]] std::unexpected<Error> too_many_subscripts(const SubscriptedVariable& variable,
                                                                        std::uint64_t n, std::uint64_t k) {
    return modeling_error("the number of subscripts (= " + std::to_string(n) +
                          ") is greater than the dimensionality of the variable `" +
                          display_subscripted_variable(variable) + "` (= " + std::to_string(k) + ")");
}

// No more subscripts than the variable has dimensions.
Result<void> check_subscript_count(const SubscriptedVariable& variable, std::uint64_t n) {
    // Fewer subscripts than dimensions is allowed. Example: a placeholder of ndim 2 given 3
    // subscripts fails with "(= 3)" and "(= 2)".
    const std::uint64_t k = subscripted_variable_ndim(variable);
    if (n > k) return too_many_subscripts(variable, n, k);
    return {};
}

}  // namespace

Result<Box<Subscript>> make_subscript_node(SubscriptedVariable variable, std::span<Expression> subscripts) {
    // A Subscript variable goes through make_subscript, which joins and rechecks the lists; any
    // other variable gets only the count check here.
    if (std::holds_alternative<Box<Subscript>>(variable)) {
        FV_ASSIGN_OR_RETURN(Subscript joined,
                            make_subscript(std::move(variable), ExprList::take_from(subscripts)));
        return Box<Subscript>(std::move(joined));
    }
    FV_TRY(check_subscript_count(variable, subscripts.size()));
    return Box<Subscript>::emplace(SubscriptVariable(std::move(variable)), ExprList::take_from(subscripts));
}

Result<Subscript> make_subscript(SubscriptedVariable variable, ExprList subscripts) {
    FV_TRY(check_subscript_count(variable, subscripts.size()));
    // The count was checked against the inner subscript's remaining dimensionality, so the join
    // cannot exceed its variable's. Example: x of ndim 3 subscripted as x[i] leaves 2; adding [j,
    // k] gives 2 ≤ 2, and the joined list is [i, j, k] on x.
    if (auto* inner = std::get_if<Box<Subscript>>(&variable)) {
        const Subscript& t = **inner;
        std::vector<Expression> joined = t.subscripts.to_vector();
        joined.insert(joined.end(), subscripts.begin(), subscripts.end());
        // The joined list is checked as a whole: not empty, and no subscript holding a decision
        // variable.
        FV_ASSIGN_OR_RETURN(auto checked, check_subscripts(std::move(joined)));
        // The result takes the inner subscript's variable directly instead of wrapping the inner
        // subscript.
        return Subscript{t.variable, std::move(checked)};
    }
    return Subscript{std::move(variable), std::move(subscripts)};
}

// Only a fully subscripted variable, with no dimensions left, can stand as an operand.
Result<Expression> subscript_into_expression(Box<Subscript> s) {
    if (s->ndim() != 0)
        return modeling_error("the dimensionality of the subscripted variable `" + display_subscript(*s) +
                              "` must be zero, but actually " + std::to_string(s->ndim()));
    return Expression(std::move(s));
}

Result<SubscriptedVariable> subscript_into_subscripted_variable(Box<Subscript> s) {
    if (s->ndim() == 0)
        return modeling_error("the scalar `" + display_subscript(*s) + "` is not subscriptable");
    return SubscriptedVariable(std::move(s));
}

// The decision-variable test comes first, so a scalar subscript of a decision variable gets that
// message.
Result<ArrayOperand> subscript_into_array_operand(Box<Subscript> s) {
    if (s->variable.is<DecisionVar>())
        return modeling_error("the subscripted variable " + display_subscript(*s) +
                              " is a decision variable");
    if (s->ndim() == 0)
        return modeling_error("the subscripted variable " + display_subscript(*s) + " is a scalar");
    return ArrayOperand(std::move(s));
}

}  // namespace forvela
