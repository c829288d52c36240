"""Which elements an expression leaves free, when one shared cell is met in
several scopes: once, twice and three times inside reductions, and then
outside them or not at all. Every check that reads the answer (the
constructors, `problem += objective`, forall conditions, `extract_variables`
of a list and the model reader) must give the one a tree without sharing
gives."""
import re

import pytest

import forvela as fv
from protobuf_models import shared_abs_met_by_many

N = fv.Placeholder("N")
P = fv.Placeholder("P", ndim=1)
a = fv.Placeholder("a", ndim=1)
x = fv.BinaryVar("x", shape=[N])
n = fv.Element("n", belong_to=(0, N))
j = fv.Element("j", belong_to=(0, N))
k = fv.Element("k", belong_to=(0, N))
i = fv.Element("i", belong_to=(0, N))
m = fv.Element("m", belong_to=(n, N))

EXPRESSION_ONLY = "Expression contained elements not used in the forall list or any operator: "


def free_names(error):
    """The names a forall mismatch says the expression leaves free."""
    for line in str(error).splitlines():
        if line.startswith(EXPRESSION_ONLY):
            return set(line[len(EXPRESSION_ONLY):].split(", "))
    return set()


def inside(cell, times):
    """`cell` met `times` times under sums over j, all in one sum over n."""
    parts = [fv.sum(j, cell), fv.sum(j, cell + N), fv.sum(j, cell + 1)][:times]
    body = parts[0]
    for p in parts[1:]:
        body = body + p
    return fv.sum(n, body)


def cases():
    """(label, expression, the names it leaves free)."""
    out = []
    for times in (1, 2, 3):
        C = P[n] * x[n]
        out.append((f"{times} inside, then outside", inside(C, times) + C, {"n"}))
        C = P[n] * x[n]
        out.append((f"outside, then {times} inside", C + inside(C, times), {"n"}))
        C = P[n] * x[n]
        out.append((f"{times} inside only", inside(C, times), set()))
    # A shared sum over m, whose set names n: free inside no sum over n.
    inner = fv.sum(m, x[m])
    out.append(("sum over m twice in n, then outside", fv.sum(n, inner + inner) + inner, {"n"}))
    inner = fv.sum(m, x[m])
    out.append(("sum over m twice in n only", fv.sum(n, inner + inner), set()))
    out.append((
        "sums over m built apart, in n and outside",
        fv.sum(n, fv.sum(m, x[m]) + fv.sum(m, x[m])) + fv.sum(m, x[m]),
        {"n"},
    ))
    # An element met many times under one sum, beside a use of it outside.
    many = P[n] * x[n]
    for t in range(200):
        many = many + P[n] * x[t] + t * x[m]
    out.append(("met 400 times in a sum, and before it", x[n] + fv.sum(n, many), {"n", "m"}))
    out.append(("met 400 times in a sum only", fv.sum(n, fv.sum(m, many)), set()))
    many = P[n] * x[n]
    for t in range(200):
        many = many + P[n] * x[t] + t * x[k]
    out.append(("met 400 times in a sum, after another element", x[j] + fv.sum(n, many), {"j", "k"}))
    # Both elements free: m used as a term, n through m's set.
    out.append(("m and n", fv.sum(n, fv.sum(m, m) + x[m]) + fv.sum(m, N), {"m", "n"}))
    return out


CASES = cases()
IDS = [c[0] for c in CASES]


@pytest.mark.parametrize("label, expression, free", CASES, ids=IDS)
def test_constructors_and_objective_refuse_free_elements(label, expression, free):
    """With no forall list, every free element is named; none free passes."""
    calls = [
        lambda: fv.Constraint("c", expression <= 1),
        lambda: fv.CustomPenaltyTerm("t", expression),
        lambda: fv.Problem("p").__iadd__(expression),
    ]
    for call in calls:
        if not free:
            call()
            continue
        with pytest.raises(fv.ModelingError) as info:
            call()
        assert free_names(info.value) == free


FREE = [c for c in CASES if c[2]]


@pytest.mark.parametrize("label, expression, free", FREE, ids=[c[0] for c in FREE])
def test_reader_refuses_what_the_constructors_refuse(pb2, label, expression, free):
    """The expression's own table, written, then set in a constraint, a term
    and an objective."""
    written = pb2.Header()
    written.ParseFromString(fv.to_protobuf(expression))
    one = pb2.Header()
    one.ParseFromString(fv.to_protobuf(fv.NumberLit(1)))
    messages = [
        pb2.Header(version=1, constraint=pb2.Constraint(name="c", sense=2, left=written.expr, right=one.expr)),
        pb2.Header(version=1, custom_penalty_term=pb2.CustomPenaltyTerm(name="t", term=written.expr)),
        pb2.Header(version=1, problem=pb2.Problem(sense=1, objective_function=written.expr)),
    ]
    for message in messages:
        with pytest.raises(fv.ProtobufDeserializationError) as info:
            fv.from_protobuf(message.SerializeToString())
        assert free_names(info.value) == free


# ---- forall conditions: declared in order ----

# A sum whose summand leaves m free, beside a sum over m whose set names n:
# s leaves m and n free.
S = fv.sum(n, fv.sum(m, m) + P[m]) + fv.sum(m, N)


FORALL_FAILURE = "argument 'forall': failed to create a forall list object"
ORDERS = {"declared before": (0, 1, 2), "n after": (0, 2, 1), "both after": (2, 0, 1)}


def forall_in(order):
    """The list [m, n, (k, S >= k)] in the given order of its entries."""
    entries = [m, n, (k, S >= k)]
    return [entries[o] for o in order]


@pytest.mark.parametrize("order", ORDERS.values(), ids=ORDERS)
def test_condition_uses_only_elements_declared_before_it(order):
    forall = forall_in(order)
    fits = order == ORDERS["declared before"]
    calls = [
        (lambda: fv.Constraint("c", x[m] + x[n] + x[k] <= 1, forall=forall), FORALL_FAILURE),
        (lambda: fv.CustomPenaltyTerm("t", x[m] + x[n] + x[k], forall=forall), FORALL_FAILURE),
        # A list that is no forall list is no model object at all.
        (lambda: fv.extract_variables(forall), "the type of obj (= list) is unsupported"),
    ]
    for call, refusal in calls:
        if fits:
            call()
        else:
            with pytest.raises(TypeError) as info:
                call()
            assert str(info.value) == refusal


@pytest.mark.parametrize("times", [1, 2, 3])
@pytest.mark.parametrize("outside", [True, False], ids=["then outside", "inside only"])
def test_condition_with_a_cell_met_in_sums_and_outside(times, outside):
    """`cell` leaves k free; met under sums over k it does not."""
    cell = a[k] + i
    terms = [fv.sum(k, cell) >= i, fv.sum(k, cell) <= i + 1, fv.sum(k, cell) <= i + 2][:times]
    if outside:
        terms.append(cell >= i)
    cond = terms[0]
    for t in terms[1:]:
        cond = cond & t
    forall = [i, (j, cond)]
    if outside:
        with pytest.raises(TypeError, match="failed to create a forall list object"):
            fv.Constraint("c", x[i] + x[j] <= 1, forall=forall)
    else:
        fv.Constraint("c", x[i] + x[j] <= 1, forall=forall)
        fv.CustomPenaltyTerm("t", x[i] + x[j], forall=forall)


@pytest.mark.parametrize("order", ORDERS.values(), ids=ORDERS)
@pytest.mark.parametrize("kind", ["constraint", "custom_penalty_term"])
def test_reader_refuses_a_condition_that_names_an_element_declared_after_it(pb2, kind, order):
    # The list is written in order, then its entries are put in `order`.
    ordered = forall_in(ORDERS["declared before"])
    value = (fv.Constraint("c", x[m] + x[n] + x[k] <= 1, forall=ordered) if kind == "constraint"
             else fv.CustomPenaltyTerm("t", x[m] + x[n] + x[k], forall=ordered))
    header = pb2.Header()
    header.ParseFromString(fv.to_protobuf(value))
    indices = getattr(header, kind).forall_list.indices
    copies = [type(indices[0])() for _ in order]
    for copy, o in zip(copies, order):
        copy.CopyFrom(indices[o])
    del indices[:]
    indices.extend(copies)
    data = header.SerializeToString()
    if order == ORDERS["declared before"]:
        assert fv.is_same(fv.from_protobuf(data), value)
        return
    with pytest.raises(fv.ProtobufDeserializationError) as info:
        fv.from_protobuf(data)
    assert str(info.value) == "forall scope error"


# ---- elements equal but held apart ----


def test_equal_elements_built_apart_are_one_element():
    """Elements compare by name, dimension and set: copies built apart count
    once, in the expression and in the list alike."""
    def chain(links):
        e = [fv.Element("e", belong_to=(0, N))]
        for _ in range(links):
            e.append(fv.Element("e", belong_to=(0, e[-1] + 1)))
        return e

    ours, theirs = chain(30), chain(30)
    c = fv.Constraint("c", x[ours[-1]] + x[theirs[-1]] <= 1, forall=theirs)
    assert fv.is_same(fv.from_protobuf(fv.to_protobuf(c)), c)
    with pytest.raises(fv.ModelingError) as info:
        fv.Constraint("c", x[ours[-1]] <= 1, forall=theirs[:-1])
    assert free_names(info.value) == {"e"}
    # Same names, other sets: not the same elements.
    other = fv.Element("e", belong_to=(0, N + 1))
    with pytest.raises(fv.ModelingError, match="Forall list contained elements"):
        fv.Constraint("c", x[ours[0]] <= 1, forall=[ours[0], other])


# ---- one shared cell met by many distinct cells ----

BOUND = "Invalid forall -- Elements in forall list are already associated with operators in the expression: "


@pytest.fixture(scope="module")
def met_by_many():
    """A cell leaving a0..a299 free and binding j0..j299, met by 300
    distinct cells, under a constraint listing a0..a299."""
    return shared_abs_met_by_many(300)


def test_shared_cell_met_by_many_cells_reads_back(met_by_many):
    c = met_by_many
    assert [e.name for e, _ in c.forall] == [f"a{k}" for k in range(300)]
    assert fv.is_same(fv.from_protobuf(fv.to_protobuf(c)), c)


def test_shared_cell_met_by_many_cells_leaves_free_only_its_free_elements(met_by_many):
    c, listed = met_by_many, [e for e, _ in met_by_many.forall]
    with pytest.raises(fv.ModelingError) as info:
        fv.Constraint("c", c.expression, forall=listed[:150] + listed[151:])
    assert free_names(info.value) == {"a150"}
    j7 = fv.Element("j7", belong_to=fv.Placeholder("N"))
    with pytest.raises(fv.ModelingError) as info:
        fv.Constraint("c", c.expression, forall=listed + [j7])
    assert str(info.value) == BOUND + "j7"


def test_reader_refuses_a_shared_cell_met_by_many_cells_with_a_free_element_unlisted(pb2, met_by_many):
    header = pb2.Header()
    header.ParseFromString(fv.to_protobuf(met_by_many))
    del header.constraint.forall_list.indices[150]
    with pytest.raises(fv.ProtobufDeserializationError) as info:
        fv.from_protobuf(header.SerializeToString())
    assert free_names(info.value) == {"a150"}


# ---- random values with shared cells, against a walk of every occurrence ----

ELEMENTS = [n, j, k, m]
SETS = {"n": set(), "j": set(), "k": set(), "m": {"n"}}


def random_values(seed, count=150):
    """Values built from earlier ones, so cells are shared across scopes,
    each beside what a walk of every occurrence finds free in it."""
    import random

    rng = random.Random(seed)
    made = []
    for _ in range(count):
        kind = rng.random()
        if kind < 0.3 or len(made) < 2:
            e = rng.choice(ELEMENTS)
            made.append((x[e], {e.name} | SETS[e.name]))
        elif kind < 0.6:
            index = rng.choice(ELEMENTS)
            body, free = rng.choice(made)
            made.append((fv.sum(index, body), SETS[index.name] | (free - {index.name})))
        else:
            (left, lf), (right, rf) = rng.choice(made), rng.choice(made)
            made.append((left + right, lf | rf))
    return made


@pytest.mark.parametrize("seed", range(100))
def test_random_shared_values_leave_free_what_every_occurrence_does(seed):
    for value, free in random_values(seed):
        if not free:
            fv.Constraint("c", value <= 1)
            continue
        with pytest.raises(fv.ModelingError) as info:
            fv.Constraint("c", value <= 1)
        assert free_names(info.value) == free
