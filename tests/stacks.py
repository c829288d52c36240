"""Running a test's body on a thread of a chosen stack size, or in a child interpreter."""
import os
import subprocess
import sys
import textwrap
import threading

# Whether from_protobuf, short of the caller's stack, reads again on a stack
# of its own. A build without one (where the C library has no ucontext, or
# configured with -DFORVELA_SIDE_STACK=OFF) raises RecursionError there
# instead; the suite is run against it with FORVELA_NO_SIDE_STACK=1.
SIDE_STACK = not os.environ.get("FORVELA_NO_SIDE_STACK")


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
