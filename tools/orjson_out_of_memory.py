"""What orjson.dumps does when it cannot grow its output: the call that
SampleSet.to_json makes, on orjson alone, under a cap on the address space.

    python tools/orjson_out_of_memory.py

Each child process builds 10^7 floats (80 MB), caps its address space at
what it then uses plus a headroom, and serialises them as to_json does
(OPT_SERIALIZE_NUMPY; the text is about 190 MB). A sound library raises
MemoryError where the headroom is too small; the table shows what happens.
"""
import resource
import signal
import subprocess
import sys

CHILD = """
import resource, sys
import numpy as np
import orjson
data = {"x": np.random.default_rng(1).random(10_000_000)}
with open("/proc/self/statm") as f:
    used = int(f.read().split()[0]) * resource.getpagesize()
limit = used + int(sys.argv[1]) * 2**20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    orjson.dumps(data, option=orjson.OPT_SERIALIZE_NUMPY)
    print("returned its text")
except MemoryError:
    print("raised MemoryError")
"""


def main():
    import orjson

    print(f"orjson {orjson.__version__}")
    for headroom in (16, 64, 128, 256, 512):
        out = subprocess.run([sys.executable, "-c", CHILD, str(headroom)], capture_output=True, text=True)
        if out.returncode < 0:
            what = f"the process ended by {signal.Signals(-out.returncode).name}"
        elif out.returncode == 0:
            what = out.stdout.strip()
        else:
            what = f"exit {out.returncode}: {out.stderr.strip().splitlines()[-1]}"
        print(f"headroom {headroom:>4} MiB: {what}")


if __name__ == "__main__":
    main()
