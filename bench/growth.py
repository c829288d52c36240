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
  (`e = sum(j, e * v[j]) + sum(j, e * v[j])`) through `Constraint`.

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
from protobuf_models import element_chains, wide_sum_sets  # noqa: E402

N = fv.Placeholder("N")
V = fv.Placeholder("v", ndim=1)
X = fv.BinaryVar("x", shape=[N])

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
    yield from chain_families()
    yield ("from_protobuf, 16 constraints over one chain A", "links", [10, 30, 100, 300, 1000],
           reading(sixteen_constraints))
    yield ("Constraint, nested shared cells", "levels", [14, 44, 140, 440, 1400], nested_shared_cells)
    yield ("Constraint, two sums built apart a level", "levels", [10, 30, 100, 300, 1000], two_sums_a_level)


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
    args = parser.parse_args()
    print(f"Time of one call at each size (best of a few where short); sizes that would take over "
          f"{args.budget:g} s are skipped. Slope: log time / log size (1 = linear), from the\n"
          "first size to the last run, and over the last step alone, where a constant cost weighs least.\n")
    print("| family | size | times | slope | last step |")
    print("|---|---|---|---|---|")
    for label, unit, sizes, prepare in families():
        points, rest = run_family(sizes, prepare, args.budget)
        times = "; ".join(filter(None, [", ".join(f"{n}: {seconds(t)}" for n, t in points), rest]))
        grow = f"{slope(points):.2f}" if len(points) > 1 else "-"
        last = f"{slope(points[-2:]):.2f}" if len(points) > 1 else "-"
        print(f"| {label} | {unit} | {times} | {grow} | {last} |", flush=True)


if __name__ == "__main__":
    main()
