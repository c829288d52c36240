"""Running a test's body on a thread of a chosen stack size."""
import threading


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
