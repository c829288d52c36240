"""Walks in processes whose stacks are not what they seem: a child forked
from a thread, a main thread whose stack grows to its limit while signals
arrive or into an address space with no room left, a stack size limit past
the stack's top, and a thread that first walks with no memory to read its
bounds with. Each case runs in a child interpreter, as a fault there ends
the process."""
import os

import pytest

from stacks import HOLD_EVERY_DESCRIPTOR, SIDE_STACK, run_reporting

SANITIZED = bool(os.environ.get("FORVELA_SANITIZED"))


# Child code (at the depth of the tests' snippets, needing threading): what
# `make` gives, made on a thread with room for thousands of levels.
ON_A_BIG_THREAD = """def built_on_a_big_thread(make):
            built = []
            threading.stack_size(256 << 20)
            thread = threading.Thread(target=lambda: built.append(make()))
            thread.start()
            thread.join()
            threading.stack_size(0)
            return built[0]"""

# The forking thread: the default stack or 64 MiB, and whether it has walked
# before it forks (its bounds then come along into the child).
FORKING_THREADS = pytest.mark.parametrize(
    "stack_size, walked",
    [(0, False), (0, True), (64 << 20, False), (64 << 20, True)],
    ids=["default-fresh", "default-walked", "64MiB-fresh", "64MiB-walked"],
)

# Walks that each take the depth guard first in a process: name, then an
# expression of the child's values giving a comparable answer.
FORK_WALKS = """
import os, threading
import forvela as fv

N = fv.Placeholder("N")
i = fv.Element("i", belong_to=N)
x = fv.BinaryVar("x", shape=[N])
deep = N
for _ in range(500):
    deep = fv.abs(deep)

def add_constraint():
    p = fv.Problem("p")
    p += fv.Constraint("c", x[i] + deep <= 1, forall=[i])
    return str(p.constraints)

WALKS = {
    "str": lambda: str(fv.abs(N) + 1),
    "str of 500 abs": lambda: str(deep),
    "Constraint": lambda: str(fv.Constraint("c", x[i] + deep <= 1, forall=[i])),
    "to_protobuf": lambda: str(fv.from_protobuf(fv.to_protobuf(x[i] + deep))),
    "problem +=": add_constraint,
    "extract_variables": lambda: sorted(map(str, fv.extract_variables(x[i] + deep))),
    "is_linear": lambda: fv.is_linear(x[i] + deep),
}

def outcome(walk):
    try:
        return repr(walk())
    except BaseException as e:
        return type(e).__name__
"""


@FORKING_THREADS
def test_walks_in_a_child_forked_from_a_thread(stack_size, walked):
    # Each walk is the first of its own child, forked from one thread; the
    # main thread then answers the same walks as the oracle.
    rc, out, reported = run_reporting(FORK_WALKS + f"""
def forker():
    if {walked}:
        str(fv.abs(N) + 1)
    for name, walk in WALKS.items():
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.write(w, outcome(walk).encode())
            os._exit(0)
        os.close(w)
        got = os.read(r, 1 << 20).decode()
        os.close(r)
        report("forked", name, os.waitpid(pid, 0)[1], got)

threading.stack_size({stack_size})
t = threading.Thread(target=forker)
t.start()
t.join()
for name, walk in WALKS.items():
    report("main", name, 0, outcome(walk))
""")
    assert rc == 0, out
    forked = [line.removeprefix("forked ") for line in reported if line.startswith("forked ")]
    main = [line.removeprefix("main ") for line in reported if line.startswith("main ")]
    assert main[0] == "str 0 '|N| + 1'" and len(main) == 7 and "Error" not in "".join(main), reported
    assert forked == main, (reported, out)


@FORKING_THREADS
def test_a_fork_pool_made_on_a_thread_walks(stack_size, walked):
    # The fork start method, a pool made on a worker thread: every worker is
    # a child forked from that thread.
    rc, out, reported = run_reporting(FORK_WALKS + f"""
import multiprocessing

def task(k):
    return outcome(WALKS["str of 500 abs"]), outcome(WALKS["Constraint"])

answers = []

def make_pool():
    if {walked}:
        str(fv.abs(N) + 1)
    with multiprocessing.get_context("fork").Pool(2) as pool:
        answers.extend(pool.map(task, range(6)))

threading.stack_size({stack_size})
t = threading.Thread(target=make_pool)
t.start()
t.join()
report("same", answers == [task(k) for k in range(6)], len(answers), "Error" in repr(answers))
""")
    assert rc == 0, out
    assert reported == ["same True 6 False"], out


# A 512 KiB main stack limit, in force from the main thread's first call or
# lowered after a first walk (the import, at which an editable install may
# rebuild the module, runs under the usual limit, on a thread of its own); a
# timer firing every 20 microseconds into a Python handler while a walk of
# 2,990 nested abs has the stack mapped towards the limit. The handler is a
# built-in (`slice` takes the signal number and the frame): a handler of
# Python code runs the interpreter's loop, which on CPython 3.13 takes the
# next signal inside the handler, one frame deeper each time, and so runs out
# of a 512 KiB stack by itself when signals come faster than it returns. With
# lazy binding undone at every call, the handler's first call of each library
# function goes through the dynamic linker's resolver, which saves the vector
# registers on the stack too. A fresh process each time, as the stack is
# mapped once.
SIGNALLED_WALK = """
import importlib, resource, signal, threading

thread = threading.Thread(target=importlib.import_module, args=("forvela",))
thread.start()
thread.join()
import forvela as fv

def lower_limit():
    resource.setrlimit(resource.RLIMIT_STACK, (512 * 1024, resource.getrlimit(resource.RLIMIT_STACK)[1]))

if {at_start}:
    lower_limit()
N = fv.Placeholder("N")
e = N
for _ in range(2990):
    e = fv.abs(e)
str(fv.abs(N) + 1)
if not {at_start}:
    lower_limit()
signal.signal(signal.SIGALRM, slice)
signal.setitimer(signal.ITIMER_REAL, 2e-5, 2e-5)
try:
    outcome = "answered", len(str(e))
except RecursionError:
    outcome = ("RecursionError",)
signal.setitimer(signal.ITIMER_REAL, 0)
report(*outcome)
"""


@pytest.mark.parametrize("at_start", [True, False], ids=["limit-at-start", "lowered-after-a-walk"])
def test_signals_while_a_walk_reaches_the_main_stack_limit(at_start):
    for _ in range(3):
        rc, out, reported = run_reporting(SIGNALLED_WALK.format(at_start=at_start), env={"LD_BIND_NOT": "1"})
        assert rc == 0, out
        assert reported in (["answered 5981"], ["RecursionError"]), out


@pytest.mark.skipif(not SIDE_STACK, reason="a build without the side stack")
def test_main_thread_walks_deepen_after_a_read_on_a_side_stack():
    # On an 8 MiB main stack that has walked, under a limit lowered to
    # 256 KiB, the checks of a constraint over 5,900 nested abs run out of
    # stack and the bytes are read again on a stack of their own; back on the
    # main thread, with the limit raised again, a walk deeper than any before
    # has the main stack mapped further and answers.
    rc, out, reported = run_reporting(f"""
        import resource, threading
        import forvela as fv

        def constraint():
            e = fv.Placeholder("N")
            for _ in range(5900):
                e = fv.abs(e)
            return fv.to_protobuf(fv.Constraint("c", fv.BinaryVar("x") + e <= 1))

        {ON_A_BIG_THREAD}

        data = built_on_a_big_thread(constraint)
        N = fv.Placeholder("N")
        e = N
        for _ in range(3000):
            e = fv.abs(e)
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        resource.setrlimit(resource.RLIMIT_STACK, (8 << 20, hard))
        str(fv.abs(N) + 1)
        resource.setrlimit(resource.RLIMIT_STACK, (256 * 1024, hard))
        report("read", type(fv.from_protobuf(data)).__name__)
        resource.setrlimit(resource.RLIMIT_STACK, (8 << 20, hard))
        try:
            report("answered", len(str(e)))
        except RecursionError:
            report("RecursionError")
    """)
    assert rc == 0, out
    assert reported == ["read Constraint", "answered 6001"], out


SHORT_OF_ADDRESS_SPACE = pytest.mark.skipif(
    SANITIZED, reason="the sanitizer reserves more address space than any such limit"
)

# Child code (at the depth of the tests' snippets): functions that cap the
# address space at what the process holds and `spare_mib` more, returning
# the limits to set again, and that fill it but for `room_kib`, returning
# what fills it. They need mmap, os and resource.
ADDRESS_SPACE = """def cap_address_space(spare_mib):
            unlimited = resource.getrlimit(resource.RLIMIT_AS)
            with open("/proc/self/statm") as f:
                held = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
            resource.setrlimit(resource.RLIMIT_AS, (held + (spare_mib << 20), unlimited[1]))
            return unlimited

        def fill_address_space(room_kib):
            room = mmap.mmap(-1, room_kib * 1024)
            filler, count, size = [None] * 4096, 0, 1 << 30
            while size >= mmap.PAGESIZE:
                try:
                    filler[count] = mmap.mmap(-1, size)
                    count += 1
                except (OSError, MemoryError):
                    size //= 2
            room.close()
            return filler"""


# The kernel grows the main thread's stack only where the address space has
# room. With the address space filled under a cap, all but `room_kib`, a
# walk deeper than any before of a chain of 2,990 links (built on a big
# thread) raises where the stack cannot be had, and once the room is back
# the same walk answers.
@SHORT_OF_ADDRESS_SPACE
@pytest.mark.parametrize("room_kib", [256, 512, 1024])
def test_main_thread_walks_with_the_address_space_filled(room_kib):
    rc, out, reported = run_reporting(f"""
        import mmap, os, resource, threading
        import forvela as fv

        def chain():
            N = fv.Placeholder("N")
            e = N
            for _ in range(2990):
                e = (e + 1) * N
            return e

        {ADDRESS_SPACE}

        {ON_A_BIG_THREAD}

        built = built_on_a_big_thread(chain)

        def attempt():
            try:
                return len(str(built))
            except (RecursionError, MemoryError) as e:
                return type(e).__name__

        unlimited = cap_address_space(64)
        filler = fill_address_space({room_kib})
        during = attempt()
        filler.clear()
        resource.setrlimit(resource.RLIMIT_AS, unlimited)
        report(during, attempt())
    """)
    assert rc == 0, out
    during, after = reported[0].split()
    assert during in ("RecursionError", "MemoryError", "29901") and after == "29901", out


# The same with no descriptor free and no stack size limit at the main
# thread's first call (the module imported on another thread): its bounds
# are a small stack assumed below the frame, which is had mapped before a
# walk of 1,000 nested abs reaches down there.
@SHORT_OF_ADDRESS_SPACE
@pytest.mark.skipif(SANITIZED, reason="the sanitizer's check of a vtable pointer probes memory through a pipe")
def test_a_main_thread_walk_on_an_assumed_stack_with_the_address_space_filled():
    import resource

    if resource.getrlimit(resource.RLIMIT_STACK)[1] != resource.RLIM_INFINITY:
        pytest.skip("the hard stack size limit is finite")
    rc, out, reported = run_reporting(f"""
        import importlib, mmap, os, resource, threading

        thread = threading.Thread(target=importlib.import_module, args=("forvela",))
        thread.start()
        thread.join()
        import forvela as fv

        def chain():
            e = fv.Placeholder("N")
            for _ in range(1000):
                e = fv.abs(e)
            return e

        {ADDRESS_SPACE}

        {ON_A_BIG_THREAD}

        built = built_on_a_big_thread(chain)
        resource.setrlimit(resource.RLIMIT_STACK, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

        unlimited = cap_address_space(64)
        {HOLD_EVERY_DESCRIPTOR}
        filler = fill_address_space(64)
        try:
            during = len(str(built))
        except (RecursionError, MemoryError) as e:
            during = type(e).__name__
        filler.clear()
        resource.setrlimit(resource.RLIMIT_AS, unlimited)
        report(during)
    """)
    assert rc == 0, out
    assert reported in (["RecursionError"], ["MemoryError"], ["2001"]), out


# A thread of 64 to 192 KiB enters the module, and later makes its first walk
# (the checks of a constraint over 2,990 nested abs) with every request for
# memory refused: its bounds, which the C library reads with memory it asks
# for, were read at its first entry, so the walk meets the thread's own floor.
@SHORT_OF_ADDRESS_SPACE
@pytest.mark.parametrize("stack_kib", [64, 128, 192])
def test_a_threads_first_walk_with_no_memory_meets_its_floor(stack_kib):
    rc, out, reported = run_reporting(f"""
        import ctypes, mmap, os, resource, threading
        import forvela as fv

        libc = ctypes.CDLL(None)
        libc.malloc.restype = ctypes.c_void_p
        libc.malloc.argtypes = [ctypes.c_size_t]

        def condition():
            e = fv.Placeholder("N")
            for _ in range(2990):
                e = fv.abs(e)
            return fv.BinaryVar("x") + e <= 1

        {ADDRESS_SPACE}

        {ON_A_BIG_THREAD}

        built = built_on_a_big_thread(condition)
        outcome = [None]

        def walk():
            fv.BinaryVar("y")
            unlimited = cap_address_space(16)
            size = 1 << 20
            while size >= 8:
                while libc.malloc(size):
                    pass
                size //= 2
            try:
                fv.Constraint("c", built)
                outcome[0] = "answered"
            except (RecursionError, MemoryError) as e:
                outcome[0] = type(e).__name__
            resource.setrlimit(resource.RLIMIT_AS, unlimited)

        threading.stack_size({stack_kib} * 1024)
        thread = threading.Thread(target=walk)
        thread.start()
        thread.join()
        report(*outcome)
    """)
    assert rc == 0, out
    assert reported in (["RecursionError"], ["MemoryError"]), out


# A finite stack size limit past the main thread's top (128 TiB and more)
# is as good as infinite: with no descriptor free to read the stack's bounds
# with at the main thread's first call (the module imported on another
# thread), walks answer.
@pytest.mark.skipif(SANITIZED, reason="the sanitizer's check of a vtable pointer probes memory through a pipe")
@pytest.mark.parametrize("limit", [128 << 40, (1 << 63) - 1], ids=["128TiB", "2**63-1"])
def test_walks_under_a_stack_limit_past_the_top_without_descriptors(limit):
    import resource

    hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
    if hard != resource.RLIM_INFINITY and hard < limit:
        pytest.skip("the hard stack size limit is lower")
    rc, out, reported = run_reporting(f"""
        import importlib, os, resource, threading

        thread = threading.Thread(target=importlib.import_module, args=("forvela",))
        thread.start()
        thread.join()
        import forvela as fv

        resource.setrlimit(resource.RLIMIT_STACK, ({limit}, resource.getrlimit(resource.RLIMIT_STACK)[1]))
        {HOLD_EVERY_DESCRIPTOR}
        x = fv.BinaryVar("x")
        e = fv.Placeholder("N")
        for _ in range(100):
            e = fv.abs(e)
        outcome = []
        for walk in (lambda: str(x + 1), lambda: fv.is_same(e, e), lambda: len(str(e))):
            try:
                outcome.append(walk())
            except RecursionError:
                outcome.append("RecursionError")
        report(*outcome)
    """)
    assert rc == 0, out
    assert reported == ["x + 1 True 201"], out
