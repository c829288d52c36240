r"""The text forms read as the expression they show: two different trees never
print alike, and the brackets that set them apart stand only where the reading
would otherwise change (a sum followed by a factor, a logarithm raised to a
power, an "or" inside an "and", "xor" beside another kind); a reduction's or
forall's index shows the symbol of its uses. Every form, read back by a reader
of its own, gives the tree's value with every operand."""
import math
import operator
import random
import re

import pytest

import forvela as fv

N = fv.Placeholder("N")
n = fv.Placeholder("n")
d = fv.Placeholder("d", ndim=1)
q = fv.Placeholder("q", ndim=1)
rho = fv.Placeholder("rho", latex=r"\rho")
A, B, C = fv.Placeholder("A"), fv.Placeholder("B"), fv.Placeholder("C")
x = fv.BinaryVar("x", shape=[N, N])
y = fv.IntegerVar("y", shape=[N], lower_bound=0, upper_bound=N)
i, j, k, t = (fv.Element(name, belong_to=N) for name in "ijkt")
tau = fv.Element("tau", belong_to=N, latex=r"\tau")
# another element drawn as \tau, beside a plain element named tau
tau_plain = fv.Element("tau", belong_to=N)
t_drawn_tau = fv.Element("t", belong_to=N, latex=r"\tau")
kappa = fv.Element("kappa", belong_to=d, latex=r"\kappa")

a, b, c = A == 1, B == 2, C == 3


def sum_d():
    return fv.sum(j, d[j])


def grouped(e):
    """A condition of `e` with an "or" inside an "and"."""
    return (e != i) & ((e < 3) | (e > 5))


def ungrouped(e):
    """The same comparisons with the "and" inside the "or"."""
    return ((e != i) & (e < 3)) | (e > 5)


def latex(obj):
    text = obj._repr_latex_()
    if text.startswith("$$\\displaystyle "):
        return text[len("$$\\displaystyle "):-2]
    return text


# Pairs of different trees: each pair printed alike, in str or LaTeX or both.
PAIRS = {
    "sum then factor": (lambda: fv.sum(j, d[j] * x[i, j]), lambda: sum_d() * x[i, j]),
    "product then factor": (lambda: rho * fv.prod(k, q[k]) * y[t], lambda: rho * fv.prod(k, q[k] * y[t])),
    "ln squared": (lambda: fv.ln(n) ** 2, lambda: fv.ln(n**2)),
    "log2 squared": (lambda: fv.log2(n) ** 2, lambda: fv.log2(n**2)),
    "log10 squared": (lambda: fv.log10(n) ** 2, lambda: fv.log10(n**2)),
    "and over or": (lambda: a & (b | c), lambda: (a & b) | c),
    "xor over and": (lambda: a ^ (b & c), lambda: (a ^ b) & c),
    "xor over or": (lambda: a ^ (b | c), lambda: (a ^ b) | c),
    "and over xor": (lambda: a & (b ^ c), lambda: (a & b) ^ c),
    "or over xor": (lambda: a | (b ^ c), lambda: (a | b) ^ c),
    "sum condition": (lambda: fv.sum((j, grouped(j)), x[i, j]), lambda: fv.sum((j, ungrouped(j)), x[i, j])),
    "forall condition": (
        lambda: fv.Constraint("c", x[i, j] <= 1, forall=[i, (j, grouped(j))]),
        lambda: fv.Constraint("c", x[i, j] <= 1, forall=[i, (j, ungrouped(j))]),
    ),
    "index symbol": (lambda: fv.sum(tau, x[i, tau]), lambda: fv.sum(tau_plain, x[i, t_drawn_tau])),
    "conditional index symbol": (
        lambda: fv.sum((tau, tau != i), x[i, tau]),
        lambda: fv.sum((tau_plain, t_drawn_tau != i), x[i, t_drawn_tau]),
    ),
}


@pytest.mark.parametrize("first, second", PAIRS.values(), ids=PAIRS.keys())
def test_different_trees_print_differently(first, second):
    one, other = first(), second()
    assert str(one) != str(other)
    assert latex(one) != latex(other)


# (tree, str, LaTeX) of the forms that brackets or the index symbol change.
NEW_FORMS = [
    (sum_d() * x[i, j], "sum(j in [0..N), d[j]) * x[i, j]",
     r"\left(\sum_{j = 0}^{N - 1} d_{j}\right) \cdot x_{i, j}"),
    (rho * fv.prod(k, q[k]) * y[t], r"\rho * prod(k in [0..N), q[k]) * y[t]",
     r"\rho \cdot \left(\prod_{k = 0}^{N - 1} q_{k}\right) \cdot y_{t}"),
    (sum_d() * sum_d(), "sum(j in [0..N), d[j]) * sum(j in [0..N), d[j])",
     r"\left(\sum_{j = 0}^{N - 1} d_{j}\right) \cdot \sum_{j = 0}^{N - 1} d_{j}"),
    # as a subtraction, with and without a shown coefficient
    (n - sum_d() * x[i, j], "n - sum(j in [0..N), d[j]) * x[i, j]",
     r"n - \left(\sum_{j = 0}^{N - 1} d_{j}\right) \cdot x_{i, j}"),
    (n - 3 * sum_d() * x[i, j], "n - 3 * sum(j in [0..N), d[j]) * x[i, j]",
     r"n - 3 \cdot \left(\sum_{j = 0}^{N - 1} d_{j}\right) \cdot x_{i, j}"),
    (fv.sum(i, sum_d() * x[i, j]), "sum(i in [0..N), sum(j in [0..N), d[j]) * x[i, j])",
     r"\sum_{i = 0}^{N - 1} \left(\sum_{j = 0}^{N - 1} d_{j}\right) \cdot x_{i, j}"),
    (sum_d() / n, "sum(j in [0..N), d[j]) * n ** -1", r"\left(\sum_{j = 0}^{N - 1} d_{j}\right) \cdot n^{(-1)}"),
    (fv.ln(n) ** 2, "ln(n) ** 2", r"\left(\ln n\right)^{2}"),
    (fv.log2(n) ** 2, "log2(n) ** 2", r"\left(\log_{2} n\right)^{2}"),
    (fv.log10(n) ** (n + 1), "log10(n) ** (n + 1)", r"\left(\log_{10} n\right)^{n + 1}"),
    (3 * fv.ln(n + 1) ** 2, "3 * ln(n + 1) ** 2", r"3 \cdot \left(\ln \left(n + 1\right)\right)^{2}"),
    (a & (b | c), "A == 1 and (B == 2 or C == 3)", r"A = 1 \land \left(B = 2 \lor C = 3\right)"),
    ((a | b) & c, "(A == 1 or B == 2) and C == 3", r"\left(A = 1 \lor B = 2\right) \land C = 3"),
    (a ^ (b & c), "A == 1 xor (B == 2 and C == 3)", r"A = 1 \oplus \left(B = 2 \land C = 3\right)"),
    ((a ^ b) & c, "(A == 1 xor B == 2) and C == 3", r"\left(A = 1 \oplus B = 2\right) \land C = 3"),
    ((a & b) ^ c, "(A == 1 and B == 2) xor C == 3", r"\left(A = 1 \land B = 2\right) \oplus C = 3"),
    (a | (b ^ c), "A == 1 or (B == 2 xor C == 3)", r"A = 1 \lor \left(B = 2 \oplus C = 3\right)"),
    ((a ^ b) | c, "(A == 1 xor B == 2) or C == 3", r"\left(A = 1 \oplus B = 2\right) \lor C = 3"),
    (fv.sum((j, grouped(j)), x[i, j]), "sum(j in [0..N) s.t. j != i and (j < 3 or j > 5), x[i, j])",
     r"\sum_{\substack{j = 0\\j \neq i \land \left(j < 3 \lor j > 5\right)}}^{N - 1} x_{i, j}"),
    (fv.sum(tau, x[i, tau]), r"sum(\tau in [0..N), x[i, \tau])", r"\sum_{\tau = 0}^{N - 1} x_{i, \tau}"),
    (fv.sum((tau, tau != i), x[i, tau]), r"sum(\tau in [0..N) s.t. \tau != i, x[i, \tau])",
     r"\sum_{\substack{\tau = 0\\\tau \neq i}}^{N - 1} x_{i, \tau}"),
    (fv.prod(kappa, kappa), r"prod(\kappa in d, \kappa)", r"\prod_{\kappa \in d} \kappa"),
    (fv.prod((kappa, kappa > 0), kappa), r"prod(\kappa in d s.t. \kappa > 0, \kappa)",
     r"\prod_{\substack{\kappa \in d\\\kappa > 0}} \kappa"),
]

# Forms whose reading was already plain: they stay as they were.
UNCHANGED_FORMS = [
    (x[i, j] * sum_d(), "x[i, j] * sum(j in [0..N), d[j])", r"x_{i, j} \cdot \sum_{j = 0}^{N - 1} d_{j}"),
    (sum_d() + x[i, j], "sum(j in [0..N), d[j]) + x[i, j]", r"\sum_{j = 0}^{N - 1} d_{j} + x_{i, j}"),
    (-sum_d(), "- sum(j in [0..N), d[j])", r"- \sum_{j = 0}^{N - 1} d_{j}"),
    (fv.sum(j, d[j] * x[i, j]), "sum(j in [0..N), d[j] * x[i, j])", r"\sum_{j = 0}^{N - 1} d_{j} \cdot x_{i, j}"),
    (sum_d() ** 2, "(sum(j in [0..N), d[j])) ** 2", r"\left(\sum_{j = 0}^{N - 1} d_{j}\right)^{2}"),
    (fv.ln(n**2), "ln(n ** 2)", r"\ln \left(n^{2}\right)"),
    (fv.ln(n) * n, "ln(n) * n", r"\ln n \cdot n"),
    (n ** fv.ln(n), "n ** ln(n)", r"n^{\ln n}"),
    (fv.abs(n) ** 2, "|n| ** 2", r"\left| n \right|^{2}"),
    (fv.ceil(n) ** 2, "ceil(n) ** 2", r"\left\lceil n \right\rceil^{2}"),
    ((a & b) | c, "A == 1 and B == 2 or C == 3", r"A = 1 \land B = 2 \lor C = 3"),
    (a | (b & c), "A == 1 or B == 2 and C == 3", r"A = 1 \lor B = 2 \land C = 3"),
    (a & (b & c), "A == 1 and B == 2 and C == 3", r"A = 1 \land B = 2 \land C = 3"),
    ((a | b) | c, "A == 1 or B == 2 or C == 3", r"A = 1 \lor B = 2 \lor C = 3"),
    (a ^ (b ^ c), "A == 1 xor B == 2 xor C == 3", r"A = 1 \oplus B = 2 \oplus C = 3"),
    (fv.sum(i, x[i, j]), "sum(i in [0..N), x[i, j])", r"\sum_{i = 0}^{N - 1} x_{i, j}"),
]


@pytest.mark.parametrize("tree, text, tex", NEW_FORMS + UNCHANGED_FORMS)
def test_forms(tree, text, tex):
    assert str(tree) == text
    assert latex(tree) == tex


def test_custom_latex_stands_unbracketed():
    s = sum_d()
    s.set_latex("S")
    assert latex(s * x[i, j]) == r"S \cdot x_{i, j}"
    lg = fv.ln(n)
    lg.set_latex("L")
    assert latex(lg**2) == "L^{2}"


def test_repr_groups_logical_operands_alike():
    P = lambda name: f"Placeholder(name='{name}', ndim=0)"  # noqa: E731
    one = lambda name, v: f"({P(name)} == NumberLit(value={v}))"  # noqa: E731
    assert repr(a & (b | c)) == f"{one('A', 1)} & ({one('B', 2)} | {one('C', 3)})"
    assert repr((a & b) | c) == f"{one('A', 1)} & {one('B', 2)} | {one('C', 3)}"
    assert repr((a & b) ^ c) == f"({one('A', 1)} & {one('B', 2)}) ^ {one('C', 3)}"


def test_product_inside_a_product_brackets_its_last_sum():
    # replace keeps a product it puts into a product: [[n, sum], x[i, j]]
    def fill(node):
        return n * sum_d() if isinstance(node, fv.Placeholder) and node.name == "h" else node

    holder = fv.Placeholder("h")
    tree = fv.replace(holder * x[i, j], fill)
    assert isinstance(tree.terms[0], fv.MulOp)
    assert latex(tree) == r"n \cdot \left(\sum_{j = 0}^{N - 1} d_{j}\right) \cdot x_{i, j}"
    tree = fv.replace(x[i, j] * holder, fill)
    assert latex(tree) == r"x_{i, j} \cdot n \cdot \sum_{j = 0}^{N - 1} d_{j}"


def test_forall_index_shows_the_symbol_of_its_uses():
    con = fv.Constraint("c", x[i, tau] <= 1, forall=[i, (tau, tau != i)])
    assert str(con) == r"{'expression': x[i, \tau] <= 1, 'forall': [i, (\tau, \tau != i)]}"
    assert r"\forall \tau \in \left\{\tau \in \left\{0,\ldots,N - 1\right\} \mid \tau \neq i \right\}" in latex(con)
    assert str(tau) == "tau"  # the element's own str keeps its name


def latex_texts():
    """Every LaTeX text these forms give, alone and inside the tables."""
    texts = [tex for _, _, tex in NEW_FORMS] + [tex for *_, tex in READ_BACK_FORMS]
    texts += [latex(obj) for pair in PAIRS.values() for obj in (pair[0](), pair[1]())]
    problem = fv.Problem("readings")
    problem += fv.sum(t, sum_d() * y[t]) + fv.ln(n) ** 2 * y[0]
    problem += fv.Constraint(
        "c", fv.sum((tau, grouped(tau)), x[i, tau]) + x[i, j] <= 1, forall=[i, (j, (j != i) ^ ((j > 2) & (j < 7)))]
    )
    problem += fv.CustomPenaltyTerm("p", rho * fv.prod(k, q[k]) * y[t], forall=[t])
    texts.append(problem._repr_latex_())
    return texts


# ---- Every form read back gives the tree's value ----
# The value of a tree is walked node by node (`value`); each text is read by a
# reader of its own: str by Python with numbers for the placeholders, repr by
# Python with the module's classes, LaTeX by `LatexReader`, which reads as a
# reader of the page does.

M, a_, b_, c_ = (fv.Placeholder(name) for name in ("M", "a", "b", "c"))
h = fv.Placeholder("h")  # the marker that `replace` fills in
r = fv.Element("r", belong_to=N)
s = fv.Element("s", belong_to=2)
NUMBERS = {"M": 7, "a": 2, "b": -3, "c": 4, "h": 6, "N": 3, "q": [4, -1, 3]}


def value(e, env=NUMBERS):
    """The tree's value, walked through the classes' attributes."""
    if isinstance(e, (int, float)):
        return e
    if isinstance(e, fv.NumberLit):
        return e.value
    if isinstance(e, (fv.Placeholder, fv.Element)):
        return env[e.name]
    if isinstance(e, fv.Subscript):
        v = value(e.variable, env)
        for sub in e.subscripts:
            v = v[value(sub, env)]
        return v
    if isinstance(e, (fv.SumOp, fv.ProdOp)):
        assert e.condition is None
        span = range(value(e.index.belong_to.start, env), value(e.index.belong_to.end, env))
        items = [value(e.operand, {**env, e.index.name: k}) for k in span]
        return sum(items) if isinstance(e, fv.SumOp) else math.prod(items)
    if isinstance(e, fv.PowOp):
        return value(e.base, env) ** value(e.exponent, env)
    if isinstance(e, fv.ModOp):
        return value(e.left, env) % value(e.right, env)
    if isinstance(e, fv.AbsOp):
        return abs(value(e.operand, env))
    terms = [value(t, env) for t in e.terms]
    return {fv.AddOp: sum, fv.MulOp: math.prod, fv.MinOp: min, fv.MaxOp: max}[type(e)](terms)


LATEX_TOKEN = re.compile(r"\\left[(|]|\\right[)|]|\\[a-z]+|\d+(?:\.\d+)?|[A-Za-z]+|[-+^_{}(),=]|\S")


class LatexReader:
    """Reads the LaTeX of an arithmetic tree by the usual conventions: a
    reduction takes in its operand up to the next sign (everything joined by
    \\cdot, \\bmod and powers); a leading "-" negates what follows it."""

    def __init__(self, text, env=NUMBERS):
        self.tokens = LATEX_TOKEN.findall(text)
        self.pos = 0
        self.env = env

    def read(self):
        v = self.expr()
        assert self.pos == len(self.tokens), self.tokens[self.pos:]
        return v

    def peek(self):
        return self.tokens[self.pos] if self.pos < len(self.tokens) else None

    def take(self, expected=None):
        t = self.peek()
        assert t is not None and expected in (None, t), (expected, self.tokens[: self.pos + 1])
        self.pos += 1
        return t

    def skip(self, token):
        if self.peek() != token:
            return False
        self.pos += 1
        return True

    def expr(self):
        v = -self.product() if self.skip("-") else self.product()
        while self.peek() in ("+", "-"):
            w = self.product() if self.take() == "+" else -self.product()
            v += w
        return v

    def product(self):
        v = self.factor()
        while self.peek() in (r"\cdot", r"\bmod"):
            if self.take() == r"\cdot":
                v *= self.factor()
            else:
                v %= self.factor()
        return v

    def factor(self):
        if self.skip("-"):
            return -self.factor()
        v = self.primary()
        if self.skip("^"):
            v = v ** self.braced()
        return v

    def braced(self):
        self.take("{")
        v = self.expr()
        self.take("}")
        return v

    def listed(self, close):
        items = [self.expr()]
        while self.skip(","):
            items.append(self.expr())
        self.take(close)
        return items

    def primary(self):
        t = self.take()
        if t[0].isdigit():
            return float(t) if "." in t else int(t)
        if t == "(":  # a negative literal
            self.take("-")
            v = -self.primary()
            self.take(")")
            return v
        if t == r"\left(":
            (v,) = self.listed(r"\right)")
            return v
        if t == r"\left|":
            (v,) = self.listed(r"\right|")
            return abs(v)
        if t in (r"\min", r"\max"):
            self.take(r"\left(")
            return (min if t == r"\min" else max)(self.listed(r"\right)"))
        if t in (r"\sum", r"\prod"):
            self.take("_")
            self.take("{")
            name = self.take()
            self.take("=")
            start = self.expr()
            self.take("}")
            self.take("^")
            last = self.braced()
            body, items, outer = self.pos, [], self.env
            for k in range(start, last + 1):
                self.pos, self.env = body, {**outer, name: k}
                items.append(self.product())
            self.env = outer
            return sum(items) if t == r"\sum" else math.prod(items)
        v = self.env[t]
        if self.skip("_"):
            self.take("{")
            for sub in self.listed("}"):
                v = v[sub]
        return v


def close(x, y):
    return x == y or math.isclose(x, y, rel_tol=1e-12, abs_tol=1e-12)


def assert_reads_back(tree):
    """Each of the three forms, read back, gives the tree's value; a tree with
    a reduction has no str form that Python reads."""
    truth = value(tree)
    if not fv.extract_nodes(tree, fv.SumOp) and not fv.extract_nodes(tree, fv.ProdOp):
        assert close(eval(str(tree), {"min": min, "max": max}, dict(NUMBERS)), truth), str(tree)
    assert close(value(eval(repr(tree), vars(fv))), truth), repr(tree)
    assert close(LatexReader(latex(tree)).read(), truth), latex(tree)


def fill(tree, filling):
    """`tree` with the marker h replaced by `filling`: `replace` keeps the
    shape, so a product may hold a negative literal after its first factor, or
    another product."""
    return fv.replace(tree, lambda node: filling if fv.is_same(node, h) else node)


def q_sum():
    return fv.sum(r, q[r])


# (tree, str, repr or None, LaTeX): products that `replace` makes with a
# negative literal after the first factor, and reductions before a tighter
# operator.
READ_BACK_FORMS = [
    (fill(M - h, -1), "M - -1", "Placeholder(name='M', ndim=0) - NumberLit(value=-1)", "M - (-1)"),
    (fill(M - 2 * h, -1), "M - 2 * -1",
     "Placeholder(name='M', ndim=0) + NumberLit(value=-2) * NumberLit(value=-1)", r"M - 2 \cdot (-1)"),
    (fill(-h + 4, -1), "- -1 + 4", "- NumberLit(value=-1) + NumberLit(value=4)", "- (-1) + 4"),
    (fill(M - h, -1.0), "M - -1", None, "M - (-1)"),
    (q_sum() % 2, "sum(r in [0..N), q[r]) % 2", None, r"\left(\sum_{r = 0}^{N - 1} q_{r}\right) \bmod 2"),
    ((q_sum() % 2) * M, "(sum(r in [0..N), q[r]) % 2) * M", None,
     r"\left(\left(\sum_{r = 0}^{N - 1} q_{r}\right) \bmod 2\right) \cdot M"),
    (fv.sum(s, q_sum() % 2), "sum(s in [0..2), (sum(r in [0..N), q[r]) % 2))", None,
     r"\sum_{s = 0}^{1} \left(\left(\sum_{r = 0}^{N - 1} q_{r}\right) \bmod 2\right)"),
    (q_sum() % 2 + M, "sum(r in [0..N), q[r]) % 2 + M", None,
     r"\left(\sum_{r = 0}^{N - 1} q_{r}\right) \bmod 2 + M"),
    # already sound: they stay as they were
    (fill(-h, -1), "- -1", "- NumberLit(value=-1)", "- (-1)"),
    (fill(M - 3 * h * M, -1), "M - 3 * - M", None, r"M - 3 \cdot - M"),
    (fill(M - h * M, -1), "M - - M",
     "Placeholder(name='M', ndim=0) - - Placeholder(name='M', ndim=0)", "M - - M"),
    (M % q_sum(), "M % sum(r in [0..N), q[r])", None, r"M \bmod \sum_{r = 0}^{N - 1} q_{r}"),
    (fill(h % 2, M * q_sum()), "(M * sum(r in [0..N), q[r])) % 2", None,
     r"\left(M \cdot \sum_{r = 0}^{N - 1} q_{r}\right) \bmod 2"),
    (M - q_sum(), "M - sum(r in [0..N), q[r])", None, r"M - \sum_{r = 0}^{N - 1} q_{r}"),
]


@pytest.mark.parametrize("tree, text, rep, tex", READ_BACK_FORMS)
def test_forms_read_back_as_the_tree(tree, text, rep, tex):
    assert str(tree) == text
    if rep is not None:
        assert repr(tree) == rep
    assert latex(tree) == tex
    assert_reads_back(tree)


def random_tree(rng, depth, bound=()):
    """A tree over a, b, c, q, literals and the marker h, made by the builders."""
    if depth == 0 or rng.random() < 0.25:
        leaves = [a_, b_, c_, h, h, rng.choice([-3, -1, -1.0, -0.5, 2, 1.5]), q[rng.randrange(3)]]
        leaves += [q[e] for e in bound]
        return rng.choice(leaves)
    sub = lambda: random_tree(rng, depth - 1, bound)  # noqa: E731
    kind = rng.choice(["+", "-", "*", "neg", "**", "%", "/", "min", "max", "reduce"])
    if kind == "reduce":
        free = [e for e in (r, s) if not any(e is other for other in bound)]
        if not free:
            return sub()
        e = rng.choice(free)
        operand = random_tree(rng, depth - 1, (*bound, e))
        return (fv.sum if rng.random() < 0.5 else fv.prod)(e, operand)
    if kind == "neg":
        return -sub()
    if kind == "**":
        return sub() ** rng.choice([2, 3])
    if kind == "%":
        return sub() % rng.choice([3, 4, c_])
    if kind == "/":
        return sub() / c_
    if kind in ("min", "max"):
        return (fv.min if kind == "min" else fv.max)(sub(), sub())
    one, other = sub(), sub()
    return one + other if kind == "+" else one - other if kind == "-" else one * other


def test_random_trees_read_back():
    # The literals and c are binary fractions, so every reading computes the
    # same numbers whatever its order; the seed keeps the trees from run to run.
    rng = random.Random(34)
    for _ in range(1500):
        tree = random_tree(rng, 4)
        filling = rng.choice([-1, -1.0, -2, 3, random_tree(rng, 2)])
        if isinstance(tree, (int, float)):
            continue
        assert_reads_back(tree)
        assert_reads_back(fill(tree, filling))


def random_condition(rng, depth):
    """Comparisons of small trees joined by &, | and ^ in any nesting."""
    if depth == 0 or rng.random() < 0.3:
        left, right = random_tree(rng, 1), random_tree(rng, 1)
        if isinstance(left, (int, float)):
            left = fv.NumberLit(left)
        return getattr(operator, rng.choice(["eq", "ne", "lt", "le", "gt", "ge"]))(left, right)
    one, other = random_condition(rng, depth - 1), random_condition(rng, depth - 1)
    return rng.choice([one & other, one | other, one ^ other])


LOGICAL = (fv.AndOp, fv.OrOp, fv.XorOp)


def same_condition(one, other):
    """Whether two conditions are the same tree, up to the grouping of nested
    terms of one kind (which prints without brackets and reads alike)."""

    def flat(c):
        return [u for t in c.terms for u in (flat(t) if type(t) is type(c) else [t])]

    if isinstance(one, LOGICAL) or isinstance(other, LOGICAL):
        ones, others = (flat(one), flat(other)) if type(one) is type(other) else ([], [None])
        return len(ones) == len(others) and all(map(same_condition, ones, others))
    return fv.is_same(one, other)


def test_random_condition_reprs_read_back_as_the_tree():
    rng = random.Random(34)
    for _ in range(300):
        cond = random_condition(rng, 3)
        assert same_condition(eval(repr(cond), vars(fv)), cond), repr(cond)
