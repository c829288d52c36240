// The check that an object added to a problem brings no placeholder, element
// or decision variable whose name the problem already uses for a different
// one (or that the object itself uses for two different ones).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "model/error.hpp"
#include "model/expression/equality.hpp"
#include "model/expression/expression.hpp"

namespace forvela {

// A named node of an expression; it points into the value it was found in,
// which must outlive the table.
using NamedNode = std::variant<const Placeholder*, const Element*, const DecisionVar*>;

// Name -> the first node recorded under it.
using NameTable = std::unordered_map<std::string_view, NamedNode>;

// The named nodes one walk meets, against a table: each is recorded under
// its name (an existing name keeps its first node) and, with a conflict
// list, a node that differs from the table's under the same name adds that
// name to the list (each name once). A node met again is passed over by
// address: the nodes met last are kept, one per slot, so a variable
// subscripted all over a long sum costs its name's lookup once.
class NameRecorder {
public:
    NameRecorder(NameTable& table, std::vector<std::string>* conflicts)
        : table_(table), conflicts_(conflicts) {}

    template <class T>
    [[gnu::always_inline]] void named(const T* node) {
        const void*& slot = met(node);
        if (slot == node) return;
        slot = node;
        record(NamedNode(node), node->name);
    }
    // Whether `node` was the last met in its slot: its set need not be
    // walked for names again.
    bool met_just_now(const void* node) { return met(node) == node; }

private:
    static constexpr int kMetBits = 5;
    const void*& met(const void* node) {
        return met_[(reinterpret_cast<std::uintptr_t>(node) * 0x9e3779b97f4a7c15ULL) >> (64 - kMetBits)];
    }
    void record(NamedNode node, const std::string& name);

    NameTable& table_;
    std::vector<std::string>* conflicts_;
    EqualityMemo memo_;
    std::array<const void*, std::size_t{1} << kMetBits> met_{};
};

// Records the named nodes of `e` (an existing name keeps its first node).
void collect_problem_names(NameTable& table, const Expression& e);

// Walks `e` against the table, recording names not yet in it, and adds to
// `conflicts` every name under which `e` brings a node that differs from the
// table's (each name once).
void check_name_conflicts(NameTable& table, const Expression& e, std::vector<std::string>& conflicts);

Error duplicated_name_error(const std::vector<std::string>& names);

}  // namespace forvela
