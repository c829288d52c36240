"""SampleSet.to_json refuses a text longer than what orjson writes soundly
(its output past about 2**31 - 2**24 bytes corrupts its heap) before orjson
writes any of it. The record and the evaluation are counted from their
values: every number at the longest text of its type first, and each as
orjson writes it, array by array, where that passes the limit, until the
count is within it. The metadata is bounded by a walk: each item at the
longest text of its kind first, then as orjson writes it; where only that
passes the limit, it is written alone and handed to the dump as an
orjson.Fragment, so the text stays what orjson writes for the dict form.
`_json_length_bound(within)` gives the count to_json makes against a limit
of `within` bytes: the text's length for 0 (but for numpy floats narrower
than 64 bits), every item at its longest for 2**64 - 1."""
import dataclasses
import datetime
import enum
import math
import os
import textwrap
import uuid

import numpy as np
import orjson
import pytest

import forvela as fv
from stacks import run_reporting

SOUND = 2**31 - 2**27
EXACT, LONGEST = 0, 2**64 - 1
# orjson 3.11.7 on writes an exponent with its sign ("1e+16"), as the count
# does; older releases write "1e16", a character less.
SIGNED_EXPONENT = orjson.dumps(1e16) == b"1e+16"


def default(obj):
    if isinstance(obj, np.ndarray):
        return obj.tolist()
    return obj


def plain_dump(obj):
    """The dump of the dict form, as written without a fragment."""
    return orjson.dumps(obj, default=default, option=orjson.OPT_SERIALIZE_NUMPY).decode("utf-8")


# The floats of the longest text (24 characters), those at the edges of each
# layout, the integral ones about 10**16, where the text turns to an
# exponent, and those written as null.
FLOATS = [-2.2250738585072014e-308, -1.2345678901234567e-5, -1.7976931348623157e308, 5e-324, 1e-5, 1e-6,
          1.2345e-5, 9.99e-6, 9999999999999998.0, -9999999999999998.0, 1e16, -1e16, 1.5e16, 1.2345678e17, 0.0,
          -0.0, 1.0, -1.0, 10.0, -10.0, 0.5, 0.1, 0.30000000000000004, 123.456, 1e21, 1e100, 1.5e-100,
          math.nan, math.inf, -math.inf, 123456789.0, -987654321.5]
NAMES = ["x", "", 'q"u\\o', "".join(map(chr, range(128))), "é", "名前", "😀"]
WORST = -2.2250738585072014e-308
COUNT = 2**64 - 1


def floats(n, k=0):
    return [FLOATS[(i + k) % len(FLOATS)] for i in range(n)]


def dense(shape, k=0):
    return np.array(floats(math.prod(shape), k), dtype=np.float64).reshape(shape)


def evaluation(n):
    return fv.Evaluation(
        energy=floats(n), objective=floats(n, 3),
        constraint_violations={name: floats(n, k) for k, name in enumerate(NAMES)},
        constraint_forall={name: [[COUNT, 0], [k, 10**k]] for k, name in enumerate(NAMES)},
        constraint_values=[{name: floats(3, k + j) for k, name in enumerate(NAMES)} for j in range(n)],
        penalty={name: floats(n, 5 + k) for k, name in enumerate(NAMES)},
    )


TIMES = fv.MeasuringTime(solve=fv.SolvingTime(WORST, 1.0, None),
                         system=fv.SystemTime(None, -0.0, 1e-7, WORST, 2.5), total=math.nan)

RECORDS = {
    "empty": fv.Record({}, []),
    "dense floats": fv.Record({name: [dense((2, 3), k), dense((2, 3), k + 1)] for k, name in enumerate(NAMES)},
                              [1, COUNT]),
    "dense shapes": fv.Record({"a": [dense(()), dense((4,))], "b": [dense((0,)), dense((1, 0))],
                               "c": [dense((2, 3, 0)), dense((1, 1, 1, 2))], "d": [dense((1,)), dense((2, 1))]},
                              [3, 4]),
    "binary": fv.Record({"x": [np.eye(25)[k % 25] for k in range(40)]}, [1] * 40),
    "sparse": fv.Record({name: [(([0, COUNT], [3, 1]), floats(2, k), (COUNT, 5)), ((), [WORST], ()),
                                (([],), [], (0,))] for k, name in enumerate(NAMES)}, [1, 2, 30]),
}


class Colour(enum.Enum):
    RED = "r\n" * 10


@dataclasses.dataclass
class Point:
    x: float
    tags: list


class Listed(np.ndarray):
    """An array with its own list form: orjson hands it to `default`."""

    def tolist(self):
        return {"listed": super().tolist()}


def nested(depth):
    m = [1.5]
    for _ in range(depth - 1):
        m = [m]
    return m


SHARED = ["\x00é" * 50, [1.5, "s"] * 3]

METADATA = {
    "none": {},
    "json values": {name: [None, True, False, 0, -1, 2**63 - 1, -2**63, COUNT, *FLOATS, name, (name, {})]
                    for name in NAMES},
    "nested": {"a": [[[["é\x01" * 50]]]], "b": ({"c": [1.5] * 30},), "d": {"e": {"f": {}}}},
    "numpy": {"f": dense((3, 4)), "i": np.arange(-5, 5, dtype=np.int64), "u": np.array([COUNT], np.uint64),
              "b": np.array([[True, False]]), "false": np.array([False] * 7), "i8": np.array([-128, 7], np.int8),
              "u16": np.array([65535], np.uint16), "i32": np.array([-2**31], np.int32), "o": np.array([WORST, "\x00", None], dtype=object),
              "strided": dense((4, 4))[::2, ::3], "z": np.zeros((0, 3)), "scalar": np.float64(WORST),
              "int64": np.int64(-2**63), "bool": np.bool_(False), "str": np.array(["ab", "\x00"])},
    "datetime64": {"ns": np.array(["NaT", "2024-01-02T03:04:05.123456789", "1700-01-01"], "datetime64[ns]"),
                   "D": np.array(["2024-01-02", "1970-01-01", "1000-01-01"], "datetime64[D]"),
                   "M": np.array(["2024-01", "1999-12"], "datetime64[M]"),
                   "Y": np.array(["2024", "1"], "datetime64[Y]"),
                   "s": np.array(["2024-01-02T03:04:05"] * 3, "datetime64[s]"),
                   "one": np.datetime64("2024-01-02T03:04:05.123", "ms")},
    # counted at the longest text of their type
    "narrow floats": {"h": np.array([1e-7, -65504], np.float16), "s": np.array([1e-40, 3.4e38], np.float32)},
    "array subclass": {"a": np.arange(6.0).reshape(2, 3).view(Listed), "b": [np.zeros(2).view(Listed)] * 3},
    "shared": {"a": [SHARED] * 5, "b": (SHARED, {"c": SHARED})},
    "other objects": {"when": datetime.datetime(2024, 1, 2, 3, 4, 5, 678901, tzinfo=datetime.timezone.utc),
                      "day": datetime.date(2024, 1, 2), "time": datetime.time(1, 2, 3), "id": uuid.UUID(int=2**128 - 1),
                      "colour": Colour.RED, "point": Point(WORST, ["\x00" * 5, None, {"p": Point(1.0, [])}]),
                      "fragment": orjson.Fragment(b'{"raw":[1,2]}')},
    # the deepest orjson writes in the whole text: one level more is refused
    "deepest": {"a": nested(252)},
}


def written(call):
    """The text, or the type and message of orjson's error."""
    try:
        return call()
    except orjson.JSONEncodeError as e:
        return type(e), str(e)


@pytest.mark.parametrize("metadata", list(METADATA))
@pytest.mark.parametrize("record", list(RECORDS))
def test_text_is_the_dump_of_the_dict_form_and_counted(record, metadata):
    s = fv.SampleSet(RECORDS[record], evaluation(len(RECORDS[record].num_occurrences)), TIMES, METADATA[metadata])
    text = written(s.to_json)
    assert text == written(lambda: plain_dump(s.to_dict()))
    if not isinstance(text, str):
        return  # orjson 3.9 refuses NaT
    length = len(text.encode())
    exact = s._json_length_bound(EXACT)
    assert exact == length if SIGNED_EXPONENT and metadata != "narrow floats" else exact >= length
    assert s._json_length_bound(LONGEST) >= exact


def test_floats_are_counted_as_written():
    """Random bits (every layout, mostly exponents of three digits), random
    fractions, and the values at the edges of the layouts."""
    rng = np.random.default_rng(5)
    bits = rng.integers(0, 2**64, size=50_000, dtype=np.uint64).view(np.float64)
    edges = [float(f"{m}e{e}") for m in ("1", "1.5", "9.999999999999999") for e in range(-330, 310)]
    values = [*bits.tolist(), *rng.random(10_000).tolist(), *(rng.random(10_000) * 1e6).round(3).tolist(), *edges,
              *FLOATS]
    values += [-x for x in values]
    s = fv.SampleSet(fv.Record({"x": [((list(range(len(values))),), values, (len(values),))]}, [1]),
                     fv.Evaluation(energy=values), fv.MeasuringTime(), {})
    length = len(s.to_json().encode())
    exact = s._json_length_bound(EXACT)
    assert exact == length if SIGNED_EXPONENT else exact >= length


def test_counts_are_counted_as_written():
    counts = [10**k for k in range(20)] + [10**k - 1 for k in range(1, 20)] + [0, COUNT]
    s = fv.SampleSet(fv.Record({"x": [((counts,), [1.0] * len(counts), (COUNT,))]}, [1]),
                     fv.Evaluation(constraint_forall={"c": [[n] for n in counts]}), fv.MeasuringTime(), {})
    assert s._json_length_bound(EXACT) == len(s.to_json().encode())


def test_longest_count_holds_numbers_at_their_longest():
    """Each number kind at the longest text of its type: the count at the
    longest is the text's length, no more."""
    s = fv.SampleSet(
        fv.Record({"d": [np.full((3, 4), WORST)] * 2}, [COUNT, COUNT]),
        fv.Evaluation(energy=[WORST] * 2, objective=[WORST] * 2, constraint_violations={"v": [WORST] * 2},
                      constraint_forall={"f": [[COUNT, COUNT]] * 3}, constraint_values=[{"c": [WORST] * 4}] * 2,
                      penalty={"p": [WORST] * 2}),
        fv.MeasuringTime(), {})
    sparse = fv.SampleSet(fv.Record({"s": [(([COUNT] * 3, [COUNT] * 3), [WORST] * 3, (COUNT, COUNT))] * 2}, [1, 2]),
                          fv.Evaluation(), fv.MeasuringTime(), {})
    sparse_length = len(sparse.to_json().encode())
    # the two occurrence counts of the sparse set are one digit each
    assert sparse._json_length_bound(LONGEST) == sparse_length + 2 * 19
    assert s._json_length_bound(LONGEST) == len(s.to_json().encode())


def test_numbers_are_counted_as_written_until_the_count_is_within_the_limit():
    """Between the text's length and the count at the longest, the count is
    within the limit; below the text's length it is the length."""
    s = fv.SampleSet(fv.Record({"x": [(([k, k + 1],), [0.5, k * 1.5], (100,)) for k in range(50)]}, [1] * 50),
                     fv.Evaluation(energy=[0.25] * 50, constraint_forall={"c": [[1, 2]] * 20}), TIMES, {"m": [1.5]})
    length, longest = len(s.to_json().encode()), s._json_length_bound(LONGEST)
    assert longest > length + 5000
    for within in range(length - 50, longest + 50, 7):
        count = s._json_length_bound(within)
        assert count == length if within < length else length <= count <= within


def with_metadata(metadata):
    return fv.SampleSet(fv.Record({}, []), fv.Evaluation(), fv.MeasuringTime(), metadata)


# Each item at the longest text of its kind, where the coarse count holds
# it: keys and strings of control characters, written 6 bytes a character.
SHARED_ITEMS = [None, {"\x01": "\x1f"}]
LONGEST_ITEMS = [
    None, True, False, -2**63, WORST, [], [[None], ()], {}, {"\x02": {"\x03": False}}, [SHARED_ITEMS] * 3,
    np.array([[False] * 3] * 2), np.array([-128], np.int8), np.array([255], np.uint8), np.array([-2**15], np.int16),
    np.array([2**16 - 1], np.uint16), np.array([-2**31], np.int32), np.array([2**32 - 1], np.uint32),
    np.array([-2**63]), np.array([COUNT], np.uint64), np.array([[WORST]]), np.zeros((2, 0, 3)),
    np.array([-1.0728836e-06], np.float16),
    np.array(["2024-01-02T03:04:05.123456789"], "datetime64[ns]"), np.array(["2024-01-02"], "datetime64[D]"),
]



def plain_longest_items():
    """The same, of plain JSON values only (no container held twice), which
    the count takes in one loop."""
    return [None, True, False, -2**63, WORST, [], [[None], ()], {}, {"\x02": {"\x03": False}}, (),
            ("\x04", [-2**63])]


@pytest.mark.parametrize("items", [lambda: LONGEST_ITEMS, plain_longest_items], ids=["any", "plain"])
def test_coarse_count_holds_each_item_at_its_longest(items):
    s = with_metadata({"\x00": items()})
    assert s._json_length_bound(LONGEST) == len(s.to_json().encode())


def test_cycle_is_counted_as_orjson_writes_it_down_to_its_nesting_limit():
    """orjson writes a cycle over and over until its nesting limit: the
    count follows it, and stops where orjson does."""
    cycle = {"a": [1.5, None]}
    cycle["a"] += [cycle, "never written"]
    s = with_metadata(cycle)
    frame = with_metadata({})._json_length_bound(EXACT) - 2
    # dicts at depths 2, 4, ..., 254: {"a":}; lists at 3, 5, ..., 253: their
    # brackets and 3 commas, 1.5 and null; the list at 255 is refused
    assert s._json_length_bound(EXACT) == frame + 127 * len('{"a":}') + 126 * len("[,,,]1.5null")
    with pytest.raises(orjson.JSONEncodeError, match="Recursion limit reached"):
        s.to_json()


def raised(call):
    with pytest.raises(Exception) as info:
        call()
    e = info.value
    return type(e), str(e), type(e.__cause__), str(e.__cause__)


class Refused(np.ndarray):
    def tolist(self):
        raise ValueError("no list")


def cycle():
    m = {"a": []}
    m["a"].append(m)
    return m


@pytest.mark.parametrize("metadata", [
    {1: 2},
    {"a": [object()]},
    {"a": np.zeros(2).view(Refused)},
    {"a": np.array([1 + 2j])},
    {"a": nested(253)},
    cycle(),
    {"a": "\ud800"},
    {"a": 2**64},
], ids=["key", "object", "tolist raises", "complex", "too deep", "cycle", "surrogate", "big int"])
def test_metadata_errors_are_orjson_own(metadata):
    s = fv.SampleSet(RECORDS["sparse"], evaluation(3), TIMES, metadata)
    error = raised(s.to_json)
    assert issubclass(error[0], orjson.JSONEncodeError)
    assert error == raised(lambda: plain_dump(s.to_dict()))


def test_set_is_held_while_its_metadata_is_written():
    """Code that writing the metadata runs cannot change the set counted."""
    s = fv.SampleSet(fv.Record({"x": [np.ones(2)]}, [1]), fv.Evaluation(), fv.MeasuringTime(), {})

    class Grows(np.ndarray):
        def tolist(self):
            s.record = fv.Record({"x": [np.ones(2)] * 5}, [1] * 5)
            return []

    s.metadata = {"a": np.zeros(1).view(Grows)}
    with pytest.raises(orjson.JSONEncodeError) as info:
        s.to_json()
    assert str(info.value.__cause__) == "Already borrowed"
    assert len(s.record.num_occurrences) == 1


# A child capped at 1 GiB of address space, where a text of gigabytes, which
# to_json refuses before it is written, would end the process. Its texts are
# cheap to hold: a dense sample of shape (n, 0) is n empty lists, 3n bytes of
# text and no element, and the floats of `energy`, 0.5 each, take 3
# characters where 24 are counted at first.
CHILD = """
import resource
resource.setrlimit(resource.RLIMIT_AS, (2**30, 2**30))
import numpy as np
import forvela as fv

SOUND = 2**31 - 2**27
EXACT, LONGEST = 0, 2**64 - 1

def sample_set(lists, metadata):
    return fv.SampleSet(fv.Record({"x": [np.zeros((lists, 0))]}, [1]), fv.Evaluation(energy=[0.5] * 1000),
                        fv.MeasuringTime(), metadata)

def lengths(lists):
    # the counts of the text but for the metadata's ({}: 2 bytes)
    s = sample_set(lists, {})
    return s._json_length_bound(LONGEST) - 2, s._json_length_bound(EXACT) - 2

def refusal(s):
    try:
        s.to_json()
    except ValueError as error:
        return str(error)
"""


@pytest.mark.parametrize("case", [
    # the record's text alone passes the limit even with its numbers counted
    # as written: the metadata is not written
    """
    s = sample_set(2**40, {})
    report(lengths(2**40)[1], "more than")
    report(refusal(s))
    """,
    # the record's text passes the limit with its numbers at their longest,
    # but not as written; the metadata's text takes it one byte past
    """
    lists = (SOUND - 10_000) // 3
    longest, exact = lengths(lists)
    assert exact < SOUND < longest
    metadata = {"m": "x" * (SOUND + 1 - exact - len('{"m":""}'))}
    report(SOUND + 1, "up to")
    report(refusal(sample_set(lists, metadata)))
    """,
    # the record's text is within the limit even with its numbers at their
    # longest, the metadata's takes it one byte past as written
    """
    lists = (SOUND - 30_000) // 3
    longest, exact = lengths(lists)
    assert longest < SOUND
    metadata = {"m": "x" * (SOUND + 1 - exact - len('{"m":""}'))}
    report(SOUND + 1, "up to")
    report(refusal(sample_set(lists, metadata)))
    """,
    # 2**40 numbers, from 40 lists each met twice: refused before orjson
    # writes any of it
    """
    m = 0
    for _ in range(40):
        m = [m, m]
    exact = lengths(1)[1]
    report(exact + len('{"m":}') + 4 * 2**40 - 3, "up to")
    report(refusal(sample_set(1, {"m": m})))
    """,
    # a cycle orjson writes 252 times before its nesting limit refuses it
    """
    m = ["x" * 8_100_000]
    m.append(m)
    exact = lengths(1)[1]
    report(exact + len('{"m":}') + 252 * (len('[,""]') + 8_100_000), "up to")
    report(refusal(sample_set(1, {"m": m})))
    """,
], ids=["record alone", "record counted as written", "metadata", "metadata met many times", "cycle"])
@pytest.mark.skipif(bool(os.environ.get("FORVELA_SANITIZED")), reason="the sanitizer reserves the address space")
def test_text_past_the_limit_is_refused_by_its_length(case):
    rc, out, reported = run_reporting(CHILD + textwrap.dedent(case))
    assert rc == 0, out
    [counted, message] = reported
    length, wording = counted.split(" ", 1)
    assert int(length) > SOUND
    assert message == (f"the JSON text of this sample set may be {wording} {length} bytes long, past the {SOUND} "
                       "bytes that orjson writes soundly")
