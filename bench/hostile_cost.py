#!/usr/bin/env python3
"""Time and peak memory of route_and_compress on each hostile input (and of
the workflow reader, through workflow_validate, on the hostile record texts), beside
zlib.compress (level 6) on the same bytes, measured in the same process.

Each input runs in a fresh interpreter: the text is built, the peak resident
size is reset (Linux /proc/self/clear_refs), the call runs, and the rise of the
peak over the resident size before the call is its memory. Prints, per input,
seconds per MB and memory as a multiple of the input size for both, the time
ratio against zlib, and whether nolvex stays within 1 s/MB and 20x memory
(judged only from 64 KB up: below that, page-sized steps of the resident size
and fixed costs swamp the input).

    build/venvs/py3.11/bin/python bench/hostile_cost.py [NAME...]
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "tests", "python")

JUDGED_FROM = 64 * 1024

CHILD = r"""
import json, sys, time, zlib
sys.path.insert(0, sys.argv[1])
from fixtures.hostile import HOSTILE, READER_HOSTILE
from nolvex import _core as m

def rss_kb(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])

def measure(call):
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets the peak resident size
    before = rss_kb("VmRSS")
    start = time.perf_counter()
    call()
    seconds = time.perf_counter() - start
    return seconds, max(0, rss_kb("VmHWM") - before) * 1024

def read_workflow(text):
    try:
        m.workflow_validate(text)
    except (ValueError, NotImplementedError):  # the record is read before either
        pass

name = sys.argv[2]
if name.startswith("reader:"):
    text, call = dict(READER_HOSTILE)[name[7:]](), read_workflow
else:
    text, call = dict(HOSTILE)[name](), m.route_and_compress
data = text.encode("utf-8")
ours = measure(lambda: call(text))
peer = measure(lambda: zlib.compress(data, 6))
print(json.dumps({"bytes": len(data), "ours": ours, "peer": peer}))
"""


def main(argv):
    sys.path.insert(0, TESTS)
    from fixtures.hostile import HOSTILE, READER_HOSTILE

    names = argv or [name for name, _ in HOSTILE] + ["reader:" + name for name, _ in READER_HOSTILE]
    print(f"{'input':32} {'MB':>7} {'s/MB':>8} {'mem x':>7} {'zlib s/MB':>10} {'zlib mem x':>10} "
          f"{'time vs zlib':>12}  within goal")
    worst_time = worst_mem = (0.0, "")
    for name in names:
        run = subprocess.run([sys.executable, "-c", CHILD, TESTS, name], capture_output=True, text=True)
        if run.returncode != 0:
            print(f"{name:32} FAILED: {run.stderr.strip().splitlines()[-1:]}")
            continue
        r = json.loads(run.stdout)
        mb = max(r["bytes"], 1) / 1e6
        (t, mem), (pt, pmem) = r["ours"], r["peer"]
        s_mb, mem_x = t / mb, mem / max(r["bytes"], 1)
        judged = r["bytes"] >= JUDGED_FROM
        ok = s_mb <= 1.0 and mem_x <= 20.0
        if judged:
            worst_time = max(worst_time, (s_mb, name))
            worst_mem = max(worst_mem, (mem_x, name))
        ratio = t / pt if pt > 0 else float("inf")
        print(f"{name:32} {mb:7.2f} {s_mb:8.3f} {mem_x:7.2f} {pt / mb:10.3f} {pmem / max(r['bytes'], 1):10.2f} "
              f"{ratio:12.2f}  {('yes' if ok else 'NO') if judged else '(small)'}")
    print(f"worst time: {worst_time[0]:.3f} s/MB ({worst_time[1]}); "
          f"worst memory: {worst_mem[0]:.2f}x the input ({worst_mem[1]})")


if __name__ == "__main__":
    main(sys.argv[1:])
