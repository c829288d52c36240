"""The exit of a program whose daemon threads are inside calls of the module.

An exiting interpreter ends a daemon thread that asks for the interpreter lock
by unwinding its stack by force, through the module's frames when the thread
is inside a call that runs Python code. Each case runs in a child process; the
exit must complete with no crash and no internal failure reported.
"""

import subprocess
import sys

import pytest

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
    script = exit_with_daemon_inside(*CASES[case])
    for _ in range(4):
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        assert "InternalFailure" not in done.stderr and "FATAL" not in done.stderr, done.stderr
