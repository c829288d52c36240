// Forall lists: the index elements (each with an optional condition) over
// which a constraint or a penalty term is repeated, their validation on their
// own, and the element-usage analysis that decides whether a list fits an
// expression.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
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
#include "model/expression/equality.hpp"
#include "model/expression/expression.hpp"
#include "model/memory.hpp"
#include "model/problem/id_set.hpp"
#include "model/problem/name_conflict.hpp"

namespace forvela {

struct ForallIndex {
    Box<Element> element;
    std::optional<ConditionalExpr> condition;
};

using ForallList = std::vector<ForallIndex>;

// The elements of one walk by id: identical elements (name, ndim and set,
// `identical`: a NaN in a set is itself; custom LaTeX and descriptions
// ignored) share one id, whatever cells hold them. The hash that files an
// element among many of its name hashes identical elements alike. An
// element is compared and hashed through the walk's one memo, so an element
// held in many cells costs one look by cell after its first. Ids are given
// after the element's set is walked, so the elements a chain of sets names
// have neighbouring ids. It points into the values it was filled from,
// which must outlive it.
class ElementIds {
public:
    explicit ElementIds(std::pmr::memory_resource* memory)
        : by_cell_(memory), by_name_(memory), by_hash_(memory), more_elements_(memory) {}

    // An element met again and again, as in a long sum, is answered by one
    // of the last two cells at once.
    std::uint32_t id_of(const Element& e, const NodeBase* cell) {
        if (cell) {
            if (cell == last_[0].cell) return last_[0].id;
            if (cell == last_[1].cell) return last_[1].id;
        }
        return id_of_cell(e, cell);
    }
    const Element& element(std::uint32_t id) const {
        return id < kFew ? *few_elements_[id] : *more_elements_[id - kFew];
    }
    std::size_t size() const { return size_; }

private:
    std::uint32_t id_of_cell(const Element& e, const NodeBase* cell);
    std::optional<std::uint32_t> known_cell(const void* key);
    void remember_cell(const void* key, std::uint32_t id);
    std::uint32_t find_or_add(const Element& e);

    struct KnownCell {
        const void* cell;
        std::uint32_t id;
    };
    // The ids of the elements of one name, while they are few.
    static constexpr std::size_t kFewNamed = 4;
    struct Named {
        std::uint32_t count = 0;
        std::array<std::uint32_t, kFewNamed> ids{};
    };
    void file(const Element& e, std::uint32_t id, Named& named, std::optional<std::uint64_t> hash);

    // Most walks meet a few elements: their cells are looked up in place and
    // the elements compared in order; past kFew, through hash tables.
    static constexpr std::size_t kFew = 8;
    EqualityMemo memo_;
    std::array<KnownCell, 2> last_{};
    std::array<KnownCell, kFew> few_cells_;
    std::size_t few_count_ = 0;
    CellMemo<std::uint32_t> by_cell_;
    std::pmr::unordered_map<std::string_view, Named> by_name_;
    std::pmr::unordered_multimap<std::uint64_t, std::uint32_t> by_hash_;
    std::array<const Element*, kFew> few_elements_;
    std::pmr::vector<const Element*> more_elements_;
    std::size_t size_ = 0;
};

// The elements an expression or condition uses. `bound` holds the index of
// every sum and product met; `free` every element met outside the scope of a
// reduction over it (an element is bound only inside the condition and the
// operand of the reduction that has it as index). The sets may overlap.
//
// Both are worked out once per distinct cell, bottom-up: what the parts of a
// cell leave free does not depend on where the cell is met (a reduction
// around a meeting only takes its index out), and a reduction's index is
// bound wherever the reduction stands. A cell's set shares the structure of
// the sets it is made from, so a large set met by many cells costs what the
// cells add to it.
struct ElementUsage {
    ElementUsage() { found.reserve(kFoundInPlace); }
    // Its sets live in its own memory.
    ElementUsage(const ElementUsage&) = delete;
    ElementUsage& operator=(const ElementUsage&) = delete;

    // The memory of the walk's lists and sets, in place while they fit, so
    // that the walk of a small expression asks for none; given back all at
    // once.
    std::array<std::byte, 512> in_place;
    std::pmr::monotonic_buffer_resource memory{in_place.data(), in_place.size(), walk_memory()};
    ElementIds ids{&memory};
    IdSetStore sets{&memory};
    IdSet free;
    // Once per distinct reduction met, so an id may stand more than once.
    std::pmr::vector<std::uint32_t> bound{&memory};
    // What each cell the walk may meet again (`walk_memoises`) leaves free.
    CellMemo<IdSet> known{&memory};
    // What the cell or reduction being walked has found so far: the ids
    // below IdSet::kLow and the sets of its memoised parts in `found_set`,
    // the other ids in `found` from `frame` on (merged when the frame ends,
    // or in place past `compact_at` of them, so an element met many times
    // under one cell costs no more room than once).
    IdSet found_set;
    static constexpr std::size_t kFoundInPlace = 16;
    std::pmr::vector<std::uint32_t> found{&memory};
    static constexpr std::size_t kCompactFirst = 64;
    std::size_t frame = 0;
    std::size_t compact_at = kCompactFirst;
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

// A list on its own: no element twice, by the identity of `ElementIds`
// ("forall has duplicated indices"), and each condition uses freely only the
// elements declared up to its own entry ("forall scope error").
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
std::optional<ForallMismatch> check_forall_indices(const ForallList& list, ElementUsage& usage);
Error forall_error(const ForallMismatch& mismatch);

// The fit of `list` to `usage` as a result, the mismatch as its ModelingError.
Result<void> fit_forall(const ForallList& list, ElementUsage& usage);

}  // namespace forvela
