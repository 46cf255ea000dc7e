#!/usr/bin/env python3
"""Time and peak memory of the drift functions on each hostile tree and
description, at full size, beside a plain Python reading of the same bytes
(every regular file of the tree read once, or json.loads of each text)
measured in the same fresh interpreter.

Each input and function runs in a fresh interpreter (tests/python/fixtures/
hostile_drift.py builds the input there): the peak resident size is reset
(Linux /proc/self/clear_refs) before the call, and its rise over the resident
size before the call is the call's memory. Prints, per input and function,
seconds per MB of the bytes the call read (texts, and files as /proc/self/io
counts reads: a file reached through several links, or scanned once per
provider, counts each time), memory as a
multiple of those bytes and of the output, the time against the peer, and
whether the call stays within 1 s/MB and 20x the bytes read, or, where the
output is larger than the input (a plan lists each call site once per kept
operation), within 1 s per MB written and 3x the output (judged from 64 KB
read up: below that, fixed costs and page-sized steps swamp the input).

    build/venvs/py3.11/bin/python bench/hostile_drift_cost.py [NAME...]
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "tests", "python")

JUDGED_FROM = 64 * 1024

PEER = r"""
import json, os, sys, time
sys.path.insert(0, sys.argv[1])
from fixtures.hostile_drift import TEXTS, TREE_TEXTS, TREES, measure

def read_tree(root):
    # Depth first without recursion and by descriptors, as deep as the tree goes.
    total = 0
    stack = [os.open(root, os.O_RDONLY | os.O_DIRECTORY)]
    while stack:
        fd = stack.pop()
        for entry in os.scandir(fd):
            if entry.is_dir(follow_symlinks=False):
                stack.append(os.open(entry.name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd))
            elif entry.is_file(follow_symlinks=False):
                f = os.open(entry.name, os.O_RDONLY, dir_fd=fd)
                while chunk := os.read(f, 1 << 20):
                    total += len(chunk)
                os.close(f)
        os.close(fd)
    return total

name, folder = sys.argv[2], sys.argv[3]
root = os.path.join(folder, "root")
os.mkdir(root)
def load_all(texts):
    for t in texts:
        try:
            json.loads(t)
        except (ValueError, RecursionError):
            pass  # not JSON (a path) or deeper than the peer goes: read all the same

if name in TREES:
    TREES[name](root, True)
    _, _, seconds, peak, _ = measure(lambda: read_tree(root))
elif name in TREE_TEXTS:
    texts = TREE_TEXTS[name][0](root, True)
    _, _, seconds, peak, _ = measure(lambda: (read_tree(root), load_all(texts)))
else:
    texts = TEXTS[name][0](True)
    _, _, seconds, peak, _ = measure(lambda: load_all(texts))
print(json.dumps({"seconds": seconds, "peak": peak}))
"""


def fresh(args):
    """Runs the interpreter on `args`, "@" standing for a scratch folder."""
    folder = tempfile.mkdtemp()
    try:
        run = subprocess.run([sys.executable, *[folder if a == "@" else a for a in args]],
                             cwd=TESTS, capture_output=True, text=True)
    finally:
        # rm copes with the deep tree, which a recursive removal in Python does not.
        subprocess.run(["rm", "-rf", folder], capture_output=True)
    if run.returncode != 0:
        raise RuntimeError((run.stderr.strip().splitlines() or ["?"])[-1])
    return json.loads(run.stdout.splitlines()[-1])


def ours(name, fn):
    return fresh(["-m", "fixtures.hostile_drift", name, "@", "full", fn])


def main(argv):
    sys.path.insert(0, TESTS)
    from fixtures.hostile_drift import NAMES, TEXTS, TREE_CALLS, TREE_TEXTS

    names = argv or NAMES
    print(f"{'input':28} {'function':24} {'MB read':>8} {'s/MB':>8} {'MB out':>8} {'s/MB out':>8} "
          f"{'mem x in':>9} {'mem x out':>9} {'peer s/MB':>9} {'vs peer':>8}  within goal")
    worst = []
    for name in names:
        try:
            peer = fresh(["-c", PEER, TESTS, name, "@"])
        except RuntimeError as e:
            peer = None
            print(f"{name:28} peer FAILED: {e}")
        calls = TEXTS[name][1] if name in TEXTS else TREE_TEXTS[name][1] if name in TREE_TEXTS else TREE_CALLS
        for fn in calls:
            try:
                r = ours(name, fn)
            except RuntimeError as e:
                print(f"{name:28} {fn:24} FAILED: {e}")
                continue
            if fn not in r["calls"]:
                print(f"{name:28} {fn:24} not available yet")
                continue
            call = r["calls"][fn]
            read = max(call["read"], 1)
            mb = read / 1e6
            s_mb = call["seconds"] / mb
            mem_in = call["peak"] / read
            out_mb = call["out_bytes"] / 1e6
            s_mb_out = call["seconds"] / max(out_mb, 1e-6)
            mem_out = call["peak"] / max(call["out_bytes"], 1)
            larger = call["out_bytes"] > read
            ok = ((s_mb <= 1.0 or (larger and s_mb_out <= 1.0)) and
                  (mem_in <= 20.0 or (larger and mem_out <= 3.0)))
            judged = read >= JUDGED_FROM
            verdict = ("yes" if ok else "NO") if judged else "(small)"
            if call["error"]:
                verdict += " ValueError"
            vs = f"{call['seconds'] / peer['seconds']:8.2f}" if peer and peer["seconds"] > 0 else f"{'-':>8}"
            peer_s = f"{peer['seconds'] / mb:9.3f}" if peer else f"{'-':>9}"
            print(f"{name:28} {fn:24} {mb:8.2f} {s_mb:8.3f} {out_mb:8.2f} {s_mb_out:8.3f} "
                  f"{mem_in:9.2f} {mem_out:9.2f} {peer_s} {vs}  {verdict}")
            if judged:
                worst.append((s_mb, mem_in, f"{name}/{fn}"))
    if worst:
        t = max(worst)
        m = max(worst, key=lambda w: w[1])
        print(f"worst time: {t[0]:.3f} s/MB ({t[2]}); worst memory: {m[1]:.2f}x the bytes read ({m[2]})")


if __name__ == "__main__":
    main(sys.argv[1:])
