#include "model/problem/forall_list.hpp"

#include <algorithm>
#include <optional>

#include "model/depth_guard.hpp"
#include "model/expression/children.hpp"
#include "model/expression/equality.hpp"
#include "model/overloaded.hpp"

namespace forvela {

// An element over a set without parts is found by name at once: only the
// others, whose comparison may walk their sets, are looked up by cell.
std::uint32_t ElementIds::id_of_cell(const Element& e, const NodeBase* cell) {
    const void* key = cell ? static_cast<const void*>(cell) : &e;
    const bool by_cell = has_parts(e);
    std::optional<std::uint32_t> id;
    if (by_cell) id = known_cell(key);
    if (!id) {
        id = find_or_add(e);
        if (by_cell) remember_cell(key, *id);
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

// Equal elements share their name: the few elements of most walks are
// compared in order, name first; past them, an element is looked up by name,
// and compared with the few of its name. A name that many elements share
// (a chain of elements named alike) is looked up by the elements' hash. An
// element over a set without parts compares and hashes by its own fields;
// any other goes through the walk's memo, so an element whose set names a
// long chain costs its own cells only.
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
            if (identical(known, e)) return static_cast<std::uint32_t>(k);
        }
        few_elements_[size_++] = &e;
        return id;
    }
    if (by_name_.empty())
        for (std::size_t k = 0; k < kFew; ++k)
            file(*few_elements_[k], static_cast<std::uint32_t>(k), by_name_[few_elements_[k]->name],
                 std::nullopt);
    const auto [it, added] = by_name_.try_emplace(e.name);
    Named& named = it->second;
    std::optional<std::uint64_t> hash;
    if (!added) {
        through_memo();
        if (named.count <= kFewNamed) {
            for (std::size_t k = 0; k < named.count; ++k)
                if (identical(element(named.ids[k]), e)) return named.ids[k];
        } else {
            hash = hash_of(e);
            const auto [first, last] = by_hash_.equal_range(*hash);
            for (auto at = first; at != last; ++at)
                if (identical(element(at->second), e)) return at->second;
        }
    }
    more_elements_.push_back(&e);
    ++size_;
    file(e, id, named, hash);
    return id;
}

// Files a new id under its element's name: in place while the name has few
// elements, by the elements' hash past them (`hash`, where known).
void ElementIds::file(const Element& e, std::uint32_t id, Named& named, std::optional<std::uint64_t> hash) {
    if (named.count < kFewNamed) {
        named.ids[named.count++] = id;
        return;
    }
    if (named.count == kFewNamed) {
        for (const std::uint32_t k : named.ids) by_hash_.emplace(hash_of(element(k)), k);
        ++named.count;
    }
    by_hash_.emplace(hash ? *hash : hash_of(e), id);
}

namespace {

// Lists of no more elements than this are searched in place.
constexpr std::size_t kFewElements = 8;

// Sets of fewer ids than this above IdSet::kLow are added to a frame id by id.
constexpr std::uint32_t kFewIds = 8;

// A reduction met once hands on at most this many ids above IdSet::kLow as
// they are.
constexpr std::size_t kPassedOnInPlace = 32;

// Past `usage.compact_at` of them, the ids found by the cell or the
// reduction being walked are merged in place.
[[gnu::noinline, gnu::cold]] void compact(ElementUsage& usage) {
    const auto first = usage.found.begin() + static_cast<std::ptrdiff_t>(usage.frame);
    std::sort(first, usage.found.end());
    usage.found.erase(std::unique(first, usage.found.end()), usage.found.end());
    usage.compact_at = std::max(ElementUsage::kCompactFirst, 2 * (usage.found.size() - usage.frame));
}

// The frame of a cell or a reduction being walked: what it finds is kept
// apart from what was found before it, until `close` or `pass_on` ends it.
class Frame {
public:
    explicit Frame(ElementUsage& usage)
        : usage_(usage),
          mark_(usage.found.size()),
          outer_(usage.frame),
          outer_compact_at_(usage.compact_at),
          outer_set_(usage.found_set) {
        usage.frame = mark_;
        usage.compact_at = ElementUsage::kCompactFirst;
        usage.found_set = IdSet{};
    }
    ~Frame() {
        if (open_) restore();
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // What the frame found, as a set of its own; the outer frame goes on as
    // it was.
    IdSet close() {
        IdSet set = usage_.found_set;
        if (usage_.found.size() > mark_) {
            set = usage_.sets.unite_ids(set, std::span(usage_.found).subspan(mark_));
            usage_.found.resize(mark_);
        }
        restore();
        return set;
    }

    // Hands what the frame found, less `index`, to the outer frame, with no
    // set of its own: the frame of a reduction met once.
    void pass_on(std::uint32_t index) {
        // Many ids go on as a set, from which the index is taken in one
        // step: in a deep nest of reductions over one body, each level would
        // search them all again.
        if (usage_.found.size() - mark_ > kPassedOnInPlace) {
            usage_.found_set =
                usage_.sets.unite_ids(usage_.found_set, std::span(usage_.found).subspan(mark_));
            usage_.found.resize(mark_);
        }
        const IdSet set = usage_.sets.remove(usage_.found_set, index);
        if (index >= IdSet::kLow)
            usage_.found.erase(std::remove(usage_.found.begin() + static_cast<std::ptrdiff_t>(mark_),
                                           usage_.found.end(), index),
                               usage_.found.end());
        restore();
        usage_.found_set = usage_.sets.unite(usage_.found_set, set);
        if (usage_.found.size() - usage_.frame >= usage_.compact_at) compact(usage_);
    }

private:
    void restore() {
        open_ = false;
        usage_.frame = outer_;
        usage_.compact_at = outer_compact_at_;
        usage_.found_set = outer_set_;
    }

    ElementUsage& usage_;
    std::size_t mark_;
    std::size_t outer_;
    std::size_t outer_compact_at_;
    IdSet outer_set_;
    bool open_ = true;
};

// An element among the last two found by this frame is passed over: the
// few elements of a long sum are found once each, and seldom merged.
void add_id(ElementUsage& usage, std::uint32_t id) {
    if (usage.found_set.add_low(id)) return;
    const std::size_t end = usage.found.size();
    if (end > usage.frame &&
        (usage.found[end - 1] == id || (end - 1 > usage.frame && usage.found[end - 2] == id)))
        return;
    usage.found.push_back(id);
    if (usage.found.size() - usage.frame >= usage.compact_at) compact(usage);
}

// A set of a few ids above IdSet::kLow is added id by id, as its cell's
// parts would be: a trie grown by one small set at a time would copy a path
// for each.
[[gnu::noinline]] void add_high_set(ElementUsage& usage, IdSet set) {
    if (!set.high_part_fewer_than(kFewIds))
        return void(usage.found_set = usage.sets.unite(usage.found_set, set));
    usage.found_set = usage.sets.unite(usage.found_set, set.low_part());
    set.for_each_high([&](std::uint32_t id) { add_id(usage, id); });
}

[[gnu::always_inline]] inline void add_set(ElementUsage& usage, IdSet set) {
    if (set.high_part_fewer_than(1))
        usage.found_set = usage.sets.unite(usage.found_set, set);
    else
        add_high_set(usage, set);
}

// A cell the walk may meet again: its parts are walked at its first meeting,
// and what they leave free is kept, to be added at every later one.
template <class Walk>
void walk_once(ElementUsage& usage, const NodeBase* cell, Walk&& walk) {
    if (const IdSet* known = usage.known.find({cell})) return add_set(usage, *known);
    Frame frame(usage);
    walk();
    const IdSet set = frame.close();
    add_set(usage, set);
    usage.known.insert({cell}, set);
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

// An element met: what its set leaves free, and itself. A set with no parts
// holds no element: it is walked only where names are asked for.
void walk_element(ElementUsage& usage, const Element& element, const NodeBase* cell) {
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
}

// The index is bound wherever the reduction stands; its set is walked
// outside the reduction's scope, and nothing in the set can be the index.
void walk_reduction(ElementUsage& usage, const ReductionOp& r) {
    Frame frame(usage);
    walk_element(usage, *r.index, r.index.cell());
    const std::uint32_t index = usage.ids.id_of(*r.index, r.index.cell());
    usage.bound.push_back(index);
    if (r.condition) walk_condition(usage, **r.condition);
    walk_expression(usage, *r.operand, false);
    frame.pass_on(index);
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

// What the walk found since the last call, on its own.
IdSet take_found(ElementUsage& usage) {
    const IdSet set = usage.sets.unite_ids(usage.found_set, usage.found);
    usage.found.clear();
    usage.found_set = IdSet{};
    usage.compact_at = ElementUsage::kCompactFirst;
    return set;
}

// Adds what the walk found to the usage's free elements.
void settle_free(ElementUsage& usage) { usage.free = usage.sets.unite(usage.free, take_found(usage)); }

// What a condition leaves free, on its own. The conditions of a list share
// a usage, so a cell they share is walked once.
IdSet free_in_condition(ElementUsage& usage, const ConditionalExpr& c) {
    walk_condition(usage, c);
    return take_found(usage);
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

Result<void> check_forall_list(const ForallList& list) {
    // A short list without conditions is compared pairwise, with no usage.
    const bool conditions =
        std::any_of(list.begin(), list.end(), [](const ForallIndex& e) { return e.condition; });
    if (!conditions && list.size() <= kFewElements) {
        for (std::size_t a = 0; a < list.size(); ++a)
            for (std::size_t b = 0; b < a; ++b)
                if (identical(list[a].element, list[b].element))
                    return modeling_error("forall has duplicated indices");
        return {};
    }
    // The listed elements take the first ids, in order, up to the first
    // that repeats an earlier one: the elements declared by entry k are then
    // the ids up to k, and a condition there uses only those when the
    // greatest id it leaves free is at most k.
    ElementUsage usage;
    std::size_t distinct = 0;
    while (distinct < list.size() &&
           usage.ids.id_of(*list[distinct].element, list[distinct].element.cell()) == distinct)
        ++distinct;
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (k == distinct) return modeling_error("forall has duplicated indices");
        if (!list[k].condition) continue;
        const IdSet free = free_in_condition(usage, *list[k].condition);
        if (!free.empty() && free.max() > k) return modeling_error("forall scope error");
    }
    return {};
}

namespace {

// Lists shorter than this many pairs are searched in place.
constexpr std::size_t kFewPairs = 64;

// Ids, sorted, for membership tests.
struct IdList {
    explicit IdList(std::span<const std::uint32_t> ids, std::pmr::memory_resource* memory)
        : sorted(ids.begin(), ids.end(), memory) {
        std::sort(sorted.begin(), sorted.end());
    }
    bool contains(std::uint32_t id) const { return std::binary_search(sorted.begin(), sorted.end(), id); }
    std::pmr::vector<std::uint32_t> sorted;
};

}  // namespace

// The list holds no element twice (`check_forall_list`).
std::optional<ForallMismatch> check_forall_indices(const ForallList& list, ElementUsage& usage) {
    std::pmr::vector<std::uint32_t> listed(&usage.memory);
    listed.reserve(list.size());
    for (const ForallIndex& entry : list)
        listed.push_back(usage.ids.id_of(*entry.element, entry.element.cell()));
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
