"""Elements over sets that hold a NaN: an element is itself wherever it is
met (the forall checks, the name check of a problem, extract_variables and
the reader), two elements over sets of equal bits are one element, while
is_same still finds a NaN equal to nothing. Literals are one element's when
they are one value exactly: an integer past 2**53 is not the float it
rounds to."""
import struct

import pytest

import forvela as fv
from protobuf_models import one_name_rewritten, quiet_nan

FORALL_FAILURE = "argument 'forall': failed to create a forall list object"
DUPLICATED = "forall has duplicated indices"

N = fv.Placeholder("N")
P = fv.Placeholder("P", ndim=1)
x = fv.BinaryVar("x", shape=[N])


# Set ends holding a NaN, in a sum, alone, with a payload, in a product, and
# of sign bit set.
ENDS = {
    "N + nan": lambda: N + quiet_nan(),
    "nan": lambda: quiet_nan(),
    "nan of a payload": lambda: quiet_nan(5),
    "nan * N": lambda: quiet_nan(3) * N,
    "-nan": lambda: -quiet_nan(),
}


@pytest.fixture(params=list(ENDS))
def twins(request):
    """Two elements "i" built apart over sets of equal bits."""
    make = ENDS[request.param]
    return fv.Element("i", belong_to=(0, make())), fv.Element("i", belong_to=(0, make()))


def read_back(obj):
    return fv.from_protobuf(fv.to_protobuf(obj))


def names(listed):
    return [e.name for e, _ in listed]


class TestOneElement:
    @pytest.mark.parametrize(
        "build",
        [
            lambda i, j: fv.Constraint("c", x[i] <= 1, forall=[i]),
            lambda i, j: fv.Constraint("c", x[i] + x[j] <= 1, forall=[j]),
            lambda i, j: fv.Constraint("c", x[i] <= 1, forall=[(j, fv.sum(i, P[i]) >= 1)]),
            lambda i, j: fv.CustomPenaltyTerm("t", x[i] * x[j], forall=i),
            lambda i, j: fv.CustomPenaltyTerm("t", fv.sum(i, x[j]), forall=[]),
        ],
    )
    def test_built_and_read_back_alike(self, twins, build):
        obj = build(*twins)
        read = read_back(obj)
        assert read._repr_latex_() == obj._repr_latex_()
        assert names(read.forall) == names(obj.forall)

    @pytest.mark.parametrize("make", [fv.Constraint, lambda *a, **k: fv.CustomPenaltyTerm(a[0], a[1].left, **k)])
    def test_listed_twice_refused(self, twins, make):
        i, j = twins
        with pytest.raises(TypeError) as info:
            make("c", x[i] + x[j] <= 1, forall=[i, j])
        assert str(info.value) == FORALL_FAILURE

    def test_bound_and_listed_is_already_bound(self, twins):
        i, j = twins
        with pytest.raises(fv.ModelingError, match="already associated with operators in the expression: i$"):
            fv.Constraint("c", fv.sum(i, x[i]) + x[j] <= 1, forall=j)

    def test_problem_holds_copies_as_one_element(self, twins):
        i, j = twins
        p = fv.Problem("p")
        p += fv.sum(i, x[i])
        p += fv.Constraint("c", x[j] <= 1, forall=j)
        p += fv.CustomPenaltyTerm("t", fv.sum(j, x[j]))
        assert read_back(p)._repr_latex_() == p._repr_latex_()

    def test_extract_variables_lists_it_once(self, twins):
        i, j = twins
        found = fv.extract_variables(fv.Constraint("c", x[i] + x[j] <= 1, forall=i))
        assert [type(v).__name__ for v in found] == ["BinaryVar", "Placeholder", "Element"]

    def test_is_same_keeps_nan_equal_to_nothing(self, twins):
        i, j = twins
        assert not fv.is_same(i, j)
        c = fv.Constraint("c", x[i] <= 1, forall=i)
        assert not fv.is_same(c, read_back(c))


class TestOtherBits:
    @pytest.mark.parametrize(
        "ends",
        [(quiet_nan(1), quiet_nan(2)), (quiet_nan(), -quiet_nan()), (quiet_nan(), 2.0), (2**62 + 1, 2.0**62),
         (-2**63, 2.0**63), (2**63 - 1, 2.0**63)],
        ids=["payloads", "signs", "finite", "integer past 2**53 and the float it rounds to",
             "least integer and the float 2**63", "greatest integer and the float it rounds to"],
    )
    def test_two_elements(self, ends):
        i, j = (fv.Element("i", belong_to=(0, N + end)) for end in ends)
        c = fv.Constraint("c", x[i] + x[j] <= 1, forall=[i, j])
        assert names(read_back(c).forall) == ["i", "i"]
        with pytest.raises(fv.ModelingError, match="not used in the forall list or any operator: i$"):
            fv.Constraint("c", x[i] + x[j] <= 1, forall=i)

    def test_integer_past_2_53_is_equal_by_value_yet_another_element(self):
        i, j = (fv.Element("i", belong_to=(0, N + end)) for end in (2**62 + 1, 2.0**62))
        assert fv.is_same(i, j)
        assert fv.is_same(fv.Element("i", belong_to=(0, N + 2**62)), j)

    def test_problem_refuses_a_second_element_of_the_name(self):
        p = fv.Problem("p")
        p += fv.sum(fv.Element("i", belong_to=(0, quiet_nan(1))), x[0])
        other = fv.Element("i", belong_to=(0, quiet_nan(2)))
        with pytest.raises(fv.ModelingError, match="share the same name.*: i$"):
            p += fv.Constraint("c", x[other] <= 1, forall=other)


class TestManyElements:
    """An element is found again whether the elements met before it are few
    (compared in order), many of other names (its own few compared), or many
    of its own name (looked up by a hash, which must find what the identity
    finds)."""

    @pytest.mark.parametrize("others", [0, 8])
    @pytest.mark.parametrize("named", [2, 6])
    @pytest.mark.parametrize(
        "first, again",
        [(quiet_nan(7), quiet_nan(7)), (-0.0, 0.0), (1, 1.0), (2**62, 2.0**62)],
        ids=["nan", "signed zero", "integer and float", "large integer and its float"],
    )
    def test_element_met_again(self, others, named, first, again):
        listed = [fv.Element(f"a{k}", belong_to=N) for k in range(others)]
        listed.append(fv.Element("i", belong_to=(first, N)))
        listed += [fv.Element("i", belong_to=(k, N)) for k in range(2, named + 1)]
        again = fv.Element("i", belong_to=(again, N))
        c = fv.Constraint("c", sum(x[e] for e in listed) + x[again] <= 1, forall=listed)
        assert len(read_back(c).forall) == len(listed)

    @pytest.mark.parametrize("listed", [True, False])
    @pytest.mark.parametrize("end", ["one nan", "payloads"])
    def test_read_from_a_rewritten_table(self, listed, end):
        """Many element nodes of one name, their sets holding a NaN the
        writer would have written once: read as the constructors build."""
        count = 40
        end_of = (lambda k: quiet_nan()) if end == "one nan" else (lambda k: quiet_nan(k + 1))
        data = one_name_rewritten(count, end_of, listed)
        if listed and end == "one nan":
            with pytest.raises(fv.ProtobufDeserializationError) as info:
                fv.from_protobuf(data)
            assert str(info.value) == DUPLICATED
            e = [fv.Element("i", belong_to=(0, N + quiet_nan())) for _ in range(count)]
            with pytest.raises(TypeError, match=FORALL_FAILURE):
                fv.Constraint("c", sum(x[a] for a in e) <= 1, forall=e)
            return
        c = fv.from_protobuf(data)
        assert len(c.forall) == (count if listed else 0)
        assert read_back(c)._repr_latex_() == c._repr_latex_()


def bits(x):
    return struct.pack("<d", x)


@pytest.mark.parametrize("payload", [0, 5])
@pytest.mark.parametrize(
    "subtract, literal_of",
    [
        (lambda s, v: s - v, lambda e: e.terms[-1]),
        (lambda s, v: s.terms[0] - v, lambda e: e.terms[-1]),
        (lambda s, v: (s + 1) - v, lambda e: e.terms[-1]),
    ],
    ids=["sum - nan", "placeholder - nan", "sum with a literal - nan"],
)
def test_a_float_subtracted_is_added_as_minus_one_times_it(subtract, literal_of, payload):
    """`a - b` is `a + (-1) * b`: a NaN keeps its sign there (-1 * nan is
    nan), where a negation would set it; the writer keeps the bits, and
    elements over such sets are told apart by them."""
    nan = quiet_nan(payload)
    e = subtract(N + fv.Placeholder("M"), nan)
    assert bits(literal_of(e).value) == bits(-1 * nan) == bits(nan)
    assert bits(literal_of(read_back(e)).value) == bits(nan)
