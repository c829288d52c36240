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
    const auto same = [&](const Element* item) {
        return item == &e || (item->name == e.name && equal(*item, e));
    };
    if (!by_name_) {
        for (const Element* item : items())
            if (same(item)) return item;
        return nullptr;
    }
    const auto [first, last] = by_name_->equal_range(e.name);
    for (auto it = first; it != last; ++it)
        if (same(it->second)) return it->second;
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
    if (by_name_) {
        by_name_->emplace(e.name, &e);
    } else if (size_ > kIndexed) {
        by_name_ = std::make_unique<std::unordered_multimap<std::string_view, const Element*>>();
        for (const Element* item : more_) by_name_->emplace(item->name, item);
    }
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

// An element met: bound as the index of the reduction met, free unless a
// reduction around it has it as index.
void record_element(ElementUsage& usage, const Element& element, bool binding) {
    if (binding)
        usage.bound.insert(element);
    else if (!in_scope(usage, element))
        usage.free.insert(element);
}

// A cell's usage added at a meeting. The sets only grow, so in the sets it
// was added to before, only the elements then held out by the scope may be
// new: the cost follows the scope, not the cell's usage.
void apply(ElementUsage& usage, CellUsage& cell) {
    const auto held_out = [&](const Element* e) {
        if (in_scope(usage, *e)) return true;
        usage.free.insert(*e);
        return false;
    };
    if (cell.sets == usage.sets) {
        std::erase_if(cell.held, held_out);
        return;
    }
    cell.sets = usage.sets;
    cell.held.clear();
    for (const Element* e : cell.free)
        if (held_out(e)) cell.held.push_back(e);
    for (const Element* e : cell.bound) usage.bound.insert(*e);
}

// What the parts of `cell` leave free and bind, walked once more on sets of
// their own, outside any scope, in a visit of their own; its position in
// `usage.cells`.
template <class Walk>
std::uint32_t sum_up(ElementUsage& usage, const NodeBase* cell, Walk& walk) {
    ElementSet free;
    ElementSet bound;
    std::vector<const Element*> scope;
    std::swap(usage.free, free);
    std::swap(usage.bound, bound);
    std::swap(usage.scope, scope);
    const std::uint32_t outer_visit = usage.visit, outer_sets = usage.sets;
    usage.visit = ++usage.visits;
    usage.sets = ++usage.sets_made;
    walk();
    usage.visit = outer_visit;
    usage.sets = outer_sets;
    CellUsage found;
    found.free.assign(usage.free.items().begin(), usage.free.items().end());
    found.bound.assign(usage.bound.items().begin(), usage.bound.items().end());
    std::swap(usage.free, free);
    std::swap(usage.bound, bound);
    std::swap(usage.scope, scope);
    const auto at = static_cast<std::uint32_t>(usage.cells.size());
    usage.cells.push_back(std::move(found));
    usage.known.find({cell})->at = at;
    return at;
}

// A cell the walk may meet again. At its first meeting its parts are walked
// in place; a later meeting in the same visit adds nothing. At its first
// meeting in another visit, its usage is summed up, to be added at that and
// every later meeting in yet another visit, whatever its scope. So the parts
// of a cell are walked twice at most, a cell held elsewhere but met once by
// this walk costs one look in the memo, and a cell met again in one scope
// costs one more.
template <class Walk>
void walk_parts_once(ElementUsage& usage, const NodeBase* cell, Walk&& walk) {
    KnownCell* known = usage.known.find({cell});
    if (!known) {
        usage.known.insert({cell}, KnownCell{KnownCell::kWalkedInPlace, usage.visit});
        return walk();
    }
    if (known->visit == usage.visit) return;
    known->visit = usage.visit;
    std::uint32_t at = known->at;
    if (at == KnownCell::kWalkedInPlace) at = sum_up(usage, cell, walk);
    apply(usage, usage.cells[at]);
}

// An element met, as an index (`binding`) or not, then its set, which is
// walked once where the element may be met again.
void collect_element(ElementUsage& usage, const Element& element, const NodeBase* cell, bool binding) {
    record_element(usage, element, binding);
    const auto walk_set = [&] {
        DepthGuard guard(*usage.depth);
        for_each_set_part(element, collect_child(usage));
    };
    if (walk_memoises(element, cell))
        walk_parts_once(usage, cell, walk_set);
    else
        walk_set();
    if (usage.names) usage.names->named(&element);
}

void collect_in_reduction(ElementUsage& usage, const ReductionOp& r) {
    collect_element(usage, *r.index, r.index.cell(), true);
    usage.scope.push_back(&*r.index);
    const std::uint32_t outer = usage.visit;
    usage.visit = ++usage.visits;
    if (r.condition) collect_elements_in_condition(usage, **r.condition);
    collect_elements(usage, *r.operand);
    usage.visit = outer;
    usage.scope.pop_back();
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

void collect_parts(ElementUsage& usage, const Expression& e) {
    DepthGuard guard(*usage.depth);
    if (e.kind() == ExprKind::Subscript && collect_in_subscript(usage, e.as<Subscript>())) return;
    if (e.kind() == ExprKind::ReductionOp) return collect_in_reduction(usage, e.as<ReductionOp>());
    for_each_child(e, collect_child(usage));
}

}  // namespace

void collect_elements(ElementUsage& usage, const Expression& e, bool in_shared_list) {
    if (passed_leaf(usage, e)) return;
    if (e.kind() == ExprKind::Element) return collect_element(usage, e.as<Element>(), e.cell_key(), false);
    if (!walk_memoises(e, in_shared_list)) return collect_parts(usage, e);
    walk_parts_once(usage, e.cell_key(), [&] { collect_parts(usage, e); });
}

void collect_elements_in_condition(ElementUsage& usage, const ConditionalExpr& c) {
    const auto walk = [&] {
        DepthGuard guard(*usage.depth);
        for_each_child(c, collect_child(usage));
    };
    if (!may_meet_again(c.cell_key())) return walk();
    walk_parts_once(usage, c.cell_key(), walk);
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
    // One walk over all the conditions, so a cell they share is walked once:
    // an element a condition leaves free is new to the walk, and checked
    // now, or was left free by an earlier condition, and declared then.
    std::optional<ElementUsage> usage;
    for (const ForallIndex& entry : list) {
        if (!declared.insert(*entry.element)) return modeling_error("forall has duplicated indices");
        if (!entry.condition) continue;
        if (!usage) usage.emplace();
        const std::size_t checked = usage->free.size();
        collect_elements_in_condition(*usage, *entry.condition);
        for (const Element* e : usage->free.items().subspan(checked))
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
