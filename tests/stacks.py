"""Running a test's body on a thread of a chosen stack size, or in a child interpreter."""
import functools
import os
import subprocess
import sys
import tempfile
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

report(on_stack(256 * 1024, read))
"""


@functools.cache
def _has_side_stack():
    if os.environ.get("FORVELA_NO_SIDE_STACK"):
        return False
    rc, out, reported = run_reporting(_PROBE)
    assert rc == 0 and reported in (["read"], ["RecursionError"]), out
    return reported == ["read"]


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


# The child's own channel for data: its stdout is not one, since an editable
# install that rebuilds on import prints the build's lines there. The file is
# opened before the child's code runs, so that code may hold every other
# descriptor or be short of memory and still report; each line is appended in
# one write, so children forked by the code report on it too.
REPORT_ENV = "FORVELA_TEST_REPORT"
_REPORT = f"""
import os
def report(*values, _fd=os.open(os.environ[{REPORT_ENV!r}], os.O_WRONLY | os.O_APPEND), _write=os.write):
    _write(_fd, (" ".join(map(str, values)) + "\\n").encode())
del os
"""


def run_reporting(code, shell_prefix="", env=None):
    """Runs `code` (dedented) in its own interpreter, after the shell command
    `shell_prefix` where given, with `env` added to the environment; returns
    (returncode, output, reported), output being its stdout and stderr.

    The code may call `report(*values)`, defined before it on a line of its
    own (so a traceback's line numbers are one past the code's): each call
    writes the values' str, space-separated, as one line of `reported`, a
    list of strings. Lines are written as they are reported, so those
    reported before the child dies come back, and a child forked by the code
    reports on the same channel. A process started anew by the code (not
    forked) finds the channel's path in the environment variable REPORT_ENV."""
    script = f"exec({_REPORT!r})\n" + textwrap.dedent(code)
    if shell_prefix:
        cmd = ["bash", "-c", f'{shell_prefix} && exec "$0" -c "$1"', sys.executable, script]
    else:
        cmd = [sys.executable, "-c", script]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "reported")
        open(path, "w").close()
        done = subprocess.run(
            cmd, capture_output=True, text=True, timeout=300, env={**os.environ, **(env or {}), REPORT_ENV: path}
        )
        with open(path) as f:
            reported = f.read().splitlines()
    return done.returncode, done.stdout + done.stderr, reported


def run_isolated(code, shell_prefix="", env=None):
    """run_reporting without the reported lines: (returncode, output)."""
    return run_reporting(code, shell_prefix, env)[:2]


# Child code (at the depth of the tests' snippets, needing os and resource)
# that leaves the process no free descriptor, holding them in `held`.
HOLD_EVERY_DESCRIPTOR = """resource.setrlimit(resource.RLIMIT_NOFILE, (64, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
        held = []
        try:
            while True:
                held.append(os.open(os.devnull, os.O_RDONLY))
        except OSError:
            pass"""
