"""The diff road of route_and_compress on real diffs of 10 KB to 50 MB, side by
side with `git apply --numstat` (git's own patch reader, run over the same
bytes) as the peer. Prints MB/s for both, their ratio, and the size ratio of
the compressed text.

    python bench/diff_road.py [DATA_DIR]

DATA_DIR defaults to ../shared/data/diffs beside the repository; the larger inputs repeat real
diffs end to end, as a long `git log -p` does.
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

from nolvex._core import route_and_compress
from shared_data import data_dir

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else data_dir("diffs")


def read(name):
    return (DATA / name).read_text(encoding="utf-8")


def head(text, size):
    # Whole file sections only, so that the peer reads a well-formed patch.
    cut = text.rfind("\ndiff --git ", 0, size)
    return text[: cut + 1 if cut > 0 else size]


def repeat(text, size):
    reps = max(1, -(-size // len(text.encode())))
    return "\n".join([text.rstrip("\n")] * reps) + "\n"


def inputs():
    log = read("openai-quickstart-node_git-log-p_full-history.diff")
    big = read("twilio-oai_16ddcfd_large-multifile.diff")
    renames = read("accept-a-payment_12bf8c25_renames.diff")
    yield "git show -M, first 10 KB", head(renames, 12_000)
    yield "git show -M (renames)", renames
    yield "git format-patch", read("stripe-openapi_23230ba8_format-patch.patch")
    yield "git diff v1 v60", read("stripe-openapi_diff_v1..v60_fixtures3.diff")
    yield "git log -p (whole repo)", log
    yield "git show, 89 files", big
    yield "git log -p x16 (10 MB)", repeat(log, 10_000_000)
    yield "git show x25 (50 MB)", repeat(big, 50_000_000)


def best_of(fn, reps):
    best = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    git = shutil.which("git")
    print("%-26s %10s %9s %9s %8s %8s" % ("input", "bytes", "ours MB/s", "git MB/s", "ours/git", "size"))
    with tempfile.TemporaryDirectory() as tmp:
        for label, text in inputs():
            data = text.encode()
            mb = len(data) / 1e6
            reps = 20 if mb < 1 else 5 if mb < 10 else 2
            out = route_and_compress(text)
            ours = best_of(lambda: route_and_compress(text), reps)
            peer = None
            if git:
                path = os.path.join(tmp, "in.diff")
                with open(path, "wb") as f:
                    f.write(data)
                run = lambda: subprocess.run([git, "apply", "--numstat", path], cwd=tmp,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if run().returncode == 0:
                    peer = best_of(run, reps)
            size = len(out.encode()) / len(data)
            if peer is None:
                print("%-26s %10d %9.0f %9s %8s %8.3f" % (label, len(data), mb / ours, "-", "-", size))
            else:
                print("%-26s %10d %9.0f %9.0f %8.2f %8.3f"
                      % (label, len(data), mb / ours, mb / peer, peer / ours, size))


if __name__ == "__main__":
    main()
