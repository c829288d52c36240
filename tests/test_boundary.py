import os

import pytest

import forvela as fv
from stacks import run_reporting


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: fv.NumberLit(), "NumberLit.__new__() missing 1 required positional argument: 'value'"),
        (lambda: fv.NumberLit(1, 2), "NumberLit.__new__() takes 1 positional argument but 2 were given"),
        (lambda: fv.NumberLit(1, value=2), "NumberLit.__new__() got multiple values for argument 'value'"),
        (lambda: fv.NumberLit(valu=2), "NumberLit.__new__() got an unexpected keyword argument 'valu'"),
        (lambda: (fv.NumberLit(1) % 3 + 2).set_latex("a", "b"),
         "AddOp.set_latex() takes from 0 to 1 positional arguments but 2 were given"),
        (lambda: (fv.NumberLit(1) ** 2).set_latex(text="a"),
         "PowOp.set_latex() got an unexpected keyword argument 'text'"),
    ],
)
def test_argument_errors_read_like_cpython(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_failed_conversion_gets_the_argument_prefix_and_cause():
    p = fv.NumberLit(2) ** 3
    p.set_latex("P")
    with pytest.raises(TypeError) as info:
        p.set_latex(5)
    assert str(info.value) == "argument 'latex': 'int' object cannot be converted to 'PyString'"
    assert isinstance(info.value.__cause__, TypeError)
    assert p._repr_latex_() == "$$\\displaystyle P$$"


def test_other_operand_errors_have_no_prefix():
    with pytest.raises(TypeError) as info:
        fv.NumberLit(1) + "a"
    assert str(info.value) == "failed to convert into expression."


def test_no_stale_error_after_discarded_attempts():
    # A refused number attempt must leave no pending exception behind.
    c = fv.NumberLit(1) == fv.NumberLit(2)
    for _ in range(3):
        with pytest.raises(TypeError):
            fv.NumberLit(1) + c
    assert str(fv.NumberLit(1) + 2) == "3"


@pytest.mark.parametrize(
    "receiver, call",
    [
        (lambda: fv.Placeholder("a", ndim=2), lambda a, s: a.len_at(s)),
        (lambda: fv.BinaryVar("b", shape=[3]), lambda b, s: b[s]),
        (lambda: fv.Placeholder("q"), lambda q, s: q + s),
        (lambda: fv.Placeholder("q"), lambda q, s: s * q),
        (lambda: fv.Placeholder("q"), lambda q, s: q ** s),
        (lambda: fv.Placeholder("q"), lambda q, s: q <= s),
        (lambda: fv.NumberLit(1) + fv.Placeholder("q"), lambda e, s: e - s),
    ],
)
def test_receiver_is_borrowed_for_the_whole_call(receiver, call):
    # Code run while the arguments are converted cannot change the receiver.
    target = receiver()
    seen = []

    class Sneaky:
        def __index__(self):
            try:
                target.set_latex("changed")
            except RuntimeError as e:
                seen.append(str(e))
            return 1

    try:
        call(target, Sneaky())
    except TypeError:
        pass  # an operand that is only an index is refused after the attempt
    assert seen == ["Already borrowed"]
    assert "changed" not in target._repr_latex_()
    target.set_latex("later")  # the borrow ends with the call
    assert "later" in target._repr_latex_()


# A thread's first call of the module when the process has no memory left: the
# C++ runtime's per-thread exception state cannot be made at the call's first
# throw, so it is made before the call does anything, or MemoryError is raised.
@pytest.mark.skipif(bool(os.environ.get("FORVELA_SANITIZED")), reason="the sanitizer reserves the address space")
def test_first_call_of_a_thread_with_memory_exhausted_raises():
    script = """
import ctypes, os, resource, threading
import forvela as fv
libc = ctypes.CDLL(None)
libc.malloc.restype, libc.malloc.argtypes = ctypes.c_void_p, [ctypes.c_size_t]
N = fv.Placeholder("N")
els = [fv.Element(f"i{k}", belong_to=N) for k in range(14000)]
e = fv.BinaryVar("x", shape=[N] * 14000)[tuple(els)] <= 1
go, outcome = threading.Event(), []
def call():
    go.wait()
    try:
        fv.Constraint("c", e, forall=els)
        outcome.append("answered")
    except MemoryError:
        outcome.append("MemoryError")
thread = threading.Thread(target=call)
thread.start()
unlimited = resource.getrlimit(resource.RLIMIT_AS)
with open("/proc/self/statm") as f:
    held = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
resource.setrlimit(resource.RLIMIT_AS, (held + (8 << 20), unlimited[1]))
size = 1 << 20
while size >= 16:
    while libc.malloc(size):
        pass
    size //= 2
go.set()
thread.join()
resource.setrlimit(resource.RLIMIT_AS, unlimited)
report(*outcome)
"""
    for _ in range(2):
        rc, out, reported = run_reporting(script, env={"MALLOC_ARENA_MAX": "1"})
        assert rc == 0, out
        assert reported in (["MemoryError"], ["answered"]), out
