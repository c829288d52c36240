"""How the checks and walks grow with the distinct cells of shared trees:
each family below is a few dozen cells a level, timed at sizes 1x to 100x
(where the nesting limit of about 6,000 levels allows), and its slope on
log-log axes (1 = linear in the distinct cells, 2 = quadratic), from the
first size to the last and over the last step.

    python bench/growth.py [--budget SECONDS]

The families (chains A, B, C are those of `element_chains` in
tests/protobuf_models.py):
- the reader on chain B (`i_k` over `(0, i_{k-1} + i_{k-2})`) with each range
  end a sum of 100 terms;
- elements that all share one name (`i_k` named `"i"`, over
  `(0, i_{k-1} + 1)`), through `Constraint` and `from_protobuf`;
- chains A (`e_k` over `P[e_{k-1}, e_{k-1}]`), B, and C (`j_k` over
  `(0, sum(j_{k-1}, j_{k-1}))`), through `from_protobuf`, `is_same` of two
  copies built apart, and `extract_variables`;
- 16 constraints over one chain A, read as one problem;
- nested shared cells `C_k = sum(j_k, C_{k-1} * v[j_k]) + 2 * C_{k-1} + x[e_k]`
  through `Constraint`;
- two sums built apart over one shared cell a level
  (`e = sum(j, e * v[j]) + sum(j, e * v[j])`) through `Constraint`;
- n cells meeting one shared cell: `T = abs(sum_k P[a_k] * sum(j_k, Q[a_k, j_k]))`
  over n free elements `a_k` (each with a bound `j_k`), and the cells
  `D_m = abs(T + m)`, m = 1..n, in `sum(D) <= x[0]` over the forall list of
  every `a_k`: through `Constraint`, `from_protobuf` of its bytes and
  `CustomPenaltyTerm` (of `sum(D) * x[0]`); with `abs(T + P[b_k])`, an element
  `b_k` of each cell's own, listed too; with each `a_k` over
  `(0, sum(j_k, P[j_k]))`, `T = abs(sum_k P[a_k])` and each cell met twice
  (`sum(D) + abs(sum(D))`); and with the pairs `abs(D_k * D_{k+1})`, all
  through `Constraint`;
- a chain `i_k` over `(0, sum(j_k, prod(h_k, j_k + h_k + i_{k-2})))`, `h_k`
  over `(0, i_{k-1})`, every `i_k` listed, through `Constraint` of
  `x[i_last] <= 1`;
- n nested sums `sum(i_1, sum(i_2, ... sum(i_n, P[i_1] + ... + P[i_n])))`
  through `Constraint`;
- n elements of one name `"i"`, the k-th over `(0, N + v_k)`, where v_k is
  one NaN, a NaN of payload k, one finite value or a finite value of its
  own: through `Constraint` of `sum_k x[e_k] <= 1` over the forall list of
  the distinct elements (one, or all n), and through `from_protobuf` of
  `sum_k sum(e_k, x[e_k]) <= 1`, its sets written distinct and then
  rewritten in the bytes (`one_name_rewritten` in tests/protobuf_models.py);
  and where v_k is the integer 2**62 + k (1,024 of which round to one
  double), through `Constraint` and `from_protobuf` of its bytes;
- n cells uniting two shared sets whose ids interleave: over the forall
  list `[a_1, h_1, a_2, h_2, ...]`, `abs(sum of P over that list)` met
  first, then the cells `abs(A + H + m)`, m = 1..n, each met twice, with
  `A = abs(sum_k P[a_k])` and `H = abs(sum_k P[h_k])`: through `Constraint`
  and `from_protobuf` of its bytes; and a chain of cells `S_k = abs(S_{k-1}
  + P[h_k])` from `S_0 = A`, each met in `abs(S_{k-1} + S_k)` twice (a large
  set united with the set one element larger), through `Constraint`.

A size whose run would take longer than the budget (default 5 s), judged
from the sizes before it, is skipped, and the table says so; the slope is
over the sizes run.
"""
import argparse
import functools
import pathlib
import sys
import time

import forvela as fv
from timing import best, slope

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from protobuf_models import element_chains, one_name_rewritten, quiet_nan, wide_sum_sets  # noqa: E402

N = fv.Placeholder("N")
V = fv.Placeholder("v", ndim=1)
X = fv.BinaryVar("x", shape=[N])
P = fv.Placeholder("P", ndim=1)
Q = fv.Placeholder("Q", ndim=2)

CHAINS = {"A": "subscript sets", "B": "sum sets", "C": "reduction sets"}


@functools.lru_cache(maxsize=1)
def chain_pair(name, links):
    """Two copies of one chain, built apart."""
    return element_chains(links, [name])[name], element_chains(links, [name])[name]


def same_name_elements(n):
    i = [fv.Element("i", belong_to=(0, N))]
    for _ in range(1, n):
        i.append(fv.Element("i", belong_to=(0, i[-1] + 1)))
    return i


def over_listed(elements):
    return lambda: fv.Constraint("c", X[elements[-1]] <= 1, forall=elements)


def nested_shared_cells(n):
    es = [fv.Element(f"e{k}", belong_to=(0, N)) for k in range(n)]
    c = X[0]
    for k in range(n):
        j = fv.Element(f"j{k}", belong_to=(0, N))
        c = fv.sum(j, c * V[j]) + 2 * c + X[es[k]]
    return lambda: fv.Constraint("c", c <= 1, forall=es)


def two_sums_a_level(n):
    e = X[0] + N
    for k in range(n):
        j = fv.Element(f"j{k}", belong_to=N)
        e = fv.sum(j, e * V[j]) + fv.sum(j, e * V[j])
    return lambda: fv.Constraint("c", e <= 1)


def meeting_cells(n, own=False, bounded=False, twice=False, pairs=False):
    """The cells `D_m = abs(T + m)` (m = 1..n) that all meet one shared cell
    `T`, the absolute value of a sum of n terms over free elements `a_k`,
    and what a constraint or penalty term over them lists and holds.

    T is the sum of `P[a_k] * sum(j_k, Q[a_k, j_k])`, or of `P[a_k]` with
    `bounded`, where `a_k` ranges over `(0, sum(j_k, P[j_k]))`; with `own`,
    each cell adds `P[b_k]` of an element `b_k` of its own instead of m.
    The expression is the sum of the cells, that sum's absolute value added
    with `twice`, or the sum of `abs(D_k * D_{k+1})` with `pairs`."""
    a, b, terms = [], [], []
    for k in range(n):
        j = fv.Element(f"j{k}", belong_to=N)
        if bounded:
            a.append(fv.Element(f"a{k}", belong_to=(0, fv.sum(j, P[j]))))
            terms.append(P[a[k]])
        else:
            a.append(fv.Element(f"a{k}", belong_to=N))
            terms.append(P[a[k]] * fv.sum(j, Q[a[k], j]))
    t = fv.abs(sum(terms[1:], terms[0]))
    if own:
        b = [fv.Element(f"b{k}", belong_to=N) for k in range(n)]
        d = [fv.abs(t + P[e]) for e in b]
    else:
        d = [fv.abs(t + m) for m in range(1, n + 1)]
    if pairs:
        d = [fv.abs(d[k] * d[k + 1]) for k in range(n - 1)]
    total = sum(d[1:], d[0])
    if twice:
        total = total + fv.abs(total)
    return a + b, total


def meeting_constraint(**shape):
    def prepare(n):
        listed, total = meeting_cells(n, **shape)
        return lambda: fv.Constraint("c", total <= X[0], forall=listed)

    return prepare


def meeting_penalty(n):
    listed, total = meeting_cells(n)
    return lambda: fv.CustomPenaltyTerm("t", total * X[0], forall=listed)


def product_chain(n):
    """`i_k` over `(0, sum(j_k, prod(h_k, j_k + h_k + i_{k-2})))`, `h_k` over
    `(0, i_{k-1})`, every `i_k` listed (N stands for `i_{-1}`, `i_{-2}`)."""
    i = []
    for k in range(n):
        before = i[k - 1] if k >= 1 else N
        two_before = i[k - 2] if k >= 2 else N
        j = fv.Element(f"j{k}", belong_to=N)
        h = fv.Element(f"h{k}", belong_to=(0, before))
        i.append(fv.Element(f"i{k}", belong_to=(0, fv.sum(j, fv.prod(h, j + h + two_before)))))
    return lambda: fv.Constraint("c", X[i[-1]] <= 1, forall=i)


def nested_sums(n):
    """`sum(i_1, sum(i_2, ... sum(i_n, P[i_1] + ... + P[i_n])))`."""
    i = [fv.Element(f"i{k}", belong_to=N) for k in range(n)]
    body = sum((P[e] for e in i[1:]), P[i[0]])
    for e in reversed(i):
        body = fv.sum(e, body)
    return lambda: fv.Constraint("c", body <= X[0])


# The ends v_k of the sets of n elements of one name, and whether they are
# all alike (so the elements are one).
ONE_NAME_ENDS = {
    "one NaN": (lambda k: quiet_nan(), True),
    "NaNs of n payloads": (lambda k: quiet_nan(k + 1), False),
    "one finite value": (lambda k: 3.5, True),
    "n finite values": (lambda k: k + 3.5, False),
}


def one_name_listed(end_of, alike):
    def prepare(n):
        e = [fv.Element("i", belong_to=(0, N + end_of(k))) for k in range(n)]
        total = sum(X[a] for a in e)
        listed = e[:1] if alike else e
        return lambda: fv.Constraint("c", total <= 1, forall=listed)

    return prepare


def interleaved_sets(n, chain=False):
    """The elements `[a_1, h_1, a_2, h_2, ...]` and an expression whose
    cells unite the sets of `A = abs(sum_k P[a_k])` and `H = abs(sum_k
    P[h_k])`, or, with `chain`, those of `S_{k-1}` and `S_k = abs(S_{k-1} +
    P[h_k])` (`S_0 = A`); the ids of the a's and h's interleave, as the sum
    of P over the list is met first. Each cell is met twice."""
    a = [fv.Element(f"a{k}", belong_to=N) for k in range(n)]
    h = [fv.Element(f"h{k}", belong_to=N) for k in range(n)]
    listed = [e for pair in zip(a, h) for e in pair]
    first = fv.abs(sum((P[e] for e in listed[1:]), P[listed[0]]))
    big = fv.abs(sum((P[e] for e in a[1:]), P[a[0]]))
    if chain:
        s = [big]
        for e in h:
            s.append(fv.abs(s[-1] + P[e]))
        d = [fv.abs(s[k] + s[k + 1]) for k in range(n)]
    else:
        other = fv.abs(sum((P[e] for e in h[1:]), P[h[0]]))
        d = [fv.abs(big + other + m) for m in range(1, n + 1)]
    cells = sum(d[1:], d[0])
    return listed, first + fv.abs(cells) + fv.abs(cells + 1)


def interleaved_constraint(chain=False):
    def prepare(n):
        listed, total = interleaved_sets(n, chain)
        return lambda: fv.Constraint("c", total <= X[0], forall=listed)

    return prepare


def one_name_read(end_of):
    def prepare(n):
        data = one_name_rewritten(n, end_of, listed=False)
        return lambda: fv.from_protobuf(data)

    return prepare


def one_name_big_integers(n):
    """n elements of one name over `(0, N + 2**62 + k)` (integers that
    round, 1,024 at a time, to one double) and the sum of x over them."""
    e = [fv.Element("i", belong_to=(0, N + (2**62 + k))) for k in range(n)]
    return e, sum(X[a] for a in e)


def one_name_big_integers_listed(n):
    e, total = one_name_big_integers(n)
    return lambda: fv.Constraint("c", total <= 1, forall=e)


def one_name_families():
    sizes = [1000, 2000, 4000, 8000]
    yield ("Constraint, n elements of one name over sets ending in integers past 2**62", "elements", sizes,
           one_name_big_integers_listed)
    yield ("from_protobuf, n elements of one name over sets ending in integers past 2**62", "elements", sizes,
           reading(lambda n: one_name_big_integers_listed(n)()))
    for label, (end_of, alike) in ONE_NAME_ENDS.items():
        yield f"Constraint, n elements of one name over sets ending in {label}", "elements", sizes, \
            one_name_listed(end_of, alike)
    for label, (end_of, _) in ONE_NAME_ENDS.items():
        yield f"from_protobuf, n elements of one name over sets ending in {label}", "elements", sizes, \
            one_name_read(end_of)


def reading(make):
    """The read of what `make(n)` builds, written."""
    def prepare(n):
        data = fv.to_protobuf(make(n))
        return lambda: fv.from_protobuf(data)

    return prepare


def sixteen_constraints(links):
    c, _ = chain_pair(CHAINS["A"], links)
    listed = [e for e, _ in c.forall]
    p = fv.Problem("p")
    for k in range(16):
        p += fv.Constraint(f"c{k}", c.left <= k + 1, forall=listed)
    return p


def read_chain(name):
    return reading(lambda n: chain_pair(name, n)[0])


def compare_chains(name):
    def prepare(n):
        a, b = chain_pair(name, n)
        return lambda: fv.is_same(a, b)

    return prepare


def extract_from_chain(name):
    def prepare(n):
        c, _ = chain_pair(name, n)
        return lambda: fv.extract_variables(c)

    return prepare


def chain_families():
    for tool, prepare in [("from_protobuf", read_chain), ("is_same of two built apart", compare_chains),
                          ("extract_variables", extract_from_chain)]:
        for letter, name in CHAINS.items():
            yield f"{tool}, chain {letter}", "links", [20, 60, 200, 600, 1200, 2000], prepare(name)


def families():
    """(label, unit of size, sizes, prepare): prepare(n) builds the input of
    size n and returns the call to time."""
    yield ("from_protobuf, chain B with range ends of 100 terms", "elements", [10, 30, 100, 300, 1000],
           reading(wide_sum_sets))
    yield ("Constraint, elements sharing one name", "elements", [10, 30, 100, 300, 1000],
           lambda n: over_listed(same_name_elements(n)))
    yield ("from_protobuf, elements sharing one name", "elements", [10, 30, 100, 300, 1000],
           reading(lambda n: over_listed(same_name_elements(n))()))
    yield from one_name_families()
    yield from chain_families()
    yield ("from_protobuf, 16 constraints over one chain A", "links", [10, 30, 100, 300, 1000],
           reading(sixteen_constraints))
    yield ("Constraint, nested shared cells", "levels", [14, 44, 140, 440, 1400], nested_shared_cells)
    yield ("Constraint, two sums built apart a level", "levels", [10, 30, 100, 300, 1000], two_sums_a_level)
    yield from element_usage_families()


def element_usage_families():
    """Cells met many times by the walk for the elements a check finds."""
    sizes = [40, 120, 400, 1200, 4000]
    yield "Constraint, n cells meeting one shared cell", "cells", sizes, meeting_constraint()
    yield ("from_protobuf, n cells meeting one shared cell", "cells", sizes,
           reading(lambda n: meeting_constraint()(n)()))
    yield "CustomPenaltyTerm, n cells meeting one shared cell", "cells", sizes, meeting_penalty
    yield ("Constraint, n cells meeting one shared cell, an element each", "cells", sizes,
           meeting_constraint(own=True))
    yield ("Constraint, n cells meeting one shared cell over bounded elements, each met twice", "cells", sizes,
           meeting_constraint(bounded=True, twice=True))
    yield ("Constraint, n - 1 pairs of cells meeting one shared cell", "cells", sizes,
           meeting_constraint(pairs=True))
    yield "Constraint, chain of products over the last two links", "links", [12, 36, 120, 400, 1200], product_chain
    yield "Constraint, nested sums naming every index", "levels", [40, 120, 400, 1200, 4000], nested_sums
    yield from interleaved_families()


def interleaved_families():
    """Cells uniting the same two large sets, whose ids interleave."""
    sizes = [500, 2000, 8000, 32000]
    yield ("Constraint, n cells uniting two shared sets whose ids interleave", "cells", sizes,
           interleaved_constraint())
    yield ("from_protobuf, n cells uniting two shared sets whose ids interleave", "cells", sizes,
           reading(lambda n: interleaved_constraint()(n)()))
    yield ("Constraint, chain of cells uniting a set with the set one element larger", "links",
           [40, 120, 400, 1200, 4000], interleaved_constraint(chain=True))


def timed(fn):
    """One run, then the best of a few more where a run is short."""
    start = time.perf_counter()
    fn()
    first = time.perf_counter() - start
    if first < 0.05:
        return min(first, best(fn, repeat=5))
    if first < 0.5:
        return min(first, best(fn, repeat=2))
    return first


def run_family(sizes, prepare, budget):
    """[(size, seconds)] of the sizes run, and why the rest were not."""
    points = []
    for k, n in enumerate(sizes):
        if points:
            # The next run's time at the slope so far (2 from one point).
            grow = slope(points) if len(points) > 1 else 2.0
            last_n, last_t = points[-1]
            if last_t * (n / last_n) ** max(grow, 1.0) > budget:
                return points, f"{', '.join(map(str, sizes[k:]))} skipped (over {budget:g} s)"
        try:
            points.append((n, timed(prepare(n))))
        except RecursionError:
            return points, f"{n}: past the nesting limit"
        finally:
            chain_pair.cache_clear()
    return points, ""


def seconds(t):
    return f"{t * 1e3:.3g} ms" if t < 1 else f"{t:.3g} s"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--budget", type=float, default=5.0, help="longest run of one size, in seconds")
    parser.add_argument("--only", default="", help="run only the families whose label holds this text")
    args = parser.parse_args()
    print(f"Time of one call at each size (best of a few where short); sizes that would take over "
          f"{args.budget:g} s are skipped. Slope: log time / log size (1 = linear), from the\n"
          "first size to the last run, and over the last step alone, where a constant cost weighs least.\n")
    print("| family | size | times | slope | last step |")
    print("|---|---|---|---|---|")
    for label, unit, sizes, prepare in families():
        if args.only not in label:
            continue
        points, rest = run_family(sizes, prepare, args.budget)
        times = "; ".join(filter(None, [", ".join(f"{n}: {seconds(t)}" for n, t in points), rest]))
        grow = f"{slope(points):.2f}" if len(points) > 1 else "-"
        last = f"{slope(points[-2:]):.2f}" if len(points) > 1 else "-"
        print(f"| {label} | {unit} | {times} | {grow} | {last} |", flush=True)


if __name__ == "__main__":
    main()
