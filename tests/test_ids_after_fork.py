"""The `id` of every written message is fresh in every process: a child
forked after its parent wrote does not repeat the parent's ids, nor its
siblings'. Each case runs in its own interpreter, which reports the bytes
written, one message a line in hex; the ids are read with Google's runtime."""
import pytest

from stacks import run_reporting

PROBLEM = """
import os, threading, multiprocessing
import forvela as fv
x = fv.BinaryVar("x", shape=[3])
p = fv.Problem("p")
p += x[0] + x[1]
p += fv.Constraint("c", x[0] + x[2] <= 1)
def emit(data):
    report(data.hex())
"""

# The parent writes, then forks three children from the thread that wrote
# (the main thread, or another one); each child and the parent write twice.
FORKS = PROBLEM + """
def forking():
    emit(fv.to_protobuf(p))
    children = []
    for _ in range(3):
        pid = os.fork()
        if pid == 0:
            for _ in range(2):
                emit(fv.to_protobuf(p))
            os._exit(0)
        children.append(pid)
    for pid in children:
        assert os.waitpid(pid, 0)[1] == 0
    for _ in range(2):
        emit(fv.to_protobuf(p))
if FROM_THREAD:
    t = threading.Thread(target=forking)
    t.start()
    t.join()
else:
    forking()
"""

# A fork-context pool whose tasks read the parent's bytes, add a
# constraint and write again.
POOL = PROBLEM + """
def task(k):
    q = fv.from_protobuf(data)
    q += fv.Constraint(f"d{k}", x[1] + x[2] <= 1)
    return fv.to_protobuf(q)
data = fv.to_protobuf(p)
emit(data)
with multiprocessing.get_context("fork").Pool(3) as pool:
    for out in pool.map(task, range(12), chunksize=1):
        emit(out)
"""


def written(code):
    rc, out, reported = run_reporting(code)
    assert rc == 0, out[-3000:]
    return [bytes.fromhex(line) for line in reported]


def ids(pb2, data):
    h = pb2.Header()
    h.ParseFromString(data)
    p = h.problem
    return [h.id, p.id, p.objective_function.id, *(c.id for c in p.constraints.values())]


@pytest.mark.parametrize(
    "code, messages, count",
    [
        # four ids a message: the header, the problem, the objective, the constraint
        ("FROM_THREAD = False\n" + FORKS, 9, 9 * 4),
        ("FROM_THREAD = True\n" + FORKS, 9, 9 * 4),
        # each task's message holds a second constraint
        (POOL, 13, 4 + 12 * 5),
    ],
    ids=["forked from the main thread", "forked from another thread", "fork-context pool"],
)
def test_every_process_writes_fresh_ids(pb2, code, messages, count):
    found = written(code)
    assert len(found) == messages
    every = [i for data in found for i in ids(pb2, data)]
    assert len(every) == count and all(every)
    assert len(set(every)) == len(every)
