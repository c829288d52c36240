#include "model/problem/problem.hpp"
#include "model/result_macros.hpp"

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "model/problem/forall_list.hpp"
#include "model/problem/name_conflict.hpp"

namespace forvela {

namespace {

// The part an addition replaces, whose names no longer count.
struct Replaced {
    enum class Part : std::uint8_t { None, Objective, Constraint, Term } part = Part::None;
    const std::string* name = nullptr;
};

void collect_all(NameTable& table, const Problem& p, const Replaced& replaced) {
    using Part = Replaced::Part;
    if (replaced.part != Part::Objective) collect_problem_names(table, p.objective);
    for (const auto& [name, c] : p.constraints) {
        if (replaced.part == Part::Constraint && name == *replaced.name) continue;
        collect_problem_names(table, c.left);
        collect_problem_names(table, c.right);
    }
    for (const auto& [name, t] : p.custom_penalty_terms) {
        if (replaced.part == Part::Term && name == *replaced.name) continue;
        collect_problem_names(table, t.expression);
    }
}

// The table of the names of the problem but for the part an addition
// replaces, against which the added part is checked. The kept index serves
// when nothing is replaced; otherwise it is built anew without the replaced
// part. Once the check passes, the index holds the problem as it is after the
// addition, and the caller marks it valid once the part is stored.
NameTable& names_before_adding(Problem& p, const Replaced& replaced) {
    ProblemNameIndex& index = p.names;
    const bool rebuild = !index.valid || replaced.part != Replaced::Part::None;
    // Not valid until the part is in the problem: a refused part leaves its
    // names behind, a walk cut short by the depth guard leaves a partial
    // table, and a store that fails for memory would leave names pointing
    // into a part the problem never kept.
    index.valid = false;
    if (rebuild) {
        index.table.clear();
        collect_all(index.table, p, replaced);
    }
    return index.table;
}

// Checks the expressions of an added part against the names of the rest of
// the problem.
Result<void> check_added(Problem& p, const Replaced& replaced,
                         std::initializer_list<const Expression*> added) {
    NameTable& table = names_before_adding(p, replaced);
    std::vector<std::string> conflicts;
    for (const Expression* e : added) {
        check_name_conflicts(table, *e, conflicts);
        if (!conflicts.empty()) return std::unexpected(duplicated_name_error(conflicts));
    }
    return {};
}

}  // namespace

Problem make_problem(std::string name, ProblemSense sense) {
    Problem p;
    p.name = std::move(name);
    p.sense = sense;
    return p;
}

Result<void> problem_set_objective(Problem& problem, Expression objective) {
    // An objective without variables (a fresh problem's 0) has no names to drop.
    const Replaced replaced{problem.objective.kind() == ExprKind::NumberLit ? Replaced::Part::None
                                                                            : Replaced::Part::Objective};
    // One walk for both checks. An objective has no forall list: every
    // element in it is bound by a sum or product inside it, or it is refused
    // as a penalty term without one is; that refusal comes before any name's.
    std::vector<std::string> conflicts;
    {
        NameRecorder names(names_before_adding(problem, replaced), &conflicts);
        ElementUsage usage;
        usage.names = &names;
        collect_elements(usage, objective);
        FV_TRY(fit_forall(ForallList{}, usage));
    }
    if (!conflicts.empty()) return std::unexpected(duplicated_name_error(conflicts));
    problem.objective = std::move(objective);
    problem.names.valid = true;
    return {};
}

namespace {

// Stores `part` under `key` once check_added passes, replacing a part of the
// same name. Parts added in name order (a model read back, or built so) go
// to the end without a search.
template <class Part>
Result<void> add_part(Problem& problem, NameMap<Part>& parts, Replaced::Part kind,
                      std::type_identity_t<Part>&& part, std::string key,
                      std::initializer_list<const Expression*> added) {
    const bool appends = parts.empty() || parts.rbegin()->first < key;
    const Replaced replaced{!appends && parts.contains(key) ? kind : Replaced::Part::None, &key};
    FV_TRY(check_added(problem, replaced, added));
    if (appends)
        parts.emplace_hint(parts.end(), std::move(key), std::move(part));
    else
        parts.insert_or_assign(std::move(key), std::move(part));
    problem.names.valid = true;
    return {};
}

}  // namespace

Result<void> problem_add_constraint(Problem& problem, Constraint constraint) {
    std::string key = constraint.name;
    return problem_add_constraint(problem, std::move(constraint), std::move(key));
}

Result<void> problem_add_constraint(Problem& problem, Constraint constraint, std::string key) {
    return add_part(problem, problem.constraints, Replaced::Part::Constraint, std::move(constraint),
                    std::move(key), {&constraint.left, &constraint.right});
}

Result<void> problem_add_custom_penalty_term(Problem& problem, CustomPenaltyTerm term) {
    std::string key = term.name;
    return problem_add_custom_penalty_term(problem, std::move(term), std::move(key));
}

Result<void> problem_add_custom_penalty_term(Problem& problem, CustomPenaltyTerm term, std::string key) {
    return add_part(problem, problem.custom_penalty_terms, Replaced::Part::Term, std::move(term),
                    std::move(key), {&term.expression});
}

}  // namespace forvela
