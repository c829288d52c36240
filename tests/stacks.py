"""Running a test's body on a thread of a chosen stack size."""
import os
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
