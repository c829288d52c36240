#include "model/problem/forall_list.hpp"

#include <algorithm>

#include "model/depth_guard.hpp"
#include "model/expression/children.hpp"
#include "model/expression/equality.hpp"
#include "model/overloaded.hpp"

namespace forvela {

// Equal elements share their name, so a name that differs settles most
// comparisons without a walk of the sets.
const Element* ElementSet::find(const Element& e) const {
    for (const Element* item : items())
        if (item == &e || (item->name == e.name && equal(*item, e))) return item;
    return nullptr;
}

bool ElementSet::insert(const Element& e) {
    if (find(e)) return false;
    if (size_ < kFew && more_.empty()) {
        few_[size_++] = &e;
        return true;
    }
    if (more_.empty()) more_.assign(few_.begin(), few_.end());
    more_.push_back(&e);
    ++size_;
    return true;
}

namespace {

// A literal and a placeholder use no element, and a decision variable's
// shape is not walked: each is passed over with no call, the last two
// reported by name where names are asked for. Whether `e` was one.
[[gnu::always_inline]] inline bool passed_leaf(ElementUsage& usage, const Expression& e) {
    switch (e.kind()) {
        case ExprKind::NumberLit: return true;
        case ExprKind::Placeholder:
            if (usage.names) usage.names->named(&e.as<Placeholder>());
            return true;
        case ExprKind::DecisionVar:
            if (usage.names) usage.names->named(&e.as<DecisionVar>());
            return true;
        default: return false;
    }
}

// The callback that walks each child of a node.
auto collect_child(ElementUsage& usage) {
    return overloaded{
        [&usage](const Expression& e, bool in_shared_list) {
            if (!passed_leaf(usage, e)) collect_elements(usage, e, in_shared_list);
        },
        [&usage](const ConditionalExpr& c) { collect_elements_in_condition(usage, c); },
    };
}

bool in_scope(const ElementUsage& usage, const Element& e) {
    return std::any_of(usage.scope.begin(), usage.scope.end(),
                       [&](const Element* s) { return s == &e || (s->name == e.name && equal(*s, e)); });
}

void collect_in_reduction(ElementUsage& usage, const ReductionOp& r) {
    const Element& index = *r.index;
    usage.bound.insert(index);
    for_each_child(Expression(Box<Element>(r.index)), collect_child(usage));
    if (usage.names) usage.names->named(&index);
    usage.scope.push_back(&index);
    const std::uintptr_t outer_visit = usage.scope_visit;
    usage.scope_visit = ++usage.visits;
    if (r.condition) collect_elements_in_condition(usage, **r.condition);
    collect_elements(usage, *r.operand);
    usage.scope_visit = outer_visit;
    usage.scope.pop_back();
}

}  // namespace

namespace {

// An element met: free unless a reduction around it has it as index. It is
// looked at each time it is met, as the scope differs; its set (most often
// a literal and a placeholder) is walked again with it.
void collect_element(ElementUsage& usage, const Expression& e) {
    const Element& element = e.as<Element>();
    if (!in_scope(usage, element)) usage.free.insert(element);
    {
        DepthGuard guard(*usage.depth);
        for_each_child(e, collect_child(usage));
    }
    if (usage.names) usage.names->named(&element);
}

// A subscripted placeholder or decision variable uses no element: only the
// subscripts are walked, with no handle made for the variable. Whether `s`
// was one.
bool collect_in_subscript(ElementUsage& usage, const Subscript& s) {
    if (const auto* p = s.variable.if_is<Placeholder>()) {
        if (usage.names) usage.names->named(p);
    } else if (const auto* v = s.variable.if_is<DecisionVar>()) {
        if (usage.names) usage.names->named(v);
    } else {
        return false;
    }
    for (const Expression& index : s.subscripts)
        if (!passed_leaf(usage, index)) collect_elements(usage, index);
    return true;
}

// Whether every subscript is a leaf (a literal, a placeholder, an element).
bool leaf_subscripts(const Subscript& s) {
    return std::all_of(s.subscripts.begin(), s.subscripts.end(), [](const Expression& index) {
        const ExprKind kind = index.kind();
        return kind == ExprKind::NumberLit || kind == ExprKind::Placeholder || kind == ExprKind::Element;
    });
}

void collect_node(ElementUsage& usage, const Expression& e, bool in_shared_list) {
    // A cell met again is walked once per scope, but for a subscript by
    // leaves (`x[i]`, `w[k, 3]`), which costs less walked again than a place
    // in the memo. Any other subscript may hold a shared subtree.
    const NodeBase* cell = e.cell_key();
    const bool subscript = e.kind() == ExprKind::Subscript;
    if (may_meet_again(cell, in_shared_list) && !(subscript && leaf_subscripts(e.as<Subscript>())) &&
        !usage.seen.insert({cell, usage.scope_visit}))
        return;
    DepthGuard guard(*usage.depth);
    if (subscript && collect_in_subscript(usage, e.as<Subscript>())) return;
    if (e.kind() == ExprKind::ReductionOp) return collect_in_reduction(usage, e.as<ReductionOp>());
    for_each_child(e, collect_child(usage));
}

}  // namespace

void collect_elements(ElementUsage& usage, const Expression& e, bool in_shared_list) {
    if (passed_leaf(usage, e)) return;
    if (e.kind() == ExprKind::Element) return collect_element(usage, e);
    collect_node(usage, e, in_shared_list);
}

void collect_elements_in_condition(ElementUsage& usage, const ConditionalExpr& c) {
    if (may_meet_again(c.cell_key()) && !usage.seen.insert({c.cell_key(), usage.scope_visit})) return;
    DepthGuard guard(*usage.depth);
    for_each_child(c, collect_child(usage));
}

ElementUsage element_usage_of(const ConditionalExpr& c) {
    ElementUsage usage;
    collect_elements_in_condition(usage, c);
    return usage;
}

ElementUsage element_usage_of(const Expression& e) {
    ElementUsage usage;
    collect_elements(usage, e);
    return usage;
}

Result<void> check_forall_list(const ForallList& list) {
    ElementSet declared;
    for (const ForallIndex& entry : list) {
        if (!declared.insert(*entry.element)) return modeling_error("forall has duplicated indices");
        if (!entry.condition) continue;
        ElementUsage usage = element_usage_of(*entry.condition);
        for (const Element* e : usage.free.items())
            if (!declared.contains(*e)) return modeling_error("forall scope error");
    }
    return {};
}

std::optional<ForallMismatch> check_forall_indices(const ForallList& list, const ElementUsage& usage) {
    ElementSet listed;
    for (const ForallIndex& entry : list) listed.insert(*entry.element);

    AlreadyBound already;
    for (const Element* e : listed.items())
        if (usage.bound.contains(*e)) already.names.push_back(e->name);
    if (!already.names.empty()) return ForallMismatch(std::move(already));

    NotMatching mismatch;
    for (const Element* e : listed.items())
        if (!usage.free.contains(*e)) mismatch.forall_only.push_back(e->name);
    for (const Element* e : usage.free.items())
        if (!listed.contains(*e)) mismatch.expression_only.push_back(e->name);
    if (mismatch.forall_only.empty() && mismatch.expression_only.empty()) return std::nullopt;
    return ForallMismatch(std::move(mismatch));
}

namespace {

void append_joined(std::string& out, const std::vector<std::string>& names) {
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k) out += ", ";
        out += names[k];
    }
}

}  // namespace

Error forall_error(const ForallMismatch& mismatch) {
    std::string text;
    if (const auto* bound = std::get_if<AlreadyBound>(&mismatch)) {
        text =
            "Invalid forall -- Elements in forall list are already associated with operators in the "
            "expression: ";
        append_joined(text, bound->names);
    } else {
        const auto& m = std::get<NotMatching>(mismatch);
        text = "Invalid forall:";
        if (!m.expression_only.empty()) {
            text += "\nExpression contained elements not used in the forall list or any operator: ";
            append_joined(text, m.expression_only);
        }
        if (!m.forall_only.empty()) {
            text +=
                "\nForall list contained elements not in expression or already associated with "
                "operators: ";
            append_joined(text, m.forall_only);
        }
    }
    return Error{ErrorKind::ModelingError, std::move(text)};
}

Result<void> fit_forall(const ForallList& list, const ElementUsage& usage) {
    if (auto mismatch = check_forall_indices(list, usage)) return std::unexpected(forall_error(*mismatch));
    return {};
}

}  // namespace forvela
