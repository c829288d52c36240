// Structural equality and hashing of expression values and conditions. Both
// ignore custom LaTeX texts and descriptions. Identical values (`identical`,
// below) hash alike, and so do equal ones but for integers past 2**53, which
// equal the doubles they round to by value and are no floats by identity.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "model/expression/expression.hpp"

namespace forvela {

class Hasher {
public:
    void word(std::uint64_t w);
    void bytes(std::string_view s);
    std::uint64_t finish() const;

private:
    std::uint64_t state_ = 0x243f6a8885a308d3ULL;
};

// The memos of one long walk that compares and hashes many values: the
// pairs of cells found equal and the hashes of cells. While a Use of it
// lives on a thread, every comparison and hash made there shares them (a
// memo already in use on the thread stays in use), so a pair is compared
// and a cell hashed once for the whole walk. Its keys are cells: the values
// compared and hashed must outlive it. A walk over many elements that share
// cells held once (copies read from bytes) keeps every element with parts
// while its Use lives (`Keep::EveryElement`), not only the cells it may meet
// again.
class EqualityMemo {
public:
    EqualityMemo();
    ~EqualityMemo();
    EqualityMemo(EqualityMemo&&) noexcept;
    EqualityMemo& operator=(EqualityMemo&&) noexcept;

    enum class Keep { MetAgain, EveryElement };

    class Use {
    public:
        explicit Use(EqualityMemo& memo, Keep keep = Keep::MetAgain);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        bool pairs_;
        bool hashes_;
        bool every_element_before_;
    };

private:
    struct Tables;
    std::unique_ptr<Tables> tables_;
};

// Structural equality: literals equal by value (`numeric_values_equal`: 1
// equals 1.0 and 0 equals -0.0, a NaN equals nothing).
bool equal(const Expression& a, const Expression& b);
bool equal(const Placeholder& a, const Placeholder& b);
bool equal(const Element& a, const Element& b);
bool equal(const Range& a, const Range& b);
bool equal(const ElementBelongTo& a, const ElementBelongTo& b);
bool equal(const DecisionVar& a, const DecisionVar& b);
bool equal(const DecisionVarBound& a, const DecisionVarBound& b);
bool equal(const Subscript& a, const Subscript& b);
bool equal(const SubscriptedVariable& a, const SubscriptedVariable& b);
bool equal(const ArrayOperand& a, const ArrayOperand& b);
bool equal(const ArrayLength& a, const ArrayLength& b);
bool equal(const UnaryOp& a, const UnaryOp& b);
bool equal(const BinaryOp& a, const BinaryOp& b);
bool equal(const CommutativeOp& a, const CommutativeOp& b);
bool equal(const ReductionOp& a, const ReductionOp& b);
bool equal(const ConditionalExpr& a, const ConditionalExpr& b);
bool equal(const ComparisonOp& a, const ComparisonOp& b);
bool equal(const LogicalOp& a, const LogicalOp& b);
bool equal(std::span<const Expression> a, std::span<const Expression> b);

void hash(const Expression& e, Hasher& h);
void hash(const NumericValue& v, Hasher& h);
void hash(const Placeholder& p, Hasher& h);
void hash(const Element& e, Hasher& h);
void hash(const DecisionVar& v, Hasher& h);
void hash(const Subscript& s, Hasher& h);
void hash(const ArrayLength& a, Hasher& h);
void hash(const ConditionalExpr& c, Hasher& h);
void hash(std::span<const Expression> list, Hasher& h);

// Shared cells: one cell is equal to itself without a walk.
template <class T>
bool equal(const Box<T>& a, const Box<T>& b) {
    return a.same_cell(b) || equal(*a, *b);
}
inline bool equal(const Box<Expression>& a, const Box<Expression>& b) { return equal(*a, *b); }
bool equal(const Box<Element>& a, const Box<Element>& b);
template <class T>
void hash(const Box<T>& b, Hasher& h) {
    hash(*b, h);
}
void hash(const Box<Element>& b, Hasher& h);

// The identity of the named nodes of a model: whether two elements (or
// placeholders, decision variables, the variables `extract_variables` lists)
// are one, in the checks of forall lists, the element usage, the name check
// and `extract_variables`. It is structural equality but for literals, which
// are the same when they are one value exactly (1 and 1.0, 0.0 and -0.0, but
// not 2**62 + 1 and the double 2.0**62 it rounds to) or floats of equal bit
// patterns: a NaN is itself, as equal bits are equally written, so a node
// held in two copies (read from bytes) is one node. Unlike equality by value
// it is an equivalence, so the tables keyed by `hash` find what it finds.
bool same_literal(const NumericValue& a, const NumericValue& b);
bool identical(const Expression& a, const Expression& b);
bool identical(const Element& a, const Element& b);
bool identical(const Box<Element>& a, const Box<Element>& b);
bool identical(const Placeholder& a, const Placeholder& b);
bool identical(const DecisionVar& a, const DecisionVar& b);

template <class T>
std::uint64_t hash_of(const T& value) {
    Hasher h;
    hash(value, h);
    return h.finish();
}

}  // namespace forvela
