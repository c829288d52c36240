"""SampleSet.to_json writes metadata made of plain JSON values (exact dicts
of str keys, lists, tuples, str, int, float, bools, None, no container held
twice) itself, as orjson writes it, and hands orjson the text: its length is
then exact before orjson writes anything. Before 64 KiB of it are written, a
str of over 32 characters or a float that is no short decimal leaves the
metadata to orjson (which writes those for less); past that, they are
written too. `_plain_metadata_text(within)` gives what to_json writes
itself, or None where it leaves the metadata to orjson."""
import math

import numpy as np
import orjson
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from test_sample_set_json_length import plain_dump, with_metadata

# orjson 3.11.7 on writes an exponent with its sign ("1e+16"); the writer
# checks its texts against orjson's once, and leaves every metadata to an
# orjson that writes otherwise.
WRITES = orjson.dumps(1e16) == b"1e+16"
ANY = 2**40


def pad():
    """100,000 bytes written before what follows it."""
    return ["ab"] * 20_000


def assert_written_as_orjson(metadata):
    s = with_metadata(metadata)
    text = s._plain_metadata_text(ANY)
    if WRITES:
        assert text is not None
        assert text == orjson.dumps(metadata, option=orjson.OPT_SERIALIZE_NUMPY)
    assert s.to_json() == plain_dump(s.to_dict())


def escapes_at_each_place(longest):
    """Strings of every length up to `longest` with a character that is
    escaped (or the last plain one before it) at each place: the writer
    takes 8 characters at a time where none is escaped."""
    return [("x" * n)[:k] + c + ("y" * n)[k + 1:] for n in range(1, longest + 1) for k in range(n)
            for c in ('"', "\\", "\x00", "\x1f", "\n", " ", "~", "\x7f")]


def nested(depth):
    """`depth` lists, each holding the next."""
    value = []
    for _ in range(depth - 1):
        value = [value]
    return value


def deleted_entries(keys):
    d = {k: k for k in keys}
    for k in keys[::3]:
        del d[k]
    return d


def any_keys_table():
    """A dict of str keys whose table holds other keys' hashes (an int key
    was there)."""
    d = {0: None}
    del d[0]
    d.update({"a": 1, "b": [2.5]})
    return d


SHORT_DECIMALS = [0.0, -0.0, 1.0, -1.0, 0.5, 2500.5, 0.1, 0.25, 123.456, 1e-05, 3e-05, 0.0001, 1.2345e-05,
                  999999999999999.0, 1e14, 0.007, -0.00012, 123456789.0, math.nan, math.inf, -math.inf]
INTS = [0, 1, 9, 10, -1, -10, 99, 100, 2**30, 2**31, -2**31, 2**62, 2**63 - 1, -2**63, 2**64 - 1, 10**18]
# floats of many digits and of each layout orjson writes
LONG_FLOATS = [0.30000000000000004, 1 / 3, 9.99e-06, 9999999999999998.0, 1e15, 1e16, -1.5e16, 1.2345678e17,
               1e21, 1e100, 1.5e-100, 5e-324, -2.2250738585072014e-308, 1.7976931348623157e308,
               -1.2345678901234567e-05, 0.1 + 0.7, 2.0**60]

# Each made afresh: a container held elsewhere too is left to orjson.
PLAIN = {
    "empty": lambda: {},
    "scalars": lambda: {"floats": list(SHORT_DECIMALS), "ints": list(INTS), "others": [None, True, False]},
    "strings": lambda: {"escapes": escapes_at_each_place(9),
                        "ascii": ["".join(map(chr, range(k, k + 32))) for k in range(0, 128, 32)],
                        "wide": ["é", "\x80\xff", "名前", "😀", "a\U0010ffffb", "\uffff\u0800\u07ff", "é\"\n"],
                        "": ""},
    "containers": lambda: {"e": [[], {}, ()], "t": (1, tuple(["a"]), [()]), "nested": [[[{"a": [{}]}]]],
                           "deleted": deleted_entries([f"k{i}" for i in range(40)]), "any keys": any_keys_table()},
    "large dict": lambda: deleted_entries([f"key{i}" for i in range(70_000)]),
    # orjson writes them itself: the module hands them to it alone
    "numpy numbers": lambda: {"scalars": [np.float64(2.5), np.float32(0.1), np.float16(-1e-7), np.int8(-128),
                                          np.uint64(2**64 - 1), np.int64(-2**63), np.bool_(False), np.intc(7)],
                              "arrays": [np.arange(6).reshape(2, 3), np.zeros((2, 0, 3)), np.array([[True]]),
                                         np.array([1.5, np.nan, -np.inf]), np.array([255], np.uint8),
                                         np.array([-1e-7], np.float16), np.array([0.1], np.float32)]},
    # the deepest orjson writes in the whole text (the dict form is the
    # first level, the metadata the second)
    "deepest": lambda: {"a": nested(252)},
    "past 64 KiB": lambda: {"pad": pad(), "floats": list(LONG_FLOATS), "strings": escapes_at_each_place(40),
                            # past 4096 characters, written a piece at a time
                            "long": ["lorem ipsum dolor sit amet, " * 100, "é" * 40 + "\x01" * 40,
                                     "lorem \x01 é " * 1000, "名\n" * 5000, "😀\"" * 3000, "\x1f" * 9000,
                                     "x" * 4096 + "\n"]},
}


@pytest.mark.parametrize("name", list(PLAIN))
def test_plain_metadata_is_written_as_orjson_writes_it(name):
    assert_written_as_orjson(PLAIN[name]())


def shared_list():
    m = [1]
    return {"a": [m, m]}


class Text(str):
    pass


class Listed(np.ndarray):
    def tolist(self):
        return ["listed"]


@pytest.mark.parametrize("metadata", [
    shared_list(),
    {"a": Text("x")},
    {Text("a"): 1},
    {"a": True, 1: 2},
    {"a": [1.5, 2**64]},
    {"a": -2**63 - 1},
    {"a": "\ud800"},
    {"a": "x" * 33},
    {"a": 1 / 3},
    {"pad": pad(), "a": "\udfff"},
    {"pad": pad(), "a": "x" * 5000 + "\udfff"},
    {"a": nested(253)},
    {"a": np.zeros((4, 4))[::2]},
    {"a": np.array([1.5, None], dtype=object)},
    {"a": np.array(["2024-01-02"], "datetime64[D]")},
    {"a": np.zeros(2, ">f8")},
    {"a": np.array(1.5)},
    {"a": np.zeros(2).view(Listed)},
    {"a": np.complex128(1)},
    {"a": np.longdouble(1)},
    {"a": np.str_("x")},
    {"pad": pad(), "a": np.zeros(1_000_000)},
], ids=["shared", "str subclass", "str subclass key", "int key", "int past 64 bits", "int below 64 bits",
        "surrogate", "long str first", "long float first", "surrogate past 64 KiB", "surrogate past a piece",
        "too deep", "strided array", "array of objects", "array of dates", "array of other byte order",
        "array of no axis", "array subclass", "complex", "long double", "numpy str", "array past the limit"])
def test_other_metadata_is_left_to_orjson(metadata):
    s = with_metadata(metadata)
    assert s._plain_metadata_text(2**20) is None
    try:
        expected = plain_dump(s.to_dict())
    except orjson.JSONEncodeError as error:
        with pytest.raises(orjson.JSONEncodeError, match=str(error).split(":")[0]):
            s.to_json()
    else:
        assert s.to_json() == expected


def test_text_is_written_only_within_the_limit():
    metadata = {"a": [1.5, "x" * 20, None], "b": pad()}
    s = with_metadata(metadata)
    length = len(orjson.dumps(metadata))
    assert s._plain_metadata_text(length) == orjson.dumps(metadata)
    assert s._plain_metadata_text(length - 1) is None


json_values = st.recursive(
    st.none() | st.booleans() | st.integers(-2**63, 2**64 - 1) | st.floats() |
    st.floats(-1e6, 1e6).map(lambda x: round(x, 3)) | st.text(max_size=40),
    lambda inner: st.one_of(st.lists(inner, max_size=6), st.lists(inner, max_size=4).map(tuple),
                            st.dictionaries(st.text(max_size=8), inner, max_size=6)),
    max_leaves=40)


@settings(max_examples=300, deadline=None)
@given(metadata=st.dictionaries(st.text(max_size=8), json_values, max_size=6), padded=st.booleans())
def test_random_metadata_is_written_as_orjson_writes_it(metadata, padded):
    if padded:
        metadata = {"pad": pad(), **{k: v for k, v in metadata.items() if k != "pad"}}
    s = with_metadata(metadata)
    text = s._plain_metadata_text(ANY)
    if text is not None:
        assert text == orjson.dumps(metadata)
    try:
        expected = plain_dump(s.to_dict())
    except orjson.JSONEncodeError:
        with pytest.raises(orjson.JSONEncodeError):
            s.to_json()
    else:
        assert s.to_json() == expected
