"""to_protobuf and from_protobuf beside Google's protobuf runtime (upb) parsing
and serializing the same bytes with the same schema.

Run with `python bench/protobuf.py [--rounds R]` (needs `protobuf` and
`grpcio-tools`, which compiles src/protobuf/forvela.proto for the runtime).

The models:
- explicit, 1,250 / 12,500 / 125,000 terms: one long objective of
  `w[k] * x[k] + c[k, k + 1] * y[k]`, of about 10^4 to 10^6 nodes, with a
  symbolic constraint, a forall constraint and a penalty term;
- explicit quadratic: float coefficients, quadratic terms and 200
  constraints of 20 terms each;
- many small constraints: 10,000 constraints `x[k] + y[k] <= w[k]`;
- symbolic, 2,000 sums: an objective of 2,000 conditional sums over an
  element, `sum((j, j != k), c[k, j] * x[j]) * x[k]`;
- facility location and TSP: the whole model written with elements, sums,
  conditions and forall lists (a few kilobytes).

Every model's four sides are timed in each of R rounds, one model after
another, so the machine's drift falls on both sides of a ratio alike. A
time is the best of as many calls as about 0.1 s holds. The table gives the
median rate of each side, and the ratio of forvela's rate to upb's
(1 = the same speed): its median over the rounds, and its range.
"""
import argparse
import importlib
import pathlib
import statistics
import sys
import tempfile
import time

import forvela as fv
from timing import slope


def explicit(n):
    N = fv.Placeholder("N")
    w = fv.Placeholder("w", ndim=1)
    c = fv.Placeholder("c", ndim=2)
    x = fv.BinaryVar("x", shape=[N])
    y = fv.IntegerVar("y", shape=[N], lower_bound=0, upper_bound=w)
    i = fv.Element("i", belong_to=(0, N))
    objective = 0
    for k in range(n):
        objective = objective + w[k] * x[k] + c[k, k + 1] * y[k]
    p = fv.Problem("bench", sense=fv.ProblemSense.MAXIMIZE)
    p += objective
    p += fv.Constraint("capacity", fv.sum(i, w[i] * x[i]) <= N)
    p += fv.Constraint("link", x[i] <= y[i], forall=[i])
    p += fv.CustomPenaltyTerm("one", (fv.sum(i, x[i]) - 1) ** 2)
    return p


def explicit_quadratic():
    N = fv.Placeholder("N")
    x = fv.ContinuousVar("x", shape=[N], lower_bound=0, upper_bound=1)
    p = fv.Problem("quadratic")
    objective = 0
    for k in range(2_000):
        objective = objective + (0.5 + k / 7) * x[k] * x[(k * 31) % 2_000] - 1.25 * x[k]
    p += objective
    for r in range(200):
        row = 0
        for k in range(20):
            row = row + (1.5 + k / 3) * x[(r * 20 + k) % 2_000]
        p += fv.Constraint(f"row{r}", row <= 10.5)
    return p


def many_constraints():
    N = fv.Placeholder("N")
    w = fv.Placeholder("w", ndim=1)
    x = fv.BinaryVar("x", shape=[N])
    y = fv.BinaryVar("y", shape=[N])
    i = fv.Element("i", belong_to=(0, N))
    p = fv.Problem("many")
    p += fv.sum(i, w[i] * x[i])
    for k in range(10_000):
        p += fv.Constraint(f"c{k}", x[k] + y[k] <= w[k])
    return p


def symbolic_sums():
    N = fv.Placeholder("N")
    c = fv.Placeholder("c", ndim=2)
    x = fv.BinaryVar("x", shape=[N])
    j = fv.Element("j", belong_to=(0, N))
    objective = 0
    for k in range(2_000):
        objective = objective + fv.sum((j, j != k), c[k, j] * x[j]) * x[k]
    p = fv.Problem("symbolic sums")
    p += objective
    return p


def facility_location():
    f = fv.Placeholder("f", ndim=1)
    c = fv.Placeholder("c", ndim=2)
    d = fv.Placeholder("d", ndim=1)
    q = fv.Placeholder("q", ndim=1)
    M = f.len_at(0, latex="M")
    N = d.len_at(0, latex="N")
    i = fv.Element("i", belong_to=(0, M))
    j = fv.Element("j", belong_to=(0, N))
    y = fv.BinaryVar("y", shape=[M])
    x = fv.ContinuousVar("x", shape=[M, N], lower_bound=0, upper_bound=1)
    p = fv.Problem("facility location")
    p += fv.sum(i, f[i] * y[i]) + fv.sum([i, j], c[i, j] * d[j] * x[i, j])
    p += fv.Constraint("demand", fv.sum(i, x[i, j]) == 1, forall=j)
    p += fv.Constraint("open", x[i, j] <= y[i], forall=[i, j])
    p += fv.Constraint("capacity", fv.sum(j, d[j] * x[i, j]) <= q[i] * y[i], forall=i)
    p += fv.Constraint("some", fv.sum((i, q[i] > 0), y[i]) >= 1)
    return p


def tsp():
    d = fv.Placeholder("d", ndim=2)
    n = fv.Placeholder("n")
    t = fv.Element("t", belong_to=(0, n))
    a = fv.Element("a", belong_to=(0, n))
    b = fv.Element("b", belong_to=(0, n))
    y = fv.BinaryVar("y", shape=[n, n])
    p = fv.Problem("tsp")
    p += fv.sum([a, (b, b != a), t], d[a, b] * y[t, a] * y[(t + 1) % n, b])
    p += fv.Constraint("one city", fv.sum(a, y[t, a]) == 1, forall=t)
    p += fv.Constraint("one time", fv.sum(t, y[t, a]) == 1, forall=[a])
    p += fv.CustomPenaltyTerm("one city penalty", (fv.sum(a, y[t, a]) - 1) ** 2, forall=t)
    return p


MODELS = [
    ("explicit, 1,250 terms", lambda: explicit(1_250)),
    ("explicit, 12,500 terms", lambda: explicit(12_500)),
    ("explicit, 125,000 terms", lambda: explicit(125_000)),
    ("explicit quadratic", explicit_quadratic),
    ("many small constraints", many_constraints),
    ("symbolic, 2,000 sums", symbolic_sums),
    ("facility location", facility_location),
    ("TSP", tsp),
]


def oracle():
    from grpc_tools import protoc

    schema = pathlib.Path(__file__).resolve().parent.parent / "src" / "protobuf"
    out = tempfile.mkdtemp()
    assert protoc.main(["protoc", f"-I{schema}", f"--python_out={out}", str(schema / "forvela.proto")]) == 0
    sys.path.insert(0, out)
    return importlib.import_module("forvela_pb2")


def best_time(fn, budget=0.1):
    """The best time of one call among as many calls as `budget` seconds hold
    (at least two)."""
    best = float("inf")
    spent = 0.0
    calls = 0
    while calls < 2 or spent < budget:
        start = time.perf_counter()
        fn()
        t = time.perf_counter() - start
        best = min(best, t)
        spent += t
        calls += 1
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    pb2 = oracle()
    from google.protobuf.internal import api_implementation

    print(f"protobuf runtime: {api_implementation.Type()}, {args.rounds} rounds\n")
    cases = []
    for name, make in MODELS:
        p = make()
        data = fv.to_protobuf(p)
        h = pb2.Header()
        h.ParseFromString(data)
        cases.append((name, p, data, h))

    times = {name: {side: [] for side in ("to", "from", "ser", "parse")} for name, *_ in cases}
    for _ in range(args.rounds):
        for name, p, data, h in cases:
            t = times[name]
            t["to"].append(best_time(lambda: fv.to_protobuf(p)))
            t["from"].append(best_time(lambda: fv.from_protobuf(data)))
            t["ser"].append(best_time(lambda: h.SerializeToString()))
            t["parse"].append(best_time(lambda: pb2.Header().ParseFromString(data)))

    def rate(size, seconds):
        return size / 1e6 / statistics.median(seconds)

    def ratio_range(ours, peers):
        ratios = sorted(peer / our for our, peer in zip(ours, peers))
        return f"{statistics.median(ratios):.2f} ({ratios[0]:.2f}-{ratios[-1]:.2f})"

    header = (f"| {'model':<24} | {'bytes':>9} | {'to MB/s':>8} | {'upb ser':>8} | {'to / upb':>17} "
              f"| {'from MB/s':>9} | {'upb parse':>9} | {'from / upb':>17} |")
    print(header)
    print("|" + "|".join("-" * len(cell) for cell in header.split("|")[1:-1]) + "|")
    for name, _, data, _ in cases:
        t = times[name]
        size = len(data)
        print(f"| {name:<24} | {size:>9} | {rate(size, t['to']):>8.1f} | {rate(size, t['ser']):>8.1f} "
              f"| {ratio_range(t['to'], t['ser']):>17} | {rate(size, t['from']):>9.1f} "
              f"| {rate(size, t['parse']):>9.1f} | {ratio_range(t['from'], t['parse']):>17} |")

    print("\nGrowth with the explicit model's size (slope of time over bytes, 1 = linear):")
    explicit_cases = [(len(data), name) for name, _, data, _ in cases if name.startswith("explicit,")]
    for side, label in (("to", "to_protobuf"), ("from", "from_protobuf")):
        points = [(size, min(times[name][side])) for size, name in explicit_cases]
        print(f"  {label}: {slope(points):.2f}")


if __name__ == "__main__":
    main()
