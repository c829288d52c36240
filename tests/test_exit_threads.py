"""The exit of a program whose daemon threads are inside calls of the module.

An exiting interpreter ends a daemon thread that asks for the interpreter lock
by unwinding its stack by force, through the module's frames when the thread
is inside a call that runs Python code. Each case runs in a child process; the
exit must complete with no crash and no internal failure reported.
"""

import os
import subprocess
import sys

import pytest

# AddressSanitizer does not see a forced unwind (it follows C++ throws
# alone): the stack the unwinding leaves marked it may later take for an
# overflow of its own, so no test here runs under it.
pytestmark = pytest.mark.skipif(
    bool(os.environ.get("FORVELA_SANITIZED")), reason="the sanitizer misreads a stack unwound by force"
)

SAMPLE_SET = """
s = fv.SampleSet(fv.Record({"y": [((), [1.0], ())]}, [1]), fv.Evaluation(energy=[1.0]), fv.MeasuringTime())
"""

# Python code that, once a call of the module runs it, says so and keeps the
# thread inside the call, working, until the interpreter ends the thread; and
# an entry of sys.modules that lets go of the interpreter lock as the exit
# clears the modules, when the exit has begun, so that the thread asks for the
# lock then.
INSIDE = """
class Linger:
    def __del__(self, sleep=time.sleep):
        sleep(0.05)
sys.modules["linger"] = Linger()
inside = threading.Event()
def work(result=None):
    inside.set()
    while True:
        sum(range(100))
class Busy:
    def __repr__(self):
        return work("")
    def __eq__(self, other):
        return work(False)
    def __index__(self):
        return work(0)
"""

CASES = {
    # A call made again and again: the thread is ended in one of them.
    "to_json": (SAMPLE_SET, "for _ in iter(int, 1): s.to_json()"),
    "to_pandas": (SAMPLE_SET, "for _ in iter(int, 1): s.to_pandas()"),
    "replace": (
        "N = fv.Placeholder('N')",
        "for _ in iter(int, 1): fv.replace(fv.abs(N) + N * 2, lambda n: (sum(range(30)), n)[1])",
    ),
    # One call, inside which the thread stays.
    "replacer": ("N = fv.Placeholder('N')", "fv.replace(fv.abs(N) + 1, work)"),
    "str": (
        SAMPLE_SET + "s = fv.SampleSet(s.record, s.evaluation, s.measuring_time, metadata={'k': Busy()})",
        "str(s)",
    ),
    "==": (
        SAMPLE_SET + "t = fv.SampleSet(s.record, s.evaluation, s.measuring_time, metadata={'k': Busy()})",
        "t == fv.SampleSet(s.record, s.evaluation, s.measuring_time, metadata={'k': 1})",
    ),
    "operator": ("x = fv.Placeholder('x')", "x + Busy()"),
    # A replacer's result whose last reference is the module's: its drop runs
    # __del__, inside which the thread stays.
    "last reference": (
        "N = fv.Placeholder('N')\n"
        "class Held:\n"
        "    def __index__(self):\n"
        "        return 2\n"
        "    def __del__(self):\n"
        "        work()",
        "fv.replace(fv.abs(N) + 1, lambda n: Held())",
    ),
}


def exit_with_daemon_inside(setup, call):
    return f"""
import sys, threading, time
import forvela as fv
{INSIDE}
{setup}
def daemon():
    inside.set()
    {call}
threading.Thread(target=daemon, daemon=True).start()
inside.wait()
time.sleep(0.05)
"""


@pytest.mark.parametrize("case", list(CASES))
def test_exit_completes_while_a_daemon_thread_runs_python_code_inside_a_call(case):
    if case == "to_pandas":
        pytest.importorskip("pandas")
    assert_exits_cleanly(exit_with_daemon_inside(*CASES[case]), 4)


def assert_exits_cleanly(script, runs):
    for _ in range(runs):
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        assert not any(s in done.stderr for s in ("InternalFailure", "Fatal", "FATAL")), done.stderr


# An entry of sys.modules whose __del__ sleeps, so that the exit clears the
# modules while the daemons go on: they ask for the lock during the exit.
SLEEPER = """
import sys, time
class Sleeper:
    def __del__(self):
        time.sleep(0.1)
sys.modules["zz_sleeper"] = Sleeper()
"""


@pytest.mark.parametrize(
    "setup, call",
    [
        ("s = fv.Evaluation(energy=[1.0])", "s.to_dict"),
        (SAMPLE_SET, "s.to_dict"),
        (SAMPLE_SET, "s.to_json"),
        (SAMPLE_SET, "s.to_pandas"),
    ],
    ids=["Evaluation.to_dict", "SampleSet.to_dict", "SampleSet.to_json", "SampleSet.to_pandas"],
)
def test_exit_completes_while_a_daemon_thread_makes_the_first_call_that_imports_numpy(setup, call):
    """The exit may end the daemon inside the import: what its unwinding
    runs (the collector's pause among them) calls no C API."""
    if "pandas" in call:
        pytest.importorskip("pandas")
    script = SLEEPER + f"""
import threading
import forvela as fv
{setup}
assert "numpy" not in sys.modules
threading.Thread(target={call}, daemon=True).start()
time.sleep(0.01)
"""
    assert_exits_cleanly(script, 3)


# Daemons whose replacer's result dies in the module's hands, the module's
# reference being its last one, when the exit ends them inside the replacer.
DYING_WORKERS = """
class Dying:
    def __index__(self):
        del self
        sum(range(3000))
        return 2
def worker():
    time.sleep(0.05)
    import forvela as fv
    e = fv.abs(fv.Placeholder("N")) + 1
    while True:
        fv.replace(e, lambda n: Dying())
for _ in range(3):
    threading.Thread(target=worker, daemon=True).start()
"""

WATCH_CASES = {
    # forvela first imported by the workers while a slow exit handler runs.
    "imported during the exit handlers": "atexit.register(lambda: time.sleep(0.5))\n" + DYING_WORKERS,
    # The exit handlers cleared after the main thread's first call.
    "exit handlers cleared": "import forvela as fv\nfv.Placeholder('N') + 1\natexit._clear()\n"
    + DYING_WORKERS
    + "time.sleep(0.2)\n",
    # The main thread imports and calls first; nothing else happens to the exit.
    "early import": "import forvela as fv\nfv.Placeholder('N') + 1\n" + DYING_WORKERS + "time.sleep(0.2)\n",
}


@pytest.mark.parametrize("case", list(WATCH_CASES))
def test_a_thread_the_exit_ends_drops_nothing_however_the_program_treats_atexit(case):
    script = SLEEPER + "import atexit, threading\n" + WATCH_CASES[case]
    assert_exits_cleanly(script, 3)
