"""Model objects shared by the protobuf tests: every node kind, every
decision-variable kind and every set an element can have (no LaTeX texts or
descriptions, which the format does not carry), and random trees as the
builders and replace make them."""
import random
import re
import struct

import forvela as fv


def build():
    N = fv.Placeholder("N")
    a = fv.Placeholder("a", ndim=2)
    w = fv.Placeholder("w", ndim=1)
    i = fv.Element("i", belong_to=(0, N))
    j = fv.Element("j", belong_to=(1, N + 1))
    k = fv.Element("k", belong_to=w)
    m = fv.Element("m", belong_to=a[i])
    e3 = fv.Element("e3", belong_to=5)
    x = fv.BinaryVar("x", shape=[N, N])
    y = fv.IntegerVar("y", lower_bound=0, upper_bound=N)
    z = fv.ContinuousVar("z", shape=[N], lower_bound=a[0], upper_bound=3.5)
    s = fv.SemiIntegerVar("s", shape=[N], lower_bound=w, upper_bound=w)
    c = fv.SemiContinuousVar("c", lower_bound=-1.5, upper_bound=2)
    L = w.len_at(0)
    f = [fv.Element(f"f{n}", belong_to=(0, N)) for n in range(5)]
    x5 = fv.BinaryVar("x5", shape=[N] * 5)

    exprs = {
        "int": fv.NumberLit(7),
        "negative int": fv.NumberLit(-(2**63)),
        "float": fv.NumberLit(-0.0),
        "nan-free float": fv.NumberLit(1e300),
        "placeholder": N,
        "element": i,
        "array length": L,
        "array length of subscript": a[i].len_at(0),
        "binary var": fv.BinaryVar("b"),
        "integer var": y,
        "semi continuous": c,
        "subscript": x[i, j],
        "subscript of element": m,
        "nested subscript": a[i][j],
        "bounds by subscript": z[i] + s[k],
        "unary": fv.abs(N) + fv.ceil(N) + fv.floor(N) + fv.ln(N) + fv.log2(N) + fv.log10(N),
        "pow and mod": y ** 2 + (N % 3) + 2 ** N,
        "sum and product": fv.sum(i, x[i, i] * a[i, i]) * fv.prod(j, N - j),
        "min and max": fv.min(N, 1, a[0, 1]) + fv.max(N, 2),
        "conditional sum": fv.sum([i, (j, (j != i) & (j < N) | (i >= 2) ^ (j == 3))], x[i, j]),
        "conditions read out of order": fv.sum([(i, i != 0), (j, j != i)], x[i, j]),
        "element over element": fv.sum([k, (m, m > 0)], a[k, m]),
        "scalar element set": fv.sum(e3, e3),
        "division": y / N - 1.5,
        "shared leaves": x[i, j] + x[i, j] * x[i, j],
    }
    conditions = {
        "eq": y == 1,
        "ne": N != y,
        "lt": y < N,
        "le": y <= N,
        "gt": y > N,
        "ge": y >= 1,
        "and": (y == 1) & (N > 2),
        "or": (y == 1) | (N > 2),
        "xor": (y == 1) ^ (N > 2),
    }
    constraints = {
        "plain": fv.Constraint("plain", y <= N),
        "forall": fv.Constraint("forall", fv.sum(j, x[i, j]) == 1, forall=[i]),
        "conditional forall": fv.Constraint(
            "conditional forall", x[i, j] >= 0, forall=[i, (j, j != i)]
        ),
        "empty name": fv.Constraint("", z[i] <= a[i, i], forall=i),
        "five forall indices": fv.Constraint("five forall indices", x5[tuple(f)] <= 1, forall=f),
    }
    terms = {
        "square": fv.CustomPenaltyTerm("square", (fv.sum(i, x[i, i]) - 1) ** 2),
        "forall": fv.CustomPenaltyTerm("forall", (x[i, j] - 2) ** 2, forall=[i, (j, j != i)]),
    }
    problem = fv.Problem("tsp", sense=fv.ProblemSense.MAXIMIZE)
    problem += fv.sum([i, j], a[i, j] * x[i, j]) + y
    for name in ("c2", "c10", "forall"):
        problem += fv.Constraint(name, fv.sum(j, x[i, j]) <= 1, forall=[i])
    problem += fv.Constraint("", y >= 0)
    for t in terms.values():
        problem += t
    return dict(exprs=exprs, conditions=conditions, constraints=constraints, terms=terms,
                problem=problem, x=x, y=y, N=N, i=i, j=j, a=a)


def leaves_to(values):
    """A replacer that turns the named placeholders and variables into the
    given values."""
    def replacer(node):
        name = getattr(node, "name", None)
        return values[name] if name in values and not isinstance(node, fv.Element) else node

    return replacer


class TreeMaker:
    """Random expressions and conditions made by the builders and replace
    alone: arithmetic of every kind over literals, placeholders, elements,
    subscripts and decision variables, reductions, comparisons and logical
    operators, and replacements of leaves by literals or other trees."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        N, Mp = fv.Placeholder("N"), fv.Placeholder("M")
        a, w = fv.Placeholder("a", ndim=2), fv.Placeholder("w", ndim=1)
        self.i, self.j = fv.Element("i", belong_to=(0, N)), fv.Element("j", belong_to=(1, N + 1))
        x = fv.IntegerVar("x", lower_bound=0, upper_bound=N)
        y = fv.BinaryVar("y")
        z = fv.ContinuousVar("z", shape=[N], lower_bound=0, upper_bound=w)
        self.numbers = [0, 1, -1, 2, -3, 0.5, 2.0, -0.0, 1.5, 10**12]
        self.leaves = [N, Mp, self.i, self.j, x, y, w[self.i], a[self.i, self.j], z[self.j], w.len_at(0)]

    def leaf(self):
        if self.rng.random() < 0.3:
            return fv.NumberLit(self.rng.choice(self.numbers))
        return self.rng.choice(self.leaves)

    def condition(self, depth):
        rng = self.rng
        if depth == 0 or rng.random() < 0.6:
            op = rng.choice(["==", "!=", "<", "<=", ">", ">="])
            left, right = self.expression(depth - 1), self.expression(depth - 1)
            return {"==": left == right, "!=": left != right, "<": left < right, "<=": left <= right,
                    ">": left > right, ">=": left >= right}[op]
        a, b = self.condition(depth - 1), self.condition(depth - 1)
        return rng.choice([a & b, a | b, a ^ b])

    def replaced(self, e, depth):
        # Literals first or in the middle of a sum or product, several
        # literals in one: what replace keeps as it stands. No literal zero,
        # from which the builders can make a sum without terms.
        names = ["N", "M", "x", "y"]
        values = {n: fv.NumberLit(self.rng.choice([1, -1, 2, 9, 0.5, -2.5])) for n in names
                  if self.rng.random() < 0.5}
        if self.rng.random() < 0.3:
            values[self.rng.choice(names)] = self.expression(depth - 1)
        return fv.replace(e, leaves_to(values))

    def expression(self, depth):
        rng = self.rng
        if depth <= 0 or rng.random() < 0.2:
            return self.leaf()
        a, b = self.expression(depth - 1), self.expression(depth - 1)
        steps = [
            lambda: a + b, lambda: a - b, lambda: a * b, lambda: a / b, lambda: -a,
            lambda: a ** b, lambda: a % b, lambda: fv.abs(a), lambda: fv.floor(a), lambda: fv.log2(a),
            lambda: fv.min(a, b, self.leaf()), lambda: fv.max(a, b),
            lambda: fv.sum(self.i, a), lambda: fv.prod(self.j, a + b),
            lambda: fv.sum([self.i, (self.j, self.condition(depth - 1))], a),
            lambda: self.replaced(a + b * self.leaf(), depth),
            lambda: self.replaced(self.leaf() * a - b, depth),
        ]
        try:
            return rng.choice(steps)()
        except (fv.ModelingError, ZeroDivisionError, ValueError, TypeError):
            return a

    def tree(self):
        try:
            if self.rng.random() < 0.15:
                return self.condition(3)
            return self.expression(self.rng.randint(1, 6))
        except (fv.ModelingError, ZeroDivisionError, ValueError, TypeError):
            return self.leaf()


def element_chains(links, names=None):
    """Constraints over elements whose sets name earlier elements, each a few
    dozen cells that stand for about 2**links paths: `e_k` over
    `P[e_{k-1}, e_{k-1}]`; `i_k` over `(0, i_{k-1} + i_{k-2})` (Fibonacci
    growth, so it takes more links); `j_k` over `(0, e)` with
    `e = sum(j_{k-1}, j_{k-1})`, and the same with the set `T[e]`; and at each
    level `e = sum(j, e * v[j]) + sum(j, e * v[j])`, two sums built apart over
    one shared `e`. `names` picks some of them (default: all)."""
    N = fv.Placeholder("N")
    P = fv.Placeholder("P", ndim=3)
    T = fv.Placeholder("T", ndim=1)
    v = fv.Placeholder("v", ndim=1)
    x = fv.BinaryVar("x", shape=[N])

    def subscript_sets():
        e = [fv.Element("e0", belong_to=(0, 5))]
        for k in range(1, links + 1):
            e.append(fv.Element(f"e{k}", belong_to=P[e[-1], e[-1]]))
        return fv.Constraint("c", x[e[-1]] <= 1, forall=e)

    def sum_sets():
        i = [fv.Element("i0", belong_to=(0, 3)), fv.Element("i1", belong_to=(0, 4))]
        for k in range(2, links * 3 // 2):
            i.append(fv.Element(f"i{k}", belong_to=(0, i[-1] + i[-2])))
        return fv.Constraint("c", x[i[-1]] <= 1, forall=i)

    def sums(set_of):
        total, js = N, []
        for k in range(links):
            js.append(fv.Element(f"j{k}", belong_to=set_of(total)))
            total = fv.sum(js[-1], js[-1])
        return fv.Constraint("c", x[0] + total <= 1)

    def shared_sums():
        shared = x[0] + N
        for k in range(links):
            j = fv.Element(f"j{k}", belong_to=N)
            shared = fv.sum(j, shared * v[j]) + fv.sum(j, shared * v[j])
        return fv.Constraint("c", shared <= 1)

    chains = {
        "subscript sets": subscript_sets,
        "sum sets": sum_sets,
        "reduction sets": lambda: sums(lambda total: (0, total)),
        "subscripted reduction sets": lambda: sums(lambda total: T[total]),
        "shared sums": shared_sums,
    }
    return {name: make() for name, make in chains.items() if names is None or name in names}


def wide_sum_sets(elements, terms=100):
    """The chain of `i_k` over `(0, i_{k-1} + i_{k-2})` with each range end a
    sum of `terms` terms, `i_{k-1}` and `i_{k-2}` in turn: the widest table of
    elements per byte, under a constraint listing every element. About 300
    bytes an element."""
    N = fv.Placeholder("N")
    x = fv.BinaryVar("x", shape=[N])
    i = [fv.Element("i0", belong_to=(0, 3)), fv.Element("i1", belong_to=(0, 4))]
    for k in range(2, elements):
        end = i[-1] + i[-2]
        for t in range(2, terms):
            end = end + i[-1 - t % 2]
        i.append(fv.Element(f"i{k}", belong_to=(0, end)))
    return fv.Constraint("c", x[i[-1]] <= 1, forall=i)


# Chains of sums that the writer takes two table levels a link: over a new
# element of N each time, of the chain plus the element.
def sum_chain(n, reduce=fv.sum, condition=False):
    N = fv.Placeholder("N")
    e = fv.BinaryVar("x")
    for k in range(n):
        j = fv.Element(f"j{k}", belong_to=N)
        e = reduce((j, j != 3) if condition else j, e + j)
    return e


# Sums over an element whose range ends at the sum before.
def range_end_chain(n):
    e = fv.Placeholder("N")
    for k in range(n):
        j = fv.Element(f"j{k}", belong_to=(0, e))
        e = fv.sum(j, j)
    return e + fv.BinaryVar("x")


CHAINS = {
    "sum": sum_chain,
    "prod": lambda n: sum_chain(n, fv.prod),
    "sum with a condition": lambda n: sum_chain(n, condition=True),
    "range ends at the sum before": range_end_chain,
}


def deepest_written(make, most=6000):
    """The longest chain `make` gives that to_protobuf writes, and its bytes
    (run on a big stack: the writer must stop at its depth limit, not at the
    stack's end)."""
    def written(n):
        try:
            return fv.to_protobuf(make(n))
        except RecursionError:
            return None

    lo = longest_written(written, most)
    return lo, written(lo)


def longest_written(written, most):
    """The largest n up to `most` for which written(n) is not None, by
    bisection: written(1) must be some, written(most) none."""
    lo, hi = 1, most
    assert written(lo) is not None and written(hi) is None
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if written(mid) is None:
            hi = mid
        else:
            lo = mid
    return lo


def expr_table(pb2, data):
    """The root and node table of bytes holding an Expr body (no ids)."""
    h = pb2.Header()
    h.ParseFromString(data)
    return h.expr.root_id, list(h.expr.expr_nodes)


def deep_chains():
    """Objects that grow one level or more a link, `make(n)` of n links, for
    every node kind and every way a node names another: each operator, a
    subscript of each kind of variable, an array length, the bounds and the
    shape of a decision variable, reductions and the conditions of their
    indices, logical operations, and forall lists of elements over sets that
    are subscripts of the element before (of a placeholder or of an element,
    by one, two or three subscripts, or the end of a range). Each is made
    anew, so written and read back it shares no cell with another."""
    N = fv.Placeholder("N")
    A = fv.Placeholder("A", ndim=2)
    w = fv.Placeholder("w", ndim=1)
    T1, T2, T3 = (fv.Placeholder(f"T{d}", ndim=d + 1) for d in (1, 2, 3))
    P4 = fv.Placeholder("P4", ndim=4)

    def expression(step, leaf=lambda: N):
        def make(n):
            e = leaf()
            for k in range(n):
                e = step(e, k)
            return e
        return make

    def element_chain(set_of, penalty=False):
        over_d = set_of.__name__ == "over_d"
        def make(n):
            k0 = fv.Element("k", belong_to=(0, 3))
            D = fv.Element("D", belong_to=P4)
            e = [fv.Element("e0", belong_to=(0, 5))]
            for k in range(1, n + 1):
                e.append(fv.Element(f"e{k}", belong_to=set_of(e[-1], k0, D)))
            x = fv.BinaryVar("x", shape=[N])
            forall = [k0] + ([D] if over_d else []) + e
            if penalty:
                return fv.CustomPenaltyTerm("t", x[e[-1]] * x[k0], forall=forall)
            return fv.Constraint("c", x[e[-1]] + x[k0] <= 1, forall=forall)
        return make

    def conditional_sums(condition):
        def make(n):
            e = N
            for k in range(n):
                j = fv.Element(f"j{k}", belong_to=N)
                e = fv.sum((j, condition(j, e)), e + j)
            return fv.Constraint("c", fv.BinaryVar("x") + e <= 1)
        return make

    def in_a_problem(n):
        p = fv.Problem("p")
        p += fv.sum(fv.Element("i", belong_to=N), fv.BinaryVar("x", shape=[N])[fv.Element("i", belong_to=N)])
        p += element_chain(lambda e, k, D: T1[e])(n)
        p += fv.CustomPenaltyTerm("t", fv.BinaryVar("x", shape=[N])[0] * expression(lambda e, k: fv.abs(e))(n))
        return p

    def logical(op):
        def make(n):
            c = N <= 0
            for k in range(n):
                c = op(N <= k, c)
            return c
        return make

    sets = {
        "T1[e]": lambda e, k, D: T1[e],
        "T2[e, e]": lambda e, k, D: T2[e, e],
        "T3[e, e, e]": lambda e, k, D: T3[e, e, e],
        "T2[e, k]": lambda e, k, D: T2[e, k],
        "(0, T1[e, e])": lambda e, k, D: (0, T1[e, e]),
    }

    def over_d(e, k, D):
        return D[e, e]

    sets["D[e, e] of an element D"] = over_d
    chains = {
        "abs": expression(lambda e, k: fv.abs(e)),
        "pow": expression(lambda e, k: e ** 2, leaf=lambda: fv.BinaryVar("x")),
        "mod": expression(lambda e, k: e % 3),
        "add and mul": expression(lambda e, k: (e + 1) * N),
        "min and max": expression(lambda e, k: fv.min(fv.max(e, N), 1)),
        "subscript of a placeholder": expression(lambda e, k: w[e]),
        "array length of a subscript": expression(lambda e, k: A[e].len_at(0)),
        "subscript of a decision variable": lambda n: fv.BinaryVar("x", shape=[N])[expression(lambda e, k: w[e])(n)],
        "decision variable bound": lambda n: fv.IntegerVar(
            "y", lower_bound=0, upper_bound=expression(lambda e, k: fv.abs(e))(n)),
        "subscripted placeholder bound": lambda n: fv.ContinuousVar(
            "z", shape=[N], lower_bound=0, upper_bound=A[expression(lambda e, k: w[e])(n)])[0],
        "decision variable shape": lambda n: fv.BinaryVar("s", shape=[expression(lambda e, k: fv.abs(e))(n)])[0],
        **{f"{k} chain": v for k, v in CHAINS.items()},
        "and": logical(lambda a, b: a & b),
        "or": logical(lambda a, b: a | b),
        "xor": logical(lambda a, b: a ^ b),
        "sums whose conditions hold the sum before": conditional_sums(lambda j, e: (j < e) & (j != 2)),
        "in a problem": in_a_problem,
        **{f"forall over {k}": element_chain(v) for k, v in sets.items()},
        **{f"penalty forall over {k}": element_chain(v, penalty=True) for k, v in sets.items()},
    }
    return chains


def deepest_written_of(make, most, build=lambda f: f()):
    """The longest chain `make` gives that to_protobuf writes on this
    thread, with its bytes, and the chain one link longer, which it refused
    (RecursionError). `build` runs the making (on a big stack, where the
    model's own checks may need one); a chain the model's checks refuse to
    make counts as refused, but the one just longer than the longest written
    must be made."""
    made, data = {}, {}

    def written(n):
        if n not in made:
            try:
                made[n] = build(lambda: make(n))
            except RecursionError:
                made[n] = data[n] = None
                return None
            try:
                data[n] = fv.to_protobuf(made[n])
            except RecursionError:
                data[n] = None
        return data[n]

    lo = longest_written(written, most)
    hi = lo + 1
    written(hi)
    assert made[hi] is not None, "the model refused the chain before the writer did"
    return lo, made[lo], data[lo], made[hi]


def shared_abs_met_by_many(n):
    """One shared cell `T = abs(sum_k P[a_k] * sum(j_k, Q[a_k, j_k]))` that
    leaves the n elements a_k free and binds the n elements j_k, met by n
    distinct cells `abs(T + m)`, under a constraint listing every a_k: each
    distinct cell meets the n free and n bound elements of T. About 145
    bytes a k."""
    N = fv.Placeholder("N")
    P = fv.Placeholder("P", ndim=1)
    Q = fv.Placeholder("Q", ndim=2)
    x = fv.BinaryVar("x", shape=[N])
    a, terms = [], []
    for k in range(n):
        j = fv.Element(f"j{k}", belong_to=N)
        a.append(fv.Element(f"a{k}", belong_to=N))
        terms.append(P[a[k]] * fv.sum(j, Q[a[k], j]))
    T = fv.abs(sum(terms[1:], terms[0]))
    D = [fv.abs(T + m) for m in range(1, n + 1)]
    return fv.Constraint("c", sum(D[1:], D[0]) <= x[0], forall=a)


def quiet_nan(payload=0):
    """A quiet NaN with the given payload (below 2**51), its sign bit clear."""
    return struct.unpack("<d", struct.pack("<Q", 0x7FF8000000000000 | payload))[0]


# The first set end written by `one_name_rewritten`: its bits, 2**50 + k for
# the k-th element, are a varint of nine bytes whose last seven hold no k
# below 2**14.
_REWRITTEN_BASE = 2.0**52


def _varint(value):
    out = bytearray()
    while value > 0x7F:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def one_name_rewritten(n, end_of, listed=True):
    """The bytes of a constraint over n elements all named "i", the k-th over
    `(0, N + end_of(k))`, where the writer would have kept one node for sets
    of equal bits: written over distinct finite ends, which are then
    rewritten in place (each end's bits, a varint of nine bytes, must have
    bit 62 set and no higher one: a float of at least 2 or a NaN of sign bit
    clear). With `listed`, `sum_k x[e_k] <= 1` over the forall list of every
    element; else `sum_k sum(e_k, x[e_k]) <= 1`, every element bound."""
    assert n < 2**14
    N = fv.Placeholder("N")
    x = fv.BinaryVar("x", shape=[N])
    e = [fv.Element("i", belong_to=(0, N + (_REWRITTEN_BASE + k))) for k in range(n)]
    if listed:
        c = fv.Constraint("c", sum(x[a] for a in e) <= 1, forall=e)
    else:
        c = fv.Constraint("c", sum(fv.sum(a, x[a]) for a in e) <= 1)
    base = struct.unpack("<Q", struct.pack("<d", _REWRITTEN_BASE))[0]
    pattern = re.compile(b"([\x80-\xff]{2})" + re.escape(_varint(base)[2:]))

    def rewritten(m):
        k = (m[1][0] & 0x7F) | (m[1][1] & 0x7F) << 7
        bits = _varint(struct.unpack("<Q", struct.pack("<d", end_of(k)))[0])
        assert len(bits) == 9, "the end must keep the length of its varint"
        return bits

    data, count = pattern.subn(rewritten, fv.to_protobuf(c))
    assert count == (2 * n if listed else n)  # the forall list holds a table of its own
    return data
