"""SampleSet.to_json refuses a text that may pass what orjson writes soundly
(its output past about 2**31 - 2**24 bytes corrupts its heap), by an upper
bound of the text's length worked out before anything is written:
`_json_length_bound` is never below the length of the text written."""
import dataclasses
import datetime
import enum
import math
import os
import subprocess
import sys
import textwrap
import uuid

import numpy as np
import pytest

import forvela as fv
from stacks import run_isolated

SOUND = 2**31 - 2**27

# Floats of the longest texts (24 characters), the integral ones around 10**16
# where the text turns to an exponent, and the ones JSON writes as null.
FLOATS = [-2.2250738585072014e-308, -1.2345678901234567e-5, -1.7976931348623157e308, 5e-324, 1e-5, 1e-6,
          9999999999999998.0, -9999999999999998.0, 1e16, -1e16, 1.5e16, 0.0, -0.0, 1.0, -1.0, 10.0, 0.1,
          0.30000000000000004, math.nan, math.inf, -math.inf, 123456789.0, -987654321.5]
NAMES = ["x", "", 'q"u\\o', "\x00\x1f\n\t\x7f", "é", "名前", "😀", "x" * 40]


def floats(n, k=0):
    return [FLOATS[(i + k) % len(FLOATS)] for i in range(n)]


def dense(shape, k=0):
    return np.array(floats(math.prod(shape), k), dtype=np.float64).reshape(shape)


def binary(shape, k=0):
    return np.array([(i * 7 + k) % 3 == 0 for i in range(math.prod(shape))], dtype=np.float64).reshape(shape)


def evaluation(n):
    return fv.Evaluation(
        energy=floats(n), objective=floats(n, 3),
        constraint_violations={name: floats(n, k) for k, name in enumerate(NAMES)},
        constraint_forall={name: [[2**64 - 1, 0], [k, 10**k]] for k, name in enumerate(NAMES)},
        constraint_values=[{name: floats(3, k + j) for k, name in enumerate(NAMES)} for j in range(n)],
        penalty={name: floats(n, 5 + k) for k, name in enumerate(NAMES)},
    )


WORST = -2.2250738585072014e-308
TIMES = fv.MeasuringTime(solve=fv.SolvingTime(WORST, WORST, WORST),
                         system=fv.SystemTime(WORST, WORST, WORST, WORST, WORST), total=WORST)


class Colour(enum.Enum):
    RED = "r\n" * 10


@dataclasses.dataclass
class Point:
    x: float
    tags: list


RECORDS = {
    "empty": fv.Record({}, []),
    "dense floats": fv.Record({name: [dense((2, 3), k), dense((2, 3), k + 1)] for k, name in enumerate(NAMES)},
                              [1, 2**64 - 1]),
    "dense shapes": fv.Record({"a": [dense(()), dense((4,))], "b": [dense((0,)), dense((1, 0))],
                               "c": [dense((2, 3, 0)), dense((1, 1, 1, 2))]}, [3, 4]),
    "binary": fv.Record({"x": [binary((40, 25), k) for k in range(5)]}, [1] * 5),
    "sparse": fv.Record({name: [(([0, 2**64 - 1], [3, 1]), floats(2, k), (2**64 - 1, 5)), ((), [WORST], ())]
                         for k, name in enumerate(NAMES)}, [1, 2]),
}

# A list held in several places (and held twice in itself), and a long str
# held in several: each is measured once and counted wherever it stands.
SHARED_STR = "\x00é" * 50
SHARED = [SHARED_STR, [1.5, SHARED_STR] * 3]
SHARED.append(list(SHARED))

METADATA = {
    "none": {},
    "json values": {name: [None, True, False, 0, -1, 2**63 - 1, -2**63, 2**64 - 1, *FLOATS, name, (name, {})]
                    for name in NAMES},
    "nested": {"a": [[[["é\x01" * 50]]]], "b": ({"c": [1.5] * 30},)},
    "numpy": {"f": dense((3, 4)), "i": np.arange(-5, 5, dtype=np.int64), "u": np.array([2**64 - 1], np.uint64),
              "b": np.array([[True, False]]), "h": np.array([1e-7, -65504], np.float16),
              "s": np.array([1e-40, 3.4e38], np.float32), "o": np.array([WORST, "\x00", None], dtype=object),
              "strided": dense((4, 4))[::2, ::3], "z": np.zeros((0, 3)), "scalar": np.float64(WORST),
              "int64": np.int64(-2**63), "bool": np.bool_(True)},
    "shared": {"a": [SHARED] * 5, "b": (SHARED, {"c": SHARED}), "long str": ["é\x01" * 40] * 3},
    "other objects": {"when": datetime.datetime(2024, 1, 2, 3, 4, 5, 678901, tzinfo=datetime.timezone.utc),
                      "day": datetime.date(2024, 1, 2), "id": uuid.UUID(int=2**128 - 1), "colour": Colour.RED,
                      "point": Point(WORST, ["\x00" * 5, None])},
}


def sample_set(record, metadata, times=TIMES):
    n = len(record.num_occurrences)
    return fv.SampleSet(record, evaluation(n), times, metadata)


@pytest.mark.parametrize("metadata", list(METADATA))
@pytest.mark.parametrize("record", list(RECORDS))
def test_bound_is_never_below_the_text(record, metadata):
    s = sample_set(RECORDS[record], METADATA[metadata])
    length = len(s.to_json().encode())
    assert length <= s._json_length_bound() < SOUND


# Sets whose text is almost all of one kind of item at its longest: the bound
# has no slack there but the fixed part's rounding.
TIGHT = {
    "fixed part": (fv.Record({}, []), fv.Evaluation(), {}),
    "longest floats": (fv.Record({"x": [np.full(4000, WORST)]}, [1]), fv.Evaluation(energy=[WORST] * 1000), {}),
    "longest counts": (fv.Record({"x": [(([2**64 - 1] * 2000,), [WORST] * 2000, (2**64 - 1,))]}, [2**64 - 1] * 500),
                       fv.Evaluation(), {}),
    "escaped names": (fv.Record({"\x00" * 500: [np.ones(1)], '"\\' * 500: [np.ones(1)]}, [1]),
                      fv.Evaluation(penalty={"\x01" * 500: [1.0]}), {"\x02" * 500: "\x03" * 500}),
    "metadata": (fv.Record({}, []), fv.Evaluation(),
                 {"a": [2**64 - 1, -2**63, WORST, np.full(500, WORST), np.full(500, -2**63)] * 20}),
    "shared metadata": (fv.Record({}, []), fv.Evaluation(),
                        {"a": [[[-2**63, WORST, "\x00" * 70]] * 40] * 50, "b": ["\x00" * 70] * 2000}),
}


@pytest.mark.parametrize("case", list(TIGHT))
def test_bound_is_never_below_a_text_of_longest_items(case):
    record, evaluation_, metadata = TIGHT[case]
    s = fv.SampleSet(record, evaluation_, TIMES, metadata)
    assert len(s.to_json().encode()) <= s._json_length_bound()


@pytest.mark.parametrize("shape", [(1000,), (50, 20), (10, 10, 10)])
def test_bound_of_binary_samples_is_close(shape):
    """A sample set of many binary samples (0.0 and 1.0 take 3 characters
    each) is not refused long before its text is too long."""
    s = fv.SampleSet(fv.Record({"x": [binary(shape, k) for k in range(20)]}, [1] * 20),
                     fv.Evaluation(energy=[1.5] * 20), fv.MeasuringTime(), {})
    length = len(s.to_json().encode())
    assert length <= s._json_length_bound() <= 1.05 * length + 1024


def run(code):
    """Runs `code` in a child whose address space is capped at 1 GiB: a
    text of gigabytes, which the check refuses before it is written, would
    end the process there."""
    script = "import resource\nresource.setrlimit(resource.RLIMIT_AS, (2**30, 2**30))\n" + textwrap.dedent(code)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout + done.stderr


@pytest.mark.skipif(bool(os.environ.get("FORVELA_SANITIZED")), reason="the sanitizer reserves the address space")
@pytest.mark.parametrize(
    "setup, least",
    [
        # 2,100 references to one str of 2**20 characters: a text of 2.2e9
        # bytes, whose count stops past the sound length
        ('s = sample_set({"x": [np.ones(3)]}, {"log": ["x" * 2**20] * 2100})', SOUND),
        # an array of no elements whose lists are 2**40 pairs of brackets:
        # the metadata is not counted
        ('s = sample_set({"x": [np.zeros((2**40, 0))]}, {})', 2**41),
    ],
    ids=["metadata", "empty array"],
)
def test_text_past_what_orjson_writes_soundly_is_refused(setup, least):
    code, out = run(f"""
        import numpy as np
        import forvela as fv
        def sample_set(solution, metadata):
            return fv.SampleSet(fv.Record(solution, [1]), fv.Evaluation(energy=[1.0]), fv.MeasuringTime(), metadata)
        {setup}
        bound = s._json_length_bound()
        try:
            s.to_json()
        except ValueError as error:
            print(bound, error)
        """)
    assert code == 0, out
    bound, error = out.split(" ", 1)
    assert int(bound) > least
    assert error.strip() == (f"the JSON text of this sample set may be more than {bound} bytes long, past the "
                             f"{SOUND} bytes that orjson writes soundly")


# Metadata that holds its objects in many places: a list held eight times in
# itself, a cycle that orjson refuses with its own error, and 40 levels of a
# list holding the level below twice, whose 2**40 numbers are a text past the
# sound length. Each object is measured once, so both answer at once; counted
# once per place they stand, the cycle was refused as too long after seconds.
@pytest.mark.parametrize("setup, error", [
    ("m = []\nm.extend([m] * 8)", "TypeError Recursion limit reached"),
    ("m = [1.5]\nfor _ in range(40):\n    m = [m, m]",
     "ValueError the JSON text of this sample set may be more than"),
], ids=["cycle", "shared levels"])
def test_metadata_held_in_many_places_is_measured_once(setup, error):
    rc, out = run_isolated(f"""
import faulthandler
faulthandler.dump_traceback_later(120, exit=True)
import numpy as np
import forvela as fv
{setup}
s = fv.SampleSet(fv.Record({{"x": [np.ones(1)]}}, [1]), fv.Evaluation(energy=[1.0]), fv.MeasuringTime(), {{"m": m}})
try:
    s.to_json()
except (TypeError, ValueError) as e:
    print(type(e).__name__, e)
""")
    assert rc == 0, out
    assert out.startswith(error), out
