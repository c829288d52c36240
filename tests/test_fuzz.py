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
