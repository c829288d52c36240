"""Model objects shared by the protobuf tests: every node kind, every
decision-variable kind and every set an element can have (no LaTeX texts or
descriptions, which the format does not carry), and random trees as the
builders and replace make them."""
import random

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

    lo, hi = 1, most
    assert written(lo) is not None and written(hi) is None
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if written(mid) is None:
            hi = mid
        else:
            lo = mid
    return lo, written(lo)


def expr_table(pb2, data):
    """The root and node table of bytes holding an Expr body (no ids)."""
    h = pb2.Header()
    h.ParseFromString(data)
    return h.expr.root_id, list(h.expr.expr_nodes)
