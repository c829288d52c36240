"""A short fuzzing run of every reader of untrusted input: from_protobuf and
each from_json. `bash fuzz/run SECONDS` runs the same targets for longer,
against a build that reports its coverage to the fuzzer."""
import pathlib
import subprocess
import sys

import pytest

import forvela as fv

from needs import need

need("atheris")

FUZZ = pathlib.Path(__file__).resolve().parent.parent / "fuzz"
HARNESS = FUZZ / "harness.py"
sys.path.insert(0, str(FUZZ))
from targets import TARGETS  # noqa: E402
from text_size import text_size  # noqa: E402


@pytest.mark.parametrize("target", TARGETS)
def test_short_fuzzing_run_finds_nothing(target, tmp_path):
    # The time limit of one input guards against hangs: the largest seed,
    # a wide table of element chains, reads in milliseconds.
    run = subprocess.run(
        [sys.executable, str(HARNESS), target, str(tmp_path / "corpus"),
         "-max_total_time=2", "-timeout=10", f"-artifact_prefix={tmp_path}/"],
        capture_output=True, text=True, timeout=120,
    )
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
    assert "Done" in run.stderr


SPARSE = '{"x":[[[[0,1]],[1.0,2.0],[3]],[[[2]],[null],[3]]]}'


@pytest.mark.parametrize(
    "target, text",
    [
        # a misspelt key is skipped: the lists then disagree in length, which to_dense refuses by name
        ("SampleSet", '{"record":{"solution":%s,"num_occurence":[1,1]},"evaluation":{},"measuring_time":{}}' % SPARSE),
        ("SampleSet", '{"record":{"solution":%s,"num_occurrences":[1,1]},"evaluation":{"energy":[1]},'
                      '"measuring_time":{}}' % SPARSE),
        # index lists and values of different lengths
        ("Record", '{"solution":{"Sparse":{"x":[[[[0,1]],[1.0],[3]]]}},"num_occurrences":[1]}'),
        ("SampleSet", '{"record":{"solution":{"x":[[[[0,1]],[1.0],[3]]]},"num_occurrences":[1]},'
                      '"evaluation":{},"measuring_time":{}}'),
        # null among floats reads as NaN, which equals nothing
        ("SampleSet", '{"record":{"solution":%s,"num_occurrences":[1,1]},"evaluation":{"energy":[null,1]},'
                      '"measuring_time":{}}' % SPARSE),
        ("Evaluation", '{"energy":[null],"objective":[1],"constraint_violations":{"c":[null]},"constraint_forall":{},'
                       '"constraint_values":[],"penalty":{}}'),
        ("Record", '{"solution":{"Dense":{"x":[{"v":1,"dim":[2],"data":[null,1.0]}]}},"num_occurrences":[1]}'),
    ],
)
def test_documented_refusals_and_nan_are_answers(target, text):
    import harness

    harness.reader(target)(text.encode())


def test_other_refusals_of_to_dense_stay_findings():
    import harness

    class Refusing:
        def to_dense(self):
            raise ValueError("something else")

        record = fv.Record({"x": [(([0],), [1.0], (1,))]}, [1])

    with pytest.raises(ValueError, match="^something else$"):
        harness.check_dense_round_trip(fv.SampleSet, Refusing())


def nan_problem():
    x = fv.BinaryVar("x")
    p = fv.Problem("nan")
    p += x + float("nan")
    p += fv.Constraint("c", x * float("nan") <= 1)
    return p


@pytest.mark.parametrize(
    "value",
    [fv.BinaryVar("x") + float("nan"), fv.Constraint("c", fv.BinaryVar("x") + float("nan") <= 1), nan_problem()],
    ids=["expression", "constraint", "problem"],
)
def test_model_read_back_with_nan_is_an_answer(value):
    import harness

    harness.reader("protobuf")(fv.to_protobuf(value))


NAN = float("nan")


@pytest.mark.parametrize(
    "value, other, same",
    [
        (lambda x: x + NAN, lambda x: x + NAN, True),
        (lambda x: x * -NAN, lambda x: x * -NAN, True),
        (lambda x: fv.Constraint("c", x * NAN <= 1), lambda x: fv.Constraint("c", x * NAN <= 1), True),
        (lambda x: x + NAN, lambda x: x + 1, False),
        (lambda x: x + NAN, lambda x: x * NAN, False),
        (lambda x: x + 1, lambda x: x + 2, False),
    ],
    ids=["nan", "negative-nan", "constraint", "nan-and-number", "nan-elsewhere", "numbers"],
)
def test_read_back_compares_nan_as_a_number(value, other, same):
    import harness

    x = fv.BinaryVar("x")
    assert harness.same_but_for_nan(value(x), fv.from_protobuf(fv.to_protobuf(other(x)))) is same


# ---- the texts of what the reader reads: printed when short ----

NO_CAP = 1 << 62


def texts(value):
    latex = getattr(value, "_repr_latex_", None)
    return [str(value), repr(value), *([latex()] if latex else [])]


def model_groups():
    from protobuf_models import TreeMaker, build, deep_chains, element_chains

    m = build()
    make = TreeMaker(2)
    return {
        "every node kind": [m["problem"], *m["constraints"].values(), *m["terms"].values(),
                            *m["exprs"].values(), *m["conditions"].values()],
        "random trees": [make.tree() for _ in range(200)],
        "chains of every node kind": [chain(12) for chain in deep_chains().values()],
        "element chains": list(element_chains(10).values()),
    }


def crafted():
    """Small models whose texts write more per byte than most: long names and
    names of characters LaTeX escapes, floats written out in full, a forall
    list writing its element twice, deep nests, declarations written at
    every place."""
    N = fv.Placeholder("N")
    x = fv.BinaryVar("x", shape=[N, N])
    i = fv.Element("i", belong_to=N)
    j = fv.Element("j" * 10000, belong_to=N)
    w = fv.Placeholder("w", ndim=1)
    y = fv.SemiContinuousVar("y" * 300, shape=[N], lower_bound=-1e300, upper_bound=w)
    long_x = fv.BinaryVar("x" * 500, shape=[fv.Placeholder("N" * 500)])
    long_i = fv.Element("i" * 500, belong_to=fv.Placeholder("N" * 500))
    deep = N
    for _ in range(50):
        deep = fv.abs(deep)
    nested = N
    for k in range(20):
        nested = (nested - 1.5) ** 2 % fv.Placeholder(f"M{k}")
    escaped = fv.Problem("^" * 1000)
    escaped += fv.sum(i, x[i, i])
    escaped += fv.Constraint("~" * 500, x[i, i] <= 1, forall=i)
    escaped += fv.CustomPenaltyTerm("\\" * 500, x[i, i], forall=i)
    L, U = fv.Placeholder("L"), fv.Placeholder("U")
    variables = fv.Problem("p")
    variables += fv.sum(i, y[i] + x[i, i]) + sum(
        fv.SemiContinuousVar(f"v{k}", lower_bound=L, upper_bound=U) for k in range(50)
    )
    return {
        "long name": fv.Placeholder("v" * 1000),
        "name of four-byte characters": fv.Placeholder("\U0001F600" * 1000),
        "negative subnormal": fv.NumberLit(-5e-324),
        "negative largest float": fv.NumberLit(-1.7976931348623157e308),
        "negative integer in a sum": N - (2**63 - 1),
        "floats written out in a sum": sum(fv.Placeholder(f"N{k}") * -5e-324 for k in range(50)),
        "array length": w.len_at(0),
        "range of floats": fv.sum(fv.Element("e", belong_to=(-1e300, -5e-324)), N),
        "subscript of long names": long_x[long_i],
        "reduction with a condition": fv.sum((long_i, long_i != 0), long_x[long_i]),
        "deep nest": deep,
        "nest of every operator": nested,
        "variable with bounds, at every place": y[i] * y[i] + y[i],
        "constraint named in escapes": fv.Constraint("^" * 1000, x[i, i] <= 1, forall=i),
        "forall with a condition": fv.Constraint("c", x[i, j] <= 1, forall=[i, (j, j != i)]),
        "penalty term with a forall condition": fv.CustomPenaltyTerm("t", x[i, j], forall=[i, (j, j != i)]),
        "problem named in escapes": escaped,
        "problem declaring variables": variables,
    }


GROUPS = model_groups()
CRAFTED = crafted()


@pytest.mark.parametrize("group", GROUPS)
def test_text_bound_is_at_least_every_text(group):
    # An expression's repr writes an element's set wherever the element
    # stands; the other texts where it is declared.
    for value in GROUPS[group]:
        data = fv.to_protobuf(value)
        bound = text_size(data, NO_CAP)
        assert sum(map(len, texts(fv.from_protobuf(data)))) <= bound, repr(value)[:200]


@pytest.mark.parametrize("name", CRAFTED)
def test_text_bound_is_at_least_the_texts_of_crafted_models(name):
    # The texts of what the reader reads, which the harness prints, together.
    data = fv.to_protobuf(CRAFTED[name])
    assert sum(map(len, texts(fv.from_protobuf(data)))) <= text_size(data, NO_CAP)


def chain(name, links):
    from protobuf_models import deep_chains, element_chains

    chains = element_chains(links, [name]) or {name: deep_chains()[name](links)}
    return chains[name]


@pytest.mark.parametrize(
    "make, printed",
    [
        (lambda: fv.Placeholder("N") + fv.BinaryVar("x"), True),
        # 2**30 paths through a few dozen cells, each written by name
        (lambda: chain("subscript sets", 30), True),
        (lambda: chain("sum sets", 30), True),
        # texts of 2**30 and 2**40 terms
        (lambda: chain("shared sums", 30), False),
        (lambda: chain("sums whose conditions hold the sum before", 40), False),
        (lambda: chain("range ends at the sum before chain", 40), False),
    ],
    ids=["small", "subscript sets", "sum sets", "shared sums", "sums in conditions", "range ends"],
)
def test_reader_prints_what_it_reads_when_its_texts_are_short(monkeypatch, make, printed):
    import harness

    value = make()
    data = fv.to_protobuf(value)
    assert (text_size(data, harness.PRINTED) < harness.PRINTED) is printed
    seen = []
    monkeypatch.setattr(harness, "print_texts", seen.append)
    harness.reader("protobuf")(data)
    assert len(seen) == printed


def test_printing_too_deep_a_tree_is_an_answer():
    import harness
    from stacks import on_stack

    e = fv.Placeholder("N")
    for _ in range(5000):
        e = fv.abs(e)
    with pytest.raises(RecursionError):
        on_stack(256 * 1024, lambda: str(e))
    on_stack(256 * 1024, lambda: harness.print_texts(e))


def test_tables_given_twice_are_one_and_a_node_naming_itself_has_no_bound(pb2):
    cap = 1 << 20
    # Bytes given twice merge: the second table's nodes follow the first's
    # 30 and name them by the joined ids, 30 sums of a node with itself.
    # Alone, the second table's nodes name none of its own.
    first = pb2.Expr(root_id=0)
    for k in range(30):
        first.expr_nodes.append(pb2.ExprNode(placeholder=pb2.Placeholder(name=f"N{k}")))
    second = pb2.Expr(root_id=59)
    for k in range(30):
        second.expr_nodes.append(pb2.ExprNode(commutative_op=pb2.CommutativeOp(kind=1, term_ids=[29 + k] * 2)))
    data = pb2.Header(version=1, expr=first).SerializeToString() + pb2.Header(expr=second).SerializeToString()
    assert isinstance(fv.from_protobuf(data), fv.AddOp)
    assert text_size(data, cap) == cap
    assert text_size(pb2.Header(version=1, expr=second).SerializeToString(), cap) < 10**4
    # Two nodes naming each other (the id left out is node 0), and bytes cut
    # short.
    loop = pb2.Expr(root_id=1)
    for other in (1, 0):
        loop.expr_nodes.append(pb2.ExprNode(unary_op=pb2.UnaryOp(kind=1, operand_id=other)))
    assert text_size(pb2.Header(version=1, expr=loop).SerializeToString(), cap) == cap
    assert text_size(data[:-1], cap) == cap
