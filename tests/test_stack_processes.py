"""Walks in processes whose stacks are not what they seem: a child forked
from a thread, and a main thread whose stack grows to its limit while
signals arrive. Each case runs in a child interpreter, as a fault there ends
the process."""
import re

import pytest

from stacks import SIDE_STACK, run_isolated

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
    rc, out = run_isolated(FORK_WALKS + f"""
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
        print("forked", name, os.waitpid(pid, 0)[1], got)

threading.stack_size({stack_size})
t = threading.Thread(target=forker)
t.start()
t.join()
for name, walk in WALKS.items():
    print("main", name, 0, outcome(walk))
""")
    assert rc == 0, out
    forked = dict(re.findall(r"^forked (.+?) (\d+ .*)$", out, re.M))
    main = dict(re.findall(r"^main (.+?) (\d+ .*)$", out, re.M))
    assert main["str"] == "0 '|N| + 1'" and len(main) == 7 and "Error" not in "".join(main.values()), out
    assert forked == main, out


@FORKING_THREADS
def test_a_fork_pool_made_on_a_thread_walks(stack_size, walked):
    # The fork start method, a pool made on a worker thread: every worker is
    # a child forked from that thread.
    rc, out = run_isolated(FORK_WALKS + f"""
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
print("same", answers == [task(k) for k in range(6)], len(answers))
""")
    assert rc == 0, out
    assert "same True 6" in out and "Error" not in out, out


# A 512 KiB main stack, under the shell's limit or lowered after a first
# walk; a timer firing every 20 microseconds into a Python handler while a walk
# of 2,990 nested abs has the stack mapped towards the limit. The handler is
# a built-in (`slice` takes the signal number and the frame): a handler of
# Python code runs the interpreter's loop, which on CPython 3.13 takes the
# next signal inside the handler, one frame deeper each time, and so runs
# out of a 512 KiB stack by itself when signals come faster than it returns. With lazy
# binding undone at every call, the handler's first call of each library
# function goes through the dynamic linker's resolver, which saves the vector
# registers on the stack too. A fresh process each time, as the stack is
# mapped once.
SIGNALLED_WALK = """
import resource, signal
import forvela as fv

N = fv.Placeholder("N")
e = N
for _ in range(2990):
    e = fv.abs(e)
str(fv.abs(N) + 1)
if {lower}:
    resource.setrlimit(resource.RLIMIT_STACK, (512 * 1024, resource.getrlimit(resource.RLIMIT_STACK)[1]))
signal.signal(signal.SIGALRM, slice)
signal.setitimer(signal.ITIMER_REAL, 2e-5, 2e-5)
try:
    print("answered", len(str(e)))
except RecursionError:
    print("RecursionError")
signal.setitimer(signal.ITIMER_REAL, 0)
"""


@pytest.mark.parametrize(
    "shell_prefix, lower", [("ulimit -s 512", False), ("", True)], ids=["limit-at-start", "lowered-after-a-walk"]
)
def test_signals_while_a_walk_reaches_the_main_stack_limit(shell_prefix, lower):
    for _ in range(3):
        rc, out = run_isolated(
            SIGNALLED_WALK.format(lower=lower), shell_prefix=shell_prefix, env={"LD_BIND_NOT": "1"}
        )
        assert rc == 0, out
        assert re.search(r"^(answered 5981|RecursionError)$", out, re.M), out


@pytest.mark.skipif(not SIDE_STACK, reason="a build without the side stack")
def test_main_thread_walks_deepen_after_a_read_on_a_side_stack():
    # On an 8 MiB main stack that has walked, under a limit lowered to
    # 256 KiB, the checks of a constraint over 5,900 nested abs run out of
    # stack and the bytes are read again on a stack of their own; back on the
    # main thread, with the limit raised again, a walk deeper than any before
    # has the main stack mapped further and answers.
    rc, out = run_isolated("""
        import resource, threading
        import forvela as fv

        def constraint():
            e = fv.Placeholder("N")
            for _ in range(5900):
                e = fv.abs(e)
            return fv.to_protobuf(fv.Constraint("c", fv.BinaryVar("x") + e <= 1))

        read = []
        threading.stack_size(256 << 20)
        thread = threading.Thread(target=lambda: read.append(constraint()))
        thread.start()
        thread.join()
        threading.stack_size(0)
        data = read[0]
        N = fv.Placeholder("N")
        e = N
        for _ in range(3000):
            e = fv.abs(e)
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        resource.setrlimit(resource.RLIMIT_STACK, (8 << 20, hard))
        str(fv.abs(N) + 1)
        resource.setrlimit(resource.RLIMIT_STACK, (256 * 1024, hard))
        print("read", type(fv.from_protobuf(data)).__name__)
        resource.setrlimit(resource.RLIMIT_STACK, (8 << 20, hard))
        try:
            print("answered", len(str(e)))
        except RecursionError:
            print("RecursionError")
    """)
    assert rc == 0, out
    outcome = re.findall(r"^(read \w+|answered \d+|RecursionError)$", out, re.M)
    assert outcome == ["read Constraint", "answered 6001"], out
