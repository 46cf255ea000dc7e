#!/usr/bin/env python3
"""The error-word search over the compact row texts of real arrays of objects,
beside memchr over the same texts (one read of them), measured in one run.

Builds bench/error_scan_bench.cpp with the search's sources (release flags),
writes the rows of each array under ../shared/data/json as compact JSON,
one per line, repeated to about 10 MB, and prints GB/s of each scan (the
process's choice, the portable one and, where the processor has it, the
AVX2 one) and its ratio to memchr.

    python3 bench/error_scan.py
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

from shared_data import data_dir

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = str(data_dir("json"))
TARGET_BYTES = 10_000_000


def build():
    out = os.path.join(ROOT, "build", "bench", "error_scan_bench")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    srcs = [os.path.join(ROOT, "bench", "error_scan_bench.cpp"),
            os.path.join(ROOT, "src", "engines", "compression", "smart_crusher", "error_words.cpp")]
    cxx = os.environ.get("CXX", "c++")
    subprocess.run([cxx, "-std=c++23", "-O2", "-DNDEBUG", "-I", os.path.join(ROOT, "src"), *srcs, "-o", out],
                   check=True)
    return out


def main():
    paths = sorted(glob.glob(os.path.join(DATA, "*.json")))
    if not paths:
        print(f"no data at {DATA}", file=sys.stderr)
        return 1
    exe = build()
    with tempfile.TemporaryDirectory() as tmp:
        inputs = []
        for path in paths:
            with open(path, encoding="utf-8") as f:
                rows = json.load(f)
            texts = [json.dumps(r, ensure_ascii=False, separators=(",", ":")) for r in rows if isinstance(r, dict)]
            if not texts:
                continue
            size = sum(len(t.encode()) for t in texts)
            out = os.path.join(tmp, os.path.basename(path) + ".rows")
            with open(out, "w", encoding="utf-8") as f:
                for _ in range(max(1, TARGET_BYTES // size)):
                    f.write("\n".join(texts) + "\n")
            inputs.append(out)
        sys.stdout.flush()
        subprocess.run([exe, *inputs], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
