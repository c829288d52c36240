"""Running a test's body on a thread of a chosen stack size, or in a child interpreter."""
import functools
import os
import subprocess
import sys
import textwrap
import threading

# Whether from_protobuf, short of the caller's stack, reads again on a stack
# of its own. A build without one (where the C library has no ucontext, or
# configured with -DFORVELA_SIDE_STACK=OFF) raises RecursionError there
# instead. The suite finds out once, in a child process that reads a deep
# constraint on a small thread stack, when a test first asks for SIDE_STACK;
# FORVELA_NO_SIDE_STACK=1 says so up front.
_PROBE = """
import threading
import forvela as fv

def on_stack(size, fn):
    out = []
    threading.stack_size(size)
    worker = threading.Thread(target=lambda: out.append(fn()))
    worker.start()
    worker.join()
    return out[0]

def deep():
    e = fv.Placeholder("N")
    for _ in range(5900):
        e = fv.abs(e)
    return fv.to_protobuf(fv.Constraint("c", fv.BinaryVar("x") + e <= 1))

data = on_stack(256 * 1024 * 1024, deep)

def read():
    try:
        fv.from_protobuf(data)
        return "read"
    except RecursionError:
        return "RecursionError"

print(on_stack(256 * 1024, read))
"""


@functools.cache
def _has_side_stack():
    if os.environ.get("FORVELA_NO_SIDE_STACK"):
        return False
    out = subprocess.run([sys.executable, "-c", _PROBE], capture_output=True, text=True, check=True)
    # An editable install that rebuilds on import prints its build first.
    answer = out.stdout.split()[-1]
    assert answer in ("read", "RecursionError"), out.stdout
    return answer == "read"


def __getattr__(name):
    if name == "SIDE_STACK":
        return _has_side_stack()
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def on_stack(size, fn):
    result = {}

    def run():
        try:
            result["value"] = fn()
        except BaseException as e:  # noqa: BLE001 - handed to the caller
            result["error"] = e

    threading.stack_size(size)
    try:
        worker = threading.Thread(target=run)
        worker.start()
        worker.join()
    finally:
        threading.stack_size(0)
    if "error" in result:
        raise result["error"]
    return result["value"]


def on_big_stack(fn):
    # On a thread with room for thousands of levels whatever the frame sizes
    # of the build (sanitizer builds use several times more stack per level).
    return on_stack(256 * 1024 * 1024, fn)


def run_isolated(code, shell_prefix="", env=None):
    """Runs `code` (dedented) in its own interpreter, after the shell command
    `shell_prefix` where given, with `env` added to the environment; returns
    (returncode, output)."""
    script = textwrap.dedent(code)
    if shell_prefix:
        cmd = ["bash", "-c", f'{shell_prefix} && exec "$0" -c "$1"', sys.executable, script]
    else:
        cmd = [sys.executable, "-c", script]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=300, env={**os.environ, **(env or {})})
    return done.returncode, done.stdout + done.stderr
