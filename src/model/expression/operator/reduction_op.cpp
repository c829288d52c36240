/*
 * Builds reduction nodes over a list of index items. `make_reduction_op` refuses a condition
 * containing a decision variable, then boxes the condition, when there is one, and the operand
 * into one node. `reduce` wraps the operand in one such node per item, innermost first, and stops
 * at the first refusal.
 */
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/expression.hpp"
#include "model/result_macros.hpp"

#include "model/expression/expression.hpp"

namespace forvela {

Result<ReductionOp> make_reduction_op(ReductionOpKind kind, Box<Element> element,
                                      std::optional<ConditionalExpr> condition, Expression operand) {
    if (condition && condition_contains_decision_var(*condition))
        return modeling_error("the condition expression contains a decision variable");
    std::optional<Box<ConditionalExpr>> boxed;
    if (condition) boxed.emplace(std::move(*condition));
    return ReductionOp{std::nullopt, std::move(element), std::move(boxed),
                       Box<Expression>(std::move(operand)), kind};
}

Result<Expression> reduce(ReductionOpKind kind, std::vector<IndexItem> items, Expression operand) {
    // An empty index list is refused rather than returning the operand unchanged.
    if (items.empty()) return modeling_error("the index of a reduction is empty");
    Expression current = std::move(operand);
    // Items are taken last to first, so for [i, j] the j node wraps the operand and the i node is
    // outermost.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        // A refused condition ends the loop, and nodes already built for later items are discarded
        // with `current`.
        FV_ASSIGN_OR_RETURN(auto node, make_reduction_op(kind, std::move(it->element),
                                                         std::move(it->condition), std::move(current)));
        current = Expression(std::move(node));
    }
    return current;
}

}  // namespace forvela
