// How deep a node of a table lies, measured alike by the writer and by the
// reader, so that whatever the writer writes the reader reads back: a node
// is one level deeper than the deepest node it names (the writer counts the
// ids it writes into the node, the reader the nodes its node rules read), a
// node that names none is one level deep. A table holding a node deeper than
// kMaxNodeDepth is neither written nor read.
#pragma once

#include <algorithm>
#include <cstdint>

#include "model/depth_guard.hpp"

namespace forvela::pb {

inline constexpr std::uint32_t kMaxNodeDepth = DepthGuard::kLimit;

// The depth of the node being made, from the depths of the nodes it names.
class NodeDepth {
public:
    void name(std::uint32_t depth) { deepest_ = std::max(deepest_, depth); }
    // The node read as another reading of itself (an element node read as
    // an expression reads it as an element): as deep as that reading.
    void name_itself(std::uint32_t depth) { deepest_ = std::max(deepest_, depth - 1); }
    std::uint32_t depth() const { return deepest_ + 1; }
    bool too_deep() const { return deepest_ >= kMaxNodeDepth; }

private:
    std::uint32_t deepest_ = 0;
};

}  // namespace forvela::pb
