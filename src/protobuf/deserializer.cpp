#include "protobuf/deserializer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>

#include "model/expression/expression.hpp"
#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/range.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/operator/unary_op.hpp"
#include "model/memory.hpp"
#include "model/overloaded.hpp"
#include "model/problem/forall_list.hpp"
#include "model/result_macros.hpp"
#include "model/side_stack.hpp"
#include "protobuf/codes.hpp"
#include "protobuf/messages.hpp"
#include "protobuf/node_depth.hpp"
#include "protobuf/schema.hpp"

namespace forvela {

namespace {

[[gnu::cold, gnu::noinline]] std::unexpected<Error> decoding_error(std::string message) {
    return fail(ErrorKind::ProtobufDeserializationError, std::move(message));
}
[[gnu::cold, gnu::noinline]] std::unexpected<Error> decoding_error(const char* message) {
    return fail(ErrorKind::ProtobufDeserializationError, message);
}

constexpr const char* kNoValidMessage =
    "failed to decode the input buffer because it did not contain valid Protobuf message";
constexpr const char* kInvalidRoot =
    "failed to decode the input buffer because it contained the invalid ID of an expression node.";
constexpr const char* kCycle =
    "failed to decode the input buffer because it contained a cycle of expression node ids.";
constexpr const char* kInvalidCommutative =
    "failed to decode the input buffer because it did not contain valid CommutativeOp Protobuf message";
constexpr const char* kTooDeep =
    "failed to decode the input buffer because its expression nodes are nested too deeply.";

// Whether node i is a comparison or logical node: a condition, never an
// expression.
bool is_condition(const pb::NodeTable& nodes, std::uint64_t i) {
    switch (nodes.member(i)) {
        case pb::expr_node::kBinaryOp:
            return pb::model_of(pb::kComparisonKinds, nodes.get<pb::BinaryOp>(i).kind).has_value();
        case pb::expr_node::kCommutativeOp:
            return pb::model_of(pb::kLogicalKinds, nodes.get<pb::CommutativeOp>(i).kind).has_value();
        default: return false;
    }
}

Box<Placeholder> placeholder_value(const pb::Placeholder& p) {
    return Box<Placeholder>::emplace(std::string(p.name), p.ndim, std::nullopt, std::nullopt);
}

// The dimensions an operand (a placeholder, an element, a decision
// variable, a subscript) has left; none for any other value.
inline std::uint64_t dimensions_left(const Expression& e) {
    switch (e.kind()) {
        case ExprKind::Placeholder: return e.as<Placeholder>().ndim;
        case ExprKind::Element: return e.as<Element>().ndim;
        case ExprKind::DecisionVar: return e.as<DecisionVar>().shape.size();
        case ExprKind::Subscript: return e.as<Subscript>().ndim();
        default: return 0;
    }
}

// A value read as an expression: one with no dimension left is the
// expression it stands for; an operand with dimensions is refused by its
// conversion into an expression, with its message.
inline Result<Expression> operand_into_expression(Expression&& operand) {
    if (dimensions_left(operand) == 0) return std::move(operand);
    switch (operand.kind()) {
        case ExprKind::Placeholder: return placeholder_into_expression(operand.box<Placeholder>());
        case ExprKind::Element: return element_into_expression(operand.box<Element>());
        case ExprKind::DecisionVar: return decision_var_into_expression(operand.box<DecisionVar>());
        default: return subscript_into_expression(operand.box<Subscript>());
    }
}

// The values of one node's repeated field: a short list in the frame of the
// rule that reads it, a longer one into a vector of its own, which the node
// may keep.
class Scratch {
public:
    explicit Scratch(std::size_t count) : owns_(count > kShort) {
        if (owns_) own_.reserve(count);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { std::destroy(short_.items, short_.items + count_); }

    void push_back(Expression&& e) {
        if (!owns_ && count_ == kShort) {
            // More values than the field counted: the rest go to the vector.
            own_.reserve(kShort + 1);
            for (Expression& t : items()) own_.push_back(std::move(t));
            owns_ = true;
        }
        if (owns_)
            own_.push_back(std::move(e));
        else
            std::construct_at(&short_.items[count_++], std::move(e));
    }
    std::span<Expression> items() {
        return owns_ ? std::span<Expression>(own_) : std::span<Expression>(short_.items, count_);
    }
    // The items as the terms of a node: a short list kept inline.
    TermList take_terms() {
        if (owns_) return TermList(std::move(own_));
        return TermList::take_from(items());
    }

private:
    static constexpr std::size_t kShort = 4;
    // Its first `count_` items live.
    union Short {
        Short() {}
        ~Short() {}
        Expression items[kShort];
    } short_;
    std::size_t count_ = 0;
    bool owns_;
    std::vector<Expression> own_;
};

// Whether a read of a node is one of a list (the terms of a sum or of a
// logical operation, the subscripts of a subscript, a shape). A rule reads
// every node of a list whatever the values of those before it, and reads one
// list at most: so a source may hand out a stand-in for a node of a list it
// has not built yet, and learn the whole list in one run of the rule.
enum class Read : bool { One, OfList };

// What a node of a table is, by its member and the way it is read: its
// checks and its construction, one function each, over the values of the
// nodes it names. Both readers of a table build every node here, and differ
// only in how they reach those values. A source `S` gives:
//   nodes()              the table;
//   expression(id, r)    node id (a node of the table) read as an expression
//                        (the value the source keeps), or null;
//   operand<T>(id)       the placeholder, element, decision variable or
//                        subscript of node id, whose member is that kind, as
//                        it stands (of any dimension), or none;
//   failure()            the error of the last read that gave none;
//   condition(id, r)     node id read as a condition, or its error;
//   prefetch(ids, k)     a hint that the k-th of `ids` is read next.
// Every node is built through the model's own constructors and checks, the
// builders' included: whatever they refuse, the reader refuses with their
// message. The nodes a rule reads are the node's children: the sources
// measure a node's depth (node_depth.hpp) and order their work by them.
template <class S>
struct NodeRules {
    // Node `id`, named by the node being built, read as an expression;
    // `missing` is the error of an id that names no node.
    [[gnu::always_inline]] static Result<Expression> expression_at(S& s, std::uint64_t id,
                                                                   const char* missing) {
        if (id >= s.nodes().size()) return decoding_error(missing);
        const Expression* e = s.expression(id);
        if (!e) return s.failure();
        return *e;
    }
    static Result<ConditionalExpr> condition_at(S& s, std::uint64_t id, const char* missing,
                                                Read read = Read::One) {
        if (id >= s.nodes().size()) return decoding_error(missing);
        return s.condition(id, read);
    }

    // Node i as it stands: a placeholder, an element, a decision variable or
    // a subscript as itself (of any dimension), a comparison or logical node
    // as a condition, handed to `keep` (the value is then a literal that
    // stands in for it), any other node as an expression.
    template <class Keep>
    static Result<Expression> standing(S& s, std::uint64_t i, Keep&& keep) {
        const pb::NodeTable& nodes = s.nodes();
        switch (nodes.member(i)) {
            case pb::expr_node::kPlaceholder:
                return Expression(placeholder_value(nodes.get<pb::Placeholder>(i)));
            case pb::expr_node::kElement: return as_expression(element(s, i));
            case pb::expr_node::kDecisionVar: return as_expression(decision_var(s, i));
            case pb::expr_node::kSubscript: return as_expression(subscript(s, i));
            case pb::expr_node::kBinaryOp:
            case pb::expr_node::kCommutativeOp:
                if (is_condition(nodes, i)) {
                    FV_ASSIGN_OR_RETURN(ConditionalExpr c, condition(s, i));
                    keep(std::move(c));
                    return Expression(NumericValue{});
                }
                break;
            default: break;
        }
        return operation(s, i);
    }

    // Node i read as an expression.
    static Result<Expression> expression(S& s, std::uint64_t i) {
        switch (s.nodes().member(i)) {
            case pb::expr_node::kPlaceholder: return operand_expression<Placeholder>(s, i);
            case pb::expr_node::kElement: return operand_expression<Element>(s, i);
            case pb::expr_node::kDecisionVar: return operand_expression<DecisionVar>(s, i);
            case pb::expr_node::kSubscript: return operand_expression<Subscript>(s, i);
            default: return operation(s, i);
        }
    }

    // Node i, a literal, an array length or an operation, as an expression.
    static Result<Expression> operation(S& s, std::uint64_t i) {
        const pb::NodeTable& nodes = s.nodes();
        switch (nodes.member(i)) {
            case pb::expr_node::kNumberLit: return literal(nodes.get<pb::NumberLit>(i));
            case pb::expr_node::kArrayLength: return array_length(s, nodes.get<pb::ArrayLength>(i));
            case pb::expr_node::kUnaryOp: return unary(s, nodes.get<pb::UnaryOp>(i));
            case pb::expr_node::kBinaryOp: return binary(s, nodes.get<pb::BinaryOp>(i));
            case pb::expr_node::kCommutativeOp: return commutative(s, nodes.get<pb::CommutativeOp>(i));
            case pb::expr_node::kReductionOp: return reduction(s, nodes.get<pb::ReductionOp>(i));
            default: return decoding_error(kNoValidMessage);
        }
    }

    // Node i read as a condition.
    static Result<ConditionalExpr> condition(S& s, std::uint64_t i) {
        const pb::NodeTable& nodes = s.nodes();
        switch (nodes.member(i)) {
            case pb::expr_node::kBinaryOp: return comparison(s, nodes.get<pb::BinaryOp>(i));
            case pb::expr_node::kCommutativeOp: return logical(s, nodes.get<pb::CommutativeOp>(i));
            case pb::kNoMember: return decoding_error(kNoValidMessage);
            default:
                return decoding_error(
                    "failed to decode the input buffer because it did not contain valid BinaryOp Protobuf "
                    "message");
        }
    }

    // Node i, an element node.
    static Result<Box<Element>> element(S& s, std::uint64_t i) {
        const auto& e = s.nodes().template get<pb::Element>(i);
        std::optional<ElementBelongTo> set;
        switch (e.set) {
            case pb::Element::Set::None: return decoding_error(kNoValidMessage);
            case pb::Element::Set::Range: {
                FV_ASSIGN_OR_RETURN(Expression start,
                                    expression_at(s, e.range.start_id,
                                                  "the Expression message does not contain the id "
                                                  "of the start of the range"));
                FV_ASSIGN_OR_RETURN(Expression end,
                                    expression_at(s, e.range.end_id,
                                                  "the Expression message does not contain the id of "
                                                  "the end of the range"));
                FV_ASSIGN_OR_RETURN(Range range, make_range(std::move(start), std::move(end)));
                set.emplace(std::move(range));
                break;
            }
            case pb::Element::Set::Bound: {
                FV_ASSIGN_OR_RETURN(set, element_set(s, e.bound.bound_id));
                break;
            }
        }
        return Box<Element>::emplace(
            make_element(std::string(e.name), std::move(*set), std::nullopt, std::nullopt));
    }

    // Node i, a decision-variable node, through the variables' constructors.
    static Result<Box<DecisionVar>> decision_var(S& s, std::uint64_t i) {
        const auto& v = s.nodes().template get<pb::DecisionVar>(i);
        std::vector<Expression> shape;
        shape.reserve(v.shape_ids.count);
        FV_TRY(
            expressions_into(s, v.shape_ids, "Decision var messsage had an invalid shape element id", shape));
        if (v.type == pb::decision_var::kBinary) {
            FV_ASSIGN_OR_RETURN(DecisionVar var, make_binary_var(std::string(v.name), std::move(shape),
                                                                 std::nullopt, std::nullopt));
            return Box<DecisionVar>::emplace(std::move(var));
        }
        if (!v.lower_bound) return decoding_error("the DecisionVar message does not contain the lower bound");
        FV_ASSIGN_OR_RETURN(DecisionVarBound lower, bound(s, *v.lower_bound));
        if (!v.upper_bound) return decoding_error("the DecisionVar message does not contain the upper bound");
        FV_ASSIGN_OR_RETURN(DecisionVarBound upper, bound(s, *v.upper_bound));
        std::optional<DecisionVarKind> kind = pb::model_of(pb::kDecisionVarTypes, v.type);
        if (!kind)
            return decoding_error(
                "failed to decode the input buffer because it did not contain valid DecisionVar Protobuf "
                "message");
        FV_ASSIGN_OR_RETURN(DecisionVar var,
                            make_bounded_var(*kind, std::string(v.name), std::move(shape), std::move(lower),
                                             std::move(upper), std::nullopt, std::nullopt));
        return Box<DecisionVar>::emplace(std::move(var));
    }

    // Node i, a subscript node.
    static Result<Box<Subscript>> subscript(S& s, std::uint64_t i) {
        const auto& sub = s.nodes().template get<pb::Subscript>(i);
        FV_ASSIGN_OR_RETURN(SubscriptedVariable variable, subscripted_variable(s, sub.variable_id));
        Scratch subscripts(sub.subscript_ids.count);
        FV_TRY(expressions_into(s, sub.subscript_ids, "Subscript messsage had an invalid subscript id",
                                subscripts));
        FV_TRY(check_subscript_list(subscripts.items()));
        return make_subscript_node(std::move(variable), subscripts.items());
    }

    // The element and optional condition of an index (of a reduction or a
    // forall list).
    static Result<ForallIndex> index(S& s, const pb::Index& index) {
        if (index.element_id >= s.nodes().size())
            return decoding_error("the Expression message does not contain the id of the index");
        if (s.nodes().member(index.element_id) != pb::expr_node::kElement)
            return decoding_error(
                "failed to decode the input buffer because it did not contain valid Index Protobuf message");
        FV_ASSIGN_OR_RETURN(Box<Element> element, operand_at<Element>(s, index.element_id));
        std::optional<ConditionalExpr> cond;
        if (index.condition_id) {
            FV_ASSIGN_OR_RETURN(cond, condition_at(s, *index.condition_id,
                                                   "the Expression message did not contain the id of the "
                                                   "condition"));
        }
        return ForallIndex{std::move(element), std::move(cond)};
    }

private:
    template <class T>
    static Result<Expression> as_expression(Result<Box<T>> operand) {
        if (!operand) return std::unexpected(std::move(operand.error()));
        return Expression(std::move(*operand));
    }

    // The nodes of `range` read as expressions, in order, onto the end of
    // `into` (a Scratch or a vector).
    template <class Into>
    static Result<void> expressions_into(S& s, pb::IdRange range, const char* missing, Into& into) {
        const std::span<const std::uint32_t> ids = s.nodes().ids_of(range);
        for (std::size_t k = 0; k < ids.size(); ++k) {
            s.prefetch(ids, k);
            if (ids[k] >= s.nodes().size()) return decoding_error(missing);
            const Expression* e = s.expression(ids[k], Read::OfList);
            if (!e) return s.failure();
            into.push_back(Expression(*e));
        }
        return {};
    }

    template <class T>
    static Result<Box<T>> operand_at(S& s, std::uint64_t id) {
        std::optional<Box<T>> operand = s.template operand<T>(id);
        if (!operand) return s.failure();
        return std::move(*operand);
    }

    template <class T>
    static Result<Expression> operand_expression(S& s, std::uint64_t i) {
        std::optional<Box<T>> operand = s.template operand<T>(i);
        if (!operand) return s.failure();
        return operand_into_expression(Expression(std::move(*operand)));
    }

    static Result<Expression> literal(const pb::NumberLit& n) {
        if (n.type == pb::number_lit::kFloat)
            return Expression(NumericValue::of_float(std::bit_cast<double>(n.value)));
        if (n.type == pb::number_lit::kInteger)
            return Expression(NumericValue::of_integer(static_cast<std::int64_t>(n.value)));
        return decoding_error(
            "failed to decode the input buffer because it did not contain a Protobuf message according "
            "to the data type of a number literal.");
    }

    static Result<Expression> array_length(S& s, const pb::ArrayLength& a) {
        if (a.array_id >= s.nodes().size())
            return decoding_error("the Expression message does not contain the id of the array");
        FV_ASSIGN_OR_RETURN(ArrayOperand array, array_operand(s, a.array_id));
        FV_ASSIGN_OR_RETURN(ArrayLength length,
                            make_array_length(std::move(array), a.axis, std::nullopt, std::nullopt));
        return Expression(std::move(length));
    }

    static Result<Expression> unary(S& s, const pb::UnaryOp& u) {
        FV_ASSIGN_OR_RETURN(
            Expression operand,
            expression_at(s, u.operand_id, "the Expression does not contain the id of the operand"));
        std::optional<UnaryOpKind> kind = pb::model_of(pb::kUnaryKinds, u.kind);
        if (!kind)
            return decoding_error(
                "failed to decode the input buffer because it did not contain valid UnaryOp Protobuf "
                "message");
        return make_unary_op(*kind, std::move(operand));
    }

    // The left and right operands of a power, remainder or comparison.
    static Result<std::pair<Expression, Expression>> sides_of(S& s, const pb::BinaryOp& b) {
        FV_ASSIGN_OR_RETURN(
            Expression left,
            expression_at(s, b.left_id,
                          "the Expression message does not contain the id of the left hand side"));
        FV_ASSIGN_OR_RETURN(
            Expression right,
            expression_at(s, b.right_id,
                          "the Expression message does not contain the id of the right hand side"));
        return std::pair<Expression, Expression>(std::move(left), std::move(right));
    }

    // A power or remainder, through the builders' checks.
    static Result<Expression> binary(S& s, const pb::BinaryOp& b) {
        std::optional<BinaryOpKind> kind = pb::model_of(pb::kBinaryKinds, b.kind);
        if (!kind)
            return decoding_error(
                "failed to decode the input buffer because it did not contain valid BinaryOp Protobuf "
                "message");
        FV_ASSIGN_OR_RETURN(auto sides, sides_of(s, b));
        return *kind == BinaryOpKind::Pow ? power(std::move(sides.first), std::move(sides.second))
                                          : modulo(std::move(sides.first), std::move(sides.second));
    }

    // A sum, product, minimum or maximum of the terms as written, in their
    // order, literals and all. A sum or product of fewer than two terms, and
    // a minimum or maximum of none, which no builder makes and no printer
    // shows, are refused; a minimum or maximum passes its builder's check.
    static Result<Expression> commutative(S& s, const pb::CommutativeOp& c) {
        Scratch terms(c.term_ids.count);
        FV_TRY(
            expressions_into(s, c.term_ids, "the Expression message contained an invalid operand id", terms));
        std::optional<CommutativeOpKind> kind = pb::model_of(pb::kCommutativeKinds, c.kind);
        if (!kind) return decoding_error(kInvalidCommutative);
        const std::size_t count = terms.items().size();
        const bool min_max = *kind == CommutativeOpKind::Min || *kind == CommutativeOpKind::Max;
        if (count < (min_max ? 1u : 2u)) return decoding_error(kInvalidCommutative);
        if (min_max) FV_TRY(check_min_max_terms(terms.items()));
        return Expression(Box<CommutativeOp>::emplace(std::nullopt, terms.take_terms(), *kind));
    }

    static Result<Expression> reduction(S& s, const pb::ReductionOp& r) {
        if (!r.index) return decoding_error("the Expression message does not contain the id of the index");
        FV_ASSIGN_OR_RETURN(ForallIndex idx, index(s, *r.index));
        FV_ASSIGN_OR_RETURN(
            Expression operand,
            expression_at(s, r.operand_id, "the Expression message does not contain the id of the operand"));
        std::optional<ReductionOpKind> kind = pb::model_of(pb::kReductionKinds, r.kind);
        if (!kind)
            return decoding_error(
                "failed to decode the input buffer because it did not contain valid ReductionOp Protobuf "
                "message");
        FV_ASSIGN_OR_RETURN(ReductionOp op, make_reduction_op(*kind, std::move(idx.element),
                                                              std::move(idx.condition), std::move(operand)));
        return Expression(std::move(op));
    }

    static Result<ConditionalExpr> comparison(S& s, const pb::BinaryOp& b) {
        std::optional<ComparisonOpKind> kind = pb::model_of(pb::kComparisonKinds, b.kind);
        if (!kind)
            return decoding_error(
                "failed to decode the input buffer because it contained an invalid op in a conditional expr "
                "(BinaryOp that is not a logical operator");
        FV_ASSIGN_OR_RETURN(auto sides, sides_of(s, b));
        return compare(*kind, std::move(sides.first), std::move(sides.second));
    }

    // A logical operation of two terms or more, as a sum has; the builders
    // make two.
    static Result<ConditionalExpr> logical(S& s, const pb::CommutativeOp& c) {
        std::optional<LogicalOpKind> kind = pb::model_of(pb::kLogicalKinds, c.kind);
        if (!kind)
            return decoding_error(
                "failed to decode the input buffer because it contained an invalid op in a conditional expr "
                "(Commutative Op that is not a logical operator");
        std::vector<ConditionalExpr> terms;
        terms.reserve(c.term_ids.count);
        for (std::uint64_t id : s.nodes().ids_of(c.term_ids)) {
            FV_ASSIGN_OR_RETURN(
                ConditionalExpr t,
                condition_at(s, id, "the Expression message contained an invalid operand id", Read::OfList));
            terms.push_back(std::move(t));
        }
        if (terms.size() < 2) return decoding_error(kInvalidCommutative);
        return ConditionalExpr(LogicalOp{std::nullopt, std::move(terms), *kind});
    }

    // `to` of the operand named by node `id`, read as the kind its member
    // names: a placeholder, an element, a subscript, or a decision variable
    // where `to` takes one.
    template <class R, class To>
    static Result<R> of_operand(S& s, std::uint64_t id, To&& to) {
        switch (s.nodes().member(id)) {
            case pb::expr_node::kPlaceholder: return read_into<Placeholder, R>(s, id, to);
            case pb::expr_node::kElement: return read_into<Element, R>(s, id, to);
            case pb::expr_node::kSubscript: return read_into<Subscript, R>(s, id, to);
            case pb::expr_node::kDecisionVar:
                if constexpr (std::is_invocable_v<To&, Box<DecisionVar>>)
                    return read_into<DecisionVar, R>(s, id, to);
                return decoding_error("invalid message");
            case pb::kNoMember: return decoding_error(kNoValidMessage);
            default: return decoding_error("invalid message");
        }
    }

    template <class T, class R, class To>
    static Result<R> read_into(S& s, std::uint64_t id, To& to) {
        std::optional<Box<T>> operand = s.template operand<T>(id);
        if (!operand) return s.failure();
        return to(std::move(*operand));
    }

    // The set of an element named by its node.
    static Result<ElementBelongTo> element_set(S& s, std::uint64_t id) {
        if (id >= s.nodes().size())
            return decoding_error("the Expression message does not contain the id of the set of the element");
        return of_operand<ElementBelongTo>(
            s, id,
            overloaded{[](const Box<Placeholder>& p) { return belong_to_from_placeholder(*p); },
                       [](const Box<Element>& e) { return belong_to_from_element(*e); },
                       [](const Box<Subscript>& x) { return belong_to_from_subscript(*x); }});
    }

    // The array of an array length (its id in the table).
    static Result<ArrayOperand> array_operand(S& s, std::uint64_t id) {
        return of_operand<ArrayOperand>(
            s, id,
            overloaded{[](Box<Placeholder> p) { return placeholder_into_array_operand(std::move(p)); },
                       [](Box<Element> e) { return element_into_array_operand(std::move(e)); },
                       [](Box<Subscript> x) { return subscript_into_array_operand(std::move(x)); }});
    }

    // The variable of a subscript, named by its node.
    static Result<SubscriptedVariable> subscripted_variable(S& s, std::uint64_t id) {
        if (id >= s.nodes().size()) return decoding_error("Subscript message did not have a valid var id");
        return of_operand<SubscriptedVariable>(
            s, id,
            overloaded{
                [](Box<Placeholder> p) { return placeholder_into_subscripted_variable(std::move(p)); },
                [](Box<Element> e) { return element_into_subscripted_variable(std::move(e)); },
                [](Box<DecisionVar> v) { return decision_var_into_subscripted_variable(std::move(v)); },
                [](Box<Subscript> x) { return subscript_into_subscripted_variable(std::move(x)); }});
    }

    // A bound of a decision variable, by its type.
    static Result<DecisionVarBound> bound(S& s, const pb::Bound& b) {
        constexpr const char* kMissing = "the DecisionVarBound message does not contain the id of the bound";
        switch (b.type) {
            case pb::decision_var::kExpression: {
                FV_ASSIGN_OR_RETURN(Expression e, expression_at(s, b.bound_id, kMissing));
                return bound_from_expression(std::move(e));
            }
            case pb::decision_var::kPlaceholder: {
                if (b.bound_id >= s.nodes().size()) return decoding_error(kMissing);
                if (s.nodes().member(b.bound_id) != pb::expr_node::kPlaceholder)
                    return decoding_error("invalid message: the bound is not a placeholder");
                FV_ASSIGN_OR_RETURN(Box<Placeholder> p, operand_at<Placeholder>(s, b.bound_id));
                return bound_from_placeholder(*p);
            }
            case pb::decision_var::kSubscriptedPlaceholder: {
                if (b.bound_id >= s.nodes().size()) return decoding_error(kMissing);
                if (s.nodes().member(b.bound_id) != pb::expr_node::kSubscript)
                    return decoding_error("invalid message: the bound is not a subscripted placeholder");
                FV_ASSIGN_OR_RETURN(Box<Subscript> sub, operand_at<Subscript>(s, b.bound_id));
                return bound_from_subscript(*sub);
            }
            default:
                return decoding_error(
                    "failed to decode the input buffer because it did not contain a Protobuf message "
                    "according "
                    "to the type of a decision variable bound.");
        }
    }
};

// Decodes the nodes of one table. Every node is built once per way of
// reading it (as an expression, a condition, an element, a decision
// variable, a subscript), and that one value is shared by all its parents:
// the cost is linear in the table, however large the tree it stands for.
// The walk needs no stack per level: a work stack of nodes whose children
// are being built replaces recursion. A node's children are the nodes its
// rule reads: the rule is run, and each node it reads that is not built yet
// is built first (in the order read), then the rule runs again. A node read
// alone ends that run; the nodes of a list it reads in full, each standing in
// for a value by a literal, so a long list costs one more run, not one per
// term. A reference back to a node on the work stack is a cycle, and a node
// deeper than the writer writes is refused.
//
// The tables the writer makes are read by OnePass; this walk reads the
// others, and gives the errors of all.
class TableDecoder {
public:
    explicit TableDecoder(const pb::NodeTable& nodes) : nodes_(nodes) {}

    Result<Expression> expression_at(std::uint64_t id, const char* text) {
        return Rules::expression_at(*this, id, text);
    }
    Result<ForallIndex> index(const pb::Index& index) { return Rules::index(*this, index); }

    // The source of NodeRules. Within a rule, a read of a node not built
    // yet leaves it to be built first; outside one, it builds it.
    const pb::NodeTable& nodes() const { return nodes_; }

    const Expression* expression(std::uint64_t i, Read read = Read::One) {
        if (!ready(kAsExpression, i, read)) return read == Read::OfList && making_ ? &stand_in_ : nullptr;
        return &slots_[i].expression;
    }
    std::unexpected<Error> failure() { return std::unexpected(std::move(failure_)); }

    Result<ConditionalExpr> condition(std::uint64_t i, Read read = Read::One) {
        if (!ready(kAsCondition, i, read)) {
            if (read == Read::OfList && making_) return stand_in_condition();
            return failure();
        }
        return *conditions_[i];
    }

    // One cell per placeholder node, shared by every reference to it; the
    // cell of each other operand as it was built.
    template <class T>
    std::optional<Box<T>> operand(std::uint64_t i) {
        if constexpr (std::is_same_v<T, Placeholder>) {
            NodeBase*& cell = slots()[i].cell;
            if (!cell) cell = placeholder_value(get<pb::Placeholder>(i)).release();
            // A placeholder read as an expression is the leaf it is.
            if (making_ && i != making_id_) name(1);
        } else {
            constexpr Mode mode = std::is_same_v<T, Element>       ? kAsElement
                                  : std::is_same_v<T, DecisionVar> ? kAsVariable
                                                                   : kAsSubscript;
            if (!ready(mode, i, Read::One)) return std::nullopt;
        }
        return share<T>(i);
    }

    // The slots of a long list's nodes lie far apart: each is fetched a few
    // reads ahead.
    void prefetch(std::span<const std::uint32_t> ids, std::size_t k) const {
        constexpr std::size_t kAhead = 8;
        if (!slots_.empty() && k + kAhead < ids.size() && ids[k + kAhead] < nodes_.size())
            __builtin_prefetch(&slots_[ids[k + kAhead]]);
    }

private:
    using Rules = NodeRules<TableDecoder>;

    enum Mode : std::uint8_t { kAsExpression, kAsCondition, kAsElement, kAsVariable, kAsSubscript };

    static std::uint8_t bit(Mode mode) { return static_cast<std::uint8_t>(1u << mode); }

    // What is kept of one node: its value as an expression; the cell of its
    // value read as the one operand its member can be (an element, a decision
    // variable, a subscript) or of its placeholder; the depth of each, and
    // of its condition (its other reading, for the members a condition can
    // be); one bit per mode for being built, and for being on the work
    // stack.
    struct Slot {
        Expression expression{NumericValue{}};
        NodeBase* cell = nullptr;  // one reference
        std::uint16_t depth = 0;
        std::uint16_t other_depth = 0;
        std::uint8_t built = 0;
        std::uint8_t marks = 0;

        Slot() = default;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() {
            if (cell) release_node(cell);
        }
    };
    static_assert(pb::kMaxNodeDepth <= 0xffff, "a depth fits in a slot");
    static_assert(sizeof(Slot) == 32);

    Slot* slots() {
        if (slots_.size() != nodes_.size()) {
            // A table of tiny nodes asks for many times its bytes here.
            if (!fits_in_memory(nodes_.size(), sizeof(Slot))) throw std::bad_alloc();
            slots_ = LargeVector<Slot>(nodes_.size());
        }
        return slots_.data();
    }
    bool built(Mode mode, std::uint64_t i) { return slots()[i].built & bit(mode); }

    std::uint32_t depth_of(Mode mode, std::uint64_t i) const {
        return mode == kAsExpression ? slots_[i].depth : slots_[i].other_depth;
    }
    void set_depth(Mode mode, std::uint64_t i, std::uint32_t depth) {
        (mode == kAsExpression ? slots_[i].depth : slots_[i].other_depth) = static_cast<std::uint16_t>(depth);
    }

    template <class T>
    Box<T> share(std::uint64_t i) const {
        return Box<T>::share(static_cast<Node<T>*>(slots_[i].cell));
    }

    // A node the rule being run reads, `depth` deep as it reads it, named for
    // the depth of the node it makes. A held value's node read as an
    // expression reads itself as the value: one level deeper.
    void name(std::uint32_t depth) { named_.name(depth); }

    // Whether node i is built in `mode`. Within a rule, a node not built is
    // left to be built before the rule runs again (false); outside one, it is
    // built now (false on a failure, which failure() gives).
    bool ready(Mode mode, std::uint64_t i, Read read) {
        if (built(mode, i)) {
            if (making_) name(depth_of(mode, i));
            return true;
        }
        if (making_) {
            pending_.push_back(Child{i, mode, read});
            failure_ = Error{ErrorKind::Internal, {}};
            return false;
        }
        Result<void> made = build_all(mode, i);
        if (!made) {
            failure_ = std::move(made.error());
            return false;
        }
        return true;
    }

    // A node of the work stack: its children to build are the entries of
    // `pending_` from `next` on, up to the next frame's.
    struct Frame {
        std::uint64_t id;
        std::size_t begin;
        std::size_t next;
        Mode mode;
    };
    struct Child {
        std::uint64_t id;
        Mode mode;
        Read read;
    };

    // Builds node `root` in `mode` after every node it reads, children first.
    Result<void> build_all(Mode mode, std::uint64_t root) {
        Slot* s = slots();
        auto unwind = [&] {
            for (const Frame& f : frames_) s[f.id].marks &= static_cast<std::uint8_t>(~bit(f.mode));
            frames_.clear();
            pending_.clear();
        };
        auto push = [&](Mode m, std::uint64_t i) {
            s[i].marks |= bit(m);
            frames_.push_back(Frame{i, pending_.size(), pending_.size(), m});
        };
        push(mode, root);
        while (!frames_.empty()) {
            Frame& top = frames_.back();
            if (top.next < pending_.size()) {
                const Child c = pending_[top.next++];
                if (s[c.id].built & bit(c.mode)) continue;
                if (s[c.id].marks & bit(c.mode)) {
                    unwind();
                    return decoding_error(kCycle);
                }
                push(c.mode, c.id);
                continue;
            }
            const Frame f = top;
            pending_.resize(f.begin);
            making_ = true;
            making_id_ = f.id;
            named_ = pb::NodeDepth{};
            Result<void> made = make(f.mode, f.id);
            making_ = false;
            if (pending_.size() > f.begin) {
                // Nodes to build first. A node read alone after the nodes of
                // a list is read again once they stand for themselves.
                if (pending_.size() - f.begin > 1 && pending_.back().read == Read::One) pending_.pop_back();
                top.next = f.begin;
                continue;
            }
            if (made && named_.too_deep()) made = decoding_error(kTooDeep);
            if (!made) {
                unwind();
                return made;
            }
            set_depth(f.mode, f.id, named_.depth(nodes_.member(f.id)));
            s[f.id].built |= bit(f.mode);
            s[f.id].marks &= static_cast<std::uint8_t>(~bit(f.mode));
            frames_.pop_back();
        }
        return {};
    }

    // Builds one node by its rule, and keeps it.
    Result<void> make(Mode mode, std::uint64_t i) {
        switch (mode) {
            case kAsExpression: {
                FV_ASSIGN_OR_RETURN(Expression e, Rules::expression(*this, i));
                slots_[i].expression = std::move(e);
                break;
            }
            case kAsCondition: {
                FV_ASSIGN_OR_RETURN(ConditionalExpr c, Rules::condition(*this, i));
                if (conditions_.empty()) conditions_.resize(nodes_.size());
                conditions_[i].emplace(std::move(c));
                break;
            }
            case kAsElement: {
                FV_ASSIGN_OR_RETURN(Box<Element> e, Rules::element(*this, i));
                keep_cell(i, e.release());
                break;
            }
            case kAsVariable: {
                FV_ASSIGN_OR_RETURN(Box<DecisionVar> v, Rules::decision_var(*this, i));
                keep_cell(i, v.release());
                break;
            }
            case kAsSubscript: {
                FV_ASSIGN_OR_RETURN(Box<Subscript> s, Rules::subscript(*this, i));
                keep_cell(i, s.release());
                break;
            }
        }
        return {};
    }

    void keep_cell(std::uint64_t i, NodeBase* cell) {
        NodeBase*& kept = slots_[i].cell;
        if (kept) release_node(kept);
        kept = cell;
    }

    // What a list's condition not built yet reads as in the meantime.
    const ConditionalExpr& stand_in_condition() {
        if (!stand_in_condition_)
            stand_in_condition_.emplace(compare(ComparisonOpKind::Equal, stand_in_, stand_in_));
        return *stand_in_condition_;
    }

    template <class M>
    const M& get(std::uint64_t i) const {
        return nodes_.get<M>(i);
    }

    const pb::NodeTable& nodes_;
    LargeVector<Slot> slots_;
    std::vector<std::optional<ConditionalExpr>> conditions_;
    std::vector<Frame> frames_;
    std::vector<Child> pending_;
    Error failure_{ErrorKind::Internal, {}};
    // The rule being run: its node, and the depth of the nodes it has read.
    bool making_ = false;
    std::uint64_t making_id_ = 0;
    pb::NodeDepth named_;
    // What a list's expression not built yet reads as in the meantime.
    const Expression stand_in_{NumericValue{}};
    std::optional<ConditionalExpr> stand_in_condition_;
};

// A table as the writer makes it, read in one pass up: each node from the
// first to the last one asked for is built (by NodeRules) from the nodes it
// names, which all come before it, and kept as it stands: an array
// placeholder, a decision variable with a shape, an element over an array,
// a subscript of an array (the operands of the nodes after them), a
// condition. A node's readers share its value; the pass lets go of all of
// them once the roots are read, so a tree read here holds each cell as
// often as the tree itself does.
//
// Any table it cannot read so gives up and is left to TableDecoder, whose
// result or error stands: a node without a member or of an unknown kind, a
// name not below its node or of a node that cannot stand where it is named,
// any value the checks refuse, a node deeper than the writer writes (as the
// walk measures it: each node's depth from the nodes its rule reads). So a
// table read here is one the walk reads the same, and every failure keeps
// the walk's error.
class OnePass {
public:
    explicit OnePass(const pb::NodeTable& nodes) : nodes_(nodes) {}

    // The root's value as an expression; none where the walk must decide.
    std::optional<Expression> expression_at(std::uint64_t root) {
        return read(root, [&]() -> std::optional<Expression> {
            if (const Expression* e = expression(root)) return *e;
            return std::nullopt;
        });
    }

    // The root's value as a condition; none where the walk must decide.
    std::optional<ConditionalExpr> condition_at(std::uint64_t root) {
        return read(root, [&]() { return value_of(condition(root)); });
    }

    // The entries of a forall list, unchecked; none where the walk must
    // decide.
    std::optional<ForallList> forall_list(std::span<const pb::Index> indices) {
        if (indices.empty()) return ForallList();
        std::uint64_t last = 0;
        for (const pb::Index& index : indices)
            last = std::max({last, index.element_id, index.condition_id.value_or(0)});
        return read(last, [&]() -> std::optional<ForallList> {
            ForallList list;
            list.reserve(indices.size());
            for (const pb::Index& index : indices) {
                std::optional<ForallIndex> entry = value_of(Rules::index(*this, index));
                if (!entry) return std::nullopt;
                list.push_back(std::move(*entry));
            }
            return list;
        });
    }

    // The source of NodeRules: the values of the nodes below the one being
    // built.
    const pb::NodeTable& nodes() const { return nodes_; }

    // Node id read as an expression; none for a condition, and for an
    // operand with dimensions left, which operand_into_expression refuses
    // (the walk reports it).
    const Expression* expression(std::uint64_t id, Read = Read::One) {
        if (!readable(id, pb::Reading::AsExpression) || is_kept_condition(id)) return nullptr;
        const Expression& e = values_[id];
        if (dimensions_left(e) != 0) return nullptr;
        return &e;
    }
    std::unexpected<Error> failure() const { return give_up(); }

    Result<ConditionalExpr> condition(std::uint64_t id, Read = Read::One) {
        if (!readable(id, pb::Reading::AsItself) || !is_kept_condition(id)) return give_up();
        // Kept in the order of their nodes; most often the one read is the
        // last one made.
        if (conditions_.back().id == id) return conditions_.back().condition;
        const auto at = std::ranges::lower_bound(conditions_, id, {}, &KeptCondition::id);
        return at->condition;
    }

    template <class T>
    std::optional<Box<T>> operand(std::uint64_t id) {
        if (!readable(id, pb::Reading::AsItself)) return std::nullopt;
        const Expression& value = values_[id];
        if (!value.is<T>()) return std::nullopt;
        return value.box<T>();
    }

    void prefetch(std::span<const std::uint32_t>, std::size_t) const {}

private:
    using Rules = NodeRules<OnePass>;

    // The error of a read the pass does not make; never reported, as the
    // walk then reads the table.
    static std::unexpected<Error> give_up() { return fail(ErrorKind::Internal, "not read in one pass"); }

    template <class T>
    static std::optional<T> value_of(Result<T> r) {
        if (!r) return std::nullopt;
        return std::move(*r);
    }

    // Whether node `id` is built, below the node being built; a read of it
    // counts its depth, read as `reading`.
    [[gnu::always_inline]] bool readable(std::uint64_t id, pb::Reading reading) {
        if (id >= values_.size()) return false;
        const std::uint16_t d = depths_[id];
        named_.name(pb::depth_read(d & kDepthBits, (d & kHeldMark) != 0, reading));
        return true;
    }
    bool is_kept_condition(std::uint64_t id) const { return depths_[id] & kConditionMark; }

    // Builds every node up to `last`, then reads the roots with `roots`.
    template <class Roots>
    auto read(std::uint64_t last, Roots&& roots) -> decltype(roots()) {
        if (last >= nodes_.size()) return std::nullopt;
        if (!fits_in_memory(last + 1, sizeof(Expression) + 2)) return std::nullopt;
        try {
            const DepthGuard guard;
            values_.reserve(last + 1);
            depths_.reserve(last + 1);
            for (std::uint64_t i = 0; i <= last; ++i) {
                named_ = pb::NodeDepth{};
                Result<Expression> value = Rules::standing(*this, i, [&](ConditionalExpr&& c) {
                    conditions_.push_back(KeptCondition{i, std::move(c)});
                });
                if (!value || named_.too_deep()) return std::nullopt;
                const bool condition = !conditions_.empty() && conditions_.back().id == i;
                values_.push_back(std::move(*value));
                const std::uint32_t member = nodes_.member(i);
                depths_.push_back(static_cast<std::uint16_t>(named_.depth(member) |
                                                             (condition ? kConditionMark : 0) |
                                                             (pb::is_held(member) ? kHeldMark : 0)));
            }
            return roots();
        } catch (const DepthExceeded&) {
            return std::nullopt;
        }
    }

    const pb::NodeTable& nodes_;
    LargeVector<Expression> values_;
    // The depth of each node read as itself, marked where the node is a
    // condition and where it is a held value.
    static constexpr std::uint16_t kConditionMark = 0x8000;
    static constexpr std::uint16_t kHeldMark = 0x4000;
    static constexpr std::uint16_t kDepthBits = kHeldMark - 1;
    static_assert(pb::kMaxNodeDepth < kDepthBits, "a depth leaves the marks free");
    LargeVector<std::uint16_t> depths_;
    struct KeptCondition {
        std::uint64_t id;
        ConditionalExpr condition;
    };
    std::vector<KeptCondition> conditions_;
    pb::NodeDepth named_;  // the depth of the node being built, from its reads
};

class Deserializer {
public:
    Result<Expression> expr_message(const pb::Expr& expr) {
        if (std::optional<Expression> e = OnePass(expr.expr_nodes).expression_at(expr.root_id))
            return std::move(*e);
        TableDecoder table(expr.expr_nodes);
        return table.expression_at(expr.root_id, kInvalidRoot);
    }

    // A condition when the root is a comparison or logical node, else an
    // expression, with the error of that one reading.
    Result<DeserializedObject> expr_body(const pb::Expr& expr) {
        if (expr.root_id < expr.expr_nodes.size() && is_condition(expr.expr_nodes, expr.root_id)) {
            if (std::optional<ConditionalExpr> c = OnePass(expr.expr_nodes).condition_at(expr.root_id))
                return DeserializedObject(std::move(*c));
            TableDecoder table(expr.expr_nodes);
            FV_ASSIGN_OR_RETURN(ConditionalExpr c, table.condition(expr.root_id));
            return DeserializedObject(std::move(c));
        }
        FV_ASSIGN_OR_RETURN(Expression e, expr_message(expr));
        return DeserializedObject(std::move(e));
    }

    Result<ForallList> forall_list(const std::optional<pb::ForallList>& message) {
        ForallList list;
        if (!message) return list;
        if (std::optional<ForallList> read = OnePass(message->expr_nodes).forall_list(message->indices)) {
            FV_TRY(check_forall_list(*read));
            return std::move(*read);
        }
        TableDecoder table(message->expr_nodes);
        list.reserve(message->indices.size());
        for (const pb::Index& index : message->indices) {
            FV_ASSIGN_OR_RETURN(ForallIndex entry, table.index(index));
            list.push_back(std::move(entry));
        }
        FV_TRY(check_forall_list(list));
        return list;
    }

    Result<Constraint> constraint(const pb::Constraint& m) {
        ConstraintSense sense;
        if (std::optional<ConstraintSense> s = pb::model_of(pb::kConstraintSenses, m.sense))
            sense = *s;
        else
            return decoding_error(
                "failed to decode the input buffer because it did not contain a Protobuf message "
                "according to a constraint equality.");
        if (!m.left)
            return decoding_error(
                "failed to decode the input buffer because it did not contain a Protobuf message "
                "according to the left-hand side of a constraint.");
        FV_ASSIGN_OR_RETURN(Expression left, expr_message(*m.left));
        if (!m.right)
            return decoding_error(
                "failed to decode the input buffer because it did not contain a Protobuf message "
                "according to the right-hand side of a constraint.");
        FV_ASSIGN_OR_RETURN(Expression right, expr_message(*m.right));
        FV_ASSIGN_OR_RETURN(ForallList forall, forall_list(m.forall_list));
        return constraint_checked(std::string(m.name), std::move(left), std::move(right), sense,
                                  std::move(forall));
    }

    Result<CustomPenaltyTerm> penalty_term(const pb::CustomPenaltyTerm& m) {
        if (!m.term)
            return decoding_error(
                "failed to decode the input buffer because it did not contain a Protobuf message "
                "according to the term of a custom penalty term.");
        FV_ASSIGN_OR_RETURN(Expression term, expr_message(*m.term));
        FV_ASSIGN_OR_RETURN(ForallList forall, forall_list(m.forall_list));
        return custom_penalty_term_checked(std::string(m.name), std::move(term), std::move(forall));
    }

    // A problem grown as `+=` grows one, with its checks: the objective's
    // elements, and the names of every part against the rest. Each part is
    // kept under the key it was written with.
    Result<Problem> problem(const pb::Problem& m) {
        std::optional<ProblemSense> sense = pb::model_of(pb::kProblemSenses, m.sense);
        if (!sense)
            return decoding_error(
                "failed to decode the input buffer because it did not contain a Protobuf message "
                "according to a problem sense.");
        if (!m.objective_function)
            return decoding_error(
                "failed to decode the input buffer because it did not contain a Protobuf message "
                "according to an objective function.");
        Problem p = make_problem(std::string(m.name), *sense);
        FV_ASSIGN_OR_RETURN(Expression objective, expr_message(*m.objective_function));
        FV_TRY(problem_set_objective(p, std::move(objective)));
        for (const auto& [key, message] : m.constraints) {
            FV_ASSIGN_OR_RETURN(Constraint c, constraint(message));
            FV_TRY(problem_add_constraint(p, std::move(c), std::string(key)));
        }
        for (const auto& [key, message] : m.custom_penalty_terms) {
            FV_ASSIGN_OR_RETURN(CustomPenaltyTerm t, penalty_term(message));
            FV_TRY(problem_add_custom_penalty_term(p, std::move(t), std::string(key)));
        }
        return p;
    }
};

Result<DeserializedObject> deserialize(std::string_view bytes) {
    if (bytes.size() >= kMaxProtobufInput)
        return decoding_error(
            "failed to decode the input buffer because it is larger than the 2 GiB that a "
            "Protobuf message can hold.");
    pb::Header header;
    if (!pb::decode_header(bytes, header))
        return decoding_error(
            "failed to decode the input buffer because it did not contain a valid Protobuf message.");
    if (header.version < pb::kFormatVersion)
        return decoding_error(
            "the input schema has an unsupported version: " + std::to_string(header.version) +
            ". The minimum supported version is " + std::to_string(pb::kFormatVersion) +
            ". Please update the forvela to generate the model.");
    if (header.version > pb::kFormatVersion)
        return decoding_error(
            "the input schema has an unsupported version: " + std::to_string(header.version) +
            ". The maximum supported version is " + std::to_string(pb::kFormatVersion) +
            ". Please update the forvela to receive the model");
    Deserializer d;
    return std::visit(
        overloaded{[&](const pb::Problem& m) -> Result<DeserializedObject> {
                       FV_ASSIGN_OR_RETURN(Problem p, d.problem(m));
                       return DeserializedObject(std::move(p));
                   },
                   [&](const pb::Constraint& m) -> Result<DeserializedObject> {
                       FV_ASSIGN_OR_RETURN(Constraint c, d.constraint(m));
                       return DeserializedObject(std::move(c));
                   },
                   [&](const pb::CustomPenaltyTerm& m) -> Result<DeserializedObject> {
                       FV_ASSIGN_OR_RETURN(CustomPenaltyTerm t, d.penalty_term(m));
                       return DeserializedObject(std::move(t));
                   },
                   [&](const pb::Expr& m) -> Result<DeserializedObject> { return d.expr_body(m); },
                   [](std::monostate) -> Result<DeserializedObject> {
                       return decoding_error(
                           "failed to decode the input buffer because it did not contain a Problem message.");
                   }},
        header.body);
}

// The bytes read on this thread, the model's checks included.
Result<DeserializedObject> read_here(std::string_view bytes) {
    // A margin for the walks of the model's checks over the values read,
    // which the measure of node_depth.hpp bounds level for level.
    const DepthAllowance allowance(32);
    return deserialize(bytes);
}

// The stack a read gets where the model's checks ran out of the caller's:
// room for the deepest walk that the measure lets through, whatever the
// frames of the build (a few kilobytes a level).
constexpr std::size_t kReadStack = std::size_t{64} << 20;

// Whether the caller has less room left than half of that stack, so that a
// read there may get further.
bool side_stack_has_more_room() {
    const std::uintptr_t floor = DepthGuard::thread_state().floor & ~stack_limit::kProvisional;
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here <= floor || here - floor < kReadStack / 2;
}

// The bytes read again on a stack of their own, on this thread, so that the
// values are made and freed by one thread as the cell memory asks. Where the
// stack cannot be mapped, std::bad_alloc.
Result<DeserializedObject> read_on_side_stack(std::string_view bytes) {
    std::optional<Result<DeserializedObject>> read;
    auto body = [&] { read.emplace(read_here(bytes)); };
    run_on_side_stack(kReadStack, body);
    return std::move(*read);
}

}  // namespace

Result<DeserializedObject> deserialize_from_protobuf(std::string_view bytes) {
    Result<DeserializedObject> read;
    bool out_of_stack = false;
    try {
        read = read_here(bytes);
    } catch (const DepthExceeded&) {
        // The reader's own walks take no stack a level: what ran out of this
        // thread's stack is a walk of the model's checks, or the stack was
        // all but spent before the call. Where a stack of its own has more
        // room, the bytes are read again there (once this exception is
        // gone); else the stack is short, and the boundary raises
        // RecursionError.
        if (!side_stack_has_more_room()) throw;
        out_of_stack = true;
    }
    if (out_of_stack) read = read_on_side_stack(bytes);
    // Bytes a model's checks refuse are bytes the reader refuses: a caller
    // catches one exception for a bad input, with the check's own message.
    if (!read && read.error().kind != ErrorKind::ProtobufDeserializationError &&
        read.error().kind != ErrorKind::MemoryError)
        return decoding_error(std::move(read.error().message));
    return read;
}

}  // namespace forvela
