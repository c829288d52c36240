// Memo tables of one walk, keyed by cells (or by pairs of cells, or a cell
// and a small number): a shared subtree is worked out once per walk, however
// many times it occurs. Open addressing with linear probing; the key of an
// empty slot has a null first part, which no cell has.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <utility>
#include <vector>

#include "model/expression/box.hpp"
#include "model/expression/expression.hpp"

namespace forvela {

// Whether a walk may meet a cell more than once: another holder shares it, or
// it is a term of a list whose buffer other lists hold too. A cell held once,
// by a node met once, is met once; only the others go in the memo tables.
inline bool may_meet_again(const NodeBase* cell, bool in_shared_list = false) {
    return cell && (in_shared_list || cell->refs > 1);
}

// Whether a node is settled by its own fields, with nothing under it that a
// walk could meet again: a literal, a placeholder, the length of an axis of a
// placeholder.
inline bool is_flat(const Expression& e) {
    switch (e.kind()) {
        case ExprKind::NumberLit:
        case ExprKind::Placeholder: return true;
        case ExprKind::ArrayLength:
            return std::holds_alternative<Box<Placeholder>>(e.as<ArrayLength>().array);
        default: return false;
    }
}

// Whether a node has parts a walk descends into, and so may meet again under
// it: every node but a flat one, an element over a flat set (a placeholder,
// or a range of flat ends) and a subscript of a placeholder or a decision
// variable by such leaves only (`x[i]`, `w[k, 3]`), which costs less walked
// again than a place in a memo. An element over any other set is no leaf:
// its set may hold other elements, sums and subscripts.
inline bool has_parts(const Element& e) {
    if (std::holds_alternative<Box<Placeholder>>(e.belong_to)) return false;
    const Range* range = std::get_if<Range>(&e.belong_to);
    return !range || !is_flat(*range->start) || !is_flat(*range->end);
}

inline bool has_parts(const Subscript& s) {
    if (!s.variable.is<Placeholder>() && !s.variable.is<DecisionVar>()) return true;
    for (const Expression& index : s.subscripts)
        if (!is_flat(index) && (index.kind() != ExprKind::Element || has_parts(index.as<Element>())))
            return true;
    return false;
}

inline bool has_parts(const Expression& e) {
    if (is_flat(e)) return false;
    switch (e.kind()) {
        case ExprKind::Element: return has_parts(e.as<Element>());
        case ExprKind::Subscript: return has_parts(e.as<Subscript>());
        default: return true;
    }
}

// The one rule of every walk that answers per node: a node goes in its memo
// when it has parts and the walk may meet its cell again.
inline bool walk_memoises(const Expression& e, bool in_shared_list = false) {
    return may_meet_again(e.cell_key(), in_shared_list) && has_parts(e);
}
inline bool walk_memoises(const Element& e, const NodeBase* cell) {
    return may_meet_again(cell) && has_parts(e);
}

struct CellKey {
    const void* first = nullptr;
    std::uintptr_t second = 0;
    friend bool operator==(const CellKey&, const CellKey&) = default;
};

template <class V>
class CellMemo {
public:
    explicit CellMemo(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
        : slots_(memory) {}

    // The value under `key`, or null.
    V* find(const CellKey& key) {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = index_of(key);; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (!s.key.first) return nullptr;
            if (s.key == key) return &s.value;
        }
    }
    // Stores `value` under `key` unless a value is there; whether it was stored.
    bool insert(const CellKey& key, V value) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        for (std::size_t i = index_of(key);; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (!s.key.first) {
                s.key = key;
                s.value = std::move(value);
                ++count_;
                return true;
            }
            if (s.key == key) return false;
        }
    }

private:
    struct Slot {
        CellKey key;
        V value{};
    };

    // The top bits of the key times 2^64 over the golden ratio: every bit of
    // the key moves them (the low bits of a product follow the key's low
    // bits alone, which the cells' alignment and spacing make few), and the
    // cells of a slab, a few steps of its spacing apart, land spread over
    // the table wherever the slab lies, so a look takes one probe or two.
    std::size_t index_of(const CellKey& key) const {
        constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
        const std::uint64_t x = reinterpret_cast<std::uintptr_t>(key.first) ^ (key.second * kGolden);
        return static_cast<std::size_t>((x * kGolden) >> shift_);
    }

    void grow() {
        std::pmr::vector<Slot> old(slots_.get_allocator());
        old.swap(slots_);
        slots_.resize(old.empty() ? 16 : old.size() * 2);
        mask_ = slots_.size() - 1;
        shift_ = 64 - std::countr_zero(slots_.size());
        count_ = 0;
        for (Slot& s : old)
            if (s.key.first) insert(s.key, std::move(s.value));
    }

    std::pmr::vector<Slot> slots_;
    std::size_t mask_ = 0;
    // 64 less the bits of an index; set with the first slots.
    int shift_ = 64;
    std::size_t count_ = 0;
};

// A set of cells (or keys) met by one walk.
class CellSet {
public:
    // Whether `key` was new.
    bool insert(const CellKey& key) { return memo_.insert(key, Unit{}); }
    bool contains(const CellKey& key) { return memo_.find(key) != nullptr; }

private:
    struct Unit {};
    CellMemo<Unit> memo_;
};

}  // namespace forvela
