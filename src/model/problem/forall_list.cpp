#include "model/problem/forall_list.hpp"

#include <algorithm>
#include <optional>

#include "model/depth_guard.hpp"
#include "model/expression/children.hpp"
#include "model/expression/equality.hpp"
#include "model/overloaded.hpp"

namespace forvela {

std::uint32_t ElementIds::id_of_cell(const Element& e, const NodeBase* cell) {
    const void* key = cell ? static_cast<const void*>(cell) : &e;
    std::optional<std::uint32_t> id = known_cell(key);
    if (!id) {
        id = find_or_add(e);
        remember_cell(key, *id);
    }
    if (cell) {
        last_[1] = last_[0];
        last_[0] = KnownCell{cell, *id};
    }
    return *id;
}

std::optional<std::uint32_t> ElementIds::known_cell(const void* key) {
    if (few_count_ <= kFew) {
        for (std::size_t k = 0; k < few_count_; ++k)
            if (few_cells_[k].cell == key) return few_cells_[k].id;
        return std::nullopt;
    }
    if (const std::uint32_t* id = by_cell_.find({key})) return *id;
    return std::nullopt;
}

void ElementIds::remember_cell(const void* key, std::uint32_t id) {
    if (few_count_ < kFew) {
        few_cells_[few_count_++] = KnownCell{key, id};
        return;
    }
    if (few_count_ == kFew) {
        for (const KnownCell& k : few_cells_) by_cell_.insert({k.cell}, k.id);
        ++few_count_;
    }
    by_cell_.insert({key}, id);
}

// An element over a set without parts compares and hashes by its own
// fields; any other goes through the walk's memo, which keeps every element, so
// an element whose set names a long chain costs its own cells only. The few
// elements of most walks are compared by name first, with no hash.
std::uint32_t ElementIds::find_or_add(const Element& e) {
    std::optional<EqualityMemo::Use> use;
    const auto through_memo = [&] {
        if (!use && has_parts(e)) use.emplace(memo_, EqualityMemo::Keep::EveryElement);
    };
    const auto id = static_cast<std::uint32_t>(size_);
    if (size_ < kFew) {
        for (std::size_t k = 0; k < size_; ++k) {
            const Element& known = *few_elements_[k];
            if (known.name != e.name) continue;
            through_memo();
            if (equal(known, e)) return static_cast<std::uint32_t>(k);
        }
        few_elements_[size_++] = &e;
        return id;
    }
    through_memo();
    if (by_hash_.empty())
        for (std::size_t k = 0; k < kFew; ++k)
            by_hash_.emplace(hash_of(*few_elements_[k]), static_cast<std::uint32_t>(k));
    const std::uint64_t h = hash_of(e);
    const auto [first, last] = by_hash_.equal_range(h);
    for (auto it = first; it != last; ++it)
        if (equal(element(it->second), e)) return it->second;
    more_elements_.push_back(&e);
    ++size_;
    by_hash_.emplace(h, id);
    return id;
}

bool IdSet::contains(std::uint32_t id) const {
    const auto it = std::upper_bound(runs_.begin(), runs_.end(), id,
                                     [](std::uint32_t v, const IdRun& r) { return v < r.first; });
    return it != runs_.begin() && std::prev(it)->last >= id;
}

namespace {

// Sorts `runs`, merges those that overlap or touch and drops the empty ones,
// in place; how many are kept, at the front.
std::size_t merge_runs(std::span<IdRun> runs) {
    if (runs.size() == 1) return runs[0].first <= runs[0].last ? 1 : 0;
    const auto end =
        std::remove_if(runs.begin(), runs.end(), [](const IdRun& r) { return r.first > r.last; });
    std::sort(runs.begin(), end, [](const IdRun& a, const IdRun& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (auto it = runs.begin(); it != end; ++it) {
        if (kept > 0 && std::uint64_t{it->first} <= std::uint64_t{runs[kept - 1].last} + 1)
            runs[kept - 1].last = std::max(runs[kept - 1].last, it->last);
        else
            runs[kept++] = *it;
    }
    return kept;
}

}  // namespace

IdSet IdSet::of_runs(std::span<const IdRun> from, std::pmr::memory_resource* memory) {
    IdSet set(memory);
    set.runs_.assign(from.begin(), from.end());
    set.runs_.resize(merge_runs(set.runs_));
    for (const IdRun& r : set.runs_) set.size_ += std::size_t{r.last} - r.first + 1;
    return set;
}

namespace {

// Lists of no more elements than this are searched in place.
constexpr std::size_t kFewElements = 8;

// The runs found by the cell or the reduction being walked start at
// `usage.frame`; past `usage.compact_at` of them they are merged in place,
// so an element met many times under one cell costs no more room than once.
[[gnu::noinline, gnu::cold]] void compact(ElementUsage& usage) {
    const std::size_t kept = merge_runs(std::span<IdRun>(usage.found).subspan(usage.frame));
    usage.found.resize(usage.frame + kept);
    usage.compact_at = std::max(ElementUsage::kCompactFirst, 2 * kept);
}

void compact_if_grown(ElementUsage& usage) {
    if (usage.found.size() - usage.frame >= usage.compact_at) compact(usage);
}

// The frame of a cell or a reduction being walked: what it finds is merged
// apart from what was found before it.
class Frame {
public:
    explicit Frame(ElementUsage& usage)
        : usage_(usage), mark_(usage.found.size()), outer_(usage.frame), outer_compact_at_(usage.compact_at) {
        usage.frame = mark_;
        usage.compact_at = ElementUsage::kCompactFirst;
    }
    ~Frame() {
        usage_.frame = outer_;
        usage_.compact_at = outer_compact_at_;
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    std::size_t mark() const { return mark_; }

private:
    ElementUsage& usage_;
    std::size_t mark_;
    std::size_t outer_;
    std::size_t outer_compact_at_;
};

// An element among the last two found by this frame is passed over: the
// few elements of a long sum are found once each, and seldom merged.
void add_id(ElementUsage& usage, std::uint32_t id) {
    const std::size_t end = usage.found.size();
    const auto holds = [&](std::size_t k) { return usage.found[k].first <= id && id <= usage.found[k].last; };
    if (end > usage.frame && (holds(end - 1) || (end - 1 > usage.frame && holds(end - 2)))) return;
    usage.found.push_back(IdRun{id, id});
    compact_if_grown(usage);
}

void add_runs(ElementUsage& usage, const IdSet& set) {
    usage.found.insert(usage.found.end(), set.runs().begin(), set.runs().end());
    compact_if_grown(usage);
}

// Takes `id` out of the runs found since `mark`: a reduction's index is not
// free in its condition and operand.
void take_out(ElementUsage& usage, std::size_t mark, std::uint32_t id) {
    const std::size_t end = usage.found.size();
    for (std::size_t k = mark; k < end; ++k) {
        const IdRun r = usage.found[k];
        if (id < r.first || id > r.last) continue;
        if (r.first == r.last) {
            usage.found[k] = IdRun{1, 0};  // empty
        } else if (id == r.first) {
            usage.found[k].first = id + 1;
        } else if (id == r.last) {
            usage.found[k].last = id - 1;
        } else {
            usage.found[k].last = id - 1;
            usage.found.push_back(IdRun{id + 1, r.last});
        }
    }
}

// A cell the walk may meet again: its parts are walked at its first meeting,
// and what they leave free is kept, to be added at every later one.
template <class Walk>
void walk_once(ElementUsage& usage, const NodeBase* cell, Walk&& walk) {
    if (const std::uint32_t* at = usage.known.find({cell})) return add_runs(usage, usage.cells[*at]);
    IdSet set(&usage.memory);
    {
        const Frame frame(usage);
        walk();
        set = IdSet::of_runs(std::span<const IdRun>(usage.found).subspan(frame.mark()), &usage.memory);
        usage.found.resize(frame.mark());
    }
    add_runs(usage, set);
    usage.known.insert({cell}, static_cast<std::uint32_t>(usage.cells.size()));
    usage.cells.push_back(std::move(set));
}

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

void walk_expression(ElementUsage& usage, const Expression& e, bool in_shared_list);
void walk_condition(ElementUsage& usage, const ConditionalExpr& c);

// The callback that walks each child of a node.
auto walk_child(ElementUsage& usage) {
    return overloaded{
        [&usage](const Expression& e, bool in_shared_list) {
            if (!passed_leaf(usage, e)) walk_expression(usage, e, in_shared_list);
        },
        [&usage](const ConditionalExpr& c) { walk_condition(usage, c); },
    };
}

// The parts of an element's set.
void walk_set(ElementUsage& usage, const Element& element) {
    DepthGuard guard(*usage.depth);
    for_each_set_part(element, walk_child(usage));
}

// An element met: what its set leaves free, and itself. Its id. A set with
// no parts holds no element: it is walked only where names are asked for.
std::uint32_t walk_element(ElementUsage& usage, const Element& element, const NodeBase* cell) {
    if (walk_memoises(element, cell)) {
        walk_once(usage, cell, [&] {
            walk_set(usage, element);
            add_id(usage, usage.ids.id_of(element, cell));
        });
    } else {
        if (usage.names || has_parts(element)) walk_set(usage, element);
        add_id(usage, usage.ids.id_of(element, cell));
    }
    if (usage.names) usage.names->named(&element);
    return usage.ids.id_of(element, cell);
}

// The index is bound wherever the reduction stands; its set is walked
// outside the reduction's scope, and nothing in the set can be the index.
void walk_reduction(ElementUsage& usage, const ReductionOp& r) {
    const Frame frame(usage);
    const std::uint32_t index = walk_element(usage, *r.index, r.index.cell());
    usage.bound.push_back(index);
    if (r.condition) walk_condition(usage, **r.condition);
    walk_expression(usage, *r.operand, false);
    take_out(usage, frame.mark(), index);
}

// A subscripted placeholder or decision variable uses no element: only the
// subscripts are walked, with no handle made for the variable. Whether `s`
// was one.
bool walk_plain_subscript(ElementUsage& usage, const Subscript& s) {
    if (const auto* p = s.variable.if_is<Placeholder>()) {
        if (usage.names) usage.names->named(p);
    } else if (const auto* v = s.variable.if_is<DecisionVar>()) {
        if (usage.names) usage.names->named(v);
    } else {
        return false;
    }
    for (const Expression& index : s.subscripts)
        if (!passed_leaf(usage, index)) walk_expression(usage, index, false);
    return true;
}

void walk_parts(ElementUsage& usage, const Expression& e) {
    DepthGuard guard(*usage.depth);
    if (e.kind() == ExprKind::Subscript && walk_plain_subscript(usage, e.as<Subscript>())) return;
    if (e.kind() == ExprKind::ReductionOp) return walk_reduction(usage, e.as<ReductionOp>());
    for_each_child(e, walk_child(usage));
}

void walk_expression(ElementUsage& usage, const Expression& e, bool in_shared_list) {
    if (passed_leaf(usage, e)) return;
    if (e.kind() == ExprKind::Element) {
        walk_element(usage, e.as<Element>(), e.cell_key());
        return;
    }
    if (!walk_memoises(e, in_shared_list)) return walk_parts(usage, e);
    walk_once(usage, e.cell_key(), [&] { walk_parts(usage, e); });
}

void walk_condition_parts(ElementUsage& usage, const ConditionalExpr& c) {
    DepthGuard guard(*usage.depth);
    for_each_child(c, walk_child(usage));
}

void walk_condition(ElementUsage& usage, const ConditionalExpr& c) {
    if (!may_meet_again(c.cell_key())) return walk_condition_parts(usage, c);
    walk_once(usage, c.cell_key(), [&] { walk_condition_parts(usage, c); });
}

// Adds what the walk found to the usage's free elements.
void settle_free(ElementUsage& usage) {
    usage.found.insert(usage.found.end(), usage.free.runs().begin(), usage.free.runs().end());
    usage.free = IdSet::of_runs(usage.found, &usage.memory);
    usage.found.clear();
    usage.compact_at = ElementUsage::kCompactFirst;
}

// What a condition leaves free, on its own. The conditions of a list share
// a usage, so a cell they share is walked once.
IdSet free_in_condition(ElementUsage& usage, const ConditionalExpr& c) {
    walk_condition(usage, c);
    IdSet set = IdSet::of_runs(usage.found, &usage.memory);
    usage.found.clear();
    usage.compact_at = ElementUsage::kCompactFirst;
    return set;
}

}  // namespace

// The root is met once: it goes in no memo.
void collect_elements(ElementUsage& usage, const Expression& e, bool in_shared_list) {
    if (passed_leaf(usage, e)) return;
    if (e.kind() == ExprKind::Element)
        walk_element(usage, e.as<Element>(), e.cell_key());
    else if (in_shared_list)
        walk_expression(usage, e, in_shared_list);
    else
        walk_parts(usage, e);
    settle_free(usage);
}

void collect_elements_in_condition(ElementUsage& usage, const ConditionalExpr& c) {
    walk_condition_parts(usage, c);
    settle_free(usage);
}

namespace {

// The ids a forall list has declared so far. Each id leads to the least id
// at or above it not declared yet (with path halving), so whether a run of
// ids is all declared takes one look, not one per id.
class Declared {
public:
    explicit Declared(std::pmr::memory_resource* memory) : next_(memory) {}
    // Declares `id`; false if it was declared before.
    bool declare(std::uint32_t id) {
        reach(std::size_t{id} + 1);
        if (first_undeclared(id) != id) return false;
        next_[id] = id + 1;
        return true;
    }
    bool holds(const IdRun& r) {
        reach(std::size_t{r.last} + 1);
        return first_undeclared(r.first) > r.last;
    }

private:
    void reach(std::size_t id) {
        while (next_.size() <= id) next_.push_back(static_cast<std::uint32_t>(next_.size()));
    }
    std::uint32_t first_undeclared(std::uint32_t id) {
        while (next_[id] != id) {
            next_[id] = next_[next_[id]];
            id = next_[id];
        }
        return id;
    }
    std::pmr::vector<std::uint32_t> next_;
};

}  // namespace

Result<void> check_forall_list(const ForallList& list) {
    // A short list without conditions is compared pairwise, with no usage.
    const bool conditions =
        std::any_of(list.begin(), list.end(), [](const ForallIndex& e) { return e.condition; });
    if (!conditions && list.size() <= kFewElements) {
        for (std::size_t a = 0; a < list.size(); ++a)
            for (std::size_t b = 0; b < a; ++b)
                if (equal(list[a].element, list[b].element))
                    return modeling_error("forall has duplicated indices");
        return {};
    }
    ElementUsage usage;
    Declared declared(&usage.memory);
    for (const ForallIndex& entry : list) {
        if (!declared.declare(usage.ids.id_of(*entry.element, entry.element.cell())))
            return modeling_error("forall has duplicated indices");
        if (!entry.condition) continue;
        const IdSet free = free_in_condition(usage, *entry.condition);
        for (const IdRun& r : free.runs())
            if (!declared.holds(r)) return modeling_error("forall scope error");
    }
    return {};
}

namespace {

// Lists shorter than this many pairs are searched in place.
constexpr std::size_t kFewPairs = 64;

// Ids, sorted and each once, for membership tests.
struct IdList {
    explicit IdList(std::span<const std::uint32_t> ids, std::pmr::memory_resource* memory)
        : sorted(ids.begin(), ids.end(), memory) {
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    }
    bool contains(std::uint32_t id) const { return std::binary_search(sorted.begin(), sorted.end(), id); }
    std::pmr::vector<std::uint32_t> sorted;
};

}  // namespace

std::optional<ForallMismatch> check_forall_indices(const ForallList& list, ElementUsage& usage) {
    // The listed ids in order, each once (a list read from bytes may hold an
    // element twice).
    std::pmr::vector<std::uint32_t> listed(&usage.memory);
    listed.reserve(list.size());
    for (const ForallIndex& entry : list)
        listed.push_back(usage.ids.id_of(*entry.element, entry.element.cell()));
    if (listed.size() * listed.size() <= kFewPairs) {
        for (auto it = listed.begin(); it != listed.end();)
            it = std::find(listed.begin(), it, *it) != it ? listed.erase(it) : it + 1;
    } else {
        std::pmr::vector<bool> seen(usage.ids.size(), false, &usage.memory);
        std::erase_if(listed, [&](std::uint32_t id) {
            if (seen[id]) return true;
            seen[id] = true;
            return false;
        });
    }
    const auto name = [&](std::uint32_t id) { return usage.ids.element(id).name; };

    AlreadyBound already;
    if (listed.size() * usage.bound.size() <= kFewPairs) {
        for (const std::uint32_t id : listed)
            if (std::find(usage.bound.begin(), usage.bound.end(), id) != usage.bound.end())
                already.names.push_back(name(id));
    } else {
        const IdList bound(usage.bound, &usage.memory);
        for (const std::uint32_t id : listed)
            if (bound.contains(id)) already.names.push_back(name(id));
    }
    if (!already.names.empty()) return ForallMismatch(std::move(already));

    NotMatching mismatch;
    for (const std::uint32_t id : listed)
        if (!usage.free.contains(id)) mismatch.forall_only.push_back(name(id));
    if (mismatch.forall_only.empty() && usage.free.size() == listed.size()) return std::nullopt;
    const IdList is_listed(listed, &usage.memory);
    usage.free.for_each([&](std::uint32_t id) {
        if (!is_listed.contains(id)) mismatch.expression_only.push_back(name(id));
    });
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

Result<void> fit_forall(const ForallList& list, ElementUsage& usage) {
    if (auto mismatch = check_forall_indices(list, usage)) return std::unexpected(forall_error(*mismatch));
    return {};
}

}  // namespace forvela
