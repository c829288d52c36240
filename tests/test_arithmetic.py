"""The arithmetic builders, seen through the operator classes."""
import operator

import pytest

import forvela as fv

N = fv.NumberLit


def lit_of(obj):
    assert isinstance(obj, fv.NumberLit)
    return obj.value, obj.dtype


@pytest.mark.parametrize(
    "build, value, dtype",
    [
        (lambda: N(2) + 3, 5, fv.DataType.INTEGER),
        (lambda: N(2) + 3.5, 5.5, fv.DataType.FLOAT),
        (lambda: N(0) + 0.0, 0.0, fv.DataType.FLOAT),
        (lambda: N(2) * 3, 6, fv.DataType.INTEGER),
        (lambda: N(3) * 0.5, 1.5, fv.DataType.FLOAT),
        (lambda: N(0) - 0.0, 0, fv.DataType.INTEGER),
        (lambda: N(0.0) - 5, -5, fv.DataType.INTEGER),
        (lambda: N(2) - 3.5, -1.5, fv.DataType.FLOAT),
        (lambda: N(3.5) - 2, 1.5, fv.DataType.FLOAT),
        (lambda: -N(2), -2, fv.DataType.INTEGER),
        (lambda: -N(0.0), -0.0, fv.DataType.FLOAT),
        # folding never wraps: an integer result beyond 64 bits is the float of the exact value
        (lambda: N(9223372036854775807) + 1, 9223372036854775808.0, fv.DataType.FLOAT),
        (lambda: N(-9223372036854775808) - 1, -9223372036854775809.0, fv.DataType.FLOAT),
        (lambda: N(4294967296) * 4294967296, 18446744073709551616.0, fv.DataType.FLOAT),
        (lambda: -N(-9223372036854775808), 9223372036854775808.0, fv.DataType.FLOAT),
        (lambda: N(-9223372036854775807) - 1, -9223372036854775808, fv.DataType.INTEGER),
    ],
)
def test_literal_folding(build, value, dtype):
    assert lit_of(build()) == (value, dtype)


# Integers near both ends of 64 bits, and a few small ones.
ENDS = [-2**63, -2**63 + 1, -2**62 - 1, -2, -1, 0, 1, 2, 2**62, 2**63 - 2, 2**63 - 1]


def exact(value):
    """The literal the folding rule gives: the integer while it fits in 64
    bits, else the float of the exact value."""
    return value if -2**63 <= value < 2**63 else float(value)


def folded(obj):
    """The value of a literal, or of the literal of a sum or product built
    around a placeholder (0 or 1 where the fold left none)."""
    if isinstance(obj, fv.NumberLit):
        return obj.value
    if isinstance(obj, fv.Placeholder):
        return 0 if obj.name == "s" else 1
    if isinstance(obj, fv.AddOp):
        return obj.terms[-1].value
    return obj.terms[0].value


SUMMAND = fv.Placeholder("s")
FACTOR = fv.Placeholder("f")
# Each operation as built from two integers: of two literals, of a literal
# and a Python int (forward and reflected), and folded into the literal of
# a sum or a product the left operand stands in.
FORMS = {
    "literals": lambda op, a, b: op(N(a), N(b)),
    "literal and int": lambda op, a, b: op(N(a), b),
    "int and literal": lambda op, a, b: op(a, N(b)),
    "in a sum or product": lambda op, a, b: op((SUMMAND + a) if op is not operator.mul else FACTOR * a, b),
}


@pytest.mark.parametrize("form", list(FORMS))
@pytest.mark.parametrize("op", [operator.add, operator.sub, operator.mul], ids=["add", "sub", "mul"])
def test_integer_folding_at_the_ends_matches_exact_arithmetic(form, op):
    wrong = []
    for a in ENDS:
        for b in ENDS:
            got, want = folded(FORMS[form](op, a, b)), exact(op(a, b))
            if type(got) is not type(want) or got != want:
                wrong.append((a, b, got, want))
    assert wrong == []


def test_integer_negation_at_the_ends_matches_exact_arithmetic():
    assert [(-N(a)).value for a in ENDS] == [exact(-a) for a in ENDS]
    assert [type((-N(a)).value) for a in ENDS] == [type(exact(-a)) for a in ENDS]


def test_negative_zero_result_keeps_its_sign():
    import math
    assert math.copysign(1, (-N(0.0)).value) == -1


def test_powers_and_modulo_are_never_folded():
    p = N(2) ** 3
    assert isinstance(p, fv.PowOp)
    assert (p.base.value, p.exponent.value) == (2, 3)
    m = N(7) % 2
    assert isinstance(m, fv.ModOp)
    assert (m.left.value, m.right.value) == (7, 2)
    z = N(0) ** 0
    assert isinstance(z, fv.PowOp)


@pytest.mark.parametrize(
    "build, exc, message",
    [
        (lambda: N(1) / 0, ZeroDivisionError, "division by zero"),
        (lambda: N(1) / 0.0, ZeroDivisionError, "division by zero"),
        (lambda: N(1) % 0, ZeroDivisionError, "modulo by zero"),
        (lambda: N(0) ** -1, ZeroDivisionError, "zero cannot be raised to a negative power"),
        (lambda: N(0) ** -0.0, ZeroDivisionError, "zero cannot be raised to a negative power"),
        (lambda: N(0) / 0, ZeroDivisionError, "division by zero"),
    ],
)
def test_builder_errors(build, exc, message):
    with pytest.raises(exc) as info:
        build()
    assert str(info.value) == message


def test_division_builds_a_product_with_an_inverse_power():
    q = N(6) / 3
    assert isinstance(q, fv.MulOp)
    first, second = q.terms
    assert first.value == 6
    assert isinstance(second, fv.PowOp)
    assert (second.base.value, second.exponent.value) == (3, -1)
    r = 1 / (N(2) ** 2)
    assert isinstance(r, fv.PowOp)


def test_power_merging_and_products():
    x = N(2) % 5  # an opaque scalar operand
    p = (x ** 2) * (x ** 3)
    assert isinstance(p, fv.PowOp)
    assert str(p) == "(2 % 5) ** 5"
    y = N(3) % 5
    q = (x ** 2) * (y ** 2)
    assert isinstance(q, fv.MulOp) and len(q.terms) == 2


def test_pow_with_modulo():
    m = pow(N(2) % 7, 2, 3)
    assert isinstance(m, fv.ModOp)
    assert isinstance(m.left, fv.PowOp)
    r = pow(2, N(3) % 7, 5)
    assert isinstance(r, fv.ModOp) and r.left.base.value == 2
    with pytest.raises(TypeError):
        pow(2, 3, N(5))
    with pytest.raises(TypeError, match="failed to convert into expression."):
        pow(N(2) % 7, 2, "m")


def test_reflected_forms_keep_source_order():
    x = N(2) % 7
    s = 1 - x
    assert isinstance(s, fv.AddOp)
    prod = s.terms[0]
    assert [t.value for t in prod.terms[:1]] == [-1]
    assert isinstance(2 ** x, fv.PowOp) and (2 ** x).base.value == 2
    assert str(10 % x) == "10 % (2 % 7)"


def test_operands_are_copied():
    x = N(2) % 7
    s = x + 1
    x.set_latex("X")
    assert str(s) == "2 % 7 + 1"
    s2 = x + 1
    x.set_latex(None)
    assert str(s2) == "X + 1"
