/*
 * Builds, queries and edits sets of ids: ids below 64 sit in the handle's bitmap, and higher ids
 * sit in a binary trie whose leaves are 64-bit blocks. make is the only place nodes are created.
 * It looks each node up by its full content in an open-addressed table, so equal content always
 * gives one pointer, and the rest of the file treats pointer equality as set equality. unite,
 * add_leaf, remove and build descend only where their inputs differ, reuse untouched subtrees
 * through branch and level, and call join when two subtrees' block ranges are disjoint. Unions of
 * branches that differ on both sides are stored in a second table keyed by the unordered pointer
 * pair.
 */
#include "model/problem/id_set.hpp"

#include <algorithm>
#include <functional>
#include <new>

#include "model/mix.hpp"

namespace forvela {

namespace {

// The bits above `bit`.
constexpr std::uint32_t above(std::uint32_t bit) {
    // The shift is done in 64 bits so that bit 0x80000000 yields 0 rather than overflowing.
    // Example: bit 4 gives ~7, which keeps bit positions 3 and up.
    return static_cast<std::uint32_t>(~((std::uint64_t{bit} << 1) - 1));
}

// Whether the blocks of `prefix` lie under the branch `n`.
bool fits(std::uint32_t prefix, const IdNode& n) { return (prefix & above(n.bit)) == n.prefix; }

// Branches always carry a single nonzero power-of-two bit, so 0 marks a leaf.
bool is_leaf(const IdNode* n) { return n->bit == 0; }

std::size_t hash_of(std::uint32_t prefix, std::uint32_t bit, std::uint64_t bits, const IdNode* left,
                    const IdNode* right) {
    // Child addresses can stand for child content because make gives each content one node.
    return mix64(prefix ^ (std::uint64_t{bit} << 32) ^ mix64(bits ^ reinterpret_cast<std::uintptr_t>(left)) ^
                 (reinterpret_cast<std::uintptr_t>(right) * 0x9e3779b97f4a7c15ULL));
}

}  // namespace

// The key of the union of `a` and `b`, the same for `b` and `a`.
IdSetStore::UnionKey IdSetStore::union_key(const IdNode* a, const IdNode* b) {
    // Ordering the pair by address makes the key of (a, b) and (b, a) equal; std::less<> gives a
    // total order even on unrelated pointers.
    if (std::less<>{}(b, a)) std::swap(a, b);
    const std::size_t hash = mix64(reinterpret_cast<std::uintptr_t>(a) ^
                                   (reinterpret_cast<std::uintptr_t>(b) * 0x9e3779b97f4a7c15ULL));
    return UnionKey{a, b, hash};
}

bool IdSet::contains(std::uint32_t id) const {
    if (id < kLow) return (low_ >> id) & 1;
    const std::uint32_t block = id / kLow;
    for (const IdNode* n = high_; n;) {
        // Branches test only their own bit, so a leaf reached by descent must still match the
        // whole block.
        if (is_leaf(n)) return n->prefix == block && ((n->bits >> (id % kLow)) & 1);
        // A block whose high bits differ from this branch's prefix lies outside every leaf below
        // it.
        if (!fits(block, *n)) return false;
        n = (block & n->bit) ? n->right : n->left;
    }
    return false;
}

std::uint32_t IdSet::max() const {
    // Example: low_ = 0b1010 has 60 leading zeros, so the max is 63 - 60 = 3.
    if (!high_) return 63 - static_cast<std::uint32_t>(std::countl_zero(low_));
    const IdNode* n = high_;
    while (!is_leaf(n)) n = n->right;
    // Example: a leaf with prefix 2 and bits 1 gives 2 * 64 + 63 - 63 = 128.
    return n->prefix * kLow + 63 - static_cast<std::uint32_t>(std::countl_zero(n->bits));
}

const IdNode* IdSetStore::make(std::uint32_t prefix, std::uint32_t bit, std::uint64_t bits,
                               const IdNode* left, const IdNode* right) {
    // The table grows before it passes half full. This keeps the probe loops below finite, and the
    // power-of-two size lets masking replace modulo.
    if ((count_ + 1) * 2 > slots_.size()) {
        std::pmr::vector<const IdNode*> old(memory_);
        old.swap(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, nullptr);
        count_ = 0;
        for (const IdNode* n : old) {
            if (!n) continue;
            std::size_t i = hash_of(n->prefix, n->bit, n->bits, n->left, n->right) & (slots_.size() - 1);
            while (slots_[i]) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = n;
            ++count_;
        }
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash_of(prefix, bit, bits, left, right) & mask;
    // Linear probing: a node with equal content, if present, sits before the first empty slot.
    for (; slots_[i]; i = (i + 1) & mask) {
        const IdNode* n = slots_[i];
        if (n->prefix == prefix && n->bit == bit && n->bits == bits && n->left == left && n->right == right)
            return n;
    }
    auto* n = static_cast<IdNode*>(memory_->allocate(sizeof(IdNode), alignof(IdNode)));
    // Each child's size is already stored, so a branch's size takes constant work.
    const std::uint32_t size =
        bit ? left->size + right->size : static_cast<std::uint32_t>(std::popcount(bits));
    *n = IdNode{prefix, bit, size, bits, left, right};
    slots_[i] = n;
    ++count_;
    return n;
}

// `of` with these children, itself where they are its own.
const IdNode* IdSetStore::branch(const IdNode* of, const IdNode* left, const IdNode* right) {
    // Returning `of` itself when nothing changed keeps the result equal, by pointer, to the input.
    if (left == of->left && right == of->right) return of;
    // A side emptied by remove collapses the branch into the other side.
    if (!left) return right;
    if (!right) return left;
    return make(of->prefix, of->bit, 0, left, right);
}

// Two nodes neither of which lies under the other: a branch at the highest
// bit in which their blocks differ.
const IdNode* IdSetStore::join(const IdNode* a, const IdNode* b) {
    // Example: prefixes 5 and 7 differ highest at bit 2. The new prefix is 5 & above(2) = 4, and
    // the node with bit 2 clear goes left.
    const std::uint32_t bit = std::bit_floor(a->prefix ^ b->prefix);
    if (a->prefix & bit) std::swap(a, b);
    return make(a->prefix & above(bit), bit, 0, a, b);
}

const IdNode* IdSetStore::add_leaf(const IdNode* t, const IdNode* leaf) {
    if (t == leaf) return t;
    if (is_leaf(t)) {
        if (t->prefix != leaf->prefix) return join(t, leaf);
        const std::uint64_t bits = t->bits | leaf->bits;
        // When the OR adds nothing, an existing node is returned and no table lookup is needed.
        if (bits == t->bits) return t;
        if (bits == leaf->bits) return leaf;
        return make(t->prefix, 0, bits, nullptr, nullptr);
    }
    // A leaf outside t's range becomes t's sibling under a new branch.
    if (!fits(leaf->prefix, *t)) return join(t, leaf);
    if (leaf->prefix & t->bit) return branch(t, t->left, add_leaf(t->right, leaf));
    return branch(t, add_leaf(t->left, leaf), t->right);
}

const IdNode* IdSetStore::unite(const IdNode* a, const IdNode* b) {
    if (a == b) return a;
    if (is_leaf(a)) return add_leaf(b, a);
    if (is_leaf(b)) return add_leaf(a, b);
    // The same bit and prefix mean the same block range, so the two sides are united pairwise.
    if (a->bit == b->bit && a->prefix == b->prefix) {
        // A side the two share: the union is one path down the other, kept
        // nowhere. Where both sides differ it may spread through every
        // block, and is kept.
        if (a->left == b->left) return level(a, b, a->left, unite(a->right, b->right));
        if (a->right == b->right) return level(a, b, unite(a->left, b->left), a->right);
        const UnionKey key = union_key(a, b);
        if (const IdNode* known = united(key)) return known;
        const IdNode* result = level(a, b, unite(a->left, b->left), unite(a->right, b->right));
        keep_union(key, result);
        return result;
    }
    // The larger bit covers the wider range, so `b` can only lie under `a` or beside it.
    if (a->bit < b->bit) std::swap(a, b);
    // `a` branches higher: `b` lies under one of its sides, or beside it.
    if (a->bit == b->bit || !fits(b->prefix, *a)) return join(a, b);
    if (b->prefix & a->bit) return branch(a, a->left, unite(a->right, b));
    return branch(a, unite(a->left, b), a->right);
}

// Two branches at one level with these children: either, where they are its
// own.
const IdNode* IdSetStore::level(const IdNode* a, const IdNode* b, const IdNode* left, const IdNode* right) {
    // `b` is returned when the children are its own; otherwise branch reuses or rebuilds `a`.
    return left == b->left && right == b->right ? b : branch(a, left, right);
}

const IdNode* IdSetStore::united(const UnionKey& key) const {
    if (unions_.empty()) return nullptr;
    const std::size_t mask = unions_.size() - 1;
    for (std::size_t i = key.hash & mask; unions_[i].a; i = (i + 1) & mask)
        if (unions_[i].a == key.a && unions_[i].b == key.b) return unions_[i].result;
    return nullptr;
}

void IdSetStore::keep_union(const UnionKey& key, const IdNode* result) {
    // The union table follows the same half-full growth rule as the node table.
    if ((union_count_ + 1) * 2 > unions_.size()) {
        std::pmr::vector<Union> old(memory_);
        old.swap(unions_);
        unions_.assign(old.empty() ? 64 : old.size() * 2, Union{});
        for (const Union& u : old)
            if (u.a) place(union_key(u.a, u.b).hash, u);
    }
    place(key.hash, Union{key.a, key.b, result});
    ++union_count_;
}

void IdSetStore::place(std::size_t hash, const Union& u) {
    const std::size_t mask = unions_.size() - 1;
    std::size_t i = hash & mask;
    while (unions_[i].a) i = (i + 1) & mask;
    unions_[i] = u;
}

const IdNode* IdSetStore::remove(const IdNode* t, std::uint32_t block, std::uint64_t bit) {
    if (is_leaf(t)) {
        if (t->prefix != block || !(t->bits & bit)) return t;
        const std::uint64_t bits = t->bits & ~bit;
        // Clearing a leaf's last id yields null, and branch then drops that side.
        return bits ? make(block, 0, bits, nullptr, nullptr) : nullptr;
    }
    if (!fits(block, *t)) return t;
    if (block & t->bit) return branch(t, t->left, remove(t->right, block, bit));
    return branch(t, remove(t->left, block, bit), t->right);
}

IdSet IdSetStore::remove(IdSet s, std::uint32_t id) {
    // An id below 64 is cleared in the handle and never touches the trie.
    if (id < IdSet::kLow)
        s.low_ &= ~(std::uint64_t{1} << id);
    else if (s.high_)
        s.high_ = remove(s.high_, id / IdSet::kLow, std::uint64_t{1} << (id % IdSet::kLow));
    return s;
}

// The trie of leaves in increasing order of block, each block once.
const IdNode* IdSetStore::build(std::span<const Leaf> leaves) {
    // Each call gets a non-empty run of distinct blocks in increasing order.
    if (leaves.size() == 1) return make(leaves[0].block, 0, leaves[0].bits, nullptr, nullptr);
    // In a sorted run, the first and last blocks differ at the highest bit in which any two of its
    // blocks differ.
    const std::uint32_t bit = std::bit_floor(leaves.front().block ^ leaves.back().block);
    // Sorting places every block without `bit` before every block with it, so a binary search
    // finds the split.
    const auto split =
        std::partition_point(leaves.begin(), leaves.end(), [bit](const Leaf& l) { return !(l.block & bit); });
    const std::size_t at = static_cast<std::size_t>(split - leaves.begin());
    const IdNode* left = build(leaves.first(at));
    const IdNode* right = build(leaves.subspan(at));
    return make(leaves.front().block & above(bit), bit, 0, left, right);
}

IdSet IdSetStore::unite_ids(IdSet with, std::span<std::uint32_t> ids) {
    // Sorting puts ids of one block side by side, so repeats only OR into the last leaf.
    std::sort(ids.begin(), ids.end());
    leaves_.clear();
    for (const std::uint32_t id : ids) {
        // Ids below 64 go straight into the handle's bitmap.
        if (with.add_low(id)) continue;
        const std::uint32_t block = id / IdSet::kLow;
        const std::uint64_t bit = std::uint64_t{1} << (id % IdSet::kLow);
        if (!leaves_.empty() && leaves_.back().block == block)
            leaves_.back().bits |= bit;
        else
            leaves_.push_back(Leaf{block, bit});
    }
    // When every id was low, no trie is built.
    if (leaves_.empty()) return with;
    const IdNode* built = build(leaves_);
    with.high_ = with.high_ ? unite(with.high_, built) : built;
    return with;
}

}  // namespace forvela
