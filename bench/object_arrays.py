"""Arrays of objects end to end through route_and_compress (parse, analysis,
compaction or row choice, pager, compact output), side by side with
json.loads plus json.dumps of the same text and, when installed, orjson's
loads plus dumps. Prints MB/s of each, the ratio to each peer, and the size
ratio of the result.

    python bench/object_arrays.py [sizes in MB, default 1 10 100]

Inputs: rows of three real arrays under ../shared/data/json (Debian
package records, structured HDFS log lines, git commits with nested files),
repeated with a running "seq" member until the array reaches each size.
First, 20,000 objects of one distinct key each, which a table would turn into
rows x keys cells: its time and the growth of the peak resident size.
"""

import json
import pathlib
import resource
import sys
import time

from nolvex._core import route_and_compress
from shared_data import data_dir

try:
    import orjson
except ImportError:  # the comparison runs without it
    orjson = None

DATA = data_dir("json")
SOURCES = {
    "packages": "dpkg-query_installed-packages.json",
    "hdfs-log": "loghub-HDFS_2k-structured_as-objects.json",
    "commits": "git-log_stripe-openapi_commits.json",
}


def array_of(rows, megabytes):
    out, size, seq = [], 2, 0
    target = megabytes * 1_000_000
    while size < target:
        for row in rows:
            item = dict(row, seq=seq)
            seq += 1
            out.append(item)
            size += len(json.dumps(item)) + 2
            if size >= target:
                break
    return json.dumps(out)


def best_seconds(fn, budget):
    best, spent = float("inf"), 0.0
    while spent < budget or best == float("inf"):
        start = time.perf_counter()
        fn()
        took = time.perf_counter() - start
        best, spent = min(best, took), spent + took
    return best


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [1, 10, 100]
    if not DATA.is_dir():
        print(f"no data at {DATA}", file=sys.stderr)
        return 1
    # First, while the peak resident size still says something.
    text = json.dumps([{f"k{i:05d}": i} for i in range(20000)])
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    took = best_seconds(lambda: route_and_compress(text), 1.0)
    grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    print(f"20000 distinct keys\t{len(text) / 1e6:.2f} MB\t{took * 1000:.0f} ms\tpeak RSS +{grown / 1024:.0f} MB")
    print("input\tMB\tnolvex MB/s\tjson MB/s\tx json\torjson MB/s\tx orjson\tout/in")
    for name, file in SOURCES.items():
        rows = json.loads((DATA / file).read_text(encoding="utf-8"))
        for mb in sizes:
            text = array_of(rows, mb)
            megabytes = len(text.encode()) / 1e6
            budget = 2.0 if mb <= 10 else 0.0
            ours = best_seconds(lambda: route_and_compress(text), budget)
            py = best_seconds(lambda: json.dumps(json.loads(text)), budget)
            line = [name, f"{megabytes:.1f}", f"{megabytes / ours:.0f}", f"{megabytes / py:.0f}", f"{py / ours:.2f}"]
            if orjson is not None:
                orj = best_seconds(lambda: orjson.dumps(orjson.loads(text)), budget)
                line += [f"{megabytes / orj:.0f}", f"{orj / ours:.2f}"]
            else:
                line += ["-", "-"]
            line.append(f"{len(route_and_compress(text)) / len(text):.4f}")
            print("\t".join(line), flush=True)

    return 0


if __name__ == "__main__":
    sys.exit(main())
