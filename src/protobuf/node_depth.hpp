// How deep a node of a table lies, measured alike by the writer and by the
// reader, and at least as deep as every walk over the value it stands for
// goes (equality and is_same, hashing, the checks of elements and names, the
// writer's own walk): so whatever the writer writes, the reader reads, and
// those walks take, within the levels of the depth guard.
//
// A node is one level deeper than the deepest node it names, each read as the
// node's rule reads it (the writer counts the ids it writes into the node, the
// reader the nodes its node rules read); a node that names none is one level
// deep. An element, a subscript and a decision variable are values held in
// cells of their own, which the walks measure as themselves and once more as
// the expression that holds them: such a node read as an expression is one
// level deeper than read as itself (its set, variable or bounds). A decision
// variable holds its bounds, leaves at least, though a binary variable's node
// names none. A table holding a node deeper than kMaxNodeDepth is neither
// written nor read.
#pragma once

#include <algorithm>
#include <cstdint>

#include "model/depth_guard.hpp"
#include "protobuf/schema.hpp"

namespace forvela::pb {

inline constexpr std::uint32_t kMaxNodeDepth = DepthGuard::kLimit;

// How a node names another: as an expression (an operand, a term, an end of a
// range, a subscript, a shape), or as what it is (an element's set, a
// subscripted variable, an array, an index, a condition).
enum class Reading : bool { AsItself, AsExpression };

// Whether a node of `member` is a value held in a cell of its own.
inline bool is_held(std::uint32_t member) {
    constexpr std::uint32_t kHeld =
        (1u << expr_node::kElement) | (1u << expr_node::kSubscript) | (1u << expr_node::kDecisionVar);
    return member < 32 && ((kHeld >> member) & 1u) != 0;
}

// The depth of a node `depth` deep read as `reading`; `held` as is_held.
inline std::uint32_t depth_read(std::uint32_t depth, bool held, Reading reading) {
    return depth + (held && reading == Reading::AsExpression ? 1 : 0);
}

// What a table keeps of a node's depth: read as itself, and whether it is
// held.
struct NodeLevel {
    std::uint16_t depth;
    bool held;
    std::uint32_t read(Reading reading) const { return depth_read(depth, held, reading); }
};
static_assert(kMaxNodeDepth < 0x7fff, "a depth read either way fits in 15 bits");

// The depth of the node being made, from the depths of the nodes it names,
// each as depth_read gives it.
class NodeDepth {
public:
    void name(std::uint32_t depth) { deepest_ = std::max(deepest_, depth); }
    // The depth of the node, of `member`, read as itself.
    std::uint32_t depth(std::uint32_t member) const {
        return std::max(deepest_, member == expr_node::kDecisionVar ? 1u : 0u) + 1;
    }
    NodeLevel level(std::uint32_t member) const {
        return NodeLevel{static_cast<std::uint16_t>(depth(member)), is_held(member)};
    }
    bool too_deep() const { return deepest_ >= kMaxNodeDepth; }

private:
    std::uint32_t deepest_ = 0;
};

}  // namespace forvela::pb
