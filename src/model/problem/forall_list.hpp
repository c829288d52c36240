// Forall lists: the index elements (each with an optional condition) over
// which a constraint or a penalty term is repeated, their validation on their
// own, and the element-usage analysis that decides whether a list fits an
// expression.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "model/depth_guard.hpp"
#include "model/error.hpp"
#include "model/expression/cell_memo.hpp"
#include "model/expression/expression.hpp"
#include "model/problem/name_conflict.hpp"

namespace forvela {

struct ForallIndex {
    Box<Element> element;
    std::optional<ConditionalExpr> condition;
};

using ForallList = std::vector<ForallIndex>;

// A set of elements under element equality (name, ndim and set; custom LaTeX
// and descriptions ignored), in insertion order. It points into the values
// it was filled from, which must outlive it.
class ElementSet {
public:
    bool contains(const Element& e) const { return find(e) != nullptr; }
    // Adds `e` unless an equal element is present; whether it was added.
    bool insert(const Element& e);
    std::size_t size() const { return size_; }
    std::span<const Element* const> items() const { return {data(), size_}; }

private:
    const Element* find(const Element& e) const;
    const Element* const* data() const { return more_.empty() ? few_.data() : more_.data(); }
    // The few elements of most sets are held in place; past them, all are
    // in `more_`, and past kIndexed they are also found by name, so a set of
    // many elements is filled in time that follows their number.
    static constexpr std::size_t kFew = 4;
    static constexpr std::size_t kIndexed = 16;
    std::array<const Element*, kFew> few_{};
    std::vector<const Element*> more_;
    std::unique_ptr<std::unordered_multimap<std::string_view, const Element*>> by_name_;
    std::size_t size_ = 0;
};

// What the parts of a cell leave free and bind, worked out when the cell is
// met in a second visit (see ElementUsage::visit): it does not depend on
// where the cell is met, so one answer serves every scope (the reductions
// around a meeting only take their indices out of `free`). For an element,
// the parts are its set. `sets` is the sets it was last added to (see
// ElementUsage::sets), `held` the elements of `free` left out there, as a
// reduction around the meeting had them as index: a later meeting in those
// sets looks at these alone.
struct CellUsage {
    std::vector<const Element*> free;
    std::vector<const Element*> bound;
    std::uint32_t sets = UINT32_MAX;
    std::vector<const Element*> held;
};

// A cell the walk may meet again, as the walk knows it: the position of its
// usage in ElementUsage::cells (kWalkedInPlace until it is worked out), and
// the last visit it was met in.
struct KnownCell {
    static constexpr std::uint32_t kWalkedInPlace = UINT32_MAX;
    std::uint32_t at = kWalkedInPlace;
    std::uint32_t visit = 0;
};

// The elements an expression or condition uses. `bound` holds the index of
// every sum and product met; `free` every element met outside the scope of a
// reduction over it (an element is bound only inside the condition and the
// operand of the reduction that has it as index). The sets may overlap.
struct ElementUsage {
    ElementSet bound;
    ElementSet free;
    // The indices of the reductions around the node being walked.
    std::vector<const Element*> scope;
    // Each cell the walk may meet again (`walk_memoises`), and the usages
    // worked out.
    CellMemo<KnownCell> known;
    std::vector<CellUsage> cells;
    // What the sets are being filled in: one visit per reduction met (the
    // scope differs within it) and per cell being summed up (into sets of
    // its own), 0 outside any. Within one visit the sets only grow, so what
    // a cell adds there it adds at its first meeting. A reduction is met at
    // most twice per edge of the graph of cells, so the count stays far
    // below its limit.
    std::uint32_t visit = 0;
    std::uint32_t visits = 0;
    // Which sets `free` and `bound` are: 0 for the walk's own, one more for
    // each cell summed up.
    std::uint32_t sets = 0;
    std::uint32_t sets_made = 0;
    // This thread's depth guard state, looked up once per walk.
    DepthGuard::State* depth = &DepthGuard::thread_state();
    // Where the walk also reports the named nodes it meets, in the order a
    // name walk meets them (a placeholder or decision variable, a subscript's
    // variable, an element after its set), when the two checks share a walk.
    NameRecorder* names = nullptr;
};

// `in_shared_list`: whether `e` is a term of a list whose buffer other lists
// hold too.
void collect_elements(ElementUsage& usage, const Expression& e, bool in_shared_list = false);
void collect_elements_in_condition(ElementUsage& usage, const ConditionalExpr& c);

ElementUsage element_usage_of(const ConditionalExpr& c);
ElementUsage element_usage_of(const Expression& e);

// A list on its own: no element twice ("forall has duplicated indices"), and
// each condition uses freely only the elements declared up to its own entry
// ("forall scope error").
Result<void> check_forall_list(const ForallList& list);

struct AlreadyBound {
    std::vector<std::string> names;
};
struct NotMatching {
    std::vector<std::string> forall_only;
    std::vector<std::string> expression_only;
};
using ForallMismatch = std::variant<AlreadyBound, NotMatching>;

// Whether the list fits the usage: no listed element is a reduction index,
// and the listed elements are exactly the free ones.
std::optional<ForallMismatch> check_forall_indices(const ForallList& list, const ElementUsage& usage);
Error forall_error(const ForallMismatch& mismatch);

// The fit of `list` to `usage` as a result, the mismatch as its ModelingError.
Result<void> fit_forall(const ForallList& list, const ElementUsage& usage);

}  // namespace forvela
