"""What the walks' arenas keep between walks: every block an arena asks for
is kept once given back, so a walk made again and again holds no more memory
and maps no fresh pages."""
import os

import pytest

from stacks import run_reporting

SANITIZED = bool(os.environ.get("FORVELA_SANITIZED"))

# Rounds of walks of six sizes, in an interpreter of their own: the memory
# the C library's allocator holds for the process after one round (what the
# walk memory keeps, as nothing else outlives a walk) and after 30 more, and
# the pages first touched per round after the first.
ROUNDS = """
import ctypes, resource
import forvela as fv

class Mallinfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]

libc = ctypes.CDLL(None)
libc.mallinfo2.restype = Mallinfo2

def held():
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd

def faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt

N = fv.Placeholder("N")
x = fv.BinaryVar("x", shape=[N])
elements = [fv.Element(f"i{k}", belong_to=N) for k in range(30000)]
conditions = {}
for n in (100, 300, 1000, 3000, 10000, 30000):
    total = x[elements[0]]
    for e in elements[1:n]:
        total = total + x[e]
    conditions[n] = total <= 1

def walks():
    # A constraint's checks walk its condition with an arena as large as
    # the elements it meets.
    for n, condition in conditions.items():
        fv.Constraint("c", condition, forall=elements[:n])

ROUNDS = 30
start = held()
walks()
kept = held()
first = faults()
for _ in range(ROUNDS):
    walks()
report(kept - start, held() - kept, (faults() - first) / ROUNDS)
"""


@pytest.fixture(scope="module")
def rounds():
    rc, out, reported = run_reporting(ROUNDS)
    assert rc == 0, out
    kept, grew, faults = reported[0].split()
    return int(kept), int(grew), float(faults)


MIB = 1 << 20


@pytest.mark.skipif(SANITIZED, reason="under the sanitizer the walk memory keeps no blocks")
def test_walk_memory_keeps_the_blocks_of_the_largest_arena(rounds):
    # The largest walk's arena asks for blocks up to about 1.6 MiB, half as
    # large again each time (about 4.9 MiB in all, well under the 7 * 2 MiB
    # the walk memory keeps at most); every one is kept.
    kept, _, _ = rounds
    assert 4.5 * MIB < kept < 14 * MIB


@pytest.mark.skipif(SANITIZED, reason="under the sanitizer the walk memory keeps no blocks")
def test_walks_made_again_hold_no_more_memory(rounds):
    # A block given back where one is kept is freed, never lost.
    _, grew, _ = rounds
    assert grew < MIB


@pytest.mark.skipif(SANITIZED, reason="under the sanitizer the walk memory keeps no blocks")
def test_walks_made_again_map_no_fresh_pages(rounds):
    # Each block is taken again by the next walk that asks for it, its pages
    # mapped already: a round of six walks first touches a few pages of the
    # interpreter's own, where a block of the walks not kept would be freed
    # and its pages faulted in again, a hundred a round.
    _, _, faults = rounds
    assert faults < 20
