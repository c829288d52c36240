#include "model/expression/equality.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <optional>

#include "model/expression/cell_memo.hpp"
#include "model/mix.hpp"
#include "model/overloaded.hpp"

namespace forvela {

void Hasher::word(std::uint64_t w) { state_ = mix64(state_ ^ mix64(w + 0x9e3779b97f4a7c15ULL)); }

void Hasher::bytes(std::string_view s) {
    std::uint64_t chunk = 0;
    int filled = 0;
    for (unsigned char c : s) {
        chunk = (chunk << 8) | c;
        if (++filled == 8) {
            word(chunk);
            chunk = 0;
            filled = 0;
        }
    }
    word(chunk ^ (static_cast<std::uint64_t>(filled) << 56));
}

std::uint64_t Hasher::finish() const { return mix64(state_); }

// ---- equality ----

namespace {

bool equal_text_free(const std::string& a, const std::string& b) { return a == b; }

// Whether the comparisons of this thread take literals by their identity
// (`same_literal`) rather than by value, while an `identical` call lasts.
[[gnu::tls_model("initial-exec")]] thread_local bool literals_by_identity = false;

// Two literals as the comparison in progress takes them: by value, or by
// identity if asked. Two integers are compared exactly by both.
bool equal_literals(const NumericValue& a, const NumericValue& b) {
    if (a.is_integer() && b.is_integer()) return a.integer == b.integer;
    return literals_by_identity ? same_literal(a, b) : numeric_values_equal(a, b);
}

// The integer a double stands for exactly, if it stands for one of 64 bits.
std::optional<std::int64_t> exact_integer(double d) {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (!(d >= -kTwo63 && d < kTwo63) || std::trunc(d) != d) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// The memo of the outermost call on this thread of a walk over shared cells
// (a comparison or a hash): made by the first scope, reused by nested ones,
// or lent for a longer walk by an EqualityMemo::Use.
template <class Memo>
class MemoScope {
public:
    MemoScope() {
        if (!current) {
            current = &own_;
            owner_ = true;
        }
    }
    ~MemoScope() {
        if (owner_) current = nullptr;
    }
    MemoScope(const MemoScope&) = delete;
    MemoScope& operator=(const MemoScope&) = delete;
    Memo& memo() { return *current; }

    // Lends `memo` to the walks of this thread unless one is in use; whether
    // it was lent (and so must be taken back).
    static bool lend(Memo& memo) {
        if (current) return false;
        current = &memo;
        return true;
    }
    static void take_back() { current = nullptr; }
    static bool in_use() { return current != nullptr; }

private:
    static thread_local Memo* current;
    Memo own_;
    bool owner_ = false;
};
template <class Memo>
thread_local Memo* MemoScope<Memo>::current = nullptr;

// Whether the walks of this thread keep every element with parts in their
// memos, not only those they may meet again: set by a walk that compares or
// hashes many elements which share cells held once (copies that a model read
// from bytes holds apart), for as long as it lasts. Every link of a chain of
// sets passes through an element, so keeping the elements keeps each chain
// linear. A count of such walks on any thread keeps the test to one load of
// a global while there are none, as nearly always.
[[gnu::tls_model("initial-exec")]] thread_local bool memoise_every_element = false;
std::atomic<int> every_element_walks{0};

bool keep_element() {
    return every_element_walks.load(std::memory_order_relaxed) != 0 && memoise_every_element;
}

// Pairs of cells found equal: a pair met again is equal at once. Unequal
// pairs need no entry, since an unequal part ends the whole comparison.
using EqualPairs = MemoScope<CellSet>;

// The hash of every cell met, so a shared subtree is hashed once; a cell
// adds its own hash to the hash of its parent.
using CellHashes = MemoScope<CellMemo<std::uint64_t>>;

// A pair found equal by identity may differ by value (a NaN in both): the
// pairs of the two relations are kept apart, by the low bit of the second
// cell's address, which no cell has set.
CellKey pair_key(const NodeBase* a, const NodeBase* b) {
    return {a, reinterpret_cast<std::uintptr_t>(b) | static_cast<std::uintptr_t>(literals_by_identity)};
}

// Compares two cells, through the walk's memo of pairs found equal where
// the pair may be met again (`memoise`).
template <class Compare>
bool equal_pair_once(const NodeBase* a, const NodeBase* b, bool memoise, Compare&& compare) {
    if (!memoise) return compare();
    EqualPairs pairs;
    const CellKey key = pair_key(a, b);
    if (pairs.memo().contains(key)) return true;
    if (!compare()) return false;
    pairs.memo().insert(key);
    return true;
}

// Two values of one variant: the same alternative, and equal.
template <class Variant>
bool equal_alternatives(const Variant& a, const Variant& b) {
    if (a.index() != b.index()) return false;
    return std::visit([&](const auto& x) { return equal(x, std::get<std::decay_t<decltype(x)>>(b)); }, a);
}

bool equal_nodes(const Expression& a, const Expression& b);
bool equal_conditions(const ConditionalExpr& a, const ConditionalExpr& b);
// `shared_a`, `shared_b`: whether the values are terms of lists whose buffers
// other lists hold too.
bool equal_terms(const Expression& a, const Expression& b, bool shared_a, bool shared_b);
void hash_term(const Expression& e, Hasher& h, bool in_shared_list);

}  // namespace

struct EqualityMemo::Tables {
    CellSet pairs;
    CellMemo<std::uint64_t> hashes;
};

EqualityMemo::EqualityMemo() = default;
EqualityMemo::~EqualityMemo() = default;
EqualityMemo::EqualityMemo(EqualityMemo&&) noexcept = default;
EqualityMemo& EqualityMemo::operator=(EqualityMemo&&) noexcept = default;

// The tables are made when first lent, so a walk that compares nothing, or
// runs inside another's memo, makes none.
EqualityMemo::Use::Use(EqualityMemo& memo, Keep keep)
    : pairs_(false), hashes_(false), every_element_before_(memoise_every_element) {
    if (keep == Keep::EveryElement && !every_element_before_) {
        every_element_walks.fetch_add(1, std::memory_order_relaxed);
        memoise_every_element = true;
    }
    if (EqualPairs::in_use() && CellHashes::in_use()) return;
    if (!memo.tables_) memo.tables_ = std::make_unique<Tables>();
    pairs_ = EqualPairs::lend(memo.tables_->pairs);
    hashes_ = CellHashes::lend(memo.tables_->hashes);
}

EqualityMemo::Use::~Use() {
    if (memoise_every_element && !every_element_before_) {
        memoise_every_element = false;
        every_element_walks.fetch_sub(1, std::memory_order_relaxed);
    }
    if (pairs_) EqualPairs::take_back();
    if (hashes_) CellHashes::take_back();
}

bool equal(std::span<const Expression> a, std::span<const Expression> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!equal(a[i], b[i])) return false;
    return true;
}

bool equal(const Placeholder& a, const Placeholder& b) {
    return equal_text_free(a.name, b.name) && a.ndim == b.ndim;
}

bool equal(const Range& a, const Range& b) { return equal(*a.start, *b.start) && equal(*a.end, *b.end); }

bool equal(const ElementBelongTo& a, const ElementBelongTo& b) { return equal_alternatives(a, b); }

// A leaf's own fields first: only the walk of its parts takes a level.
bool equal(const Element& a, const Element& b) {
    if (a.name != b.name || a.ndim != b.ndim) return false;
    // A range's ends take their own levels where they have parts.
    if (const auto* range = std::get_if<Range>(&a.belong_to))
        if (const auto* other = std::get_if<Range>(&b.belong_to)) return equal(*range, *other);
    DepthGuard guard;
    return equal(a.belong_to, b.belong_to);
}

bool equal(const DecisionVarBound& a, const DecisionVarBound& b) { return equal_alternatives(a, b); }

bool equal(const DecisionVar& a, const DecisionVar& b) {
    if (a.kind != b.kind || a.name != b.name) return false;
    DepthGuard guard;
    return equal(a.shape, b.shape) && equal(a.lower_bound, b.lower_bound) &&
           equal(a.upper_bound, b.upper_bound);
}

bool equal(const SubscriptedVariable& a, const SubscriptedVariable& b) { return equal_alternatives(a, b); }

bool equal(const Subscript& a, const Subscript& b) {
    DepthGuard guard;
    return equal(a.variable.get(), b.variable.get()) && equal(a.subscripts, b.subscripts);
}

bool equal(const ArrayOperand& a, const ArrayOperand& b) { return equal_alternatives(a, b); }

bool equal(const ArrayLength& a, const ArrayLength& b) { return equal(a.array, b.array) && a.axis == b.axis; }

bool equal(const UnaryOp& a, const UnaryOp& b) { return a.kind == b.kind && equal(*a.operand, *b.operand); }

bool equal(const BinaryOp& a, const BinaryOp& b) {
    return a.kind == b.kind && equal(*a.left, *b.left) && equal(*a.right, *b.right);
}

bool equal(const CommutativeOp& a, const CommutativeOp& b) {
    if (a.kind != b.kind || a.terms.size() != b.terms.size()) return false;
    const bool shared_a = a.terms.buffer_shared();
    const bool shared_b = b.terms.buffer_shared();
    for (std::size_t i = 0; i < a.terms.size(); ++i)
        if (!equal_terms(a.terms[i], b.terms[i], shared_a, shared_b)) return false;
    return true;
}

bool equal(const ReductionOp& a, const ReductionOp& b) {
    if (a.kind != b.kind || !equal(a.index, b.index)) return false;
    if (a.condition.has_value() != b.condition.has_value()) return false;
    if (a.condition && !equal(**a.condition, **b.condition)) return false;
    return equal(*a.operand, *b.operand);
}

bool equal(const ComparisonOp& a, const ComparisonOp& b) {
    return a.kind == b.kind && equal(*a.left, *b.left) && equal(*a.right, *b.right);
}

bool equal(const LogicalOp& a, const LogicalOp& b) {
    if (a.kind != b.kind || a.terms.size() != b.terms.size()) return false;
    for (std::size_t i = 0; i < a.terms.size(); ++i)
        if (!equal(a.terms[i], b.terms[i])) return false;
    return true;
}

bool equal(const ConditionalExpr& a, const ConditionalExpr& b) {
    if (a.same_cell(b)) return true;
    return equal_pair_once(a.cell_key(), b.cell_key(),
                           may_meet_again(a.cell_key()) || may_meet_again(b.cell_key()),
                           [&] { return equal_conditions(a, b); });
}

// An element held in its own cell (a reduction's index, a set, a subscripted
// or measured array) goes through the memo as an element met as a term does.
bool equal(const Box<Element>& a, const Box<Element>& b) {
    if (a.same_cell(b)) return true;
    const bool memoise = has_parts(*a) && has_parts(*b) &&
                         (may_meet_again(a.cell()) || may_meet_again(b.cell()) || keep_element());
    return equal_pair_once(a.cell(), b.cell(), memoise, [&] { return equal(*a, *b); });
}

bool equal(const Expression& a, const Expression& b) { return equal_terms(a, b, false, false); }

namespace {

// The memo's path apart from the walk's, so a pair compared in place (most
// of a tree without sharing) takes none of its frame.
[[gnu::noinline]] bool equal_terms_once(const Expression& a, const Expression& b) {
    return equal_pair_once(a.cell_key(), b.cell_key(), true, [&] { return equal_nodes(a, b); });
}

// A pair may be met again when either of its cells may: the walk meets a
// pair twice only along two paths, and where those first join, one of the two
// cells has two holders. (Both cells held once does not make a pair met once:
// under a shared cell, a cell held once is met as often as its holder.)
// While a walk keeps every element, an element's pair is kept too.
bool equal_terms(const Expression& a, const Expression& b, bool shared_a, bool shared_b) {
    if (a.same_cell(b)) return true;
    const bool memoise = has_parts(a) && has_parts(b) &&
                         (may_meet_again(a.cell_key(), shared_a) || may_meet_again(b.cell_key(), shared_b) ||
                          (a.kind() == ExprKind::Element && keep_element()));
    return memoise ? equal_terms_once(a, b) : equal_nodes(a, b);
}

bool equal_conditions(const ConditionalExpr& a, const ConditionalExpr& b) {
    DepthGuard guard;
    if (a.is_comparison() != b.is_comparison()) return false;
    if (a.is_comparison()) return equal(a.as<ComparisonOp>(), b.as<ComparisonOp>());
    return equal(a.as<LogicalOp>(), b.as<LogicalOp>());
}

bool equal_nodes(const Expression& a, const Expression& b) {
    if (a.kind() != b.kind()) return false;
    // Literals and placeholders have no parts to walk.
    switch (a.kind()) {
        case ExprKind::NumberLit: return equal_literals(a.as<NumericValue>(), b.as<NumericValue>());
        case ExprKind::Placeholder: return equal(a.as<Placeholder>(), b.as<Placeholder>());
        default: break;
    }
    DepthGuard guard;
    switch (a.kind()) {
        case ExprKind::NumberLit:
        case ExprKind::Placeholder: return false;
        case ExprKind::Element: return equal(a.as<Element>(), b.as<Element>());
        case ExprKind::DecisionVar: return equal(a.as<DecisionVar>(), b.as<DecisionVar>());
        case ExprKind::Subscript: return equal(a.as<Subscript>(), b.as<Subscript>());
        case ExprKind::ArrayLength: return equal(a.as<ArrayLength>(), b.as<ArrayLength>());
        case ExprKind::UnaryOp: return equal(a.as<UnaryOp>(), b.as<UnaryOp>());
        case ExprKind::BinaryOp: return equal(a.as<BinaryOp>(), b.as<BinaryOp>());
        case ExprKind::CommutativeOp: return equal(a.as<CommutativeOp>(), b.as<CommutativeOp>());
        case ExprKind::ReductionOp: return equal(a.as<ReductionOp>(), b.as<ReductionOp>());
    }
    return false;
}

}  // namespace

// ---- identity ----

// Literals of one value are one: two integers or an integer and a float
// exactly (so 2**62 + 1 is not 2.0**62, which it equals as doubles: equality
// by value is no equivalence past 2**53, and the identity is one, which its
// hash follows), two floats by value (0.0 is -0.0) or, failing that, by
// their bits, so that a NaN is itself.
bool same_literal(const NumericValue& a, const NumericValue& b) {
    if (a.is_integer() && b.is_integer()) return a.integer == b.integer;
    if (a.is_integer() || b.is_integer()) {
        const std::int64_t i = a.is_integer() ? a.integer : b.integer;
        return exact_integer(a.is_integer() ? b.floating : a.floating) == i;
    }
    return a.floating == b.floating ||
           std::bit_cast<std::uint64_t>(a.floating) == std::bit_cast<std::uint64_t>(b.floating);
}

namespace {

// Literals are taken by identity for as long as it lives (and as they were
// taken after it).
class ByIdentity {
public:
    ByIdentity() : before_(literals_by_identity) { literals_by_identity = true; }
    ~ByIdentity() { literals_by_identity = before_; }
    ByIdentity(const ByIdentity&) = delete;
    ByIdentity& operator=(const ByIdentity&) = delete;

private:
    bool before_;
};

template <class T>
bool equal_by_identity(const T& a, const T& b) {
    const ByIdentity scope;
    return equal(a, b);
}

}  // namespace

bool identical(const Expression& a, const Expression& b) { return equal_by_identity(a, b); }
bool identical(const Element& a, const Element& b) { return equal_by_identity(a, b); }
bool identical(const Box<Element>& a, const Box<Element>& b) { return equal_by_identity(a, b); }
bool identical(const Placeholder& a, const Placeholder& b) { return equal(a, b); }
bool identical(const DecisionVar& a, const DecisionVar& b) { return equal_by_identity(a, b); }

// ---- hashing ----

namespace {

void hash_node(const Expression& e, Hasher& h);

}  // namespace

void hash(std::span<const Expression> list, Hasher& h) {
    h.word(list.size());
    for (const auto& e : list) hash(e, h);
}

// A literal hashes by the bits of its value as a double (so 1 and 1.0 hash
// alike, and zero and negative zero, which are one), but for an integer that
// no double stands for exactly, which hashes by its own bits: the tables
// keyed by the hash take literals by their identity (`same_literal`), under
// which such an integer is no float.
void hash(const NumericValue& v, Hasher& h) {
    double d = v.as_double();
    if (v.is_integer() && exact_integer(d) != v.integer) {
        h.word(~static_cast<std::uint64_t>(v.integer));
        return;
    }
    if (d == 0.0) d = 0.0;
    h.word(std::bit_cast<std::uint64_t>(d));
}

void hash(const Placeholder& p, Hasher& h) {
    h.bytes(p.name);
    h.word(0xFF);
    h.word(p.ndim);
}

void hash(const Element& e, Hasher& h) {
    DepthGuard guard;
    h.bytes(e.name);
    h.word(0xFF);
    h.word(e.ndim);
    h.word(e.belong_to.index());
    std::visit(overloaded{
                   [&](const Range& r) {
                       hash(*r.start, h);
                       hash(*r.end, h);
                   },
                   [&](const auto& b) { hash(b, h); },
               },
               e.belong_to);
}

void hash(const DecisionVar& v, Hasher& h) {
    h.bytes(v.name);
    h.word(0xFF);
    hash(v.shape, h);
}

void hash(const Subscript& s, Hasher& h) {
    DepthGuard guard;
    h.word(s.variable.index());
    std::visit([&](const auto& b) { hash(b, h); }, s.variable.get());
    hash(s.subscripts, h);
    h.word(s.ndim());
}

void hash(const ArrayLength& a, Hasher& h) {
    h.word(a.array.index());
    std::visit([&](const auto& b) { hash(b, h); }, a.array);
    h.word(a.axis);
}

void hash(const ConditionalExpr& c, Hasher& h) {
    DepthGuard guard;
    h.word(c.is_comparison() ? 0 : 1);
    if (c.is_comparison()) {
        const auto& cmp = c.as<ComparisonOp>();
        hash(*cmp.left, h);
        hash(*cmp.right, h);
    } else {
        for (const auto& t : c.as<LogicalOp>().terms) hash(t, h);
    }
}

void hash(const Expression& e, Hasher& h) { hash_term(e, h, false); }

namespace {

// A node with parts adds the hash of its own subtree, memoised or not, so
// equal values hash alike however their cells are shared. `hash_node` hashes
// the node itself into the hasher it is given.
template <class HashNode>
void hash_cell(const NodeBase* cell, bool parts, bool again, Hasher& h, HashNode&& hash_node) {
    if (!parts) return hash_node(h);
    if (!again) {
        Hasher own;
        hash_node(own);
        return h.word(own.finish());
    }
    CellHashes hashes;
    if (const std::uint64_t* known = hashes.memo().find({cell})) return h.word(*known);
    Hasher own;
    hash_node(own);
    const std::uint64_t value = own.finish();
    hashes.memo().insert({cell}, value);
    h.word(value);
}

void hash_term(const Expression& e, Hasher& h, bool in_shared_list) {
    hash_cell(
        e.cell_key(), has_parts(e),
        may_meet_again(e.cell_key(), in_shared_list) || (e.kind() == ExprKind::Element && keep_element()), h,
        [&](Hasher& into) { hash_node(e, into); });
}

void hash_node(const Expression& e, Hasher& h) {
    DepthGuard guard;
    h.word(static_cast<std::uint64_t>(e.kind()));
    switch (e.kind()) {
        case ExprKind::NumberLit: hash(e.as<NumericValue>(), h); break;
        case ExprKind::Placeholder: hash(e.as<Placeholder>(), h); break;
        case ExprKind::Element: hash(e.as<Element>(), h); break;
        case ExprKind::DecisionVar: hash(e.as<DecisionVar>(), h); break;
        case ExprKind::Subscript: hash(e.as<Subscript>(), h); break;
        case ExprKind::ArrayLength: hash(e.as<ArrayLength>(), h); break;
        case ExprKind::UnaryOp: hash(*e.as<UnaryOp>().operand, h); break;
        case ExprKind::BinaryOp: {
            const auto& op = e.as<BinaryOp>();
            hash(*op.left, h);
            hash(*op.right, h);
            break;
        }
        case ExprKind::CommutativeOp: {
            const TermList& terms = e.as<CommutativeOp>().terms;
            const bool shared_list = terms.buffer_shared();
            for (const auto& t : terms) hash_term(t, h, shared_list);
            break;
        }
        case ExprKind::ReductionOp: {
            const auto& op = e.as<ReductionOp>();
            hash(op.index, h);
            h.word(op.condition ? 1 : 0);
            if (op.condition) hash(**op.condition, h);
            hash(*op.operand, h);
            break;
        }
    }
}

}  // namespace

// An element held in its own cell hashes as the node it is when met as a term.
void hash(const Box<Element>& b, Hasher& h) {
    hash_cell(b.cell(), has_parts(*b), may_meet_again(b.cell()) || keep_element(), h, [&](Hasher& into) {
        into.word(static_cast<std::uint64_t>(ExprKind::Element));
        hash(*b, into);
    });
}

}  // namespace forvela
