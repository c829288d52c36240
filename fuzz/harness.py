"""Fuzzing of the readers of untrusted input: `from_protobuf` and every
`from_json`.

    python fuzz/harness.py TARGET CORPUS_DIR [libFuzzer flags...]

TARGET is `protobuf` or the name of a result class. The corpus folder is
seeded with valid encodings and texts before the run. Every input must end in
a value or in one of the reader's documented exceptions; anything else (a
crash, another exception, a hang past `-timeout`, memory past `-rss_limit_mb`)
is a finding.

Against the plain module the fuzzer mutates blind. Built by `fuzz/run`
(clang, `-fsanitize=fuzzer-no-link,address`), the module reports its own
coverage to libFuzzer, which then keeps the inputs that reach new code.
"""
import json
import math
import pathlib
import re
import sys

import atheris

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests"))

import forvela as fv  # noqa: E402

from targets import JSON_CLASSES, TARGETS  # noqa: E402
from text_size import text_size  # noqa: E402

# The documented ValueError of the length checks: lists that should hold
# one entry per sample, or the index lists and values of a sparse entry,
# that disagree ("energy has length 2, but num_occurrences has length 4",
# "solution['x'][0]: non_zero_indices[0] has length 2, but non_zero_values
# has length 1"). Names may hold any character.
LENGTH_REFUSAL = re.compile(r" has length \d+, but .* has length \d+$", re.S)

# The documented ValueError of SampleSet.to_json for what its JSON cannot
# hold: a dense array with an axis after an empty one, a dense solution
# whose every sample is [[], [], []] (which is also a sparse entry), and a
# text that may pass what orjson writes soundly.
LISTS_REFUSAL = re.compile(r"(cannot be written as JSON lists|would read back as sparse entries) "
                           r"\(Record\.to_json keeps its shape\)$|bytes that orjson writes soundly$", re.S)


def same(back, value):
    """Equal, or (a NaN being equal to nothing, itself included) the same
    text form."""
    return back == value or (value != value and str(back) == str(value))


def sample_set():
    return fv.SampleSet.from_dict(
        {
            "record": {
                "solution": {
                    "x": [(([0, 1], [2, 0]), [1.0, 2.5], (3, 3)), (([1], [1]), [4.0], (3, 3))],
                    "y": [(([],), [], ()), (([],), [], ())],
                },
                "num_occurrences": [2, 1],
            },
            "evaluation": {
                "energy": [1.0, -2.5],
                "objective": [1.0, 0.5],
                "constraint_violations": {"c": [0.0, 1.5]},
                "constraint_forall": {"c": [[0, 1], [1, 2]]},
                "constraint_values": [{"c": [0.0, 1.0]}, {"c": [0.5, 1.0]}],
                "penalty": {"p": [0.0, 3.0]},
            },
            "measuring_time": {
                "solve": {"solve": 0.25, "embedding": 1e-3},
                "system": {"system": 0.5, "sampling": None, "postprocess": 2.0},
                "total": 1.75,
            },
            "metadata": {"solver": "fuzz", "tags": ["a", 1, None, True]},
        }
    )


def dense_sample_set(empty_shape):
    import numpy as np

    record = fv.Record(
        {"x": [np.array([[0.0, 1.0], [2.0, 3.0]]), np.array([[1.0, 0.0], [0.0, 0.0]])],
         "y": [np.array(5.0), np.array(1.0)], "z": [np.zeros(empty_shape), np.zeros(empty_shape)]},
        [1, 2],
    )
    return fv.SampleSet(record, fv.Evaluation(energy=[0.5, -1.0], objective=[0.5, -1.0]), fv.MeasuringTime(), {})


# Dense samples of an empty last axis, as the reader takes them and the
# writer writes them again: once a finding (the writer refused them).
EMPTY_LAST_AXES = ('{"record":{"solution":{"x":[[[]],[[],[]]],"y":[[[[]]],[[[]],[[]]]],"z":[[[[[]]]],[[[],[]]]]},'
                   '"num_occurrences":[1,2]},"evaluation":{"energy":[0.5,-1.0]},"measuring_time":{},"metadata":{}}')


def json_seeds(name):
    seeds = [EMPTY_LAST_AXES.encode()] if name == "SampleSet" else []
    for ss in (sample_set(), dense_sample_set((2, 0))):
        parts = {
            "SampleSet": ss,
            "Record": ss.record,
            "Evaluation": ss.evaluation,
            "MeasuringTime": ss.measuring_time,
            "SolvingTime": ss.measuring_time.solve,
            "SystemTime": ss.measuring_time.system,
        }
        seeds.append(parts[name].to_json().encode())
    return seeds


def protobuf_seeds():
    from protobuf_models import (TreeMaker, build, element_chains, one_name_rewritten, quiet_nan,
                                 shared_abs_met_by_many, wide_sum_sets)

    models = build()
    make = TreeMaker(0)
    values = [models["problem"], *models["constraints"].values(), *models["terms"].values(),
              *models["exprs"].values(), *models["conditions"].values(), *(make.tree() for _ in range(40)),
              # Element chains of 2**30 paths, which the reader walks once a
              # cell, and the widest table of elements per byte (26 kB).
              *element_chains(30).values(), wide_sum_sets(87),
              # One cell leaving 4,675 elements free and binding as many, met
              # by as many distinct cells (676 kB).
              shared_abs_met_by_many(4675)]
    # 4,000 element nodes of one name whose sets hold one NaN (written over
    # distinct finite ends, then rewritten), listed in a forall list: one
    # element, so refused as duplicated (about 400 kB).
    return [fv.to_protobuf(v) for v in values] + [one_name_rewritten(4000, lambda k: quiet_nan())]


def seeds(target):
    return protobuf_seeds() if target == "protobuf" else json_seeds(target)


def dictionary(target):
    """libFuzzer dictionary entries: every object key of the seed texts."""
    if target == "protobuf":
        return []
    keys = set()

    def collect(value):
        if isinstance(value, dict):
            for k, v in value.items():
                keys.add(k)
                collect(v)
        elif isinstance(value, list):
            for v in value:
                collect(v)

    for text in seeds(target):
        collect(json.loads(text))
    return sorted(json.dumps(k) for k in keys)


# The body of a float literal in the model format: its type (1, a float),
# then its 64 bits as a varint, of 9 bytes with the sign clear and of 10 with
# it set (the exponent of a NaN sets bit 62).
FLOAT_LITERAL = re.compile(rb"\x08\x01\x10([\x80-\xff]{8}[\x40-\x7f]|[\x80-\xff]{9}\x01)", re.S)
EXPONENT = 0x7FF << 52


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def nan_as_number(match):
    """A NaN literal's body, with the lowest bit of its exponent cleared: a
    number as large as a float gets, of the same sign, payload and length."""
    bits = sum((b & 0x7F) << (7 * k) for k, b in enumerate(match.group(1)))
    if bits & EXPONENT != EXPONENT or not bits & ((1 << 52) - 1):
        return match.group(0)
    return match.group(0)[:3] + varint(bits & ~(1 << 52))


def same_but_for_nan(value, back):
    """Whether `back` is `value` once every NaN literal of each is a number:
    a NaN literal is the same as nothing, itself included."""
    written = [fv.to_protobuf(v) for v in (value, back)]
    numbers = [FLOAT_LITERAL.sub(nan_as_number, data) for data in written]
    if numbers == written:
        return False
    try:
        value, back = map(fv.from_protobuf, numbers)
    except fv.ProtobufDeserializationError:
        return True  # a check that takes a NaN refuses the number in its place
    return fv.is_same(back, value)


# A model read is printed when its texts, str, repr and LaTeX together, are
# shorter than this many characters by text_size's upper bound: past it, a
# few shared cells may stand for texts no memory holds.
PRINTED = 1 << 18


def print_texts(value):
    """Every text of `value`: str, repr and LaTeX where it has one. A tree
    too deep for the printers' walks is an answer (RecursionError)."""
    try:
        str(value)
        repr(value)
        latex = getattr(value, "_repr_latex_", None)
        if latex is not None:
            latex()
    except RecursionError:
        pass


def reader(target):
    if target == "protobuf":
        # A table is refused as a decoding error (what the model's own
        # checks refuse included); nothing else may come out of the reader.
        refused = (fv.ProtobufDeserializationError, MemoryError)

        def read(data):
            try:
                value = fv.from_protobuf(data)
            except refused:
                return
            # Whatever was read is a sound value: it prints, when its texts
            # are short, and it writes again and reads back the same.
            if text_size(data, PRINTED) < PRINTED:
                print_texts(value)
            try:
                back = fv.from_protobuf(fv.to_protobuf(value))
                assert fv.is_same(back, value) or same_but_for_nan(value, back)
            except (RecursionError, fv.ProtobufSerializationError):
                pass

        return read

    cls = getattr(fv, target)
    refused = (ValueError, TypeError, KeyError, IndexError, OverflowError, MemoryError)

    def read(data):
        text = data.decode("utf-8", "replace")
        try:
            value = cls.from_json(text)
        except refused:
            return
        # Whatever was read writes again and reads back equal.
        try:
            text = value.to_json()
        except TypeError as error:
            # Ragged forall rows are kept as read and refused when written.
            if not str(error).startswith("invalid length: "):
                raise
            return
        back = cls.from_json(text)
        assert back.to_json() == text
        assert same(back, value)
        if target in ("Record", "SampleSet"):
            check_dense_round_trip(cls, value)

    return read


def sample_shapes(record):
    for samples in record.solution.values():
        for sample in samples:
            yield tuple(sample.shape) if hasattr(sample, "shape") else tuple(sample[2])


def check_dense_round_trip(cls, value):
    """The dense form of what was read writes and reads back equal, when it
    is small, or is refused as a SampleSet's nested lists cannot hold it.
    Those keep no kind for a solution without samples."""
    record = value if cls is fv.Record else value.record
    shapes = list(sample_shapes(record))
    if not shapes or any(len(shape) > 32 for shape in shapes) or sum(math.prod(s) for s in shapes) > 10**5:
        return
    try:
        dense = value.to_dense()
    except (IndexError, MemoryError):
        return  # entries that do not fit their shape
    except ValueError as error:
        # What from_json read need not hold one entry per sample (a
        # misspelt key is skipped, its field left empty).
        if not LENGTH_REFUSAL.search(str(error)):
            raise
        return
    try:
        text = dense.to_json()
    except ValueError as error:
        if cls is fv.SampleSet and LISTS_REFUSAL.search(str(error)):
            return
        raise
    assert same(cls.from_json(text), dense)


def write_seeds(target, corpus):
    corpus.mkdir(parents=True, exist_ok=True)
    for k, data in enumerate(seeds(target)):
        (corpus / f"seed-{k:03d}").write_bytes(data)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in TARGETS:
        sys.exit(f"usage: {sys.argv[0]} {{{','.join(TARGETS)}}} CORPUS_DIR [libFuzzer flags...]")
    target, corpus = sys.argv[1], pathlib.Path(sys.argv[2])
    write_seeds(target, corpus)
    flags = sys.argv[3:]
    entries = dictionary(target)
    if entries:
        dict_file = corpus.parent / f"{target}.dict"
        dict_file.write_text("".join(f"{json.dumps(e)}\n" for e in entries))
        flags.append(f"-dict={dict_file}")
    read = reader(target)
    atheris.Setup([sys.argv[0], *flags, str(corpus)], read)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
