// Sets of element ids that share their structure. The ids below 64 are a
// bitmap held in the handle; those above, in blocks of 64, a bitmap each,
// are the leaves of a binary trie on the block number (the bits of the
// number from the highest down, a branch where two blocks first differ).
// Nodes are made once per content (`IdSetStore`), so equal sets share one
// node, a set made from another by a few ids shares all but the paths to
// them, and a union descends only where its two sets differ. A set met by
// many cells is held once, however many cells hold it. The union of two
// branches that differ on both sides is kept, by the pair: two sets united
// again cost a look (or a path down to one, where they share a side), and
// sets whose parts were united before, a look for each such part.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

namespace forvela {

struct IdNode {
    // A leaf: its block. A branch: the bits of its blocks above `bit`.
    std::uint32_t prefix;
    // 0 for a leaf; a branch: the highest bit in which its blocks differ.
    std::uint32_t bit;
    std::uint32_t size;
    // A leaf's ids, bit k for id 64 * prefix + k.
    std::uint64_t bits;
    // A branch's blocks without `bit`, then those with it.
    const IdNode* left;
    const IdNode* right;
};

class IdSet {
public:
    static constexpr std::uint32_t kLow = 64;

    bool empty() const { return low_ == 0 && !high_; }
    std::size_t size() const {
        return static_cast<std::size_t>(std::popcount(low_)) + (high_ ? high_->size : 0);
    }
    bool contains(std::uint32_t id) const;
    // The greatest id held; the set must not be empty.
    std::uint32_t max() const;
    // Calls `f` with every id, in increasing order.
    template <class F>
    void for_each(F&& f) const {
        for_each_bit(0, low_, f);
        if (high_) for_each_node(*high_, f);
    }
    // Whether fewer than `n` ids lie at or above kLow.
    bool high_part_fewer_than(std::uint32_t n) const { return !high_ || high_->size < n; }
    // The ids below kLow.
    IdSet low_part() const {
        IdSet s;
        s.low_ = low_;
        return s;
    }
    // Calls `f` with every id at or above kLow, in increasing order.
    template <class F>
    void for_each_high(F&& f) const {
        if (high_) for_each_node(*high_, f);
    }
    // Adds an id below kLow in place; false for any other id.
    bool add_low(std::uint32_t id) {
        if (id >= kLow) return false;
        low_ |= std::uint64_t{1} << id;
        return true;
    }
    // Equal sets made by one store are equal handles.
    friend bool operator==(const IdSet&, const IdSet&) = default;

private:
    friend class IdSetStore;

    template <class F>
    static void for_each_bit(std::uint32_t base, std::uint64_t bits, F& f) {
        for (; bits; bits &= bits - 1) f(base + static_cast<std::uint32_t>(std::countr_zero(bits)));
    }
    template <class F>
    static void for_each_node(const IdNode& n, F& f) {
        if (!n.bit) return for_each_bit(n.prefix * kLow, n.bits, f);
        for_each_node(*n.left, f);
        for_each_node(*n.right, f);
    }

    std::uint64_t low_ = 0;
    const IdNode* high_ = nullptr;
};

// Makes the nodes of the sets of one walk, in its memory, each content once.
// The sets it makes live as long as it and the memory.
class IdSetStore {
public:
    explicit IdSetStore(std::pmr::memory_resource* memory)
        : memory_(memory), slots_(memory), unions_(memory), leaves_(memory) {}
    IdSetStore(const IdSetStore&) = delete;
    IdSetStore& operator=(const IdSetStore&) = delete;

    IdSet unite(IdSet a, IdSet b) {
        a.low_ |= b.low_;
        if (b.high_ && a.high_ != b.high_) a.high_ = a.high_ ? unite(a.high_, b.high_) : b.high_;
        return a;
    }
    IdSet remove(IdSet s, std::uint32_t id);
    // The set of `ids` and those of `with`; `ids` is sorted in place first
    // and may hold an id more than once.
    IdSet unite_ids(IdSet with, std::span<std::uint32_t> ids);

private:
    struct Leaf {
        std::uint32_t block;
        std::uint64_t bits;
    };
    // A union of two branches made: `a` before `b` in address order.
    struct Union {
        const IdNode* a;
        const IdNode* b;
        const IdNode* result;
    };
    struct UnionKey {
        const IdNode* a;
        const IdNode* b;
        std::size_t hash;
    };

    const IdNode* unite(const IdNode* a, const IdNode* b);
    static UnionKey union_key(const IdNode* a, const IdNode* b);
    const IdNode* level(const IdNode* a, const IdNode* b, const IdNode* left, const IdNode* right);
    const IdNode* united(const UnionKey& key) const;
    void keep_union(const UnionKey& key, const IdNode* result);
    void place(std::size_t hash, const Union& u);
    const IdNode* add_leaf(const IdNode* t, const IdNode* leaf);
    const IdNode* remove(const IdNode* t, std::uint32_t block, std::uint64_t bit);
    const IdNode* build(std::span<const Leaf> leaves);
    const IdNode* join(const IdNode* a, const IdNode* b);
    const IdNode* branch(const IdNode* of, const IdNode* left, const IdNode* right);
    const IdNode* make(std::uint32_t prefix, std::uint32_t bit, std::uint64_t bits, const IdNode* left,
                       const IdNode* right);

    std::pmr::memory_resource* memory_;
    // The nodes made, by content: open addressing, empty slots null.
    std::pmr::vector<const IdNode*> slots_;
    std::size_t count_ = 0;
    // The unions of two branches that differ on both sides, by the pair:
    // open addressing, empty slots with no `a`; no table until the first.
    std::pmr::vector<Union> unions_;
    std::size_t union_count_ = 0;
    std::pmr::vector<Leaf> leaves_;
};

}  // namespace forvela
