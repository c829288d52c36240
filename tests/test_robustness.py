"""Inputs that once crashed the interpreter or built silently wrong models."""
import os
import re
import time

import numpy as np
import pytest

import forvela as fv
from protobuf_models import deep_chains
from stacks import HOLD_EVERY_DESCRIPTOR, SIDE_STACK, on_big_stack, run_reporting

SANITIZED = bool(os.environ.get("FORVELA_SANITIZED"))
NEEDS_SIDE_STACK = pytest.mark.skipif(not SIDE_STACK, reason="a build without the side stack")


DEEP_CHAIN = """
import forvela as fv
N = fv.Placeholder("N")
e = N
try:
    for _ in range(2999):
        e = -(e + 1)
except RecursionError:
    pass
a = fv.Placeholder("a", ndim=1)
i = fv.Element("i", belong_to=N)
reduced = fv.sum([i] * 5000, a[i])
"""

WALKS = """
def walk():
    for value in (e, reduced):
        for render in (str, repr, lambda x: x._repr_latex_(), lambda x: x + 1, lambda x: x == x):
            try:
                render(value)
            except RecursionError:
                pass
    report("survived")
"""


@pytest.mark.parametrize("stack_size", [256 * 1024, 1 << 20])
def test_deep_walks_on_small_thread_stacks(stack_size):
    rc, out, reported = run_reporting(DEEP_CHAIN + WALKS + f"""
import threading
threading.stack_size({stack_size})
t = threading.Thread(target=walk)
t.start()
t.join()
""")
    assert (rc, reported) == (0, ["survived"]), out


def test_deep_walks_on_a_small_main_stack():
    rc, out, reported = run_reporting(DEEP_CHAIN + WALKS + "walk()\n", shell_prefix="ulimit -s 1024")
    assert (rc, reported) == (0, ["survived"]), out


def deep_bytes(tmp_path, name, links):
    """The bytes of a deep chain, in a file for a child interpreter to read."""
    obj = on_big_stack(lambda: deep_chains()[name](links))
    path = tmp_path / "model.pb"
    path.write_bytes(on_big_stack(lambda: fv.to_protobuf(obj)))
    return path


@NEEDS_SIDE_STACK
@pytest.mark.skipif(SANITIZED, reason="the sanitizer reserves more address space than any such limit")
def test_reads_short_of_address_space_raise_memory_error_or_read(tmp_path):
    # Reads on fresh 256 KiB threads, each with a limit of address space over
    # what the process holds: below, around and above the 64 MiB of the stack
    # that the bytes are read again on, once the model's checks ran out of
    # the thread's stack.
    path = deep_bytes(tmp_path, "in a problem", 1500)
    rc, out, reported = run_reporting(f"""
        import os, resource, threading
        import forvela as fv

        data = open({str(path)!r}, "rb").read()
        unlimited = resource.getrlimit(resource.RLIMIT_AS)

        def read(spare_mib, outcome):
            with open("/proc/self/statm") as f:
                held = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
            resource.setrlimit(resource.RLIMIT_AS, (held + (spare_mib << 20), unlimited[1]))
            try:
                outcome.append(fv.from_protobuf(data))
            except MemoryError:
                outcome.append(None)
            finally:
                resource.setrlimit(resource.RLIMIT_AS, unlimited)

        threading.stack_size(256 * 1024)
        for spare_mib in (60, 64, 66, 67, 68, 70, 72, 76):
            outcome = []
            thread = threading.Thread(target=read, args=(spare_mib, outcome))
            thread.start()
            thread.join()
            report("MemoryError" if outcome[0] is None else type(outcome[0]).__name__)
    """)
    assert rc == 0, out
    assert len(reported) == 8 and set(reported) <= {"MemoryError", "Problem"}, out
    # No room for the stack at the least; room for the whole read at the most.
    assert (reported[0], reported[-1]) == ("MemoryError", "Problem"), out


@NEEDS_SIDE_STACK
def test_walks_after_a_read_on_a_side_stack_meet_the_threads_floor(tmp_path):
    # The checks of a constraint over 5,900 nested abs run out of the 256 KiB
    # thread's stack, and the bytes are read again on a stack of their own;
    # back on the thread, a walk of what was read meets the thread's floor.
    def constraint():
        e = fv.Placeholder("N")
        for _ in range(5900):
            e = fv.abs(e)
        return fv.Constraint("c", fv.BinaryVar("x") + e <= 1)

    path = tmp_path / "model.pb"
    path.write_bytes(on_big_stack(lambda: fv.to_protobuf(on_big_stack(constraint))))
    rc, out, reported = run_reporting(f"""
        import threading
        import forvela as fv

        data = open({str(path)!r}, "rb").read()

        def walk():
            back = fv.from_protobuf(data)
            report("read")
            try:
                report("answered", len(str(back)))
            except RecursionError:
                report("RecursionError")

        threading.stack_size(256 * 1024)
        thread = threading.Thread(target=walk)
        thread.start()
        thread.join()
    """)
    assert (rc, reported) == (0, ["read", "RecursionError"]), out


def wide_problem_after_a_deep_constraint(constraints, terms):
    """A problem whose first constraint's checks need more than a small
    stack, then `constraints` constraints of `terms` terms each, no term
    shared."""
    p = on_big_stack(lambda: deep_chains()["in a problem"](1500))
    x = fv.BinaryVar("xs", shape=[fv.Placeholder("N")])
    for k in range(constraints):
        s = x[0]
        for t in range(1, terms):
            s = s + (k + 2) * x[t]
        p += fv.Constraint(f"wide{k}", s <= k)
    return p


@NEEDS_SIDE_STACK
@pytest.mark.skipif(SANITIZED, reason="the sanitizer reserves more address space than any such limit")
def test_a_read_again_short_of_memory_raises_memory_error(tmp_path):
    # On a 256 KiB thread the first constraint sends the read to a stack of
    # its own; a cap on the address space leaves room for that 64 MiB stack
    # but not for the wide constraints read on it: what the read there
    # throws comes out as it would on the thread, MemoryError. The C
    # library's allocator is set to take every thread's memory from one
    # arena, to map large blocks of their own and to give back what is freed
    # at once, so that what the read holds counts against the cap as it
    # grows, and what the first reading held is gone before the stack is
    # mapped.
    path = tmp_path / "model.pb"
    obj = wide_problem_after_a_deep_constraint(80, 5000)
    path.write_bytes(on_big_stack(lambda: fv.to_protobuf(obj)))
    rc, out, reported = run_reporting(f"""
        import os, resource, threading
        import forvela as fv

        data = open({str(path)!r}, "rb").read()
        unlimited = resource.getrlimit(resource.RLIMIT_AS)

        def read(spare_mib, outcome):
            with open("/proc/self/statm") as f:
                held = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
            resource.setrlimit(resource.RLIMIT_AS, (held + (spare_mib << 20), unlimited[1]))
            try:
                fv.from_protobuf(data)
                outcome.append("answered")
            except Exception as e:
                outcome.append(type(e).__name__)
            finally:
                resource.setrlimit(resource.RLIMIT_AS, unlimited)

        threading.stack_size(256 * 1024)
        for spare_mib in (96, 128):
            outcome = []
            thread = threading.Thread(target=read, args=(spare_mib, outcome))
            thread.start()
            thread.join()
            report(*outcome)
    """, shell_prefix="export MALLOC_ARENA_MAX=1 MALLOC_TRIM_THRESHOLD_=0 MALLOC_MMAP_THRESHOLD_=131072")
    assert (rc, reported) == (0, ["MemoryError"] * 2), out


# The main thread's stack bounds are read from a file by the C library: with
# no descriptor free at its first walk (and after it, or not), later deep
# walks on a 512 KiB main stack raise RecursionError or answer. The child
# lowers its own stack limit once imported (the kernel holds the stack to
# the limit as it grows), so that the import's build steps keep theirs.
HELD_UNDER_SANITIZERS = pytest.mark.skipif(
    SANITIZED, reason="the sanitizer's check of a vtable pointer probes memory through a pipe"
)


@pytest.mark.parametrize(
    "first_walk, freed_after",
    [
        pytest.param("fv.is_same(N, N)", False, marks=HELD_UNDER_SANITIZERS),
        ("fv.is_same(N, N)", True),
        pytest.param("None", False, marks=HELD_UNDER_SANITIZERS),
    ],
)
def test_deep_walks_after_a_first_walk_without_descriptors(tmp_path, first_walk, freed_after):
    path = deep_bytes(tmp_path, "abs", 2990)
    rc, out, reported = run_reporting(f"""
        import os, resource
        import importlib, threading
        # Imported on a thread: the main thread's first entry, where its
        # bounds are read, is the walk below.
        thread = threading.Thread(target=importlib.import_module, args=("forvela",))
        thread.start()
        thread.join()
        import forvela as fv

        data = open({str(path)!r}, "rb").read()
        resource.setrlimit(resource.RLIMIT_STACK, (512 * 1024, resource.getrlimit(resource.RLIMIT_STACK)[1]))
        {HOLD_EVERY_DESCRIPTOR}
        N = fv.Placeholder("N")
        {first_walk}
        if {freed_after}:
            for fd in held:
                os.close(fd)

        def attempt(walk):
            try:
                return walk()
            except RecursionError:
                return None

        a, b = attempt(lambda: fv.from_protobuf(data)), attempt(lambda: fv.from_protobuf(data))
        if a is not None and b is not None:
            attempt(lambda: fv.is_same(a, b))
            attempt(lambda: str(a))
            attempt(lambda: fv.to_protobuf(a))
        report("survived")
    """)
    assert (rc, reported) == (0, ["survived"]), out


# The first walk that takes a guard, with no descriptor free: the main
# thread's bounds come from its size limit, and where that is infinite the
# floor is provisional, read again at a later walk. With room for it on the
# main stack, str of 5,000 nested abs answers.
@pytest.mark.parametrize(
    "limit, freed_after, answers",
    [
        pytest.param("65536", False, True, marks=HELD_UNDER_SANITIZERS),
        pytest.param("unlimited", True, True, marks=HELD_UNDER_SANITIZERS),
        # Provisional throughout: room is assumed for a small stack only.
        pytest.param("unlimited", False, False, marks=HELD_UNDER_SANITIZERS),
    ],
    ids=["limited", "unlimited-freed", "unlimited-held"],
)
def test_deep_walk_after_a_guarded_first_walk_without_descriptors(limit, freed_after, answers):
    rc, out, reported = run_reporting(f"""
        import os, resource
        import importlib, threading
        # Imported on a thread: the main thread's first entry, where its
        # bounds are read, is the walk below.
        thread = threading.Thread(target=importlib.import_module, args=("forvela",))
        thread.start()
        thread.join()
        import forvela as fv

        {HOLD_EVERY_DESCRIPTOR}
        N = fv.Placeholder("N")
        e = N
        for _ in range(5000):
            e = fv.abs(e)
        assert str(fv.abs(N) + 1) == "|N| + 1"
        if {freed_after}:
            for fd in held:
                os.close(fd)
        try:
            report("answered", len(str(e)))
        except RecursionError:
            report("RecursionError")
    """, shell_prefix=f"ulimit -s {limit}")
    assert rc == 0, out
    assert reported == ["answered 10001"] if answers else reported in (["answered 10001"], ["RecursionError"]), out


# The main thread's stack is mapped as the walks reach it, up to a size limit
# that the program may lower at any time, after its first walks: deep walks
# then raise RecursionError or answer; a depth already reached stays usable.
@pytest.mark.parametrize("limit_kib", [256, 512])
@pytest.mark.parametrize("walk", ["str(e)", "fv.Constraint('c', x[i] + e <= 1, forall=[i])"], ids=["str", "Constraint"])
@pytest.mark.parametrize("deep_first", [False, True], ids=["small-first", "deep-first"])
def test_deep_walks_after_the_stack_limit_is_lowered(limit_kib, walk, deep_first):
    rc, out, reported = run_reporting(f"""
        import resource
        import forvela as fv

        N = fv.Placeholder("N")
        i = fv.Element("i", belong_to=N)
        x = fv.BinaryVar("x", shape=[N])
        e = fv.Placeholder("w", ndim=1)[i]
        for _ in range(2990):
            e = fv.abs(e)

        def attempt():
            try:
                {walk}
                return "answered"
            except RecursionError:
                return "RecursionError"

        str(x[i] + 1)
        fv.is_same(x[i] + 1, x[i] + 1)
        first = attempt() if {deep_first} else None
        resource.setrlimit(resource.RLIMIT_STACK, ({limit_kib} * 1024, resource.getrlimit(resource.RLIMIT_STACK)[1]))
        report(first, attempt())
    """)
    assert rc == 0, out
    first, then = reported[0].split()
    assert then in ("answered", "RecursionError"), out
    if first == "answered":
        assert then == "answered", out


@pytest.mark.parametrize("ndim", [2**28, 2**31])
def test_shape_of_huge_placeholder_is_refused_at_once(ndim):
    p = fv.Placeholder("p", ndim=ndim)
    start = time.monotonic()
    with pytest.raises(MemoryError):
        p.shape
    assert time.monotonic() - start < 1.0


def empty_sample_set():
    return fv.SampleSet(fv.Record({}, []), fv.Evaluation(), fv.MeasuringTime(), {})


INDEX = ("__index__",)
NUMBER = ("__index__", "__float__")
EXPRESSION = (TypeError, r"^failed to convert into expression\.$")
SOLUTION = (TypeError, r"^argument 'solution': Failed to extract a solution\.")
RAISED = "raised"  # the exception raised by the object comes out unchanged

# Every place that converts a user's object through the number protocol: the
# call, the protocols it reaches (an object with only __float__ never gets
# past a site that reads integers alone), and what an ordinary exception
# raised there gives: (type, message pattern), RAISED, or None for success.
CONVERSION_SITES = [
    ("add", lambda v: fv.Placeholder("N") + v, NUMBER, EXPRESSION),
    ("rmul", lambda v: v * fv.Placeholder("N"), NUMBER, EXPRESSION),
    ("compare", lambda v: fv.Placeholder("N") <= v, NUMBER, EXPRESSION),
    ("pow-modulo", lambda v: pow(fv.Placeholder("N"), 2, v), NUMBER, EXPRESSION),
    ("abs", lambda v: fv.abs(v), NUMBER, (TypeError, r"^argument 'operand': failed to convert into expression\.$")),
    ("max", lambda v: fv.max(fv.Placeholder("N"), v), NUMBER,
     (TypeError, r"^argument 'operands': failed to convert into expression\.$")),
    ("sum", lambda v: fv.sum(fv.Element("i", belong_to=3), v), NUMBER,
     (TypeError, r"^argument 'operand': failed to convert into expression\.$")),
    ("NumberLit", lambda v: fv.NumberLit(v), NUMBER,
     (TypeError, r"^argument 'value': failed to extract enum NumericValue \('Integer \| Float'\)\n"
                 r"- variant Integer \(Integer\): TypeError: .*\n"
                 r"- variant Float \(Float\): TypeError: .*caused by ValueError: ordinary$")),
    ("shape", lambda v: fv.BinaryVar("x", shape=[v]), NUMBER,
     (TypeError, r"^argument 'shape': failed to convert into expression\.$")),
    ("getitem", lambda v: fv.Placeholder("a", ndim=1)[v], NUMBER,
     (TypeError, r"^'Raiser' object cannot be converted to 'Sequence'$")),
    ("getitem-pair", lambda v: fv.Placeholder("w", ndim=2)[0, v], NUMBER, EXPRESSION),
    ("belong_to", lambda v: fv.Element("i", belong_to=v), NUMBER,
     (TypeError, r"^failed to convert into a set$")),
    ("range", lambda v: fv.Element("i", belong_to=(0, v)), NUMBER,
     (TypeError, r"^failed to convert into a set$")),
    ("bound", lambda v: fv.IntegerVar("y", lower_bound=v, upper_bound=3), NUMBER,
     (fv.ModelingError, r"^the input object is not used as the bound of a decision variable$")),
    ("DataType-eq", lambda v: fv.DataType.FLOAT == v, INDEX, None),
    ("ProblemSense-eq", lambda v: fv.ProblemSense.MINIMIZE == v, INDEX, None),
    ("objective", lambda v: fv.Problem("p").__iadd__(v), NUMBER, (TypeError, r"^unsupported operand type")),
    ("constraint", lambda v: fv.Constraint("c", fv.BinaryVar("x") == v), NUMBER, EXPRESSION),
    ("penalty", lambda v: fv.CustomPenaltyTerm("p", v), NUMBER,
     (TypeError, r"^argument 'expression': failed to convert into expression\.$")),
    ("is_linear", lambda v: fv.is_linear(v), NUMBER,
     (TypeError, r"^argument 'expr': failed to convert into expression\.$")),
    ("extract_variables", lambda v: fv.extract_variables(v), NUMBER,
     (TypeError, r"^the type of obj \(= Raiser\) is unsupported$")),
    ("is_same", lambda v: fv.is_same(v, 1), NUMBER, (TypeError, r"^the type of src \(= Raiser\) is different")),
    ("to_protobuf", lambda v: fv.to_protobuf(v), NUMBER,
     (TypeError, r"^argument 'obj': failed to extract enum SerializableObject")),
    ("replace-result", lambda v: fv.replace(fv.Placeholder("N") + 1, lambda n: v if isinstance(n, fv.AddOp) else n),
     NUMBER, None),
    ("record-index", lambda v: fv.Record({"x": [(([v],), [1.0], (2,))]}, []), INDEX, SOLUTION),
    ("record-value", lambda v: fv.Record({"x": [(([0],), [v], (2,))]}, []), NUMBER, SOLUTION),
    ("record-shape", lambda v: fv.Record({"x": [(([0],), [1.0], (v,))]}, []), INDEX, SOLUTION),
    ("record-list-value", lambda v: fv.Record({"x": [[[[0]], [v], [2]]]}, []), NUMBER, SOLUTION),
    # Sites that read one type pass every exception.
    ("ndim", lambda v: fv.Placeholder("q", ndim=v), INDEX, RAISED),
    ("len_at", lambda v: fv.Placeholder("a", ndim=1).len_at(v), INDEX, RAISED),
    ("num_occurrences", lambda v: fv.Record({}, [v]), INDEX, RAISED),
    ("atol", lambda v: empty_sample_set().feasible(atol=v), NUMBER, RAISED),
]


def raiser(protocol, exc):
    """An object whose one number method, `protocol`, raises `exc`."""

    def method(self):
        raise exc

    return type("Raiser", (), {protocol: method})()


def site_params(with_protocols):
    return [
        pytest.param(convert, protocol, ordinary, id=name if protocol is None else f"{name}-{protocol.strip('_')}")
        for name, convert, protocols, ordinary in CONVERSION_SITES
        for protocol in (protocols if with_protocols else (None,))
    ]


class Interrupting:
    """Raises a non-Exception from every number protocol the conversions try."""

    def __init__(self, exc):
        self.exc = exc

    def __index__(self):
        raise self.exc

    def __float__(self):
        raise self.exc


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, GeneratorExit])
@pytest.mark.parametrize("convert, protocol, ordinary", site_params(with_protocols=False))
def test_interrupts_propagate_out_of_conversions(convert, protocol, ordinary, exc):
    with pytest.raises(exc):
        convert(Interrupting(exc))


class Exhausted(MemoryError):
    pass


class TooDeep(RecursionError):
    pass


@pytest.mark.parametrize("exc", [MemoryError, RecursionError, Exhausted, TooDeep])
@pytest.mark.parametrize("convert, protocol, ordinary", site_params(with_protocols=True))
def test_resource_errors_pass_out_of_conversions_unchanged(convert, protocol, ordinary, exc):
    raised = exc("out of room")
    with pytest.raises(exc) as info:
        convert(raiser(protocol, raised))
    assert info.value is raised


@pytest.mark.parametrize("convert, protocol, ordinary", site_params(with_protocols=True))
def test_ordinary_errors_of_conversions_keep_their_outcome(convert, protocol, ordinary):
    raised = ValueError("ordinary")
    if ordinary is None:
        convert(raiser(protocol, raised))
    elif ordinary == RAISED:
        with pytest.raises(ValueError) as info:
            convert(raiser(protocol, raised))
        assert info.value is raised
    else:
        error, pattern = ordinary
        with pytest.raises(error) as info:
            convert(raiser(protocol, raised))
        assert type(info.value) is error
        assert re.search(pattern, str(info.value), re.DOTALL)


@pytest.mark.parametrize(
    "use",
    [
        lambda c, d: bool(c),
        lambda c, d: not c,
        lambda c, d: c and d,
        lambda c, d: c or d,
        lambda c, d: 1 if c else 0,
        lambda c, d: 1 < fv.Placeholder("N") < 3,
        lambda c, d: max(fv.Placeholder("N"), 3),
        lambda c, d: bool(c & d),
        lambda c, d: bool(c ^ d),
    ],
    ids=["bool", "not", "and", "or", "if", "chained", "builtin-max", "AndOp", "XorOp"],
)
def test_conditions_have_no_truth_value(use):
    N = fv.Placeholder("N")
    with pytest.raises(TypeError, match=r"combine conditions with '&', '\|' and '\^'.*fv\.min"):
        use(N == 1, N <= 2)


def test_expressions_keep_their_truth_value():
    assert bool(fv.Placeholder("N") + 1)


@pytest.mark.parametrize(
    "number", [1 + 2j, complex(3, 0), np.complex128(1 + 2j), np.complex64(1 + 2j)],
    ids=["complex", "complex-real", "complex128", "complex64"],
)
@pytest.mark.parametrize(
    "convert",
    [lambda v: fv.Placeholder("N") + v, lambda v: v * fv.Placeholder("N"), lambda v: fv.abs(v)],
    ids=["add", "rmul", "abs"],
)
def test_complex_numbers_are_refused(convert, number):
    with pytest.raises(TypeError, match="failed to convert into expression."):
        convert(number)


@pytest.mark.parametrize("number", [1 + 2j, np.complex128(1 + 2j)])
def test_complex_subscripts_are_refused(number):
    with pytest.raises(TypeError):
        fv.Placeholder("a", ndim=1)[number]


@pytest.mark.parametrize("number", [1 + 2j, np.complex128(1 + 2j), np.complex64(1 + 2j)])
def test_number_lit_refuses_complex(number):
    with pytest.raises(TypeError):
        fv.NumberLit(number)


@pytest.mark.parametrize(
    "make, latex",
    [
        (lambda i: fv.Placeholder("x_1", ndim=1)[i], r"{x_1}_{i}"),
        (lambda i: fv.Placeholder("y^2", ndim=1)[i], r"{y^2}_{i}"),
        (lambda i: fv.BinaryVar("z_a", shape=[3])[i], r"{z_a}_{i}"),
        (lambda i: fv.Placeholder("v", ndim=1)[i], r"v_{i}"),
    ],
    ids=["underscore", "caret", "variable", "plain"],
)
def test_subscripted_names_with_scripts_are_braced(make, latex):
    i = fv.Element("i", belong_to=3)
    assert make(i)._repr_latex_() == f"$$\\displaystyle {latex}$$"
