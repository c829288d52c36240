#include "model/problem/name_conflict.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>

#include "model/depth_guard.hpp"
#include "model/expression/cell_memo.hpp"
#include "model/expression/children.hpp"
#include "model/expression/equality.hpp"
#include "model/overloaded.hpp"

namespace forvela {

namespace {

// Two nodes under one name held apart (a part read from bytes holds copies
// of what the problem holds) are one node when `identical`, so a copy is the
// node it copies whatever literals it holds. Two elements whose sets have
// parts are compared through the walk's one memo, so the elements of a
// chain of sets are each compared once.
bool same_node(const NamedNode& a, const NamedNode& b, EqualityMemo& memo) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto* x) {
            const auto* y = std::get<std::decay_t<decltype(x)>>(b);
            if (x == y) return true;
            std::optional<EqualityMemo::Use> use;
            if constexpr (std::is_same_v<decltype(x), const Element*>)
                if (has_parts(*x)) use.emplace(memo);
            return identical(*x, *y);
        },
        a);
}

// One walk for both uses: without a conflict list it only records.
class NameWalker {
    // The callback that walks each child (defined first: its type is deduced).
    auto child() {
        return overloaded{
            [this](const Expression& e, bool in_shared_list) { expression(e, in_shared_list); },
            [this](const ConditionalExpr& c) { condition(c); },
        };
    }

public:
    NameWalker(NameTable& table, std::vector<std::string>* conflicts) : names_(table, conflicts) {}

    // A cell met again adds nothing: its names went in at its first visit. A
    // placeholder or decision variable (whose shape is not walked) is looked
    // up by name at once, which costs no more than asking the memo.
    [[gnu::always_inline]] void expression(const Expression& e, bool in_shared_list = false) {
        switch (e.kind()) {
            case ExprKind::NumberLit: return;
            case ExprKind::Placeholder: return names_.named(&e.as<Placeholder>());
            case ExprKind::DecisionVar: return names_.named(&e.as<DecisionVar>());
            case ExprKind::Element: return element(e);
            default: return node(e, in_shared_list);
        }
    }

private:
    // Any other node: its cell is walked once.
    void node(const Expression& e, bool in_shared_list) {
        if (walk_memoises(e, in_shared_list) && !seen_.insert({e.cell_key()})) return;
        DepthGuard guard(depth_);
        if (e.kind() == ExprKind::Subscript) return subscript(e);
        for_each_child(e, child());
    }

    // An element met again is passed over by address, as a placeholder is;
    // its set is walked at its first visit.
    void element(const Expression& e) {
        const Element* node = &e.as<Element>();
        if (names_.met_just_now(node)) return;
        if (walk_memoises(e) && !seen_.insert({e.cell_key()})) return;
        {
            DepthGuard guard(depth_);
            for_each_child(e, child());
        }
        names_.named(node);
    }

    // A subscripted placeholder or decision variable is looked up where it
    // is held, with no handle made for it.
    void subscript(const Expression& e) {
        const Subscript& s = e.as<Subscript>();
        if (const auto* p = s.variable.if_is<Placeholder>()) {
            names_.named(p);
        } else if (const auto* v = s.variable.if_is<DecisionVar>()) {
            names_.named(v);
        } else {
            return for_each_child(e, child());
        }
        for (const Expression& index : s.subscripts) expression(index);
    }

    void condition(const ConditionalExpr& c) {
        if (may_meet_again(c.cell_key()) && !seen_.insert({c.cell_key()})) return;
        DepthGuard guard(depth_);
        for_each_child(c, child());
    }

    NameRecorder names_;
    CellSet seen_;
    DepthGuard::State& depth_ = DepthGuard::thread_state();
};

}  // namespace

void NameRecorder::record(NamedNode node, const std::string& name) {
    auto [at, inserted] = table_.try_emplace(std::string_view(name), node);
    if (inserted || !conflicts_ || same_node(at->second, node, memo_)) return;
    if (std::find(conflicts_->begin(), conflicts_->end(), name) == conflicts_->end())
        conflicts_->push_back(name);
}

void collect_problem_names(NameTable& table, const Expression& e) {
    NameWalker(table, nullptr).expression(e);
}

void check_name_conflicts(NameTable& table, const Expression& e, std::vector<std::string>& conflicts) {
    NameWalker(table, &conflicts).expression(e);
}

Error duplicated_name_error(const std::vector<std::string>& names) {
    std::string text = "Duplicated name -- different variables share the same name(s): ";
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k) text += ", ";
        text += names[k];
    }
    return Error{ErrorKind::ModelingError, std::move(text)};
}

}  // namespace forvela
