"""Instructions of one call, counted by callgrind, for two interpreters that
each import a build of forvela (this checkout's and an older one's, say),
and their ratio. The count is deterministic, so one run decides.

    python bench/instructions.py --old /path/to/other/venv/bin/python [CASE ...]
    python bench/instructions.py --new .venv/bin/python --old ../ref/.venv/bin/python json_dense

Cases (all by default):
  json_dense     to_json of 1,000 dense samples of 100 values 0 or 1, with
                 energy, objective and 10 constraint violations
  json_sparse    the same samples as sparse entries
  json_metadata  10 such dense samples, with a metadata of 10,000 small dicts
  json_floats    the same, with a metadata of 10,000 random doubles
  json_strings   the same, with a metadata of 2,000 strings of about 120
                 characters
  build_dense    SampleSet(Record(...), Evaluation(...), MeasuringTime()) of
                 the 1,000 samples as dense numpy arrays
  build_sparse   the same of the samples as sparse entries

One call's count is (the count with the call made twice - the count with it
made never) / 2, each run having made the call once first (so imports and
first-use set-up are not counted), under `gc.disable()`,
`OPENBLAS_NUM_THREADS=1` (numpy's threads otherwise make the counts vary)
and `PYTHONHASHSEED=0`. Each interpreter imports the forvela installed in
its environment: an editable install that rebuilds on import would be
counted too. Needs valgrind (Debian: apt-get install valgrind).
"""
from __future__ import annotations

import argparse
import os
import re
import subprocess
import sys

CASES = ["json_dense", "json_sparse", "json_metadata", "json_floats", "json_strings", "build_dense",
         "build_sparse"]


def make_call(case: str):
    """The call of `case`, its data made beforehand."""
    import numpy as np

    import forvela as fv

    rng = np.random.default_rng(1)
    samples = rng.integers(0, 2, size=(1000, 100)).astype(np.float64)
    energy = rng.random(1000)
    objective = rng.random(1000)
    violations = {f"c{k}": rng.random(1000) for k in range(10)}
    dense = {"x": list(samples)}
    sparse = {"x": [((np.flatnonzero(row).tolist(),), [1.0] * int(row.sum()), (100,)) for row in samples]}

    def sample_set(solution, n, metadata=None):
        record = fv.Record({"x": solution["x"][:n]}, [1] * n)
        evaluation = fv.Evaluation(energy=energy[:n], objective=objective[:n],
                                   constraint_violations={k: v[:n] for k, v in violations.items()})
        return fv.SampleSet(record, evaluation, fv.MeasuringTime(), metadata)

    if case == "json_dense":
        return sample_set(dense, 1000).to_json
    if case == "json_sparse":
        return sample_set(sparse, 1000).to_json
    if case == "json_metadata":
        metadata = {"runs": [{"name": f"r{k}", "t": k * 0.5, "k": k, "tags": ["a", "b", "c"], "vals": [1, 2, 3]}
                             for k in range(10_000)]}
        return sample_set(dense, 10, metadata).to_json
    if case == "json_floats":
        return sample_set(dense, 10, {"values": rng.random(10_000).tolist()}).to_json
    if case == "json_strings":
        notes = [f"line {k}: " + "lorem ipsum dolor sit amet, " * 4 for k in range(2_000)]
        return sample_set(dense, 10, {"notes": notes}).to_json
    if case in ("build_dense", "build_sparse"):
        solution = dense if case == "build_dense" else sparse
        occurrences = [1] * 1000
        return lambda: fv.SampleSet(
            fv.Record(solution, occurrences),
            fv.Evaluation(energy=energy, objective=objective, constraint_violations=violations),
            fv.MeasuringTime())
    raise SystemExit(f"unknown case {case!r}; the cases are {', '.join(CASES)}")


def child(case: str, times: int) -> None:
    import gc

    call = make_call(case)
    call()
    gc.disable()
    for _ in range(times):
        call()


def count(python: str, case: str, times: int) -> int:
    env = {**os.environ, "OPENBLAS_NUM_THREADS": "1", "PYTHONHASHSEED": "0"}
    done = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", python, os.path.abspath(__file__),
         "--child", case, str(times)],
        capture_output=True, text=True, env=env)
    found = re.search(r"Collected : (\d+)", done.stderr)
    if done.returncode != 0 or not found:
        raise SystemExit(f"{python} {case} {times}: exit {done.returncode}\n{done.stdout}{done.stderr}")
    return int(found.group(1))


def per_call(python: str, case: str) -> int:
    return (count(python, case, 2) - count(python, case, 0)) // 2


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--new", default=sys.executable, help="the interpreter of the build measured "
                        "(default: this one)")
    parser.add_argument("--old", required=True, help="the interpreter of the build compared with")
    parser.add_argument("--child", nargs=2, metavar=("CASE", "TIMES"), help=argparse.SUPPRESS)
    parser.add_argument("cases", nargs="*", default=CASES, metavar="CASE")
    args = parser.parse_args()
    print(f"{'case':<14} {'new':>14} {'old':>14} {'new/old':>7}", flush=True)
    for case in args.cases:
        if case not in CASES:
            parser.error(f"unknown case {case!r}; the cases are {', '.join(CASES)}")
        new, old = per_call(args.new, case), per_call(args.old, case)
        print(f"{case:<14} {new:>14,} {old:>14,} {new / old:>7.3f}", flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]))
    else:
        main()
