"""The element usage of values over many elements, with cells shared across
scopes: what a value leaves free and binds, and what a forall list's
conditions may name, against a walk of every occurrence. Hundreds of
elements met in a scattered order make large free sets that many cells
share, each a different mix of them."""
import pathlib
import random
import subprocess
import sys
import textwrap

import pytest

import forvela as fv

N = fv.Placeholder("N")
P = fv.Placeholder("P", ndim=1)
x = fv.BinaryVar("x", shape=[N])

EXPRESSION_ONLY = "Expression contained elements not used in the forall list or any operator: "
ALREADY = "Elements in forall list are already associated with operators in the expression: "


def elements(count, rng):
    """Elements over N, and every seventh over a range that names an earlier
    one; with the names each one's set makes free beside it."""
    made, sets = [], {}
    for k in range(count):
        if k % 7 == 6:
            parent = made[rng.randrange(k)]
            e = fv.Element(f"e{k}", belong_to=(0, P[parent]))
            sets[e.name] = {parent.name} | sets[parent.name]
        else:
            e = fv.Element(f"e{k}", belong_to=N)
            sets[e.name] = set()
        made.append(e)
    return made, sets


def random_values(seed, count=400, element_count=3000):
    """Values built from earlier ones, each with the names a walk of every
    occurrence finds free in it and those it finds bound."""
    rng = random.Random(seed)
    elems, sets = elements(element_count, rng)
    by_name = {e.name: e for e in elems}
    made = []

    def pick():
        """A value made lately, more often than not: sets grow large."""
        return made[int(len(made) * (1 - rng.random() ** 3))]

    for _ in range(count):
        kind = rng.random()
        if kind < 0.25 or len(made) < 2:
            picked = rng.sample(elems, rng.randint(1, 40))
            value = x[picked[0]]
            for e in picked[1:]:
                value = value + P[e]
            made.append((value, set().union(*({e.name} | sets[e.name] for e in picked)), set()))
        elif kind < 0.5:
            body, free, bound = pick()
            # Mostly over an element the body leaves free.
            inner = sorted(free)
            index = by_name[rng.choice(inner)] if inner and rng.random() < 0.7 else rng.choice(elems)
            made.append((fv.sum(index, body), sets[index.name] | (free - {index.name}), bound | {index.name}))
        elif kind < 0.6:
            body, free, bound = pick()
            made.append(((body + 1) * 3, free, bound))
        else:
            (left, lf, lb), (right, rf, rb) = pick(), pick()
            made.append((left + right * 2, lf | rf, lb | rb))
    return by_name, made


def names_after(prefix, error):
    for line in str(error).splitlines():
        at = line.find(prefix)
        if at >= 0:
            return set(line[at + len(prefix):].split(", "))
    return set()


@pytest.mark.parametrize("seed", range(12))
def test_free_and_bound_elements_match_every_occurrence(seed):
    by_name, values = random_values(seed)
    for value, free, bound in values[::10]:
        listed = [by_name[name] for name in sorted(free)]
        if not free:
            fv.Constraint("c", value <= 1)
        elif free & bound:
            with pytest.raises(fv.ModelingError) as info:
                fv.Constraint("c", value <= 1, forall=listed)
            assert names_after(ALREADY, info.value) == free & bound
        else:
            fv.Constraint("c", value <= 1, forall=listed)
            fv.CustomPenaltyTerm("t", value, forall=listed)
        if free:
            with pytest.raises(fv.ModelingError) as info:
                fv.Constraint("c", value <= 1)
            assert names_after(EXPRESSION_ONLY, info.value) == free


@pytest.mark.parametrize("seed", range(4))
def test_read_back_values_fit_as_built(seed):
    by_name, values = random_values(seed, count=300)
    read = 0
    for value, free, bound in values[::10]:
        if not free or free & bound:
            continue
        c = fv.Constraint("c", value <= 1, forall=[by_name[name] for name in sorted(free)])
        assert fv.is_same(fv.from_protobuf(fv.to_protobuf(c)), c)
        read += 1
    assert read


@pytest.mark.parametrize("seed", range(6))
def test_conditions_name_only_elements_declared_up_to_them(seed):
    """A long forall list whose conditions name elements met in a scattered
    order, some declared up to their entry and some after it, alone or
    beside one cell over many elements that every condition shares."""
    rng = random.Random(seed)
    elems = [fv.Element(f"d{k}", belong_to=N) for k in range(300)]
    order = elems[:]
    rng.shuffle(order)
    position = {e.name: k for k, e in enumerate(order)}
    in_shared = rng.sample(elems, 80)
    shared = fv.abs(sum((P[e] for e in in_shared[1:]), P[in_shared[0]]))
    shared_last = max(position[e.name] for e in in_shared)
    body = sum((x[e] for e in order[1:]), x[order[0]]) <= 1
    for trial in range(8):
        k = rng.randrange(1, len(order) - 1)
        named = rng.sample(order[: k + 1], min(k + 1, 5))
        late = trial % 2 == 1
        if late:
            named.append(order[rng.randrange(k + 1, len(order))])
        with_shared = trial % 4 >= 2
        cond = sum((P[e] for e in named[1:]), P[named[0]])
        cond = (cond + shared if with_shared else cond) >= 1
        forall = [(e, cond) if at == k else e for at, e in enumerate(order)]
        if not late and (not with_shared or shared_last <= k):
            fv.Constraint("c", body, forall=forall)
        else:
            with pytest.raises(TypeError, match="failed to create a forall list object"):
                fv.Constraint("c", body, forall=forall)


@pytest.mark.parametrize("depth", [3, 40, 300])
def test_nest_of_sums_whose_body_names_every_index(depth):
    """Each level of the nest takes its own index out of the many the body
    names: the nest leaves free only an element outside it."""
    idx = [fv.Element(f"i{k}", belong_to=N) for k in range(depth)]
    outside = fv.Element("o", belong_to=N)
    body = sum((P[e] for e in idx[1:]), P[idx[0]] + P[outside]) * x[0]
    for e in reversed(idx):
        body = fv.sum(e, body)
    c = fv.Constraint("c", body <= 1, forall=[outside])
    assert fv.is_same(fv.from_protobuf(fv.to_protobuf(c)), c)
    with pytest.raises(fv.ModelingError) as info:
        fv.Constraint("c", body <= 1, forall=[outside] + idx[::2])
    assert names_after(ALREADY, info.value) == {e.name for e in idx[::2]}
    with pytest.raises(fv.ModelingError) as info:
        fv.Constraint("c", body + x[idx[-1]] <= 1, forall=[outside])
    assert names_after(EXPRESSION_ONLY, info.value) == {idx[-1].name}


FORALL_ONLY = "Forall list contained elements not in expression or already associated with operators: "


@pytest.mark.parametrize("missing", [0, 63, 64, 100, 127])
def test_listed_element_beside_the_blocks_used_is_not_found(missing):
    """128 elements fill two blocks of 64 ids; an unused element listed in
    place of one of them takes the first id of the next block, which the
    free set must not answer from the bits of the block before it."""
    used = [fv.Element(f"u{k}", belong_to=N) for k in range(128)]
    unused = fv.Element("w", belong_to=N)
    value = sum((P[e] for e in used), x[0])
    listed = [e for k, e in enumerate(used) if k != missing] + [unused]
    with pytest.raises(fv.ModelingError) as info:
        fv.Constraint("c", value <= 1, forall=listed)
    assert str(info.value) == f"Invalid forall:\n{EXPRESSION_ONLY}u{missing}\n{FORALL_ONLY}w"
    fv.Constraint("c", value <= 1, forall=used)


@pytest.mark.parametrize("depth", [100, 200])
def test_condition_over_a_nest_that_binds_whole_blocks(depth):
    """A condition whose nest of sums binds every index it names, block
    after block, leaves free only the element listed before it; without
    its outermost sum, the first index is free too."""
    o, z = fv.Element("o", belong_to=N), fv.Element("z", belong_to=N)
    idx = [fv.Element(f"i{k}", belong_to=N) for k in range(depth)]
    body = sum((P[e] for e in idx), P[o])
    for e in reversed(idx[1:]):
        body = fv.sum(e, body)
    value = x[o] + x[z] <= 1
    c = fv.Constraint("c", value, forall=[o, (z, fv.sum(idx[0], body) >= 1)])
    assert fv.is_same(fv.from_protobuf(fv.to_protobuf(c)), c)
    with pytest.raises(TypeError, match="failed to create a forall list object"):
        fv.Constraint("c", value, forall=[o, (z, body >= 1)])


@pytest.mark.parametrize("count", [100, 300])
def test_condition_uniting_one_set_with_two_others(count):
    """Listed elements take ids in list order, so the sets of the three
    sums below interleave in every block: a condition uniting the first
    with the second, then with the third, leaves free all three, and the
    last element listed is not declared at the entry before it."""
    groups = [[fv.Element(f"{g}{k}", belong_to=N) for k in range(count)] for g in "ahg"]
    a, h, g = (fv.abs(sum((P[e] for e in grp[1:]), P[grp[0]])) for grp in groups)
    listed = [e for trio in zip(*groups) for e in trio]
    value = sum((x[e] for e in listed[1:]), x[listed[0]]) <= 1
    for cells, declared in [((a + h, a + g), len(listed)), ((a + h, a + h + 1), len(listed) - 1)]:
        cond = fv.abs(cells[0] + 1) + fv.abs(cells[1] + 2) >= 1
        at = declared - 1
        forall = [(e, cond) if k == at else e for k, e in enumerate(listed)]
        fv.Constraint("c", value, forall=forall)
        forall = [(e, cond) if k == at - 1 else e for k, e in enumerate(listed)]
        with pytest.raises(TypeError, match="failed to create a forall list object"):
            fv.Constraint("c", value, forall=forall)


def interleaved_sets(n):
    """The elements `[a_0, h_0, a_1, h_1, ...]` and a value whose n cells,
    each met twice, unite the sets of `A = abs(sum_k P[a_k])` and `H =
    abs(sum_k P[h_k])`, whose ids interleave in every block: the union of
    the two is kept at each branch of their tries."""
    a = [fv.Element(f"a{k}", belong_to=N) for k in range(n)]
    h = [fv.Element(f"h{k}", belong_to=N) for k in range(n)]
    listed = [e for pair in zip(a, h) for e in pair]
    first = fv.abs(sum((P[e] for e in listed[1:]), P[listed[0]]))
    big, other = (fv.abs(sum((P[e] for e in group[1:]), P[group[0]])) for group in (a, h))
    d = [fv.abs(big + other + m) for m in range(1, n + 1)]
    cells = sum(d[1:], d[0])
    return listed, first + fv.abs(cells) + fv.abs(cells + 1)


def in_a_child(call):
    """Runs `call` (a call of this module's) in an interpreter of its own,
    which reports a walk that gives no answer in two minutes (a few
    milliseconds do) instead of holding the run."""
    code = textwrap.dedent(f"""
        import faulthandler, sys
        import forvela  # an editable install's rebuild, before the clock starts
        faulthandler.dump_traceback_later(120, exit=True)
        sys.path.insert(0, {str(pathlib.Path(__file__).resolve().parent)!r})
        import {pathlib.Path(__file__).stem} as tests
        tests.{call}
    """)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr[-3000:]


def check_interleaved(n):
    listed, total = interleaved_sets(n)
    fv.Constraint("c", total <= x[0], forall=listed)
    with pytest.raises(fv.ModelingError) as info:
        fv.Constraint("c", total <= x[0], forall=listed[:-1])
    assert str(info.value) == f"Invalid forall:\n{EXPRESSION_ONLY}{listed[-1].name}"


def test_interleaved_sets_united_by_many_cells():
    """At 3,000 cells one walk keeps some ninety unions: the table of
    unions grows past its first size, and is never full when a lookup
    misses."""
    in_a_child("check_interleaved(3000)")


def test_one_set_united_with_many_others():
    """One set, `A = abs(sum_{k in 64-67, 128-131} P[e_k])`, united in
    turn with each of `H_j = abs(P[e(68 + j)] + P[e(132 + j)])`, in a cell
    met twice under reductions over H_j's two elements. The first term
    meets every element in order (binding those of the H's), so H_j's ids
    lie in the blocks 1 and 2 beside A's: each union is kept, by a pair
    that has A in it, and must be found by both its sets, or one H's union
    stands for another's and leaves its elements free."""
    count = 60
    listed = [fv.Element(f"e{k}", belong_to=N) for k in range(192)]
    in_a = [*range(64, 68), *range(128, 132)]
    in_h = {*range(68, 68 + count), *range(132, 132 + count)}
    a = fv.abs(sum(P[listed[k]] for k in in_a))
    order = sum(fv.sum(e, P[e]) if k in in_h else x[e] for k, e in enumerate(listed))
    d = []
    for j in range(count):
        g, h = listed[68 + j], listed[132 + j]
        inner = fv.abs(a + fv.abs(P[g] + P[h]))
        d.append(fv.sum(g, fv.sum(h, inner + inner)))
    cells = sum(d[1:], d[0])
    free = [e for k, e in enumerate(listed) if k not in in_h]
    fv.Constraint("c", order + fv.abs(cells) + fv.abs(cells + 1) <= 1, forall=free)
