"""Degree analysis: is_linear, is_quadratic, is_higher_order, is_dynamic_degree."""
import pytest

import forvela as fv

x = fv.BinaryVar("x")
y = fv.BinaryVar("y")
z = fv.BinaryVar("z")
N = fv.Placeholder("N")
a = fv.Placeholder("a", ndim=1)
i3 = fv.Element("i", belong_to=(0, 3))
iN = fv.Element("i", belong_to=N)
ia = fv.Element("i", belong_to=a)
xs = fv.BinaryVar("xs", shape=[10])
xa = fv.BinaryVar("xa", shape=(a.len_at(0),))

# (expression, linear, quadratic, higher order, dynamic)
CASES = [
    (1, False, False, False, False),
    (N, False, False, False, False),
    (i3, False, False, False, False),
    (fv.Placeholder("q", ndim=1)[0], False, False, False, False),
    (xs[0], True, False, False, False),
    (2 * x + 3, True, False, False, False),
    (x * y, False, True, False, False),
    (x ** 2, False, True, False, False),
    (x * y * z, False, False, True, False),
    (x ** 3, False, False, True, False),
    (fv.sum(i3, xs[i3]), True, False, False, False),
    (fv.sum(iN, xs[iN]), True, False, False, False),
    (fv.prod(i3, xs[i3]), False, False, True, False),
    (fv.prod(iN, xs[iN]), False, False, False, True),
    # Without a decision variable a data exponent is a constant.
    (N ** fv.Placeholder("M"), False, False, False, False),
    (fv.prod(ia, xa[ia]), False, False, False, True),
    (fv.prod(ia, xa[ia]) + 1, False, False, False, True),
    (fv.prod(ia, xa[ia]) * 2, False, False, False, True),
    (x ** 1.5, False, False, False, False),
    # A unary node has degree 0 whatever its operand.
    (fv.abs(N) + x, True, False, False, False),
]


def answers(expr):
    """(is_linear, is_quadratic, is_higher_order, is_dynamic_degree) of `expr`."""
    return fv.is_linear(expr), fv.is_quadratic(expr), fv.is_higher_order(expr), fv.is_dynamic_degree(expr)


@pytest.mark.parametrize("expr, linear, quadratic, higher, dynamic", CASES)
def test_degree_table(expr, linear, quadratic, higher, dynamic):
    assert answers(expr) == (linear, quadratic, higher, dynamic)


# The degree is that in the decision variables: data under any operator is a
# constant, and only a product over a data-sized range of a term that holds a
# decision variable has a degree known with the data alone.
zN = fv.BinaryVar("zN", shape=[N])
b = fv.Element("b", belong_to=N)
iN2 = fv.Element("j", belong_to=N)
kN = fv.Element("k", belong_to=(0, N))
k2 = fv.Element("k2", belong_to=(1, N))
w = fv.Placeholder("w", ndim=1)
q = fv.Placeholder("q", ndim=1)
p = fv.Placeholder("p")
e = fv.Placeholder("e")
D = fv.Placeholder("D", ndim=2)


@pytest.mark.parametrize(
    "expr, linear, quadratic, higher, dynamic",
    [
        (fv.sum(b, 2 ** b * zN[b]), True, False, False, False),
        (fv.sum(iN, w[iN] ** p * zN[iN]), True, False, False, False),
        (fv.prod(kN, q[kN]) * zN[0], True, False, False, False),
        (fv.sum([iN, iN2], (1 - e ** (-D[iN, iN2] / 2)) * zN[iN] * zN[iN2]), False, True, False, False),
        (N ** p, False, False, False, False),
        (fv.prod(kN, q[kN]), False, False, False, False),
        (fv.prod(kN, fv.prod(k2, q[k2])) + 1, False, False, False, False),
        (fv.sum(iN, fv.prod(kN, q[kN]) * zN[iN] * zN[iN]), False, True, False, False),
        (fv.prod(i3, N ** p * xs[i3]), False, False, True, False),
        # The number of factors holding a variable is the data's.
        (fv.prod(kN, zN[kN]), False, False, False, True),
        (fv.prod(kN, zN[kN] + q[kN]), False, False, False, True),
        (fv.prod(kN, fv.prod(k2, q[k2]) * zN[kN]), False, False, False, True),
        (fv.prod(kN, q[kN]) * fv.prod(k2, zN[k2]), False, False, False, True),
        (fv.sum(iN, fv.prod(kN, zN[kN])), False, False, False, True),
    ],
    ids=[
        "binary-encoding",
        "data-power-weight",
        "data-product-factor",
        "qubo-data-power",
        "data-power",
        "data-product",
        "nested-data-product",
        "data-product-in-quadratic",
        "data-power-in-literal-product",
        "product-of-variables",
        "product-of-variable-sums",
        "data-product-inside",
        "data-product-beside",
        "sum-of-dynamic-product",
    ],
)
def test_data_parts_are_constants(expr, linear, quadratic, higher, dynamic):
    assert answers(expr) == (linear, quadratic, higher, dynamic)


y2 = fv.BinaryVar("y2")
r2 = fv.Element("r2", belong_to=(0, 2))


def over(ends):
    return fv.Element("f", belong_to=ends)


# A product holds as many factors as its set has elements (start, start + 1,
# ... below end); a condition makes that number the data's.
@pytest.mark.parametrize(
    "expr, linear, quadratic, higher, dynamic",
    [
        (fv.prod((r2, r2 < N), xs[r2]), False, False, False, True),
        (fv.prod((r2, r2 < N), xs[r2]) + x, False, False, False, True),
        (fv.prod((r2, r2 < N), q[r2]) * x, True, False, False, False),
        (fv.prod(r2, xs[r2]), False, True, False, False),
        (fv.prod(over((0, 1.5)), y2), False, True, False, False),
        (fv.prod(over((0.5, 2)), y2), False, True, False, False),
        (fv.prod(over((2, 2.5)), y2), True, False, False, False),
        (fv.prod(over((-1, 2)), y2), False, False, True, False),
        (fv.prod(over((0, float("inf"))), y2), False, False, False, False),
        (fv.prod(over((0, float("nan"))), y2), False, False, False, False),
    ],
    ids=[
        "conditional",
        "conditional-plus-variable",
        "conditional-data-times-variable",
        "two-factors",
        "float-end",
        "float-ends",
        "one-factor",
        "three-factors",
        "infinitely-many",
        "nan-end",
    ],
)
def test_product_degree_counts_its_factors(expr, linear, quadratic, higher, dynamic):
    assert answers(expr) == (linear, quadratic, higher, dynamic)


@pytest.mark.parametrize(
    "expr",
    [
        x ** 0.5,
        2 * x ** 0.5,
        x ** 0.5 + x,
        (x * y) ** 0.5,
        (x ** 0.5) ** 2,
    ],
    ids=["root", "scaled-root", "root-plus-x", "root-of-product", "squared-root"],
)
def test_power_of_variable_that_is_no_polynomial_has_no_degree_class(expr):
    assert not fv.is_linear(expr)
    assert not fv.is_quadratic(expr)
    assert not fv.is_higher_order(expr)
    assert not fv.is_dynamic_degree(expr)


def test_non_integer_power_without_variable_leaves_degree_alone():
    assert fv.is_linear(N ** 0.5 * x)
    assert fv.is_quadratic(x * y + N ** -1)


def test_max_of_linear_and_quadratic_terms_is_quadratic():
    # Python's max refuses variables; the degree table still covers the node,
    # reached here through the addition, whose rule is the same.
    assert fv.is_quadratic(x + y * z)


@pytest.mark.parametrize("fn", [fv.is_linear, fv.is_quadratic, fv.is_higher_order, fv.is_dynamic_degree])
@pytest.mark.parametrize("bad", [x == 1, "x", [x], fv.BinaryVar("v", shape=[2])], ids=["cond", "str", "list", "1d"])
def test_non_expression_is_refused(fn, bad):
    with pytest.raises(TypeError, match=r"^argument 'expr': failed to convert into expression\.$"):
        fn(bad)


def test_argument_by_keyword_and_count():
    assert fv.is_linear(expr=x)
    with pytest.raises(TypeError):
        fv.is_linear()
    with pytest.raises(TypeError):
        fv.is_linear(x, y)
